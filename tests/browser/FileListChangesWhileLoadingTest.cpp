// A DJ at the file list while a large folder is still loading: a search typed or a header
// clicked just as a page is handed over, the song a page starts after removed while that page
// waits, and a song moved in a loaded list. The page is held at a gate in its provider.
#include "browser/filelist/FetchSongsWorker.h"
#include "library/providers/DBDataProvider.h"
#include "library/workers/DataProviderWorkerPool.h"
#include "tests/browser/support/FileListRig.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QDataStream>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace FileListChangesWhileLoadingTest_cpp {

using filelisttest::FileListRig;
using filelisttest::makeProviderData;
using filelisttest::ProviderData;
using testsupport::processEventsUntil;

/** The rows of all songs that pass the model's present search, in the full list's order. */
QStringList passing(const FileListRig& rig)
{
    QStringList titles;
    for (const HashedMediaList::Item& row : rig.model->fullList().items())
        if (rig.model->isSongMatch(row->song()))
            titles.append(row->data(MediaItem::TitleColumn).toString());
    return titles;
}

/** The titles of every row in the order the rows' own comparator gives them. */
QStringList sortedTitles(const HashedMediaList& rows, int column, Qt::SortOrder order)
{
    HashedMediaList copy = rows;
    copy.sort(column, order);
    QStringList titles;
    for (const HashedMediaList::Item& row : copy.items())
        titles.append(row->data(MediaItem::TitleColumn).toString());
    return titles;
}

struct ChangeCase
{
    const char* name;
    /** The search before the fetch and the one typed as the page is handed over; null for none. */
    const char* searchBefore;
    const char* searchTyped;
    /** The sort before the fetch and the header clicked as the page is handed over; -1 for none. */
    int sortBefore;
    int sortClicked;
};

class FileListChangeWhilePageIsHandedOver : public ::testing::TestWithParam<ChangeCase>
{};

// 300 songs, the second page held at the gate. The page is read and merged with what applied
// then; the search or sort changes before the page reaches the lists. The lists end as the new
// search and sort of all 300 songs, as if the change had come before the fetch.
TEST_P(FileListChangeWhilePageIsHandedOver, ApplyToThePageThatArrivesAfterIt)
{
    const ChangeCase& c = GetParam();
    FileListRig rig;
    rig.model->checkColumnForSearching(MediaItem::TitleColumn, true);
    if (c.searchBefore != nullptr) {
        rig.setText("SearchTerm", QString::fromUtf8(c.searchBefore));
        ASSERT_TRUE(processEventsUntil([&] { return rig.model->isFilterActive(); }));
    }
    if (c.sortBefore >= 0)
        rig.model->sort(c.sortBefore, Qt::AscendingOrder);
    const QSharedPointer<ProviderData> data = makeProviderData(300, QStringLiteral("s"), 300);
    data->holdAfter(1);
    rig.show(data);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->fullList().size() == 256 && data->asked(1); }));

    // The page goes through the gate and is merged on its pool thread; its hand-over to the GUI
    // thread is queued and not yet run.
    data->release(1 << 20);
    auto* pool = rig.model->findChild<DataProviderWorkerPool*>();
    ASSERT_NE(pool, nullptr);
    pool->threadPool()->waitForDone();

    // The DJ's change reaches the model before the page is handed over.
    if (c.searchTyped != nullptr) {
        rig.setText("SearchTerm", QString::fromUtf8(c.searchTyped));
        QCoreApplication::sendPostedEvents(rig.model.get(), QEvent::MetaCall);
    }
    if (c.sortClicked >= 0)
        rig.model->sort(c.sortClicked, Qt::DescendingOrder);
    ASSERT_TRUE(rig.settled());
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->fullList().size() == 300; }));
    ASSERT_TRUE(rig.settled());

    if (c.sortClicked >= 0) {
        EXPECT_EQ(rig.fullColumn(), sortedTitles(rig.model->fullList(), c.sortClicked, Qt::DescendingOrder));
    }
    const QStringList expected = passing(rig);
    EXPECT_EQ(rig.shownColumn(), expected);
    ASSERT_GT(expected.size(), 0);
    EXPECT_EQ(rig.model->rowCount(), rig.model->isFilterActive() ? expected.size() : 300);
}

INSTANTIATE_TEST_SUITE_P(
    FileListChangesWhileLoading, FileListChangeWhilePageIsHandedOver,
    ::testing::Values(ChangeCase {"SearchTyped", nullptr, "7", -1, -1},
                      ChangeCase {"SearchTypedInASortedList", nullptr, "7", MediaItem::ArtistColumn, -1},
                      ChangeCase {"SearchNarrowed", "7", "27", -1, -1}, ChangeCase {"SearchCleared", "7", "", -1, -1},
                      ChangeCase {"HeaderClicked", nullptr, nullptr, -1, MediaItem::TitleColumn},
                      ChangeCase {"OtherHeaderClicked", nullptr, nullptr, MediaItem::ArtistColumn,
                                  MediaItem::TitleColumn},
                      ChangeCase {"HeaderClickedWhileSearching", "7", nullptr, -1, MediaItem::TitleColumn}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

/** A gate every page request of a database provider and its clones waits at beyond the released number. */
struct PageGate
{
    std::mutex mutex;
    std::condition_variable changed;
    int released = 1 << 30;
    int asked = 0;

    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int mine = ++asked;
        changed.wait(lock, [&] { return mine <= released; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = 1 << 30;
        changed.notify_all();
    }
    bool waiting(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return asked >= n;
    }
};

/** The library's own database provider, whose pages wait at a gate before they read. */
class GatedDatabase : public DBDataProvider
{
public:
    GatedDatabase(DatabaseController& database, QSharedPointer<PageGate> gate)
        : DBDataProvider(database)
        , m_gate(std::move(gate))
    {
    }
    IDataProvider* clone() override
    {
        auto* made = new GatedDatabase(database(), m_gate);
        made->cd(pwd());
        return made;
    }
    using DBDataProvider::songs;
    bool songs(QVector<SongPtr>& out, SongPtr start, int count) override
    {
        m_gate->pass();
        return DBDataProvider::songs(out, start, count);
    }

private:
    QSharedPointer<PageGate> m_gate;
};

// A real 600-song folder: while the second page waits, the last song of the first page (the
// song the second page starts after) is removed. The rest of the folder still comes.
TEST(FileListChangesWhileLoading, RemovingTheSongAPageStartsAfterKeepsTheRestOfTheList)
{
    librarytest::LibraryDatabaseRig database;
    auto* root = new DBDataProvider(*database.controller);
    const FolderPtr folder = root->addFolder(QStringLiteral("/Database//music"));
    ASSERT_TRUE(folder);
    ASSERT_TRUE(root->cd(folder));
    QVector<SongPtr> songs = librarytest::makeSongs(600);
    root->addSongs(songs);
    delete root;

    FileListRig rig;
    const QSharedPointer<PageGate> gate(new PageGate);
    gate->released = 1;
    auto* provider = new GatedDatabase(*database.controller, gate);
    ASSERT_TRUE(provider->cd(folder));
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 256 && gate->waiting(2); }));
    ASSERT_EQ(rig.model->rowCount(), 600);

    QItemSelectionModel selection(rig.model.get());
    selection.select(rig.model->index(255, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    rig.model->removeSelectedIndexes(&selection);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 255; }));
    ASSERT_EQ(database.titlesPlacedIn(folder).size(), 599);

    gate->release();
    ASSERT_TRUE(rig.settled());
    QStringList expected = librarytest::titlesOf(librarytest::makeSongs(600));
    expected.removeAt(255);
    EXPECT_EQ(rig.model->rowCount(), 599);
    EXPECT_EQ(rig.fullColumn(), expected);
    EXPECT_EQ(rig.shownColumn(), expected);
}

/** The browser's own drag payload of the songs at the full paths. */
QMimeData* dragOf(const QStringList& fullPaths)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_8);
    for (const QString& path : fullPaths)
        stream << path;
    auto* data = new QMimeData;
    data->setData(QLatin1String(PellorAudioDataTableModel::kTextListMimeType), bytes);
    return data;
}

struct MoveCase
{
    const char* name;
    /** The rows dragged, and the row above the drop (-1: the empty area below the rows). */
    QVector<int> dragged;
    int dropRow;
    /** The first titles afterwards. */
    QStringList first;
};

class FileListMove : public ::testing::TestWithParam<MoveCase>
{};

// A loaded 2,000-song folder of the library: a drop moves the rows as the store moves the songs,
// without reading the folder again; the list and the stored order agree.
TEST_P(FileListMove, ShowsTheMoveWithoutReadingTheFolderAgain)
{
    const MoveCase& c = GetParam();
    librarytest::LibraryDatabaseRig database;
    auto* provider = new DBDataProvider(*database.controller);
    const FolderPtr folder = provider->addFolder(QStringLiteral("/Database//set"));
    ASSERT_TRUE(provider->cd(folder));
    QVector<SongPtr> songs = librarytest::makeSongs(2000);
    provider->addSongs(songs);

    FileListRig rig;
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(rig.settled());
    ASSERT_EQ(rig.model->shownList().size(), 2000);

    QStringList paths;
    for (const int row : c.dragged)
        paths << rig.model->shownList()[row]->mediaPath();
    QSignalSpy resets(rig.model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy arrived(rig.model.get(), &PellorAudioDataTableModel::songsArrived);
    const std::unique_ptr<QMimeData> drag(dragOf(paths));
    ASSERT_TRUE(rig.model->dropMimeData(drag.get(), Qt::MoveAction, c.dropRow, 0, QModelIndex()));
    ASSERT_TRUE(rig.settled());

    EXPECT_EQ(rig.shownColumn().mid(0, c.first.size()), c.first);
    EXPECT_EQ(rig.shownColumn(), database.titlesIn(folder));
    EXPECT_EQ(rig.fullColumn(), database.titlesIn(folder));
    EXPECT_EQ(rig.model->rowCount(), 2000);
    EXPECT_EQ(resets.size(), 0) << "the folder was read again";
    EXPECT_EQ(arrived.size(), 0) << "the folder was read again";
}

INSTANTIATE_TEST_SUITE_P(FileListChangesWhileLoading, FileListMove,
                         ::testing::Values(MoveCase {"NextToItsNeighbour", {1}, 0, {"song2", "song1", "song3"}},
                                           MoveCase {"FromTheEndToTheTop", {1999}, 0, {"song2000", "song1", "song2"}},
                                           MoveCase {
                                               "TwoBelowTheFirst", {5, 9}, 1, {"song1", "song6", "song10", "song2"}},
                                           MoveCase {"TheFirstToTheEnd", {0}, -1, {"song2", "song3"}}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

} // namespace FileListChangesWhileLoadingTest_cpp
