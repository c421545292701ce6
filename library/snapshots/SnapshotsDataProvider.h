#pragma once
#include "library/providers/IDataProvider.h"

#include <QStringList>

/**
    The "/Snapshots/" root: an entry of the location tree and nothing more. It
    holds no folders and no songs, so every question about them comes back
    empty; the browser shows the snapshots page when this root is chosen.
*/
class SnapshotsDataProvider : public IDataProvider
{
    Q_OBJECT

public:
    /** The root string, "/Snapshots/". */
    static const QString _type;

    explicit SnapshotsDataProvider(QObject* parent = nullptr);
    ~SnapshotsDataProvider() override;

    QString type() override;
    /** A new provider without parent; the caller owns it. */
    IDataProvider* clone() override;
    /** Null: nothing under this root changes. */
    DataProviderStateWatch* stateWatch() override;
    /** False, out untouched. */
    bool folders(QVector<FolderPtr>& out) override;
    /** Null. */
    FolderPtr pwd() override;
    /** Null for every path. */
    FolderPtr folder(const QString& path) override;
    /** False for every folder. */
    bool cd(FolderPtr folder) override;
    /** A fresh folder on every call: empty path, named "Snapshots" (translated). */
    FolderPtr rootFolder() override;
    /** False, out untouched. */
    bool songs(QVector<SongPtr>& out) override;
    using IDataProvider::songs;
    /** Null: no song belongs here. */
    SongPtr readMetaInfo(SongPtr song) override;

    /** Name prefixes of the root; none. */
    virtual QStringList prefix() const;
    /** File name filters do not apply to this root. */
    virtual void setNameFilters(const QStringList& filters);
};
