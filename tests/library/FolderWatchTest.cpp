// Sub-folders made on disk while the program runs: the music provider's watch reports the
// folder they appear in, so the views that loaded it list it again.
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/providers/MusicDataProvider.h"
#include "library/watch/MusicStateWatch.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace FolderWatchTest_cpp {

struct Report
{
    int status;
    QString path;
};

/** The reports of one watch, as the browser's model gets them on the GUI thread. */
class Reports : public QObject
{
public:
    explicit Reports(DataProviderStateWatch* watch)
    {
        connect(watch, &DataProviderStateWatch::dataUpdated, this, [this](DeviceMonitor::eStatus status, QString path) {
            all.push_back({int(status), path});
        });
    }

    /** The status-4 reports for path so far. */
    int childReportsFor(const QString& path) const
    {
        int count = 0;
        for (const Report& report : all)
            count += report.status == int(DeviceMonitor::ChildrenFound) && report.path == path;
        return count;
    }

    std::vector<Report> all;
};

class FolderWatchTest : public ::testing::Test
{
protected:
    FolderWatchTest()
    {
        music = library.folder->path() + "/Music";
        EXPECT_TRUE(QDir().mkpath(music + "/House"));
        map->getProperty("/Engine/Locations/MusicPath")
            ->replace(StringTranslator::createInitialState(music.toStdString(), false), true);
        watch->attachProperties(map.get());
    }

    /** Lets the watch take every queued registration and search before the disk changes. */
    void settle()
    {
        ASSERT_TRUE(watch->waitForSearches(10000));
        QCoreApplication::processEvents();
    }

    librarytest::LibraryDatabaseRig library;
    QString music;
    zem::refptr<StateMap> map = new StateMap(new TranslatorFactory, nullptr, true);
    QSharedPointer<MusicStateWatch> watch {new MusicStateWatch()};
};

TEST_F(FolderWatchTest, AFolderMadeInTheMusicFolderIsReportedForTheMusicRoot)
{
    MusicDataProvider provider({"*.mp3", "*.wav"}, watch, *library.controller);
    Reports reports(watch.data());
    const QString root = "/Music/" + music;
    ASSERT_EQ(provider.rootFolder()->path(), root);
    settle();
    reports.all.clear(); // the search of the root's sub-folders

    // A file alone changes no folder list; the folder made after it does.
    QFile file(music + "/a.mp3");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir().mkdir(music + "/Techno"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return reports.childReportsFor(root) > 0; }));
    EXPECT_EQ(reports.childReportsFor(root), 1);

    // Listed again, the root has the new folder.
    QVector<FolderPtr> folders;
    ASSERT_TRUE(provider.cd(provider.rootFolder()));
    ASSERT_TRUE(provider.folders(folders));
    QStringList paths;
    for (const FolderPtr& folder : folders)
        paths << folder->path();
    paths.sort();
    EXPECT_EQ(paths, (QStringList {root + "/House", root + "/Techno"}));
}

TEST_F(FolderWatchTest, ListedFoldersReportTheirNewSubFoldersAndTheOldMusicFolderIsForgotten)
{
    MusicDataProvider provider({"*.mp3"}, watch, *library.controller);
    Reports reports(watch.data());
    const QString house = "/Music/" + music + "/House";
    QVector<FolderPtr> folders;
    ASSERT_TRUE(provider.cd(provider.folder(house)));
    ASSERT_TRUE(provider.folders(folders));
    EXPECT_TRUE(folders.isEmpty());
    settle();
    reports.all.clear();

    ASSERT_TRUE(QDir().mkdir(music + "/House/Deep"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return reports.childReportsFor(house) == 1; }));

    // Another music folder: what was followed in the old one is no longer shown, nor reported.
    const QString other = library.folder->path() + "/Other";
    ASSERT_TRUE(QDir().mkpath(other));
    map->getProperty("/Engine/Locations/MusicPath")
        ->replace(StringTranslator::createInitialState(other.toStdString(), false), true);
    settle();
    ASSERT_TRUE(QDir().mkdir(music + "/House/Dub"));
    ASSERT_TRUE(QDir().mkdir(other + "/Disco"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return reports.childReportsFor("/Music/" + other) == 1; }));
    EXPECT_EQ(reports.childReportsFor(house), 1);
}

} // namespace FolderWatchTest_cpp
