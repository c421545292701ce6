// A page of the library root read in short transactions: it holds the same songs as the page
// read in one query, and a read the view waits on (rows it scrolled to) gets the lock between
// two of its blocks instead of after the whole page.
#include "library/providers/DBDataProvider.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace UrgentReadBetweenBlocksTest_cpp {

using namespace librarytest;

constexpr int kSongs = 30;

class PageInBlocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = library.rootFolder();
        ASSERT_TRUE(root);
        songs = makeSongs(kSongs);
        rig.store(root, songs);
        rig.readIds(songs);
    }

    /** The page as the one-query read gives it. */
    QStringList pageInOneQuery(const SongPtr& start, int count)
    {
        SongsVector page;
        EXPECT_TRUE(rig.controller->transaction()->songs(root, start, count, page));
        return titlesOf(page);
    }

    LibraryDatabaseRig rig;
    DBDataProvider library {*rig.controller};
    FolderPtr root;
    SongsVector songs;
};

TEST_F(PageInBlocks, HoldsTheSongsOfThePageReadInOneQuery)
{
    // Gaps in the positions, as removals leave them.
    sqlColumn(QStringLiteral("delete from Relations where idFolder = %1 and idSong in (%2, %3, %4)")
                  .arg(root->id())
                  .arg(songs[4]->id())
                  .arg(songs[5]->id())
                  .arg(songs[17]->id()));
    // A position below the first one appends give, as a file written elsewhere may hold.
    sqlColumn(QStringLiteral("update Relations set position = -5 where idFolder = %1 and idSong = %2")
                  .arg(root->id())
                  .arg(songs[20]->id()));
    const SongPtr outside = makeSong(QStringLiteral("/music/elsewhere.mp3"));
    outside->setId(songs.last()->id() + 100);
    struct Case
    {
        const char* name;
        SongPtr start;
        int count;
        int blockSize;
    };
    const Case cases[] = {
        {"from the first, blocks of one", SongPtr(), 10, 1},
        {"from the first, the page a whole number of blocks", SongPtr(), 12, 4},
        {"from the first, the page ends inside a block", SongPtr(), 10, 4},
        {"the folder ends inside a block", SongPtr(), 100, 4},
        {"the folder ends with a whole block", SongPtr(), 100, 9},
        {"one block larger than the folder", SongPtr(), 100, 1000},
        {"after a song in the middle", songs[8], 7, 3},
        {"after the song before a gap", songs[3], 5, 2},
        {"after the last song", songs.last(), 10, 4},
        {"no song asked for", SongPtr(), 0, 4},
        {"after a song outside the folder", outside, 10, 4},
        {"after a song just taken out of the folder", songs[5], 10, 4},
    };
    for (const Case& c : cases) {
        SongsVector page;
        EXPECT_TRUE(library.songsInBlocks(page, c.start, c.count, c.blockSize)) << c.name;
        EXPECT_EQ(titlesOf(page), pageInOneQuery(c.start, c.count)) << c.name;
        // The provider's own paged read, in blocks of its size.
        SongsVector paged;
        EXPECT_TRUE(library.songs(paged, c.start, c.count)) << c.name;
        EXPECT_EQ(titlesOf(paged), pageInOneQuery(c.start, c.count)) << c.name;
    }
    SongsVector whole;
    EXPECT_TRUE(library.songs(whole));
    EXPECT_EQ(titlesOf(whole), pageInOneQuery(SongPtr(), std::numeric_limits<int>::max()));
    EXPECT_EQ(whole.size(), kSongs - 3);
}

/** The library root with a hook into its page read: the test's onBlock runs inside each block. */
class HeldPage : public DBDataProvider
{
public:
    using DBDataProvider::DBDataProvider;

    std::function<void(int)> onBlock;

protected:
    void blockRead(int block) override
    {
        if (onBlock)
            onBlock(block);
    }
};

/** A flag one thread raises and another waits for. */
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool waitOpen()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST_F(PageInBlocks, ARowsReadTheViewWaitsOnGoesBeforeTheRestOfThePage)
{
    TypedLogCapture log;
    HeldPage page(*rig.controller);
    std::unique_ptr<DBDataProvider> view(dynamic_cast<DBDataProvider*>(library.clone()));
    ASSERT_TRUE(view);
    Gate inFirstBlock;
    Gate goOn;
    SongsVector rowsScrolledTo;
    int rowsThereAtSecondBlock = -1;
    page.onBlock = [&](int block) {
        if (block == 0) {
            inFirstBlock.open();
            goOn.waitOpen();
        } else if (block == 1) {
            // Written by the other read under the lock this block holds now.
            rowsThereAtSecondBlock = rowsScrolledTo.size();
        }
    };

    SongsVector pageRows;
    std::thread pageRead([&] { EXPECT_TRUE(page.songsInBlocks(pageRows, SongPtr(), kSongs, 10)); });
    ASSERT_TRUE(inFirstBlock.waitOpen());
    std::thread scrolledRead([&] { EXPECT_TRUE(view->songsAt(rowsScrolledTo, 25, 5)); });
    // It waits for the lock the first block holds.
    const bool queued = testsupport::processEventsUntil([&] { return rig.controller->urgentReadersWaiting() == 1; });
    goOn.open();
    pageRead.join();
    scrolledRead.join();
    ASSERT_TRUE(queued);

    EXPECT_EQ(rowsThereAtSecondBlock, 5);
    EXPECT_EQ(titlesOf(rowsScrolledTo), QStringList({"song26", "song27", "song28", "song29", "song30"}));
    EXPECT_EQ(titlesOf(pageRows), pageInOneQuery(SongPtr(), kSongs));
    EXPECT_EQ(rig.controller->urgentReadersWaiting(), 0);
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

TEST_F(PageInBlocks, APageReadInsideAnEngineOfItsThreadDoesNotWaitForAReadQueuedBehindIt)
{
    Gate holding;
    Gate queued;
    SongsVector pageRows;
    std::promise<bool> pageDone;
    std::future<bool> done = pageDone.get_future();
    std::thread holder([&] {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        holding.open();
        queued.waitOpen();
        // The queued read waits for this thread's lock: waiting for it in turn would never end.
        pageDone.set_value(library.songsInBlocks(pageRows, SongPtr(), kSongs, 10));
    });
    ASSERT_TRUE(holding.waitOpen());
    SongsVector rowsScrolledTo;
    std::unique_ptr<DBDataProvider> view(dynamic_cast<DBDataProvider*>(library.clone()));
    std::thread scrolledRead([&] { EXPECT_TRUE(view->songsAt(rowsScrolledTo, 0, 5)); });
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return rig.controller->urgentReadersWaiting() == 1; }));
    queued.open();
    const bool finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(finished);
    if (!finished) {
        // Both threads wait on each other for good: end here rather than in a join that never returns.
        std::abort();
    }
    EXPECT_TRUE(done.get());
    holder.join();
    scrolledRead.join();
    EXPECT_EQ(titlesOf(pageRows), pageInOneQuery(SongPtr(), kSongs));
    EXPECT_EQ(rowsScrolledTo.size(), 5);
}

} // namespace UrgentReadBetweenBlocksTest_cpp
