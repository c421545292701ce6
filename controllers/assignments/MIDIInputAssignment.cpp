/*
 * Turns incoming MIDI messages into value changes on an assigned target. A message handler first
 * checks message type, channel, index and conditions, scales the data to a float and hands it to
 * processAssignment(), which picks the button, fader, jog or switch routine that writes to the
 * target's translator. The handlers work on plain member copies of the settings; setters only
 * write to the settings translator, and stateChanged() refreshes the copies once the property
 * reports the change. Two atomic countdowns, run by timeUpdate(), drive button auto-repeat and the
 * return of a jog to its stored value.
 */
#include "controllers/assignments/MIDIInputAssignment.h"

#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/State.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/Translator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Only the 7-bit value 127 presses a button: 126 (0.992) is still a release.
constexpr float kMidiPressThreshold = 0.993f;
// On a 7-bit control 64 (0.504) is the first value above this threshold and 63 (0.496) the last
// below it.
constexpr float kMidiOnOffThreshold = 0.5f;
// How close a toggle pair must be to 0 and 1 to get the separate press and release handling in
// processButtonAssignment().
constexpr float kMidiToggleZero = 0.01f;
constexpr float kMidiToggleOne = 0.99f;
// Both delays are in the unit of the deltaTime given to timeUpdate(), which is what gets
// subtracted from them.
constexpr float kMidiAutoRepeatDelay = 0.2f;
constexpr float kMidiJogResetDelay = 1.0f;
// A countdown at this value is stopped.
constexpr float kMidiCountdownStopped = -100.0f;
// Added to a soft take-over source: take over at once.
constexpr unsigned kMidiTakeOverAtOnce = 0x10000000u;
// The fine half of a 14-bit control must follow its coarse half within this time.
constexpr double kMidiFineHalfWindow = 0.01;
/** A note range spans at most every MIDI note. */
constexpr int kMidiInNoteRangeMax = 128;

// Indexed by note % 12, so it must start at C and keep twelve entries.
const char* const kMidiNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

/** Subtracts delta from a running countdown; true when it just ran out (and is now stopped
    when stopWhenDone). A countdown another thread rewinds meanwhile keeps the rewind. */
bool runMidiCountdown(std::atomic<float>& countdown, float delta, bool stopWhenDone)
{
    // Relaxed order is enough because the countdown's own value is all that is exchanged here; no
    // other data is published through it.
    float current = countdown.load(std::memory_order_relaxed);
    for (;;) {
        // The test comes before the subtraction, so a stopped countdown stays stopped and does not
        // report running out.
        if (current <= kMidiCountdownStopped)
            return false;
        // From 0.2 with a delta of 0.15 the first tick leaves 0.05 and returns false, and the
        // second gives -0.1 and returns true. Without stopWhenDone the negative value is stored,
        // so the next tick reports true again.
        float next = current - delta;
        const bool done = next <= 0.0f;
        if (done && stopWhenDone)
            next = kMidiCountdownStopped;
        // On failure the exchange loads the present value into current, so the loop subtracts from
        // a rewound countdown instead of overwriting it. The weak form may also fail for no
        // reason, which the loop absorbs.
        if (countdown.compare_exchange_weak(current, next, std::memory_order_relaxed))
            return done;
    }
}

} // namespace

// A device that is not a MIDIDevice leaves m_midiDevice null; message feedback, the action log and
// the synchronising test are then skipped.
MIDIInputAssignment::MIDIInputAssignment(int deviceIndex, int assignmentIndex, QString deviceName, StateMap* map,
                                         ControllerDevice* device, PellorTimer* timer)
    : InputAssignment(deviceIndex, assignmentIndex, std::move(deviceName), map, device)
    , m_pellorTimer(timer)
    , m_midiDevice(dynamic_cast<MIDIDevice*>(device))
{
    m_timer = timer;
    // Works from the members' initial values here; stateChanged() computes it again once real
    // settings arrive.
    m_smallestJogStep = calcSmallestJogStep();
    if (Property* property = settingsProperty()) {
        // The fresh record goes in before this object is added as an observer. m_translator is not
        // set here but in translatorChanged(), and until then the setters do nothing.
        property->replace(MIDIInputAssignmentTranslator::createInitialState(), true);
        property->addObserver(this);
    }
}

MIDIInputAssignment::~MIDIInputAssignment()
{
    markDestinationLabelLost();
    if (Property* property = settingsProperty()) {
        // Leave the property before it is emptied, so that the replacement is not reported to an
        // object that is being destroyed.
        property->removeObserver(this);
        property->replace(State(), true);
    }
    if (ExternalControllerTranslator* destination = getTranslator(false))
        destination->setShowSoft(false);
    // The TimeReceiver base leaves the timer while it still lives.
    m_pellorTimer = nullptr;
    m_translator = nullptr;
}

// ---------------------------------------------------------------------------------------
// Message entries

bool MIDIInputAssignment::noteOn(int channel, int note, int velocity, double time)
{
    // Any other note-on in between means the next note-off belongs to another press.
    m_lastAcceptedNote = -1;
    // Position in the range for a NoteRange, or 1 for a single note. The velocity does not shape
    // it and is used only for the feedback message.
    float value;
    if (m_msgType == NoteRange) {
        // In 64 bits: a mapping file may name any index and range.
        const qint64 offset = qint64(note) - m_msgIndex;
        // With index 36 and a range of 5, notes 36 to 40 are accepted; note 38 has offset 2 and
        // gives 2 / 4 = 0.5, note 40 gives 1.
        if (!_channelMatches(channel) || offset < 0 || offset >= m_noteRange || !_checkConditions())
            return false;
        // A range of one note has no span to divide: its only note is the range's start.
        value = m_noteRange > 1 ? float(offset) / float(m_noteRange - 1) : 0.0f;
    } else if (m_msgType == Note) {
        if (!_channelMatches(channel) || note != m_msgIndex || !_checkConditions())
            return false;
        // However softly the note is struck, it counts as a full press and so passes
        // kMidiPressThreshold.
        value = 1.0f;
    } else {
        return false;
    }
    // Set only after the checks have passed, so noteOff() can tell a press that was taken from one
    // that was refused.
    m_lastAcceptedNote = note;
    processAssignment(value, time);
    // Echoes the message on the channel it came from; a negative feedback index means no echo.
    if (m_midiDevice != nullptr && m_directFeedbackIndex >= 0)
        m_midiDevice->sendNoteOn(channel, m_directFeedbackIndex, velocity);
    return true;
}

// Only the Note type reacts to a release. With a NoteRange the value set by the last accepted note
// stays.
bool MIDIInputAssignment::noteOff(int channel, int note, int velocity, double time)
{
    Q_UNUSED(velocity)
    if (m_msgType != Note || !_channelMatches(channel) || note != m_msgIndex)
        return false;
    // A release whose press was taken still goes through when a condition changed meanwhile.
    if (!_checkConditions() && note != m_lastAcceptedNote)
        return false;
    // The press is used up: a second note-off for the same note has to meet the conditions again.
    if (note == m_lastAcceptedNote)
        m_lastAcceptedNote = -1;
    processAssignment(0.0f, time);
    if (m_midiDevice != nullptr && m_directFeedbackIndex >= 0)
        m_midiDevice->sendNoteOff(channel, m_directFeedbackIndex);
    return true;
}

// Handles 7-bit controls at once and 14-bit controls in two steps: the coarse message is stored,
// and the fine message that follows completes the value. Returns true when the message was taken,
// even if no value was written yet.
bool MIDIInputAssignment::controlChange(int channel, int controller, int value, double time)
{
    if (m_msgType != ControlChange)
        return false;
    if (_channelMatches(channel) && controller == m_msgIndexFine && _checkConditions()) {
        // A fine half with no stored coarse half, or one that comes too late, is dropped along
        // with the stored half, so halves of two different movements are not combined.
        if (m_pendingCoarseValue < 0 || std::fabs(time - m_pendingCoarseTime) > kMidiFineHalfWindow) {
            m_pendingCoarseValue = -1;
            m_pendingCoarseTime = -1.0;
            return false;
        }
        // Coarse 64 and fine 0 give 8192, the upper of the two middle values of the 0 to 16383
        // range.
        const int combined = m_pendingCoarseValue * 128 + value;
        // Cleared before processing, so each coarse half serves one fine half; another fine
        // message needs a new coarse one.
        m_pendingCoarseValue = -1;
        processAssignment(getValueFromCCFine(combined), time);
        return true;
    }
    if (_channelMatches(channel) && controller == m_msgIndex && _checkConditions()) {
        // A negative fine index marks a plain 7-bit control, which skips the waiting and is
        // processed below.
        if (m_msgIndexFine >= 0) {
            // The coarse half waits for its fine half.
            m_pendingCoarseValue = value;
            m_pendingCoarseTime = time;
            return true;
        }
        if (m_midiDevice != nullptr && m_directFeedbackIndex >= 0)
            m_midiDevice->sendControlChange(channel, m_directFeedbackIndex, value);
        processAssignment(getValueFromCC(value), time);
        return true;
    }
    return false;
}

bool MIDIInputAssignment::pitchBend(int channel, float value, double time)
{
    // The bend value arrives as a float and goes on unscaled, unlike the other messages, whose
    // 7-bit data is divided by 127.
    if (m_msgType != PitchWheel || !_channelMatches(channel) || !_checkConditions())
        return false;
    if (m_midiDevice != nullptr && m_directFeedbackIndex >= 0)
        m_midiDevice->sendPitch(channel, value);
    processAssignment(value, time);
    return true;
}

bool MIDIInputAssignment::afterTouch(int channel, int note, int pressure, double time)
{
    // Pressure on one particular note, so the note must match the index; channelPressure() has no
    // note to compare.
    if (m_msgType != Aftertouch || !_channelMatches(channel) || note != m_msgIndex || !_checkConditions())
        return false;
    processAssignment(float(pressure / 127.0), time);
    return true;
}

bool MIDIInputAssignment::channelPressure(int channel, int pressure, double time)
{
    if (m_msgType != ChannelPressure || !_channelMatches(channel) || !_checkConditions())
        return false;
    processAssignment(float(pressure / 127.0), time);
    return true;
}

bool MIDIInputAssignment::programChange(int channel, int program, double time)
{
    if (m_msgType != ProgramChange || !_channelMatches(channel) || !_checkConditions())
        return false;
    // Spreads programs 0 to 127 over 0 to 1, so a fader-like assignment steps through its range by
    // program number.
    processAssignment(float(program / 127.0), time);
    return true;
}

// ---------------------------------------------------------------------------------------
// Values

float MIDIInputAssignment::getValueFromCC(int value) const
{
    // A fader gets an exact centre: 63 and 64 both give 0.5, while 0 still gives 0 and 127 gives
    // 1. Plain division would put 64 at 0.504.
    if (m_controllerType == Fader)
        return float((value <= 63 ? value - 63 : value - 64) * 0.5 / 63.0 + 0.5);
    return float(value / 127.0);
}

float MIDIInputAssignment::getValueFromCCFine(int value) const
{
    // The same centring for 14 bits: 8191 and 8192 both give 0.5, 0 gives 0 and 16383 gives 1.
    if (m_controllerType == Fader)
        return float((value <= 8191 ? value - 8191 : value - 8192) * 0.5 / 8191.0 + 0.5);
    return float(value / 16383.0);
}

void MIDIInputAssignment::processAssignment(float value, double time)
{
    // The end of a hold goes to the deck that got its press: asking for the current
    // deck here would make it the one the release reaches.
    const bool endsHold = m_controllerType == Button && value <= kMidiPressThreshold
        && (m_buttonInteractionType == HoldAction || m_buttonInteractionType == HoldValue);
    ExternalControllerTranslator* destination = getTranslator(endsHold);
    // A missing target or one that is not editable ends the message here, before anything is
    // logged or written.
    if (destination == nullptr || !destination->editable())
        return;
    // One copy serves both the log test and the switch, so the two decisions agree on the type.
    const int controllerType = m_controllerType;
    if (m_midiDevice != nullptr && (controllerType == Button || controllerType == OnOffSwitch))
        m_midiDevice->writeTextToFile(QStringLiteral("MIDIAction: ") + getDestinationPath() + QStringLiteral(" : ")
                                      + QString::number(double(value), 'g', 6));
    switch (controllerType) {
    case Button: processButtonAssignment(value, time); break;
    // These kinds share one routine because their value is a position to be mapped onto the
    // target's range.
    case Fader:
    case MultiButton:
    case KeyboardRange: processFaderAssignment(value, time); break;
    case Relative: processRelativAssignment(value, time); break;
    case OnOffSwitch: processOnOffSwitchAssignment(value, time); break;
    default: break;
    }
}

// Carries out one press or release according to the interaction type. Interactions that act on the
// press alone ignore the release; the hold types, the toggle of two values and auto-repeat need
// both.
void MIDIInputAssignment::processButtonAssignment(float value, double time)
{
    Q_UNUSED(time)
    const bool pressed = value > kMidiPressThreshold;
    switch (m_buttonInteractionType) {
    case TriggerAction:
        if (pressed) {
            // The second argument 1 is the same source _faderSource() gives for a control without
            // soft take-over.
            if (ExternalControllerTranslator* t = getTranslator(false))
                t->setValue(1.0f, 1, 0);
        }
        break;
    case HoldAction:
        // The release asks for the translator the press went to, so a deck switch during the hold
        // does not leave the first deck at 1.
        if (ExternalControllerTranslator* t = getTranslator(!pressed))
            t->setValue(pressed ? 1.0f : 0.0f, 1, 0);
        break;
    case SetToValue:
        if (pressed) {
            if (ExternalControllerTranslator* t = getTranslator(false))
                t->setValue(m_buttonValue1, 1, 0);
        }
        break;
    // With the pair 0 and 1 starting at 0, the first press sends 1 and its release does nothing;
    // the second press sends 0 and its release only clears m_releaseArmed. m_toggleState tells
    // which of the two comes next when the value is found at neither.
    case ToggleValues: {
        ExternalControllerTranslator* t = getTranslator(false);
        if (t == nullptr)
            break;
        const float b1 = m_buttonValue1;
        const float b2 = m_buttonValue2;
        const float current = t->value();
        // With the pair 0 and 1 a value between them moves up on the press but down
        // only on the release, so a held button shows the upper value.
        const bool zeroOne = b1 <= kMidiToggleZero && b2 >= kMidiToggleOne;
        // The comparison is exact on purpose of the branches: a value that something else moved
        // even slightly away from both ends is handled by the last branch.
        if (current == b2) {
            if (pressed) {
                // If the value is back at the upper end when the button is released, the armed
                // release sends the lower value once more.
                if (zeroOne)
                    m_releaseArmed = true;
                t->setValue(b1, 1, 0);
                m_toggleState = true;
            } else {
                if (zeroOne && m_releaseArmed) {
                    t->setValue(b1, 1, 0);
                    m_toggleState = true;
                }
                m_releaseArmed = false;
            }
        } else if (current == b1) {
            if (pressed) {
                t->setValue(b2, 1, 0);
                m_toggleState = false;
            } else {
                m_releaseArmed = false;
            }
        } else {
            const float target = m_toggleState ? b2 : b1;
            // At 0.4 with target 0 the press only arms and the release sends 0. At 0.4 with target
            // 1 this test fails and the press sends 1 at once.
            if (zeroOne && current > target) {
                if (pressed) {
                    m_releaseArmed = true;
                } else {
                    if (m_releaseArmed) {
                        t->setValue(target, 1, 0);
                        // Flips only after a value was really sent, so the next in-between press
                        // aims at the other end.
                        m_toggleState = !m_toggleState;
                    }
                    m_releaseArmed = false;
                }
            } else if (pressed) {
                t->setValue(target, 1, 0);
                m_toggleState = !m_toggleState;
            } else {
                m_releaseArmed = false;
            }
        }
        break;
    }
    case ToggleDefaultAndLast:
        if (pressed) {
            if (ExternalControllerTranslator* t = getTranslator(false)) {
                // At the default the stored value comes back; anywhere else the value is stored
                // first and then replaced. Storing after setValueToDefault() would keep the
                // default instead of the last value.
                if (t->value() == t->defaultValue()) {
                    t->restoreState();
                    m_toggleState = false;
                } else {
                    t->storeState();
                    t->setValueToDefault();
                    m_toggleState = true;
                }
            }
        }
        break;
    case HoldValue:
        if (pressed) {
            if (ExternalControllerTranslator* t = getTranslator(false)) {
                // Stored before the new value is written, because the release brings back what is
                // stored here.
                t->storeState();
                t->setValue(m_buttonValue1, 1, 0);
            }
        } else if (ExternalControllerTranslator* t = getTranslator(true)) {
            t->restoreState();
        }
        break;
    case IncValue:
    case DecValue:
        if (pressed) {
            if (ExternalControllerTranslator* t = getTranslator(false)) {
                // The two limits change places between the calls: the one the value moves towards
                // comes first.
                if (m_buttonInteractionType == IncValue)
                    t->incValue(_step(), getRangeMax(), getRangeMin(), true);
                else
                    t->decValue(_step(), getRangeMin(), getRangeMax(), true);
            }
            // The press itself makes the first step; the countdown then holds back repeats for
            // 0.2, after which timeUpdate() makes them until the release stops it.
            if (m_autoRepeat)
                m_autoRepeatCountdown.store(kMidiAutoRepeatDelay, std::memory_order_relaxed);
        } else if (m_autoRepeat) {
            m_autoRepeatCountdown.store(kMidiCountdownStopped, std::memory_order_relaxed);
        }
        break;
    case ResetValue:
        if (pressed) {
            if (ExternalControllerTranslator* t = getTranslator(false))
                t->setValueToDefault();
        }
        break;
    default: break;
    }
}

// Chooses the source number passed to setValue() for a fader. 1 means no soft take-over; otherwise
// the assignment's number identifies the fader, with the take-over flag added where waiting makes
// no sense.
unsigned MIDIInputAssignment::_faderSource(ExternalControllerTranslator* destination)
{
    // Without a MIDI device a soft fader always waits until it meets the value.
    if (m_midiDevice == nullptr)
        return m_softTakeOver ? unsigned(assignmentNumber()) : 1u;
    if (!m_softTakeOver || m_controllerType != Fader)
        return 1u;
    unsigned source = unsigned(assignmentNumber());
    // A value outside the fader's range can never be met, and while the device
    // synchronises the fader's position is the truth: both take over at once.
    const float current = destination->value();
    // With a range of 0.2 to 0.8 and a value of 0.9, assignment 5 passes 0x10000005. Number and
    // flag share one word, so assignment numbers must stay below the flag's bit.
    if (current > getRangeMax() || current < getRangeMin() || m_midiDevice->isSyncronizing())
        source |= kMidiTakeOverAtOnce;
    return source;
}

void MIDIInputAssignment::processFaderAssignment(float value, double time)
{
    Q_UNUSED(time)
    ExternalControllerTranslator* t = getTranslator(false);
    if (t == nullptr)
        return;
    const float v = m_invert ? 1.0f - value : value;
    const float minimum = getRangeMin();
    // With a range of 0.2 to 0.8 an input of 0.25 gives 0.35, and inverted it gives 0.65. The
    // input is inverted before scaling, so the result stays inside the same range.
    const float target = (getRangeMax() - minimum) * v + minimum;
    t->setValue(target, _faderSource(t), 0);
}

float MIDIInputAssignment::_accelerated(float raw) const
{
    // Only the part above the smallest step is accelerated, so slow turning keeps its precision.
    // With step 0.015873, sensitivity 1 and acceleration 2, three ticks (0.047619) become
    // 0.079365, while one tick stays 0.015873.
    const float smallest = m_smallestJogStep * m_jogSensivity;
    return (raw - smallest) * m_jogAcceleration + smallest;
}

void MIDIInputAssignment::_relativeMove(ExternalControllerTranslator* t, float amount, bool up)
{
    // The amount is a share of the target's whole span; the assignment's own range only supplies
    // the limits passed along.
    const float diff = amount * destinationSpan();
    if (up != m_invert)
        t->incValue(diff, getRangeMax(), getRangeMin(), true);
    else
        t->decValue(diff, getRangeMin(), getRangeMax(), true);
}

void MIDIInputAssignment::processRelativAssignment(float value, double time)
{
    Q_UNUSED(time)
    ExternalControllerTranslator* t = getTranslator(false);
    if (t == nullptr)
        return;
    const float s = m_jogSensivity;

    const int jogType = m_jogType;
    // Only the first move of a series stores the value, since a running countdown means it is
    // already stored. Storing on later moves would make the jog return to a value it had itself
    // changed.
    if ((jogType == A || jogType == B || jogType == C) && m_resetJogAfterUse) {
        if (m_jogResetCountdown.load(std::memory_order_relaxed) == kMidiCountdownStopped)
            t->storeState();
        m_jogResetCountdown.store(kMidiJogResetDelay, std::memory_order_relaxed);
    }

    switch (jogType) {
    case C: {
        // A negative last value means no position is known yet, so the first message is only
        // remembered and moves nothing.
        if (m_lastRelativeValue >= 0.0f) {
            // A move across the end of the range counts the shorter way round.
            float d = (value - m_lastRelativeValue) * 100.0f;
            // From 0.95 to 0.05 the difference is -90, which becomes +10: a short move up across
            // the end, not a long one down.
            if (d > 50.0f)
                d -= 100.0f;
            if (d < -50.0f)
                d += 100.0f;
            if (d > 0.0f)
                _relativeMove(t, _accelerated(d * s), true);
            else if (d < 0.0f)
                _relativeMove(t, _accelerated(-d * s), false);
        }
        m_lastRelativeValue = value;
        break;
    }
    case A:
    case B: {
        // Recovers the 7-bit number from the scaled value; adding 0.5 rounds away the float error
        // that truncation would turn into one tick less.
        const int c = int(127.0f * value + 0.5f);
        // Here small numbers count up and numbers from 64 count down from 128: 1 is one tick up,
        // 127 one tick down. The other encoding counts from 64: 65 is one tick up, 63 one tick
        // down.
        if (jogType == A) {
            if (c <= 63)
                _relativeMove(t, _accelerated(float(c) * s / 63.0f), true);
            else
                _relativeMove(t, _accelerated(float(128 - c) * s / 63.0f), false);
        } else {
            if (c >= 65)
                _relativeMove(t, _accelerated(float(c - 64) * s / 63.0f), true);
            else
                _relativeMove(t, _accelerated(float(64 - c) * s / 63.0f), false);
        }
        break;
    }
    default:
        // The value is passed on as it came, without range, sensitivity or inversion.
        if (m_jogInteractionType == SetDeckSpeed) {
            t->setValue(value, 1, 0);
        } else if (m_jogInteractionType == RelativeChange) {
            // Reads the control's distance from its centre as the size of the step: with
            // sensitivity 1, 0.75 moves up by half the span and 0.5 does not move. Acceleration is
            // not applied.
            const float h = 2.0f * s * (value - 0.5f);
            if (h >= 0.0f)
                _relativeMove(t, h, true);
            else
                _relativeMove(t, -h, false);
        }
        break;
    }
}

void MIDIInputAssignment::processOnOffSwitchAssignment(float value, double time)
{
    Q_UNUSED(time)
    ExternalControllerTranslator* t = getTranslator(false);
    if (t == nullptr)
        return;
    // Comparing with != flips the result when m_invert is set, so one line covers both directions.
    const bool on = (value > kMidiOnOffThreshold) != m_invert;
    // Writes the plain ends 0 and 1; the assignment's range plays no part for a switch.
    t->setValue(on ? 1.0f : 0.0f, 1, 0);
}

float MIDIInputAssignment::_step() const
{
    return altActive() ? m_fineResolution : m_resolution;
}

// The size of one tick, used as the base of _accelerated(). It depends on controller type, jog
// type and fine index, so it must be computed again when one of them changes.
float MIDIInputAssignment::calcSmallestJogStep() const
{
    if (m_controllerType != Relative)
        return 0.01f;
    // One tick out of 63, matching the division by 63 in processRelativAssignment().
    if (m_jogType == A || m_jogType == B)
        return 0.015873f;
    return m_msgIndexFine >= 0 ? 1.0f / 16384.0f : 1.0f / 128.0f;
}

// ---------------------------------------------------------------------------------------
// Timer

void MIDIInputAssignment::timeUpdate(double totalTime, double deltaTime, PellorTimer* timer)
{
    Q_UNUSED(totalTime)
    Q_UNUSED(timer)
    const float delta = float(deltaTime);
    if (runMidiCountdown(m_jogResetCountdown, delta, true)) {
        // The deck the jog moved, not whichever the switch shows now.
        if (ExternalControllerTranslator* t = getTranslator(true))
            t->restoreState();
    }
    // Not rewound: every later tick repeats until the release stops it.
    if (runMidiCountdown(m_autoRepeatCountdown, delta, false))
        autoRepeatValueChange();
}

void MIDIInputAssignment::autoRepeatValueChange()
{
    // Repeats go to the translator the press reached, even if the deck changes while the button is
    // held.
    ExternalControllerTranslator* t = getTranslator(true);
    if (t == nullptr)
        return;
    // The type is looked at again on each repeat, so a button changed to another interaction while
    // held makes no further steps.
    if (m_buttonInteractionType == IncValue)
        t->incValue(_step(), getRangeMax(), getRangeMin(), true);
    else if (m_buttonInteractionType == DecValue)
        t->decValue(_step(), getRangeMin(), getRangeMax(), true);
}

void MIDIInputAssignment::resetValueAfterJogUse()
{
    if (ExternalControllerTranslator* t = getTranslator(true))
        t->restoreState();
    // Stops the countdown as well; otherwise the timer would restore the value a second time when
    // it ran out.
    m_jogResetCountdown.store(kMidiCountdownStopped, std::memory_order_relaxed);
}

// Keeps this object on the timer only while a jog return or an auto-repeat can need it. Call it
// after the setting copies are refreshed, since it decides from them.
void MIDIInputAssignment::_updateTimerRegistration()
{
    PellorTimer* timer = m_pellorTimer.get();
    if (timer == nullptr)
        return;
    const bool wanted =
        (m_resetJogAfterUse && m_controllerType == Relative) || (m_autoRepeat && m_controllerType == Button);
    // Registers and unregisters only on a change, so m_timerRegistered stays in step with the
    // timer and no receiver is added twice.
    if (wanted == m_timerRegistered)
        return;
    if (wanted)
        timer->registerReceiver(this);
    else
        timer->unregisterReceiver(this);
    m_timerRegistered = wanted;
}

// ---------------------------------------------------------------------------------------
// Settings

void MIDIInputAssignment::translatorChanged(Property* property, Translator* translator)
{
    InputAssignment::translatorChanged(property, translator);
    // If the property gets a translator of another kind, the cast gives null and both the setters
    // and stateChanged() leave the assignment as it is.
    if (property != nullptr && property == settingsProperty())
        m_translator = dynamic_cast<MIDIInputAssignmentTranslator*>(property->translator());
}

void MIDIInputAssignment::stateChanged(Property* property)
{
    InputAssignment::stateChanged(property);
    if (property == nullptr || property != settingsProperty() || !m_translator)
        return;
    // Without this test a State of another type, such as an empty one, would be read as MIDI
    // settings.
    if (property->state().type() != MIDIInputAssignmentTranslator::TypeCode)
        return;
    MIDIInputAssignmentTranslator* t = m_translator.get();

    // The old input settings are kept before the copies are overwritten, to find out below whether
    // the assignment now listens to something else.
    const int oldType = m_msgType;
    const int oldChannel = m_msgChannel;
    const int oldIndex = m_msgIndex;
    const int oldIndexFine = m_msgIndexFine;
    const int oldNoteRange = m_noteRange;
    const bool wasRelative = m_controllerType == Relative;

    m_msgType = t->msgType();
    m_msgChannel = t->msgChannel();
    m_msgIndex = t->msgIndex();
    m_msgIndexFine = t->msgIndexFine();
    m_directFeedbackIndex = t->directFeedbackIndex();
    m_controllerType = t->controllerType();
    m_buttonInteractionType = t->buttonInteractionType();
    m_jogInteractionType = t->jogInteractionType();
    m_jogType = t->jogType();
    // A mapping file or an edited record may hold any number; MIDI has 128 notes to span.
    m_noteRange = std::clamp(t->noteRange(), 1, kMidiInNoteRangeMax);
    // The lower bound keeps the sensitivity positive, so a zero or negative setting cannot stop
    // the jog or reverse it.
    m_jogSensivity = std::max(0.01f, t->jogSensivity());
    m_jogAcceleration = t->jogAcceleration();
    m_buttonValue1 = t->buttonValue1();
    m_buttonValue2 = t->buttonValue2();
    m_resolution = t->resolution();
    m_fineResolution = t->fineResolution();
    m_invert = t->invert();
    m_softTakeOver = t->softTakeOver();
    setResetOnDeckSwitchCopy(t->resetOnDeckSwitch());
    m_autoRepeat = t->autoRepeat();
    m_resetJogAfterUse = t->resetJogAfterUse();

    _updateTimerRegistration();

    const bool inputChanged = m_noteRange != oldNoteRange || m_msgIndexFine != oldIndexFine || m_msgIndex != oldIndex
        || m_msgChannel != oldChannel
        || m_msgType != oldType
        // The device files a relative control's messages apart, so this is part of the input too.
        || wasRelative != (m_controllerType == Relative);
    // While setInputMessage() changes several fields in a row, neither the device call nor the
    // step calculation runs for the half-finished input.
    if (!m_settingInputMessage) {
        if (inputChanged) {
            if (ControllerDevice* device = controllerDevice())
                device->inputAssignmentInputChanged();
        }
        m_smallestJogStep = calcSmallestJogStep();
    }

    if (tellExpression() && !getDestinationPath().isEmpty()) {
        if (ExternalControllerTranslator* destination = destinationController())
            destination->setLearnedExpression(_learnedExpression());
    }
}

void MIDIInputAssignment::exchangeConditions(ConditionList& fresh)
{
    if (m_midiDevice == nullptr) {
        InputAssignment::exchangeConditions(fresh);
        return;
    }
    // The guard lives to the end of the function and so covers the whole exchange. Without a MIDI
    // device there is none to take, and the base does the work alone.
    MIDIDevice::DispatchGuard guard(*m_midiDevice);
    InputAssignment::exchangeConditions(fresh);
}

QString MIDIInputAssignment::_learnedExpression() const
{
    QString device = name();
    if (device.startsWith(QLatin1String("USB ")))
        device.remove(QLatin1String("USB "), Qt::CaseInsensitive);
    if (device.size() >= 15)
        device = device.right(device.size() - 4) + QLatin1String("..");
    // Channels are stored from 0 and shown from 1. A device named Pad with controller 7 on channel
    // 0 gives "Pad: Ch 1 - CC 7".
    QString text = device + QLatin1String(": Ch ") + QString::number(m_msgChannel + 1) + QLatin1Char(' ');
    if (m_msgType == ControlChange)
        text += QLatin1String("- CC ") + QString::number(m_msgIndex);
    else if (m_msgType == Note)
        text += QLatin1String("- ") + getNoteString(m_msgIndex);
    else
        text += QLatin1String("Idx ") + QString::number(m_msgIndex);
    return text;
}

QString MIDIInputAssignment::getNoteString(int note)
{
    // A negative number would give a negative index into the name table, so it is shown as a plain
    // number.
    if (note < 0)
        return QString::number(note);
    // Note 60 gives C3 (60 / 12 - 2 = 3), note 0 gives C-2 and note 127 gives G8.
    return QLatin1String(kMidiNoteNames[note % 12]) + QString::number(note / 12 - 2);
}

bool MIDIInputAssignment::belongsTo(Translator* translator)
{
    return translator != nullptr && m_translator && translator == static_cast<Translator*>(m_translator.get());
}

void MIDIInputAssignment::tellUnassigned()
{
    if (!tellExpression() || getDestinationPath().isEmpty())
        return;
    ExternalControllerTranslator* destination = destinationController();
    if (destination == nullptr)
        return;
    destination->setLearnedExpression(QStringLiteral("Unassigned"));
    // The target returns to its default only when the assignment asks for a reset on deck switch;
    // snapshot assignments leave the value alone.
    if (!isSnapshotAssignment() && getResetOnDeckSwitch())
        destination->setValueToDefault();
}

void MIDIInputAssignment::prepareDeletion()
{
    // The same reset rule as in tellUnassigned(), but independent of tellExpression() and without
    // touching the learned text.
    if (isSnapshotAssignment() || !getResetOnDeckSwitch())
        return;
    if (ExternalControllerTranslator* t = getTranslator(false))
        t->setValueToDefault();
}

// Setters: the copy follows when the change comes back through stateChanged().

void MIDIInputAssignment::setControllerType(CTRL_TYPE type)
{
    if (!m_translator)
        return;
    m_translator->setControllerType(type);
    // Takes effect at once, not through stateChanged() like the setting itself.
    setControlStateListIndex(type == Fader ? 1 : 0);
}

void MIDIInputAssignment::setButtonInteractionType(BUT_INTERACTTION type)
{
    if (m_translator)
        m_translator->setButtonInteractionType(type);
}

void MIDIInputAssignment::setJogInteractionType(JOG_INTERACTTION type)
{
    if (m_translator)
        m_translator->setJogInteractionType(type);
}

void MIDIInputAssignment::setAssignmentType(MIDI_ASSIGNMENT_TYPE type)
{
    if (m_translator)
        m_translator->setMsgType(type);
}

void MIDIInputAssignment::setMsgIndex(int index)
{
    if (m_translator)
        m_translator->setMsgIndex(index);
}

void MIDIInputAssignment::setMsgIndexFine(int index)
{
    // A negative index makes the control 7-bit again; controlChange() then stops waiting for a
    // fine half.
    if (m_translator)
        m_translator->setMsgIndexFine(index);
}

void MIDIInputAssignment::setMsgChannel(int channel)
{
    if (m_translator)
        m_translator->setMsgChannel(channel);
}

void MIDIInputAssignment::setDirectFeedbackIndex(int index)
{
    if (m_translator)
        m_translator->setDirectFeedbackIndex(index);
}

void MIDIInputAssignment::setNoteRange(int range)
{
    // The number is passed on unchecked; the limit of 1 to 128 is applied when stateChanged()
    // copies it.
    if (m_translator)
        m_translator->setNoteRange(range);
}

void MIDIInputAssignment::setJogType(JOGTYPE type)
{
    if (m_translator)
        m_translator->setJogType(type);
}

void MIDIInputAssignment::setResetJogValueAfterUser(bool on)
{
    if (m_translator)
        m_translator->setResetJogAfterUse(on);
}

void MIDIInputAssignment::setAutoRepeat(bool on)
{
    if (m_translator)
        m_translator->setAutoRepeat(on);
}

void MIDIInputAssignment::setInvert(bool on)
{
    if (m_translator)
        m_translator->setInvert(on);
}

void MIDIInputAssignment::setSoftTakeOver(bool on)
{
    // For an assignment with a MIDI device this matters only while the controller type is Fader;
    // see _faderSource().
    if (m_translator)
        m_translator->setSoftTakeOver(on);
}

void MIDIInputAssignment::setJogAcceleration(float acceleration)
{
    if (m_translator)
        m_translator->setJogAcceleration(acceleration);
}

void MIDIInputAssignment::setJogSensivity(float sensivity)
{
    if (m_translator)
        m_translator->setJogSensivity(sensivity);
}

void MIDIInputAssignment::setButtonValue1(float value)
{
    if (m_translator)
        m_translator->setButtonValue1(value);
}

void MIDIInputAssignment::setButtonValue2(float value)
{
    if (m_translator)
        m_translator->setButtonValue2(value);
}

void MIDIInputAssignment::setResolution(float resolution)
{
    if (m_translator)
        m_translator->setResolution(resolution);
}

void MIDIInputAssignment::setFineResolution(float resolution)
{
    if (m_translator)
        m_translator->setFineResolution(resolution);
}

void MIDIInputAssignment::setLearn(bool on)
{
    if (m_translator)
        m_translator->setLearn(on);
}

// Replaces the whole input message as one step. The device's inputAssignmentInputChanged() is held
// back during it and is not called at the end either, so a caller that needs the device told must
// see to it.
void MIDIInputAssignment::setInputMessage(MIDI_ASSIGNMENT_TYPE type, int index, int fineIndex, int channel)
{
    if (!m_translator)
        return;
    // Works only if the changes come back through stateChanged() before the flag is cleared below.
    m_settingInputMessage = true;
    m_translator->setMsgType(type);
    m_translator->setMsgIndex(index);
    m_translator->setMsgChannel(channel);
    m_translator->setMsgIndexFine(fineIndex);
    // Done once here because stateChanged() skipped it, and only after the fine index is set,
    // which decides between the 7-bit and the 14-bit step.
    m_smallestJogStep = calcSmallestJogStep();
    m_settingInputMessage = false;
}
