/*
 * Answers the provider interface with fixed empty results and keeps no state between calls, so the
 * methods can be called in any order; only the type string and the root folder carry content.
 */
#include "library/snapshots/SnapshotsDataProvider.h"

#include <QCoreApplication>

// Built during static initialisation, whose order between source files is not fixed, so another
// file's static initialiser must not read it.
const QString SnapshotsDataProvider::_type = QLatin1String(SNAPSHOTS_DATA_PROVIDER_TYPE);

SnapshotsDataProvider::SnapshotsDataProvider(QObject* parent)
    : IDataProvider(parent)
{
}

SnapshotsDataProvider::~SnapshotsDataProvider() = default;

QString SnapshotsDataProvider::type()
{
    return _type;
}

IDataProvider* SnapshotsDataProvider::clone()
{
    // Nothing needs copying, as this class has no current folder or filters of its own.
    return new SnapshotsDataProvider(nullptr);
}

DataProviderStateWatch* SnapshotsDataProvider::stateWatch()
{
    return nullptr;
}

bool SnapshotsDataProvider::folders(QVector<FolderPtr>& out)
{
    Q_UNUSED(out);
    return false;
}

FolderPtr SnapshotsDataProvider::pwd()
{
    return FolderPtr();
}

FolderPtr SnapshotsDataProvider::folder(const QString& path)
{
    Q_UNUSED(path);
    return FolderPtr();
}

bool SnapshotsDataProvider::cd(FolderPtr folder)
{
    Q_UNUSED(folder);
    // Even the folder from rootFolder() is refused, so pwd() stays null afterwards.
    return false;
}

FolderPtr SnapshotsDataProvider::rootFolder()
{
    FolderPtr root(new Folder(QString()));
    // Translated on each call, so a language installed later shows in the next folder returned.
    root->setName(QCoreApplication::translate("Browser", "Snapshots"));
    return root;
}

bool SnapshotsDataProvider::songs(QVector<SongPtr>& out)
{
    Q_UNUSED(out);
    return false;
}

SongPtr SnapshotsDataProvider::readMetaInfo(SongPtr song)
{
    Q_UNUSED(song);
    return SongPtr();
}

QStringList SnapshotsDataProvider::prefix() const
{
    return QStringList();
}

void SnapshotsDataProvider::setNameFilters(const QStringList& filters)
{
    Q_UNUSED(filters);
}
