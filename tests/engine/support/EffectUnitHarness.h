#pragma once
// A one-deck effect rack with the master settings registered, a listener that keeps
// the last label of each kind per slot, a standing audio thread that runs the rack's
// pass with the allocation counter armed, and test signals.
#include "engine/core/EngineListener.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/AllocationCounter.h"
#include "tests/engine/support/AudioThread.h"
#include "tests/engine/support/MasterProperties.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

/** The last knob label, knob tool tip, value label, button label and button tool tip
    each slot reported. */
class LabelObserver : public EngineObserver
{
public:
    struct Labels
    {
        std::string knob, knobTip, value, button, buttonTip;
    };

    Labels labels(int slot) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_labels.find(slot);
        return found != m_labels.end() ? found->second : Labels();
    }

    void setParameterKnobLabel(int, int slot, const std::string& t) override { set(slot, &Labels::knob, t); }
    void setParameterKnobToolTip(int, int slot, const std::string& t) override { set(slot, &Labels::knobTip, t); }
    void setParameterKnobValueLabel(int, int slot, const std::string& t) override { set(slot, &Labels::value, t); }
    void setParameterButtonLabel(int, int slot, const std::string& t) override { set(slot, &Labels::button, t); }
    void setParameterButtonToolTip(int, int slot, const std::string& t) override
    {
        set(slot, &Labels::buttonTip, t);
    }

private:
    void set(int slot, std::string Labels::*field, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_labels[slot].*field = text;
    }

    mutable std::mutex m_lock;
    std::map<int, Labels> m_labels;
};

/** The settings a slot is given before it is enabled. */
struct SlotSettings
{
    double knob = 0.5;
    bool button = false;
    double extra = 0.0;
    bool sendMode = false;
    double level = 1.0;
};

/**
    One rack (deck 1, "/Constants/NumFX" slots) at a rate, with the block size set.
    Blocks run on a standing real-time thread; deliver() hands the labels raised there
    to the observer, as the idle tick would.
*/
class UnitRack
{
public:
    explicit UnitRack(double rate, int blockSize = 1024, int slotCount = 2)
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
        , m_listener(new EngineListener(m_map.get()))
        , m_timer(new PellorTimer(m_map.get()))
    {
        m_timer->setEngine(nullptr);
        m_timer->captureOwnerThreadId();
        m_listener->attachTimer(m_timer.get());
        m_listener->addObserver(&m_labels);
        m_map->registerProperty("/Constants/NumFX",
                                StringTranslator::createInitialState(std::to_string(slotCount).c_str(), false), true);
        m_map->registerProperty("/Engine/BlockEffectUpdates",
                                TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
        registerMasterProperties(m_map.get());
        m_rack.reset(new EffectsRack(Deck1, m_listener.get(), nullptr, nullptr));
        m_audio.run([&] {
            m_rack->setBufferSize(blockSize);
            m_rack->setSampleRate(rate);
        });
    }

    ~UnitRack()
    {
        m_rack.reset();
        m_listener->removeObserver(&m_labels);
        zem::RetireList::releaseRetired();
    }

    /** Puts the unit named name in slot with the settings, enabled. */
    Effect* put(int slot, const char* name, const SlotSettings& s = SlotSettings())
    {
        m_rack->setEffect(slot, name);
        m_rack->setParameterKnobValue(slot, 0, s.knob);
        m_rack->setParameterButtonState(slot, 0, s.button);
        m_rack->setExtraParameterValue(slot, s.extra);
        m_rack->setSendMode(slot, s.sendMode);
        m_rack->setSendLevel(slot, s.level);
        m_rack->setEnabled(slot, true);
        return unit(slot);
    }

    Effect* unit(int slot) const { return m_rack->slotValues(slot).effect.get(); }

    /** One pre-fader block in place on the audio thread, with the tempo given first;
        returns what that thread allocated and freed. */
    AllocationCounter::Counts process(std::vector<double>& left, std::vector<double>& right, double tempo = 120.0)
    {
        AllocationCounter::Counts counts;
        m_audio.run([&] {
            AllocationCounter::Scope scope;
            m_rack->setTempo(tempo);
            m_rack->process(left.data(), right.data(), int(left.size()));
            counts = scope.finish();
        });
        return counts;
    }

    /** A new rate for the rack (audio thread, set-up: may allocate). */
    void setSampleRate(double rate)
    {
        m_audio.run([&] { m_rack->setSampleRate(rate); });
    }

    /** Delivers the labels raised on the audio thread. */
    void deliver() { m_listener->deliverDeferredNotifications(); }

    LabelObserver::Labels labels(int slot) const { return m_labels.labels(slot); }
    StateMap* map() const { return m_map.get(); }
    EngineListener* listener() const { return m_listener.get(); }
    EffectsRack& rack() { return *m_rack; }
    AudioThread& audio() { return m_audio; }

private:
    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<PellorTimer> m_timer;
    LabelObserver m_labels;
    std::unique_ptr<EffectsRack> m_rack;
    AudioThread m_audio;
};

/** Full-scale white noise in −1 to 1 from a fixed seed. */
class Noise
{
public:
    explicit Noise(std::uint32_t seed = 12345u) : m_state(seed) {}
    double next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return double(m_state >> 8) / double(1u << 23) * 2.0 - 1.0;
    }

private:
    std::uint32_t m_state;
};

/** Whether every sample is finite. */
inline bool allFinite(const std::vector<double>& samples)
{
    for (double s : samples)
        if (!std::isfinite(s))
            return false;
    return true;
}

/** The root mean square of samples [from, to). */
inline double rms(const std::vector<double>& samples, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        sum += samples[i] * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

} // namespace enginetest
