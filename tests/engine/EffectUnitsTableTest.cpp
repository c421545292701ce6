// Every effect unit the factory knows, created by name through a rack: over silence,
// full-scale noise and DC, and across changes of the sample rate (0 Hz included), at
// 44.1, 48 and 96 kHz, no unit outputs NaN or Inf, and no block allocates or frees.
#include "engine/effects/EffectFactory.h"
#include "foundation/utils/EffectNames.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace enginetest;

namespace {

/** The names of every registered unit, by type. */
std::vector<std::string> registeredUnits()
{
    std::vector<std::string> names;
    for (EffectType type = 1; type <= 64; ++type) {
        const QString name = pellorNameForEffectType(type);
        if (!name.isEmpty() && EffectFactory::hasEffect(type))
            names.push_back(name.toStdString());
    }
    return names;
}

enum class Signal
{
    Silence,
    Noise,
    PositiveDC,
    NegativeDC
};

const char* signalName(Signal s)
{
    switch (s) {
    case Signal::Silence: return "silence";
    case Signal::Noise: return "full-scale noise";
    case Signal::PositiveDC: return "DC +1";
    case Signal::NegativeDC: return "DC -1";
    }
    return "";
}

constexpr int kBlock = 512;

class EffectUnitsTable : public ::testing::TestWithParam<double>
{
protected:
    /** Blocks of the signal for about seconds; each must be finite and allocation-free. */
    void feed(UnitRack& rig, Signal signal, double seconds, double rate)
    {
        std::vector<double> left(kBlock), right(kBlock);
        const int blocks = std::max(4, int(seconds * (rate > 0.0 ? rate : 44100.0) / kBlock));
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                double l = 0.0, r = 0.0;
                switch (signal) {
                case Signal::Silence: break;
                case Signal::Noise: l = m_noise.next(); r = m_noise.next(); break;
                case Signal::PositiveDC: l = r = 1.0; break;
                case Signal::NegativeDC: l = r = -1.0; break;
                }
                left[std::size_t(i)] = l;
                right[std::size_t(i)] = r;
            }
            const AllocationCounter::Counts counts = rig.process(left, right);
            ASSERT_TRUE(counts.none()) << signalName(signal) << ", block " << b << ": " << counts.allocations
                                       << " allocation(s), " << counts.frees << " free(s)";
            ASSERT_TRUE(allFinite(left) && allFinite(right)) << signalName(signal) << ", block " << b;
        }
    }

    Noise m_noise;
};

TEST_P(EffectUnitsTable, EveryUnitStaysFiniteAndAllocatesNothing)
{
    const double rate = GetParam();
    const std::vector<std::string> units = registeredUnits();
    ASSERT_FALSE(units.empty());
    const SlotSettings settings[] = {
        SlotSettings{0.5, false, 0.5, false, 1.0},
        SlotSettings{1.0, true, 1.0, true, 1.0},
        SlotSettings{0.0, true, 0.0, false, 0.7},
    };
    for (const std::string& name : units) {
        for (const SlotSettings& s : settings) {
            SCOPED_TRACE(name + " at " + std::to_string(rate) + " Hz, knob " + std::to_string(s.knob) +
                         (s.button ? ", button on" : ", button off") + (s.sendMode ? ", send" : ", insert"));
            UnitRack rig(rate, kBlock);
            ASSERT_NE(rig.put(0, name.c_str(), s), nullptr) << "created by name";
            for (Signal signal : {Signal::Silence, Signal::Noise, Signal::PositiveDC, Signal::NegativeDC,
                                  Signal::Silence}) {
                feed(rig, signal, 0.15, rate);
                if (HasFatalFailure())
                    return;
            }
            // The rate drops to 0 Hz (a device without a rate) and comes back changed.
            rig.setSampleRate(0.0);
            feed(rig, Signal::Noise, 0.05, 0.0);
            if (HasFatalFailure())
                return;
            rig.setSampleRate(rate == 48000.0 ? 44100.0 : 48000.0);
            feed(rig, Signal::Noise, 0.1, rate);
            feed(rig, Signal::PositiveDC, 0.05, rate);
            if (HasFatalFailure())
                return;
            // And a unit toggled off and on again rebuilds without allocating on the
            // audio thread.
            rig.setSampleRate(rate);
            rig.rack().setEnabled(0, false);
            rig.rack().setEnabled(0, true);
            feed(rig, Signal::Noise, 0.05, rate);
            if (HasFatalFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EffectUnitsTable, ::testing::Values(44100.0, 48000.0, 96000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::to_string(int(info.param)) + "Hz";
                         });

TEST(EffectUnitsTableTest, EveryNamedUnitIsRegistered)
{
    // The fifteen names the rack accepts each build a unit.
    UnitRack rig(44100.0);
    for (EffectType type = 1; type <= 15; ++type) {
        const std::string name = pellorNameForEffectType(type).toStdString();
        SCOPED_TRACE(name);
        if (!EffectFactory::hasEffect(type)) {
            ADD_FAILURE() << "no unit registered for \"" << name << "\"";
            continue;
        }
        rig.rack().setEffect(0, name.c_str());
        EXPECT_NE(rig.unit(0), nullptr);
    }
}

} // namespace
