#pragma once
#include "app/vfs/zemVfs.h"
#include "app/vfs/zemVfsIndex.h"

#include <QtCore/private/qabstractfileengine_p.h>

/**
    Lists one directory of the mount for Qt's directory iteration (QDir, QDirIterator):
    its subdirectories first, then its files. Qt applies the filters and name filters
    given to the constructor.
*/
class zemVfsFileDirIterator : public QAbstractFileEngineIterator
{
public:
    zemVfsFileDirIterator(QDir::Filters filters, const QStringList& nameFilters);
    ~zemVfsFileDirIterator() override;
};

/**
    The listing of one merged directory. Each step reads the directory under the
    index's read lock, so a container merged meanwhile is safe to meet; the entries it
    adds are listed when the position has not passed them yet. Keeps the mount alive.
*/
class zemVfsIndex::zemVfsFileDirIterator_private final : public zemVfsFileDirIterator
{
public:
    zemVfsFileDirIterator_private(zem::refptr<zemVfs> vfs, const zemVfsDirectory* directory, QDir::Filters filters,
                                  const QStringList& nameFilters);
    ~zemVfsFileDirIterator_private() override;

    QString next() override;
    bool hasNext() const override;
    QString currentFileName() const override;

private:
    zem::refptr<zemVfs> m_vfs;
    const zemVfsDirectory* m_directory;
    /** Before the first entry until next() is called. */
    unsigned m_position = unsigned(-1);
    QString m_currentName;
};
