// The registry of the waveform stores: one store per deck number whoever asks first and
// from whichever thread, each belonging to the GUI thread and kept by C++ even once
// JavaScript holds it; the waveform zoom a new store is given; the seven edit signals.
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/TranslatorFactory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QJSValue>
#include <QMetaObject>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace WaveformViewControlTest_cpp {

// Each test keeps the returned reference in a local declared ahead of its registry. Locals go in
// reverse order, so the registry, which is handed only the bare pointer, is released while the map
// still exists.
zem::refptr<StateMap> newStateMap()
{
    return zem::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
}

/** The master section's zoom, registered as it registers it but with the given range. */
void registerZoom(StateMap* map, float minimum, float maximum)
{
    // The closing true forces the registration. The zoom test calls this twice for the same path
    // and expects the second range to count for stores made after it.
    map->registerProperty("/Engine/Master/WaveformZoom",
                          NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, minimum, maximum, -1.0f, "%.1f s",
                                                                        NormalizedFloatTranslator::Linear),
                          true);
}

TEST(WaveformViewControlTest, EveryRequestForADeckNumberGetsTheSameStoreOfThatNumber)
{
    const zem::refptr<StateMap> map = newStateMap();
    const zem::refptr<WaveformViewControl> registry(new WaveformViewControl(map.get()));
    // The four decks, and numbers no deck has: the registry checks none.
    for (int deck : {0, 1, 2, 3, 7, -1}) {
        WaveformSampler* store = registry->getSampler(deck);
        // ASSERT rather than EXPECT, because the lines below dereference the store.
        ASSERT_NE(store, nullptr) << deck;
        EXPECT_EQ(registry->getSampler(deck), store) << deck;
        EXPECT_EQ(store->deckIndex(), deck);
        EXPECT_EQ(store->thread(), QThread::currentThread()) << deck;
    }
    EXPECT_NE(registry->getSampler(0), registry->getSampler(1));
}

TEST(WaveformViewControlTest, StoresAskedForFromEngineThreadsBelongToTheGuiThreadAndRunQueuedCalls)
{
    const zem::refptr<StateMap> map = newStateMap();
    const zem::refptr<WaveformViewControl> registry(new WaveformViewControl(map.get()));
    // Loader threads ask at once, each in its own order, for the decks and for numbers
    // whose stores do not exist yet; each posts a call to every store it gets, as the
    // bridge does, and ends before the GUI thread runs them.
    constexpr int kThreads = 4;
    constexpr int kNumbers = 12;
    // Sized in full before any thread starts, and each thread writes only to its own row, so the
    // loaders need no lock around it.
    std::vector<std::vector<WaveformSampler*>> seen(kThreads, std::vector<WaveformSampler*>(kNumbers));
    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t)
        loaders.emplace_back([&, t] {
            for (int i = 0; i < kNumbers; ++i) {
                // Even threads count up and odd ones down, each shifted by three times its index.
                // Thread 0 asks for 0, 1, 2 and so on, thread 1 for 2, 1, 0, 11, thread 2 for 6,
                // 7, 8, thread 3 for 8, 7, 6. Each still meets all twelve numbers once, but the
                // first request for a number can come from different threads.
                const int step = t % 2 == 0 ? i : kNumbers - 1 - i;
                const int deck = (step + 3 * t) % kNumbers;
                WaveformSampler* store = registry->getSampler(deck);
                seen[size_t(t)][size_t(deck)] = store;
                // A queued call is delivered by the thread the store belongs to, not by the one
                // that posts it. The four threads post the same value for a given deck, so the
                // order in which their calls arrive does not change the result.
                QMetaObject::invokeMethod(store, "setTrackLength", Qt::QueuedConnection, Q_ARG(int, 1000 + deck));
            }
        });
    // Joining first means that all calls are posted before the events are processed, and that the
    // rows of seen can be read here without a race.
    for (std::thread& loader : loaders)
        loader.join();
    // Runs the calls posted to objects of this thread. A store left belonging to a finished loader
    // would not get its call, and its track length would not read 1000 plus its number.
    QCoreApplication::processEvents();

    for (int deck = 0; deck < kNumbers; ++deck) {
        WaveformSampler* store = registry->getSampler(deck);
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(seen[size_t(t)][size_t(deck)], store) << "thread " << t << ", deck " << deck;
        EXPECT_EQ(store->thread(), QThread::currentThread()) << deck;
        EXPECT_EQ(store->trackLength(), 1000 + deck) << "the queued call ran, deck " << deck;
    }
}

TEST(WaveformViewControlTest, ANewStoreTakesTheLongestZoomAllowedWhenItIsMade)
{
    // 40 s spans 34 fine levels, 20 s spans 18.
    const zem::refptr<StateMap> map = newStateMap();
    const zem::refptr<WaveformViewControl> registry(new WaveformViewControl(map.get()));
    // The first request for a number fixes the store's level count, so each stage below needs a
    // number not asked for before: 0 and 4 without a zoom, 5 at 20 s, 6 at 40 s.
    EXPECT_EQ(registry->getSampler(0)->fineLevelCount(), 34) << "the zoom not registered yet: 40 s";
    EXPECT_EQ(registry->getSampler(4)->fineLevelCount(), 34) << "still not registered";

    registerZoom(map.get(), 1.0f, 20.0f);
    EXPECT_EQ(registry->getSampler(5)->fineLevelCount(), 18);
    EXPECT_EQ(registry->getSampler(0)->fineLevelCount(), 34) << "made before: unchanged";

    registerZoom(map.get(), 1.0f, 40.0f);
    EXPECT_EQ(registry->getSampler(5)->fineLevelCount(), 18) << "only its first request reads the zoom";
    EXPECT_EQ(registry->getSampler(6)->fineLevelCount(), 34);
}

TEST(WaveformViewControlTest, AStoreHandedToJavaScriptSurvivesItsGarbageCollection)
{
    const zem::refptr<StateMap> map = newStateMap();
    zem::refptr<WaveformViewControl> registry(new WaveformViewControl(map.get()));
    // A QPointer turns null when its object is deleted, so the checks below can tell whether a
    // store is gone without touching freed memory.
    QPointer<WaveformSampler> deckStore(registry->getSampler(1));
    QPointer<WaveformSampler> otherStore(registry->getSampler(9));
    // A parentless object of no one's, handed over the same way, shows the collection runs.
    QPointer<QObject> loose(new QObject);
    {
        // The inner scope ends the engine before the registry is released, so the stores have to
        // outlive the engine's own teardown as well as the collection.
        QJSEngine engine;
        for (QObject* object :
             {static_cast<QObject*>(deckStore.data()), static_cast<QObject*>(otherStore.data()), loose.data()}) {
            // newQObject lets the engine own a parentless object unless its ownership was set
            // explicitly. That makes the loose object collectable, while a store must already be
            // marked as owned by C++.
            engine.globalObject().setProperty(QStringLiteral("held"), engine.newQObject(object));
            // Drops the script's only reference, since an object still reachable from a global
            // would not be collected and the test would prove nothing.
            engine.evaluate(QStringLiteral("held = null"));
        }
        engine.collectGarbage();
        // The collector deletes what it owns later, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(loose.isNull()) << "the engine collected what it owned";
        EXPECT_FALSE(deckStore.isNull());
        EXPECT_FALSE(otherStore.isNull());
    }
    EXPECT_EQ(QQmlEngine::objectOwnership(deckStore.data()), QQmlEngine::CppOwnership);
    EXPECT_EQ(deckStore->deckIndex(), 1);
    // The registry releases them, once.
    registry = nullptr;
    EXPECT_TRUE(deckStore.isNull());
    EXPECT_TRUE(otherStore.isNull());
}

TEST(WaveformViewControlTest, SetParentLeavesTheRegistrysOwnParentAlone)
{
    const zem::refptr<StateMap> map = newStateMap();
    const zem::refptr<WaveformViewControl> registry(new WaveformViewControl(map.get()));
    {
        // Destroyed at the end of this block. A QObject deletes its children, so a registry really
        // parented to it would be deleted here while the counted reference still pointed at it.
        QObject contextObject;
        registry->setParent(&contextObject);
        // The qualified call reads the parent that QObject itself holds, whatever the registry
        // class declares under the same name.
        EXPECT_EQ(registry->QObject::parent(), nullptr);
        EXPECT_NE(registry->getSampler(8), nullptr) << "a store made with the parent object";
    }
    // The context object went without taking the counted registry with it.
    EXPECT_EQ(registry->getSampler(8)->deckIndex(), 8);
}

TEST(WaveformViewControlTest, EachEditEmitsItsOwnSignalWithItsArgumentsUnchanged)
{
    const zem::refptr<StateMap> map = newStateMap();
    const zem::refptr<WaveformViewControl> registry(new WaveformViewControl(map.get()));
    std::vector<std::string> emitted;
    auto note = [&](std::string text) { emitted.push_back(std::move(text)); };
    auto b = [](bool on) { return std::string(on ? "true" : "false"); };
    auto i = [](int value) { return std::to_string(value); };
    // Expected texts for floats go through this same function, so both sides are formatted alike:
    // -0.375f becomes "-0.375000".
    auto f = [](float value) { return std::to_string(value); };
    WaveformViewControl* r = registry.get();
    // These connections name no context object, so each lambda runs directly inside the emission
    // and its text is in emitted by the time the edit returns.
    QObject::connect(r, &WaveformViewControl::offsetPhaseChanged,
                     [&](int d, int offset) { note("offsetPhase " + i(d) + " " + i(offset)); });
    QObject::connect(r, &WaveformViewControl::setAnchorChanged,
                     [&](int d, int beat, bool on) { note("setAnchor " + i(d) + " " + i(beat) + " " + b(on)); });
    QObject::connect(r, &WaveformViewControl::setAnchorPositionChanged,
                     [&](int d, int beat, int to) { note("setAnchorPosition " + i(d) + " " + i(beat) + " " + i(to)); });
    QObject::connect(r, &WaveformViewControl::setTrackHasAnchorsChanged,
                     [&](int d, bool on) { note("setTrackHasAnchors " + i(d) + " " + b(on)); });
    QObject::connect(r, &WaveformViewControl::touchScratchWheelChanged,
                     [&](int d, bool on) { note("touchScratchWheel " + i(d) + " " + b(on)); });
    QObject::connect(r, &WaveformViewControl::moveScratchWheelChanged,
                     [&](int d, float x) { note("moveScratchWheel " + i(d) + " " + f(x)); });
    QObject::connect(r, &WaveformViewControl::phaseMoveScratchWheelChanged,
                     [&](int d, float x) { note("phaseMoveScratchWheel " + i(d) + " " + f(x)); });

    const struct
    {
        std::function<void()> edit;
        std::string signal;
    } cases[] = {
        {[&] { r->offsetPhase(0, -441); }, "offsetPhase 0 -441"},
        {[&] { r->setAnchor(1, 88200, true); }, "setAnchor 1 88200 true"},
        {[&] { r->setAnchor(1, 88200, false); }, "setAnchor 1 88200 false"},
        {[&] { r->setAnchorPosition(2, 1000, 1500); }, "setAnchorPosition 2 1000 1500"},
        {[&] { r->setTrackHasAnchors(3, true); }, "setTrackHasAnchors 3 true"},
        {[&] { r->touchScratchWheel(0, true); }, "touchScratchWheel 0 true"},
        {[&] { r->moveScratchWheel(1, -0.375f); }, "moveScratchWheel 1 " + f(-0.375f)},
        {[&] { r->phaseMoveScratchWheel(2, 0.0f); }, "phaseMoveScratchWheel 2 " + f(0.0f)},
        {[&] { r->offsetPhase(7, 12); }, "offsetPhase 7 12"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that comparing the whole list also fails on a second emission
        // or on another edit's signal.
        emitted.clear();
        c.edit();
        EXPECT_EQ(emitted, std::vector<std::string> {c.signal});
    }
}

TEST(WaveformViewControlTest, AStoreThatOutlivesItsRegistryFindsItsLinkGone)
{
    const zem::refptr<StateMap> map = newStateMap();
    zem::refptr<WaveformViewControl> registry(new WaveformViewControl(map.get()));
    // This reference keeps the store alive after the registry lets go of its own; in the garbage
    // collection test, where nothing else held them, the stores went with the registry.
    const zem::refptr<WaveformSampler> store(registry->getSampler(2));
    store->setWaveformViewControl(registry.get());
    std::vector<bool> notices;
    QObject::connect(registry.get(), &WaveformViewControl::setTrackHasAnchorsChanged,
                     [&](int, bool hasAnchors) { notices.push_back(hasAnchors); });
    // A new grid tells the registry first that it has no anchors.
    store->setPhaseGridData(QByteArray());
    EXPECT_EQ(notices, std::vector<bool> {false});

    // Releases the last reference to the registry. The second grid below must then find the link
    // cleared instead of calling through a dangling pointer, and the count of notices stays at
    // one.
    registry = nullptr;
    store->setPhaseGridData(QByteArray());
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(store->deckIndex(), 2);
}

} // namespace WaveformViewControlTest_cpp
