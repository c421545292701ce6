// Main for the SVG tests: text layout and fonts need a GUI application (the
// offscreen platform is enough, since everything is drawn into QImages).
#include "tests/common/TestSelection.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!testsupport::selectTestsOfFile(argc, argv))
        return 1;
    return RUN_ALL_TESTS();
}
