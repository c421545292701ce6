// Playlists on a real library database with their M3U files in the folders the real folder
// locations name: the session playlist of each start, the exact file layout, a failed write
// that leaves the old file, and removals and renames that move files only once the database
// took the change.
#include "controls/app/AppConstants.h"
#include "controls/app/LocationControl.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/providers/PlayListProvider.h"
#include "library/tags/TagReader.h"
#include "library/watch/PlaylistStateWatch.h"
#include "platform/fmod/M3uEntryReader.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/controls/support/FreshHome.h"
#include "tests/fuzz/targets/M3uRoundTripTarget.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PlayListProviderTest_cpp {

using namespace librarytest;
using namespace controls::location;

// Gives a marker text instead of an empty array when the file can't be opened, so a comparison
// tells an absent file from one that exists but is empty.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces whatever the file held. The QFile closes when the function returns, so the bytes have
// left its buffer before the caller's next step. A failed open ends only this helper, not the test
// that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Builds a song as the file system provider would name it: provider type plus plain path. Tags
// left out stay empty strings, which is what makes the writer fall back to the file name, and
// length is a text such as "3:45", not a number of seconds.
SongPtr fileSong(const QString& path, const QString& artist = QString(), const QString& title = QString(),
                 const QString& length = QString())
{
    SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
    song->setArtist(artist);
    song->setTitle(title);
    song->setLength(length);
    return song;
}

/** The entries the playlist reader finds in a file; "<damaged>" or "<missing>" when it finds none. */
QStringList entriesOf(const QString& path)
{
    // Existence is asked first because the reader's own failure could not tell a missing file from
    // an unreadable one. An empty result therefore means a readable playlist without entries, as
    // after the last song was removed.
    if (!QFile::exists(path))
        return {QStringLiteral("<missing>")};
    zem::fmod::M3uEntryReader reader;
    // The path goes to the reader as bytes in the encoding Qt uses for file names, while the
    // entries that come back are decoded as UTF-8.
    if (!reader.readFile(QFile::encodeName(path).toStdString()))
        return {QStringLiteral("<damaged>")};
    QStringList entries;
    for (const std::string& entry : reader.entries())
        entries.append(QString::fromStdString(entry));
    return entries;
}

// Member order matters, since members are destroyed in reverse. The home is set up before
// everything that uses it, and owner comes last, so the providers parented to it are deleted while
// the database, the watch and the state map they were given still exist.
class Playlists : public ::testing::Test
{
protected:
    // The locations are attached to the engine node, initialised and given their base path before
    // the two folders are read. Both are kept as copies: a test that changes a location still
    // knows the starting folder and can set it back.
    Playlists()
    {
        engine->addChildNode(locations.get());
        locations->initFirstStage();
        locations->setBasePath(account.home() + QStringLiteral("/opt/zorvane/bin"));
        playlistFolder = text(kPlaylistPath);
        deletedFolder = text(kDeletedPlaylistPath);
    }

    /** A provider as the browser makes its own: parented (so it opens a session playlist) and following the
        locations. */
    PlayListProvider* browserProvider()
    {
        // Each call stands for one more start of the program on the same database. The provider
        // belongs to owner, so callers use the bare pointer and don't delete it.
        auto* provider = new PlayListProvider(watch, map.get(), *rig.controller, owner.get());
        provider->connectPellor(map.get());
        return provider;
    }

    QString text(const char* name)
    {
        // A property whose translator holds no string yields an empty text here rather than a
        // crash; setLocation below treats the same case as a test failure.
        auto* string = dynamic_cast<StringTranslator*>(property(name)->translator());
        return string != nullptr ? string->string() : QString();
    }
    void setLocation(const char* name, const QString& value)
    {
        auto* string = dynamic_cast<StringTranslator*>(property(name)->translator());
        ASSERT_NE(string, nullptr) << name;
        string->setString(value);
    }
    // The temporary path string lives until the whole expression is evaluated, so the pointer from
    // c_str() stays valid during the lookup.
    Property* property(const char* name) { return map->getProperty(controls::locationPropertyPath(name).c_str()); }

    /** The session playlists in the database, in path order. */
    QStringList sessions()
    {
        // Finds sessions by the start of their name, so one that was renamed, for example to
        // Tonight, no longer counts. Path order puts the plain name before the same name with "
        // (001)" behind it.
        return sqlTexts("select path from Folders where path like '/PlayLists/Session%' order by path");
    }

    /** A playlist holding songs, made and filled while the browser's provider stands in it. */
    FolderPtr playlistWith(PlayListProvider* provider, const QString& name, SongsVector songs)
    {
        // The provider is left standing in the new playlist. A test that wants to give songs to
        // the root afterwards has to cd back to it first.
        const FolderPtr made = provider->addFolder(QStringLiteral("/PlayLists/") + name);
        EXPECT_TRUE(made) << qPrintable(name);
        provider->cd(made);
        provider->addSongs(songs);
        return made;
    }

    controlstest::FreshHome account;
    zem::refptr<StateMap> map {new StateMap(new TranslatorFactory, nullptr, true)};
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", map.get(), nullptr)};
    zem::refptr<LocationControl> locations {new LocationControl(engine.get(), nullptr, map.get())};
    LibraryDatabaseRig rig;
    QSharedPointer<PlaylistStateWatch> watch {new PlaylistStateWatch};
    QString playlistFolder;
    QString deletedFolder;
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
};

TEST_F(Playlists, EveryStartOpensASessionPlaylistOfItsOwnAndClonesOpenNone)
{
    // The date is taken before the first provider is made and compared again after the last. Over
    // midnight the two sessions would carry different dates and the numbered name would not
    // appear, so the test is skipped then.
    const QString day = QDate::currentDate().toString(QStringLiteral("MM-dd-yy"));
    PlayListProvider* first = browserProvider();
    SongsVector played {fileSong(QStringLiteral("/music/a.mp3"), QString(), QStringLiteral("A"))};
    first->addSongs(played);
    PlayListProvider* second = browserProvider();
    // The clone is owned by the test, not by owner. It is made before the sessions are counted, so
    // a session opened by cloning would show up as a third path.
    std::unique_ptr<IDataProvider> clone(second->clone());
    if (QDate::currentDate().toString(QStringLiteral("MM-dd-yy")) != day)
        GTEST_SKIP() << "the day changed while the test ran";

    // The first start gets the plain dated name. The second finds it taken and gets the same name
    // with " (001)", instead of sharing or replacing the first.
    const QString name = QStringLiteral("/PlayLists/Session Playlist ") + day;
    EXPECT_EQ(sessions(), QStringList({name, name + " (001)"}));
    // The first session is looked up through the second provider, so the song is seen as stored in
    // the database and not as something the first provider remembers.
    const FolderPtr firstSession = second->folder(name);
    ASSERT_TRUE(firstSession);
    EXPECT_EQ(rig.titlesIn(firstSession), QStringList({"A"})) << "the first start's playlist keeps its songs";
    EXPECT_TRUE(second->rootFolder()->hasChildren());
    EXPECT_EQ(first->rootFolder()->name(), QStringLiteral("Playlists"));
}

TEST_F(Playlists, SongsGivenToTheRootGoIntoTheSessionPlaylistAndItsFile)
{
    PlayListProvider* provider = browserProvider();
    ASSERT_EQ(sessions().size(), 1);
    // Cuts the 11 characters of "/PlayLists/" off the stored path. What is left is the playlist's
    // name, which is also the base name of its M3U file.
    const QString session = sessions().first().mid(int(QStringLiteral("/PlayLists/").size()));

    // A new provider stands at the root, not in the session it just opened. The rest of the test
    // depends on that.
    ASSERT_EQ(provider->pwd()->path(), QStringLiteral("/PlayLists/"));
    SongsVector played {fileSong(QStringLiteral("/music/a.mp3"), QStringLiteral("Artist"), QStringLiteral("One"))};
    provider->addSongs(played);
    // The song has no length, so the seconds are 0. Its artist and title are joined with " - ".
    EXPECT_EQ(contentsOf(playlistFolder + "/" + session + ".M3U"), "#EXTM3U\n#EXTINF:0,Artist - One\n/music/a.mp3\n");
    EXPECT_EQ(provider->pwd()->path(), QStringLiteral("/PlayLists/")) << "the root stays current";

    // One song at a time, as a deck starts playing it; the root never finds it, so no second row is made.
    EXPECT_TRUE(provider->addSong(QStringLiteral("/FileSystem//music/b.mp3")));
    // Given again through the root, the song still counts as accepted, although the session holds
    // it already and gets no second entry. With the cursor in the playlist itself the same repeat
    // returns a null song.
    EXPECT_TRUE(provider->addSong(QStringLiteral("/FileSystem//music/b.mp3")));
    EXPECT_EQ(contentsOf(playlistFolder + "/" + session + ".M3U"),
              "#EXTM3U\n#EXTINF:0,Artist - One\n/music/a.mp3\n#EXTINF:0,b\n/music/b.mp3\n");
}

TEST_F(Playlists, APlaylistIsWrittenAsExtendedM3UWithItsSongsInOrder)
{
    // The capture starts before the provider is made, so a problem logged while the session opens
    // would count too.
    TypedLogCapture log;
    PlayListProvider* provider = browserProvider();
    playlistWith(provider, QStringLiteral("Mix"),
                 {fileSong(QStringLiteral("/Users/me/Music/a.mp3"), QStringLiteral("Artist"), QStringLiteral("Title"),
                           QStringLiteral("3:45")),
                  fileSong(QStringLiteral("/Users/me/Music/b.wav"))});
    // "3:45" becomes 3 * 60 + 45 = 225 seconds. The second song has no tags, so its line shows 0
    // and the file name without its suffix.
    EXPECT_EQ(contentsOf(playlistFolder + "/Mix.M3U"),
              "#EXTM3U\n#EXTINF:225,Artist - Title\n/Users/me/Music/a.mp3\n#EXTINF:0,b\n/Users/me/Music/b.wav\n");
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

// Worked lengths: "12:05" is 12 * 60 + 5 = 725 and "1:02:03" is 3600 + 120 + 3 = 3723. An empty
// length, "75:30" and text that is no time all give 0. Without a title the file name is used, less
// its last suffix only, so c.d.flac shows as c.d; without an artist the " - " goes too.
TEST_F(Playlists, TheExtinfLineCarriesWholeSecondsAndTheBestNameThereIs)
{
    struct Case
    {
        const char* length;
        const char* artist;
        const char* title;
        const char* path;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"3:45", "Artist", "Title", "/m/a.mp3", "#EXTINF:225,Artist - Title"},
        {"12:05", "", "Title", "/m/b.mp3", "#EXTINF:725,Title"},
        {"1:02:03", "Artist", "", "/m/c.d.flac", "#EXTINF:3723,Artist - c.d"},
        {"", "", "", "/m/e", "#EXTINF:0,e"},
        {"75:30", "", "Long", "/m/f.mp3", "#EXTINF:0,Long"},
        {"n/a", "", "Odd", "/m/g.mp3", "#EXTINF:0,Odd"},
        {"Ünïcode", "Sigur Rós", "Hoppípolla", "/m/ü.mp3", "#EXTINF:0,Sigur Rós - Hoppípolla"},
    };
    PlayListProvider* provider = browserProvider();
    SongsVector songs;
    // The expected file is built beside the songs: the header, then two lines per song in the
    // order given, the information line before its path.
    QStringList expected {"#EXTM3U"};
    for (const Case& c : cases) {
        songs.append(fileSong(QString::fromUtf8(c.path), QString::fromUtf8(c.artist), QString::fromUtf8(c.title),
                              QString::fromUtf8(c.length)));
        expected << QString::fromUtf8(c.line) << QString::fromUtf8(c.path);
    }
    // m3uSave takes a name and a list and writes the file directly; no playlist called Lengths
    // exists in the database.
    ASSERT_TRUE(provider->m3uSave(QStringLiteral("Lengths"), songs));
    // join puts line feeds only between the lines, so one is added for the end of the last path.
    // Everything is compared as UTF-8, which covers the accented names and path.
    EXPECT_EQ(QString::fromUtf8(contentsOf(playlistFolder + "/Lengths.M3U")), expected.join('\n') + '\n');
}

TEST_F(Playlists, APlaylistFolderWithBackslashesAndNoClosingSlashIsUsedWithSlashes)
{
    const QString lists = account.home() + QStringLiteral("/lists");
    ASSERT_TRUE(QDir().mkpath(lists));
    PlayListProvider* provider = browserProvider();
    // The clone has to be taken before the location changes, or it would start out with the new
    // folder and the check on it below would show nothing.
    std::unique_ptr<IDataProvider> before(provider->clone());
    // The location gets a text with every slash turned round and none at the end. The file must
    // still land in the lists folder itself, as lists/Mix.M3U.
    setLocation(kPlaylistPath, QString(lists).replace('/', '\\'));

    playlistWith(provider, QStringLiteral("Mix"), {fileSong(QStringLiteral("/m/a.mp3"))});
    EXPECT_EQ(contentsOf(lists + "/Mix.M3U"), "#EXTM3U\n#EXTINF:0,a\n/m/a.mp3\n");

    // A clone keeps the folder it was made with; a disconnected provider no longer follows.
    auto* clone = dynamic_cast<PlayListProvider*>(before.get());
    ASSERT_NE(clone, nullptr);
    // An empty list is enough here: saving it still makes a file, and only the folder it lands in
    // matters.
    SongsVector none;
    EXPECT_TRUE(clone->m3uSave(QStringLiteral("FromClone"), none));
    EXPECT_TRUE(QFile::exists(playlistFolder + "/FromClone.M3U"));
    // The provider is disconnected before the location is set back. It therefore keeps the last
    // folder it followed, and After.M3U lands in lists and not in the starting folder.
    provider->disconnectPellor(map.get());
    setLocation(kPlaylistPath, playlistFolder);
    EXPECT_TRUE(provider->m3uSave(QStringLiteral("After"), none));
    EXPECT_TRUE(QFile::exists(lists + "/After.M3U"));
}

TEST_F(Playlists, AWriteThatFailsLeavesTheOldFile)
{
    PlayListProvider* provider = browserProvider();
    // One song makes a file of 29 bytes: 8 for the header, 12 for the information line and 9 for
    // the path. The fifty songs below need at least 45 bytes each, over 2000 in all, so the limit
    // of 256 stops that write part way.
    SongsVector few {fileSong(QStringLiteral("/m/a.mp3"))};
    ASSERT_TRUE(provider->m3uSave(QStringLiteral("Keep"), few));
    const QByteArray before = contentsOf(playlistFolder + "/Keep.M3U");

    SongsVector many;
    for (int n = 0; n < 50; ++n)
        many.append(fileSong(QStringLiteral("/m/song number %1.mp3").arg(n)));
    {
        testsupport::FileSizeLimit limit(256);
        // Without a working limit the large write would simply succeed, so the test stops here
        // rather than blame the provider.
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(provider->m3uSave(QStringLiteral("Keep"), many));
    }
    EXPECT_EQ(contentsOf(playlistFolder + "/Keep.M3U"), before);
    // The session playlist holds no song and has no file yet, so Keep.M3U is the one name
    // expected. A temporary file left by the failed write would appear beside it.
    EXPECT_EQ(QDir(playlistFolder).entryList(QDir::Files), QStringList({"Keep.M3U"})) << "no half-written file";
}

TEST_F(Playlists, RemovedPlaylistsFilesMoveToTheDeletedFolderButTheSessionPlaylistStays)
{
    PlayListProvider* provider = browserProvider();
    int refusals = 0;
    // Counts how often the watch announces a refused removal of the session, which should happen
    // once for the session and not for the root.
    QObject::connect(watch.data(), &PlaylistStateWatch::removingSessionPlaylist, [&] { ++refusals; });
    const FolderPtr mix = playlistWith(provider, QStringLiteral("Mix"), {fileSong(QStringLiteral("/m/a.mp3"))});
    const FolderPtr other = playlistWith(provider, QStringLiteral("Other"), {fileSong(QStringLiteral("/m/b.mp3"))});
    const FolderPtr session = provider->folder(sessions().first());
    ASSERT_TRUE(session);
    // Read before the removal, so that the moved file can be compared byte for byte with what
    // stood in the playlist folder.
    const QByteArray mixFile = contentsOf(playlistFolder + "/Mix.M3U");

    QVector<FolderPtr> removed;
    // The session, an ordinary playlist and the root are passed together. Two of them are passed
    // over, yet the call succeeds, so the second argument and not the result tells which playlists
    // are gone.
    EXPECT_TRUE(provider->removeFolders({session, mix, provider->rootFolder()}, removed));
    EXPECT_EQ(removed, QVector<FolderPtr>({mix}));
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(sessions().size(), 1);
    EXPECT_TRUE(provider->folder(QStringLiteral("/PlayLists/")));
    EXPECT_FALSE(provider->folder(QStringLiteral("/PlayLists/Mix")));
    EXPECT_FALSE(QFile::exists(playlistFolder + "/Mix.M3U"));
    EXPECT_EQ(contentsOf(deletedFolder + "/Mix.M3U"), mixFile);

    // With no folder for removed playlists their files stay.
    setLocation(kDeletedPlaylistPath, QString());
    // Emptied between the calls so that the next comparison sees the second removal alone.
    removed.clear();
    EXPECT_TRUE(provider->removeFolders({other}, removed));
    EXPECT_EQ(removed, QVector<FolderPtr>({other}));
    EXPECT_FALSE(provider->folder(QStringLiteral("/PlayLists/Other")));
    EXPECT_TRUE(QFile::exists(playlistFolder + "/Other.M3U"));
}

TEST_F(Playlists, AFileIsRenamedOnlyWithItsPlaylist)
{
    PlayListProvider* provider = browserProvider();
    const FolderPtr mix = playlistWith(provider, QStringLiteral("Mix"), {fileSong(QStringLiteral("/m/a.mp3"))});
    // Taken has no file yet: nothing would stop a file rename the database refused.
    ASSERT_TRUE(provider->addFolder(QStringLiteral("/PlayLists/Taken")));
    // Adding a playlist writes no file; one appears once songs are saved. This check guards the
    // later one, which needs Taken.M3U to be absent for the right reason.
    ASSERT_FALSE(QFile::exists(playlistFolder + "/Taken.M3U"));

    // The same folder object is used for the refused rename below, which therefore starts from
    // Renamed and not from Mix.
    EXPECT_TRUE(provider->renameFolder(mix, QStringLiteral("/PlayLists/Renamed")));
    EXPECT_FALSE(QFile::exists(playlistFolder + "/Mix.M3U"));
    EXPECT_EQ(contentsOf(playlistFolder + "/Renamed.M3U"), "#EXTM3U\n#EXTINF:0,a\n/m/a.mp3\n");

    // The database refuses a name in use: the file keeps the name of its playlist.
    EXPECT_FALSE(provider->renameFolder(mix, QStringLiteral("/PlayLists/Taken")));
    EXPECT_TRUE(QFile::exists(playlistFolder + "/Renamed.M3U"));
    EXPECT_FALSE(QFile::exists(playlistFolder + "/Taken.M3U"));

    // A renamed session playlist still takes the songs given to the root.
    EXPECT_TRUE(provider->renameFolder(provider->folder(sessions().first()), QStringLiteral("/PlayLists/Tonight")));
    // playlistWith left the cursor in the renamed Mix, so without this the song would go there.
    // The session had no songs and no file before its rename, so Tonight.M3U is first written by
    // the add that follows.
    provider->cd(provider->rootFolder());
    SongsVector played {fileSong(QStringLiteral("/m/c.mp3"))};
    provider->addSongs(played);
    EXPECT_EQ(contentsOf(playlistFolder + "/Tonight.M3U"), "#EXTM3U\n#EXTINF:0,c\n/m/c.mp3\n");
}

TEST_F(Playlists, ASongAlreadyInThePlaylistIsNotAddedAndTheFileIsNotRewritten)
{
    PlayListProvider* provider = browserProvider();
    const FolderPtr mix = playlistWith(provider, QStringLiteral("Mix"), {});
    provider->cd(mix);
    const SongPtr added = provider->addSong(QStringLiteral("/FileSystem//m/a.mp3"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->fullPath(), QStringLiteral("/FileSystem//m/a.mp3"));
    // The text serves as a marker: any rewrite of the playlist would replace it, even one that
    // produced the same entries as before. Other tests here use it the same way.
    writeFile(playlistFolder + "/Mix.M3U", "edited by hand");
    // With the cursor in the playlist a song already there yields a null song, which is how a
    // caller learns that nothing was added.
    EXPECT_FALSE(provider->addSong(QStringLiteral("/FileSystem//m/a.mp3")));
    EXPECT_EQ(contentsOf(playlistFolder + "/Mix.M3U"), "edited by hand");
}

TEST_F(Playlists, SongsLeaveAPlaylistAndAnEmptySessionPlaylistGoesAtExit)
{
    PlayListProvider* provider = browserProvider();
    const FolderPtr mix = playlistWith(provider, QStringLiteral("Mix"),
                                       {fileSong(QStringLiteral("/m/a.mp3"), QString(), QStringLiteral("A")),
                                        fileSong(QStringLiteral("/m/b.mp3"), QString(), QStringLiteral("B"))});
    SongsVector listed;
    ASSERT_TRUE(provider->songs(listed));
    ASSERT_EQ(listed.size(), 2);
    // The song to remove comes from the list just read, in playlist order, so the first one is A
    // and B has to remain.
    EXPECT_TRUE(provider->removeSongs({listed.first()}));
    EXPECT_EQ(rig.titlesIn(mix), QStringList({"B"}));

    // A session that holds a song stays; an empty one goes, and stays current.
    provider->cd(provider->rootFolder());
    SongsVector played {fileSong(QStringLiteral("/m/c.mp3"))};
    provider->addSongs(played);
    provider->deleteEmptySession();
    EXPECT_EQ(sessions().size(), 1);

    // A second start opens its own empty session. Its provider deletes only that one: the earlier
    // session holds a song and stays, which brings the count from two back to one.
    PlayListProvider* next = browserProvider();
    ASSERT_EQ(sessions().size(), 2);
    next->cd(mix);
    next->deleteEmptySession();
    EXPECT_EQ(sessions().size(), 1);
    ASSERT_TRUE(next->pwd());
    EXPECT_EQ(next->pwd()->path(), mix->path()) << "the cursor stays where it was";
}

TEST_F(Playlists, TheFileReadsBackAsThePlaylistAfterEveryStep)
{
    PlayListProvider* provider = browserProvider();
    const FolderPtr set = playlistWith(provider, QStringLiteral("Set"), {});
    provider->cd(set);
    // Reads the playlist anew on every call, so a step works with the songs as stored at that
    // moment and not with objects from before an earlier step.
    auto song = [&](const char* name) {
        SongsVector all;
        provider->songs(all);
        for (const SongPtr& each : all)
            if (each->path() == QStringLiteral("/m/%1.mp3").arg(QLatin1String(name)))
                return each;
        ADD_FAILURE() << name << " is not in the playlist";
        return SongPtr(new Song(QStringLiteral("/FileSystem//none")));
    };
    struct Step
    {
        const char* label;
        std::function<void()> act;
        const char* file;
        QStringList entries;
    };
    // The steps build on each other and can't be reordered or run alone. reorderSong takes the
    // anchor first and the moved song second: with a, c, d stored, anchor a and moved d give d, a,
    // c; then anchor c and moved a, placed after, give d, c, a.
    const std::vector<Step> steps = {
        {"add three",
         [&] {
             SongsVector three {fileSong("/m/a.mp3"), fileSong("/m/b.mp3"), fileSong("/m/c.mp3")};
             provider->addSongs(three);
         },
         "Set",
         {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
        {"add one",
         [&] { EXPECT_TRUE(provider->addSong(QStringLiteral("/FileSystem//m/d.mp3"))); },
         "Set",
         {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3"}},
        {"remove one",
         [&] { EXPECT_TRUE(provider->removeSongs({song("b")})); },
         "Set",
         {"/m/a.mp3", "/m/c.mp3", "/m/d.mp3"}},
        {"move the last to the front",
         [&] { EXPECT_TRUE(provider->reorderSong(song("a"), song("d"), false)); },
         "Set",
         {"/m/d.mp3", "/m/a.mp3", "/m/c.mp3"}},
        {"move one behind the last",
         [&] { EXPECT_TRUE(provider->reorderSong(song("c"), song("a"), true)); },
         "Set",
         {"/m/d.mp3", "/m/c.mp3", "/m/a.mp3"}},
        {"rename",
         [&] { EXPECT_TRUE(provider->renameFolder(set, QStringLiteral("/PlayLists/Gig"))); },
         "Gig",
         {"/m/d.mp3", "/m/c.mp3", "/m/a.mp3"}},
        {"remove all",
         [&] {
             EXPECT_TRUE(provider->removeSongs({song("d"), song("c"), song("a")}));
         },
         "Gig",
         {}},
        {"add after emptying",
         [&] { EXPECT_TRUE(provider->addSong(QStringLiteral("/FileSystem//m/e.mp3"))); },
         "Gig",
         {"/m/e.mp3"}},
    };
    // After each step the same expected list is held against the database and against the file, so
    // a change that reached only one of them fails at the step that caused it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.act();
        SongsVector stored;
        ASSERT_TRUE(provider->songs(stored));
        QStringList playlist;
        for (const SongPtr& each : stored)
            playlist << each->path();
        EXPECT_EQ(playlist, step.entries) << "the database";
        EXPECT_EQ(entriesOf(playlistFolder + "/" + step.file + ".M3U"), step.entries) << "the file";
    }
    // The rename in the middle of the steps must have moved the file, not written a second one
    // under the new name.
    EXPECT_FALSE(QFile::exists(playlistFolder + "/Set.M3U"));

    QVector<FolderPtr> removed;
    // The provider is still standing in Gig when it is removed. The file in the deleted folder
    // keeps the entry from the last step.
    EXPECT_TRUE(provider->removeFolders({provider->folder(QStringLiteral("/PlayLists/Gig"))}, removed));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_FALSE(QFile::exists(playlistFolder + "/Gig.M3U"));
    EXPECT_EQ(entriesOf(deletedFolder + "/Gig.M3U"), QStringList({"/m/e.mp3"}));
}

TEST_F(Playlists, AMovedSongLandsAtOrDirectlyAfterItsAnchorInTheDatabaseAndTheFile)
{
    // after: the song lands directly after the anchor; otherwise it takes the anchor's place,
    // which is just before it moving up and just after it moving down (the drop of a row).
    struct Move
    {
        const char* label;
        const char* moved;
        const char* anchor;
        bool after;
        QStringList order;
        // When set, this song is taken out before the move, so the remaining ones no longer follow
        // each other without a gap: without b, song c comes directly after a.
        const char* removedFirst;
    };
    // Starting from a, b, c, d, e, moving d to b's place puts it before b, while moving b to d's
    // place puts it behind d, because b leaves from above. With after set, the direction makes no
    // difference.
    const std::vector<Move> moves = {
        {"up, to the anchor's place", "d", "b", false, {"a", "d", "b", "c", "e"}, nullptr},
        {"up, after the anchor", "d", "a", true, {"a", "d", "b", "c", "e"}, nullptr},
        {"down, to the anchor's place", "b", "d", false, {"a", "c", "d", "b", "e"}, nullptr},
        {"down, after the anchor", "b", "d", true, {"a", "c", "d", "b", "e"}, nullptr},
        {"down, after the next one", "a", "b", true, {"b", "a", "c", "d", "e"}, nullptr},
        {"down, after the anchor across a gap", "a", "c", true, {"c", "a", "d", "e"}, "b"},
        {"up, after the anchor across a gap", "e", "a", true, {"a", "e", "c", "d"}, "b"},
        {"to the first place", "d", "a", false, {"d", "a", "b", "c", "e"}, nullptr},
        {"after the last", "b", "e", true, {"a", "c", "d", "e", "b"}, nullptr},
        {"to the last place", "a", "e", false, {"b", "c", "d", "e", "a"}, nullptr},
        {"after the one it follows already", "c", "b", true, {"a", "b", "c", "d", "e"}, nullptr},
    };
    PlayListProvider* provider = browserProvider();
    int made = 0;
    for (const Move& move : moves) {
        SCOPED_TRACE(move.label);
        // Every case gets a new playlist, Moves 1, Moves 2 and so on, so no order is carried over
        // from the case before.
        const QString name = QStringLiteral("Moves %1").arg(++made);
        SongsVector five;
        for (const char* letter : {"a", "b", "c", "d", "e"})
            five.append(fileSong(QStringLiteral("/m/%1.mp3").arg(QLatin1String(letter))));
        const FolderPtr playlist = playlistWith(provider, name, five);
        ASSERT_TRUE(playlist);
        // Asks the database again each time it is called; the order checked after the move is thus
        // the stored one and not a list held from before.
        const auto stored = [&] {
            SongsVector all;
            EXPECT_TRUE(provider->songs(all));
            return all;
        };
        const auto song = [&](const char* letter) {
            for (const SongPtr& each : stored())
                if (each->path() == QStringLiteral("/m/%1.mp3").arg(QLatin1String(letter)))
                    return each;
            ADD_FAILURE() << letter << " is not in the playlist";
            return SongPtr();
        };
        if (move.removedFirst) {
            ASSERT_TRUE(provider->removeSongs({song(move.removedFirst)}));
        }

        // The anchor is the first argument and the song that moves the second. Swapping them would
        // still succeed for many rows but give another order.
        ASSERT_TRUE(provider->reorderSong(song(move.anchor), song(move.moved), move.after));

        QStringList expected;
        for (const QString& letter : move.order)
            expected << QStringLiteral("/m/%1.mp3").arg(letter);
        QStringList database;
        for (const SongPtr& each : stored())
            database << each->path();
        EXPECT_EQ(database, expected) << "the database";
        EXPECT_EQ(entriesOf(playlistFolder + "/" + name + ".M3U"), expected) << "the file";
    }
}

TEST_F(Playlists, OnlyACommittedChangeWritesTheFile)
{
    PlayListProvider* provider = browserProvider();
    const QString session = sessions().first().mid(int(QStringLiteral("/PlayLists/").size()));
    SongsVector first {fileSong(QStringLiteral("/m/a.mp3"))};
    provider->addSongs(first);
    const QString file = playlistFolder + "/" + session + ".M3U";
    // The file was just written by the add above. From here on the marker must survive every call
    // in the test that changes nothing in the database.
    writeFile(file, "edited by hand");

    // The song is in the session already: given again through the root it changes nothing.
    EXPECT_TRUE(provider->addSong(QStringLiteral("/FileSystem//m/a.mp3")));
    // The same song as a new object with the same path: it is the path that makes it a duplicate,
    // not the object.
    SongsVector again {fileSong(QStringLiteral("/m/a.mp3"))};
    provider->addSongs(again);
    EXPECT_EQ(contentsOf(file), "edited by hand");

    // The database refuses every new placement: the adds fail and the file stays as it was.
    sqlColumn(QStringLiteral("create trigger refuse before insert on Relations begin select raise(abort, 'refused'); "
                             "end"));
    // Both ways of adding, one song by path and a list of songs, are tried while the trigger
    // aborts the insert. Their results are not looked at; the untouched file is the proof.
    provider->addSong(QStringLiteral("/FileSystem//m/b.mp3"));
    SongsVector more {fileSong(QStringLiteral("/m/c.mp3"))};
    provider->addSongs(more);
    EXPECT_EQ(contentsOf(file), "edited by hand");
    sqlColumn(QStringLiteral("drop trigger refuse"));

    // Moving a song onto itself is no change either.
    provider->cd(provider->folder(sessions().first()));
    // One held song also shows that neither refused add left a row behind.
    SongsVector held;
    ASSERT_TRUE(provider->songs(held));
    ASSERT_EQ(held.size(), 1);
    // Anchor and moved song are the same object. The call reports success, yet there is nothing to
    // save.
    EXPECT_TRUE(provider->reorderSong(held.first(), held.first(), true));
    EXPECT_EQ(contentsOf(file), "edited by hand");
}

TEST_F(Playlists, TitlesFoldAndPathsReadBackExactlyOrAreLeftOutWithALoggedLine)
{
    struct Case
    {
        const char* label;
        QString path;
        QString artist;
        QString title;
        bool written;
    };
    // Tags may be altered to fit one line, but a path has to read back exactly. A path holding a
    // line feed or carriage return can't be one line of the file, so those two songs are left out.
    // The NUL title is built with its length given, since the text would otherwise end at the NUL.
    const std::vector<Case> cases = {
        {"line breaks in tags", "/m/a.mp3", "Art\r\nist", "One\nTwo\rThree", true},
        {"a title that looks like an entry", "/m/b.mp3", QString(), "x\n/m/evil.mp3\n#EXTINF:1,y", true},
        {"a blank at the end", "/m/trailing ", QString(), QString(), true},
        {"a tab at the end", "/m/tab\t", QString(), QString(), true},
        {"blanks and a percent sign", "/m/100% sure .mp3", QString(), QString(), true},
        {"a leading blank in a name", "/m/ lead.mp3", QString(), QString(), true},
        {"a file name with a line feed", "/m/line\nbreak.mp3", QString(), QString(), false},
        {"a file name with a carriage return", "/m/cr\rx.mp3", QString(), QString(), false},
        {"a title with a NUL", "/m/c.mp3", QString(), QString::fromUtf8("n\0ul", 4), true},
        {"a title longer than a line", "/m/d.mp3", QString(), QString(5000, QChar(0xE9)), true},
    };
    SongsVector songs;
    QStringList expected;
    int left = 0;
    for (const Case& c : cases) {
        songs.append(fileSong(c.path, c.artist, c.title));
        if (c.written)
            expected << c.path;
        else
            ++left;
    }

    TypedLogCapture log;
    PlayListProvider* provider = browserProvider();
    // Saving succeeds even though two songs are left out; the log is what tells about them, with
    // one line for each.
    ASSERT_TRUE(provider->m3uSave(QStringLiteral("Odd"), songs));
    const QString file = playlistFolder + "/Odd.M3U";
    EXPECT_EQ(entriesOf(file), expected);
    EXPECT_EQ(log.problems().size(), left) << qPrintable(log.problems().join('\n'));
    const QList<QByteArray> lines = contentsOf(file).split('\n');
    ASSERT_GE(lines.size(), 3);
    // A carriage return and line feed together become one blank, and a single one of either also
    // becomes a blank: "Art\r\nist" gives "Art ist".
    EXPECT_EQ(lines.at(1), "#EXTINF:0,Art ist - One Two Three");

    // The tag reader's export folds and writes paths the same way, in UTF-8 whatever the locale.
    for (SongPtr& song : songs)
        song = SongPtr(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), song->path()));
    QStringList expectedFull;
    // The export writes the provider type in front of each path, unlike the playlist files, so the
    // expected entries get it too. The two paths with line breaks are missing here as well.
    for (const QString& path : qAsConst(expected))
        expectedFull << QLatin1String(FS_DATA_PROVIDER_TYPE) + path;
    songs.first()->setTitle(QStringLiteral("x\n/m/evil.mp3"));
    songs.first()->setArtist(QString::fromUtf8("R\xC3\xB3s"));
    TagReader reader(map, {});
    const QString exported = account.home() + QStringLiteral("/export.m3u");
    ASSERT_TRUE(reader.toM3u(exported, songs));
    EXPECT_EQ(entriesOf(exported), expectedFull);
    // In the export the first song's information line is the third line, not the second as in the
    // playlist file, and its length field is empty instead of 0.
    EXPECT_EQ(contentsOf(exported).split('\n').at(2),
              QString::fromUtf8("#EXTINF:,R\xC3\xB3s - x /m/evil.mp3").toUtf8());
}

TEST_F(Playlists, APlaylistNameHoldingASlashIsRefused)
{
    TypedLogCapture log;
    PlayListProvider* provider = browserProvider();
    const FolderPtr mix = playlistWith(provider, QStringLiteral("Mix"), {fileSong(QStringLiteral("/m/a.mp3"))});
    // Taken as a path, the new name would put a playlist DC below one called AC. The rename is
    // refused as a whole: the playlist, its file and their old name stay.
    EXPECT_FALSE(provider->renameFolder(mix, QStringLiteral("/PlayLists/AC/DC")));
    EXPECT_TRUE(provider->folder(QStringLiteral("/PlayLists/Mix")));
    EXPECT_FALSE(provider->folder(QStringLiteral("/PlayLists/AC/DC")));
    EXPECT_EQ(entriesOf(playlistFolder + "/Mix.M3U"), QStringList({"/m/a.mp3"}));
    // DC.M3U is the file that would appear if only the part after the last slash were used as the
    // name.
    EXPECT_FALSE(QFile::exists(playlistFolder + "/DC.M3U"));
    EXPECT_EQ(log.problems().size(), 1) << qPrintable(log.problems().join('\n'));
}

TEST_F(Playlists, AFileThatCannotFollowItsPlaylistIsReported)
{
    PlayListProvider* provider = browserProvider();
    QStringList reported;
    // Notes each report as the file's old name and the full path it should have had. The lambda
    // refers to a local list while the watch belongs to the fixture, so the connection is cut at
    // the end of the test.
    QMetaObject::Connection noted = QObject::connect(
        watch.data(), &PlaylistStateWatch::playlistFileNotMoved,
        [&](const QString& from, const QString& to) { reported << QFileInfo(from).fileName() + " -> " + to; });
    const FolderPtr mix = playlistWith(provider, QStringLiteral("Mix"), {fileSong(QStringLiteral("/m/a.mp3"))});

    // Something else has the new name: the rename is undone and reported.
    ASSERT_TRUE(QDir().mkpath(playlistFolder + "/Busy.M3U"));
    // A directory called Busy.M3U blocks the file name, while the database has no objection to a
    // playlist Busy. The rename must therefore be taken back there after the file could not
    // follow.
    EXPECT_FALSE(provider->renameFolder(mix, QStringLiteral("/PlayLists/Busy")));
    EXPECT_TRUE(provider->folder(QStringLiteral("/PlayLists/Mix")));
    EXPECT_FALSE(provider->folder(QStringLiteral("/PlayLists/Busy")));
    // The folder object the caller holds must have its old path again as well, since the removal
    // below goes on using it.
    EXPECT_EQ(mix->path(), QStringLiteral("/PlayLists/Mix"));
    EXPECT_EQ(entriesOf(playlistFolder + "/Mix.M3U"), QStringList({"/m/a.mp3"}));
    EXPECT_EQ(reported, QStringList({"Mix.M3U -> " + playlistFolder + "/Busy.M3U"}));

    // A removed playlist's file cannot reach the folder of removed playlists: reported, left in place.
    reported.clear();
    const QString nowhere = account.home() + QStringLiteral("/no/such/folder");
    setLocation(kDeletedPlaylistPath, nowhere);
    QVector<FolderPtr> removed;
    // Unlike the rename, a removal is not undone when the file can't move: the call succeeds, the
    // playlist counts as removed, and only the file stays behind.
    EXPECT_TRUE(provider->removeFolders({mix}, removed));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_TRUE(QFile::exists(playlistFolder + "/Mix.M3U"));
    EXPECT_EQ(reported, QStringList({"Mix.M3U -> " + nowhere + "/Mix.M3U"}));

    // An older file of the same name in the folder of removed playlists stays beside the new one.
    setLocation(kDeletedPlaylistPath, deletedFolder);
    writeFile(deletedFolder + "/Other.M3U", "older");
    const FolderPtr other = playlistWith(provider, QStringLiteral("Other"), {fileSong(QStringLiteral("/m/b.mp3"))});
    reported.clear();
    removed.clear();
    EXPECT_TRUE(provider->removeFolders({other}, removed));
    EXPECT_EQ(contentsOf(deletedFolder + "/Other.M3U"), "older");
    // The name is taken in that folder, so the newer file gets " (1)" before its suffix. That
    // counts as having moved, and nothing is reported.
    EXPECT_EQ(entriesOf(deletedFolder + "/Other (1).M3U"), QStringList({"/m/b.mp3"}));
    EXPECT_TRUE(reported.isEmpty()) << qPrintable(reported.join('\n'));
    QObject::disconnect(noted);
}

TEST_F(Playlists, DeletingTheEmptySessionKeepsTheCursor)
{
    PlayListProvider* provider = browserProvider();
    const FolderPtr mix = playlistWith(provider, QStringLiteral("Mix"), {fileSong(QStringLiteral("/m/a.mp3"))});
    provider->cd(mix);
    // The songs went into Mix, so the session is still empty and is deleted although the provider
    // is standing elsewhere.
    provider->deleteEmptySession();
    EXPECT_TRUE(sessions().isEmpty());
    ASSERT_TRUE(provider->pwd());
    EXPECT_EQ(provider->pwd()->path(), QStringLiteral("/PlayLists/Mix"));

    // Standing in the session, the cursor goes to the root instead of a playlist that is gone.
    PlayListProvider* next = browserProvider();
    // The first session is gone by now, so the only one listed is the one this second provider
    // just opened.
    ASSERT_EQ(sessions().size(), 1);
    next->cd(next->folder(sessions().first()));
    next->deleteEmptySession();
    EXPECT_TRUE(sessions().isEmpty());
    ASSERT_TRUE(next->pwd());
    EXPECT_EQ(next->pwd()->path(), QStringLiteral("/PlayLists/"));
}

// Runs the fuzz target over the inputs saved for it, as an ordinary test. The extra input at the
// end has "%20" before its line feed, which must come back as a real blank at the end of the path
// and not be trimmed.
TEST(M3uRoundTripFuzzTarget, SavedInputsReadBackAsTheyWereWritten)
{
    ZORVANE_SAVED_INPUTS(inputs, "m3u_round_trip")
    for (const auto& input : inputs) {
        // Names the saved input in a failure message, which would otherwise not show which one of
        // the loop's inputs it came from.
        SCOPED_TRACE(qPrintable(input.first));
        fuzztargets::runM3uRoundTrip(input.second);
    }
    // An imported URL whose path ends in a blank reads back with its blank.
    EXPECT_EQ(fuzztargets::runM3uRoundTrip(QByteArray(1, '\0') + "file:///music/end%20\n"),
              QStringList({"/music/end "}));
}

} // namespace PlayListProviderTest_cpp
