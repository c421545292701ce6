#pragma once
#include <QFile>
#include <QtGlobal>

class zemVfsFile;

/**
    A read-only window onto one file stored in a container, reading through a
    handle of its own (so proxies of one container share no position) and
    un-hiding the bytes of a "vfsx" container as they are read.

    Positions are relative to the stored file's first byte and stay within
    [0, size()]; a read never returns bytes from behind the stored file's end.
    The container must outlive the proxy. Whoever creates a proxy owns it.
*/
class zemVfsFileProxy
{
public:
    /** An offset of -1 is taken as 0, a size of -1 as 0 (an empty file). */
    zemVfsFileProxy(const zemVfsFile* container, qint64 contentOffset, qint64 contentSize);
    virtual ~zemVfsFileProxy();
    zemVfsFileProxy(const zemVfsFileProxy&) = delete;
    zemVfsFileProxy& operator=(const zemVfsFileProxy&) = delete;

    /** Opens the container read-only at the first content byte; false when it doesn't
        open, the size is negative or the stored range lies outside the container. */
    bool open();
    /** Moves to pos; false (position unchanged) outside [0, size()]. */
    bool seek(qint64 pos);
    /** Reads at most maxlen bytes, never past the stored file's end; the number read,
        or -1 on error. */
    qint64 read(char* data, qint64 maxlen);
    /** The position within the stored file. */
    qint64 pos() const;
    /** The stored file's size. */
    qint64 size() const { return m_contentSize; }
    /** Closes the handle; a later open() reopens it. */
    bool close();

private:
    const zemVfsFile* m_container;
    QFile m_file;
    qint64 m_contentOffset;
    qint64 m_contentSize;
};
