/*
 * Serves the user's desktop folder through the disk listing of FSDataProvider, replacing only the
 * root string, the root folder and the way into it.
 */
#include "library/providers/DesktopDataProvider.h"
#include "library/watch/FSStateWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

// The watch is kept here as well because the base holds its shared pointer privately, and _create
// needs it for clones.
DesktopDataProvider::DesktopDataProvider(const QStringList& nameFilters, QSharedPointer<FSStateWatch> watch,
                                         DatabaseController& database, QObject* parent)
    : FSDataProvider(nameFilters, watch, database, parent)
    , m_desktopWatch(watch)
{
}

DesktopDataProvider::~DesktopDataProvider() = default;

QString DesktopDataProvider::type()
{
    return QLatin1String(DESKTOP_DATA_PROVIDER_TYPE);
}

FSDataProvider* DesktopDataProvider::_create() const
{
    return new DesktopDataProvider(nameFilters(), m_desktopWatch, database());
}

bool DesktopDataProvider::cd(FolderPtr folder)
{
    // folder() answers a missing directory with an empty path, so entering its result fails here
    // and the current folder stays.
    if (!folder || folder->path().isEmpty())
        return false;
    if (folder->path() == QLatin1String(DESKTOP_DATA_PROVIDER_TYPE))
        return FSDataProvider::cd(rootFolder());
    return FSDataProvider::cd(folder);
}

FolderPtr DesktopDataProvider::rootFolder()
{
    if (!m_rootFolder) {
        const QString desktop =
            QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        // The location "/Users/me/Desktop" gives "/Desktop//Users/me/Desktop"; taking the root off
        // again leaves the absolute path that the listing needs.
        m_rootFolder.reset(new Folder(QLatin1String(DESKTOP_DATA_PROVIDER_TYPE) + desktop));
        m_rootFolder->setName(QCoreApplication::translate("Browser", "Desktop"));
        _searchChildren(m_rootFolder);
    }
    return m_rootFolder;
}
