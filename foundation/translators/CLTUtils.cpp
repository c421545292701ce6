/*
 * Writes the messages that add or remove a child and reads the list of children out of a State.
 * The list is a 32-bit count followed by entries, each holding a name length, the name, a type
 * length and the type. readEntries() checks the whole list, and childAt() and childTypeAt() go
 * through it, while next() steps over one entry without checks.
 */
#include "foundation/translators/CLTUtils.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/base/FoundationLog.h"

#include <QDebug>

#include <cstring>

namespace CLTUtils {

namespace {

const char kEmpty[] = "";

// A text of length bytes at data, whose last byte must be its NUL.
bool textFits(const char* data, std::int32_t length)
{
    // Zero is tested first because data[length - 1] would otherwise lie before the text.
    return length == 0 || data[length - 1] == '\0';
}

// The result points into entries, so the caller owns that vector and must keep it while using the
// entry.
const Entry* entryAt(int index, const State& state, std::vector<Entry>& entries)
{
    if (!readEntries(state, entries) || index < 0 || index >= int(entries.size()))
        return nullptr;
    return &entries[size_t(index)];
}

} // namespace

State makeAddChild(const char* name, const char* type)
{
    // Lengths count the NUL: "Gain" takes 5 bytes, an empty text 1 and a null pointer 0.
    const std::int32_t nameLength = name != nullptr ? std::int32_t(std::strlen(name) + 1) : 0;
    const std::int32_t typeLength = type != nullptr ? std::int32_t(std::strlen(type) + 1) : 0;
    State message(AddChild, 8 + nameLength + typeLength);
    char* out = message.writableData();
    // Both lengths come before both texts here, unlike a list entry, where each length stands
    // directly before its own text.
    PayloadFields::write<std::int32_t>(out, nameLength);
    PayloadFields::write<std::int32_t>(out + 4, typeLength);
    if (nameLength > 0)
        std::memcpy(out + 8, name, size_t(nameLength));
    if (typeLength > 0)
        std::memcpy(out + 8 + nameLength, type, size_t(typeLength));
    return message;
}

State makeRemoveChild(int index)
{
    return PayloadFields::makeIntMessage(RemoveChild, index);
}

const char* childAt(int index, const State& state)
{
    std::vector<Entry> entries;
    const Entry* entry = entryAt(index, state, entries);
    // The name outlives the local vector because it points into the payload of state or at kEmpty;
    // it is valid only as long as that payload.
    return entry != nullptr ? entry->name : nullptr;
}

const char* childTypeAt(int index, const State& state)
{
    std::vector<Entry> entries;
    const Entry* entry = entryAt(index, state, entries);
    return entry != nullptr ? entry->type : nullptr;
}

// The cursor must stand on an entry's name length, past the list's count, in a list known to be
// intact. A 4-byte name and a 5-byte type move it by 17.
const char* next(char*& cursor)
{
    const std::int32_t nameLength = PayloadFields::read<std::int32_t>(cursor);
    const char* name = nameLength > 0 ? cursor + 4 : kEmpty;
    const std::int32_t typeLength = PayloadFields::read<std::int32_t>(cursor + 4 + nameLength);
    cursor += 8 + nameLength + typeLength;
    return name;
}

bool readEntries(const State& state, std::vector<Entry>& out)
{
    out.clear();
    const std::int32_t size = state.size();
    // A missing payload counts as a valid list without children, so this is true, not a failure.
    if (size == 0 || state.data() == nullptr)
        return true;
    const char* data = state.data();
    const char* problem = nullptr;
    std::int32_t count = 0;
    if (size < 4) {
        problem = "payload shorter than its count";
    } else {
        count = PayloadFields::read<std::int32_t>(data);
        if (count < 0)
            problem = "negative count";
    }
    std::int32_t offset = 4;
    for (std::int32_t i = 0; problem == nullptr && i < count; ++i) {
        // Every length is checked against what is left before it is used.
        if (size - offset < 4) {
            problem = "entry runs past the payload";
            break;
        }
        const std::int32_t nameLength = PayloadFields::read<std::int32_t>(data + offset);
        // The 8 covers both length fields. With 30 bytes and offset 4 a name may take 18; with
        // only 6 bytes left the limit is -2, so even an empty name is refused.
        if (nameLength < 0 || nameLength > size - offset - 8) {
            problem = "name runs past the payload";
            break;
        }
        const std::int32_t typeOffset = offset + 4 + nameLength;
        const std::int32_t typeLength = PayloadFields::read<std::int32_t>(data + typeOffset);
        if (typeLength < 0 || typeLength > size - typeOffset - 4) {
            problem = "type runs past the payload";
            break;
        }
        const char* name = data + offset + 4;
        const char* type = data + typeOffset + 4;
        if (!textFits(name, nameLength) || !textFits(type, typeLength)) {
            problem = "text without its NUL";
            break;
        }
        out.push_back(Entry {nameLength > 0 ? name : kEmpty, typeLength > 0 ? type : kEmpty, offset,
                             8 + nameLength + typeLength});
        offset = typeOffset + 4 + typeLength;
    }
    if (problem != nullptr) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Damaged child list, read as empty:" << problem << "size" << size;
        // Entries read before the damage are dropped too, so a caller gets the whole list or
        // nothing.
        out.clear();
        return false;
    }
    return true;
}

} // namespace CLTUtils
