#pragma once
// Mount tables written by tests, in the format of /proc/self/mountinfo.
#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace mounttest {

/** One mount-table line; blanks in the mount point are escaped as the kernel does. */
inline QByteArray mountLine(int id, const QString& mountPoint, const char* fileSystem, const char* source)
{
    QByteArray point = mountPoint.toUtf8();
    point.replace(" ", "\\040");
    return QByteArray::number(id) + " 1 8:" + QByteArray::number(id) + " / " + point
        + " rw,nosuid shared:" + QByteArray::number(id) + " - " + fileSystem + " " + source + " rw\n";
}

/** Replaces the file whole, as the kernel's table changes: a reader never sees half of it. */
inline bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace mounttest
