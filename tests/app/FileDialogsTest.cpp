// The save, open, directory and text dialogs a skin runs through the script root, driven as a
// user would: Qt's own dialogs, found among the windows while they are up, the name typed in
// and the dialog accepted or cancelled. The extension a save filter gives a name, the start and
// last used folders, where the result lands, and the key hook letting every key through while
// a dialog is up. ctest runs it offscreen and, where xvfb-run exists, once more in an X server.
#include "app/gui/PellorGUI.h"
#include "app/keyboard/KeyboardHandler.h"
#include "app/keyboard/PellorKeyboardHandler.h"
#include "app/script/PellorScriptRoot.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/FreshHome.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace FileDialogsTest_cpp {

/**
    Acts on the next dialog of type T to come up, from within the event loop that runs it: a
    blocking dialog returns only once the action has finished it. An action that leaves the
    dialog up fails the test and the dialog is cancelled, so a test never hangs on it.
*/
template <typename T>
class NextDialog
{
public:
    // The poll starts here, so the object has to be built before the call that opens the dialog: a
    // blocking call returns only after its own event loop has let the timer fire. Destroying the
    // object ends the poll with its timer.
    explicit NextDialog(std::function<void(T*)> action)
        : m_action(std::move(action))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<T*>(window);
                // A dialog that has finished may still be among the windows until it is deleted,
                // so only a visible one counts.
                if (dialog == nullptr || !dialog->isVisible())
                    continue;
                // Stopped before the action, because the action may itself run an event loop (a
                // message box over the dialog) in which the timer would fire again on the same
                // dialog. Nothing restarts it, so one object handles one dialog and seen() is 0 or
                // 1.
                m_poll.stop();
                ++m_seen;
                m_action(dialog);
                if (dialog->isVisible()) {
                    ADD_FAILURE() << "the dialog is still up";
                    dialog->reject();
                }
                return;
            }
        });
        m_poll.start();
    }

    /** How many dialogs came up. */
    int seen() const { return m_seen; }

private:
    std::function<void(T*)> m_action;
    QTimer m_poll;
    int m_seen = 0;
};

/** Types text into the file dialog's name field, as the user does. */
void typeName(QFileDialog* dialog, const QString& text)
{
    // The field is a child of the dialog Qt draws itself, found by its object name. A failed
    // ASSERT leaves only this function; the calling action carries on.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
    // What the completer offers would stay up after the dialog.
    if (edit->completer() != nullptr && edit->completer()->popup() != nullptr)
        edit->completer()->popup()->hide();
}

/** Picks path (absolute) in the dialog, as a click on it in its folder does. */
void pick(QFileDialog* dialog, const QString& path)
{
    // An absolute path also moves the dialog to the folder that holds it, so the target may lie
    // outside the folder shown.
    dialog->selectFile(path);
}

/** The OK button: the file dialog checks the name, then finishes. */
void accept(QDialog* dialog)
{
    // Called through QDialog, where accept() is public; QFileDialog overrides it as a protected
    // member, and the virtual call still reaches that override with its checks.
    dialog->accept();
}

/**
    A main window (not shown) over a fresh state map, and a folder for the files chosen. The
    last used folder is the program's setting: it is put back afterwards.
*/
class FileDialogs : public ::testing::Test
{
protected:
    // The setting is read before the window exists, and the log is cleared last so that messages
    // from building the window do not count in a test.
    FileDialogs()
    {
        m_savedFolder = settings().value(QStringLiteral("DialogFolder"));
        gui = std::make_unique<PellorGUI>(nullptr, map.get(), nullptr, nullptr);
        m_log.clear();
    }
    ~FileDialogs() override
    {
        // The window goes while the map it was given still lives. No event loop runs here, so
        // pending deleteLater() calls are delivered by hand. The setting is put back last, over
        // whatever was written until then.
        gui.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An invalid value means the key was absent before the test, so it is removed again rather
        // than stored empty.
        if (m_savedFolder.isValid())
            settings().setValue(QStringLiteral("DialogFolder"), m_savedFolder);
        else
            settings().remove(QStringLiteral("DialogFolder"));
    }

    // QSettings cannot be copied; returning the temporary directly works because it is built in
    // place at the caller.
    static QSettings settings() { return QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane")); }

    PellorScriptRoot* root() const { return gui->scriptRoot(); }
    /** Whether the key hook takes keys for the mapping; every key goes to the dialog while
        the script root's "All" state is up. */
    bool hookTakesKeys() const { return gui->keyboardHandler()->keyHook()->isEnabled(); }
    // Without a name this is the folder itself. Nothing checks that the path exists, so it also
    // serves for files and folders that are expected to be missing.
    QString folder(const QString& name = QString()) const
    {
        return name.isEmpty() ? QDir(m_dir.path()).absolutePath() : QDir(m_dir.path()).absoluteFilePath(name);
    }
    QString text(const char* path) const
    {
        // A property without a translator yields a marker text, so a comparison fails with a
        // readable message instead of a null access.
        Translator* translator = map->getProperty(path)->translator();
        return translator != nullptr ? translator->string() : QStringLiteral("<no translator>");
    }

    // Members are destroyed in reverse order, so this one outlives the rest. The factory must stay
    // ahead of the map, whose initialiser uses it, and the map ahead of the window.
    controlstest::FreshHome m_home;
    QTemporaryDir m_dir;
    QVariant m_savedFolder;
    LogCapture m_log;
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    std::unique_ptr<PellorGUI> gui;
};

TEST_F(FileDialogs, ASaveFilterShowsItsPatternAndGivesItsExtensionToANameWithoutIt)
{
    struct Case
    {
        const char* filter;
        // Null skips the check of the filters shown, as in the row with an empty filter.
        const char* shownFilter;
        const char* typed;
        const char* written;
    };
    // With ".m3u" the dialog shows "*.m3u" and "a" becomes "a.m3u", while "b.M3U" stays as typed
    // because case is ignored when looking for the extension. "*.*" and an empty filter name no
    // extension, so "d" and "e" stay bare.
    const Case cases[] = {
        {".m3u", "*.m3u", "a", "a.m3u"},
        {".m3u", "*.m3u", "b.M3U", "b.M3U"},
        // The extension ends where the pattern does, not at the end of the text.
        {"Playlist (*.m3u)", "Playlist (*.m3u)", "a", "a.m3u"},
        {"Playlist (*.m3u)", "Playlist (*.m3u)", "list.M3u", "list.M3u"},
        {"Lists .nml", "*.nml", "c", "c.nml"},
        {"All (*.*)", "All (*.*)", "d", "d"},
        {"", nullptr, "e", "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        NextDialog<QFileDialog> user([&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save File"));
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->directory().absolutePath(), folder());
            if (c.shownFilter != nullptr) {
                EXPECT_EQ(dialog->nameFilters(), QStringList(QString::fromLatin1(c.shownFilter)));
            }
            EXPECT_FALSE(hookTakesKeys());
            typeName(dialog, QString::fromLatin1(c.typed));
            accept(dialog);
        });
        // Blocks until the action has finished the dialog, so the result can be checked straight
        // away without processing events.
        root()->setSaveFileName(QStringLiteral("/Test/Saved"), QString::fromLatin1(c.filter), folder());
        EXPECT_EQ(user.seen(), 1);
        EXPECT_EQ(text("/Test/Saved"), folder(QString::fromLatin1(c.written)));
        EXPECT_TRUE(hookTakesKeys());
        EXPECT_EQ(gui->getLastUsedFolder(), folder());
    }
}

TEST_F(FileDialogs, ASaveDialogRefusesANameInAFolderThatDoesNotExistAndSaysSo)
{
    struct Case
    {
        const char* what;
        QString typed;
        bool pasted; ///< typed, "~/" would take the dialog home at once
        QString missing;
    };
    // The first name is relative to the folder the dialog shows; in the second "~" stands for the
    // home folder, so the warning has to name "nosuch" under the home.
    const Case cases[] = {
        {"a folder of the dialog's", QStringLiteral("nosuch/take"), false, folder(QStringLiteral("nosuch"))},
        {"a folder of the home's", QStringLiteral("~/nosuch/take.wav"), true, QDir::home().absoluteFilePath("nosuch")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString said;
        QPalette drawn;
        // The warning comes up inside accept(dialog) below and runs its own event loop there. By
        // then the file dialog's poll has stopped, so only this one acts; accepting the box lets
        // accept(dialog) return.
        NextDialog<QMessageBox> warning([&](QMessageBox* box) {
            // Text and palette are copied out, since the box is finished by the time the file
            // dialog's action compares them.
            said = box->text();
            drawn = box->palette();
            // No expectation depends on the picture or on whether it could be saved; the second
            // row writes over the first.
            box->grab().save(QStringLiteral("/tmp/zorvane-save-no-such-folder.png"));
            box->accept();
        });
        NextDialog<QFileDialog> user([&](QFileDialog* dialog) {
            if (c.pasted)
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(c.typed);
            else
                typeName(dialog, c.typed);
            accept(dialog);
            // Checked in the middle of the action, while the file dialog is still running: the
            // refusal must leave it up for another name.
            EXPECT_TRUE(dialog->isVisible()) << "the dialog took a name in a folder that does not exist";
            EXPECT_EQ(warning.seen(), 1);
            EXPECT_TRUE(said.contains(QDir::toNativeSeparators(c.missing))) << said.toStdString();
            // Drawn as the dialog it opens over: the skin's light text on its dark panel.
            for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Button,
                                                   QPalette::ButtonText, QPalette::Base, QPalette::Text})
                EXPECT_EQ(drawn.color(role), dialog->palette().color(role)) << "colour role " << int(role);
            // Equal colours alone would also pass if both windows had fallen back to a light
            // palette; a lightness below 40 of 255 rules that out.
            EXPECT_LT(drawn.color(QPalette::Window).lightness(), 40);
            // A name it can take, and the dialog finishes.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("take"));
            // Without this second accept the dialog would stay up and NextDialog would report a
            // failure. "take" gets its extension from the filter, hence "take.wav" in the dialog's
            // own folder.
            accept(dialog);
        });
        root()->setSaveFileName(QStringLiteral("/Test/Recording"), QStringLiteral(".wav"), folder());
        EXPECT_EQ(user.seen(), 1);
        EXPECT_EQ(text("/Test/Recording"), folder(QStringLiteral("take.wav")));
        EXPECT_TRUE(hookTakesKeys());
    }
}

TEST_F(FileDialogs, AnOpenDialogTakesItsFilterAsItIsAndAppendsNothing)
{
    for (const char* name : {"plain", "list.m3u"}) {
        // An open dialog takes only files that exist, so both are created empty; each is closed as
        // its QFile leaves the loop body. No "plain.m3u" exists, so an appended extension would
        // not go unnoticed.
        QFile file(folder(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const char* name : {"plain", "list.m3u"}) {
        SCOPED_TRACE(name);
        NextDialog<QFileDialog> user([&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open File"));
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_EQ(dialog->nameFilters(), QStringList(QStringLiteral(".m3u")));
            EXPECT_FALSE(hookTakesKeys());
            typeName(dialog, QString::fromLatin1(name));
            accept(dialog);
        });
        root()->setOpenFileName(QStringLiteral("/Test/Opened"), QStringLiteral(".m3u"), folder());
        EXPECT_EQ(user.seen(), 1);
        EXPECT_EQ(text("/Test/Opened"), folder(QString::fromLatin1(name)));
        EXPECT_TRUE(hookTakesKeys());
    }
}

TEST_F(FileDialogs, TheLastUsedFolderIsWhereTheNextDialogStartsWithoutAFolderOfItsOwn)
{
    ASSERT_TRUE(QDir(folder()).mkpath(QStringLiteral("music/lists")));
    QFile existing(folder(QStringLiteral("music/lists/old.m3u")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    struct Case
    {
        const char* what;
        const char* target;
        std::function<void(const QString& target)> run;
        const char* start;
        const char* chosen;
        const char* lastUsed;
    };
    // The rows depend on their order, as each starts where the one before left the last used
    // folder. Saving "music/lists/new.m3u" leaves "music/lists", where the chooser starts;
    // choosing "music" leaves "music", where the open dialog starts. Only the save is given a
    // folder of its own.
    const Case cases[] = {
        {"a saved file's folder", "/Test/Saved",
         [&](const QString& target) { root()->setSaveFileName(target, QString(), folder(QStringLiteral("music"))); },
         "music", "music/lists/new.m3u", "music/lists"},
        {"a chosen directory itself", "/Test/Folder",
         [&](const QString& target) { root()->setExistingDirectory(target, false, false, nullptr); }, "music/lists",
         "music", "music"},
        {"an opened file's folder", "/Test/Opened",
         [&](const QString& target) { root()->setOpenFileName(target, QString(), QString()); }, "music",
         "music/lists/old.m3u", "music/lists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString chosen = folder(QString::fromLatin1(c.chosen));
        NextDialog<QFileDialog> user([&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->directory().absolutePath(), folder(QString::fromLatin1(c.start)));
            pick(dialog, chosen);
            accept(dialog);
        });
        const QString target = QString::fromLatin1(c.target);
        c.run(target);
        // The directory chooser returns before its dialog is up, so its result has to be waited
        // for. For the blocking save and open dialogs both conditions already hold here.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return user.seen() == 1 && text(c.target) == chosen; }));
        EXPECT_EQ(gui->getLastUsedFolder(), folder(QString::fromLatin1(c.lastUsed)));
    }
}

TEST_F(FileDialogs, TheDirectoryChooserReturnsAtOnceAndWritesItsChoiceLater)
{
    ASSERT_TRUE(QDir(folder()).mkpath(QStringLiteral("chosen")));
    struct Case
    {
        const char* what;
        const char* target;
        bool accept;
    };
    const Case cases[] = {{"chosen", "/Test/Chosen", true}, {"cancelled", "/Test/Cancelled", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each row, because the first leaves "chosen" as the last used folder and the
        // second expects to start in the test folder again.
        gui->setLastUsedFolder(folder());
        // Becomes null when the dialog is deleted, which is how the wait below knows the chooser
        // is completely gone.
        QPointer<QFileDialog> open;
        NextDialog<QFileDialog> user([&](QFileDialog* dialog) {
            open = dialog;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Dir"));
            EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            EXPECT_EQ(dialog->directory().absolutePath(), folder());
            EXPECT_FALSE(hookTakesKeys());
            if (!c.accept) {
                dialog->reject();
                return;
            }
            pick(dialog, folder(QStringLiteral("chosen")));
            accept(dialog);
        });
        root()->setExistingDirectory(QString::fromLatin1(c.target), true, false, nullptr);
        // A call that blocked would have run the poll and its action already, giving 1 here.
        EXPECT_EQ(user.seen(), 0);
        // Every key goes to the chooser from the start.
        EXPECT_FALSE(hookTakesKeys());
        // The pointer is also null before the dialog has come up, so the count has to be tested
        // with it; together they mean shown, acted on and deleted.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return user.seen() == 1 && open.isNull(); }));
        EXPECT_TRUE(hookTakesKeys());
        if (c.accept) {
            EXPECT_EQ(text(c.target), folder(QStringLiteral("chosen")));
            EXPECT_EQ(gui->getLastUsedFolder(), folder(QStringLiteral("chosen")));
        } else {
            // Each row has a target of its own, so an unset state proves that the cancelled
            // chooser wrote nothing, not even an empty string.
            EXPECT_TRUE(map->getProperty(c.target)->state().isUnset());
            EXPECT_EQ(gui->getLastUsedFolder(), folder());
        }
    }
}

TEST_F(FileDialogs, ACancelledDialogWritesNothing)
{
    // The property starts with a text, so a cancelled dialog that wrote its name or an empty
    // string would show.
    map->registerProperty("/Test/Kept", StringTranslator::createInitialState("before", false), true);
    struct Case
    {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"save", [&] { root()->setSaveFileName(QStringLiteral("/Test/Kept"), QStringLiteral(".m3u"), folder()); }},
        {"open", [&] { root()->setOpenFileName(QStringLiteral("/Test/Kept"), QString(), folder()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NextDialog<QFileDialog> user([&](QFileDialog* dialog) {
            // A name is entered before cancelling, so that a result passed on by mistake would
            // differ from "before".
            typeName(dialog, QStringLiteral("never"));
            dialog->reject();
        });
        c.run();
        EXPECT_EQ(user.seen(), 1);
        EXPECT_EQ(text("/Test/Kept"), QStringLiteral("before"));
        EXPECT_TRUE(hookTakesKeys());
    }
    NextDialog<QInputDialog> user([&](QInputDialog* dialog) {
        dialog->setTextValue(QStringLiteral("never"));
        dialog->reject();
    });
    root()->textDialogToProperty(QStringLiteral("/Test/Kept"), QStringLiteral("Name"));
    EXPECT_EQ(user.seen(), 1);
    EXPECT_EQ(text("/Test/Kept"), QStringLiteral("before"));
    EXPECT_TRUE(hookTakesKeys());
}

TEST_F(FileDialogs, TheResultLandsInANewOrAStringPropertyOnly)
{
    map->registerProperty("/Test/String", StringTranslator::createInitialState("old", false), true);
    map->registerProperty("/Test/Number", IntegerTranslator::createInitialState(5, 0, 10), true);
    struct Case
    {
        const char* path;
        const char* expected;
        bool refused;
    };
    const Case cases[] = {
        {"/Test/New", "typed", false},
        {"/Test/String", "typed", false},
        {"/Test/Number", "5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared for each row, so that an error found below belongs to this row alone.
        m_log.clear();
        NextDialog<QInputDialog> user([&](QInputDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename"));
            EXPECT_EQ(dialog->labelText(), QString());
            EXPECT_FALSE(hookTakesKeys());
            auto* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            // Typed without clearing the field first, so "typed" as the result for "/Test/String"
            // also shows that its old text was not left in front.
            QTest::keyClicks(edit, QStringLiteral("typed"));
            dialog->accept();
        });
        root()->textDialogToProperty(QString::fromLatin1(c.path), QStringLiteral("Rename"));
        EXPECT_EQ(user.seen(), 1);
        EXPECT_EQ(text(c.path), QString::fromLatin1(c.expected));
        // Compared both ways: the number property must log the error and keep its 5, and the other
        // two must not log it.
        EXPECT_EQ(m_log.contains(QStringLiteral("error: string type expected")), c.refused);
        EXPECT_TRUE(hookTakesKeys());
    }
    EXPECT_EQ(map->getProperty("/Test/New")->state().type(), StringTranslator::TypeCode);
}

TEST_F(FileDialogs, ATextDialogWithoutAPropertyShowsNothing)
{
    // Should a dialog come up after all, it is rejected and counted, so the test fails on the
    // count rather than hanging.
    NextDialog<QInputDialog> user([](QInputDialog* dialog) { dialog->reject(); });
    root()->textDialogToProperty(QString(), QStringLiteral("Rename"));
    QCoreApplication::processEvents();
    EXPECT_EQ(user.seen(), 0);
    EXPECT_TRUE(hookTakesKeys());
}

} // namespace FileDialogsTest_cpp

int main(int argc, char** argv)
{
    // The tests build widgets, which need a QApplication, so the widget kind of application is
    // asked for.
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
