/*
 * Reads and writes a list value held as one flat block: a header with the indexes, a table of text
 * offsets, then the NUL-ended texts. Getters fetch the property's State through currentList(),
 * which checks type and layout before an offset is followed, and fall back to a fixed answer when
 * that fails. Index, stored-index and flag setters do not write the payload; they send a small
 * message, which modifyState() checks and folds into a clone. Replacing the entries sends a whole
 * new value instead. Indexes are stored unchecked, so code that turns one into a text must compare
 * it with the count first.
 */
#include "foundation/translators/StringListTranslator.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/utils/SaturatingCast.h"
#include "foundation/base/FoundationLog.h"

#include <QCoreApplication>
#include <QtDebug>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using PayloadFields::EditableOffset;
using PayloadFields::LastChangeTypeOffset;
using PayloadFields::SourceOffset;

namespace {

// Payload offsets of a type-4 value after the controller header (whose last
// two bytes a list leaves reserved).
constexpr int CountOffset = PayloadFields::ControllerHeaderSize;
constexpr int DefaultIndexOffset = 16;
constexpr int CurrentIndexOffset = 20;
constexpr int StoredIndexOffset = 24;
// Each table slot is an int32 counted from the start of the payload, not from the table. With two
// entries the table fills bytes 28 to 35 and the first text starts at 36.
constexpr int OffsetTableOffset = 28;
// The byte after the last text: no meaning, but every list has it.
constexpr int SpareByteSize = 1;

// Adds no bounds check of its own, so a caller first makes sure that the payload reaches offset +
// 4.
std::int32_t readInt(const State& state, int offset)
{
    return PayloadFields::read<std::int32_t>(state, offset);
}

void writeInt(State& state, int offset, std::int32_t value)
{
    PayloadFields::write(state, offset, value);
}

int entryCount(const State& state)
{
    return readInt(state, CountOffset);
}

// The list position a normalized value selects among n entries:
// (n - 1) * value + 0.5 truncated, 0 with fewer than two entries. The value
// is not limited here; callers that must stay in the list limit it first.
int positionOf(float value, int n)
{
    // Adding 0.5 before truncation rounds to the nearest entry. With 5 entries 0.6 gives 2.9 and
    // so 2, while 0.7 gives 3.3 and so 3.
    if (n < 2)
        return 0;
    return zemUtils::truncToInt(double(float(n - 1) * value + 0.5f));
}

// The index a normalized limit of a relative step reaches among n entries;
// the bias 0.1 lets limit 1 reach the last entry and limit 0 the first.
int limitIndex(float limit, int n)
{
    // The bias only makes up for rounding error and does not round to the nearest: with 5 entries
    // limit 0.5 gives 2.1 and so 2, and limit 0.7 gives 2.9 and still 2.
    return zemUtils::truncToInt(double(limit) * (n - 1) + 0.1);
}

// The index a relative step sends for the position next: next itself for
// every index within reach, 0 with fewer than two entries.
int stepTarget(int next, int n)
{
    // Goes through the normalized value and back, as a fader would: 3 of 5 entries becomes 0.75,
    // then 3.5, then 3. The test for n < 2 also keeps the division away from zero.
    return n < 2 ? 0 : positionOf(float(next) / float(n - 1), n);
}

// The normalized value of a list position among n entries.
float normalizedOf(int index, int n)
{
    // An index outside the list is not limited: 7 among 5 entries gives 1.75.
    return n < 2 ? 0.0f : float(index) / float(n - 1);
}

// Entry i of a payload already found sound: a NUL-terminated text inside it.
const char* entryText(const State& state, int i)
{
    return state.data() + readInt(state, OffsetTableOffset + 4 * i);
}

// Every entry of a payload already found sound, each turned into a text by toText.
template <typename ToText>
QStringList entriesOf(const State& state, ToText toText)
{
    QStringList entries;
    const int n = entryCount(state);
    for (int i = 0; i < n; ++i)
        entries.append(toText(entryText(state, i)));
    return entries;
}

// Compares bytes, so case and spaces count, and of two equal entries the lower index wins.
int findEntry(const char* text, const State& state)
{
    if (text == nullptr)
        return -1;
    const int n = entryCount(state);
    for (int i = 0; i < n; ++i)
        if (std::strcmp(entryText(state, i), text) == 0)
            return i;
    return -1;
}

} // namespace

StringListTranslator::StringListTranslator() = default;

StringListTranslator::StringListTranslator(Property* property)
    : Translator(property)
{
}

StringListTranslator::~StringListTranslator() = default;

State StringListTranslator::createInitialState(int currentIndex, int defaultIndex, const std::string& list)
{
    // Split at commas; entries are never trimmed and a trailing comma adds none.
    std::vector<std::string> entries;
    std::size_t begin = 0;
    // "a,,b," gives "a", "" and "b": after the last comma begin equals the size and the loop ends.
    // An empty text gives no entries at all.
    while (begin < list.size()) {
        std::size_t comma = list.find(',', begin);
        if (comma == std::string::npos)
            comma = list.size();
        entries.push_back(list.substr(begin, comma - begin));
        begin = comma + 1;
    }

    const int n = int(entries.size());
    int textBytes = 0;
    for (const std::string& entry : entries)
        textBytes += int(entry.size()) + 1;

    // For "a,bc" this is 28 + 8 + 5 + 1 = 42 bytes: header, two offsets, both texts with their
    // NULs, and the spare byte.
    State state(TypeCode, OffsetTableOffset + 4 * n + textBytes + SpareByteSize);
    writeInt(state, LastChangeTypeOffset, PayloadFields::PlainChange);
    writeInt(state, SourceOffset, PayloadFields::ProgramSource);
    PayloadFields::setFlag(state, EditableOffset, true);
    writeInt(state, CountOffset, n);
    writeInt(state, DefaultIndexOffset, defaultIndex);
    writeInt(state, CurrentIndexOffset, currentIndex);
    writeInt(state, StoredIndexOffset, 0);

    // Texts are packed right behind the table in entry order. For "a,bc" the offsets are 36 and
    // 38, and byte 41 stays as the spare one.
    int textOffset = OffsetTableOffset + 4 * n;
    for (int i = 0; i < n; ++i) {
        writeInt(state, OffsetTableOffset + 4 * i, textOffset);
        const std::string& entry = entries[std::size_t(i)];
        std::memcpy(state.writableData() + textOffset, entry.data(), entry.size());
        textOffset += int(entry.size()) + 1; // the NUL is already there
    }
    return state;
}

// Joining and splitting again loses an empty last entry: "a" and "" join to "a," and come back as
// "a" alone.
State StringListTranslator::createInitialState(int currentIndex, int defaultIndex, const QStringList& list)
{
    QByteArray joined;
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            joined += ',';
        joined += list.at(i).toUtf8();
    }
    return createInitialState(currentIndex, defaultIndex, joined.toStdString());
}

const char* StringListTranslator::layoutProblem(const State& state)
{
    const int size = state.size();
    if (size == 0)
        return nullptr; // the empty list
    // The shortest list that is not 0 bytes long has 29 bytes: no entries, just the header and the
    // spare byte.
    if (size < OffsetTableOffset + SpareByteSize)
        return PayloadFields::SizeBelowLayout;
    const std::int32_t count = entryCount(state);
    // Widened to 64 bits because the count comes from the payload: four times a huge count would
    // overflow an int and could slip under the size.
    if (count < 0 || std::int64_t(count) * 4 + OffsetTableOffset + SpareByteSize > size)
        return "entry count beyond the payload";
    const int textsStart = OffsetTableOffset + 4 * count;
    for (int i = 0; i < count; ++i) {
        const std::int32_t offset = readInt(state, OffsetTableOffset + 4 * i);
        // The order matters: the search for the NUL may start only once the offset is known to lie
        // inside the payload. Offsets into the header or the table are refused too.
        if (offset < textsStart || offset >= size || !PayloadFields::hasNul(state, offset, size))
            return "entry offset beyond the payload";
    }
    return nullptr;
}

void StringListTranslator::cleanSerializedState(State* state)
{
    // An empty list has no header to clean and is not damaged.
    if (state == nullptr || state->size() == 0)
        return;
    // Only the header length matters here, as both writes stay inside it. The count and the
    // offsets are not examined.
    if (state->size() < OffsetTableOffset) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "Damaged string list left as read, size" << state->size();
        return;
    }
    // Only these two: a list keeps its flags, and bytes 10 and 11 are reserved.
    writeInt(*state, LastChangeTypeOffset, PayloadFields::PlainChange);
    writeInt(*state, SourceOffset, PayloadFields::ProgramSource);
}

// Guards every read in this class but does not look at the type code. The static helpers rely on
// it alone, so their callers must pass a type-4 value.
bool StringListTranslator::readable(const State& state, const char* where)
{
    const int size = state.size();
    if (size == 0)
        return false;
    const char* problem = nullptr;
    if (size < OffsetTableOffset) {
        problem = "header cut short";
    } else {
        const int n = entryCount(state);
        // Dividing the room left instead of multiplying the count cannot overflow. A payload of 42
        // bytes has 14 behind the header, so a count of up to 3 passes this step.
        if (n < 0 || n > (size - OffsetTableOffset) / 4) {
            problem = "entry count outside the payload";
        } else {
            const int textStart = OffsetTableOffset + 4 * n;
            // Stops at the first problem, so one damaged value logs one line. A count of 0 skips
            // the loop and the list is sound.
            for (int i = 0; i < n && problem == nullptr; ++i) {
                const int offset = readInt(state, OffsetTableOffset + 4 * i);
                if (offset < textStart || offset >= size)
                    problem = "entry offset outside the payload";
                else if (std::memchr(state.data() + offset, 0, std::size_t(size - offset)) == nullptr)
                    problem = "entry text runs past the payload";
            }
        }
    }
    if (problem == nullptr)
        return true;
    qCWarning(lcFoundation).nospace() << where << " Damaged string list treated as unset: " << problem << ", size "
                                      << size;
    return false;
}

// Fills out even when it returns false, so callers must not use it then. The type is checked
// first, and a value of another type is never judged as a list.
bool StringListTranslator::currentList(State& out, const char* where) const
{
    out = propertyState();
    return checkState(out, TypeCode) && readable(out, where);
}

int StringListTranslator::value2int(float value, const State& state)
{
    if (!readable(state, Q_FUNC_INFO))
        return 0;
    // The value is not limited: 2.0 among 5 entries gives 8.5 and so 8, beyond the list.
    return positionOf(value, entryCount(state));
}

float StringListTranslator::value2float(int index, const State& state)
{
    if (!readable(state, Q_FUNC_INFO))
        return 0.0f;
    return normalizedOf(index, entryCount(state));
}

int StringListTranslator::string2int(const char* text, const State& state)
{
    if (!readable(state, Q_FUNC_INFO))
        return -1;
    return findEntry(text, state);
}

int StringListTranslator::currentIndexFromState(const State& state)
{
    if (!readable(state, Q_FUNC_INFO))
        return -1;
    return readInt(state, CurrentIndexOffset);
}

// Returns current itself whenever the change is refused: wrong type, unknown code, a message that
// fails its layout check, or a list that is empty or damaged.
State StringListTranslator::modifyState(State current, const State& change)
{
    if (!checkState(current, TypeCode))
        return current;
    const int code = change.type();
    // The payload bytes each message must carry: three int32, one int32, or one flag byte.
    // Settling this first lets the second switch read the change without further checks and do
    // without a default case.
    int needed = 0;
    switch (code) {
    case StringListTranslatorUtils::SetCurrentIdx: needed = 12; break;
    case StringListTranslatorUtils::SetStoredCurrentIdx: needed = 4; break;
    case StringListTranslatorUtils::SetEditable: needed = 1; break;
    default: return current;
    }
    if (!PayloadFields::hasMessageLayout(change, needed, Q_FUNC_INFO))
        return current;
    if (!readable(current, Q_FUNC_INFO)) {
        if (current.size() == 0)
            qCWarning(lcFoundation) << Q_FUNC_INFO << "Change" << code << "refused on an empty list";
        return current;
    }

    State next = current.clone();
    switch (code) {
    case StringListTranslatorUtils::SetCurrentIdx: {
        // The index is taken as sent, without comparing it with the count. string() answers such
        // an index with the empty text.
        writeInt(next, CurrentIndexOffset, readInt(change, 0));
        const std::int32_t source = readInt(change, 4);
        // A source of -1 moves the index but keeps the recorded source and change type. A change
        // type of -1 has no such meaning and is stored like any other number.
        if (source != -1) {
            writeInt(next, SourceOffset, source);
            writeInt(next, LastChangeTypeOffset, readInt(change, 8));
        }
        break;
    }
    case StringListTranslatorUtils::SetStoredCurrentIdx: writeInt(next, StoredIndexOffset, readInt(change, 0)); break;
    case StringListTranslatorUtils::SetEditable:
        PayloadFields::setFlag(next, EditableOffset, PayloadFields::flag(change, 0));
        break;
    }
    return next;
}

QString StringListTranslator::string()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return QString();
    const int index = readInt(state, CurrentIndexOffset);
    if (index < 0 || index >= entryCount(state))
        return QString();
    return QString::fromUtf8(entryText(state, index));
}

// The old and new values are not compared, so every signal fires whichever field changed. The base
// class is told last.
void StringListTranslator::onStateChanged()
{
    emit valueChanged();
    emit toggled();
    emit stringChanged();
    emit flashChanged();
    emit editableChanged();
    Translator::onStateChanged();
}

// Sends source 0, which modifyState() does not treat as "keep", so changeType is recorded each
// time, even the -1 from setCurrentIdx() and restoreState().
void StringListTranslator::sendIndex(int index, int changeType)
{
    sendStateModify(StringListTranslatorUtils::makeSetCurrentIdx(index, 0, changeType));
}

void StringListTranslator::setValue(float value, unsigned int source, unsigned int changeType)
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return;
    // positionOf() does not limit its input, so it is done here. NaN needs its own test because
    // comparisons with it are false and would not bound it; it selects the first entry.
    const float limited = std::isnan(value) ? 0.0f : qBound(0.0f, value, 1.0f);
    const int index = positionOf(limited, entryCount(state));
    // An unsigned source with all bits set arrives as -1, which moves the index without touching
    // the recorded source and change type.
    sendStateModify(StringListTranslatorUtils::makeSetCurrentIdx(index, int(source), int(changeType)));
}

float StringListTranslator::value()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return 0.0f;
    return normalizedOf(readInt(state, CurrentIndexOffset), entryCount(state));
}

float StringListTranslator::defaultValue()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return 0.0f;
    return normalizedOf(readInt(state, DefaultIndexOffset), entryCount(state));
}

void StringListTranslator::setValueToDefault()
{
    State state;
    if (currentList(state, Q_FUNC_INFO))
        sendIndex(readInt(state, DefaultIndexOffset), PayloadFields::SetToDefault);
}

void StringListTranslator::storeState()
{
    State state;
    if (currentList(state, Q_FUNC_INFO))
        sendStateModify(StringListTranslatorUtils::makeSetStoredCurrentIdx(readInt(state, CurrentIndexOffset)));
}

// A list that never stored an index holds 0 from its creation, so restoring it selects the first
// entry.
void StringListTranslator::restoreState()
{
    State state;
    if (currentList(state, Q_FUNC_INFO))
        sendIndex(readInt(state, StoredIndexOffset), -1);
}

void StringListTranslator::resetSoftTakeOver() {}

const char* StringListTranslator::getType() const
{
    return "DiscreteValue";
}

QString StringListTranslator::getText()
{
    return string();
}

QString StringListTranslator::getStringList()
{
    return getQStringList().join(QLatin1Char(','));
}

QStringList StringListTranslator::getQStringList()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return QStringList();
    return entriesOf(state, [](const char* entry) { return QString::fromUtf8(entry); });
}

QStringList StringListTranslator::getTranslatedQStringList()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return QStringList();
    // Qt hands back the source text when it finds no translation, so untranslated entries still
    // show.
    return entriesOf(state, [](const char* entry) { return QCoreApplication::translate("PropertyValue", entry); });
}

void StringListTranslator::setQStringList(const QStringList& list)
{
    // Sent without reading the current value, so an empty or damaged list, which the index setters
    // leave alone, does not stop it.
    sendStateReplace(createInitialState(0, 0, list));
}

int StringListTranslator::lastChangeType()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return 0;
    return readInt(state, LastChangeTypeOffset);
}

bool StringListTranslator::flashing()
{
    return false;
}

void StringListTranslator::setFlashing(bool) {}

bool StringListTranslator::editable()
{
    State state;
    // Without a readable list the answer is true, the same as the flag of a newly created one.
    if (!currentList(state, Q_FUNC_INFO))
        return true;
    return PayloadFields::flag(state, EditableOffset);
}

void StringListTranslator::setEditable(bool editable)
{
    sendStateModify(StringListTranslatorUtils::makeSetEditable(editable));
}

float StringListTranslator::unnormalized()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return 0.0f;
    return float(readInt(state, CurrentIndexOffset));
}

void StringListTranslator::setShowSoft(bool) {}

void StringListTranslator::toggle(bool on)
{
    // With 5 entries "on" selects index 4 and "off" index 0, and state() then reads true for any
    // index but 0.
    setValue(on ? 1.0f : 0.0f, 0, 0);
}

bool StringListTranslator::state()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return false;
    return readInt(state, CurrentIndexOffset) != 0;
}

int StringListTranslator::numStrings()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return 0;
    return entryCount(state);
}

int StringListTranslator::currentIdx()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return -1;
    return readInt(state, CurrentIndexOffset);
}

void StringListTranslator::setCurrentIdx(int index)
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return;
    if (index >= 0 && index < entryCount(state))
        sendIndex(index, -1);
}

int StringListTranslator::defaultIndex()
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return -1;
    return readInt(state, DefaultIndexOffset);
}

QString StringListTranslator::getTranslatedString()
{
    // The temporary UTF-8 bytes live until the end of the full expression, so the pointer stays
    // valid during the call.
    return QCoreApplication::translate("StateTranslator", string().toUtf8().constData());
}

int StringListTranslator::indexOf(const char* text)
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return 0;
    return findEntry(text, state);
}

// The first argument is ignored: a step is one entry whatever its size. Only the upper end is
// checked, so lowLimit matters just for wrapping.
void StringListTranslator::incValue(float, float limit, float lowLimit, bool roundRobin)
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return;
    const int n = entryCount(state);
    const int upper = limitIndex(limit, n);
    // Widened: a stored index is unchecked and may sit at the end of the int range.
    std::int64_t next = std::int64_t(readInt(state, CurrentIndexOffset)) + 1;
    // With 5 entries and limit 1, upper is 4. From index 4 next is 5, which wraps to 0 for
    // lowLimit 0 or stays at 4 without roundRobin. An index already above upper is pulled back the
    // same way.
    if (next > upper)
        next = roundRobin ? limitIndex(lowLimit, n) : upper;
    // Sent even when the index stays at the limit, so the change type is still recorded.
    sendIndex(stepTarget(int(next), n), PayloadFields::Increment);
}

void StringListTranslator::decValue(float, float limit, float highLimit, bool roundRobin)
{
    State state;
    if (!currentList(state, Q_FUNC_INFO))
        return;
    const int n = entryCount(state);
    const int lower = limitIndex(limit, n);
    std::int64_t next = std::int64_t(readInt(state, CurrentIndexOffset)) - 1;
    // The mirror of incValue(): with 5 entries and limit 0, a step from 0 gives -1, which wraps to
    // 4 for highLimit 1 or stays at 0.
    if (next < lower)
        next = roundRobin ? limitIndex(highLimit, n) : lower;
    sendIndex(stepTarget(int(next), n), PayloadFields::Decrement);
}

namespace StringListTranslatorUtils {

State makeSetCurrentIdx(int index, int source, int changeType)
{
    // modifyState() reads these three fields at the same offsets, so both sides have to change
    // together.
    State message(SetCurrentIdx, 12);
    writeInt(message, 0, index);
    writeInt(message, 4, source);
    writeInt(message, 8, changeType);
    return message;
}

State makeSetStoredCurrentIdx(int index)
{
    return PayloadFields::makeIntMessage(SetStoredCurrentIdx, index);
}

State makeSetEditable(bool editable)
{
    return PayloadFields::makeFlagMessage(SetEditable, editable);
}

} // namespace StringListTranslatorUtils
