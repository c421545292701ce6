#pragma once
#include "app/vfs/zemVfsIndex.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QMap>
#include <QObject>

#include <mutex>

class zemVfsFileProxy;

/**
    What zemVfs does. Loads are serialised by their own lock; the index is changed only
    under its write lock, after the container has been parsed, so readers wait for the
    merge alone.
*/
class zemVfsPrivate : public QObject
{
    Q_OBJECT

public:
    zemVfsPrivate();
    ~zemVfsPrivate() override;

    bool loadVfsFile(const QByteArray& path);
    bool watchPath(const QByteArray& path);
    zemVfsFileProxy* createFileProxy(const QByteArray& path) const;
    int entryType(const QByteArray& path) const;
    const zemVfsIndex& index() const { return m_index; }

public slots:
    /** Loads every container in one folder that is not loaded yet. */
    void scanPath(QString path);

private:
    zemVfsIndex m_index;
    std::mutex m_loadLock;
    QMap<QByteArray, zem::refptr<zemVfsFile>> m_containers;
    QFileSystemWatcher m_watcher;
};
