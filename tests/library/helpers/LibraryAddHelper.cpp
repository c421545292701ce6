// A program that adds one directory tree to the "/Database/" root of a library, as the
// browser's spider does, for tests that end it with SIGKILL part way through.
//
//   library_add_helper <database folder> <directory> [hold after n row changes]
//
// Writes "START" once the spider runs, "FOLDER" for every database folder stored (with its
// songs) and "DONE" when the queue is empty, each on its own line. With a count, the n-th row the database
// inserts, updates or deletes makes it write "HOLD" and stop there for good, inside the
// transaction that holds the row, uncommitted, until it is killed.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"
#include "library/LibraryMetaTypes.h"
#include "library/database/DatabaseController.h"
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<long> g_rowsLeft {0};

void countRow(void*, int, const char*, const char*, sqlite3_int64)
{
    if (g_rowsLeft.load() <= 0 || --g_rowsLeft > 0)
        return;
    std::fputs("HOLD\n", stdout);
    std::fflush(stdout);
    for (;;)
        pause();
}

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: library_add_helper <database folder> <directory> [hold after n rows]\n", stderr);
        return 2;
    }
    registerLibraryMetaTypes();
    Pellor::Singleton<FModImp>::create();
    Pellor::Singleton<PeakFileManagerImp>::create();

    int result = 1;
    {
        DatabaseController database;
        if (!database.setDatabasePath(args[1]))
            return 1;
        QSharedPointer<IDataProvider> provider(new DBDataProvider(database));
        const FolderPtr root = provider->rootFolder();
        // Counted from here: the rows of the adding, not those of the library's own root.
        if (args.size() > 3) {
            g_rowsLeft = args[3].toLong();
            const QVariant handle = QSqlDatabase::database().driver()->handle();
            if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
                return 1;
            sqlite3_update_hook(*static_cast<sqlite3* const*>(handle.data()), &countRow, nullptr);
        }

        const QStringList filters {QStringLiteral("*.wav"), QStringLiteral("*.mp3"), QStringLiteral("*.flac")};
        DataSpider spider(nullptr, filters, database);
        // Said on the spider's thread, at once: the test kills the program on what it reads.
        QObject::connect(
            &spider, &DataSpider::updateFoldersTree, &spider, [](FolderPtr) { say("FOLDER"); }, Qt::DirectConnection);
        QObject::connect(
            &spider, &DataSpider::finishedQueue, &spider,
            [&app] {
                say("DONE");
                QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        spider.startThread(5);
        say("START");
        spider.addFolder(provider, root, args[2], true);
        result = app.exec();
    }
    Pellor::Singleton<PeakFileManagerImp>::destroy();
    Pellor::Singleton<FModImp>::destroy();
    return result;
}
