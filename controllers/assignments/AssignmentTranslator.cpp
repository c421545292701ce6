/*
 * Edits and reads the State of a controller assignment in place, as raw bytes at fixed offsets
 * behind the record of a derived kind. A setter builds a change message with the ASSUtils
 * functions and sends it as a modify; modifyState() turns the message and the old State into a new
 * one, and onStateChanged() announces it. Readers fetch the State afresh and test its size before
 * touching an offset. The condition menus translate between list positions and stored texts
 * through other properties of the same map. The target is looked up by the stored path, and a
 * helper object watches it while it is still unset.
 */
#include "controllers/assignments/AssignmentTranslator.h"

#include "foundation/state/StateMap.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QByteArray>
#include <QHash>

#include <cstring>

/**
    Waits for an assigned property that was still unset when it was looked up,
    and tells the assignment's translator once that property has a State and a
    translator. It holds the translator weakly; observing keeps the watched
    property alive until the watch ends.
*/
class AssignmentTranslatorHelper : public Property::Observer, public zem::refcounted
{
public:
    AssignmentTranslatorHelper(AssignmentTranslator* translator, Property* property)
        : m_translator(translator)
        , m_property(property)
    {
        // Matches m_watching starting as true, so a later notifyOnGetTranslator() for the same
        // property returns early instead of registering a second time.
        property->addObserver(this);
    }

    ~AssignmentTranslatorHelper() override = default;

    /** Watches property for translator from now on, unless it already does. */
    void notifyOnGetTranslator(AssignmentTranslator* translator, Property* property)
    {
        m_translator = translator;
        Property* watched = m_property.get();
        if (m_watching && watched == property)
            return;
        // The old target has to be released before m_property is overwritten, because that pointer
        // is the one record of where this observer is registered.
        if (watched != nullptr && watched != property)
            watched->removeObserver(this);
        m_property = property;
        property->addObserver(this);
        m_watching = true;
    }

    /** Stops observing a property that has become valid. */
    void notifyTranslatorHasValidTranslator()
    {
        // While the watch is pending the registration must stay, or translatorChanged() would not
        // arrive. That method merely clears m_watching; the observer itself is removed here, on a
        // later lookup that finds the target set.
        if (m_watching)
            return;
        if (Property* watched = m_property.get())
            watched->removeObserver(this);
    }

    void translatorChanged(Property* property, Translator*) override
    {
        // A change that leaves the State unset does not end the watch; the helper goes on waiting
        // for a later one.
        if (!m_watching || property == nullptr || property->state().isUnset())
            return;
        // Cleared first: the notification may look the target up again.
        m_watching = false;
        // Taken as a strong reference so that the translator stays alive while its signals run; a
        // translator that is already gone gives null and nothing is sent.
        zem::refptr<AssignmentTranslator> translator = m_translator.get();
        if (translator)
            translator->notifyTranslatorValid();
    }

private:
    bool m_watching = true;
    // Weak because the translator owns this helper through m_helper; a strong pointer back would
    // form a cycle and neither would be freed.
    zem::weakptr<AssignmentTranslator> m_translator;
    zem::weakptr<Property> m_property;
};

namespace {

// Start of the target path in the State: 216 for a bare common block, 240 behind a kind record of
// 24 bytes.
constexpr int assignmentPathOffset(int recordSize)
{
    return recordSize + AssignmentTranslator::CommonBlockSize;
}

} // namespace

AssignmentTranslator::AssignmentTranslator(Property* property, int recordSize)
    : Translator(property)
    , m_recordSize(recordSize)
{
}

AssignmentTranslator::~AssignmentTranslator() = default;

State AssignmentTranslator::createInitialState(int recordSize)
{
    // A zero-filled payload already holds empty texts, zero flags and the path's NUL.
    return State(TypeCode, assignmentPathOffset(recordSize) + 1);
}

const char* AssignmentTranslator::layoutProblem(const State& state)
{
    return recordLayoutProblem(state, 0);
}

const char* AssignmentTranslator::recordLayoutProblem(const State& state, int recordSize)
{
    if (const char* problem = PayloadFields::sizeProblem(state, recordSize + CommonBlockSize + 1))
        return problem;
    // The size test above guarantees at least one path byte, so size() - 1 is a valid index here.
    return state.data()[state.size() - 1] == 0 ? nullptr : "target path without its NUL";
}

bool AssignmentTranslator::hasRecordLayout(const State& state) const
{
    // Tests the size alone, unlike recordLayoutProblem(), which also wants the closing NUL. This
    // is what makes the fixed offsets of the common block readable and writable.
    return PayloadFields::sizeProblem(state, assignmentPathOffset(m_recordSize) + 1) == nullptr;
}

State AssignmentTranslator::modifyState(State current, const State& change)
{
    using namespace PayloadFields;
    const int code = change.type();
    // Both guards come before any write: the first keeps block + offset inside the payload, the
    // second lets through just 1038 to 1051, which the switch below depends on.
    if (!hasRecordLayout(current) || code < ASSUtils::Reset || code > ASSUtils::ChangeControlStateListIndex)
        return current.clone();

    const int block = m_recordSize;
    // Handled apart from the other codes because it changes the State's length. With no kind
    // record, the path "/A" arrives as 3 bytes and gives a State of 216 + 3 = 219 bytes.
    if (code == ASSUtils::ChangePath) {
        // The path must end in its NUL: readers rely on it.
        if (change.size() < 1 || change.data()[change.size() - 1] != 0)
            return current.clone();
        // The first block bytes stay zero and the type becomes 15, whatever current was;
        // modifyKindState() puts both right for a derived kind.
        State result(TypeCode, assignmentPathOffset(block) + change.size());
        std::memcpy(result.writableData() + block, current.data() + block, CommonBlockSize);
        std::memcpy(result.writableData() + assignmentPathOffset(block), change.data(), std::size_t(change.size()));
        return result;
    }

    int payloadSize = 0;
    // Covers 1040 to 1047, the names and the state texts, which share one field size. Of the codes
    // that get this far, Reset alone keeps payloadSize at 0 and skips the layout test.
    if (code >= ASSUtils::ChangeConditionName1 && code < ASSUtils::ChangeAutoDeckSwitch)
        payloadSize = TextFieldSize;
    else if (code == ASSUtils::ChangeAutoDeckSwitch || code == ASSUtils::ChangeControlStateListIndex)
        payloadSize = 4;
    else if (code == ASSUtils::ChangeOrCondition || code == ASSUtils::ChangeTellExpression)
        payloadSize = 1;
    if (payloadSize > 0 && !hasMessageLayout(change, payloadSize, Q_FUNC_INFO))
        return current.clone();

    // Working on a clone keeps the kind's record, its type code and the path, so each case writes
    // no more than its own fields.
    State result = current.clone();
    switch (code) {
    case ASSUtils::Reset:
        setFlag(result, block + OrConditionOffset, false);
        write<std::int32_t>(result, block + AutoDeckSwitchOffset, 0);
        setFlag(result, block + TellExpressionOffset, false);
        write<std::int32_t>(result, block + ControlStateListIndexOffset, 0);
        break;
    case ASSUtils::ChangeAutoDeckSwitch:
        write<std::int32_t>(result, block + AutoDeckSwitchOffset, read<std::int32_t>(change, 0));
        break;
    case ASSUtils::ChangeOrCondition: setFlag(result, block + OrConditionOffset, flag(change, 0)); break;
    case ASSUtils::ChangeTellExpression: setFlag(result, block + TellExpressionOffset, flag(change, 0)); break;
    case ASSUtils::ChangeControlStateListIndex:
        write<std::int32_t>(result, block + ControlStateListIndexOffset, read<std::int32_t>(change, 0));
        break;
    // Left for 1040 to 1047. Code 1041 is name slot 1 at block + 25; code 1046 is state slot 2 at
    // block + 100 + 2 * 25 = block + 150.
    default: {
        const bool isName = code < ASSUtils::ChangeConditionState1;
        const int slot = code - (isName ? ASSUtils::ChangeConditionName1 : ASSUtils::ChangeConditionState1);
        char* field =
            result.writableData() + block + (isName ? CondNameOffset : CondStateOffset) + slot * TextFieldSize;
        // Copies the whole field and not just the text, so no tail of a longer old text remains.
        // conditionHash() covers those tail bytes too and would otherwise differ for equal texts.
        std::memcpy(field, change.data(), TextFieldSize);
        // A raw payload may lack its NUL; the field must keep one.
        field[TextFieldSize - 1] = 0;
        break;
    }
    }
    return result;
}

State AssignmentTranslator::modifyKindState(const State& current, const State& change, int typeCode)
{
    if (!hasRecordLayout(current))
        return current.clone();
    // The qualified call bypasses virtual dispatch. A plain modifyState() would enter the kind's
    // override, which hands common codes back to this method, and the two would recurse without
    // end.
    State common = AssignmentTranslator::modifyState(current, change);
    if (!hasRecordLayout(common))
        return current.clone();
    // Only a new path comes back as a fresh bare record; every other result is a copy of current.
    if (change.type() != ASSUtils::ChangePath && common.type() == typeCode)
        return common;
    // Rebuilds the State under the kind's type code, then lays the old record over its first
    // m_recordSize bytes. After a path change those bytes are zero in common, so without the copy
    // the kind would lose its settings.
    State result(typeCode, common.size(), common.data());
    std::memcpy(result.writableData(), current.data(), std::size_t(m_recordSize));
    return result;
}

void AssignmentTranslator::onStateChanged()
{
    emit pathChanged();
    emit changed();
    Translator::onStateChanged();
}

// This property's own State has not changed at this point; the target it names has. The helper
// calls this after clearing its watch, so a listener may look the target up again from within
// these signals.
void AssignmentTranslator::notifyTranslatorValid()
{
    emit pathChanged();
    emit changed();
    emit condMenusChanged();
}

State AssignmentTranslator::currentState() const
{
    Property* own = property();
    return own != nullptr ? own->state() : State();
}

QString AssignmentTranslator::ownPropertyPath() const
{
    Property* own = property();
    return own != nullptr ? QString::fromStdString(own->path()) : QString();
}

Property* AssignmentTranslator::lookUp(const char* path, bool create) const
{
    Property* own = property();
    StateMap* map = own != nullptr ? own->map() : nullptr;
    // With create false the existence test comes first, because getProperty() would add a missing
    // property to the map.
    if (map == nullptr || (!create && !map->propertyExists(path)))
        return nullptr;
    return map->getProperty(path);
}

QString AssignmentTranslator::readStringProperty(const char* path) const
{
    Property* target = lookUp(path, false);
    auto* text = target != nullptr ? dynamic_cast<StringTranslator*>(target->translator()) : nullptr;
    return text != nullptr ? text->string() : QString();
}

void AssignmentTranslator::writeStringProperty(const char* path, const QString& text)
{
    Property* target = lookUp(path, false);
    // Held strongly for the length of the setString() call, which changes the property that owns
    // the translator.
    zem::refptr<Translator> translator = target != nullptr ? target->translator() : nullptr;
    if (auto* string = dynamic_cast<StringTranslator*>(translator.get()))
        string->setString(text);
}

// ---------------------------------------------------------------- readers

QString AssignmentTranslator::path() const
{
    const State state = currentState();
    if (!hasRecordLayout(state))
        return QString();
    // The path has no stored length: it takes up the rest of the State. A State of 230 bytes
    // without a kind record leaves 230 - 216 = 14 bytes, the NUL included.
    const int offset = assignmentPathOffset(m_recordSize);
    return QString::fromUtf8(PayloadFields::readText(state, offset, state.size() - offset));
}

QString AssignmentTranslator::_condName(int slot) const
{
    const State state = currentState();
    // The slot test matters because the fields adjoin: name slot 4 would start at byte 100, which
    // is the first state text.
    if (slot < 0 || slot >= ConditionSlots || !hasRecordLayout(state))
        return QString();
    return QString::fromUtf8(
        PayloadFields::readText(state, m_recordSize + CondNameOffset + slot * TextFieldSize, TextFieldSize));
}

QString AssignmentTranslator::_condState(int slot) const
{
    const State state = currentState();
    if (slot < 0 || slot >= ConditionSlots || !hasRecordLayout(state))
        return QString();
    return QString::fromUtf8(
        PayloadFields::readText(state, m_recordSize + CondStateOffset + slot * TextFieldSize, TextFieldSize));
}

bool AssignmentTranslator::orCondition() const
{
    const State state = currentState();
    return hasRecordLayout(state) && PayloadFields::flag(state, m_recordSize + OrConditionOffset);
}

bool AssignmentTranslator::tellExpression() const
{
    const State state = currentState();
    return hasRecordLayout(state) && PayloadFields::flag(state, m_recordSize + TellExpressionOffset);
}

int AssignmentTranslator::autoDeckSwitch() const
{
    const State state = currentState();
    return hasRecordLayout(state) ? PayloadFields::read<std::int32_t>(state, m_recordSize + AutoDeckSwitchOffset) : 0;
}

int AssignmentTranslator::controlStateListIndex() const
{
    const State state = currentState();
    return hasRecordLayout(state) ? PayloadFields::read<std::int32_t>(state, m_recordSize + ControlStateListIndexOffset)
                                  : 0;
}

uint AssignmentTranslator::conditionHash() const
{
    const State state = currentState();
    // A State too short for the layout hashes as 200 zero bytes, the same as a freshly created
    // block, so going from one to the other does not count as a change of conditions.
    if (!hasRecordLayout(state))
        return qHash(QByteArray(OrConditionOffset, '\0'));
    // fromRawData() does not copy the bytes; the local state keeps them alive until the hash is
    // computed.
    return qHash(QByteArray::fromRawData(state.data() + m_recordSize, OrConditionOffset));
}

// ---------------------------------------------------------------- writers

void AssignmentTranslator::reset()
{
    sendStateModify(ASSUtils::makeChangeReset());
}

void AssignmentTranslator::setPath(const QString& path)
{
    sendStateModify(ASSUtils::makeChangePath(path));
}

void AssignmentTranslator::_setCondName(int slot, const QString& name)
{
    // The slot is added to the message code, so slot 4 would turn 1040 into 1044 and overwrite the
    // first state text instead of a name.
    if (slot < 0 || slot >= ConditionSlots)
        return;
    sendStateModify(ASSUtils::makeChangeConditionName(name, slot));
    // The name decides which list the state menu is filled from, so the menus have to be read
    // again.
    emit condMenusChanged();
}

void AssignmentTranslator::_setCondState(int slot, const QString& state)
{
    // Slot 4 would yield 1048, the code of the deck switch.
    if (slot < 0 || slot >= ConditionSlots)
        return;
    sendStateModify(ASSUtils::makeChangeConditionState(state, slot));
}

void AssignmentTranslator::setAutoDeckSwitch(int side)
{
    sendStateModify(ASSUtils::makeChangeAutoDeckSwitch(side));
}

void AssignmentTranslator::setOrCondition(bool on)
{
    sendStateModify(ASSUtils::makeChangeOrCondition(on));
}

void AssignmentTranslator::setTellExpression(bool on)
{
    sendStateModify(ASSUtils::makeChangeTellExpression(on));
}

void AssignmentTranslator::setControlStateListIndex(int index)
{
    sendStateModify(ASSUtils::makeChangeControlStateListIndex(index));
}

// ---------------------------------------------------------------- menus

ChildListTranslator* AssignmentTranslator::_getConditionTranslator() const
{
    Property* list = lookUp(ControlStatesListPath, false);
    return list != nullptr ? dynamic_cast<ChildListTranslator*>(list->translator()) : nullptr;
}

ChildListTranslator* AssignmentTranslator::_getConditionTranslatorForFaders() const
{
    Property* list = lookUp(ControlStatesForFadersListPath, false);
    return list != nullptr ? dynamic_cast<ChildListTranslator*>(list->translator()) : nullptr;
}

StringListTranslator* AssignmentTranslator::_getControlStateTranslator(const QString& name) const
{
    // The temporary UTF-8 array lives until the end of this full expression, which covers the
    // lookUp() call; a pointer kept beyond the statement would dangle. The prefix is the same for
    // names chosen from the faders list.
    Property* controlState = lookUp((QString::fromLatin1(ControlStatesPrefix) + name).toUtf8().constData(), false);
    return controlState != nullptr ? dynamic_cast<StringListTranslator*>(controlState->translator()) : nullptr;
}

namespace {

/** The list the condition names are chosen from, or null for another list index. */
ChildListTranslator* assignmentConditionList(const AssignmentTranslator& translator)
{
    switch (translator.controlStateListIndex()) {
    case 0: return translator._getConditionTranslator();
    case 1: return translator._getConditionTranslatorForFaders();
    default: return nullptr;
    }
}

} // namespace

int AssignmentTranslator::_conditionNameIndex(int slot) const
{
    zem::refptr<ChildListTranslator> list = assignmentConditionList(*this);
    const QString name = _condName(slot);
    // An empty name, a bad slot (which reads as an empty name) and a missing list all give -1, as
    // does a name the list does not contain.
    if (!list || name.isEmpty())
        return -1;
    return list->children().indexOf(name);
}

// A negative index clears the name, while one past the end changes nothing.
void AssignmentTranslator::_setConditionNameIndex(int slot, int index)
{
    if (slot < 0 || slot >= ConditionSlots)
        return;
    zem::refptr<ChildListTranslator> list = assignmentConditionList(*this);
    if (!list)
        return;
    QString name;
    if (index >= 0) {
        const QStringList names = list->children();
        // Beyond the list there is nothing to choose: no change.
        if (index >= names.size())
            return;
        name = names.at(index);
    }
    // Read before the write, as the comparison below needs the previous name.
    const QString old = _condName(slot);
    _setCondName(slot, name);
    // Another name brings other states, so the first one is chosen; picking the same name again
    // keeps the state. The name must be sent first, since _setCondStateIndex() finds its list
    // through the stored name.
    if (name != old)
        _setCondStateIndex(slot, 0);
}

int AssignmentTranslator::_condStateIndex(int slot) const
{
    if (slot < 0 || slot >= ConditionSlots)
        return 0;
    zem::refptr<StringListTranslator> states = _getControlStateTranslator(_condName(slot));
    if (!states)
        return 0;
    // A stored text that is not in the list gives -1 from indexOf() and is shown as position 0;
    // the State itself is not altered.
    return qMax(0, states->getQStringList().indexOf(_condState(slot)));
}

void AssignmentTranslator::_setCondStateIndex(int slot, int index)
{
    if (slot < 0 || slot >= ConditionSlots || index < 0)
        return;
    zem::refptr<StringListTranslator> states = _getControlStateTranslator(_condName(slot));
    if (!states)
        return;
    const QStringList entries = states->getQStringList();
    if (index < entries.size())
        _setCondState(slot, entries.at(index));
}

QStringList AssignmentTranslator::_entriesCondState(int slot) const
{
    zem::refptr<StringListTranslator> states =
        slot >= 0 && slot < ConditionSlots ? _getControlStateTranslator(_condName(slot)) : nullptr;
    const QStringList entries = states ? states->getQStringList() : QStringList();
    // The placeholder gives position 0 of _condStateIndex() something to show. Choosing it writes
    // nothing, because _setCondStateIndex() finds no entry to store.
    return entries.isEmpty() ? QStringList {QStringLiteral("--")} : entries;
}

QStringList AssignmentTranslator::entriesDeckSwitch() const
{
    // The order is fixed by the stored values: positions 0, 1 and 2 are what AutoDeckSwitchOffset
    // holds.
    return {QStringLiteral("Off"), QStringLiteral("Left"), QStringLiteral("Right")};
}

bool AssignmentTranslator::show_deckSwitch() const
{
    const QString target = path();
    // "/Deck" has to occur after the start of the path: "/Engine/Deck0/Play" matches at 7 and
    // qualifies, whereas a path beginning with "/Deck" gives 0 and does not. A path naming
    // DeckSwitch itself is excluded.
    return target.indexOf(QLatin1String("/Deck")) >= 1 && !target.contains(QLatin1String("DeckSwitch"));
}

// ---------------------------------------------------------------- the target

Property* AssignmentTranslator::getAssignedProperty()
{
    const QString target = path();
    if (target.isEmpty())
        return nullptr;
    Property* assigned = lookUp(target.toUtf8().constData(), true);
    if (assigned == nullptr)
        return nullptr;
    // The first lookup of an unset target creates the helper, which registers itself; later ones
    // reuse it and move it if the path now names another property. Once the target is set, the
    // lookup lets the helper withdraw.
    if (assigned->state().isUnset()) {
        if (!m_helper)
            m_helper = new AssignmentTranslatorHelper(this, assigned);
        else
            m_helper->notifyOnGetTranslator(this, assigned);
    } else if (m_helper) {
        m_helper->notifyTranslatorHasValidTranslator();
    }
    return assigned;
}

ExternalControllerTranslator* AssignmentTranslator::getAssignedTranslator()
{
    // Goes through getAssignedProperty(), so even a caller that just wants to display a value may
    // create the target property or start the watch.
    Property* assigned = getAssignedProperty();
    return assigned != nullptr ? dynamic_cast<ExternalControllerTranslator*>(assigned->translator()) : nullptr;
}

// ---------------------------------------------------------------- messages

namespace ASSUtils {

void strMemCpy(char* field, const QString& text, int size)
{
    if (field == nullptr || size <= 0)
        return;
    field[0] = 0;
    const QByteArray bytes = text.toUtf8();
    // With size 25, a text of 30 bytes is cut to 24, and a text of 4 bytes leaves bytes 4 to 23
    // untouched. The caller must therefore pass a zeroed field, as the message builders do with a
    // new State.
    std::memcpy(field, bytes.constData(), std::size_t(qMin(bytes.size(), size - 1)));
    field[size - 1] = 0;
}

State makeChangeReset()
{
    return State(Reset, 0);
}

State makeChangePath(const QString& path)
{
    const QByteArray bytes = path.toUtf8();
    // Keeps the text up to a NUL inside it, as a reader would see it.
    const int length = int(qstrnlen(bytes.constData(), uint(bytes.size())));
    // The extra byte is the NUL, already zero in a new payload. An empty path thus gives a message
    // of one byte, which modifyState() accepts and which clears the target.
    State change(ChangePath, length + 1);
    std::memcpy(change.writableData(), bytes.constData(), std::size_t(length));
    return change;
}

State makeChangeConditionName(const QString& name, int slot)
{
    // Slot must be 0 to 3; it is not tested here, and the setters check it beforehand.
    State change(ChangeConditionName1 + slot, AssignmentTranslator::TextFieldSize);
    strMemCpy(change.writableData(), name, AssignmentTranslator::TextFieldSize);
    return change;
}

State makeChangeConditionState(const QString& state, int slot)
{
    State change(ChangeConditionState1 + slot, AssignmentTranslator::TextFieldSize);
    strMemCpy(change.writableData(), state, AssignmentTranslator::TextFieldSize);
    return change;
}

State makeChangeAutoDeckSwitch(int side)
{
    return PayloadFields::makeIntMessage(ChangeAutoDeckSwitch, side);
}

State makeChangeOrCondition(bool on)
{
    return PayloadFields::makeFlagMessage(ChangeOrCondition, on);
}

State makeChangeTellExpression(bool on)
{
    return PayloadFields::makeFlagMessage(ChangeTellExpression, on);
}

State makeChangeControlStateListIndex(int index)
{
    return PayloadFields::makeIntMessage(ChangeControlStateListIndex, index);
}

} // namespace ASSUtils

QString AssignmentTranslator::targetValueText(float normalized)
{
    // Converts through the target's own State and range; for any other kind of target the
    // normalised number is printed as it is, 0.5 as "0.50".
    if (auto* target = dynamic_cast<NormalizedFloatTranslator*>(getAssignedTranslator())) {
        if (Property* assigned = getAssignedProperty())
            normalized = target->unnormalize(assigned->state(), normalized);
    }
    return QString::number(double(normalized), 'f', 2);
}

int AssignmentTranslator::targetValueIndex(float normalized)
{
    ExternalControllerTranslator* target = getAssignedTranslator();
    if (dynamic_cast<StringListTranslator*>(target) != nullptr) {
        Property* assigned = getAssignedProperty();
        return assigned != nullptr ? StringListTranslator::value2int(normalized, assigned->state()) : 0;
    }
    // Exactly 0.5 counts as off.
    if (dynamic_cast<TwoStateTranslator*>(target) != nullptr)
        return normalized > 0.5f ? 1 : 0;
    return 0;
}

float AssignmentTranslator::targetIndexValue(int index)
{
    if (dynamic_cast<StringListTranslator*>(getAssignedTranslator()) != nullptr) {
        Property* assigned = getAssignedProperty();
        return assigned != nullptr ? StringListTranslator::value2float(index, assigned->state()) : 0.0f;
    }
    // The counterpart of targetValueIndex() for two-state targets: position 1 becomes 1.0, which
    // lies above 0.5 and reads back as 1.
    return index > 0 ? 1.0f : 0.0f;
}

float AssignmentTranslator::targetRangePart(float parts)
{
    auto* target = dynamic_cast<NormalizedFloatTranslator*>(getAssignedTranslator());
    const float span = target != nullptr ? target->maximum() - target->minimum() : 0.0f;
    // A range from -1 to 1 in 4 parts gives 2 / 4 = 0.5. An empty or reversed range falls back to
    // 1, like a target that is not a float. The divisor parts must not be zero.
    return span > 0.0f ? span / parts : 1.0f;
}
