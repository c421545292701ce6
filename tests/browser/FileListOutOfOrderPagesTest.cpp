// A view scrolled far into a large library folder right after opening it: the page of the rows
// it asks for is read before the pages ahead of it, and the list still ends with every song once,
// in the folder's order or in the order of a sort asked for while pages were missing.
#include "library/database/DatabaseController.h"
#include "library/providers/DBDataProvider.h"
#include "tests/browser/support/FileListRig.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QSet>
#include <QSignalSpy>

#include <condition_variable>
#include <mutex>

namespace FileListOutOfOrderPagesTest_cpp {

using filelisttest::FileListRig;
using testsupport::processEventsUntil;

constexpr int kSongs = 3000;
constexpr int kFirstPage = 64;
constexpr int kLaterPage = 256;

/** Holds the pages a fetch reads in order, after its first one, until the test opens it. */
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.wait(lock, [this] { return open; });
        --waiting;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool held()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting > 0;
    }
};

/** Opens the gate when the test ends, before the rig waits for the model's jobs. */
struct GateOpener
{
    Gate& gate;
    ~GateOpener() { gate.release(); }
};

/** The library database's own provider, whose in-order pages after the first wait at a gate. */
class GatedDatabaseProvider : public DBDataProvider
{
public:
    GatedDatabaseProvider(DatabaseController& database, Gate& gate)
        : DBDataProvider(database)
        , m_gate(gate)
    {
    }
    IDataProvider* clone() override
    {
        auto* copy = new GatedDatabaseProvider(database(), m_gate);
        copy->cd(pwd());
        return copy;
    }
    using DBDataProvider::songs;
    bool songs(QVector<SongPtr>& out, SongPtr start, int count) override
    {
        if (start)
            m_gate.pass();
        return DBDataProvider::songs(out, start, count);
    }

private:
    Gate& m_gate;
};

/** The title cell of a row as the view gets it. */
QString titleAt(const FileListRig& rig, int row)
{
    return rig.model->data(rig.model->index(row, MediaItem::TitleColumn)).toString();
}

struct OutOfOrderCase
{
    const char* name;
    /** Rows the view asks for while the in-order pages are held, in order. */
    QVector<int> asked;
    /** A header click after they showed, still before the held pages come; -1 for none. */
    int sortColumn;
    Qt::SortOrder sortOrder;
};

class FileListOutOfOrderPages : public ::testing::TestWithParam<OutOfOrderCase>
{};

TEST_P(FileListOutOfOrderPages, AskedRowsShowFirstAndTheListEndsAsReadInOrder)
{
    const OutOfOrderCase& param = GetParam();
    librarytest::LibraryDatabaseRig database;
    const FolderPtr folder = database.addFolder(QStringLiteral("/Database//music"));
    const SongsVector stored = librarytest::makeSongs(kSongs);
    database.store(folder, stored);

    // The same folder read in order, for what every case must end with.
    HashedMediaList inOrder;
    {
        FileListRig rig;
        rig.model->setFetchPageSizes(kFirstPage, kLaterPage);
        auto* provider = new DBDataProvider(*database.controller, nullptr);
        ASSERT_TRUE(provider->cd(folder));
        rig.model->setDataProvider(provider);
        ASSERT_TRUE(rig.settled());
        inOrder = rig.model->fullList();
    }
    ASSERT_EQ(inOrder.size(), kSongs);

    FileListRig rig;
    rig.model->setFetchPageSizes(kFirstPage, kLaterPage);
    QSignalSpy arrived(rig.model.get(), &PellorAudioDataTableModel::songsArrived);
    Gate gate;
    const GateOpener opener {gate};
    auto* provider = new GatedDatabaseProvider(*database.controller, gate);
    ASSERT_TRUE(provider->cd(folder));
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == kFirstPage && gate.held(); }));
    ASSERT_EQ(rig.model->rowCount(), kSongs);

    // Each asked row shows its own song while the pages ahead of it are still held.
    for (const int row : param.asked) {
        EXPECT_TRUE(processEventsUntil([&] { return titleAt(rig, row) == stored.at(row)->title(); }))
            << "row " << row << " shows \"" << qPrintable(titleAt(rig, row)) << '"';
        EXPECT_TRUE(gate.held());
        EXPECT_EQ(rig.model->shownList().size(), kFirstPage);
    }

    if (param.sortColumn >= 0) {
        rig.model->sort(param.sortColumn, param.sortOrder);
        // Sorted, a row's place is known only once every row is in: no row read ahead shows.
        for (const int row : param.asked)
            EXPECT_FALSE(rig.model->data(rig.model->index(row, MediaItem::TitleColumn)).isValid()) << "row " << row;
    }

    gate.release();
    ASSERT_TRUE(rig.settled());

    HashedMediaList expected = inOrder;
    expected.sort(param.sortColumn, param.sortOrder);
    QStringList expectedPaths;
    for (const HashedMediaList::Item& row : expected.items())
        expectedPaths.append(row->mediaPath());
    QStringList paths;
    for (const HashedMediaList::Item& row : rig.model->fullList().items())
        paths.append(row->mediaPath());
    EXPECT_EQ(paths, expectedPaths);
    EXPECT_EQ(rig.model->rowCount(), kSongs);
    EXPECT_EQ(rig.shownColumn(), rig.fullColumn());
    EXPECT_EQ(titleAt(rig, kSongs - 1), expected[kSongs - 1]->song()->title());

    // The tag spider hears of every song: once per song while unsorted (a sorted fetch names
    // them all again at its end).
    QSet<QString> announced;
    int announcements = 0;
    for (const QList<QVariant>& call : arrived)
        for (const SongPtr& song : call.at(0).value<SongsVector>()) {
            announced.insert(song->fullPath());
            ++announcements;
        }
    EXPECT_EQ(announced.size(), kSongs);
    if (param.sortColumn < 0) {
        EXPECT_EQ(announcements, kSongs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileListOutOfOrderPages, FileListOutOfOrderPages,
    ::testing::Values(
        OutOfOrderCase {"LastRow", {kSongs - 1}, -1, Qt::AscendingOrder},
        // The last page is short, the others whole; 330 lies on the page after the held one.
        OutOfOrderCase {"SeveralPagesInAnyOrder", {kSongs - 1, 1500, 330, 1501, 2200}, -1, Qt::AscendingOrder},
        OutOfOrderCase {
            "SortAskedWhilePagesAreMissing", {kSongs - 1, 1500}, MediaItem::TitleColumn, Qt::DescendingOrder},
        OutOfOrderCase {
            "SortByFileNameAskedWhilePagesAreMissing", {2900}, MediaItem::FileNameColumn, Qt::AscendingOrder}),
    [](const ::testing::TestParamInfo<OutOfOrderCase>& info) { return info.param.name; });

// Rows read ahead belong to the location they were read for: the next one shows its own.
TEST(FileListOutOfOrderPagesLocation, RowsReadAheadGoWithTheirLocation)
{
    librarytest::LibraryDatabaseRig database;
    const FolderPtr first = database.addFolder(QStringLiteral("/Database//first"));
    const FolderPtr second = database.addFolder(QStringLiteral("/Database//second"));
    database.store(first, librarytest::makeSongs(kSongs, QStringLiteral("first")));
    database.store(second, librarytest::makeSongs(kSongs, QStringLiteral("second")));

    FileListRig rig;
    rig.model->setFetchPageSizes(kFirstPage, kLaterPage);
    Gate gate;
    const GateOpener opener {gate};
    auto* provider = new GatedDatabaseProvider(*database.controller, gate);
    ASSERT_TRUE(provider->cd(first));
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == kFirstPage && gate.held(); }));
    ASSERT_TRUE(processEventsUntil([&] { return titleAt(rig, kSongs - 1) == QStringLiteral("first3000"); }));

    // The first location's held page still waits; the second one's first page comes.
    auto* next = new GatedDatabaseProvider(*database.controller, gate);
    ASSERT_TRUE(next->cd(second));
    rig.model->setDataProvider(next);
    ASSERT_TRUE(processEventsUntil([&] { return titleAt(rig, 0) == QStringLiteral("second1"); }));
    QStringList seen;
    ASSERT_TRUE(processEventsUntil([&] {
        seen.append(titleAt(rig, kSongs - 1));
        return seen.last() == QStringLiteral("second3000");
    }));
    EXPECT_FALSE(seen.contains(QStringLiteral("first3000")));

    gate.release();
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->rowCount(), kSongs);
    EXPECT_EQ(rig.fullColumn(), librarytest::titlesOf(librarytest::makeSongs(kSongs, QStringLiteral("second"))));
}

} // namespace FileListOutOfOrderPagesTest_cpp
