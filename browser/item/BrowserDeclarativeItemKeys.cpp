// The remote-control side of the browser item: the "/Engine/Browser" triggers and the decks'
// load triggers turned into browser actions.
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/item/BrowserDeclarativeItem.h"
#include "browser/tree/PellorBrowserModel.h"
#include "browser/view/PellorTreeView.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "library/items/Folder.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"
#include "library/providers/IDataProvider.h"

#include <QDebug>
#include <QKeyEvent>
#include <QThread>

#include <cstdlib>

namespace {

// The triggers below "/Engine/Browser/", in the order they are attached.
const char* const kBrowserKeyTriggerNames[] = {
    "MoveToPreviousItem",
    "MoveToNextItem",
    "CurrentItemShift",
    "Enter",
    "SelectAll",
    "JumpToCrates",
    "JumpToPlaylists",
    "JumpToDatabase",
    "JumpToFiles",
    "AddItemToCurrentCrate",
    "AddItemToCurrentPlaylist",
    "TrackPreview",
    "Create",
    "CreateCrate",
    "CreatePlaylist",
    "Rename",
    "Delete",
    "AnalyseSong",
    "RefreshFileListView",
    "SwitchToSnapshots",
};
// Decks count from 0 in DeckInfo::index but from 1 in property paths, so four decks cover
// "/Engine/Deck1" to "/Engine/Deck4".
constexpr int kBrowserKeyDeckCount = 4;
const char kBrowserKeyNode[] = "/Engine/Browser/";

// Gives null both for a null property and for one whose translator is of another kind, so callers
// need a single test.
StringListTranslator* browserKeyList(const zem::refptr<Property>& property)
{
    return property ? dynamic_cast<StringListTranslator*>(property->translator()) : nullptr;
}

} // namespace

// The order matters: addObserver() can report a held value at once, so target and the trigger list
// must name the property before that. The list keeps its own reference, which is why the browser
// triggers can be attached through a local variable that ends with each turn of the loop.
void BrowserDeclarativeItem::attachProperty(const QString& path, zem::refptr<Property>& target)
{
    target = m_stateMap->getProperty(path.toUtf8().constData());
    m_triggers.append(target);
    target->addObserver(this);
}

void BrowserDeclarativeItem::attachTriggerProperties()
{
    // Looked up but not observed here: keyboardModifiers() reads the value at the moment a key is
    // sent.
    m_shift = m_stateMap->getProperty("/Engine/ControlStates/Shift");
    attachProperty(QStringLiteral("/Engine/Browser/CurrentView"), m_currentViewProperty);
    for (const char* name : kBrowserKeyTriggerNames) {
        zem::refptr<Property> trigger;
        attachProperty(QLatin1String(kBrowserKeyNode) + QLatin1String(name), trigger);
    }
    m_decks.reserve(kBrowserKeyDeckCount);
    for (int deck = 0; deck < kBrowserKeyDeckCount; ++deck) {
        DeckInfo info;
        info.index = deck;
        info.trackName =
            m_stateMap->getProperty(QStringLiteral("/Engine/Deck%1/Deck/TrackName").arg(deck + 1).toUtf8().constData());
        // The entry is stored before its load trigger is attached, because attachProperty() fills
        // the stored entry through a reference. A value reported during the attach can then
        // already be matched to its deck. Deck 0 pairs "/Engine/Deck1/Deck/TrackName" with
        // "/Engine/Deck1/Deck/LoadTrackToDeck".
        m_decks.append(info);
        attachProperty(QStringLiteral("/Engine/Deck%1/Deck/LoadTrackToDeck").arg(deck + 1),
                       m_decks.last().loadTrackToDeck);
    }
}

// Asks the property's list translator directly, while m_currentView holds the view the item last
// followed. NoFocusView is the answer when the property has no list translator.
int BrowserDeclarativeItem::locateCurrentViewType() const
{
    StringListTranslator* list = browserKeyList(m_currentViewProperty);
    if (list == nullptr)
        return NoFocusView;
    const int index = list->currentIdx();
    return index >= 0 && index <= 5 ? index : NoFocusView;
}

// Only the location tree and the file list are tree views. Null for the other types tells
// sendKeyToCurrentView() to drop the key and switchCurrentView() to focus the QML view instead.
QTreeView* BrowserDeclarativeItem::viewForType(int type) const
{
    if (!m_browser)
        return nullptr;
    if (type == LocationView)
        return m_browser->locationTreeView();
    if (type == FileListView)
        return m_browser->fileListTreeView();
    return nullptr;
}

void BrowserDeclarativeItem::switchCurrentView(int index)
{
    // A check still pending belongs to the view chosen earlier, so it is cancelled before anything
    // else is decided.
    m_emptyListCheckTimer.stop();
    if (index == m_currentView)
        return;
    // The viewport of a scroll area is a widget of its own, so the pane being left needs both
    // updates to repaint its frame and its rows.
    if (QTreeView* old = viewForType(m_currentView)) {
        old->update();
        old->viewport()->update();
    }
    // Stored before the focus moves: should the focus change lead back here with the same index,
    // that nested call ends at the comparison above.
    m_currentView = index;
    if (QTreeView* view = viewForType(index)) {
        view->setFocus(Qt::OtherFocusReason);
    } else if (PellorGUI* window = mainWindow()) {
        if (window->view() != nullptr)
            window->view()->setFocus(Qt::OtherFocusReason);
    }
    // The two text fields raise the keyboard state and the two tree views reset it; NoFocusView
    // leaves it as it was.
    if (index == SearchFieldView || index == FilterFieldView)
        m_keyboardState.raise();
    else if (index == LocationView || index == FileListView)
        m_keyboardState.reset();
    // A zero timeout fires from the event loop, so the empty-list check runs after this switch has
    // finished rather than in the middle of it.
    if (index == FileListView)
        m_emptyListCheckTimer.start(0, this);
}

// Load triggers are recognised by property identity, since their paths lie below the deck nodes;
// the others are recognised by the last part of their path. The delta matters to
// "CurrentItemShift" alone.
void BrowserDeclarativeItem::triggerKeyAction(Property* property, float delta)
{
    // Helpers such as triggerDeletion() and triggerFileListViewRefresh() use m_browser without
    // testing it and rely on this check.
    if (!m_browser)
        return;
    for (const DeckInfo& deck : qAsConst(m_decks)) {
        if (deck.loadTrackToDeck.get() == property) {
            loadCurrentTrackToDeck(deck.index);
            return;
        }
    }
    const std::string& path = property->path();
    // sizeof counts the terminating null, hence the minus one: the prefix has 16 characters, and
    // "/Engine/Browser/Enter" leaves "Enter". A name without a branch below does nothing;
    // "CurrentView", which is attached along with the triggers, is one.
    if (path.compare(0, sizeof(kBrowserKeyNode) - 1, kBrowserKeyNode) != 0)
        return;
    const QString name = QString::fromStdString(path.substr(sizeof(kBrowserKeyNode) - 1));
    // Decides whether the arrow keys may carry Shift: they may in the file list, where it extends
    // the selection, while the location tree gets plain arrows.
    const bool fileList = m_currentView == FileListView;

    if (name == QLatin1String("MoveToPreviousItem")) {
        sendKeyToCurrentView(Qt::Key_Up, fileList);
    } else if (name == QLatin1String("MoveToNextItem")) {
        sendKeyToCurrentView(Qt::Key_Down, fileList);
    } else if (name == QLatin1String("CurrentItemShift")) {
        shiftCurrentItem(delta);
    } else if (name == QLatin1String("Enter")) {
        if (m_currentView == LocationView)
            toggleLocationItemExpanding(m_browser->locationTreeView()->currentIndex());
    } else if (name == QLatin1String("SelectAll")) {
        if (fileList)
            m_browser->fileListTreeView()->selectAll();
    } else if (name == QLatin1String("JumpToCrates")) {
        jumpToLocationItem(QString(CRATES_DATA_PROVIDER_TYPE));
    } else if (name == QLatin1String("JumpToPlaylists")) {
        jumpToLocationItem(QString(PLAYLISTS_DATA_PROVIDER_TYPE));
    } else if (name == QLatin1String("JumpToDatabase")) {
        jumpToLocationItem(QString(DB_DATA_PROVIDER_TYPE));
    } else if (name == QLatin1String("JumpToFiles")) {
        jumpToLocationItem(QString(FS_DATA_PROVIDER_TYPE));
    } else if (name == QLatin1String("AddItemToCurrentCrate")) {
        addItemToCurrentCrateOrPlaylist(QString(CRATES_DATA_PROVIDER_TYPE));
    } else if (name == QLatin1String("AddItemToCurrentPlaylist")) {
        addItemToCurrentCrateOrPlaylist(QString(PLAYLISTS_DATA_PROVIDER_TYPE));
    } else if (name == QLatin1String("TrackPreview")) {
        toggleTrackPreview();
    } else if (name == QLatin1String("Create")) {
        triggerCreation(CreateInCurrent);
    } else if (name == QLatin1String("CreateCrate")) {
        triggerCreation(CreateCrate);
    } else if (name == QLatin1String("CreatePlaylist")) {
        triggerCreation(CreatePlaylist);
    } else if (name == QLatin1String("Rename")) {
        triggerRenaming();
    } else if (name == QLatin1String("Delete")) {
        triggerDeletion();
    } else if (name == QLatin1String("AnalyseSong")) {
        triggerSongAnalyse();
    } else if (name == QLatin1String("RefreshFileListView")) {
        triggerFileListViewRefresh();
    } else if (name == QLatin1String("SwitchToSnapshots")) {
        switchToSnapshots();
    }
}

// Turns the Shift control of the state map into a Qt modifier. A missing property, a translator of
// another kind or the value 0 all count as not pressed.
Qt::KeyboardModifiers BrowserDeclarativeItem::keyboardModifiers(bool withModifiers) const
{
    if (!withModifiers || !m_shift)
        return Qt::NoModifier;
    auto* shift = dynamic_cast<ExternalControllerTranslator*>(m_shift->translator());
    return shift != nullptr && shift->value() != 0.0f ? Qt::ShiftModifier : Qt::NoModifier;
}

// Moves the cursor by imitating a key stroke, so the view applies its own navigation and selection
// rules. Without a tree view in focus the key is dropped.
void BrowserDeclarativeItem::sendKeyToCurrentView(int key, bool withModifiers)
{
    QTreeView* target = viewForType(m_currentView);
    if (target == nullptr)
        return;
    const Qt::KeyboardModifiers modifiers = keyboardModifiers(withModifiers);
    if (target->thread() == QThread::currentThread()) {
        // sendEvent() delivers before it returns and does not take ownership, so these events can
        // live on the stack. The delayed path below outlives this call and therefore needs events
        // from the heap.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), false, 1);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), false, 1);
        QCoreApplication::sendEvent(target, &release);
    } else if (PellorGUI* window = mainWindow()) {
        window->pushDelayedEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, QString(), false, 1));
        window->pushDelayedEvent(target, new QKeyEvent(QEvent::KeyRelease, key, modifiers, QString(), false, 1));
    }
}

// Turns fractional movement into whole key strokes: positive goes down, negative goes up. Each
// delta restarts the reset timer, so the remainder survives as long as movement keeps coming.
void BrowserDeclarativeItem::shiftCurrentItem(float delta)
{
    m_shiftResetTimer.start(kShiftResetMs, this);
    m_shiftAccumulator += delta;
    // Whole steps move now; the remainder waits for the next delta within the second.
    const int steps = int(m_shiftAccumulator);
    // The cast above cuts towards zero, so the remainder keeps the sign of the movement. Three
    // deltas of 0.4 add up to 1.2: one step down, about 0.2 kept. A sum of -1.5 gives one step up
    // and keeps -0.5.
    m_shiftAccumulator -= float(steps);
    const int key = steps > 0 ? Qt::Key_Down : Qt::Key_Up;
    for (int i = 0; i < std::abs(steps); ++i)
        sendKeyToCurrentView(key, m_currentView == FileListView);
}

// Null without a browser, a model or a current row. A non-null result therefore also proves that
// m_browser is set, which triggerRenaming() relies on.
MediaItem* BrowserDeclarativeItem::currentLocationItem() const
{
    if (!m_browser || m_browser->browserModel() == nullptr)
        return nullptr;
    const QModelIndex current = m_browser->locationTreeView()->currentIndex();
    return current.isValid() ? m_browser->browserModel()->itemFromIndex(current) : nullptr;
}

// The same contract as currentLocationItem(), for the file list and its own model.
MediaItem* BrowserDeclarativeItem::currentFileListItem() const
{
    if (!m_browser || m_browser->audioDataModel() == nullptr)
        return nullptr;
    const QModelIndex current = m_browser->fileListTreeView()->currentIndex();
    return current.isValid() ? m_browser->audioDataModel()->item(current) : nullptr;
}

bool BrowserDeclarativeItem::isInSnapshots() const
{
    MediaItem* item = currentLocationItem();
    return item != nullptr && item->provider() != nullptr
        && item->provider()->type() == QLatin1String(SNAPSHOTS_DATA_PROVIDER_TYPE);
}

// Select only adds to the selection. Without clearSelection, rows selected earlier stay selected
// beside the new current one.
void BrowserDeclarativeItem::makeLocationCurrent(const QModelIndex& index, bool clearSelection)
{
    QItemSelectionModel* selection = m_browser ? m_browser->locationTreeView()->selectionModel() : nullptr;
    if (selection == nullptr)
        return;
    if (clearSelection)
        selection->clearSelection();
    selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void BrowserDeclarativeItem::toggleLocationItemExpanding(const QModelIndex& index)
{
    if (!index.isValid() || !m_browser)
        return;
    PellorTreeView* view = m_browser->locationTreeView();
    view->setExpanded(index, !view->isExpanded(index));
}

// Goes to the top node of a provider; when the tree has no node for that type, the current
// location stays.
void BrowserDeclarativeItem::jumpToLocationItem(const QString& providerType)
{
    if (!m_browser || m_browser->browserModel() == nullptr)
        return;
    const QModelIndex root = m_browser->browserModel()->indexForProviderType(providerType);
    if (root.isValid())
        makeLocationCurrent(root, false);
}

// Works as a toggle. Outside the snapshots it records the way back and goes to the snapshots node;
// inside them it returns along the recorded path. Either way the location tree becomes the current
// view first.
void BrowserDeclarativeItem::switchToSnapshots()
{
    if (StringListTranslator* list = browserKeyList(m_currentViewProperty))
        list->setCurrentIdx(LocationView);
    if (!m_browser || m_browser->browserModel() == nullptr)
        return;
    if (isInSnapshots()) {
        // The first entry still in the tree: the item itself, else its nearest ancestor.
        for (const QPersistentModelIndex& entry : qAsConst(m_snapshotReturnPath)) {
            // A persistent index turns invalid when its row is removed. With the path C, B, A
            // recorded from the item upwards, deleting C makes the return end at B. If no entry is
            // valid, or none was recorded, only the warning follows.
            if (entry.isValid()) {
                makeLocationCurrent(entry, true);
                return;
            }
        }
        qWarning() << "GUI(Browser):"
                   << "void BrowserDeclarativeItem::triggerKeyAction(Property *)"
                   << "Switching back from snapshots: No index found to switch to";
        return;
    }
    // Recorded from the current node up to its top-level ancestor, so that the return loop meets
    // the closest one first. The old path must go, or its entries would come before the new ones.
    m_snapshotReturnPath.clear();
    for (QModelIndex at = m_browser->locationTreeView()->currentIndex(); at.isValid(); at = at.parent())
        m_snapshotReturnPath.append(QPersistentModelIndex(at));
    makeLocationCurrent(m_browser->browserModel()->indexForProviderType(QString(SNAPSHOTS_DATA_PROVIDER_TYPE)), true);
}

// The target is the crate or playlist the browser retains, not the current tree node, so the user
// can stand anywhere in the tree. Any other provider type leaves the target invalid and nothing is
// added.
void BrowserDeclarativeItem::addItemToCurrentCrateOrPlaylist(const QString& providerType)
{
    if (!m_browser || m_browser->browserModel() == nullptr)
        return;
    QModelIndex target;
    if (providerType == QLatin1String(CRATES_DATA_PROVIDER_TYPE))
        target = m_browser->retainedCrate();
    else if (providerType == QLatin1String(PLAYLISTS_DATA_PROVIDER_TYPE))
        target = m_browser->retainedPlaylist();
    if (!target.isValid())
        return;
    MediaItem* item = m_browser->browserModel()->itemFromIndex(target);
    if (item != nullptr && item->folder())
        m_browser->addToCratesPlaylist(providerType, item->folder()->path(), false);
}

void BrowserDeclarativeItem::toggleTrackPreview()
{
    auto* path = m_trackPreviewPath ? dynamic_cast<StringTranslator*>(m_trackPreviewPath->translator()) : nullptr;
    auto* state = m_trackPreviewState ? dynamic_cast<TwoStateTranslator*>(m_trackPreviewState->translator()) : nullptr;
    if (path == nullptr || state == nullptr)
        return;
    // A non-empty path means a preview is on, so this trigger ends it, whatever row is current
    // now. In both directions the path is written before the state changes.
    if (!path->string().isEmpty()) {
        path->setString(QString());
        state->toggle(false);
        return;
    }
    MediaItem* item = currentFileListItem();
    if (item == nullptr || !item->song())
        return;
    path->setString(item->song()->path());
    state->toggle(true);
}

// Finds the node under which something is to be created. "CreateCrate" stays at the current node
// if that belongs to the crates, else it falls back to the crates' top node; it still needs some
// current node. "CreatePlaylist" uses the playlists' top node wherever the user is.
MediaItem* BrowserDeclarativeItem::mediaItemForCreationType(CreationType type) const
{
    if (!m_browser || m_browser->browserModel() == nullptr)
        return nullptr;
    PellorBrowserModel* model = m_browser->browserModel();
    MediaItem* item = nullptr;
    switch (type) {
    case CreateInCurrent: item = currentLocationItem(); break;
    case CreateCrate: {
        MediaItem* current = currentLocationItem();
        if (current == nullptr)
            return nullptr;
        if (current->provider() != nullptr && current->provider()->type() == QLatin1String(CRATES_DATA_PROVIDER_TYPE)) {
            item = current;
        } else {
            const QModelIndex crates = model->indexForProviderType(QString(CRATES_DATA_PROVIDER_TYPE));
            item = crates.isValid() ? model->itemFromIndex(crates) : nullptr;
        }
        break;
    }
    case CreatePlaylist: {
        const QModelIndex playlists = model->indexForProviderType(QString(PLAYLISTS_DATA_PROVIDER_TYPE));
        item = playlists.isValid() ? model->itemFromIndex(playlists) : nullptr;
        break;
    }
    }
    // Nodes without a provider are refused here, which lets triggerCreation() read the provider's
    // type without a test.
    return item != nullptr && item->provider() != nullptr ? item : nullptr;
}

// The target's provider decides what is made, not the requested type: a plain "Create" on a
// playlist node makes a playlist, on a crate node a crate, and elsewhere nothing.
void BrowserDeclarativeItem::triggerCreation(CreationType type)
{
    MediaItem* target = mediaItemForCreationType(type);
    if (target == nullptr)
        return;
    const QString provider = target->provider()->type();
    if (provider == QLatin1String(PLAYLISTS_DATA_PROVIDER_TYPE))
        m_browser->createPlaylistItem();
    else if (provider == QLatin1String(CRATES_DATA_PROVIDER_TYPE))
        m_browser->createCrateItem(target);
}

void BrowserDeclarativeItem::triggerRenaming()
{
    if (MediaItem* item = currentLocationItem())
        m_browser->renameItem(item);
}

// Each view removes its own selected rows; with the focus on a text field or nowhere, nothing is
// deleted.
void BrowserDeclarativeItem::triggerDeletion()
{
    if (m_currentView == LocationView)
        m_browser->locationTreeView()->removeSelectedIndexes();
    else if (m_currentView == FileListView)
        m_browser->fileListTreeView()->removeSelectedIndexes();
}

// Needs the file list as current view and a current row that has a song; other rows are skipped.
void BrowserDeclarativeItem::triggerSongAnalyse()
{
    if (m_currentView != FileListView)
        return;
    MediaItem* item = currentFileListItem();
    if (item != nullptr && item->song())
        m_browser->analyseSongItem(item, true);
}

void BrowserDeclarativeItem::triggerFileListViewRefresh()
{
    m_browser->refreshFileListView();
}

// Loads by writing the song's path into the deck's track name property. Rows without a song, with
// a missing file or with an empty path leave the deck as it is. The deck number is also the
// position in m_decks, counted from 0.
void BrowserDeclarativeItem::loadCurrentTrackToDeck(int deck)
{
    // Only while the file list has the keyboard: a load from the tree would be a guess.
    if (m_currentView != FileListView || deck < 0 || deck >= m_decks.size())
        return;
    MediaItem* item = currentFileListItem();
    if (item == nullptr || !item->song() || !item->song()->fileFound() || item->song()->path().isEmpty())
        return;
    const zem::refptr<Property>& trackName = m_decks.at(deck).trackName;
    if (auto* text = trackName ? dynamic_cast<StringTranslator*>(trackName->translator()) : nullptr)
        text->setString(item->song()->path());
}
