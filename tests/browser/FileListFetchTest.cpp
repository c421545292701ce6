// Reading a location into the file list page by page: the row count a counting provider gives
// at once, the pages and their songsArrived, a location changed mid-read, a provider without
// paging, and deleting selected rows through the provider.
#include "browser/filelist/FetchSongsWorker.h"
#include "library/providers/DBDataProvider.h"
#include "tests/browser/support/FileListRig.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QItemSelectionModel>
#include <QSignalSpy>

namespace FileListFetchTest_cpp {

using filelisttest::CountingProvider;
using filelisttest::FileListRig;
using filelisttest::makeProviderData;
using filelisttest::ProviderData;
using testsupport::processEventsUntil;

/** The sizes of the song lists songsArrived carried, in order. */
QVector<int> arrivedSizes(const QSignalSpy& spy)
{
    QVector<int> sizes;
    for (const QList<QVariant>& call : spy)
        sizes.append(call.at(0).value<SongsVector>().size());
    return sizes;
}

TEST(FileListFetch, CountingProviderShowsEveryRowAfterTheFirstPage)
{
    FileListRig rig;
    const QSharedPointer<ProviderData> data = makeProviderData(5000, QStringLiteral("s"), 5000);
    data->holdAfter(1);
    rig.show(data);

    // The first page is in, the second one waits at the gate.
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 256 && data->asked(1); }));
    EXPECT_EQ(rig.model->rowCount(), 5000);
    EXPECT_EQ(rig.model->data(rig.model->index(255, MediaItem::TitleColumn)).toString(), QStringLiteral("s 256"));
    EXPECT_FALSE(rig.model->data(rig.model->index(256, MediaItem::TitleColumn)).isValid());
    EXPECT_FALSE(rig.model->data(rig.model->index(4999, MediaItem::TitleColumn)).isValid());

    data->release(1 << 20);
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->rowCount(), 5000);
    EXPECT_EQ(rig.model->fullList().size(), 5000);
    EXPECT_EQ(rig.model->data(rig.model->index(4999, MediaItem::TitleColumn)).toString(), QStringLiteral("s 5000"));
    EXPECT_EQ(data->requests(), (QVector<int> {256, 10240, 10240}));
}

TEST(FileListFetch, AFolderThatShrankSinceCountingLosesTheRowsThatNeverCame)
{
    FileListRig rig;
    rig.show(makeProviderData(300, QStringLiteral("s"), 320));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->rowCount(), 300);
}

struct PagingCase
{
    const char* name;
    int sortColumn;
    QVector<int> arrived;
};

class FileListPages : public ::testing::TestWithParam<PagingCase>
{};

// A real database folder of 300 songs: pages of 256, 44 and 0 songs; unsorted each page is
// announced, sorted only the whole list at the end.
TEST_P(FileListPages, ThreeHundredSongsOfTheDatabase)
{
    librarytest::LibraryDatabaseRig database;
    const FolderPtr folder = database.addFolder(QStringLiteral("/Database//music"));
    database.store(folder, librarytest::makeSongs(300));

    FileListRig rig;
    if (GetParam().sortColumn >= 0)
        rig.model->sort(GetParam().sortColumn, Qt::DescendingOrder);
    QSignalSpy arrived(rig.model.get(), &PellorAudioDataTableModel::songsArrived);
    auto* provider = new DBDataProvider(*database.controller, nullptr);
    ASSERT_TRUE(provider->cd(folder));
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(rig.settled());

    EXPECT_EQ(arrivedSizes(arrived), GetParam().arrived);
    EXPECT_EQ(rig.model->rowCount(), 300);
    // Stored order and natural order agree here: song1, song2, ... song300.
    EXPECT_EQ(rig.fullColumn(), librarytest::titlesOf(librarytest::makeSongs(300)));
    EXPECT_EQ(rig.shownColumn(), rig.fullColumn());
}

INSTANTIATE_TEST_SUITE_P(FileListFetch, FileListPages,
                         ::testing::Values(PagingCase {"Unsorted", -1, {256, 44, 0}},
                                           PagingCase {"SortedByTitle", MediaItem::TitleColumn, {300}}),
                         [](const ::testing::TestParamInfo<PagingCase>& info) { return info.param.name; });

// A page of a real database folder is read in blocks whose songs and rows are made on other
// threads, each taking blocks in turn: the list still holds them in the stored order.
TEST(FileListFetch, APageReadInBlocksKeepsTheStoredOrder)
{
    constexpr int kSongs = 3000;
    librarytest::LibraryDatabaseRig database;
    const FolderPtr folder = database.addFolder(QStringLiteral("/Database//music"));
    SongsVector songs = librarytest::makeSongs(kSongs);
    // Stored in another order than their titles', so that order comes from the reading alone.
    std::reverse(songs.begin(), songs.end());
    database.store(folder, songs);

    FileListRig rig;
    auto* provider = new DBDataProvider(*database.controller, nullptr);
    ASSERT_TRUE(provider->cd(folder));
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(rig.settled());

    ASSERT_EQ(rig.model->rowCount(), kSongs);
    EXPECT_EQ(rig.fullColumn(), librarytest::titlesOf(songs));
    for (int row = 0; row < kSongs; ++row) {
        const MediaItem* item = rig.model->item(rig.model->index(row, 0));
        ASSERT_TRUE(item && item->song());
        ASSERT_EQ(item->song()->path(), songs[row]->path()) << "row " << row;
    }
}

TEST(FileListFetch, ChangingLocationMidReadNeverShowsTheOldPages)
{
    FileListRig rig;
    const QSharedPointer<ProviderData> old = makeProviderData(30000, QStringLiteral("old"));
    old->holdAfter(1);
    rig.show(old);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 256 && old->asked(1); }));

    // From the new location's first list on, every change the view hears must be about new rows.
    bool replaced = false;
    QStringList strays;
    const auto check = [&] {
        const QStringList titles = rig.shownColumn();
        if (!replaced && !titles.isEmpty() && titles.first().startsWith(QStringLiteral("new")))
            replaced = true;
        if (replaced)
            for (const QString& title : titles)
                if (!title.startsWith(QStringLiteral("new")))
                    strays.append(title);
    };
    QObject::connect(rig.model.get(), &QAbstractItemModel::modelReset, check);
    QObject::connect(rig.model.get(), &QAbstractItemModel::rowsInserted, check);
    QObject::connect(rig.model.get(), &QAbstractItemModel::dataChanged, check);

    rig.show(makeProviderData(10, QStringLiteral("new")));
    old->release(1 << 20);
    ASSERT_TRUE(rig.settled());

    EXPECT_TRUE(replaced);
    EXPECT_TRUE(strays.isEmpty()) << qPrintable(strays.mid(0, 5).join(QLatin1Char(',')));
    EXPECT_EQ(rig.model->rowCount(), 10);
    EXPECT_EQ(rig.model->fullList().size(), 10);
}

TEST(FileListFetch, APageWithNoShownSongStillJoinsTheFullList)
{
    FileListRig rig;
    rig.model->checkColumnForSearching(MediaItem::TitleColumn, true);
    // Only songs of the first page (s 1 to s 256) have 12 in their titles: 13 of them.
    rig.setText("SearchTerm", QStringLiteral("12"));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->isFilterActive(); }));
    rig.show(makeProviderData(300, QStringLiteral("s")));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->rowCount(), 13);
    EXPECT_EQ(rig.model->fullList().size(), 300);

    rig.setText("SearchTerm", QString());
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount() == 300; }));
}

/** Serves every song at once and refuses any later page, as providers without paging do. */
class WholeListProvider : public CountingProvider
{
public:
    using CountingProvider::CountingProvider;
    IDataProvider* clone() override { return new WholeListProvider(m_shared); }
    bool songs(QVector<SongPtr>& out, SongPtr start, int count) override
    {
        return IDataProvider::songs(out, start, count);
    }
    QSharedPointer<ProviderData> m_shared;
};

TEST(FileListFetch, AProviderWithoutPagingEndsTheChainAfterItsOnlyPage)
{
    FileListRig rig;
    QSignalSpy arrived(rig.model.get(), &PellorAudioDataTableModel::songsArrived);
    const QSharedPointer<ProviderData> data = makeProviderData(300, QStringLiteral("s"));
    auto* provider = new WholeListProvider(data);
    provider->m_shared = data;
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(rig.settled());

    EXPECT_EQ(rig.model->rowCount(), 300);
    EXPECT_EQ(arrivedSizes(arrived), (QVector<int> {300, 0}));
}

TEST(FileListFetch, AProviderWithoutCurrentFolderIsNotRead)
{
    FileListRig rig;
    rig.show(makeProviderData(3, QStringLiteral("s")));
    ASSERT_TRUE(rig.settled());
    const QSharedPointer<ProviderData> nowhere = makeProviderData(5, QStringLiteral("x"));
    nowhere->folder.reset();
    rig.show(nowhere);
    ASSERT_TRUE(rig.settled());
    // The list keeps its rows and nothing asked the provider.
    EXPECT_EQ(rig.model->rowCount(), 3);
    EXPECT_TRUE(nowhere->requests().isEmpty());
}

/** Selects the shown rows of each range (first, last) in the order given. */
void select(QItemSelectionModel& selection, const QVector<QPair<int, int>>& ranges)
{
    for (const auto& range : ranges)
        selection.select(
            QItemSelection(selection.model()->index(range.first, 0), selection.model()->index(range.second, 0)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

/** The (first, last) of each rowsRemoved the spy saw. */
QVector<QPair<int, int>> removals(const QSignalSpy& spy)
{
    QVector<QPair<int, int>> ranges;
    for (const QList<QVariant>& call : spy)
        ranges.append({call.at(1).toInt(), call.at(2).toInt()});
    return ranges;
}

struct DeletionCase
{
    const char* name;
    QVector<QPair<int, int>> selected;
    QVector<QPair<int, int>> removed;
};

class FileListDeletion : public ::testing::TestWithParam<DeletionCase>
{};

// Rows 2-4 and 7 of a database folder: the songs leave the folder, the rows leave the list
// in two removals, whatever the order the ranges were selected in.
TEST_P(FileListDeletion, RowsTwoToFourAndSeven)
{
    librarytest::LibraryDatabaseRig database;
    const FolderPtr folder = database.addFolder(QStringLiteral("/Database//set"));
    database.store(folder, librarytest::makeSongs(9));
    FileListRig rig;
    auto* provider = new DBDataProvider(*database.controller, nullptr);
    ASSERT_TRUE(provider->cd(folder));
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(rig.settled());

    QItemSelectionModel selection(rig.model.get());
    select(selection, GetParam().selected);
    QSignalSpy removed(rig.model.get(), &QAbstractItemModel::rowsRemoved);
    rig.model->removeSelectedIndexes(&selection);
    ASSERT_TRUE(processEventsUntil([&] { return removed.size() == 2; }));
    ASSERT_TRUE(rig.settled());

    EXPECT_EQ(removals(removed), GetParam().removed);
    const QStringList left {QStringLiteral("song1"), QStringLiteral("song2"), QStringLiteral("song6"),
                            QStringLiteral("song7"), QStringLiteral("song9")};
    EXPECT_EQ(rig.shownColumn(), left);
    EXPECT_EQ(rig.model->rowCount(), 5);
    EXPECT_EQ(database.titlesPlacedIn(folder), left);
}

INSTANTIATE_TEST_SUITE_P(FileListFetch, FileListDeletion,
                         ::testing::Values(DeletionCase {"InOrder", {{2, 4}, {7, 7}}, {{7, 7}, {2, 4}}},
                                           DeletionCase {"Reversed", {{7, 7}, {2, 4}}, {{2, 4}, {4, 4}}}),
                         [](const ::testing::TestParamInfo<DeletionCase>& info) { return info.param.name; });

TEST(FileListFetch, AProviderThatCannotDeleteOnlyLosesTheRows)
{
    FileListRig rig;
    const QSharedPointer<ProviderData> data = makeProviderData(4, QStringLiteral("s"));
    rig.show(data);
    ASSERT_TRUE(rig.settled());
    librarytest::TypedLogCapture log;
    QItemSelectionModel selection(rig.model.get());
    select(selection, {{1, 2}});
    rig.model->removeSelectedIndexes(&selection);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount() == 2; }));
    ASSERT_TRUE(rig.settled());

    EXPECT_EQ(rig.shownColumn(), (QStringList {QStringLiteral("s 1"), QStringLiteral("s 4")}));
    EXPECT_EQ(data->songs.size(), 4);
    EXPECT_TRUE(log.of(QtWarningMsg).filter(QStringLiteral("Data provider does not support delete operation")).size()
                == 1);
}

} // namespace FileListFetchTest_cpp
