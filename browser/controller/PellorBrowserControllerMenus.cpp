// The selection and the context menus of both panes and the file-list header.
#include "browser/controller/PellorBrowserController.h"

void PellorBrowserController::locationContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
}

void PellorBrowserController::audioDataContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
}

void PellorBrowserController::audioDataHeaderContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
}

void PellorBrowserController::headerItemChecked(bool checked)
{
    Q_UNUSED(checked);
}

void PellorBrowserController::createPopupMenu(MediaItem* item)
{
    Q_UNUSED(item);
}

void PellorBrowserController::createAudioDataPopupMenu(MediaItem* item)
{
    Q_UNUSED(item);
}

void PellorBrowserController::checkColumnsForSearching() {}

void PellorBrowserController::setKeyboard(bool on)
{
    Q_UNUSED(on);
}

void createActionsTree(QVector<FolderPtr>& folders, IDataProvider* provider)
{
    Q_UNUSED(folders);
    Q_UNUSED(provider);
}
