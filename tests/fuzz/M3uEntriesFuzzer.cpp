// libFuzzer harness: the M3U entry reader of the FMOD layer.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/M3uEntriesTarget.h"

namespace {

// Supplies playlists that each start with two extra bytes before the M3U text, and passes inputs
// on whole, those two bytes included.
void seeds(const QString& folder)
{
    fuzzharness::writeSeed(folder, QStringLiteral("written.m3u"),
                           QByteArray("\x10\x20#EXTM3U\n\n#EXTINF:3:45,Artist - Title\n/Database//music/a.mp3\n"));
    // After the two leading bytes come a UTF-8 byte order mark and lines ended by LF, CR LF and a
    // lone CR.
    fuzzharness::writeSeed(folder, QStringLiteral("mixed.m3u"),
                           QByteArray("\x03\x07\xEF\xBB\xBF#EXTM3U\r\n  /a b.mp3 \r\n# c\rfile:///x%20y.ogg\n"
                                      "file://host/z.wav\n/caf\xE9.mp3\n/caf\xC3\xA9.mp3\n\t\n../rel.flac"));
    // The length is explicit because of the zero byte inside the text: without it the array would
    // stop after 11 bytes instead of 17.
    fuzzharness::writeSeed(folder, QStringLiteral("damaged.m3u"), QByteArray("\x01\x02/a.mp3\n/b\0.mp3\n", 17));
}

void run(const QByteArray& bytes)
{
    fuzztargets::runM3uEntries(bytes);
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
