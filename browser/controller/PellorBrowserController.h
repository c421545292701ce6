#pragma once
// The widget browser: location tree and file list over the whole music library.
#include "app/keyboard/PellorKeyboardState.h"
#include "browser/view/IBrowserDelegateHost.h"
#include "browser/view/PellorTreeView.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "library/database/DatabaseController.h"
#include "library/items/Folder.h"
#include "library/items/Song.h"
#include "library/missing/MissingFileBoxes.h"
#include "library/monitor/DeviceMonitor.h"

#include <QBasicTimer>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSharedPointer>
#include <QSplitter>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <mutex>

class BrowserMetaInfoFeed;
class DataSpider;
class DeclarativeMessageBox;
class IDataProvider;
class IDataStore;
class MediaItem;
class MissingFilesSearch;
class PellorAudioDataTableModel;
class PellorBrowserItemDelegate;
class PellorBrowserModel;
class PellorScriptRoot;
class QAction;
class QHeaderView;
class QMenu;
class QQuickItem;
class QStackedWidget;
class StateMap;

/**
    The widget browser: a splitter with the location tree (every library root with its
    folders, crates and playlists) on the left and the songs of the current location on the
    right, or the transparent page behind which the QML snapshots page shows.

    It owns the music library of the process: the database, the three spider threads (tags,
    folder adding, analysis), one provider per root, both models, both views, the context
    menu with the browser actions and the missing-file search. Built once by the QML
    "Browser" item, with no parent, after the application's state map exists.

    Lives on the GUI thread and is touched only there; property reports from other threads
    and the results of background work reach it through queued calls. Background work it
    starts (iTunes copies, folder analysis walks) never outlives it: the destructor stops and
    waits for every task.
*/
class PellorBrowserController : public QSplitter, public Property::Observer, public IBrowserDelegateHost
{
    Q_OBJECT

public:
    /** Registers "SongPtr", "FolderPtr", "QVector<SongPtr>" and "HashedMediaList" for queued signals. */
    static void registerTypes();

    /**
        Builds the whole browser. root must hold the state map; monitor may be null (the
        QML item passes none), else its volume reports refresh the file-system root;
        messageRoot shows the browser's message boxes.
    */
    PellorBrowserController(PellorScriptRoot* root, DeviceMonitor* monitor, PellorScriptRoot* messageRoot,
                            QWidget* parent = nullptr);
    /** Stops and waits for every background task and spider thread first. */
    ~PellorBrowserController() override;
    PellorBrowserController(const PellorBrowserController&) = delete;
    PellorBrowserController& operator=(const PellorBrowserController&) = delete;

    /** The provider of the root path starts with (case matters); null for none or the iPod root. */
    IDataProvider* selectDataProvider(const QString& path) const;
    /** The provider of a song's full path. */
    IDataProvider* selectDataProvider(SongPtr song) const;
    /** Every provider, in the order of the tree's roots. */
    QList<IDataProvider*> providers() const { return m_providers; }

    // Creating, renaming and analysing.
    void createPlaylistItem();
    void createCrateItem(MediaItem* parent);
    /** Creates "New Crate" or "New Playlist" below parent (or the selection) and opens its editor. */
    void createSubItem(QString type, MediaItem* parent);
    void renameItem(MediaItem* item);
    /** Analyses the selection (item only tells that it came from a key). */
    void analyseSongItem(MediaItem* item, bool force);
    /** Queues the selected songs and the songs of the selected folders for analysis. */
    void analyze(bool recursive, bool force);
    /** Reloads the file list of the current location. */
    void refreshFileListView();

    // Selection and menus.
    /** The selected rows of the pane that has the keyboard focus. */
    QModelIndexList getSelectedIndexes() const;
    /** The item behind an index of either model; null for any other. */
    MediaItem* itemByIndex(const QModelIndex& index) const;
    void createPopupMenu(MediaItem* item);
    void createAudioDataPopupMenu(MediaItem* item);
    /** Pushes the columns taking part in searching to the file list. */
    void checkColumnsForSearching();
    /** Writes "/GUI/KeyHandlerHasFocus". */
    void setKeyboard(bool on);

    // Adding to the database, crates and playlists.
    void addToDB(QString providerPath, bool recursive);
    void addToCratesPlaylist(const QString& providerPath, const QString& folderPath, bool retain);
    void doCopySongs(IDataProvider* source, IDataProvider* target);
    QModelIndex rootCrateIndex() const;

    // Confirmations.
    // Each box is returned as an object that emits finished(int); null when none could be shown.
    QObject* confirmRemovalDialog();
    QObject* removeSessionPlaylistDialog();
    QObject* removeCrateDialog();
    /** Tells that the library database cannot be opened; the browser shows it once, at start. */
    QObject* libraryUnavailableDialog();
    /** Tells that nothing was added, the library database being unavailable. */
    QObject* nothingAddedDialog();
    /** Replaces the boxes of the message root, here and in the missing-file search (tests answer through their own). */
    void setBoxMaker(MissingFileBoxMaker maker);

    /** Queues the analysis of a folder's songs (and sub-folders' when recursive); runs on a pool thread. */
    void analyzeSelected(FolderPtr folder, QSharedPointer<IDataProvider> provider, DataSpider* spider, bool recursive,
                         bool force);

    /** Hands the QML drag item to both views. */
    void setDragItem(QQuickItem* item);

    // What the QML item and the key actions use.
    PellorTreeView* locationTreeView() { return &m_locationView; }
    PellorTreeView* fileListTreeView() { return &m_fileListView; }
    PellorBrowserModel* browserModel() const { return m_locationModel; }
    PellorAudioDataTableModel* audioDataModel() const { return m_fileListModel; }
    QHeaderView* headlineHeader() const { return m_headlineHeader; }
    QStackedWidget* pageStack() const { return m_pageStack; }
    QWidget* snapshotPage() const { return m_snapshotPage; }
    QMenu* contextMenu() const { return m_contextMenu; }
    /** The crate and playlist that stay marked after the user left them. */
    QPersistentModelIndex retainedCrate() const { return m_retainedCrate; }
    QPersistentModelIndex retainedPlaylist() const { return m_retainedPlaylist; }
    /** The folder of the location last handled. */
    FolderPtr currentFolder() const { return m_currentFolder; }
    /** The browser actions by their (untranslated) text; null for an unknown one. */
    QAction* action(const QString& text) const;
    DatabaseController& database() { return m_database; }

    // IBrowserDelegateHost
    QWidget* browserWidget() const override;
    QTreeView* locationView() const override;
    QTreeView* fileListView() const override;
    const QAbstractItemModel* locationModel() const override;
    const QAbstractItemModel* fileListModel() const override;
    QModelIndex retainedCrateIndex() const override { return m_retainedCrate; }
    QModelIndex retainedPlaylistIndex() const override { return m_retainedPlaylist; }
    QString analysedSongPath() const override { return m_analysedSong; }
    float analysisProgress() const override { return m_lastPercent; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    /** A column was shown or hidden from the header menu. */
    void fileListSectionVisibilityChanged(int sectionIndex);
    /** The page stack (file list or snapshot page) was resized. */
    void snapShotPageWidth(int width);
    /** The shown folder's songs changed in the database. */
    void currentFolderContentChanged();

public slots:
    void stateChanged(Property* property) override;
    void stopAnalyzeSlot();

    void renameSlot();
    void locationItemChanged(const QModelIndex& current, const QModelIndex& previous);

    void locationContextMenu(const QPoint& pos);
    void audioDataContextMenu(const QPoint& pos);
    void audioDataHeaderContextMenu(const QPoint& pos);
    void headerItemChecked(bool checked);

    void addToDatabaseSlot();
    void addToDatabaseRecurseSlot();
    void addToCratesSlot();
    void addToPlaylistSlot();
    void addToNewCrateSlot();
    void addToNewPlaylistSlot();
    void doAddToNewCratesPlaylist(QString providerPath);
    void createCrateSlot();
    void createPlaylistSlot();
    void duplicateSlot();

    void onCrateRemove();
    void onSessionPlaylistRemove();
    /** Tells the user that a crate or playlist name holding '/' was refused. */
    void onNameRefused(const QString& name);
    /** Tells the user that a playlist's file could not be renamed or moved. */
    void onPlaylistFileNotMoved(const QString& from, const QString& to);
    void onCrateRemoveDialogFinished(int answer);
    void replaceSong(QString provider, QString oldPath, QString newPath);
    void databaseAdditionFinished();
    void songAnalyzeStarted(SongPtr song);
    void songsAnalyzeFinished();
    void songAnalyzed(SongPtr song, int status);
    void tqdProgress(float percent);
    void analyzeSlot();
    void stopSongsAddition();
    void onSongsArrived(const SongsVector& songs);
    void onMediaListChanged();
    void mediaItemEdited(MediaItem* item);
    void updateTree(FolderPtr subroot);

    void loadNamedPlaylist(QString fname);
    void loadPlayListSlot();

    void currentItemChangedInFileList(const QModelIndex& current, const QModelIndex& previous);
    void doCurrentItemChangedInFileList();
    void locationItemClicked(const QModelIndex& index);
    void resetSortingMode(bool reload = true);
    void iTunesDataUpdated(DeviceMonitor::eStatus status, QString path);
    void refreshDatabaseView();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class PellorBrowserControllerTestAccess;

    void initSpider();
    /** Enables "Stop adding to DB" while a folder is queued or being added, else disables it. */
    void _offerStopAdding();
    void initProviders(DeviceMonitor* monitor);
    void initModels();
    void initViews();
    void initActions();

    /** True, once the user was told in a box, when the library database cannot take additions. */
    bool refuseAddingWithoutLibrary();
    /** Raises (+1) or lowers (-1) "/Engine/Browser/Busy"; nothing without a translator. */
    void changeBusy(int amount) const;
    void cleanupEmptyPlaylist();
    /** Copies the iTunes songs unless they are there or the search was turned off meanwhile. */
    void copyToDatabase(QSharedPointer<IDataProvider> source);
    /** Removes the iTunes songs unless they are gone or (except for a re-read) the search was turned on meanwhile. */
    void removeFromDatabase(bool reread);
    /** Runs the iTunes copy (copy) or removal on the global pool. */
    void startITunesTask(bool copy);
    void reReadiTunes(QSharedPointer<IDataProvider> provider);
    /** Keeps a started iTunes task, forgetting the finished ones. */
    void keepITunesTask(const QFuture<void>& task);
    /** Has the file list reload on the browser's thread if it shows the database root. */
    void reloadListIfDatabaseShown();
    /** The store of the provider of a root (and the provider, if asked); null, logged
        for caller, when the root has no provider or its provider stores nothing. */
    IDataStore* storeOf(const QString& type, const char* caller, IDataProvider** provider = nullptr);
    /** Forgets the folder analysis runs that have ended. */
    void pruneFolderAnalyses();
    /** Stops the folder analysis walks and the analysis jobs, and waits for the walks. */
    void stopFolderAnalyses();

    PellorScriptRoot* m_root = nullptr;
    zem::refptr<StateMap> m_stateMap;

    zem::refptr<Property> m_analyzeProgress;
    zem::refptr<Property> m_analyzeProgressInfo;
    zem::refptr<Property> m_addingCancel;
    zem::refptr<Property> m_analyzeCancel;

    zem::refptr<Property> m_deckTrackName[4];
    zem::refptr<Property> m_deckPlay[4];
    zem::refptr<Property> m_snapshotsPageVisible;
    zem::refptr<Property> m_busy;
    zem::refptr<Property> m_searchITunes;
    zem::refptr<Property> m_searchIPod;
    zem::refptr<Property> m_trackPreviewPath;
    zem::refptr<Property> m_quit;

    bool m_sessionAdded[4] = {false, false, false, false};

    QList<IDataProvider*> m_providers;
    PellorBrowserItemDelegate* m_delegate = nullptr;
    QHeaderView* m_headlineHeader = nullptr;
    QWidget* m_headlineStrip = nullptr;
    PellorTreeView m_locationView;
    QStackedWidget* m_pageStack = nullptr;
    QWidget* m_snapshotPage = nullptr;
    PellorTreeView m_fileListView;

    QList<QAction*> m_crateEntries;
    QList<QAction*> m_playlistEntries;
    QVector<FolderPtr> m_crateFolders;
    QVector<FolderPtr> m_playlistFolders;

    QSet<QString> m_played;

    FolderPtr m_currentFolder;
    // Persistent: a refresh later must not reach a node removed meanwhile.
    QPersistentModelIndex m_currentLocationIndex;

    PellorBrowserModel* m_locationModel = nullptr;
    PellorAudioDataTableModel* m_fileListModel = nullptr;
    QMenu* m_contextMenu = nullptr;
    PellorKeyboardState m_keyboardState;

    QAction* m_addToDatabaseAction = nullptr;
    QAction* m_addToDatabaseRecursivelyAction = nullptr;
    QAction* m_addToCratesAction = nullptr;
    QAction* m_addToNewCrateAction = nullptr;
    QAction* m_addToNewPlaylistAction = nullptr;
    QAction* m_removeAction = nullptr;
    QAction* m_addToPlaylistAction = nullptr;
    QAction* m_analyzeAction = nullptr;
    QAction* m_analyzeRecursivelyAction = nullptr;
    QAction* m_loadPlaylistAction = nullptr;
    QAction* m_createCrateAction = nullptr;
    QAction* m_createPlaylistAction = nullptr;
    QAction* m_renameAction = nullptr;
    QAction* m_duplicateAction = nullptr;
    QAction* m_removeFilesAction = nullptr;
    QAction* m_stopAnalyzingAction = nullptr;
    QAction* m_forceAnalyzeAction = nullptr;
    QAction* m_forceAnalyzeRecursivelyAction = nullptr;
    QAction* m_stopAddingAction = nullptr;

    QVector<QAction*> m_headerActions;

    DataSpider* m_metadataSpider = nullptr;
    // Hands the file list's songs to the metadata spider (a child of this object).
    BrowserMetaInfoFeed* m_metaInfoFeed = nullptr;
    DataSpider* m_addingSpider = nullptr;
    DataSpider* m_analysisSpider = nullptr;

    QString m_analysedSong;
    // Raised by the folder analysis walks on pool threads too.
    std::atomic<int> m_queuedCount {0};
    int m_doneCount = 0;

    QStringList m_nameFilters;
    QMap<int, QString> m_columnTitles;
    float m_lastPercent = 0.0f;
    PellorScriptRoot* m_messageRoot = nullptr;
    // Read by the folder analysis walks between songs and folders.
    std::atomic<bool> m_stopFlag {false};
    QSet<QString> m_plainRoots;
    QPersistentModelIndex m_retainedCrate;
    QPersistentModelIndex m_retainedPlaylist;

    DatabaseController m_database;

    std::mutex m_iTunesCopyLock;
    int m_iTunesCopyState = 0;
    // The search preference last asked for: the pool runs copies and removals in any order, so
    // one asked for earlier must not undo the last.
    std::atomic<bool> m_iTunesWanted {false};

    // Every iTunes copy, re-read and removal started, so that none outlives the controller.
    QList<QFuture<void>> m_iTunesTasks;
    // Every walk started, not just the last: each one uses this object until it ends.
    QList<QFuture<void>> m_folderAnalysisTasks;
    // The copy jobs of duplicated crates and playlists; each uses this object's database.
    QList<QFuture<void>> m_copyTasks;

    MissingFilesSearch* m_missingFilesSearch = nullptr;
    // How the confirmations are shown; the message root's boxes unless a test replaced them.
    MissingFileBoxMaker m_boxMaker;

    QSet<int> m_searchColumns;
    QBasicTimer m_previewTimer;
    QString m_previewPath;
};

/** Whether item's folder is a provider root (its path, in any letter case, is a provider's type). */
bool isRootItem(MediaItem* item, QList<IDataProvider*> providers);
/** Appends the crate folders of provider below its root, depth first; nothing for a null provider. */
void createActionsTree(QVector<FolderPtr>& folders, IDataProvider* provider);
