#pragma once
// The few registry lookups of block devices the volume monitor makes, over
// the system's block device folder (/sys/class/block, or the one of the
// volume setup in use). Every block device is a media object; it is whole
// when it is no partition.
#include <cstdint>

namespace zem {
namespace diskarbitration {

struct MatchingDictionary;

/** A reference to a registry entry; 0 is none. */
using Service = uint32_t;

/** The class of media objects. */
constexpr const char* MediaClass = "IOMedia";
/** The property of a media object that says whether it is a whole disk. */
constexpr const char* WholeKey = "Whole";

/** A dictionary matching the device of a BSD name; null for a null or empty name. */
MatchingDictionary* bsdNameMatching(const char* bsdName);
/** The entry the dictionary matches (the caller releases it), or 0; consumes the dictionary. */
Service serviceGetMatchingService(MatchingDictionary* matching);
/** Whether the entry is of the class. */
bool objectConformsTo(Service service, const char* className);
/** Reads a true-or-false property; false when the entry has no such property (value untouched). */
bool registryEntryGetBoolProperty(Service service, const char* key, bool* value);
/** Releases an entry. */
void objectRelease(Service service);

} // namespace diskarbitration
} // namespace zem
