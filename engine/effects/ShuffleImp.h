#pragma once
// The DSP block of the re-order effect: eighth-note slices of the deck replayed out of order.
#include "foundation/base/refcounted.h"

#include <cstdint>
#include <vector>

class EngineListener;

/**
    Keeps the last four seconds of the deck in a single-precision ring and cuts the
    deck's bar into eighth notes (with sixteenths: also at each eighth's middle). At
    each cut it may jump back a random whole number of eighth notes and play on from
    there; the first and fifth eighth of a bar always return to the live position. The
    random numbers come from the engine's own generator (EngineRandom), so a fixed seed
    gives a fixed order. The wet part glides towards the send level and falls back to
    the dry sound while the deck's bar phase stands still.

    Built on a writer thread (the only allocation); everything else on the audio thread.
*/
class ShuffleImp : public zem::refcounted
{
public:
    /** The listener is not kept. */
    ShuffleImp(double sampleRate, EngineListener* listener);

    /** Sets the slice step from a positive tempo; otherwise nothing changes. */
    void setTempo(double bpm);
    /** Re-synchronises the slice clock to the deck's bar phase. */
    void setBarPhase(double phase);
    /** probability 0 to 1 of a jump at a cut; it also sets how far back a jump may go. */
    void setProbability(double probability);
    /** Cuts at sixteenth notes too. */
    void setSixteenths(bool on) { m_sixteenths = on; }
    /** Processes n frames; level is the unit's send level. The flag is not used. */
    void Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double level, bool flag);

    int getSliceIndex() const { return m_sliceIndex; }
    double getSlicePhase() const { return m_slicePhase; }
    double getSliceStep() const { return m_sliceStep; }
    int getJumpMask() const { return m_jumpMask; }
    double getJumpThreshold() const { return m_jumpThreshold; }
    bool getSixteenths() const { return m_sixteenths; }
    bool isFrozen() const { return m_frozen; }
    double getWetLevel() const { return m_wetLevel; }
    int getRingLength() const { return m_ringLength; }

private:
    std::int32_t m_sliceIndex = 0;
    double m_slicePhase = 0.0;
    double m_lastBarPhase = 0.0;
    bool m_hasBarPhase = false;
    double m_sliceStep;
    double m_frameFactor;
    bool m_frozen = false;
    std::vector<float> m_ring[2];
    std::int32_t m_writeIndex = 0;
    std::int32_t m_readHead = 0;
    std::int32_t m_previousReadHead = 0;
    std::int32_t m_ringLength;
    std::int32_t m_jumpMask = 0;
    double m_wetLevel = 0.0;
    double m_headCrossfade = 0.0;
    double m_jumpThreshold = 0.0;
    bool m_sixteenths = false;
};
