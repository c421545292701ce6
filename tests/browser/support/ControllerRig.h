/*
 * Builds a widget browser controller on a complete engine state and gives tests helpers to drive
 * it and look inside it. The rig's constructor prepares the process environment, the state map,
 * the nodes and the script root, but leaves the controller out, so a test can still change
 * properties before it calls build(). Helpers that go through the browser, such as makeFolder(),
 * locate() and moveTo(), need build() first. Where a result arrives later, they run the event loop
 * until it shows. A friend-style access class reads and sets the controller's private state for
 * checks that its public interface cannot make.
 */
#pragma once
// The widget browser as the QML item builds it: over the real "/Engine/Browser" and
// "/Engine/Locations" controls, a real script root and a real "Pellor.db" in a test home.
#include "app/script/PellorScriptRoot.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/PellorBrowserModel.h"
#include "controls/app/BrowserControl.h"
#include "controls/app/LocationControl.h"
#include "controls/base/PellorNode.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/spider/DataSpider.h"
#include "platform/diskarbitration/VolumeList.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/FolderTree.h"
#include "tests/library/support/SpiderRig.h"
#include "tests/library/support/TagFixtures.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QMutexLocker>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

/** Reaches the controller's counters, tasks and iTunes lock, which nothing public shows. */
class PellorBrowserControllerTestAccess
{
public:
    static int queuedCount(PellorBrowserController& c) { return c.m_queuedCount; }
    static QModelIndex currentLocation(PellorBrowserController& c) { return c.m_currentLocationIndex; }
    // Handed out by reference, so a test can hold the lock over several steps and keep other users
    // of it waiting meanwhile.
    static std::mutex& iTunesLock(PellorBrowserController& c) { return c.m_iTunesCopyLock; }
    /** Call with the iTunes lock held. */
    static void setITunesState(PellorBrowserController& c, int state) { c.m_iTunesCopyState = state; }
    static void startITunesCopy(PellorBrowserController& c) { c.startITunesTask(true); }
    static int doneCount(PellorBrowserController& c) { return c.m_doneCount; }
    static void setCounts(PellorBrowserController& c, int queued, int done)
    {
        c.m_queuedCount = queued;
        c.m_doneCount = done;
    }
    static QSet<QString> played(PellorBrowserController& c) { return c.m_played; }
    // False both before the timer is started and after it has fired, so check for true first when
    // a test wants to see a preview come and go.
    static bool previewPending(PellorBrowserController& c) { return c.m_previewTimer.isActive(); }
    static QSet<int> searchColumns(PellorBrowserController& c) { return c.m_searchColumns; }
    static void setSearchColumns(PellorBrowserController& c, const QSet<int>& columns) { c.m_searchColumns = columns; }
    // A reference into the controller: it follows later changes to the list and must not be used
    // after the controller is gone.
    static const QList<QAction*>& crateEntries(PellorBrowserController& c) { return c.m_crateEntries; }
    static const QList<QAction*>& playlistEntries(PellorBrowserController& c) { return c.m_playlistEntries; }
    // Takes the lock itself, so never call it while the same thread holds iTunesLock(): the mutex
    // is not recursive.
    static int iTunesState(PellorBrowserController& c)
    {
        std::unique_lock<std::mutex> lock(c.m_iTunesCopyLock);
        return c.m_iTunesCopyState;
    }
    // A snapshot: tasks started later are missing from it. Copies of a QFuture share one
    // computation, so waiting on these waits for the controller's own work.
    static QList<QFuture<void>> tasks(PellorBrowserController& c)
    {
        QList<QFuture<void>> all = c.m_folderAnalysisTasks;
        all << c.m_iTunesTasks;
        return all;
    }
};

namespace browsertest {

using Access = PellorBrowserControllerTestAccess;

/** The browser over the engine's browser node and, unless told otherwise, its locations. */
class ControllerRig
{
public:
    // The old HOME is read in the initializer list, before the body overwrites it. Without
    // locations, the locations member stays null and the three paths below are not set.
    explicit ControllerRig(bool withLocations = true)
        : m_oldHome(qgetenv("HOME"))
    {
        PellorBrowserController::registerTypes();
        qRegisterMetaType<Property*>("Property*");
        // HOME belongs to the whole process, so it is redirected before any node or controller is
        // made that might look it up.
        qputenv("HOME", disk.dir(QStringLiteral("Home")).toUtf8());
        disk.dir(QStringLiteral("Volumes"));
        zem::diskarbitration::VolumeSetup setup;
        setup.roots = QStringList {disk.path(QStringLiteral("Volumes"))};
        m_volumes = std::make_unique<zem::diskarbitration::ScopedVolumeSetup>(setup);

        map = new StateMap(new TranslatorFactory, nullptr, true);
        engine = new PellorNode(nullptr, "Engine", map.get(), nullptr);
        browserNode = new BrowserControl(engine.get(), map.get());
        engine->addChildNode(browserNode.get());
        if (withLocations) {
            locations = new LocationControl(engine.get(), nullptr, map.get());
            engine->addChildNode(locations.get());
            locations->initFirstStage();
            locations->setBasePath(disk.dir(QStringLiteral("App")));
        }
        map->updateObservers();
        if (withLocations) {
            setText("/Engine/Locations/DatabasePath", disk.dir(QStringLiteral("Library")));
            setText("/Engine/Locations/MusicPath", disk.dir(QStringLiteral("Music")));
            setText("/Engine/Locations/ITunesPath", disk.dir(QStringLiteral("iTunes")));
        }
        root = std::make_unique<PellorScriptRoot>(map.get(), nullptr, nullptr);
    }

    ~ControllerRig()
    {
        // The controller holds pointers to the script root, and the root was given the map, so
        // they go in that order. HOME is put back only when both are gone.
        browser.reset();
        root.reset();
        qputenv("HOME", m_oldHome);
    }

    ControllerRig(const ControllerRig&) = delete;
    ControllerRig& operator=(const ControllerRig&) = delete;

    // On a second call the new controller is made before the old one is destroyed, so both exist
    // for a moment; reset browser first if a test must not have that.
    void build() { browser = std::make_unique<PellorBrowserController>(root.get(), nullptr, root.get()); }

    void setText(const char* path, const QString& text)
    {
        // The property must already exist, as its translator is read before the check. A failed
        // assertion leaves only this helper; the calling test runs on.
        auto* translator = dynamic_cast<StringTranslator*>(map->getProperty(path)->translator());
        ASSERT_TRUE(translator) << path;
        translator->setString(text);
    }

    PellorBrowserModel* model() const { return browser->browserModel(); }
    MediaItem* item(const QModelIndex& index) const { return model()->itemFromIndex(index); }

    /** A crate or playlist folder made in the library below its root ("/Crates/A"). */
    FolderPtr makeFolder(const QString& path)
    {
        IDataProvider* provider = browser->selectDataProvider(path);
        auto* store = dynamic_cast<IDataStore*>(provider);
        EXPECT_TRUE(store) << qPrintable(path);
        if (!store)
            return FolderPtr();
        // "/Crates/A" gives the parent "/Crates/", which equals the type, so the root folder is
        // entered. "/Crates/A/B" gives "/Crates/A/", and without its last slash that is looked up
        // as a folder.
        const QString parent = path.left(path.lastIndexOf('/') + 1);
        provider->cd(parent == getType(path, false) ? provider->rootFolder() : provider->folder(parent.chopped(1)));
        FolderPtr made = store->addFolder(path);
        EXPECT_TRUE(made) << qPrintable(path);
        return made;
    }

    /** The sub-folder paths of a library folder, as the provider lists them now. */
    QStringList subFolders(const QString& path)
    {
        IDataProvider* provider = browser->selectDataProvider(path);
        QStringList paths;
        QVector<FolderPtr> folders;
        // An empty list can mean no provider, a folder that could not be entered, a failed listing
        // or simply no sub-folders.
        if (provider && provider->cd(provider->folder(path)) && provider->folders(folders)) {
            for (const FolderPtr& folder : folders)
                paths << folder->path();
        }
        return paths;
    }

    /** The node of a root ("/Crates/") or of a folder one level below it, loaded afresh as needed. */
    QModelIndex locate(const QString& path)
    {
        const QModelIndex top = model()->indexForProviderType(getType(path, false));
        if (!top.isValid() || path == getType(path, false))
            return top;
        // The first pass searches the rows as they are loaded; only if the path is missing is the
        // root read again and searched once more. A deeper path such as "/Crates/A/B" is not
        // found, since only direct children are compared.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Folders made after the root was loaded appear once it loads again.
            if (attempt > 0)
                model()->rereadFolder(top);
            const QPersistentModelIndex waited(top);
            EXPECT_TRUE(testsupport::processEventsUntil([&] {
                // Asked again on every poll, so a node that becomes loadable only while events run
                // is still loaded.
                if (model()->canFetchMore(waited))
                    model()->fetchMore(waited);
                return item(waited)->fetched() && !item(waited)->fetching();
            }));
            for (int row = 0; row < model()->rowCount(top); ++row) {
                const QModelIndex child = model()->index(row, 0, top);
                if (item(child)->folder() && item(child)->folder()->path() == path)
                    return child;
            }
        }
        ADD_FAILURE() << "no node " << qPrintable(path);
        return QModelIndex();
    }

    /** Makes a node the location view's current row and waits until the browser handled it. */
    void moveTo(const QString& path)
    {
        const QModelIndex target = locate(path);
        ASSERT_TRUE(target.isValid()) << qPrintable(path);
        browser->locationTreeView()->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        // Selecting the row is not enough: later steps rely on the controller's own current
        // location. If that already matches, the wait ends at once.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return Access::currentLocation(*browser) == target; }))
            << qPrintable(path);
    }

    /** Shows the browser and gives a pane the keyboard, as a click would. */
    void focus(QWidget* pane)
    {
        browser->resize(800, 400);
        browser->show();
        // A widget has keyboard focus only in the active window, so showing and activating come
        // before the wait.
        QApplication::setActiveWindow(browser.get());
        pane->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return pane->hasFocus(); }));
    }

    /** The folder path of a persistent location index, empty when it is invalid. */
    QString pathOf(const QPersistentModelIndex& index) const
    {
        MediaItem* node = index.isValid() ? item(index) : nullptr;
        return node && node->folder() ? node->folder()->path() : QString();
    }

    // Members are destroyed in reverse order, so the folder tree, declared first, outlasts
    // everything built on it.
    librarytest::FolderTree disk;
    zem::refptr<StateMap> map;
    zem::refptr<PellorNode> engine;
    zem::refptr<BrowserControl> browserNode;
    zem::refptr<LocationControl> locations;
    std::unique_ptr<PellorScriptRoot> root;
    std::unique_ptr<PellorBrowserController> browser;

private:
    QByteArray m_oldHome;
    std::unique_ptr<zem::diskarbitration::ScopedVolumeSetup> m_volumes;
};

} // namespace browsertest
