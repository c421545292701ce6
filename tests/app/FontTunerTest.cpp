// The font tuner as a user works it: one line per scheme font with its path and text, text
// typed and applied by Return or the button, Qt's font chooser answered or cancelled, a
// property without a value yet, changes made elsewhere (also on a worker thread) reaching the
// line, the lines following the window's width, and the main window opening the tuner only
// when the user asked for it. ctest runs it offscreen and, where xvfb-run exists, once more in
// an X server.
#include "app/fonttuner/PellorFontDialog.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/FreshHome.h"

#include <QApplication>
#include <QFontDialog>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace FontTunerTest_cpp {

// The text form that QFont::toString gives: the family, the point size, then the pixel size, where
// -1 says that the size is in points. The chooser test reads DejaVu Sans and 13 back out of it.
const std::string kDejaVu13 = "DejaVu Sans,13,-1,5,75,0,0,0,0,0";

/** Same type and same bytes. */
bool sameState(const State& a, const State& b)
{
    // The sizes are compared before the bytes: std::equal gets no end for b and would read past it
    // if b were the shorter one.
    return a.type() == b.type() && a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

/** What the user does with the font chooser once it shows. */
struct ChooserAnswer
{
    // Left false, the chooser is cancelled and chosen is not looked at.
    bool accept = false;
    QFont chosen;
};

/** What the font chooser looked like when it showed. */
struct ChooserSeen
{
    // Stays false when no chooser came up. The tests assert it before they read the other fields,
    // which then hold nothing but their defaults.
    bool shown = false;
    QFont preselected;
    QWidget* parent = nullptr;
    // Starts as the value the tests do not want, as modal does, so a chooser that was never looked
    // at cannot pass for a modal Qt one.
    bool native = true;
    bool modal = false;
    /** The text form of the font the chooser gave back when accepted. */
    QString acceptedText;
};

/** The family a font chooser shows when opened on the default font. */
QString defaultChooserFamily()
{
    // Asks a real chooser instead of QFont().family(), because the dialog selects from the
    // families it lists and may name another one than the default font does. The option matches
    // the chooser that the tests expect from the tuner.
    QFontDialog chooser(QFont(), nullptr);
    chooser.setOption(QFontDialog::DontUseNativeDialog);
    return chooser.currentFont().family();
}

/** Shows window and waits until it is the active window, as after a click on it. */
bool showActive(QWidget* window)
{
    // A hidden window cannot become active, so show comes first. activateWindow only asks the
    // window system, whose answer comes later as an event; the wait at the end handles events
    // until then and returns false when its time runs out.
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

/**
    A main window (not shown, its settings in a fresh home) over a fresh state map, whose
    script root and keyboard states a tuner made by the test uses.
*/
class FontTuner : public ::testing::Test
{
protected:
    // Made in the body from members that are already there: the fresh home, where the window finds
    // its settings, and the map it works on.
    FontTuner() { gui = std::make_unique<PellorGUI>(nullptr, map.get(), nullptr, nullptr); }
    ~FontTuner() override
    {
        // The tuner goes first because it was made from the script root that the main window
        // handed out. The explicit resets keep this order even if the members below are moved.
        tuner.reset();
        gui.reset();
    }

    // Leaves the dialog active, which the typing tests need, since the tuner takes every key only
    // then. It has no lines yet; each test adds its own. The fixture keeps ownership, and a second
    // call would replace the dialog and leave the earlier reference dangling.
    PellorFontDialog& makeTuner()
    {
        tuner = std::make_unique<PellorFontDialog>(gui->scriptRoot());
        EXPECT_TRUE(showActive(tuner.get()));
        return *tuner;
    }

    // Writes through the map, past the tuner, so it serves both to set up a value and to play a
    // change made elsewhere. One test calls it on a worker thread, so it must not touch a widget.
    void setText(const char* path, const std::string& text)
    {
        map->stateReplace(path, StringTranslator::createInitialState(text, false));
    }
    // Reads the property and not the line, so a test can tell text that was written from text that
    // only stands in the edit field.
    QString textOf(const char* path) const
    {
        return StringTranslator::stringFromState(map->getProperty(path)->state());
    }

    /** Clicks the line's chooser button and answers the chooser as told; what it showed. */
    ChooserSeen choose(const PellorFontDialog::FontInfo& line, const ChooserAnswer& answer)
    {
        // The click below returns only after the modal chooser has closed, so the answer has to
        // come from inside its event loop. A timer started beforehand fires there, finds the
        // chooser, notes its looks and closes it. If no modal font chooser opens, the click simply
        // returns and shown stays false.
        ChooserSeen seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* chooser = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            // The chooser may not be up yet, or not visible yet. The timer keeps running, so the
            // next tick, 10 ms later, looks again.
            if (chooser == nullptr || !chooser->isVisible())
                return;
            // Stopped before the answer, so that no later tick can record or answer the chooser a
            // second time.
            poll.stop();
            seen.shown = true;
            seen.preselected = chooser->currentFont();
            seen.parent = chooser->parentWidget();
            seen.native = !chooser->testOption(QFontDialog::DontUseNativeDialog);
            seen.modal = chooser->isModal();
            if (answer.accept) {
                // The font has to be current before accept, which makes the current font the
                // selected one. The text is then taken from selectedFont and not from chosen,
                // because the dialog may settle on a slightly different font than it was given.
                chooser->setCurrentFont(answer.chosen);
                chooser->accept();
                seen.acceptedText = chooser->selectedFont().toString();
            } else {
                chooser->reject();
            }
        });
        // Must run before the click: nothing after the click is reached while the chooser is open.
        poll.start();
        QTest::mouseClick(line.ui.browseButton, Qt::LeftButton);
        return seen;
    }

    // Members are made in this order and destroyed in reverse: the home exists before the window
    // reads settings, the factory before the map that takes it, the map before the window.
    controlstest::FreshHome m_home;
    LogCapture m_log;
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    std::unique_ptr<PellorGUI> gui;
    std::unique_ptr<PellorFontDialog> tuner;
};

// The two properties hold different texts, so a line that showed the path of one with the text of
// the other would be caught. With the flag true, /Scheme/Fonts/Label becomes
// /Scheme/Fonts/Label_mac; with false the path is taken as it stands.
TEST_F(FontTuner, ShowsThePathItWasGivenOrItsPlatformVariantWithItsText)
{
    setText("/Scheme/Fonts/Label", "Plain,9,-1,5,50,0,0,0,0,0");
    setText("/Scheme/Fonts/Label_mac", kDejaVu13);
    struct Case
    {
        bool platformSpecific;
        const char* shownPath;
        std::string shownText;
    };
    const Case cases[] = {
        {true, "/Scheme/Fonts/Label_mac", kDejaVu13},
        {false, "/Scheme/Fonts/Label", "Plain,9,-1,5,50,0,0,0,0,0"},
    };
    PellorFontDialog& dialog = makeTuner();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pellor Font Tuner"));
    for (const Case& c : cases)
        dialog.addProperty(QStringLiteral("/Scheme/Fonts/Label"), c.platformSpecific);
    // An assertion that ends the test, since the loop below indexes the lines by case.
    ASSERT_EQ(dialog.lines().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shownPath);
        const PellorFontDialog::FontInfo& line = *dialog.lines()[i];
        EXPECT_EQ(line.ui.pathLineEdit->text(), QString::fromLatin1(cases[i].shownPath));
        EXPECT_TRUE(line.ui.pathLineEdit->isReadOnly());
        EXPECT_EQ(line.ui.fontLineEdit->text(), QString::fromStdString(cases[i].shownText));
        // The dialog was already on screen when the lines were added, so this fails if adding a
        // line does not also show it.
        EXPECT_TRUE(line.widget->isVisible());
    }
    // Lines stack in the order added.
    EXPECT_LT(dialog.lines()[0]->widget->y(), dialog.lines()[1]->widget->y());
}

// Each case starts from the same stored text, types over it and then does one thing. The property
// must hold the typed text after Return or a click on Apply, and still the old text after typing
// alone.
TEST_F(FontTuner, ReturnAndApplyWriteTheTypedTextEditingAloneWritesNothing)
{
    enum Way
    {
        EditOnly,
        PressReturn,
        ClickApply
    };
    struct Case
    {
        const char* name;
        Way way;
        const char* typed;
        bool written;
    };
    const Case cases[] = {
        {"edit only", EditOnly, "Edited,20", false},
        {"Return", PressReturn, "Returned,21,-1,5,50,0,0,0,0,0", true},
        {"Apply", ClickApply, "Applied,22,-1,5,50,0,0,0,0,0", true},
        // Written whether or not it reads as a font.
        {"no font", ClickApply, "not a font at all,,,", true},
    };
    setText("/Scheme/Fonts/Song_mac", kDejaVu13);
    setText("/Scheme/Fonts/Artist_mac", kDejaVu13);
    PellorFontDialog& dialog = makeTuner();
    dialog.addProperty(QStringLiteral("/Scheme/Fonts/Artist"), true);
    dialog.addProperty(QStringLiteral("/Scheme/Fonts/Song"), true);
    ASSERT_EQ(dialog.lines().size(), 2u);
    // Song was added second on purpose: a tuner that wrote its first line whichever was worked
    // would change Artist and fail below.
    const PellorFontDialog::FontInfo& song = *dialog.lines()[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the known text, which the cases before have overwritten, so that a write shows
        // as a change.
        setText("/Scheme/Fonts/Song_mac", kDejaVu13);
        song.ui.fontLineEdit->setFocus();
        // With everything selected the first key replaces the old text; otherwise the typed text
        // would be joined to it.
        song.ui.fontLineEdit->selectAll();
        QTest::keyClicks(song.ui.fontLineEdit, QString::fromLatin1(c.typed));
        if (c.way == PressReturn)
            QTest::keyClick(song.ui.fontLineEdit, Qt::Key_Return);
        else if (c.way == ClickApply)
            QTest::mouseClick(song.ui.applyButton, Qt::LeftButton);
        // The line keeps the text letter for letter, whether it was written or not: it is neither
        // tidied up nor set back.
        EXPECT_EQ(song.ui.fontLineEdit->text().toStdString(), c.typed);
        EXPECT_EQ(textOf("/Scheme/Fonts/Song_mac").toStdString(), c.written ? c.typed : kDejaVu13);
        // Only the line that was worked writes.
        EXPECT_EQ(textOf("/Scheme/Fonts/Artist_mac"), QString::fromStdString(kDejaVu13));
    }
}

// The keys are sent to the same edit field in each case, so what differs is just which window is
// active. The third case shows that the tuner takes the keys back after it has lost them once.
TEST_F(FontTuner, TakesEveryKeyOnlyWhileItIsTheActiveWindow)
{
    PellorFontDialog& dialog = makeTuner();
    dialog.addProperty(QStringLiteral("/Scheme/Fonts/Button"), true);
    QLineEdit* edit = dialog.lines()[0]->ui.fontLineEdit;
    // Has no parent, so it is a window of its own that can take the activation away from the
    // tuner.
    QWidget elsewhere;
    struct Case
    {
        const char* name;
        QWidget* active;
        bool typed;
    };
    const Case cases[] = {
        {"tuner active", &dialog, true},
        {"another window active", &elsewhere, false},
        {"tuner active again", &dialog, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showActive(c.active));
        // Without this the abc of the first case would still stand in the second, which expects an
        // empty field, and the third would end with abcabc.
        edit->clear();
        // Letters belong to the keyboard mapping unless a state lets every key through.
        QTest::keyClicks(edit, QStringLiteral("abc"));
        EXPECT_EQ(edit->text(), c.typed ? QStringLiteral("abc") : QString());
    }
}

// Each starting text, one readable as a font and one not, is tried with a cancelled and with an
// accepted chooser. The readable one is preselected; the other gives the default font and a
// message in the log. Cancelling keeps even the unreadable text as it was.
TEST_F(FontTuner, TheChooserOpensOnThePropertysFontAndWritesOnlyWhenAccepted)
{
    // Differs from the stored font in family, size and slant, so an accepted choice cannot give
    // the same text as before.
    QFont chosen(QStringLiteral("DejaVu Serif"), 17);
    chosen.setItalic(true);
    struct Case
    {
        const char* name;
        std::string before;
        bool accept;
        QString preselectedFamily; // empty: the default font
    };
    const Case cases[] = {
        {"cancelled", kDejaVu13, false, QStringLiteral("DejaVu Sans")},
        {"accepted", kDejaVu13, true, QStringLiteral("DejaVu Sans")},
        {"unreadable text, cancelled", "not,a,font", false, QString()},
        {"unreadable text, accepted", "not,a,font", true, QString()},
    };
    PellorFontDialog& dialog = makeTuner();
    setText("/Scheme/Fonts/BPM", kDejaVu13);
    dialog.addProperty(QStringLiteral("/Scheme/Fonts/BPM"), false);
    ASSERT_EQ(dialog.lines().size(), 1u);
    const PellorFontDialog::FontInfo& line = *dialog.lines()[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText("/Scheme/Fonts/BPM", c.before);
        // Comes after the new text is set and before the click, so any message found below belongs
        // to this opening of the chooser and not to an earlier case.
        m_log.clear();
        const ChooserSeen seen = choose(line, {c.accept, chosen});
        ASSERT_TRUE(seen.shown);
        EXPECT_FALSE(seen.native);
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.parent, &dialog);
        if (c.preselectedFamily.isEmpty()) {
            EXPECT_EQ(seen.preselected.family(), defaultChooserFamily());
            // The message must name both the property and the text that could not be read, here
            // not,a,font. The blank before the comma and the quotes around the text are part of
            // what is matched.
            EXPECT_TRUE(m_log.contains(QStringLiteral("Font is invalid, path: /Scheme/Fonts/BPM , font: \"%1\"")
                                           .arg(QString::fromStdString(c.before))))
                << qPrintable(m_log.messages().join('\n'));
        } else {
            EXPECT_EQ(seen.preselected.family(), c.preselectedFamily);
            // The second field of the stored text, so the size was read along with the family.
            EXPECT_EQ(seen.preselected.pointSize(), 13);
            EXPECT_FALSE(m_log.contains(QStringLiteral("Font is invalid")));
        }
        if (c.accept) {
            // Only the family at the front is compared, as the dialog may have its own say in the
            // fields behind it.
            EXPECT_TRUE(seen.acceptedText.startsWith(chosen.family())) << qPrintable(seen.acceptedText);
            EXPECT_NE(seen.acceptedText, QString::fromStdString(c.before));
        }
        // Property and line must agree on one text: the chooser's own when accepted, else the one
        // from before, even if it is no font.
        const QString expected = c.accept ? seen.acceptedText : QString::fromStdString(c.before);
        EXPECT_EQ(textOf("/Scheme/Fonts/BPM"), expected);
        EXPECT_EQ(line.ui.fontLineEdit->text(), expected);
    }
}

// Typing with Return, a click on Apply and a cancelled chooser each leave the property unset. Only
// an accepted font gives it a first value, and that value is then a string state like those the
// other tests set up.
TEST_F(FontTuner, APropertyWithoutValueShowsNothingIgnoresApplyAndGetsItsTextByChoosing)
{
    PellorFontDialog& dialog = makeTuner();
    dialog.addProperty(QStringLiteral("/Scheme/Fonts/ToolTip"), true);
    ASSERT_EQ(dialog.lines().size(), 1u);
    const PellorFontDialog::FontInfo& line = *dialog.lines()[0];
    // The platform variant, since the line was added with the flag true; looking at the plain path
    // would prove nothing about the line.
    Property* property = map->getProperty("/Scheme/Fonts/ToolTip_mac");
    EXPECT_TRUE(line.ui.fontLineEdit->text().isEmpty());

    QTest::keyClicks(line.ui.fontLineEdit, QStringLiteral("Typed,12"));
    QTest::keyClick(line.ui.fontLineEdit, Qt::Key_Return);
    QTest::mouseClick(line.ui.applyButton, Qt::LeftButton);
    EXPECT_TRUE(property->state().isUnset());

    const QFont chosen(QStringLiteral("DejaVu Sans Mono"), 11);
    ASSERT_TRUE(choose(line, {false, chosen}).shown);
    EXPECT_TRUE(property->state().isUnset());
    const ChooserSeen seen = choose(line, {true, chosen});
    ASSERT_TRUE(seen.shown);
    // The default font is preselected although Typed,12 was typed into the line: the chooser goes
    // by the property, which has no value.
    EXPECT_EQ(seen.preselected.family(), defaultChooserFamily());
    EXPECT_EQ(property->state().type(), StringTranslator::TypeCode);
    EXPECT_EQ(textOf("/Scheme/Fonts/ToolTip_mac"), seen.acceptedText);
    EXPECT_EQ(line.ui.fontLineEdit->text(), seen.acceptedText);
    // A plain text value: an equal text later is not sent again.
    EXPECT_TRUE(
        sameState(property->state(), StringTranslator::createInitialState(seen.acceptedText.toStdString(), false)));
}

// The property holds an integer. The line shows it as text, but neither Apply nor an accepted font
// may turn it into a string, so type and bytes are compared with those from before.
TEST_F(FontTuner, AValueOfAnotherKindIsShownButNeverOverwritten)
{
    map->registerProperty("/Scheme/Fonts/SamplerIndex", IntegerTranslator::createInitialState(3, 0, 10), true);
    PellorFontDialog& dialog = makeTuner();
    dialog.addProperty(QStringLiteral("/Scheme/Fonts/SamplerIndex"), false);
    const PellorFontDialog::FontInfo& line = *dialog.lines()[0];
    Property* property = map->getProperty("/Scheme/Fonts/SamplerIndex");
    const State before = property->state();
    // The text comes from the property's own translator, which knows how to write its kind of
    // value.
    EXPECT_EQ(line.ui.fontLineEdit->text(), property->translator()->string());
    QTest::mouseClick(line.ui.applyButton, Qt::LeftButton);
    // The chooser still opens and is accepted, so it is the write that must be refused and not the
    // button.
    ASSERT_TRUE(choose(line, {true, QFont(QStringLiteral("DejaVu Sans"), 8)}).shown);
    EXPECT_TRUE(sameState(property->state(), before));
}

// Each text differs from the one before it, so in each case both lines have to change and cannot
// pass by standing still.
TEST_F(FontTuner, ChangesMadeElsewhereReachTheLine)
{
    struct Case
    {
        const char* name;
        bool onWorker;
        std::string text;
    };
    const Case cases[] = {
        {"GUI thread", false, "GuiThread,10,-1,5,50,0,0,0,0,0"},
        {"worker thread", true, "Worker,11,-1,5,50,0,0,0,0,0"},
        {"back on the GUI thread", false, kDejaVu13},
    };
    setText("/Scheme/Fonts/Headline_mac", kDejaVu13);
    PellorFontDialog& dialog = makeTuner();
    // The same property twice: both lines follow it.
    dialog.addProperty(QStringLiteral("/Scheme/Fonts/Headline"), true);
    // Names the variant outright with the flag false, while the line above gets there from the
    // plain path with true; both end at /Scheme/Fonts/Headline_mac.
    dialog.addProperty(QStringLiteral("/Scheme/Fonts/Headline_mac"), false);
    ASSERT_EQ(dialog.lines().size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onWorker) {
            // The join makes sure that the write is over before anything is checked. The line may
            // still show the old text then, as widgets belong to the GUI thread and the news may
            // wait in its event queue.
            std::thread worker([&] { setText("/Scheme/Fonts/Headline_mac", c.text); });
            worker.join();
        } else {
            setText("/Scheme/Fonts/Headline_mac", c.text);
        }
        const QString expected = QString::fromStdString(c.text);
        // Handles events until both lines show the text, for 5 seconds at most. A plain comparison
        // here could come too early after the worker's write.
        EXPECT_TRUE(testsupport::processEventsUntil(
            [&] {
                return dialog.lines()[0]->ui.fontLineEdit->text() == expected
                    && dialog.lines()[1]->ui.fontLineEdit->text() == expected;
            },
            5000));
    }
}

// One narrower width and one wider than the one before: at 300 the lines must give way, at 640
// they must grow again.
TEST_F(FontTuner, LinesKeepTheViewportsWidthAndOnlyScrollVertically)
{
    PellorFontDialog& dialog = makeTuner();
    for (const char* path : {"/Scheme/Fonts/Artist", "/Scheme/Fonts/Song", "/Scheme/Fonts/BPM"})
        dialog.addProperty(QString::fromLatin1(path), true);
    auto* area = dialog.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // With no horizontal bar, whatever is wider than the viewport could not be reached, which is
    // why the content has to match its width exactly.
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (int width : {520, 300, 640}) {
        SCOPED_TRACE(width);
        dialog.resize(width, 200);
        // A resize may be carried out later by the window system and the layout after that, so the
        // dialog's own width is waited for as well.
        EXPECT_TRUE(testsupport::processEventsUntil(
            [&] { return dialog.width() == width && area->widget()->width() == area->viewport()->width(); }, 5000))
            << area->widget()->width() << " vs " << area->viewport()->width();
        for (const auto& line : dialog.lines())
            EXPECT_LE(line->widget->geometry().right(), area->viewport()->width());
    }
}

// Does without the fixture, whose constructor would already have built a window: here the setting
// must be stored before the window is made, and in a home of its own for each case.
TEST(FontTunerInTheMainWindow, OpensWithTheSchemeFontsOnlyWhenAsked)
{
    const QStringList& fonts = PellorFontDialog::schemeFonts();
    // Checked before the entry at index 9 is read; the line at that index is looked at again
    // below.
    ASSERT_EQ(fonts.size(), 22);
    EXPECT_EQ(fonts.at(9), QStringLiteral("/Scheme/Fonts/Label"));
    struct Case
    {
        const char* name;
        QVariant setting; // invalid: not stored
        bool opened;
    };
    const Case cases[] = {
        {"never set", QVariant(), false},
        {"off", QVariant(false), false},
        {"on", QVariant(true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controlstest::FreshHome home;
        // An absent setting is a case of its own, apart from a stored false. The temporary
        // QSettings is destroyed at the end of its statement, which writes the value out before
        // the window is built.
        if (c.setting.isValid())
            QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane")).setValue("ShowFontDialog", c.setting);
        zem::refptr<PellorTranslatorFactory> factory(new PellorTranslatorFactory);
        zem::refptr<PellorStateMap> map(new PellorStateMap(factory.get()));
        map->stateReplace("/Scheme/Fonts/Label_mac", StringTranslator::createInitialState(kDejaVu13, false));
        auto gui = std::make_unique<PellorGUI>(nullptr, map.get(), nullptr, nullptr);

        // Becomes null when the window is deleted, which is how the end of the case can tell that
        // the tuner is gone without touching freed memory.
        QPointer<PellorFontDialog> tuner;
        // The tuner has no parent window, so it is looked for among the application's top-level
        // windows.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<PellorFontDialog*>(window))
                tuner = found;
        }
        ASSERT_EQ(tuner != nullptr, c.opened);
        if (tuner) {
            EXPECT_TRUE(tuner->isVisible());
            EXPECT_EQ(tuner->parentWidget(), nullptr);
            // Has to hold before the lines are indexed by the font list, whose order they follow.
            ASSERT_EQ(tuner->lines().size(), size_t(fonts.size()));
            for (int i = 0; i < fonts.size(); ++i) {
                // The main window asks for the platform variant of each font, so the lines carry
                // _mac behind the listed path and share the map's own property objects.
                EXPECT_EQ(tuner->lines()[size_t(i)]->ui.pathLineEdit->text(), fonts[i] + "_mac");
                EXPECT_EQ(tuner->lines()[size_t(i)]->property.get(),
                          map->getProperty((fonts[i] + "_mac").toUtf8().constData()));
            }
            EXPECT_EQ(tuner->lines()[9]->ui.fontLineEdit->text(), QString::fromStdString(kDejaVu13));
        }
        // The window takes its tuner with it.
        gui.reset();
        EXPECT_TRUE(tuner.isNull());
    }
}

} // namespace FontTunerTest_cpp

// The tests create widgets, which Qt allows only under a QApplication.
int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
