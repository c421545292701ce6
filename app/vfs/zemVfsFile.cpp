/*
 * Loads a container's header and index into a tree in memory, then answers path lookups from that
 * tree alone. The constructor reads the header and, if it is complete, the index that follows it,
 * so the two steps rely on the handle's position between them. Directory records are read depth
 * first through the one shared handle, each restoring the position its parent needs. A single
 * budget travels through the whole recursion and carries the limits and the problem found; any
 * failure unwinds to the top and leaves the tree empty.
 */
#include "app/vfs/zemVfsFile.h"

#include "app/AppLog.h"
#include "app/vfs/zemVfsFileProxy.h"
#include "app/vfs/zemVfsFormat.h"

#include <QIODevice>
#include <QStringList>
#include <QtEndian>

namespace {

// Deeper trees than this are no skin's: a deeper index is taken as a loop of table offsets.
constexpr int kMaxVfsDirectoryDepth = 64;

// Leaves value untouched when fewer than four bytes remain, so callers must check the result
// before using it.
bool readVfsInt32(QIODevice& file, qint32& value)
{
    uchar bytes[4];
    if (file.read(reinterpret_cast<char*>(bytes), 4) != 4)
        return false;
    value = qFromLittleEndian<qint32>(bytes);
    return true;
}

// A table of count records of at least minRecordSize bytes each must lie behind the
// header and inside the file, and the budget must still cover it. Returns what is wrong
// with it, or null.
const char* vfsTableProblem(qint64 offset, qint32 count, qint64 minRecordSize, const zemVfsFile::IndexBudget& budget)
{
    // The offset is checked first, so the subtraction can't go negative, and the product is 64-bit
    // and can't overflow. In a file of 100 bytes, a directory table at 60 may hold 2 records (40
    // bytes) but not 3 (60 bytes).
    if (offset < zemVfsFormat::kHeaderSize || offset > budget.fileSize || count < 0
        || count * minRecordSize > budget.fileSize - offset)
        return "table outside the file";
    // Tables may overlap, so fitting in the file doesn't bound their total. Nothing is deducted
    // here: each record takes its own share when it is read.
    if (count > budget.recordsLeft)
        return "more records than the file holds";
    return nullptr;
}

// Each refusal has to set the problem, because buildIndex() recognises a failed read by it and not
// by the returned false.
bool refuseVfsRecord(zemVfsFile::IndexBudget& budget, const char* problem)
{
    budget.problem = problem;
    return false;
}

} // namespace

bool zemVfsFile::zemVfsFileEntry::fromFile(QIODevice& file, IndexBudget& budget)
{
    if (--budget.recordsLeft < 0)
        return refuseVfsRecord(budget, "too many records");
    bool ok = false;
    name = readString(file, &ok);
    if (!ok || !readVfsInt32(file, contentOffset) || !readVfsInt32(file, contentSize))
        return refuseVfsRecord(budget, "file record cut short");
    // An offset equal to the file size passes, which suits an empty file stored at the very end.
    if (contentOffset < -1 || contentOffset > budget.fileSize)
        return refuseVfsRecord(budget, "content offset outside the file");
    // Negative sizes stay: -1 is an empty file and the others refuse to open.
    const qint64 start = contentOffset == -1 ? 0 : contentOffset;
    // The sum is 64-bit, so two large 32-bit fields can't wrap round. With 100 bytes in the
    // container, 10 bytes at offset 90 pass and 11 are refused.
    if (contentSize > 0 && start + contentSize > budget.fileSize)
        return refuseVfsRecord(budget, "content outside the file");
    return true;
}

bool zemVfsFile::zemVfsDirEntry::fromFile(QIODevice& file, IndexBudget& budget, int depth)
{
    // Top-level directories have depth 0, so depth 64 is still read and 65 is refused.
    if (depth > kMaxVfsDirectoryDepth)
        return refuseVfsRecord(budget, "directories nested too deep");
    if (--budget.recordsLeft < 0)
        return refuseVfsRecord(budget, "too many records");
    bool ok = false;
    name = readString(file, &ok);
    qint32 subdirectoryOffset = 0;
    qint32 subdirectoryCount = 0;
    qint32 fileOffset = 0;
    qint32 fileCount = 0;
    if (!ok || !readVfsInt32(file, subdirectoryOffset) || !readVfsInt32(file, subdirectoryCount)
        || !readVfsInt32(file, fileOffset) || !readVfsInt32(file, fileCount))
        return refuseVfsRecord(budget, "directory record cut short");
    // Both tables lie elsewhere in the file. The next sibling record starts here, so the position
    // is kept before seeking away.
    const qint64 returnPosition = file.pos();

    subdirectories.clear();
    if (subdirectoryOffset == -1) {
        // Unlike the file table, a missing subdirectory table with a count has no reading
        // that makes sense: the entries would have no names.
        if (subdirectoryCount != 0)
            return refuseVfsRecord(budget, "subdirectory count without a table");
    } else {
        // This check must come before resize(), which would otherwise reserve whatever a damaged
        // count asks for.
        if (const char* problem =
                vfsTableProblem(subdirectoryOffset, subdirectoryCount, zemVfsFormat::kMinDirRecordSize, budget))
            return refuseVfsRecord(budget, problem);
        if (!file.seek(subdirectoryOffset))
            return refuseVfsRecord(budget, "table outside the file");
        subdirectories.resize(static_cast<size_t>(subdirectoryCount));
        // Records vary in length with their names, so the next one is found only because each call
        // leaves the handle right behind its own fixed fields.
        for (zemVfsDirEntry& subdirectory : subdirectories) {
            if (!subdirectory.fromFile(file, budget, depth + 1))
                return false;
        }
    }

    files.clear();
    // An offset of -1 means no files, whatever the count says.
    if (fileOffset != -1) {
        if (const char* problem = vfsTableProblem(fileOffset, fileCount, zemVfsFormat::kMinFileRecordSize, budget))
            return refuseVfsRecord(budget, problem);
        if (!file.seek(fileOffset))
            return refuseVfsRecord(budget, "table outside the file");
        files.resize(static_cast<size_t>(fileCount));
        for (zemVfsFileEntry& entry : files) {
            if (!entry.fromFile(file, budget))
                return false;
        }
    }

    // Returns from the tables to the end of this record, where the caller's loop goes on reading.
    if (!file.seek(returnPosition))
        return refuseVfsRecord(budget, "directory record cut short");
    return true;
}

zemVfsFile::zemVfsFile(const QString& path)
    : m_path(path)
    , m_file(path)
    , m_key(zemVfsFormat::kContentKey, zemVfsFormat::kContentKeyLength)
{
    // The mount only constructs containers it has just opened and read, so a failure here
    // shows up as a header cut short.
    m_file.open(QIODevice::ReadOnly);
    // buildIndex() expects the handle right behind the header, so it may run only after a complete
    // header was read.
    if (readHeader())
        buildIndex();
}

zemVfsFile::~zemVfsFile() = default;

bool zemVfsFile::readHeader()
{
    const QByteArray header = m_file.read(zemVfsFormat::kHeaderSize);
    if (header.size() != zemVfsFormat::kHeaderSize) {
        qCWarning(lcApp) << Q_FUNC_INFO << "Found corrupt vfsb, header cut short! File" << m_path << "will not be used";
        return false;
    }
    // Decides whether proxies XOR the content as they read it. The index itself is read the same
    // way in both cases.
    m_hidden = header.startsWith(zemVfsFormat::kHiddenMagic);
    return true;
}

void zemVfsFile::buildIndex()
{
    // A short read compares unequal too. On success the handle stands at offset 24, where the
    // top-level count is.
    if (m_file.read(4) != zemVfsFormat::kIndexMagic) {
        qCDebug(lcApp) << Q_FUNC_INFO << "Found corrupt vfsb, index hdr was not vfsi! File" << m_path
                       << "will not be used";
        return;
    }
    // One budget covers directories and files of the whole tree. It is sized by the smaller record
    // kind, so a file of 1200 bytes allows 1200 / 12 = 100 records.
    IndexBudget budget;
    budget.fileSize = m_file.size();
    // Every record has bytes of its own in a well-formed index.
    budget.recordsLeft = budget.fileSize / zemVfsFormat::kMinFileRecordSize;

    // Read into a separate root so that a damaged container keeps an empty tree, not half of one.
    zemVfsDirEntry root;
    qint32 count = 0;
    // The top-level table has no offset field: it starts right behind its count, at 28, so no seek
    // is needed before reading it.
    if (!readVfsInt32(m_file, count)) {
        budget.problem = "top-level count cut short";
    } else if (const char* problem = vfsTableProblem(zemVfsFormat::kTopLevelCountOffset + 4, count,
                                                     zemVfsFormat::kMinDirRecordSize, budget)) {
        budget.problem = problem;
    } else {
        root.subdirectories.resize(static_cast<size_t>(count));
        for (zemVfsDirEntry& directory : root.subdirectories) {
            // The failed record has already set the problem, which is tested below.
            if (!directory.fromFile(m_file, budget))
                break;
        }
    }
    if (budget.problem) {
        qCWarning(lcApp).nospace() << Q_FUNC_INFO << " Found corrupt vfsb, " << budget.problem << "! File " << m_path
                                   << " will not be used";
        return;
    }
    m_root = std::move(root);
}

QString zemVfsFile::readString(QIODevice& file, bool* ok)
{
    if (ok)
        *ok = false;
    qint32 count = 0;
    // The count is compared with the bytes left before anything is read, so a damaged count can't
    // cause a huge allocation. A count of 0 is a valid empty string, told apart from a failure
    // only by ok.
    if (!readVfsInt32(file, count) || count < 0 || count > file.size() - file.pos())
        return QString();
    QByteArray bytes = file.read(count);
    if (bytes.size() != count)
        return QString();
    // Cuts the text but not the read: a field of 8 bytes holding "ab", a zero and padding gives
    // "ab", and the handle still moves on by all 8.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    if (ok)
        *ok = true;
    return QString::fromUtf8(bytes);
}

// Descends one level per path part; among equal names the first in record order wins. An empty
// path splits into one empty part and so looks for a directory without a name, which is why the
// root has its own accessor. The result points into this container's tree and lives no longer than
// it.
const zemVfsFile::zemVfsDirEntry* zemVfsFile::dirEntry(const QString& path) const
{
    qCDebug(lcApp) << Q_FUNC_INFO << path;
    const QStringList parts = path.split(QLatin1Char('/'));
    qCDebug(lcApp) << Q_FUNC_INFO << parts;
    const zemVfsDirEntry* directory = &m_root;
    for (const QString& part : parts) {
        const zemVfsDirEntry* next = nullptr;
        for (const zemVfsDirEntry& subdirectory : directory->subdirectories) {
            if (subdirectory.name == part) {
                next = &subdirectory;
                break;
            }
        }
        if (!next)
            return nullptr;
        directory = next;
    }
    return directory;
}

// Walks all parts but the last as directories, then looks for the last among the files:
// "a/b/c.png" goes through "a" and "b" to the file "c.png". The proxy keeps a plain pointer to
// this container, so the caller must keep the container alive as long as the proxy.
zemVfsFileProxy* zemVfsFile::createFileProxy(const QString& path) const
{
    qCDebug(lcApp) << Q_FUNC_INFO << path;
    const QStringList parts = path.split(QLatin1Char('/'));
    // The root holds directories only, so a bare name names nothing.
    if (parts.size() < 2)
        return nullptr;
    qCDebug(lcApp) << Q_FUNC_INFO << parts;
    const zemVfsDirEntry* directory = &m_root;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const zemVfsDirEntry* next = nullptr;
        for (const zemVfsDirEntry& subdirectory : directory->subdirectories) {
            if (subdirectory.name == parts.at(i)) {
                next = &subdirectory;
                break;
            }
        }
        if (!next)
            return nullptr;
        directory = next;
    }
    for (const zemVfsFileEntry& entry : directory->files) {
        if (entry.name == parts.last())
            return new zemVfsFileProxy(this, entry.contentOffset, entry.contentSize);
    }
    return nullptr;
}
