// libFuzzer harness: the iTunes library file, as the library watch reads it.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/ITunesLibraryTarget.h"
#include "tests/library/support/ITunesLibraryFile.h"

#include <cstdlib>

namespace {

void seeds(const QString& folder)
{
    using namespace librarytest;
    // Tracks of every sort, the built-in and smart playlists, two of one name, one unnamed.
    LibraryPlaylist master {"Library", {1, 2, 3, 4}};
    master.entries = {{"Master", "<true/>"}, {"All Items", "<true/>"}};
    LibraryPlaylist smart {"Top", {2}};
    smart.entries = {{"Smart Info", "<data>AQEAAwAAAAIAAAAZ</data>"}};
    fuzzharness::writeSeed(
        folder, QStringLiteral("library.xml"),
        libraryXml({libraryTrack(1, "One", "file://localhost/Users/a/My%20Song.mp3")
                        .text("Artist", "A")
                        .number("Total Time", 3725000)
                        .number("Rating", 80)
                        .number("Year", 2001)
                        .number("Track Number", 3),
                    libraryTrack(2, "Two", "file:///Users/a/x.mp3").text("Kind", "AAC audio file"),
                    libraryTrack(3, "Film", "file:///Users/a/f.m4v").text("Kind", "MPEG-4 video file"),
                    libraryTrack(4, "Bought", "file:///Users/a/b.m4p")},
                   {master, {"Mix", {2, 1, 9}}, {"Mix", {1}}, {"", {2}, false}, smart}));
    // The marks iTunes writes that the XML reader refuses.
    fuzzharness::writeSeed(
        folder, QStringLiteral("marks.xml"),
        libraryXml({libraryTrack(1, "a\xEF\xBF\xBE b\xEF\xBF\xBF\xEF\xBF\xBE c\xEF\xBF\xBD", "file:///a.mp3")},
                   {{"L", {1}}}));
    // A mark cut by the end of the first block the reader copies.
    const QByteArray cut = "x\xEF\xBF\xBF\xEF\xBF\xBEy";
    auto padded = [&](int padding) {
        return libraryXml({libraryTrack(1, cut, "file:///a.mp3")}, {{"L", {1}}}, QByteArray(padding, ' '));
    };
    const int unpadded = padded(1).indexOf(cut) - 1; // where the name would start without padding
    // The six-byte mark (after the "x") starts three bytes before the end of the block.
    fuzzharness::writeSeed(folder, QStringLiteral("block-end.xml"), padded(8192 - 3 - 1 - unpadded));
    fuzzharness::writeSeed(folder, QStringLiteral("no-playlists.xml"),
                           libraryXml({libraryTrack(1, "One", "file:///a.mp3")}, {}));
    fuzzharness::writeSeed(folder, QStringLiteral("compact.xml"),
                           "<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Track ID</key><integer>1"
                           "</integer><key>Location</key><string>file:///a.mp3</string></dict></dict><key>Playlists"
                           "</key><array><dict><key>Name</key><string>P</string><key>Playlist Items</key><array>"
                           "<dict><key>Track ID</key><integer>1</integer></dict></array></dict></array></dict>"
                           "</plist>");
}

void run(const QByteArray& bytes)
{
    if (!fuzztargets::runITunesLibrary(bytes, fuzzharness::scratch()).consistent)
        std::abort(); // see ITunesLibraryOutcome::consistent
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
