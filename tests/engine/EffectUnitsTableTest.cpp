// Every effect unit the factory knows, created by name through a rack: over silence,
// full-scale noise, DC and sines, at 44.1, 48 and 96 kHz and across changes of the
// sample rate (0 Hz included), no unit outputs NaN or Inf, and no block allocates or
// frees. Besides the settings every unit runs with, units run settings of their own
// (some with a bound on the output), and the units that follow the beat run with their
// knob, button, tempo and bar phase moving every block.
#include "engine/effects/EffectFactory.h"
#include "foundation/utils/EffectNames.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace EffectUnitsTableTest_cpp {

using namespace enginetest;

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
    NegativeDC,
    SplitDC,
    Sine1kHz,
    Sine60Hz,
    OverRangeNoise
};

const char* signalName(Signal s)
{
    switch (s) {
    case Signal::Silence: return "silence";
    case Signal::Noise: return "full-scale noise";
    case Signal::PositiveDC: return "DC +1";
    case Signal::NegativeDC: return "DC -1";
    case Signal::SplitDC: return "DC +1 left, -1 right";
    case Signal::Sine1kHz: return "full-scale 1 kHz sine";
    case Signal::Sine60Hz: return "full-scale 60 Hz sine";
    case Signal::OverRangeNoise: return "noise from -1 to 3";
    }
    return "";
}

/** What every setting plays, in order; the last silence catches a tail that will not die.
    Noise beyond full scale and off centre, as a hot gain stage may deliver, only where
    no bound is expected. */
const Signal kSignals[] = {Signal::Silence,    Signal::Noise,          Signal::PositiveDC,
                           Signal::NegativeDC, Signal::SplitDC,        Signal::Sine1kHz,
                           Signal::Sine60Hz,   Signal::OverRangeNoise, Signal::Silence};

constexpr int kBlock = 512;
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
const double kRates[] = {44100.0, 48000.0, 96000.0};

// The sanitizers slow the units several times over (the thread sanitizer most).
#if defined(__SANITIZE_THREAD__)
constexpr double kTimeScale = 0.1;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kTimeScale = 0.25;
#else
constexpr double kTimeScale = 1.0;
#endif

/** A setting a unit runs with: every signal at a rate of the table, then at 0 Hz (a
    device without a rate), then at the rate it moves on to from there. */
struct UnitSetting
{
    SlotSettings slot;
    /** How long each signal lasts, in seconds. */
    double seconds = 0.15;
    /** The largest magnitude the output may reach for input within full scale; being
        finite is enough when infinite. */
    double bound = kUnbounded;
    /** The master bass emphasis (the distortion reads it). */
    bool bassEmphasis = false;
    /** Frames per block. */
    int block = kBlock;
    /** The rate after 0 Hz from 44.1, 48 and 96 kHz in turn; 0: the rate stays. */
    double nextRates[3] = {48000.0, 44100.0, 48000.0};
};

/** The settings every unit runs with. */
const UnitSetting kCommonSettings[] = {
    {SlotSettings {0.5, false, 0.5, false, 1.0}},
    {SlotSettings {1.0, true, 1.0, true, 1.0}},
    {SlotSettings {0.0, true, 0.0, false, 0.7}},
};

/**
    Values that move every block, as a playing deck and a hand on the controls move them:
    block b plays at firstTempo + b beats per minute except block stopBlock, at 0 (the
    deck stopped); the knob steps through 0, 0.1 ... 1 and round again; the button is on
    in every buttonPeriod-th block (0: left alone); the bar phase advances by phaseStep a
    block; with togglesSlot the slot is off for the last ten of every forty blocks.
*/
struct Sweep
{
    /** Blocks at each rate; no sweep when 0. */
    int blocks = 0;
    double firstTempo = 120.0;
    int stopBlock = -1;
    int buttonPeriod = 0;
    double phaseStep = 0.0;
    bool togglesSlot = false;
    /** The signal played with the shuffle mode on, the others with it off; none for units
        without a shuffle mode. */
    std::optional<Signal> shuffled;
    /** The rate the run moves on to after 0 Hz and back (0: none). */
    double lastRate = 0.0;
};

/** What a unit runs beyond the common settings. */
struct UnitCase
{
    const char* name;
    std::vector<UnitSetting> settings;
    Sweep sweep;
};

/** Inserted at level 1. */
UnitSetting inserted(double knob, bool button, double extra)
{
    UnitSetting s;
    s.slot = SlotSettings {knob, button, extra, false, 1.0};
    return s;
}

/** Inserted at level 1, each signal for half a second in blocks of 4096 frames, on from
    0 Hz to the next rate up (96 kHz to 48 kHz). */
UnitSetting inLargeBlocks(double knob, bool button)
{
    UnitSetting s = inserted(knob, button, 0.0);
    s.seconds = 0.5;
    s.block = 4096;
    s.nextRates[1] = 96000.0;
    return s;
}

/** The delay, the dual filter and the distortion at the ends of their knob, button and
    extra parameter stay below a loose bound: the dual filter at knob 1 with full
    resonance (Q 4) puts both its filters' peaks on the same frequency, a gain of up to
    4^4 = 256 there. Each signal lasts about 24000 samples at 44.1 kHz; from 0 Hz the
    rate goes to the one farthest away. */
UnitSetting atTheEnds(double knob, bool button, double extra)
{
    UnitSetting s = inserted(knob, button, extra);
    s.seconds = 0.55;
    s.bound = 300.0;
    s.nextRates[0] = s.nextRates[1] = 96000.0;
    s.nextRates[2] = 44100.0;
    return s;
}

std::vector<UnitSetting> hardSettings()
{
    return {atTheEnds(1.0, false, 1.0), atTheEnds(1.0, true, -1.0), atTheEnds(0.0, false, 0.0),
            atTheEnds(0.5, true, 1.0)};
}

/** The distortion's drive, gentle to full, with the bass emphasis off and on, keeps
    loud input within 2.5 at its rate. */
std::vector<UnitSetting> distortionSettings()
{
    std::vector<UnitSetting> settings = hardSettings();
    for (double drive : {0.0, 0.3, 1.0})
        for (bool bass : {false, true}) {
            UnitSetting s = inserted(drive, false, 0.0);
            s.seconds = 1.0;
            s.bound = 2.5;
            s.bassEmphasis = bass;
            s.nextRates[0] = s.nextRates[1] = s.nextRates[2] = 0.0;
            settings.push_back(s);
        }
    return settings;
}

const std::vector<UnitCase>& unitCases()
{
    static const std::vector<UnitCase> cases = {
        {"Delay", hardSettings(), {}},
        {"Dual-Filter", hardSettings(), {}},
        {"Distortion", distortionSettings(), {}},
        {"Brake", {inLargeBlocks(0.0, true), inLargeBlocks(1.0, false)}, {}},
        {"Reverse", {inLargeBlocks(0.0, true)}, {}},
        {"Resonator", {inLargeBlocks(0.0, true), inLargeBlocks(1.0, false)}, {}},
        {"Compressor", {inLargeBlocks(0.5, false), inLargeBlocks(1.0, true)}, {}},
        {"Feedback", {inLargeBlocks(0.0, false), inLargeBlocks(1.0, true)}, {}},
        {"Beat-Reverse", {}, Sweep {150, 60.0, 70, 3, 0.037, false, std::nullopt, 32000.0}},
        {"Re-Order", {}, Sweep {150, 40.0, 70, 3, 0.041, false, std::nullopt, 32000.0}},
        {"Strobe", {}, Sweep {100, 90.0, 50, 0, 0.023, false, Signal::Noise, 22050.0}},
        {"Repeat", {}, Sweep {150, 60.0, 70, 7, 0.029, true, Signal::SplitDC, 0.0}},
    };
    return cases;
}

/** The case of the unit named name; one without settings or sweep when it has none. */
UnitCase unitCase(const std::string& name)
{
    for (const UnitCase& c : unitCases())
        if (name == c.name)
            return c;
    return UnitCase {"", {}, {}};
}

std::string describe(const std::string& name, double rate, const SlotSettings& s)
{
    return name + " at " + std::to_string(rate) + " Hz, knob " + std::to_string(s.knob)
        + (s.button ? ", button on" : ", button off") + ", extra " + std::to_string(s.extra)
        + (s.sendMode ? ", send" : ", insert") + ", level " + std::to_string(s.level);
}

class EffectUnitsTable : public ::testing::TestWithParam<double>
{
protected:
    /** frames of the signal at rate into left and right. */
    void fill(Signal signal, double rate, std::vector<double>& left, std::vector<double>& right)
    {
        for (std::size_t i = 0; i < left.size(); ++i) {
            double l = 0.0, r = 0.0;
            switch (signal) {
            case Signal::Silence: break;
            case Signal::Noise:
                l = noise(m_noiseState);
                r = noise(m_noiseState);
                break;
            case Signal::PositiveDC: l = r = 1.0; break;
            case Signal::NegativeDC: l = r = -1.0; break;
            case Signal::SplitDC:
                l = 1.0;
                r = -1.0;
                break;
            case Signal::Sine1kHz: l = r = std::sin(2.0 * M_PI * 1000.0 * double(i) / rate); break;
            case Signal::Sine60Hz: l = r = std::sin(2.0 * M_PI * 60.0 * double(i) / rate); break;
            case Signal::OverRangeNoise:
                l = m_overRange.next();
                r = m_overRange.next();
                break;
            }
            left[i] = l;
            right[i] = r;
        }
    }

    /** Every sample finite and at most bound in magnitude. */
    static void expectWithin(const std::vector<double>& left, const std::vector<double>& right, double bound, int block,
                             const char* what)
    {
        for (std::size_t i = 0; i < left.size(); ++i) {
            const std::size_t b = i / std::size_t(block);
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << what << ", block " << b;
            ASSERT_LE(std::max(std::fabs(left[i]), std::fabs(right[i])), bound) << what << ", block " << b;
        }
    }

    /** Blocks of the signal for about seconds at rate (timed as 44.1 kHz at 0 Hz), all in
        one turn of the audio thread: that turn must allocate and free nothing. */
    void feed(UnitRack& rig, Signal signal, double seconds, double rate, double bound, int block)
    {
        const double timing = rate > 0.0 ? rate : 44100.0;
        const std::size_t wanted = std::max<std::size_t>(2048, std::size_t(seconds * kTimeScale * timing));
        const std::size_t frames = (wanted + std::size_t(block) - 1) / std::size_t(block) * std::size_t(block);
        std::vector<double> left(frames), right(frames);
        fill(signal, timing, left, right);
        AllocationCounter::Counts counts;
        rig.audio().run([&] {
            AllocationCounter::Scope scope;
            for (std::size_t done = 0; done < frames; done += std::size_t(block)) {
                rig.rack().setTempo(120.0);
                rig.rack().process(left.data() + done, right.data() + done, block);
            }
            counts = scope.finish();
        });
        ASSERT_TRUE(counts.none()) << signalName(signal) << ": " << counts.allocations << " allocation(s), "
                                   << counts.frees << " free(s)";
        expectWithin(left, right, bound, block, signalName(signal));
    }

    /** The named unit with the setting: every signal at rate, then at 0 Hz and at the rate
        the setting moves on to, then back at rate switched off and on. */
    void run(const std::string& name, const UnitSetting& setting, double rate)
    {
        UnitRack rig(rate, setting.block);
        if (setting.bassEmphasis)
            rig.map()->registerProperty("/Engine/Master/DistortionBassEmphasis",
                                        TwoStateTranslator::createInitialState(true, false, "Off", "On"), true);
        ASSERT_NE(rig.put(0, name.c_str(), setting.slot), nullptr) << "created by name";
        std::vector<double> rates = {rate};
        const double next =
            setting.nextRates[std::find(std::begin(kRates), std::end(kRates), rate) - std::begin(kRates)];
        if (next > 0.0)
            rates.insert(rates.end(), {0.0, next});
        for (double at : rates) {
            SCOPED_TRACE("playing at " + std::to_string(at) + " Hz");
            if (at != rate)
                rig.setSampleRate(at);
            for (Signal signal : kSignals) {
                if (signal == Signal::OverRangeNoise && !std::isinf(setting.bound))
                    continue;
                feed(rig, signal, setting.seconds, at, setting.bound, setting.block);
                if (HasFatalFailure())
                    return;
            }
        }
        // A unit toggled off and on again rebuilds without allocating on the audio thread.
        rig.setSampleRate(rate);
        rig.rack().setEnabled(0, false);
        rig.rack().setEnabled(0, true);
        feed(rig, Signal::Noise, 0.05, rate, setting.bound, setting.block);
    }

    /** The named unit's sweep over the signal at rate, then 0 Hz, rate again and the
        sweep's last rate, with the shuffle mode on or off. */
    void sweep(const std::string& name, const Sweep& w, Signal signal, bool shuffle, double rate)
    {
        UnitRack rig(rate, kBlock);
        ASSERT_NE(rig.put(0, name.c_str()), nullptr) << "created by name";
        rig.rack().setSchaffelMode(shuffle);
        std::vector<double> rates = {rate, 0.0, rate};
        if (w.lastRate > 0.0)
            rates.push_back(w.lastRate);
        std::vector<double> left(kBlock), right(kBlock);
        // Under the sanitizers, fewer blocks, the stop and a switch off and on still among them.
        const int blocks = std::min(w.blocks, std::max(w.stopBlock + 10, int(w.blocks * kTimeScale)));
        double phase = 0.0;
        for (double at : rates) {
            rig.setSampleRate(at);
            for (int b = 0; b < blocks; ++b) {
                if (w.togglesSlot)
                    rig.rack().setEnabled(0, b % 40 < 30);
                rig.rack().setParameterKnobValue(0, 0, (b % 11) / 10.0);
                if (w.buttonPeriod > 0)
                    rig.rack().setParameterButtonState(0, 0, b % w.buttonPeriod == 0);
                fill(signal, at > 0.0 ? at : 44100.0, left, right);
                const double tempo = b == w.stopBlock ? 0.0 : w.firstTempo + b;
                AllocationCounter::Counts counts;
                rig.audio().run([&] {
                    AllocationCounter::Scope scope;
                    rig.rack().setTempo(tempo);
                    rig.rack().setBarPhase(phase);
                    rig.rack().process(left.data(), right.data(), kBlock);
                    counts = scope.finish();
                });
                rig.deliver(); // the labels the knob raised, as the idle tick takes them
                phase = std::fmod(phase + w.phaseStep, 1.0);
                ASSERT_TRUE(counts.none()) << "block " << b << " at " << at << " Hz: " << counts.allocations
                                           << " allocation(s), " << counts.frees << " free(s)";
                ASSERT_TRUE(allFinite(left) && allFinite(right)) << "block " << b << " at " << at << " Hz";
            }
        }
    }

    std::uint32_t m_noiseState = 12345u;
    Noise m_overRange; // beyond full scale and off centre: its values run from −1 to 3
};

TEST_P(EffectUnitsTable, EveryUnitStaysFiniteAndAllocatesNothing)
{
    const double rate = GetParam();
    const std::vector<std::string> units = registeredUnits();
    ASSERT_FALSE(units.empty());
    for (const UnitCase& c : unitCases())
        EXPECT_NE(std::find(units.begin(), units.end(), c.name), units.end()) << c.name << " is not registered";
    for (const std::string& name : units) {
        std::vector<UnitSetting> settings(std::begin(kCommonSettings), std::end(kCommonSettings));
        const UnitCase own = unitCase(name);
        settings.insert(settings.end(), own.settings.begin(), own.settings.end());
        for (const UnitSetting& s : settings) {
            SCOPED_TRACE(describe(name, rate, s.slot) + (s.bassEmphasis ? ", bass emphasis" : "")
                         + (std::isinf(s.bound) ? std::string() : ", bound " + std::to_string(s.bound)) + ", blocks of "
                         + std::to_string(s.block));
            run(name, s, rate);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_P(EffectUnitsTable, UnitsFollowingTheBeatStayFiniteWithEveryValueMoving)
{
    const double rate = GetParam();
    for (const UnitCase& c : unitCases()) {
        if (c.sweep.blocks == 0)
            continue;
        for (Signal signal : {Signal::Silence, Signal::Noise, Signal::SplitDC}) {
            const bool shuffle = c.sweep.shuffled == signal;
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(rate) + " Hz, " + signalName(signal)
                         + (shuffle ? ", shuffle on" : ""));
            sweep(c.name, c.sweep, signal, shuffle, rate);
            if (HasFatalFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EffectUnitsTable, ::testing::ValuesIn(kRates),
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

} // namespace EffectUnitsTableTest_cpp
