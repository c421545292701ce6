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
#include <ostream>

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

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

/** Whether this process writes into folders it may not (root does). */
bool writesIntoReadOnlyFolders(const QString& folder)
{
    if (!QDir().mkdir(folder + QStringLiteral("/probe")))
        return false;
    QDir().rmdir(folder + QStringLiteral("/probe"));
    return true;
}

struct StartCase
{
    const char* name;
    /** Lays the user's folder out; false when this process cannot be kept from writing there (root). */
    std::function<bool(const QString& user)> layOut;
    /** The folder the program could not make, from the user's folder. */
    const char* notMade;
    /** The folder (or file) the box says is in the way, from the user's folder. */
    const char* inTheWay;
    /** What it says to do there. */
    const char* todo;
};

std::ostream& operator<<(std::ostream& out, const StartCase& c)
{
    return out << c.name;
}

class StartWithoutDataFolder : public ::testing::TestWithParam<StartCase>
{
protected:
    void TearDown() override
    {
        for (const QString& folder : {dataFolder(), userFolder()})
            QFile(folder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
    const QString notMade = QDir::cleanPath(user + QLatin1Char('/') + QLatin1String(GetParam().notMade));
    EXPECT_TRUE(box->text().contains(QDir::toNativeSeparators(notMade))) << box->text().toStdString();
    // It names what is in the way: a folder that is there and cannot be written, or a file.
    const QString inTheWay = QDir::cleanPath(user + QLatin1Char('/') + QLatin1String(GetParam().inTheWay));
    ASSERT_TRUE(QFileInfo::exists(inTheWay)) << "the box should name " << inTheWay.toStdString();
    EXPECT_TRUE(
        box->text().contains(QDir::toNativeSeparators(inTheWay) + QLatin1Char(' ') + QLatin1String(GetParam().todo)))
        << box->text().toStdString();

    box->done(QMessageBox::Ok);
    // The program's loop ends with code 1 once the box is closed (the timer only keeps a broken
    // program from holding the test for ever). The application's own loop, as the program
    // runs it: an exit leaves every later loop of the process at once, but not a new run of it.
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, [] { QCoreApplication::exit(-2); });
    patience.start(120000);
    EXPECT_EQ(QCoreApplication::exec(), 1);
    patience.stop();
    EXPECT_EQ(startFailureBox(), nullptr);
    delete app;
}

INSTANTIATE_TEST_SUITE_P(
    StartWithoutDataFolder, StartWithoutDataFolder,
    ::testing::Values(StartCase {"AFileWhereTheStateFolderBelongs",
                                 [](const QString& user) {
                                     QFile blocker(user + QStringLiteral("/State"));
                                     return blocker.open(QIODevice::WriteOnly);
                                 },
                                 "State", "State", "is a file"},
                      StartCase {"AReadOnlyFolderWithoutState",
                                 [](const QString& user) {
                                     QFile(user).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
                                     return !writesIntoReadOnlyFolders(user);
                                 },
                                 "State", ".", "can be written to"},
                      // The program's folders not made yet, in a data folder that cannot be
                      // written: the box names that folder, not the first one it could not make.
                      StartCase {"AReadOnlyDataFolderWithoutTheProgramsFolders",
                                 [](const QString&) {
                                     QDir(dataFolder() + QStringLiteral("/Brixel")).removeRecursively();
                                     QFile(dataFolder()).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
                                     return !writesIntoReadOnlyFolders(dataFolder());
                                 },
                                 ".", "../..", "can be written to"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

} // namespace StartWithoutDataFolderTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "tests/app/fixtures/TestSkin");
}
