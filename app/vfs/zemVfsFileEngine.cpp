/*
 * Presents one name in the mount to Qt as a read-only file. The name is reduced to a path within
 * the tree, kept whole for lookups and split into parts for reporting names. open() gets a proxy
 * from the mount, and reading, seeking and position go through it; without one they return 0 or
 * false. Type, listing and the size of an unopened file come from the mount instead, so they work
 * without open().
 */
#include "app/vfs/zemVfsFileEngine.h"

#include "app/vfs/zemVfsFileDirIterator.h"
#include "app/vfs/zemVfsFileProxy.h"
#include "app/vfs/zemVfsIndex.h"

#include <QDateTime>
#include <shared_mutex>

zemVfsFileEngine::zemVfsFileEngine(zem::refptr<zemVfs> vfs, const QString& fileName)
    : m_vfs(std::move(vfs))
{
    takeName(fileName);
    m_path = QDir::cleanPath(m_path);
    // The root is the empty path, also when it was written as ".".
    if (m_path == QLatin1String("."))
        m_path.clear();
    // Even the empty root path gives one empty part, so fileName() can take the last part without
    // a check.
    m_parts = m_path.split(QLatin1Char('/'));
}

zemVfsFileEngine::~zemVfsFileEngine() = default;

void zemVfsFileEngine::takeName(const QString& name)
{
    // "vfs:/P" and "/vfs:/P" both give P.
    m_path = name.mid(5);
    // The longer form still has its slash here: "/vfs:/a" without its first 5 characters is "/a".
    if (m_path.startsWith(QLatin1Char('/')))
        m_path.remove(0, 1);
}

void zemVfsFileEngine::setFileName(const QString& file)
{
    takeName(file);
    m_parts = m_path.split(QLatin1Char('/'));
}

bool zemVfsFileEngine::open(QIODevice::OpenMode openMode)
{
    // ReadWrite contains the WriteOnly bit, so it is refused as well.
    if (openMode & QIODevice::WriteOnly)
        return false;
    // A proxy, once found, is reused by later calls, and each open starts again at the first
    // content byte.
    if (!m_proxy) {
        m_proxy.reset(m_vfs->createFileProxy(m_path.toUtf8()));
        if (!m_proxy)
            return false;
    }
    return m_proxy->open();
}

bool zemVfsFileEngine::close()
{
    // False when no proxy was ever made. The proxy itself stays, so size() still answers from it
    // afterwards.
    return m_proxy && m_proxy->close();
}

bool zemVfsFileEngine::flush()
{
    return false;
}

qint64 zemVfsFileEngine::size() const
{
    if (m_proxy)
        return m_proxy->size();
    // Qt 5's QML loader sizes a source file through QFileInfo, with an engine that never
    // opens it, and refuses a file of size 0 as empty: report the stored size.
    const QByteArray path = m_path.toUtf8();
    // Type 2 is a stored file, as in fileFlags(); directories and unknown names report 0.
    if (m_vfs->entryType(path) != 2)
        return 0;
    const std::unique_ptr<zemVfsFileProxy> proxy(m_vfs->createFileProxy(path));
    // A negative stored size, which the index reader lets through, is reported as 0.
    return proxy ? qMax<qint64>(0, proxy->size()) : 0;
}

qint64 zemVfsFileEngine::pos() const
{
    return m_proxy ? m_proxy->pos() : 0;
}

bool zemVfsFileEngine::seek(qint64 pos)
{
    return m_proxy && m_proxy->seek(pos);
}

bool zemVfsFileEngine::isSequential() const
{
    return false;
}

bool zemVfsFileEngine::remove()
{
    return false;
}

bool zemVfsFileEngine::copy(const QString&)
{
    return false;
}

bool zemVfsFileEngine::rename(const QString&)
{
    return false;
}

bool zemVfsFileEngine::link(const QString&)
{
    return false;
}

bool zemVfsFileEngine::mkdir(const QString&, bool) const
{
    return false;
}

bool zemVfsFileEngine::rmdir(const QString&, bool) const
{
    return false;
}

bool zemVfsFileEngine::setSize(qint64)
{
    return false;
}

bool zemVfsFileEngine::caseSensitive() const
{
    return true;
}

bool zemVfsFileEngine::isRelativePath() const
{
    return false;
}

QStringList zemVfsFileEngine::entryList(QDir::Filters, const QStringList&) const
{
    // Listing is offered through beginEntryList() instead.
    return {};
}

QAbstractFileEngine::FileFlags zemVfsFileEngine::fileFlags(FileFlags type) const
{
    // Skips the lookup when only flags this engine doesn't report, such as permissions, are asked
    // for.
    if (!(type & (FileType | DirectoryType | ExistsFlag)))
        return {};
    FileFlags flags;
    switch (m_vfs->entryType(m_path.toUtf8())) {
    case 1: flags = DirectoryType; break;
    case 2: flags = FileType; break;
    default: return {};
    }
    // The type flag is returned even if just existence was asked for; a name not in the tree
    // returns earlier with no flags.
    if (type & ExistsFlag)
        flags |= ExistsFlag;
    return flags;
}

bool zemVfsFileEngine::setPermissions(uint)
{
    return false;
}

// For "a/b/c.png" the base name is "c.png", the path forms give "vfs:/a/b/" with the closing
// slash, and the default is the full "vfs:/a/b/c.png". For the root, the path forms give "vfs:/".
QString zemVfsFileEngine::fileName(FileName file) const
{
    switch (file) {
    case BaseName: return m_parts.last();
    case PathName:
    case AbsolutePathName:
    case CanonicalPathName: {
        QString path = QStringLiteral("vfs:/");
        for (int i = 0; i < m_parts.size() - 1; ++i)
            path += m_parts[i] + QLatin1Char('/');
        return path;
    }
    case LinkName:
    case BundleName: return QString();
    default: return QStringLiteral("vfs:/") + m_path;
    }
}

uint zemVfsFileEngine::ownerId(FileOwner) const
{
    return 0;
}

QString zemVfsFileEngine::owner(FileOwner) const
{
    return QString();
}

QDateTime zemVfsFileEngine::fileTime(FileTime) const
{
    return QDateTime();
}

int zemVfsFileEngine::handle() const
{
    return 0;
}

QAbstractFileEngine::Iterator* zemVfsFileEngine::beginEntryList(QDir::Filters filters, const QStringList& filterNames)
{
    const zemVfsIndex& index = m_vfs->index();
    // Held for the lookup and the iterator's construction, then released on return; the iterator
    // takes the lock again at each step. A path that names no directory gives null.
    std::shared_lock<std::shared_mutex> reading(index.lock());
    const zemVfsIndex::zemVfsDirectory* dir = zemVfsIndex::findDirectory(&index.root(), m_path);
    if (!dir)
        return nullptr;
    return new zemVfsIndex::zemVfsFileDirIterator_private(m_vfs, dir, filters, filterNames);
}

QAbstractFileEngine::Iterator* zemVfsFileEngine::endEntryList()
{
    return QAbstractFileEngine::endEntryList();
}

qint64 zemVfsFileEngine::read(char* data, qint64 maxlen)
{
    return m_proxy ? m_proxy->read(data, maxlen) : 0;
}

qint64 zemVfsFileEngine::readLine(char*, qint64)
{
    return 0;
}

qint64 zemVfsFileEngine::write(const char*, qint64)
{
    return 0;
}

bool zemVfsFileEngine::extension(Extension, const ExtensionOption*, ExtensionReturn*)
{
    return false;
}

bool zemVfsFileEngine::supportsExtension(Extension) const
{
    return false;
}
