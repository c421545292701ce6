/*
 * Keeps a folder's path and derives its other texts from it. Both constructors build a full path
 * and hand it to init, which resets the record; setPath stores the last component as the name,
 * while the provider root and the local part are cut from the path on each call.
 */
#include "library/items/Folder.h"
#include "library/LibraryLog.h"
#include "library/providers/IDataProvider.h"

namespace {
// Position of the '/' that ends a path's provider root, or -1.
int rootEnd(const QString& path)
{
    // For "a/b/c" the slashes are at 1 and 3, so this returns 3: providerName gives "a/b/" and
    // folderPath "c".
    const int first = path.indexOf(QLatin1Char('/'));
    return first < 0 ? -1 : path.indexOf(QLatin1Char('/'), first + 1);
}
} // namespace

Folder::Folder(const QString& path)
{
    init(path);
}

Folder::Folder(const QSharedPointer<Folder>& parent, const QString& name)
{
    QString path = name;
    if (!name.startsWith(QLatin1Char('/')) && parent) {
        path = parent->path();
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += name;
    }
    init(path);
}

Folder::~Folder() = default;

void Folder::init(const QString& path)
{
    m_id = 0;
    m_parentId = 0;
    m_name.clear();
    setPath(path);
    m_iconType = NoIcon;
    setHasChildren(false);
    m_hasMissingSongs = false;
}

void Folder::setPath(const QString& path)
{
    m_path = path;
    int end = path.size();
    if (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    // For "a/b/" end is 3 and the search from 2 finds the slash at 1, so the name is "b". Without
    // a slash the result is -1 and the name starts at 0.
    const int slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    m_name = path.mid(slash + 1, end - slash - 1);
}

QString Folder::providerName() const
{
    const int end = rootEnd(m_path);
    const QString root = end < 0 ? QString() : m_path.left(end + 1);
    if (!IDataProvider::isValid(root))
        qCCritical(lcLibrary).nospace() << "Unknown data provider for " << root;
    return root;
}

QString Folder::folderPath() const
{
    const int end = rootEnd(m_path);
    return end < 0 ? m_path : m_path.mid(end + 1);
}
