// The file-system state watches: background searches for sub-folders on real
// folders, volume changes passed on as "/FileSystem/" paths, and the music folder
// preference followed through a real property.
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/items/Folder.h"
#include "library/watch/FSStateWatch.h"
#include "library/watch/MusicStateWatch.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace StateWatchesTest_cpp {

/** The reports of one watch, as a receiver on the GUI thread gets them. */
class Reports : public QObject
{
public:
    struct Report
    {
        int status;
        QString path;
        // Taken inside the slot, so it tells on which thread the report arrived, not where the
        // search ran.
        bool onGuiThread;
    };

    explicit Reports(DataProviderStateWatch* watch)
    {
        // Passing this as the context ties the call to the thread this object lives on, so a
        // signal from a worker is queued and not run there. It also ends the connection when this
        // object is destroyed.
        connect(watch, &DataProviderStateWatch::dataUpdated, this, [this](DeviceMonitor::eStatus status, QString path) {
            all.push_back({int(status), path, QThread::currentThread() == qApp->thread()});
        });
    }

    std::vector<Report> all;
};

// Returns nothing because ASSERT_TRUE needs a void function. A failure here ends only this helper,
// not the test that called it.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(FSStateWatchTest, ASearchFindsOnlyVisibleSubFoldersAndReportsThemOnTheGuiThread)
{
    const auto dir = librarytest::makeLibraryFolder();
    struct Case
    {
        const char* name;
        std::vector<const char*> folders;
        std::vector<const char*> files;
        bool hasChildren;
    };
    // Only a visible sub-folder counts: files, hidden files and a lone hidden folder leave the
    // flag false. The "nested" case has two levels and a hidden folder, yet it still expects a
    // single report, for the folder searched.
    const Case cases[] = {
        {"empty", {}, {}, false},
        {"files", {}, {"a.mp3", "b.wav", ".hidden.mp3"}, false},
        {"hidden", {".cache"}, {"a.mp3"}, false},
        {"one", {"Sets"}, {"a.mp3"}, true},
        {"nested", {"Sets", "Sets/2024", ".git"}, {}, true},
    };
    FSStateWatch watch;
    Reports reports(&watch);
    std::vector<FolderPtr> folders;
    for (const Case& c : cases) {
        const QString local = dir->path() + "/" + c.name;
        ASSERT_TRUE(QDir().mkpath(local));
        for (const char* sub : c.folders)
            ASSERT_TRUE(QDir().mkpath(local + "/" + sub));
        for (const char* file : c.files)
            touch(local + "/" + file);
        // The local path is absolute, so the folder path has two slashes in a row after
        // "/FileSystem". The reports are compared with this same form.
        FolderPtr folder(new Folder("/FileSystem/" + local));
        // A stale flag must be cleared by a search that finds nothing.
        folder->setHasChildren(!c.hasChildren);
        folders.push_back(folder);
        watch.searchChildren(folder);
    }
    // A folder that cannot be read, and no folder at all.
    FolderPtr missing(new Folder("/FileSystem/" + dir->path() + "/missing"));
    // Set beforehand, so that the check below proves that a failed search clears the flag as well.
    missing->setHasChildren(true);
    watch.searchChildren(missing);
    watch.searchChildren(FolderPtr());

    // The searches run in the background, so neither the flags nor the reports can be checked
    // until all have ended.
    ASSERT_TRUE(watch.waitForSearches(10000));
    // Reports from the workers wait in this thread's event queue. Without this call the list would
    // still be empty when it is compared.
    QCoreApplication::sendPostedEvents();
    std::vector<QString> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(folders[i]->hasChildren(), cases[i].hasChildren) << cases[i].name;
        if (cases[i].hasChildren)
            expected.push_back(folders[i]->path());
    }
    EXPECT_FALSE(missing->hasChildren());
    // The exact number also shows that the missing folder, the null one and the searches without a
    // find reported nothing.
    ASSERT_EQ(reports.all.size(), expected.size());
    std::vector<QString> got;
    for (const Reports::Report& report : reports.all) {
        EXPECT_EQ(report.status, int(DeviceMonitor::ChildrenFound));
        EXPECT_TRUE(report.onGuiThread) << qPrintable(report.path);
        got.push_back(report.path);
    }
    // Background searches may end in any order, so both lists are sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST(FSStateWatchTest, VolumeChangesBecomeFileSystemPaths)
{
    FSStateWatch watch;
    Reports reports(&watch);
    struct Case
    {
        int status;
        const char* mountPoint;
        const char* path; // null: no report
    };
    // Statuses 0 and -1 are dropped, while 1 and 2 are passed on unchanged. The mount point
    // follows "/FileSystem/" with its own leading slash, hence the double slash in the expected
    // paths.
    const Case cases[] = {
        {0, "/Volumes/Backup", nullptr},
        {-1, "/Volumes/Backup", nullptr},
        {1, "/Volumes/Backup", "/FileSystem//Volumes/Backup"},
        {2, "/media/me/Backup", "/FileSystem//media/me/Backup"},
    };
    for (const Case& c : cases) {
        reports.all.clear();
        // The call comes from the thread the receiver lives on, so the report is delivered before
        // it returns and no events need to be processed.
        watch.refreshFS(c.status, QString::fromUtf8(c.mountPoint));
        if (c.path == nullptr) {
            EXPECT_TRUE(reports.all.empty()) << c.status;
            continue;
        }
        ASSERT_EQ(reports.all.size(), 1u) << c.status;
        EXPECT_EQ(reports.all[0].status, c.status);
        EXPECT_EQ(reports.all[0].path, QString::fromUtf8(c.path));
    }
    reports.all.clear();
    watch.onFoundChilden(QStringLiteral("/FileSystem//Volumes/Backup"));
    ASSERT_EQ(reports.all.size(), 1u);
    EXPECT_EQ(reports.all[0].status, int(DeviceMonitor::ChildrenFound));
}

class MusicStateWatchTest : public ::testing::Test
{
protected:
    // Changes the preference in the state map only. The watch is never called from here, so it can
    // learn of the change only by observing the property.
    void setMusicPath(const std::string& text)
    {
        map->getProperty("/Engine/Locations/MusicPath")
            ->replace(StringTranslator::createInitialState(text, false), true);
    }

    // A fixture member, so it outlives the watches that the test bodies attach to it.
    zem::refptr<StateMap> map = new StateMap(new TranslatorFactory, nullptr, true);
};

TEST_F(MusicStateWatchTest, FollowsNonEmptyMusicFolders)
{
    // Held by pointer so that the test can destroy it while the property and the receiver still
    // exist.
    auto watch = std::make_unique<MusicStateWatch>();
    EXPECT_EQ(watch->musicPath(), QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    Reports reports(watch.get());
    // Attaching to no map has to be harmless and must not prevent a later attach to a real one.
    watch->attachProperties(nullptr);
    watch->attachProperties(map.get());
    EXPECT_TRUE(reports.all.empty()); // nothing set yet

    struct Step
    {
        const char* text;
        const char* reported; // null: no report
        const char* musicPath;
    };
    // An empty text is ignored: it brings no report and leaves the folder as it was. That is the
    // standard location in the first step and the last folder set, "/home/me/Tunes", in the third.
    const Step steps[] = {
        {"", nullptr, nullptr},
        {"/home/me/Tunes", "/Music//home/me/Tunes", "/home/me/Tunes"},
        {"", nullptr, "/home/me/Tunes"},
        {"/home/me/Sets", "/Music//home/me/Sets", "/home/me/Sets"},
    };
    // Read before the first step, because musicPath() no longer gives the standard location once a
    // folder has been set.
    const QString standard = watch->musicPath();
    for (const Step& step : steps) {
        reports.all.clear();
        setMusicPath(step.text);
        if (step.reported == nullptr) {
            EXPECT_TRUE(reports.all.empty()) << step.text;
        } else {
            ASSERT_EQ(reports.all.size(), 1u) << step.text;
            EXPECT_EQ(reports.all[0].status, int(DeviceMonitor::LocationChanged));
            EXPECT_EQ(reports.all[0].path, QString::fromUtf8(step.reported));
        }
        EXPECT_EQ(watch->musicPath(), step.musicPath ? QString::fromUtf8(step.musicPath) : standard) << step.text;
    }

    // Gone, the watch no longer observes: later changes reach nobody.
    watch.reset();
    setMusicPath("/home/me/After");
}

TEST_F(MusicStateWatchTest, AFolderAlreadySetIsReportedWhileAttaching)
{
    // Set before there is a watch, so no change follows that could bring the value. The attaching
    // itself has to read it, and the receiver must be connected by then.
    setMusicPath("/home/me/Tunes");
    MusicStateWatch watch;
    Reports reports(&watch);
    watch.attachProperties(map.get());
    ASSERT_EQ(reports.all.size(), 1u);
    EXPECT_EQ(reports.all[0].status, int(DeviceMonitor::LocationChanged));
    EXPECT_EQ(reports.all[0].path, QStringLiteral("/Music//home/me/Tunes"));
    EXPECT_EQ(watch.musicPath(), QStringLiteral("/home/me/Tunes"));

    // Attaching again observes once: one change, one report.
    watch.attachProperties(map.get());
    // Drops whatever the second attach may have reported, so that only the change below is
    // counted. An observer registered twice would give two reports for it.
    reports.all.clear();
    setMusicPath("/home/me/Sets");
    EXPECT_EQ(reports.all.size(), 1u);
}

TEST_F(MusicStateWatchTest, SearchesOfTheMusicFolderWorkAsOnTheFileSystemWatch)
{
    const auto dir = librarytest::makeLibraryFolder();
    ASSERT_TRUE(QDir().mkpath(dir->path() + "/House"));
    MusicStateWatch watch;
    Reports reports(&watch);
    // Carries the "/Music/" prefix in place of "/FileSystem/"; the search has to find the same
    // local folder behind it.
    FolderPtr root(new Folder("/Music/" + dir->path()));
    watch.searchChildren(root);
    // Runs the event loop until the queued report arrives. The flag is read only after that, when
    // the search is known to have found something.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !reports.all.empty(); }));
    EXPECT_TRUE(root->hasChildren());
    EXPECT_EQ(reports.all[0].path, root->path());
    EXPECT_TRUE(reports.all[0].onGuiThread);
}

} // namespace StateWatchesTest_cpp
