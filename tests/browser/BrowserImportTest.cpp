/*
 * Feeds playlist files to the browser controller's loadNamedPlaylist() and checks what comes out:
 * the playlist and its song order, its node in the location tree, the logged problems and the
 * request to look for missing files. ImportRig puts the input files on the rig's disk and reads
 * the result back through the playlist provider. It also swaps the message box of the
 * missing-files search for a recorder, so a test sees that a question was asked without a dialog.
 * The last two tests go full circle, importing a copy of a file the library wrote itself.
 */
#include "library/missing/MissingFilesSearch.h"
#include "tests/browser/support/ControllerRig.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace BrowserImportTest_cpp {

using browsertest::ControllerRig;

/** The browser with a folder on disk for playlist files and their songs. */
class ImportRig : public ControllerRig
{
public:
    ImportRig()
    {
        // Playlist files are read by the decoding system, which must exist before the browser.
        services = std::make_unique<tagtest::AudioServices>();
        build();
        // Needs the browser that build() made. The pointer stays null when the browser has no such
        // child, so tests that depend on the search assert it first.
        search = browser->findChild<MissingFilesSearch*>();
        if (search) {
            // The lambda keeps this and writes to asked, so the rig has to outlive the search.
            search->setBoxMaker([this](const QString&, const QString& title, const QString&,
                                       const QList<MessageBoxButton>&) -> QObject* {
                asked << title;
                return nullptr;
            });
        }
    }

    /** Writes a playlist file (or any file) below the rig's disk. */
    QString writeFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = disk.file(relative);
        QFile file(path);
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        // The QFile closes as it goes out of scope at the return, so the bytes are on disk before
        // an import reads them.
        file.write(bytes);
        return path;
    }

    /** A short WAV below the rig's disk. */
    QString song(const QString& relative)
    {
        const QString path = disk.file(relative);
        EXPECT_TRUE(tagtest::writeWav(path, std::vector<qint16>(441, 0), 1));
        // Only after writing: canonicalFilePath() is empty for a file that does not exist. It also
        // resolves symbolic links.
        return QFileInfo(path).canonicalFilePath();
    }

    /** The file paths of a playlist's songs in order; an invalid list when there is no such playlist. */
    std::optional<QStringList> playlist(const QString& path)
    {
        // The provider lists the folder it was last sent into, hence cd() before songs(). It is
        // left in that folder afterwards. No value means no such playlist, while an empty list
        // means a playlist without songs.
        IDataProvider* provider = browser->selectDataProvider(PLAYLISTS_DATA_PROVIDER_TYPE);
        const FolderPtr folder = provider->folder(path);
        if (!folder || !provider->cd(folder))
            return std::nullopt;
        QVector<SongPtr> songs;
        provider->songs(songs);
        QStringList paths;
        for (const SongPtr& song : songs)
            paths << song->path();
        return paths;
    }

    /** Whether the location tree shows the playlist below its root. */
    bool inTree(const QString& path)
    {
        // Looks at the direct children of the playlist root only, and compares full paths such as
        // "/PlayLists/Set".
        const QModelIndex top = model()->indexForProviderType(PLAYLISTS_DATA_PROVIDER_TYPE);
        for (int row = 0; row < model()->rowCount(top); ++row) {
            MediaItem* node = item(model()->index(row, 0, top));
            if (node && node->folder() && node->folder()->path() == path)
                return true;
        }
        return false;
    }

    // The browser belongs to the base class and would otherwise be destroyed after services and
    // asked, which it still needs.
    ~ImportRig() { browser.reset(); }
    ImportRig(const ImportRig&) = delete;
    ImportRig& operator=(const ImportRig&) = delete;

    std::unique_ptr<tagtest::AudioServices> services;
    // Not owned: it goes with the browser.
    MissingFilesSearch* search = nullptr;
    // Titles of the boxes the search wanted to show, in order.
    QStringList asked;
};

TEST(BrowserImport, APlaylistFileBecomesAPlaylistNamedAfterIt)
{
    ImportRig rig;
    ASSERT_TRUE(rig.search);
    const QString root = QFileInfo(rig.disk.root()).canonicalFilePath();
    const QString absolute = rig.song("elsewhere/abs.wav");
    const QString relative = rig.song("other/song.wav");
    // The returned path is not needed, but the file must exist or the search would be asked for
    // it.
    rig.song("lists/here.wav");

    struct Case
    {
        const char* file;
        QByteArray content;
        const char* playlist;
        QStringList songs;
    };
    // "Set.1.m3u" becomes "Set", so the name ends at the first dot. "../other/song.wav" is
    // resolved from the list's own folder, lists/, and gives other/song.wav. A list without the
    // #EXTM3U header is read too, and an empty one still makes a playlist.
    const Case cases[] = {
        {"lists/Set.1.m3u", "#EXTM3U\n#EXTINF:3,A - B\n../other/song.wav\n", "/PlayLists/Set", {relative}},
        {"lists/mix.m3u",
         absolute.toUtf8() + "\n../other/song.wav\nhere.wav\n",
         "/PlayLists/mix",
         {absolute, relative, root + "/lists/here.wav"}},
        {"lists/Empty.m3u", "", "/PlayLists/Empty", {}},
    };
    for (const Case& c : cases) {
        rig.browser->loadNamedPlaylist(rig.writeFile(c.file, c.content));
        EXPECT_EQ(rig.playlist(c.playlist), std::optional<QStringList>(c.songs)) << c.file;
        EXPECT_TRUE(rig.inTree(c.playlist)) << c.file;
    }
    // Every entry's file exists: nothing to search for.
    EXPECT_TRUE(rig.asked.isEmpty()) << qPrintable(rig.asked.join(", "));
}

TEST(BrowserImport, AFileNoReaderTakesMakesNoPlaylistAndOneLine)
{
    struct Case
    {
        const char* file;
        QByteArray content;
        const char* playlist;
    };
    // The first case has a good entry before its zero bytes, yet nothing of it may be imported.
    // The null QByteArray marks the file that is never written.
    const Case cases[] = {
        {"Broken.m3u", QByteArray("#EXTM3U\n/music/a.wav\n") + QByteArray(8, '\0') + "\n", "/PlayLists/Broken"},
        {"notes.txt", "/music/a.wav\n", "/PlayLists/notes"},
        {"Gone.m3u", QByteArray(), "/PlayLists/Gone"},
    };
    for (const Case& c : cases) {
        ImportRig rig;
        // The last case names a file that is not there.
        const QString path = c.content.isNull() ? rig.disk.path(c.file) : rig.writeFile(c.file, c.content);
        const QStringList before = rig.subFolders("/PlayLists/");
        // Starts after the rig is built, so only messages from the import count.
        librarytest::TypedLogCapture log;
        rig.browser->loadNamedPlaylist(path);
        EXPECT_EQ(rig.subFolders("/PlayLists/"), before) << c.file;
        EXPECT_FALSE(rig.playlist(c.playlist)) << c.file;
        QStringList lines;
        for (const QString& line : log.problems()) {
            if (line.contains("playlist not imported"))
                lines << line;
        }
        // ASSERT, since first() below must not be called on an empty list.
        ASSERT_EQ(lines.size(), 1) << c.file << qPrintable(log.problems().join("\n"));
        EXPECT_TRUE(lines.first().contains(path)) << qPrintable(lines.first());
    }
}

TEST(BrowserImport, NoFileChosenImportsNothing)
{
    ImportRig rig;
    const QStringList before = rig.subFolders("/PlayLists/");
    librarytest::TypedLogCapture log;
    // A null path is also what Qt's file dialog returns when it is cancelled.
    rig.browser->loadNamedPlaylist(QString());
    EXPECT_EQ(rig.subFolders("/PlayLists/"), before);
    EXPECT_TRUE(log.problems().isEmpty());
}

TEST(BrowserImport, AMissingEntryIsAddedAndHandedToTheSearch)
{
    ImportRig rig;
    ASSERT_TRUE(rig.search);
    const QString present = rig.song("music/here.wav");
    const QString gone = QFileInfo(rig.disk.root()).canonicalFilePath() + "/music/gone.wav";
    // The missing entry keeps its place as the second song, and the search asks once.
    rig.browser->loadNamedPlaylist(rig.writeFile("Gig.m3u", present.toUtf8() + "\n" + gone.toUtf8() + "\n"));
    EXPECT_EQ(rig.playlist("/PlayLists/Gig"), std::optional<QStringList>({present, gone}));
    EXPECT_EQ(rig.asked, QStringList {"Files not found"});
}

TEST(BrowserImport, APlaylistWrittenByTheLibraryImportsBackInOrder)
{
    ImportRig rig;
    // Deliberately not alphabetical, so a sorted result would fail.
    const QStringList files {rig.song("music/c.wav"), rig.song("music/a.wav"), rig.song("music/b.wav")};
    const FolderPtr written = rig.makeFolder("/PlayLists/Written");
    ASSERT_TRUE(written);
    IDataProvider* provider = rig.browser->selectDataProvider(PLAYLISTS_DATA_PROVIDER_TYPE);
    ASSERT_TRUE(provider->cd(written));
    QVector<SongPtr> songs;
    for (const QString& file : files)
        songs << SongPtr(new Song(FS_DATA_PROVIDER_TYPE, file));
    dynamic_cast<IDataStore*>(provider)->addSongs(songs);

    const QString folder =
        dynamic_cast<StringTranslator*>(rig.map->getProperty("/Engine/Locations/PlaylistPath")->translator())->string();
    QDir playlists(folder);
    const QStringList found = playlists.entryList({"Written.*"}, QDir::Files);
    ASSERT_EQ(found.size(), 1) << qPrintable(folder);
    // A new name makes the import create "Again" beside the existing "Written".
    const QString copy = rig.disk.path("Again.m3u");
    ASSERT_TRUE(QFile::copy(playlists.filePath(found.first()), copy));

    rig.browser->loadNamedPlaylist(copy);
    EXPECT_EQ(rig.playlist("/PlayLists/Again"), std::optional<QStringList>(files));
}

TEST(BrowserImport, AwkwardFileNamesSurviveTheLibrarysOwnWriteAndReadBack)
{
    ImportRig rig;
    // Legal file names that an M3U line cannot hold as they are.
    const QStringList files {rig.song("music/ends in a blank "), rig.song("music/ends in a tab\t"),
                             rig.song("music/100% sure.wav")};
    QByteArray source("#EXTM3U\n");
    for (const QString& file : files) {
        QByteArray url = file.toUtf8();
        // The percent sign goes first, or the "%20" made from a blank would turn into "%2520".
        // "100% sure.wav" becomes "100%25%20sure.wav".
        url.replace('%', "%25").replace(' ', "%20").replace('\t', "%09");
        source += "file://" + url + "\n";
    }
    rig.browser->loadNamedPlaylist(rig.writeFile("Odd.m3u", source));
    ASSERT_EQ(rig.playlist("/PlayLists/Odd"), std::optional<QStringList>(files));

    const QString folder =
        dynamic_cast<StringTranslator*>(rig.map->getProperty("/Engine/Locations/PlaylistPath")->translator())->string();
    const QString copy = rig.disk.path("OddAgain.m3u");
    ASSERT_TRUE(QFile::copy(QDir(folder).filePath("Odd.M3U"), copy));
    rig.browser->loadNamedPlaylist(copy);
    EXPECT_EQ(rig.playlist("/PlayLists/OddAgain"), std::optional<QStringList>(files));
}

} // namespace BrowserImportTest_cpp
