/*
 * Runs the two-pane library browser: it builds the data providers, the spiders, the two models and
 * the views, and connects them. A new current row in the location tree passes through
 * locationItemChanged() to the location model, and the file list's header then follows the file
 * list model. Folder analyses and the iTunes copies run on pool threads with clones of the
 * providers, and share the stop flag, the queue counter and the busy property with the GUI thread.
 * Construction goes from spiders to providers to models to views, and the destructor first waits
 * for the background work that uses this object.
 */
#include "browser/controller/PellorBrowserController.h"

#include "app/QuitSaveChecks.h"
#include "app/script/PellorScriptRoot.h"
#include "browser/controller/BrowserControllerLog.h"
#include "browser/controller/BrowserMetaInfoFeed.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/filelist/PellorBrowserColumns.h"
#include "browser/tree/PellorBrowserModel.h"
#include "browser/view/PellorBrowserItemDelegate.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/Utils.h"
#include "library/LibraryBusy.h"
#include "library/LibraryMetaTypes.h"
#include "library/itunes/iTunesDataProvider.h"
#include "library/itunes/iTunesStateWatch.h"
#include "library/items/MediaItem.h"
#include "library/missing/MissingFilesSearch.h"
#include "library/providers/CrateProvider.h"
#include "library/providers/DBDataProvider.h"
#include "library/providers/DesktopDataProvider.h"
#include "library/providers/FSDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/providers/MusicDataProvider.h"
#include "library/providers/PlayListProvider.h"
#include "library/snapshots/SnapshotsDataProvider.h"
#include "library/spider/DataSpider.h"
#include "library/tags/TagReader.h"
#include "library/watch/CrateStateWatch.h"
#include "library/watch/FSStateWatch.h"
#include "library/watch/MusicStateWatch.h"
#include "library/watch/PlaylistStateWatch.h"

#include <algorithm>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMetaType>
#include <QMutexLocker>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Looks the text up in the "Browser" translation context; without a translation the English text
// comes back unchanged.
QString browserText(const char* text)
{
    return QCoreApplication::translate("Browser", text);
}

/** The translator of a property, or null for none or a property without one. */
Translator* translatorOf(const zem::refptr<Property>& property)
{
    return property ? property->translator() : nullptr;
}

// Compares what QModelIndex's own equality compares, so two invalid indexes count as the same one.
bool sameIndex(const QModelIndex& a, const QModelIndex& b)
{
    return a.row() == b.row() && a.column() == b.column() && a.internalPointer() == b.internalPointer()
        && a.model() == b.model();
}

// Makes the same test as QModelIndex::isValid(). It cannot tell that an index has outlived its
// row, so indexes kept over a model change need to be persistent ones.
bool isUsableIndex(const QModelIndex& index)
{
    return index.row() >= 0 && index.column() >= 0 && index.model() != nullptr;
}

// Null items and items without a provider give an empty string, so callers can compare types
// without testing the item first.
QString providerTypeOf(const MediaItem* item)
{
    return item && item->provider() ? item->provider()->type() : QString();
}

// Goes by the provider's class, not by its type string. A dynamic_cast of a null provider gives
// null, so an item without one answers false.
bool isSnapshotsItem(const MediaItem* item)
{
    return item && dynamic_cast<SnapshotsDataProvider*>(item->provider()) != nullptr;
}

} // namespace

// Has to run before the first queued signal with these arguments: Qt can copy an argument into a
// queued call only when its type is known. The text names matter to connections made by signature,
// which is why the song vector is registered in its template spelling.
void PellorBrowserController::registerTypes()
{
    qRegisterMetaType<SongPtr>("SongPtr");
    qRegisterMetaType<FolderPtr>("FolderPtr");
    qRegisterMetaType<SongsVector>("QVector<SongPtr>");
    qRegisterMetaType<HashedMediaList>("HashedMediaList");
    // The library's own list adds what its queued signals need besides (device states).
    registerLibraryMetaTypes();
}

// The root and its state map must exist, as they are used right after the assertion, which release
// builds leave out. The monitor may be null. The message root is kept apart from the root because
// the message boxes and the missing files search are built on it.
PellorBrowserController::PellorBrowserController(PellorScriptRoot* root, DeviceMonitor* monitor,
                                                 PellorScriptRoot* messageRoot, QWidget* parent)
    : QSplitter(parent)
    , m_root(root)
    , m_messageRoot(messageRoot)
{
    Q_ASSERT(root != nullptr && root->stateMap() != nullptr);

    // A missing location property leaves the library in the home folder.
    zem::refptr<Property> databasePath(root->stateMap()->getProperty("/Engine/Locations/DatabasePath"));
    Translator* pathTranslator = translatorOf(databasePath);
    // The path is set before the first isAvailable() and before the spiders and providers are
    // given the database.
    m_database.setDatabasePath(pathTranslator ? pathTranslator->string() : QDir::homePath());
    // Removals sweep the rest of the library's unplaced songs afterwards, as a job of their own.
    m_database.setCleanUpDeferred(true);
    // The window's quit asks before its message what the library could not keep: the session
    // playlist left empty goes now, and a refused commit (a full disk) is named in the message.
    Pellor::setQuitSaveCheck(this, [this] {
        // The cleanup runs before the counter is read, so a commit that fails during the cleanup
        // can still be named in the message.
        cleanupEmptyPlaylist();
        if (m_database.failedCommits() == 0)
            return QString();
        return QCoreApplication::translate("Browser", "the music library's last changes (%1)")
            .arg(QDir::toNativeSeparators(m_database.filePath()));
    });

    m_stateMap = root->stateMap();
    m_keyboardState = PellorKeyboardState::create("All", root);

    m_contextMenu = new QMenu(this);
    m_contextMenu->installEventFilter(this);

    // The spiders, the file system, music and desktop providers, both models and the missing files
    // search are all given this list when they are built. It must therefore be complete before
    // initSpider(), and a new format has to be added here to reach them.
    m_nameFilters << "*.mp3"
                  << "*.wav"
                  << "*.aiff"
                  << "*.aif"
                  << "*.wma"
                  << "*.flac"
                  << "*.ogg"
                  << "*.oga"
                  << "*.mp4"
                  << "*.aac"
                  << "*.m4a";

    // Each step uses what the one before it made: the location model takes the providers and the
    // adding spider, and the views take both models. The state map member is set further up
    // because all of these steps read it.
    initSpider();
    initProviders(monitor);
    initModels();
    initViews();

    // locationItemChanged() treats these types alike: going from a crate or playlist to one of
    // them keeps that row marked. A type that is missing here and is neither crates nor playlists
    // clears the marks instead. Filling the list after initViews() is early enough, since the
    // tree's row changes arrive through a queued connection.
    m_plainRoots << DB_DATA_PROVIDER_TYPE << FS_DATA_PROVIDER_TYPE << MUSIC_DATA_PROVIDER_TYPE
                 << ITUNES_DATA_PROVIDER_TYPE << IPOD_DATA_PROVIDER_TYPE << DESKTOP_DATA_PROVIDER_TYPE;

    m_busy = m_stateMap->getProperty("/Engine/Browser/Busy");
    for (int deck = 0; deck < 4; ++deck) {
        // Set before the observers are added, because adding one can report the current value at
        // once. Decks count from 0 in the arrays and from 1 in the paths, so index 0 observes
        // "/Engine/Deck1/Deck/Play".
        m_sessionAdded[deck] = false;
        m_deckPlay[deck] =
            m_stateMap->getProperty(QString("/Engine/Deck%1/Deck/Play").arg(deck + 1).toUtf8().constData());
        m_deckPlay[deck]->addObserver(this);
        m_deckTrackName[deck] =
            m_stateMap->getProperty(QString("/Engine/Deck%1/Deck/TrackName").arg(deck + 1).toUtf8().constData());
        m_deckTrackName[deck]->addObserver(this);
    }

    m_snapshotsPageVisible = m_stateMap->getProperty("/Engine/Browser/SnapshotsPageVisible");
    m_searchITunes = m_stateMap->getProperty("/Engine/Preferences/SearchITunes");
    m_searchITunes->addObserver(this);
    m_searchIPod = m_stateMap->getProperty("/Engine/Preferences/SearchIPod");
    m_searchIPod->addObserver(this);
    m_quit = m_stateMap->getProperty("/Engine/Quit");
    m_quit->addObserver(this);

    // Takes the busy property, so it cannot be built before that has been fetched. Each file it
    // finds is reported to replaceSong().
    m_missingFilesSearch = new MissingFilesSearch(messageRoot, m_database, m_nameFilters, m_busy, this);
    m_boxMaker = MissingFileBoxes::scriptRootBoxes(messageRoot);
    connect(m_missingFilesSearch, &MissingFilesSearch::fileFound, this, &PellorBrowserController::replaceSong);

    // Lets code here, such as reloadListIfDatabaseShown(), have the file list brought up to date
    // by emitting a signal of its own.
    connect(this, &PellorBrowserController::currentFolderContentChanged, m_fileListModel,
            &PellorAudioDataTableModel::updateDataProvider);

    initActions();

    // Said once, when the event loop runs: the window the box belongs to is still being built.
    if (!m_database.isAvailable())
        QMetaObject::invokeMethod(
            this, [this] { libraryUnavailableDialog(); }, Qt::QueuedConnection);

    // The track names reported while observing marked rows; the set starts empty all the same.
    m_played.clear();
}

// Works in three stages: background work is stopped and waited for, event filters and the
// playlists' connections are taken away, and then the helpers are deleted by hand. The order
// inside the last stage follows who uses whom, so a new helper has to be placed before the objects
// it calls.
PellorBrowserController::~PellorBrowserController()
{
    // The quit check captures this object, so it has to be withdrawn before anything it reads is
    // taken apart.
    Pellor::setQuitSaveCheck(this, nullptr);
    // The walks use this object's counters and spider: stop them and wait for every one.
    stopFolderAnalyses();

    // These tasks use the lock, the busy property and the providers of this object, so none may
    // outlive it. A list reload they have posted is dropped along with the object, because Qt
    // discards calls queued for a destroyed receiver.
    for (const QFuture<void>& task : m_iTunesTasks)
        while (task.isRunning())
            Utils::msleep(10);
    for (QFuture<void>& copy : m_copyTasks)
        copy.waitForFinished();

    // Nothing reports the quit of the program; the browser goes with it, so an unused
    // session playlist goes here.
    cleanupEmptyPlaylist();

    // The views are members and live on while the objects below are deleted. With the filters
    // still in place, an event in that time could bring eventFilter() to pointers that are already
    // gone.
    m_locationView.removeEventFilter(this);
    m_fileListView.header()->removeEventFilter(this);
    m_fileListView.header()->viewport()->removeEventFilter(this);
    m_fileListView.viewport()->removeEventFilter(this);
    m_pageStack->removeEventFilter(this);
    m_snapshotPage->removeEventFilter(this);
    m_contextMenu->removeEventFilter(this);
    for (int i = 0; i < count(); ++i)
        handle(i)->removeEventFilter(this);

    // Without a usable database there is no playlists provider; the cast of null then gives null
    // and the step is skipped. It has to come before the providers are deleted.
    if (auto* playlists = dynamic_cast<PlayListProvider*>(selectDataProvider(PLAYLISTS_DATA_PROVIDER_TYPE)))
        playlists->disconnectPellor(m_stateMap.get());

    m_played.clear();

    // The feed hands songs to the spider: it goes first.
    delete m_metaInfoFeed;
    m_metaInfoFeed = nullptr;
    delete m_metadataSpider;
    m_metadataSpider = nullptr;
    delete m_addingSpider;
    m_addingSpider = nullptr;
    delete m_analysisSpider;
    m_analysisSpider = nullptr;
    delete m_delegate;
    m_delegate = nullptr;

    // The models' and the search's jobs read through the database member, which dies with
    // this object's members, before Qt deletes the children: let them finish while it lives.
    delete m_locationModel;
    m_locationModel = nullptr;
    delete m_fileListModel;
    m_fileListModel = nullptr;
    delete m_missingFilesSearch;
    m_missingFilesSearch = nullptr;
    // The location model was built on this list of providers, so they go after it.
    qDeleteAll(m_providers);
    m_providers.clear();
}

// Sets up three spiders with separate queues: one reads tags for the file list, one adds songs to
// the library and one analyses. Because they are separate objects, cancelling the tag reading when
// the folder changes leaves additions and analyses running.
void PellorBrowserController::initSpider()
{
    StateMap* map = m_stateMap.get();

    m_metadataSpider = new DataSpider(map, m_nameFilters, m_database, this);
    // The spider's reports come in batches: one queued call per song would flood the event loop.
    const auto songsAnalyzed = [this](const QVector<SongPtr>& songs, const QVector<int>& results) {
        for (int n = 0; n < songs.size(); ++n)
            songAnalyzed(songs.at(n), n < results.size() ? results.at(n) : 0);
    };
    connect(m_metadataSpider, &DataSpider::arrivedSongs, this, songsAnalyzed);
    // The thread starts after the connection is made, here and for the other two spiders, so even
    // the first report finds its receiver.
    m_metadataSpider->startThread(5);
    m_metaInfoFeed = new BrowserMetaInfoFeed(m_metadataSpider, this);

    m_addingSpider = new DataSpider(map, m_nameFilters, m_database, this);
    connect(m_addingSpider, &DataSpider::updateFoldersTree, this, &PellorBrowserController::updateTree);
    connect(m_addingSpider, &DataSpider::arrivedSongs, this, songsAnalyzed);
    connect(m_addingSpider, &DataSpider::finishedQueue, this, &PellorBrowserController::databaseAdditionFinished);
    m_addingSpider->startThread(5);

    m_analysisSpider = new DataSpider(map, m_nameFilters, m_database, this);
    connect(m_analysisSpider, &DataSpider::arrivedTqd, this, &PellorBrowserController::songAnalyzed);
    connect(m_analysisSpider, &DataSpider::finishedQueue, this, &PellorBrowserController::songsAnalyzeFinished);
    connect(m_analysisSpider, &DataSpider::startedTqd, this, &PellorBrowserController::songAnalyzeStarted);
    // The signal has two forms. The one with only a number goes to the controller, while
    // initModels() connects the one that also names the song to the file list.
    connect(m_analysisSpider, qOverload<float>(&DataSpider::tqdProgress), this, &PellorBrowserController::tqdProgress);
    m_analysisSpider->startThread(5);

    m_analyzeProgress = m_stateMap->getProperty("/Engine/Browser/BrowserAnalyzeProgress");
    m_analyzeProgressInfo = m_stateMap->getProperty("/Engine/Browser/BrowserAnalyzeProgressInfo");
    m_addingCancel = m_stateMap->getProperty("/Engine/Browser/BrowserAddingCancel");
    m_analyzeCancel = m_stateMap->getProperty("/Engine/Browser/BrowserAnalyzeCancel");
    m_trackPreviewPath = m_stateMap->getProperty("/Engine/Master/TrackPreviewPath");

    // The two cancel properties are observed so that a change made elsewhere in the state map
    // reaches this object.
    m_addingCancel->addObserver(this);
    m_analyzeCancel->addObserver(this);
}

void PellorBrowserController::initProviders(DeviceMonitor* monitor)
{
    auto* fileSystem =
        new FSDataProvider(m_nameFilters, QSharedPointer<FSStateWatch>(new FSStateWatch()), m_database, this);
    // Without a monitor, device changes are simply not passed on to the file system root.
    if (monitor)
        connect(monitor, &DeviceMonitor::deviceStatusChanged, fileSystem->fsStateWatch(), &FSStateWatch::refreshFS);

    auto* iTunes = new iTunesDataProvider(QSharedPointer<iTunesStateWatch>(new iTunesStateWatch()), m_database, this);
    connect(iTunes->stateWatch(), &DataProviderStateWatch::dataUpdated, this,
            &PellorBrowserController::iTunesDataUpdated);

    // The roots that live in the database exist only with it: left out, they neither show
    // as empty rows nor send anything towards a file the user may still want to recover.
    DBDataProvider* database = nullptr;
    CrateProvider* crates = nullptr;
    PlayListProvider* playlists = nullptr;
    if (m_database.isAvailable()) {
        database = new DBDataProvider(m_database, this);

        // The plain pointer is kept for the connection below. Ownership passes to the shared
        // pointer in the next statement, so the watch must not be deleted here.
        auto* crateWatch = new CrateStateWatch();
        crates = new CrateProvider(QSharedPointer<CrateStateWatch>(crateWatch), m_database, this);
        connect(crateWatch, &CrateStateWatch::removeFolderDialogCalled, this, &PellorBrowserController::onCrateRemove);

        auto* playlistWatch = new PlaylistStateWatch();
        playlists =
            new PlayListProvider(QSharedPointer<PlaylistStateWatch>(playlistWatch), m_stateMap.get(), m_database, this);
        // The counterpart is disconnectPellor() in the destructor, which needs the same state map.
        playlists->connectPellor(m_stateMap.get());
        connect(playlistWatch, &PlaylistStateWatch::removingSessionPlaylist, this,
                &PellorBrowserController::onSessionPlaylistRemove);
        // Removals report from pool workers: the box opens on the GUI thread.
        connect(playlistWatch, &PlaylistStateWatch::playlistFileNotMoved, this,
                &PellorBrowserController::onPlaylistFileNotMoved, Qt::QueuedConnection);
    } else {
        qCWarning(lcBrowserController).nospace()
            << "GUI(Browser): the library database " << m_database.filePath()
            << " cannot be opened: the database, crates and playlists are left out";
    }

    auto* music =
        new MusicDataProvider(m_nameFilters, QSharedPointer<MusicStateWatch>(new MusicStateWatch()), m_database, this);
    // The desktop follows its folder like the music root does.
    auto* desktop =
        new DesktopDataProvider(m_nameFilters, QSharedPointer<FSStateWatch>(new MusicStateWatch()), m_database, this);
    auto* snapshots = new SnapshotsDataProvider(this);

    m_providers << snapshots << database << fileSystem << music << desktop << iTunes << crates << playlists;
    // The database, crates and playlists pointers are null when the library cannot be opened.
    // Taking them out here lets loops such as the one in selectDataProvider() use each entry
    // without a test.
    m_providers.removeAll(nullptr);
    // The constant view of the list keeps the loop from detaching a shared copy. A provider may
    // have no state watch, which is why the pointer is tested.
    for (IDataProvider* provider : qAsConst(m_providers)) {
        if (DataProviderStateWatch* watch = provider->stateWatch())
            watch->attachProperties(m_stateMap.get());
    }
}

// The file list model is built first because the location model takes it as an argument.
void PellorBrowserController::initModels()
{
    m_fileListModel = new PellorAudioDataTableModel(m_nameFilters, m_stateMap, this);
    // The file list is given the database only when it can be opened, matching the roots that
    // initProviders() leaves out.
    if (m_database.isAvailable())
        m_fileListModel->setLibraryDatabase(&m_database);
    m_locationModel =
        new PellorBrowserModel(m_stateMap, m_providers, m_fileListModel, m_addingSpider, m_nameFilters, this);
    connect(m_locationModel, &PellorBrowserModel::nameRefused, this, &PellorBrowserController::onNameRefused);

    QStringList titles;
    // A column's number is its position in the column table, so the order of that table decides
    // both the keys of the title map and the order of the header.
    for (int column = 0; column < kPellorBrowserColumnCount; ++column) {
        const QString title = browserText(kPellorBrowserColumns[column].title);
        m_columnTitles.insert(column, title);
        titles << title;
    }
    m_fileListModel->setHeader(titles);

    // The controller's own handler was connected in initSpider(), so for each batch songAnalyzed()
    // runs before the model hears of the same songs.
    connect(m_metadataSpider, &DataSpider::arrivedSongs, m_fileListModel,
            &PellorAudioDataTableModel::songsMetadataAnalyzed);
    connect(m_metadataSpider, &DataSpider::finishedQueue, m_fileListModel,
            &PellorAudioDataTableModel::metadataReadingFinished);
    connect(m_analysisSpider, &DataSpider::arrivedTqd, m_fileListModel, &PellorAudioDataTableModel::songTqdAnalyzed);
    connect(m_analysisSpider, qOverload<SongPtr, float>(&DataSpider::tqdProgress), m_fileListModel,
            &PellorAudioDataTableModel::songTqdAnalyzed);
}

// Builds the splitter's two sides: on the left a headline strip over the location tree, on the
// right a stack with the snapshot page and the file list. Signals of a selection model are
// connected after setModel(), because that call gives the view a new selection model.
void PellorBrowserController::initViews()
{
    // Views do not take ownership of their delegate, so the destructor deletes this one itself.
    m_delegate = new PellorBrowserItemDelegate(m_root, this, nullptr);

    m_headlineStrip = new QWidget();
    m_headlineStrip->setAutoFillBackground(false);
    // Stands in for the location tree's own header, which is hidden below. The strip has no
    // layout, so the header is placed by hand.
    m_headlineHeader = new QHeaderView(Qt::Horizontal, m_headlineStrip);
    m_headlineHeader->move(0, 0);
    m_headlineHeader->setModel(m_locationModel);
    m_headlineHeader->setStretchLastSection(true);
    m_headlineHeader->setSectionResizeMode(QHeaderView::Stretch);
    m_headlineHeader->setProperty("_pellor_DrawLeftHeaderDelimiter", false);
    // locationItemChanged() turns this off while the snapshot page is shown and on again
    // afterwards.
    m_headlineHeader->setProperty("_pellor_DrawRightHeaderDelimiter", true);

    auto* leftPane = new QWidget();
    leftPane->setAutoFillBackground(false);
    auto* leftLayout = new QVBoxLayout(leftPane);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(m_headlineStrip);
    // The layout makes the left pane the parent of a view that is a member of this class. It is
    // still destroyed only once: members go before the base class deletes the child widgets, and a
    // destroyed widget takes itself off its parent's list. The same holds for the file list in the
    // page stack.
    leftLayout->addWidget(&m_locationView);
    addWidget(leftPane);

    m_locationView.setDragDropMode(QAbstractItemView::DropOnly);
    m_locationView.setAcceptDrops(true);
    m_locationView.viewport()->setAcceptDrops(true);
    m_locationView.header()->hide();
    m_locationView.installEventFilter(this);
    m_locationView.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_locationView.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_locationView.setAlternatingRowColors(true);
    m_locationView.setModel(m_locationModel);
    m_locationView.setIconSize(QSize(16, 16));
    m_locationView.setFrameShape(QFrame::NoFrame);
    m_locationView.setItemDelegate(m_delegate);
    m_locationView.setIndentation(14);
    setHandleWidth(2);
    m_locationView.setContextMenuPolicy(Qt::CustomContextMenu);
    m_locationView.setSelectionMode(QAbstractItemView::ExtendedSelection);

    // Connected by name, so resetSortingMode() has to remain a declared slot; a wrong name would
    // show only at run time, as a warning.
    connect(&m_locationView, SIGNAL(shiftDoubleClicked()), this, SLOT(resetSortingMode()));
    // Queued, so the slot runs after the view has finished its own change. By then the current row
    // may be another one again, which locationItemChanged() checks before it has songs fetched.
    connect(m_locationView.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &PellorBrowserController::locationItemChanged, Qt::QueuedConnection);
    connect(&m_locationView, &QWidget::customContextMenuRequested, this, &PellorBrowserController::locationContextMenu);
    connect(&m_locationView, &QAbstractItemView::doubleClicked, m_locationModel, &PellorBrowserModel::checkFolder);
    connect(&m_locationView, &QTreeView::expanded, m_locationModel, &PellorBrowserModel::checkFolder);

    m_pageStack = new QStackedWidget();
    m_pageStack->installEventFilter(this);
    addWidget(m_pageStack);
    m_snapshotPage = new QWidget();
    m_snapshotPage->setAutoFillBackground(false);
    m_snapshotPage->setMouseTracking(true);
    m_snapshotPage->setAttribute(Qt::WA_NoSystemBackground);
    m_snapshotPage->installEventFilter(this);
    m_pageStack->addWidget(m_snapshotPage);

    m_fileListView.setDragDropMode(QAbstractItemView::DragDrop);
    m_fileListView.setDragEnabled(true);
    m_fileListView.setAcceptDrops(true);
    m_fileListView.viewport()->setAcceptDrops(true);
    m_fileListView.setDropIndicatorShown(true);
    m_fileListView.header()->installEventFilter(this);
    m_fileListView.header()->viewport()->installEventFilter(this);
    m_fileListView.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_fileListView.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_fileListView.setAllColumnsShowFocus(true);
    m_fileListView.setAlternatingRowColors(true);
    m_fileListView.setSortingEnabled(true);
    m_fileListView.setFrameShape(QFrame::NoFrame);
    m_fileListView.setModel(m_fileListModel);
    // Passed on after setModel(), since the selection model from before that call is not the one
    // the view uses now.
    m_fileListModel->setSelectionModel(m_fileListView.selectionModel());
    m_fileListView.setWordWrap(false);
    m_fileListView.setRootIsDecorated(false);
    m_fileListView.setContextMenuPolicy(Qt::CustomContextMenu);
    m_fileListView.setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileListView.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileListView.setItemDelegate(m_delegate);
    // Lets the view work out row positions from one measured row, which matters with long lists.
    // It holds only as long as the delegate gives each row the same height.
    m_fileListView.setUniformRowHeights(true);
    m_fileListView.header()->setProperty("_pellor_DrawLeftHeaderDelimiter", true);
    m_fileListView.header()->setProperty("_pellor_DrawRightHeaderDelimiter", false);
    m_fileListView.initialize();
    m_pageStack->addWidget(&m_fileListView);

    // Section -1 takes the sort arrow off the header, and the model is told the same. A view with
    // sorting enabled sorts by the section its header marks, so the two must agree or the list
    // would start out sorted.
    m_fileListView.header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_fileListModel->sort(-1, Qt::AscendingOrder);
    // The snapshot page was added first and so became the stack's current page; the file list has
    // to be brought forward.
    m_pageStack->setCurrentWidget(&m_fileListView);

    connect(&m_fileListView, &QWidget::customContextMenuRequested, this,
            &PellorBrowserController::audioDataContextMenu);
    connect(m_fileListModel, &PellorAudioDataTableModel::songsArrived, this, &PellorBrowserController::onSongsArrived);
    connect(m_fileListModel, &PellorAudioDataTableModel::mediaListChanged, this,
            &PellorBrowserController::onMediaListChanged);
    connect(m_fileListModel, &PellorAudioDataTableModel::itemEdited, this, &PellorBrowserController::mediaItemEdited);
    connect(m_fileListView.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &PellorBrowserController::currentItemChangedInFileList);
    m_fileListView.header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_fileListView.header(), &QWidget::customContextMenuRequested, this,
            &PellorBrowserController::audioDataHeaderContextMenu);

    // The splitter makes one handle for each widget it holds, so this has to follow both
    // addWidget() calls.
    for (int i = 0; i < count(); ++i) {
        handle(i)->setAutoFillBackground(false);
        handle(i)->installEventFilter(this);
    }
}

void PellorBrowserController::initActions()
{
    // Builds an action that shows the translated text but is named by the English one. action()
    // searches for that name, so rewording an English text here also changes the key its callers
    // must use.
    auto make = [this](const char* text, auto receiver, auto slot) {
        auto* action = new QAction(browserText(text), this);
        action->setObjectName(QString::fromLatin1(text));
        connect(action, &QAction::triggered, receiver, slot);
        return action;
    };
    PellorTreeView* locationView = &m_locationView;
    PellorTreeView* fileListView = &m_fileListView;

    m_addToDatabaseAction = make("Add to Database", this, &PellorBrowserController::addToDatabaseSlot);
    m_addToDatabaseRecursivelyAction =
        make("Add to Database Recursively", this, &PellorBrowserController::addToDatabaseRecurseSlot);
    m_addToCratesAction = make("Add to Crates", this, &PellorBrowserController::addToCratesSlot);
    m_addToNewCrateAction = make("* Add to new crate", this, &PellorBrowserController::addToNewCrateSlot);
    m_addToNewPlaylistAction = make("* Add to new playlist", this, &PellorBrowserController::addToNewPlaylistSlot);
    // This one works on the location tree, while "Remove file(s)" calls the same method on the
    // file list.
    m_removeAction = make("Remove", locationView, &PellorTreeView::removeSelectedIndexes);
    m_addToPlaylistAction = make("Add to Playlist", this, &PellorBrowserController::addToPlaylistSlot);
    // Four actions lead to analyzeSlot(), and the connection itself does not say which of them was
    // triggered.
    m_analyzeAction = make("Analyze File(s)", this, &PellorBrowserController::analyzeSlot);
    m_analyzeRecursivelyAction = make("Analyze File(s) Recursively", this, &PellorBrowserController::analyzeSlot);
    m_loadPlaylistAction = make("Load Playlist", this, &PellorBrowserController::loadPlayListSlot);
    m_createCrateAction = make("Create Crate", this, &PellorBrowserController::createCrateSlot);
    m_createPlaylistAction = make("Create Playlist", this, &PellorBrowserController::createPlaylistSlot);
    m_renameAction = make("Rename", this, &PellorBrowserController::renameSlot);
    m_duplicateAction = make("Duplicate", this, &PellorBrowserController::duplicateSlot);
    m_removeFilesAction = make("Remove file(s)", fileListView, &PellorTreeView::removeSelectedIndexes);
    m_stopAnalyzingAction = make("Stop analyzing", this, &PellorBrowserController::stopAnalyzeSlot);
    m_stopAnalyzingAction->setEnabled(false);
    m_forceAnalyzeAction = make("Force Analyze File(s)", this, &PellorBrowserController::analyzeSlot);
    m_forceAnalyzeRecursivelyAction =
        make("Force Analyze File(s) Recursively", this, &PellorBrowserController::analyzeSlot);
    m_stopAddingAction = make("Stop adding to DB", this, &PellorBrowserController::stopSongsAddition);
    // Nothing is being added yet.
    m_stopAddingAction->setEnabled(false);
}

// Only direct children are searched, so an action of the same name deeper in the widget tree is
// not found. The text must be the English one; an unknown text gives null.
QAction* PellorBrowserController::action(const QString& text) const
{
    return findChild<QAction*>(text, Qt::FindDirectChildrenOnly);
}

// The search begins at position 1 to pass over the leading slash. For "/A/b/c" the second slash is
// at 2, so the root is "/A/"; passing "/A/" gives the same root, while "/A" has no second slash
// and yields none. The comparison heeds upper and lower case.
IDataProvider* PellorBrowserController::selectDataProvider(const QString& path) const
{
    const int end = path.indexOf('/', 1);
    const QString root = end < 0 ? QString() : path.left(end + 1);
    for (IDataProvider* provider : m_providers) {
        if (provider->type() == root)
            return provider;
    }
    return nullptr;
}

// The out parameter is filled before the checks, so a caller can receive a provider although the
// result is null, namely when that provider cannot store anything. The caller's name is used only
// in the log.
IDataStore* PellorBrowserController::storeOf(const QString& type, const char* caller, IDataProvider** provider)
{
    IDataProvider* found = selectDataProvider(type);
    if (provider)
        *provider = found;
    if (!found) {
        qCWarning(lcBrowserController) << "GUI(Browser):" << caller << "data provider not found";
        return nullptr;
    }
    auto* store = dynamic_cast<IDataStore*>(found);
    if (!store)
        qCWarning(lcBrowserController) << "GUI(Browser):" << caller << "data store not implemented";
    return store;
}

// Amounts must balance: who adds 1 has to take it off again on each way out.
void PellorBrowserController::changeBusy(int amount) const
{
    changeLibraryBusy(m_busy, amount);
}

// --- Creating and renaming ----------------------------------------------------------------

void PellorBrowserController::createPlaylistItem()
{
    createSubItem(PLAYLISTS_DATA_PROVIDER_TYPE, nullptr);
}

// With a null parent the crate goes below the first selected row.
void PellorBrowserController::createCrateItem(MediaItem* parent)
{
    createSubItem(CRATES_DATA_PROVIDER_TYPE, parent);
}

// The parent is the playlists root for a playlist, otherwise the given item, otherwise the first
// selected row. The folder is created in the store before the tree gets its row, so a creation
// that fails leaves the tree as it was.
void PellorBrowserController::createSubItem(QString type, MediaItem* parent)
{
    const QModelIndex rootIndex = m_locationModel->indexForProviderType(type);
    QModelIndex parentIndex;
    if (type == PLAYLISTS_DATA_PROVIDER_TYPE) {
        // New playlists always go directly below the playlists root.
        if (!rootIndex.isValid())
            return;
        parent = m_locationModel->itemFromIndex(rootIndex);
        parentIndex = rootIndex;
    } else if (parent) {
        // An item without a folder cannot hold a crate, so nothing is created.
        if (!parent->folder())
            return;
        parentIndex = m_locationModel->index(parent->folder()->path());
    } else {
        const QModelIndexList selected = getSelectedIndexes();
        if (selected.isEmpty())
            return;
        parent = itemByIndex(selected.first());
        if (!parent)
            return;
        parentIndex = selected.first();
    }
    if (!parent || !parent->folder())
        return;
    qCDebug(lcBrowserController) << "create below" << parent->folder()->path();

    QString name;
    if (type == CRATES_DATA_PROVIDER_TYPE)
        name = "New Crate";
    else if (type == PLAYLISTS_DATA_PROVIDER_TYPE)
        name = "New Playlist";

    IDataProvider* provider = nullptr;
    IDataStore* store = storeOf(type, Q_FUNC_INFO, &provider);
    if (!store)
        return;
    // Asks the provider for the parent by path; if it does not know the path, the call ends before
    // anything is written.
    FolderPtr parentFolder = provider->folder(parent->folder()->path());
    if (!parentFolder)
        return;

    QString newPath = parent->folder()->path();
    // Avoids a double slash: "/A/" becomes "/A/New Crate", and "/A/b" becomes "/A/b/New Crate".
    if (!newPath.endsWith('/'))
        newPath += '/';
    newPath += name;

    provider->cd(parentFolder);
    FolderPtr created = store->addFolderIncremental(newPath);
    if (!created)
        return;
    // From here on the path of the returned folder is used, not the requested one, so the steps
    // below hold even if the two differ.
    qCDebug(lcBrowserController) << "added folder" << created->path();

    // Using the child count as the row puts the new item behind the existing children. The empty
    // song pointer goes with an item that is a folder.
    m_locationModel->addMediaItem(parentIndex, parent->childCount(), created, SongPtr(), provider, parent);
    parent->setFetched(true);
    parent->setHasChildren(true);

    // Looked up after the insertion, because the row has no index before it.
    const QModelIndex createdIndex = m_locationModel->index(created->path());
    // Making the row current queues locationItemChanged(), which therefore runs only after the
    // editor below has been opened.
    m_locationView.selectionModel()->setCurrentIndex(createdIndex, QItemSelectionModel::Select);
    m_locationView.edit(createdIndex);
}

// The item is only tested for its kind. The editing is left to renameSlot(), which takes the first
// selected row, so callers need the item selected.
void PellorBrowserController::renameItem(MediaItem* item)
{
    if (!item || !item->provider())
        return;
    const QString type = item->provider()->type();
    if (type == PLAYLISTS_DATA_PROVIDER_TYPE || type == CRATES_DATA_PROVIDER_TYPE)
        renameSlot();
}

// Roots and items of other providers keep their names. A row from the file list passes the first
// checks at most, since the editor opens only for a row of the location tree.
void PellorBrowserController::renameSlot()
{
    const QModelIndexList selected = getSelectedIndexes();
    if (selected.isEmpty())
        return;
    MediaItem* item = itemByIndex(selected.first());
    if (!item || isRootItem(item, m_providers))
        return;
    const QString type = providerTypeOf(item);
    if (type != PLAYLISTS_DATA_PROVIDER_TYPE && type != CRATES_DATA_PROVIDER_TYPE)
        return;
    if (selected.first().model() == m_locationModel)
        m_locationView.edit(selected.first());
}

namespace {

/** An informing box of the browser: "Warning", one "OK" that the accepting keys press. */
QObject* informingBox(const MissingFileBoxMaker& maker, const QString& message)
{
    // Without a maker there is nothing to show a box with, and the message is dropped.
    if (!maker)
        return nullptr;
    const char* const comment = "This key is to accept the message box";
    const QList<MessageBoxButton> buttons {
        MessageBoxButton(QCoreApplication::translate("Browser", "OK"),
                         {MissingFileBoxes::key("Y", comment), MissingFileBoxes::key("ENTER", comment),
                          MissingFileBoxes::key("RETURN", comment)},
                         1)};
    return maker(QStringLiteral("Default"), QCoreApplication::translate("Browser", "Warning"), message, buttons);
}

} // namespace

void PellorBrowserController::onNameRefused(const QString& name)
{
    // The location model has logged the refusal.
    Q_UNUSED(name);
    informingBox(m_boxMaker, QCoreApplication::translate("Browser", "A name cannot contain \"/\"."));
}

// Both paths go in through a single arg() call: with two calls, a "%2" inside the first path would
// be replaced as well.
void PellorBrowserController::onPlaylistFileNotMoved(const QString& from, const QString& to)
{
    // The playlist provider has logged the failure.
    informingBox(m_boxMaker,
                 QCoreApplication::translate("Browser", "Cannot move playlist file \"%1\" to \"%2\"")
                     .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
}

// A root's type is also the path of its top folder, so equality is the whole test: "/A/" is a
// root, "/A/b" is not. Case is ignored here, unlike in selectDataProvider(). Null providers are
// skipped, and an item without a folder is no root.
bool isRootItem(MediaItem* item, QList<IDataProvider*> providers)
{
    if (!item || !item->folder())
        return false;
    const QString path = item->folder()->path().toLower();
    for (IDataProvider* provider : providers) {
        if (provider && provider->type().toLower() == path)
            return true;
    }
    return false;
}

// --- Selection ----------------------------------------------------------------------------

QModelIndexList PellorBrowserController::getSelectedIndexes() const
{
    // Keyboard focus decides whose selection counts, and with the focus elsewhere the result is
    // empty. Asking for column 0 gives one index per selected row, so a row is not handled once
    // per column.
    if (m_locationView.hasFocus())
        return m_locationView.selectionModel()->selectedRows(0);
    if (m_fileListView.hasFocus())
        return m_fileListView.selectionModel()->selectedRows(0);
    return QModelIndexList();
}

// The location model keeps its item in the index, while the file list has to be asked for it. An
// index of another model gives null, so its internal pointer is never taken for an item.
MediaItem* PellorBrowserController::itemByIndex(const QModelIndex& index) const
{
    if (!isUsableIndex(index))
        return nullptr;
    if (index.model() == m_locationModel)
        return static_cast<MediaItem*>(index.internalPointer());
    if (index.model() == m_fileListModel)
        return m_fileListModel->item(index);
    return nullptr;
}

// --- Analysis -----------------------------------------------------------------------------

void PellorBrowserController::analyseSongItem(MediaItem* item, bool force)
{
    // The selection decides what is analysed, so the item plays no part.
    Q_UNUSED(item);
    analyze(false, force);
}

// Songs are queued right here, while each selected folder gets a walk of its own on the thread
// pool, since reading folders could hold up the interface. Which view has the focus decides what
// is selected.
void PellorBrowserController::analyze(bool recursive, bool force)
{
    m_stopFlag = false;
    // Finished walks are dropped at each new start, so the list does not grow with every analysis.
    pruneFolderAnalyses();
    const QModelIndexList selected = getSelectedIndexes();
    for (const QModelIndex& index : selected) {
        if (m_stopFlag)
            break;
        MediaItem* item = itemByIndex(index);
        if (!item)
            continue;
        if (SongPtr song = item->song()) {
            // A song whose file went missing cannot be analysed.
            if (!song->fileFound())
                continue;
            // The job is requested only when the song needs it, and only a job the spider accepts
            // raises the counter.
            if (TagReader::needAnalyze(song, force) && m_analysisSpider->createTqd(song, force))
                ++m_queuedCount;
        } else if (FolderPtr folder = item->folder()) {
            if (!item->provider())
                continue;
            // The walk moves its provider from folder to folder. A clone keeps that away from the
            // provider the tree is using, and the shared pointer keeps the clone alive until the
            // walk is over.
            QSharedPointer<IDataProvider> clone(item->provider()->clone());
            // The task calls a method of this object, so its future is kept for the destructor to
            // wait on.
            m_folderAnalysisTasks << QtConcurrent::run(this, &PellorBrowserController::analyzeSelected, folder, clone,
                                                       m_analysisSpider, recursive, force);
        }
    }
}

// Runs on a pool thread and queues the folder's own songs before it enters subfolders. The stop
// flag is read between the steps and before each song, so a stop takes effect once the current
// step is done.
void PellorBrowserController::analyzeSelected(FolderPtr folder, QSharedPointer<IDataProvider> provider,
                                              DataSpider* spider, bool recursive, bool force)
{
    if (!provider || !spider)
        return;
    provider->cd(folder);
    if (m_stopFlag)
        return;
    QVector<SongPtr> songs;
    provider->songs(songs);
    if (m_stopFlag)
        return;
    for (const SongPtr& song : qAsConst(songs)) {
        if (m_stopFlag)
            return;
        // Pool threads raise the counter here while analyze() may do so on the GUI thread, so it
        // must remain a counter both can change.
        if (TagReader::needAnalyze(song, force) && spider->createTqd(song, force))
            ++m_queuedCount;
    }
    if (!recursive || m_stopFlag)
        return;
    QVector<FolderPtr> subFolders;
    // The subfolders are read into a local list before the first recursive call, because all
    // levels share one provider and the call moves it to another folder.
    provider->folders(subFolders);
    for (const FolderPtr& subFolder : qAsConst(subFolders)) {
        if (m_stopFlag)
            return;
        // Passes the same clone on, so nothing may be read from the provider for this folder after
        // this call.
        analyzeSelected(subFolder, provider, spider, recursive, force);
    }
}

void PellorBrowserController::pruneFolderAnalyses()
{
    // The loop has no step of its own: erase() already returns the position after the removed
    // entry, and stepping again would skip one.
    for (auto it = m_folderAnalysisTasks.begin(); it != m_folderAnalysisTasks.end();)
        it = it->isFinished() ? m_folderAnalysisTasks.erase(it) : it + 1;
}

// Blocks until the walks have ended. The flag is raised before the wait, which would otherwise
// last until each walk had gone through its folders.
void PellorBrowserController::stopFolderAnalyses()
{
    m_stopFlag = true;
    if (m_analysisSpider)
        m_analysisSpider->cancelJobs(SpiderJob::TaskCreateTqd, false);
    for (QFuture<void>& task : m_folderAnalysisTasks)
        task.waitForFinished();
    m_folderAnalysisTasks.clear();
}

// --- Location changes ---------------------------------------------------------------------

void PellorBrowserController::refreshFileListView()
{
    // The copy keeps the arguments apart from the member, which the call assigns. With the same
    // index on both sides, tag reading is not cancelled and the row is handled as a move within
    // one root.
    const QModelIndex current = m_currentLocationIndex;
    locationItemChanged(current, current);
    // Has the view lay out its rows again even when the list itself did not change.
    emit m_fileListModel->layoutChanged();
}

// Takes a new current row through four steps: it cancels tag reading for the old list, updates the
// marked crate or playlist, chooses between snapshot page and file list, and has the location
// model open the row. The previous row may be invalid, as it is for the first choice.
void PellorBrowserController::locationItemChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (!isUsableIndex(current))
        return;
    // Must be taken back on each return below this point.
    changeBusy(1);

    // Choosing the same row again leaves the tag reading of its songs alone.
    if (!sameIndex(previous, current))
        m_metadataSpider->cancelJobs(SpiderJob::TaskReadMetaInfo, false);

    MediaItem* cur = itemByIndex(current);
    MediaItem* prev = itemByIndex(previous);
    if (!cur) {
        changeBusy(-1);
        return;
    }

    const QString tc = providerTypeOf(cur);
    const QString tp = providerTypeOf(prev);
    auto repaint = [this](const QPersistentModelIndex& retained) {
        // A persistent index turns invalid when its row is removed, and then there is nothing to
        // repaint.
        if (retained.isValid())
            m_locationView.update(retained);
    };
    auto clearCrate = [&]() {
        // The repaint is requested before the index is cleared, because afterwards nothing tells
        // which row to draw. The drawing itself happens later, when the mark is already gone.
        repaint(m_retainedCrate);
        m_retainedCrate = QPersistentModelIndex();
    };
    auto clearPlaylist = [&]() {
        repaint(m_retainedPlaylist);
        m_retainedPlaylist = QPersistentModelIndex();
    };
    const bool curPlain = m_plainRoots.contains(tc);
    const bool prevPlain = m_plainRoots.contains(tp);
    // Covers roots outside the plain list, crates and playlists, such as the snapshots: entering
    // one forgets both marks.
    if (!curPlain && tc != CRATES_DATA_PROVIDER_TYPE && tc != PLAYLISTS_DATA_PROVIDER_TYPE) {
        clearCrate();
        clearPlaylist();
    } else if (!prev) {
    } else if (tp == tc) {
        // A move from crate to crate forgets the marked crate, and likewise for playlists. Within
        // a plain root nothing changes.
        if (tc == CRATES_DATA_PROVIDER_TYPE)
            clearCrate();
        else if (tc == PLAYLISTS_DATA_PROVIDER_TYPE)
            clearPlaylist();
    } else if (prevPlain) {
        // Coming from a plain root clears only the mark of the kind being entered. After going
        // from a playlist to the database and on to a crate, the playlist therefore stays marked.
        if (tc == CRATES_DATA_PROVIDER_TYPE)
            clearCrate();
        else if (tc == PLAYLISTS_DATA_PROVIDER_TYPE)
            clearPlaylist();
    } else {
        // Here the user leaves crates or playlists for another kind of root. A previous row
        // without a parent is a root itself, not a single crate or playlist, so there is nothing
        // to mark and both marks go.
        const QModelIndex previousParent = previous.model() ? previous.model()->parent(previous) : QModelIndex();
        if (!previous.model() || !previousParent.isValid() || !previousParent.model()) {
            clearCrate();
            clearPlaylist();
        } else if (tp == CRATES_DATA_PROVIDER_TYPE) {
            repaint(m_retainedCrate);
            repaint(m_retainedPlaylist);
            // Going from a crate to the database marks that crate and drops any marked playlist,
            // so these branches leave at most one of the two set. The persistent index follows the
            // row when others are inserted above it.
            m_retainedCrate = previous;
            m_retainedPlaylist = QPersistentModelIndex();
        } else if (tp == PLAYLISTS_DATA_PROVIDER_TYPE) {
            repaint(m_retainedCrate);
            repaint(m_retainedPlaylist);
            m_retainedCrate = QPersistentModelIndex();
            m_retainedPlaylist = previous;
        }
    }

    // A song as the current row leaves no current folder.
    m_currentFolder = cur->song() ? FolderPtr() : cur->folder();
    m_currentLocationIndex = current;

    auto* pageVisible = dynamic_cast<TwoStateTranslator*>(translatorOf(m_snapshotsPageVisible));
    const bool inSnapshots = isSnapshotsItem(cur);
    // The page is switched only when the old or the new row belongs to the snapshots; moves among
    // the other roots skip it. A property without a two-state translator leaves the page as it is.
    if (pageVisible && (inSnapshots || isSnapshotsItem(prev))) {
        pageVisible->toggle(inSnapshots);
        m_pageStack->setCurrentWidget(inSnapshots ? m_snapshotPage : static_cast<QWidget*>(&m_fileListView));
        for (int i = 0; i < count(); ++i)
            handle(i)->update();
        m_headlineHeader->setProperty("_pellor_DrawRightHeaderDelimiter", !inSnapshots);
        m_headlineHeader->viewport()->update();
    }

    // The call arrives late, so the tree may have moved on. When the user runs quickly over rows
    // A, B and C, the calls for A and B find C current and fetch nothing; only the call for C
    // opens its folder.
    if (sameIndex(m_locationView.currentIndex(), current)) {
        m_locationModel->itemClicked(current);
        m_fileListView.scrollToTop();
        // Used if the model leaves the two values as they are. They are read after itemClicked(),
        // which may change them, so the header's arrow follows the model.
        Qt::SortOrder order = Qt::AscendingOrder;
        int column = -1;
        m_fileListModel->getSortParams(order, column);
        m_fileListView.header()->setSortIndicator(column, order);
    } else {
        qCDebug(lcBrowserController) << "skipping songs fetch for good";
    }

    changeBusy(-1);
}

// --- iTunes copies ------------------------------------------------------------------------

void PellorBrowserController::startITunesTask(bool copy)
{
    // Set before the task starts, so a task that had to wait sees the latest wish. Switched on and
    // off again quickly, a copy that has not begun finds the wish gone, and the removal then finds
    // nothing copied.
    m_iTunesWanted = copy;
    if (copy) {
        IDataProvider* iTunes = selectDataProvider(ITUNES_DATA_PROVIDER_TYPE);
        // Cloned on the calling thread before the task begins. Without an iTunes provider the
        // pointer is null, and copyToDatabase() then copies nothing.
        QSharedPointer<IDataProvider> clone(iTunes ? iTunes->clone() : nullptr);
        keepITunesTask(QtConcurrent::run(this, &PellorBrowserController::copyToDatabase, clone));
    } else {
        keepITunesTask(QtConcurrent::run(this, &PellorBrowserController::removeFromDatabase, false));
    }
}

void PellorBrowserController::keepITunesTask(const QFuture<void>& task)
{
    // Only finished tasks are let go, as the destructor has to wait for the rest. remove_if()
    // moves the kept ones to the front and erase() cuts off the remainder.
    m_iTunesTasks.erase(std::remove_if(m_iTunesTasks.begin(), m_iTunesTasks.end(),
                                       [](const QFuture<void>& kept) { return kept.isFinished(); }),
                        m_iTunesTasks.end());
    m_iTunesTasks.append(task);
}

// Runs on a pool thread and holds the lock from start to end, so a copy and a removal never
// overlap. State 2 means the songs are not in the database and 1 means they are; a copy moves it
// from 2 to 1, a removal back to 2.
void PellorBrowserController::copyToDatabase(QSharedPointer<IDataProvider> source)
{
    std::unique_lock<std::mutex> lock(m_iTunesCopyLock);
    if (m_iTunesCopyState != 2 || !m_iTunesWanted)
        return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    const LibraryBusyScope busy(m_busy);

    IDataProvider* databaseProvider = selectDataProvider(DB_DATA_PROVIDER_TYPE);
    std::unique_ptr<IDataProvider> clone(databaseProvider ? databaseProvider->clone() : nullptr);
    // Without a library database there is no such provider. The state then stays 2, and a later
    // request tries again.
    auto* database = dynamic_cast<DBDataProvider*>(clone.get());
    if (database && source) {
        qCDebug(lcBrowserController) << "started to add itunes songs to DB";
        FolderPtr databaseRoot = database->folder(DB_DATA_PROVIDER_TYPE);
        // This folder object serves only to carry the path of the source's library for cd().
        FolderPtr library(new Folder(QString()));
        library->setPath(source->type() + "Library");
        QVector<SongPtr> songs;
        // Both providers must reach their folder before songs are read or written; if either
        // fails, the song list stays empty.
        if (source->cd(library) && database->cd(databaseRoot)) {
            source->songs(songs);
            database->addSongs(songs, true);
        }
        // Ends the clone before the reload is posted, so whatever its destruction still does is
        // over by then.
        clone.reset();
        qCDebug(lcBrowserController).noquote()
            << "Finished to add" << QString("\"%1\"").arg(source->type()) << "songs to DB."
            << "Songs" << songs.size() << "elapsed" << stopwatch.elapsed() << "ms";
        m_iTunesCopyState = 1;
        reloadListIfDatabaseShown();
    }
}

void PellorBrowserController::reloadListIfDatabaseShown()
{
    // Called from the pool: the list is read on the browser's thread.
    QMetaObject::invokeMethod(this, [this]() {
        // Tested when the call runs, not when it is posted. If another folder is shown by then,
        // nothing is read again.
        const FolderPtr shown = m_fileListModel->currentFolder();
        if (shown && shown->path() == DB_DATA_PROVIDER_TYPE)
            emit currentFolderContentChanged();
    });
}

// Does nothing unless the songs are in the database. Without reread it also gives way to a newer
// wish: switched off and on again before the task runs, the copied songs stay, and the copy task
// finds state 1 and returns as well.
void PellorBrowserController::removeFromDatabase(bool reread)
{
    std::unique_lock<std::mutex> lock(m_iTunesCopyLock);
    if (m_iTunesCopyState != 1 || (m_iTunesWanted && !reread))
        return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    const LibraryBusyScope busy(m_busy);

    IDataProvider* databaseProvider = selectDataProvider(DB_DATA_PROVIDER_TYPE);
    std::unique_ptr<IDataProvider> clone(databaseProvider ? databaseProvider->clone() : nullptr);
    if (auto* database = dynamic_cast<DBDataProvider*>(clone.get())) {
        database->cd(database->rootFolder());
        database->removeSongsByProvider(ITUNES_DATA_PROVIDER_TYPE);
    }
    clone.reset();
    qCDebug(lcBrowserController).noquote() << "Remove iTunes from database: " << stopwatch.elapsed() << "ms";
    // Opens the way for the next copy, which refuses to run in any other state.
    m_iTunesCopyState = 2;
    reloadListIfDatabaseShown();
}

// --- The views and the delegate -----------------------------------------------------------

void PellorBrowserController::setDragItem(QQuickItem* item)
{
    m_locationView.setDragItem(item);
    m_fileListView.setDragItem(item);
}

QWidget* PellorBrowserController::browserWidget() const
{
    // The controller is itself the splitter, so it is the widget to embed.
    return const_cast<PellorBrowserController*>(this);
}

QTreeView* PellorBrowserController::locationView() const
{
    // The view is a member, so callers must not delete it. A const method sees its members as
    // const, hence the cast.
    return const_cast<PellorTreeView*>(&m_locationView);
}

QTreeView* PellorBrowserController::fileListView() const
{
    return const_cast<PellorTreeView*>(&m_fileListView);
}

const QAbstractItemModel* PellorBrowserController::locationModel() const
{
    // Stays the controller's property and is deleted in its destructor, so the pointer must not be
    // kept longer than the controller.
    return m_locationModel;
}

const QAbstractItemModel* PellorBrowserController::fileListModel() const
{
    return m_fileListModel;
}
