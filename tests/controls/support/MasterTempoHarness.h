#pragma once
// The master section with the engine's sequencer, driven block by block as the engine
// root drives it: the sequencer's bar clock runs, the render device takes its tempo and
// phase and gives back the master's, a changed master tempo is reported to the controls
// and handed back to the sequencer, and the device renders, all on a thread marked as the
// audio thread, so that its reports reach the controls at the next idle tick. The
// sequencer reads a millisecond clock the blocks move on, and the engine clock's absolute
// time stands still: the engine time is exactly what the blocks (or advanceTo) made it.
// A MIDI output hears the outgoing beat clock, whose sending passes the test runs itself.
#include "engine/clock/Sequencer.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/StringListTranslator.h"
#include "tests/controls/support/MasterSectionHarness.h"
#include "tests/engine/support/EngineRootBlock.h"
#include "tests/engine/support/MidiClockTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace controlstest {

/** The engine clock's absolute time, held still. */
inline double masterTempoStillClock()
{
    return 0.0;
}

/** The properties of other owners the master deck and tempo read, as their owners give
    them States: the engine root's mixer mode, the controller layer's deck switches (decks
    2 and 3 until a controller switches) and MIDI clock inputs. */
inline void registerMasterTempoNeighbours(StateMap* map, bool internalMixer = true)
{
    map->registerProperty("/Engine/MixerMode",
                          TwoStateTranslator::createInitialState(internalMixer, true, "External", "Internal"), true);
    map->registerProperty("/Engine/ControllerDevicesControl/DeckSwitchLeft",
                          StringListTranslator::createInitialState(1, 1, "Deck 1,Deck 2,Deck 3,Deck 4"), true);
    map->registerProperty("/Engine/ControllerDevicesControl/DeckSwitchRight",
                          StringListTranslator::createInitialState(2, 2, "Deck 1,Deck 2,Deck 3,Deck 4"), true);
    map->registerProperty("/Engine/ControllerDevicesControl/MCInDevices",
                          StringListTranslator::createInitialState(0, 0, "None,Clock In A,Clock In B"), true);
}

/** Records the values a property took and the engine time each arrived at. */
class PropertyHistory : public Property::Observer
{
public:
    /** Starts listening; the immediate notification of the current value is not kept.
        With changesOnly a notification of the value last kept is not kept either. */
    PropertyHistory(Property* property, PellorTimer* timer, bool changesOnly = false)
        : m_timer(timer)
        , m_changesOnly(changesOnly)
    {
        property->addObserver(this);
        m_listening = true;
    }

    void stateChanged(Property* property) override
    {
        if (!m_listening)
            return;
        auto* controller = dynamic_cast<ExternalControllerTranslator*>(property->translator());
        // Editability and other flags are no new value.
        if (controller == nullptr || controller->lastChangeType() > 4)
            return;
        auto* list = dynamic_cast<StringListTranslator*>(property->translator());
        auto* number = dynamic_cast<NormalizedFloatTranslator*>(property->translator());
        const float value = list != nullptr ? float(list->currentIdx())
            : number != nullptr             ? number->unnormalized()
                                            : controller->value();
        if (m_changesOnly && !entries.empty() && entries.back().value == value)
            return;
        entries.push_back({m_timer->getExactTime(), value});
    }

    struct Entry
    {
        double time;
        float value;
    };
    std::vector<Entry> entries;

private:
    PellorTimer* m_timer;
    bool m_changesOnly;
    bool m_listening = false;
};

/** The master section harness with a sequencer and the engine root's audio callback. */
class MasterTempoHarness : public MasterSectionHarness
{
public:
    /** The sequencer's clock when it is made: its bar phase is 0 then. */
    static constexpr double startMs = 1000.0;

    /** beforeControls runs after the neighbours' properties are registered. */
    explicit MasterTempoHarness(bool completeEngine = true, const std::function<void(StateMap*)>& beforeControls = {})
        : MasterSectionHarness(
            false,
            [&beforeControls](StateMap* map) {
                registerMasterTempoNeighbours(map);
                if (beforeControls)
                    beforeControls(map);
            },
            &masterTempoStillClock)
        , output(new enginetest::RecordingOutput)
    {
        enginetest::fakeClockMs = startMs;
        sequencer = new Sequencer(listener.get(), wrapper.get(), &enginetest::fakeClock);
        wrapper->setSequencer(sequencer.get());
        sequencer->stopSequencer(false);
        // Straight to the sender, without its thread: the test runs its passes.
        sequencer->getClockSender()->setMidiBeatClockSender(output.get());
        if (completeEngine)
            complete();
    }

    ~MasterTempoHarness()
    {
        listener->setMuted(true);
        sequencer->getClockSender()->setMidiBeatClockSender(nullptr);
    }

    /**
        The engine root's audio callback for one block, on the calling thread marked as the
        audio thread: the engine reports on it reach the controls at the next idle tick.
        The sequencer's millisecond clock moves on by the block first.
    */
    void audioBlock()
    {
        enginetest::fakeClockMs = enginetest::fakeClockMs.load() + 1000.0 * blockFrames / rate;
        zem::thread::RealTimeThread::Scope realTime;
        map->captureRTThreadId();
        timer->processScheduledRealTimeCalls();
        std::fill(m_left.begin(), m_left.end(), 0.0f);
        std::fill(m_right.begin(), m_right.end(), 0.0f);
        float* master[2] = {m_left.data(), m_right.data()};
        float* cue[2] = {nullptr, nullptr};
        enginetest::engineRootBlock(*this, m_lastMasterTempo, master, cue, blockFrames, rate);
    }

    /** Blocks, each followed by a pass of the clock output and an idle tick. */
    void renderBlocks(int count)
    {
        for (int i = 0; i < count; ++i) {
            audioBlock();
            sequencer->getClockSender()->tick();
            idle();
        }
    }

    /** Renders until the engine time has reached seconds (whole blocks). */
    void renderUntil(double seconds)
    {
        while (now() < seconds)
            renderBlocks(1);
    }

    /** The engine time, in seconds. */
    double now() const { return timer->getExactTime(); }

    /** Moves the engine time to exactly `to` without audio, in steps of at most 40 ms
        with an idle tick after each. */
    void advanceTo(double to)
    {
        while (now() < to) {
            // The last step lands on `to` exactly: near it the subtraction is exact.
            timer->updateTime(std::min(0.04, to - now()));
            idle();
        }
    }

    /** The master tempo as shown (BPM). */
    float tempo() { return masterTranslator<NormalizedFloatTranslator>("MasterTempo")->unnormalized(); }
    void setTempo(float bpm) { masterTranslator<NormalizedFloatTranslator>("MasterTempo")->setUnnormalized(bpm); }

    /** The controller layer's MIDI clock input list. */
    StringListTranslator* clockInput()
    {
        return dynamic_cast<StringListTranslator*>(
            map->getProperty("/Engine/ControllerDevicesControl/MCInDevices")->translator());
    }
    /** The controller layer's deck switches. */
    void setDeckSwitches(int left, int right)
    {
        dynamic_cast<StringListTranslator*>(
            map->getProperty("/Engine/ControllerDevicesControl/DeckSwitchLeft")->translator())
            ->setCurrentIdx(left);
        dynamic_cast<StringListTranslator*>(
            map->getProperty("/Engine/ControllerDevicesControl/DeckSwitchRight")->translator())
            ->setCurrentIdx(right);
    }
    /** The engine root's mixer mode: on is "Internal". */
    void setInternalMixer(bool on)
    {
        dynamic_cast<TwoStateTranslator*>(map->getProperty("/Engine/MixerMode")->translator())->toggle(on);
    }

    /** Deck d's bar position as its play-and-cue control writes it (0 to 4 beats). */
    void setDeckPhase(int d, float beats) { translator<NormalizedFloatTranslator>(d, "Phase")->setValue(beats / 4.0f); }

    static constexpr int blockFrames = DeckControlHarness::block;

    zem::refptr<enginetest::RecordingOutput> output;
    zem::refptr<Sequencer> sequencer;

private:
    double m_lastMasterTempo = std::numeric_limits<double>::quiet_NaN();
    std::vector<float> m_left = std::vector<float>(blockFrames);
    std::vector<float> m_right = std::vector<float>(blockFrames);
};

} // namespace controlstest
