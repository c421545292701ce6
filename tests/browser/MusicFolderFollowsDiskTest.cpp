// Folders made in the music folder while the browser runs appear under Music in the
// location tree, whether the music folder had sub-folders before or was empty.
#include "library/watch/FSStateWatch.h"
#include "tests/browser/support/ControllerRig.h"

#include <QDir>
#include <QTreeView>

namespace MusicFolderFollowsDiskTest_cpp {

using browsertest::ControllerRig;

/** The folder paths of the Music root's rows as the tree has them now. */
QStringList musicRows(ControllerRig& rig)
{
    const QModelIndex music = rig.model()->indexForProviderType(QStringLiteral("/Music/"));
    QStringList paths;
    for (int row = 0; row < rig.model()->rowCount(music); ++row) {
        MediaItem* node = rig.item(rig.model()->index(row, 0, music));
        paths << (node && node->folder() ? node->folder()->path() : QString());
    }
    paths.sort();
    return paths;
}

TEST(MusicFolderFollowsDisk, AFolderMadeWhileRunningAppearsUnderTheExpandedMusicRoot)
{
    struct Case
    {
        const char* name;
        QStringList before; // sub-folders of the music folder at start
    };
    const Case cases[] = {
        {"with sub-folders", {QStringLiteral("House")}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        ControllerRig rig;
        const QString music = rig.disk.path(QStringLiteral("Music"));
        for (const QString& name : c.before)
            ASSERT_TRUE(QDir().mkpath(music + "/" + name)) << c.name;
        rig.build();
        rig.browser->resize(800, 400);
        rig.browser->show();
        QTreeView* view = rig.browser->locationTreeView();
        const QPersistentModelIndex root = rig.model()->indexForProviderType(QStringLiteral("/Music/"));
        ASSERT_TRUE(root.isValid()) << c.name;
        const QString rootPath = QStringLiteral("/Music/") + music;
        ASSERT_EQ(rig.pathOf(root), rootPath) << c.name;

        QStringList expected;
        for (const QString& name : c.before)
            expected << rootPath + "/" + name;
        view->expand(root);
        auto* watch = dynamic_cast<FSStateWatch*>(rig.browser->selectDataProvider("/Music/")->stateWatch());
        ASSERT_TRUE(watch) << c.name;
        ASSERT_TRUE(testsupport::processEventsUntil([&] {
            MediaItem* node = rig.item(root);
            return node->fetched() && !node->fetching() && musicRows(rig) == expected && watch->isFollowing(rootPath);
        })) << c.name;

        ASSERT_TRUE(QDir().mkdir(music + "/Techno")) << c.name;
        expected << rootPath + "/Techno";
        expected.sort();
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return musicRows(rig) == expected; }))
            << c.name << ": " << qPrintable(musicRows(rig).join(", "));
        EXPECT_TRUE(view->isExpanded(root)) << c.name;
    }
}

} // namespace MusicFolderFollowsDiskTest_cpp
