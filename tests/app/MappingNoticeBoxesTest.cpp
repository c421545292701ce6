// A keyboard mapping found damaged at start-up, told to the user in the window: the
// controller layer keeps the notice until the script root's boxes are there, then shows
// it once as the skin's message box. ctest runs it offscreen.
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/keyboard/MappingNoticeBoxes.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyboardDevice.h"
#include "tests/app/support/ClientNodeRig.h"
#include "tests/app/support/SkinFolders.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace MappingNoticeBoxesTest_cpp {

/** A property of the QML root object a box shows. */
QVariant shown(DeclarativeDialog* dialog, const char* name)
{
    QQuickItem* item = dialog->view()->rootObject();
    return item != nullptr ? item->property(name) : QVariant();
}

/** A real engine root and a main window (not shown) whose skin has a message box. */
class DamagedMappingNotice : public ::testing::Test
{
protected:
    DamagedMappingNotice()
    {
        rig.start(rig.addOutput("Out", 2));
        rig.initEngine();
        apptest::copySkinFolder(qEnvironmentVariable("ZORVANE_SOURCE_DIR")
                                    + QStringLiteral("/tests/app/fixtures/DialogSkin"),
                                m_skins.path() + QStringLiteral("/Default"));
        qputenv("PELLOR_GUI_SKINS_DIRECTORY", m_skins.path().toUtf8());
        patchQml();
        gui = std::make_unique<PellorGUI>(nullptr, rig.map.get(), nullptr, nullptr);
        m_log.clear();
    }
    ~DamagedMappingNotice() override
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<DeclarativeMessageBox*>(window) != nullptr)
                delete window;
        }
        gui.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("PELLOR_GUI_SKINS_DIRECTORY");
    }
    void TearDown() override
    {
        const QStringList qml = m_log.messages().filter(
            QRegularExpression(QStringLiteral("\\.qml:\\d"), QRegularExpression::CaseInsensitiveOption));
        EXPECT_TRUE(qml.isEmpty()) << qPrintable(qml.join('\n'));
    }

    ControllerDeviceHandler* handler() const { return rig.client->engine()->controllerDeviceHandler(); }

    apptest::ClientNodeRig rig;
    QTemporaryDir m_skins;
    LogCapture m_log;
    std::unique_ptr<PellorGUI> gui;
};

TEST_F(DamagedMappingNotice, ADamagedKeyboardMappingIsSaidOnceInTheWindow)
{
    const QDir folder = handler()->userAssignmentFolder();
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const QString file = folder.filePath(QStringLiteral("KeyboardAssignments.xml"));
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("<PellorKeyboardAssignments><KeyAssignment Key=\"81\"");
    }
    // What the engine's start does with the user's keyboard file; the window is not up yet.
    handler()->_restoreKeyboardAssignmentsAtStart();
    EXPECT_FALSE(handler()->keyboardDevice()->getInputAssignmentList().isEmpty()) << "no factory keys";
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".broken")));
    EXPECT_TRUE(gui->scriptRoot()->messageBoxes().isEmpty());

    handler()->setNoticeBoxMaker(MappingNoticeBoxes::scriptRootBoxes(gui->scriptRoot()));
    ASSERT_EQ(gui->scriptRoot()->messageBoxes().size(), 1);
    QPointer<DeclarativeMessageBox> box =
        qobject_cast<DeclarativeMessageBox*>(gui->scriptRoot()->messageBoxes().first());
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(shown(box, "shownType").toString(), QStringLiteral("Warning"));
    const QString message = shown(box, "shownMessage").toString();
    EXPECT_TRUE(message.contains(QStringLiteral("factory keys"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("\"KeyboardAssignments.xml.broken\""))) << message.toStdString();

    // Once: a second window's boxes hear nothing more.
    handler()->setNoticeBoxMaker(MappingNoticeBoxes::scriptRootBoxes(gui->scriptRoot()));
    EXPECT_EQ(gui->scriptRoot()->messageBoxes().size(), 1);
    handler()->setNoticeBoxMaker(nullptr);
}

} // namespace MappingNoticeBoxesTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
