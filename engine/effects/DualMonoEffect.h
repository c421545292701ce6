#pragma once
// An effect unit with one DSP block per channel.
#include "engine/effects/Effect.h"

/**
    Holds two counted DSP blocks T, the left channel's and the right channel's, each
    built as T(double sampleRate, EngineListener*). restart() replaces both; blocks
    prepared by a writer (prepareState) and offered on the audio thread are taken
    instead of building them there.
*/
template <typename T>
class DualMonoEffect : public Effect
{
public:
    DualMonoEffect(EDeck deck, int slot, double sampleRate, EngineListener* listener)
        : Effect(deck, slot, sampleRate, listener)
        , m_left(new T(sampleRate, this->listener()))
        , m_right(new T(sampleRate, this->listener()))
    {
    }

    /** Stores a changed rate and rebuilds the blocks; the same rate changes nothing. */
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
        state->left = new T(rate, listener());
        state->right = new T(rate, listener());
        return state;
    }

protected:
    /** New left, then new right block, then update(); the old blocks are let go last
        (retired, not freed, on the audio thread). */
    void restart() override
    {
        const zem::refptr<T> oldLeft = m_left;
        const zem::refptr<T> oldRight = m_right;
        if (auto* prepared = static_cast<Prepared*>(takeOfferedState())) {
            m_left = prepared->left;
            m_right = prepared->right;
        } else {
            m_left = new T(getSampleRate(), listener());
            m_right = new T(getSampleRate(), listener());
        }
        update();
    }

    T* leftImp() const { return m_left.get(); }
    T* rightImp() const { return m_right.get(); }

private:
    struct Prepared : PreparedState
    {
        using PreparedState::PreparedState;
        zem::refptr<T> left;
        zem::refptr<T> right;
    };

    zem::refptr<T> m_left;
    zem::refptr<T> m_right;
};
