// libFuzzer harness: every translator's values and change messages.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/TranslatorsTarget.h"

namespace {

void seeds(const QString& folder)
{
    for (int code = 0; code < fuzztargets::kValueTypeCount; ++code) {
        // A change message of every family, the setters, a merge and a new value.
        QByteArray steps;
        for (int family : {0, 12, 18, 26, 27, 30, 32, 34, 37, 101}) {
            steps.append(char(0));
            steps.append(char(family & 0xff));
            steps.append(char(family >> 8));
            steps.append(char(12));
            steps.append(QByteArray(12, '\x01'));
        }
        steps.append(char(1));
        steps.append(QByteArray(40, '\x3f'));
        steps.append(char(2));
        steps.append(char(4));
        steps.append(QByteArray(4, '\0'));
        fuzzharness::writeSeed(folder, QStringLiteral("type%1").arg(code), fuzztargets::translatorSeed(code, steps));
    }
}

void run(const QByteArray& bytes)
{
    fuzztargets::runTranslators(bytes);
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
