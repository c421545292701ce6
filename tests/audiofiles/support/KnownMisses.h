#pragma once
// The generated tables play every row with every drum kit. The (kit, row) pairs the
// analysis reads wrong today are listed with what they read then: they stay out of
// the check until the analysis reads them right, and then the test asks for them to
// be taken off, so a list only ever shrinks. A row missing from its list must read
// right; its failure prints the line that would list it.
#include "tests/audiofiles/support/DrumKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace known_misses {

/** A pair that reads wrong today, and what it read when it was listed. */
struct Entry
{
    const char* kit;
    const char* row;
    const char* reads;
};

/** Every row played with every kit. */
template <typename Case>
std::vector<Case> everyKit(const std::vector<Case>& rows)
{
    std::vector<Case> cases;
    for (drum_kit::Kind kind : drum_kit::allKinds()) {
        for (Case c : rows) {
            c.kit = kind;
            cases.push_back(c);
        }
    }
    return cases;
}

/** The pair's entry in the list, null where it is not listed. The kit is a kit's name, or
    what plays the row where no kit does (a real cut played live). */
inline const Entry* find(const std::vector<Entry>& list, const std::string& kit, const std::string& row)
{
    for (const Entry& known : list)
        if (kit == known.kit && row == known.row)
            return &known;
    return nullptr;
}

/** For a listed pair: prints what it reads now and fails if that is right.
    False where the pair is not listed, and the caller checks it. */
inline bool heldAsListed(const std::vector<Entry>& list, const std::string& kit, const std::string& row, bool right,
                         const std::string& readsNow)
{
    const Entry* known = find(list, kit, row);
    if (known == nullptr)
        return false;
    std::printf("listed: %s %s, %s when listed, %s now\n", known->kit, known->row, known->reads,
                right ? "right" : readsNow.c_str());
    EXPECT_FALSE(right) << known->kit << " " << known->row << " passes now: take it off the list";
    return true;
}

inline bool heldAsListed(const std::vector<Entry>& list, drum_kit::Kind kit, const std::string& row, bool right,
                         const std::string& readsNow)
{
    return heldAsListed(list, std::string(drum_kit::kindName(kit)), row, right, readsNow);
}

/** The line that would list the pair, for the failure of a pair not listed. */
inline std::string lineToList(const std::string& kit, const std::string& row, const std::string& reads)
{
    return "not listed; to list it: {\"" + kit + "\", \"" + row + "\", \"" + reads + "\"},";
}

inline std::string lineToList(drum_kit::Kind kit, const std::string& row, const std::string& reads)
{
    return lineToList(std::string(drum_kit::kindName(kit)), row, reads);
}

/** Entries of the list that name no pair the table plays: a row renamed or dropped. */
template <typename Pairs>
std::vector<std::string> strayEntries(const std::vector<Entry>& list, const Pairs& played)
{
    std::vector<std::string> stray;
    for (const Entry& known : list)
        if (played.count(std::string(known.kit) + " " + known.row) == 0)
            stray.push_back(std::string(known.kit) + " " + known.row);
    return stray;
}

} // namespace known_misses
