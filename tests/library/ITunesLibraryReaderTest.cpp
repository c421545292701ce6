// The iTunes library reader on library files the tests write: which tracks and playlists
// it keeps, what a song shows, the marks iTunes writes that the XML reader refuses, and
// damaged, missing and repeated reads.
#include "library/itunes/iTunesLibraryReader.h"
#include "tests/library/support/ITunesLibraryFile.h"
#include "tests/library/support/ITunesReaderRun.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iterator>
#include <mutex>

namespace ITunesLibraryReaderTest_cpp {

using namespace librarytest;

// Keeps order and repeats, so comparing the result with a list also checks the sequence of the
// songs and a song listed twice.
QStringList pathsOf(const SongsVector& songs)
{
    QStringList paths;
    for (const SongPtr& song : songs)
        paths.append(song->path());
    return paths;
}

// The tests keep their readers as locals, so a reader is gone before the folder and the properties
// it was given are destroyed. The name differs from the class under test, iTunesLibraryReader,
// just in its first letter.
class ITunesLibraryReader : public ::testing::Test
{
protected:
    QString libraryPath() const { return QDir(folder->path()).filePath(QStringLiteral("iTunes Library.xml")); }

    /** Writes bytes as the library file and reads it to the end. */
    std::unique_ptr<iTunesLibraryReader> read(const QByteArray& bytes)
    {
        // Every call writes to the same path, so a second read in one test replaces the file of
        // the first. The checks here are EXPECTs because ASSERT needs a function returning void.
        EXPECT_TRUE(writeLibraryFile(libraryPath(), bytes));
        auto reader = std::make_unique<iTunesLibraryReader>(libraryPath(), properties.busy());
        EXPECT_TRUE(readToTheEnd(*reader));
        return reader;
    }

    // The null SongPtr asks for the first page; a real song there means a later page, which gives
    // nothing. The check also requires that the playlist is found, so an empty result means an
    // empty playlist, not an unknown one.
    SongsVector songsOf(const iTunesLibraryReader& reader, const QString& playlist)
    {
        SongsVector songs;
        EXPECT_TRUE(reader.readSongs(songs, playlist, SongPtr(), 100)) << qPrintable(playlist);
        return songs;
    }

    GrantedPriorities priorities;
    // The temporary directory is deleted together with this pointer, and with it the library files
    // a test wrote.
    std::unique_ptr<QTemporaryDir> folder = makeLibraryFolder();
    // Holds the busy count the readers report to. It is shared by the reads of one test, so a read
    // that did not count back down would show in the next check.
    ITunesProperties properties;
};

// A library as a DJ's looks: songs of every sort, a video, a protected song, a film clip,
// the built-in playlists, two of one name, one without a name.
QByteArray djLibrary()
{
    QVector<LibraryTrack> tracks;
    tracks.append(libraryTrack(101, "My Song", "file://localhost/Users/a/My%20Song.mp3")
                      .text("Artist", "The Band")
                      .text("Album", "First")
                      .text("Genre", "House")
                      .text("Comments", "warm up\nopener")
                      .text("Persistent ID", "AAAA0000BBBB1111")
                      .number("Total Time", 3725000) // 1:02:05
                      .number("Year", 2001)
                      .number("Bit Rate", 320)
                      .number("Sample Rate", 44100)
                      .number("BPM", 128)
                      .number("Rating", 80)
                      .number("Play Count", 7)
                      .number("Track Number", 3));
    // Has no artist, year or bit rate, to show what missing values become. Its Kind says AAC while
    // the file ends in .mp3, so the tests can tell which of the two a field is taken from.
    tracks.append(libraryTrack(102, "No Year", "file:///Users/a/x.mp3")
                      .text("Kind", "AAC audio file")
                      .number("Total Time", 185000)
                      .number("Rating", 15));
    tracks.append(libraryTrack(103, "A Film", "file://localhost/Users/a/film.m4v").text("Kind", "MPEG-4 VIDEO file"));
    tracks.append(
        libraryTrack(104, "Bought", "file://localhost/Users/a/bought.M4P").text("Kind", "Protected AAC audio file"));
    // Unlike the two tracks above, no Kind is set here. The outcome differs as well: track() still
    // returns it, but song lists leave it out.
    tracks.append(libraryTrack(105, "Clip", "file://localhost/Users/a/clip.MPG"));
    // 3599000 ms are 3599 s, or 59:59, one second short of the length that needs an hours field.
    tracks.append(libraryTrack(106, "Year Zero", "file://localhost/Users/a/zero.wav")
                      .text("Kind", "WAV audio file")
                      .number("Year", 0)
                      .number("Total Time", 3599000));
    // In no playlist, so the tests reach it through track() alone.
    tracks.append(libraryTrack(107, "Stream", "http://radio.example/live").raw("Track Type", "<string>URL</string>"));

    QVector<LibraryPlaylist> playlists;
    LibraryPlaylist master {"Library", {101, 102, 103, 104, 105, 106}};
    // Marked as not visible, yet the tests expect it among the folders.
    master.entries = {{"Master", "<true/>"}, {"Visible", "<false/>"}, {"All Items", "<true/>"}};
    playlists.append(master);
    // Comes out as 102, 101, 101: 103 and 104 are dropped tracks, 999 is no track at all, and the
    // repeated 101 stays.
    playlists.append({"Mix", {102, 103, 101, 999, 104, 101}});
    // Shares no song with the first "Mix", so the result shows which of the two answered.
    playlists.append({"Mix", {106}});
    // Holds a playable song, so it is the missing name that drops it and not a lack of content.
    playlists.append({"", {101}, false});
    // Lists no tracks but has a name, and that is enough to become a folder.
    LibraryPlaylist smart {"Top Rated", {}};
    smart.entries = {{"Smart Info", "<data>AQEAAwAAAAIAAAAZ</data>"}, {"Smart Criteria", "<data>U0xzdAABAAE=</data>"}};
    playlists.append(smart);
    return libraryXml(tracks, playlists);
}

TEST_F(ITunesLibraryReader, KeepsTheSongsADeckPlaysInEveryPlaylistInFileOrder)
{
    // Set up before the read so that a warning logged while reading is caught too.
    TypedLogCapture log;
    const auto reader = read(djLibrary());
    EXPECT_EQ(reader->state(), iTunesLibraryReader::Read);
    EXPECT_TRUE(reader->hasPlaylists());
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));

    QVector<FolderPtr> folders;
    EXPECT_TRUE(reader->readPlaylists(folders));
    QStringList paths, names;
    for (const FolderPtr& folder : folders) {
        paths.append(folder->path());
        names.append(folder->name());
    }
    // The unnamed playlist makes none; the built-in and smart ones are playlists like any other.
    EXPECT_EQ(paths, QStringList({"/iTunes/Library", "/iTunes/Mix", "/iTunes/Mix", "/iTunes/Top Rated"}));
    EXPECT_EQ(names, QStringList({"Library", "Mix", "Mix", "Top Rated"}));

    // The video, the protected song and the film clip are left out; file URLs are local paths.
    EXPECT_EQ(pathsOf(songsOf(*reader, "Library")),
              QStringList({"/Users/a/My Song.mp3", "/Users/a/x.mp3", "/Users/a/zero.wav"}));
    // The first of two playlists of one name answers; unknown and left-out ids are passed
    // over, a song listed twice comes twice.
    EXPECT_EQ(pathsOf(songsOf(*reader, "Mix")),
              QStringList({"/Users/a/x.mp3", "/Users/a/My Song.mp3", "/Users/a/My Song.mp3"}));
    // An empty playlist is still a success: songsOf checks that readSongs returned true, which it
    // does not for an unknown name.
    EXPECT_TRUE(songsOf(*reader, "Top Rated").isEmpty());
    for (int leftOut : {103, 104})
        EXPECT_FALSE(reader->track(leftOut)) << leftOut;
    // The clip is kept as a track; only the songs handed out leave it behind.
    EXPECT_TRUE(reader->track(105));
}

TEST_F(ITunesLibraryReader, ASongShowsTheLibrarysTagsAsTheListWantsThem)
{
    const auto reader = read(djLibrary());
    const SongsVector songs = songsOf(*reader, "Library");
    // The loop below indexes three songs, so a wrong count must end the test here.
    ASSERT_EQ(songs.size(), 3);

    struct Expected
    {
        const char* fullPath;
        const char* title;
        const char* artist;
        const char* album;
        const char* year;
        const char* track;
        const char* genre;
        const char* type;
        const char* custom1;
        const char* length;
        const char* bitrate;
    };
    // Lengths are cut to whole fields: 3725000 ms is 3600 + 120 + 5 s, so 01:02:05, and 185000 ms
    // is 03:05 with no hours. The line break in the comment becomes a blank. The second song's
    // type is MP3 although its Kind says AAC.
    const Expected expected[] = {
        {"/iTunes//Users/a/My Song.mp3", "My Song", "The Band", "First", "2001", "3", "House", "MP3", "warm up opener",
         "01:02:05", "320"},
        // No year stays empty, no bit rate is "-1".
        {"/iTunes//Users/a/x.mp3", "No Year", "", "", "", "", "", "MP3", "", "03:05", "-1"},
        // Year 0 is no year; just under an hour has no hours.
        {"/iTunes//Users/a/zero.wav", "Year Zero", "", "", "", "", "", "WAV", "", "59:59", "-1"},
    };
    for (int i = 0; i < 3; ++i) {
        const SongPtr& song = songs[i];
        const Expected& e = expected[i];
        // The full path is the provider followed by the path. Both bring a slash, and the double
        // one is kept.
        EXPECT_EQ(song->fullPath(), QString::fromUtf8(e.fullPath));
        EXPECT_EQ(song->provider(), QStringLiteral("/iTunes/"));
        EXPECT_EQ(song->title(), QString::fromUtf8(e.title)) << i;
        EXPECT_EQ(song->artist(), QString::fromUtf8(e.artist)) << i;
        EXPECT_EQ(song->album(), QString::fromUtf8(e.album)) << i;
        EXPECT_EQ(song->year(), QString::fromUtf8(e.year)) << i;
        EXPECT_EQ(song->track(), QString::fromUtf8(e.track)) << i;
        EXPECT_EQ(song->genre(), QString::fromUtf8(e.genre)) << i;
        EXPECT_EQ(song->type(), QString::fromUtf8(e.type)) << i;
        EXPECT_EQ(song->custom1(), QString::fromUtf8(e.custom1)) << i;
        EXPECT_EQ(song->length(), QString::fromUtf8(e.length)) << i;
        EXPECT_EQ(song->bitrate(), QString::fromUtf8(e.bitrate)) << i;
        // The library's tempo is not trusted: the analysis finds it.
        EXPECT_TRUE(song->bpm().isEmpty()) << i;
        EXPECT_TRUE(song->key().isEmpty()) << i;
        EXPECT_TRUE(song->label().isEmpty()) << i;
    }
}

TEST_F(ITunesLibraryReader, KeepsEachTracksRecordWithRatingKindAndLibraryId)
{
    const auto reader = read(djLibrary());
    const auto first = reader->track(101);
    ASSERT_TRUE(first);
    // The library's 80 is stored as a tenth, 8.
    EXPECT_EQ(first->rating, 8);
    EXPECT_EQ(first->kind, QStringLiteral("MP3"));
    EXPECT_EQ(first->trackType, 0);
    EXPECT_EQ(first->sampleRate, 44100);
    // The record keeps the tempo, although the song made from this track shows none.
    EXPECT_EQ(first->bpm, 128);
    EXPECT_EQ(first->playCount, 7);
    EXPECT_EQ(first->persistentId, QStringLiteral("AAAA0000BBBB1111"));
    EXPECT_EQ(first->libraryPersistentId, QStringLiteral("2C8A5E3D1F00B7A4"));
    // No play date is written for this track; -1 stands for a missing number.
    EXPECT_EQ(first->playDate, -1);
    const auto second = reader->track(102);
    ASSERT_TRUE(second);
    // 15 becomes 1: the tenth is cut off, where rounding would give 2.
    EXPECT_EQ(second->rating, 1);
    // The record's kind follows the Kind text, while the type of the song made from the same track
    // is MP3, like its file name.
    EXPECT_EQ(second->kind, QStringLiteral("AAC"));
    // A missing year is -1 in the record but an empty text in the song.
    EXPECT_EQ(second->year, -1);
    const auto stream = reader->track(107);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->trackType, 1);
    // A location that is no file URL is kept as written instead of being turned into a local path.
    EXPECT_EQ(stream->location, QStringLiteral("http://radio.example/live"));
}

TEST_F(ITunesLibraryReader, EveryFileUrlBecomesItsLocalPath)
{
    struct Case
    {
        const char* location;
        const char* path;
    };
    // The host is matched without regard to case. Escapes are decoded as UTF-8, so %C3%84 makes
    // one letter, and once only: 50%25 ends as 50%.
    const Case cases[] = {
        {"file://localhost/Users/a/My%20Song.mp3", "/Users/a/My Song.mp3"},
        {"file:///Users/a/x.mp3", "/Users/a/x.mp3"},
        {"file://LOCALHOST/Users/a/y.mp3", "/Users/a/y.mp3"},
        {"file://localhost/Volumes/Disk/%C3%84rger%20%26%20Co.mp3", "/Volumes/Disk/\xC3\x84rger & Co.mp3"},
        {"file://localhost/Users/a/50%25.mp3", "/Users/a/50%.mp3"},
    };
    QVector<LibraryTrack> tracks;
    LibraryPlaylist all {"All", {}};
    // Ids start at 1 and enter the playlist in the order of the cases, so paths[i] belongs to
    // cases[i].
    for (int i = 0; i < int(std::size(cases)); ++i) {
        tracks.append(libraryTrack(i + 1, "t", cases[i].location));
        all.trackIds.append(i + 1);
    }
    const auto reader = read(libraryXml(tracks, {all}));
    const QStringList paths = pathsOf(songsOf(*reader, "All"));
    // One dropped song would shift the rest against their cases, so the count must match before
    // they are compared.
    ASSERT_EQ(paths.size(), int(std::size(cases)));
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(paths[i], QString::fromUtf8(cases[i].path)) << cases[i].location;
}

TEST_F(ITunesLibraryReader, ALaterPageAndAnUnknownPlaylistGiveNothing)
{
    const auto reader = read(djLibrary());
    SongsVector songs {SongPtr(new Song(QStringLiteral("/iTunes/"), QStringLiteral("/kept.mp3")))};
    // The last song given is not even in this playlist. Having one is enough to ask for a later
    // page, which succeeds and adds nothing.
    EXPECT_TRUE(reader->readSongs(songs, QStringLiteral("Library"), songs.first(), 10));
    EXPECT_EQ(songs.size(), 1);

    TypedLogCapture log;
    // Differs from "Library" in case alone, so this shows that names are matched exactly. The
    // failed call must leave the caller's list as it was.
    EXPECT_FALSE(reader->readSongs(songs, QStringLiteral("library"), SongPtr(), 10));
    EXPECT_EQ(songs.size(), 1);
    ASSERT_EQ(log.problems().size(), 1);
    EXPECT_TRUE(log.problems().first().startsWith(QStringLiteral("iTunes. Can't find playlist")));
}

TEST_F(ITunesLibraryReader, ALibraryWithoutPlaylistsHasNone)
{
    const auto reader = read(libraryXml({libraryTrack(1, "a", "file:///a.mp3")}, {}));
    EXPECT_EQ(reader->state(), iTunesLibraryReader::Read);
    EXPECT_FALSE(reader->hasPlaylists());
    // Tracks are kept even when no playlist refers to them.
    EXPECT_TRUE(reader->track(1));
    QVector<FolderPtr> folders;
    EXPECT_TRUE(reader->readPlaylists(folders));
    EXPECT_TRUE(folders.isEmpty());
}

// The marks iTunes writes for U+FFFE, U+FFFF and U+FFFD, wherever they fall in the file's
// blocks: the file reads as if they were the byte order mark (padded with blanks to the
// same length) that they are replaced with.
TEST_F(ITunesLibraryReader, ItunesMarksReadAsByteOrderMarksAlsoAcrossABlockEnd)
{
    struct Mark
    {
        const char* what;
        QByteArray written;
        QByteArray readAs;
    };
    // Each replacement is as long as what it replaces: three bytes for a single mark, and three
    // plus three blanks for the pair. The file's length and everything after the mark therefore
    // stay put.
    const Mark marks[] = {
        {"U+FFFE", QByteArray("\xEF\xBF\xBE"), QByteArray("\xEF\xBB\xBF")},
        {"U+FFFD", QByteArray("\xEF\xBF\xBD"), QByteArray("\xEF\xBB\xBF")},
        {"U+FFFF U+FFFE", QByteArray("\xEF\xBF\xBF\xEF\xBF\xBE"), QByteArray("\xEF\xBB\xBF   ")},
    };
    auto titleOf = [this](const QByteArray& bytes) {
        const auto reader = read(bytes);
        EXPECT_EQ(reader->state(), iTunesLibraryReader::Read);
        const SongsVector songs = songsOf(*reader, "L");
        return songs.size() == 1 ? songs.first()->title() : QStringLiteral("<no song>");
    };
    for (const Mark& mark : marks) {
        const QByteArray name = "Intro " + mark.written + " Outro";
        // The padding goes ahead of the title, so each byte added to it moves the mark one byte
        // further on.
        auto build = [&](int padding, const QByteArray& title) {
            return libraryXml({libraryTrack(1, title, "file:///a.mp3")}, {{"L", {1}}}, QByteArray(padding, 'p'));
        };
        // Measured with one byte of padding and then reduced by one, so whatever is written around
        // a non-empty padding is counted. If the mark is at 900 here, unpadded is 899, and a start
        // at 8185 takes 7286 bytes.
        const int unpadded = build(1, name).indexOf(mark.written) - 1;
        // Where the mark starts relative to the end of the first and the second block: whole
        // inside, cut after each of its bytes, right after the end.
        for (int blockEnd : {8192, 16384}) {
            // For the six-byte pair, -7 and -6 lie wholly before the block end, -5 to -1 cut it
            // after five down to one byte, and 0 and 1 start in the next block. A three-byte mark
            // is cut at -2 and -1.
            for (int offset = -7; offset <= 1; ++offset) {
                const int padding = blockEnd + offset - unpadded;
                const QByteArray bytes = build(padding, name);
                // Proves that the padding put the mark where this round needs it; otherwise the
                // test could pass without touching a block end.
                ASSERT_EQ(bytes.indexOf(mark.written), blockEnd + offset);
                QByteArray twin = bytes;
                twin.replace(mark.written, mark.readAs);
                const QString title = titleOf(bytes);
                EXPECT_EQ(title, titleOf(twin)) << mark.what << " at " << blockEnd + offset;
                // Nothing of the mark is left; the blanks stay.
                EXPECT_EQ(QString(title).remove(QChar(0xFEFF)),
                          QStringLiteral("Intro ") + QString::fromUtf8(mark.readAs.mid(3)) + QStringLiteral(" Outro"))
                    << mark.what << " at " << blockEnd + offset;
            }
        }
    }
}

TEST_F(ITunesLibraryReader, ALoneUFFFFIsCopiedAsItIsAndRefusedByTheXmlReader)
{
    // U+FFFF is no XML character: left alone, the file is damaged, not changed into another.
    TypedLogCapture log;
    // Here U+FFFF is followed by a letter and not by U+FFFE, so it is not the pair that the test
    // above sees replaced.
    const auto reader = read(libraryXml({libraryTrack(1, "a\xEF\xBF\xBFz", "file:///a.mp3")}, {{"L", {1}}}));
    EXPECT_EQ(reader->state(), iTunesLibraryReader::Corrupt);
    EXPECT_EQ(log.problems().size(), 1);
}

TEST_F(ITunesLibraryReader, DamagedFilesEndNotWellFormedWithOneLineGivingWhereAndWhy)
{
    const QByteArray good = djLibrary();
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    QByteArray unclosed = good;
    // Should libraryXml ever write these elements differently, the replacement would find nothing,
    // the file would read well and the Corrupt check would fail.
    unclosed.replace("<key>Album</key><string>First</string>", "<key>Album</key><string>First</strin>");
    QByteArray nested = good;
    // Still well-formed XML: the read fails because a track's value has to be plain text, so
    // Corrupt covers more than broken markup.
    nested.replace("<key>Genre</key><string>House</string>", "<key>Genre</key><dict><key>x</key></dict>");
    // Ends after "My " with the first two of a mark's three bytes, so the input runs out while the
    // reader may still be waiting for the third.
    QByteArray endsInMark = good.left(good.indexOf("My Song") + 3) + "\xEF\xBF";
    // The last case gives its length, 3 + 1 + 8 = 12, because its leading zero byte would
    // otherwise end the string at once.
    const Case cases[] = {
        {"cut in half", good.left(good.size() / 2)},
        {"a closing tag misspelt", unclosed},
        {"a track value holding elements", nested},
        {"cut inside a mark", endsInMark},
        {"ends with a lone mark byte", good.left(good.indexOf("</plist>")) + "\xEF"},
        {"empty", QByteArray()},
        {"not XML", QByteArray("\x00\x01\x02 bplist00", 12)},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so the count below is for one read and not a running
        // total.
        TypedLogCapture log;
        const auto reader = read(c.bytes);
        EXPECT_EQ(reader->state(), iTunesLibraryReader::Corrupt) << c.what;
        const QStringList problems = log.problems();
        ASSERT_EQ(problems.size(), 1) << c.what << ": " << qPrintable(problems.join('\n'));
        EXPECT_TRUE(problems.first().contains(QRegularExpression(QStringLiteral("line \\d+, column \\d+"))))
            << qPrintable(problems.first());
        // A failed read must also take back its busy count, or the program would look busy from
        // then on.
        EXPECT_EQ(properties.busyCount(), 0) << c.what;
    }
}

TEST_F(ITunesLibraryReader, AMissingFileIsStateFourWithoutAWarning)
{
    TypedLogCapture log;
    for (const QString& path : {QDir(folder->path()).filePath(QStringLiteral("none.xml")), QString()}) {
        // Built directly because read() would create the file first. The two paths are one that
        // was never written and an empty one.
        iTunesLibraryReader reader(path, properties.busy());
        ASSERT_TRUE(readToTheEnd(reader));
        EXPECT_EQ(reader.state(), iTunesLibraryReader::Missing);
        EXPECT_FALSE(reader.hasPlaylists());
    }
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

// Records each value the property reports. The mutex guards the list because a change may be
// reported from another thread than the test's.
struct BusyObserver : Property::Observer
{
    void stateChanged(Property* property) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The cast is unchecked, so this observer may be added just to properties whose translator
        // is an IntegerTranslator, such as busy().
        values.append(static_cast<IntegerTranslator*>(property->translator())->value());
    }
    // Returns a copy made under the lock, so the caller can compare it while further changes
    // arrive.
    QVector<int> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    std::mutex mutex;
    QVector<int> values;
};

TEST_F(ITunesLibraryReader, AReadIsCountedBusyWhileItRunsAndOnlyOnce)
{
    BusyObserver observer;
    properties.busy()->addObserver(&observer);
    auto reader = read(djLibrary());
    // 0 before the read, 1 while it runs and 0 after it: counted up once and down once.
    EXPECT_EQ(observer.seen(), QVector<int>({0, 1, 0}));

    // A reader reads once: a second start says so and reports nothing.
    TypedLogCapture log;
    int finishes = 0;
    // Connected after the first read has ended, so it counts just what the second start would
    // report.
    QObject::connect(reader.get(), &iTunesLibraryReader::finishedReadingLibrary, [&finishes]() { ++finishes; });
    reader->startThread(-2);
    // Stops the thread before the checks, so that a read wrongly started would not still be under
    // way when they run.
    reader->stopThread(-1);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(log.critical(), QStringList({"iTunesLibraryReader can't start reading"}));
    // The refused start leaves the result of the first read in place.
    EXPECT_EQ(reader->state(), iTunesLibraryReader::Read);
    EXPECT_EQ(observer.seen(), QVector<int>({0, 1, 0}));
    // The observer lives on this test's stack but the properties belong to the fixture, so it must
    // be taken off before it goes out of scope. The test uses no ASSERT, so no early return skips
    // this.
    properties.busy()->removeObserver(&observer);
}

} // namespace ITunesLibraryReaderTest_cpp
