#pragma once
// The preferences node on the real engine, built in the engine root's order: the listener
// carries the command facade, a saved engine state is attached when the test has one, and
// the node "/Engine/Preferences" is made under the engine node. Only then does the facade
// get its render device and the sequencer; the state file is detached and every property
// heard once. The sequencer runs on a clock the test moves by hand; the decks' sources are
// the engine's own, each also reporting the relative-mode rotation it is told.
#include "controls/app/AppConstants.h"
#include "controls/app/PreferencesControl.h"
#include "controls/base/PellorNode.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/clock/Sequencer.h"
#include "engine/core/PellorTimer.h"
#include "engine/deck/DeckModelSource.h"
#include "engine/deck/SignalPath.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "foundation/base/RetireList.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/PellorUtils.h"
#include "tests/controls/support/DeckControlHarness.h"
#include "tests/controls/support/FreshHome.h"
#include "tests/engine/support/MidiClockTestSupport.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace controlstest {

/** What the decks' sources were told of the relative-mode rotation. */
struct RotationReports
{
    /** The last flag each deck's source was given: -1 none yet, 0 off, 1 on. */
    std::array<std::atomic<int>, 4> last {{-1, -1, -1, -1}};
    /** How often each was told. */
    std::array<std::atomic<int>, 4> count {{0, 0, 0, 0}};
};

/** The engine's own deck source, which also reports the rotation flag it is given. */
class RotationWatchedSource : public DeckModelSource
{
public:
    RotationWatchedSource(TimeStretchableAudioSource* model, int deck, RotationReports& reports)
        : DeckModelSource(model)
        , m_deck(size_t(deck))
        , m_reports(reports)
    {
    }

    void setRelativeModeRotational(bool rotational) override
    {
        m_reports.last[m_deck] = rotational ? 1 : 0;
        ++m_reports.count[m_deck];
        DeckModelSource::setRelativeModeRotational(rotational);
    }

private:
    size_t m_deck;
    RotationReports& m_reports;
};

class PreferencesHarness
{
public:
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;
    /** The version the engine state is written and read with here. */
    static constexpr const char* stateVersion = "1.0.0";
    /** The sequencer's clock when it is made: its bar phase is 0 then (milliseconds). */
    static constexpr double sequencerStartMs = 1000.0;

    /** With savedState, that engine state file is attached before the node is made. With
        completeEngine false the engine waits for complete() (or attachEngine()). */
    explicit PreferencesHarness(const QString& savedState = QString(), bool completeEngine = true)
        : map(new WatchedStateMap)
        , listener(new EngineListener(map.get()))
        , wrapper(new EngineWrapper)
        , timer(new PellorTimer(map.get()))
    {
        enginetest::OfflineRender::prepareMap(map.get());
        listener->setEngineWrapper(wrapper.get());
        timer->setEngine(nullptr);
        timer->captureOwnerThreadId();
        listener->attachTimer(timer.get());
        if (!savedState.isEmpty()) {
            reader = new StateDeSerializer(savedState, map.get(), QString::fromLatin1(stateVersion), QString(),
                                           QString(), true);
            EXPECT_EQ(map->stateDeSerializer(), reader.get()) << "the saved state was read";
        }
        engineNode = new PellorNode(nullptr, "Engine", map.get(), listener.get());
        preferences = new PreferencesControl(engineNode.get(), listener.get(), map.get());
        engineNode->addChildNode(preferences.get());
        listener->addObserver(&observer);
        if (completeEngine)
            complete();
    }

    ~PreferencesHarness()
    {
        listener->setMuted(true);
        listener->removeObserver(&observer);
        preferences = nullptr;
        engineNode = nullptr;
        wrapper = nullptr;
        sequencer = nullptr;
        device = nullptr;
        timer->process();
        zem::RetireList::releaseRetired();
    }

    PreferencesHarness(const PreferencesHarness&) = delete;
    PreferencesHarness& operator=(const PreferencesHarness&) = delete;

    /** The engine root's last steps: render device and sequencer, the saved state
        detached, every property heard once. */
    void complete()
    {
        attachEngine();
        map->setStateDeSerializer(nullptr);
        map->updateObservers();
    }

    /** The facade gets its render device and the sequencer; nothing is heard yet. */
    void attachEngine()
    {
        device = new Device(
            listener.get(), nullptr, timer.get(),
            [this](double outputRate, EDeck deck, bool timeStretch, EngineListener* l, ChannelDevice* channelDevice) {
                return zem::refptr<SignalPathSource>(new RotationWatchedSource(
                    new TimeStretchableAudioSource(outputRate, deck, timeStretch, l, channelDevice), int(deck),
                    rotation));
            });
        wrapper->setDevice(device.get());
        wrapper->setup(rate, block);
        enginetest::fakeClockMs = sequencerStartMs;
        sequencer = new Sequencer(listener.get(), wrapper.get(), &enginetest::fakeClock);
        wrapper->setSequencer(sequencer.get());
    }

    /** Saves the engine state, as the engine root does at shutdown. */
    bool save(const QString& file)
    {
        zem::refptr<StateSerializer> writer(new StateSerializer(map.get()));
        return writer->saveToFile(file, {QStringLiteral("/Engine/")}, QString::fromLatin1(stateVersion));
    }

    /** Renders frames in blocks, as the engine root's audio callback, then ticks once. */
    void render(int frames)
    {
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        for (int done = 0; done < frames; done += block) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* master[2] = {left.data(), right.data()};
            float* noCue[2] = {nullptr, nullptr};
            float* noDeckBuffers[8] = {};
            float* noDeckInputs[8] = {};
            const float* deviceInputs[8] = {};
            int masterDeck = -1;
            double tempo = 120.0;
            double barPhase = 0.0;
            double next16Tempo = -1.0;
            double next16Position = -1.0;
            bool nudging = false;
            map->captureRTThreadId();
            timer->processScheduledRealTimeCalls();
            device->audio(master, noDeckBuffers, noCue, noDeckInputs, deviceInputs, std::min(block, frames - done),
                          masterDeck, tempo, barPhase, next16Tempo, next16Position, nudging);
            timer->updateTime(std::min(block, frames - done) / rate);
        }
        timer->captureOwnerThreadId();
        wrapper->idle();
        timer->process();
    }

    /**
        Moves the sequencer's clock ms milliseconds one at a time, as the engine runs it:
        the clock sender's pass every millisecond, the sequencer's run and the render
        device's report of no master deck every 10 ms.
    */
    void advanceClock(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            enginetest::fakeClockMs = enginetest::fakeClockMs.load() + 1.0;
            if (++m_sinceRun >= 10) {
                m_sinceRun = 0;
                sequencer->run();
                sequencer->setMasterInfo(DeckNone, -1.0, sequencer->getBarPhase(), 0.01, -1.0, -1.0, false);
            }
            sequencer->getClockSender()->tick();
        }
    }

    // The preferences, as the GUI or a controller reaches them.
    Property* property(const std::string& name) { return map->getProperty(("/Engine/Preferences/" + name).c_str()); }
    template <typename T>
    T* translator(const std::string& name)
    {
        return dynamic_cast<T*>(property(name)->translator());
    }
    TwoStateTranslator* toggle(const std::string& name) { return translator<TwoStateTranslator>(name); }
    StringListTranslator* list(const std::string& name) { return translator<StringListTranslator>(name); }
    NormalizedFloatTranslator* number(const std::string& name) { return translator<NormalizedFloatTranslator>(name); }
    IntegerTranslator* integer(const std::string& name) { return translator<IntegerTranslator>(name); }

    void set(const std::string& name, bool on) { toggle(name)->toggle(on); }
    bool isOn(const std::string& name) { return toggle(name)->state(); }
    /** Chooses the entry of that text. */
    void choose(const std::string& name, const char* entry)
    {
        StringListTranslator* l = list(name);
        const int index = l->indexOf(entry);
        ASSERT_GE(index, 0) << entry << " is no entry of " << name;
        l->setCurrentIdx(index);
    }
    std::string chosen(const std::string& name) { return list(name)->string().toStdString(); }
    void setUnnormalized(const std::string& name, float value) { number(name)->setUnnormalized(value); }
    float unnormalized(const std::string& name) { return number(name)->unnormalized(); }

    // The style and its tempo range.
    std::string style() { return chosen("MusicalStyle"); }
    float low() { return unnormalized("BPMLowLimit"); }
    float high() { return unnormalized("BPMHighLimit"); }

    // What the engine holds.
    SignalPath& signalPath(int d) { return *device->getSignalPath(EDeck(d)); }
    /** 1 when every deck's skip protection is on, 0 when every one is off, -1 when they differ. */
    int skipProtection()
    {
        const double first = signalPath(0).getSkipProtection();
        for (int d = 1; d < 4; ++d)
            if (signalPath(d).getSkipProtection() != first)
                return -1;
        return first == 1.0 ? 1 : 0;
    }
    /** The rotation flag every deck's source was given last: -1 when they differ or none was. */
    int rotation4()
    {
        const int first = rotation.last[0];
        for (int d = 1; d < 4; ++d)
            if (rotation.last[size_t(d)] != first)
                return -1;
        return first;
    }
    int syncMode() { return int(device->getSyncMode()); }
    /** The bar phase the sequencer takes from an incoming MIDI clock's first clock after a
        start: the bar line moved by the input phase offset. */
    double barPhaseOfIncomingClock()
    {
        sequencer->midiBeatClockStatus(MidiBeatClockHandler::Start);
        sequencer->midiBeatClock(1.0, 0.0);
        const double phase = sequencer->getBarPhase();
        sequencer->midiBeatClockStatus(MidiBeatClockHandler::HandlerReplaced);
        return phase;
    }
    /** Whether an incoming MIDI stop reaches the engine's observers. */
    bool incomingStopReported()
    {
        observer.clear();
        sequencer->midiBeatClockStatus(MidiBeatClockHandler::Start);
        sequencer->midiBeatClockStatus(MidiBeatClockHandler::Stop);
        const std::vector<std::string> calls = observer.calls();
        return std::count(calls.begin(), calls.end(), "midiStopReceived()") == 1;
    }
    /**
        When the outgoing MIDI clock starts on the next downbeat asked for 100 ms after the
        sequencer started at 120 BPM, in milliseconds after that start: 2000 without output
        offset, earlier by 2000 ms per bar of offset. -1 when it never starts.
    */
    double outgoingStartTime()
    {
        zem::refptr<enginetest::RecordingOutput> output(new enginetest::RecordingOutput);
        sequencer->getClockSender()->setMidiBeatClockSender(output.get());
        advanceClock(100);
        wrapper->sendMidiStartOnNextDownbeat();
        for (int guard = 0; guard < 5000 && sequencer->getStartRequest() != 0; ++guard)
            advanceClock(1);
        sequencer->getClockSender()->setMidiBeatClockSender(nullptr);
        const std::vector<double> starts = output->times('S');
        return starts.empty() ? -1.0 : starts.front() - sequencerStartMs;
    }

    zem::refptr<WatchedStateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<EngineWrapper> wrapper;
    zem::refptr<PellorTimer> timer;
    zem::refptr<StateDeSerializer> reader;
    zem::refptr<Device> device;
    zem::refptr<Sequencer> sequencer;
    zem::refptr<PellorNode> engineNode;
    zem::refptr<PreferencesControl> preferences;
    RotationReports rotation;
    enginetest::RecordingObserver observer;

private:
    int m_sinceRun = 0;
};

} // namespace controlstest
