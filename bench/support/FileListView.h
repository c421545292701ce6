#pragma once
// The file list's real view, set up as the browser controller sets it up, shown on the offscreen
// screen: what the GUI thread does for a list change is measured with the view's own work.
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/view/PellorBrowserItemDelegate.h"
#include "browser/view/PellorTreeView.h"

#include <QCoreApplication>
#include <QHeaderView>

#include <memory>

namespace benchsupport {

/** A PellorTreeView over model with the browser's settings and item delegate, 1400 x 900, shown. */
class FileListView
{
public:
    explicit FileListView(PellorAudioDataTableModel* model)
        : m_delegate(std::make_unique<PellorBrowserItemDelegate>(nullptr, nullptr))
    {
        // As PellorBrowserController::initViews sets up its file list.
        m_view.setDragDropMode(QAbstractItemView::DragDrop);
        m_view.setDragEnabled(true);
        m_view.setAcceptDrops(true);
        m_view.viewport()->setAcceptDrops(true);
        m_view.setDropIndicatorShown(true);
        m_view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_view.setAllColumnsShowFocus(true);
        m_view.setAlternatingRowColors(true);
        m_view.setSortingEnabled(true);
        m_view.setFrameShape(QFrame::NoFrame);
        m_view.setModel(model);
        model->setSelectionModel(m_view.selectionModel());
        m_view.setWordWrap(false);
        m_view.setRootIsDecorated(false);
        m_view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_view.setSelectionBehavior(QAbstractItemView::SelectRows);
        m_view.setItemDelegate(m_delegate.get());
        m_view.setUniformRowHeights(true);
        m_view.initialize();
        m_view.header()->setSortIndicator(-1, Qt::AscendingOrder);
        model->sort(-1, Qt::AscendingOrder);
        m_view.resize(1400, 900);
        m_view.show();
        QCoreApplication::processEvents();
    }
    ~FileListView() { m_view.setModel(nullptr); }

    PellorTreeView& view() { return m_view; }

private:
    std::unique_ptr<PellorBrowserItemDelegate> m_delegate;
    PellorTreeView m_view;
};

} // namespace benchsupport
