/*
 * Answers how much memory the process has resident, through a replaceable reader kept in an atomic
 * pointer, so it can be swapped while another thread asks.
 */
#include "platform/mach/TaskInfo.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<zem::platform::ResidentSizeReader> g_residentSizeReader {nullptr};

} // namespace

namespace zem {
namespace platform {

bool readStatmResidentSize(std::uint64_t* bytes)
{
    if (!bytes)
        return false;
    *bytes = 0;
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file)
        return false;
    unsigned long long total = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &total, &resident);
    std::fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Both fields must parse, as the second is the one used: 500 resident pages of 4096 bytes give
    // 2048000.
    if (read != 2 || pageSize <= 0)
        return false;
    *bytes = std::uint64_t(resident) * std::uint64_t(pageSize);
    return true;
}

bool taskResidentSize(std::uint64_t* bytes)
{
    if (!bytes)
        return false;
    const ResidentSizeReader reader = g_residentSizeReader.load();
    // A custom reader may write before it fails, hence the reset to 0 below.
    const bool ok = reader ? reader(bytes) : readStatmResidentSize(bytes);
    if (!ok)
        *bytes = 0;
    return ok;
}

ResidentSizeReader setResidentSizeReader(ResidentSizeReader reader)
{
    return g_residentSizeReader.exchange(reader);
}

} // namespace platform
} // namespace zem
