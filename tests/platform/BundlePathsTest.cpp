/*
 * Checks that the bundle folders follow from the running executable's folder, and that asking for
 * the user data root creates the folder XDG_DATA_HOME names.
 */
#include "platform/cocoa/BundlePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace BundlePathsTest_cpp {

TEST(BundlePaths, LayoutFollowsTheExecutable)
{
    const QString bin = zem::platform::executableFolder();
    EXPECT_EQ(bin, QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath());
    EXPECT_EQ(zem::platform::bundlePath(), QDir::cleanPath(bin + "/.."));
    EXPECT_EQ(zem::platform::contentPath(), zem::platform::bundlePath());
    EXPECT_EQ(zem::platform::resourcePath(), zem::platform::bundlePath() + "/share/zorvane");
}

TEST(BundlePaths, UserDataRootIsCreatedWhenMissing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const QString root = home.path() + "/fresh/share";
    qputenv("XDG_DATA_HOME", root.toLocal8Bit());
    EXPECT_EQ(zem::platform::userDataRoot(), root);
    EXPECT_TRUE(QDir(root).exists());
    // An unset variable and an empty one both read as an empty QByteArray, so either ends up unset
    // here and later tests in the process don't see the temporary path.
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

} // namespace BundlePathsTest_cpp
