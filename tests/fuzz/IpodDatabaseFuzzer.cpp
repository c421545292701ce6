// libFuzzer harness: the iPod's track database ("iPod_Control/iTunes/iTunesDB").
#include "tests/audiofiles/ITunesDbWriter.h"
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/IpodDatabaseTarget.h"

namespace {

// Generates a small iPod database with the test writer and lets the target read mutated copies of
// it through the scratch folder. Starting from a well-formed file gets the fuzzer past the outer
// structure sooner than random bytes would.
void seeds(const QString& folder)
{
    using namespace itunesdb_test;
    QList<TrackSpec> tracks;
    tracks.append({7, "Title", "Artist", "Album", "House", "Comment", "Composer", ":iPod_Control:Music:F01:ABCD.mp3", 3,
                   2009, 320, 128});
    // The four trailing numbers given for track 7 are left out here, so this track uses the
    // defaults of TrackSpec.
    tracks.append(
        {8, QString::fromUtf8("T\xc3\xaete"), "Artist", "Other", "", "", "", ":iPod_Control:Music:F02:EFGH.m4a"});
    QList<PlayListSpec> playLists;
    playLists.append({"Library", {7, 8}});
    // Entry 9 matches no track in the list, which seeds a playlist with a dangling reference.
    playLists.append({"Set", {8, 9}});
    fuzzharness::writeSeed(folder, QStringLiteral("itunesdb"), database(tracks, playLists));
}

void run(const QByteArray& bytes)
{
    fuzztargets::runIpodDatabase(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
