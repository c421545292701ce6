// The location tree's background jobs on real providers: loading a node's sub-folders,
// checking a loaded node against the disk and reloading it when they differ, a load that
// the pool refuses, and removing crates, playlists and database folders from their own
// stores with the current location and the file list following.
#include "library/watch/CrateStateWatch.h"
#include "library/workers/DataProviderWorker.h"
#include "library/workers/DataProviderWorkerPool.h"
#include "tests/browser/support/LocationTreeRig.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/TypedLogCapture.h"

#include "browser/tree/CheckFolderWorker.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QMetaObject>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace LocationTreeWorkersTest_cpp {

using librarytest::TypedLogCapture;
using testsupport::processEventsUntil;
using treetest::LocationTreeRig;

const QString kFs = QLatin1String(FS_DATA_PROVIDER_TYPE);

/** A job that holds a name on the tree's pool until it is let go. */
class NameHolder : public DataProviderWorker
{
public:
    NameHolder(const QString& name, IDataProvider* provider)
        : DataProviderWorker(zem::refptr<Property>())
    {
        init(name, provider);
    }
    void proc() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void postrun() override {}
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

/** A volume "Box" with three sub-folders, under a tree that loads what is opened. */
class LocationTreeFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* sub : {"Volumes/Box/Disco", "Volumes/Box/Funk", "Volumes/Box/Soul"})
            rig.disk.dir(QLatin1String(sub));
        rig.build();
        inserted = std::make_unique<QSignalSpy>(rig.model.get(), &QAbstractItemModel::rowsInserted);
        removed = std::make_unique<QSignalSpy>(rig.model.get(), &QAbstractItemModel::rowsRemoved);
        ASSERT_TRUE(rig.expand(rig.root("/FileSystem/"), 1));
        ASSERT_TRUE(rig.fsWatch->waitForSearches());
        ASSERT_TRUE(rig.expand(box(), 3));
        ASSERT_TRUE(rig.settle());
    }
    QModelIndex box() const { return rig.model->index(kFs + rig.disk.path(QStringLiteral("Volumes/Box"))); }
    /** The row ranges announced under parent by a spy of rowsInserted or rowsRemoved. */
    static QList<QPair<int, int>> rangesUnder(const QSignalSpy& spy, const QModelIndex& parent)
    {
        QList<QPair<int, int>> ranges;
        for (const QList<QVariant>& signal : spy)
            if (signal.at(0).value<QModelIndex>() == parent)
                ranges.append({signal.at(1).toInt(), signal.at(2).toInt()});
        return ranges;
    }

    LocationTreeRig rig;
    std::unique_ptr<QSignalSpy> inserted;
    std::unique_ptr<QSignalSpy> removed;
};

TEST_F(LocationTreeFolders, ExpandingInsertsTheSubFoldersAtOnceAndExpandingAgainOnlyChecks)
{
    using Ranges = QList<QPair<int, int>>;
    EXPECT_EQ(rangesUnder(*inserted, box()), (Ranges {{0, 2}}));
    EXPECT_EQ(sorted(rig.childNames(box())), (QStringList {"Disco", "Funk", "Soul"}));
    EXPECT_FALSE(rig.model->canFetchMore(box()));

    // Expanded again: the view asks for no load, only a check, which finds the same folders.
    rig.model->fetchMore(box());
    rig.model->checkFolder(box());
    EXPECT_TRUE(rig.model->workerPool()->runningNames().contains(rig.item(box())->mediaPath()));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rangesUnder(*inserted, box()), (Ranges {{0, 2}}));
    EXPECT_TRUE(rangesUnder(*removed, box()).isEmpty());
    EXPECT_EQ(rig.model->rowCount(box()), 3);
    EXPECT_TRUE(processEventsUntil([&] { return rig.busy() == 0; })) << rig.busy();
}

TEST_F(LocationTreeFolders, AFolderRenamedOnDiskEmptiesTheNodeAndItLoadsAgain)
{
    using Ranges = QList<QPair<int, int>>;
    ASSERT_TRUE(
        QDir(rig.disk.path(QStringLiteral("Volumes/Box"))).rename(QStringLiteral("Funk"), QStringLiteral("Jazz")));
    rig.model->checkFolder(box());
    ASSERT_TRUE(processEventsUntil([&] { return !rangesUnder(*removed, box()).isEmpty(); }));
    EXPECT_EQ(rangesUnder(*removed, box()), (Ranges {{0, 2}}));
    EXPECT_TRUE(rig.model->hasChildren(box()));
    ASSERT_TRUE(rig.expand(box(), 3));
    EXPECT_EQ(sorted(rig.childNames(box())), (QStringList {"Disco", "Jazz", "Soul"}));

    // The same folders listed in another order are no change.
    const QVector<FolderPtr> reversed {FolderPtr(new Folder(rig.item(box())->child(2)->folder()->path())),
                                       FolderPtr(new Folder(rig.item(box())->child(1)->folder()->path())),
                                       FolderPtr(new Folder(rig.item(box())->child(0)->folder()->path()))};
    EXPECT_FALSE(CheckFolderWorker::isFoldersChanged(reversed, rig.item(box())));
}

TEST_F(LocationTreeFolders, ACheckThatFindsTheFirstSubFolderOfAnEmptyFolderGivesItAnExpander)
{
    const QModelIndex disco = rig.model->index(kFs + rig.disk.path(QStringLiteral("Volumes/Box/Disco")));
    ASSERT_TRUE(disco.isValid());
    ASSERT_TRUE(rig.load(disco));
    ASSERT_TRUE(rig.settle());
    ASSERT_TRUE(rig.fsWatch->waitForSearches());
    // Not followed on disk any more: only the check can learn of the new sub-folder.
    const QString discoPath = rig.item(disco)->mediaPath();
    rig.fsWatch->forgetFolders(discoPath);
    ASSERT_TRUE(processEventsUntil([&] { return !rig.fsWatch->isFollowing(discoPath); }));
    ASSERT_FALSE(rig.model->hasChildren(disco));

    rig.disk.dir(QStringLiteral("Volumes/Box/Disco/Italo"));
    rig.model->checkFolder(disco);
    ASSERT_TRUE(rig.settle());
    // A tree view loads only the nodes that say they have children.
    EXPECT_TRUE(rig.model->hasChildren(disco));
    ASSERT_TRUE(rig.expand(disco, 1));
    EXPECT_EQ(rig.childNames(disco), QStringList {"Italo"});
}

TEST_F(LocationTreeFolders, ANodeStillLoadingIsNotChecked)
{
    rig.model->rereadFolder(box());
    rig.model->fetchMore(box());
    ASSERT_TRUE(rig.item(box())->fetching());
    TypedLogCapture log;
    // A check job would have the load's name and be refused with a warning.
    rig.model->checkFolder(box());
    rig.model->checkFolder(QModelIndex());
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
    ASSERT_TRUE(rig.expand(box(), 3));
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(processEventsUntil([&] { return rig.busy() == 0; })) << rig.busy();
}

TEST_F(LocationTreeFolders, ALoadThePoolRefusesLeavesTheNodeToBeLoadedLater)
{
    // A job of the node's name runs: every load asked for now is refused.
    auto* holder = new NameHolder(rig.item(box())->mediaPath(), rig.files.get());
    ASSERT_TRUE(rig.model->workerPool()->start(holder));
    TypedLogCapture log;
    rig.model->rereadFolder(box());
    rig.model->fetchMore(box());
    EXPECT_FALSE(log.of(QtWarningMsg).isEmpty());
    EXPECT_TRUE(rig.model->canFetchMore(box()));
    EXPECT_FALSE(rig.item(box())->fetching());
    EXPECT_EQ(rig.model->rowCount(box()), 0);

    holder->open();
    // Nobody asks again (a view refused once does not): the load is made once the name is free.
    EXPECT_TRUE(processEventsUntil([&] { return rig.model->rowCount(box()) == 3 && !rig.item(box())->fetching(); }));
    ASSERT_TRUE(rig.expand(box(), 3));
}

TEST(LocationTreeCheck, ChildrenDifferByCountOrPathInAnyOrder)
{
    auto folder = [](const char* path) { return FolderPtr(new Folder(QLatin1String(path))); };
    MediaItem node(folder("/Crates/A"), SongPtr());
    for (const char* path : {"/Crates/A/x", "/Crates/A/y"})
        node.appendChild(new MediaItem(folder(path), SongPtr(), nullptr, &node));
    const struct
    {
        QVector<FolderPtr> found;
        bool changed;
    } cases[] = {
        {{folder("/Crates/A/x"), folder("/Crates/A/y")}, false},
        {{folder("/Crates/A/y"), folder("/Crates/A/x")}, false},
        {{folder("/Crates/A/x")}, true},
        {{folder("/Crates/A/x"), folder("/Crates/A/y"), folder("/Crates/A/z")}, true},
        {{folder("/Crates/A/x"), folder("/Crates/A/Y")}, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(CheckFolderWorker::isFoldersChanged(cases[i].found, &node), cases[i].changed) << "case " << i;
}

/**
    Crates, a playlist and a database folder in the tree, everything loaded. The question
    the crates store asks before it removes a sub-crate with songs is answered with answer.
*/
class LocationTreeRemovals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        house = rig.crate(QStringLiteral("/Crates/House"));
        deep = rig.crate(QStringLiteral("/Crates/House/Deep"), house);
        rig.put(deep, kFs + rig.disk.file(QStringLiteral("music/deep.mp3")));
        rig.put(house, kFs + rig.disk.file(QStringLiteral("music/house.mp3")));
        rig.playlist(QStringLiteral("/PlayLists/Friday"));
        rig.dbFolder(QStringLiteral("/Database/Rock"));
        rig.build();
        for (const char* root : {"/Crates/", "/PlayLists/", "/Database/"})
            ASSERT_TRUE(rig.expand(rig.root(root), 1));
        ASSERT_TRUE(rig.expand(at("/Crates/House"), 1));
        selection = std::make_unique<QItemSelectionModel>(rig.model.get());
        // Asked on the removal's thread, answered here as the browser's dialog does.
        QObject::connect(rig.crateWatch.data(), &CrateStateWatch::removeFolderDialogCalled, rig.model.get(), [this] {
            ++questions;
            QMetaObject::invokeMethod(rig.crates.get(), "onRemoveFolderDialogFinished", Qt::QueuedConnection,
                                      Q_ARG(int, answer));
        });
    }

    QModelIndex at(const char* path) const { return rig.model->index(QLatin1String(path)); }
    void select(const char* path) { selection->select(at(path), QItemSelectionModel::Select); }
    static bool stored(const char* path)
    {
        return librarytest::sqlNumber(QStringLiteral("select count(*) from Folders where path = '%1'").arg(path)) == 1;
    }
    /** The crates and playlists that hold the song of a file of the rig's "music" folder. */
    QStringList holders(const char* file)
    {
        return librarytest::sqlTexts(
            QStringLiteral(
                "select Folders.path from Relations join Folders on Relations.idFolder = Folders.idFolder "
                "join Songs on Relations.idSong = Songs.idSong where Songs.path = '%1' order by Folders.path")
                .arg(rig.disk.path(QStringLiteral("music/") + QLatin1String(file))));
    }

    LocationTreeRig rig;
    std::unique_ptr<QItemSelectionModel> selection;
    FolderPtr house;
    FolderPtr deep;
    int answer = 0;
    int questions = 0;
};

TEST_F(LocationTreeRemovals, RemovingTheCurrentCrateMovesTheLocationAndTheFileListToItsParent)
{
    rig.model->itemClicked(at("/Crates/House/Deep"));
    ASSERT_TRUE(processEventsUntil([&] { return rig.fileList->rowCount() == 1; }));
    select("/Crates/House/Deep");
    answer = 1; // House keeps the songs of Deep
    rig.model->removeSelectedIndexes(selection.get());
    ASSERT_TRUE(rig.settle());

    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(stored("/Crates/House/Deep"));
    EXPECT_EQ(rig.model->rowCount(at("/Crates/House")), 0);
    EXPECT_EQ(rig.model->currentLocation(), at("/Crates/House"));
    ASSERT_NE(rig.fileList->currentFolder(), nullptr);
    EXPECT_EQ(rig.fileList->currentFolder()->path(), QStringLiteral("/Crates/House"));
    EXPECT_TRUE(processEventsUntil([&] { return rig.fileList->rowCount() == 2; }));
    EXPECT_TRUE(processEventsUntil([&] { return rig.busy() == 0; })) << rig.busy();
}

TEST_F(LocationTreeRemovals, ACrateSelectedWhileAPlaylistIsCurrentGoesByTheCrateRules)
{
    // Deep's song reaches House through it; the crates store asks whether House keeps it.
    ASSERT_EQ(holders("deep.mp3"), (QStringList {"/Crates/House", "/Crates/House/Deep"}));
    rig.model->itemClicked(at("/PlayLists/Friday"));
    select("/Crates/House/Deep");
    rig.model->removeSelectedIndexes(selection.get());
    ASSERT_TRUE(rig.settle());

    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(stored("/Crates/House/Deep"));
    EXPECT_TRUE(holders("deep.mp3").isEmpty()) << qPrintable(holders("deep.mp3").join(' '));
    EXPECT_EQ(holders("house.mp3"), QStringList {"/Crates/House"});
    EXPECT_TRUE(stored("/PlayLists/Friday"));
    EXPECT_EQ(rig.model->rowCount(at("/Crates/House")), 0);
    EXPECT_EQ(rig.model->currentLocation(), at("/PlayLists/Friday"));
}

TEST_F(LocationTreeRemovals, ACancelledRemovalLeavesStoreAndTreeAsTheyWere)
{
    rig.model->itemClicked(at("/Crates/House"));
    select("/Crates/House/Deep");
    answer = 2;
    TypedLogCapture log;
    rig.model->removeSelectedIndexes(selection.get());
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(stored("/Crates/House/Deep"));
    EXPECT_EQ(rig.childNames(at("/Crates/House")), QStringList {"Deep"});
    EXPECT_TRUE(log.of(QtWarningMsg).contains(QStringLiteral("RemoveFolderWorker::proc() was unsuccessful")));
}

TEST_F(LocationTreeRemovals, NothingIsRemovedBeforeALocationWasChosen)
{
    select("/Database/Rock");
    rig.model->removeSelectedIndexes(selection.get());
    EXPECT_TRUE(rig.model->workerPool()->runningNames().filter(QStringLiteral("Remove folders")).isEmpty());
    EXPECT_TRUE(stored("/Database/Rock"));
    EXPECT_TRUE(processEventsUntil([&] { return rig.busy() == 0; })) << rig.busy();
}

TEST_F(LocationTreeRemovals, RemoveJobsAreNumberedInTheOrderTheyAreMade)
{
    rig.model->itemClicked(at("/Database/"));
    select("/Database/Rock");
    const QRegularExpression named(QStringLiteral("^Remove folders (\\d+)$"));
    // The tree's loads may run meanwhile: only the removals' names count.
    auto removals = [&] { return rig.model->workerPool()->runningNames().filter(named); };
    rig.model->removeSelectedIndexes(selection.get());
    const QStringList first = removals();
    rig.model->removeSelectedIndexes(selection.get());
    const QStringList both = removals();
    ASSERT_TRUE(rig.settle());

    ASSERT_EQ(first.size(), 1);
    const QRegularExpressionMatch match = named.match(first.first());
    ASSERT_TRUE(match.hasMatch()) << qPrintable(first.first());
    const int number = match.captured(1).toInt();
    EXPECT_GE(number, 1);
    EXPECT_EQ(sorted(both), sorted(QStringList {first.first(), QStringLiteral("Remove folders %1").arg(number + 1)}));
    EXPECT_FALSE(stored("/Database/Rock"));
    // Both jobs report Rock removed; the second finds no node of it, and leaves its parent be.
    EXPECT_EQ(rig.model->rowCount(rig.root("/Database/")), 0);
    EXPECT_TRUE(rig.root("/Database/").isValid());
}

} // namespace LocationTreeWorkersTest_cpp
