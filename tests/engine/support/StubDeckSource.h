#pragma once
// A deck source that answers every query with a neutral value, for tests that fake a deck.
#include "engine/deck/SignalPathSource.h"
#include "foundation/base/refcounted.h"

namespace enginetest {

/**
    Plays nothing, stands at frame 0, 120 BPM with half-second beats, never loops or
    scratches, and ignores every setting. Tests derive from it and override what they
    watch or feed. Counted gives the reference count (zem::refcounted, or a test's own
    implementation of zem::Irefcounted that watches it).
*/
template <typename Counted>
class StubDeckSourceCountedBy : public Counted, public SignalPathSource
{
public:
    TimeStretchableAudioSource* getTimeStretchableAudioSource() override { return nullptr; }
    void process(double* left, double* right, int frames) override
    {
        for (int i = 0; i < frames; ++i)
            left[i] = right[i] = 0.0;
    }
    int getNextReadPosition() const override { return 0; }
    int getNextDownBeatPosition() override { return 1000; }
    int getPreviousBeatAbsoluteIndex(int) override { return 0; }
    double getBarPhase(bool, bool*) override { return 0.0; }
    double getCurrentTempo() override { return 120.0; }
    double getCurrentBeatLength(bool*) override { return 22050.0; }
    bool getLoopActive() const override { return false; }
    void getLoopPosition(int& in, int& out) const override { in = out = 0; }
    bool isPlaying() const override { return true; }
    int getTotalLength() const override { return 1 << 30; }
    void setSpeed(double, bool, bool, bool) override {}
    void setSpeedNotLocally(double) override {}
    void idle() override {}
    void updateTimingInfo(double, double) override {}
    double getAverageTempo() override { return 120.0; }
    void setSavePeaksOnUnload(bool) override {}
    void stopUIFeedback() override {}
    void stop() override {}
    void setOutputSampleRate(double) override {}
    void setSourceSampleRate(double) override {}
    void setControlMode(EControlMode) override {}
    void setMidiNudgeSensitivity(int) override {}
    void setRelativeModeRotational(bool) override {}
    bool isScratching() const override { return false; }
    bool wasScratching() const override { return false; }
    bool isNudgingPlatter() const override { return false; }
    bool hasUsableTempoForSync() const override { return true; }
    bool isFullyLoaded() const override { return true; }
    bool isFastReading() const override { return false; }
    juce::File getFile() const override { return juce::File(); }
    double getDetectedTempo() const override { return 120.0; }
    int getAnchorCount() override { return 0; }
    void setOtherDeckTimeInfo(double, double, bool) override {}
    void setMinMaxBPM(int, int) override {}
    void resetParameters() override {}
    void saveQuickCueAtPosition(int, int) override {}
    void clearAssignements(bool) override {}
};

class StubDeckSource : public StubDeckSourceCountedBy<zem::refcounted>
{};

} // namespace enginetest
