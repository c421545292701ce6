// The mapping-file element of a MIDI output assignment.
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QString>

#include <cmath>

namespace {

// The spellings of the enumerations in the element, by value.
const char* const kMidiOutXmlModes[] = {"ShowValue", "ShowActionTriggered", "ShowValueIncremented",
                                        "ShowValueDecremented", "ShowValueReset"};
// The position is the stored kind, so a new name belongs at the end. The list reaches further than
// the editor's kind menu, which stops at "Number" (6).
const char* const kMidiOutXmlTypes[] = {"NoteVelocity", "NoteOnNoteOff", "NoteOnRange",    "ControlChange",
                                        "PitchWheel",   "Text",          "Number",         "Time",
                                        "Aftertouch",   "ProgramChange", "ChannelPressure"};
// Stands in for a missing OutputType as well as for an unknown name.
constexpr int kMidiOutXmlTypeWhenUnnamed = MIDIOutputAssignment::NoteOnNoteOff;
constexpr int kMidiOutXmlNoteRangeWhenAbsent = 12;
// Must equal the record's initial pulse length: the writer omits this value, and the reader leaves
// the pulse length alone when the attribute is absent.
constexpr float kMidiOutXmlPulseLength = 0.1f;

template <size_t N>
const char* midiOutXmlName(const char* const (&names)[N], int value)
{
    // N comes from the array itself, so the bound follows the table. A value without a name gives
    // null, and the writer then omits the attribute.
    return value >= 0 && value < int(N) ? names[value] : nullptr;
}

template <size_t N>
int midiOutXmlValue(const char* const (&names)[N], const QString& text)
{
    for (size_t i = 0; i < N; ++i) {
        // The match is exact and case-sensitive; an empty text matches no name and gives -1.
        if (text == QLatin1String(names[i]))
            return int(i);
    }
    return -1;
}

/** The attribute as an integer into value, 0 for text that is not one; an absent or
    empty attribute leaves value as it is. */
void midiOutXmlInt(const QDomElement& element, const char* name, int& value)
{
    const QString text = element.attribute(QLatin1String(name));
    if (text.isEmpty())
        return;
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    value = ok ? number : 0;
}

/** The attribute as a number narrowed to float, 0 for text that is not a finite one;
    false when absent or empty. */
bool midiOutXmlFloat(const QDomElement& element, const char* name, float& value)
{
    const QString text = element.attribute(QLatin1String(name));
    if (text.isEmpty())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    // Finiteness is tested after narrowing: 1e300 is a valid double but becomes infinite as a
    // float, and so is stored as 0.
    value = ok && std::isfinite(float(number)) ? float(number) : 0.0f;
    return true;
}

QString midiOutXmlNumber(float value)
{
    // Six significant digits keep 0.1f as "0.1". Level step 64 is written as 0.503937, which still
    // rounds back to step 64 in the editor's menu.
    return QString::number(double(value), 'g', 6);
}

} // namespace

// Kind, channel, note range and index are set on every call, with defaults for missing attributes.
// The other settings keep their present value when their attribute is missing, so reading back
// what the writer omitted relies on the assignment still holding its initial values.
void MIDIOutputAssignment::createAssignmentFromXML(QDomElement element)
{
    // Nothing goes out until the whole element is applied: the mapping reader
    // synchronises each assignment once, afterwards.
    setLoading(true);
    const auto text = [&](const char* name) { return element.attribute(QLatin1String(name)); };

    const QString source = text("SourcePath");
    if (!source.isEmpty())
        setSourcePath(source.toUtf8().constData());

    const QString modeName = text("Mode");
    int mode = midiOutXmlValue(kMidiOutXmlModes, modeName);
    // An additional spelling that the table lacks, so the lookup gave -1. It is written back under
    // the table's name for the mode.
    if (modeName == QLatin1String("ShowValueOn"))
        mode = ShowActionTriggered;
    if (mode >= 0)
        setMode(DISPLAY_MODE(mode));

    // Kind, channel and range are one message: the index below resends the value once.
    setSynchronizationHeld(true);
    const int type = midiOutXmlValue(kMidiOutXmlTypes, text("OutputType"));
    setAssignmentType(MIDI_ASSIGNMENT_TYPE(type >= 0 ? type : kMidiOutXmlTypeWhenUnnamed));
    int channel = 0;
    midiOutXmlInt(element, "OutputChannel", channel);
    setAssignmentChannel(channel);
    int noteRange = kMidiOutXmlNoteRangeWhenAbsent;
    midiOutXmlInt(element, "NoteRange", noteRange);
    setNoteRange(noteRange);
    // Has to be released before the index is set, or the index would not send the value.
    setSynchronizationHeld(false);

    forgetAssignmentIndex();
    int index = 0;
    midiOutXmlInt(element, "OutputIndex", index);
    // An index out of range becomes 0 and is not clamped: 200 gives 0, not 127.
    setAssignmentIndex(index >= 0 && index <= 127 ? index : 0);

    QString word = text("Invert");
    // Only "True" and "On" switch invert on; any other non-empty word switches it off.
    if (!word.isEmpty())
        setInvert(word == QLatin1String("True") || word == QLatin1String("On"));
    word = text("FlashInBeatSpeed");
    // The other way round from Invert: any word but "Off" and "false" means on. The initial state
    // is on, and "Off" is the one word the writer uses.
    if (!word.isEmpty())
        setFlashInBeatSpeed(word != QLatin1String("Off") && word != QLatin1String("false"));
    float number = 0.0f;
    if (midiOutXmlFloat(element, "PulseLength", number))
        setPulseLength(number);
    if (midiOutXmlFloat(element, "MaxValue", number))
        setMaxValue(number);
    if (midiOutXmlFloat(element, "MinValue", number))
        setMinValue(number);

    word = text("ConditionOperator");
    if (!word.isEmpty())
        setOrCondition(word == QLatin1String("Or"));
    word = text("DeckSwitch");
    // Any other non-empty word selects 0, the plain source without a deck switch.
    if (!word.isEmpty())
        setAutoDeckSwitch(word == QLatin1String("Left") ? 1 : word == QLatin1String("Right") ? 2 : 0);

    readConditionElements(element);

    // Comes after the conditions so that they too are read while loading. An early return added
    // above would leave the assignment in its loading state.
    setLoading(false);
}

void MIDIOutputAssignment::createXMLFromAssignment(QDomElement* element)
{
    if (element == nullptr)
        return;
    QDomElement& e = *element;
    const auto put = [&](const char* name, const QString& value) { e.setAttribute(QLatin1String(name), value); };

    const QString source = getSourcePath();
    if (!source.isEmpty())
        put("SourcePath", source);
    const int mode = getMode();
    // A mode or kind without a name is left out: on reading, the mode then stays as it is and the
    // kind takes its fallback.
    if (const char* name = midiOutXmlName(kMidiOutXmlModes, mode))
        put("Mode", QLatin1String(name));
    const int type = getAssignmentType();
    if (const char* name = midiOutXmlName(kMidiOutXmlTypes, type))
        put("OutputType", QLatin1String(name));
    put("OutputIndex", QString::number(getAssignmentIndex()));
    put("OutputChannel", QString::number(getAssignmentChannel()));
    // For other kinds the range is not stored, and reading such an element sets it to 12.
    if (type == NoteOnRange)
        put("NoteRange", QString::number(getNoteRange()));

    if (getInvert())
        put("Invert", QStringLiteral("True"));
    if (!getFlashInBeatSpeed())
        put("FlashInBeatSpeed", QStringLiteral("Off"));
    // Written only where a pulse is used: with beat flashing on, or in a mode above ShowValue. The
    // exact float comparison works for the initial value, since "0.1" read back narrows to the
    // same float.
    if ((getFlashInBeatSpeed() || mode > ShowValue) && getPulseLength() != kMidiOutXmlPulseLength)
        put("PulseLength", midiOutXmlNumber(getPulseLength()));
    if (getMaxValue() != 1.0f)
        put("MaxValue", midiOutXmlNumber(getMaxValue()));
    if (getMinValue() != 0.0f)
        put("MinValue", midiOutXmlNumber(getMinValue()));

    if (getOrCondition())
        put("ConditionOperator", QStringLiteral("Or"));
    const int deckSwitch = getAutoDeckSwitch();
    // Mode 0 writes nothing, and the reader leaves the mode alone when the attribute is missing.
    if (deckSwitch == 2)
        put("DeckSwitch", QStringLiteral("Right"));
    else if (deckSwitch == 1)
        put("DeckSwitch", QStringLiteral("Left"));

    writeConditionElements(e);
}
