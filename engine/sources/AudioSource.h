#pragma once
// What a deck's streaming buffer reads a track from.
#include "foundation/base/refcounted.h"

/**
    A track as runs of consecutive stereo frames of 32-bit floats. Sources are held
    through zem::refptr<AudioSource>; each reading thread gets its own decoder or file,
    so several threads may read one source at once.
*/
class AudioSource : public virtual zem::Irefcounted
{
public:
    ~AudioSource() override = default;

    /**
        Fills the first `frames` elements of left and right with the track's frames from
        firstFrame on. A mono track fills both arrays alike. What lies beyond the track
        is the source's business (silence or untouched).
    */
    virtual void readSamples(int firstFrame, int frames, float* left, float* right) = 0;
};
