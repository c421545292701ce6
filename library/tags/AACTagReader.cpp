/*
 * Gives access to the tags and PCM of one AAC-family file through the AudioToolbox reader. The
 * public class only forwards to a private one, which holds the format object and the current
 * reader. That reader pointer is the whole state: a successful setFile fills it, closeFile empties
 * it, and while it is null the queries answer with zero, false or empty text. Sizes are computed
 * in 64 bits and clamped before they are narrowed to the interface's unsigned int.
 */
#include "library/tags/AACTagReader.h"
#include "audiofiles/decoding/OSXAudioFormat.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"
#include "foundation/utils/PellorUtils.h"
#include "library/LibraryLog.h"

#include <limits>
#include <vector>

/** The AudioToolbox reader of one file, and what the back end asks of it. */
class AACTagReaderPrivate
{
public:
    bool setFile(const QString& path)
    {
        const juce::File file(Pellor::Utils::toJuceString(path));
        // Tested before the old reader is dropped, so a file refused here leaves the previous one
        // open.
        if (!m_format.canHandleFile(file))
            return false;
        // From here the previous file is closed, even if creating the new reader fails; the result
        // is then false with nothing open.
        m_reader.reset();
        m_reader.reset(m_format.createReaderForFile(file));
        qCDebug(lcLibrary).nospace() << "AACTagReader file set to: " << path;
        // The analysis reads chunks of this many frames; the reader reads nothing until sized.
        if (m_reader)
            m_reader->setMaxReadingBufferSize(0x3FF00);
        return m_reader != nullptr;
    }

    void closeFile() { m_reader.reset(); }

    QString tag(AbstractReader::Tags t)
    {
        if (!m_reader)
            return QString();
        OSXAudioFormatReader& r = *m_reader;
        juce::String text;
        switch (t) {
        case AbstractReader::Artist: text = r.artist(); break;
        case AbstractReader::Title: text = r.title(); break;
        case AbstractReader::Album: text = r.album(); break;
        case AbstractReader::TrackNumber: text = r.trackNumber(); break;
        case AbstractReader::Bpm: text = r.bpm(); break;
        case AbstractReader::Key: text = r.key(); break;
        case AbstractReader::Genre: text = r.genre(); break;
        case AbstractReader::Duration: text = r.duration(); break;
        case AbstractReader::Comment: text = r.comment(); break;
        case AbstractReader::Type: text = r.type(); break;
        case AbstractReader::Bitrate: text = r.bitrate(); break;
        case AbstractReader::Year: text = r.year(); break;
        case AbstractReader::Publisher: text = r.publisher(); break;
        case AbstractReader::FileName: text = r.fileName(); break;
        // Custom2 and Custom3 have no counterpart here and give empty text.
        default: break;
        }
        return Pellor::Utils::fromJuceString(text);
    }

    // Needs no preparation of its own, as setFile has already sized the read buffer.
    bool openPCM() const { return m_reader != nullptr; }

    unsigned int readPCM(float* left, float* right, int bytes)
    {
        if (!m_reader)
            return 0;
        // The byte count is turned into whole frames: 4096 bytes of 16-bit stereo are 4096 / 2 / 2
        // = 1024 frames. Fewer than 8 bits per sample would make the sample size 0, and nothing is
        // read.
        return readFloatFrames(*m_reader, left, right, bytes, bitPerSample() / 8, channels());
    }

    unsigned int channels() const { return m_reader ? m_reader->numChannels : 0; }

    unsigned int duration() const
    {
        if (!m_reader)
            return 0;
        // Durations beyond 4294967295 ms stay at that value instead of wrapping round.
        return unsigned(juce::jmin<juce::uint64>(m_reader->durationMS(), std::numeric_limits<unsigned int>::max()));
    }

    unsigned int length() const
    {
        if (!m_reader)
            return 0;
        // Widening each factor keeps the product from overflowing 32 bits. One second of 16-bit
        // stereo at 44100 Hz gives 44100 * 2 * 2 = 176400 bytes.
        const juce::int64 bytes =
            m_reader->samples() * juce::int64(m_reader->numChannels) * juce::int64(m_reader->bitsPerSample / 8);
        // The ceiling is the largest signed int, 2147483647, although the result is unsigned; a
        // negative product becomes 0.
        return unsigned(juce::jlimit<juce::int64>(0, std::numeric_limits<int>::max(), bytes));
    }

    unsigned int samples() const
    {
        if (!m_reader)
            return 0;
        return unsigned(juce::jlimit<juce::int64>(0, std::numeric_limits<unsigned int>::max(), m_reader->samples()));
    }

    unsigned int bitPerSample() const { return m_reader ? m_reader->bitsPerSample : 0; }
    unsigned int sampleRate() const { return m_reader ? unsigned(m_reader->sampleRate) : 0; }

private:
    OSXAudioFormat m_format;
    // Declared after the format, so it is destroyed first.
    std::unique_ptr<OSXAudioFormatReader> m_reader;
};

AACTagReader::AACTagReader()
    : d(std::make_unique<AACTagReaderPrivate>())
{
}

// Defaulted here because unique_ptr needs the complete private class to delete it.
AACTagReader::~AACTagReader() = default;

bool AACTagReader::setFile(const QString& path)
{
    return d->setFile(path);
}

void AACTagReader::closeFile()
{
    d->closeFile();
}

QString AACTagReader::tag(Tags t)
{
    return d->tag(t);
}

QString AACTagReader::tagByName(const QString&, int)
{
    return QString();
}

QStringList AACTagReader::tagNameList()
{
    return QStringList();
}

bool AACTagReader::openPCM()
{
    return d->openPCM();
}

unsigned int AACTagReader::readPCM(float* left, float* right, int bytes)
{
    return d->readPCM(left, right, bytes);
}

unsigned int AACTagReader::channels()
{
    return d->channels();
}

unsigned int AACTagReader::duration()
{
    return d->duration();
}

unsigned int AACTagReader::length() const
{
    return d->length();
}

unsigned int AACTagReader::samples()
{
    return d->samples();
}

unsigned int AACTagReader::bitPerSample()
{
    return d->bitPerSample();
}

unsigned int AACTagReader::sampleRate()
{
    return d->sampleRate();
}
