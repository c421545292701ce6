#pragma once
#include "foundation/state/State.h"

#include <vector>

/**
    Builders and readers of the child-list payload (type 5): an int32 count,
    then per entry an int32 name length L (bytes including the NUL), the name,
    an int32 type length T (0 without type text) and the type text. Numbers may
    start at any offset, so they are copied out byte-wise.
*/
namespace CLTUtils {

/** Type codes of the change messages. */
enum ChangeCode
{
    AddChild = 1033,
    RemoveChild = 1034
};

/** One entry of a checked child list; name and type point into the payload
    (or at an empty text when their length is 0). */
struct Entry
{
    const char* name;
    const char* type;
    int offset; ///< where the entry starts in the payload
    int size;   ///< 8 + L + T
};

/** 1033: int32 L, int32 T, the name with its NUL, the type with its NUL; a
    null name or type gives length 0 for it. */
State makeAddChild(const char* name, const char* type);
/** 1034: the int32 index of the entry to remove. */
State makeRemoveChild(int index);

/** The name of entry index, or null when the list is empty, the index is out
    of range or the payload is damaged. */
const char* childAt(int index, const State& state);
/** The type text of entry index (empty when it has none), or null as childAt. */
const char* childTypeAt(int index, const State& state);
/** With cursor at an entry of a checked list, returns its name and moves the
    cursor to the next entry. Reads no bounds: use it on checked lists only. */
const char* next(char*& cursor);

/** Checks a whole payload and lists its entries. A size of 0 is the empty
    list. A payload whose counts or lengths run past its end, or whose texts
    lack their NUL, gives false with one logged line and no entries. */
bool readEntries(const State& state, std::vector<Entry>& out);

} // namespace CLTUtils
