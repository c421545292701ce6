#pragma once
#include "foundation/base/FoundationLog.h"
#include "foundation/state/State.h"

#include <QByteArray>
#include <QtDebug>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

/**
    Byte-level access to translator payloads and change messages, and the
    controller header that the normalized-float, bilinear, two-state,
    string-list, delta-action and meter values begin with.

    Payloads are a file format as well: little-endian, without alignment, so a
    number may start at any offset and every field is copied byte-wise. The
    field readers and writers check no bounds; callers first make sure the
    payload is long enough (hasLayout, hasMessageLayout).
*/
namespace PayloadFields {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "payload fields are copied as little-endian memory images");

/** Byte offsets of the 12-byte controller header. */
enum ControllerHeader : int
{
    LastChangeTypeOffset = 0, ///< int32, a ChangeType code
    SourceOffset = 4,         ///< uint32 source word of the last change (see Source)
    FlashingOffset = 8,       ///< flag
    EditableOffset = 9,       ///< flag
    SoftInSyncOffset = 10,    ///< flag: the last soft-take-over controller has caught the value
    ShowSoftOffset = 11,      ///< flag: a view shows the controller's position beside the value
    ControllerHeaderSize = 12
};

/** The last-change-type codes of the controller header. Controls ignore
    notifications whose code is above SnapshotRecall. */
enum ChangeType : std::int32_t
{
    KeepChangeType = -1, ///< in a value message: leave the recorded type
    PlainChange = 0,     ///< also restore, range change, reset, a controller's absolute value
    Increment = 1,
    Decrement = 2,
    SetToDefault = 3,
    SnapshotRecall = 4,
    EditableChanged = 5,
    ShowSoftChanged = 6, ///< also a soft take-over reset
    LearnedExpressionChanged = 7,
    FlashingChanged = 8
};

/** Source words: 0 the program or the GUI, 1 a controller without soft
    take-over, 2 or more the identifier of a soft-take-over assignment. */
enum Source : std::uint32_t
{
    ProgramSource = 0,
    PlainControllerSource = 1
};

/** Bit of the source word that asks for immediate take-over. */
constexpr std::uint32_t ImmediateTakeOver = 0x10000000u;

/** The field of type T stored at at. */
template <typename T>
T read(const char* at)
{
    static_assert(std::is_trivially_copyable<T>::value, "payload fields are plain values");
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

/** Stores value as the field of type T at at. */
template <typename T>
void write(char* at, T value)
{
    static_assert(std::is_trivially_copyable<T>::value, "payload fields are plain values");
    std::memcpy(at, &value, sizeof(T));
}

/** The field of type T at offset in state's payload. */
template <typename T>
T read(const State& state, int offset)
{
    return read<T>(state.data() + offset);
}

/** Stores value at offset in the payload of a fresh State (never one that was sent). */
template <typename T>
void write(State& state, int offset, T value)
{
    write<T>(state.writableData() + offset, value);
}

/** A one-byte flag: bit 0 of the byte at offset. */
inline bool flag(const State& state, int offset)
{
    return (static_cast<unsigned char>(state.data()[offset]) & 1u) != 0;
}

/** Stores a one-byte flag as 0 or 1. */
inline void setFlag(State& state, int offset, bool on)
{
    state.writableData()[offset] = on ? 1 : 0;
}

/** The controller header of a new value: editable and in sync, everything else 0. */
inline void initControllerHeader(State& state)
{
    write<std::int32_t>(state, LastChangeTypeOffset, PlainChange);
    write<std::uint32_t>(state, SourceOffset, ProgramSource);
    setFlag(state, FlashingOffset, false);
    setFlag(state, EditableOffset, true);
    setFlag(state, SoftInSyncOffset, true);
    setFlag(state, ShowSoftOffset, false);
}

/** Forgets who changed the value last and any soft take-over situation
    (change type 0, source 0, in sync, no soft position shown); the flashing
    and editable flags stay. */
inline void clearControllerSituation(State& state)
{
    write<std::int32_t>(state, LastChangeTypeOffset, PlainChange);
    write<std::uint32_t>(state, SourceOffset, ProgramSource);
    setFlag(state, SoftInSyncOffset, true);
    setFlag(state, ShowSoftOffset, false);
}

/** Change message code whose payload is one flag byte. */
inline State makeFlagMessage(std::int32_t code, bool on)
{
    State message(code, 1);
    setFlag(message, 0, on);
    return message;
}

/** Change message code whose payload is one float. */
inline State makeFloatMessage(std::int32_t code, float value)
{
    State message(code, 4);
    write(message, 0, value);
    return message;
}

/** Change message code whose payload is one int32. */
inline State makeIntMessage(std::int32_t code, std::int32_t value)
{
    State message(code, 4);
    write(message, 0, value);
    return message;
}

/** A controller value message (12 bytes): int32 change type, uint32 source
    word, float value. */
inline State makeValueMessage(std::int32_t code, float value, std::uint32_t source, std::int32_t changeType)
{
    State message(code, 12);
    write(message, 0, changeType);
    write(message, 4, source);
    write(message, 8, value);
    return message;
}

/** The bytes of a NUL-padded text field of fieldSize bytes, up to its first
    NUL; all fieldSize bytes when it has none. */
inline QByteArray readText(const State& state, int offset, int fieldSize)
{
    const char* field = state.data() + offset;
    const void* end = std::memchr(field, '\0', std::size_t(fieldSize));
    return QByteArray(field, end != nullptr ? int(static_cast<const char*>(end) - field) : fieldSize);
}

/**
    Copies text into a zero-filled field of fieldSize bytes, keeping room for
    its NUL: a longer text is cut to fieldSize - 1 bytes at a UTF-8 character
    boundary, so nothing behind the field is overrun. Returns the number of
    bytes copied; a null text copies nothing.
*/
inline int writeText(State& state, int offset, int fieldSize, const char* text)
{
    if (text == nullptr || fieldSize <= 0)
        return 0;
    const std::size_t room = std::size_t(fieldSize - 1);
    std::size_t length = std::strlen(text);
    if (length > room) {
        length = room;
        // Back up while the first byte left out continues a multi-byte character.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u)
            --length;
    }
    std::memcpy(state.writableData() + offset, text, length);
    return int(length);
}

/** True when value carries at least size payload bytes; otherwise one line
    prefixed with where, and the caller treats the value as unset. */
inline bool hasLayout(const State& value, int size, const char* where)
{
    if (value.size() >= size && (size == 0 || value.data() != nullptr))
        return true;
    qCDebug(lcFoundation) << where << "Value shorter than its layout, read as unset: type" << value.type() << "size"
                          << value.size();
    return false;
}

/** The field of type T at offset of a value whose layout needs size bytes;
    T{} after hasLayout's line when the value is shorter. */
template <typename T>
T readChecked(const State& value, int size, int offset, const char* where)
{
    return hasLayout(value, size, where) ? read<T>(value, offset) : T {};
}

/** The flag at offset of a value whose layout needs size bytes; false after
    hasLayout's line when the value is shorter. */
inline bool flagChecked(const State& value, int size, int offset, const char* where)
{
    return hasLayout(value, size, where) && flag(value, offset);
}

/** The layout checks' answer for a payload shorter than its type's fixed fields. */
constexpr const char* SizeBelowLayout = "size below the layout of its type";

/** Null when state holds at least minimum payload bytes, SizeBelowLayout
    otherwise: the answer of a layout check for a fixed-size type. */
inline const char* sizeProblem(const State& state, int minimum)
{
    return state.size() >= minimum && (minimum == 0 || state.data() != nullptr) ? nullptr : SizeBelowLayout;
}

/** True when the payload bytes [from, to) hold a NUL; the caller has made
    sure that to is inside the payload. */
inline bool hasNul(const State& state, int from, int to)
{
    return from < to && std::memchr(state.data() + from, 0, std::size_t(to - from)) != nullptr;
}

/** True when change carries at least size payload bytes; otherwise one line
    prefixed with where, and the caller refuses the change. */
inline bool hasMessageLayout(const State& change, int size, const char* where)
{
    if (change.size() >= size && (size == 0 || change.data() != nullptr))
        return true;
    qCDebug(lcFoundation) << where << "Change message shorter than its layout, refused: code" << change.type() << "size"
                          << change.size();
    return false;
}

} // namespace PayloadFields
