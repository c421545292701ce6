#pragma once
// A property map, listener and one-slot rack for tests of the delay, dual filter and
// distortion units, with the tuning constants they read, generated test signals and
// level measurements.
#include "engine/core/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/MasterProperties.h"
#include "tests/engine/support/RecordingObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {
namespace units1a {

/** A unit with its processing open to the test, so that the DSP can be driven directly. */
template <typename Unit>
class OpenUnit : public Unit
{
public:
    using Unit::Unit;
    using Unit::processImp;

    /** Runs the unit's DSP on a stereo copy of in; returns the left output. */
    std::vector<double> run(const std::vector<double>& in)
    {
        std::vector<double> outL(in.size()), outR(in.size());
        this->processImp(in.data(), in.data(), outL.data(), outR.data(), int(in.size()));
        return outL;
    }
};

/** A sine of the given frequency and amplitude. */
inline std::vector<double> sine(double hertz, double rate, std::size_t n, double amplitude = 0.5)
{
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = amplitude * std::sin(2.0 * 3.141592653589793 * hertz * double(i) / rate);
    return out;
}

/** Full-scale white noise (a fixed sequence for a seed). */
inline std::vector<double> noise(std::size_t n, std::uint32_t seed = 12345u)
{
    std::vector<double> out(n);
    for (double& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = double(seed) / 2147483648.0 - 1.0;
    }
    return out;
}

/** Root mean square of values [from, to). */
inline double rms(const std::vector<double>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += v[i] * v[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

/** Whether every value is finite; peak receives the largest magnitude. */
inline bool allFinite(const std::vector<double>& v, double* peak = nullptr)
{
    double largest = 0.0;
    for (double x : v) {
        if (!std::isfinite(x))
            return false;
        largest = std::max(largest, std::fabs(x));
    }
    if (peak != nullptr)
        *peak = largest;
    return true;
}

/**
    The tree the units read (master settings, the tuning constants with the values of
    the constants file), a listener whose notifications a RecordingObserver writes down,
    and a one-slot rack for deck 1.
*/
class UnitTest : public ::testing::Test
{
protected:
    UnitTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
        , m_listener(new EngineListener(m_map.get()))
        , m_timer(new PellorTimer(m_map.get()))
    {
        m_timer->setEngine(nullptr);
        m_timer->captureOwnerThreadId();
        m_listener->attachTimer(m_timer.get());
        m_listener->addObserver(&m_recorder);
        m_map->registerProperty("/Constants/NumFX", StringTranslator::createInitialState("1", false), true);
        m_map->registerProperty("/Engine/BlockEffectUpdates",
                                TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
        registerMasterProperties(m_map.get());
        setConstant("AdditionalGainDelay", "1.0");
        setConstant("DelayQuantizeValue", "16");
        setConstant("DualFilterHighFrequencyLimit", "20000");
        setConstant("AdditionalGainRepeat", "1.0");
    }
    ~UnitTest() override
    {
        m_rack.reset();
        m_listener->removeObserver(&m_recorder);
        zem::RetireList::releaseRetired();
    }

    /** Gives "/Constants/<name>" a text value, as the constants file does. */
    void setConstant(const char* name, const char* text)
    {
        m_map->registerProperty(std::string("/Constants/") + name, StringTranslator::createInitialState(text, false),
                                true);
    }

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
        std::string found;
        for (const std::string& call : m_recorder.calls())
            if (call.rfind(notification + "(", 0) == 0)
                found = call.substr(notification.size());
        return found;
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<PellorTimer> m_timer;
    RecordingObserver m_recorder;
    std::unique_ptr<EffectsRack> m_rack;
};

} // namespace units1a
} // namespace enginetest
