// A library that is adding a directory tree when the program is killed: whatever the
// moment, the next start finds a sound database in which every directory has its folder
// with all its songs, or no folder at all. The adding runs in a program of its own (library_add_helper), ended
// with SIGKILL; some runs stop it while a transaction holds rows it has not committed.
#include "library/database/DatabaseController.h"
#include "library/providers/DBDataProvider.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <memory>

namespace LibraryAddKillTest_cpp {

/** A tree of directories with a few small WAV files each, and one without files. */
class AddedTree
{
public:
    AddedTree()
        : m_folder(librarytest::makeLibraryFolder())
    {
        const QStringList dirs {QStringLiteral("tree"), QStringLiteral("tree/a"), QStringLiteral("tree/a/b"),
                                QStringLiteral("tree/c"), QStringLiteral("tree/d")};
        int count = 4;
        for (const QString& dir : dirs) {
            const QString path = QDir(m_folder->path()).filePath(dir);
            QDir().mkpath(path);
            for (int n = 0; n < count; ++n)
                EXPECT_TRUE(spidertest::writeWav(QDir(path).filePath(QStringLiteral("song%1.wav").arg(n)), 2000));
            m_files.insert(path, count);
            count += 2;
        }
        QDir().mkpath(QDir(m_folder->path()).filePath(QStringLiteral("tree/empty/deeper")));
    }

    QString root() const { return QDir(m_folder->path()).filePath(QStringLiteral("tree")); }
    /** Each directory with files and its number of files. */
    const QMap<QString, int>& files() const { return m_files; }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QMap<QString, int> m_files;
};

/** Runs the helper until it wrote line (or ended); false when it did neither in time. */
bool runUntil(QProcess& helper, const QByteArray& line)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        while (helper.canReadLine()) {
            if (helper.readLine().trimmed() == line)
                return true;
        }
        if (helper.state() == QProcess::NotRunning)
            return false;
        helper.waitForReadyRead(100);
    }
    return false;
}

struct Check
{
    QString integrity;
    /** Directory -> songs found in its database folder (-1: no folder). */
    QMap<QString, int> songs;
};

/** What the next start finds in the database. */
Check openAfterwards(const QString& databaseFolder, const QMap<QString, int>& files)
{
    Check check;
    DatabaseController database;
    EXPECT_TRUE(database.setDatabasePath(databaseFolder));
    {
        QSqlQuery query(QSqlDatabase::database());
        if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
            check.integrity = query.value(0).toString();
    }
    DBDataProvider provider(database);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const FolderPtr folder = provider.folder(QLatin1String(DB_DATA_PROVIDER_TYPE) + it.key());
        if (!folder) {
            check.songs.insert(it.key(), -1);
            continue;
        }
        EXPECT_TRUE(provider.cd(folder));
        check.songs.insert(it.key(), provider.songsCount());
    }
    return check;
}

enum class KillAt
{
    Hold,
    Started,
    FirstFolder,
    Never
};

struct KillCase
{
    const char* name;
    KillAt at;
    int rows;
};

class LibraryAddKillTest : public ::testing::TestWithParam<KillCase>
{};

TEST_P(LibraryAddKillTest, TheNextStartFindsEachDirectoryWholeOrAbsent)
{
    const KillCase& c = GetParam();
    AddedTree tree;
    const auto databaseFolder = librarytest::makeLibraryFolder();

    QProcess helper;
    QStringList args {databaseFolder->path(), tree.root()};
    if (c.at == KillAt::Hold)
        args << QString::number(c.rows);
    helper.start(QStringLiteral(ZORVANE_LIBRARY_ADD_HELPER), args);
    ASSERT_TRUE(helper.waitForStarted());
    switch (c.at) {
    case KillAt::Hold: ASSERT_TRUE(runUntil(helper, "HOLD")) << "the helper ran out of rows before " << c.rows; break;
    case KillAt::Started: ASSERT_TRUE(runUntil(helper, "START")); break;
    case KillAt::FirstFolder: ASSERT_TRUE(runUntil(helper, "FOLDER")); break;
    case KillAt::Never: ASSERT_TRUE(runUntil(helper, "DONE")); break;
    }
    if (c.at != KillAt::Never)
        helper.kill(); // SIGKILL
    ASSERT_TRUE(helper.waitForFinished(60000));

    const Check check = openAfterwards(databaseFolder->path(), tree.files());
    EXPECT_EQ(check.integrity, QStringLiteral("ok"));
    for (auto it = tree.files().cbegin(); it != tree.files().cend(); ++it) {
        const int found = check.songs.value(it.key());
        if (c.at == KillAt::Never)
            EXPECT_EQ(found, it.value()) << qPrintable(it.key());
        else // A folder is never there without its songs: it would stand empty, and nothing would resume it.
            EXPECT_TRUE(found == -1 || found == it.value()) << qPrintable(it.key()) << ": " << found;
    }
    if (c.at != KillAt::Hold)
        return;

    // Killed once more, the same library is completed by the next run.
    QProcess again;
    again.start(QStringLiteral(ZORVANE_LIBRARY_ADD_HELPER), {databaseFolder->path(), tree.root()});
    ASSERT_TRUE(runUntil(again, "DONE"));
    ASSERT_TRUE(again.waitForFinished(60000));
    const Check completed = openAfterwards(databaseFolder->path(), tree.files());
    EXPECT_EQ(completed.integrity, QStringLiteral("ok"));
    for (auto it = tree.files().cbegin(); it != tree.files().cend(); ++it)
        EXPECT_EQ(completed.songs.value(it.key()), it.value()) << qPrintable(it.key());
}

// Rows, in order: a folder, then per song its row and its two placements (folder and root).
INSTANTIATE_TEST_SUITE_P(KillPoints, LibraryAddKillTest,
                         ::testing::Values(KillCase {"FirstFolderRowUncommitted", KillAt::Hold, 1},
                                           KillCase {"InTheFirstDirectorysSongs", KillAt::Hold, 6},
                                           KillCase {"InTheSecondDirectorysSongs", KillAt::Hold, 20},
                                           KillCase {"DeepInTheTree", KillAt::Hold, 60},
                                           KillCase {"AsItStarts", KillAt::Started, 0},
                                           KillCase {"AtTheFirstFolder", KillAt::FirstFolder, 0},
                                           KillCase {"NotKilled", KillAt::Never, 0}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return info.param.name; });

} // namespace LibraryAddKillTest_cpp
