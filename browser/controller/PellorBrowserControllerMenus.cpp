// The selection and the context menus of both panes and the file-list header.
#include "browser/controller/BrowserControllerLog.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>

namespace PellorBrowserControllerMenus_cpp {

QString menuText(const char* text)
{
    return QCoreApplication::translate("Browser", text);
}

/** Marks the sub-menus of one opening, so the next opening can drop them. */
const char* const kSubMenuName = "browserContextSubMenu";

/** The analyse entries are offered enabled and under their plain texts whatever happened before. */
void addAnalyzeAction(QMenu* menu, QAction* action, const char* text)
{
    // The same four actions are shared by both panes' menus, so their state is set afresh each
    // time they are added.
    action->setEnabled(true);
    action->setText(menuText(text));
    menu->addAction(action);
}

// QMenu::clear() removes the entries but does not delete sub-menus, which are children of the
// context menu. Without this, each opening would leave two more behind.
void dropSubMenus(QMenu* menu)
{
    const QList<QMenu*> old = menu->findChildren<QMenu*>(kSubMenuName, Qt::FindDirectChildrenOnly);
    qDeleteAll(old);
}

} // namespace PellorBrowserControllerMenus_cpp

// The menu is built for the first selected item, not for the one under the pointer, and opens at
// the mouse cursor. With nothing selected, no menu appears.
void PellorBrowserController::locationContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
    for (const QModelIndex& index : getSelectedIndexes()) {
        if (MediaItem* item = itemByIndex(index)) {
            createPopupMenu(item);
            m_contextMenu->popup(QCursor::pos());
            return;
        }
    }
}

// Works like locationContextMenu, but builds the file list's menu with its crate and playlist
// targets.
void PellorBrowserController::audioDataContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
    for (const QModelIndex& index : getSelectedIndexes()) {
        if (MediaItem* item = itemByIndex(index)) {
            createAudioDataPopupMenu(item);
            m_contextMenu->popup(QCursor::pos());
            return;
        }
    }
}

void PellorBrowserController::audioDataHeaderContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
    m_contextMenu->clear();
    PellorBrowserControllerMenus_cpp::dropSubMenus(m_contextMenu);
    // The previous opening's actions belong to the controller and not to the menu, so clearing the
    // menu does not delete them.
    qDeleteAll(m_headerActions);
    m_headerActions.clear();
    QHeaderView* header = m_fileListView.header();
    // headerItemChecked takes an action's position in m_headerActions as its column number. The
    // titles must therefore have keys that run 0, 1, 2 and so on without a gap.
    for (auto it = m_columnTitles.cbegin(); it != m_columnTitles.cend(); ++it) {
        auto* action = new QAction(it.value(), this);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(it.key()));
        connect(action, &QAction::triggered, this, &PellorBrowserController::headerItemChecked);
        m_headerActions.append(action);
        m_contextMenu->addAction(action);
    }
    m_contextMenu->popup(QCursor::pos());
}

void PellorBrowserController::headerItemChecked(bool checked)
{
    auto* action = qobject_cast<QAction*>(sender());
    // An unknown sender gives -1 and is dropped below, after the log line.
    const int column = action ? m_headerActions.indexOf(action) : -1;
    qCDebug(lcBrowserController) << "header item checked" << column << (action ? action->text() : QString()) << checked;
    if (column < 0)
        return;
    // With 10 columns and 8 hidden, hiding one more passes (9 < 10); with 9 hidden it is refused
    // (10 < 10 is false). A refused click leaves no lasting wrong check mark, since the menu is
    // rebuilt from the header at each opening.
    QHeaderView* header = m_fileListView.header();
    // The last visible column stays: a list without columns could not be brought back.
    if (checked || header->hiddenSectionCount() + 1 < header->count()) {
        action->setChecked(checked);
        m_fileListView.setColumnHidden(column, !checked);
        emit fileListSectionVisibilityChanged(column);
    }
}

// Fills the shared context menu for a tree item. The choice depends on the provider type and on
// whether the item is a provider's root; the analyse and stop entries are offered for every item.
void PellorBrowserController::createPopupMenu(MediaItem* item)
{
    using namespace PellorBrowserControllerMenus_cpp;
    if (!item)
        return;
    const QString type = item->provider() ? item->provider()->type() : QString();
    const bool isRoot = isRootItem(item, m_providers);
    const bool inLibrary =
        type == DB_DATA_PROVIDER_TYPE || type == CRATES_DATA_PROVIDER_TYPE || type == PLAYLISTS_DATA_PROVIDER_TYPE;

    m_contextMenu->clear();
    dropSubMenus(m_contextMenu);
    // Adding to the database makes sense only for folders outside the library, and not for a whole
    // provider.
    if (!isRoot && !inLibrary) {
        m_contextMenu->addAction(m_addToDatabaseAction);
        m_contextMenu->addAction(m_addToDatabaseRecursivelyAction);
    }
    if (type == PLAYLISTS_DATA_PROVIDER_TYPE && isRoot) {
        m_contextMenu->addAction(m_createPlaylistAction);
        m_contextMenu->addAction(m_loadPlaylistAction);
    }
    if (type == PLAYLISTS_DATA_PROVIDER_TYPE && !isRoot) {
        m_contextMenu->addAction(m_renameAction);
        m_contextMenu->addAction(m_duplicateAction);
    }
    addAnalyzeAction(m_contextMenu, m_analyzeAction, "Analyze File(s)");
    addAnalyzeAction(m_contextMenu, m_analyzeRecursivelyAction, "Analyze File(s) Recursively");
    addAnalyzeAction(m_contextMenu, m_forceAnalyzeAction, "Force Analyze File(s)");
    addAnalyzeAction(m_contextMenu, m_forceAnalyzeRecursivelyAction, "Force Analyze File(s) Recursively");
    // New crates can be made at the root or inside another crate, whereas a new playlist is
    // offered only at the root.
    if (type == CRATES_DATA_PROVIDER_TYPE) {
        m_contextMenu->addAction(m_createCrateAction);
        if (!isRoot) {
            m_contextMenu->addAction(m_renameAction);
            m_contextMenu->addAction(m_duplicateAction);
        }
    }
    if (!isRoot && inLibrary)
        m_contextMenu->addAction(m_removeAction);
    m_contextMenu->addAction(m_stopAnalyzingAction);
    // The stop entry is enabled or disabled just before it is added, so it shows the state at the
    // moment the menu opens.
    _offerStopAdding();
    m_contextMenu->addAction(m_stopAddingAction);
}

void PellorBrowserController::createAudioDataPopupMenu(MediaItem* item)
{
    using namespace PellorBrowserControllerMenus_cpp;
    if (!item)
        return;

    m_crateFolders.clear();
    m_playlistFolders.clear();
    if (IDataProvider* crates = selectDataProvider(CRATES_DATA_PROVIDER_TYPE)) {
        // createActionsTree starts from the provider's current folder, so the crates provider is
        // moved to its root first.
        crates->cd(crates->folder(CRATES_DATA_PROVIDER_TYPE));
        createActionsTree(m_crateFolders, crates);
    }
    if (IDataProvider* playlists = selectDataProvider(PLAYLISTS_DATA_PROVIDER_TYPE)) {
        // Playlists are listed one level deep from the root, after which the provider goes back to
        // the folder it was in.
        const FolderPtr was = playlists->pwd();
        playlists->cd(playlists->rootFolder());
        playlists->folders(m_playlistFolders);
        playlists->cd(was);
    }

    // These lists point at entries owned by the old sub-menus, so they are emptied before
    // dropSubMenus deletes those.
    m_crateEntries.clear();
    m_playlistEntries.clear();
    m_contextMenu->clear();
    dropSubMenus(m_contextMenu);

    const QString type = item->provider() ? item->provider()->type() : QString();
    if (type != DB_DATA_PROVIDER_TYPE)
        m_contextMenu->addAction(m_addToDatabaseAction);

    // Makes a fresh sub-menu owned by the context menu, with its palette and font. The object name
    // is what lets dropSubMenus find it at the next opening.
    auto subMenu = [this](const char* title) {
        auto* menu = new QMenu(menuText(title), m_contextMenu);
        menu->setObjectName(kSubMenuName);
        menu->setPalette(m_contextMenu->palette());
        menu->setFont(m_contextMenu->font());
        menu->setStyle(style());
        m_contextMenu->addMenu(menu);
        return menu;
    };

    QMenu* cratesMenu = subMenu("Add to Crates");
    cratesMenu->addAction(m_addToNewCrateAction);
    for (const FolderPtr& folder : qAsConst(m_crateFolders)) {
        QString text = folder->name();
        text.remove(CRATES_DATA_PROVIDER_TYPE, Qt::CaseSensitive);
        QAction* entry = cratesMenu->addAction(text);
        // The visible text has the provider's root cut out, so the full path travels in whatsThis,
        // where addToCratesSlot reads it.
        entry->setWhatsThis(folder->path());
        connect(entry, &QAction::triggered, this, &PellorBrowserController::addToCratesSlot);
        m_crateEntries.append(entry);
    }

    QMenu* playlistsMenu = subMenu("Add to Playlist");
    playlistsMenu->addAction(m_addToNewPlaylistAction);
    for (const FolderPtr& folder : qAsConst(m_playlistFolders)) {
        QString text = folder->path();
        text.remove(PLAYLISTS_DATA_PROVIDER_TYPE, Qt::CaseSensitive);
        QAction* entry = playlistsMenu->addAction(text);
        entry->setWhatsThis(folder->path());
        connect(entry, &QAction::triggered, this, &PellorBrowserController::addToPlaylistSlot);
        m_playlistEntries.append(entry);
    }

    // Removal is offered only if the item's provider can store, since files from other providers
    // are not in a library.
    if (dynamic_cast<IDataStore*>(item->provider()))
        m_contextMenu->addAction(m_removeFilesAction);
    addAnalyzeAction(m_contextMenu, m_analyzeAction, "Analyze File(s)");
    addAnalyzeAction(m_contextMenu, m_forceAnalyzeAction, "Force Analyze File(s)");
    m_contextMenu->addAction(m_stopAnalyzingAction);
    _offerStopAdding();
    m_contextMenu->addAction(m_stopAddingAction);
}

void PellorBrowserController::checkColumnsForSearching()
{
    QHeaderView* header = m_fileListView.header();
    for (int column = 0; column < m_fileListModel->columnCount(); ++column) {
        // With no columns chosen, the search covers whatever is visible in the header; a chosen
        // set is used as it is, hidden columns included.
        const bool searched =
            m_searchColumns.isEmpty() ? !header->isSectionHidden(column) : m_searchColumns.contains(column);
        m_fileListModel->checkColumnForSearching(column, searched);
    }
    m_fileListModel->setSelectedColumns(m_searchColumns);
}

void PellorBrowserController::setKeyboard(bool on)
{
    if (!m_stateMap)
        return;
    // A missing property, or one with another kind of translator, leaves the keyboard focus state
    // untouched.
    zem::refptr<Property> focus(m_stateMap->getProperty("/GUI/KeyHandlerHasFocus"));
    if (!focus)
        return;
    if (auto* translator = dynamic_cast<TwoStateTranslator*>(focus->translator()))
        translator->toggle(on);
}

// Appends all folders below the provider's current one, each parent directly before its children:
// A, A/x, A/y, B. The caller sets the starting folder and must not count on the provider still
// being there afterwards.
void createActionsTree(QVector<FolderPtr>& folders, IDataProvider* provider)
{
    if (!provider)
        return;
    QVector<FolderPtr> level;
    // The whole level is read before the loop, because the recursion moves the provider away and
    // it is not brought back up between siblings.
    provider->folders(level);
    for (const FolderPtr& folder : qAsConst(level)) {
        folders.append(folder);
        if (folder->hasChildren()) {
            // A crate the provider will not enter ends the list: what follows would be out of order.
            if (!provider->cd(folder))
                return;
            createActionsTree(folders, provider);
        }
    }
}
