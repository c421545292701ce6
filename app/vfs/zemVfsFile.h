#pragma once
#include "foundation/base/refcounted.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;
class zemVfsFileProxy;

/**
    One parsed content container: a read-only tree of directories and stored
    files packed into one ".vfsb" file, either plain ("vfsb") or with contents
    hidden under the content key ("vfsx").

    The whole index is read by the constructor and never changes afterwards, so
    lookups don't touch the file and any thread may read the tree. A container
    whose index is damaged (cut short, a count or offset pointing outside the
    file, a wrong index magic) is refused with one logged line and keeps an
    empty tree. Owned through zem::refptr by the mount.
*/
class zemVfsFile : public zem::refcounted
{
public:
    /** What the index reader may still spend on one container, so that a damaged
        or hostile index can neither recurse without end nor make it reserve more
        entries than the file could hold. */
    struct IndexBudget
    {
        /** The container's size in bytes: every offset and count is checked against it. */
        qint64 fileSize = 0;
        /** Records left to read; a well-formed index never needs more than its bytes allow. */
        qint64 recordsLeft = 0;
        /** What was found damaged, for the one line that refuses the container. */
        const char* problem = nullptr;
    };

    /** One stored file. */
    struct zemVfsFileEntry
    {
        /** Reads one file record at the handle's position; false (entry unusable) when
            the record is cut short or its content lies outside the container. */
        bool fromFile(QIODevice& file, IndexBudget& budget);

        QString name;
        /** Absolute offset of the first content byte; -1 reads as 0. */
        std::int32_t contentOffset = 0;
        /** Number of content bytes; -1 is an empty file, other negative sizes don't open. */
        std::int32_t contentSize = 0;
    };

    /** One directory: its subdirectories and files in record order. */
    struct zemVfsDirEntry
    {
        /** Reads one directory record at the handle's position together with its
            tables (depth first) and leaves the handle right behind the record's fixed
            fields; false when anything in it is damaged. */
        bool fromFile(QIODevice& file, IndexBudget& budget, int depth = 0);

        QString name;
        std::vector<zemVfsDirEntry> subdirectories;
        std::vector<zemVfsFileEntry> files;
    };

    /** Opens the container at path read-only and reads its header and whole index. */
    explicit zemVfsFile(const QString& path);
    ~zemVfsFile() override;
    zemVfsFile(const zemVfsFile&) = delete;
    zemVfsFile& operator=(const zemVfsFile&) = delete;

    /** The root: its subdirectories are the top-level records, its file list is empty. */
    const zemVfsDirEntry& rootEntry() const { return m_root; }

    /** The directory at a "/"-separated path relative to the root (names compared
        exactly), or null. */
    const zemVfsDirEntry* dirEntry(const QString& path) const;

    /** A new, unopened proxy for the stored file at a path of at least two parts, or
        null; the caller owns it. */
    zemVfsFileProxy* createFileProxy(const QString& path) const;

    /** The container's path as given to the constructor. */
    QString sourceFileName() const { return m_path; }

    /** True when the magic was "vfsx": contents are stored XOR the content key. */
    bool isHidden() const { return m_hidden; }

    /** The content key (zemVfsFormat::kContentKeyLength bytes). */
    const QByteArray& contentKey() const { return m_key; }

    /** Reads one string field (a 32-bit count, then that many bytes of UTF-8 text
        ending at the first zero byte); sets ok to false and returns an empty text
        when the field is cut short or its count is negative or beyond the device. */
    static QString readString(QIODevice& file, bool* ok = nullptr);

private:
    bool readHeader();
    void buildIndex();

    QString m_path;
    QFile m_file;
    bool m_hidden = false;
    QByteArray m_key;
    zemVfsDirEntry m_root;
};
