// libFuzzer harness: the system's mount table (/proc/self/mountinfo).
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/MountTableTarget.h"

namespace {

// Seeds a mount table and hands fuzzed ones to the target together with the scratch folder.
void seeds(const QString& folder)
{
    // Mount points carry octal escapes: \040 is a space, \011 a tab, \012 a newline and \134 a
    // backslash, while \303\251 gives the two UTF-8 bytes of one letter. The bare e9 byte before a
    // t is not valid UTF-8.
    fuzzharness::writeSeed(folder, QStringLiteral("mountinfo"),
                           "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                           "23 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                           "98 23 8:17 / @ROOT@/Pod rw,nosuid shared:55 - vfat /dev/sdb1 rw\n"
                           "99 23 8:18 /sub @ROOT@/dj/My\\040Pod rw - vfat /dev/sdc1 rw\n"
                           "100 23 8:19 / @ROOT@/\\303\\251t\\303\\251 rw - vfat /dev/sdd1 rw\n"
                           "101 23 8:20 / @ROOT@/\xe9t\xe9\\011tab rw - vfat /dev/sde1 rw,codepage=850\n"
                           "102 23 8:21 / @ROOT@/back\\134slash\\012line rw - vfat /dev/sdf1 rw\n");
}

void run(const QByteArray& bytes)
{
    fuzztargets::runMountTable(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
