#pragma once
// Random access to a loaded track's decoded frames, for the audio thread.
#include "foundation/base/refcounted.h"

/**
    A track that the audio thread reads at any position without waiting: what is not
    decoded yet reads as silence. DirectAccessSource implements it over its streaming
    buffer; the key-lock reader reads through it.
*/
class DirectAccessReader : public virtual zem::Irefcounted
{
public:
    ~DirectAccessReader() override = default;

    /** The track's length in frames (0 until known). Any thread. */
    virtual int getTotalLength() const = 0;
    /** The track's sample rate (0 until known). Any thread. */
    virtual double getSampleRate() const = 0;
    /** The stereo frame at a fractional position, interpolated; silence where nothing
        is resident. The int argument is not used. Audio thread; never blocks. */
    virtual void readInterpolatedStereoSample(double position, bool reverse, int& unused, double& left,
                                              double& right) = 0;
    /** count decoded samples of one channel from frame on, or null when they are not
        resident at once. The pointer stays valid until a call of the same thread
        returns null. Audio thread; never blocks. */
    virtual const float* getBufferAt(bool rightChannel, int frame, int count) = 0;
};
