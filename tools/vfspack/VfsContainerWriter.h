#pragma once
#include <QByteArray>
#include <QString>

#include <memory>

/**
    Packs a tree of directories and files into one content container, plain
    ("vfsb") or with the contents hidden under the content key ("vfsx"), in the
    layout the program's reader expects: header, index, tables, then contents.

    Entries keep the order they were added in; addTree adds a folder's entries
    sorted by name, so the same folder always packs to the same bytes. The root
    of a container holds directories only.
*/
class VfsContainerWriter
{
public:
    enum class Kind
    {
        Plain,
        Hidden
    };

    VfsContainerWriter();
    ~VfsContainerWriter();
    VfsContainerWriter(const VfsContainerWriter&) = delete;
    VfsContainerWriter& operator=(const VfsContainerWriter&) = delete;

    /** Adds (or finds) the directory at a "/"-separated path; false for an empty part. */
    bool addDirectory(const QString& path);
    /** Adds a file at a path of at least two parts ("Devices/KnownDevices.xml"), making
        its directories; false for a bare name, an empty part or a name already taken. */
    bool addFile(const QString& path, const QByteArray& contents);
    /** Adds everything below the folder sourceDir under the directory path; false when
        the folder does not exist or a file cannot be read. */
    bool addTree(const QString& sourceDir, const QString& path);

    /** The whole container; empty when it would outgrow the format's 32-bit offsets. */
    QByteArray toBytes(Kind kind) const;
    /** Writes the container whole to filePath (through a temporary file); false on failure. */
    bool write(const QString& filePath, Kind kind) const;

private:
    struct Directory;
    std::unique_ptr<Directory> m_root;
};
