// The keyboard stays the DJ's: a key learned on the crossfader steps it whenever no text is
// being typed, also after the library was searched and closed, after a click on a control,
// after LOAD's file dialog was cancelled, and in learn mode the bar gets the key. The whole
// program in one process on the default skin, in an X server with the software scene graph;
// keys and clicks are the X server's own (XTest), sent to the window that has its input
// focus, through the key hook into the engine and the user's mapping.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/controller/PellorBrowserController.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/XInputSession.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QApplication>
#include <QFileDialog>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace KeysAfterSearchTest_cpp {

using namespace apptest::xkeys;

constexpr const char* kCrossfader = "/Engine/Master/Crossfader";

class KeysAfterSearch : public apptest::XInputSession
{
protected:
    static void SetUpTestSuite()
    {
        ProgramSession::SetUpTestSuite();
        if (s_app == nullptr)
            return;
        startInput();
        // The key every test presses: X, learned on the crossfader to step it up.
        apptest::activate(s_app->gui());
        clickOn(QStringLiteral("learnButton"));
        clickOn(QStringLiteral("mixer.crossfader"));
        s_input->type(kX);
        s_learned = testsupport::processEventsUntil(
            [] { return text(QStringLiteral("/Engine/AssignmentLearner/LearnOutcome")) == QLatin1String("Learned"); });
        clickOn(QStringLiteral("learnButton"));
    }
    void SetUp() override
    {
        XInputSession::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(s_learned) << "X was not learned on the crossfader";
    }
    void TearDown() override
    {
        if (s_app != nullptr) {
            if (isOn(QStringLiteral("/GUI/Scripted/LearnMode")))
                clickOn(QStringLiteral("learnButton"));
            if (isOn(QStringLiteral("/GUI/MaximizedBrowser")))
                clickOn(QStringLiteral("libraryToggle"));
        }
        XInputSession::TearDown();
    }

    static bool crossfaderNear(float expected)
    {
        return testsupport::processEventsUntil([&] { return std::abs(value(kCrossfader) - expected) < 0.01; });
    }
    /** X steps the crossfader a twentieth of its travel up from the middle. */
    static ::testing::AssertionResult xStepsTheCrossfader()
    {
        translator<NormalizedFloatTranslator>(kCrossfader)->setValue(0.5f);
        s_input->type(kX);
        if (!crossfaderNear(0.55f))
            return ::testing::AssertionFailure() << "X left the crossfader at " << value(kCrossfader);
        return ::testing::AssertionSuccess();
    }
    static QQuickItem* searchField() { return item(QStringLiteral("library.search.field")); }
    static QString searchText() { return searchField()->property("text").toString(); }
    static void openTheLibrary()
    {
        if (!isOn(QStringLiteral("/GUI/MaximizedBrowser")))
            clickOn(QStringLiteral("libraryToggle"));
        ASSERT_TRUE(testsupport::processEventsUntil([] {
            return browser() != nullptr && browser()->isVisible() && s_app->gui()->scriptRoot()->pellorReady();
        })) << "the library did not show";
    }
    /** "/" then the words typed into the search field, as the keyboard mapping hands it over. */
    static void searchFor(const QList<unsigned>& keys)
    {
        s_input->type(kSlash);
        ASSERT_TRUE(testsupport::processEventsUntil([] { return searchField()->hasActiveFocus(); }))
            << "/ does not take the keyboard to the search field";
        for (const unsigned key : keys)
            s_input->type(key);
    }
    /** Rejects the next file dialog, as a user who cancels it. */
    static void cancelNextFileDialog()
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(window);
                if (dialog == nullptr || !dialog->isVisible())
                    continue;
                dialog->reject();
                poll->stop();
                poll->deleteLater();
                return;
            }
        });
        poll->start(20);
    }

    inline static bool s_learned = false;
};

TEST_F(KeysAfterSearch, ALearnedKeyWorksWhenTheLibraryIsClosedAfterASearch)
{
    ASSERT_TRUE(xStepsTheCrossfader()) << "before the search";
    openTheLibrary();
    searchFor({kA});
    EXPECT_EQ(searchText(), QStringLiteral("a"));
    s_input->type(kReturn);
    clickOn(QStringLiteral("libraryToggle"));
    ASSERT_FALSE(isOn(QStringLiteral("/GUI/MaximizedBrowser")));

    EXPECT_TRUE(xStepsTheCrossfader()) << "with the library closed";
    openTheLibrary();
    EXPECT_EQ(searchText(), QStringLiteral("a")) << "the hidden field took the key";
}

TEST_F(KeysAfterSearch, ALearnedKeyWorksAfterAClickOnAControlAndAfterACancelledFileDialog)
{
    openTheLibrary();
    searchFor({kA});
    s_input->type(kReturn);
    clickOn(QStringLiteral("libraryToggle"));

    clickOn(QStringLiteral("deck1.play"));
    EXPECT_TRUE(xStepsTheCrossfader()) << "after a click on PLAY";
    clickOn(QStringLiteral("mixer.crossfader"));
    EXPECT_TRUE(xStepsTheCrossfader()) << "after a click on the crossfader";

    cancelNextFileDialog();
    clickOn(QStringLiteral("deck1.load"));
    // The window manager gives the window its keys back as the dialog goes.
    apptest::activate(s_app->gui());
    EXPECT_TRUE(xStepsTheCrossfader()) << "after LOAD's dialog was cancelled";
    EXPECT_FALSE(searchText().contains(QLatin1Char('x'))) << searchText().toStdString();
}

TEST_F(KeysAfterSearch, ReturnEscapeAClickOutsideAndClosingTheLibraryEachGiveTheKeyboardBack)
{
    openTheLibrary();
    struct Case
    {
        const char* what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"Return", [] { s_input->type(kReturn); }},
        {"Escape", [] { s_input->type(kEscape); }},
        {"a click on a deck's control", [] { clickOn(QStringLiteral("deck1.keylock")); }},
        {"a click on the mixer", [] { clickOn(QStringLiteral("mixer.crossfader")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        searchFor({kA});
        c.leave();
        EXPECT_FALSE(searchField()->hasActiveFocus());
        EXPECT_TRUE(xStepsTheCrossfader());
        // Another click on the window must not hand the field its keys again.
        clickOn(QStringLiteral("deck1.play"));
        EXPECT_TRUE(xStepsTheCrossfader()) << "after a later click";
        EXPECT_FALSE(searchText().contains(QLatin1Char('x'))) << searchText().toStdString();
    }

    // Escape leaves the field with the words cleared: the next "/" comes back to it.
    searchFor({kA});
    s_input->type(kEscape);
    EXPECT_TRUE(searchText().isEmpty());
    searchFor({});
    EXPECT_TRUE(searchText().isEmpty()) << "the slash was typed into the field: " << searchText().toStdString();
    s_input->type(kEscape);

    // Closing the library while the field has the keyboard gives it back too.
    searchFor({kA});
    clickOn(QStringLiteral("libraryToggle"));
    EXPECT_TRUE(xStepsTheCrossfader()) << "after the library closed under the field";
    clickOn(QStringLiteral("deck1.play"));
    EXPECT_TRUE(xStepsTheCrossfader()) << "after a click once it closed";
}

TEST_F(KeysAfterSearch, LearnModeGetsTheKeyAfterASearch)
{
    const char* const lock = "/Engine/Deck1/Deck/KeyTempoLock";
    openTheLibrary();
    searchFor({kA});
    s_input->type(kReturn);
    clickOn(QStringLiteral("libraryToggle"));

    clickOn(QStringLiteral("learnButton"));
    clickOn(QStringLiteral("deck1.keylock"));
    ASSERT_EQ(text(QStringLiteral("/Engine/AssignmentLearner/LearnPath")), QLatin1String(lock));
    s_input->type(kW);
    EXPECT_TRUE(testsupport::processEventsUntil([] {
        return text(QStringLiteral("/Engine/AssignmentLearner/LearnOutcome")) == QLatin1String("Learned");
    })) << "the bar still waits; the field holds \""
        << searchText().toStdString() << "\"";
    EXPECT_TRUE(testsupport::processEventsUntil([] {
        return itemText(QStringLiteral("learnInfo.text")).startsWith(QStringLiteral("W \u2192 Deck A Key Lock"));
    })) << itemText(QStringLiteral("learnInfo.text")).toStdString();
    clickOn(QStringLiteral("learnButton"));
    EXPECT_FALSE(searchText().contains(QLatin1Char('w'))) << searchText().toStdString();
}

TEST_F(KeysAfterSearch, AClickOnAFieldsClearButtonClearsItsWordsAndTypingGoesOn)
{
    openTheLibrary();
    struct Case
    {
        const char* field;
        const char* term;
        std::function<void()> startTyping;
    };
    const Case cases[] = {
        {"library.search", "/Engine/Browser/SearchTerm", [] { searchFor({kA}); }},
        {"library.ignore", "/Engine/Browser/IgnoreTerm",
         [] {
             clickOn(QStringLiteral("library.ignore.field"));
             s_input->type(kA);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const QString name = QString::fromLatin1(c.field);
        QQuickItem* input = item(name + QStringLiteral(".field"));
        const auto typed = [input] { return input->property("text").toString().toStdString(); };
        translator<StringTranslator>(c.term)->setString(QString());
        translator<NormalizedFloatTranslator>(kCrossfader)->setValue(0.5f);
        c.startTyping();
        ASSERT_EQ(typed(), "a");
        view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-%1-typing.png").arg(name));

        clickOn(name + QStringLiteral(".clear"));
        EXPECT_EQ(typed(), "");
        EXPECT_TRUE(text(QString::fromLatin1(c.term)).isEmpty());
        EXPECT_TRUE(input->hasActiveFocus()) << "the clear button ended typing";
        // X is the crossfader's key; the field has the keyboard still.
        s_input->type(kX);
        EXPECT_EQ(typed(), "x");
        EXPECT_EQ(text(QString::fromLatin1(c.term)).toStdString(), "x");
        EXPECT_NEAR(value(kCrossfader), 0.5, 0.001) << "the key also went to the crossfader";

        s_input->type(kEscape);
        EXPECT_FALSE(input->hasActiveFocus());
        EXPECT_TRUE(text(QString::fromLatin1(c.term)).isEmpty());
    }
}

TEST_F(KeysAfterSearch, SlashSelectsTheKeptWordsSoThatTypingReplacesThemAndAClickPlacesTheCursor)
{
    const QString term = QStringLiteral("/Engine/Browser/SearchTerm");
    translator<StringTranslator>(term)->setString(QString());
    openTheLibrary();
    searchFor({kK, kI, kC, kK});
    s_input->type(kReturn);
    ASSERT_EQ(text(term).toStdString(), "kick");
    ASSERT_FALSE(searchField()->hasActiveFocus());

    searchFor({});
    EXPECT_EQ(searchField()->property("selectedText").toString().toStdString(), "kick");
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-search-selected.png"));
    for (const unsigned key : {kT, kO, kN, kE})
        s_input->type(key);
    EXPECT_EQ(searchText().toStdString(), "tone");
    EXPECT_EQ(text(term).toStdString(), "tone");
    s_input->type(kReturn);

    // A click in the field types where it lands, after the words here, as a field does.
    clickOn(QStringLiteral("library.search.field"));
    ASSERT_TRUE(searchField()->hasActiveFocus());
    EXPECT_TRUE(searchField()->property("selectedText").toString().isEmpty());
    s_input->type(kS);
    EXPECT_EQ(text(term).toStdString(), "tones");

    s_input->type(kEscape);
    EXPECT_TRUE(text(term).isEmpty());
}

} // namespace KeysAfterSearchTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
