#pragma once
// Folder trees on disk for the tests of what walks and lists directories: a fresh folder
// under ZORVANE_TEST_TMP with sub-folders and empty files made by relative path.
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace librarytest {

class FolderTree
{
public:
    FolderTree()
        : m_folder(makeLibraryFolder())
    {
    }

    /** The tree's root, absolute, without trailing '/'. */
    QString root() const { return m_folder->path(); }
    /** The absolute path of a relative one ("" is the root). */
    QString path(const QString& relative) const
    {
        return relative.isEmpty() ? root() : root() + QLatin1Char('/') + relative;
    }

    /** Makes the folder of a relative path and every folder above it. */
    QString dir(const QString& relative)
    {
        EXPECT_TRUE(QDir().mkpath(path(relative))) << qPrintable(relative);
        return path(relative);
    }
    /** Makes an empty file (and its folders). */
    QString file(const QString& relative)
    {
        const QString absolute = path(relative);
        QDir().mkpath(QFileInfo(absolute).absolutePath());
        QFile made(absolute);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly)) << qPrintable(absolute);
        return absolute;
    }
    /** Makes the files of every relative path. */
    void files(const QStringList& relatives)
    {
        for (const QString& relative : relatives)
            file(relative);
    }
    /** Makes count files "<folder>/<stem><n>.<suffix>", n from 1; returns their paths in that order. */
    QStringList numbered(const QString& folder, int count, const QString& stem, const QString& suffix)
    {
        QStringList made;
        for (int n = 1; n <= count; ++n)
            made.append(file(QStringLiteral("%1/%2%3.%4").arg(folder, stem).arg(n).arg(suffix)));
        return made;
    }
    /** Makes a symbolic link at a relative path to target. */
    void link(const QString& target, const QString& relative)
    {
        EXPECT_TRUE(QFile::link(target, path(relative))) << qPrintable(relative);
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace librarytest
