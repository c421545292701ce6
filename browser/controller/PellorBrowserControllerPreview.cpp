// The track preview, sorting, the iTunes re-read and the browser's view events.
#include "browser/controller/PellorBrowserController.h"

#include <QSplitter>
#include <QTimerEvent>

void PellorBrowserController::currentItemChangedInFileList(const QModelIndex& current, const QModelIndex& previous)
{
    Q_UNUSED(current);
    Q_UNUSED(previous);
}

void PellorBrowserController::doCurrentItemChangedInFileList() {}

void PellorBrowserController::locationItemClicked(const QModelIndex& index)
{
    Q_UNUSED(index);
}

void PellorBrowserController::resetSortingMode(bool reload)
{
    Q_UNUSED(reload);
}

void PellorBrowserController::iTunesDataUpdated(DeviceMonitor::eStatus status, QString path)
{
    Q_UNUSED(status);
    Q_UNUSED(path);
}

void PellorBrowserController::refreshDatabaseView() {}

void PellorBrowserController::reReadiTunes(QSharedPointer<IDataProvider> provider)
{
    Q_UNUSED(provider);
}

bool PellorBrowserController::eventFilter(QObject* watched, QEvent* event)
{
    return QSplitter::eventFilter(watched, event);
}

void PellorBrowserController::timerEvent(QTimerEvent* event)
{
    QSplitter::timerEvent(event);
}
