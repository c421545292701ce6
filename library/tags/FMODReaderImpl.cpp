#include "library/tags/FMODReaderImpl.h"
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "foundation/utils/PellorUtils.h"

#include <QFileInfo>

#include <cmath>
#include <vector>

namespace FMODReaderImpl_cpp {

// The tag names of each naming scheme, by tag number, asked in this order; "none" marks
// a tag the scheme lacks. Duration and bitrate are computed, never asked.
constexpr int kTables = 8;
const char* const id3v1_tab[] = {"ARTIST", "TITLE", "ALBUM", "TRACK",   "BPM",  "KEY",   "GENRE", "LENGTH", "COMMENT",
                                 "none",   "none",  "TYPE",  "BITRATE", "YEAR", "LABEL", "none",  "none"};
const char* const id3v22_tab[] = {"TP1",  "TT2",  "TAL", "TRK",  "BPM", "TKE",  "TCO",  "TLE", "COM",
                                  "none", "none", "TFT", "none", "TYE", "none", "none", "none"};
const char* const id3v23_tab[] = {"TPE1", "TIT2", "TALB", "TRCK", "TBPM", "TKEY", "TCON", "TLEN", "COMM",
                                  "none", "none", "TFLT", "none", "TYER", "none", "none", "none"};
const char* const vorbis_tab[] = {"artist", "title", "album",        "tracknumber", "none", "none",
                                  "genre",  "none",  "none",         "none",        "none", "none",
                                  "none",   "date",  "organization", "none",        "none"};
const char* const wma_tab[] = {"WM/AlbumArtist", "TITLE",    "WM/AlbumTitle", "WM/TrackNumber", "WM/BeatsPerMinute",
                               "WM/InitialKey",  "WM/Genre", "none",          "DESCRIPTION",    "none",
                               "none",           "none",     "none",          "WM/Year",        "WM/Publisher",
                               "none",           "none"};
const char* const wma_extra_tab[] = {"AUTHOR", "none", "none", "none", "none", "none", "none", "none", "none",
                                     "none",   "none", "none", "none", "none", "none", "none", "none"};
// A WAV file's RIFF INFO entries by their chunk ids, and the key as Vorbis comments name it.
const char* const riff_info_tab[] = {"IART", "INAM", "IPRD", "IPRT", "none", "none", "IGNR", "none", "ICMT",
                                     "none", "none", "none", "none", "ICRD", "none", "none", "none"};
const char* const vorbis_extra_tab[] = {"none", "none", "none", "none", "none", "INITIALKEY", "none", "none", "none",
                                        "none", "none", "none", "none", "none", "none",       "none", "none"};
const char* const* const tables[kTables] = {id3v1_tab, id3v22_tab,    id3v23_tab,    vorbis_tab,
                                            wma_tab,   wma_extra_tab, riff_info_tab, vorbis_extra_tab};

// Chunks the analysis reads in; the reader converts as much in one call.
constexpr int kReadingBufferFrames = 0x3FF00;

} // namespace FMODReaderImpl_cpp

FMODReaderImpl::FMODReaderImpl()
    : m_format(std::make_unique<FModAudioFormat>())
{
}

FMODReaderImpl::~FMODReaderImpl() = default;

QString FMODReaderImpl::bitrateText(qint64 bytes, unsigned int milliseconds)
{
    // No time to average over (an empty or unreadable file): no bitrate rather than a division by 0.
    if (milliseconds == 0)
        return QString();
    const float kbits = float(bytes) * 8.0f / float(milliseconds);
    return QString::number(qint64(std::floor(kbits + 0.5f)));
}

bool FMODReaderImpl::setFile(const QString& path)
{
    const juce::File file(Pellor::Utils::toJuceString(path));
    // AIFF files too: the deck decodes them with its own reader, and the analysis has no other.
    if (!m_format->canHandleFile(file) && !file.hasFileExtension(".aif;.aiff"))
        return false;
    m_reader.reset();
    m_path.clear();
    if (file.hasFileExtension(".m3u"))
        m_reader.reset(m_format->createPlaylistReaderFor(file));
    else
        m_reader.reset(m_format->createReaderFor(file));
    if (!m_reader)
        return false;
    if (!m_reader->isPlaylist())
        m_reader->setMaxReadingBufferSize(FMODReaderImpl_cpp::kReadingBufferFrames);
    m_path = path;
    return true;
}

void FMODReaderImpl::closeFile()
{
    m_reader.reset();
    m_path.clear();
}

QString FMODReaderImpl::tag(Tags t)
{
    if (!m_reader)
        return QString();
    if (t == Bitrate)
        return bitrateText(QFileInfo(m_path).size(), duration());
    if (t == Duration)
        return QString::number(duration());
    if (t < 0 || t >= TagCount)
        return QString();
    for (const char* const* table : FMODReaderImpl_cpp::tables) {
        const QString value = Pellor::Utils::fromJuceString(m_reader->getTagValue(table[t]));
        if (!value.isEmpty())
            return value;
    }
    if (t == Type) {
        const int dot = m_path.lastIndexOf(QLatin1Char('.'));
        return dot < 0 ? QString() : m_path.mid(dot + 1).toUpper();
    }
    return QString();
}

QString FMODReaderImpl::tagByName(const QString& name, int index)
{
    if (!m_reader || !m_reader->isPlaylist() || name != QLatin1String("FILE") || index < 0)
        return QString();
    return Pellor::Utils::fromJuceString(m_reader->getTagValue("FILE", index));
}

QStringList FMODReaderImpl::tagNameList()
{
    return QStringList();
}

bool FMODReaderImpl::openPCM()
{
    return m_reader && !m_reader->isPlaylist();
}

unsigned int FMODReaderImpl::readPCM(float* left, float* right, int bytes)
{
    if (!openPCM())
        return 0;
    return readFloatFrames(*m_reader, left, right, bytes, bitPerSample() / 8, channels());
}

unsigned int FMODReaderImpl::channels()
{
    return m_reader ? m_reader->numChannels : 0;
}

unsigned int FMODReaderImpl::duration()
{
    if (!m_reader || m_reader->sampleRate <= 0)
        return 0;
    return unsigned(double(m_reader->lengthInSamples) / m_reader->sampleRate * 1000.0);
}

unsigned int FMODReaderImpl::length() const
{
    if (!m_reader)
        return 0;
    const quint64 bytes =
        quint64(m_reader->bitsPerSample) * quint64(m_reader->lengthInSamples) / 8 * quint64(m_reader->numChannels);
    return unsigned(bytes);
}

unsigned int FMODReaderImpl::samples()
{
    return m_reader ? unsigned(quint64(m_reader->lengthInSamples)) : 0;
}

unsigned int FMODReaderImpl::bitPerSample()
{
    return m_reader ? m_reader->bitsPerSample : 0;
}

unsigned int FMODReaderImpl::sampleRate()
{
    return m_reader ? unsigned(m_reader->sampleRate) : 0;
}
