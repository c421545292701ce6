#pragma once
// The program's way of adding, as the library benchmarks time it.
#include "library/database/DatabaseController.h"
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"

#include <QEventLoop>
#include <QSharedPointer>
#include <QStringList>

namespace benchsupport {

/** A spider adds the tree to "/Database/" of the library in databaseFolder; true when it then holds expected songs. */
inline bool spiderAdd(const QString& databaseFolder, const QString& tree, int expected)
{
    DatabaseController database;
    if (!database.setDatabasePath(databaseFolder))
        return false;
    QSharedPointer<IDataProvider> provider(new DBDataProvider(database));
    const FolderPtr root = provider->rootFolder();
    const QStringList filters {QStringLiteral("*.wav"), QStringLiteral("*.mp3"), QStringLiteral("*.flac")};
    QEventLoop loop;
    {
        DataSpider spider(nullptr, filters, database);
        QObject::connect(&spider, &DataSpider::finishedQueue, &loop, &QEventLoop::quit);
        spider.startThread(5);
        spider.addFolder(provider, root, tree, true);
        loop.exec();
    }
    return provider->cd(root) && provider->songsCount() == expected;
}

} // namespace benchsupport
