// Reading the iPod's track database: a small database written by the test under
// a temporary volume root, its tracks, playlists and albums, and damaged copies.
#include "audiofiles/metadata/IPodManagerImp.h"
#include "tests/audiofiles/ITunesDbWriter.h"
#include "audiofiles/metadata/IpodAlbum.h"
#include "tests/common/LogCapture.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "tests/audiofiles/MetadataTestFiles.h"
#include <gtest/gtest.h>
#include <memory>

namespace IPodDatabaseTest_cpp {

using namespace metadata_test;
using namespace itunesdb_test;

// Writes small iTunesDB files into temporary volume folders and checks what IPodManagerImp makes
// of them: which volumes count as iPods, and their tracks, playlists and artists. A test first
// lays out volumes with makeVolume, then builds a manager on roots(), which lists the iPods it
// finds. Volumes added or removed later show up after refreshiPods, while a rewritten database is
// noticed by the next getTrack. The damage tests change a good database in one place and expect a
// logged refusal, or at least no crash. Mount table text and IpodAlbum are also tested without the
// fixture.
class IPodDatabaseTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps gtest from running the test body, so tests can rely on the root
    // folder being there.
    void SetUp() override
    {
        tmpDir = makeScratchFolder("ipod");
        ASSERT_TRUE(tmpDir->isValid());
        // Stands in for a folder such as /Volumes: each folder directly below it is one volume.
        root = tmpDir->path() + "/Volumes";
        ASSERT_TRUE(QDir().mkpath(root));
    }

    // A null db still makes the iTunes folder but leaves the database out, which gives a volume
    // that looks like an iPod up to the last step. The returned path is the one to build track
    // paths from.
    QString makeVolume(const QString& name, const QByteArray* db)
    {
        const QString volume = root + "/" + name;
        QDir().mkpath(volume + "/iPod_Control/iTunes");
        if (db != nullptr)
            writeDatabase(volume, *db);
        return volume;
    }

    static void writeDatabase(const QString& volume, const QByteArray& db)
    {
        // A new file rather than a truncated one: truncating makes the file system flush on close.
        const QString path = volume + "/iPod_Control/iTunes/iTunesDB";
        // On the first write there is nothing to remove, so the result is ignored.
        QFile::remove(path);
        QFile f(path);
        // ASSERT leaves just this function; the calling test goes on with its failure recorded.
        // The file is closed when f goes out of scope, so the bytes are on disk before a manager
        // reads them.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(db);
    }

    juce::StringArray roots() const { return juce::StringArray {Pellor::Utils::toJuceString(root)}; }

    QString tmpPath() const { return tmpDir->path(); }

    // Deletes the folder and all volumes in it when the fixture object ends, after each test.
    std::unique_ptr<QTemporaryDir> tmpDir;
    QString root;
};

TEST_F(IPodDatabaseTest, ListsOnlyVolumesWithADatabase)
{
    const QByteArray db = database(sampleTracks(), samplePlayLists());
    const QString pod = makeVolume("MyPod", &db);
    // Has iPod_Control/iTunes but no iTunesDB, so the folders by themselves must not be enough.
    makeVolume("Stick", nullptr);

    IPodManagerImp manager(roots());
    ASSERT_EQ(manager.getIpods().size(), 1);
    EXPECT_TRUE(manager.isIpodVolume(toJuce(pod)));
    EXPECT_FALSE(manager.isIpodVolume(toJuce(root + "/Stick")));
    EXPECT_TRUE(manager.iPodVolumeIsvalid(toJuce(pod)));
    EXPECT_FALSE(manager.iPodVolumeIsvalid(toJuce(root + "/Stick")));
}

TEST_F(IPodDatabaseTest, ReadsEveryFieldOfATrack)
{
    const QByteArray db = database(sampleTracks(), samplePlayLists());
    const QString pod = makeVolume("MyPod", &db);
    IPodManagerImp manager(roots());

    const juce::File file = toJuce(pod + "/iPod_Control/Music/F01/ABCD.mp3");
    EXPECT_TRUE(manager.isIpodFile(file));
    IpodTrack* t = manager.getTrack(file);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getID(), 10);
    EXPECT_EQ(toQt(t->getName()), "Intro");
    EXPECT_EQ(toQt(t->getArtist()), "Ann");
    EXPECT_EQ(toQt(t->getAlbum()), "First");
    EXPECT_EQ(toQt(t->getGenre()), "House");
    EXPECT_EQ(toQt(t->getComment()), "warm");
    EXPECT_EQ(toQt(t->getComposer()), "Ann B");
    // The location is relative to the volume, with slashes and no leading one; the volume path, a
    // slash and this text together name the file looked up above.
    EXPECT_EQ(toQt(t->getLocation()), "iPod_Control/Music/F01/ABCD.mp3");
    EXPECT_EQ(toQt(t->getTrackNumber()), "1");
    EXPECT_EQ(toQt(t->getYear()), "2009");
    EXPECT_EQ(toQt(t->getBitrate()), "192");
    EXPECT_EQ(toQt(t->getBPM()), "124");
    // The count at offset 28 of the last string object: the composer's 10 bytes.
    EXPECT_EQ(toQt(t->getLength()), "10");

    IpodTrack* other = manager.getTrack(toJuce(pod + "/iPod_Control/Music/F02/EFGH.m4a"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(toQt(other->getBPM()), ""); // 0 in the database
    EXPECT_EQ(toQt(other->getComment()), "");

    // Two ways to find nothing: a path on the iPod that its database does not list, and a path on
    // no iPod at all. Both give null, so callers have to check.
    EXPECT_EQ(manager.getTrack(toJuce(pod + "/iPod_Control/Music/F03/NONE.mp3")), nullptr);
    EXPECT_EQ(manager.getTrack(toJuce(tmpPath() + "/elsewhere.mp3")), nullptr);
    EXPECT_FALSE(manager.isIpodFile(toJuce(tmpPath() + "/elsewhere.mp3")));
}

TEST_F(IPodDatabaseTest, BuildsPlayListsAndArtists)
{
    const QByteArray db = database(sampleTracks(), samplePlayLists());
    const QString pod = makeVolume("MyPod", &db);
    IPodManagerImp manager(roots());
    const juce::File volume = toJuce(pod);

    // The result is the number of tracks, and the sample database has two.
    EXPECT_EQ(manager.findIPodMusicFiles(volume), 2);
    // Parsing again replaces the records instead of adding to them.
    EXPECT_EQ(manager.findIPodMusicFiles(volume), 2);

    const auto& lists = manager.getPlayLists(volume);
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(toQt(lists[0]->getName()), "MyPod");
    EXPECT_EQ(lists[0]->getTracks().size(), 2);
    EXPECT_EQ(toQt(lists[1]->getName()), "Set");
    ASSERT_EQ(lists[1]->getTracks().size(), 1); // the reference to track 99 is passed over
    EXPECT_EQ(lists[1]->getTracks()[0]->getID(), 11);
    // The files of a playlist run parallel to its tracks, so the same index gives the file of
    // track 11. It is the full path on this volume.
    EXPECT_EQ(*lists[1]->getFiles()[0], toJuce(pod + "/iPod_Control/Music/F02/EFGH.m4a"));

    const auto& artists = manager.getArtists(volume);
    // Both tracks have the same artist and album, so they are gathered under one artist with one
    // album.
    ASSERT_EQ(artists.size(), 1);
    EXPECT_EQ(toQt(artists[0]->getName()), "Ann");
    ASSERT_EQ(artists[0]->getAlbums().size(), 1);
    EXPECT_EQ(artists[0]->getAlbums()[0]->getTracks().size(), 2); // the second playlist adds nothing

    // A volume the manager does not know gives empty lists and a count of 0, not an error.
    const juce::File unknown = toJuce(root + "/Other");
    EXPECT_TRUE(manager.getPlayLists(unknown).isEmpty());
    EXPECT_TRUE(manager.getArtists(unknown).isEmpty());
    EXPECT_EQ(manager.findIPodMusicFiles(unknown), 0);
}

TEST_F(IPodDatabaseTest, LooksUpEachFileInItsOwnIpod)
{
    // Both databases use the same track id and the same location, so only the volume part of the
    // path tells the records apart. A lookup by id or location alone could return "On first". The
    // colons of the stored location become slashes in the path.
    TrackSpec first {1, "On first", "A", "X", "", "", "", ":iPod_Control:Music:F00:SAME.mp3"};
    TrackSpec second {1, "On second", "B", "Y", "", "", "", ":iPod_Control:Music:F00:SAME.mp3"};
    const QByteArray db1 = database({first}, {{"One", {1}}});
    const QByteArray db2 = database({second}, {{"Two", {1}}});
    makeVolume("PodA", &db1);
    const QString podB = makeVolume("PodB", &db2);

    IPodManagerImp manager(roots());
    ASSERT_EQ(manager.getIpods().size(), 2);
    IpodTrack* t = manager.getTrack(toJuce(podB + "/iPod_Control/Music/F00/SAME.mp3"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(toQt(t->getName()), "On second");
}

TEST_F(IPodDatabaseTest, RefreshForgetsVanishedAndAddsNewIpods)
{
    const QByteArray db = database(sampleTracks(), samplePlayLists());
    const QString podA = makeVolume("PodA", &db);
    IPodManagerImp manager(roots());
    ASSERT_EQ(manager.getIpods().size(), 1);

    makeVolume("PodB", &db);
    // A manager that already exists has to be told to look again; the volume made above is listed
    // from here on.
    manager.refreshiPods();
    EXPECT_EQ(manager.getIpods().size(), 2);
    manager.refreshiPods(); // nothing new: nothing added twice
    EXPECT_EQ(manager.getIpods().size(), 2);

    // The folders stay and just the database goes, which is enough for the volume to stop being an
    // iPod.
    ASSERT_TRUE(QFile::remove(podA + "/iPod_Control/iTunes/iTunesDB"));
    manager.refreshiPods();
    ASSERT_EQ(manager.getIpods().size(), 1);
    EXPECT_FALSE(manager.isIpodVolume(toJuce(podA)));
}

TEST_F(IPodDatabaseTest, ReadsAChangedDatabaseAgain)
{
    QList<TrackSpec> tracks = sampleTracks();
    const QByteArray db = database(tracks, samplePlayLists());
    const QString pod = makeVolume("MyPod", &db);
    IPodManagerImp manager(roots());
    const juce::File file = toJuce(pod + "/iPod_Control/Music/F01/ABCD.mp3");
    // This first lookup makes the manager read the old database, so the later one has outdated
    // records to replace.
    ASSERT_NE(manager.getTrack(file), nullptr);

    tracks[0].title = "Renamed intro";
    // The new title has 8 more characters, 16 bytes in the database, so the file differs in size
    // as well as in content. No refreshiPods follows: getTrack has to notice the change by itself.
    writeDatabase(pod, database(tracks, samplePlayLists()));
    IpodTrack* t = manager.getTrack(file);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(toQt(t->getName()), "Renamed intro");
    // Still two lists and not four, so the second reading replaced the first.
    EXPECT_EQ(manager.getPlayLists(toJuce(pod)).size(), 2);
}

TEST_F(IPodDatabaseTest, DropsStringsLongerThan254Bytes)
{
    QList<TrackSpec> tracks = sampleTracks();
    // Strings take two bytes per character: 127 characters are 254 bytes and still fit, while 128
    // are 256 and are dropped.
    tracks[0].title = QString(127, 'a');
    tracks[1].title = QString(128, 'b');
    const QByteArray db = database(tracks, samplePlayLists());
    const QString pod = makeVolume("MyPod", &db);
    IPodManagerImp manager(roots());

    IpodTrack* kept = manager.getTrack(toJuce(pod + "/iPod_Control/Music/F01/ABCD.mp3"));
    IpodTrack* dropped = manager.getTrack(toJuce(pod + "/iPod_Control/Music/F02/EFGH.m4a"));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(kept->getName().length(), 127);
    // Just the overlong string is lost; the track itself stays and can be looked up.
    EXPECT_TRUE(dropped->getName().isEmpty());
    EXPECT_EQ(toQt(dropped->getArtist()), "Ann"); // the objects after it still read
}

TEST_F(IPodDatabaseTest, ExtractsTheVolumeOfAPath)
{
    const juce::String testRoot = Pellor::Utils::toJuceString(root);
    // The roots overlap on purpose: /media/dj lies inside /media, so one path can be below two
    // roots.
    IPodManagerImp manager(juce::StringArray {"/Volumes", "/media", "/media/dj", testRoot});
    struct Case
    {
        juce::String path, volume;
    };
    // The deepest matching root decides, and the volume is the folder right below it:
    // /media/dj/POD/... gives /media/dj/POD, where /media alone would give /media/dj. A path below
    // none of the roots gives /Volumes. The test creates none of these volumes, so the answer
    // comes from the path text.
    const Case cases[] = {
        {"/Volumes/MyPod/iPod_Control/Music/F01/ABCD.mp3", "/Volumes/MyPod"},
        {"/Volumes/MyPod", "/Volumes/MyPod"},
        {"/Users/x/a.mp3", "/Volumes"},
        {"/media/dj/POD/iPod_Control/Music/F01/A.mp3", "/media/dj/POD"},
        {"/media/POD/x.mp3", "/media/POD"},
        {testRoot + "/MyPod/iPod_Control/a.mp3", testRoot + "/MyPod"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.extractVolumeName(juce::File(c.path)).getFullPathName(), c.volume) << c.path;

    EXPECT_TRUE(IPodManagerImp::defaultVolumeRoots().contains("/Volumes"));
    EXPECT_TRUE(IPodManagerImp::defaultVolumeRoots().contains("/media"));
}

TEST(IPodMountTableTest, ReadsTheMountPointOfEachLine)
{
    // The mount point is the fifth field, and the fourth, "/sub" in the third line, must not be
    // mixed up with it. Special characters are three-digit octal escapes: \040 is a space, \134 a
    // backslash, \011 a tab, and \303\251 are the two UTF-8 bytes of one letter.
    const juce::String text = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                              "98 29 8:17 / /media/dj/My\\040Pod rw,nosuid shared:55 - vfat /dev/sdb1 rw\n"
                              "99 29 8:18 /sub /run/media/dj/a\\134b\\011c rw - ext4 /dev/sdc1 rw\n"
                              "100 29 8:19 / /mnt/\\303\\251t\\303\\251 rw - vfat /dev/sdd1 rw\n"
                              "short line\n"
                              "\n"
                              "101 29 8:20 / /mnt/odd\\04 rw - vfat /dev/sde1 rw";
    const juce::StringArray points = IPodManagerImp::mountPointsIn(text);
    // Seven lines give five points: the short line and the empty one are passed over, and the last
    // counts although no newline ends it. "\04" has two digits, so it is no escape and stays as
    // written.
    const juce::StringArray expected {"/proc", "/media/dj/My Pod", "/run/media/dj/a\\b\tc",
                                      juce::String::fromUTF8("/mnt/\u00e9t\u00e9"), "/mnt/odd\\04"};
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(IPodManagerImp::mountPointsIn({}).isEmpty());
}

TEST_F(IPodDatabaseTest, FindsIpodsMountedBelowARootThroughTheMountTable)
{
    const QByteArray db = database(sampleTracks(), samplePlayLists());
    const QString media = tmpPath() + "/media";
    const QString deep = media + "/dj/My Pod"; // two levels down: the folder scan does not look there
    // Has a database and a line in the table, but lies below no root, so it must not be listed.
    const QString outside = tmpPath() + "/elsewhere/Pod";
    for (const QString& volume : {deep, outside}) {
        ASSERT_TRUE(QDir().mkpath(volume + "/iPod_Control/iTunes"));
        writeDatabase(volume, db);
    }
    // A bare space would end the field, and the mount point would read as ".../dj/My".
    const QString escapedDeep = QString(deep).replace(" ", "\\040");
    const QString table = tmpPath() + "/mountinfo";
    QFile f(table);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The table also lists "/" and the media folder itself, as a real one may; neither of them is
    // to be taken for an iPod.
    f.write(("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
             "2 1 8:2 / "
             + media
             + " rw - ext4 /dev/sda2 rw\n"
               "3 1 8:17 / "
             + escapedDeep
             + " rw,nosuid - vfat /dev/sdb1 rw\n"
               "4 1 8:33 / "
             + outside + " rw - vfat /dev/sdc1 rw\n")
                .toUtf8());
    // Closing writes out Qt's buffer, so the manager finds the complete table.
    f.close();

    IPodManagerImp manager(juce::StringArray {toJuce(media).getFullPathName()}, toJuce(table).getFullPathName());
    ASSERT_EQ(manager.getIpods().size(), 1);
    EXPECT_EQ(manager.getIpods()[0]->getVolume(), toJuce(deep));
    EXPECT_FALSE(manager.isIpodVolume(toJuce(outside)));

    const juce::File file = toJuce(deep + "/iPod_Control/Music/F01/ABCD.mp3");
    // The mounted volume takes precedence here; going by the root alone would give the folder
    // "dj", as the end of this test shows.
    EXPECT_EQ(manager.extractVolumeName(file), toJuce(deep));
    EXPECT_TRUE(manager.isIpodFile(file));
    IpodTrack* t = manager.getTrack(file);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(toQt(t->getName()), "Intro");
    EXPECT_FALSE(manager.isIpodFile(toJuce(outside + "/iPod_Control/Music/F01/ABCD.mp3")));

    // Unmounted: the table no longer lists it and its database is gone.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    f.close();
    ASSERT_TRUE(QFile::remove(deep + "/iPod_Control/iTunes/iTunesDB"));
    manager.refreshiPods();
    EXPECT_TRUE(manager.getIpods().isEmpty());
    // With the mount gone, the volume is again the first folder below the root, although the path
    // asked about is the same.
    EXPECT_EQ(manager.extractVolumeName(file), toJuce(media + "/dj"));
}

TEST_F(IPodDatabaseTest, AMissingMountTableLeavesTheFolderScan)
{
    const QByteArray db = database(sampleTracks(), samplePlayLists());
    makeVolume("MyPod", &db);
    // A table that cannot be read is no error; volumes directly below a root are still found by
    // scanning the folders.
    IPodManagerImp manager(roots(), toJuce(tmpPath() + "/no-such-table").getFullPathName());
    EXPECT_EQ(manager.getIpods().size(), 1);
}

TEST(IpodAlbumTest, KeepsTracksInNumberOrderWithoutDuplicates)
{
    // The album keeps pointers to these tracks and files, as the address comparisons below show,
    // so they are declared before it and outlive it.
    IpodTrack t1, t2, t3, t2again, unnumbered;
    t1.setName("One");
    t1.setTrackNumber("1");
    t2.setName("Two");
    t2.setTrackNumber("2");
    t3.setName("Three");
    t3.setTrackNumber("3");
    t2again.setName("Two");
    t2again.setTrackNumber("2");
    unnumbered.setName("Loose");
    juce::File f1("/v/1"), f2("/v/2"), f3("/v/3");

    IpodAlbum album;
    // Added in the order 3, 1, 2 to show that the track number, and not the order of the calls,
    // decides the place.
    album.setTrack(&t3, &f3);
    album.setTrack(&t1, &f1);
    album.setTrack(&t2, &f2);
    // A different object with the same name, number and file as t2. It is left out, so duplicates
    // are recognised by content and not by address.
    album.setTrack(&t2again, &f2);
    // A track without a number goes to the end. Its file is already in the album, yet it is added,
    // so sharing a file does not make a duplicate.
    album.setTrack(&unnumbered, &f1);

    ASSERT_EQ(album.getTracks().size(), 4);
    EXPECT_EQ(album.getTracks()[0], &t1);
    EXPECT_EQ(album.getTracks()[1], &t2);
    EXPECT_EQ(album.getTracks()[2], &t3);
    EXPECT_EQ(album.getTracks()[3], &unnumbered);
    // The files are sorted along with the tracks, so equal indexes belong together.
    EXPECT_EQ(album.getFiles()[0], &f1);
    EXPECT_EQ(album.getFiles()[2], &f3);
}

// --- Damaged databases -----------------------------------------------------

TEST_F(IPodDatabaseTest, RefusesADatabaseThatDoesNotStartWithItsRootChunk)
{
    QByteArray db = database(sampleTracks(), samplePlayLists());
    // Overwrites the four-character name of the root chunk and leaves its sizes intact, so the
    // name is the one thing wrong.
    db.replace(0, 4, "xxxx");
    const QString pod = makeVolume("MyPod", &db);
    IPodManagerImp manager(roots());

    LogCapture log;
    EXPECT_EQ(manager.getTrack(toJuce(pod + "/iPod_Control/Music/F01/ABCD.mp3")), nullptr);
    // The number is the name that was expected, read as a little-endian integer: 1684170861 is
    // 0x6462686D, the bytes "mhbd".
    EXPECT_EQ(log.count("Couldn't read IpodDB chunk name for1684170861"), 1);
}

// One 32-bit field to overwrite in a good database, and the start of the message this must cause.
// Offset 8 is byte 8 of the first track chunk, and 1008 is byte 8 of that track's first string
// object.
struct Damage
{
    const char* what;
    int offset; // from the first track chunk; from 1000 on, from its first string object
    qint32 value;
    const char* logged;
};

// gtest finds this overload by the argument's type and prints the label in failures instead of the
// raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os)
{
    *os << d.what;
}

// Adds the parameter to the database fixture, so each case gets a scratch folder and volume of its
// own.
class IPodDamagedDatabaseTest : public IPodDatabaseTest, public ::testing::WithParamInterface<Damage>
{};

TEST_P(IPodDamagedDatabaseTest, LogsAndYieldsNothing)
{
    QByteArray db = database(sampleTracks(), samplePlayLists());
    const int firstTrack = db.indexOf("mhit");
    // The search starts at the track, so a string object standing earlier in the file cannot be
    // picked by mistake.
    const int firstObject = db.indexOf("mhod", firstTrack);
    const Damage& d = GetParam();
    const int at = (d.offset >= 1000 ? firstObject + d.offset - 1000 : firstTrack + d.offset);
    putInt(db, at, d.value);
    const QString pod = makeVolume("MyPod", &db);
    IPodManagerImp manager(roots());

    LogCapture log;
    EXPECT_EQ(manager.getTrack(toJuce(pod + "/iPod_Control/Music/F01/ABCD.mp3")), nullptr);
    // Exactly one message means that reading stops at the first bad chunk instead of reporting
    // errors that follow from it.
    EXPECT_EQ(log.count(d.logged), 1) << d.what;
    // The playlists themselves were not damaged, so their absence shows that a partly readable
    // database is dropped as a whole.
    EXPECT_TRUE(manager.getPlayLists(toJuce(pod)).isEmpty()) << d.what;
}

// The labels contain spaces, which gtest does not allow in test names, so the cases are named by
// index: case0, case1 and so on.
INSTANTIATE_TEST_SUITE_P(
    Chunks, IPodDamagedDatabaseTest,
    ::testing::Values(
        Damage {"track size beyond its list", 8, 0x7fffffff, "Couldn't read IpodDB chunk size for"},
        Damage {"track size below its header", 8, 20, "Couldn't read IpodDB chunk size for"},
        Damage {"track header too short for its fields", 4, 64, "Couldn't read IpodDB chunk header size for"},
        Damage {"track header size zero", 4, 0, "Couldn't read IpodDB chunk header size for"},
        Damage {"string object beyond its track", 1008, 100000, "Couldn't read IpodDB chunk size for"},
        Damage {"string object size negative", 1008, -8, "Couldn't read IpodDB chunk size for"},
        Damage {"string object header beyond its size", 1004, 60, "Couldn't read IpodDB chunk size for"},
        Damage {"more string objects than the track holds", 12, 50, "Couldn't read IpodDB chunk name for"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return "case" + std::to_string(info.index); });

TEST_F(IPodDatabaseTest, SurvivesEveryTruncationAndCorruption)
{
    const QByteArray db = database(sampleTracks(), samplePlayLists());
    const QString pod = makeVolume("MyPod", &db);
    const juce::File file = toJuce(pod + "/iPod_Control/Music/F01/ABCD.mp3");

    // Cut short anywhere: the root chunk announces more than there is.
    for (int length = 0; length < db.size(); length += 7) {
        // Starts with an empty file and stays shorter than the whole, so each round has to fail.
        // The step of 7 keeps the number of rounds down and cuts at odd places too.
        writeDatabase(pod, db.left(length));
        IPodManagerImp manager(roots());
        LogCapture log;
        EXPECT_EQ(manager.getTrack(file), nullptr) << length;
        // One message for each cut, including the empty file: a refusal is logged and not
        // repeated.
        EXPECT_EQ(log.messages().size(), 1) << length;
    }
    // Any single 32-bit field overwritten with extreme values: never a crash.
    for (int offset = 0; offset + 4 <= db.size(); offset += 3) {
        for (qint32 value : {qint32(0), qint32(-1), qint32(0x7fffffff)}) {
            // Each round starts from the intact bytes, so damage does not add up.
            QByteArray damaged = db;
            putInt(damaged, offset, value);
            writeDatabase(pod, damaged);
            // A new manager has no records from the round before, so the damaged file is really
            // read.
            IPodManagerImp manager(roots());
            LogCapture log;
            // The result is not checked, because some overwrites leave a readable database, for
            // example one in a plain value such as the bitrate. Getting through the loop is the
            // test.
            manager.getTrack(file);
        }
    }
}

} // namespace IPodDatabaseTest_cpp
