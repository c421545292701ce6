// A spider adding a directory tree to the "/Database/" root: one database folder per
// directory with music files, one song per file with its tags, the adding progress in
// the browser's properties, cancelling (a directory is stored whole or not at all),
// adding a directory again, and files no reader opens or whose headers lie, on real files
// and a real library database.
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"
#include "tests/common/DamagedAudioFiles.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>

#include <fileref.h>
#include <tag.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace DataSpiderAddFolderTest_cpp {

using testsupport::processEventsUntil;

class AddFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        music = librarytest::makeLibraryFolder();
        // tree/            two songs and a text file
        // tree/a/          three songs, one tagged
        // tree/a/b/        one song and an audio CD track, which is passed over
        // tree/empty/      nothing of its own
        // tree/empty/deeper/ two songs
        addSongs(QStringLiteral("tree"), 2);
        addSongs(QStringLiteral("tree/a"), 3);
        addSongs(QStringLiteral("tree/a/b"), 1);
        addSongs(QStringLiteral("tree/empty/deeper"), 2);
        QFile text(path(QStringLiteral("tree/notes.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        QFile cd(path(QStringLiteral("tree/a/b/Track 01.cda")));
        ASSERT_TRUE(cd.open(QIODevice::WriteOnly));
        TagLib::FileRef tagged(QFile::encodeName(path(QStringLiteral("tree/a/song0.wav"))).constData(), false);
        ASSERT_FALSE(tagged.isNull());
        tagged.tag()->setArtist("Tagged Artist");
        tagged.tag()->setTitle("Tagged Title");
        ASSERT_TRUE(tagged.save());

        provider = QSharedPointer<IDataProvider>(new DBDataProvider(*rig.controller));
        spider = std::make_unique<DataSpider>(node.map.get(), spidertest::audioFilters(), *rig.controller);
        // Direct: recorded on the spider's thread under a lock the sanitizer sees.
        QObject::connect(
            spider.get(), &DataSpider::finishedQueue, spider.get(), [this] { ++finished; }, Qt::DirectConnection);
        QObject::connect(
            spider.get(), &DataSpider::addingFolder, spider.get(),
            [this](bool adding) {
                std::lock_guard<std::mutex> locker(lock);
                reports << adding;
            },
            Qt::DirectConnection);
    }
    void TearDown() override { spider.reset(); }

    QString path(const QString& relative) const { return QDir(music->path()).filePath(relative); }
    void addSongs(const QString& dir, int count)
    {
        QDir().mkpath(path(dir));
        for (int n = 0; n < count; ++n)
            ASSERT_TRUE(spidertest::writeWav(QDir(path(dir)).filePath(QStringLiteral("song%1.wav").arg(n)), 1000));
    }
    /** The songs of the database folder of a directory; -1 when it has no folder. */
    int songsOf(const QString& relative)
    {
        DBDataProvider reader(*rig.controller);
        const FolderPtr folder = reader.folder(QLatin1String(DB_DATA_PROVIDER_TYPE) + path(relative));
        if (!folder)
            return -1;
        EXPECT_TRUE(reader.cd(folder));
        return reader.songsCount();
    }
    SongsVector songsIn(const QString& relative)
    {
        DBDataProvider reader(*rig.controller);
        SongsVector songs;
        const FolderPtr folder = reader.folder(QLatin1String(DB_DATA_PROVIDER_TYPE) + path(relative));
        if (folder && reader.cd(folder))
            reader.songs(songs);
        return songs;
    }
    int songsOfRoot()
    {
        DBDataProvider reader(*rig.controller);
        EXPECT_TRUE(reader.cd(reader.rootFolder()));
        return reader.songsCount();
    }
    bool waitFinished(int count = 1)
    {
        return processEventsUntil([&] { return finished.load() >= count; });
    }
    static bool setModified(const QString& file, const QDateTime& time)
    {
        QFile opened(file);
        return opened.open(QIODevice::ReadWrite) && opened.setFileTime(time, QFileDevice::FileModificationTime);
    }
    static bool retitle(const QString& file, const char* title)
    {
        TagLib::FileRef tagged(QFile::encodeName(file).constData(), false);
        if (tagged.isNull())
            return false;
        tagged.tag()->setTitle(title);
        return tagged.save();
    }
    /** The title and the row time of the stored song of file. */
    static QStringList rowOf(const QString& file)
    {
        return librarytest::sqlTexts(
            QStringLiteral("select title || ' @ ' || timestamp from Songs where path = '%1'").arg(file));
    }
    QVector<bool> addingReports()
    {
        std::lock_guard<std::mutex> locker(lock);
        return reports;
    }

    spidertest::AudioServices services;
    librarytest::LibraryDatabaseRig rig;
    spidertest::BrowserNode node;
    std::unique_ptr<QTemporaryDir> music;
    QSharedPointer<IDataProvider> provider;
    std::unique_ptr<DataSpider> spider;
    std::atomic<int> finished {0};
    std::mutex lock;
    QVector<bool> reports;
};

TEST_F(AddFolderTest, MakesAFolderPerDirectoryWithFilesAndASongPerFile)
{
    spidertest::PropertyRecorder visible(node.property("BrowserAddingProgressVisible"));
    spidertest::PropertyRecorder progress(node.property("BrowserAddingProgress"));
    spidertest::PropertyRecorder info(node.property("BrowserAddingProgressInfo"));
    // The second directory waits past the display interval, so the bar shows a part done.
    int folders = 0;
    QObject::connect(
        spider.get(), &DataSpider::updateFoldersTree, spider.get(),
        [&folders](FolderPtr) {
            if (++folders == 2)
                QThread::msleep(250);
        },
        Qt::DirectConnection);

    spider->startThread(5);
    spider->addFolder(provider, provider->rootFolder(), path(QStringLiteral("tree")), true);
    ASSERT_TRUE(waitFinished());

    EXPECT_EQ(songsOf(QStringLiteral("tree")), 2);
    EXPECT_EQ(songsOf(QStringLiteral("tree/a")), 3);
    EXPECT_EQ(songsOf(QStringLiteral("tree/a/b")), 1) << "the audio CD track is passed over";
    EXPECT_EQ(songsOf(QStringLiteral("tree/empty")), -1) << "no files: no folder";
    EXPECT_EQ(songsOf(QStringLiteral("tree/empty/deeper")), 2);
    EXPECT_EQ(songsOfRoot(), 8);
    bool foundTagged = false;
    for (const SongPtr& song : songsIn(QStringLiteral("tree/a"))) {
        EXPECT_EQ(song->provider(), QLatin1String(FS_DATA_PROVIDER_TYPE));
        if (song->path().endsWith(QLatin1String("/song0.wav"))) {
            foundTagged = true;
            EXPECT_EQ(song->artist(), QStringLiteral("Tagged Artist"));
            EXPECT_EQ(song->title(), QStringLiteral("Tagged Title"));
            EXPECT_FALSE(song->length().isEmpty());
        } else {
            EXPECT_EQ(song->artist(), QStringLiteral("song%1").arg(song->path().right(5).left(1)))
                << "an untagged file is named by its file name";
        }
    }
    EXPECT_TRUE(foundTagged);

    ASSERT_FALSE(visible.values().isEmpty());
    EXPECT_TRUE(visible.values().contains(QStringLiteral("On")));
    EXPECT_EQ(visible.values().last(), QStringLiteral("Off"));
    ASSERT_FALSE(progress.values().isEmpty());
    bool partDone = false;
    for (const QString& value : progress.values())
        partDone = partDone || (value != QStringLiteral("0 %") && value != QStringLiteral("100 %"));
    EXPECT_TRUE(partDone) << qPrintable(progress.values().join(QLatin1String(", ")));
    EXPECT_EQ(progress.values().last(), QStringLiteral("0 %"));
    EXPECT_TRUE(info.values().contains(QStringLiteral("Gathering information on ") + path(QStringLiteral("tree"))));
    EXPECT_EQ(node.busy(), 0);
    EXPECT_FALSE(addingReports().isEmpty());
    EXPECT_EQ(addingReports().last(), false);
}

/**
    Cancels the adding once it names a file of tree as read. The display names at most one
    path per 200 ms, so it waits that long after the texts that come before the first file.
*/
class CancelAtTheFirstFile : public Property::Observer
{
public:
    CancelAtTheFirstFile(Property* info, DataSpider& spider, const QString& tree)
        : m_info(info)
        , m_spider(spider)
        , m_tree(tree)
    {
        info->addObserver(this);
    }
    ~CancelAtTheFirstFile() override { m_info->removeObserver(this); }

    void stateChanged(Property* changed) override
    {
        Translator* translator = changed->translator();
        const QString text = translator ? translator->string() : QString();
        if (text == QStringLiteral("Gathering information on ") + m_tree
            || text == QStringLiteral("Adding: %1 ").arg(m_tree))
            QThread::msleep(250);
        else if (text.startsWith(QStringLiteral("Adding: %1/").arg(m_tree)))
            m_spider.cancelJobs(SpiderJob::TaskAddFolders, false);
    }

private:
    Property* m_info;
    DataSpider& m_spider;
    QString m_tree;
};

TEST_F(AddFolderTest, CancellingStopsAtTheNextFile)
{
    CancelAtTheFirstFile cancel(node.property("BrowserAddingProgressInfo"), *spider, path(QStringLiteral("tree")));
    spider->startThread(5);
    spider->addFolder(provider, provider->rootFolder(), path(QStringLiteral("tree")), true);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(songsOf(QStringLiteral("tree")), -1) << "a directory half read leaves no folder behind";
    EXPECT_EQ(songsOf(QStringLiteral("tree/a")), -1) << "no sub-folder queued";
    EXPECT_EQ(songsOfRoot(), 0);
    EXPECT_FALSE(node.addingVisible());
    EXPECT_EQ(node.addingProgress(), 0.0f);
    EXPECT_EQ(addingReports(), QVector<bool>({true}));
}

TEST_F(AddFolderTest, WithoutRecursionOnlyTheDirectoryItself)
{
    spider->startThread(5);
    spider->addFolder(provider, provider->rootFolder(), path(QStringLiteral("tree/a")), false);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(songsOf(QStringLiteral("tree/a")), 3);
    EXPECT_EQ(songsOf(QStringLiteral("tree/a/b")), -1);
    EXPECT_EQ(addingReports(), QVector<bool>({true})) << "no end of adding without recursion";
    EXPECT_FALSE(node.addingVisible());
}

TEST_F(AddFolderTest, AddingAgainBringsTheFolderUpToDateWithItsFiles)
{
    const QString a = path(QStringLiteral("tree/a"));
    spider->startThread(5);
    spider->addFolder(provider, provider->rootFolder(), a, false);
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(songsOf(QStringLiteral("tree/a")), 3);

    // The rows were written an hour ago. Since then song1 was retagged and song3 is new;
    // song0 and song2 are older than their rows (song0 was retagged too, but its file's
    // time was set back: the time alone tells which files changed).
    librarytest::sqlColumn(QStringLiteral("update Songs set timestamp = datetime('now', '-1 hours')"));
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(retitle(a + QStringLiteral("/song1.wav"), "Retagged"));
    ASSERT_TRUE(setModified(a + QStringLiteral("/song1.wav"), now.addSecs(-1800)));
    ASSERT_TRUE(retitle(a + QStringLiteral("/song0.wav"), "Not Read"));
    ASSERT_TRUE(setModified(a + QStringLiteral("/song0.wav"), now.addSecs(-7200)));
    ASSERT_TRUE(setModified(a + QStringLiteral("/song2.wav"), now.addSecs(-7200)));
    ASSERT_TRUE(spidertest::writeWav(a + QStringLiteral("/song3.wav"), 1000));
    const QStringList song0 = rowOf(a + QStringLiteral("/song0.wav"));
    const QStringList song2 = rowOf(a + QStringLiteral("/song2.wav"));

    spider->addFolder(provider, provider->rootFolder(), a, false);
    ASSERT_TRUE(waitFinished(2));

    EXPECT_EQ(songsOf(QStringLiteral("tree/a")), 4) << "the new file is added";
    EXPECT_EQ(songsOfRoot(), 4);
    EXPECT_EQ(librarytest::sqlNumber(QStringLiteral("select count(*) from Folders where path = '%1'")
                                         .arg(QLatin1String(DB_DATA_PROVIDER_TYPE) + a)),
              1);
    QMap<QString, QString> titles;
    for (const SongPtr& song : songsIn(QStringLiteral("tree/a")))
        titles.insert(QFileInfo(song->path()).fileName(), song->title());
    EXPECT_EQ(titles.keys(), QStringList({"song0.wav", "song1.wav", "song2.wav", "song3.wav"}));
    EXPECT_EQ(titles.value(QStringLiteral("song1.wav")), QStringLiteral("Retagged")) << "the changed file is read";
    EXPECT_EQ(titles.value(QStringLiteral("song0.wav")), QStringLiteral("Tagged Title"));
    EXPECT_EQ(rowOf(a + QStringLiteral("/song0.wav")), song0) << "a file older than its row is not read";
    EXPECT_EQ(rowOf(a + QStringLiteral("/song2.wav")), song2);
}

/** The rows of a directory's songs by file name: artist, title and length. */
QMap<QString, QStringList> rowsByName(const SongsVector& songs)
{
    QMap<QString, QStringList> rows;
    for (const SongPtr& song : songs)
        rows.insert(QFileInfo(song->path()).fileName(), {song->artist(), song->title(), song->length()});
    return rows;
}

bool writeBytes(const QString& file, const damagedfiles::Bytes& bytes)
{
    QFile out(file);
    return bytes.getSize() > 0 && out.open(QIODevice::WriteOnly)
        && out.write(static_cast<const char*>(bytes.getData()), qint64(bytes.getSize())) == qint64(bytes.getSize());
}

// A file no reader opens is a row that says what it is and that it cannot be read, never an
// empty one; a WAV or AIFF is as long as its sound, whatever its header claims.
TEST_F(AddFolderTest, FilesNoReaderOpensAreNamedAndHeadersThatLieGiveTheLengthOfTheSound)
{
    using namespace damagedfiles;
    const QString dir = path(QStringLiteral("unusual"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const Bytes twoSeconds = pcm16(88200, 2, true);
    struct Case
    {
        const char* fileName;
        Bytes bytes;
        QStringList row; ///< artist, title, length
    };
    const QString damagedWav = QStringLiteral("Cannot be read: damaged WAV file");
    const Case cases[] = {
        {"list-claims-2-gb.wav", foundByFuzzing("damaged-wav-list-claims-2-gb"), {"list-claims-2-gb", damagedWav, ""}},
        {"no-sound.wav", tableFile("rf64-ds64-gives-no-sound"), {"no-sound", damagedWav, ""}},
        {"5000-empty-chunks.wav", tableFile("wav-5000-empty-chunks"), {"5000-empty-chunks", damagedWav, ""}},
        {"sound-offset-past-its-end.aif",
         tableFile("aiff-sound-offset-past-its-end"),
         {"sound-offset-past-its-end", "Cannot be read: damaged AIFF file", ""}},
        // Its category chunk after the sound is cut from the readers' view: read as any untagged file.
        {"category-of-one-letter.aif",
         foundByFuzzing("damaged-aiff-category-of-one-letter"),
         {"category-of-one-letter", "", "00:00"}},
        // COMM claims 2^32-1 frames (27 hours); the sound is two seconds.
        {"claims-27-hours.aif",
         form(join({aiffChunk("COMM", commBody(2, 0xFFFFFFFF, 16, 44100)), aiffChunk("SSND", ssndBody(twoSeconds))})),
         {"claims-27-hours", "", "00:02"}},
        // IMA4's COMM counts blocks of 64 frames: 1379 of them are two seconds.
        {"ima4.aif",
         form(join({aiffChunk("COMM", commBody(2, 1379, 16, 44100, "ima4")),
                    aiffChunk("SSND", ssndBody(Bytes(1379 * 68, true)))}),
              true),
         {"ima4", "", "00:02"}},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(writeBytes(QDir(dir).filePath(QLatin1String(c.fileName)), c.bytes)) << c.fileName;

    spider->startThread(5);
    spider->addFolder(provider, provider->rootFolder(), dir, false);
    ASSERT_TRUE(waitFinished());
    QMap<QString, QStringList> rows = rowsByName(songsIn(QStringLiteral("unusual")));
    for (const Case& c : cases)
        EXPECT_EQ(rows.value(QLatin1String(c.fileName)), c.row) << c.fileName;

    // A row stored empty (as an earlier version stored such files) is named when the folder is
    // added again; a row stored with tags while its file was whole keeps them.
    const QString wasWhole = QDir(dir).filePath(QStringLiteral("was-whole.wav"));
    ASSERT_TRUE(spidertest::writeWav(wasWhole, 1000));
    spider->addFolder(provider, provider->rootFolder(), dir, false);
    ASSERT_TRUE(waitFinished(2));
    ASSERT_EQ(rowsByName(songsIn(QStringLiteral("unusual"))).value(QStringLiteral("was-whole.wav")).value(0),
              QStringLiteral("was-whole"));
    librarytest::sqlColumn(QStringLiteral("update Songs set artist = '', title = '' where path like '%no-sound.wav'"));
    ASSERT_TRUE(writeBytes(wasWhole, foundByFuzzing("damaged-wav-list-claims-2-gb")));
    ASSERT_TRUE(setModified(wasWhole, QDateTime::currentDateTime().addSecs(3600)));
    spider->addFolder(provider, provider->rootFolder(), dir, false);
    ASSERT_TRUE(waitFinished(3));
    rows = rowsByName(songsIn(QStringLiteral("unusual")));
    EXPECT_EQ(rows.value(QStringLiteral("no-sound.wav")), QStringList({"no-sound", damagedWav, ""}));
    EXPECT_EQ(rows.value(QStringLiteral("was-whole.wav")).mid(0, 2), QStringList({"was-whole", ""}));
}

} // namespace DataSpiderAddFolderTest_cpp
