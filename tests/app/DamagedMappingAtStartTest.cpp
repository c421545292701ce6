// The whole program started on a keyboard mapping it cannot read: the start goes on with the
// factory keys, and the box that says so is the window the user sees first, over the main
// window, with or without a window manager to keep it there. ctest runs it offscreen and once
// more in an X server (no window manager: the server stacks windows in the order they are
// raised).
#include "app/PellorApp.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/common/ProcessEventsUntil.h"

#include <qpa/qplatformnativeinterface.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace DamagedMappingAtStartTest_cpp {

/** Only a hang runs out of this; a slow machine does not. */
constexpr int kPatienceMs = 120000;

/** The user's keyboard mapping, where a fresh home keeps it. */
QString userKeyboardMapping()
{
    return qEnvironmentVariable("HOME")
        + QStringLiteral("/.local/share/Brixel/Zorvane/UserAssignmentFiles/KeyboardAssignments.xml");
}

/** The X server's top-level windows, lowest first; empty without an X server. */
std::vector<xcb_window_t> stackingOrder()
{
    std::vector<xcb_window_t> windows;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return windows;
    auto* connection = static_cast<xcb_connection_t*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("connection"));
    if (connection == nullptr)
        return windows;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree == nullptr)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    windows.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return windows;
}

class DamagedMappingAtStart : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const QString mapping = userKeyboardMapping();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(mapping).path()));
        QFile damaged(mapping);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("<PellorKeyboardAssignments><KeyAssignment Key=\"81\"");
        damaged.close();
        s_app = new PellorApp;
        s_app->initialize();
        // The closed splash is deleted once the event loop runs, which here it never does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void TearDown() override
    {
        const QStringList warnings = apptest::QmlWarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }

    static PellorApp* s_app;
};

PellorApp* DamagedMappingAtStart::s_app = nullptr;

TEST_F(DamagedMappingAtStart, TheBoxThatSaysSoOpensOverTheMainWindow)
{
    PellorGUI* gui = s_app->gui();
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->isVisible());
    EXPECT_TRUE(QFileInfo::exists(userKeyboardMapping() + QStringLiteral(".broken")));
    PellorScriptRoot* root = gui->scriptRoot();
    ASSERT_EQ(root->messageBoxes().size(), 1);
    auto* box = qobject_cast<DeclarativeMessageBox*>(root->messageBoxes().first());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    const QString message = box->view()->rootContext()->contextProperty(QStringLiteral("Message")).toString();
    EXPECT_TRUE(message.contains(QStringLiteral("\"KeyboardAssignments.xml.broken\""))) << message.toStdString();

    // A window manager keeps a box over the window it belongs to.
    ASSERT_NE(box->windowHandle(), nullptr);
    EXPECT_EQ(box->windowHandle()->transientParent(), gui->windowHandle());

    // Without one, the server's stacking order is all there is (none offscreen).
    QCoreApplication::processEvents();
    const std::vector<xcb_window_t> stacked = stackingOrder();
    if (!stacked.empty()) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("/tmp/zorvane-damaged-mapping.png"));
        const auto at = [&](QWidget* window) {
            const auto found = std::find(stacked.begin(), stacked.end(), xcb_window_t(window->winId()));
            return found != stacked.end() ? int(found - stacked.begin()) : -1;
        };
        EXPECT_GE(at(gui), 0) << "the main window is no top-level window of the server";
        EXPECT_GE(at(box), 0) << "the box is no top-level window of the server";
        EXPECT_GT(at(box), at(gui)) << "the box lies under the main window";
    }
    box->done(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root->messageBoxes().isEmpty());
}

} // namespace DamagedMappingAtStartTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "tests/app/fixtures/TestSkin");
}
