#pragma once
// Reads a recorded WAV file back two independent ways: JUCE's WAV reader and the sox
// command-line tool, which knows nothing of our code; and checks the RIFF sizes by hand.
#include <juce_audio_formats/juce_audio_formats.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

/** A 16-bit stereo file as a reader saw it; error says why it could not. */
struct ReadBack
{
    std::string error;
    double sampleRate = 0.0;
    int channels = 0;
    int bits = 0;
    std::vector<int> left;
    std::vector<int> right;

    bool ok() const { return error.empty(); }
    int frames() const { return int(left.size()); }
};

/** The file through JUCE's WAV reader, samples as 16-bit values. */
inline ReadBack readWithJuce(const juce::File& file)
{
    ReadBack result;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr) {
        result.error = "JUCE cannot read " + file.getFullPathName().toStdString();
        return result;
    }
    result.sampleRate = reader->sampleRate;
    result.channels = int(reader->numChannels);
    result.bits = int(reader->bitsPerSample);
    const int frames = int(reader->lengthInSamples);
    result.left.resize(size_t(frames));
    result.right.resize(size_t(frames));
    int* channels[2] = {result.left.data(), result.right.data()};
    if (frames > 0 && !reader->read(channels, 2, 0, frames, false)) {
        result.error = "JUCE failed to read the samples";
        return result;
    }
    // The reader puts each 16-bit sample in the upper half of an int.
    for (std::vector<int>* channel : {&result.left, &result.right})
        for (int& sample : *channel)
            sample >>= 16;
    return result;
}

/** The sox program, or an empty text when it is not installed. */
inline QString soxProgram()
{
    return QStandardPaths::findExecutable("sox");
}

/** Runs sox with the arguments; its standard output, trimmed. */
inline QString runSox(const QStringList& arguments, bool* ok)
{
    QProcess sox;
    sox.start(soxProgram(), arguments);
    *ok = sox.waitForFinished(-1) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
    return QString::fromUtf8(sox.readAllStandardOutput()).trimmed();
}

/** The file's header fields as `sox --i` reports them; samples only when withSamples is set
    (sox converts them to raw signed 16-bit frames in a file beside it, deleted after). */
inline ReadBack readWithSox(const juce::File& file, bool withSamples = true)
{
    ReadBack result;
    const QString path = QString::fromStdString(file.getFullPathName().toStdString());
    bool ok = false;
    const QString rate = runSox({"--i", "-r", path}, &ok);
    const QString channels = ok ? runSox({"--i", "-c", path}, &ok) : QString();
    const QString bits = ok ? runSox({"--i", "-b", path}, &ok) : QString();
    const QString frames = ok ? runSox({"--i", "-s", path}, &ok) : QString();
    if (!ok) {
        result.error = "sox --i cannot read " + path.toStdString();
        return result;
    }
    result.sampleRate = rate.toDouble();
    result.channels = channels.toInt();
    result.bits = bits.toInt();
    const int count = frames.toInt();
    if (!withSamples) {
        result.left.resize(size_t(count));
        result.right.resize(size_t(count));
        return result;
    }
    const QString raw = path + ".raw";
    runSox({path, "-t", "raw", "-e", "signed", "-b", "16", raw}, &ok);
    QFile data(raw);
    if (!ok || !data.open(QIODevice::ReadOnly)) {
        result.error = "sox cannot convert " + path.toStdString();
        return result;
    }
    const QByteArray bytes = data.readAll();
    data.close();
    data.remove();
    if (result.channels != 2 || bytes.size() != count * 4) {
        result.error = "sox gave " + std::to_string(bytes.size()) + " bytes for " + std::to_string(count)
            + " frames of " + std::to_string(result.channels) + " channels";
        return result;
    }
    result.left.resize(size_t(count));
    result.right.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::int16_t pair[2];
        std::memcpy(pair, bytes.constData() + 4 * i, 4);
        result.left[size_t(i)] = pair[0];
        result.right[size_t(i)] = pair[1];
    }
    return result;
}

/** The RIFF chunk size is the file's size less 8, and a "data" chunk declares exactly
    the bytes that follow it: the header was finished. Empty when so, else why not. */
inline std::string riffProblem(const juce::File& file)
{
    // The chunks before the samples are all in the first bytes.
    const std::uint64_t size = std::uint64_t(file.getSize());
    juce::FileInputStream in(file);
    unsigned char p[4096] = {};
    const size_t head = in.openedOk() ? size_t(std::max(0, in.read(p, int(sizeof(p))))) : 0;
    if (head < 44)
        return "no file or too short";
    auto word = [&p](size_t at) {
        return std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 | std::uint32_t(p[at + 2]) << 16
            | std::uint32_t(p[at + 3]) << 24;
    };
    if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return "not RIFF WAVE";
    if (word(4) != size - 8)
        return "RIFF size " + std::to_string(word(4)) + " for a file of " + std::to_string(size);
    for (size_t at = 12; at + 8 <= head; at += 8 + word(at + 4) + (word(at + 4) & 1))
        if (std::memcmp(p + at, "data", 4) == 0)
            return at + 8 + word(at + 4) == size ? std::string() : "the data chunk does not end the file";
    return "no data chunk";
}

/** The recorder helpers' pattern: frame i holds (i % 30000 - 15000, its negation - 1). Empty
    when every frame read holds it, else which frame first does not. */
inline std::string firstFrameOffThePattern(const ReadBack& read)
{
    for (int i = 0; i < read.frames(); ++i) {
        const int value = i % 30000 - 15000;
        if (read.left[size_t(i)] != value || read.right[size_t(i)] != -value - 1)
            return "frame " + std::to_string(i) + " of " + std::to_string(read.frames()) + " is ("
                + std::to_string(read.left[size_t(i)]) + ", " + std::to_string(read.right[size_t(i)]) + ")";
    }
    return std::string();
}

} // namespace enginetest
