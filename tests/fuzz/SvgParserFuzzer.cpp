// libFuzzer harness: SVG pictures read by the SVG parser from bytes.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/SvgParserTarget.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Takes the SVG fixtures as starting inputs and passes fuzzed bytes straight to the parser target,
// without a scratch folder.
void seeds(const QString& folder)
{
    // ZORVANE_SOURCE_DIR must be a string literal, as it is joined to the path at compile time.
    const QDir fixtures(QStringLiteral(ZORVANE_SOURCE_DIR "/tests/fixtures/svg"));
    for (const QFileInfo& info : fixtures.entryInfoList({QStringLiteral("*.svg")}, QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            fuzzharness::writeSeed(folder, info.fileName(), file.readAll());
    }
}

void run(const QByteArray& bytes)
{
    fuzztargets::runSvgParser(bytes);
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
