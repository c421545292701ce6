#pragma once
// The main of a test program that needs a GUI application: the offscreen platform unless
// the run chose one (the .xvfb runs do), the software scene graph so that Qt Quick draws
// without a GPU, and the rest as the default main does.
#include "tests/common/HeldTestLog.h"
#include "tests/common/TestSelection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace testsupport {

/** What application object a GUI test program needs. */
enum class GuiApplication
{
    /** Qt Gui and Qt Quick. */
    Gui,
    /** Also widgets (dialogs, widget windows). */
    Widgets
};

/** Runs the program's tests; beforeTests runs once the application exists. */
inline int runGuiTests(int argc, char** argv, GuiApplication kind, const std::function<void()>& beforeTests = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    std::unique_ptr<QGuiApplication> app;
    if (kind == GuiApplication::Widgets)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);
    QCoreApplication::setOrganizationName("Brixel");
    QCoreApplication::setApplicationName("ZorvaneTests");
    if (beforeTests)
        beforeTests();
    ::testing::InitGoogleTest(&argc, argv);
    if (!selectTestsOfFile(argc, argv))
        return 1;
    holdLogUntilFailure();
    return RUN_ALL_TESTS();
}

} // namespace testsupport
