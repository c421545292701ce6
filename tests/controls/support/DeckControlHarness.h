#pragma once
// The deck controls on the real engine, built in the engine root's order: the listener
// carries the command facade before any control exists, the four deck nodes and their
// deck controls are made, and only then does the facade get its render device. Rendering
// is offline, block by block, and the idle tick is called by the test.
#include "controls/base/PellorNode.h"
#include "controls/deck/DeckControl.h"
#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/core/PellorTimer.h"
#include "engine/deck/DeckModelSource.h"
#include "engine/deck/SignalPath.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/sources/AudioStreamingBuffer.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/mixer/Device.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace controlstest {

using enginetest::TestFolder;
using enginetest::waitUntil;

/** A property map that counts the property writes made on a thread marked real-time:
    every write through a translator passes here. */
class WatchedStateMap : public StateMap
{
public:
    WatchedStateMap()
        : StateMap(new TranslatorFactory, nullptr, true)
    {
    }

    void sendStateReplace(Property* property, const State& state) override
    {
        note();
        StateMap::sendStateReplace(property, state);
    }
    void sendStateModify(Property* property, const State& change) override
    {
        note();
        StateMap::sendStateModify(property, change);
    }

    std::atomic<int> writesFromRealTimeThread {0};
    std::atomic<int> writes {0};

private:
    void note()
    {
        writes.fetch_add(1);
        if (zem::thread::RealTimeThread::isCurrent())
            writesFromRealTimeThread.fetch_add(1);
    }
};

/** What the channels told their outgoing deck sources: whether each keeps its side file
    on unload, which is the deck controls' "other track" flag of the load that replaced it. */
class UnloadFlags
{
public:
    void record(int deck, bool save)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_flags.emplace_back(deck, save);
    }
    /** The flags given for deck, oldest first. */
    std::vector<bool> of(int deck) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        std::vector<bool> result;
        for (const auto& flag : m_flags)
            if (flag.first == deck)
                result.push_back(flag.second);
        return result;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<int, bool>> m_flags;
};

/** The engine's own deck source, which also reports the unload flag it is given. */
class WatchedDeckSource : public DeckModelSource
{
public:
    WatchedDeckSource(TimeStretchableAudioSource* model, int deck, UnloadFlags& flags)
        : DeckModelSource(model)
        , m_deck(deck)
        , m_flags(flags)
    {
    }

    void setSavePeaksOnUnload(bool save) override
    {
        m_flags.record(m_deck, save);
        DeckModelSource::setSavePeaksOnUnload(save);
    }

private:
    int m_deck;
    UnloadFlags& m_flags;
};

/** A two-state switch as the mixer and preference controls register theirs. */
inline void registerSwitch(StateMap* map, const char* path, bool on, const char* offText, const char* onText,
                           bool force = true)
{
    map->registerProperty(path, TwoStateTranslator::createInitialState(on, on, offText, onText), force);
}

/**
    The engine and the four deck controls. With completeEngine false the facade stays
    without device until complete() is called (start-up as the engine root goes through it).
*/
class DeckControlHarness
{
public:
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;

    /** beforeControls runs once the map holds what the engine expects, before the controls
        are made (a test attaches its saved state there). With absoluteTime the engine clock
        reads that clock instead of the monotonic one, so the exact time between blocks is
        the test's. */
    explicit DeckControlHarness(bool completeEngine = true, const std::function<void(StateMap*)>& beforeControls = {},
                                double (*absoluteTime)() = nullptr)
        : map(new WatchedStateMap)
        , listener(new EngineListener(map.get()))
        , wrapper(new EngineWrapper)
        , timer(new PellorTimer(map.get(), absoluteTime))
    {
        enginetest::OfflineRender::prepareMap(map.get());
        enginetest::setSwitch(map.get(), "/Engine/BlockEffectUpdates", false);
        listener->setEngineWrapper(wrapper.get());
        timer->setEngine(nullptr);
        timer->captureOwnerThreadId();
        listener->attachTimer(timer.get());
        if (beforeControls)
            beforeControls(map.get());
        buildControls();
        // After the controls: a notification the recorder has heard has reached them all.
        listener->addObserver(&observer);
        if (completeEngine)
            complete();
    }

    ~DeckControlHarness()
    {
        listener->setMuted(true);
        listener->removeObserver(&observer);
        if (device) {
            for (int d = 0; d < 4; ++d)
                device->getSignalPath(EDeck(d))->zem_pause();
        }
        for (int d = 0; d < 4; ++d) {
            decks[size_t(d)] = nullptr;
            deckNodes[size_t(d)] = nullptr;
        }
        engineNode = nullptr;
        wrapper = nullptr;
        device = nullptr;
        timer->process();
        zem::RetireList::releaseRetired();
    }

    DeckControlHarness(const DeckControlHarness&) = delete;
    DeckControlHarness& operator=(const DeckControlHarness&) = delete;

    /** "/Engine", its four deck nodes and a deck control under each, as the engine root
        makes them. */
    void buildControls()
    {
        engineNode = new PellorNode(nullptr, "Engine", map.get(), listener.get());
        for (int d = 0; d < 4; ++d) {
            deckNodes[size_t(d)] = new PellorNode(engineNode.get(), zem::Node::numeratedNodeName("Deck", unsigned(d)),
                                                  map.get(), listener.get());
            engineNode->addChildNode(deckNodes[size_t(d)].get());
            decks[size_t(d)] =
                new DeckControl(deckNodes[size_t(d)].get(), unsigned(d), listener.get(), map.get(), timer.get());
            deckNodes[size_t(d)]->addChildNode(decks[size_t(d)].get());
        }
    }

    /** Gives the facade its render device, detaches a saved state and has every property
        heard once. */
    void complete()
    {
        attachDevice();
        map->setStateDeSerializer(nullptr);
        map->updateObservers();
    }

    /** The first step of complete(): the facade gets its render device, nothing is heard yet. */
    void attachDevice()
    {
        device = new Device(
            listener.get(), nullptr, timer.get(),
            [this](double outputRate, EDeck deck, bool timeStretch, EngineListener* l, ChannelDevice* channelDevice) {
                return zem::refptr<SignalPathSource>(new WatchedDeckSource(
                    new TimeStretchableAudioSource(outputRate, deck, timeStretch, l, channelDevice), int(deck),
                    unloadFlags));
            });
        wrapper->setDevice(device.get());
        wrapper->setup(rate, block);
    }

    /** The engine root's idle tick. */
    void idle()
    {
        timer->captureOwnerThreadId();
        wrapper->idle();
        timer->process();
    }

    /** The engine root's audio callback for one block: into the master pair, the cue pair
        and the deck pairs where given, from the deck inputs where given, with the master
        bar's tempo and phase as the root passes them. */
    void audioBlock(float** master, float** cue, float** deckOutputs, float** deckInputs, int frames,
                    double tempo = 120.0, double barPhase = 0.0)
    {
        map->captureRTThreadId();
        timer->processScheduledRealTimeCalls();
        float* noCue[2] = {nullptr, nullptr};
        float* noDeckBuffers[8] = {};
        float* noDeckInputs[8] = {};
        const float* deviceInputs[8] = {};
        int masterDeck = -1;
        double next16Tempo = -1.0;
        double next16Position = -1.0;
        bool nudging = false;
        device->audio(master, deckOutputs != nullptr ? deckOutputs : noDeckBuffers, cue != nullptr ? cue : noCue,
                      deckInputs != nullptr ? deckInputs : noDeckInputs, deviceInputs, frames, masterDeck, tempo,
                      barPhase, next16Tempo, next16Position, nudging);
        timer->updateTime(frames / rate);
    }

    /** The engine root's audio callback for one block into the master pair (and the deck
        pairs when given). */
    void audio(float* left, float* right, int frames, float** deckOutputs = nullptr)
    {
        float* master[2] = {left, right};
        audioBlock(master, nullptr, deckOutputs, nullptr, frames);
    }

    /** Renders frames in blocks on this thread, then ticks once. */
    void render(int frames)
    {
        std::vector<float> left(block), right(block);
        for (int done = 0; done < frames; done += block) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            audio(left.data(), right.data(), std::min(block, frames - done));
        }
        idle();
    }

    /** The property at path under deck d's node ("/Engine/Deck<d+1>/Deck/<name>"). */
    Property* property(int d, const std::string& name)
    {
        return map->getProperty(("/Engine/Deck" + std::to_string(d + 1) + "/Deck/" + name).c_str());
    }
    template <typename T>
    T* translator(int d, const std::string& name)
    {
        return dynamic_cast<T*>(property(d, name)->translator());
    }
    QString text(int d, const std::string& name)
    {
        auto* t = translator<StringTranslator>(d, name);
        return t != nullptr ? t->string() : QString("<no text>");
    }
    bool isOn(int d, const std::string& name)
    {
        auto* t = translator<TwoStateTranslator>(d, name);
        return t != nullptr && t->state();
    }
    void set(int d, const std::string& name, bool on) { translator<TwoStateTranslator>(d, name)->toggle(on); }
    /** Presses and releases a button, as a controller does. */
    void click(int d, const std::string& name)
    {
        set(d, name, true);
        set(d, name, false);
    }
    void writeTrackName(int d, const QString& path) { translator<StringTranslator>(d, "TrackName")->setString(path); }
    float key(int d) { return translator<NormalizedFloatTranslator>(d, "Key")->unnormalized(); }
    void setKey(int d, float semitones) { translator<NormalizedFloatTranslator>(d, "Key")->setUnnormalized(semitones); }

    TimeStretchableAudioSource& model(int d)
    {
        return *device->getSignalPath(EDeck(d))->getDeckSource()->getTimeStretchableAudioSource();
    }
    DeckWrapper& commands(int d) { return *wrapper->deck(d); }

    /** Waits until deck d's track is decoded for the next seconds from its position: the
        offline render outpaces the streaming thread, which would leave silence to read. */
    void waitUntilResident(int d, int seconds = 2)
    {
        DirectAccessSource* loader = model(d).loader();
        zem::refptr<AudioStreamingBuffer> stream = loader != nullptr ? loader->getCachedStream() : nullptr;
        if (!stream)
            return;
        const int from = model(d).getNextReadPosition();
        for (int s = 0; s < seconds; ++s) {
            AudioStreamingBuffer::BlockPtr block = stream->getBuffer(from + s * AudioStreamingBuffer::BlockFrames);
            if (!block)
                continue;
            if (block->loaded.load() == 0 && block->state.load() == 0)
                stream->requestFill(*block);
            waitUntil([&] { return block->loaded.load() == 1; });
        }
    }

    /** Whether a notification of that name arrived for deck d. */
    bool notified(const std::string& name, int d) const
    {
        const std::string prefix = name + "(" + std::to_string(d);
        for (const std::string& call : observer.calls(prefix))
            if (call[prefix.size()] == ',' || call[prefix.size()] == ')')
                return true;
        return false;
    }

    /** Writes path into deck d's TrackName and ticks until the deck has loaded and
        analysed the track. */
    void loadThroughTrackName(int d, const juce::File& file) { loadThroughTrackName(std::vector<int> {d}, file); }

    /** The same for several decks at once: their loaders run side by side, so a fixture
        of two decks waits out the loaders' analysis pauses once instead of twice. */
    void loadThroughTrackName(const std::vector<int>& decks, const juce::File& file)
    {
        observer.clear();
        for (int d : decks)
            writeTrackName(d, QString::fromStdString(file.getFullPathName().toStdString()));
        waitUntil([&] {
            idle();
            for (int d : decks)
                if (!notified("fileLoaded", d) || !model(d).isFullyLoaded())
                    return false;
            return true;
        });
    }

    zem::refptr<WatchedStateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<EngineWrapper> wrapper;
    zem::refptr<PellorTimer> timer;
    zem::refptr<Device> device;
    zem::refptr<PellorNode> engineNode;
    std::array<zem::refptr<PellorNode>, 4> deckNodes;
    std::array<zem::refptr<DeckControl>, 4> decks;
    enginetest::RecordingObserver observer;
    UnloadFlags unloadFlags;
};

/** A generated drum track written as a WAV file; returns its length in frames. */
inline int writeDrumTrack(const juce::File& file, double bpm, double seconds)
{
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, bpm, seconds);
    EXPECT_TRUE(enginetest::writeWav(file, track.left, track.right, DeckControlHarness::rate));
    return track.length();
}

} // namespace controlstest
