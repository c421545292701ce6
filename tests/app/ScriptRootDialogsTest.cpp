// The skin's QML dialogs and message boxes as the script root opens them from the skin folder:
// one dialog per QML file, missing files, message boxes shown one at a time and the exclusive
// kind, the simple box and its keys, the splash screen, closing everything, boxes asked for
// from worker threads, and the invisible box that gives the mouse focus back once the last
// dialog went. ctest runs it offscreen and, where xvfb-run exists, once more in an X server.
#include "app/dialogs/DeclarativeDialog.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/dialogs/MessageBoxButton.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "tests/app/support/SkinFolders.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/FreshHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ScriptRootDialogsTest_cpp {

/** The usual question: "Yes" on Y and Return, "No" on N and Escape. */
QList<MessageBoxButton> yesOrNo()
{
    // The last number of each button matches the results the tests pass to done(): 1 stands for
    // Yes, 0 for No. Text and order matter too, since a test expects the QML to show "Yes,No" and
    // a count of 2.
    return {MessageBoxButton(QStringLiteral("Yes"), {QKeySequence(Qt::Key_Y), QKeySequence(Qt::Key_Return)}, 1),
            MessageBoxButton(QStringLiteral("No"), {QKeySequence(Qt::Key_N), QKeySequence(Qt::Key_Escape)}, 0)};
}

/** A property of the QML root object a dialog shows. */
QVariant shown(DeclarativeDialog* dialog, const char* name)
{
    // The root object is null when the QML did not load. The invalid QVariant returned then
    // converts to an empty string, 0 or a null pointer, so the caller's comparison fails instead
    // of the test crashing.
    QQuickItem* item = dialog->view()->rootObject();
    return item != nullptr ? item->property(name) : QVariant();
}

/** Counts the invisible boxes that give the mouse focus back, as they are shown. */
class RestoringBoxWatch : public QObject
{
public:
    // A filter on the application object sees the events of every object in the GUI thread. That
    // is needed here because the program makes the box itself and hands no pointer to it to the
    // test.
    RestoringBoxWatch() { qApp->installEventFilter(this); }
    ~RestoringBoxWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        // The text tells this box from other message boxes. Its state is copied while it is being
        // shown, because the test looks at it only after the box has been deleted.
        if (event->type() == QEvent::Show && box != nullptr && box->text() == QStringLiteral("Restoring Zorvane")) {
            ++shown;
            last = box;
            position = box->pos();
            parent = box->parentWidget();
            modal = box->isModal();
            buttons = box->buttons().size();
        }
        // False lets the event go on to its receiver, so watching changes nothing about how the
        // box is shown.
        return false;
    }

    int shown = 0;
    // Turns null when the box is deleted, which is how a test can wait for the box to be gone and
    // not just shown.
    QPointer<QMessageBox> last;
    QPoint position;
    // Only good for comparing with a known window; nothing here keeps the widget it points to
    // alive.
    QWidget* parent = nullptr;
    bool modal = false;
    // Starts at -1 because 0 is the expected answer: a box without buttons must differ from a box
    // that was never seen.
    int buttons = -1;
};

/**
    A main window (not shown) over a fresh state map, its skin a copy of the dialog skin in
    a skins root of its own, and its script root published to a QML engine as "Pellor".
*/
class ScriptRootDialogs : public ::testing::Test
{
protected:
    ScriptRootDialogs()
    {
        // Tests work on a copy, so one of them can delete a skin file without touching the fixture
        // in the source tree. Copy, environment variable and patchQml() all come before the window
        // is made.
        apptest::copySkinFolder(qEnvironmentVariable("ZORVANE_SOURCE_DIR")
                                    + QStringLiteral("/tests/app/fixtures/DialogSkin"),
                                skinFolder());
        // The variable names the folder that holds skins, not the skin itself: with a root of
        // /tmp/x the files lie in /tmp/x/Default, which is what skinFolder() returns.
        qputenv("PELLOR_GUI_SKINS_DIRECTORY", m_skins.path().toUtf8());
        patchQml();
        gui = std::make_unique<PellorGUI>(nullptr, map.get(), nullptr, nullptr);
        m_engine.rootContext()->setContextProperty(QStringLiteral("Pellor"), root());
        // Drops what was logged while the window was being built, so that a test's searches and
        // the check in TearDown() see only messages from the test itself.
        m_log.clear();
    }
    ~ScriptRootDialogs() override
    {
        // Boxes belong to no window: what a test left open goes here.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // topLevelWidgets() returns a list of its own, so deleting a window inside the loop
            // does not disturb the iteration.
            if (qobject_cast<DeclarativeMessageBox*>(window) != nullptr)
                delete window;
        }
        // The window goes first, then the deletions still queued are delivered, all while the
        // engine, the state map and the log capture exist. They are members and are destroyed only
        // after this body has ended.
        gui.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The environment belongs to the whole process; left set, the variable would point later
        // code at a temporary folder that is deleted with this fixture.
        qunsetenv("PELLOR_GUI_SKINS_DIRECTORY");
    }

    // Looks for a file name followed by a line number, such as "OptionsDialog.qml:12". Case is
    // ignored because one skin file ends in ".QML". This runs before the destructor, so messages
    // logged while the window is torn down are not counted.
    void TearDown() override
    {
        // A QML warning (an unknown name, a failed binding) fails the test.
        const QStringList qml = m_log.messages().filter(
            QRegularExpression(QStringLiteral("\\.qml:\\d"), QRegularExpression::CaseInsensitiveOption));
        EXPECT_TRUE(qml.isEmpty()) << qPrintable(qml.join('\n'));
    }

    PellorScriptRoot* root() const { return gui->scriptRoot(); }
    QString skinFolder() const { return m_skins.path() + QStringLiteral("/Default"); }
    /** The full path the script root gives a file of the skin. */
    QString skinFile(const QString& name) const { return QDir::cleanPath(skinFolder()) + QLatin1Char('/') + name; }

    /** Runs a skin's call; an error fails the test. */
    void call(const QString& expression)
    {
        // The expression runs in the root context, where "Pellor" is published, so it takes the
        // same way as a call from a skin: the method must be reachable from QML and accept these
        // arguments, which a direct C++ call would not show.
        QQmlExpression script(m_engine.rootContext(), nullptr, expression);
        script.evaluate();
        EXPECT_FALSE(script.hasError()) << qPrintable(expression) << ": " << qPrintable(script.error().toString());
    }

    /** The listed dialog of the skin file name, or null. */
    DeclarativeDialog* dialogOf(const QString& name) const
    {
        for (DeclarativeDialog* dialog : root()->dialogs()) {
            // The whole path is compared, so a file in a sub-folder must be asked for with it:
            // "sub/splashscreen.QML", not "splashscreen.QML".
            if (dialog->qml() == skinFile(name))
                return dialog;
        }
        return nullptr;
    }

    // Objects given to deleteLater() go only when their DeferredDelete event is delivered, and no
    // event loop runs between the steps of a test. Call this after closing something and before
    // checking that a QPointer has become null.
    static void deliverDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The home folder is there before the rest, and the factory must precede the map that
    // is constructed from it.
    controlstest::FreshHome m_home;
    QTemporaryDir m_skins;
    LogCapture m_log;
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    std::unique_ptr<PellorGUI> gui;
    // Declared last: goes before the window whose script root it publishes.
    QQmlEngine m_engine;
};

TEST_F(ScriptRootDialogs, OneDialogPerQmlFileTakesTheLatestCallerAndTitle)
{
    call(QStringLiteral("Pellor.createDialog('OptionsDialog.qml', 'Options', false, false, null, false)"));
    ASSERT_EQ(root()->dialogs().size(), 1);
    // A QPointer, so that a dialog deleted and made anew by a later request would show up as null
    // instead of as a dangling pointer.
    QPointer<DeclarativeDialog> dialog = root()->dialogs().first();
    EXPECT_EQ(dialog->qml(), skinFile(QStringLiteral("OptionsDialog.qml")));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(shown(dialog, "shownTitle").toString(), QStringLiteral("Options"));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Created new Dialog ... \"%1\"").arg(dialog->qml())));

    struct Case
    {
        const char* title;
        bool startHidden;
    };
    const Case cases[] = {{"Settings", false}, {"Hidden", true}, {"Again", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Hidden before each request, so that the visibility checked below comes from that request
        // alone: "Hidden" must leave the dialog hidden, while "Settings" and "Again" must bring it
        // back.
        dialog->hide();
        m_log.clear();
        QObject caller;
        root()->createDialogWithCaller(QStringLiteral("OptionsDialog.qml"), QString::fromLatin1(c.title), true, false,
                                       nullptr, c.startHidden, &caller);
        ASSERT_EQ(root()->dialogs().size(), 1);
        EXPECT_EQ(root()->dialogs().first(), dialog.data());
        EXPECT_EQ(dialog->isVisible(), !c.startHidden);
        EXPECT_EQ(shown(dialog, "shownTitle").toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(shown(dialog, "shownCaller").value<QObject*>(), &caller);
        // What the skin shows changes; the window keeps the title it was made with.
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
        EXPECT_TRUE(m_log.contains(QStringLiteral("Opened existing Dialog ... \"%1\"").arg(dialog->qml())));
        // The caller is a local object of this pass and is destroyed at the closing brace, so the
        // dialog has to let go of it first.
        dialog->setCaller(nullptr);
    }
}

TEST_F(ScriptRootDialogs, ADialogStartedHiddenWaitsListedUntilAskedForAgain)
{
    root()->createDialog(QStringLiteral("sub/splashscreen.QML"), QStringLiteral("Splash"), false, false, nullptr, true);
    DeclarativeDialog* dialog = dialogOf(QStringLiteral("sub/splashscreen.QML"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    // Being listed is not being open: the list already holds the dialog, yet a hidden one does not
    // count here. The second request must show this same dialog, which is why the list stays at
    // one entry.
    EXPECT_FALSE(root()->_hasOpenedDialogs());
    root()->createDialog(QStringLiteral("sub/splashscreen.QML"), QStringLiteral("Splash"), false, false, nullptr,
                         false);
    EXPECT_EQ(root()->dialogs().size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(root()->_hasOpenedDialogs());
}

TEST_F(ScriptRootDialogs, DialogsFindTheirParentWindow)
{
    QWidget widget;
    QObject plain;
    struct Case
    {
        const char* what;
        bool hasParent;
        QObject* parent;
        QWidget* expected;
    };
    // The flag decides first: without it even a usable widget is ignored. With it, anything that
    // is not a widget, null included, falls back to the main window.
    const Case cases[] = {
        {"no parent wanted", false, &widget, nullptr},
        {"a widget", true, &widget, &widget},
        {"no widget", true, &plain, gui.get()},
        {"nothing given", true, nullptr, gui.get()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root()->_resolveParentWindow(c.hasParent, c.parent), c.expected) << c.what;
}

TEST_F(ScriptRootDialogs, MissingQmlFilesAreLoggedAndMakeNothing)
{
    EXPECT_TRUE(root()->canDisplayMessageBox());
    struct Case
    {
        const char* what;
        // These functions return void because ASSERT_TRUE needs that. A failed assertion inside
        // one leaves only that function, and the loop below still goes on to its own checks.
        std::function<void()> request;
        const char* message;
    };
    // The sub-folder case names something that does exist, since "sub" holds a splash screen; a
    // folder must still count as a missing file. The quotation marks in the expected messages are
    // part of the logged text.
    const Case cases[] = {
        {"dialog",
         [&] {
             root()->createDialog(QStringLiteral("Missing.qml"), QStringLiteral("Missing"), false, false, nullptr,
                                  false);
         },
         "\"Can not create dialog because Missing.qml is missing.\""},
        {"dialog in a sub-folder",
         [&] { root()->createDialog(QStringLiteral("sub"), QStringLiteral("Folder"), false, false, nullptr, false); },
         "\"Can not create dialog because sub is missing.\""},
        {"message box of the skin's own file",
         [&] {
             EXPECT_EQ(root()->createMessageBox(QStringLiteral("Question"), QStringLiteral("T"), QStringLiteral("M"),
                                                yesOrNo(), QStringLiteral("Custom.qml")),
                       nullptr);
         },
         "\"Can not create message box because Custom.qml is missing.\""},
        {"simple box without the skin's message box",
         [&] {
             // Deletes the file from this test's copy of the skin for good, so this case has to
             // stay last: any later case would run without MessageBox.qml.
             ASSERT_TRUE(QFile::remove(skinFolder() + QStringLiteral("/MessageBox.qml")));
             EXPECT_FALSE(root()->canDisplayMessageBox());
             root()->createSimpleMessageBox(QStringLiteral("Info"), QStringLiteral("T"), QStringLiteral("M"),
                                            QString());
         },
         "\"Can not create message box because MessageBox.qml is missing.\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        c.request();
        EXPECT_TRUE(m_log.contains(QString::fromLatin1(c.message))) << qPrintable(m_log.messages().join('\n'));
        EXPECT_TRUE(root()->dialogs().isEmpty());
        EXPECT_TRUE(root()->messageBoxes().isEmpty());
    }
}

TEST_F(ScriptRootDialogs, MessageBoxesAreShownOneAtATimeAndAnExclusiveOneOnlyAlone)
{
    QPointer<DeclarativeMessageBox> first =
        root()->createMessageBox(QStringLiteral("Question"), QStringLiteral("First"), QStringLiteral("one"), yesOrNo());
    QPointer<DeclarativeMessageBox> second =
        root()->createMessageBox(QStringLiteral("Warning"), QStringLiteral("Second"), QStringLiteral("two"), yesOrNo());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(root()->messageBoxes(), QList<QObject*>({first.data(), second.data()}));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(root()->_hasOpenedDialogs());
    // The waiting box is already built and its QML loaded, so its message, type and buttons can be
    // read before it is ever shown.
    EXPECT_EQ(shown(second, "shownMessage").toString(), QStringLiteral("two"));
    EXPECT_EQ(shown(second, "shownType").toString(), QStringLiteral("Warning"));
    EXPECT_EQ(shown(second, "shownButtons").toString(), QStringLiteral("Yes,No"));
    EXPECT_EQ(shown(second, "shownButtonNumber").toInt(), 2);

    // Nothing may come between the user and an exclusive question: refused, nothing made.
    const int windows = QApplication::topLevelWidgets().size();
    EXPECT_EQ(root()->createMessageBox(QStringLiteral("Exclusive"), QStringLiteral("Quit?"), QString(), yesOrNo()),
              nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_EQ(root()->messageBoxes().size(), 2);

    // The next one is shown when the one before it goes.
    first->done(1);
    deliverDeletes();
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(root()->messageBoxes(), QList<QObject*>({second.data()}));
    EXPECT_TRUE(second->isVisible());
    second->done(0);
    deliverDeletes();
    EXPECT_TRUE(root()->messageBoxes().isEmpty());
    EXPECT_FALSE(root()->_hasOpenedDialogs());

    // Alone, the exclusive question is asked.
    QPointer<DeclarativeMessageBox> exclusive =
        root()->createMessageBox(QStringLiteral("Exclusive"), QStringLiteral("Quit?"), QString(), yesOrNo());
    ASSERT_TRUE(exclusive);
    EXPECT_TRUE(exclusive->isVisible());
    exclusive->done(0);
    deliverDeletes();
}

TEST_F(ScriptRootDialogs, ASimpleMessageBoxFinishesWithOneOnCEnterAndReturn)
{
    struct Case
    {
        const char* what;
        Qt::Key key;
        bool finishes;
    };
    const Case cases[] = {
        {"C", Qt::Key_C, true},
        {"Enter", Qt::Key_Enter, true},
        {"Return", Qt::Key_Return, true},
        {"a key of no button", Qt::Key_X, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        call(QStringLiteral("Pellor.createSimpleMessageBox('Info', 'Saved', 'The list was saved.', '')"));
        ASSERT_EQ(root()->messageBoxes().size(), 1);
        // The list holds plain QObject pointers, as QML can use them, so the box has to be cast
        // back to its type.
        QPointer<DeclarativeMessageBox> box = qobject_cast<DeclarativeMessageBox*>(root()->messageBoxes().first());
        ASSERT_TRUE(box);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().first().text, QStringLiteral("Close"));
        EXPECT_EQ(shown(box, "shownButtons").toString(), QStringLiteral("Close"));
        EXPECT_EQ(shown(box, "shownMessage").toString(), QStringLiteral("The list was saved."));
        std::vector<int> results;
        // Every result is recorded, so comparing with a list of exactly one 1 also fails if the
        // box finishes twice. The vector outlives the box, which is deleted before the end of each
        // pass.
        QObject::connect(box, &QDialog::finished, [&results](int result) { results.push_back(result); });

        box->activateWindow();
        // A key goes to the active window, and activation can arrive later than the request for
        // it. Without this wait the key could be sent while no window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        QTest::keyClick(QApplication::activeWindow(), c.key);
        deliverDeletes();
        if (c.finishes) {
            EXPECT_EQ(results, std::vector<int>({1}));
            EXPECT_FALSE(box);
            EXPECT_TRUE(root()->messageBoxes().isEmpty());
        } else {
            EXPECT_TRUE(results.empty());
            ASSERT_TRUE(box);
            EXPECT_TRUE(box->isVisible());
            // The key left this box open; it is ended by hand so that the next pass would again
            // find exactly one box in the list.
            box->done(1);
            deliverDeletes();
        }
    }
}

TEST_F(ScriptRootDialogs, TheSplashScreenClosesAloneAndThenEveryDialog)
{
    for (const char* file : {"OptionsDialog.qml", "sub/splashscreen.QML", "OtherSplashScreen.qml"})
        root()->createDialog(QString::fromLatin1(file), QString::fromLatin1(file), false, false, nullptr, false);
    ASSERT_EQ(root()->dialogs().size(), 3);
    // The pointers are taken while all three dialogs are listed, because dialogOf() cannot find a
    // dialog once it has been removed.
    const QPointer<DeclarativeDialog> options = dialogOf(QStringLiteral("OptionsDialog.qml"));
    const QPointer<DeclarativeDialog> splash = dialogOf(QStringLiteral("sub/splashscreen.QML"));
    const QPointer<DeclarativeDialog> other = dialogOf(QStringLiteral("OtherSplashScreen.qml"));

    struct Case
    {
        const char* what;
        std::function<void()> close;
        bool options, splash, other;
    };
    // Each case starts from what the one before it left, so their order is fixed: the list shrinks
    // from 3 to 2, then 1, then 0. One call closes one splash screen, the earlier made first, and
    // neither the sub-folder nor the case of the name matters.
    const Case cases[] = {
        {"first splash screen", [&] { root()->closeAndRemoveSplashScreen(); }, true, false, true},
        {"next splash screen", [&] { root()->closeAndRemoveSplashScreen(); }, true, false, false},
        {"every dialog", [&] { root()->closeAndRemoveDialogs(); }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        c.close();
        deliverDeletes();
        EXPECT_EQ(bool(options), c.options);
        EXPECT_EQ(bool(splash), c.splash);
        EXPECT_EQ(bool(other), c.other);
        EXPECT_EQ(root()->dialogs().size(), int(c.options) + int(c.splash) + int(c.other));
        EXPECT_FALSE(m_log.contains(QStringLiteral("Failed to remove dialog")));
        EXPECT_TRUE(m_log.contains(QStringLiteral("Successfully removed dialog")));
    }
}

TEST_F(ScriptRootDialogs, RemovingADialogThatIsNotListedIsLogged)
{
    // Made by someone else: its going away is no business of the script root's list.
    auto* stranger = new DeclarativeDialog(nullptr, root(), skinFile(QStringLiteral("OptionsDialog.qml")), false,
                                           QStringLiteral("Stranger"), nullptr, true);
    root()->createDialog(QStringLiteral("OptionsDialog.qml"), QStringLiteral("Options"), false, false, nullptr, false);
    ASSERT_EQ(root()->dialogs().size(), 1);
    // Both dialogs show OptionsDialog.qml, so a search by file name would remove the wrong one.
    // The list staying at one entry shows that the dialog object itself is what counts.
    root()->removeDialog(stranger);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Failed to remove dialog")));
    EXPECT_EQ(root()->dialogs().size(), 1);
    // The script root did not take this dialog over when asked to remove it, and it has no parent,
    // so the test deletes it.
    delete stranger;
}

TEST_F(ScriptRootDialogs, TheMouseFocusComesBackThroughAnInvisibleBoxOnceTheLastDialogWent)
{
    // Set up before anything is opened, so that a restoring box shown too early, while the message
    // box is still up, would be counted as well.
    RestoringBoxWatch watch;
    root()->createDialog(QStringLiteral("OptionsDialog.qml"), QStringLiteral("Options"), false, false, nullptr, false);
    QPointer<DeclarativeMessageBox> box =
        root()->createMessageBox(QStringLiteral("Question"), QStringLiteral("Q"), QString(), yesOrNo());
    ASSERT_TRUE(box);
    root()->closeAndRemoveDialogs();
    deliverDeletes();
    ASSERT_TRUE(root()->dialogs().isEmpty());
    // The box is still up: nothing to restore yet.
    ASSERT_TRUE(root()->_hasOpenedDialogs());

    box->done(0);
    deliverDeletes();
    ASSERT_FALSE(root()->_hasOpenedDialogs());
    // Waits for two things: the box was shown, and it has been deleted again without any help from
    // the test. From here on only the copied values can be read.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return watch.shown > 0 && !watch.last; }));
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.parent, gui.get());
    // Far to the left of the screen's origin, which keeps the box out of the user's sight although
    // it is really shown.
    EXPECT_EQ(watch.position, QPoint(-2000, 0));
    EXPECT_TRUE(watch.modal);
    EXPECT_EQ(watch.buttons, 0);
}

TEST_F(ScriptRootDialogs, BoxesAskedForFromWorkerThreadsEachShowTheirOwnMessage)
{
    // The idle tick builds what other threads ask for.
    QTimer idle;
    // The window is the context object of the connection, and the timer lives in the GUI thread,
    // so the requests of the workers are handled there.
    QObject::connect(&idle, &QTimer::timeout, gui.get(), &PellorGUI::idle);
    idle.start(5);

    const QStringList messages {QStringLiteral("from the first"), QStringLiteral("from the second")};
    // Sized before the threads start, so it never reallocates while they run. Each worker writes
    // only its own element, and the test reads them after the join, so no lock is needed.
    std::vector<DeclarativeMessageBox*> boxes(messages.size(), nullptr);
    std::atomic<int> done {0};
    std::vector<std::thread> workers;
    for (int i = 0; i < messages.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the worker
        // runs; everything else is shared by reference and outlives the threads.
        workers.emplace_back([&, i] {
            boxes[size_t(i)] = root()->createMessageBox(QStringLiteral("Question"), QStringLiteral("Worker %1").arg(i),
                                                        messages.at(i), yesOrNo());
            ++done;
        });
    }
    // The events must keep running while the workers wait for their boxes. Joining the threads
    // first would block the very thread that has to build them.
    const bool served = testsupport::processEventsUntil(
        [&] { return done.load() == messages.size() && root()->messageBoxes().size() == messages.size(); });
    // Joined before the result is asserted: a failed assertion returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_TRUE(served);

    ASSERT_EQ(root()->messageBoxes().size(), 2);
    int visible = 0;
    for (int i = 0; i < messages.size(); ++i) {
        DeclarativeMessageBox* box = boxes[size_t(i)];
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(root()->messageBoxes().contains(box));
        // Widgets may live only in the GUI thread, so a box must belong to it even though a worker
        // asked for it.
        EXPECT_EQ(box->thread(), qApp->thread());
        EXPECT_EQ(shown(box, "shownMessage").toString(), messages.at(i));
        EXPECT_EQ(shown(box, "shownTitle").toString(), QStringLiteral("Worker %1").arg(i));
        visible += box->isVisible() ? 1 : 0;
    }
    // Which worker is served first is not fixed, so the test counts visible boxes instead of
    // naming one. If the second worker came first, its box would head the list and be the one
    // shown.
    EXPECT_EQ(visible, 1);
    EXPECT_TRUE(root()->messageBoxes().first()->property("visible").toBool());

    // An exclusive question from a worker sees the boxes of the GUI thread.
    std::atomic<DeclarativeMessageBox*> refused {nullptr};
    // A null result is what the test expects and also what the variable starts with, so a separate
    // flag has to say that the answer has really arrived.
    std::atomic<bool> asked {false};
    std::thread exclusive([&] {
        refused = root()->createMessageBox(QStringLiteral("Exclusive"), QStringLiteral("Quit?"), QString(), yesOrNo());
        asked = true;
    });
    const bool answered = testsupport::processEventsUntil([&] { return asked.load(); });
    exclusive.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(refused.load(), nullptr);
    EXPECT_EQ(root()->messageBoxes().size(), 2);
}

} // namespace ScriptRootDialogsTest_cpp

int main(int argc, char** argv)
{
    // The tests create widgets, which need an application object before the first of them is made,
    // so the program has its own main instead of the one Google Test supplies.
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
