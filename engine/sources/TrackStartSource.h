#pragma once
// A track's source with the second playback starts in already decoded, so a deck can
// play before the track's own decoder has opened.
#include "engine/sources/AudioSource.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/**
    The source a loaded track's streaming buffer reads: one second of the track decoded
    by the loader before anything else happens, in front of the track's own source
    (a CompressedAudioSource or RawAudioSource). A read that lies wholly in that second
    is copied from memory; every other read goes to the track's source, which opens its
    decoder on the streaming thread meanwhile.

    Opening a frame-exact decoder indexes the whole file (tens to hundreds of
    milliseconds for a long compressed track); decodeQuickly() reads the first second of
    the formats whose plain linear decode is frame for frame what that decoder hands out
    (MP3, Ogg Vorbis, FLAC) without indexing anything, converted to floats exactly as
    the decoder's samples are.

    The decoded second is given once, before anybody reads (the loader makes the source
    while it still decodes, and hands the second over before it requests the first
    fill), and never changes after: the streaming thread reads it without a lock.
*/
class TrackStartSource : public AudioSource, public virtual zem::refcounted
{
public:
    /** A decoded second of a track and what is known of the track so far. */
    struct Start
    {
        double sampleRate = 0.0;
        /** Where the decoded frames start in the track. */
        int firstFrame = 0;
        std::vector<float> left;
        std::vector<float> right;
        /** The track's length as its container declares it (an estimate), -1 when unknown. */
        juce::int64 declaredFrames = -1;
        /** The decoded frames reach the track's end: the track is shorter than asked for. */
        bool reachesEnd = false;

        int frames() const { return int(left.size()); }
    };

    /**
        Decodes the first `frames` frames of a file in one of the formats above without
        opening the frame-exact decoder. False for other formats and for a file that
        does not decode so; the caller then opens the track's decoder as usual.
    */
    static bool decodeQuickly(const juce::File& file, int frames, Start& start);
    /** Reads `frames` frames from firstFrame of an opened reader (fewer at the track's end). */
    static void decodeFrom(juce::AudioFormatReader& reader, int firstFrame, int frames, Start& start);

    /** The source without its decoded second yet (see setStart()). */
    explicit TrackStartSource(zem::refptr<AudioSource> track);
    TrackStartSource(zem::refptr<AudioSource> track, Start start);

    /** Gives the decoded second; once, before the first read. */
    void setStart(Start start);

    void readSamples(int firstFrame, int frames, float* left, float* right) override;

    /** The track's own source. */
    const zem::refptr<AudioSource>& track() const { return m_track; }
    /** Where the decoded second starts, and its frames. */
    int firstFrame() const { return m_firstFrame; }
    int frames() const { return int(m_left.size()); }

private:
    const zem::refptr<AudioSource> m_track;
    int m_firstFrame = 0;
    std::vector<float> m_left;
    std::vector<float> m_right;
    bool m_reachesEnd = false;
};
