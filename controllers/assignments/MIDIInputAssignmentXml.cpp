// The mapping-file element of a MIDI input assignment.
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/devices/ControllerDevice.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QString>

#include <cmath>
#include <limits>

namespace {

// The spellings of the enumerations in the element, by value.
const char* const kMidiInXmlInputTypes[] = {"Note",       "NoteRange",     "ControlChange",  "PitchWheel",
                                            "Aftertouch", "ProgramChange", "ChannelPressure"};
// Each name's position is the number the reader casts to CTRL_TYPE and the writer looks up, so the
// order must follow that enumeration. Reordering or inserting a name would change what existing
// mapping files mean.
const char* const kMidiInXmlControllerTypes[] = {"Button",      "Fader",         "Relative",
                                                 "MultiButton", "KeyboardRange", "OnOffSwitch"};
const char* const kMidiInXmlButtonInteractions[] = {
    "TriggerAction", "HoldAction", "SetToValue", "ToggleValues", "ToggleDefaultAndLast",
    "HoldValue",     "IncValue",   "DecValue",   "ResetValue"};
const char* const kMidiInXmlJogInteractions[] = {"RelativeChange", "SetDeckSpeed"};
const char* const kMidiInXmlJogTypes[] = {"A", "B", "C", "D"};

/** The name of value in names, or null outside the list. */
template <size_t N>
const char* midiInXmlName(const char* const (&names)[N], int value)
{
    // N is deduced from the array, so adding a name extends the valid range without another edit
    // here. The null for values outside it makes the writer leave the attribute out instead of
    // reading past the array.
    return value >= 0 && value < int(N) ? names[value] : nullptr;
}

/** The value named text in names (case-sensitive), or -1. */
template <size_t N>
int midiInXmlValue(const char* const (&names)[N], const QString& text)
{
    // An absent attribute arrives as empty text, which matches no name, so missing and unknown
    // spellings both end in -1 and the caller keeps the present setting.
    for (size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i]))
            return int(i);
    }
    return -1;
}

QString midiInXmlNumber(float value)
{
    // Six significant digits hide the noise of widening a float: 0.1f becomes about 0.100000001 as
    // a double but is written as "0.1". Digits beyond the sixth are rounded away.
    return QString::number(double(value), 'g', 6);
}

/** The attribute as an integer, 0 for text that is not one; false when absent or empty. */
bool midiInXmlInt(const QDomElement& element, const char* name, int& value)
{
    const QString text = element.attribute(QLatin1String(name));
    if (text.isEmpty())
        return false;
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // The whole text must be a decimal integer in range: "12" gives 12, while "1.5" or "12a" gives
    // 0. The result is still true, so the caller stores that 0 instead of keeping the old value.
    value = ok ? number : 0;
    return true;
}

/** The attribute as a float, 0 for text that is not a finite number (a "nan" range would
    stall every control it shapes); false when absent or empty. */
bool midiInXmlFloat(const QDomElement& element, const char* name, float& value)
{
    const QString text = element.attribute(QLatin1String(name));
    if (text.isEmpty())
        return false;
    bool ok = false;
    const float number = text.toFloat(&ok);
    // Qt parses "inf" and "nan" successfully, so ok alone would let them through; the isfinite
    // test turns them into 0.
    value = ok && std::isfinite(number) ? number : 0.0f;
    return true;
}

/** The flag words that switch AutoRepeat and Invert on; older files wrote them in other spellings. */
bool midiInXmlIsSet(const QString& text)
{
    // The match is case-sensitive, and any other text counts as off. The writer uses "On" for
    // AutoRepeat and "True" for Invert, so both spellings must stay accepted.
    return text == QLatin1String("On") || text == QLatin1String("true") || text == QLatin1String("True");
}

} // namespace

// Applies the element on top of the current settings: a setter runs only when its attribute is
// present. Because the writer omits default values, a saved assignment is restored exactly only
// when this object starts out with the defaults. The flag raised here has to be lowered again on
// every path, so an early return added below must clear it too.
void MIDIInputAssignment::createAssignmentFromXML(QDomElement element)
{
    // One edit for the device: it re-sorts its assignments once, at the end.
    m_settingInputMessage = true;

    const auto text = [&](const char* name) { return element.attribute(QLatin1String(name)); };
    const auto readInt = [&](const char* name, void (MIDIInputAssignment::*set)(int)) {
        int value = 0;
        if (midiInXmlInt(element, name, value))
            (this->*set)(value);
    };
    const auto readFloat = [&](const char* name, auto set) {
        float value = 0.0f;
        if (midiInXmlFloat(element, name, value))
            (this->*set)(value);
    };
    // An absent or empty flag leaves the setting alone, whereas a present one always calls the
    // setter, with isOn deciding between true and false.
    const auto readFlag = [&](const char* name, auto set, bool (*isOn)(const QString&)) {
        const QString value = text(name);
        if (!value.isEmpty())
            (this->*set)(isOn(value));
    };

    const QString destination = text("DestinationPath");
    if (!destination.isEmpty())
        setDestinationPath(destination);
    readFloat("RangeMax", &MIDIInputAssignment::setRangeMax);
    readFloat("RangeMin", &MIDIInputAssignment::setRangeMin);

    // The same variable serves each enumeration lookup. The test for a negative result keeps -1
    // from being cast to an enumerator.
    int value = midiInXmlValue(kMidiInXmlControllerTypes, text("ControllerType"));
    if (value >= 0)
        setControllerType(CTRL_TYPE(value));
    value = midiInXmlValue(kMidiInXmlButtonInteractions, text("ButtonInteraction"));
    if (value >= 0)
        setButtonInteractionType(BUT_INTERACTTION(value));
    value = midiInXmlValue(kMidiInXmlJogInteractions, text("JogInteraction"));
    if (value >= 0)
        setJogInteractionType(JOG_INTERACTTION(value));
    value = midiInXmlValue(kMidiInXmlInputTypes, text("InputType"));
    if (value >= 0)
        setAssignmentType(MIDI_ASSIGNMENT_TYPE(value));

    // These numbers go to the setters as parsed, with no range check at this point. InputIndex1
    // has to be read before ChangeIndex further down, which adds to it.
    readInt("InputIndex1", &MIDIInputAssignment::setMsgIndex);
    readInt("InputIndex2", &MIDIInputAssignment::setMsgIndexFine);
    readInt("InputChannel", &MIDIInputAssignment::setMsgChannel);
    readInt("DirectFeedbackIndex", &MIDIInputAssignment::setDirectFeedbackIndex);
    readInt("NoteRange", &MIDIInputAssignment::setNoteRange);

    value = midiInXmlValue(kMidiInXmlJogTypes, text("JogType"));
    if (value >= 0)
        setJogType(JOGTYPE(value));

    const auto isOn = [](const QString& t) { return t == QLatin1String("On"); };
    const auto isTrue = [](const QString& t) { return t == QLatin1String("True"); };
    readFlag("ResetAfterJogUse", &MIDIInputAssignment::setResetJogValueAfterUser, isOn);
    readFlag("AutoRepeat", &MIDIInputAssignment::setAutoRepeat, midiInXmlIsSet);
    readFloat("JogAcceleration", &MIDIInputAssignment::setJogAcceleration);
    readFloat("JogSensivity", &MIDIInputAssignment::setJogSensivity);
    readFloat("ButtonValue1", &MIDIInputAssignment::setButtonValue1);
    readFloat("ButtonValue2", &MIDIInputAssignment::setButtonValue2);
    readFloat("IncDecResolution", &MIDIInputAssignment::setResolution);
    readFloat("IncDecFineResolution", &MIDIInputAssignment::setFineResolution);
    readFlag("Invert", &MIDIInputAssignment::setInvert, midiInXmlIsSet);
    // Soft take-over is what a fader wants: only an explicit "Off" gives it up.
    readFlag("SoftTakeOver", &MIDIInputAssignment::setSoftTakeOver,
             [](const QString& t) { return t != QLatin1String("Off"); });
    readFlag("ResetOnDeckSwitch", &MIDIInputAssignment::setResetOnDeckSwitch, isOn);
    readFlag("TellExpression", &MIDIInputAssignment::setTellExpression, isTrue);
    readFlag("ConditionOperator", &MIDIInputAssignment::setOrCondition,
             [](const QString& t) { return t == QLatin1String("Or"); });
    const QString deckSwitch = text("DeckSwitch");
    // Left is 1 and Right is 2; any other non-empty text gives 0, and an absent attribute changes
    // nothing.
    if (!deckSwitch.isEmpty())
        setAutoDeckSwitch(deckSwitch == QLatin1String("Left") ? 1 : deckSwitch == QLatin1String("Right") ? 2 : 0);

    readConditionElements(element);

    // A preset names the first control of a bank; the device's offset moves the whole bank.
    int offset = 0;
    // With InputIndex1 "20" and ChangeIndex "8" the index becomes 28. The sum is made in 64 bits
    // so it cannot overflow, and a result that does not fit an int leaves the index as it was. The
    // writer stores only the resulting index, never ChangeIndex, so saving and reloading does not
    // shift it twice.
    if (midiInXmlInt(element, "ChangeIndex", offset)) {
        const qint64 index = qint64(offset) + getMsgIndex();
        if (index >= std::numeric_limits<int>::min() && index <= std::numeric_limits<int>::max())
            setMsgIndex(int(index));
    }

    m_settingInputMessage = false;
    // Computed once here, after all the setters have run, so it sees the final settings.
    m_smallestJogStep = calcSmallestJogStep();
    // An assignment without a device has nobody to tell, so the notification is skipped.
    if (ControllerDevice* device = controllerDevice())
        device->inputAssignmentInputChanged();
}

// Writes mostly what differs from the defaults. Omitted attributes are not removed, so an element
// that already carries attributes would keep its old values for them; pass a new one.
void MIDIInputAssignment::createXMLFromAssignment(QDomElement* element)
{
    if (element == nullptr)
        return;
    QDomElement& e = *element;
    const auto put = [&](const char* name, const QString& value) { e.setAttribute(QLatin1String(name), value); };
    const auto putName = [&](const char* name, const char* value) {
        if (value != nullptr)
            put(name, QLatin1String(value));
    };

    const QString destination = getDestinationPath();
    if (!destination.isEmpty())
        put("DestinationPath", destination);
    if (getRangeMax() != 1.0f)
        put("RangeMax", midiInXmlNumber(getRangeMax()));
    if (getRangeMin() != 0.0f)
        put("RangeMin", midiInXmlNumber(getRangeMin()));

    const int controllerType = getControllerType();
    putName("ControllerType", midiInXmlName(kMidiInXmlControllerTypes, controllerType));
    // Button values and step sizes are saved for this type only; for other controller types they
    // do not reach the element.
    if (controllerType == Button) {
        putName("ButtonInteraction", midiInXmlName(kMidiInXmlButtonInteractions, getButtonInteractionType()));
        if (getButtonValue1() != 1.0f)
            put("ButtonValue1", midiInXmlNumber(getButtonValue1()));
        if (getButtonValue2() != 0.0f)
            put("ButtonValue2", midiInXmlNumber(getButtonValue2()));
        // The f suffix matters: 0.1f compared with the double 0.1 would always differ, and the
        // default would be written every time.
        if (getResolution() != 0.1f)
            put("IncDecResolution", midiInXmlNumber(getResolution()));
        if (getFineResolution() != 0.01f)
            put("IncDecFineResolution", midiInXmlNumber(getFineResolution()));
    }
    if (controllerType == Relative)
        putName("JogInteraction", midiInXmlName(kMidiInXmlJogInteractions, getJogInteractionType()));

    const int type = getAssignmentType();
    putName("InputType", midiInXmlName(kMidiInXmlInputTypes, type));
    put("InputIndex1", QString::number(getMsgIndex()));
    // -1 is expressed by leaving the attribute out, as for DirectFeedbackIndex below.
    if (getMsgIndexFine() != -1)
        put("InputIndex2", QString::number(getMsgIndexFine()));
    put("InputChannel", QString::number(getMsgChannel()));
    if (getDirectFeedbackIndex() != -1)
        put("DirectFeedbackIndex", QString::number(getDirectFeedbackIndex()));
    if (type == NoteRange)
        put("NoteRange", QString::number(getNoteRange()));

    if (controllerType == Relative) {
        putName("JogType", midiInXmlName(kMidiInXmlJogTypes, getJogType()));
        if (getResetJogValueAfterUser())
            put("ResetAfterJogUse", QStringLiteral("On"));
        // Sensitivity and acceleration are written for every Relative control, without a
        // comparison to a default.
        put("JogSensivity", midiInXmlNumber(getJogSensivity()));
        put("JogAcceleration", midiInXmlNumber(getJogAcceleration()));
    }

    if (getAutoRepeat())
        put("AutoRepeat", QStringLiteral("On"));
    if (getInvert())
        put("Invert", QStringLiteral("True"));
    // Only the off state is written, matching the reader, which takes any text but "Off" as on.
    // For a Button the attribute is left out whatever the setting.
    if (!getSoftTakeOver() && controllerType != Button)
        put("SoftTakeOver", QStringLiteral("Off"));
    if (getResetOnDeckSwitch())
        put("ResetOnDeckSwitch", QStringLiteral("On"));
    if (getOrCondition())
        put("ConditionOperator", QStringLiteral("Or"));
    if (tellExpression())
        put("TellExpression", QStringLiteral("True"));
    // Uses the same codes as the reader; any value besides 1 and 2 writes no attribute.
    const int deckSwitch = getAutoDeckSwitch();
    if (deckSwitch == 1)
        put("DeckSwitch", QStringLiteral("Left"));
    else if (deckSwitch == 2)
        put("DeckSwitch", QStringLiteral("Right"));

    writeConditionElements(e);
}
