// Starting where the program cannot keep its settings: the user's data folder read-only with
// its "State" folder missing, or a file where that folder belongs. The whole program in the
// test's process: it says why in a box, builds nothing else and ends when the box is closed,
// instead of aborting without a word.
#include "app/PellorApp.h"
#include "tests/app/support/InProcessProgram.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace StartWithoutDataFolderTest_cpp {

QString userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Brixel/Zorvane");
}

/** The visible box that says why the program did not start; null when there is none. */
QMessageBox* startFailureBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            if (box->isVisible() && box->objectName() == QLatin1String("StartFailure"))
                return box;
    return nullptr;
}

struct StartCase
{
    const char* name;
    /** Lays the user's folder out; false when this process cannot be kept from writing there (root). */
    std::function<bool(const QString& user)> layOut;
};

class StartWithoutDataFolder : public ::testing::TestWithParam<StartCase>
{
protected:
    void TearDown() override
    {
        QFile(userFolder()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(userFolder()).removeRecursively();
    }
};

TEST_P(StartWithoutDataFolder, SaysWhyInABoxAndEndsWhenItIsClosed)
{
    const QString user = userFolder();
    QDir(user).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(user));
    if (!GetParam().layOut(user))
        GTEST_SKIP() << "this process writes to read-only folders (root)";

    auto* app = new PellorApp;
    EXPECT_FALSE(app->initialize());
    EXPECT_EQ(app->host(), nullptr);
    EXPECT_EQ(app->gui(), nullptr);
    QMessageBox* box = startFailureBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QDir::toNativeSeparators(user + QStringLiteral("/State"))))
        << box->text().toStdString();

    box->done(QMessageBox::Ok);
    // The program's loop ends with code 1 once the box is closed (the timer only keeps a broken
    // program from holding the test for ever).
    QEventLoop loop;
    QTimer::singleShot(120000, &loop, [&] { loop.exit(-2); });
    EXPECT_EQ(loop.exec(), 1);
    EXPECT_EQ(startFailureBox(), nullptr);
    delete app;
}

INSTANTIATE_TEST_SUITE_P(StartWithoutDataFolder, StartWithoutDataFolder,
                         ::testing::Values(StartCase {"AFileWhereTheStateFolderBelongs",
                                                      [](const QString& user) {
                                                          QFile blocker(user + QStringLiteral("/State"));
                                                          return blocker.open(QIODevice::WriteOnly);
                                                      }},
                                           StartCase {"AReadOnlyFolderWithoutState",
                                                      [](const QString& user) {
                                                          QFile(user).setPermissions(QFile::ReadOwner
                                                                                     | QFile::ExeOwner);
                                                          // Root writes to read-only folders all the same.
                                                          if (QDir().mkdir(user + QStringLiteral("/probe"))) {
                                                              QDir().rmdir(user + QStringLiteral("/probe"));
                                                              return false;
                                                          }
                                                          return true;
                                                      }}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

} // namespace StartWithoutDataFolderTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "tests/app/fixtures/TestSkin");
}
