// A spider adding a directory tree to the "/Database/" root: one database folder per
// directory with music files, one song per file with its tags, the adding progress in
// the browser's properties, and cancelling, on real files and a real library database.
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
    bool waitFinished()
    {
        return processEventsUntil([&] { return finished.load() >= 1; });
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

TEST_F(AddFolderTest, CancellingStopsAtTheNextFile)
{
    QObject::connect(
        spider.get(), &DataSpider::updateFoldersTree, spider.get(),
        [this](FolderPtr) { spider->cancelJobs(SpiderJob::TaskAddFolders, false); }, Qt::DirectConnection);
    spider->startThread(5);
    spider->addFolder(provider, provider->rootFolder(), path(QStringLiteral("tree")), true);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(songsOf(QStringLiteral("tree")), 0) << "its folder is made, no song stored";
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

} // namespace DataSpiderAddFolderTest_cpp
