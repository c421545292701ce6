/*
 * Turns key events into changes of a destination control, and reads and writes such an assignment
 * as XML. Edits go through the setters into the record, and stateChanged copies the record back
 * into plain members. keyPressEvent works from those copies: it matches the key, filters repeats,
 * checks the conditions and hands over to processAssignment, which acts on the translator
 * getTranslator picks. m_keyDown, m_toggleState and m_releasePending carry what happened from one
 * event to the next. xmlProblem judges an element without applying it, while
 * createAssignmentFromXML applies one through the setters.
 */
#include "controllers/assignments/KeyInputAssignment.h"

#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/KeyInputAssignmentTranslator.h"
#include "controllers/devices/ControllerDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/State.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "platform/keys/VirtualKeys.h"

#include <QDomDocument>
#include <QDomNodeList>
#include <QKeySequence>

#include <cmath>
#include <utility>

namespace {

// stateChanged copies the record only when its state has this type; any other state leaves the
// copied members as they were.
constexpr int KeyRecordType = 18;

// The position in this table is the interaction's number: interactionName indexes it and
// interactionFromName returns the index, which is then cast to the enum. The order must therefore
// match the enum, and the spelling is what files contain.
const char* const KeyInteractionNames[] = {
    "TriggerAction", "HoldAction", "SetToValue", "ToggleValues", "ToggleDefaultAndLast",
    "HoldValue",     "IncValue",   "DecValue",   "ResetValue"};
constexpr int KeyInteractionCount = int(sizeof(KeyInteractionNames) / sizeof(KeyInteractionNames[0]));

// A key number from a file: 0 (no key), a place the key table knows (by scan code), or a
// key code a keyboard gives: a character of Unicode's basic plane (not half of a pair) or
// one of Qt's codes of the keys that type none. Anything else no one can have meant.
bool readKeyNumber(const QString& text, bool byPlace, int* key)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok || number < 0)
        return false;
    // "65" passes as a key code, "31" fails because it lies below 0x20, and "55296" fails as the
    // first surrogate (0xd800). Qt's codes for keys without a character start far above 0xfffd, so
    // the two ranges do not overlap.
    const bool possible = number == 0
        || (byPlace ? platformkeys::virtualKeyName(platformkeys::virtualKeyOfPlace(number)) != nullptr
                    : (number >= 0x20 && number <= 0xfffd && (number < 0xd800 || number > 0xdfff))
                    || (number >= Qt::Key_Escape && number <= Qt::Key_unknown));
    if (!possible)
        return false;
    *key = number;
    return true;
}

// A value from a file in the destination's normalized units.
bool readUnitValue(const QString& text, float* value)
{
    bool ok = false;
    const float number = text.toFloat(&ok);
    // toFloat accepts "nan", and a NaN would slip through both range comparisons because each is
    // false for it; the isfinite test stops it. The limits 0 and 1 themselves are allowed.
    if (!ok || !std::isfinite(number) || number < 0.0f || number > 1.0f)
        return false;
    *value = number;
    return true;
}

// A step from a file: more than nothing, in the units of the control it steps (a
// crossfader's step may be 5), at most the control's whole travel when that is known.
bool readStep(const QString& text, float travel, float* value)
{
    bool ok = false;
    const float number = text.toFloat(&ok);
    // A travel of 0 means unknown and switches the upper limit off: "1.5" fails against a travel
    // of 1 but passes against 0.
    if (!ok || !std::isfinite(number) || number <= 0.0f || (travel > 0.0f && number > travel))
        return false;
    *value = number;
    return true;
}

// The two groups are kept apart because xmlProblem checks them by different rules: steps against
// the control's travel, values against 0 to 1.
const char* const kStepFields[] = {"IncDecResolution", "IncDecFineResolution"};
const char* const kValueFields[] = {"KeyValue1", "KeyValue2"};

// The element's float attributes: general notation, six significant digits.
QString keyAttributeNumber(float value)
{
    // Six digits hide the float's rounding, so 0.1f is written as "0.1" and not as 0.100000001.
    return QString::number(double(value), 'g', 6);
}

} // namespace

KeyInputAssignment::KeyInputAssignment(int deviceIndex, int assignmentNumber, QString deviceName, StateMap* map,
                                       ControllerDevice* device)
    : InputAssignment(deviceIndex, assignmentNumber, std::move(deviceName), map, device)
{
    // Observing starts in this constructor because virtual calls made while the base is being
    // built would not reach the overrides below. m_translator is not set here; translatorChanged
    // fills it.
    if (Property* property = settingsProperty()) {
        property->replace(KeyInputAssignmentTranslator::createInitialState(), true);
        property->addObserver(this);
    }
}

KeyInputAssignment::~KeyInputAssignment()
{
    // The label is marked first, while the destination is still connected; the base destructor
    // leaves it only after this body has run.
    markDestinationLabelLost();
    if (Property* property = settingsProperty()) {
        // The record is emptied while this object still observes it. Calls made now still reach
        // this class's overrides, and stateChanged turns away a state that is not of the key
        // record type.
        property->replace(State(), true);
        property->removeObserver(this);
    }
    m_translator = nullptr;
}

void KeyInputAssignment::translatorChanged(Property* property, Translator* translator)
{
    InputAssignment::translatorChanged(property, translator);
    // With a translator of another kind m_translator becomes null, and the setters below then do
    // nothing.
    if (property && property == settingsProperty())
        m_translator = dynamic_cast<KeyInputAssignmentTranslator*>(property->translator());
}

void KeyInputAssignment::stateChanged(Property* property)
{
    // The base runs first so that a changed path is already connected when the label is written at
    // the end; otherwise the label would go to the old destination.
    InputAssignment::stateChanged(property);
    if (!property || property != settingsProperty() || !m_translator)
        return;
    if (property->state().type() != KeyRecordType)
        return;

    const int previousKey = m_key;
    m_key = m_translator->key();
    m_interaction = m_translator->keyInteractionType();
    m_keyValue1 = m_translator->keyValue1();
    m_keyValue2 = m_translator->keyValue2();
    m_resolution = m_translator->resolution();
    m_fineResolution = m_translator->fineResolution();
    m_autoRepeat = m_translator->autoRepeat();
    m_useScanCode = m_translator->useScanCode();
    // The base leaves the reset flag to the kinds; without it a key would never
    // hand its value over on a deck switch nor keep the flag in its element.
    setResetOnDeckSwitchCopy(m_translator->resetOnDeckSwitch());

    // The device is told only when the key itself changed, and after all members are copied, so a
    // device that asks back meets the new values.
    if (m_key != previousKey) {
        if (ControllerDevice* device = controllerDevice())
            device->inputAssignmentInputChanged();
    }

    // The label depends on the key and how it is read, so it is rewritten whenever the record
    // comes back.
    if (tellExpression() && !getDestinationPath().isEmpty()) {
        if (ExternalControllerTranslator* destination = destinationController())
            destination->setLearnedExpression(expressionText());
    }
}

bool KeyInputAssignment::belongsTo(Translator* translator)
{
    // Both pointers are compared as Translator, the common base, and null on either side gives
    // false.
    return translator && m_translator && translator == static_cast<Translator*>(m_translator.get());
}

void KeyInputAssignment::tellUnassigned()
{
    if (!tellExpression() || getDestinationPath().isEmpty())
        return;
    if (ExternalControllerTranslator* destination = destinationController())
        destination->setLearnedExpression(QStringLiteral("Unassigned"));
}

void KeyInputAssignment::prepareDeletion()
{
    // The value goes back to its default only if the reset flag is on and the assignment does not
    // label its destination. The translator asked for is that of the currently selected deck.
    if (tellExpression() || !getResetOnDeckSwitch())
        return;
    if (ExternalControllerTranslator* translator = getTranslator(false))
        translator->setValueToDefault();
}

void KeyInputAssignment::keyPressEvent(int key, int scanCode, bool pressed, bool autoRepeat)
{
    const int compared = m_useScanCode ? scanCode : key;
    // A key of 0 means none is assigned, so it must not match an event whose code is 0 as well.
    if (compared != m_key || compared <= 0)
        return;
    if (autoRepeat && !_takesRepeat(pressed))
        return;
    // A release clears the flag before the conditions are looked at, while a press sets it only
    // after they hold. A hold refused at the press can thus still start on a later repeat once its
    // condition is met, because _takesRepeat sees no hold running.
    if (!pressed)
        m_keyDown = false;
    if (!_checkConditions())
        return;
    if (pressed)
        m_keyDown = true;
    processAssignment(pressed);
}

bool KeyInputAssignment::_takesRepeat(bool pressed) const
{
    // A held key is one press and one release however long it is held: a repeat is never
    // a release, never switches over again, and never starts a hold that already runs.
    if (!pressed || !m_autoRepeat)
        return false;
    // The interactions left to the default act again on each repeat: a held IncValue key with a
    // step of 0.1 asks for another 0.1 every time.
    switch (m_interaction) {
    case ToggleValues:
    case ToggleDefaultAndLast: return false;
    case HoldAction:
    case HoldValue: return !m_keyDown;
    default: return true;
    }
}

void KeyInputAssignment::processAssignment(bool pressed)
{
    // A hold ends on the deck it began on, even when the deck switch moved meanwhile.
    const bool endsHold = !pressed && (m_interaction == HoldAction || m_interaction == HoldValue);
    // With the auto deck switch on, a press stores the selected deck as last used, and the release
    // that ends the hold asks for that one again.
    ExternalControllerTranslator* translator = getTranslator(endsHold);
    if (!translator)
        return;

    switch (m_interaction) {
    case TriggerAction:
        if (pressed)
            translator->setValue(1.0f, 1, 0);
        break;
    case HoldAction: translator->setValue(pressed ? 1.0f : 0.0f, 1, 0); break;
    case SetToValue:
        if (pressed)
            translator->setValue(m_keyValue1, 1, 0);
        break;
    case ToggleValues: toggleValues(translator, pressed); break;
    // This acts on the release. With a default of 0.5 and a value of 0.8, the first release stores
    // the state and sets the default; the next finds the value equal to the default and restores
    // what was stored. The comparison is exact.
    case ToggleDefaultAndLast:
        if (pressed)
            break;
        if (translator->value() == translator->defaultValue()) {
            translator->restoreState();
            m_toggleState = false;
        } else {
            translator->storeState();
            translator->setValueToDefault();
            m_toggleState = true;
        }
        break;
    case HoldValue:
        if (pressed) {
            // The state must be stored before the new value is set, or the release would restore
            // KeyValue1 itself.
            translator->storeState();
            translator->setValue(m_keyValue1, 1, 0);
        } else {
            translator->restoreState();
        }
        break;
    case IncValue:
        if (pressed)
            translator->incValue(altActive() ? m_fineResolution : m_resolution, getRangeMax(), getRangeMin(), true);
        break;
    case DecValue:
        if (pressed)
            translator->decValue(altActive() ? m_fineResolution : m_resolution, getRangeMin(), getRangeMax(), true);
        break;
    case ResetValue:
        if (pressed)
            translator->setValueToDefault();
        break;
    default: break;
    }
}

// With 0.2 and 0.8 as the values and the control at 0.5, a clear m_toggleState makes the first
// press set 0.2 and raises the flag. The next press finds 0.2, sets 0.8 and clears the flag. A
// raised flag thus means KeyValue1 was set last, and it keeps the alternation going when the
// control does not report exactly the value it was given.
void KeyInputAssignment::toggleValues(ExternalControllerTranslator* translator, bool pressed)
{
    const float current = translator->value();
    // Switching an on/off destination off waits for the release, so a key that
    // switched it on as it went down switches it off as it comes back up.
    const bool onOffPair = m_keyValue1 <= 0.01f && m_keyValue2 >= 0.99f;

    enum class From
    {
        Value2,
        Value1,
        Neither
    };
    From from = From::Neither;
    float target = m_toggleState ? m_keyValue2 : m_keyValue1;
    if (current == m_keyValue2) {
        from = From::Value2;
        target = m_keyValue1;
    } else if (current == m_keyValue1) {
        from = From::Value1;
        target = m_keyValue2;
    }

    const auto apply = [&] {
        translator->setValue(target, 1, 0);
        if (from == From::Value2)
            m_toggleState = true;
        else if (from == From::Value1)
            m_toggleState = false;
        else
            m_toggleState = !m_toggleState;
    };

    if (!onOffPair) {
        if (pressed)
            apply();
        else
            m_releasePending = false;
        return;
    }
    // Trace for 0 and 1 starting at 0: the press sets 1 at once, and its release does nothing
    // because no release is pending. The next press finds 1 and only marks the release as pending;
    // that release then sets 0.
    const bool goesDown = target < current;
    if (pressed) {
        if (goesDown)
            m_releasePending = true;
        else
            apply();
        return;
    }
    if (goesDown && m_releasePending)
        apply();
    // Cleared on every release, so a mark left by one press cannot act on a later one.
    m_releasePending = false;
}

// Like the setters below, this changes the record and not the member; m_key follows when
// stateChanged sees the record again.
void KeyInputAssignment::setAssignmentKey(int key)
{
    if (m_translator)
        m_translator->setKey(key);
}

void KeyInputAssignment::setKeyInteractionType(KEY_INTERACTTION type)
{
    if (m_translator)
        m_translator->setKeyInteractionType(int(type));
}

void KeyInputAssignment::setKeyValue1(float value)
{
    if (m_translator)
        m_translator->setKeyValue1(value);
}

void KeyInputAssignment::setKeyValue2(float value)
{
    if (m_translator)
        m_translator->setKeyValue2(value);
}

void KeyInputAssignment::setResolution(float value)
{
    if (m_translator)
        m_translator->setResolution(value);
}

void KeyInputAssignment::setFineResolution(float value)
{
    if (m_translator)
        m_translator->setFineResolution(value);
}

void KeyInputAssignment::setAutoRepeat(bool on)
{
    if (m_translator)
        m_translator->setAutoRepeat(on);
}

void KeyInputAssignment::setUseScanCode(bool on)
{
    if (m_translator)
        m_translator->setUseScanCode(on);
}

void KeyInputAssignment::setLearnKey(bool on)
{
    if (m_translator)
        m_translator->setLearnKey(on);
}

void KeyInputAssignment::setLearnCode(bool on)
{
    if (m_translator)
        m_translator->setLearnCode(on);
}

KeyInputAssignment::KEY_INTERACTTION KeyInputAssignment::getKeyInteractionType() const
{
    return static_cast<KEY_INTERACTTION>(m_interaction);
}

const char* KeyInputAssignment::interactionName(int interaction)
{
    // A number outside the table gives null, and createXMLFromAssignment then leaves the attribute
    // out.
    if (interaction < 0 || interaction >= KeyInteractionCount)
        return nullptr;
    return KeyInteractionNames[interaction];
}

int KeyInputAssignment::interactionFromName(const QString& name)
{
    // The match is exact, including case. An unknown name gives -1, on which
    // createAssignmentFromXML keeps the interaction the record already has.
    for (int i = 0; i < KeyInteractionCount; ++i) {
        if (name == QLatin1String(KeyInteractionNames[i]))
            return i;
    }
    return -1;
}

QString KeyInputAssignment::expressionText()
{
    // The text is the same one tellUnassigned writes, so markDestinationLabelLost does not prefix
    // it either.
    if (m_key <= 0)
        return QStringLiteral("Unassigned");
    QString text;
    if (ConditionList* conditions = getConditionList()) {
        for (AssignmentCondition* condition : *conditions) {
            // Only conditions that require the pressed state add a prefix, in the order of the
            // list. Key 65 with Shift required reads "Shift + A".
            if (condition->getValidState() != QLatin1String("Pressed"))
                continue;
            const QString& name = condition->getName();
            if (name == QLatin1String("Shift"))
                text += QStringLiteral("Shift + ");
            else if (name == QLatin1String("Alt"))
                text += QStringLiteral("Alt + ");
            else if (name == QLatin1String("Control"))
                text += QStringLiteral("Cntr/Cmnd + ");
        }
    }
    // A place is named as a US keyboard labels it: the expression is stored, and must not
    // ask the X server for the layout at every change of the record.
    const char* place = m_useScanCode ? platformkeys::virtualKeyName(platformkeys::virtualKeyOfPlace(m_key)) : nullptr;
    return text
        + (place != nullptr ? QString::fromUtf8(place) : QKeySequence(m_key).toString(QKeySequence::PortableText));
}

// An attribute that is missing or empty leaves the record's value alone, so an element changes
// only what it names. The stricter rules for keys, values and steps are in xmlProblem, which is
// not called from here.
void KeyInputAssignment::createAssignmentFromXML(QDomElement element)
{
    QString text = element.attribute(QStringLiteral("DestinationPath"));
    if (!text.isEmpty())
        setDestinationPath(text);

    text = element.attribute(QStringLiteral("Key"));
    if (!text.isEmpty()) {
        // Text that is not a number reads as 0: no key.
        bool ok = false;
        const int key = text.toInt(&ok, 10);
        setAssignmentKey(ok ? key : 0);
    }

    text = element.attribute(QStringLiteral("UseScanCode"));
    // Both spellings are accepted here, while createXMLFromAssignment writes "True". Any other
    // text that is not empty switches the option off.
    if (!text.isEmpty())
        setUseScanCode(text == QLatin1String("True") || text == QLatin1String("On"));

    text = element.attribute(QStringLiteral("KeyInteraction"));
    if (!text.isEmpty()) {
        const int interaction = interactionFromName(text);
        if (interaction >= 0)
            setKeyInteractionType(static_cast<KEY_INTERACTTION>(interaction));
    }

    text = element.attribute(QStringLiteral("AutoRepeat"));
    if (!text.isEmpty())
        setAutoRepeat(text == QLatin1String("On"));

    // Text that is no finite number is applied as 0, whereas a missing attribute does not reach
    // the setter at all.
    const auto readFloat = [&](const char* name, void (KeyInputAssignment::*set)(float)) {
        const QString value = element.attribute(QLatin1String(name));
        if (value.isEmpty())
            return;
        bool ok = false;
        const float number = value.toFloat(&ok);
        (this->*set)(ok && std::isfinite(number) ? number : 0.0f);
    };
    readFloat("KeyValue1", &KeyInputAssignment::setKeyValue1);
    readFloat("KeyValue2", &KeyInputAssignment::setKeyValue2);
    readFloat("IncDecResolution", &KeyInputAssignment::setResolution);
    readFloat("IncDecFineResolution", &KeyInputAssignment::setFineResolution);

    text = element.attribute(QStringLiteral("ConditionOperator"));
    if (!text.isEmpty())
        setOrCondition(text == QLatin1String("Or"));

    text = element.attribute(QStringLiteral("DeckSwitch"));
    // The numbers are the sides InputAssignment works with: 1 for left, 2 for right, and 0 for no
    // deck following, which any other text selects.
    if (!text.isEmpty())
        setAutoDeckSwitch(text == QLatin1String("Left") ? 1 : text == QLatin1String("Right") ? 2 : 0);

    text = element.attribute(QStringLiteral("ResetOnDeckSwitch"));
    if (!text.isEmpty())
        setResetOnDeckSwitch(text == QLatin1String("On"));

    text = element.attribute(QStringLiteral("TellExpression"));
    if (!text.isEmpty())
        setTellExpression(text == QLatin1String("True"));

    readConditionElements(element);
}

// Gives the first problem found, in the order key, values, steps, and an empty string when there
// is none. Missing attributes are no problem. Only the element and the map are consulted, so an
// element can be judged before it is applied.
QString KeyInputAssignment::xmlProblem(const QDomElement& element, StateMap* map)
{
    const auto quoted = [](const char* name, const QString& text) {
        // The quoted text is cut to 40 characters so that a long attribute cannot swamp the
        // message.
        return QStringLiteral("%1=\"%2\"").arg(QLatin1String(name), text.left(40));
    };
    const QString key = element.attribute(QStringLiteral("Key"));
    const QString place = element.attribute(QStringLiteral("UseScanCode"));
    const bool byPlace = place == QLatin1String("True") || place == QLatin1String("On");
    int number = 0;
    if (!key.isEmpty() && !readKeyNumber(key, byPlace, &number))
        return quoted("Key", key)
            + (byPlace ? QStringLiteral(" is not the place of a key on a keyboard")
                       : QStringLiteral(" is not the code of a key a keyboard sends"));
    float value = 0.0f;
    for (const char* field : kValueFields) {
        const QString text = element.attribute(QLatin1String(field));
        if (!text.isEmpty() && !readUnitValue(text, &value))
            return quoted(field, text) + QStringLiteral(" is not a number from 0 to 1");
    }
    const QString destination = element.attribute(QStringLiteral("DestinationPath"));
    const QByteArray destinationPath = destination.toUtf8();
    // The map is asked whether the path exists first, so getProperty is called only for a path it
    // already knows. Without a target the travel is 0, and steps are checked only for being above
    // 0.
    Property* target = map != nullptr && !destination.isEmpty() && map->propertyExists(destinationPath.constData())
        ? map->getProperty(destinationPath.constData())
        : nullptr;
    const float travel = stepTravel(target);
    for (const char* field : kStepFields) {
        const QString text = element.attribute(QLatin1String(field));
        if (text.isEmpty() || readStep(text, travel, &value))
            continue;
        // With a travel of 10, a step of "12" gives the message naming 10 as the limit; with an
        // unknown travel the same step passes, and only text that is no positive number ends up
        // here.
        if (travel > 0.0f)
            return quoted(field, text)
                + QStringLiteral(" is not a step above 0 up to %1, the control's whole travel")
                      .arg(QString::number(double(travel), 'g', 6));
        return quoted(field, text) + QStringLiteral(" is not a step above 0");
    }
    return QString();
}

float KeyInputAssignment::stepTravel(Property* destination)
{
    auto* level =
        destination != nullptr ? dynamic_cast<NormalizedFloatTranslator*>(destination->translator()) : nullptr;
    if (level == nullptr)
        return 0.0f;
    // A level on a decibel scale steps through its normalized travel, any other in its
    // own units.
    const State state = destination->state();
    // The size test comes first because the scale type can be read only from a payload long enough
    // to hold it.
    if (state.size() >= NormalizedFloatTranslator::PayloadSize
        && PayloadFields::read<std::int32_t>(state, NormalizedFloatTranslator::ScaleTypeOffset)
            == NormalizedFloatTranslator::Decibel)
        return 1.0f;
    // Bounds of -5 and 5 give a travel of 10. A result that is not finite or not positive becomes
    // 0, which readStep takes as unknown.
    const float travel = level->maximum() - level->minimum();
    return std::isfinite(travel) && travel > 0.0f ? travel : 0.0f;
}

void KeyInputAssignment::createXMLFromAssignment(QDomElement* element)
{
    if (!element)
        return;
    QDomElement& e = *element;
    const QString destination = getDestinationPath();
    if (!destination.isEmpty())
        e.setAttribute(QStringLiteral("DestinationPath"), destination);
    // The key is written even when it is 0, unlike the values below, which are left out at their
    // usual setting.
    e.setAttribute(QStringLiteral("Key"), m_key);
    // A value left out here is not touched when the element is read, so it survives only if the
    // receiving record already holds the same number: 0 and 1 for the values, 0.1 and 0.01 for the
    // steps.
    if (m_keyValue1 != 0.0f)
        e.setAttribute(QStringLiteral("KeyValue1"), keyAttributeNumber(m_keyValue1));
    if (m_keyValue2 != 1.0f)
        e.setAttribute(QStringLiteral("KeyValue2"), keyAttributeNumber(m_keyValue2));
    if (m_resolution != 0.1f)
        e.setAttribute(QStringLiteral("IncDecResolution"), keyAttributeNumber(m_resolution));
    if (m_fineResolution != 0.01f)
        e.setAttribute(QStringLiteral("IncDecFineResolution"), keyAttributeNumber(m_fineResolution));
    if (const char* interaction = interactionName(m_interaction))
        e.setAttribute(QStringLiteral("KeyInteraction"), QLatin1String(interaction));
    if (m_autoRepeat)
        e.setAttribute(QStringLiteral("AutoRepeat"), QStringLiteral("On"));
    if (getOrCondition())
        e.setAttribute(QStringLiteral("ConditionOperator"), QStringLiteral("Or"));
    if (m_useScanCode)
        e.setAttribute(QStringLiteral("UseScanCode"), QStringLiteral("True"));
    if (tellExpression())
        e.setAttribute(QStringLiteral("TellExpression"), QStringLiteral("True"));
    // Side 0 writes nothing, so a missing attribute stands for no deck following.
    const int deckSwitch = getAutoDeckSwitch();
    if (deckSwitch == 1)
        e.setAttribute(QStringLiteral("DeckSwitch"), QStringLiteral("Left"));
    else if (deckSwitch == 2)
        e.setAttribute(QStringLiteral("DeckSwitch"), QStringLiteral("Right"));
    if (getResetOnDeckSwitch())
        e.setAttribute(QStringLiteral("ResetOnDeckSwitch"), QStringLiteral("On"));

    writeConditionElements(e);
}
