/*
 * Turns changes of a source property into MIDI messages and keeps the assignment's settings in
 * step with its record. Both the record and the source report through stateChanged: a record
 * change refreshes the copied fields, while a source change goes to one of the three value
 * operations. These check the conditions and the display mode, then send the value through
 * _sendValueMessage or start a pulse. timeUpdate later ends the pulse and steps a blink, so both
 * need the assignment to be registered with the timer. The setters write only to the record, and
 * the copy changes when stateChanged reads it back.
 */
#include "controllers/assignments/MIDIOutputAssignment.h"

#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/devices/MIDIDevice.h"
#include "engine/core/BeatAndTempoSyncedStateProxy.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/ExternalTimeControllerTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <QByteArray>

#include <algorithm>
#include <utility>

namespace {

/** pulseRemaining while no pulse runs. */
constexpr float kNoPulse = -100.0f;
/** What a number or time display shows in the dark half of a blink. */
constexpr float kDarkNumber = -99999.0f;
constexpr int kDarkTime = -99999;
/** A value set directly above this starts the pulse of ShowActionTriggered. */
constexpr float kActionTriggerLevel = 0.99f;
/** A note range spans at most every MIDI note. */
constexpr int kMidiOutNoteRangeMax = 128;

/** A level 0 to 1 as a 7-bit value, rounded. */
int midiOutLevel(float level)
{
    // The cast cuts off the fraction, so the added half makes it round: 0.5 gives int(64.0) = 64,
    // and 1 gives int(127.5) = 127. The level is not clamped here.
    return int(double(level) * 127.0 + 0.5);
}

} // namespace

// A device that is null or not a MIDI device leaves m_midiDevice null. The settings still work
// then, but the send methods return before sending.
MIDIOutputAssignment::MIDIOutputAssignment(int deviceIndex, int assignmentIndex, QString name, StateMap* map,
                                           ControllerDevice* device, PellorTimer* timer)
    : OutputAssignment(deviceIndex, assignmentIndex, std::move(name), map, device, timer)
    , m_midiDevice(dynamic_cast<MIDIDevice*>(device))
{
    m_timer = timer;
    if (Property* property = settingsProperty()) {
        // The fresh record is written before the observer is added, so this write does not come
        // back through the registration made below.
        property->replace(MIDIOutputAssignmentTranslator::createInitialState(), true);
        property->addObserver(this);
    }
}

MIDIOutputAssignment::~MIDIOutputAssignment()
{
    if (Property* property = settingsProperty()) {
        // Observing ends before the record is emptied; otherwise the reset would come back to an
        // object that is being destroyed.
        property->removeObserver(this);
        property->replace(State(), true);
    }
    m_translator = nullptr;
    // The TimeReceiver base leaves the timer next, while the timer still lives.
}

void MIDIOutputAssignment::translatorChanged(Property* property, Translator* translator)
{
    OutputAssignment::translatorChanged(property, translator);
    // Only the record's translator is kept. The cast gives null for another translator type, and
    // the setters and the refresh in stateChanged then do nothing.
    if (property != nullptr && property == settingsProperty())
        m_translator = dynamic_cast<MIDIOutputAssignmentTranslator*>(property->translator());
}

// ---------------------------------------------------------------------------------------
// Changes of the record, the deck switches and the source

void MIDIOutputAssignment::stateChanged(Property* property)
{
    OutputAssignment::stateChanged(property);
    if (property == nullptr)
        return;

    if (property == settingsProperty()) {
        MIDIOutputAssignmentTranslator* record = m_translator.get();
        if (record == nullptr)
            return;
        // The old values must be read before the copy is overwritten, since the checks below
        // compare against them.
        const int oldKind = m_msgType.load();
        const int oldChannel = m_channel.load();
        const int oldIndex = m_msgIndex.load();
        const bool oldFlashInBeatSpeed = m_flashInBeatSpeed.load();

        m_msgType = record->msgType();
        m_channel = qMax(0, record->msgChannel());
        m_msgIndex = record->msgIndex();
        m_mode = record->mode();
        // A mapping file or an edited record may hold any number; MIDI has 128 notes to span.
        m_noteRange = std::clamp(record->noteRange(), 1, kMidiOutNoteRangeMax);
        m_minValue = record->minValue();
        m_maxValue = record->maxValue();
        m_pulseLength = record->pulseLength();
        m_invert = record->invert();
        m_flashInBeatSpeed = record->flashInBeatSpeed();

        // Modes above ShowValue work with pulses, and only timeUpdate can end a pulse, so the
        // timer is needed before the first one starts.
        if (m_mode.load() > ShowValue)
            _registerWithTimer();
        // A record change stops a running blink. The next flashing value starts it again through
        // _showValue with the new settings.
        m_flashActive = false;

        const QString path = record->path();
        if ((path != m_recordPath || m_flashInBeatSpeed.load() != oldFlashInBeatSpeed) && pellorTimer() != nullptr) {
            // The path is stored before the kind is fitted. The fit changes the record and so
            // re-enters stateChanged, which would otherwise see a new path again and repeat the
            // fit.
            m_recordPath = path;
            _fitKindToSource();
        }
        // The copied fields are loaded afresh here, so a kind that _fitKindToSource has just
        // changed counts as well.
        const bool messageChanged =
            m_msgType.load() != oldKind || m_channel.load() != oldChannel || m_msgIndex.load() != oldIndex;
        if (messageChanged && !m_syncHeld)
            synchronizeState();
        // With beat speed off, the blink follows the proxy for an empty path and deck -1 instead
        // of one tied to the source's deck.
        if (!m_flashInBeatSpeed.load() && pellorTimer() != nullptr)
            setBeatFlashProxy(pellorTimer()->getBeatAndTempoSyncedStateProxy(QString(), -1));
        return;
    }

    if (isDeckSwitch(property)) {
        // Mode 1 follows the left deck switch and mode 2 the right. If the mode is 1 and the left
        // switch moves, the blink takes the proxy of the newly chosen left deck; a move of the
        // right switch leaves it alone.
        const int mode = getAutoDeckSwitch();
        const bool left = isLeftDeckSwitch(property);
        const int side = left ? 1 : 2;
        const int deck = left ? leftDeckIndex() : rightDeckIndex();
        if (m_flashInBeatSpeed.load() && mode == side && pellorTimer() != nullptr)
            setBeatFlashProxy(pellorTimer()->getBeatAndTempoSyncedStateProxy(m_recordPath, deck));
        // A control may also show where the deck switch stands.
        if (property != sourceProperty())
            return;
    }

    const int kind = m_msgType.load();
    // The kind must match what the source can deliver. A level source feeds every kind but Time, a
    // time source only Time and a string source only Text; other pairings send nothing from here.
    if (ExternalControllerTranslator* value = getTranslator(); value != nullptr && kind != Time) {
        const int change = value->lastChangeType();
        const bool flashing = value->flashing();
        const float level = value->value();
        if (flashing) {
            // Set before the value operation runs, because _showValue reads it when deciding
            // whether to hold back a value set directly.
            m_flashingSeen = true;
            _registerWithTimer();
        }
        switch (change) {
        case 0: valueSetDirectly(level, flashing); break;
        case 1: valueSetRelatively(true, level, flashing); break;
        case 2: valueSetRelatively(false, level, flashing); break;
        case 3: valueSetToDefault(level, flashing); break;
        default: break;
        }
    } else if (ExternalTimeControllerTranslator* time = getTimeTranslator(); time != nullptr && kind == Time) {
        const bool flashing = time->flashing();
        if (flashing) {
            m_flashingSeen = true;
            _registerWithTimer();
        }
        // The level 1 never reaches the display: the Time message asks the source for its hours,
        // minutes, seconds and frames.
        valueSetDirectly(1.0f, flashing);
    } else if (getStringTranslator() != nullptr && kind == Text) {
        valueSetDirectly(1.0f, false);
    }
}

void MIDIOutputAssignment::_fitKindToSource()
{
    // A time source moves the kind to Time unless it is Text already, a string source moves it to
    // Text, and a level source replaces Time with ControlChange. Other kinds stay as the user set
    // them.
    MIDIOutputAssignmentTranslator* record = m_translator.get();
    if (record == nullptr)
        return;
    // Each change comes back through stateChanged, which finds the path taken by then.
    const int kind = m_msgType.load();
    if (getTimeTranslator() != nullptr && kind != Text && kind != Time)
        record->setMsgType(Time);
    else if (getStringTranslator() != nullptr && kind != Text)
        record->setMsgType(Text);
    else if (getTranslator() != nullptr && kind == Time)
        record->setMsgType(ControlChange);
}

// ---------------------------------------------------------------------------------------
// Values

void MIDIOutputAssignment::valueSetDirectly(float value, bool flashing)
{
    if (!_checkConditions())
        return;
    // Inverting mirrors the level within 0 to 1, so 0.25 is shown as 0.75.
    const float shown = m_invert.load() ? 1.0f - value : value;
    switch (m_mode.load()) {
    case ShowActionTriggered:
        // The trigger level is the source's own, whatever the invert says.
        if (value > kActionTriggerLevel) {
            m_flashActive = false;
            _startPulse();
        }
        break;
    case ShowValue: _showValue(shown, flashing, true); break;
    default: break;
    }
}

void MIDIOutputAssignment::valueSetRelatively(bool increment, float value, bool flashing)
{
    if (!_checkConditions())
        return;
    const float shown = m_invert.load() ? 1.0f - value : value;
    const int mode = m_mode.load();
    // Only a step in the direction the mode names starts a pulse. A step the other way ends up in
    // the last branch and sends nothing.
    if ((mode == ShowValueIncremented && increment) || (mode == ShowValueDecremented && !increment)) {
        m_flashActive = false;
        _startPulse();
    } else if (mode == ShowValue) {
        _showValue(shown, flashing, false);
    } else {
        m_flashActive = false;
    }
}

void MIDIOutputAssignment::valueSetToDefault(float value, bool flashing)
{
    if (!_checkConditions())
        return;
    const float shown = m_invert.load() ? 1.0f - value : value;
    const int mode = m_mode.load();
    if (mode == ShowValue) {
        // False means a flashing value arriving in the dark half is held back without consulting
        // m_flashingSeen, as for relative changes.
        _showValue(shown, flashing, false);
    } else if (mode == ShowValueReset) {
        m_flashActive = false;
        _startPulse();
    } else {
        m_flashActive = false;
    }
}

void MIDIOutputAssignment::_showValue(float shown, bool flashing, bool storeNeedsSeen)
{
    // A new value during the dark half of a running blink waits for the lit half.
    if ((!storeNeedsSeen || m_flashingSeen.load()) && flashing && m_flashActive.load() && !m_lit.load()) {
        // Sending now would light the control in its dark half. _toggleflashState sends the stored
        // value when the lit half begins.
        m_flashValue = shown;
        return;
    }
    PellorTimer::BeatAndTempoSyncedStateProxy* proxy = beatFlashProxy();
    // A flashing source without a proxy has no beat to follow, so it is shown steadily by the
    // plain send at the end.
    if (flashing && proxy != nullptr) {
        // The first message follows the beat's present state, so a blink that starts in the dark
        // half begins with the off message.
        if (proxy->getState())
            _sendValueMessage(shown, false);
        else
            _sendValueMessage(0.0f, true);
        m_flashValue = shown;
        m_lit = true;
        m_flashActive = true;
        return;
    }
    _sendValueMessage(shown, false);
    m_flashActive = false;
}

void MIDIOutputAssignment::_sendValueMessage(float value, bool off)
{
    MIDIDevice* device = m_midiDevice;
    const int index = m_msgIndex.load();
    // An index of -1 means no control is chosen yet, and nothing is sent for it.
    if (device == nullptr || index == -1 || sourceProperty() == nullptr || m_loading.load())
        return;
    const int channel = m_channel.load();
    const float minimum = m_minValue.load();
    const float maximum = m_maxValue.load();
    // Maps the level into the minimum to maximum range, then to 7 bits with rounding. With 0.25 to
    // 0.75, level 0.5 becomes 0.5 and gives 64. A minimum above the maximum reverses the
    // direction.
    const int scaled = int(double((maximum - minimum) * value + minimum) * 127.0 + 0.5);
    // This one is cut off, not rounded, and ignores minimum and maximum: 0.5 gives 63, where the
    // scaled value over the full range gives 64.
    const int times127 = int(double(value) * 127.0);

    switch (m_msgType.load()) {
    case NoteVelocity: device->sendNoteOn(channel, index, scaled); break;
    case NoteOnNoteOff:
        if (value > 0.5f)
            device->sendNoteOn(channel, index, 127);
        else
            device->sendNoteOff(channel, index);
        break;
    case NoteOnRange:
        // The level picks one note of the range. With index 36 and range 12, level 0 gives note
        // 36, 0.5 gives 36 + int(5.5) = 41, and 1 gives 47.
        device->sendNoteOn(channel, index + int(double(m_noteRange.load() - 1) * double(value)), 127);
        break;
    case ControlChange: device->sendControlChange(channel, index, scaled); break;
    case PitchWheel: device->sendPitch(channel, value); break;
    case Text: {
        QByteArray text;
        if (!off) {
            if (StringTranslator* source = getStringTranslator())
                text = source->getText().toUtf8();
            else if (ExternalControllerTranslator* source = getTranslator())
                text = source->getText().toUtf8();
        }
        // For the dark half the text stays empty, and constData then still points to a terminated
        // empty string, not null. The pointer is valid only while the local array lives.
        device->sendText(channel, index, text.constData());
        break;
    }
    case Number:
        if (ExternalControllerTranslator* source = getTranslator())
            device->sendNumber(channel, index, off ? kDarkNumber : source->unnormalized());
        break;
    case Time:
        if (ExternalTimeControllerTranslator* source = getTimeTranslator()) {
            // The dark marker stands in the hours alone; in the lit half getTime supplies the
            // values.
            int hours = kDarkTime, minutes = 0, seconds = 0, frames = 0;
            if (!off)
                source->getTime(&hours, &minutes, &seconds, &frames);
            device->sendTime(channel, index, hours, minutes, seconds, frames);
        }
        break;
    case Aftertouch: device->sendAftertouch(channel, index, times127); break;
    case ProgramChange: device->sendProgram(channel, times127); break;
    case ChannelPressure: device->sendChannelPressure(channel, times127); break;
    default: break;
    }
}

void MIDIOutputAssignment::_startPulse()
{
    _sendflashMessage();
}

void MIDIOutputAssignment::_sendflashMessage()
{
    MIDIDevice* device = m_midiDevice;
    if (device == nullptr)
        return;
    const int channel = m_channel.load();
    const int index = m_msgIndex.load();
    switch (m_msgType.load()) {
    case NoteVelocity: device->sendNoteOn(channel, index, midiOutLevel(m_maxValue.load())); break;
    case NoteOnNoteOff: device->sendNoteOn(channel, index, 127); break;
    // The pulse lights the last note of the range, and its end returns to the first: index 36 with
    // range 12 sends 47, then 36.
    case NoteOnRange: device->sendNoteOn(channel, index + m_noteRange.load() - 1, 127); break;
    case ControlChange: device->sendControlChange(channel, index, midiOutLevel(m_maxValue.load())); break;
    case PitchWheel: device->sendPitch(channel, 1.0f); break;
    case Aftertouch: device->sendAftertouch(channel, index, 127); break;
    case ProgramChange: device->sendProgram(channel, 127); break;
    case ChannelPressure: device->sendChannelPressure(channel, 127); break;
    default:
        // Displays have no pulse.
        return;
    }
    // Stored after the start message, so that when no pulse is running a tick cannot send the end
    // message first. Starting again during a pulse rewinds the countdown to the full length.
    m_pulseRemaining = m_pulseLength.load();
}

void MIDIOutputAssignment::_turnOffflashState()
{
    MIDIDevice* device = m_midiDevice;
    if (device == nullptr)
        return;
    const int channel = m_channel.load();
    const int index = m_msgIndex.load();
    // Only the note kinds and ControlChange have an end message. For the other kinds the countdown
    // simply runs out.
    switch (m_msgType.load()) {
    case NoteVelocity: device->sendNoteOn(channel, index, midiOutLevel(m_minValue.load())); break;
    case NoteOnNoteOff: device->sendNoteOff(channel, index); break;
    case NoteOnRange: device->sendNoteOn(channel, index, 127); break;
    case ControlChange: device->sendControlChange(channel, index, midiOutLevel(m_minValue.load())); break;
    default: break;
    }
}

void MIDIOutputAssignment::_toggleflashState()
{
    const bool lit = m_lit.load();
    // When the conditions fail, the blink stops only from the dark half. A lit control first gets
    // its off message below, so it is not left lit.
    if (!_checkConditions() && !lit) {
        m_flashActive = false;
        return;
    }
    if (lit)
        _sendValueMessage(0.0f, true);
    else
        _sendValueMessage(m_flashValue.load(), false);
    m_lit = !lit;
}

void MIDIOutputAssignment::timeUpdate(double, double deltaTime, PellorTimer*)
{
    // A pulse started meanwhile on another thread rewinds the countdown; this tick must
    // not overwrite that with its own result.
    float remaining = m_pulseRemaining.load();
    while (remaining > kNoPulse) {
        // With 0.1 seconds left and ticks of 0.04, the countdown goes to 0.06, then 0.02, and the
        // third tick ends the pulse.
        const float next = remaining - float(deltaTime);
        if (next > 0.0f) {
            // A failed exchange loads the current countdown into remaining, so the next round
            // subtracts this tick from the fresh value.
            if (m_pulseRemaining.compare_exchange_weak(remaining, next))
                break;
            continue;
        }
        // The end message goes out only if the exchange succeeds. A pulse restarted in between
        // makes it fail and keeps running.
        if (m_pulseRemaining.compare_exchange_weak(remaining, kNoPulse)) {
            _turnOffflashState();
            break;
        }
    }

    PellorTimer::BeatAndTempoSyncedStateProxy* proxy = beatFlashProxy();
    if (m_flashActive.load() && proxy != nullptr) {
        const bool state = proxy->getState();
        if (state == m_lastBeatState.load())
            return;
        // The previous beat state tells which half is ending. If it was false and the beat is now
        // true, m_lit becomes false and the toggle sends the stored value.
        m_lit = m_lastBeatState.load();
        _toggleflashState();
        m_lastBeatState = state;
        return;
    }
    m_flashActive = false;
}

void MIDIOutputAssignment::_registerWithTimer()
{
    PellorTimer* timer = pellorTimer();
    // The exchange lets only the first caller register, even when the source's thread and the tick
    // get here together. The timer is tested first, so a missing timer does not mark the
    // assignment as registered.
    if (timer == nullptr || m_timerRegistered.exchange(true))
        return;
    timer->registerReceiver(this);
}

// ---------------------------------------------------------------------------------------
// Settings

void MIDIOutputAssignment::setMode(DISPLAY_MODE mode)
{
    // Going back to ShowValue does not undo the timer registration that a pulse mode made.
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setMode(mode);
}

void MIDIOutputAssignment::setAssignmentType(MIDI_ASSIGNMENT_TYPE type)
{
    // The kind is fitted to the source only when the path or the beat speed setting changes, so a
    // kind set here stands until then.
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setMsgType(type);
}

void MIDIOutputAssignment::setAssignmentChannel(int channel)
{
    // The record takes the number as given; the copy used for sending reads a negative channel as
    // 0.
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setMsgChannel(channel);
}

void MIDIOutputAssignment::setNoteRange(int range)
{
    // The limit applies to the copy, not the record: 200 is used as 128, and 0 as 1.
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setNoteRange(range);
}

void MIDIOutputAssignment::setAssignmentIndex(int index)
{
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setMsgIndex(index);
}

void MIDIOutputAssignment::setInvert(bool on)
{
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setInvert(on);
}

void MIDIOutputAssignment::setFlashInBeatSpeed(bool on)
{
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setFlashInBeatSpeed(on);
}

void MIDIOutputAssignment::setPulseLength(float seconds)
{
    // The length is read when a pulse starts, so a running pulse keeps its old countdown.
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setPulseLength(seconds);
}

void MIDIOutputAssignment::setMaxValue(float value)
{
    // The maximum is both the top of the scaled range and the level a NoteVelocity or
    // ControlChange pulse starts with.
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setMaxValue(value);
}

void MIDIOutputAssignment::setMinValue(float value)
{
    // The minimum is also what NoteVelocity and ControlChange send in the dark half of a blink and
    // at the end of a pulse.
    if (MIDIOutputAssignmentTranslator* record = m_translator.get())
        record->setMinValue(value);
}

void MIDIOutputAssignment::setOutputMessage(MIDI_ASSIGNMENT_TYPE type, int index, int channel)
{
    MIDIOutputAssignmentTranslator* record = m_translator.get();
    if (record == nullptr)
        return;
    // Each call can come back through stateChanged before the next one. While the record's index
    // is still -1, the first two send no value, and the index, set last, can then resend it with
    // all three in place.
    record->setMsgChannel(channel);
    record->setMsgType(type);
    record->setMsgIndex(index);
}
