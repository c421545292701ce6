// Learning on a MIDI device: the requests the learner makes, the learn steps that turn the
// next control a controller sends into assignments, and the upkeep the learner asks for.
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/MIDIDevice.h"
#include "devices/midi/zemMidiMessage.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/Translator.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

using LearnControl = ControllerDeviceHandler::MessageInfo;
using MIA = MIDIInputAssignment;
using MOA = MIDIOutputAssignment;

/** The control a channel message comes from: its device-file kind (CC, Note, Pitch) and
    number (-1 for the pitch wheel). Note-offs count only with noteOffToo; other messages
    come from no control. */
bool learnControlOf(const zemMidiMessage& message, bool noteOffToo, int& kind, int& number)
{
    // The order of the tests does not matter, since a message is of one kind. On a false return
    // kind and number stay as the caller set them, so callers must test the result before reading
    // either.
    if (message.isControlChange()) {
        kind = LearnControl::CC;
        number = message.controlNumber();
        return true;
    }
    if (message.isNoteOn() || (noteOffToo && message.isNoteOff())) {
        kind = LearnControl::Note;
        number = message.noteNumber();
        return true;
    }
    if (message.isPitchBend()) {
        kind = LearnControl::Pitch;
        number = -1;
        return true;
    }
    return false;
}

/** The input message kind and the template tags for a control's kind. */
struct LearnMessageKind
{
    MIA::MIDI_ASSIGNMENT_TYPE type;
    // Both tags go to the learner's setupDefaultAssignment(): tag with the main input, shiftTag
    // with the one that works while Shift is held.
    const char* tag;
    const char* shiftTag;
};

LearnMessageKind learnMessageKind(int kind)
{
    // The default covers control changes. Callers pass only kinds that learnControlOf() reported,
    // so no other value reaches it.
    switch (kind) {
    case LearnControl::Pitch: return {MIA::PitchWheel, "PitchAssignment", "ShiftPitchAssignment"};
    case LearnControl::Note: return {MIA::Note, "NoteAssignment", "ShiftNoteAssignment"};
    default: return {MIA::ControlChange, "CCAssignment", "ShiftCCAssignment"};
    }
}

/** The value type ("TwoStateValue", ...) of the controllable property at path; empty when
    there is no such property. Never makes the property. */
QString learnValueType(StateMap* map, const QString& path)
{
    // The bytes are kept in a local because constData() points into them and is used by two calls
    // below.
    const QByteArray utf8 = path.toUtf8();
    if (map == nullptr || path.isEmpty() || !map->propertyExists(utf8.constData()))
        return QString();
    // The reference keeps the translator alive through the cast and the reading of its type. A
    // property whose translator is not an ExternalControllerTranslator gives an empty string,
    // which _learnMessage() treats as a destination that cannot be learned.
    const zem::refptr<Translator> translator(map->getProperty(utf8.constData())->translator());
    auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
    return controller != nullptr ? QString::fromUtf8(controller->getType()) : QString();
}

/** The inputs of list that take message, by the tables' rules and the channel. */
std::vector<MIA*> learnListeners(const MIDIDevice::InputAssignmentList& list, const zemMidiMessage& message,
                                 bool noteOffToo)
{
    std::vector<MIA*> found;
    int kind = 0;
    int number = 0;
    if (!learnControlOf(message, noteOffToo, kind, number))
        return found;
    const int channel = message.getMidiChannel();
    for (MIA* assignment : list) {
        const int type = assignment->getAssignmentType();
        const bool takes =
            (kind == LearnControl::CC && type == MIA::ControlChange && assignment->getMsgIndex() == number)
            || (kind == LearnControl::Pitch && type == MIA::PitchWheel)
            || (kind == LearnControl::Note && type == MIA::Note && assignment->getMsgIndex() == number);
        // A negative message channel on the assignment means any channel, so an input set to -1
        // takes this control from every channel, while one set to 3 takes it only from channel 3.
        if (takes && (assignment->getMsgChannel() < 0 || assignment->getMsgChannel() == channel))
            found.push_back(assignment);
    }
    return found;
}

void learnWithShift(Assignment* assignment, const char* state)
{
    // Null is accepted so that the learn step can pass feedback outputs that were not made.
    if (assignment == nullptr)
        return;
    // The condition has to be there before its state is set, because the state is addressed by the
    // condition's name.
    assignment->addCondition(QStringLiteral("Shift"));
    assignment->setConditionState(QStringLiteral("Shift"), QLatin1String(state));
}

/** A button set to step the value by whole steps over the whole range. */
void learnStepButton(MIA* assignment, MIA::BUT_INTERACTTION interaction)
{
    assignment->setButtonInteractionType(interaction);
    assignment->setResolution(1.0f);
    assignment->setMinMaxRangeToFull();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Requests

void MIDIDevice::learn(QString path, QString shiftPath, QString outputPath, int actionId, int mode, int buttonType)
{
    std::lock_guard<std::mutex> lock(m_learnMutex);
    // Arming and disarming both count as a new request. A learn step still running on the read
    // thread compares this number with the one it copied and then leaves m_nextLearnId alone, so
    // it cannot overwrite the first id given here.
    ++m_learnGeneration;
    if (path.isEmpty()) {
        m_learning.store(false);
        m_learnPath.clear();
        m_learnShiftPath.clear();
        m_learnOutputPath.clear();
        m_learnKind = 0;
        m_learnButtonType = 0;
        return;
    }
    m_learnPath = path;
    m_learnShiftPath = shiftPath;
    m_learnOutputPath = outputPath;
    m_nextLearnId = actionId;
    m_learnKind = mode;
    m_learnButtonType = buttonType;
    // The flag is raised after the fields are filled, all under the lock. The learn step tests it
    // again under the same lock and so sees a whole request.
    m_learning.store(true);
}

void MIDIDevice::stopLearning()
{
    // Clearing the path is enough to end the request, since the learn step refuses an empty one.
    // The remaining fields are overwritten by the next learn().
    std::lock_guard<std::mutex> lock(m_learnMutex);
    ++m_learnGeneration;
    m_learning.store(false);
    m_learnPath.clear();
}

void MIDIDevice::learnDedicatedAssignment(Translator* translator, int kind)
{
    // Returning here leaves a re-learn that is already armed as it was; only kind 0 with a null or
    // unmatched translator ends it.
    if (kind != 0)
        return;
    // The list walk and the target's edit need the assignments to stay.
    AssignmentsLock assignments(this);
    // The assignments lock is taken first and m_learnMutex only briefly inside it. The previous
    // target is copied out so that setLearn() runs without m_learnMutex, under which nothing may
    // be called.
    MIA* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_learnMutex);
        previous = m_dedicatedTarget;
    }
    if (previous != nullptr)
        previous->setLearn(false);
    // The first input in creation order that belongs to the translator wins. With a null
    // translator, or when none matches, the target stays null and the flag below goes down.
    MIA* target = nullptr;
    if (translator != nullptr) {
        for (MIA* assignment : getInputAssignmentList()) {
            if (assignment->belongsTo(translator)) {
                target = assignment;
                break;
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_learnMutex);
    m_dedicatedTarget = target;
    m_learningDedicated.store(target != nullptr);
}

MIDIInputAssignment* MIDIDevice::dedicatedLearnTarget() const
{
    // The lock protects the pointer, not the assignment behind it. A caller that uses the result
    // must hold the assignments lock from before this call, or the editor may delete the target
    // meanwhile.
    std::lock_guard<std::mutex> lock(m_learnMutex);
    return m_dedicatedTarget;
}

void MIDIDevice::learnSnapShot(QString path, int actionId)
{
    std::lock_guard<std::mutex> lock(m_learnMutex);
    // Snapshot requests have a counter of their own, so arming or ending an ordinary learn does
    // not make a running snapshot step lose its next id.
    ++m_snapshotGeneration;
    if (path.isEmpty()) {
        m_learningSnapshot.store(false);
        m_snapshotPath.clear();
        return;
    }
    m_snapshotPath = path;
    m_nextSnapshotId = actionId;
    m_learningSnapshot.store(true);
}

// ---------------------------------------------------------------------------------------
// Upkeep for the learner

void MIDIDevice::forget(QString path, QString shiftPath, QString outputPath)
{
    // Held from the selection to the last delete, because the assignments leave their shared
    // properties as they are destroyed.
    AssignmentsLock assignments(this);
    const auto learned = [&](MIA* assignment) {
        const QString destination = assignment->getDestinationPath();
        // Inputs without a destination are passed over first; otherwise an empty path or shiftPath
        // would select them.
        if (destination.isEmpty())
            return false;
        if (destination == path)
            return true;
        // An input on shiftPath counts as learned only with Shift required to be pressed. One that
        // drives the same property without that condition was made in another way and stays.
        return destination == shiftPath && assignment->hasCondition(QStringLiteral("Shift"), QStringLiteral("Pressed"));
    };
    // The inputs are already out of the list and the tables when they are told and deleted, so no
    // dispatch can reach them any more.
    for (MIA* assignment : _takeInputs(learned, false)) {
        assignment->tellUnassigned();
        delete assignment;
    }
    const auto shows = [&](MOA* output) {
        const QString source = output->getSourcePath();
        if (source.isEmpty())
            return false;
        // An output that follows a deck switch shows whichever deck the switch selects.
        const bool anyDeck = output->getAutoDeckSwitch() != 0;
        // An empty path matches nothing, so a learn without an outputPath does not select outputs
        // by it. With a deck switch both sides are compared in their deckUnspecific() form;
        // without one the paths must be identical.
        const auto same = [&](const QString& other) {
            if (other.isEmpty())
                return false;
            return anyDeck ? deckUnspecific(source) == deckUnspecific(other) : source == other;
        };
        return same(path) || same(outputPath);
    };
    qDeleteAll(_takeOutputs(shows, false));
}

void MIDIDevice::propertyDeleted(QString path)
{
    // Without this test an empty path would equal the empty destination or source of unfinished
    // assignments and delete them.
    if (path.isEmpty())
        return;
    AssignmentsLock assignments(this);
    qDeleteAll(_takeInputs([&](MIA* assignment) { return assignment->getDestinationPath() == path; }, false));
    qDeleteAll(_takeOutputs([&](MOA* output) { return output->getSourcePath() == path; }, false));
}

int MIDIDevice::_takeFreeId(int& next)
{
    // Inputs and outputs are gathered together because both are recorded under the same
    // "/Engine/Device<index>/Assignment<id>" names, so an input and an output must not share an
    // id.
    std::vector<int> held;
    {
        AssignmentsLock lock(this);
        for (MIA* assignment : getInputAssignmentList())
            held.push_back(assignment->assignmentIndex());
        // Taken inside the assignments lock, the same order in which the output list is changed;
        // the reverse order could deadlock.
        std::lock_guard<std::mutex> outputs(m_outputAssignmentsMutex);
        for (MOA* output : m_outputAssignments)
            held.push_back(output->assignmentIndex());
    }
    // The search starts over after each step, so the order of the held ids does not matter. With
    // 5, 6 and 8 held and next at 5, this returns 7 and leaves next at 8; the following call
    // returns 9. Ids handed out to assignments not yet appended are not in held: they stay unique
    // only because the caller passes the same counter each time.
    while (std::find(held.begin(), held.end(), next) != held.end())
        ++next;
    return next++;
}

// ---------------------------------------------------------------------------------------
// Lookups

bool MIDIDevice::_isInLearnBlackList(const zemMidiMessage& message) const
{
    int kind = 0;
    int number = 0;
    // Note-offs come from no control here, so they are never reported as ignored; the learn steps
    // refuse them by themselves.
    if (m_learnIgnoreMessages.isEmpty() || !learnControlOf(message, false, kind, number))
        return false;
    const int channel = message.getMidiChannel();
    for (const MessageInfo& entry : m_learnIgnoreMessages) {
        // A negative index or channel in an entry is a wildcard: index -1 with channel 2 ignores
        // every control of that kind on channel 2. The pitch wheel has number -1, so only an entry
        // with a negative index matches it.
        if (entry.msgType == kind && (entry.index == number || entry.index < 0)
            && (entry.channel == channel || entry.channel < 0))
            return true;
    }
    return false;
}

bool MIDIDevice::_messageIsAssignedToSnapshotAssignment(const zemMidiMessage& message)
{
    // The lock covers the check as well as the lookup, because the listeners are plain pointers
    // that the editor could delete. Note-offs are not looked up here, so they give false.
    AssignmentsLock lock(this);
    InputAssignmentList listeners;
    for (MIA* assignment : learnListeners(getInputAssignmentList(), message, false))
        listeners.append(assignment);
    return _hasSnapAssignment(listeners);
}

bool MIDIDevice::_messageIsAssignedToNonSnapshotAssignment(const zemMidiMessage& message)
{
    AssignmentsLock lock(this);
    // Note-offs are looked up too, unlike in the snapshot test above, so the release of an
    // assigned key also counts as assigned.
    const std::vector<MIA*> listeners = learnListeners(getInputAssignmentList(), message, true);
    return std::any_of(listeners.begin(), listeners.end(), [](MIA* a) { return !a->isSnapshotAssignment(); });
}

const MIDIDevice::MessageInfo* MIDIDevice::_getMessageInfo(int msgType, int index, int channel, bool input) const
{
    // The first match in device-file order wins. A negative channel in an entry fits any channel,
    // but the index must be equal, so -1 finds only an entry stored with -1. The result points
    // into the device's own list and stays valid only while that list is unchanged.
    for (const MessageInfo& control : input ? m_inputControls : m_outputControls) {
        if (control.msgType == msgType && control.index == index && (control.channel < 0 || control.channel == channel))
            return &control;
    }
    return nullptr;
}

QString MIDIDevice::_findControlName(int msgType, int index, int channel) const
{
    const MessageInfo* control = _getMessageInfo(msgType, index, channel, true);
    return control != nullptr ? control->name : QStringLiteral("Unknown Control");
}

bool MIDIDevice::_hasSnapAssignment(const InputAssignmentList& list)
{
    return std::any_of(list.begin(), list.end(), [](MIA* a) { return a->isSnapshotAssignment(); });
}

void MIDIDevice::_reportControl(const zemMidiMessage& message)
{
    AssignmentLearner* learner = m_learner.get();
    int kind = 0;
    int number = 0;
    if (learner == nullptr || !learnControlOf(message, true, kind, number))
        return;
    const int channel = message.getMidiChannel();
    // Packs the control into one integer that can be compared atomically: the number in the low
    // eight bits, the channel from bit 8 and the kind from bit 12. Channel 2 with number 16 gives
    // 0x210 below the kind. The pitch wheel's -1 becomes 0xFF, outside the 0 to 127 of notes and
    // controllers.
    const int control = (kind << 12) | (channel << 8) | (number & 0xFF);
    // exchange() stores the new control and yields the one before in a single step. Turning one
    // knob, or pressing and releasing one key, therefore tells the learner once and not with every
    // message.
    if (m_lastReportedControl.exchange(control) == control)
        return;
    learner->midiMessageRecieved(_findControlName(kind, number, channel));
}

// ---------------------------------------------------------------------------------------
// Learn steps, on the MIDI read thread

bool MIDIDevice::_learnMessage(const zemMidiMessage& message)
{
    AssignmentLearner* learner = m_learner.get();
    int kind = 0;
    int number = 0;
    // Note-offs are not learned, so the release of a key cannot be taken as a second control.
    if (learner == nullptr || !incomingMIDIActive() || !learnControlOf(message, false, kind, number))
        return false;

    QString path;
    QString shiftPath;
    QString outputPath;
    int learnKind = 0;
    int buttonType = 0;
    int nextId = 0;
    std::uint64_t generation = 0;
    {
        // The request is copied and the lock released at once, since everything below calls other
        // objects and takes other locks. The flag is read again because the request may have been
        // ended since the caller looked.
        std::lock_guard<std::mutex> lock(m_learnMutex);
        if (!m_learning.load() || m_learnPath.isEmpty())
            return false;
        path = m_learnPath;
        shiftPath = m_learnShiftPath;
        outputPath = m_learnOutputPath;
        learnKind = m_learnKind;
        buttonType = m_learnButtonType;
        nextId = m_nextLearnId;
        generation = m_learnGeneration;
    }
    // Notes count as on/off controls, control changes and the pitch wheel as continuous ones. Mode
    // 1 therefore turns notes away and mode 2 everything but notes; mode 0 passes both tests.
    if ((kind == LearnControl::Note && learnKind == 1) || (kind != LearnControl::Note && learnKind == 2))
        return false;
    // A control that recalls a snapshot is left to it: learning it here would delete that snapshot
    // input along with the others of the same message.
    if (_isInLearnBlackList(message) || _messageIsAssignedToSnapshotAssignment(message))
        return false;

    // Tested before anything is made: a learn onto a missing or uncontrollable destination
    // leaves the lists and the state map as they were.
    const QString type = learnValueType(m_map.get(), path);
    if (type.isEmpty())
        return false;
    // May be empty, for no Shift path or one that cannot be controlled. That does not stop the
    // main learn.
    const QString shiftType = learnValueType(m_map.get(), shiftPath);

    // Declared outside the locked block because it decides, after the lock is released, whether
    // the learner is told.
    bool failed = true;
    {
        // Held from the first new assignment to the last append: assignments join and leave
        // shared properties as they come and go, which the editor and the worker do under
        // the same lock.
        AssignmentsLock assignments(this);
        // Off while the lists change; on again afterwards whoever else switched it meanwhile
        // (the editor's clearing does the same), so that no interleaving leaves it off.
        setIncomingMIDIActive(false);
        const int channel = message.getMidiChannel();
        const LearnMessageKind messageKind = learnMessageKind(kind);

        // The new assignments belong to this function until _appendAssignments() puts them in the
        // lists. nextId is a local copy of the counter, moved on by each id taken.
        auto* main = new MIA(m_deviceIndex, _takeFreeId(nextId), m_name, m_map.get(), this, m_pellorTimer.get());
        MIA* shift = nullptr;
        if (!shiftPath.isEmpty())
            shift = new MIA(m_deviceIndex, _takeFreeId(nextId), m_name, m_map.get(), this, m_pellorTimer.get());
        main->setDestinationPath(path);
        main->setInputMessage(messageKind.type, number, -1, channel);
        if (shift != nullptr) {
            shift->setDestinationPath(shiftPath);
            shift->setInputMessage(messageKind.type, number, -1, channel);
        }
        // A null result means the learner refused the assignment. The object then still belongs to
        // this function, and main or shift is deleted further down.
        auto* learned = dynamic_cast<MIA*>(learner->setupDefaultAssignment(main, messageKind.tag, path, type));
        MIA* learnedShift = shift == nullptr
            ? nullptr
            : dynamic_cast<MIA*>(learner->setupDefaultAssignment(shift, messageKind.shiftTag, shiftPath, shiftType));

        MOA* output = nullptr;
        MOA* shiftOutput = nullptr;
        // Control-specific setup, feedback and the deck switch come only from the device file's
        // input entry. A control it does not list keeps the default setup and gets no output.
        if (const MessageInfo* control = _getMessageInfo(kind, number, channel, true)) {
            if (learned != nullptr && !control->defSetup.isEmpty())
                learned = dynamic_cast<MIA*>(learner->setupAssignmentControlSpecific(learned, control->defSetup));
            if (learnedShift != nullptr)
                learnedShift =
                    dynamic_cast<MIA*>(learner->setupAssignmentControlSpecific(learnedShift, control->defSetup));
            // A negative feedbackIndex means the control has nothing to show its state with, so no
            // output is made.
            if (control->feedbackIndex >= 0) {
                const bool ownSource = !outputPath.isEmpty();
                // Makes an output showing source and offers it to the learner. If the learner
                // declines, the offered object is deleted and null returned; the id it took is not
                // reused by this learn, because nextId has already moved on.
                const auto feedbackFor = [&](MIA* input, const QString& source, bool hasOutputPath) -> MOA* {
                    auto* offered =
                        new MOA(m_deviceIndex, _takeFreeId(nextId), m_name, m_map.get(), this, m_pellorTimer.get());
                    offered->setSourcePath(source.toUtf8().constData());
                    MOA* result = learner->setupRelatedMIDIOutputAssignment(input, offered, control->feedbackIndex,
                                                                            hasOutputPath);
                    if (result == nullptr) {
                        delete offered;
                        return nullptr;
                    }
                    _configureFeedbackOutput(result, kind, control->feedbackIndex);
                    return result;
                };
                // The source is read back from the input, so feedback follows a destination that
                // the setup steps may have changed; the requested path serves only when the input
                // has none.
                const auto destinationOf = [](MIA* input, const QString& fallback) {
                    const QString destination = input->getDestinationPath();
                    return destination.isEmpty() ? fallback : destination;
                };
                // A failed main learn has no input for the learner to look at.
                if (learned != nullptr)
                    output = feedbackFor(learned, ownSource ? outputPath : destinationOf(learned, path), ownSource);
                // A given outputPath is shown in both Shift states by the single main output, so
                // the Shift input gets feedback of its own only without one. This does not depend
                // on the main input having succeeded.
                if (!ownSource && learnedShift != nullptr)
                    shiftOutput = feedbackFor(learnedShift, destinationOf(learnedShift, shiftPath), false);
            }
            // One value, found from the control's deck and the main path, is given to all four
            // assignments, so that input and feedback follow the same deck.
            const int deckSwitch = learner->getDeckSwitchForLearnAction(control->deck, path);
            for (Assignment* assignment :
                 std::initializer_list<Assignment*> {learned, learnedShift, output, shiftOutput})
                if (assignment != nullptr)
                    assignment->setAutoDeckSwitch(deckSwitch);
        }

        // Only the main input decides. A Shift input that was accepted is kept even when the main
        // one failed.
        failed = learned == nullptr;

        // Increment and decrement buttons step by whole units; the Inc type counts down, as
        // the learner's list always had it.
        if (learned != nullptr && learned->getControllerType() == MIA::Button && buttonType > 0) {
            switch (buttonType) {
            case 1:
            case 4: learnStepButton(learned, MIA::DecValue); break;
            case 2:
            case 3: learnStepButton(learned, MIA::IncValue); break;
            default: break;
            }
        }
        // Types 3 and 4 are pairs in which Shift reverses the step: with 3 the main button gets
        // IncValue and the Shift button DecValue, with 4 the other way round. Types 1 and 2 leave
        // the Shift button as its setup made it.
        if (learnedShift != nullptr && learnedShift->getControllerType() == MIA::Button) {
            if (buttonType == 3)
                learnStepButton(learnedShift, MIA::DecValue);
            else if (buttonType == 4)
                learnStepButton(learnedShift, MIA::IncValue);
        }

        // The new assignments replace whatever the control did before, whatever its conditions.
        if (!failed)
            deleteAssignmentsWithSameSource(learned, 0);
        // Both removals must come before the new assignments are appended. The Shift input has the
        // same message as the main one, and mode 0 ignores conditions, so a Shift input already in
        // the list would be deleted here; the same holds for the two outputs.
        if (output != nullptr)
            deleteAssignmentsWithSameSource(output, 0);

        // The Shift conditions are added only when a Shift input exists; then the two inputs on
        // one control exclude each other. Without it the main input gets no condition and works
        // whatever Shift does.
        if (learnedShift != nullptr) {
            learnWithShift(learnedShift, "Pressed");
            if (!failed)
                learnWithShift(learned, "Released");
            learnWithShift(output, "Released");
            learnWithShift(shiftOutput, "Pressed");
            // Done after the conditions are set, so that the state sent out already takes account
            // of whether Shift is held.
            for (MOA* feedback : {output, shiftOutput})
                if (feedback != nullptr)
                    feedback->synchronizeState();
            _appendAssignments(learnedShift, nullptr);
        } else {
            // Deletes a Shift input that a setup step refused; shift is null when no Shift path
            // was given, and deleting null does nothing.
            delete shift;
        }
        // Covers a refusal by the default setup as well as by the control-specific one. learned is
        // null then, which _appendAssignments() accepts.
        if (failed)
            delete main;
        _appendAssignments(learned, output);
        _appendAssignments(nullptr, shiftOutput);
    }

    if (failed) {
        // The counter stays where it was; _takeFreeId passes what this learn kept.
        setIncomingMIDIActive(true);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_learnMutex);
        // If the main thread armed another request meanwhile, say generation 8 while this step
        // copied 7, its own first id must stand and nextId is dropped.
        if (m_learnGeneration == generation)
            m_nextLearnId = nextId;
    }
    setIncomingMIDIActive(true);
    // Called with neither lock held and with input on again, so the learner may call back into the
    // device. This step does not disarm the request itself.
    learner->notifyDeviceHasLearned(false);
    return true;
}

bool MIDIDevice::_learnMessageToDedicatedAssignment(const zemMidiMessage& message)
{
    int kind = 0;
    int number = 0;
    if (!learnControlOf(message, false, kind, number))
        return false;
    AssignmentLearner* learner = m_learner.get();
    const int channel = message.getMidiChannel();
    // Every way out below has to switch this on again, or the device would stay deaf.
    setIncomingMIDIActive(false);
    {
        // Held while the target changes, so that the editor cannot delete it meanwhile.
        AssignmentsLock lock(this);
        // Read again under the assignments lock: the target may have been deleted since the caller
        // saw the flag, and an input taken out of the list is disarmed as the target.
        MIA* target = dedicatedLearnTarget();
        if (target == nullptr) {
            setIncomingMIDIActive(true);
            return false;
        }
        target->setInputMessage(learnMessageKind(kind).type, number, -1, channel);
        const MessageInfo* control = _getMessageInfo(kind, number, channel, true);
        if (control != nullptr && !control->defSetup.isEmpty()
            && (learner == nullptr || learner->setupAssignmentControlSpecific(target, control->defSetup) == nullptr)) {
            setIncomingMIDIActive(true);
            return false;
        }
        target->setLearn(false);
        // The target already carries its new message, so this finds the other inputs on that
        // control, whatever their conditions. The target itself is not among them.
        for (MIA* assignment : _takeInputs(_sameSourceInputs(target, 0), false)) {
            assignment->tellUnassigned();
            delete assignment;
        }
    }
    // The target's message changed in place, and the tables are indexed by number. Without a
    // rebuild it would still be listed under its former control, even when no other input was
    // removed above.
    inputAssignmentInputChanged();
    if (learner != nullptr)
        learner->notifyDeviceHasLearnedDedicatedAssignment();
    setIncomingMIDIActive(true);
    return true;
}

bool MIDIDevice::_learnMessageToSnapShot(const zemMidiMessage& message)
{
    // Only control changes and note-ons can recall a snapshot; the pitch wheel and note-offs are
    // passed on.
    if (!incomingMIDIActive() || !(message.isControlChange() || message.isNoteOn()))
        return false;
    QString path;
    int nextId = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_learnMutex);
        if (!m_learningSnapshot.load() || m_snapshotPath.isEmpty())
            return false;
        path = m_snapshotPath;
        nextId = m_nextSnapshotId;
        generation = m_snapshotGeneration;
    }
    AssignmentLearner* learner = m_learner.get();
    setIncomingMIDIActive(false);
    // Called before the assignments lock is taken, so the learner runs without a lock held by this
    // step.
    if (learner != nullptr)
        learner->forgetAssignments();

    {
        AssignmentsLock assignments(this);
        auto* snapshot = new MIA(m_deviceIndex, _takeFreeId(nextId), m_name, m_map.get(), this, m_pellorTimer.get());
        snapshot->setDestinationPath(path);
        if (message.isControlChange())
            snapshot->setInputMessage(MIA::ControlChange, message.controlNumber(), -1, message.getMidiChannel());
        else
            snapshot->setInputMessage(MIA::Note, message.noteNumber(), -1, message.getMidiChannel());
        snapshot->setControllerType(MIA::Button);
        snapshot->setButtonInteractionType(MIA::HoldAction);
        snapshot->setAutoRepeat(false);
        snapshot->setAutoDeckSwitch(0);
        // The message must be set before this, as it is what the others are compared by. Mode 3
        // leaves ordinary assignments of the same control in place and replaces only snapshot ones
        // with equal conditions; none are added to the new input here.
        deleteAssignmentsWithSameSource(snapshot, 3);
        snapshot->setTellExpression(true);
        _appendAssignments(snapshot, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_learnMutex);
        // As in _learnMessage(), a request made meanwhile keeps its own first id.
        if (m_snapshotGeneration == generation)
            m_nextSnapshotId = nextId;
    }
    if (learner != nullptr)
        learner->notifyDeviceHasLearnedSnapShot(false);
    // Input comes on only after the learner has been told, so messages drained until then are
    // dropped and cannot trigger the new assignment.
    setIncomingMIDIActive(true);
    return true;
}
