#pragma once
// What the scratch deck asks of a reader that plays its track at a position per sample.
#include "foundation/base/refptr.h"

#include <boost/noncopyable.hpp>

class BeatDetector;
class BeatMap;

/**
    A reader of one deck's track, one stereo sample at a time, at engine positions: the
    key-lock reader stretches time by splicing so that the pitch stays. The scratch deck
    owns one and drives it from the audio thread.
*/
class GenericTimeStretchReader : private boost::noncopyable
{
public:
    virtual ~GenericTimeStretchReader() = default;

    /** The track's sample rate is known (loader thread). */
    virtual void setSampleRate(double rate) = 0;
    /** The track's length in engine frames. */
    virtual int getTotalLength() const = 0;
    /** The stretch ratio (source frames per engine frame), after shifting every read
        position by offset engine frames. */
    virtual void setSpeed(double speed, int offset) = 0;
    /** The engine runs backwards (set before every sample). */
    virtual void setReverse(bool reverse) = 0;
    virtual void setPlatterNudging(bool nudging) = 0;
    /** One stereo sample at an engine position (audio thread). */
    virtual void readOneStereoSample(double enginePosition, double* left, double* right) = 0;
    virtual void setLoopActive(bool active) = 0;
    virtual void setLoopPosition(int start, int end) = 0;
    virtual void setBeatMap(zem::refptr<BeatMap> map) = 0;
    virtual void setBeatDetector(zem::refptr<BeatDetector> detector) = 0;
    /** Shifts every read position by offset engine frames, so that the same shift of
        the engine position causes no jump. */
    virtual void offsetPlayback(int offset) = 0;
    virtual void setPitch(double pitch) = 0;
    virtual void setForceBasicMode(bool basic) = 0;
    virtual void dispose() = 0;
};
