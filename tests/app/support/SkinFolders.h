#pragma once
// Tests that write into a skin (schemes, dialogs) work on a copy of a fixture skin.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace apptest {

/** Copies the folder from, with its sub-folders, into to (created when missing). */
inline void copySkinFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            copySkinFolder(entry.filePath(), target);
        else
            QFile::copy(entry.filePath(), target);
    }
}

} // namespace apptest
