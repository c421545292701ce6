// A MIDI device's input road with its real worker thread: coalescing and order as the
// assignments see them, messages the buffer refuses, the dispatch tables, edits made by a
// dispatch itself, the beat clock, the action log, teardown with a hung worker, and the
// upkeep of the input assignments.
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/devices/MIDIActionsLog.h"
#include "controllers/devices/MIDIDevice.h"
#include "devices/midi/zemMidiMessage.h"
#include "engine/clock/MidiBeatClockHandler.h"
#include "foundation/state/Property.h"
#include "foundation/thread/WakeUpSignal.h"
#include "foundation/translators/StringTranslator.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace MidiDeviceTest_cpp {

using controllerstest::AssignmentRig;
using MIA = MIDIInputAssignment;

zemMidiMessage cc(int channel, int controller, int value, double time = 0.0)
{
    zemMidiMessage m = zemMidiMessage::createControlChange(channel, controller, value);
    m.setTimestamp(time);
    return m;
}

// Velocity 0 is kept as a note-on, which the device takes as the release: note(0, 40, 0) lets go
// of what note(0, 40, 100) pressed.
zemMidiMessage note(int channel, int number, int velocity)
{
    return zemMidiMessage::createNoteOn(channel, number, velocity);
}

/** One change a destination saw: which one, its value, and on which thread. */
struct Change
{
    QString path;
    float value;
    // Tells a change dispatched by the worker from one made on the thread that filed the message.
    std::thread::id thread;
};

/** Records every change of the destinations it watches, from any thread. */
class ChangeLog : public Property::Observer
{
public:
    // Several properties may share one log. Their changes then stand in a single list in the order
    // they happened, which is what the tests of order compare.
    void watch(Property* property) { property->addObserver(this); }

    void stateChanged(Property* property) override
    {
        // The value is read through the translator, so a property that has none, or one of another
        // kind, is passed over.
        auto* controller = dynamic_cast<ExternalControllerTranslator*>(property->translator());
        if (controller == nullptr)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Changes made while a test is still setting up its destinations are not counted; they
        // begin to count with start().
        if (!m_recording)
            return;
        // Value and thread are copied at the moment of the change, since the next dispatch may
        // already have moved the property when the test gets to look.
        m_changes.push_back(
            {QString::fromStdString(property->path()), controller->value(), std::this_thread::get_id()});
        m_changed.notify_all();
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recording = true;
    }
    // Returns as soon as at least n changes are there, at once if they already are, and false
    // after 20 seconds. It cannot show that no further change follows, so tests that need an exact
    // number sleep a little and then count.
    bool waitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_changes.size() >= n; });
    }
    // Gives a copy made under the lock, so the caller can go through it while the worker keeps
    // adding.
    std::vector<Change> changes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes;
    }
    std::vector<QString> paths() const
    {
        // Goes through changes(), which takes the lock itself. Holding m_mutex here as well would
        // lock it twice on one thread.
        std::vector<QString> out;
        for (const Change& c : changes())
            out.push_back(c.path);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Change> m_changes;
    bool m_recording = false;
};

/**
    Holds the worker inside a dispatch: a change of the gate property made on another
    thread than the test's waits until the gate opens. Whatever the read thread files
    meanwhile waits in the write buffer, as when the worker is busy.
*/
class Gate : public Property::Observer
{
public:
    explicit Gate(Property* property) { property->addObserver(this); }
    void stateChanged(Property*) override
    {
        // The test's own changes must pass. Only the test opens the gate, so it would wait for
        // itself for ever.
        if (std::this_thread::get_id() == m_testThread)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Set and announced before the wait, so waitUntilHeld() returns only when the worker is
        // inside this call. The flag stays set afterwards.
        m_held = true;
        m_changed.notify_all();
        // The wait gives the mutex up, which lets open() in. Once the gate is open the condition
        // holds from the start, so later changes run through without stopping.
        m_changed.wait(lock, [&] { return m_open; });
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_held; });
    }
    // Opens the gate for good; there is no closing it again, so a test can hold the worker once
    // per gate.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Taken when the gate is made, so the gate has to be built on the thread that runs the test,
    // as addGate() does.
    std::thread::id m_testThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_open = false;
};

/** Whether the thread of that kernel task id sleeps, as one waiting for a lock does. */
bool isAsleep(pid_t task)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
    // Task 0 means that the thread has not stored its id yet. A thread that has already ended has
    // no such file, so it counts as not asleep too.
    if (task == 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    // The state follows the command name, which is in parentheses and may hold blanks.
    const QByteArray line = stat.readAll();
    // The last parenthesis is the one that counts, because the name may hold some itself: in "12
    // (a) b) S 1" the state is two characters after the second closing one.
    const int close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line[close + 2] == 'S';
}

/** A beat clock receiver that writes down what it is told. */
class RecordingClockHandler : public MidiBeatClockHandler
{
public:
    // The status is written as its number. The tests see 0 for start, 1 for stop, 2 for continue
    // and 3 when the handler is replaced.
    void midiBeatClockStatus(Status status) override { calls.push_back("status " + std::to_string(int(status))); }
    void midiBeatClock(double time, double) override { calls.push_back("clock " + std::to_string(time)); }
    void setMidiBeatClockSender(MidiBeatClockSender*) override {}
    std::vector<std::string> calls;
};

// The device is made on the first call of device(), so a test can set up properties beforehand.
// Setting m_device to null and calling device() again gives a fresh device with empty tables on
// the same rig, which the tests that loop over cases rely on.
class MidiDevice : public ::testing::Test
{
protected:
    MidiDevice()
    {
        m_rig.registerControlStates();
        m_rig.registerDeckSwitches();
    }

    // The device goes before the members do. They would otherwise be destroyed from the last one
    // up, and the log and the gate would be gone while the worker could still be dispatching into
    // them.
    ~MidiDevice() override { m_device = nullptr; }

    MIDIDevice& device()
    {
        if (!m_device)
            m_device = new MIDIDevice(1, "Test Pads", m_rig.map(), nullptr, nullptr, nullptr, nullptr);
        return *m_device;
    }

    /** A control-change input on controller number of channel 0 driving path (made as a fader). */
    MIA* addControl(int id, int number, const QString& path, MIA::CTRL_TYPE type, int fine = -1)
    {
        // A destination the test has already made keeps its kind and value, such as a deck level
        // from makeDeckFaders(). Only a path without a translator becomes a fader at 0.5.
        if (!m_rig.property(path)->translator())
            m_rig.makeFader(path, 0.5f);
        MIA* a = device().createInputAssignment(id, nullptr, QString());
        a->setDestinationPath(path);
        a->setSoftTakeOver(false);
        a->setControllerType(type);
        a->setInputMessage(MIA::ControlChange, number, fine, 0);
        device().inputAssignmentInputChanged();
        return a;
    }

    /** Controller 1 of channel 0 moves the gate property. */
    void addGate()
    {
        // Identifier 900 and controller 1 are kept for the gate, so tests that use it give their
        // own assignments other numbers.
        addControl(900, 1, "/Engine/Test/Gate", MIA::Fader);
        m_gate = std::make_unique<Gate>(m_rig.property("/Engine/Test/Gate"));
    }

    /** Moves the gate and waits until the worker is held in that dispatch. */
    void holdWorker()
    {
        // The gate's fader starts at 0.5 and 127 takes it to the top, so the property does change
        // and the observer is called. A message that left the value alone would hold nobody.
        device().handleIncomingMidiMessage(nullptr, cc(0, 1, 127));
        ASSERT_TRUE(m_gate->waitUntilHeld());
    }

    float normalised(const QString& path) { return m_rig.controller(path)->value(); }

    AssignmentRig m_rig;
    zem::refptr<MIDIDevice> m_device;
    std::unique_ptr<Gate> m_gate;
    ChangeLog m_log;
};

// ---------------------------------------------------------------------------------------
// The road

TEST_F(MidiDevice, AbsoluteValuesFiledWhileTheWorkerIsBusyArriveAsTheNewestOnly)
{
    // Three values are filed while the worker is held: 10 and 20 are overwritten in the buffer,
    // and one change with the value of 30 is left.
    MIA* fader = addControl(1, 7, "/Engine/Test/Fader", MIA::Fader);
    addGate();
    m_log.watch(m_rig.property("/Engine/Test/Fader"));
    m_log.start();
    holdWorker();
    for (int value : {10, 20, 30})
        device().handleIncomingMidiMessage(nullptr, cc(0, 7, value));
    m_gate->open();
    ASSERT_TRUE(m_log.waitFor(1));
    // One change is already there; the pause gives a second one, which would be wrong, time to
    // arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto changes = m_log.changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FLOAT_EQ(changes[0].value, fader->getValueFromCC(30));
    EXPECT_NE(changes[0].thread, std::this_thread::get_id()) << "the worker dispatches";
}

// Relative steps add up, so none may be dropped, while an absolute value replaces the one before
// it. The fader is filed first here and still has to come out last.
TEST_F(MidiDevice, RelativeMessagesAllArriveInOrderAndBeforeAbsoluteOnes)
{
    addControl(1, 7, "/Engine/Test/Fader", MIA::Fader);
    MIA* jog = addControl(2, 8, "/Engine/Test/Jog", MIA::Relative);
    jog->setJogType(MIA::A);
    addGate();
    // The filing thread chooses the buffer by this table, so the test first makes sure that
    // controller 8 is filed as relative and controller 7 as absolute.
    ASSERT_TRUE(device().isRelative(0, 8));
    ASSERT_FALSE(device().isRelative(0, 7));
    m_log.watch(m_rig.property("/Engine/Test/Fader"));
    m_log.watch(m_rig.property("/Engine/Test/Jog"));
    const float start = normalised("/Engine/Test/Jog");
    m_log.start();
    holdWorker();
    // Two's complement: 3 up, 1 down, 2 up; the absolute value comes first.
    device().handleIncomingMidiMessage(nullptr, cc(0, 7, 100));
    for (int value : {3, 127, 2})
        device().handleIncomingMidiMessage(nullptr, cc(0, 8, value));
    m_gate->open();
    ASSERT_TRUE(m_log.waitFor(4));
    const auto changes = m_log.changes();
    ASSERT_EQ(
        m_log.paths(),
        (std::vector<QString> {"/Engine/Test/Jog", "/Engine/Test/Jog", "/Engine/Test/Jog", "/Engine/Test/Fader"}));
    EXPECT_GT(changes[0].value, start);
    EXPECT_LT(changes[1].value, changes[0].value);
    EXPECT_GT(changes[2].value, changes[1].value);
    // The steps lead to +3, then +2, then +4 from the start, so the third value also has to lie
    // above the first.
    EXPECT_GT(changes[2].value, changes[0].value) << "3 - 1 + 2 steps";
}

// With the worker held, 4095 messages fit into the buffer and the 4096th finds it full. It must
// not be lost, so the filing thread dispatches it itself once it gets the dispatch lock.
TEST_F(MidiDevice, RelativeMessageBeyondTheFifoIsDispatchedOnTheFilingThread)
{
    MIA* jog = addControl(1, 8, "/Engine/Test/Jog", MIA::Relative);
    jog->setJogType(MIA::A);
    jog->setJogSensivity(0.01f);
    addGate();
    m_log.watch(m_rig.property("/Engine/Test/Jog"));
    m_log.start();
    holdWorker();
    // Up and down in turn, so that every message changes the value.
    std::thread::id filer;
    // Both are atomic because the test polls them while the thread runs. The plain filer above is
    // read only after join().
    std::atomic<pid_t> filerTask {0};
    std::atomic<int> handed {0};
    std::thread filing([&] {
        filer = std::this_thread::get_id();
        filerTask = gettid();
        for (int i = 0; i < 4096; ++i) {
            // Counted before the call, so 4096 means that the last message is being handed over.
            // Only together with a sleeping thread does it mean that this message is waiting for
            // the lock.
            handed = i + 1;
            // As jog steps these are +1 and -1, so the value swings between two neighbours and
            // never runs into an end of its range, where a step would change nothing.
            device().handleIncomingMidiMessage(nullptr, cc(0, 8, i % 2 == 0 ? 1 : 127));
        }
    });
    // The 4096th waits for the dispatch lock, which the held worker has: the gate opens only
    // once the filer sleeps there, or the worker could empty the buffer before the filer
    // finds it full.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waiting = handed.load() == 4096 && isAsleep(filerTask.load());
    }
    // The gate is opened and the thread joined before the result is asserted. Returning from the
    // test with the thread still joinable would end the whole program.
    m_gate->open();
    filing.join();
    ASSERT_TRUE(waiting) << "the filer handed " << handed.load() << " messages";
    ASSERT_TRUE(m_log.waitFor(4096));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto changes = m_log.changes();
    // Exactly as many changes as messages: nothing was lost when the buffer ran full, and nothing
    // was dispatched twice.
    EXPECT_EQ(changes.size(), 4096u);
    int onFiler = 0;
    for (const Change& c : changes)
        onFiler += c.thread == filer ? 1 : 0;
    EXPECT_EQ(onFiler, 1);
}

TEST_F(MidiDevice, FilingAllocatesNothing)
{
    addControl(1, 7, "/Engine/Test/Fader", MIA::Fader);
    addControl(2, 8, "/Engine/Test/Jog", MIA::Relative);
    addGate();
    holdWorker();
    // Built before the counting starts. They cover a first absolute value, one that overwrites it,
    // a relative step, a controller nobody listens to and a note nobody listens to.
    const zemMidiMessage messages[] = {cc(0, 7, 1), cc(0, 7, 2), cc(0, 8, 1), cc(3, 9, 1), note(2, 60, 100)};
    AllocationCounter::arm();
    for (const zemMidiMessage& m : messages)
        device().handleIncomingMidiMessage(nullptr, m);
    const auto counts = AllocationCounter::disarm();
    // The worker stays held until the counting has ended, so nothing it does while dispatching
    // falls into the counted stretch.
    m_gate->open();
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

TEST_F(MidiDevice, NotesReachTheirAssignmentsAndOtherKindsNone)
{
    m_rig.makeFader("/Engine/Test/Range", 0.25f);
    m_rig.makeTwoState("/Engine/Test/Hold");
    MIA* range = device().createInputAssignment(1, nullptr, QString());
    range->setDestinationPath("/Engine/Test/Range");
    range->setControllerType(MIA::Fader);
    range->setSoftTakeOver(false);
    range->setInputMessage(MIA::NoteRange, 60, -1, -1);
    // Three notes from 60 up, which makes 60, 61 and 62.
    range->setNoteRange(3);
    MIA* hold = device().createInputAssignment(2, nullptr, QString());
    hold->setDestinationPath("/Engine/Test/Hold");
    hold->setControllerType(MIA::Button);
    hold->setButtonInteractionType(MIA::HoldAction);
    hold->setInputMessage(MIA::Note, 40, -1, -1);
    device().inputAssignmentInputChanged();
    m_log.watch(m_rig.property("/Engine/Test/Range"));
    m_log.watch(m_rig.property("/Engine/Test/Hold"));
    m_log.start();

    device().handleIncomingMidiMessage(nullptr, note(0, 40, 100));
    // Aftertouch on the very note the button listens to, and a program change, must both do
    // nothing. The total of five changes at the end would show it if they did.
    device().handleIncomingMidiMessage(nullptr, zemMidiMessage::createAftertouchChange(0, 40, 10));
    device().handleIncomingMidiMessage(nullptr, zemMidiMessage::createProgramChange(0, 3));
    ASSERT_TRUE(m_log.waitFor(1));
    // A note-on with velocity 0 is the release.
    device().handleIncomingMidiMessage(nullptr, note(0, 40, 0));
    ASSERT_TRUE(m_log.waitFor(2));
    // Each note waits for its change before the next is filed: notes filed while the worker
    // is busy would arrive as the newest only. 59 and 63 lie outside the range.
    const std::pair<int, std::size_t> notes[] = {{59, 2}, {60, 3}, {61, 4}, {62, 5}, {63, 5}};
    // The second number is the count of changes expected after the note. For 59 and 63 it stays
    // where it was, so waitFor() returns at once and only the final count can reveal a stray
    // change.
    for (const auto& n : notes) {
        device().handleIncomingMidiMessage(nullptr, note(0, n.first, 100));
        ASSERT_TRUE(m_log.waitFor(n.second)) << "note " << n.first;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto changes = m_log.changes();
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].path, "/Engine/Test/Hold");
    EXPECT_EQ(changes[0].value, 1.0f);
    EXPECT_EQ(changes[1].value, 0.0f);
    // A note's place in the range becomes the value: (60 - 60) / 2 = 0, (61 - 60) / 2 = 0.5 and
    // (62 - 60) / 2 = 1.
    EXPECT_FLOAT_EQ(changes[2].value, 0.0f);
    EXPECT_FLOAT_EQ(changes[3].value, 0.5f);
    EXPECT_FLOAT_EQ(changes[4].value, 1.0f);
}

TEST_F(MidiDevice, MessagesWhileIncomingMidiIsOffAreDropped)
{
    addControl(1, 7, "/Engine/Test/Fader", MIA::Fader);
    m_log.watch(m_rig.property("/Engine/Test/Fader"));
    m_log.start();
    // The call returns the state that held before it: true here, as input was on, and false when
    // it is switched on again below.
    EXPECT_TRUE(device().setIncomingMIDIActive(false));
    device().handleIncomingMidiMessage(nullptr, cc(0, 7, 10));
    zemMidiMessage drained = cc(0, 7, 20);
    // The dispatch step is called directly here, on the test's thread. It refuses the message as
    // well, so one already taken from the buffer has no effect once input is off.
    device().processBufferedMIDIMessage(&drained);
    EXPECT_FALSE(device().setIncomingMIDIActive(true));
    device().handleIncomingMidiMessage(nullptr, cc(0, 7, 30));
    ASSERT_TRUE(m_log.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(m_log.changes().size(), 1u);
    EXPECT_FLOAT_EQ(m_log.changes()[0].value, device().getInputAssignmentList()[0]->getValueFromCC(30));
}

struct TableCase
{
    const char* name;
    MIA::MIDI_ASSIGNMENT_TYPE type;
    int index;
    int fine;
    int noteRange;
    MIA::CTRL_TYPE controller;
    int channel;
    // Every number from 0 to 127 at which the assignment has to be listed, in rising order. An
    // empty list means that it must appear nowhere.
    std::vector<int> controlChangeEntries;
    std::vector<int> noteEntries;
    std::vector<std::pair<int, int>> relative; // (channel, controller); -1 the pitch wheel
};

// Each case gives one assignment an input and then asks the device about every number, so an entry
// in a wrong place fails just as a missing one does.
TEST_F(MidiDevice, TablesListEachInputAtItsNumbers)
{
    const std::vector<TableCase> cases = {
        {"cc without fine", MIA::ControlChange, 7, -1, 12, MIA::Fader, 0, {7}, {}, {}},
        {"fine index 255 is no controller", MIA::ControlChange, 7, 255, 12, MIA::Fader, 0, {7}, {}, {}},
        {"fine index 40", MIA::ControlChange, 7, 40, 12, MIA::Fader, 0, {7, 40}, {}, {}},
        {"relative on channel 3", MIA::ControlChange, 9, 41, 12, MIA::Relative, 3, {9, 41}, {}, {{3, 9}, {3, 41}}},
        {"controller 200 has no entry", MIA::ControlChange, 200, -1, 12, MIA::Fader, 0, {}, {}, {}},
        {"note range 60 + 3", MIA::NoteRange, 60, -1, 3, MIA::Fader, 0, {}, {60, 61, 62}, {}},
        {"note range clipped at 127", MIA::NoteRange, 125, -1, 12, MIA::Fader, 0, {}, {125, 126, 127}, {}},
        {"note 130 has no entry", MIA::Note, 130, -1, 12, MIA::Button, 0, {}, {}, {}},
        {"relative pitch wheel, any channel", MIA::PitchWheel, 0, -1, 12, MIA::Relative, -1, {}, {}, {}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_device = nullptr;
        MIA* a = device().createInputAssignment(1, nullptr, QString());
        a->setControllerType(c.controller);
        a->setNoteRange(c.noteRange);
        a->setInputMessage(c.type, c.index, c.fine, c.channel);
        device().inputAssignmentInputChanged();
        std::vector<int> ccEntries, noteEntries;
        for (int n = 0; n < 128; ++n) {
            // The number is noted once for each entry found, so an assignment listed twice at one
            // place shows up as a repeated number.
            for (MIA* listed : device().controlChangeListeners(n)) {
                EXPECT_EQ(listed, a);
                ccEntries.push_back(n);
            }
            for (MIA* listed : device().noteListeners(n)) {
                EXPECT_EQ(listed, a);
                noteEntries.push_back(n);
            }
        }
        EXPECT_EQ(ccEntries, c.controlChangeEntries);
        EXPECT_EQ(noteEntries, c.noteEntries);
        std::vector<std::pair<int, int>> relative;
        // Pairs are gathered by channel first and then by number from -1 up, so the expected pairs
        // have to stand in that order, such as {3, 9} before {3, 41}.
        for (int channel = 0; channel < 16; ++channel)
            for (int n = -1; n < 128; ++n)
                if (device().isRelative(channel, n))
                    relative.emplace_back(channel, n);
        // An input on any channel is entered for each of the 16 channels. Writing out 16 equal
        // pairs would add nothing, so only their number is compared.
        if (c.type == MIA::PitchWheel) {
            EXPECT_EQ(device().pitchWheelListeners(), MIDIDevice::InputAssignmentList {a});
            EXPECT_EQ(relative.size(), 16u) << "every channel's pitch wheel";
        } else {
            EXPECT_EQ(relative, c.relative);
        }
    }
}

// After addControl() the tables are not asked to rebuild: a change of the controller type alone
// has to move the control to the relative side and back.
TEST_F(MidiDevice, SwitchingToRelativeFilesTheControlApart)
{
    MIA* a = addControl(1, 8, "/Engine/Test/Jog", MIA::Fader);
    EXPECT_FALSE(device().isRelative(0, 8));
    a->setControllerType(MIA::Relative);
    EXPECT_TRUE(device().isRelative(0, 8));
    a->setControllerType(MIA::Button);
    EXPECT_FALSE(device().isRelative(0, 8));
}

// A dispatch whose change leads back to edits of the same device: the conditions of an
// assignment and the input of another are rebuilt on the dispatching thread itself.
class EditingObserver : public Property::Observer
{
public:
    void stateChanged(Property*) override
    {
        // Edits are made only inside a dispatch on the worker. Changes the test makes itself, and
        // any that come before the pointers are set, are passed over.
        if (std::this_thread::get_id() == m_testThread || shift == nullptr)
            return;
        shift->setConditionState("Shift", "Released");
        moved->setMsgIndex(21);
        // Set last, so when the test sees it both edits are complete and the tables can be
        // compared.
        edited = true;
    }
    std::thread::id m_testThread = std::this_thread::get_id();
    MIA* shift = nullptr;
    MIA* moved = nullptr;
    std::atomic<bool> edited {false};
};

TEST_F(MidiDevice, EditsMadeByADispatchDoNotDeadlockAndTakeEffectAfterIt)
{
    MIA* trigger = addControl(1, 7, "/Engine/Test/Trigger", MIA::Fader);
    MIA* shifted = addControl(2, 8, "/Engine/Test/Shifted", MIA::Fader);
    shifted->addCondition("Shift");
    // Shift is not pressed in this test, so controller 8 is blocked at first. Only the worker's
    // change of the condition to Released lets it through.
    shifted->setConditionState("Shift", "Pressed");
    MIA* moved = addControl(3, 20, "/Engine/Test/Moved", MIA::Fader);
    Q_UNUSED(trigger)
    EditingObserver editor;
    editor.shift = shifted;
    editor.moved = moved;
    m_rig.property("/Engine/Test/Trigger")->addObserver(&editor);
    m_log.watch(m_rig.property("/Engine/Test/Shifted"));
    m_log.watch(m_rig.property("/Engine/Test/Moved"));
    m_log.start();

    device().handleIncomingMidiMessage(nullptr, cc(0, 7, 100));
    for (int i = 0; i < 2000 && !editor.edited; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(editor.edited);
    // The edit took the assignment off controller 20 and put it on 21. It must be in the new list
    // and gone from the old one.
    EXPECT_EQ(device().controlChangeListeners(21), MIDIDevice::InputAssignmentList {moved});
    EXPECT_TRUE(device().controlChangeListeners(20).isEmpty());

    // Shift is released: the rebuilt condition lets controller 8 through.
    device().handleIncomingMidiMessage(nullptr, cc(0, 8, 127));
    device().handleIncomingMidiMessage(nullptr, cc(0, 21, 127));
    ASSERT_TRUE(m_log.waitFor(2));
    EXPECT_EQ(m_log.paths(), (std::vector<QString> {"/Engine/Test/Shifted", "/Engine/Test/Moved"}));
    // The observer is a local of this test while the property belongs to the rig, so it is taken
    // off before it goes out of scope.
    m_rig.property("/Engine/Test/Trigger")->removeObserver(&editor);
}

TEST_F(MidiDevice, ADispatchThatMovesAControlStateOrADeckSwitchGoesOnAndTheNextMessageSeesIt)
{
    auto button = [&](int id, int number, const QString& path, MIA::BUT_INTERACTTION interaction) {
        MIA* a = device().createInputAssignment(id, nullptr, QString());
        a->setDestinationPath(path);
        a->setControllerType(MIA::Button);
        a->setButtonInteractionType(interaction);
        a->setInputMessage(MIA::Note, number, -1, -1);
        return a;
    };
    button(1, 5, "/Engine/ControlStates/Shift", MIA::HoldAction);
    // The value 1 stands for the last entry of the deck switch, index 3, which is deck 4.
    button(2, 6, controllerstest::kDeckSwitchLeftPath, MIA::SetToValue)->setButtonValue1(1.0f);
    MIA* shifted = addControl(3, 8, "/Engine/Test/Shifted", MIA::Fader);
    shifted->addCondition("Shift");
    shifted->setConditionState("Shift", "Pressed");
    m_rig.makeDeckFaders("/Engine/Deck%1/Test/Level", 0.5f);
    MIA* level = addControl(4, 9, "/Engine/Deck1/Test/Level", MIA::Fader);
    // The destination names deck 1, but with this setting the fader follows the left deck switch,
    // so its messages go to whichever deck that switch shows.
    level->setAutoDeckSwitch(1);
    m_log.watch(m_rig.property("/Engine/Test/Shifted"));
    m_log.watch(m_rig.property("/Engine/Deck4/Test/Level"));
    m_log.start();
    auto* shift = m_rig.translator<StringListTranslator>("/Engine/ControlStates/Shift");
    auto* deckSwitch = m_rig.translator<StringListTranslator>(controllerstest::kDeckSwitchLeftPath);
    // Polls for about 20 seconds at most and then asks once more, so the result is the state at
    // the end. It serves for properties that the log does not watch.
    auto waitUntil = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };

    device().handleIncomingMidiMessage(nullptr, note(0, 5, 127));
    // The next message depends on the state this one sets, so the test waits for Shift before it
    // sends controller 8.
    ASSERT_TRUE(waitUntil([&] { return shift->currentIdx() == 1; })) << "Shift pressed by the worker";
    device().handleIncomingMidiMessage(nullptr, cc(0, 8, 127));
    ASSERT_TRUE(m_log.waitFor(1));
    device().handleIncomingMidiMessage(nullptr, note(0, 6, 127));
    ASSERT_TRUE(waitUntil([&] { return deckSwitch->currentIdx() == 3; })) << "left deck switch on deck 4";
    device().handleIncomingMidiMessage(nullptr, cc(0, 9, 127));
    auto* deck4 = m_rig.controller("/Engine/Deck4/Test/Level");
    ASSERT_TRUE(waitUntil([&] { return deck4->value() == 1.0f; })) << "the fader follows the switch to deck 4";
    EXPECT_EQ(m_log.paths().front(), "/Engine/Test/Shifted");
    EXPECT_FLOAT_EQ(normalised("/Engine/Deck2/Test/Level"), 0.5f) << "the deck the switch showed before";
}

struct SourceCase
{
    const char* name;
    MIA::CTRL_TYPE type;
    bool softTakeOver;
    float rangeMin;
    float rangeMax;
    bool synchronizing;
    bool moves;
};

// The fader is at 0.9 and the control sends 10, about 0.08. Within a range of 0 to 1 the control
// can still be moved up to 0.9, so it waits; within 0.2 to 0.6 it never gets there, so it takes
// over at once.
TEST_F(MidiDevice, AFaderOfTheDeviceTakesOverAtOnceOnlyWhereItCannotMeetTheValue)
{
    const std::vector<SourceCase> cases = {
        {"soft fader, value within reach: waits", MIA::Fader, true, 0.0f, 1.0f, false, false},
        {"soft fader, value outside its range", MIA::Fader, true, 0.2f, 0.6f, false, true},
        {"soft fader while the device synchronises", MIA::Fader, true, 0.0f, 1.0f, true, true},
        {"soft multi button: a plain change", MIA::MultiButton, true, 0.0f, 1.0f, false, true},
        {"fader without soft take-over", MIA::Fader, false, 0.0f, 1.0f, false, true},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_device = nullptr;
        // Puts the destination back to 0.9 for every case, since the case before may have moved
        // it.
        m_rig.makeFader("/Engine/Test/Soft", 0.9f);
        // Numbers from 2 up name soft take-over sources.
        MIA* a = device().createInputAssignment(12, nullptr, QString());
        a->setDestinationPath("/Engine/Test/Soft");
        a->setControllerType(c.type);
        a->setSoftTakeOver(c.softTakeOver);
        a->setRangeMin(c.rangeMin);
        a->setRangeMax(c.rangeMax);
        a->setInputMessage(MIA::ControlChange, 7, -1, 0);
        device().inputAssignmentInputChanged();
        if (c.synchronizing)
            device().synchronize(false);
        EXPECT_EQ(device().isSyncronizing(), c.synchronizing);
        zemMidiMessage m = cc(0, 7, 10);
        // Dispatched directly on the test's thread, so the result stands when the call returns and
        // nothing has to be waited for.
        device().processBufferedMIDIMessage(&m);
        // The control's value is spread over the range: for 0.2 to 0.6 and a message value of 10
        // this is 0.2 + 0.4 * 0.0787, about 0.231.
        const float target = c.rangeMin + (c.rangeMax - c.rangeMin) * a->getValueFromCC(10);
        EXPECT_FLOAT_EQ(normalised("/Engine/Test/Soft"), c.moves ? target : 0.9f);
    }
}

// ---------------------------------------------------------------------------------------
// System messages

TEST_F(MidiDevice, BeatClockGoesToItsHandlerAndReplacingItSaysSo)
{
    zem::refptr<RecordingClockHandler> first(new RecordingClockHandler);
    zem::refptr<RecordingClockHandler> second(new RecordingClockHandler);
    device().setMidiBeatClockHandler(first.get());
    zemMidiMessage clock = zemMidiMessage::createMidiClock();
    clock.setTimestamp(2.5);
    for (const zemMidiMessage& m : {clock, zemMidiMessage::createMidiStart(), zemMidiMessage::createMidiStop(),
                                    zemMidiMessage::createMidiContinue()})
        device().handleIncomingMidiMessage(nullptr, m);
    // Read straight after filing, without a wait: clock messages have to reach the handler in the
    // filing call itself and not by way of the worker.
    EXPECT_EQ(first->calls,
              (std::vector<std::string> {"clock " + std::to_string(2.5), "status 0", "status 1", "status 2"}));

    // The outgoing handler is told with status 3 that it has been replaced. Setting none at all
    // counts as replacing, as the second handler shows.
    device().setMidiBeatClockHandler(second.get());
    EXPECT_EQ(first->calls.back(), "status 3");
    device().setMidiBeatClockHandler(nullptr);
    EXPECT_EQ(second->calls, std::vector<std::string> {"status 3"});
}

TEST_F(MidiDevice, SysExSignalsTheAnswerEventAlsoWithAClockHandler)
{
    zem::refptr<RecordingClockHandler> clock(new RecordingClockHandler);
    device().setMidiBeatClockHandler(clock.get());
    unsigned char payload[] = {0x7E, 0x00, 0x06, 0x02};
    // Cleared first, so that the wait below can succeed only through the message filed after it.
    device().answerEvent()->clear();
    device().handleIncomingMidiMessage(nullptr, zemMidiMessage::createSysEx(payload, sizeof payload));
    EXPECT_TRUE(device().answerEvent()->wait(1000LL * 1000 * 1000));
    EXPECT_TRUE(clock->calls.empty());
}

// ---------------------------------------------------------------------------------------
// Action log

class MidiDeviceLog : public MidiDevice
{
protected:
    // Has to be called before the device is made, which is why the tests drop the old device and
    // call device() anew after it.
    void setLogConstant(const char* value)
    {
        m_rig.property("/Engine/Locations/LogPath")
            ->replace(StringTranslator::createInitialState(m_folder.path().toStdString(), false), true);
        m_rig.property("/Constants/WriteMIDIActionsLog")
            ->replace(StringTranslator::createInitialState(value, false), true);
    }
    QString logPath() const { return QDir(m_folder.path()).filePath(MIDIActionsLog::kFileName); }
    // Gives an empty text also when there is no file or it cannot be opened, so a missing log
    // fails the comparison with expected lines.
    QByteArray logText() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_folder {QDir::tempPath() + "/zorvane-midi-log-XXXXXX"};
};

TEST_F(MidiDeviceLog, OnlyOneOrTrueOpensTheLog)
{
    // The refused values come first, while the folder is still empty. Once a device has opened the
    // log the file stays, and its absence could no longer be checked. "True" with a capital is
    // among the refused.
    for (const char* value : {"0", "True", "", "yes"}) {
        SCOPED_TRACE(value);
        setLogConstant(value);
        m_device = nullptr;
        EXPECT_FALSE(device().hasActionLog());
        EXPECT_FALSE(QFile::exists(logPath()));
    }
    for (const char* value : {"1", "true"}) {
        SCOPED_TRACE(value);
        setLogConstant(value);
        m_device = nullptr;
        EXPECT_TRUE(device().hasActionLog());
        EXPECT_TRUE(QFile::exists(logPath()));
    }
}

TEST_F(MidiDeviceLog, DevicesShareOneLogStartedOncePerRun)
{
    {
        // The inner block closes the file before a device opens it, so the old line is really on
        // disk and its absence later shows that the log was started afresh.
        QFile old(logPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("from an earlier run\n");
    }
    setLogConstant("1");
    m_rig.makeDeckTwoStates("/Engine/Deck%1/Deck/Play");
    MIA* play = device().createInputAssignment(1, nullptr, QString());
    play->setDestinationPath("/Engine/Deck1/Deck/Play");
    play->setControllerType(MIA::Button);
    play->setButtonInteractionType(MIA::TriggerAction);
    play->setInputMessage(MIA::Note, 10, -1, -1);
    device().inputAssignmentInputChanged();
    zem::refptr<MIDIDevice> second(new MIDIDevice(2, "Second", m_rig.map(), nullptr, nullptr, nullptr, nullptr));
    second->writeTextToFile("second device");

    zemMidiMessage press = note(0, 10, 127);
    device().processBufferedMIDIMessage(&press);
    // Both devices are let go before the file is read, so that what they wrote has reached it.
    second = nullptr;
    m_device = nullptr;
    EXPECT_EQ(logText(), QByteArray("second device\nMIDIAction: /Engine/Deck1/Deck/Play : 1\n"));

    // A device later in the same run appends.
    device().writeTextToFile("later");
    // The log outlives the devices that used it: the third one adds its line after the first two
    // and does not start the file again.
    m_device = nullptr;
    EXPECT_EQ(logText(), QByteArray("second device\nMIDIAction: /Engine/Deck1/Deck/Play : 1\nlater\n"));
}

TEST_F(MidiDeviceLog, ButtonsAndSwitchesWriteTheirActionsFadersNot)
{
    setLogConstant("true");
    m_rig.makeTwoState("/Engine/Test/Switch");
    m_rig.makeTwoState("/Engine/Test/Button");
    m_rig.makeFader("/Engine/Test/Fader", 0.5f);
    auto make = [&](int id, const QString& path, MIA::CTRL_TYPE type, MIA::MIDI_ASSIGNMENT_TYPE kind, int number) {
        MIA* a = device().createInputAssignment(id, nullptr, QString());
        a->setDestinationPath(path);
        a->setControllerType(type);
        a->setSoftTakeOver(false);
        a->setInputMessage(kind, number, -1, -1);
        return a;
    };
    make(1, "/Engine/Test/Button", MIA::Button, MIA::Note, 10)->setButtonInteractionType(MIA::HoldAction);
    make(2, "/Engine/Test/Switch", MIA::OnOffSwitch, MIA::ControlChange, 11);
    make(3, "/Engine/Test/Fader", MIA::Fader, MIA::ControlChange, 12);
    device().inputAssignmentInputChanged();
    // The loop takes each message as a copy because the dispatch wants a pointer it may write
    // through.
    for (zemMidiMessage m : {note(0, 10, 100), note(0, 10, 0), cc(0, 11, 64), cc(0, 12, 64)})
        device().processBufferedMIDIMessage(&m);
    m_device = nullptr;
    // The button writes its press and its release, the switch writes 64 / 127 = 0.503937, and the
    // fader writes nothing although its message was dispatched too.
    EXPECT_EQ(logText(),
              QByteArray("MIDIAction: /Engine/Test/Button : 1\n"
                         "MIDIAction: /Engine/Test/Button : 0\n"
                         "MIDIAction: /Engine/Test/Switch : 0.503937\n"));
}

// ---------------------------------------------------------------------------------------
// Teardown

TEST_F(MidiDevice, AWorkerThatDoesNotStopIsLetGoWithoutThrowing)
{
    addControl(1, 7, "/Engine/Test/Fader", MIA::Fader);
    addGate();
    holdWorker();
    device().setIncomingMIDIActive(false);
    // The timeout belongs to the class and not to one device. It is shortened so that the teardown
    // of the held worker gives up after 100 ms, and it is put back below so that later tests have
    // the usual one.
    MIDIDevice::setWorkerStopTimeoutMs(100);
    {
        LogCapture log;
        // The worker sits in the gate and cannot end, so the destructor has to give up waiting,
        // log one message and return without throwing.
        EXPECT_NO_THROW(m_device = nullptr);
        EXPECT_EQ(log.count("virtual MIDIDevice::~MIDIDevice() Failed to stop MIDIWorkerThread"), 1)
            << log.messages().join('\n').toStdString();
    }
    MIDIDevice::setWorkerStopTimeoutMs(MIDIDevice::kWorkerStopTimeoutMs);
    // The call returns how many of the workers let go are still running. This one is still in the
    // gate, so it must not be reclaimed yet.
    EXPECT_EQ(MIDIDevice::reclaimLetGoRoads(), 1) << "still held";
    m_gate->open();
    int running = 1;
    // Waits until the worker has left the gate and has been reclaimed. It still uses the gate and
    // the rig, so both have to live until then.
    for (int i = 0; i < 2000 && running > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running = MIDIDevice::reclaimLetGoRoads();
    }
    EXPECT_EQ(running, 0);
}

// ---------------------------------------------------------------------------------------
// Upkeep

TEST_F(MidiDevice, DeleteAssignmentFindsItByItsOwnPath)
{
    MIA* a = addControl(1, 7, "/Engine/Test/Fader", MIA::Fader);
    MIA* b = addControl(2, 8, "/Engine/Test/Other", MIA::Fader);
    // The path is made of the device's number and the assignment's own: device 1 with assignments
    // 1 and 2. Number 3 and the empty path match nothing and leave the list as it was.
    EXPECT_FALSE(device().deleteAssignment("/Engine/Device1/Assignment3"));
    EXPECT_FALSE(device().deleteAssignment(""));
    EXPECT_EQ(device().getInputAssignmentList(), (MIDIDevice::InputAssignmentList {a, b}));
    EXPECT_TRUE(device().deleteAssignment("/Engine/Device1/Assignment1"));
    EXPECT_EQ(device().getInputAssignmentList(), MIDIDevice::InputAssignmentList {b});
    EXPECT_TRUE(device().controlChangeListeners(7).isEmpty());
    EXPECT_FALSE(m_rig.property("/Engine/Device1/Assignment1")->translator()) << "its record is unset";
    EXPECT_TRUE(device().getOutputAssignmentList().isEmpty());
}

TEST_F(MidiDevice, DeleteAllAssignmentsKeepsSnapshotsUnlessAll)
{
    MIA* plain = addControl(1, 7, "/Engine/Test/Fader", MIA::Fader);
    MIA* snapshot = addControl(2, 8, "/Engine/Test/Snap", MIA::Button);
    // This flag is what makes an assignment a snapshot, as the next line confirms; its type and
    // destination play no part in that.
    snapshot->setTellExpression(true);
    ASSERT_TRUE(snapshot->isSnapshotAssignment());
    Q_UNUSED(plain)
    device().deleteAllAssignments(false);
    EXPECT_EQ(device().getInputAssignmentList(), MIDIDevice::InputAssignmentList {snapshot});
    EXPECT_TRUE(device().controlChangeListeners(7).isEmpty());
    // Deleting must leave the input switched on, or the device would stay deaf to the assignments
    // that remain.
    EXPECT_TRUE(device().incomingMIDIActive());
    device().deleteAllAssignments(true);
    EXPECT_TRUE(device().getInputAssignmentList().isEmpty());
    EXPECT_TRUE(device().controlChangeListeners(8).isEmpty());
}

struct SameSourceCase
{
    const char* name;
    int mode;
    // Which of: 0 same cc other channel-any, 1 same cc equal conditions, 2 snapshot equal
    // conditions, 3 snapshot other conditions, 4 other conditions, 5 other channel,
    // 6 other controller, 7 a note, survive.
    std::vector<int> survivors;
};

// The reference listens to controller 7 on channel 2 with Shift pressed. Each case makes it and
// the same eight others anew, deletes by one mode and compares which of the eight are left.
TEST_F(MidiDevice, SameSourceModesRemoveWhatTheyShould)
{
    const std::vector<SameSourceCase> cases = {
        {"0: every other of the same message", 0, {5, 6, 7}},
        {"1: equal conditions", 1, {0, 3, 4, 5, 6, 7}},
        {"2: ordinary ones and snapshots with equal conditions", 2, {3, 5, 6, 7}},
        {"3: snapshots with equal conditions", 3, {0, 1, 3, 4, 5, 6, 7}},
        {"4: none", 4, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const SameSourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_device = nullptr;
        m_rig.makeFader("/Engine/Test/Fader", 0.5f);
        int id = 1;
        auto make = [&](MIA::MIDI_ASSIGNMENT_TYPE type, int index, int channel, const char* shift, bool snapshot) {
            MIA* a = device().createInputAssignment(id++, nullptr, QString());
            a->setDestinationPath("/Engine/Test/Fader");
            a->setInputMessage(type, index, -1, channel);
            if (shift != nullptr) {
                a->addCondition("Shift");
                a->setConditionState("Shift", shift);
            }
            if (snapshot)
                a->setTellExpression(true);
            return a;
        };
        MIA* reference = make(MIA::ControlChange, 7, 2, "Pressed", false);
        // The braces fix the order in which the calls run, so the identifiers and the indexes in
        // the survivor lists match from case to case.
        const std::vector<MIA*> others = {
            make(MIA::ControlChange, 7, -1, nullptr, false),   make(MIA::ControlChange, 7, 2, "Pressed", false),
            make(MIA::ControlChange, 7, 2, "Pressed", true),   make(MIA::ControlChange, 7, 2, "Released", true),
            make(MIA::ControlChange, 7, 2, "Released", false), make(MIA::ControlChange, 7, 3, "Pressed", false),
            make(MIA::ControlChange, 8, 2, "Pressed", false),  make(MIA::Note, 7, 2, "Pressed", false),
        };
        device().inputAssignmentInputChanged();
        device().deleteAssignmentsWithSameSource(reference, c.mode);
        const auto left = device().getInputAssignmentList();
        EXPECT_TRUE(left.contains(reference));
        std::vector<int> survivors;
        for (int i = 0; i < int(others.size()); ++i)
            if (left.contains(others[std::size_t(i)]))
                survivors.push_back(i);
        EXPECT_EQ(survivors, c.survivors);
        // The others 0 to 5 are on controller 7, number 6 is on controller 8 and number 7 is a
        // note. In mode 0 only number 5 is left of the first six, so with the reference the list
        // has 2 entries.
        const auto onSeven = std::count_if(survivors.begin(), survivors.end(), [](int i) { return i <= 5; });
        EXPECT_EQ(device().controlChangeListeners(7).size(), 1 + int(onSeven)) << "the tables follow";
    }
}

TEST_F(MidiDevice, SameSourceNoteRangesOverlapNotes)
{
    m_rig.makeFader("/Engine/Test/Fader", 0.5f);
    auto make = [&](int id, MIA::MIDI_ASSIGNMENT_TYPE type, int index, int range) {
        MIA* a = device().createInputAssignment(id, nullptr, QString());
        a->setNoteRange(range);
        a->setInputMessage(type, index, -1, -1);
        return a;
    };
    MIA* reference = make(1, MIA::NoteRange, 60, 4); // 60..63
    MIA* inside = make(2, MIA::Note, 63, 12);
    MIA* below = make(3, MIA::Note, 59, 12);
    MIA* overlapping = make(4, MIA::NoteRange, 50, 11); // 50..60
    MIA* apart = make(5, MIA::NoteRange, 64, 3);
    // Note 63 is the last of 60 to 63, and 50 with 11 notes ends at 60, so both touch the
    // reference and go. Note 59 ends just before it and the range from 64 starts just after it, so
    // both stay.
    device().deleteAssignmentsWithSameSource(reference, 0);
    EXPECT_EQ(device().getInputAssignmentList(), (MIDIDevice::InputAssignmentList {reference, below, apart}));
    Q_UNUSED(inside)
    Q_UNUSED(overlapping)
}

TEST_F(MidiDevice, HostileNoteRangesFromAMappingFileAreClampedAndStillMapNotes)
{
    // Whatever number a mapping file names, the device lists the notes without wrapping round.
    m_rig.makeFader("/Engine/Test/Fader", 0.5f);
    struct Case
    {
        const char* index;
        const char* noteRange;
        // The length the assignment must report after loading: at least 1 and at most 128. Text
        // that is not a whole number within the range of an int, such as 1e9 or 99999999999, ends
        // up as 1.
        int clamped;
        std::vector<int> notes; // of 0, 60, 61, 127 the ones listed
    };
    const Case cases[] = {
        {"60", "2147483647", 128, {60, 61, 127}},
        {"60", "1000000000", 128, {60, 61, 127}},
        {"60", "128", 128, {60, 61, 127}},
        {"60", "2", 2, {60, 61}},
        {"60", "0", 1, {60}},
        {"60", "-1", 1, {60}},
        {"60", "-2147483648", 1, {60}},
        {"60", "1e9", 1, {60}},
        {"60", "99999999999", 1, {60}},
        {"2147483647", "12", 12, {}},
        {"2147483647", "2147483647", 128, {}},
        {"-2147483648", "2147483647", 128, {}},
        {"-2147483648", "-2147483648", 1, {}},
    };
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("index ") + c.index + ", range " + c.noteRange);
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString(R"(<PellorMIDIInputAssignment DestinationPath="/Engine/Test/Fader"
            ControllerType="MultiButton" InputType="NoteRange" InputIndex1="%1" NoteRange="%2"/>)")
                                       .arg(c.index, c.noteRange)));
        MIA* a = device().createInputAssignment(id++, nullptr, QString());
        a->createAssignmentFromXML(doc.documentElement());
        EXPECT_EQ(a->getNoteRange(), c.clamped);
        std::vector<int> listed;
        for (int n : {0, 60, 61, 127}) {
            // The tables are not rebuilt by hand after the XML is read, so loading an assignment
            // has to bring them up to date by itself.
            const MIDIDevice::InputAssignmentList list = device().noteListeners(n);
            if (std::find(list.begin(), list.end(), a) != list.end())
                listed.push_back(n);
        }
        EXPECT_EQ(listed, c.notes);
        // Note 60 is in every list of the table that is not empty, so the assignment must take it
        // exactly when it is listed anywhere.
        EXPECT_EQ(a->noteOn(0, 60, 100, 1.0), !c.notes.empty());

        // Another range over the same notes is of the same source; the hostile one goes.
        MIA* reference = device().createInputAssignment(id++, nullptr, QString());
        reference->setInputMessage(MIA::NoteRange, 60, -1, -1);
        reference->setNoteRange(2);
        device().deleteAssignmentsWithSameSource(reference, 0);
        const MIDIDevice::InputAssignmentList left = device().getInputAssignmentList();
        // The reference covers 60 and 61, so it overlaps every range that lists a note, and a
        // range without notes shares nothing with it and stays. The pointer may be stale here and
        // is only compared.
        EXPECT_EQ(std::find(left.begin(), left.end(), a) == left.end(), !c.notes.empty());
        // Empties the device for the next case, which uses the same device with new identifiers.
        for (MIA* other : device().getInputAssignmentList())
            device().deleteInputAssignment(other);
    }
}

} // namespace MidiDeviceTest_cpp
