// Showing the "/Database/" root: the file list hands the songs it shows to the metadata
// spider, which re-reads the tags of the files that changed since their rows were written.
// Only those rows are written; a song found up to date keeps its row as it is, so opening a
// long list again and again costs no writes. Real files, a real library database.
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <fileref.h>
#include <tag.h>

#include <atomic>
#include <memory>

namespace LibraryRootShownTest_cpp {

using librarytest::sqlNumber;
using librarytest::sqlTexts;

class RootShownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        music = librarytest::makeLibraryFolder();
        SongsVector songs;
        for (int n = 0; n < 3; ++n) {
            const QString path = file(n);
            ASSERT_TRUE(spidertest::writeWav(path, 1000));
            songs << librarytest::makeSong(path, QStringLiteral("Stored %1").arg(n));
        }
        library.addSongs(songs);
        // The rows were written an hour ago, the files two hours ago.
        librarytest::sqlColumn(QStringLiteral("update Songs set timestamp = datetime('now', '-1 hours')"));
        for (int n = 0; n < 3; ++n)
            ASSERT_TRUE(setModified(file(n), QDateTime::currentDateTime().addSecs(-7200)));

        spider = std::make_unique<DataSpider>(node.map.get(), spidertest::audioFilters(), *rig.controller);
        QObject::connect(
            spider.get(), &DataSpider::finishedQueue, spider.get(), [this] { ++finished; }, Qt::DirectConnection);
        spider->startThread(5);
    }
    void TearDown() override { spider.reset(); }

    QString file(int n) const { return QDir(music->path()).filePath(QStringLiteral("song%1.wav").arg(n)); }
    static bool setModified(const QString& path, const QDateTime& time)
    {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
    }
    /** Opens the root as the file list does: its songs as stored, handed to the spider to check. */
    void showRoot()
    {
        ASSERT_TRUE(library.cd(library.rootFolder()));
        SongsVector shown;
        ASSERT_TRUE(library.songs(shown));
        ASSERT_EQ(shown.size(), 3);
        const int before = finished.load();
        spider->getMetaInfo(shown, false);
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return finished.load() > before; }));
    }
    /** Rows inserted, updated or deleted on the library's one connection so far. */
    static qint64 rowsWritten() { return sqlNumber(QStringLiteral("select total_changes()")); }
    static QStringList stamps()
    {
        return sqlTexts(QStringLiteral("select coalesce(timestamp, 'none') from Songs order by path"));
    }

    spidertest::AudioServices services;
    librarytest::LibraryDatabaseRig rig;
    spidertest::BrowserNode node;
    DBDataProvider library {*rig.controller};
    std::unique_ptr<QTemporaryDir> music;
    std::unique_ptr<DataSpider> spider;
    std::atomic<int> finished {0};
};

TEST_F(RootShownTest, OnlyTheRowsOfChangedFilesAreWritten)
{
    const QStringList stampsBefore = stamps();
    qint64 written = rowsWritten();
    showRoot();
    EXPECT_EQ(rowsWritten() - written, 0) << "every file is as its row says";
    EXPECT_EQ(stamps(), stampsBefore);

    // The DJ retags one file; it is newer than its row now.
    {
        TagLib::FileRef tagged(QFile::encodeName(file(1)).constData(), false);
        ASSERT_FALSE(tagged.isNull());
        tagged.tag()->setTitle("Retagged");
        ASSERT_TRUE(tagged.save());
    }
    // Retagged half an hour ago: the new row's time (whole seconds) is then surely later than the file's.
    ASSERT_TRUE(setModified(file(1), QDateTime::currentDateTime().addSecs(-1800)));
    written = rowsWritten();
    showRoot();
    EXPECT_EQ(rowsWritten() - written, 1) << "the changed file's row alone";
    EXPECT_EQ(sqlTexts(QStringLiteral("select title from Songs order by path")),
              QStringList({"Stored 0", "Retagged", "Stored 2"}));
    const QStringList stampsAfter = stamps();
    EXPECT_EQ(stampsAfter[0], stampsBefore[0]);
    EXPECT_NE(stampsAfter[1], stampsBefore[1]);
    EXPECT_EQ(stampsAfter[2], stampsBefore[2]);

    // Shown once more, nothing has changed since.
    written = rowsWritten();
    showRoot();
    EXPECT_EQ(rowsWritten() - written, 0);
}

} // namespace LibraryRootShownTest_cpp
