// The location tree over real providers: path lookups, flags, rows that come and go as the
// views are told, renaming crates in their store, the providers' change notices (volumes
// that come and go, a music folder that moves, folders found to have sub-folders) and drops
// of files and folders, on a real library database and real folders.
#include "library/spider/DataSpider.h"
#include "tests/browser/support/LocationTreeRig.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace LocationTreeModelTest_cpp {

using librarytest::TypedLogCapture;
using testsupport::processEventsUntil;
using treetest::LocationTreeRig;

// Tree paths of disk folders are this prefix followed by the absolute disk path, so the tests look
// up a volume with kFs + rig.disk.path("Volumes/Stick").
const QString kFs = QLatin1String(FS_DATA_PROVIDER_TYPE);

TEST(LocationTreeModel, PathLookupsFindTheNodesAndTellWhatTheyMiss)
{
    // The folders are stored before build(), and expand() then gets the number of children stored
    // below the node: 2 here, for House and Rock.
    LocationTreeRig rig;
    const FolderPtr house = rig.dbFolder(QStringLiteral("/Database/House"));
    rig.dbFolder(QStringLiteral("/Database/House/Deep"), house);
    rig.dbFolder(QStringLiteral("/Database/Rock"));
    rig.build();
    const QModelIndex database = rig.root("/Database/");
    ASSERT_TRUE(database.isValid());
    ASSERT_TRUE(rig.expand(database, 2));

    {
        // The inner block limits this capture to the three lookups in it, so a problem logged
        // while the tree loads or by a later miss does not count here.
        TypedLogCapture log;
        EXPECT_EQ(rig.model->index(QStringLiteral("/Database/")), database);
        EXPECT_EQ(rig.model->index(QStringLiteral("/Database")), database);
        // Without the leading slash the path matches no root. The result is an invalid index and,
        // unlike the miss at the end of the test, no logged problem.
        EXPECT_FALSE(rig.model->index(QStringLiteral("Database")).isValid());
        EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
    }
    const QModelIndex houseIndex = rig.model->index(QStringLiteral("/Database/House"));
    ASSERT_TRUE(houseIndex.isValid());
    EXPECT_EQ(houseIndex.data().toString(), QStringLiteral("House"));
    EXPECT_EQ(rig.model->indexForFolder(house), houseIndex);
    // A path that runs on below a node without loaded children stops at that node.
    const QModelIndex rock = rig.model->index(QStringLiteral("/Database/Rock"));
    ASSERT_TRUE(rock.isValid());
    EXPECT_EQ(rig.model->index(QStringLiteral("/Database/Rock/Indie/Live")), rock);
    // The folder lookup does not return the root node for the provider's own root folder, although
    // the path lookup above reaches "/Database/".
    EXPECT_FALSE(rig.model->indexForFolder(rig.db->rootFolder()).isValid());

    // House must be loaded first. Until then a lookup of "/Database/House/Deep" would stop at
    // House and still give a valid index, as it does for Rock above.
    ASSERT_TRUE(rig.expand(houseIndex, 1));
    const QModelIndex deep = rig.model->index(QStringLiteral("/Database/House/Deep"));
    ASSERT_TRUE(deep.isValid());
    EXPECT_EQ(deep.parent(), houseIndex);
    // A new Folder object is enough to find the node, so folders are matched by path and not by
    // pointer. The sibling path Soul, which is not stored, gives an invalid index instead of the
    // nearest node.
    EXPECT_EQ(rig.model->indexForFolder(FolderPtr(new Folder(QStringLiteral("/Database/House/Deep")))), deep);
    EXPECT_FALSE(rig.model->indexForFolder(FolderPtr(new Folder(QStringLiteral("/Database/House/Soul")))).isValid());

    // House now has loaded children, so an unknown name below it is a real miss and not a stop at
    // House. Comparing the whole list also proves that the lookup warns exactly once.
    TypedLogCapture log;
    EXPECT_FALSE(rig.model->index(QStringLiteral("/Database/House/Soul")).isValid());
    EXPECT_EQ(log.of(QtWarningMsg),
              QStringList {"PellorBrowserModel::index(). Can't find media item: \"/Database/House/Soul\""});
}

TEST(LocationTreeModel, OneColumnAndTheTopLevelStays)
{
    LocationTreeRig rig;
    rig.build();
    EXPECT_EQ(rig.model->columnCount(), 1);
    EXPECT_EQ(rig.model->rowCount(), 5);
    const QModelIndex crates = rig.root("/Crates/");
    // This index is built by hand with the same item pointer as the crates root but in column 1.
    // The model has to look at the column too, otherwise the root's children would show up a
    // second time below it.
    const QModelIndex columnOne = rig.model->createIndex(crates.row(), 1, rig.item(crates));
    EXPECT_EQ(rig.model->columnCount(columnOne), 0);
    EXPECT_EQ(rig.model->rowCount(columnOne), 0);
    EXPECT_EQ(rig.model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("INDEX"));

    // Removing top-level rows reports success but takes nothing away: all five roots stay, and the
    // crates root is still in row 0.
    EXPECT_TRUE(rig.model->removeRows(0, 2, QModelIndex()));
    EXPECT_EQ(rig.model->rowCount(), 5);
    EXPECT_EQ(rig.model->index(0, 0).data().toString(), rig.crates->rootFolder()->name());
    EXPECT_TRUE(rig.model->canFetchMore(QModelIndex()));
    EXPECT_TRUE(rig.model->hasChildren(QModelIndex()));
}

TEST(LocationTreeModel, AppendedNodesAreAnnouncedAtTheRowsTheyTakeAndDuplicatesAreDropped)
{
    LocationTreeRig rig;
    rig.build();
    const QModelIndex crates = rig.root("/Crates/");
    MediaItem* root = rig.item(crates);
    auto folder = [](const char* path) { return FolderPtr(new Folder(QLatin1String(path))); };
    // A takes row 0 before the spy exists, so its insertion is not among the signals counted
    // below.
    ASSERT_NE(rig.model->addMediaItem(crates, 0, folder("/Crates/A"), SongPtr(), rig.crates.get(), root), nullptr);

    QSignalSpy inserted(rig.model.get(), &QAbstractItemModel::rowsInserted);
    // Adding the same path again returns null and emits no rowsInserted, so views are not told of
    // a row that does not exist.
    EXPECT_EQ(rig.model->addMediaItem(crates, 1, folder("/Crates/A"), SongPtr(), rig.crates.get(), root), nullptr);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(rig.model->rowCount(crates), 1);

    // B and C are new; A is there already and C comes twice.
    rig.model->addMediaItem(crates,
                            QList<MediaItem*> {new MediaItem(folder("/Crates/B"), SongPtr(), nullptr, root),
                                               new MediaItem(folder("/Crates/A"), SongPtr(), nullptr, root),
                                               new MediaItem(folder("/Crates/C"), SongPtr(), nullptr, root),
                                               new MediaItem(folder("/Crates/C"), SongPtr(), nullptr, root)});
    // The whole batch is announced once, with the first and last row as arguments 1 and 2. Of the
    // four items only B and C remain, and A holds row 0, so the range is 1 to 2. Announcing 1 to 4
    // would make views ask for rows that are not there.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);
    EXPECT_EQ(rig.childNames(crates), (QStringList {"A", "B", "C"}));
    // B was constructed with a null third argument, yet once in the tree it answers with the
    // crates provider.
    EXPECT_EQ(rig.item(rig.model->index(1, 0, crates))->provider(), rig.crates.get());

    // Only duplicates: nothing is announced.
    rig.model->addMediaItem(crates, QList<MediaItem*> {new MediaItem(folder("/Crates/B"), SongPtr(), nullptr, root)});
    EXPECT_EQ(inserted.count(), 1);
}

TEST(LocationTreeModel, TheIndexCacheForgetsNodesThatAreGone)
{
    LocationTreeRig rig;
    // Each crate is created before the ones below it because a child needs its parent's FolderPtr.
    // This gives the chain House, Deep, Dub.
    const FolderPtr house = rig.crate(QStringLiteral("/Crates/House"));
    const FolderPtr deep = rig.crate(QStringLiteral("/Crates/House/Deep"), house);
    rig.crate(QStringLiteral("/Crates/House/Deep/Dub"), deep);
    rig.build();
    // The levels are opened one by one from the top, since a path lookup only reaches as deep as
    // the nodes are loaded. These lookups also give the model the chance to remember the indexes
    // that the test wants forgotten.
    ASSERT_TRUE(rig.expand(rig.root("/Crates/"), 1));
    const QModelIndex houseIndex = rig.model->index(QStringLiteral("/Crates/House"));
    ASSERT_TRUE(rig.expand(houseIndex, 1));
    ASSERT_TRUE(rig.expand(rig.model->index(QStringLiteral("/Crates/House/Deep")), 1));
    ASSERT_TRUE(rig.settle());

    // The nodes below House go; their cached indexes must not lead to them any more.
    ASSERT_TRUE(rig.model->removeRows(0, 1, houseIndex));
    EXPECT_FALSE(rig.model->hasChildren(houseIndex));
    // Dub and Deep have left the tree by now, while House is still there without children. The
    // calls return nothing to compare: the point is that they get through without following an
    // index to a removed node.
    rig.model->clearChilds(QStringLiteral("/Crates/House/Deep/Dub"));
    rig.model->clearChilds(QStringLiteral("/Crates/House/Deep"));
    rig.model->clearChilds(QStringLiteral("/Crates/House"));
    // Row 0 below House no longer exists, so this second removal reports false, unlike the removal
    // of top-level rows, which reports true without removing anything.
    EXPECT_FALSE(rig.model->removeRows(0, 1, houseIndex));
    EXPECT_EQ(rig.model->rowCount(houseIndex), 0);
}

TEST(LocationTreeModel, CratesAndPlaylistsAreEditableAndTakeDropsTheirRootsDoNot)
{
    LocationTreeRig rig;
    rig.crate(QStringLiteral("/Crates/House"));
    rig.playlist(QStringLiteral("/PlayLists/Friday"));
    rig.dbFolder(QStringLiteral("/Database/House"));
    rig.build();
    // All three roots are loaded before the table is checked. Otherwise a lookup of
    // "/Crates/House" would stop at "/Crates/", pass the isValid() check and then compare the
    // flags of the wrong node.
    for (const char* root : {"/Crates/", "/PlayLists/", "/Database/"})
        ASSERT_TRUE(rig.expand(rig.root(root), 1)) << root;

    const Qt::ItemFlags plain = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Qt::ItemFlags editable = plain | Qt::ItemIsEditable | Qt::ItemIsDropEnabled;
    // Database nodes, the root included, take drops but cannot be renamed. Crates and playlists
    // allow both, and their roots allow neither.
    const Qt::ItemFlags droppable = plain | Qt::ItemIsDropEnabled;
    const struct
    {
        const char* path;
        Qt::ItemFlags flags;
    } cases[] = {
        {"/Crates/", plain},       {"/Crates/House", editable},
        {"/PlayLists/", plain},    {"/PlayLists/Friday", editable},
        {"/Database/", droppable}, {"/Database/House", droppable},
        {"/FileSystem/", plain},
    };
    for (const auto& c : cases) {
        const QModelIndex at = rig.model->index(QLatin1String(c.path));
        ASSERT_TRUE(at.isValid()) << c.path;
        EXPECT_EQ(rig.model->flags(at), c.flags) << c.path;
        EXPECT_FALSE(rig.model->flags(at) & Qt::ItemIsDragEnabled) << c.path;
    }
    // The invalid index, which stands for the area outside all nodes, has no flags at all, so
    // nothing can be dropped or selected there.
    EXPECT_EQ(rig.model->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(rig.model->supportedDropActions(), Qt::CopyAction);
    EXPECT_EQ(rig.model->mimeTypes(), (QStringList {"application/vnd.text.list", "text/uri-list"}));
}

TEST(LocationTreeModel, RenamingASubCrateStoresTheNewPathAndARefusalKeepsTheName)
{
    LocationTreeRig rig;
    const FolderPtr house = rig.crate(QStringLiteral("/Crates/House"));
    rig.crate(QStringLiteral("/Crates/House/Deep"), house);
    rig.crate(QStringLiteral("/Crates/House/Soul"), house);
    rig.build();
    ASSERT_TRUE(rig.expand(rig.root("/Crates/"), 1));
    // Both sub-crates are loaded, because Soul is needed later as the sibling whose name is
    // already taken.
    ASSERT_TRUE(rig.expand(rig.model->index(QStringLiteral("/Crates/House")), 2));
    const QModelIndex deep = rig.model->index(QStringLiteral("/Crates/House/Deep"));
    ASSERT_TRUE(deep.isValid());

    QSignalSpy changed(rig.model.get(), &QAbstractItemModel::dataChanged);
    // Only the edit role renames. The display role is refused and emits nothing, which is why the
    // spy counts one change after both calls.
    EXPECT_FALSE(rig.model->setData(deep, QStringLiteral("Tech"), Qt::DisplayRole));
    ASSERT_TRUE(rig.model->setData(deep, QStringLiteral("Tech"), Qt::EditRole));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(deep.data().toString(), QStringLiteral("Tech"));
    EXPECT_EQ(rig.item(deep)->folder()->path(), QStringLiteral("/Crates/House/Tech"));
    // One row with the new path and none with the old one show that the stored folder was renamed
    // in place and not copied.
    EXPECT_EQ(librarytest::sqlNumber("select count(*) from Folders where path = '/Crates/House/Tech'"), 1);
    EXPECT_EQ(librarytest::sqlNumber("select count(*) from Folders where path = '/Crates/House/Deep'"), 0);
    // The path lookup has to follow the rename as well: the new path leads to the same index that
    // was found under the old one.
    EXPECT_EQ(rig.model->index(QStringLiteral("/Crates/House/Tech")), deep);

    // The store refuses a name a sibling has.
    TypedLogCapture log;
    EXPECT_FALSE(rig.model->setData(deep, QStringLiteral("Soul"), Qt::EditRole));
    EXPECT_TRUE(log.of(QtWarningMsg).contains(QStringLiteral("error renaming folder to \"Soul\"")))
        << qPrintable(log.of(QtWarningMsg).join('\n'));
    // After the refusal both the node and its row in the store keep Tech, so the tree and the
    // database still agree.
    EXPECT_EQ(deep.data().toString(), QStringLiteral("Tech"));
    EXPECT_EQ(librarytest::sqlNumber("select count(*) from Folders where path = '/Crates/House/Tech'"), 1);

    // Nodes of a provider without store are not renamed.
    EXPECT_FALSE(rig.model->setData(rig.root("/FileSystem/"), QStringLiteral("Disks"), Qt::EditRole));
}

TEST(LocationTreeModel, FoldersFoundToHaveSubFoldersGetAnExpanderAndLoadAfresh)
{
    LocationTreeRig rig;
    rig.disk.dir(QStringLiteral("Volumes/Stick"));
    rig.disk.dir(QStringLiteral("Volumes/Backup/Sets"));
    rig.build();
    const QModelIndex files = rig.root("/FileSystem/");
    ASSERT_TRUE(rig.expand(files, 2));
    const QModelIndex stick = rig.model->index(kFs + rig.disk.path(QStringLiteral("Volumes/Stick")));
    const QModelIndex backup = rig.model->index(kFs + rig.disk.path(QStringLiteral("Volumes/Backup")));
    ASSERT_TRUE(stick.isValid());
    ASSERT_TRUE(backup.isValid());
    // The searches for sub-folders report on their own threads: their notices arrive queued.
    ASSERT_TRUE(rig.fsWatch->waitForSearches());
    ASSERT_TRUE(rig.expand(backup, 1));
    EXPECT_TRUE(rig.model->hasChildren(backup));
    EXPECT_EQ(rig.childNames(backup), QStringList {"Sets"});
    // Stick is an empty directory at this point. Once the search has looked into it, it shows no
    // expander and offers nothing to fetch, while Backup has both an expander and its child Sets.
    EXPECT_FALSE(rig.model->hasChildren(stick));
    EXPECT_FALSE(rig.model->canFetchMore(stick));

    // The directory is made after the first search, so the tree learns of it only through the new
    // search started below.
    rig.disk.dir(QStringLiteral("Volumes/Stick/Party"));
    // The spy is set up before the search starts, so that a layoutChanged sent early is still
    // counted.
    QSignalSpy layout(rig.model.get(), &QAbstractItemModel::layoutChanged);
    rig.fsWatch->searchChildren(rig.item(stick)->folder());
    ASSERT_TRUE(rig.fsWatch->waitForSearches());
    // The end of the searches is not enough. Their notice is queued from another thread and
    // reaches the model only while this thread processes events, so the test keeps doing so until
    // the expander and the layout signal are both there.
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->hasChildren(stick) && layout.count() > 0; }));
    ASSERT_TRUE(rig.expand(stick, 1));
    EXPECT_EQ(rig.childNames(stick), QStringList {"Party"});

    // A notice for a path the tree does not hold changes nothing.
    emit rig.fsWatch->dataUpdated(DeviceMonitor::ChildrenFound, QStringLiteral("/Crates/Nowhere"));
    EXPECT_EQ(rig.model->rowCount(rig.root("/Crates/")), 0);
    EXPECT_FALSE(rig.model->canFetchMore(rig.root("/Crates/")));
}

TEST(LocationTreeModel, AMovedMusicFolderReplacesTheMusicRootsChildren)
{
    LocationTreeRig rig;
    rig.disk.dir(QStringLiteral("MusicA/Old"));
    rig.disk.dir(QStringLiteral("MusicB/One"));
    rig.disk.dir(QStringLiteral("MusicB/Two"));
    rig.disk.dir(QStringLiteral("MusicB/Three"));
    rig.build();
    const QModelIndex music = rig.root("/Music/");
    ASSERT_TRUE(rig.expand(music, 1));
    EXPECT_EQ(rig.childNames(music), QStringList {"Old"});

    QSignalSpy removed(rig.model.get(), &QAbstractItemModel::rowsRemoved);
    // The music folder is moved through the engine property that holds its path. The cast to
    // StringTranslator gives access to setString(), and a null result would mean that the property
    // is not a string.
    auto* path =
        dynamic_cast<StringTranslator*>(rig.node.map->getProperty("/Engine/Locations/MusicPath")->translator());
    ASSERT_NE(path, nullptr);
    path->setString(rig.disk.path(QStringLiteral("MusicB")));
    // One removal signal is expected, since MusicA had the single child Old. The new path arrives
    // through the event loop, so the checks below must wait for this.
    ASSERT_TRUE(processEventsUntil([&] { return removed.count() == 1; }));
    EXPECT_EQ(rig.item(music)->folder()->path(), QStringLiteral("/Music/") + rig.disk.path(QStringLiteral("MusicB")));
    // The root must show an expander before its new children are loaded, otherwise a view would
    // offer no way to open it.
    EXPECT_TRUE(rig.model->hasChildren(music));
    ASSERT_TRUE(rig.expand(music, 3));
    QStringList names = rig.childNames(music);
    // The order in which the folders are loaded is not part of the check, so the names are sorted
    // first: One, Three, Two.
    names.sort();
    EXPECT_EQ(names, (QStringList {"One", "Three", "Two"}));
}

TEST(LocationTreeModel, VolumesAppearAndGoAndTheFileListForgetsAGoneOne)
{
    LocationTreeRig rig;
    rig.disk.file(QStringLiteral("Volumes/Stick/a.mp3"));
    rig.disk.file(QStringLiteral("Volumes/Stick/b.mp3"));
    rig.build();
    const QModelIndex files = rig.root("/FileSystem/");
    ASSERT_TRUE(rig.expand(files, 1));
    ASSERT_EQ(rig.childNames(files), QStringList {"Stick"});

    // Card is created after the tree was built and loaded, so only the Mounted notice can bring it
    // in. It is appended behind Stick and not sorted in, as the order of the names shows.
    const QString cardPath = rig.disk.dir(QStringLiteral("Volumes/Card"));
    rig.fsWatch->refreshFS(DeviceMonitor::Mounted, cardPath);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount(files) == 2; }));
    EXPECT_EQ(rig.childNames(files), (QStringList {"Stick", "Card"}));
    // The same volume again adds nothing (the watch lives here: its notices arrive at once).
    rig.fsWatch->refreshFS(DeviceMonitor::Mounted, cardPath);
    EXPECT_EQ(rig.model->rowCount(files), 2);

    // The file list shows a volume that then goes away.
    const QModelIndex stick = rig.model->index(kFs + rig.disk.path(QStringLiteral("Volumes/Stick")));
    // A click sets the tree's current location and gives the file list its provider and folder at
    // once. The two rows for a.mp3 and b.mp3 arrive later, so they are waited for.
    rig.model->itemClicked(stick);
    EXPECT_EQ(rig.model->currentLocation(), stick);
    ASSERT_NE(rig.fileList->dataProvider(), nullptr);
    EXPECT_EQ(rig.fileList->currentFolder()->path(), rig.item(stick)->folder()->path());
    ASSERT_TRUE(processEventsUntil([&] { return rig.fileList->rowCount() == 2; }));

    // The directory itself stays on disk, so it is the notice alone that makes the node go. The
    // stick index must not be used after this, because a plain QModelIndex does not survive the
    // removal of its row.
    rig.fsWatch->refreshFS(DeviceMonitor::Unmounted, rig.disk.path(QStringLiteral("Volumes/Stick")));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount(files) == 1; }));
    EXPECT_EQ(rig.childNames(files), QStringList {"Card"});
    // The current location pointed at the removed volume, so it becomes invalid and the file list
    // is emptied with it.
    EXPECT_FALSE(rig.model->currentLocation().isValid());
    EXPECT_EQ(rig.fileList->rowCount(), 0);
}

TEST(LocationTreeModel, AGoneVolumeLeavesAFileListOfAnotherRootAlone)
{
    LocationTreeRig rig;
    const QString stickPath = rig.disk.dir(QStringLiteral("Volumes/Stick"));
    const FolderPtr house = rig.crate(QStringLiteral("/Crates/House"));
    // The crate's song lies in a folder outside Volumes/Stick, so it does not belong to the volume
    // that goes away.
    rig.put(house, kFs + rig.disk.file(QStringLiteral("music/a.mp3")));
    rig.build();
    ASSERT_TRUE(rig.expand(rig.root("/FileSystem/"), 1));
    ASSERT_TRUE(rig.expand(rig.root("/Crates/"), 1));
    const QModelIndex crate = rig.model->index(QStringLiteral("/Crates/House"));
    rig.model->itemClicked(crate);
    ASSERT_TRUE(processEventsUntil([&] { return rig.fileList->rowCount() == 1; }));

    rig.fsWatch->refreshFS(DeviceMonitor::Unmounted, stickPath);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount(rig.root("/FileSystem/")) == 0; }));
    // Stick was not the current location, so its removal leaves both the clicked crate and its one
    // listed song in place.
    EXPECT_EQ(rig.model->currentLocation(), crate);
    EXPECT_EQ(rig.fileList->rowCount(), 1);

    // A notice naming no root is refused with one error.
    TypedLogCapture log;
    // The slot is called directly, so the error is already in the log when the call returns and no
    // events need to be processed.
    rig.model->itemChanged(DeviceMonitor::Mounted, QStringLiteral("/Nowhere/x"));
    EXPECT_TRUE(
        log.critical().contains(QStringLiteral("PellorBrowserModel::itemChanged(). Invalid path \"/Nowhere/x\"")))
        << qPrintable(log.critical().join('\n'));
}

/** The drops of the tree: files and folders of a temporary folder onto its nodes, a real spider adding folders. */
class LocationTreeDrops : public ::testing::Test
{
protected:
    // The spider is created before the tree because build() takes it, but its thread is not
    // started here, so directories dropped in a test wait in its queue until runSpider(). The
    // checks use EXPECT because the fatal ASSERT macros of GoogleTest cannot be used in a
    // constructor.
    LocationTreeDrops()
    {
        spider = std::make_unique<DataSpider>(rig.node.map.get(), treetest::treeFilters(), *rig.database.controller);
        QObject::connect(
            spider.get(), &DataSpider::finishedQueue, spider.get(), [this] { ++finished; }, Qt::DirectConnection);
        house = rig.crate(QStringLiteral("/Crates/House"));
        rock = rig.dbFolder(QStringLiteral("/Database/Rock"));
        rig.build(spider.get());
        EXPECT_TRUE(rig.expand(rig.root("/Crates/"), 1));
        EXPECT_TRUE(rig.expand(rig.root("/Database/"), 1));
        rig.disk.dir(QStringLiteral("drop/set"));
        // The spider has to read this one, so it is written as a real WAV file. The other files
        // only need their names for the pattern checks.
        EXPECT_TRUE(spidertest::writeWav(rig.disk.path(QStringLiteral("drop/set/one.wav")), 1000));
        rig.disk.file(QStringLiteral("drop/a.mp3"));
        rig.disk.file(QStringLiteral("drop/LOUD.WAV"));
        rig.disk.file(QStringLiteral("drop/notes.txt"));
        // The loads are over: what the busy counter shows from here on is the drops'.
        EXPECT_TRUE(rig.settle());
        EXPECT_TRUE(processEventsUntil([this] { return rig.busy() == 0; }));
    }
    // The order matters: the tester watches the model, and the model was built with the spider.
    // Left to the members' own destruction, the spider would go before the rig with its model, and
    // the counter would go before the spider whose signal increments it.
    ~LocationTreeDrops() override
    {
        rig.treeTester.reset();
        rig.model.reset();
        spider.reset();
    }

    // Drops the files, given relative to the temporary folder, onto the node of a tree path. Row
    // and column -1 are Qt's way of saying that the drop landed on the item itself and not between
    // its children. The result is what the model returns and does not tell whether a song was
    // stored.
    bool drop(const QString& target, const QStringList& relatives, Qt::DropAction action = Qt::CopyAction)
    {
        QList<QUrl> urls;
        for (const QString& relative : relatives)
            urls.append(QUrl::fromLocalFile(rig.disk.path(relative)));
        QMimeData payload;
        payload.setUrls(urls);
        return rig.model->dropMimeData(&payload, action, -1, -1, rig.model->index(target));
    }

    /** The location folders that hold the song of a file. */
    QStringList holders(const QString& relative)
    {
        // Songs are found by their plain disk path, without the kFs prefix. A song in several
        // locations gives one path for each, and a file that was not taken in gives an empty list.
        return librarytest::sqlTexts(
            QStringLiteral(
                "select Folders.path from Relations join Folders on Relations.idFolder = Folders.idFolder "
                "join Songs on Relations.idSong = Songs.idSong where Songs.path = '%1' order by Folders.path")
                .arg(rig.disk.path(relative)));
    }

    /** Runs the spider over what was queued and waits until its queue is empty. */
    bool runSpider()
    {
        // The drops must be queued before this call. The counter is not set back, so the wait is
        // meant for one run in each test.
        spider->startThread(5);
        return processEventsUntil([this] { return finished.load() >= 1; });
    }

    spidertest::AudioServices services;
    LocationTreeRig rig;
    std::unique_ptr<DataSpider> spider;
    // Atomic because the direct connection increments it on the thread that emits the signal,
    // while the test reads it on its own.
    std::atomic<int> finished {0};
    FolderPtr house;
    FolderPtr rock;
};

TEST_F(LocationTreeDrops, FilesGoIntoCratesAndDatabaseFoldersByTheirPatterns)
{
    // The cases share one database and run in order. The two refused drops of a.mp3 come first
    // because they expect the song nowhere, which no longer holds once the third case has put it
    // into House. LOUD.WAV shows that the patterns ignore case, and notes.txt that a drop can be
    // accepted without storing anything.
    const struct
    {
        const char* target;
        const char* file;
        bool result;
        const char* holder; // where the file's song ends; null: nowhere
    } cases[] = {
        {"/Crates/", "drop/a.mp3", false, nullptr},
        {"/PlayLists/", "drop/a.mp3", false, nullptr},
        {"/Crates/House", "drop/a.mp3", true, "/Crates/House"},
        {"/Crates/House", "drop/LOUD.WAV", true, "/Crates/House"},
        {"/Crates/House", "drop/notes.txt", true, nullptr},
        {"/Database/Rock", "drop/notes.txt", true, nullptr},
        {"/FileSystem/", "drop/notes.txt", false, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drop(QLatin1String(c.target), QStringList {QLatin1String(c.file)}), c.result)
            << c.target << " " << c.file;
        const QStringList where = holders(QLatin1String(c.file));
        if (c.holder)
            EXPECT_TRUE(where.contains(QLatin1String(c.holder))) << c.file << ": " << qPrintable(where.join(' '));
        else
            EXPECT_TRUE(where.isEmpty()) << c.file << ": " << qPrintable(where.join(' '));
        // No events are processed between the drop and this check, so a drop of plain files has
        // finished its work, and released the busy counter, by the time it returns.
        EXPECT_EQ(rig.busy(), 0) << c.target;
    }
    // The song is already in House from the cases above. A drop on a second location adds it there
    // too.
    EXPECT_TRUE(drop(QStringLiteral("/Database/Rock"), QStringList {"drop/a.mp3"}));
    EXPECT_TRUE(holders(QStringLiteral("drop/a.mp3")).contains(QStringLiteral("/Database/Rock")));

    QMimeData text;
    text.setText(rig.disk.path(QStringLiteral("drop/a.mp3")));
    // A path given as plain text is not enough: the payload needs URLs, even though the target
    // crate accepts this file.
    EXPECT_FALSE(rig.model->dropMimeData(&text, Qt::CopyAction, -1, -1, rig.model->index("/Crates/House")));
    // The ignore action reports success even on the crates root, which refused the same file as a
    // copy in the first case.
    EXPECT_TRUE(drop(QStringLiteral("/Crates/"), QStringList {"drop/a.mp3"}, Qt::IgnoreAction));
    EXPECT_EQ(rig.busy(), 0);
}

TEST_F(LocationTreeDrops, ADirectoryOnACrateIsAddedByTheSpiderAndOnADatabaseFolderIgnored)
{
    // Both drops return true, so the result does not tell the ignored directory from the queued
    // one. Only the stored relations, read after the spider has run, show the difference.
    EXPECT_TRUE(drop(QStringLiteral("/Database/Rock"), QStringList {"drop/set"}));
    EXPECT_TRUE(drop(QStringLiteral("/Crates/House"), QStringList {"drop/set"}));
    ASSERT_TRUE(runSpider());
    const QStringList where = holders(QStringLiteral("drop/set/one.wav"));
    // The prefix accepts House itself as well as any crate below it, so the test does not depend
    // on which of them received the song.
    EXPECT_TRUE(std::any_of(where.begin(), where.end(), [](const QString& holder) {
        return holder.startsWith(QStringLiteral("/Crates/House"));
    })) << qPrintable(where.join(' '));
    EXPECT_FALSE(std::any_of(where.begin(), where.end(), [](const QString& holder) {
        return holder.startsWith(QStringLiteral("/Database/Rock"));
    })) << qPrintable(where.join(' '));
}

TEST_F(LocationTreeDrops, ADropIntoTheShownCrateRefreshesTheFileList)
{
    const QModelIndex crate = rig.model->index(QStringLiteral("/Crates/House"));
    rig.model->itemClicked(crate);
    // The list must be bound to the crate and empty before the drop, so that the two rows seen
    // afterwards can only come from it.
    ASSERT_TRUE(processEventsUntil([&] { return rig.fileList->dataProvider() != nullptr; }));
    ASSERT_TRUE(processEventsUntil([&] { return rig.fileList->rowCount() == 0; }));
    EXPECT_TRUE(drop(QStringLiteral("/Crates/House"), QStringList {"drop/a.mp3", "drop/LOUD.WAV"}));
    // There is no second click: the drop itself has to make the list fetch again, and the rows
    // arrive through the event loop.
    EXPECT_TRUE(processEventsUntil([&] { return rig.fileList->rowCount() == 2; }));
}

} // namespace LocationTreeModelTest_cpp
