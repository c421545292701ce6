// Learning end to end with the templates the program ships: the GUI writes a target into
// the learner, a controller's note (through the fake MIDI ports, the device host's read
// thread and the handler) or a real key event becomes a button that toggles the target,
// the editor lists it and the exit stores it. And a MIDI learn on the read thread racing
// the editor's clear and list rebuilds on the main thread, built for ThreadSanitizer.
#include "controllers/assignments/AssignmentInfoTranslator.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyPressEvent.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "platform/keys/VirtualKeys.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/MidiPortsRig.h"
#include "tests/controllers/support/ShippedAssignmentFiles.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace LearnEndToEndTest_cpp {

using controllerstest::MidiPortsRig;
using MIA = MIDIInputAssignment;
using KIA = KeyInputAssignment;

const QString kPlay = "/Engine/Deck1/Deck/Play";
const QString kPlay2 = "/Engine/Deck2/Deck/Play";
const QString kLearner = "/Engine/AssignmentLearner/";
const QString kOperator = "/Engine/AssignmentOperator/";
// The learn paths the learner empties when a learn ends.
const char* const kLearnPaths[] = {"LearnPath",
                                   "LearnPathShift",
                                   "LearnPathOutput",
                                   "LearnPathOnlyContValue",
                                   "LearnPathOnlyOnOffValue",
                                   "LearnPathShiftOnlyContValue"};

QDomDocument readDocument(const QString& path)
{
    QDomDocument document;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

class LearnEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ports.rig.makeTwoState(kPlay);
        ports.rig.makeTwoState(kPlay2);
        // What the engine root does with the "AssignmentPath" folder.
        ports.learner->setRootPath(controllerstest::shippedAssignmentFolder());
    }

    /** One controller named name (answering identity requests with answer), found and
        switched on at start-up. */
    void startWith(const std::string& name, std::vector<std::uint8_t> answer = {})
    {
        pad = &ports.addController(name, std::move(answer));
        handler = ports.start();
        handler->init(true);
        device = handler->midiDeviceOfInput(0);
        ASSERT_NE(device, nullptr);
        assignmentOperator = handler->assignmentOperator();
        ASSERT_NE(assignmentOperator, nullptr);
    }

    void write(const QString& path, const QString& text) const
    {
        ports.rig.translator<StringTranslator>(path)->setString(text);
    }
    QString learnText(const char* name) const { return ports.text(kLearner + name); }
    bool playing(const QString& path = kPlay) const { return ports.rig.translator<TwoStateTranslator>(path)->state(); }
    /** Waits for play to be on (or off): the MIDI worker sets it. */
    bool waitForPlay(bool on) const
    {
        return MidiPortsRig::processEventsUntil([&] { return playing() == on; }, 3000);
    }
    void note(int number, bool on, int channel = 0)
    {
        ports.send(pad->source,
                   {std::uint8_t((on ? 0x90 : 0x80) | channel), std::uint8_t(number), std::uint8_t(on ? 100 : 0)});
    }
    /** A press and release of the physical P key, as the window hands them over. */
    void pressP() const { pressKey(Qt::Key_P, 35, QStringLiteral("p")); }
    /** A press and release of the key at the original platform's virtualKey. */
    void pressKey(int key, int virtualKey, const QString& typed = QString()) const
    {
        const unsigned scanCode = platformkeys::nativeScanCodeFromVirtualKey(virtualKey);
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            const QKeyEvent event(type, key, Qt::NoModifier, scanCode, typed.isEmpty() ? 0 : typed.at(0).unicode(), 0,
                                  typed);
            const KeyPressEvent keyEvent = KeyPressEvent::fromQKeyEvent(event);
            handler->handleKeyPressEvent(&keyEvent);
        }
    }
    /** Selects the entry of kind in the editor's device list. */
    void selectInEditor(int kind) const
    {
        for (int i = 0; i < assignmentOperator->deviceCount(); ++i) {
            if (assignmentOperator->kindAt(i) == kind) {
                ports.rig.translator<StringListTranslator>(kOperator + "ControllerDevices")->setCurrentIdx(i);
                return;
            }
        }
        ADD_FAILURE() << "no device of kind " << kind << " in the editor";
    }
    /** The record behind the editor's row, or null. */
    AssignmentInfoTranslator* row(const QString& path) const
    {
        return ports.rig.translator<AssignmentInfoTranslator>(path);
    }
    void expectLearnEnded() const
    {
        for (const char* name : kLearnPaths)
            EXPECT_EQ(learnText(name), QString()) << name;
        EXPECT_EQ(ports.text(kLearner + "LearnActionCurrentId"), "-1");
        EXPECT_FALSE(ports.learner->isLearning());
    }

    /**
        Rounds of a learn onto target(round) that the controller's note 36 answers on the
        read thread while editorStep runs over and over on this one; after each round
        afterRound. Returns how many rounds ended learning.
    */
    int raceLearns(int rounds, const std::function<QString(int)>& target, const std::function<void(int)>& editorStep,
                   const std::function<void(const QString&)>& afterRound)
    {
        int learned = 0;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            const QString path = target(round);
            write(kLearner + "LearnPath", path);
            std::atomic<bool> delivered {false};
            std::thread controller([&] {
                note(36, true);
                note(36, false);
                delivered.store(true);
            });
            do
                editorStep(round);
            while (!delivered.load());
            controller.join();
            if (!ports.learner->isLearning()) {
                ++learned;
                EXPECT_EQ(learnText("LearnPath"), QString());
            }
            afterRound(path);
        }
        write(kLearner + "LearnPath", QString());
        return learned;
    }
    ActionTriggerTranslator* action(const char* name) const
    {
        return ports.rig.translator<ActionTriggerTranslator>(kOperator + name);
    }

    MidiPortsRig ports;
    controllerstest::FakeController* pad = nullptr;
    ControllerDeviceHandler* handler = nullptr;
    MIDIDevice* device = nullptr;
    AssignmentOperator* assignmentOperator = nullptr;
};

TEST_F(LearnEndToEnd, AControllersNoteBecomesAPlayButtonThatTheEditorListsAndTheExitStores)
{
    ASSERT_NO_FATAL_FAILURE(startWith("Pad"));
    selectInEditor(AssignmentOperator::MidiDeviceKind);
    EXPECT_TRUE(ports.children(kOperator + "Assignments").isEmpty());

    write(kLearner + "LearnPath", kPlay);
    ASSERT_TRUE(ports.learner->isLearning());
    note(36, true);
    note(36, false);

    // The note was taken by the learn, not played.
    const QList<MIA*> inputs = device->getInputAssignmentList();
    ASSERT_EQ(inputs.size(), 1);
    MIA* button = inputs.at(0);
    EXPECT_EQ(button->getDestinationPath(), kPlay);
    EXPECT_EQ(button->getAssignmentType(), MIA::Note);
    EXPECT_EQ(button->getMsgIndex(), 36);
    EXPECT_EQ(button->getMsgChannel(), 0);
    EXPECT_EQ(button->getControllerType(), MIA::Button);
    EXPECT_EQ(button->getButtonInteractionType(), MIA::ToggleValues);
    EXPECT_FALSE(playing());
    expectLearnEnded();

    // Every press switches over; the releases do nothing.
    note(36, true);
    ASSERT_TRUE(waitForPlay(true));
    note(36, false);
    note(36, true);
    ASSERT_TRUE(waitForPlay(false));
    note(36, false);
    note(36, true);
    ASSERT_TRUE(waitForPlay(true));

    // The learn had the editor's list rebuilt (on the application's thread): one row under "Engine".
    MidiPortsRig::processEventsUntil([&] { return ports.children(kOperator + "Assignments").size() == 2; }, 3000);
    const QStringList rows = ports.children(kOperator + "Assignments");
    ASSERT_EQ(rows.size(), 2) << rows.join(",").toStdString();
    ASSERT_NE(row(rows.at(0)), nullptr);
    EXPECT_EQ(row(rows.at(0))->path(), "Engine");
    ASSERT_NE(row(rows.at(1)), nullptr);
    EXPECT_EQ(row(rows.at(1))->path(), "Deck1 - Play");
    EXPECT_EQ(row(rows.at(1))->type(), AssignmentOperator::MidiInputRow);
    EXPECT_EQ(row(rows.at(1))->pathToAssignment(), button->getPathToProperty());

    const QString stored = handler->userAssignmentFolder().filePath(
        ControllerDeviceHandler::assignmentFileName(handler->getConnectedMidiDeviceNameList().value(0)));
    handler->prepareExit();
    const QDomNodeList elements = readDocument(stored).elementsByTagName("PellorMIDIInputAssignment");
    ASSERT_EQ(elements.count(), 1) << stored.toStdString();
    const QDomElement element = elements.at(0).toElement();
    EXPECT_EQ(element.attribute("DestinationPath"), kPlay);
    EXPECT_EQ(element.attribute("ControllerType"), "Button");
    EXPECT_EQ(element.attribute("ButtonInteraction"), "ToggleValues");
    EXPECT_EQ(element.attribute("InputType"), "Note");
    EXPECT_EQ(element.attribute("InputIndex1"), "36");
    EXPECT_EQ(element.attribute("InputChannel"), "0");
}

TEST_F(LearnEndToEnd, AKeyBecomesAPlayKeyThatTheEditorListsAndTheExitStores)
{
    ASSERT_NO_FATAL_FAILURE(startWith("Pad"));
    selectInEditor(AssignmentOperator::KeyboardKind);
    write(kLearner + "LearnPath", kPlay);
    pressP();

    KeyboardDevice* keyboard = handler->keyboardDevice();
    const QList<KIA*> keys = keyboard->getInputAssignmentList();
    ASSERT_EQ(keys.size(), 1);
    KIA* key = keys.at(0);
    EXPECT_EQ(key->getDestinationPath(), kPlay);
    EXPECT_TRUE(key->getUseScanCode()) << "the physical key, whatever the layout";
    EXPECT_EQ(key->getAssignmentKey(), 35);
    EXPECT_EQ(key->getKeyInteractionType(), KIA::ToggleValues);
    EXPECT_FALSE(playing()) << "the learned press is taken by the learn";
    expectLearnEnded();
    EXPECT_TRUE(device->getInputAssignmentList().isEmpty()) << "the controller stopped learning too";

    // Each press switches over as the key goes down.
    pressP();
    EXPECT_TRUE(playing());
    pressP();
    EXPECT_FALSE(playing());

    const QStringList rows = ports.children(kOperator + "Assignments");
    ASSERT_EQ(rows.size(), 2) << rows.join(",").toStdString();
    ASSERT_NE(row(rows.at(1)), nullptr);
    EXPECT_EQ(row(rows.at(1))->path(), "Deck1 - Play");
    EXPECT_EQ(row(rows.at(1))->type(), AssignmentOperator::KeyInputRow);

    handler->prepareExit();
    const QDomNodeList elements = readDocument(handler->userAssignmentFolder().filePath("KeyboardAssignments.xml"))
                                      .elementsByTagName("KeyAssignment");
    ASSERT_EQ(elements.count(), 1);
    const QDomElement element = elements.at(0).toElement();
    EXPECT_EQ(element.attribute("DestinationPath"), kPlay);
    EXPECT_EQ(element.attribute("Key"), "35");
    EXPECT_EQ(element.attribute("UseScanCode"), "True");
    EXPECT_EQ(element.attribute("KeyInteraction"), "ToggleValues");
}

TEST_F(LearnEndToEnd, TheLearnerTellsHowEachKeyLearnEndedAndWhichControlAKeyLeft)
{
    ASSERT_NO_FATAL_FAILURE(startWith("Pad"));
    struct Step
    {
        const char* what;
        QString target;
        int key;
        int virtualKey;
        const char* outcome;
        const char* keyText;
        QString movedFrom;
    };
    const Step steps[] = {
        {"P learned for deck 1's play", kPlay, Qt::Key_P, 35, "Learned", "P", QString()},
        {"P taken for deck 2's play", kPlay2, Qt::Key_P, 35, "Learned", "P", kPlay},
        {"Escape learns nothing", kPlay2, Qt::Key_Escape, 53, "Cancelled", "", QString()},
        {"Backspace forgets deck 2's keys", kPlay2, Qt::Key_Backspace, 51, "Forgotten", "", QString()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        write(kLearner + "LearnPath", step.target);
        EXPECT_EQ(learnText("LearnOutcome"), QString()) << "a learn under way shows the last one's end";
        pressKey(step.key, step.virtualKey);
        EXPECT_EQ(learnText("LearnOutcome"), step.outcome);
        EXPECT_EQ(learnText("LearnedTarget"), step.target);
        EXPECT_EQ(learnText("LearnedKey"), step.keyText);
        EXPECT_EQ(learnText("LearnKeyMovedFrom"), step.movedFrom);
        expectLearnEnded();
    }
    EXPECT_TRUE(handler->keyboardDevice()->getInputAssignmentList().isEmpty());
}

TEST_F(LearnEndToEnd, AKeyLearnedToStepAFaderStepsItByATwentiethOfItsTravelAndRepeatsWhileHeld)
{
    const QString pitch = "/Engine/Deck1/Deck/Pitch";
    Property* fader = ports.rig.makeFader(pitch, 0.5f, 0.5f);
    ASSERT_NO_FATAL_FAILURE(startWith("Pad"));
    auto* interaction = ports.rig.translator<IntegerTranslator>(kLearner + "LearnKeyInteraction");
    ASSERT_NE(interaction, nullptr) << "the GUI cannot choose what a learned key does";
    interaction->setValue(KIA::DecValue);
    write(kLearner + "LearnPath", pitch);
    pressP();
    EXPECT_EQ(learnText("LearnOutcome"), "Learned");
    EXPECT_EQ(ports.text(kLearner + "LearnKeyInteraction"), "-1") << "the next learn would step too";

    const QList<KIA*> keys = handler->keyboardDevice()->getInputAssignmentList();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys.at(0)->getKeyInteractionType(), KIA::DecValue);
    EXPECT_TRUE(keys.at(0)->getAutoRepeat());
    EXPECT_FLOAT_EQ(keys.at(0)->getResolution(), 24.0f / 20.0f) << "a step of the fader's own units";
    auto* level = dynamic_cast<NormalizedFloatTranslator*>(fader->translator());
    ASSERT_NE(level, nullptr);
    pressP();
    EXPECT_NEAR(level->value(), 0.45f, 1e-4f);
    pressP();
    EXPECT_NEAR(level->value(), 0.40f, 1e-4f);

    // Held, the key's repeats step on until it is let go.
    const unsigned scanCode = platformkeys::nativeScanCodeFromVirtualKey(35);
    for (const bool repeat : {false, true, true}) {
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, scanCode, 'p', 0, QStringLiteral("p"),
                              repeat);
        const KeyPressEvent keyEvent = KeyPressEvent::fromQKeyEvent(event);
        handler->handleKeyPressEvent(&keyEvent);
    }
    EXPECT_NEAR(level->value(), 0.25f, 1e-4f);
}

TEST_F(LearnEndToEnd, MidiLearnRacingTheEditorsClearAndListRebuilds)
{
    ASSERT_NO_FATAL_FAILURE(startWith("Pad"));
    selectInEditor(AssignmentOperator::MidiDeviceKind);
    ActionTriggerTranslator* clear = action("ClearAssignment");
    ActionTriggerTranslator* newInput = action("NewInputAssignment");
    ASSERT_NE(clear, nullptr);
    ASSERT_NE(newInput, nullptr);

    // The controller's note arrives on the read thread while the editor clears the device,
    // adds inputs (on the learned note's number, as fresh records are) and rebuilds its list.
    const int learned = raceLearns(
        40, [](int round) { return round % 2 == 0 ? kPlay : kPlay2; },
        [&](int) {
            newInput->toggle(true);
            clear->toggle(true);
            newInput->toggle(true);
            assignmentOperator->assignmentsChanged();
            (void)ports.children(kOperator + "Assignments");
        },
        [&](const QString& target) {
            for (MIA* input : device->getInputAssignmentList()) {
                const QString destination = input->getDestinationPath();
                EXPECT_TRUE(destination == target || destination == AssignmentOperator::kUnassignedPath)
                    << destination.toStdString();
            }
        });
    EXPECT_GT(learned, 0) << "some rounds must learn";

    // Afterwards the device and the editor agree again.
    clear->toggle(true);
    EXPECT_TRUE(device->getInputAssignmentList().isEmpty());
    EXPECT_TRUE(ports.children(kOperator + "Assignments").isEmpty());
}

// With the keyboard selected in the editor (as it is at start), a MIDI learn rebuilds the
// editor's list of the keyboard and stops its learning from the read thread, while the
// main thread adds, deletes and presses key assignments.
TEST_F(LearnEndToEnd, MidiLearnRacingKeyboardEditsWhileTheEditorShowsTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(startWith("Pad"));
    selectInEditor(AssignmentOperator::KeyboardKind);
    KeyboardDevice* keyboard = handler->keyboardDevice();
    ASSERT_NE(keyboard, nullptr);
    ActionTriggerTranslator* clear = action("ClearAssignment");
    ActionTriggerTranslator* newInput = action("NewInputAssignment");
    ASSERT_NE(clear, nullptr);
    ASSERT_NE(newInput, nullptr);

    const int learned = raceLearns(
        20, [](int) { return kPlay; },
        [&](int round) {
            newInput->toggle(true);
            KIA* key = keyboard->createInputAssignment(700000 + round);
            key->setDestinationPath(kPlay2);
            key->setAssignmentKey(Qt::Key_Q);
            // By its path: a key learned meanwhile replaces the assignments of its key.
            const QString keyPath = key->getPathToProperty();
            const QKeyEvent event(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, 0, 'q', 0, QStringLiteral("q"));
            const KeyPressEvent keyEvent = KeyPressEvent::fromQKeyEvent(event);
            handler->handleKeyPressEvent(&keyEvent);
            keyboard->deleteAssignment(keyPath);
            clear->toggle(true);
        },
        [](const QString&) {});
    EXPECT_GT(learned, 0) << "some rounds must learn";
    clear->toggle(true);
    EXPECT_TRUE(keyboard->getInputAssignmentList().isEmpty());
    EXPECT_TRUE(ports.children(kOperator + "Assignments").isEmpty());
}

TEST_F(LearnEndToEnd, AKnownControllersLearnedButtonLightsItsLampOnTheChannelItCameFrom)
{
    // The control file names the pad and the note its lamp listens to, but no output control:
    // the lamp's channel is the pad's own.
    ports.writeFile(QStringLiteral("factory/DeviceInfoFiles/Alpha.xml"),
                    "<DeviceInfo><InputMIDIMessage Name=\"Play\" MsgType=\"Note\" Index=\"36\" Channel=\"3\" "
                    "FeedbackIndex=\"40\"/></DeviceInfo>");
    ASSERT_NO_FATAL_FAILURE(startWith("Alpha", controllerstest::alphaAnswer()));
    write(kLearner + "LearnPath", kPlay);
    note(36, true, 3);
    note(36, false, 3);
    ASSERT_EQ(device->getInputAssignmentList().size(), 1);
    const QList<MIDIOutputAssignment*> outputs = device->getOutputAssignmentList();
    ASSERT_EQ(outputs.size(), 1) << "a lamp for the learned button";
    EXPECT_EQ(outputs.at(0)->getSourcePath(), kPlay);
    EXPECT_EQ(outputs.at(0)->getAssignmentIndex(), 40);
    EXPECT_EQ(outputs.at(0)->getAssignmentChannel(), 3);
    expectLearnEnded();

    // Play on: the lamp's note goes on, on channel 3.
    const auto lampOn = [&] {
        for (const auto& bytes : ports.sentTo(pad->destination))
            if (bytes.size() == 3 && bytes[0] == 0x93 && bytes[1] == 40 && bytes[2] > 0)
                return true;
        return false;
    };
    note(36, true, 3);
    ASSERT_TRUE(waitForPlay(true));
    EXPECT_TRUE(MidiPortsRig::processEventsUntil(lampOn, 3000));
}

} // namespace LearnEndToEndTest_cpp
