// libFuzzer harness: a playlist imported from M3U, written by the library and read back.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/M3uRoundTripTarget.h"

namespace {

/** A raw song of the input: its name, title and artist, each after its length byte. */
QByteArray rawSong(const QByteArray& name, const QByteArray& title, const QByteArray& artist)
{
    QByteArray song;
    for (const QByteArray& field : {name, title, artist})
        song += char(field.size()) + field;
    return song;
}

void seeds(const QString& folder)
{
    const QByteArray none(1, '\0');
    fuzzharness::writeSeed(folder, QStringLiteral("imported.m3u"),
                           none + "#EXTM3U\n#EXTINF:225,Artist - Title\n/music/a.mp3\nrel/b.flac\n");
    fuzzharness::writeSeed(folder, QStringLiteral("blanks.m3u"),
                           none + "file:///music/end%20\nfile:///music/tab%09\n/music/100%25.mp3\n");
    fuzzharness::writeSeed(folder, QStringLiteral("raw-names.m3u"),
                           char(3) + rawSong("line\nx.mp3", "T\r\nT2", "") + rawSong("trail ", "x\ny", "A\rB")
                               + rawSong("#hash\t", "", "") + "/music/c.mp3\n");
}

void run(const QByteArray& bytes)
{
    fuzztargets::runM3uRoundTrip(bytes);
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
