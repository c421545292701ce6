#pragma once
// The location tree as the browser builds it, over real providers: crates, playlists and the
// database on a real "Pellor.db", the file system over volumes in a temporary folder, the
// music folder following "/Engine/Locations/MusicPath"; the real file list beside it, both
// models watched by Qt's model tester for the whole test.
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/PellorBrowserModel.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "library/LibraryMetaTypes.h"
#include "library/items/MediaItem.h"
#include "library/providers/CrateProvider.h"
#include "library/providers/DBDataProvider.h"
#include "library/providers/FSDataProvider.h"
#include "library/providers/MusicDataProvider.h"
#include "library/providers/PlayListProvider.h"
#include "library/workers/DataProviderWorkerPool.h"
#include "library/watch/CrateStateWatch.h"
#include "library/watch/FSStateWatch.h"
#include "library/watch/MusicStateWatch.h"
#include "library/watch/PlaylistStateWatch.h"
#include "platform/diskarbitration/VolumeList.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/FolderTree.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSharedPointer>

#include <gtest/gtest.h>

#include <memory>

namespace treetest {

/** The model with Qt's index maker at hand, for the indexes no view would ask for (column 1). */
class ExposedTreeModel : public PellorBrowserModel
{
public:
    using PellorBrowserModel::createIndex;
    using PellorBrowserModel::PellorBrowserModel;
};

/** The name filters the browser hands the tree. */
inline QStringList treeFilters()
{
    return {QStringLiteral("*.mp3"), QStringLiteral("*.wav"), QStringLiteral("*.flac")};
}

class LocationTreeRig
{
public:
    /** An empty library and an empty volume folder; build() makes the providers and the tree. */
    LocationTreeRig()
    {
        registerLibraryMetaTypes();
        disk.dir(QStringLiteral("Volumes"));
        zem::diskarbitration::VolumeSetup setup;
        setup.roots = QStringList {disk.path(QStringLiteral("Volumes"))};
        volumes = std::make_unique<zem::diskarbitration::ScopedVolumeSetup>(setup);

        node.map->registerProperty(
            "/Engine/Locations/MusicPath",
            StringTranslator::createInitialState(disk.dir(QStringLiteral("MusicA")).toStdString(), false), true);
        musicWatch->attachProperties(node.map.get());

        fileList = std::make_unique<PellorAudioDataTableModel>(treeFilters(), node.map);
        listTester = std::make_unique<QAbstractItemModelTester>(fileList.get(),
                                                                QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    /**
        The tree over the providers as they are now (a root's expander depends on what it
        holds), watched by Qt's model tester; spider takes the dropped directories (may be null).
    */
    void build(DataSpider* spider = nullptr)
    {
        treeTester.reset();
        model.reset();
        crates = std::make_unique<CrateProvider>(crateWatch, *database.controller);
        playlists = std::make_unique<PlayListProvider>(playlistWatch, node.map.get(), *database.controller);
        db = std::make_unique<DBDataProvider>(*database.controller);
        files = std::make_unique<FSDataProvider>(treeFilters(), fsWatch, *database.controller);
        music = std::make_unique<MusicDataProvider>(treeFilters(), musicWatch, *database.controller);
        model = std::make_unique<ExposedTreeModel>(
            node.map, QList<IDataProvider*> {crates.get(), playlists.get(), db.get(), files.get(), music.get()},
            fileList.get(), spider, treeFilters());
        treeTester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                                QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    ~LocationTreeRig()
    {
        treeTester.reset();
        model.reset();
        listTester.reset();
        fileList.reset();
        fsWatch->waitForSearches();
        musicWatch->waitForSearches();
    }

    /** The top-level node of a root ("/Crates/"). */
    QModelIndex root(const char* type) const { return model->indexForProviderType(QLatin1String(type)); }
    MediaItem* item(const QModelIndex& index) const { return model->itemFromIndex(index); }

    /** Opens a node as the view does and waits until its load has ended. */
    bool load(const QModelIndex& index)
    {
        if (model->canFetchMore(index))
            model->fetchMore(index);
        const QPersistentModelIndex waited(index);
        return testsupport::processEventsUntil(
            [&] { return !waited.isValid() || (item(waited)->fetched() && !item(waited)->fetching()); });
    }

    /**
        Keeps a node open as an expanded view does (loading it whenever it may load) until it
        shows rows rows. The model tester loads what it walks too: the test cannot tell who did.
    */
    bool expand(const QModelIndex& index, int rows)
    {
        const QPersistentModelIndex open(index);
        return testsupport::processEventsUntil([&] {
            if (open.isValid() && model->canFetchMore(open))
                model->fetchMore(open);
            return open.isValid() && model->rowCount(open) == rows && !item(open)->fetching();
        });
    }

    /** Waits until no job of the tree is running any more and every hand-back is done. */
    bool settle()
    {
        return testsupport::processEventsUntil([&] { return model->workerPool()->runningNames().isEmpty(); });
    }

    /** The display names of a node's children, in row order. */
    QStringList childNames(const QModelIndex& parent) const
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(parent); ++row)
            names.append(model->index(row, 0, parent).data().toString());
        return names;
    }

    /** A crate made in the library below parent (the crates root when null), as the browser makes one. */
    FolderPtr crate(const QString& path, const FolderPtr& parent = FolderPtr())
    {
        CrateProvider writer(crateWatch, *database.controller);
        return made(writer, path, parent);
    }
    /** A database folder made in the library below parent (the root when null). */
    FolderPtr dbFolder(const QString& path, const FolderPtr& parent = FolderPtr())
    {
        DBDataProvider writer(*database.controller);
        return made(writer, path, parent);
    }
    /** A playlist made in the library. */
    FolderPtr playlist(const QString& path)
    {
        PlayListProvider writer(playlistWatch, node.map.get(), *database.controller);
        return made(writer, path, FolderPtr());
    }
    /** Puts the song of a location path into a crate, as a drop on it does. */
    void put(const FolderPtr& into, const QString& path)
    {
        CrateProvider writer(crateWatch, *database.controller);
        writer.cd(into);
        EXPECT_TRUE(writer.addSong(path)) << qPrintable(path);
    }

    /** The count the busy counter shows. */
    int busy() { return node.busy(); }

private:
    template <class Store>
    static FolderPtr made(Store& writer, const QString& path, const FolderPtr& parent)
    {
        writer.cd(parent ? parent : writer.rootFolder());
        const FolderPtr folder = writer.addFolder(path);
        EXPECT_TRUE(folder) << qPrintable(path);
        return folder;
    }

public:
    spidertest::BrowserNode node;
    librarytest::LibraryDatabaseRig database;
    librarytest::FolderTree disk;
    std::unique_ptr<zem::diskarbitration::ScopedVolumeSetup> volumes;
    QSharedPointer<CrateStateWatch> crateWatch {new CrateStateWatch};
    QSharedPointer<PlaylistStateWatch> playlistWatch {new PlaylistStateWatch};
    QSharedPointer<FSStateWatch> fsWatch {new FSStateWatch};
    QSharedPointer<MusicStateWatch> musicWatch {new MusicStateWatch};
    std::unique_ptr<CrateProvider> crates;
    std::unique_ptr<PlayListProvider> playlists;
    std::unique_ptr<DBDataProvider> db;
    std::unique_ptr<FSDataProvider> files;
    std::unique_ptr<MusicDataProvider> music;
    std::unique_ptr<PellorAudioDataTableModel> fileList;
    std::unique_ptr<QAbstractItemModelTester> listTester;
    std::unique_ptr<ExposedTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> treeTester;
};

} // namespace treetest
