// libFuzzer harness: the tag readers' back ends and front end over any file.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/TagBackEndsTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void seeds(const QString& folder)
{
    // The audio fixtures, each behind the byte that selects its extension, and a playlist.
    const QDir fixtures(QStringLiteral(ZORVANE_SOURCE_DIR "/tests/fixtures/audio"));
    const auto& extensions = fuzztargets::tagExtensions();
    for (const QFileInfo& info : fixtures.entryInfoList(QDir::Files)) {
        const QString suffix = QLatin1Char('.') + info.suffix().toLower();
        for (size_t i = 0; i < extensions.size(); ++i) {
            if (suffix != QLatin1String(extensions[i]))
                continue;
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                fuzzharness::writeSeed(folder, info.fileName(), QByteArray(1, char(i)) + file.readAll());
        }
    }
    for (size_t i = 0; i < extensions.size(); ++i)
        if (QLatin1String(extensions[i]) == QLatin1String(".m3u"))
            fuzzharness::writeSeed(folder, QStringLiteral("list.m3u"),
                                   QByteArray(1, char(i)) + "#EXTM3U\n\n#EXTINF:3:45,A - T\n/music/a.mp3\n");
}

void run(const QByteArray& bytes)
{
    fuzztargets::runTagBackEnds(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
