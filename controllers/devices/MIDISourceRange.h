// The numbers an input or output assignment covers, for telling which share a source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

struct MidiSourceRange
{
    int kind;
    int first;
    int last;
};

/**
    The range of a source filed under kind at index: noteRange notes from index when it
    spans notes (never fewer than its index), else index alone. A mapping file may name
    any index, so the end saturates instead of wrapping round.
*/
inline MidiSourceRange midiSourceRange(int kind, int index, bool spansNotes, int noteRange)
{
    if (!spansNotes)
        return {kind, index, index};
    const std::int64_t last = std::int64_t(index) + std::max(noteRange, 1) - 1;
    return {kind, index, int(std::min<std::int64_t>(last, std::numeric_limits<int>::max()))};
}
