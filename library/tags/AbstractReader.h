#pragma once
// The interface through which the tag reader reaches what lies inside a music file.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

/**
    One way of opening music files: their tags and, for the decoding back ends, their
    PCM. A back end is closed or has exactly one file open; a successful setFile
    replaces what was open. Back ends have no locks: each belongs to one TagReader and
    is used on its owner's thread.
*/
class AbstractReader
{
public:
    /** The tag numbers of the library. */
    enum Tags
    {
        Artist = 0,
        Title = 1,
        Album = 2,
        TrackNumber = 3,
        Bpm = 4,
        Key = 5,
        Genre = 6,
        Duration = 7, ///< milliseconds as decimal text
        Comment = 8,  ///< custom field 1
        Custom2 = 9,
        Custom3 = 10,
        Type = 11,    ///< file format
        Bitrate = 12, ///< kbit/s as decimal text
        Year = 13,
        Publisher = 14,
        FileName = 15,
        TagCount = 16
    };

    virtual ~AbstractReader() = default;

    /** Opens the file; true exactly when this back end has it open afterwards. */
    virtual bool setFile(const QString& path) = 0;
    /** Closes the open file, if any. */
    virtual void closeFile() = 0;
    /** One tag of the open file; empty when the file lacks it. */
    virtual QString tag(Tags tag) = 0;
    /** A tag by the back end's own name and index (only playlist entries, "FILE", have any). */
    virtual QString tagByName(const QString& name, int index) = 0;
    /** The back end's tag names: always empty. */
    virtual QStringList tagNameList() = 0;
    /** True when the back end can deliver PCM for the open file. */
    virtual bool openPCM() = 0;
    /**
        Decodes the next PCM, at most `bytes` bytes' worth in the decoder's own sample
        format, one float per frame into left (channel 1) and right (channel 2, when not
        null). Returns the bytes delivered; 0 at the end or on failure.
    */
    virtual unsigned int readPCM(float* left, float* right, int bytes) = 0;
    /** Channel count. */
    virtual unsigned int channels() = 0;
    /** Duration in milliseconds. */
    virtual unsigned int duration() = 0;
    /** Total PCM size in bytes: frames x channels x bits per sample / 8. */
    virtual unsigned int length() const = 0;
    /** Total sample frames. */
    virtual unsigned int samples() = 0;
    /** Bits per sample of the PCM. */
    virtual unsigned int bitPerSample() = 0;
    /** Sample rate in Hz. */
    virtual unsigned int sampleRate() = 0;
};

/**
    readPCM of the back ends over a decoder that reads 32-bit integer frames
    (readSamples(int**, count)): the frames that fit in bytes, scaled to floats.
*/
template <typename Decoder>
unsigned int readFloatFrames(Decoder& decoder, float* left, float* right, int bytes, unsigned int bytesPerSample,
                             unsigned int channelCount)
{
    if (!left || bytes <= 0 || bytesPerSample == 0 || channelCount == 0)
        return 0;
    const int frames = int(unsigned(bytes) / bytesPerSample / channelCount);
    if (frames <= 0)
        return 0;
    std::vector<int> first(std::size_t(frames), 0);
    std::vector<int> second(right ? std::size_t(frames) : 0, 0);
    int* dest[2] = {first.data(), right ? second.data() : nullptr};
    const int got = decoder.readSamples(dest, frames);
    constexpr float kScale = 1.0f / 2147483648.0f;
    for (int i = 0; i < got; ++i)
        left[i] = float(first[std::size_t(i)]) * kScale;
    if (right)
        for (int i = 0; i < got; ++i)
            right[i] = float(second[std::size_t(i)]) * kScale;
    return channelCount * unsigned(got) * bytesPerSample;
}
