// What the library does when the window quits: the session playlist left empty goes before
// the quit's message is made, and a commit the disk refuses (a full disk) is named in that
// message instead of only in the log.
#include "app/QuitSaveChecks.h"
#include "tests/browser/support/ControllerRig.h"
#include "tests/common/FileSizeLimit.h"

#include <QDir>

#include <gtest/gtest.h>

namespace BrowserQuitTest_cpp {

using browsertest::ControllerRig;

/** The session playlists the library holds. */
QStringList sessionPlaylists(ControllerRig& rig)
{
    return rig.subFolders(QStringLiteral("/PlayLists/")).filter(QStringLiteral("Session Playlist"));
}

TEST(BrowserQuit, AQuitThatSavesNamesNothingAndTheEmptySessionPlaylistGoes)
{
    ControllerRig rig;
    rig.build();
    ASSERT_EQ(sessionPlaylists(rig).size(), 1);
    EXPECT_TRUE(Pellor::runQuitSaveChecks().isEmpty());
    EXPECT_TRUE(sessionPlaylists(rig).isEmpty());
}

TEST(BrowserQuit, ALastCommitTheDiskRefusesIsNamedInTheQuitMessage)
{
    ControllerRig rig;
    rig.build();
    ASSERT_EQ(sessionPlaylists(rig).size(), 1);
    QStringList notSaved;
    {
        testsupport::FileSizeLimit full(16); // a full disk
        ASSERT_TRUE(full.active());
        notSaved = Pellor::runQuitSaveChecks();
    }
    ASSERT_EQ(notSaved.size(), 1) << notSaved.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notSaved.first().contains(QLatin1String("music library")));
    const QString file = QDir::toNativeSeparators(rig.disk.path(QStringLiteral("Library/Pellor.db")));
    EXPECT_TRUE(notSaved.first().contains(file)) << notSaved.first().toStdString();
    // Nothing was lost on the way: the playlist is still there, as it was before the quit.
    EXPECT_EQ(sessionPlaylists(rig).size(), 1);
}

TEST(BrowserQuit, ABrowserThatIsGoneIsNotAsked)
{
    {
        ControllerRig rig;
        rig.build();
    }
    EXPECT_TRUE(Pellor::runQuitSaveChecks().isEmpty());
}

} // namespace BrowserQuitTest_cpp
