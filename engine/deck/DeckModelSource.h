/*
 * Adapts a TimeStretchableAudioSource to the interface a channel works with. It keeps no playback
 * state of its own: audio, tempo, loop and setting calls pass their arguments straight on and hand
 * back the model's result unchanged. Ordering and threading rules are therefore those of the
 * model, since no locking is added here. A caller that needs more than the interface offers can
 * fetch the model itself, and what it changes there shows through this object at once.
 */
#pragma once
// The deck model behind a deck channel's source interface.
#include "engine/deck/SignalPathSource.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

/**
    The deck source a channel plays by default: the deck model, seen through the
    channel's interface. Every call goes to the deck model it owns.
*/
class DeckModelSource : public zem::refcounted, public SignalPathSource
{
public:
    // The model must not be null, because the forwarding methods dereference m_model without a
    // check. The constructor is explicit, so a bare model pointer does not turn into a wrapper
    // unasked.
    explicit DeckModelSource(TimeStretchableAudioSource* model)
        : m_model(model)
    {
    }

    // Hands out a borrowed pointer. It stays valid while this object or another holder keeps a
    // reference to the model, so a caller that may outlive both needs a reference of its own.
    TimeStretchableAudioSource* getTimeStretchableAudioSource() override { return m_model.get(); }

    void process(double* left, double* right, int frames) override { m_model->process(left, right, frames); }
    int getNextReadPosition() const override { return m_model->getNextReadPosition(); }
    int getNextDownBeatPosition() override { return m_model->getNextDownBeatPosition(); }
    int getPreviousBeatAbsoluteIndex(int position) override { return m_model->getPreviousBeatAbsoluteIndex(position); }
    // loopTooShort is passed on as it is, so the model decides whether it may be null and when it
    // is written.
    double getBarPhase(bool loopCompensate, bool* loopTooShort) override
    {
        return m_model->getBarPhase(loopCompensate, loopTooShort);
    }
    double getCurrentTempo() override { return m_model->getCurrentTempo(); }
    double getCurrentBeatLength(bool* known) override { return m_model->getCurrentBeatLength(known); }
    bool getLoopActive() const override { return m_model->getLoopActive(); }
    void getLoopPosition(int& in, int& out) const override { m_model->getLoopPosition(in, out); }
    bool isPlaying() const override { return m_model->isPlaying(); }
    int getTotalLength() const override { return m_model->getTotalLength(); }
    // The three flags are all bool, so the compiler would not notice if two were swapped: keep the
    // order notify, force, now.
    void setSpeed(double speed, bool notify, bool force, bool now) override
    {
        m_model->setSpeed(speed, notify, force, now);
    }
    void setSpeedNotLocally(double speed) override { m_model->setSpeedNotLocally(speed); }

    void idle() override { m_model->idle(); }
    void updateTimingInfo(double averageTempo, double overrideTempo) override
    {
        m_model->updateTimingInfo(averageTempo, overrideTempo);
    }
    double getAverageTempo() override { return m_model->getAverageTempo(); }
    void setSavePeaksOnUnload(bool save) override { m_model->setSavePeaksOnUnload(save); }
    void stopUIFeedback() override { m_model->stopUIFeedback(); }
    void stop() override { m_model->stop(); }
    void setOutputSampleRate(double rate) override { m_model->setOutputSampleRate(rate); }
    void setSourceSampleRate(double rate) override { m_model->setSourceSampleRate(rate); }
    void setControlMode(EControlMode mode) override { m_model->setControlMode(mode); }
    void setMidiNudgeSensitivity(int sensitivity) override { m_model->setMidiNudgeSensitivity(sensitivity); }
    void setRelativeModeRotational(bool rotational) override { m_model->setRelativeModeRotational(rotational); }

    bool isScratching() const override { return m_model->isScratching(); }
    bool wasScratching() const override { return m_model->wasScratching(); }
    bool isNudgingPlatter() const override { return m_model->isNudgingPlatter(); }
    bool hasUsableTempoForSync() const override { return m_model->hasUsableTempoForSync(); }
    bool isFullyLoaded() const override { return m_model->isFullyLoaded(); }
    bool isFastReading() const override { return m_model->isFastReading(); }
    juce::File getFile() const override { return m_model->getFile(); }
    double getDetectedTempo() const override { return m_model->getDetectedTempo(); }
    int getAnchorCount() override { return m_model->getAnchorCount(); }
    void setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid) override
    {
        m_model->setOtherDeckTimeInfo(barPhase, otherBpm, valid);
    }
    void setMinMaxBPM(int minBpm, int maxBpm) override { m_model->setMinMaxBPM(minBpm, maxBpm); }
    void resetParameters() override { m_model->resetParameters(); }
    void saveQuickCueAtPosition(int index, int frame) override { m_model->saveQuickCueAtPosition(index, frame); }
    void clearAssignements(bool quickCuesOnly) override { m_model->clearAssignements(quickCuesOnly); }

private:
    // Counted reference that keeps the model alive as long as this object. No method here
    // reassigns it.
    zem::refptr<TimeStretchableAudioSource> m_model;
};
