#pragma once
// Applying a one-field change to a kind record whose change codes follow its fields in
// order: four-byte fields first, then one flag byte each.
#include "foundation/state/State.h"
#include "foundation/translators/PayloadFields.h"

#include <cstdint>
#include <cstring>

namespace AssignmentRecordFields {

/** The layout a kind record's field changes follow. */
struct Layout
{
    int recordSize;
    std::int32_t firstFieldChange;
    int firstFieldOffset;
    std::int32_t firstFlagChange;
    int firstFlagOffset;
};

/** A copy of current with the field that change names set from its payload; an unchanged
    copy for a payload shorter than the field or a State shorter than the record. The
    caller has checked that the code is one of the record's field changes. */
inline State applyFieldChange(const State& current, const State& change, const Layout& layout)
{
    const std::int32_t code = change.type();
    const bool isFlag = code >= layout.firstFlagChange;
    const int width = isFlag ? 1 : 4;
    State result = current.clone();
    if (change.size() < width || change.data() == nullptr || result.size() < layout.recordSize)
        return result;
    const int offset = isFlag ? layout.firstFlagOffset + (code - layout.firstFlagChange)
                              : layout.firstFieldOffset + 4 * (code - layout.firstFieldChange);
    if (isFlag)
        PayloadFields::setFlag(result, offset, PayloadFields::flag(change, 0));
    else
        std::memcpy(result.writableData() + offset, change.data(), 4);
    return result;
}

} // namespace AssignmentRecordFields
