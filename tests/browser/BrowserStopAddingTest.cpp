// A folder dropped on the database root goes in through the adding spider, and "Stop adding to DB"
// is in both menus, enabled while the folder is being added and only then.
#include "library/database/DatabaseController.h"
#include "tests/browser/support/ControllerRig.h"

#include <QMimeData>
#include <QUrl>

namespace BrowserStopAddingTest_cpp {

using browsertest::ControllerRig;

bool addingShown(ControllerRig& rig)
{
    auto* visible = dynamic_cast<TwoStateTranslator*>(
        rig.map->getProperty("/Engine/Browser/BrowserAddingProgressVisible")->translator());
    return visible && visible->state();
}

/** Whether "Stop adding to DB" is enabled in the location menu and the file-list menu as built now. */
std::pair<bool, bool> stopAddingEnabled(ControllerRig& rig)
{
    QAction* stop = rig.browser->action("Stop adding to DB");
    MediaItem location(FolderPtr(new Folder("/Database/")), SongPtr(), rig.browser->selectDataProvider("/Database/"));
    rig.browser->createPopupMenu(&location);
    EXPECT_TRUE(rig.browser->contextMenu()->actions().contains(stop));
    const bool inLocationMenu = stop->isEnabled();
    MediaItem song(FolderPtr(), SongPtr(new Song("/FileSystem/", "/music/a.wav")),
                   rig.browser->selectDataProvider("/FileSystem/"));
    rig.browser->createAudioDataPopupMenu(&song);
    EXPECT_TRUE(rig.browser->contextMenu()->actions().contains(stop));
    return {inLocationMenu, stop->isEnabled()};
}

TEST(BrowserStopAdding, AFolderDroppedOnTheDatabaseRootGoesInAndStopAddingIsEnabledOnlyMeanwhile)
{
    ControllerRig rig;
    rig.build();
    EXPECT_EQ(stopAddingEnabled(rig), std::make_pair(false, false)) << "nothing is being added at start";

    rig.disk.dir(QStringLiteral("Crate digging"));
    ASSERT_TRUE(spidertest::writeWav(rig.disk.path(QStringLiteral("Crate digging/one.wav")), 1000));
    {
        // Holding the library keeps the adding spider inside the folder it started on.
        const QSharedPointer<DatabaseEngine> held = rig.browser->database().transaction();
        QMimeData payload;
        payload.setUrls({QUrl::fromLocalFile(rig.disk.path(QStringLiteral("Crate digging")))});
        ASSERT_TRUE(rig.model()->dropMimeData(&payload, Qt::CopyAction, -1, -1, rig.model()->index("/Database/")));
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return addingShown(rig); }));
        EXPECT_EQ(stopAddingEnabled(rig), std::make_pair(true, true));
    }
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !addingShown(rig); }));
    EXPECT_EQ(stopAddingEnabled(rig), std::make_pair(false, false)) << "the folder is in";
    EXPECT_EQ(rig.subFolders("/Database/"),
              QStringList {QStringLiteral("/Database/") + rig.disk.path(QStringLiteral("Crate digging"))});
}

} // namespace BrowserStopAddingTest_cpp
