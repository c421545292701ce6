// QML dialogs and message boxes over a main window's script root and keyboard states, with
// the test skin's message box: Escape, the keys and clicks that finish a box with a button's
// role, what the QML file is given, and boxes asked for from worker threads while the idle
// tick runs. Keys and clicks reach the active window as a user's would. ctest runs it
// offscreen and, where xvfb-run exists, once more in an X server.
#include "app/dialogs/DeclarativeDialog.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/dialogs/MessageBoxButton.h"
#include "app/gui/PellorGUI.h"
#include "app/keyboard/KeyboardHandler.h"
#include "app/keyboard/PellorKeyboardHandler.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/FreshHome.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace DialogWindowTest_cpp {

// Checks the dialogs and message boxes of a PellorGUI from creation to deletion. A test creates a
// box or dialog over the fixture's window and state map, makes it the active window where keys or
// clicks are needed, and sends them. It then delivers the posted deferred deletes, so that a
// QPointer shows whether the dialog deleted itself. The worker tests call the same messageBox
// helper from other threads while the main thread processes events until the requests are served
// or the window is destroyed. One log capture per test also collects QML warnings, which TearDown
// turns into failures.
QString testSkinMessageBox()
{
    // With the variable unset this yields a path starting at /tests, so the test environment has
    // to set it.
    return qEnvironmentVariable("ZORVANE_SOURCE_DIR") + QStringLiteral("/tests/app/fixtures/TestSkin/MessageBox.qml");
}

/** The item named name at or below item, searched through the visual tree (a repeater's
    items are no QObject children of the root). */
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    // A null item ends the search as "not found". The start item is tested too, so the root itself
    // can match.
    if (item == nullptr || item->objectName() == name)
        return item;
    const QList<QQuickItem*> children = item->childItems();
    // Depth first: with duplicate names, the match in the earliest child's subtree wins.
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

/** The usual question: "Yes" on Y and Return, "No" on N and Escape. */
QList<MessageBoxButton> yesNo()
{
    // Position and role differ on purpose of the tests below: "Yes" is at position 0 with role 1,
    // "No" at position 1 with role 0.
    return {MessageBoxButton(QStringLiteral("Yes"), {QKeySequence(Qt::Key_Y), QKeySequence(Qt::Key_Return)}, 1),
            MessageBoxButton(QStringLiteral("No"), {QKeySequence(Qt::Key_N), QKeySequence(Qt::Key_Escape)}, 0)};
}

/** A main window (not shown) over a fresh state map, whose script root and keyboard states
    the dialogs use, and a folder for QML files written by the tests. */
class DialogWindow : public ::testing::Test
{
protected:
    // The body runs after the members are built, so whatever was logged while the window was
    // constructed does not count against the test.
    DialogWindow() { m_log.clear(); }
    ~DialogWindow() override
    {
        // Dialogs that are closed but still waiting for deletion go first, while the window and
        // its script root still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Does nothing when a test has already destroyed the window itself.
        gui.reset();
    }

    void TearDown() override
    {
        // A QML warning (an unknown name, a failed binding) fails the test.
        const QStringList qml = m_log.messages().filter(QStringLiteral(".qml:"));
        // Runs before the fixture's destructor, so messages logged while the window is torn down
        // are not looked at.
        EXPECT_TRUE(qml.isEmpty()) << qPrintable(qml.join('\n'));
    }

    // Needs a live window: not to be called after a test has reset gui.
    PellorScriptRoot* root() const { return gui->scriptRoot(); }

    /** Whether the keys a dialog needs go to the focused widget instead of the mapping. */
    bool dialogKeysPass() const { return gui->keyboardHandler()->keyHook()->passedKeys().contains(Qt::Key_Escape); }

    // The counter gives each call its own file, Dialog1.qml, then Dialog2.qml. The QFile is
    // closed, and so flushed, when the function returns, before a caller can load the path.
    QString writeQml(const QByteArray& qml)
    {
        const QString path = m_dir.filePath(QStringLiteral("Dialog%1.qml").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qml);
        return path;
    }

    // Also called from worker threads, where it blocks until the request is answered, and it
    // returns null if the window goes first. A box that is never finished has to be deleted by the
    // test; a finished one deletes itself.
    DeclarativeMessageBox* messageBox(const QString& title, const QString& message,
                                      const QList<MessageBoxButton>& buttons)
    {
        return gui->createMessageBox(nullptr, root(), map.get(), testSkinMessageBox(), QStringLiteral("Question"),
                                     title, message, buttons);
    }

    /** Shows window and waits until it is the active window, as after a click on it. */
    static bool showActive(QWidget* window)
    {
        window->show();
        window->activateWindow();
        // Activation arrives through events, so this processes them until the window is active or
        // the wait times out with false. Callers assert the result, because type() depends on the
        // active window.
        return QTest::qWaitForWindowActive(window);
    }

    /** One key typed as by the user: to whatever window is active. */
    static void type(Qt::Key key)
    {
        QWidget* active = QApplication::activeWindow();
        // A fatal assertion leaves only this helper: the calling test goes on and its own
        // expectations fail as well.
        ASSERT_NE(active, nullptr);
        QTest::keyClick(active, key);
    }

    // The order of the members matters: the home folder and log capture exist before the map and
    // window are built, the factory before the map, and the map before the window that gets a raw
    // pointer to it. Destruction runs in reverse.
    controlstest::FreshHome m_home;
    QTemporaryDir m_dir;
    int m_files = 0;
    LogCapture m_log;
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    std::unique_ptr<PellorGUI> gui {new PellorGUI(nullptr, map.get(), nullptr, nullptr)};
};

// --- Dialogs ---------------------------------------------------------------------------------------

TEST_F(DialogWindow, EscapeClosesADialogUnlessOneOfItsTextFieldsHasTheFocus)
{
    struct Case
    {
        const char* what;
        const char* qml;
        bool closes;
    };
    // The second file reports its field's focus itself, by calling setChildHasFocus through the
    // Dialog context property. The first has no field and makes no such call.
    const Case cases[] = {
        {"nothing focused", "import QtQuick 2.0\nRectangle { width: 200; height: 100 }\n", true},
        {"a focused text field",
         "import QtQuick 2.0\n"
         "Rectangle {\n"
         "    width: 200; height: 100\n"
         "    TextInput {\n"
         "        anchors.fill: parent; focus: true\n"
         "        onActiveFocusChanged: Dialog.setChildHasFocus(activeFocus)\n"
         "    }\n"
         "}\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No owner is kept: closing the dialog has to delete it, which the QPointer below
        // observes.
        auto* dialog =
            new DeclarativeDialog(nullptr, root(), writeQml(c.qml), false, QStringLiteral("Dialog"), nullptr, true);
        QPointer<DeclarativeDialog> alive(dialog);
        // Records each killMe with its argument, so the comparison below catches a missing signal,
        // a repeated one and a wrong pointer.
        std::vector<DeclarativeDialog*> killed;
        QObject::connect(dialog, &DeclarativeDialog::killMe, [&killed](DeclarativeDialog* d) { killed.push_back(d); });
        ASSERT_EQ(dialog->view()->status(), QQuickWidget::Ready);
        // Creating the dialog must not change the key hook yet; only an active dialog may.
        EXPECT_FALSE(dialogKeysPass());

        ASSERT_TRUE(showActive(dialog));
        // Raised while active: without it the key hook would keep Escape for the mapping.
        EXPECT_TRUE(dialogKeysPass());
        if (!c.closes) {
            // Focus reaches the field through events after activation. An Escape typed before the
            // dialog knows of it would close the dialog and fail the case.
            ASSERT_TRUE(testsupport::processEventsUntil([&] { return dialog->childHasFocus(); }));
        }
        type(Qt::Key_Escape);
        // deleteLater only posts an event. Sending that type explicitly makes the deletion happen
        // here, so alive can be checked at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (c.closes) {
            EXPECT_FALSE(alive);
            EXPECT_EQ(killed, std::vector<DeclarativeDialog*>({dialog}));
            EXPECT_FALSE(dialogKeysPass());
        } else {
            ASSERT_TRUE(alive);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(killed.empty());
            // The dialog survived Escape, so it is closed by hand. This also checks that a plain
            // close deletes it and gives Escape back to the mapping.
            dialog->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(alive);
            EXPECT_FALSE(dialogKeysPass());
        }
    }
}

TEST_F(DialogWindow, ADialogPublishesItselfItsTitleAndItsCaller)
{
    // Declared before the dialog and destroyed after it, so the published pointer stays valid as
    // long as the dialog holds it.
    QObject caller;
    auto* dialog = new DeclarativeDialog(nullptr, root(),
                                         writeQml("import QtQuick 2.0\n"
                                                  "Text { objectName: 'title'; text: Title;"
                                                  " property QtObject window: Window }\n"),
                                         true, QStringLiteral("Settings"), &caller, true);
    QPointer<DeclarativeDialog> alive(dialog);
    QQmlContext* context = dialog->view()->rootContext();
    EXPECT_EQ(context->contextProperty(QStringLiteral("Pellor")).value<QObject*>(), static_cast<QObject*>(root()));
    EXPECT_EQ(context->contextProperty(QStringLiteral("Dialog")).value<QObject*>(), dialog);
    // The names Window and Dialog both lead to the dialog; this one is read through a property the
    // QML file bound itself.
    EXPECT_EQ(dialog->view()->rootObject()->property("window").value<QObject*>(), dialog);
    EXPECT_EQ(context->contextProperty(QStringLiteral("Caller")).value<QObject*>(), &caller);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));

    dialog->setCaller(nullptr);
    EXPECT_EQ(context->contextProperty(QStringLiteral("Caller")).value<QObject*>(), nullptr);
    dialog->setTitle(QStringLiteral("Other settings"));
    // The text is bound to Title, so the change must reach the running scene, while the window
    // title keeps the constructor's value.
    EXPECT_EQ(dialog->view()->rootObject()->property("text").toString(), QStringLiteral("Other settings"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Settings"));

    // The QML file sizes its window.
    dialog->adjustSize(321, 123);
    EXPECT_EQ(dialog->size(), QSize(321, 123));
    // The dialog was never shown, so this checks that finishing alone is enough to have it
    // deleted.
    dialog->done(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

// --- Message boxes ---------------------------------------------------------------------------------

TEST_F(DialogWindow, AKeyOfAButtonFinishesTheBoxWithItsRole)
{
    struct Case
    {
        Qt::Key key;
        int result;
    };
    // Return and Y belong to the same button and must both give 1. Each case needs a new box,
    // since finishing deletes it.
    const Case cases[] = {{Qt::Key_Return, 1}, {Qt::Key_N, 0}, {Qt::Key_Y, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QTest::toString(QKeySequence(c.key)));
        DeclarativeMessageBox* box = messageBox(QStringLiteral("Quit"), QStringLiteral("Really?"), yesNo());
        ASSERT_NE(box, nullptr);
        QPointer<DeclarativeMessageBox> alive(box);
        // No button has role -1, so a box that never finished cannot pass for "No" with its 0.
        int result = -1;
        QObject::connect(box, &QDialog::finished, [&result](int r) { result = r; });
        // A shortcut fires only while its window is active, so the box must be active before the
        // key is typed.
        ASSERT_TRUE(showActive(box));
        type(c.key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(alive);
    }
}

TEST_F(DialogWindow, AClickOnAButtonOfTheSkinsBoxFinishesIt)
{
    struct Case
    {
        const char* button;
        int result;
    };
    // The number in the name is the button's position, the result its role: button 0 gives 1 and
    // button 1 gives 0, so returning the position would fail both cases.
    const Case cases[] = {{"messageBoxButton0", 1}, {"messageBoxButton1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        DeclarativeMessageBox* box = messageBox(QStringLiteral("Quit"), QStringLiteral("Really?"), yesNo());
        ASSERT_NE(box, nullptr);
        QPointer<DeclarativeMessageBox> alive(box);
        int result = -1;
        QObject::connect(box, &QDialog::finished, [&result](int r) { result = r; });
        ASSERT_TRUE(showActive(box));
        // The row places its buttons when the scene is drawn.
        box->view()->grabFramebuffer();
        QQuickItem* button = findItem(box->view()->rootObject(), QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // The scene's origin is the view's top left corner, so scene coordinates serve as widget
        // coordinates. A button of 80 x 30 at (100, 150) would be clicked at (140, 165).
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(box->view(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(alive);
    }
}

TEST_F(DialogWindow, TheBoxPublishesItsButtonsInTheOrderGiven)
{
    struct Case
    {
        const char* what;
        QStringList texts;
    };
    const Case cases[] = {
        {"no buttons", {}},
        {"one", {QStringLiteral("Close")}},
        {"three", {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<MessageBoxButton> buttons;
        for (int i = 0; i < c.texts.size(); ++i)
            buttons.append(MessageBoxButton(c.texts.at(i), {}, i));
        // Never finished, so the test owns the box and deletes it at the end of each case.
        std::unique_ptr<DeclarativeMessageBox> box(messageBox(QStringLiteral("T"), QStringLiteral("M"), buttons));
        ASSERT_NE(box, nullptr);
        QQmlContext* context = box->view()->rootContext();
        EXPECT_EQ(context->contextProperty(QStringLiteral("ButtonTextList")).toStringList(), c.texts);
        EXPECT_EQ(context->contextProperty(QStringLiteral("ButtonNumber")).toInt(), c.texts.size());
        box->view()->grabFramebuffer();
        for (int i = 0; i < c.texts.size(); ++i)
            EXPECT_NE(findItem(box->view()->rootObject(), QStringLiteral("messageBoxButton%1").arg(i)), nullptr);
        // One past the last must not exist: with three buttons this looks for messageBoxButton3,
        // with none for messageBoxButton0.
        EXPECT_EQ(findItem(box->view()->rootObject(), QStringLiteral("messageBoxButton%1").arg(c.texts.size())),
                  nullptr);
    }
}

TEST_F(DialogWindow, TheBoxShowsItsTextsAndSetTitleChangesOnlyWhatTheSkinShows)
{
    std::unique_ptr<DeclarativeMessageBox> box(
        messageBox(QStringLiteral("Deck 1 is playing"), QStringLiteral("Load anyway?"), yesNo()));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isModal());
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->type(), QStringLiteral("Question"));
    QQuickItem* top = box->view()->rootObject();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(box->view()->rootContext()->contextProperty(QStringLiteral("Type")).toString(),
              QStringLiteral("Question"));
    QQuickItem* message = findItem(top, QStringLiteral("messageBoxMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("Load anyway?"));
    QQuickItem* title = findItem(top, QStringLiteral("messageBoxTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Deck 1 is playing"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Deck 1 is playing"));

    box->setTitle(QStringLiteral("Deck 2 is playing"));
    // Read from the item found before the change, so the loaded scene itself must have been
    // updated.
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Deck 2 is playing"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Deck 1 is playing"));
    // The skin's file asked for its own size.
    EXPECT_EQ(box->size(), QSize(400, 200));
    // The line is written with the first title, and the log was cleared before the test, so it
    // comes from this box.
    EXPECT_TRUE(m_log.contains(QStringLiteral("MessageBox \"Deck 1 is playing\" \"Load anyway?\"")));
}

TEST_F(DialogWindow, AButtonWithoutKeysGetsNoShortcut)
{
    QList<MessageBoxButton> buttons = yesNo();
    buttons.append(MessageBoxButton(QStringLiteral("Later"), {}, 2));
    std::unique_ptr<DeclarativeMessageBox> box(messageBox(QStringLiteral("T"), QStringLiteral("M"), buttons));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 3);
    EXPECT_EQ(box->buttons().at(0).shortcuts.size(), 2);
    EXPECT_EQ(box->buttons().at(1).shortcuts.size(), 2);
    EXPECT_TRUE(box->buttons().at(2).shortcuts.isEmpty());
    // Two keys for "Yes", two for "No" and none for "Later" make four shortcuts.
    EXPECT_EQ(box->findChildren<QShortcut*>().size(), 4);
    // The caller's buttons stay as they were.
    EXPECT_TRUE(buttons.at(0).shortcuts.isEmpty());

    // Only a shortcut of a button finishes the box.
    int finished = 0;
    QObject::connect(box.get(), &QDialog::finished, [&finished] { ++finished; });
    // Called directly, with no shortcut's signal behind it, so there is no button whose role could
    // finish the box.
    QMetaObject::invokeMethod(box.get(), "returnValue");
    EXPECT_EQ(finished, 0);
    // Button 1 is "No" and its second shortcut is Escape, so the result is role 0. Emitting the
    // signal needs neither a key nor an active window.
    emit box->buttons().at(1).shortcuts.at(1)->activated();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(box->result(), 0);
}

// --- Boxes asked for from other threads ------------------------------------------------------------

TEST_F(DialogWindow, BoxesAskedForFromTwoWorkersAtOnceEachShowTheirOwnArguments)
{
    QTimer idle;
    // Requests from other threads are answered in idle() on the GUI thread. Without this timer
    // both workers would stay blocked.
    QObject::connect(&idle, &QTimer::timeout, gui.get(), &PellorGUI::idle);
    idle.start(30);

    constexpr int kWorkers = 2;
    // Each worker writes only its own element, and the main thread reads them after the join, so
    // no lock is needed.
    DeclarativeMessageBox* boxes[kWorkers] = {};
    // ready and go form a starting gate: both workers report in, then are released together so
    // that their requests overlap.
    std::atomic<int> ready {0};
    std::atomic<bool> go {false};
    std::atomic<int> served {0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        // i is captured by value, because the loop changes it while the thread may still be
        // starting.
        workers.emplace_back([&, i] {
            const QString title = QStringLiteral("Title %1").arg(i);
            const QString message = QStringLiteral("Message %1").arg(i);
            const QList<MessageBoxButton> buttons {
                MessageBoxButton(QStringLiteral("Button %1").arg(i), {QKeySequence(Qt::Key_C)}, i)};
            ++ready;
            while (!go)
                std::this_thread::yield();
            boxes[i] = messageBox(title, message, buttons);
            ++served;
        });
    }
    // Spinning without processing events is fine here, since the workers need nothing from the GUI
    // thread before the gate opens.
    while (ready != kWorkers)
        std::this_thread::yield();
    go = true;
    // Events must be processed before the join: the timer that serves the workers fires only from
    // here.
    const bool bothServed = testsupport::processEventsUntil([&] { return served == kWorkers; });
    // Joined before the assertion, because leaving the test with a joinable std::thread would
    // terminate the program.
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_TRUE(bothServed);

    EXPECT_NE(boxes[0], boxes[1]);
    for (int i = 0; i < kWorkers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(boxes[i], nullptr);
        // Widgets must live in the GUI thread, whichever thread asked for them.
        EXPECT_EQ(boxes[i]->thread(), gui->thread());
        QQmlContext* context = boxes[i]->view()->rootContext();
        EXPECT_EQ(context->contextProperty(QStringLiteral("Title")).toString().toStdString(),
                  QStringLiteral("Title %1").arg(i).toStdString());
        EXPECT_EQ(context->contextProperty(QStringLiteral("Message")).toString().toStdString(),
                  QStringLiteral("Message %1").arg(i).toStdString());
        EXPECT_EQ(context->contextProperty(QStringLiteral("ButtonTextList")).toStringList(),
                  QStringList({QStringLiteral("Button %1").arg(i)}));
        ASSERT_EQ(boxes[i]->buttons().size(), 1);
        EXPECT_EQ(boxes[i]->buttons().at(0).role, i);
    }
    delete boxes[0];
    // The inequality above is only an EXPECT, so the test gets here even if both requests returned
    // the same box, which must not be deleted twice.
    if (boxes[1] != boxes[0])
        delete boxes[1];
}

TEST_F(DialogWindow, ARequesterStillWaitingWhenTheWindowGoesGetsNoBox)
{
    std::atomic<bool> returned {false};
    DeclarativeMessageBox* box = nullptr;
    std::thread worker([&] {
        box = messageBox(QStringLiteral("T"), QStringLiteral("M"), yesNo());
        returned = true;
    });
    // No idle tick runs: the request waits until the window goes.
    const bool waiting = testsupport::processEventsUntil([&] { return gui->messageBoxRequested(); });
    EXPECT_FALSE(returned);
    // Destroying the window must release the blocked worker. Once the request has been seen, the
    // worker is already past reading gui for its arguments.
    gui.reset();
    worker.join();
    ASSERT_TRUE(waiting);
    // Read after the join, so the worker's write is complete.
    EXPECT_EQ(box, nullptr);
}

} // namespace DialogWindowTest_cpp

int main(int argc, char** argv)
{
    // The dialogs are widgets and type() asks QApplication for the active window, hence the
    // widgets kind of application.
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
