/*
 * Builds a directory tree in memory and serialises it into one byte array, which can then be saved
 * to disk. The add methods all end up in addDirectory and addFile, which keep names unique within
 * a directory and grow the tree under m_root. toBytes reads that tree without changing it: it lays
 * out the directory and file tables first, leaving gaps for offsets, then appends the contents and
 * fills the gaps. Entries must therefore be added before toBytes or write is called.
 */
#include "tools/vfspack/VfsContainerWriter.h"

#include "app/vfs/zemVfsFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>

#include <deque>
#include <limits>
#include <utility>
#include <vector>

// Subdirectories are held by pointer, so a Directory keeps its address when the vector holding it
// grows.
struct VfsContainerWriter::Directory
{
    QString name;
    std::vector<std::unique_ptr<Directory>> subdirectories;
    std::vector<std::pair<QString, QByteArray>> files;

    Directory* subdirectory(const QString& wanted)
    {
        for (auto& candidate : subdirectories) {
            if (candidate->name == wanted)
                return candidate.get();
        }
        return nullptr;
    }
    bool hasFile(const QString& wanted) const
    {
        for (const auto& file : files) {
            if (file.first == wanted)
                return true;
        }
        return false;
    }
};

namespace {

void appendVfsInt32(QByteArray& out, qint64 value)
{
    uchar bytes[4];
    qToLittleEndian<qint32>(static_cast<qint32>(value), bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// Overwrites four bytes that must already be in the buffer.
void patchVfsInt32(QByteArray& out, qint64 at, qint64 value)
{
    qToLittleEndian<qint32>(static_cast<qint32>(value), reinterpret_cast<uchar*>(out.data() + at));
}

// The length counts UTF-8 bytes, not characters: "é" is stored with length 2.
void appendVfsString(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendVfsInt32(out, utf8.size());
    out.append(utf8);
}

} // namespace

VfsContainerWriter::VfsContainerWriter()
    : m_root(std::make_unique<Directory>())
{
}

// Defaulted here, where Directory is a complete type, as the unique_ptr needs to delete it.
VfsContainerWriter::~VfsContainerWriter() = default;

// Split keeps empty parts, so a leading, trailing or doubled slash is refused. Parts before the
// refused one stay in the tree: "a//b" returns false but leaves "a".
bool VfsContainerWriter::addDirectory(const QString& path)
{
    Directory* directory = m_root.get();
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || directory->hasFile(part))
            return false;
        Directory* next = directory->subdirectory(part);
        if (!next) {
            directory->subdirectories.push_back(std::make_unique<Directory>());
            next = directory->subdirectories.back().get();
            next->name = part;
        }
        directory = next;
    }
    return true;
}

bool VfsContainerWriter::addFile(const QString& path, const QByteArray& contents)
{
    // A bare name is refused because toBytes writes only the root's subdirectories.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || !addDirectory(path.left(slash)))
        return false;
    Directory* directory = m_root.get();
    // No step can give null here, since addDirectory has just made or found each part.
    for (const QString& part : path.left(slash).split(QLatin1Char('/')))
        directory = directory->subdirectory(part);
    if (directory->hasFile(name) || directory->subdirectory(name))
        return false;
    directory->files.emplace_back(name, contents);
    return true;
}

bool VfsContainerWriter::addTree(const QString& sourceDir, const QString& path)
{
    const QDir dir(sourceDir);
    // An existing directory is reused, so several folders can be merged under one path as long as
    // their names don't clash.
    if (!dir.exists() || !addDirectory(path))
        return false;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString entryPath = path + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!addTree(entry.filePath(), entryPath))
                return false;
            continue;
        }
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly) || !addFile(entryPath, file.readAll()))
            return false;
    }
    return true;
}

QByteArray VfsContainerWriter::toBytes(Kind kind) const
{
    QByteArray out(kind == Kind::Hidden ? zemVfsFormat::kHiddenMagic : zemVfsFormat::kPlainMagic);
    // Zero bytes fill the header up to kHeaderSize, so the index starts at the same offset for
    // both kinds.
    out.append(static_cast<int>(zemVfsFormat::kHeaderSize - out.size()), '\0');
    out.append(zemVfsFormat::kIndexMagic);
    appendVfsInt32(out, static_cast<qint64>(m_root->subdirectories.size()));

    // Records are written table by table, breadth first; each leaves the place of its
    // table offsets (or of its content offset) to be filled in once that is known.
    std::deque<std::pair<const Directory*, qint64>> pendingDirectories;
    std::vector<std::pair<const QByteArray*, qint64>> pendingContents;
    auto writeDirectoryRecords = [&](const Directory& parent) {
        for (const auto& directory : parent.subdirectories) {
            appendVfsString(out, directory->name);
            pendingDirectories.emplace_back(directory.get(), out.size());
            // Four 32-bit fields: subdirectory table offset and count, then file table offset and
            // count. For a directory "Skins" the record takes 4 + 5 + 16 = 25 bytes, with its
            // fields 9 bytes in.
            out.append(16, '\0');
        }
    };
    writeDirectoryRecords(*m_root);
    while (!pendingDirectories.empty()) {
        const auto [directory, fields] = pendingDirectories.front();
        pendingDirectories.pop_front();
        if (directory->subdirectories.empty()) {
            // An empty table is marked by offset -1 along with count 0.
            patchVfsInt32(out, fields, -1);
        } else {
            patchVfsInt32(out, fields, out.size());
            writeDirectoryRecords(*directory);
        }
        patchVfsInt32(out, fields + 4, static_cast<qint64>(directory->subdirectories.size()));
        if (directory->files.empty()) {
            patchVfsInt32(out, fields + 8, -1);
        } else {
            patchVfsInt32(out, fields + 8, out.size());
            for (const auto& file : directory->files) {
                appendVfsString(out, file.first);
                // Positions are kept rather than pointers into the buffer, which may move as it
                // grows.
                pendingContents.emplace_back(&file.second, out.size());
                out.append(8, '\0');
            }
        }
        patchVfsInt32(out, fields + 12, static_cast<qint64>(directory->files.size()));
    }

    for (const auto& [contents, fields] : pendingContents) {
        const qint64 offset = out.size();
        // Checked before patching, because the cast to 32 bits would cut off a larger offset.
        if (offset + contents->size() > std::numeric_limits<qint32>::max())
            return QByteArray();
        patchVfsInt32(out, fields, offset);
        patchVfsInt32(out, fields + 4, contents->size());
        out.append(*contents);
        // The key restarts at each file's first byte, so one file can be decoded without the
        // others. XOR keeps the size unchanged, and names and tables stay readable.
        if (kind == Kind::Hidden) {
            char* stored = out.data() + offset;
            for (int i = 0; i < contents->size(); ++i)
                stored[i] =
                    static_cast<char>(stored[i] ^ zemVfsFormat::kContentKey[i % zemVfsFormat::kContentKeyLength]);
        }
    }
    return out;
}

bool VfsContainerWriter::write(const QString& filePath, Kind kind) const
{
    const QByteArray bytes = toBytes(kind);
    // Even an empty tree yields a header, so no bytes means the size limit was passed.
    if (bytes.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Only commit replaces the target; after an earlier return, an existing file there is left as
    // it was.
    return file.commit();
}
