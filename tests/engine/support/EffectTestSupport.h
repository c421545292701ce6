#pragma once
// What the tests of the effect units share: the property tree, listener and timer the
// units report through, racks around it (on a standing audio thread, or on a fresh
// real-time thread per pass), units with their DSP open to the test, label observers,
// test signals and level measurements.
#include "engine/api/EngineListener.h"
#include "engine/api/EngineObserver.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/AudioThread.h"
#include "tests/engine/support/MasterProperties.h"
#include "tests/engine/support/RecordingObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace enginetest {

// ---------------------------------------------------------------------------------------
// Signals and measurements

/** The next value of deterministic full-scale noise in −1 to 1 (state advances). */
inline double noise(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return double(state) / 2147483648.0 - 1.0;
}

/** n samples of the same noise from seed. */
inline std::vector<double> noise(std::size_t n, std::uint32_t seed = 12345u)
{
    std::vector<double> out(n);
    for (double& v : out)
        v = noise(seed);
    return out;
}

/** White noise from a fixed seed, a sample at a time (a sequence of its own, not the
    one noise() gives). Its values run from −1 to 3: off centre and beyond full scale,
    which the reverb and phaser tests were tuned against; noise() is the full-scale one. */
class Noise
{
public:
    explicit Noise(std::uint32_t seed = 12345u)
        : m_state(seed)
    {
    }
    double next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return double(m_state >> 8) / double(1u << 23) * 2.0 - 1.0;
    }

private:
    std::uint32_t m_state;
};

/** A sine of the given frequency and amplitude. */
inline std::vector<double> sine(double hertz, double rate, std::size_t n, double amplitude = 0.5)
{
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = amplitude * std::sin(2.0 * 3.141592653589793 * hertz * double(i) / rate);
    return out;
}

/** Whether every sample is finite; peak receives the largest magnitude. */
inline bool allFinite(const std::vector<double>& samples, double* peak = nullptr)
{
    double largest = 0.0;
    for (double x : samples) {
        if (!std::isfinite(x))
            return false;
        largest = std::max(largest, std::fabs(x));
    }
    if (peak != nullptr)
        *peak = largest;
    return true;
}

/** The largest magnitude of samples [from, end). */
inline double peak(const std::vector<double>& samples, std::size_t from = 0)
{
    double result = 0.0;
    for (std::size_t i = from; i < samples.size(); ++i)
        result = std::max(result, std::fabs(samples[i]));
    return result;
}

/** The root mean square of samples [from, to). */
inline double rms(const std::vector<double>& samples, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        sum += samples[i] * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

/** Test signals for a stereo pair. */
struct UnitSignal
{
    enum Kind
    {
        Silence,
        FullScaleNoise,
        DC,
        Sine
    };

    /** frames of kind (sine: frequency in Hz at rate; DC: +amplitude left, −amplitude right). */
    static void fill(Kind kind, std::vector<double>& left, std::vector<double>& right, std::size_t frames,
                     double rate = 44100.0, double frequency = 1000.0, double amplitude = 1.0)
    {
        left.assign(frames, 0.0);
        right.assign(frames, 0.0);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (std::size_t i = 0; i < frames; ++i) {
            switch (kind) {
            case Silence: break;
            case FullScaleNoise:
                left[i] = noise(random);
                right[i] = noise(random);
                break;
            case DC:
                left[i] = amplitude;
                right[i] = -amplitude;
                break;
            case Sine: left[i] = right[i] = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate); break;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------
// Units and observers

/** A unit with its processing open to the test, so that the DSP can be driven directly. */
template <typename Unit>
class OpenUnit : public Unit
{
public:
    using Unit::processImp;
    using Unit::Unit;

    /** Runs the unit's DSP on a stereo copy of in; returns the left output. */
    std::vector<double> run(const std::vector<double>& in)
    {
        std::vector<double> outL(in.size()), outR(in.size());
        this->processImp(in.data(), in.data(), outL.data(), outR.data(), int(in.size()));
        return outL;
    }
};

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
    void setParameterButtonToolTip(int, int slot, const std::string& t) override { set(slot, &Labels::buttonTip, t); }

private:
    void set(int slot, std::string Labels::*field, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_labels[slot].*field = text;
    }

    mutable std::mutex m_lock;
    std::map<int, Labels> m_labels;
};

/**
    On a real-time thread: the state prepared for rate offered and the unit enabled, then
    300 blocks of 512 frames with tempo, knob, button and bar phase moving, then the unit
    disabled. Returns what that thread allocated and freed.
*/
inline AllocationCounter::Counts preparedEnableAllocations(Effect& unit, double rate)
{
    const zem::refptr<Effect::PreparedState> prepared = unit.prepareState(rate);
    std::vector<double> left(512, 0.5), right(512, -0.5);
    return testsupport::runOnRealTimeThread([&] {
        unit.offerPreparedState(prepared.get());
        unit.setEnabled(true);
        unit.offerPreparedState(nullptr);
        for (int b = 0; b < 300; ++b) {
            unit.setTempo(120.0 + b % 7);
            unit.setParameterKnobValue(0, (b % 10) / 10.0);
            unit.setParameterButtonState(0, b % 2 == 0);
            unit.setBarPhase(std::fmod(b * 0.01, 1.0));
            unit.process(left.data(), right.data(), 512, false);
        }
        unit.setEnabled(false);
    });
}

// ---------------------------------------------------------------------------------------
// The tree

/**
    The property map, listener and timer (owned by this thread) that effect units and
    racks read and report through, with a RecordingObserver on the listener.
*/
class EffectTestTree
{
public:
    EffectTestTree()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
        , m_listener(new EngineListener(m_map.get()))
        , m_timer(new PellorTimer(m_map.get()))
    {
        m_timer->setEngine(nullptr);
        m_timer->captureOwnerThreadId();
        m_listener->attachTimer(m_timer.get());
        m_listener->addObserver(&m_recorder);
    }

    virtual ~EffectTestTree()
    {
        m_listener->removeObserver(&m_recorder);
        if (m_ownsEffectBuffers)
            Effect::releaseBuffers();
        zem::RetireList::releaseRetired();
    }

    EffectTestTree(const EffectTestTree&) = delete;
    EffectTestTree& operator=(const EffectTestTree&) = delete;

    /** Gives "/Constants/<name>" a text value, as the constants file does. */
    void setConstant(const std::string& name, const char* text)
    {
        m_map->registerProperty("/Constants/" + name, StringTranslator::createInitialState(text, false), true);
    }

    /** What a rack reads: "/Constants/NumFX" (slotCount), "/Engine/BlockEffectUpdates"
        (off) and the master settings. */
    void registerRackProperties(const char* slotCount)
    {
        setConstant("NumFX", slotCount);
        m_map->registerProperty("/Engine/BlockEffectUpdates",
                                TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
        registerMasterProperties(m_map.get());
    }

    /** Sizes the shared effect buffers for units used outside a rack; released with the tree. */
    void useEffectBuffers(int size = 4096)
    {
        Effect::setBufferSize(size);
        m_ownsEffectBuffers = true;
    }

    /** The calls recorded so far whose name starts with prefix, in order. */
    std::vector<std::string> recordedCalls(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : m_recorder.calls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

    /** The last knob value label call recorded (the whole call), "" without one. */
    std::string lastValueLabel() const
    {
        const std::vector<std::string> calls = recordedCalls("setParameterKnobValueLabel");
        return calls.empty() ? std::string() : calls.back();
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<PellorTimer> m_timer;
    RecordingObserver m_recorder;

private:
    bool m_ownsEffectBuffers = false;
};

/** A fixture over the tree for units built directly, outside a rack: the shared effect
    buffers sized and "/Constants/NumFX" set to slotCount. */
class EffectUnitFixture : public ::testing::Test, public EffectTestTree
{
protected:
    explicit EffectUnitFixture(const char* slotCount = "2")
    {
        setConstant("NumFX", slotCount);
        useEffectBuffers();
    }
};

// ---------------------------------------------------------------------------------------
// Racks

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
class UnitRack : private EffectTestTree
{
public:
    explicit UnitRack(double rate, int blockSize = 1024, int slotCount = 2)
    {
        m_listener->addObserver(&m_labels);
        registerRackProperties(std::to_string(slotCount).c_str());
        m_rack.reset(new EffectsRack(Deck1, m_listener.get(), nullptr, nullptr));
        m_audio.run([&] {
            m_rack->setBufferSize(blockSize);
            m_rack->setSampleRate(rate);
        });
    }

    ~UnitRack() override
    {
        m_rack.reset();
        m_listener->removeObserver(&m_labels);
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

    /** One silent block of frames, which must allocate nothing, then the labels slot
        reported. */
    LabelObserver::Labels labelsAfterSilentBlock(int slot, std::size_t frames = 256)
    {
        std::vector<double> left(frames, 0.0), right(frames, 0.0);
        EXPECT_TRUE(process(left, right).none());
        deliver();
        return labels(slot);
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
    LabelObserver m_labels;
    std::unique_ptr<EffectsRack> m_rack;
    AudioThread m_audio;
};

/**
    A rack for deck 2 (three slots) for tests of single units: units made by name,
    blocks run on a real-time thread with the allocation counter armed, and the labels
    each slot reported.
*/
class SingleUnitRack : public EffectTestTree
{
public:
    static constexpr int bufferSize = 4096;

    SingleUnitRack() { registerRackProperties("3"); }

    ~SingleUnitRack() override
    {
        rack.reset();
        m_timer->process();
    }

    /** A rack for deck 2 with the buffer size and the rate set on a real-time thread. */
    EffectsRack& makeRack(double rate)
    {
        rack.reset(new EffectsRack(Deck2, m_listener.get(), nullptr, nullptr));
        testsupport::runOnRealTimeThread([&] {
            rack->setBufferSize(bufferSize);
            rack->setSampleRate(rate);
        });
        return *rack;
    }

    /** The unit in slot, of type U (null when it is not one). */
    template <typename U>
    U* unit(int slot) const
    {
        return dynamic_cast<U*>(rack->slotValues(slot).effect.get());
    }

    /** Puts the named unit in slot, inserted, at level 1, enabled, with knob and button. */
    void enable(int slot, const char* name, double knob, bool button = false)
    {
        rack->setEffect(slot, name);
        rack->setParameterKnobValue(slot, 0, knob);
        rack->setParameterButtonState(slot, 0, button);
        rack->setSendLevel(slot, 1.0);
        rack->setEnabled(slot, true);
    }

    /** Runs the pre-fader pass over left and right on a real-time thread; expects that
        nothing was allocated or freed there. */
    void run(std::vector<double>& left, std::vector<double>& right)
    {
        const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
            for (std::size_t done = 0; done < left.size(); done += bufferSize) {
                const int n = int(std::min<std::size_t>(bufferSize, left.size() - done));
                rack->process(left.data() + done, right.data() + done, n);
            }
        });
        EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    }

    /** Delivers the labels raised on the audio thread; returns every call reported for
        slot whose name starts with prefix. */
    std::vector<std::string> reported(int slot, const std::string& prefix = "setParameter")
    {
        m_timer->process();
        const std::string tag = "(1, " + std::to_string(slot) + ", ";
        std::vector<std::string> found;
        for (const std::string& call : recordedCalls(prefix))
            if (call.find(tag) != std::string::npos)
                found.push_back(call);
        return found;
    }

    /** The last knob value label reported for slot ("" when none). */
    std::string lastValueLabel(int slot)
    {
        const std::vector<std::string> calls = reported(slot, "setParameterKnobValueLabel");
        if (calls.empty())
            return std::string();
        const std::string& call = calls.back();
        const std::size_t open = call.find('"');
        return call.substr(open + 1, call.rfind('"') - open - 1);
    }

    std::unique_ptr<EffectsRack> rack;
};

/**
    A fixture with the tree (the tuning constants the delay, dual filter and distortion
    units read set as in the constants file) and a one-slot rack for deck 1 whose passes
    run in blocks of at most 512 samples on a real-time thread.
*/
class OneSlotRackTest : public ::testing::Test, public EffectTestTree
{
protected:
    OneSlotRackTest()
    {
        registerRackProperties("1");
        setConstant("AdditionalGainDelay", "1.0");
        setConstant("DelayQuantizeValue", "16");
        setConstant("DualFilterHighFrequencyLimit", "20000");
        setConstant("AdditionalGainRepeat", "1.0");
    }
    ~OneSlotRackTest() override { m_rack.reset(); }

    /** A rack for deck 1 with room for blocks of 4096 samples, at rate (none when 0). */
    EffectsRack& makeRack(double rate)
    {
        m_rack.reset(new EffectsRack(Deck1, m_listener.get(), nullptr, nullptr));
        testsupport::runOnRealTimeThread([&] {
            m_rack->setBufferSize(4096);
            if (rate > 0.0)
                m_rack->setSampleRate(rate);
        });
        return *m_rack;
    }

    /** A unit of type U for deck 1, slot 0, outside the rack: enabled, then the extra
        parameter, the button and the knob set. */
    template <typename U>
    zem::refptr<U> makeEnabledUnit(double rate, double knob, bool button = false, double extra = 0.0)
    {
        zem::refptr<U> unit(new U(Deck1, 0, rate, m_listener.get()));
        unit->setEnabled(true);
        unit->setExtraParameterValue(extra);
        unit->setParameterButtonState(0, button);
        unit->setParameterKnobValue(0, knob);
        return unit;
    }

    /** Puts the unit in the rack's slot, enabled in insert mode at level 1. */
    void enableUnit(const char* name, double knob, bool button = false, double extra = 0.0)
    {
        m_rack->setEffect(0, name);
        m_rack->setParameterKnobValue(0, 0, knob);
        m_rack->setParameterButtonState(0, 0, button);
        m_rack->setExtraParameterValue(0, extra);
        m_rack->setSendLevel(0, 1.0);
        m_rack->setEnabled(0, true);
    }

    /** Runs in (as both channels) through the rack on a real-time thread, in blocks of
        at most 512 samples at 120 beats per minute; checks that nothing was allocated
        or freed there and returns the left channel. */
    std::vector<double> throughRack(const std::vector<double>& in)
    {
        std::vector<double> left = in, right = in;
        const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
            for (std::size_t done = 0; done < in.size(); done += 512) {
                const int n = int(std::min<std::size_t>(512, in.size() - done));
                m_rack->setTempo(120.0);
                m_rack->process(left.data() + done, right.data() + done, n);
            }
        });
        EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
        return left;
    }

    /** The arguments of the last call of the named notification, or "" without one. */
    std::string last(const std::string& notification)
    {
        m_timer->process(); // delivers what the audio thread raised
        const std::vector<std::string> calls = recordedCalls(notification + "(");
        return calls.empty() ? std::string() : calls.back().substr(notification.size());
    }

    std::unique_ptr<EffectsRack> m_rack;
};

} // namespace enginetest
