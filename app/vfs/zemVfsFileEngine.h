#pragma once
#include "app/vfs/zemVfs.h"

#include <QStringList>
#include <QtCore/private/qabstractfileengine_p.h>

#include <memory>

/**
    One "vfs:" name as Qt's file classes see it: read-only, opened through a proxy of
    the stored file, described by the mount's tree. A name is "vfs:/" or "/vfs:/"
    followed by a path from the tree's root; letter case of the path does not matter
    for finding the file, and the names reported keep the case they were given in.

    Nothing can be written, renamed, removed or created; permissions, owners and times
    are not reported. The size is that of the opened file: 0 until this engine has
    opened it.
*/
class zemVfsFileEngine : public QAbstractFileEngine
{
public:
    zemVfsFileEngine(zem::refptr<zemVfs> vfs, const QString& fileName);
    ~zemVfsFileEngine() override;

    bool open(QIODevice::OpenMode openMode) override;
    bool close() override;
    bool flush() override;
    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 pos) override;
    bool isSequential() const override;
    bool remove() override;
    bool copy(const QString& newName) override;
    bool rename(const QString& newName) override;
    bool link(const QString& newName) override;
    bool mkdir(const QString& dirName, bool createParentDirectories) const override;
    bool rmdir(const QString& dirName, bool recurseParentDirectories) const override;
    bool setSize(qint64 size) override;
    bool caseSensitive() const override;
    bool isRelativePath() const override;
    QStringList entryList(QDir::Filters filters, const QStringList& filterNames) const override;
    FileFlags fileFlags(FileFlags type = FileInfoAll) const override;
    bool setPermissions(uint perms) override;
    QString fileName(FileName file = DefaultName) const override;
    uint ownerId(FileOwner owner) const override;
    QString owner(FileOwner owner) const override;
    QDateTime fileTime(FileTime time) const override;
    void setFileName(const QString& file) override;
    int handle() const override;
    Iterator* beginEntryList(QDir::Filters filters, const QStringList& filterNames) override;
    Iterator* endEntryList() override;
    qint64 read(char* data, qint64 maxlen) override;
    qint64 readLine(char* data, qint64 maxlen) override;
    qint64 write(const char* data, qint64 len) override;
    bool extension(Extension extension, const ExtensionOption* option = nullptr,
                   ExtensionReturn* output = nullptr) override;
    bool supportsExtension(Extension extension) const override;

    /** The path within the tree, without a leading "/". */
    QString enginePath() const { return m_path; }

private:
    void takeName(const QString& name);

    zem::refptr<zemVfs> m_vfs;
    /** From the first successful open until the engine goes; close() keeps it. */
    std::unique_ptr<zemVfsFileProxy> m_proxy;
    QString m_path;
    QStringList m_parts;
};
