#pragma once
// A deck's effect rack with the property map, listener, timer and recording observer
// it needs, for tests of single effect units: units made by name, blocks run on a
// real-time thread with the allocation counter armed, and the labels each slot reported.
#include "engine/core/EngineListener.h"
#include "engine/core/PellorTimer.h"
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
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace enginetest {

class SingleUnitRack
{
public:
    static constexpr int bufferSize = 4096;

    SingleUnitRack()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , listener(new EngineListener(map.get()))
        , timer(new PellorTimer(map.get()))
    {
        timer->setEngine(nullptr);
        timer->captureOwnerThreadId();
        listener->attachTimer(timer.get());
        listener->addObserver(&recorder);
        setConstant("/Constants/NumFX", "3");
        map->registerProperty("/Engine/BlockEffectUpdates",
                              TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
        registerMasterProperties(map.get());
    }

    ~SingleUnitRack()
    {
        rack.reset();
        timer->process();
        listener->removeObserver(&recorder);
        zem::RetireList::releaseRetired();
    }

    /** Sets a text constant as the tuning file would. */
    void setConstant(const char* path, const char* text)
    {
        map->registerProperty(path, StringTranslator::createInitialState(text, false), true);
    }

    /** A rack for deck 2 with the buffer size and the rate set on a real-time thread. */
    EffectsRack& makeRack(double rate)
    {
        rack.reset(new EffectsRack(Deck2, listener.get(), nullptr, nullptr));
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
        timer->process();
        const std::string tag = "(1, " + std::to_string(slot) + ", ";
        std::vector<std::string> found;
        for (const std::string& call : recorder.calls())
            if (call.compare(0, prefix.size(), prefix) == 0 && call.find(tag) != std::string::npos)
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

    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<PellorTimer> timer;
    RecordingObserver recorder;
    std::unique_ptr<EffectsRack> rack;
};

/** Test signals for the effect units. */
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
            case Silence:
                break;
            case FullScaleNoise:
                left[i] = noise(random);
                right[i] = noise(random);
                break;
            case DC:
                left[i] = amplitude;
                right[i] = -amplitude;
                break;
            case Sine:
                left[i] = right[i] = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate);
                break;
            }
        }
    }

    static bool allFinite(const std::vector<double>& samples)
    {
        for (double x : samples)
            if (!std::isfinite(x))
                return false;
        return true;
    }

    static double peak(const std::vector<double>& samples, std::size_t from = 0)
    {
        double result = 0.0;
        for (std::size_t i = from; i < samples.size(); ++i)
            result = std::max(result, std::fabs(samples[i]));
        return result;
    }
};

/**
    Runs the named unit (knob, button) at 44.1, 48 and 96 kHz over silence, full-scale
    noise, DC and a sine, then through a change of rate to 0 Hz and on to another rate:
    every output sample is finite and no block allocates.
*/
inline void expectFiniteEverywhere(const char* name, double knob, bool button)
{
    const UnitSignal::Kind kinds[] = {UnitSignal::Silence, UnitSignal::FullScaleNoise, UnitSignal::DC,
                                      UnitSignal::Sine};
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SingleUnitRack h;
        h.makeRack(rate);
        h.enable(0, name, knob, button);
        std::vector<double> left, right;
        auto check = [&](const char* stage) {
            for (UnitSignal::Kind kind : kinds) {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(int(rate)) + " Hz, " + stage
                             + ", signal " + std::to_string(int(kind)));
                UnitSignal::fill(kind, left, right, std::size_t(rate) / 2, rate);
                h.run(left, right);
                EXPECT_TRUE(UnitSignal::allFinite(left) && UnitSignal::allFinite(right));
            }
        };
        check("steady");
        for (double next : {0.0, rate == 48000.0 ? 96000.0 : 48000.0}) {
            testsupport::runOnRealTimeThread([&] { h.rack->setSampleRate(next); }); // set-up: may allocate
            check(next == 0.0 ? "at 0 Hz" : "re-rated");
        }
    }
}

} // namespace enginetest
