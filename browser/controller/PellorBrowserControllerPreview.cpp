// The track preview, sorting, the iTunes re-read and the browser's view events.
#include "browser/controller/BrowserControllerLog.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/PellorBrowserModel.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QResizeEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QStyleOptionHeader>
#include <QTimerEvent>
#include <QtConcurrent>

namespace PellorBrowserControllerPreview_cpp {

// Connects the browser's views to its state. A change of the current row stores a path and starts
// a 250 ms timer, whose event copies the path into the preview property; a click in the location
// tree records the folder that refreshDatabaseView checks. A change of the iTunes data either sets
// the copy state to 2 or starts a task that renews the database copy from a clone of the provider.
// The event filter sizes and paints the parts around the views and handles Shift clicks on the
// header. The copy state is written under m_iTunesCopyLock because the task sets it from a pool
// thread.
constexpr int kPreviewDelayMs = 250;

// Row, column, internal pointer and model must all agree: row 3 of one model differs from row 3 of
// another, while two default indexes count as equal.
bool sameModelIndex(const QModelIndex& a, const QModelIndex& b)
{
    return a.row() == b.row() && a.column() == b.column() && a.internalPointer() == b.internalPointer()
        && a.model() == b.model();
}

bool usableModelIndex(const QModelIndex& index)
{
    return index.row() >= 0 && index.column() >= 0 && index.model() != nullptr;
}

// The comparison is exact, so Shift held together with Ctrl or Alt does not count.
bool onlyShiftHeld()
{
    return QApplication::keyboardModifiers() == Qt::ShiftModifier;
}

} // namespace PellorBrowserControllerPreview_cpp

void PellorBrowserController::currentItemChangedInFileList(const QModelIndex& current, const QModelIndex& previous)
{
    using namespace PellorBrowserControllerPreview_cpp;
    // Cleared before the early returns. If the new row has no song, a timer still running from the
    // row before delivers this empty path and not a track that is no longer current.
    m_previewPath.clear();
    if (sameModelIndex(current, previous))
        return;
    const QModelIndex index = m_fileListView.currentIndex();
    if (!index.isValid())
        return;
    MediaItem* item = m_fileListModel->item(index);
    if (!item || !item->song())
        return;
    // Each row replaces the path and restarts the timer: three rows passed 100 ms apart give one
    // preview, of the third, 250 ms after it became current.
    m_previewPath = item->song()->path();
    // Only a row the user rests on is previewed: scrolling with the keys loads nothing.
    m_previewTimer.start(kPreviewDelayMs, this);
}

void PellorBrowserController::doCurrentItemChangedInFileList()
{
    // dynamic_cast gives null for a null translator as well as for one of another type, so the
    // single test below covers a missing property too.
    auto* preview = m_trackPreviewPath ? dynamic_cast<StringTranslator*>(m_trackPreviewPath->translator()) : nullptr;
    if (!preview)
        return;
    // The timer repeats until it is stopped; left running, it would come back here every 250 ms.
    m_previewTimer.stop();
    if (preview->string() != m_previewPath)
        preview->setString(m_previewPath);
}

void PellorBrowserController::locationItemClicked(const QModelIndex& index)
{
    using namespace PellorBrowserControllerPreview_cpp;
    if (!usableModelIndex(index))
        return;
    MediaItem* item = itemByIndex(index);
    // A row without an item clears the folder instead of keeping the former one, and
    // refreshDatabaseView tests for that empty pointer.
    m_currentFolder = item ? item->folder() : FolderPtr();
    m_currentLocationIndex = index;
}

void PellorBrowserController::resetSortingMode(bool reload)
{
    // Section -1 means no sort column. Header and model are both told, so that the arrow and the
    // order of the rows agree.
    m_fileListView.header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_fileListModel->sort(-1, Qt::AscendingOrder);
    if (reload) {
        // A copy, so the arguments stay fixed even if the member is assigned during the call.
        const QModelIndex location = m_currentLocationIndex;
        locationItemChanged(location, location);
    }
}

void PellorBrowserController::iTunesDataUpdated(DeviceMonitor::eStatus status, QString path)
{
    if (status != DeviceMonitor::LocationChanged || path != ITUNES_DATA_PROVIDER_TYPE)
        return;
    if (!m_searchITunes)
        return;
    auto* search = dynamic_cast<TwoStateTranslator*>(m_searchITunes->translator());
    if (!search || !search->state()) {
        std::unique_lock<std::mutex> lock(m_iTunesCopyLock);
        m_iTunesCopyState = 2;
        return;
    }
    IDataProvider* iTunes = selectDataProvider(ITUNES_DATA_PROVIDER_TYPE);
    if (!iTunes)
        return;
    // The task works on its own clone. The shared pointer bound to the task keeps the clone alive
    // until the task has finished with it.
    QSharedPointer<IDataProvider> clone(iTunes->clone());
    keepITunesTask(QtConcurrent::run(this, &PellorBrowserController::reReadiTunes, clone));
}

void PellorBrowserController::refreshDatabaseView()
{
    // The comparison is exact: a folder below the database root has a longer path and is not
    // refreshed.
    if (!m_currentFolder || m_currentFolder->path() != DB_DATA_PROVIDER_TYPE)
        return;
    const QModelIndex current = m_locationView.currentIndex();
    if (!current.isValid() || !current.model())
        return;
    qCDebug(lcBrowserController) << "refreshing now";
    m_fileListModel->updateDataProvider();
}

void PellorBrowserController::reReadiTunes(QSharedPointer<IDataProvider> provider)
{
    {
        // Held only for this write. The removal and the copy below run without the lock, so
        // iTunesDataUpdated does not wait for them.
        std::unique_lock<std::mutex> lock(m_iTunesCopyLock);
        m_iTunesCopyState = 1;
    }
    // The old songs go first; removing after the copy could take the new ones out again.
    removeFromDatabase(true);
    copyToDatabase(provider);
}

bool PellorBrowserController::eventFilter(QObject* watched, QEvent* event)
{
    using namespace PellorBrowserControllerPreview_cpp;
    const QEvent::Type type = event->type();

    if (watched == m_contextMenu) {
        // The menu takes the keys while it is open.
        if (type == QEvent::Show)
            m_keyboardState.raise();
        else if (type == QEvent::Hide)
            m_keyboardState.reset();
    }

    // The QML item draws whatever shows on the snapshot page.
    if (watched == m_snapshotPage && type == QEvent::Paint)
        return true;

    if (watched == m_pageStack && type == QEvent::Resize)
        emit snapShotPageWidth(static_cast<QResizeEvent*>(event)->size().width());

    if (type == QEvent::Paint) {
        for (int i = 0; i < count(); ++i) {
            QSplitterHandle* splitterHandle = handle(i);
            if (watched != splitterHandle)
                continue;
            QPainter painter(splitterHandle);
            const QPalette& palette = splitterHandle->palette();
            painter.fillRect(splitterHandle->rect(), palette.brush(QPalette::Base));
            QRect windowPart = splitterHandle->rect();
            // setLeft moves only the left edge: Base stays visible up to the headline's width, and
            // Window covers the handle from there on.
            windowPart.setLeft(m_headlineHeader->width());
            painter.fillRect(windowPart, palette.brush(QPalette::Window));
            if (m_fileListView.isVisible()) {
                QStyleOptionHeader option;
                option.initFrom(this);
                option.state = QStyle::State_Raised;
                if (m_headlineHeader->orientation() == Qt::Horizontal)
                    option.state |= QStyle::State_Horizontal;
                if (m_headlineHeader->isEnabled())
                    option.state |= QStyle::State_Enabled;
                option.section = 1;
                option.position = QStyleOptionHeader::Middle;
                option.orientation = m_headlineHeader->orientation();
                option.rect = QRect(0, 0, m_headlineHeader->width(), 1);
                style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, splitterHandle);
            }
            // Keeps the handle's own paint event from running and drawing over this.
            return true;
        }
    }

    QHeaderView* fileListHeader = m_fileListView.header();
    if (watched == fileListHeader && type == QEvent::Resize) {
        // The headline above the tree lines up with the file list's header.
        const int height = static_cast<QResizeEvent*>(event)->size().height();
        m_headlineHeader->setFixedHeight(height);
        m_headlineStrip->setFixedHeight(height);
        return false;
    }
    if (watched == &m_locationView && type == QEvent::Resize) {
        // The headline spans the tree and the splitter handle beside it: a tree of 200 pixels and
        // a handle of 5 give 205.
        m_headlineHeader->setFixedWidth(static_cast<QResizeEvent*>(event)->size().width() + handleWidth());
        return false;
    }

    // Mouse events of a header go to its viewport, not to the header itself, hence the different
    // object here.
    if (watched == fileListHeader->viewport()
        && (type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonPress) && onlyShiftHeld()) {
        // A double click arrives as a press and then this event. Both toggle the column below, so
        // the two toggles cancel out and the reset of the sorting remains.
        if (type == QEvent::MouseButtonDblClick)
            resetSortingMode(true);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Shift+click marks the column as searched instead of sorting by it.
        const int section = fileListHeader->logicalIndexAt(mouse->pos().x());
        // The set holds logical indexes, so a mark stays with its column when the user moves it.
        if (m_searchColumns.contains(section))
            m_searchColumns.remove(section);
        else
            m_searchColumns.insert(section);
        checkColumnsForSearching();
        fileListHeader->headerDataChanged(Qt::Horizontal, section, section);
        // Consumed, so the header never sees the press and does not sort by the column.
        return true;
    }

    return QSplitter::eventFilter(watched, event);
}

void PellorBrowserController::timerEvent(QTimerEvent* event)
{
    // A stopped basic timer has id 0, which no running timer uses, so it matches nothing here.
    if (event->timerId() == m_previewTimer.timerId()) {
        doCurrentItemChangedInFileList();
        return;
    }
    QSplitter::timerEvent(event);
}
