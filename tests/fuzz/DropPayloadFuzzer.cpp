// libFuzzer harness: the file list's drag payload, read and dropped.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/DropPayloadTarget.h"

namespace {

// Builds drag payloads from the target's own rows, puts one extra byte before each, and passes
// such inputs to the target. Nothing is compared here, so a finding has to come from inside the
// target.
void seeds(const QString& folder)
{
    // The seeds index up to rows[3], so the target has to offer at least four rows.
    const QStringList rows = fuzztargets::dropPayloadRows();
    fuzzharness::writeSeed(folder, QStringLiteral("one.bin"),
                           QByteArray(1, '\x02') + fuzztargets::dropPayloadOf({rows[3]}));
    fuzzharness::writeSeed(folder, QStringLiteral("two.bin"),
                           QByteArray(1, '\x01') + fuzztargets::dropPayloadOf({rows[1], rows[3]}));
    fuzzharness::writeSeed(
        folder, QStringLiteral("unknown.bin"),
        QByteArray(1, '\x00') + fuzztargets::dropPayloadOf({QStringLiteral("/FileSystem//x.mp3"), rows[0], QString()}));
    // Dropping the last three bytes gives a payload that ends before its data does.
    fuzzharness::writeSeed(folder, QStringLiteral("cut.bin"),
                           QByteArray(1, '\x05') + fuzztargets::dropPayloadOf({rows[2], rows[0]}).chopped(3));
}

void run(const QByteArray& bytes)
{
    fuzztargets::runDropPayload(bytes);
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
