// The owner of the controller layer, built as the engine root builds it: the control
// states, the deck switches and their indicators, the activity lamps on the engine clock,
// the devices-log switch, the requests of the GUI, the keyboard device and the operator's
// list of devices, the folders, and what goes with the handler.
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyPressEvent.h"
#include "controllers/devices/KeyboardDevice.h"
#include "devices/manager/zemDeviceManager.h"
#include "engine/clock/Sequencer.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/devices/support/DeviceWorld.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ControllerDeviceHandlerTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::TestControllerDevice;

const QString kNode = QStringLiteral("/Engine/ControllerDevicesControl/");

/** Counts the notifications of a property, from the moment it is watched. */
class NotificationCounter : public Property::Observer
{
public:
    explicit NotificationCounter(Property* property)
    {
        property->addObserver(this);
        changes = 0; // what addObserver reports at once is no change
    }
    void stateChanged(Property*) override { changes.fetch_add(1); }
    // Atomic, because the lamp tests raise it on MIDI threads while the test thread reads it.
    std::atomic<int> changes {0};
};

/** A learner that records the handler's requests. */
class RecordingLearner : public AssignmentLearner
{
public:
    using AssignmentLearner::AssignmentLearner;
    // Neither override calls the base class, so a request leaves its trace here and has no other
    // effect on the learner.
    void stopLearning() override { ++stops; }
    void propertyDeleted(QString path) override { deleted.append(path); }
    int stops = 0;
    QStringList deleted;
};

/**
    What the engine root does until it exists: the state map, the engine node with the
    two control-state nodes made first, the learner, the sequencer, the clock and the
    device manager on fake MIDI, then the handler with its folders.
*/
class EngineRootRig
{
public:
    // Stops short of making the handler, so that a test can first leave values in the state map
    // and then see what build() makes of them.
    EngineRootRig()
    {
        // The thread that constructs the rig becomes the timer's owner; it is the same test thread
        // that later calls tick().
        timer->captureOwnerThreadId();
        addNode(controlStates, "ControlStates");
        addNode(controlStatesForFaders, "ControlStatesForFaders");
        engine->addChildNode(learner.get());
    }
    // The handler was given its services as plain pointers, so the rig lets go of it while the
    // learner, sequencer, timer, device manager and map still exist.
    ~EngineRootRig() { handler.reset(); }

    /** The handler as the engine root makes it; pass nulls to leave services out. */
    ControllerDeviceHandler* build(bool withLearner = true, bool withTimer = true)
    {
        // A service left out is passed as null to the handler alone. The rig still has its own
        // learner and timer, so a test can check that they were not reached.
        handler = new ControllerDeviceHandler(engine.get(), rig.map(), withLearner ? learner.get() : nullptr,
                                              sequencer.get(), withTimer ? timer.get() : nullptr, deviceManager.get());
        // Listing the handler below the engine puts it into "/Engine/children", which the
        // destruction test reads. The folders are set after construction, so nothing in the
        // constructor can depend on them.
        engine->addChildNode(handler.get());
        handler->setAssignmentPath(QStringLiteral("/factory"));
        handler->setUserAssignmentPath(QStringLiteral("/user"));
        handler->setMIDITranslatorPath(QStringLiteral("/translators"));
        return handler.get();
    }

    Property* property(const QString& path) const { return rig.property(path); }
    Property* node(const QString& name) const { return rig.property(kNode + name); }
    template <typename T>
    T* translator(const QString& path) const
    {
        return rig.translator<T>(path);
    }
    // A property without a translator gives a readable placeholder, so a comparison fails with a
    // message where a null pointer would end the run. children() does the same for a missing list.
    QString text(const QString& path) const
    {
        Translator* t = property(path)->translator();
        return t != nullptr ? t->string() : QStringLiteral("<no translator>");
    }
    QStringList children(const QString& path) const
    {
        auto* list = translator<ChildListTranslator>(path);
        return list != nullptr ? list->children() : QStringList {QStringLiteral("<no list>")};
    }
    /** "Yes"/"No" of the left (or right) indicators of decks 1 to 4, joined. */
    QString indicators(const char* side) const
    {
        // With the left switch on Deck 2 the result is "No Yes No No". Decks count from 1 in the
        // property names, while the index of the switch counts from 0.
        QStringList shown;
        for (int deck = 1; deck <= 4; ++deck)
            shown.append(text(kNode + QStringLiteral("%1DeckSwitchAtDeck%2").arg(side).arg(deck)));
        return shown.join(QLatin1Char(' '));
    }
    /** n idle ticks of seconds each, as the engine drives its clock. */
    void tick(double seconds, int n = 1)
    {
        // The time is handed over before process() runs, in every tick. tick(0.04, 5) thus moves
        // the clock on by 0.2 s in five steps.
        for (int i = 0; i < n; ++i) {
            timer->updateTime(seconds);
            timer->process();
        }
    }

    // The order of these members matters. They are initialized from top to bottom, and later ones
    // use earlier ones: engine needs rig.map(), learner needs engine, and deviceManager needs
    // world.timers. Moved above what it uses, a member would be built from one that does not exist
    // yet.
    devicetest::DeviceWorld world;
    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<PellorNode> controlStates;
    zem::refptr<PellorNode> controlStatesForFaders;
    zem::refptr<RecordingLearner> learner {new RecordingLearner(engine.get(), rig.map())};
    zem::refptr<Sequencer> sequencer {new Sequencer(nullptr, nullptr)};
    zem::refptr<PellorTimer> timer {new PellorTimer(rig.map())};
    zem::refptr<zemDeviceManager> deviceManager {new zemDeviceManager(nullptr, &world.timers)};
    zem::refptr<ControllerDeviceHandler> handler;

private:
    // Fills the member passed by reference, so the rig keeps the node, and lists it below the
    // engine.
    void addNode(zem::refptr<PellorNode>& node, const char* id)
    {
        node = new PellorNode(engine.get(), id, rig.map(), nullptr);
        engine->addChildNode(node.get());
    }
};

// Holds the services but no handler. Each test calls root.build() itself, after preparing the map
// where it needs to. GoogleTest makes a new fixture for each test, so no state passes from one to
// the next.
class DeviceHandler : public ::testing::Test
{
protected:
    EngineRootRig root;
};

// --- the node, the control states and the services ------------------------------------------

TEST_F(DeviceHandler, ControlStatesAreListedInOrderAndStartOnTheirFirstEntry)
{
    // A state left elsewhere by an earlier run goes back to its first entry.
    root.property("/Engine/ControlStates/Alt")
        ->replace(StringListTranslator::createInitialState(1, 0, std::string("Released,Pressed")), true);
    // Built after Alt was moved off its first entry, so the index 0 found for it below is the
    // handler's doing.
    root.build();

    QStringList all;
    QStringList forFaders;
    // Each row gives a state's name and its entries in one comma-separated text. The walk also
    // collects the names in table order, which is the order both child lists must have.
    for (const auto& [name, entries] : controllerstest::controlStateTable()) {
        const QString qName = QString::fromStdString(name);
        all.append(qName);
        // Shift is a control state like the others but is not offered to faders: of the 20 names,
        // 19 go into the second list.
        if (qName != QLatin1String("Shift"))
            forFaders.append(qName);
        auto* state = root.translator<StringListTranslator>("/Engine/ControlStates/" + qName);
        ASSERT_NE(state, nullptr) << name;
        EXPECT_EQ(state->currentIdx(), 0) << name;
        // Empty pieces are dropped from the expected list, so "a,,b" would stand for two entries,
        // not three.
        EXPECT_EQ(state->getQStringList(), QString::fromStdString(entries).split(',', Qt::SkipEmptyParts)) << name;
    }
    EXPECT_EQ(all.size(), 20);
    EXPECT_EQ(root.children("/Engine/ControlStates/children"), all);
    EXPECT_EQ(root.children("/Engine/ControlStatesForFaders/children"), forFaders);
    EXPECT_EQ(root.translator<StringListTranslator>("/Engine/ControlStates/ViewSwitch")->numStrings(), 128);
    EXPECT_EQ(root.translator<StringListTranslator>("/Engine/ControlStates/FaderSwitch")->numStrings(), 128);
    // The fader list names states; it holds no properties of its own.
    EXPECT_FALSE(root.rig.map()->propertyExists("/Engine/ControlStatesForFaders/Alt"));
}

TEST_F(DeviceHandler, NodePropertiesStartFromTheirInitialStates)
{
    // Nothing of the node survives from before: every property is forced.
    root.property(kNode + "DeckSwitchLeft")
        ->replace(StringListTranslator::createInitialState(3, 3, std::string("Deck 1,Deck 2,Deck 3,Deck 4")), true);
    root.property(kNode + "DeletedProperty")->replace(StringTranslator::createInitialState("stale", false), true);
    root.property(kNode + "MCInDevices")
        ->replace(StringListTranslator::createInitialState(1, 0, std::string("None,Clock In")), true);
    // The map now holds Deck 4 for the left switch, the text "stale" and a clock input list with
    // two entries. After the build these must read Deck 2, an empty text and None.
    ControllerDeviceHandler* handler = root.build();
    EXPECT_EQ(handler->path(), "/Engine/ControllerDevicesControl");

    struct Case
    {
        const char* name;
        // The number state().type() reports. Going by the translators used on these properties
        // elsewhere in the tests, 1 is a two-state, 3 an action trigger, 4 a string list and 7 a
        // text.
        int type;
        const char* text;
    };
    const Case cases[] = {
        {"MCInDevices", 4, "None"},
        {"MCOutDevices", 4, "None"},
        {"RefreshControllerDevices", 3, "Idle"},
        {"EscapeLearning", 3, "Idle"},
        {"DeletedProperty", 7, ""},
        {"LeftDeckSwitchAtDeck1", 1, "No"},
        {"RightDeckSwitchAtDeck1", 1, "No"},
        {"DeckSwitchLeft", 4, "Deck 2"},
        {"DeckSwitchRight", 4, "Deck 3"},
        {"AutoDetect", 3, "Off"},
        {"FormatedActiveDeviceList", 7, ""},
        {"MIDIOutActivity", 3, "No Activity"},
        {"MIDIInActivity", 3, "No Activity"},
    };
    // Type and text are compared separately, because a property of the wrong type could still show
    // the right text.
    for (const Case& c : cases) {
        EXPECT_EQ(root.node(c.name)->state().type(), c.type) << c.name;
        EXPECT_EQ(root.text(kNode + c.name), QString(c.text)) << c.name;
    }
    EXPECT_EQ(root.translator<StringListTranslator>(kNode + "DeckSwitchLeft")->getQStringList(),
              QStringList({"Deck 1", "Deck 2", "Deck 3", "Deck 4"}));
    // Only the clock choices and the device node are listed below the handler.
    EXPECT_EQ(root.children(kNode + "children"), QStringList({"MIDIDevices", "MCInDevices", "MCOutDevices"}));
    ASSERT_NE(handler->midiDevicesNode(), nullptr);
    EXPECT_EQ(handler->midiDevicesNode()->path(), "/Engine/ControllerDevicesControl/MIDIDevices");
    EXPECT_EQ(root.children(kNode + "MIDIDevices/children"), QStringList());
}

TEST_F(DeviceHandler, KeepsItsServicesAndMakesTheOperatorBesideItself)
{
    ControllerDeviceHandler* handler = root.build();
    EXPECT_EQ(handler->midiBeatClockHandler(), root.sequencer.get());
    EXPECT_EQ(handler->deviceManager(), root.deviceManager.get());
    EXPECT_EQ(handler->assignmentLearner(), root.learner.get());

    AssignmentOperator* op = handler->assignmentOperator();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->path(), "/Engine/AssignmentOperator");
    EXPECT_EQ(op->controllerDeviceHandler(), handler);
    // The learner was made before any operator existed, so building the handler has to hand the
    // new operator to it.
    EXPECT_EQ(root.learner->assignmentOperator(), op);
}

TEST_F(DeviceHandler, KeyboardIsDeviceZeroAndTheOnlyRegisteredDevice)
{
    ControllerDeviceHandler* handler = root.build();
    KeyboardDevice* keyboard = handler->keyboardDevice();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->deviceIndex(), 0);
    EXPECT_EQ(keyboard->name(), QStringLiteral("Keyboard"));
    EXPECT_EQ(keyboard->assignmentOperator(), handler->assignmentOperator());
    EXPECT_EQ(keyboard->assignmentLearner(), root.learner.get());
    // The keyboard has taken index 0, which leaves 1 for the next device.
    EXPECT_EQ(handler->nextDeviceIndex(), 1);

    AssignmentOperator* op = handler->assignmentOperator();
    ASSERT_EQ(op->deviceCount(), 1);
    EXPECT_EQ(op->deviceAt(0), keyboard);
    EXPECT_EQ(op->kindAt(0), int(AssignmentOperator::KeyboardKind));
    EXPECT_EQ(op->nameAt(0), QStringLiteral("Keyboard"));
    EXPECT_EQ(root.text("/Engine/AssignmentOperator/ControllerDevices"), QStringLiteral("Keyboard"));
}

/** A key press as the GUI's key filter sees it: Qt's key and the xkb keycode. */
KeyPressEvent keyPress(int key, quint32 xkbKeycode)
{
    // The xkb keycode goes in as Qt's native scan code; the native virtual key and modifiers stay
    // 0. The result is returned by value, so the Qt event can be a local.
    const QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, xkbKeycode, 0, 0);
    return KeyPressEvent::fromQKeyEvent(event);
}

TEST_F(DeviceHandler, KeyEventsReachTheKeyboardWithoutAnyMidiDevice)
{
    ControllerDeviceHandler* handler = root.build();
    // The rig has no decks, so the two targets are made by hand. Both start off, and each belongs
    // to one assignment, which tells the two ways of matching apart.
    root.rig.makeTwoState("/Engine/Deck1/Deck/Play");
    root.rig.makeTwoState("/Engine/Deck2/Deck/Play");
    KeyInputAssignment* byKey = handler->keyboardDevice()->createInputAssignment(3);
    byKey->setDestinationPath("/Engine/Deck1/Deck/Play");
    // SetToValue with 1.0 switches the target on and does not flip it, so the expected state does
    // not depend on how often the key arrives.
    byKey->setKeyInteractionType(KeyInputAssignment::SetToValue);
    byKey->setKeyValue1(1.0f);
    byKey->setAssignmentKey(Qt::Key_P);
    KeyInputAssignment* byPlace = handler->keyboardDevice()->createInputAssignment(4);
    byPlace->setDestinationPath("/Engine/Deck2/Deck/Play");
    byPlace->setKeyInteractionType(KeyInputAssignment::SetToValue);
    byPlace->setKeyValue1(1.0f);
    // From here on the assignment's key means a place on the keyboard, whatever letter that place
    // types.
    byPlace->setUseScanCode(true);
    byPlace->setAssignmentKey(12); // the key left of W, as the original platform numbers it

    // Matches neither assignment: the letter is not P, and keycode 32 is not the place the second
    // one waits for.
    const KeyPressEvent other = keyPress(Qt::Key_O, 32);
    handler->handleKeyPressEvent(&other);
    EXPECT_FALSE(root.translator<TwoStateTranslator>("/Engine/Deck1/Deck/Play")->state());
    EXPECT_FALSE(root.translator<TwoStateTranslator>("/Engine/Deck2/Deck/Play")->state());

    const KeyPressEvent p = keyPress(Qt::Key_P, 33);
    handler->handleKeyPressEvent(&p);
    EXPECT_TRUE(root.translator<TwoStateTranslator>("/Engine/Deck1/Deck/Play")->state());
    EXPECT_FALSE(root.translator<TwoStateTranslator>("/Engine/Deck2/Deck/Play")->state());

    // Keycode 24 is the key left of W, where an AZERTY keyboard has its A. The assignment holds 12
    // for that place, so the match must go through the conversion of the scan code; Qt::Key_A
    // appears in no assignment.
    const KeyPressEvent azertyA = keyPress(Qt::Key_A, 24);
    handler->handleKeyPressEvent(&azertyA);
    EXPECT_TRUE(root.translator<TwoStateTranslator>("/Engine/Deck2/Deck/Play")->state());

    handler->handleKeyPressEvent(nullptr); // nothing to hand on
}

TEST_F(DeviceHandler, FolderSettersOnlyStoreTheirPaths)
{
    ControllerDeviceHandler handler; // no map: the folders alone
    // Before any path is set, all five results lie at the root of Qt's resource system, ":/".
    EXPECT_EQ(handler.knownDevicesFile(), QStringLiteral(":/KnownMIDIDevices.xml"));
    EXPECT_EQ(handler.deviceInfoFolder(), QStringLiteral(":/"));
    EXPECT_EQ(handler.userAssignmentFolder(), QDir(":/"));
    EXPECT_EQ(handler.presetAssignmentFolder(), QDir(":/"));
    EXPECT_EQ(handler.translatorFolder(), QStringLiteral(":/"));

    handler.setAssignmentPath("/opt/zorvane/Assignments");
    handler.setUserAssignmentPath("/home/dj/Assignments");
    handler.setMIDITranslatorPath("/opt/zorvane/Translators");
    // The assignment path feeds three results: this file, the device info folder and the preset
    // folder. The user path and the translator path feed one each.
    EXPECT_EQ(handler.knownDevicesFile(), QStringLiteral("/opt/zorvane/Assignments/KnownMIDIDevices.xml"));
    // Device info and translator folders are strings that end in a slash, ready for a file name to
    // be appended. The two assignment folders are QDir objects and need none.
    EXPECT_EQ(handler.deviceInfoFolder(), QStringLiteral("/opt/zorvane/Assignments/DeviceInfoFiles/"));
    EXPECT_EQ(handler.presetAssignmentFolder(), QDir("/opt/zorvane/Assignments/PresetAssignmentFiles"));
    EXPECT_EQ(handler.userAssignmentFolder(), QDir("/home/dj/Assignments"));
    EXPECT_EQ(handler.translatorFolder(), QStringLiteral("/opt/zorvane/Translators/"));
}

TEST_F(DeviceHandler, WithoutAMapOnlyTheKeyboardAndTheOperatorExist)
{
    // The timer is the one service given, so the activity call and the tick below run with a clock
    // but with no lamp properties behind them.
    zem::refptr<ControllerDeviceHandler> handler(
        new ControllerDeviceHandler(nullptr, nullptr, nullptr, nullptr, root.timer.get(), nullptr));
    ASSERT_NE(handler->keyboardDevice(), nullptr);
    EXPECT_EQ(handler->keyboardDevice()->deviceIndex(), 0);
    EXPECT_EQ(handler->keyboardDevice()->stateMap(), nullptr);
    EXPECT_EQ(handler->nextDeviceIndex(), 1);
    ASSERT_NE(handler->assignmentOperator(), nullptr);
    EXPECT_EQ(handler->assignmentOperator()->deviceCount(), 0); // no map, no registration
    EXPECT_EQ(handler->midiDevicesNode(), nullptr);
    // The rig's own map exists but was not given to this handler, so no control state may appear
    // in it.
    EXPECT_FALSE(root.rig.map()->propertyExists("/Engine/ControlStates/Shift"));

    handler->MIDIActivity(true); // no lamp to light
    root.tick(0.04);
    const KeyPressEvent press = keyPress(Qt::Key_P, 33);
    handler->handleKeyPressEvent(&press);
}

// --- the deck switches ------------------------------------------------------------------------

TEST_F(DeviceHandler, DeckIndicatorsFollowTheirSwitchOnly)
{
    root.build();
    // These follow from the initial choices, Deck 2 on the left and Deck 3 on the right.
    EXPECT_EQ(root.indicators("Left"), QStringLiteral("No Yes No No"));
    EXPECT_EQ(root.indicators("Right"), QStringLiteral("No No Yes No"));

    struct Case
    {
        const char* side;
        int index;
        const char* left;
        const char* right;
    };
    // The rows build on each other: each starts from what the row before left behind. {"Left", 3}
    // lights deck 4 on the left while the right side stays on deck 3, and {"Right", 1} later finds
    // the left side still on deck 1.
    const Case cases[] = {
        {"Left", 3, "No No No Yes", "No No Yes No"},  {"Left", 0, "Yes No No No", "No No Yes No"},
        {"Right", 1, "Yes No No No", "No Yes No No"}, {"Right", 3, "Yes No No No", "No No No Yes"},
        {"Left", 2, "No No Yes No", "No No No Yes"},
    };
    for (const Case& c : cases) {
        root.translator<StringListTranslator>(kNode + "DeckSwitch" + c.side)->setCurrentIdx(c.index);
        EXPECT_EQ(root.indicators("Left"), QString(c.left)) << c.side << c.index;
        EXPECT_EQ(root.indicators("Right"), QString(c.right)) << c.side << c.index;
    }

    // An indicator set by hand moves no switch and no other indicator.
    root.translator<TwoStateTranslator>(kNode + "LeftDeckSwitchAtDeck1")->toggle(true);
    // The last row left the switch on index 2, so deck 3 is lit. The hand-set indicator comes on
    // beside it, and the switch stays where it was.
    EXPECT_EQ(root.indicators("Left"), QStringLiteral("Yes No Yes No"));
    EXPECT_EQ(root.translator<StringListTranslator>(kNode + "DeckSwitchLeft")->currentIdx(), 2);
}

TEST_F(DeviceHandler, DeckSwitchMovedOnAControllerThreadWhileTheGuiReads)
{
    root.build();
    auto* left = root.translator<StringListTranslator>(kNode + "DeckSwitchLeft");
    std::atomic<bool> done {false};
    // A controller assignment moves the switch on its device's thread.
    std::thread controller([&] {
        // The last step is i = 1999, and 1999 % 4 is 3, so the switch must end on Deck 4 as
        // checked after the join.
        for (int i = 0; i < 2000; ++i)
            left->setCurrentIdx(i % 4);
        done = true;
    });
    // The indicators turn one by one, so a reader meanwhile may see none or two on.
    while (!done.load()) {
        // There are four indicators, so every picture caught midway passes. The loop is there to
        // read and tick while the switch moves; exact values are compared once the thread has
        // ended.
        EXPECT_LE(root.indicators("Left").count(QStringLiteral("Yes")), 4);
        root.tick(0.04);
    }
    controller.join();
    EXPECT_EQ(left->currentIdx(), 3);
    EXPECT_EQ(root.indicators("Left"), QStringLiteral("No No No Yes"));
}

// --- the activity lamps ----------------------------------------------------------------------

TEST_F(DeviceHandler, ActivityLampsPulseAtMostOncePerQuarterSecondOfClock)
{
    ControllerDeviceHandler* handler = root.build();
    // The counters are attached after the build, so the setting of the initial states is not
    // counted.
    NotificationCounter in(root.node("MIDIInActivity"));
    NotificationCounter out(root.node("MIDIOutActivity"));

    // 1000 messages spread over 0.2 s of ticks.
    for (int i = 0; i < 1000; ++i) {
        // The tick comes after messages 200, 400 and so on to 1000: five ticks of 0.04 s, or 0.2
        // s. The first message starts a hold of 0.25 s, and the other 999 fall inside it.
        handler->MIDIActivity(true);
        if (i % 200 == 199)
            root.tick(0.04);
    }
    EXPECT_EQ(in.changes, 1);
    EXPECT_EQ(out.changes, 0);
    EXPECT_EQ(root.text(kNode + "MIDIInActivity"), QStringLiteral("Activity"));

    // Brings the clock from 0.2 to 0.24 s, just short of the hold. The next tick of 0.06 s takes
    // it to 0.3 s, just past it, so the two calls bracket the limit.
    root.tick(0.04);
    handler->MIDIActivity(true); // 0.24 s after the first message
    EXPECT_EQ(in.changes, 1);
    root.tick(0.06);
    handler->MIDIActivity(true); // 0.3 s after it
    EXPECT_EQ(in.changes, 2);

    // The other direction has its own hold.
    handler->MIDIActivity(false);
    handler->MIDIActivity(false);
    EXPECT_EQ(out.changes, 1);
    // Five ticks make 0.2 s since the first outgoing message, still within its hold; two more make
    // 0.28 s and let the next message through.
    root.tick(0.04, 5);
    handler->MIDIActivity(false);
    EXPECT_EQ(out.changes, 1);
    root.tick(0.04, 2);
    handler->MIDIActivity(false);
    EXPECT_EQ(out.changes, 2);
}

TEST_F(DeviceHandler, WithoutATimerEachLampPulsesOnce)
{
    ControllerDeviceHandler* handler = root.build(true, false);
    NotificationCounter in(root.node("MIDIInActivity"));
    handler->MIDIActivity(true);
    // 25 ticks make a full second, four times the hold, and still no second pulse comes: without a
    // timer the handler's time stands still, so the first hold does not run out.
    root.tick(0.04, 25); // the handler is no receiver of this clock
    handler->MIDIActivity(true);
    EXPECT_EQ(in.changes, 1);
}

TEST_F(DeviceHandler, ActivityFromMidiThreadsWhileTheClockTicks)
{
    ControllerDeviceHandler* handler = root.build();
    NotificationCounter in(root.node("MIDIInActivity"));
    NotificationCounter out(root.node("MIDIOutActivity"));
    std::atomic<bool> stop {false};
    // Two threads report incoming messages and one outgoing, so the incoming lamp has two callers
    // competing for the same pulse.
    const bool directions[] = {true, true, false};
    std::atomic<int> calls[3] = {{0}, {0}, {0}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                handler->MIDIActivity(directions[t]);
                // Raised after the call returns, so the number stands for completed calls; the
                // wait below relies on this.
                calls[t].fetch_add(1);
            }
        });
    }
    // 5 s of ticks. After each, every MIDI thread makes a whole call before the next one,
    // so each sees the hold run out however the threads are scheduled.
    for (int i = 0; i < 125; ++i) {
        root.tick(0.04);
        int seen[3];
        for (int t = 0; t < 3; ++t)
            seen[t] = calls[t].load();
        // Two more calls are needed, not one. A thread may be in the middle of a call when its
        // count is read, and that call may have begun before the tick. It counts as the first; the
        // second has surely begun after the tick and sees the new time.
        for (int t = 0; t < 3; ++t)
            while (calls[t].load() < seen[t] + 2)
                std::this_thread::yield();
    }
    // Ends all three loops; the joins then make sure the counts no longer move when they are
    // compared.
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // About one pulse per 0.25 s of the 5 s; a lost update adds or drops one.
    EXPECT_GE(in.changes.load(), 10);
    // Time moves in steps of 0.04 s, so a hold of 0.25 s ends with the seventh tick, at 0.28 s.
    // 125 ticks then give about 18 pulses, and the range from 10 to 60 leaves room for scheduling.
    EXPECT_LE(in.changes.load(), 60);
    EXPECT_GE(out.changes.load(), 10);
    EXPECT_LE(out.changes.load(), 60);
}

// --- the devices-log constant ----------------------------------------------------------------

TEST_F(DeviceHandler, DevicesLogIsOnForExactlyOneOrTrue)
{
    ControllerDeviceHandler* handler = root.build();
    EXPECT_FALSE(handler->writeDevicesLog());
    // This property lies outside the handler's node, and each replacement below must take effect
    // on the handler already built.
    Property* constant = root.property("/Constants/WriteMIDIDevicesLog");

    struct Case
    {
        const char* text;
        bool on;
    };
    // The comparison is exact: "True" fails on its capital, "1 " on the space, and "01" is not
    // read as a number. The last row turns the log on again, so that the step after the loop has
    // something to keep.
    const Case cases[] = {
        {"1", true},   {"0", false},    {"true", true}, {"True", false}, {"", false},
        {"1 ", false}, {"TRUE", false}, {"yes", false}, {"01", false},   {"1", true},
    };
    for (const Case& c : cases) {
        constant->replace(StringTranslator::createInitialState(c.text, false), true);
        EXPECT_EQ(handler->writeDevicesLog(), c.on) << '"' << c.text << '"';
    }
    // A value of another type changes nothing.
    constant->replace(TwoStateTranslator::createInitialState(false, false, "0", "1"), true);
    // The replacement is a two-state that is off and reads "0". The log stays on from the last
    // row, so the handler did not take over its value.
    EXPECT_TRUE(handler->writeDevicesLog());
}

TEST_F(DeviceHandler, DevicesLogConstantLoadedBeforehandAppliesAtConstruction)
{
    // Set before build(), so no change follows for the handler to notice; it has to read the value
    // already there.
    root.property("/Constants/WriteMIDIDevicesLog")->replace(StringTranslator::createInitialState("true", false), true);
    EXPECT_TRUE(root.build()->writeDevicesLog());
}

// --- the GUI's requests ----------------------------------------------------------------------

TEST_F(DeviceHandler, DeletedPropertyTellsTheLearnerOnceAndEmptiesItself)
{
    root.build();
    auto* deleted = root.translator<StringTranslator>(kNode + "DeletedProperty");
    // An empty text is no request. This is what lets the handler empty the property itself without
    // telling the learner a second time.
    deleted->setString(QString());
    EXPECT_TRUE(root.learner->deleted.isEmpty());

    deleted->setString(QStringLiteral("/Engine/Deck1/Effects/Slot2"));
    EXPECT_EQ(root.learner->deleted, QStringList({"/Engine/Deck1/Effects/Slot2"}));
    EXPECT_EQ(deleted->string(), QString());

    // The property takes the next path after emptying itself, and the list holds exactly the two
    // paths, so the emptying in between added nothing.
    deleted->setString(QStringLiteral("/Engine/Deck2/Effects/Slot1"));
    EXPECT_EQ(root.learner->deleted, QStringList({"/Engine/Deck1/Effects/Slot2", "/Engine/Deck2/Effects/Slot1"}));
}

TEST_F(DeviceHandler, EscapeLearningStopsTheLearnerWhenOn)
{
    root.build();
    auto* escape = root.translator<ActionTriggerTranslator>(kNode + "EscapeLearning");
    // Switching the action off is a change too, but asks for nothing.
    escape->toggle(false);
    EXPECT_EQ(root.learner->stops, 0);
    escape->toggle(true);
    EXPECT_EQ(root.learner->stops, 1);
    // A presentation change of the action, with the action still on, is no new request.
    escape->setEditable(false);
    EXPECT_EQ(root.learner->stops, 1);
    // The action is still on and marked not editable, yet toggling it on counts as a new request:
    // no off is needed in between.
    escape->toggle(true);
    EXPECT_EQ(root.learner->stops, 2);
}

TEST_F(DeviceHandler, RequestsWithoutALearnerStillEmptyTheDeletedProperty)
{
    root.build(false);
    // The rig's learner still exists but was not handed over, so its empty record at the end shows
    // that no request found another way to it.
    EXPECT_EQ(root.handler->assignmentLearner(), nullptr);
    root.translator<ActionTriggerTranslator>(kNode + "EscapeLearning")->toggle(true);
    auto* deleted = root.translator<StringTranslator>(kNode + "DeletedProperty");
    deleted->setString(QStringLiteral("/Engine/Deck1/Effects/Slot2"));
    EXPECT_EQ(deleted->string(), QString());
    EXPECT_EQ(root.learner->stops, 0);
    EXPECT_TRUE(root.learner->deleted.isEmpty());
}

TEST_F(DeviceHandler, RequestsLeftToDeviceActivationChangeNothingYet)
{
    ControllerDeviceHandler* handler = root.build();
    root.translator<ActionTriggerTranslator>(kNode + "RefreshControllerDevices")->toggle(true);
    root.translator<ActionTriggerTranslator>(kNode + "AutoDetect")->toggle(true);
    // Index 0 is None, which both lists already show, so no clock device is asked for.
    root.translator<StringListTranslator>(kNode + "MCOutDevices")->setCurrentIdx(0);
    root.translator<StringListTranslator>(kNode + "MCInDevices")->setCurrentIdx(0);
    // Next index 1 and one registered device mean that the keyboard is still alone.
    EXPECT_EQ(handler->nextDeviceIndex(), 1);
    EXPECT_EQ(handler->assignmentOperator()->deviceCount(), 1);
}

// --- the end --------------------------------------------------------------------------------

TEST_F(DeviceHandler, DestructionTakesItsPropertiesKeyboardAndClockReceiverAlong)
{
    root.build();
    // Starts a hold, so that the handler ends while its lamp is still timed by the clock.
    root.handler->MIDIActivity(true);
    // A reference of the test's own, taken while the handler can still be asked for its operator,
    // so that the operator can be examined afterwards.
    zem::refptr<AssignmentOperator> op(root.handler->assignmentOperator());
    // Letting go of the rig's reference must be enough to end the handler: its place among the
    // engine's children does not keep it alive, as the checks below show.
    root.handler.reset();

    EXPECT_FALSE(root.rig.map()->propertyExists("/Engine/ControllerDevicesControl/DeckSwitchLeft"));
    EXPECT_FALSE(root.rig.map()->propertyExists("/Engine/ControllerDevicesControl/MIDIDevices/children"));
    EXPECT_FALSE(root.children("/Engine/children").contains("ControllerDevicesControl"));
    // The control states belong to their node and stay.
    EXPECT_TRUE(root.rig.map()->propertyExists("/Engine/ControlStates/Shift"));
    // The operator outlives the handler (the learner keeps it) without the keyboard.
    EXPECT_EQ(op->deviceCount(), 0);
    EXPECT_EQ(op->controllerDeviceHandler(), nullptr);
    root.tick(0.04); // no tick reaches the handler any more
}

// --- the operator's device list --------------------------------------------------------------

TEST_F(DeviceHandler, OperatorListsDevicesInRegistrationOrderAndFollowsTheSelection)
{
    ControllerDeviceHandler* handler = root.build();
    AssignmentOperator* op = handler->assignmentOperator();
    auto* names = root.translator<StringListTranslator>("/Engine/AssignmentOperator/ControllerDevices");
    // Both devices are locals, and the operator gets plain pointers to them, so each has to be
    // unregistered before the test ends.
    TestControllerDevice first(root.rig.map(), 1, "First");
    TestControllerDevice second(root.rig.map(), 2, "Second");

    op->registerControllerDevice(&first, AssignmentOperator::MidiDeviceKind, "First");
    op->registerControllerDevice(&second, AssignmentOperator::MidiDeviceKind, "Second");
    EXPECT_EQ(names->getQStringList(), QStringList({"Keyboard", "First", "Second"}));
    EXPECT_EQ(names->currentIdx(), 0); // the keyboard stays selected
    EXPECT_EQ(op->kindAt(1), int(AssignmentOperator::MidiDeviceKind));

    names->setCurrentIdx(2);
    EXPECT_EQ(op->currentDeviceIndex(), 2);

    // A second registration renames without republishing.
    op->registerControllerDevice(&second, AssignmentOperator::MidiDeviceKind, "Renamed");
    // The operator recognises the device by its pointer, so the count stays at 3. nameAt() gives
    // the new name at once, while the published list keeps "Second" until the next change in the
    // set of devices.
    EXPECT_EQ(op->deviceCount(), 3);
    EXPECT_EQ(op->nameAt(2), QStringLiteral("Renamed"));
    EXPECT_EQ(names->getQStringList(), QStringList({"Keyboard", "First", "Second"}));

    // Removing another device keeps the selection by name.
    op->unregisterControllerDevice(&first);
    // The removal publishes the list again, and this is when "Renamed" becomes visible. The
    // selection is looked up by its old text "Second", which is gone, so it falls back to the
    // keyboard at 0.
    EXPECT_EQ(names->getQStringList(), QStringList({"Keyboard", "Renamed"}));
    EXPECT_EQ(op->currentDeviceIndex(), 0); // "Second" is no name any more

    // Selects "Renamed" under its published name. Registering First again puts it at the end,
    // giving Keyboard, Renamed, First, so the selection stays at 1.
    names->setCurrentIdx(1);
    op->registerControllerDevice(&first, AssignmentOperator::MidiDeviceKind, "First");
    EXPECT_EQ(op->currentDeviceIndex(), 1);
    EXPECT_EQ(names->string(), QStringLiteral("Renamed"));

    // Unregistering the selected device selects the first; an unknown one changes nothing.
    op->unregisterControllerDevice(&second);
    EXPECT_EQ(names->getQStringList(), QStringList({"Keyboard", "First"}));
    EXPECT_EQ(op->currentDeviceIndex(), 0);
    // The device is already gone, so this second call finds nothing to remove: Keyboard and First
    // remain.
    op->unregisterControllerDevice(&second);
    EXPECT_EQ(op->deviceCount(), 2);
    // Second went earlier; with First removed too, the operator holds no pointer to a local of
    // this test.
    op->unregisterControllerDevice(&first);
}

TEST_F(DeviceHandler, OperatorWithoutAMapRegistersNothing)
{
    // Made with neither parent nor map, so there is no place to publish a device list; registering
    // and unregistering must both pass without one.
    zem::refptr<AssignmentOperator> op(new AssignmentOperator(nullptr, nullptr));
    TestControllerDevice device(nullptr, 1, "First");
    op->registerControllerDevice(&device, AssignmentOperator::MidiDeviceKind, "First");
    EXPECT_EQ(op->deviceCount(), 0);
    op->unregisterControllerDevice(&device);
    EXPECT_EQ(op->controllerDeviceHandler(), nullptr);
}

} // namespace ControllerDeviceHandlerTest_cpp
