// Default main for test programs: a Qt application object exists for the whole run,
// since many classes look for the thread that owns it. A test that needs a GUI
// application defines its own main and gets a program of its own.
#include "tests/common/HeldTestLog.h"
#include "tests/common/TestSelection.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Brixel");
    QCoreApplication::setApplicationName("ZorvaneTests");
    ::testing::InitGoogleTest(&argc, argv);
    if (!testsupport::selectTestsOfFile(argc, argv))
        return 1;
    testsupport::holdLogUntilFailure();
    return RUN_ALL_TESTS();
}
