/*
 * Hands each call on the mount unchanged to the one zemVfsPrivate it creates and deletes, so
 * loading, watching and lookup are changed there and not here.
 */
#include "app/vfs/zemVfs.h"

#include "app/vfs/zemVfsPrivate.h"

zemVfs::zemVfs()
    : d(new zemVfsPrivate)
{
}

zemVfs::~zemVfs()
{
    delete d;
}

bool zemVfs::loadVfsFile(const QByteArray& path)
{
    return d->loadVfsFile(path);
}

bool zemVfs::watchPath(const QByteArray& path)
{
    return d->watchPath(path);
}

zemVfsFileProxy* zemVfs::createFileProxy(const QByteArray& path) const
{
    return d->createFileProxy(path);
}

int zemVfs::entryType(const QByteArray& path) const
{
    return d->entryType(path);
}

const zemVfsIndex& zemVfs::index() const
{
    return d->index();
}
