// libFuzzer harness: the decoders and their tag readers.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/DecodersTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Feeds audio files to the decoders, each input being one selector byte followed by file content.
// The seeds take that byte from the position of the file's suffix in decoderExtensions(), so
// reordering that list changes what an existing corpus means.
void seeds(const QString& folder)
{
    // The decoding fixtures, each behind the byte that selects its extension.
    const QDir fixtures(QStringLiteral(ZORVANE_SOURCE_DIR "/tests/fixtures/audio"));
    const auto& extensions = fuzztargets::decoderExtensions();
    // Suffixes are compared in lower case, and ".aiff" also counts as entry 1: "a.AIFF" becomes
    // the byte 1 and then the file. A fixture matching no entry yields no seed.
    for (const QFileInfo& info : fixtures.entryInfoList(QDir::Files)) {
        const QString suffix = QLatin1Char('.') + info.suffix().toLower();
        for (size_t i = 0; i < extensions.size(); ++i) {
            if (suffix != QLatin1String(extensions[i]) && !(suffix == QLatin1String(".aiff") && i == 1))
                continue;
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                fuzzharness::writeSeed(folder, info.fileName(), QByteArray(1, char(i)) + file.readAll());
        }
    }
}

void run(const QByteArray& bytes)
{
    fuzztargets::runDecoders(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
