#pragma once
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>
#include <atomic>

/**
    One location in a provider's tree: a volume, a directory on disk, a crate, a
    playlist or a provider's root. A plain record shared between threads as a
    FolderPtr; one party writes its fields at a time.
*/
class Folder
{
public:
    enum Icon
    {
        NoIcon = 0,
        FolderIcon = 1,
        DriveIcon = 2
    };

    /** A folder of a full path (provider root, then the provider-local part). */
    explicit Folder(const QString& path);
    /** A folder named name below parent (an absolute name is taken as the path). */
    Folder(const QSharedPointer<Folder>& parent, const QString& name);
    virtual ~Folder();

    /** Resets the record and takes path as its path. */
    void init(const QString& path);

    const QString& path() const { return m_path; }
    /** Stores the path as given and names the folder after its last component (a trailing '/' ignored). */
    void setPath(const QString& path);
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    qint64 id() const { return m_id; }
    void setId(qint64 id) { m_id = id; }
    qint64 parentId() const { return m_parentId; }
    void setParentId(qint64 id) { m_parentId = id; }
    Icon iconType() const { return m_iconType; }
    void setIconType(Icon icon) { m_iconType = icon; }

    /** Safe from any thread: background searches set it while the GUI reads it. */
    bool hasChildren() const { return m_hasChildren.load(std::memory_order_relaxed); }
    void setHasChildren(bool hasChildren) { m_hasChildren.store(hasChildren, std::memory_order_relaxed); }
    /** Set while a song of this folder is known to be missing. */
    bool hasMissingSongs() const { return m_hasMissingSongs; }
    void setHasMissingSongs(bool missing) { m_hasMissingSongs = missing; }

    /**
        The path up to and including its second '/'; when that is no provider
        root, one critical line and still that text (empty without a second '/').
    */
    QString providerName() const;
    /** The path after its second '/' (the whole path when there is none). */
    QString folderPath() const;

private:
    qint64 m_id = 0;
    qint64 m_parentId = 0;
    QString m_path;
    QString m_name;
    Icon m_iconType = NoIcon;
    std::atomic<bool> m_hasChildren {false};
    bool m_hasMissingSongs = false;
};

using FolderPtr = QSharedPointer<Folder>;

Q_DECLARE_METATYPE(FolderPtr)
