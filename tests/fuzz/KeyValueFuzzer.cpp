// libFuzzer harness: the tuning-constants file and colour schemes.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/KeyValueTarget.h"

namespace {

// Offers two line-based key and value texts, one of constants and one of colours, and hands every
// input to the target without checking a result.
void seeds(const QString& folder)
{
    // Mixes tab and space separators, trailing blanks, an indented "#" line, a key without a value
    // and a CR LF ending.
    fuzzharness::writeSeed(folder, QStringLiteral("constants.txt"),
                           "# Tuning constants\n/Constants/NumFX\t5\n/Constants/WheelRampUpTime   0.25  \n"
                           "/Constants/Skin Default Skin\n  #NotAComment 1e3\n/Constants/Flag\n\r\n");
    // The accented word appears once as UTF-8 (C3 A9) and once as the lone byte E9, which is not
    // valid UTF-8.
    fuzzharness::writeSeed(folder, QStringLiteral("default.scheme"),
                           "/Scheme/Background\t#131317\n/Scheme/Accent #D0712366\n/Scheme/Bad #12345\n"
                           "/Scheme/Name Night \xc3\xa9t\xc3\xa9\r\n/Scheme/Latin \xe9t\xe9\n");
}

void run(const QByteArray& bytes)
{
    fuzztargets::runKeyValue(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
