#pragma once
// What every decoder the decks use promises about the audio it hands out.

/**
    The bounds a track must keep to be decoded at all, and the repair of decoded float
    samples, shared by the decoders so that every container is judged alike.

    A file whose header claims more channels, or a sample rate outside the range below,
    is refused: no music file has them, and believing them would size buffers by the
    header's word (a few bytes claiming thousands of channels asks for gigabytes).

    Float samples are the only decoded data that can be out of range: integer PCM maps
    onto -1..1 by construction. repair() makes them safe for every bus behind the
    decoders: not-a-number and infinities become silence and anything beyond
    +-MostLevel is clamped, so an interpolation, a filter or a gain can never turn them
    into infinities downstream.
*/
class DecodedAudio
{
public:
    /** The most channels a track may have (as many as Vorbis and Opus can carry). */
    static constexpr int MostChannels = 255;
    /** The lowest and highest sample rates a track may have, in Hz. */
    static constexpr double LowestSampleRate = 1000.0;
    static constexpr double HighestSampleRate = 768000.0;
    /** The largest magnitude a decoded sample keeps (12 dB above full scale). */
    static constexpr float MostLevel = 4.0f;

    /** True when a decoder may open a track of this many channels at this rate. */
    static bool isPlayableFormat(long long channels, double sampleRate);

    /** Sets NaN and infinite samples to 0 and clamps the others to +-MostLevel, in place. */
    static void repair(float* samples, int count);
};
