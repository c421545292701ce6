#pragma once
// The reverse effect unit: the deck plays backwards while the button is held.
#include "engine/effects/Effect.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>
#include <mutex>

/**
    Processes no audio: while its button is held (and the unit is not bypassed) the
    deck model plays backwards. Enabling the slot changes nothing; removing the unit
    ends a held reverse.

    The deck model arrives on the writer side (setDeckSource) while the button and
    bypass act on the audio thread: the audio side marks itself busy before it reads
    the model, and a writer that replaces the model waits for that mark to clear
    before it lets the old model go, so the audio side never waits.
*/
class Reverse : public Effect, public Property::Observer
{
public:
    Reverse(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Reverse() override;

    /** Keeps a counted reference to source (writer side). */
    void setDeckSource(TimeStretchableAudioSource* source) override;
    void setSampleRate(double rate) override;
    /** Does nothing: the slot's switch neither starts nor ends a reverse. */
    void setEnabled(bool on) override;
    /** While the button is held: on stops the reverse, off starts it again. */
    void bypass(bool b) override;
    void stateChanged(Property* property) override;

protected:
    void update() override;
    void restart() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    /** Starts or stops the deck's reverse playback, when there is a deck model. */
    void _tellDeck(bool start);

    zem::refptr<Property> m_gainProperty;
    std::mutex m_sourceMutex; // writers only
    zem::refptr<TimeStretchableAudioSource> m_deckSource;
    std::atomic<TimeStretchableAudioSource*> m_current {nullptr};
    std::atomic<bool> m_inUse {false};
};
