// A MIDI input assignment between the messages of a controller and real destination
// properties: value conversions, button interactions, faders with soft take-over,
// jog wheels, conditions, the deck switch, the engine clock's countdowns and the
// labels that name the control driving a value.
#include "tests/controllers/support/AssignmentRig.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/PayloadFields.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace MidiInputAssignmentProcessingTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::TestControllerDevice;
using MIA = MIDIInputAssignment;

// The Deck paths keep a %1 that a test fills with arg(n), so one pattern serves both the rig's
// deck states and a single deck's path, such as arg(3) for /Engine/Deck3/Deck/Gain.
const QString kFader = "/Engine/Mixer/TestGain";
const QString kButton = "/Engine/Mixer/TestSwitch";
const QString kDeckPlay = "/Engine/Deck%1/Deck/Play";
const QString kDeckGain = "/Engine/Deck%1/Deck/Gain";
// In normalised units, about 0.015873. On the -12..12 fader this is 24/63 of a unit.
constexpr float kA = 1.0f / 63.0f; // one tick of a two's complement jog

/** Counts the notifications of a property, from the moment it is watched. */
class ChangeCounter : public Property::Observer
{
public:
    explicit ChangeCounter(Property* property)
    {
        // The member initialiser of changes runs before this body, so the notification given here
        // raises it to 1 and the next line puts it back. Settings that may write the destination
        // belong before the counter is built, or they count as changes.
        property->addObserver(this);
        changes = 0; // the notification addObserver gives at once is no change
    }
    void stateChanged(Property*) override { ++changes; }
    int changes = 0;
};

class MidiProcessing : public ::testing::Test
{
protected:
    // gtest runs this constructor and the test body on one thread, so the thread captured here as
    // the timer's owner is the one that later calls tick().
    MidiProcessing()
    {
        m_rig.registerControlStates();
        m_rig.registerDeckSwitches();
        m_timer->captureOwnerThreadId();
    }

    /** An assignment of the test device bound to destination, with soft take-over off
        (the record's default is on) unless the test asks for it. */
    std::unique_ptr<MIA> make(const QString& destination, int number = 7, bool softTakeOver = false)
    {
        // The 1 and number come back as expected values in FaderSourcesForSoftTakeOver. Two
        // assignments alive at once get different numbers there is a need to keep apart, as the 7
        // and 8 of the threaded test.
        auto a = std::make_unique<MIA>(1, number, m_device.name(), m_rig.map(), &m_device, m_timer.get());
        a->setDestinationPath(destination);
        a->setSoftTakeOver(softTakeOver);
        return a;
    }
    ExternalControllerTranslator* controller(const QString& path) const { return m_rig.controller(path); }
    float value(const QString& path) const { return controller(path)->value(); }

    /** n idle ticks of seconds each, as the engine root drives the timer. */
    void tick(double seconds, int n = 1)
    {
        // Time advances and the countdowns run once per step, so tick(0.06, 4) is not tick(0.24).
        // A repeating button steps at most once per process() call, and the tests count on that.
        for (int i = 0; i < n; ++i) {
            m_timer->updateTime(seconds);
            m_timer->process();
        }
    }

    // The rig stays first: the device and the timer are built from its map, and members are
    // destroyed in reverse order, so both go before the map does. Assignments are locals of the
    // test bodies and are gone earlier still.
    AssignmentRig m_rig;
    TestControllerDevice m_device {m_rig.map(), 1, "USB DJ Controller"};
    zem::refptr<PellorTimer> m_timer {new PellorTimer(m_rig.map())};
};

// ---------------------------------------------------------------------------------------
// Values: one table of message sequences against a -12..12 fader or an on/off value.

void faderOnCC(MIA& a, MIA::CTRL_TYPE type, int cc = 7, int fine = -1)
{
    // The -1 at the end accepts any channel, and a fine of -1 means the control has no second,
    // fine half.
    a.setInputMessage(MIA::ControlChange, cc, fine, -1);
    a.setControllerType(type);
}

// Leaves the input message alone, so the caller has to set one first, as
// JogValueReturnsASecondAfterTheLastMove does through faderOnCC.
void jog(MIA& a, MIA::JOGTYPE type, float sensivity = 1.0f, float acceleration = 1.0f)
{
    a.setControllerType(MIA::Relative);
    a.setJogType(type);
    a.setJogSensivity(sensivity);
    a.setJogAcceleration(acceleration);
}

// Listens to note 36 on any channel. value1 and value2 matter to the interactions that use them:
// HoldValue and SetToValue write value1, while the toggles alternate between the two.
void button(MIA& a, MIA::BUT_INTERACTTION interaction, float value1 = 1.0f, float value2 = 0.0f)
{
    a.setInputMessage(MIA::Note, 36, -1, -1);
    a.setControllerType(MIA::Button);
    a.setButtonInteractionType(interaction);
    a.setButtonValue1(value1);
    a.setButtonValue2(value2);
}

// Sends a note-on with no release and a fixed time, so two calls in a row are two presses without
// a note-off between them.
bool press(MIA& a)
{
    return a.noteOn(0, 36, 100, 1.0);
}

/** The record settings of a case, as the mapping editor would set them. */
struct Setup
{
    // The defaults describe a plain fader on CC 7 of any channel, so a case names just what
    // differs from that. Soft take-over and auto-repeat are not part of a Setup; make() and the
    // tests set those.
    MIA::MIDI_ASSIGNMENT_TYPE type = MIA::ControlChange;
    int index = 7;
    int fine = -1;
    int channel = -1;
    int notes = 12;
    MIA::CTRL_TYPE control = MIA::Fader;
    MIA::BUT_INTERACTTION interaction = MIA::HoldAction;
    float value1 = 1.0f;
    float value2 = 0.0f;
    MIA::JOGTYPE jogType = MIA::A;
    MIA::JOG_INTERACTTION jogInteraction = MIA::RelativeChange;
    float sensivity = 1.0f;
    float acceleration = 1.0f;
    bool inverted = false;
    float rangeMin = 0.0f;
    float rangeMax = 1.0f;
    // Measured in the destination's own units, not normalised: 2.4 on a fader spanning 24 is a
    // step of 0.1.
    float resolution = 0.1f;

    // Like the other modifiers, returns the object itself so that calls chain. In the case table
    // the chain starts from a temporary, which ValueCase copies before it dies; binding the result
    // of such a chain to a reference would leave it dangling.
    Setup& message(MIA::MIDI_ASSIGNMENT_TYPE t, int i = 36)
    {
        type = t;
        index = i;
        return *this;
    }
    Setup& onChannel(int c)
    {
        channel = c;
        return *this;
    }
    Setup& fineHalf(int f)
    {
        fine = f;
        return *this;
    }
    // Counts notes from the index upwards: 12 from 36 covers 36 to 47.
    Setup& range(int n)
    {
        notes = n;
        return *this;
    }
    Setup& invert()
    {
        inverted = true;
        return *this;
    }
    // Both limits are normalised, unlike the resolution.
    Setup& within(float minimum, float maximum)
    {
        rangeMin = minimum;
        rangeMax = maximum;
        return *this;
    }
    Setup& step(float r)
    {
        resolution = r;
        return *this;
    }
    Setup& setSpeed()
    {
        jogInteraction = MIA::SetDeckSpeed;
        return *this;
    }

    // Writes every field, defaults included, so the outcome of a case doesn't depend on the values
    // a fresh record happens to have.
    void apply(MIA& a) const
    {
        a.setInputMessage(type, index, fine, channel);
        a.setNoteRange(notes);
        a.setControllerType(control);
        a.setButtonInteractionType(interaction);
        a.setButtonValue1(value1);
        a.setButtonValue2(value2);
        a.setJogType(jogType);
        a.setJogInteractionType(jogInteraction);
        a.setJogSensivity(sensivity);
        a.setJogAcceleration(acceleration);
        a.setInvert(inverted);
        a.setRangeMin(rangeMin);
        a.setRangeMax(rangeMax);
        a.setResolution(resolution);
    }
};

Setup control(MIA::CTRL_TYPE type)
{
    Setup s;
    s.control = type;
    return s;
}

// message() without an index selects note 36, the note that the on(36) and off(36) of the cases
// send.
Setup buttonDoing(MIA::BUT_INTERACTTION interaction, float value1 = 1.0f, float value2 = 0.0f)
{
    Setup s;
    s.message(MIA::Note);
    s.control = MIA::Button;
    s.interaction = interaction;
    s.value1 = value1;
    s.value2 = value2;
    return s;
}

// Keeps CC 7 as the input. Jogs C and D are fed by the pitch wheel in the table, so those cases
// add message(MIA::PitchWheel, 0).
Setup jogOf(MIA::JOGTYPE type, float sensivity = 1.0f, float acceleration = 1.0f)
{
    Setup s;
    s.control = MIA::Relative;
    s.jogType = type;
    s.sensivity = sensivity;
    s.acceleration = acceleration;
    return s;
}

/** One incoming message; a note-on has velocity 100. */
struct Msg
{
    enum Kind
    {
        NoteOn,
        NoteOff,
        CC,
        Bend
    } kind;
    int number;
    // Holds the controller value 0 to 127 for CC and a normalised position for Bend; notes ignore
    // it.
    float value;
    double time;
    // The helpers below give four values and so send on channel 0. A case about channels spells
    // out all five, such as {Msg::NoteOn, 36, 0.0f, 1.0, 15}.
    int channel = 0;

    // Hands on the assignment's own answer, which says whether it took the message and not whether
    // the destination changed: a coarse half on its own is taken and changes nothing.
    bool sendTo(MIA& a) const
    {
        switch (kind) {
        case NoteOn: return a.noteOn(channel, number, 100, time);
        case NoteOff: return a.noteOff(channel, number, 0, time);
        // The cast loses nothing, since a float holds the whole numbers from 0 to 127 exactly.
        case CC: return a.controlChange(channel, number, int(value), time);
        case Bend: return a.pitchBend(channel, value, time);
        }
        // The switch returns for each named kind, so this serves only to give the function a value
        // on every path.
        return false;
    }
};

Msg on(int note, double time = 1.0)
{
    return {Msg::NoteOn, note, 0.0f, time};
}
// The default time lies 0.1 s after that of on(), so {on(36), off(36)} is a press followed by its
// release.
Msg off(int note, double time = 1.1)
{
    return {Msg::NoteOff, note, 0.0f, time};
}
Msg cc(int number, int value, double time = 1.0)
{
    return {Msg::CC, number, float(value), time};
}
Msg bend(float value, double time = 1.0)
{
    return {Msg::Bend, 0, value, time};
}

constexpr bool kOnOff = true;
constexpr bool kFaderDestination = false;
// Can't collide with a real count, because a ChangeCounter starts at 0 and only rises.
constexpr int kAnyCount = -1;

struct ValueCase
{
    const char* name;
    bool onOff;  // destination: on/off value, else the fader
    // Chosen away from the expected result, so that a message that does nothing can't pass for one
    // that worked. An on/off destination reads anything above 0.5 as on.
    float start; // normalised value before the messages
    Setup setup;
    std::vector<Msg> messages;
    // One answer per message, in sending order. A fine half 5 ms after its coarse half is taken,
    // one 20 ms after it is refused, and a second fine half needs a new coarse one.
    std::vector<bool> taken;
    // Worked values: coarse 100 and fine 50 make 100 * 128 + 50 = 12850 of 16383, about 0.784. CC
    // 127 inverted is 0, which the range 0.25 to 0.75 maps to 0.25. CC 3 on jog A with
    // acceleration 2 moves (3/63 - 1/63) * 2 + 1/63, about 0.079: the first tick is not
    // accelerated.
    float expected; // normalised value after the messages
    // Not the same as the number of different values: jog B gets 66, 63 and 64, which are steps of
    // +2, -1 and 0, and the expected count is 3 although the last step moves nothing. The net
    // result is one tick up.
    int changes;    // notifications the destination got, or kAnyCount
};

// The table is built once, on the first call. A seven-bit Fader reads both 63 and 64 as the
// centre, while a MultiButton is linear and gives 63/127. Jog A reads 127 as -1. Jog C measures
// the way between two positions, so its first message only sets the start, and 0.98 to 0.02 counts
// as +0.04 across the end.
const std::vector<ValueCase>& valueCases()
{
    // Short names for the onOff column. In the button cases a press and its release are sent
    // separately because the effect may come with either: a 0/1 toggle from 0.5 holds still on the
    // press and goes to 0 on the release, while a 1/0 toggle from 1 ends at 0 after one change.
    const bool F = kFaderDestination;
    const bool B = kOnOff;
    // One case, one or two lines.
    // clang-format off
    static const std::vector<ValueCase> cases = {
        // Seven-bit controls.
        {"fader 0", F, 0.3f, control(MIA::Fader), {cc(7, 0)}, {true}, 0.0f, 1},
        {"fader 63", F, 0.3f, control(MIA::Fader), {cc(7, 63)}, {true}, 0.5f, 1},
        {"fader 64", F, 0.3f, control(MIA::Fader), {cc(7, 64)}, {true}, 0.5f, 1},
        {"fader 127", F, 0.3f, control(MIA::Fader), {cc(7, 127)}, {true}, 1.0f, 1},
        {"multi button 63 is linear", F, 0.3f, control(MIA::MultiButton), {cc(7, 63)}, {true}, 63.0f / 127.0f, 1},
        {"other controller", F, 0.3f, control(MIA::Fader), {cc(8, 63)}, {false}, 0.3f, 0},
        {"other channel", F, 0.3f, control(MIA::Fader).onChannel(3), {cc(7, 63)}, {false}, 0.3f, 0},
        {"inverted fader in a range", F, 0.3f, control(MIA::Fader).invert().within(0.25f, 0.75f), {cc(7, 127)},
         {true}, 0.25f, 1},
        {"button 127 presses, 126 releases", B, 0.0f, control(MIA::Button), {cc(7, 127), cc(7, 126, 1.1)},
         {true, true}, 0.0f, 2},
        {"button 63 is a release", B, 1.0f, control(MIA::Button), {cc(7, 63)}, {true}, 0.0f, 1},
        {"on/off switch above the middle", B, 0.0f, control(MIA::OnOffSwitch), {cc(7, 64)}, {true}, 1.0f, 1},
        {"inverted on/off switch", B, 0.0f, control(MIA::OnOffSwitch).invert(), {cc(7, 63)}, {true}, 1.0f, 1},

        // Fourteen-bit controls: coarse 7, fine 39.
        {"coarse then fine", F, 0.3f, control(MIA::MultiButton).fineHalf(39), {cc(7, 100), cc(39, 50, 1.005)},
         {true, true}, 12850.0f / 16383.0f, 1},
        {"fine centre of a fader", F, 0.3f, control(MIA::Fader).fineHalf(39), {cc(7, 64), cc(39, 0)}, {true, true},
         0.5f, 1},
        {"coarse alone", F, 0.3f, control(MIA::MultiButton).fineHalf(39), {cc(7, 100)}, {true}, 0.3f, 0},
        {"fine alone", F, 0.3f, control(MIA::MultiButton).fineHalf(39), {cc(39, 50)}, {false}, 0.3f, 0},
        {"late fine", F, 0.3f, control(MIA::MultiButton).fineHalf(39), {cc(7, 100), cc(39, 50, 1.02)},
         {true, false}, 0.3f, 0},
        {"one coarse half, one fine half", F, 0.3f, control(MIA::MultiButton).fineHalf(39),
         {cc(7, 100), cc(39, 50, 1.001), cc(39, 60, 1.002)}, {true, true, false}, 12850.0f / 16383.0f, 1},

        // Notes; a range of 12 from 36.
        {"note on any channel", B, 0.0f, buttonDoing(MIA::HoldAction), {{Msg::NoteOn, 36, 0.0f, 1.0, 15}}, {true},
         1.0f, 1},
        {"note on another channel", B, 0.0f, buttonDoing(MIA::HoldAction).onChannel(3),
         {on(36), {Msg::NoteOn, 37, 0.0f, 1.0, 3}}, {false, false}, 0.0f, 0},
        {"note range top", F, 0.3f, control(MIA::MultiButton).message(MIA::NoteRange), {on(47), off(47)},
         {true, false}, 1.0f, 1},
        {"note range bottom", F, 0.3f, control(MIA::MultiButton).message(MIA::NoteRange), {on(36)}, {true}, 0.0f,
         1},
        {"notes beside the range", F, 0.3f, control(MIA::MultiButton).message(MIA::NoteRange), {on(48), on(35)},
         {false, false}, 0.3f, 0},
        // The destination would read a lost value as 0: the range minimum shows it was kept.
        {"range of one note", F, 0.3f,
         control(MIA::KeyboardRange).message(MIA::NoteRange).range(1).within(0.25f, 1.0f), {on(36), on(37)},
         {true, false}, 0.25f, 1},

        // Relative controls; the fader spans 24, so each step is in normalised units.
        {"jog A one tick up", F, 0.5f, jogOf(MIA::A), {cc(7, 1)}, {true}, 0.5f + kA, 1},
        {"jog A one tick down", F, 0.5f, jogOf(MIA::A), {cc(7, 127)}, {true}, 0.5f - kA, 1},
        {"jog A accelerated", F, 0.5f, jogOf(MIA::A, 1.0f, 2.0f), {cc(7, 3)}, {true},
         0.5f + (3 * kA - 0.015873f) * 2.0f + 0.015873f, 1},
        {"jog A inverted", F, 0.5f, jogOf(MIA::A).invert(), {cc(7, 1)}, {true}, 0.5f - kA, 1},
        {"jog B around 64", F, 0.5f, jogOf(MIA::B), {cc(7, 66), cc(7, 63), cc(7, 64)}, {true, true, true},
         0.5f + kA, 3},
        {"jog C across the end", F, 0.5f, jogOf(MIA::C, 0.01f).message(MIA::PitchWheel, 0),
         {bend(0.98f), bend(0.02f)}, {true, true}, 0.54f, 1},
        {"jog C back across it", F, 0.5f, jogOf(MIA::C, 0.01f).message(MIA::PitchWheel, 0),
         {bend(0.02f), bend(0.98f)}, {true, true}, 0.46f, 1},
        {"jog D relative", F, 0.25f, jogOf(MIA::D).message(MIA::PitchWheel, 0), {bend(0.75f)}, {true}, 0.75f, 1},
        {"jog D sets the speed", F, 0.25f, jogOf(MIA::D).message(MIA::PitchWheel, 0).setSpeed(), {bend(0.3f)},
         {true}, 0.3f, 1},

        // Buttons: note 36 pressed and released.
        {"trigger", B, 0.0f, buttonDoing(MIA::TriggerAction), {on(36), off(36)}, {true, true}, 1.0f, 1},
        {"set to value", F, 0.3f, buttonDoing(MIA::SetToValue, 0.8f), {on(36), off(36)}, {true, true}, 0.8f, 1},
        {"hold value held", F, 0.3f, buttonDoing(MIA::HoldValue, 0.8f), {on(36)}, {true}, 0.8f, kAnyCount},
        {"hold value released", F, 0.3f, buttonDoing(MIA::HoldValue, 0.8f), {on(36), off(36)}, {true, true}, 0.3f,
         kAnyCount},
        {"toggle 1/0 from 1", B, 1.0f, buttonDoing(MIA::ToggleValues), {on(36), off(36)}, {true, true}, 0.0f, 1},
        {"toggle 1/0 twice", B, 1.0f, buttonDoing(MIA::ToggleValues), {on(36), off(36), on(36, 2.0)},
         {true, true, true}, 1.0f, 2},
        {"toggle 0/1 from between: held", F, 0.5f, buttonDoing(MIA::ToggleValues, 0.0f, 1.0f), {on(36)}, {true},
         0.5f, 0},
        {"toggle 0/1 from between: released", F, 0.5f, buttonDoing(MIA::ToggleValues, 0.0f, 1.0f),
         {on(36), off(36)}, {true, true}, 0.0f, 1},
        {"toggle default and last", F, 0.8f, buttonDoing(MIA::ToggleDefaultAndLast), {on(36), off(36), on(36, 2.0)},
         {true, true, true}, 0.8f, kAnyCount},
        {"increment within the range", F, 0.5f, buttonDoing(MIA::IncValue).step(2.4f).within(0.0f, 0.55f),
         {on(36)}, {true}, 0.55f, 1},
        {"decrement", F, 0.5f, buttonDoing(MIA::DecValue).step(2.4f), {on(36), off(36)}, {true, true}, 0.4f, 1},
        {"reset", F, 0.8f, buttonDoing(MIA::ResetValue), {on(36), off(36)}, {true, true}, 0.5f, 1},
    };
    // clang-format on
    return cases;
}

// Runs each row against a destination made anew at its start value, with an assignment of its own,
// so no row inherits a half-received message or a remembered press from the one before.
TEST_F(MidiProcessing, ValuesFromMessages)
{
    for (const ValueCase& c : valueCases()) {
        SCOPED_TRACE(c.name);
        const QString path = c.onOff ? kButton : kFader;
        if (c.onOff)
            m_rig.makeTwoState(path, c.start > 0.5f);
        else
            m_rig.makeFader(path, c.start, 0.5f);
        // Bound to the destination before the settings are applied; the counter follows last, so
        // only what the messages cause is counted.
        auto a = make(path);
        c.setup.apply(*a);
        ChangeCounter counter(m_rig.property(path));

        std::vector<bool> taken;
        for (const Msg& message : c.messages)
            taken.push_back(message.sendTo(*a));
        // Comparing whole vectors also fails a row whose taken list has a different length from
        // its messages.
        EXPECT_EQ(taken, c.taken);
        const float v = value(path);
        // Aimed at the range of one note, where dividing the offset by the notes less one would be
        // 0/0.
        EXPECT_FALSE(std::isnan(v));
        EXPECT_NEAR(v, c.expected, 1e-5);
        // Rows with kAnyCount check the final value and leave the number of notifications open.
        if (c.changes != kAnyCount) {
            EXPECT_EQ(counter.changes, c.changes);
        }
    }
}

// One assignment is switched from message type to message type. Each type has to accept its own
// message and ignore another's, so a record set to Note leaves a program change alone, and
// Aftertouch still compares the note number.
TEST_F(MidiProcessing, PressureAndProgramMessages)
{
    m_rig.makeFader(kFader, 0.3f, 0.5f);
    auto a = make(kFader);
    struct Case
    {
        MIA::MIDI_ASSIGNMENT_TYPE type;
        std::function<bool(MIA&)> send;
        bool taken;
        float expected;
    };
    const Case cases[] = {
        {MIA::Aftertouch, [](MIA& m) { return m.afterTouch(0, 36, 127, 1.0); }, true, 1.0f},
        {MIA::Aftertouch, [](MIA& m) { return m.afterTouch(0, 37, 127, 1.0); }, false, 0.3f},
        {MIA::ChannelPressure, [](MIA& m) { return m.channelPressure(2, 127, 1.0); }, true, 1.0f},
        {MIA::ChannelPressure, [](MIA& m) { return m.afterTouch(0, 36, 127, 1.0); }, false, 0.3f},
        {MIA::ProgramChange, [](MIA& m) { return m.programChange(0, 127, 1.0); }, true, 1.0f},
        {MIA::Note, [](MIA& m) { return m.programChange(0, 127, 1.0); }, false, 0.3f},
    };
    for (const Case& c : cases) {
        // A taken message leaves the fader at 1.0, so each case starts again from 0.3; otherwise a
        // refused message couldn't be told from a taken one.
        controller(kFader)->setValue(0.3f, 0, 0);
        // All cases use index 36. Channel pressure and program change are taken without carrying
        // that number, so for them the index plays no part in the match.
        a->setInputMessage(c.type, 36, -1, -1);
        a->setControllerType(MIA::Fader);
        EXPECT_EQ(c.send(*a), c.taken) << c.type;
        EXPECT_NEAR(value(kFader), c.expected, 1e-6) << c.type;
    }
}

// Checks the conversion functions alone, without sending a message. A Fader has two centre values,
// 63 and 64 or 8191 and 8192, that both give exactly 0.5; the other types divide by 127 or 16383.
TEST_F(MidiProcessing, ValueConversions)
{
    m_rig.makeFader(kFader);
    auto a = make(kFader);
    struct Case
    {
        MIA::CTRL_TYPE type;
        int coarse;
        float fromCC;
        int fine;
        float fromFine;
    };
    const Case cases[] = {
        {MIA::Fader, 0, 0.0f, 0, 0.0f},
        {MIA::Fader, 63, 0.5f, 8191, 0.5f},
        {MIA::Fader, 64, 0.5f, 8192, 0.5f},
        {MIA::Fader, 127, 1.0f, 16383, 1.0f},
        {MIA::Button, 126, 126.0f / 127.0f, 8192, 8192.0f / 16383.0f},
        {MIA::Relative, 1, 1.0f / 127.0f, 1, 1.0f / 16383.0f},
    };
    for (const Case& c : cases) {
        a->setControllerType(c.type);
        EXPECT_NEAR(a->getValueFromCC(c.coarse), c.fromCC, 1e-6) << c.type << " " << c.coarse;
        // The tolerance has to stay below 3e-5: 8192/16383 is about 0.50003, and a looser check
        // couldn't tell the linear conversion from the fader's centre.
        EXPECT_NEAR(a->getValueFromCCFine(c.fine), c.fromFine, 1e-6) << c.type << " " << c.fine;
    }
}

// Jogs A and B keep the step of 1/63 whether or not there is a fine half, as the B case with fine
// index 39 shows. For the position-based C and D the expected step is one part in 128 for seven
// bits and one in 16384 for fourteen.
TEST_F(MidiProcessing, SmallestJogStepFollowsTheEncoding)
{
    m_rig.makeFader(kFader);
    auto a = make(kFader);
    // Taken before the controller type becomes Relative, so it shows the step that applies to a
    // control that is no jog.
    EXPECT_FLOAT_EQ(a->calcSmallestJogStep(), 0.01f) << "a button";
    a->setControllerType(MIA::Relative);
    struct Case
    {
        MIA::JOGTYPE type;
        int fine;
        float step;
    };
    const Case cases[] = {
        {MIA::A, -1, 0.015873f}, {MIA::B, 39, 0.015873f}, {MIA::C, -1, 1.0f / 128.0f}, {MIA::D, 39, 1.0f / 16384.0f}};
    for (const Case& c : cases) {
        a->setJogType(c.type);
        a->setMsgIndexFine(c.fine);
        EXPECT_FLOAT_EQ(a->calcSmallestJogStep(), c.step) << c.type;
    }
}

// ---------------------------------------------------------------------------------------
// Soft take-over: who the fader says it is.

TEST_F(MidiProcessing, FaderSourcesForSoftTakeOver)
{
    struct Case
    {
        const char* name;
        bool softTakeOver;
        float rangeMax;
        int cc;
        float expected;
        // The source stored with the destination's state: 1 for the plain controller and 7 under
        // soft take-over. It is 7 even while the fader still waits and the value hasn't moved.
        std::uint32_t source;
    };
    // The destination stands at 0.5; CC 0 asks for 0.0.
    const Case cases[] = {
        {"plain controller", false, 1.0f, 0, 0.0f, 1},
        {"soft: far from the value, waits", true, 1.0f, 0, 0.5f, 7},
        {"soft: near the value, takes over", true, 1.0f, 63, 63.0f / 127.0f, 7},
        {"soft: value above the range still waits without a MIDI device", true, 0.4f, 0, 0.5f, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_rig.makeFader(kFader, 0.5f, 0.5f);
        auto a = make(kFader, 7, c.softTakeOver);
        // MultiButton and not Fader, because its 63 gives 63/127, about 0.496. A Fader would give
        // 0.5, which is where the destination stands already, and taking over would look the same
        // as waiting.
        faderOnCC(*a, MIA::MultiButton);
        // With 0.4 the destination's 0.5 lies outside what this control can reach, and CC 0 must
        // still not pull it down.
        a->setRangeMax(c.rangeMax);
        a->controlChange(0, 7, c.cc, 1.0);
        EXPECT_NEAR(value(kFader), c.expected, 1e-5);
        // Reads the field straight from the property's payload, so the check covers what is stored
        // in the state and not just the value.
        EXPECT_EQ(PayloadFields::read<std::uint32_t>(m_rig.property(kFader)->state(), PayloadFields::SourceOffset),
                  c.source);
    }
}

TEST_F(MidiProcessing, SoftFaderCatchesTheValueByCrossingIt)
{
    m_rig.makeFader(kFader, 0.5f, 0.5f);
    auto a = make(kFader, 7, true);
    faderOnCC(*a, MIA::Fader);
    // 10 and 30 both lie well below the value of 0.5, so neither is close enough nor on the other
    // side. They establish from which side the fader is coming.
    a->controlChange(0, 7, 10, 1.0);
    EXPECT_NEAR(value(kFader), 0.5f, 1e-6);
    a->controlChange(0, 7, 30, 1.1);
    EXPECT_NEAR(value(kFader), 0.5f, 1e-6);
    // From 30 to 100 the fader jumps over 0.5 without ever being near it. A check for nearness
    // alone would leave it waiting here.
    a->controlChange(0, 7, 100, 1.2); // crossed the middle
    EXPECT_NEAR(value(kFader), a->getValueFromCC(100), 1e-6);
}

// ---------------------------------------------------------------------------------------
// Conditions, deck switch, editability.

TEST_F(MidiProcessing, NoteOffOfATakenPressPassesAChangedCondition)
{
    // A press that was taken owns its release: the note-off has to get through even if the
    // condition no longer holds, or a held button would stay on.
    m_rig.makeTwoState(kButton);
    auto a = make(kButton);
    button(*a, MIA::HoldAction);
    a->addCondition("Shift");
    // The control state 1 set below satisfies "Pressed" and 0 doesn't.
    a->setConditionState("Shift", "Pressed");
    ASSERT_EQ(a->getConditionList()->size(), 1u);

    EXPECT_FALSE(a->noteOn(0, 36, 100, 1.0)) << "Shift released";
    m_rig.setControlState("Shift", 1);
    EXPECT_TRUE(a->noteOn(0, 36, 100, 1.0));
    EXPECT_EQ(value(kButton), 1.0f);
    m_rig.setControlState("Shift", 0);
    EXPECT_TRUE(a->noteOff(0, 36, 0, 1.1)) << "the release of a taken press";
    EXPECT_EQ(value(kButton), 0.0f);
    // The remembered press is used up by its first release, so this one has to meet the condition
    // itself and fails.
    EXPECT_FALSE(a->noteOff(0, 36, 0, 1.2)) << "that release was the last one";

    // Another note-on in between: the release no longer belongs to the press.
    m_rig.setControlState("Shift", 1);
    EXPECT_TRUE(a->noteOn(0, 36, 100, 2.0));
    // Note 40 isn't this assignment's note and is refused, yet it still ends the link between the
    // press and its release.
    EXPECT_FALSE(a->noteOn(0, 40, 100, 2.1));
    m_rig.setControlState("Shift", 0);
    EXPECT_FALSE(a->noteOff(0, 36, 0, 2.2));
    // Refused, the release changes nothing and the button keeps the 1.0 of the press.
    EXPECT_EQ(value(kButton), 1.0f);
}

TEST_F(MidiProcessing, ReleasesReachTheDeckThatGotThePress)
{
    m_rig.makeDeckTwoStates(kDeckPlay);
    m_rig.makeDeckFaders(kDeckGain, 0.5f, 0.5f);
    struct Case
    {
        const char* name;
        QString pattern;
        MIA::BUT_INTERACTTION interaction;
        float deck1Held;
        float deck1After;
        float deck3After;
    };
    const Case cases[] = {
        {"hold action", kDeckPlay, MIA::HoldAction, 1.0f, 0.0f, 0.0f},
        {"hold value", kDeckGain, MIA::HoldValue, 0.8f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch counts from 0: position 0 selects deck 1, and position 2 below selects deck
        // 3. Set again for each case, since the previous one left it on deck 3.
        m_rig.setDeckSwitch(1, 0);
        auto a = make(c.pattern.arg(1));
        // The 0.8 shows up in the hold value case; the hold action writes 1.0 on its on/off
        // destination regardless.
        button(*a, c.interaction, 0.8f);
        a->setAutoDeckSwitch(1);
        ASSERT_TRUE(a->noteOn(0, 36, 100, 1.0));
        EXPECT_NEAR(value(c.pattern.arg(1)), c.deck1Held, 1e-6);
        // Moved while the button is down. If the release looked up the deck anew, deck 1 would
        // stay held and deck 3 would get a release it never had a press for.
        m_rig.setDeckSwitch(1, 2);
        ASSERT_TRUE(a->noteOff(0, 36, 0, 1.1));
        EXPECT_NEAR(value(c.pattern.arg(1)), c.deck1After, 1e-6);
        EXPECT_NEAR(value(c.pattern.arg(3)), c.deck3After, 1e-6);
        // The next press goes to the deck the switch shows now.
        ASSERT_TRUE(a->noteOn(0, 36, 100, 2.0));
        EXPECT_NEAR(value(c.pattern.arg(3)), c.deck1Held, 1e-6);
        a->noteOff(0, 36, 0, 2.1);
    }
}

TEST_F(MidiProcessing, AFaderFollowsTheDeckSwitch)
{
    m_rig.makeDeckFaders(kDeckGain, 0.5f, 0.5f);
    m_rig.setDeckSwitch(1, 2);
    // The destination names deck 1, but while the automatic switch is on the value goes to the
    // deck the switch shows. Turning it off brings back the deck in the path.
    auto a = make(kDeckGain.arg(1));
    faderOnCC(*a, MIA::Fader);
    a->setAutoDeckSwitch(1);
    a->controlChange(0, 7, 127, 1.0);
    EXPECT_NEAR(value(kDeckGain.arg(3)), 1.0f, 1e-6);
    EXPECT_NEAR(value(kDeckGain.arg(1)), 0.5f, 1e-6);
    a->setAutoDeckSwitch(0);
    a->controlChange(0, 7, 0, 1.1);
    EXPECT_NEAR(value(kDeckGain.arg(1)), 0.0f, 1e-6);
}

TEST_F(MidiProcessing, ALockedDestinationDropsTheValueButTakesTheMessage)
{
    m_rig.makeFader(kFader, 0.3f, 0.5f);
    controller(kFader)->setEditable(false);
    auto a = make(kFader);
    faderOnCC(*a, MIA::Fader);
    // True means the message belonged to this assignment. The editable flag of the destination is
    // a separate matter and doesn't change that answer.
    EXPECT_TRUE(a->controlChange(0, 7, 127, 1.0));
    EXPECT_NEAR(value(kFader), 0.3f, 1e-6);
}

TEST_F(MidiProcessing, IncrementsAreFineWhileAltIsHeld)
{
    m_rig.makeFader(kFader, 0.5f, 0.5f);
    auto a = make(kFader);
    // The steps are in units of the fader's span of 24, so 2.4 takes it from 0.5 to 0.6, and with
    // Alt held 0.24 takes it on to 0.61.
    button(*a, MIA::IncValue);
    a->setResolution(2.4f);      // 0.1 of the span
    a->setFineResolution(0.24f); // 0.01 of it
    press(*a);
    EXPECT_NEAR(value(kFader), 0.6f, 1e-5);
    m_rig.setControlState("Alt", 1);
    press(*a);
    EXPECT_NEAR(value(kFader), 0.61f, 1e-5);
}

// ---------------------------------------------------------------------------------------
// The engine clock's countdowns.

TEST_F(MidiProcessing, AutoRepeatStepsUntilTheRelease)
{
    m_rig.makeFader(kFader, 0.0f, 0.0f); // -12
    auto a = make(kFader);
    button(*a, MIA::IncValue);
    a->setResolution(1.0f);
    a->setAutoRepeat(true);
    // The fader starts at -12 and each step adds 1.0, so the distance from the bottom is the
    // number of steps. Rounding absorbs the float error of the normalised value.
    const auto steps = [&] { return std::lround(controller(kFader)->unnormalized() + 12.0f); };

    tick(0.05); // a tick before the press runs nothing
    EXPECT_EQ(steps(), 0);
    ASSERT_TRUE(a->noteOn(0, 36, 100, 1.0));
    EXPECT_EQ(steps(), 1) << "the press steps at once";
    // The countdown adds up the ticks: three make 0.18 s and the fourth 0.24 s, which brackets the
    // moment of the first repeat.
    tick(0.06, 3);
    EXPECT_EQ(steps(), 1) << "0.18 s: still waiting";
    tick(0.06);
    EXPECT_EQ(steps(), 2) << "0.24 s: the first repeat";
    // These ticks are shorter than the first wait, but once repeating has begun each one gives a
    // step: 2 + 3 = 5.
    tick(0.04, 3);
    EXPECT_EQ(steps(), 5) << "then one per tick";
    ASSERT_TRUE(a->noteOff(0, 36, 0, 1.5));
    tick(0.04, 5);
    EXPECT_EQ(steps(), 5) << "the release stops it";

    // Without auto-repeat the assignment leaves the clock: a held button steps once.
    a->setAutoRepeat(false);
    // No release follows, so the button counts as held through the next 0.6 s, and just the step
    // of the press itself is added.
    a->noteOn(0, 36, 100, 2.0);
    tick(0.06, 10);
    EXPECT_EQ(steps(), 6);
}

TEST_F(MidiProcessing, AutoRepeatWithoutATimerStepsOnce)
{
    m_rig.makeFader(kFader, 0.0f, 0.0f);
    // Built by hand because make() hands over the fixture's timer. The ticks below drive a timer
    // this assignment knows nothing of, so the one step from -12 to -11 comes from the press.
    auto a = std::make_unique<MIA>(1, 7, m_device.name(), m_rig.map(), &m_device, nullptr);
    a->setDestinationPath(kFader);
    button(*a, MIA::IncValue);
    a->setResolution(1.0f);
    a->setAutoRepeat(true);
    a->noteOn(0, 36, 100, 1.0);
    tick(0.06, 10);
    EXPECT_NEAR(controller(kFader)->unnormalized(), -11.0f, 1e-4);
}

TEST_F(MidiProcessing, JogValueReturnsASecondAfterTheLastMove)
{
    m_rig.makeFader(kFader, 0.5f, 0.5f);
    auto a = make(kFader);
    // Used for the input message; jog() then sets the jog settings, and sets Relative once more.
    faderOnCC(*a, MIA::Relative);
    jog(*a, MIA::A);
    a->setResetJogValueAfterUser(true);

    a->controlChange(0, 7, 1, 1.0);
    tick(0.1, 5);
    // Restarts the wait but not the remembered value: after two ticks up the return goes to 0.5,
    // from before the first move, and not to the value between the two.
    a->controlChange(0, 7, 1, 1.5);
    EXPECT_NEAR(value(kFader), 0.5f + 2 * kA, 1e-5);
    tick(0.1, 9);
    EXPECT_NEAR(value(kFader), 0.5f + 2 * kA, 1e-5) << "0.9 s after the last move";
    // Two ticks and not one, since ten additions of 0.1 in binary fall just short of 1.0 and a
    // single tick might not reach the limit.
    tick(0.1, 2);
    EXPECT_NEAR(value(kFader), 0.5f, 1e-5) << "1 s after it: the value before the jog";

    // The next movement starts from there and returns there again.
    a->controlChange(0, 7, 127, 3.0);
    EXPECT_NEAR(value(kFader), 0.5f - kA, 1e-5);
    tick(0.1, 11);
    EXPECT_NEAR(value(kFader), 0.5f, 1e-5);

    // Switching the return off leaves the clock: a return still pending is dropped.
    a->controlChange(0, 7, 1, 5.0);
    // Turned off with the return still waiting, so the 1.1 s that follow leave the jogged value
    // where it is.
    a->setResetJogValueAfterUser(false);
    tick(0.1, 11);
    EXPECT_NEAR(value(kFader), 0.5f + kA, 1e-5);

    // A deleted assignment is off the clock before it is gone.
    a->setResetJogValueAfterUser(true);
    a->controlChange(0, 7, 1, 6.0);
    // Destroyed with a return still pending. If the timer still held the assignment, the ticks
    // that follow would call into a destroyed object; getting through them is the check.
    a.reset();
    tick(0.1, 11);
}

// Two threads share the work: one plays the controller, while the test's own thread does the edits
// and the ticks, because that is the thread the timer took as its owner.
TEST_F(MidiProcessing, MessagesEditsAndTicksOnTheirOwnThreads)
{
    // A controller's thread feeds a fader and an auto-repeating button while the editor
    // changes their records and the idle tick runs the countdowns.
    const QString stepped = "/Engine/Mixer/TestStepped";
    m_rig.makeFader(kFader, 0.5f, 0.5f);
    m_rig.makeFader(stepped, 0.0f, 0.0f);
    auto fader = make(kFader);
    faderOnCC(*fader, MIA::Fader);
    auto increment = make(stepped, 8);
    button(*increment, MIA::IncValue);
    increment->setAutoRepeat(true);

    // Atomic because one thread sets it while the other polls it.
    std::atomic<bool> done {false};
    std::thread controllerThread([&] {
        // The CC values run through 0 to 127 again and again. The button is pressed at every
        // multiple of 50 and released 25 messages later, so there are 40 press and release pairs.
        for (int i = 0; i < 2000; ++i) {
            fader->controlChange(0, 7, i % 128, i * 0.001);
            if (i % 50 == 0)
                increment->noteOn(0, 36, 100, i * 0.001);
            if (i % 50 == 25)
                increment->noteOff(0, 36, 0, i * 0.001);
        }
        increment->noteOff(0, 36, 0, 2.0);
        done = true;
    });
    for (int i = 0; !done; ++i) {
        fader->setInvert(i % 2 == 1);
        // Both step sizes are positive, so whichever one a press or a repeat meets, the value
        // can't go down.
        increment->setResolution(i % 2 == 1 ? 0.1f : 0.2f);
        tick(0.05);
    }
    // From here on one thread is left, so the checks below read settled values.
    controllerThread.join();

    // The loop may have stopped with the inversion on, in which case 127 would give 0.0.
    fader->setInvert(false);
    fader->controlChange(0, 7, 127, 3.0);
    EXPECT_NEAR(value(kFader), 1.0f, 1e-6);
    const float reached = value(stepped);
    EXPECT_GT(reached, 0.0f);
    tick(0.05, 10);
    // Exact equality is right here, since nothing should write the value during the last 0.5 s.
    EXPECT_EQ(value(stepped), reached) << "released: no more steps";
}

// ---------------------------------------------------------------------------------------
// Labels.

TEST_F(MidiProcessing, NoteNames)
{
    struct Case
    {
        int note;
        const char* name;
    };
    const Case cases[] = {{0, "C-2"}, {11, "B-2"}, {12, "C-1"}, {60, "C3"}, {61, "C#3"}, {127, "G8"}, {-1, "-1"}};
    for (const Case& c : cases)
        EXPECT_EQ(MIA::getNoteString(c.note), c.name) << c.note;
}

TEST_F(MidiProcessing, LabelsNameTheControl)
{
    struct Case
    {
        const char* device;
        MIA::MIDI_ASSIGNMENT_TYPE type;
        int index;
        int channel;
        const char* label;
    };
    // Channels are shown from 1, with 0 for any channel. "USB " goes wherever it stands before
    // another word, in upper or lower case, but the one at the end of a name stays. A name of 14
    // characters is kept whole; of one with 15 the last 11 remain, followed by two dots.
    const Case cases[] = {
        {"USB DJ Controller", MIA::Note, 60, 2, "DJ Controller: Ch 3 - C3"},
        {"USB DJ Controller", MIA::ControlChange, 7, 0, "DJ Controller: Ch 1 - CC 7"},
        {"USB DJ Controller", MIA::ControlChange, 7, -1, "DJ Controller: Ch 0 - CC 7"},
        {"USB Pads usb Keys", MIA::Note, 36, 0, "Pads Keys: Ch 1 - C1"},
        {"Pads USB ", MIA::Note, 36, 0, "Pads USB : Ch 1 - C1"},
        {"Fourteen Chars", MIA::PitchWheel, 0, 0, "Fourteen Chars: Ch 1 Idx 0"},
        {"Fifteen Chars!!", MIA::NoteRange, 36, 0, "een Chars!!..: Ch 1 Idx 36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new destination for each case, so that the label of the previous case can't satisfy
        // the check for an untouched one.
        m_rig.makeTwoState(kButton);
        const QString fresh = controller(kButton)->learnedExpression();
        // Built directly because make() would use the test device's name, while the label comes
        // from the name given here.
        auto a = std::make_unique<MIA>(1, 7, c.device, m_rig.map(), &m_device, m_timer.get());
        a->setDestinationPath(kButton);
        a->setInputMessage(c.type, c.index, -1, c.channel);
        EXPECT_EQ(controller(kButton)->learnedExpression(), fresh) << "only with the tell-expression flag";
        // Switching the flag on writes the label at once, without waiting for a message or another
        // edit.
        a->setTellExpression(true);
        EXPECT_EQ(controller(kButton)->learnedExpression(), c.label);
    }
}

TEST_F(MidiProcessing, DeletionMarksTheLabelAndUnsetsTheRecord)
{
    struct Case
    {
        const char* name;
        bool toldUnassigned;
        const char* after;
    };
    const Case cases[] = {
        {"deleted", false, "!! DJ Controller: Ch 1 - C1"},
        {"told first", true, "Unassigned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_rig.makeTwoState(kButton);
        auto a = make(kButton);
        button(*a, MIA::HoldAction);
        // Replaces the any-channel setting of button(), which would put Ch 0 in the label.
        a->setMsgChannel(0);
        a->setTellExpression(true);
        ASSERT_EQ(controller(kButton)->learnedExpression(), "DJ Controller: Ch 1 - C1");
        // Kept in a local, since the assignment that knows the path is gone when the record is
        // examined.
        const QString record = a->getPathToProperty();
        if (c.toldUnassigned)
            a->tellUnassigned();
        a.reset();
        // Deletion alone keeps the old label readable behind "!! ". Once the destination has been
        // told, its label already reads Unassigned and deletion adds no mark to it.
        EXPECT_EQ(controller(kButton)->learnedExpression(), c.after);
        EXPECT_TRUE(m_rig.property(record)->state().isUnset());
    }
}

TEST_F(MidiProcessing, DeletionAfterADeckSwitchResetReturnsTheDestination)
{
    m_rig.makeFader(kFader, 0.8f, 0.5f);
    auto a = make(kFader);
    faderOnCC(*a, MIA::Fader);
    a->setResetOnDeckSwitch(true);
    ASSERT_TRUE(a->getResetOnDeckSwitch()) << "the reset flag reaches the base";
    // With the reset flag on, this takes the fader from 0.8 back to its default of 0.5 before the
    // assignment is destroyed.
    a->prepareDeletion();
    EXPECT_NEAR(value(kFader), 0.5f, 1e-6);
}

// ---------------------------------------------------------------------------------------
// The device and the record.

TEST_F(MidiProcessing, TheDeviceHearsOfANewInputOnce)
{
    m_rig.makeFader(kFader);
    auto a = make(kFader);
    // Cleared because building and binding the assignment may already have been reported.
    m_device.inputChanges = 0;

    a->setInputMessage(MIA::ControlChange, 7, 39, 3);
    EXPECT_EQ(m_device.inputChanges, 0) << "one edit of the input, told by its editor";
    EXPECT_EQ(a->getAssignmentType(), MIA::ControlChange);
    EXPECT_EQ(a->getMsgIndex(), 7);
    EXPECT_EQ(a->getMsgIndexFine(), 39);
    EXPECT_EQ(a->getMsgChannel(), 3);

    // Each edit changes the state left by setInputMessage, and they run in this order. An edit to
    // the value already there isn't reported, so reordering or repeating them would break the
    // running count.
    const std::function<void()> edits[] = {
        [&] { a->setMsgIndex(8); },  [&] { a->setMsgIndexFine(-1); },          [&] { a->setMsgChannel(-1); },
        [&] { a->setNoteRange(5); }, [&] { a->setAssignmentType(MIA::Note); },
    };
    int expected = 0;
    for (const auto& edit : edits) {
        edit();
        EXPECT_EQ(m_device.inputChanges, ++expected);
    }
    a->setResolution(0.5f);
    a->setControllerType(MIA::Fader);
    a->setMsgIndex(8); // unchanged
    EXPECT_EQ(m_device.inputChanges, expected) << "settings that leave the input alone";
    EXPECT_EQ(a->getMsgIndex(), 8);
    // Overwrites the 8 checked just before, so the index of the earlier type doesn't carry over.
    a->setAssignmentType(MIA::PitchWheel);
    EXPECT_EQ(a->getMsgIndex(), 0) << "the pitch wheel has no index";
}

TEST_F(MidiProcessing, RecordAndCopyAgree)
{
    m_rig.makeFader(kFader);
    auto a = make(kFader);
    // The translator of the assignment's own record, reached by its path. Edits made through it
    // have to show in the assignment's getters, which is what the rest of the test relies on.
    auto* record = m_rig.translator<MIDIInputAssignmentTranslator>(a->getPathToProperty());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(a->belongsTo(record));
    EXPECT_FALSE(a->belongsTo(nullptr));
    EXPECT_FALSE(a->belongsTo(m_rig.property(kFader)->translator()));

    // A fresh record's values, then edits made through the record as the editor makes them.
    EXPECT_EQ(a->getButtonInteractionType(), MIA::HoldAction);
    // Off because make() turned it off; the record itself starts with it on.
    EXPECT_FALSE(a->getSoftTakeOver());
    record->setJogSensivity(0.0f);
    EXPECT_FLOAT_EQ(a->getJogSensivity(), 0.01f) << "a sensitivity of at least 0.01";
    record->setButtonValue2(0.25f);
    record->setJogType(MIA::C);
    record->setAutoRepeat(true);
    record->setInvert(true);
    EXPECT_FLOAT_EQ(a->getButtonValue2(), 0.25f);
    EXPECT_EQ(a->getJogType(), MIA::C);
    EXPECT_TRUE(a->getAutoRepeat());
    EXPECT_TRUE(a->getInvert());

    a->setControllerType(MIA::Fader);
    // The index follows the controller type in both directions, so going back to a button has to
    // restore 0.
    EXPECT_EQ(record->controlStateListIndex(), 1) << "a fader's conditions come from the fader list";
    a->setControllerType(MIA::Button);
    EXPECT_EQ(record->controlStateListIndex(), 0);
}

TEST_F(MidiProcessing, WithoutAMapNothingIsBound)
{
    // No map, device or timer. With no record to write to, setters have no effect and the getters
    // give the members' initial values, which differ from a fresh record's: SetToValue here,
    // HoldAction in RecordAndCopyAgree.
    MIA a(1, 7, "Lone", nullptr, nullptr, nullptr);
    a.setMsgIndex(5);
    EXPECT_EQ(a.getMsgIndex(), 36) << "no record, no change";
    EXPECT_EQ(a.getButtonInteractionType(), MIA::SetToValue) << "the values before the first copy";
    EXPECT_TRUE(a.noteOn(0, 36, 100, 1.0)) << "matches, with nowhere to go";
    EXPECT_EQ(a.getPathToProperty(), "");
}

} // namespace MidiInputAssignmentProcessingTest_cpp
