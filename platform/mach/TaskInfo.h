#pragma once
// The task's basic information, of which the program reads the resident memory size:
// here the resident pages of /proc/self/statm times the page size.
#include <cstdint>

namespace zem {
namespace platform {

/** Reads a resident size in bytes; false when it cannot be read. */
using ResidentSizeReader = bool (*)(std::uint64_t* bytes);

/**
    The resident memory of this process in bytes, from the installed reader. On
    failure returns false and stores 0. Any thread; allocates nothing beyond what the
    reader does.
*/
bool taskResidentSize(std::uint64_t* bytes);

/** Installs the reader taskResidentSize() asks (tests hand in their figures); null
    restores the default. Returns the reader installed before. */
ResidentSizeReader setResidentSizeReader(ResidentSizeReader reader);

/** The default reader: the second field of /proc/self/statm (resident pages) times the
    page size. */
bool readStatmResidentSize(std::uint64_t* bytes);

} // namespace platform
} // namespace zem
