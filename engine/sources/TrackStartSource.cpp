/*
 * Holds a decoded stretch of a track in memory and answers reads from it, passing other reads to
 * the full track source. A Start is filled either by the quick linear decoder, for a few
 * compressed formats, or through an already open JUCE reader, and is then moved into the source.
 * Its end flag decides whether a read running past the held frames becomes silence or goes to the
 * track.
 */
#include "engine/sources/TrackStartSource.h"

#include "audiofiles/decoding/InterleavedPcm.h"
#include "platform/ffmpeg/LinearDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

InterleavedPcm::Layout pcmLayout(zem::ffmpeg::PcmLayout layout)
{
    switch (layout) {
    case zem::ffmpeg::PcmLayout::Int8: return InterleavedPcm::Layout::Int8;
    case zem::ffmpeg::PcmLayout::Int16: return InterleavedPcm::Layout::Int16;
    case zem::ffmpeg::PcmLayout::Int24: return InterleavedPcm::Layout::Int24;
    case zem::ffmpeg::PcmLayout::Int32: return InterleavedPcm::Layout::Int32;
    case zem::ffmpeg::PcmLayout::Float32: return InterleavedPcm::Layout::Float32;
    }
    return InterleavedPcm::Layout::Int16;
}

/** The formats the decoder choice hands to the FMOD layer and whose linear decode that
    layer reproduces from the first frame on. */
bool decodesLinearlyAlike(const juce::File& file)
{
    return file.hasFileExtension(".mp3;.ogg;.oga;.flac");
}

} // namespace

// Decodes from the first frame of the file without building a full reader. Each failure returns
// before start is touched, so the caller can still fill the same Start through decodeFrom().
bool TrackStartSource::decodeQuickly(const juce::File& file, int frames, Start& start)
{
    if (frames <= 0 || !decodesLinearlyAlike(file))
        return false;
    zem::ffmpeg::LinearDecoder decoder;
    if (!decoder.open(file.getFullPathName().toStdString()))
        return false;

    // The frame size depends on the opened file: 44100 frames of 4 bytes need 176400 bytes.
    std::vector<uint8_t> pcm(size_t(frames) * size_t(decoder.bytesPerFrame()));
    const int decoded = decoder.read(pcm.data(), frames);
    if (decoded <= 0)
        return false;

    // The decoder's path: interleaved PCM to 32-bit integers, then to floats as JUCE's
    // readers convert them, so that these frames equal the decoder's bit for bit.
    std::vector<int> left(static_cast<size_t>(decoded));
    std::vector<int> right(static_cast<size_t>(decoded));
    int* channels[2] = {left.data(), right.data()};
    InterleavedPcm::copyToChannels(pcm.data(), pcmLayout(decoder.layout()), decoder.channels(), decoded, channels, 2,
                                   0);
    start.left.resize(size_t(decoded));
    start.right.resize(size_t(decoded));
    // As a float 0x7fffffff rounds to 2^31, so the scale is exactly 2^-31 and the integer
    // 0x40000000 becomes 0.5.
    const float scale = 1.0f / float(0x7fffffff);
    juce::FloatVectorOperations::convertFixedToFloat(start.left.data(), left.data(), scale, decoded);
    juce::FloatVectorOperations::convertFixedToFloat(start.right.data(), right.data(), scale, decoded);

    start.sampleRate = double(decoder.sampleRate());
    start.firstFrame = 0;
    start.declaredFrames = decoder.declaredFrames();
    // A short decode is taken as the end of the track. A track of exactly the requested length
    // leaves this false, and reads past it go to the track source.
    start.reachesEnd = decoded < frames;
    return true;
}

// Clamps the request to what the reader still has: with 100000 frames in the track, 44100 wanted
// from frame 90000 give 10000 frames and reachesEnd true. When nothing remains, the rate and
// declared length are still set and the arrays are empty.
void TrackStartSource::decodeFrom(juce::AudioFormatReader& reader, int firstFrame, int frames, Start& start)
{
    const juce::int64 available = std::max<juce::int64>(0, reader.lengthInSamples - firstFrame);
    const int count = int(std::min<juce::int64>(std::max(frames, 0), available));
    start.sampleRate = reader.sampleRate;
    start.firstFrame = firstFrame;
    start.declaredFrames = reader.lengthInSamples;
    start.reachesEnd = count < frames;
    start.left.assign(size_t(count), 0.0f);
    start.right.assign(size_t(count), 0.0f);
    if (count == 0)
        return;
    float* channels[2] = {start.left.data(), start.right.data()};
    juce::AudioBuffer<float> buffer(channels, 2, count); // refers to the start's arrays
    reader.read(&buffer, 0, count, firstFrame, true, true);
}

TrackStartSource::TrackStartSource(zem::refptr<AudioSource> track)
    : m_track(std::move(track))
{
}

TrackStartSource::TrackStartSource(zem::refptr<AudioSource> track, Start start)
    : m_track(std::move(track))
{
    setStart(std::move(start));
}

// Replaces all four fields without a lock, so it has to finish before another thread can call
// readSamples().
void TrackStartSource::setStart(Start start)
{
    m_firstFrame = start.firstFrame;
    m_left = std::move(start.left);
    m_right = std::move(start.right);
    m_reachesEnd = start.reachesEnd;
}

// A read is served wholly from memory or wholly by the track, never stitched from both. Without a
// track, a read outside the held frames leaves the caller's arrays as they were.
void TrackStartSource::readSamples(int firstFrame, int frames, float* left, float* right)
{
    if (frames <= 0)
        return;
    const juce::int64 offset = juce::int64(firstFrame) - m_firstFrame;
    const juce::int64 held = juce::int64(m_left.size());
    // Beyond the decoded frames of a track that ends there, there is only silence.
    const bool inside = offset >= 0 && (offset + frames <= held || (m_reachesEnd && offset <= held));
    if (!inside) {
        if (m_track)
            m_track->readSamples(firstFrame, frames, left, right);
        return;
    }
    // With 1000 frames held up to the track's end, a read of 200 at offset 900 copies 100 and
    // zeroes 100. At offset 1000 nothing is copied and the whole result is silence.
    const int copied = int(std::min<juce::int64>(frames, held - offset));
    std::memcpy(left, m_left.data() + offset, size_t(copied) * sizeof(float));
    std::memcpy(right, m_right.data() + offset, size_t(copied) * sizeof(float));
    std::fill(left + copied, left + frames, 0.0f);
    std::fill(right + copied, right + frames, 0.0f);
}
