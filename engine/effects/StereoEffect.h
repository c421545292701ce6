#pragma once
// An effect unit whose one DSP block processes both channels.
#include "engine/effects/Effect.h"

/**
    Holds one counted DSP block T for both channels. T is built as
    T(double sampleRate, EngineListener*) and derives from zem::refcounted.
    restart() replaces the block whole; a block prepared by a writer (prepareState)
    and offered on the audio thread is taken instead of building one there.
*/
template <typename T>
class StereoEffect : public Effect
{
public:
    StereoEffect(EDeck deck, int slot, double sampleRate, EngineListener* listener)
        : Effect(deck, slot, sampleRate, listener)
        , m_imp(new T(sampleRate, listener))
    {
    }

    /** Stores a changed rate and rebuilds the block; the same rate changes nothing. */
    void setSampleRate(double rate) override
    {
        if (rate == getSampleRate())
            return;
        storeSampleRate(rate);
        restart();
    }

    zem::refptr<PreparedState> prepareState(double rate) const override
    {
        zem::refptr<Prepared> state(new Prepared(rate));
        state->block = new T(rate, listener());
        return state;
    }

protected:
    /** A new block in place of the old, then update(). An old block let go on the
        audio thread is retired, not freed there. */
    void restart() override
    {
        if (auto* prepared = static_cast<Prepared*>(takeOfferedState()))
            m_imp = prepared->block;
        else
            m_imp = new T(getSampleRate(), listener());
        update();
    }

    /** The unit's DSP block. */
    T* imp() const { return m_imp.get(); }

private:
    struct Prepared : PreparedState
    {
        using PreparedState::PreparedState;
        zem::refptr<T> block;
    };

    zem::refptr<T> m_imp;
};
