// The window around the decks on the default skin: the settings view, the library toggle and
// the library's progress, the keyboard mapping that drives the browser, learn mode and the
// gig timer. The whole program in one process, in an X server with the software scene graph
// and a user who never ran it; mouse and keys arrive as the window system hands them over.
// Any QML warning fails a test.
#include "app/PellorApp.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/item/BrowserDeclarativeItem.h"
#include "browser/tree/PellorBrowserModel.h"
#include "browser/view/PellorTreeView.h"
#include "devices/combined/zemCombinedDevice.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramSession.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/app/support/WindowSystemKeys.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace SkinSettingsTest_cpp {

// A slow machine under a sanitizer may take this long for one step the user waits for.
constexpr int kPatienceMs = 60000;

using namespace apptest::xkeys;

// The cases share one running program through s_app, so what one case changes the next one finds.
// TearDown below puts back learn mode, the library toggle, the settings view and the keyboard
// focus; a case that changes a preference, a deck's switch or the window's size has to restore it
// itself. The helpers work on two levels: translators read and write the program's state by path,
// while item(), itemText() and click() work on what QML draws. State can be checked straight after
// an input, but the drawn text may follow later and is waited for.
class SkinWindow : public apptest::ProgramSession
{
protected:
    // A fatal failure here keeps the body of the case from running, so the cases can use view()
    // without checking it again.
    void SetUp() override
    {
        ProgramSession::SetUp();
        // A skip in the base class returns only from the base's SetUp, so this one has to look for
        // itself before it touches the view.
        if (IsSkipped())
            return;
        ASSERT_EQ(view()->status(), QQuickWidget::Ready);
    }
    // Googletest runs this after a case that failed half way as well, so it sets each thing to a
    // known state instead of undoing steps. The base's part comes last because the lines before it
    // still need the program and its view.
    void TearDown() override
    {
        // Null when the program was not started, as after a skipped SetUp, which is followed by
        // TearDown all the same.
        if (s_app != nullptr) {
            // The next test finds the window as a user who did nothing would.
            setState("/GUI/Scripted/LearnMode", false);
            // This also takes the browser widget away, which would otherwise lie over the scene
            // the next case clicks in.
            setState("/GUI/MaximizedBrowser", false);
            // Hidden directly, not by a click on its close button: a click would need the button
            // to be shown and uncovered, which a case that failed half way cannot promise.
            if (QQuickItem* settings = item(QStringLiteral("settings")))
                settings->setVisible(false);
            // A field that kept the focus would take the keys the next case means for the keyboard
            // mapping or the learner.
            if (QQuickItem* typing = view()->quickWindow()->activeFocusItem())
                typing->setFocus(false);
            // Lets the queued calls from these changes arrive now, so they do not reach QML in the
            // middle of the next case.
            QCoreApplication::processEvents();
        }
        ProgramSession::TearDown();
    }

    // Brings a switch to a wanted state whatever it was. A switch already there is left alone and
    // reports no change, so a trigger must be let go again before it can fire a second time. A
    // path without a translator is passed over in silence, so a case that depends on one has to
    // check for it.
    static void setState(const char* path, bool on)
    {
        if (auto* toggle = translator<TwoStateTranslator>(path))
            if (toggle->state() != on)
                toggle->toggle(on);
    }

    /** Waits until the item shows text (the wrappers tell QML through queued calls). */
    static bool showsText(const QString& name, const QString& text)
    {
        // The text is read anew on each try, so the wait ends as soon as it matches. A mismatch
        // costs the full patience of 60 seconds and then fails the case without ending it.
        const bool shown = testsupport::processEventsUntil([&] { return itemText(name) == text; }, kPatienceMs);
        EXPECT_TRUE(shown) << name.toStdString() << " shows \"" << itemText(name).toStdString() << "\", not \""
                           << text.toStdString() << "\"";
        return shown;
    }
    /** Shown, and all of it that is drawn inside the window. */
    static bool shownInWindow(const QString& name)
    {
        // An item counts as invisible when one of its parents is hidden, too. The test is on
        // geometry alone: an item covered by another one still passes.
        QQuickItem* found = item(name);
        if (found == nullptr || !found->isVisible())
            return false;
        const QRectF window(QPointF(0, 0), QSizeF(view()->size()));
        // The whole rectangle has to fit. In a view 960 wide, an item that starts at 900 and is 80
        // wide ends at 980 and fails, though most of it can be seen.
        return window.contains(found->mapRectToScene(QRectF(0, 0, found->width(), found->height())));
    }

    // Presses and releases at the middle of the item. The event goes to the view at that point, so
    // whatever lies on top there gets it, which the learn bar's case uses on purpose. When there
    // is no such item nothing is sent and the caller is not told, so callers check the effect of
    // the click.
    static void click(const QString& name)
    {
        QQuickItem* target = shownItem(name);
        if (target == nullptr)
            return;
        // A click gives the view the keyboard, as the window system's click does.
        view()->setFocus(Qt::MouseFocusReason);
        apptest::clickAt(view(), centreOf(target));
    }

    // Keys, as the X server delivers them to the main window.
    static void activateMainWindow() { EXPECT_TRUE(apptest::activateAsClicked(s_app->gui(), kPatienceMs)); }
    // Sends one press or one release. The modifiers only describe what is held at that moment; a
    // held modifier also needs a press and a release of its own around the key, as typeOver does
    // with Ctrl. The event goes to the main window and not to the view, so the window decides
    // whether the mapping, the learner or a focused field gets it.
    static void key(QEvent::Type type, int code, unsigned scanCode, const QString& typed = QString(),
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        apptest::keyOn(s_app->gui(), type, code, scanCode, typed, modifiers);
    }
    // For keys whose holding does not matter. A case that has to look at the state while a key is
    // down sends the press and the release through key() instead.
    static void typeKey(int code, unsigned scanCode, const QString& typed = QString(),
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        apptest::typeKeyOn(s_app->gui(), code, scanCode, typed, modifiers);
    }
    /** The learn bar's words once the learner has told how the learn ended. */
    static QString learnOutcome()
    {
        // The wait ends at the first outcome that is not empty. It therefore tells about the
        // latest key only when the control was clicked first, so that a new learn has begun. On a
        // timeout the returned text is empty and the caller's comparison fails as well.
        const bool told = testsupport::processEventsUntil(
            [] { return !text("/Engine/AssignmentLearner/LearnOutcome").isEmpty(); }, kPatienceMs);
        EXPECT_TRUE(told) << "the learner still waits for "
                          << text("/Engine/AssignmentLearner/LearnPath").toStdString();
        return text("/Engine/AssignmentLearner/LearnOutcome");
    }
    // What the bar shows at this moment, without waiting. Besides the waits below it serves the
    // failure messages, which print what the bar said instead.
    static QString learnBar() { return itemText(QStringLiteral("learnInfo.text")); }
    /** Waits until the learn bar's words say what is wanted (QML hears of them through queued calls). */
    static bool learnBarSays(const std::function<bool(const QString&)>& says)
    {
        // Unlike showsText this does not fail the case itself: it returns false after the patience
        // has run out, and the caller has to wrap it in an expectation.
        return testsupport::processEventsUntil([&] { return says(learnBar()); }, kPatienceMs);
    }
    static bool learnBarStartsWith(const QString& words)
    {
        // Only the beginning is compared, so a case names the part it is about and leaves out
        // whatever the bar adds after it.
        return learnBarSays([&](const QString& bar) { return bar.startsWith(words); });
    }
    /** Whether the learn bar's button of that name shows itself chosen. */
    static bool lit(const QString& name)
    {
        // Only a missing button fails the case. A hidden one is merely not lit, so expecting false
        // does not prove that the button is shown.
        QQuickItem* button = item(name);
        EXPECT_NE(button, nullptr) << name.toStdString() << " is missing";
        return button != nullptr && button->isVisible() && button->property("lit").toBool();
    }
    static float valueOf(const char* path)
    {
        auto* level = translator<NormalizedFloatTranslator>(path);
        // The -1 for a missing path is far from the positions the cases wait for, so a wrong path
        // fails the comparison: against 0.55 it is off by 1.55, where 0.01 is allowed.
        return level != nullptr ? level->value() : -1.0f;
    }
    /** The path of the first snapshot's switch, storing the mixer as one when there is none. */
    static QString firstSnapshot()
    {
        // Called before learn mode is switched on, because SAVE and the first snapshot then lie
        // beneath the learn bar. Returns an empty string when the list or its first entry is
        // missing, which callers have to rule out.
        QQuickItem* list = item(QStringLiteral("snapshots.list"));
        if (list == nullptr)
            return QString();
        // Stores only into an empty list, so that cases sharing the program do not each add a
        // snapshot and shift the numbers the learn bar shows.
        if (list->property("count").toInt() == 0) {
            click(QStringLiteral("snapshots.add"));
            // The list grows some time after the click; asking for its first entry at once could
            // find none.
            EXPECT_TRUE(
                testsupport::processEventsUntil([list] { return list->property("count").toInt() > 0; }, kPatienceMs))
                << "SAVE stored no snapshot";
        }
        // Rendering a frame makes the list lay itself out and create the items for its entries.
        // Without it the count may already be right while snapshots.item0 does not exist yet.
        view()->grabFramebuffer();
        QQuickItem* first = item(QStringLiteral("snapshots.item0"));
        return first != nullptr ? first->property("path").toString() : QString();
    }

    /** The gig timer as a fresh start has it, whatever the case before left: nothing typed,
        nothing counting. */
    static void resetGigTimer()
    {
        // A field with the focus keeps the timer in editing, and IsEditing is expected to be off
        // below.
        if (QQuickItem* typing = view()->quickWindow()->activeFocusItem())
            typing->setFocus(false);
        // On and off again makes one pulse. Left on, the switch would be passed over by the next
        // setState(true), and the next reset would do nothing.
        setState("/Engine/GigTimer/ResetTimer", true);
        setState("/Engine/GigTimer/ResetTimer", false);
        EXPECT_FALSE(isOn("/Engine/GigTimer/IsCounting"));
        EXPECT_FALSE(isOn("/Engine/GigTimer/IsEditing"));
        EXPECT_EQ(text("/Engine/GigTimer/TimeValue"), QStringLiteral("00:00:00"));
        // The state was checked at once above; the field shows it only after QML has heard of it,
        // so this part waits.
        showsText(QStringLiteral("gigTimer"), QStringLiteral("00:00:00"));
    }

    /** Selects what the focused field holds and types text over it, then Return. */
    static void typeOver(const QString& text)
    {
        // Ctrl goes down before A and up after it, as on a real keyboard. The field must have the
        // focus already: the keys go to the main window, and nothing here checks who receives
        // them.
        key(QEvent::KeyPress, Qt::Key_Control, kLeftControl, QString(), Qt::ControlModifier);
        typeKey(Qt::Key_A, kA, QString(), Qt::ControlModifier);
        key(QEvent::KeyRelease, Qt::Key_Control, kLeftControl);
        // Sends the text character by character. A letter becomes its key, so 'm' is Key_A + 12,
        // which is Key_M; digits and marks use their own code, as ':' does, since Qt's key codes
        // equal ASCII there. This holds for the letters A to Z only.
        for (const QChar c : text) {
            // The text is what a field types; the key code only has to be a printable key's.
            const int code = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
            typeKey(code, 0, QString(c));
        }
        // Return makes the field hand over its text and give up the focus. Before it, the state
        // behind the field still holds the old value.
        typeKey(Qt::Key_Return, kReturn);
    }
};

TEST_F(SkinWindow, TheWindowsOwnButtonsLieInsideTheWindowAtItsSmallestAndItsDesignSize)
{
    // A check of the program's start that also holds after other cases, since TearDown switches
    // learn mode off and hides the settings.
    EXPECT_FALSE(isOn("/GUI/Scripted/LearnMode")) << "the program starts in learn mode";
    EXPECT_FALSE(item(QStringLiteral("learnInfo"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("settings"))->isVisible());

    QWidget* window = s_app->gui();
    const QSize before = window->size();
    // The design size comes first, then the smallest. An item anchored to the right or the bottom
    // edge is the likeliest to fall outside on the second round.
    for (const QSize size : {QSize(1280, 800), QSize(960, 600)}) {
        SCOPED_TRACE(size.width());
        // Waits until the new size has taken effect; measuring earlier would compare the items
        // with the wrong window.
        ASSERT_TRUE(resizeWindow(size, kPatienceMs));
        for (const char* name : {"libraryToggle", "gigTimer", "learnButton", "settingsButton", "snapshots.list"})
            EXPECT_TRUE(shownInWindow(QLatin1String(name))) << name;
        view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-window-%1.png").arg(size.width()));
    }
    // TearDown does not restore the size, so the case does it, for the sake of those that click by
    // position or measure text.
    window->resize(before);
    QCoreApplication::processEvents();
}

// Goes both ways for each kind of setting: a choice made in the view must reach the state, and a
// change of the state must reach the view. The first can mostly be checked at once, the second has
// to be waited for.
TEST_F(SkinWindow, TheSettingsChangeThePreferencesAndShowTheirChanges)
{
    click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(item(QStringLiteral("settings"))->isVisible());

    // A list setting chosen from its list: the style sets the tempo range analysis looks in.
    auto* style = translator<StringListTranslator>("/Engine/Preferences/MusicalStyle");
    ASSERT_NE(style, nullptr);
    // Found by its name, so the case does not depend on where the style stands in the list. A
    // missing style gives -1 and stops the case before it clicks an entry that does not exist.
    const int trance = style->getQStringList().indexOf(QStringLiteral("Trance"));
    ASSERT_GE(trance, 0);
    click(QStringLiteral("settings.musicalStyle.box"));
    ASSERT_TRUE(item(QStringLiteral("settings.list"))->isVisible()) << "the style's list did not open";
    // The entries are named by their index in the translator's list, so the same number picks the
    // entry and checks the choice.
    click(QStringLiteral("settings.list.entry%1").arg(trance));
    EXPECT_EQ(style->currentIdx(), trance);
    EXPECT_FALSE(item(QStringLiteral("settings.list"))->isVisible());
    showsText(QStringLiteral("settings.musicalStyle"), QStringLiteral("Trance"));
    // This text was not chosen by anybody: it follows from the style, which shows that the
    // preference took effect beyond its own row.
    showsText(QStringLiteral("settings.tempoRange"), QStringLiteral("125 – 150 BPM"));

    // Changes made elsewhere (a controller, the saved state) show.
    struct Shown
    {
        const char* path;
        int index;
        const char* item;
    };
    for (const Shown& shown : {Shown {"/Engine/Preferences/AutoGain", 3, "settings.autoGain"},
                               Shown {"/Engine/Preferences/MusicalStyle", 0, "settings.musicalStyle"}}) {
        auto* list = translator<StringListTranslator>(shown.path);
        ASSERT_NE(list, nullptr) << shown.path;
        // Written to the state without a click, as a controller would do it. The expected text
        // comes from the translator's list, so only the index is fixed here.
        list->setCurrentIdx(shown.index);
        showsText(QLatin1String(shown.item), list->getQStringList().value(shown.index));
    }
    // Follows from the last round above, which set the style to index 0. The range widening from
    // 125 – 150 shows that it is derived anew on each change.
    showsText(QStringLiteral("settings.tempoRange"), QStringLiteral("60 – 250 BPM"));

    // Key lock: on from the start (the key and the tempo not locked together), clicked off for
    // deck 2, switched off for deck 3 by something else that locks key and tempo together.
    EXPECT_FALSE(isOn("/Engine/Deck2/Deck/KeyTempoLock"));
    // The button is the reverse of the switch behind it: it is lit while KeyTempoLock is off. A
    // click that puts the light out therefore turns the switch on.
    EXPECT_TRUE(item(QStringLiteral("settings.keyLock2"))->property("lit").toBool()) << "key lock is on";
    click(QStringLiteral("settings.keyLock2"));
    EXPECT_TRUE(isOn("/Engine/Deck2/Deck/KeyTempoLock"));
    EXPECT_FALSE(item(QStringLiteral("settings.keyLock2"))->property("lit").toBool());
    setState("/Engine/Deck3/Deck/KeyTempoLock", true);
    // Waited for, unlike the click on deck 2, because this change starts in the state and reaches
    // QML later.
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] { return !item(QStringLiteral("settings.keyLock3"))->property("lit").toBool(); }, kPatienceMs));
    // The first deck was not touched, so it must still be lit: each button follows the switch of
    // its own deck.
    EXPECT_TRUE(item(QStringLiteral("settings.keyLock1"))->property("lit").toBool());
    // Deck 3 in the paths is deck C to the user, which the tool tip has to respect.
    EXPECT_EQ(item(QStringLiteral("settings.keyLock3"))->property("toolTip").toString(),
              QStringLiteral("Key lock of deck C: off, the key follows the tempo"));
    // The decks by the letters they show themselves.
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_EQ(itemText(QStringLiteral("settings.keyLock%1").arg(deck)),
                  QStringLiteral("DECK ") + QLatin1Char("ABCD"[deck - 1]));

    // A folder typed into its field; the keyboard reaches the field while it has the focus.
    QTemporaryDir music;
    // An item in the scene has active focus only while its window is active, so this comes before
    // the click on the field.
    activateMainWindow();
    click(QStringLiteral("settings.musicFolder.field"));
    ASSERT_TRUE(item(QStringLiteral("settings.musicFolder.field"))->hasActiveFocus());
    typeOver(music.path());
    // The path arrives in the state on Return, and exactly as typed, since typeOver selected the
    // old one first and replaced it whole.
    EXPECT_EQ(text("/Engine/Locations/MusicPath"), music.path());
    EXPECT_FALSE(item(QStringLiteral("settings.musicFolder.field"))->hasActiveFocus()) << "Return ends the typing";
    // The other direction, with the second folder: the state changes and the field follows without
    // being touched.
    translator<StringTranslator>("/Engine/Locations/PlaylistPath")->setString(music.path() + QStringLiteral("/Lists"));
    showsText(QStringLiteral("settings.playlistFolder"), music.path() + QStringLiteral("/Lists"));

    // The audio device as the host has it.
    struct Host
    {
        const char* path;
        const char* item;
    };
    for (const Host& host : {Host {"/Host/AudioDevices", "settings.audioDevice"},
                             Host {"/Host/AudioDeviceSampleRates", "settings.sampleRate"},
                             Host {"/Host/AudioDeviceBufferSizes", "settings.bufferSize"}}) {
        // Each of these lists must have a current entry, even on the virtual device. The emptiness
        // is checked separately, because two empty texts would also be equal.
        auto* list = translator<StringListTranslator>(host.path);
        ASSERT_NE(list, nullptr) << host.path;
        EXPECT_FALSE(list->string().isEmpty()) << host.path << ": the virtual device has one";
        EXPECT_EQ(itemText(QLatin1String(host.item)), list->string()) << host.item;
    }

    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-settings.png"));
    click(QStringLiteral("settings.close"));
    EXPECT_FALSE(item(QStringLiteral("settings"))->isVisible());
    // The decks' switches outlive the case and TearDown does not reset them.
    setState("/Engine/Deck2/Deck/KeyTempoLock", false);
    setState("/Engine/Deck3/Deck/KeyTempoLock", false);
}

// All the settings share one list item, which opens for whichever setting was clicked. Closing it
// and opening it for the right setting are therefore two different checks: visibility alone cannot
// tell whose list it is.
TEST_F(SkinWindow, AnOpenListClosesWithoutAChoiceOnEscapeOnItsFieldAndOnAClickBesideIt)
{
    click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(item(QStringLiteral("settings"))->isVisible());
    auto* devices = translator<StringListTranslator>("/Host/AudioDevices");
    auto* sizes = translator<StringListTranslator>("/Host/AudioDeviceBufferSizes");
    ASSERT_NE(devices, nullptr);
    ASSERT_NE(sizes, nullptr);
    // Kept to compare at the end. Each way of closing the list could choose an entry by accident,
    // and a single check after all of them catches it.
    const int device = devices->currentIdx();
    const int size = sizes->currentIdx();
    QQuickItem* list = item(QStringLiteral("settings.list"));
    ASSERT_NE(list, nullptr);
    // The name of the setting the list is open for, or an empty string when it belongs to none.
    auto owner = [list] {
        auto* choice = list->property("owner").value<QQuickItem*>();
        return choice != nullptr ? choice->objectName() : QString();
    };

    // Escape.
    activateMainWindow();
    click(QStringLiteral("settings.audioDevice.box"));
    ASSERT_TRUE(list->isVisible()) << "the device list did not open";
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-settings-device-list.png"));
    typeKey(Qt::Key_Escape, kEscape);
    EXPECT_FALSE(list->isVisible()) << "Escape left the list open";

    // A click on its own field.
    click(QStringLiteral("settings.audioDevice.box"));
    ASSERT_TRUE(list->isVisible());
    // The second click must only close. If it closed the list on the press and opened it again on
    // the release, the list would be visible here.
    click(QStringLiteral("settings.audioDevice.box"));
    EXPECT_FALSE(list->isVisible()) << "a click on the field left its list open";

    // A click on another setting closes the list and does what it does with the list closed: a
    // field takes the typing, another list opens.
    click(QStringLiteral("settings.audioDevice.box"));
    ASSERT_TRUE(list->isVisible());
    click(QStringLiteral("settings.musicFolder.field"));
    EXPECT_FALSE(list->isVisible()) << "a click on a folder's field left the list open";
    // The one click has to do both things; were it used up by closing the list, the field would
    // not have the focus.
    EXPECT_TRUE(item(QStringLiteral("settings.musicFolder.field"))->hasActiveFocus());
    // Ends the typing, so that the next two clicks are about lists only.
    item(QStringLiteral("settings.musicFolder.field"))->setFocus(false);
    click(QStringLiteral("settings.audioDevice.box"));
    // The shared list stays visible while it changes hands, so it is the owner that proves the
    // click opened the second list.
    click(QStringLiteral("settings.bufferSize.box"));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(owner(), QStringLiteral("settings.bufferSize"));

    // A click beside the settings closes the list, and the settings as it would.
    view()->grabFramebuffer();
    // View coordinates close to the top left corner, which the settings panel does not reach.
    // There is no item to name at this place, so the press and the release are sent by hand.
    const QPointF beside(4.0, 4.0);
    mouse(QEvent::MouseButtonPress, beside, Qt::LeftButton, Qt::LeftButton);
    // Qt reports the buttons still held after the event, so a release of the only button carries
    // NoButton.
    mouse(QEvent::MouseButtonRelease, beside, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(item(QStringLiteral("settings"))->isVisible());

    // Nothing was chosen on the way.
    EXPECT_EQ(devices->currentIdx(), device);
    EXPECT_EQ(sizes->currentIdx(), size);
}

TEST_F(SkinWindow, TheLoopPreferencesAreOfferedAndTheLoopSizeIsChosenFromItsList)
{
    click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(item(QStringLiteral("settings"))->isVisible());
    struct Offered
    {
        const char* item;
        const char* path;
    };
    for (const Offered& offered : {Offered {"settings.quickloopSize", "/Engine/Preferences/QuickloopSize"},
                                   Offered {"settings.quickloopMode", "/Engine/Preferences/QuickloopMode"},
                                   Offered {"settings.loopOutMode", "/Engine/Preferences/LoopOutMode"}}) {
        SCOPED_TRACE(offered.item);
        // First the window, then the panel: an item hanging out of the panel but still inside the
        // window passes this check and fails the next one.
        EXPECT_TRUE(shownInWindow(QLatin1String(offered.item)));
        QQuickItem* panel = item(QStringLiteral("settings"));
        QQuickItem* choice = item(QLatin1String(offered.item));
        if (panel != nullptr && choice != nullptr) {
            EXPECT_TRUE(panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()))
                            .contains(choice->mapRectToScene(QRectF(0, 0, choice->width(), choice->height()))))
                << "drawn outside the settings panel";
        }
        // The setting shows the preference's own word, so the case holds for whatever value the
        // program starts with.
        EXPECT_EQ(itemText(QLatin1String(offered.item)), text(QLatin1String(offered.path)));
    }

    // A new user's loop buttons count bars; the list makes them count beats.
    auto* size = translator<TwoStateTranslator>("/Engine/Preferences/QuickloopSize");
    ASSERT_NE(size, nullptr);
    // A switch with two words: off reads Bar and on reads Beat. The list shows the same two in
    // that order, so entry1 below means on.
    EXPECT_EQ(size->string(), QStringLiteral("Bar"));
    click(QStringLiteral("settings.quickloopSize.box"));
    ASSERT_TRUE(item(QStringLiteral("settings.list"))->isVisible()) << "the size's list did not open";
    click(QStringLiteral("settings.list.entry1"));
    EXPECT_EQ(size->string(), QStringLiteral("Beat"));
    showsText(QStringLiteral("settings.quickloopSize"), QStringLiteral("Beat"));
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-settings-loops.png"));
    // Back to off, which reads Bar, as a later run of this check expects. It also shows that the
    // row follows a change made outside its list.
    size->toggle(false);
    showsText(QStringLiteral("settings.quickloopSize"), QStringLiteral("Bar"));
}

// The toggle's state and the widget's visibility are separate things: the settings hide the widget
// for a while, and it comes back when they close without a second click on the toggle.
TEST_F(SkinWindow, TheLibraryToggleShowsTheBrowserWhichStepsAsideForTheSettings)
{
    PellorBrowserController* widget = browser();
    ASSERT_NE(widget, nullptr);
    // Holds whichever case ran before, because TearDown switches the toggle off.
    EXPECT_FALSE(widget->isVisible());

    click(QStringLiteral("libraryToggle"));
    EXPECT_TRUE(isOn("/GUI/MaximizedBrowser"));
    // The state is on at once, while the widget follows through the event loop. It is asserted,
    // since the rest of the case would say nothing about a browser that never appeared.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return widget->isVisible(); }, kPatienceMs))
        << "LIBRARY did not show the browser";
    EXPECT_TRUE(item(QStringLiteral("libraryToggle"))->property("lit").toBool());

    // The browser is a widget above the scene: it would hide the settings.
    click(QStringLiteral("settingsButton"));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !widget->isVisible(); }, kPatienceMs));
    click(QStringLiteral("settings.close"));
    // The toggle was not clicked again, so the browser can only be back because its wish to be
    // shown outlived the settings.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return widget->isVisible(); }, kPatienceMs));

    click(QStringLiteral("libraryToggle"));
    EXPECT_FALSE(isOn("/GUI/MaximizedBrowser"));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !widget->isVisible(); }, kPatienceMs));
}

TEST_F(SkinWindow, TheProgressOfTheLibrarysJobsFollowsTheirProperties)
{
    // The two jobs differ in what makes them visible. Adding has a switch of its own, named in
    // running; analysis has none and is shown by its value. An empty running, not a null pointer,
    // marks the second kind, because the code below looks at its first character.
    struct Job
    {
        const char* item;
        const char* value;
        const char* info;
        // Empty: shown while the value is above zero.
        const char* running;
        const char* cancel;
        const char* caption;
    };
    const Job jobs[] = {
        {"library.addingProgress", "/Engine/Browser/BrowserAddingProgress", "/Engine/Browser/BrowserAddingProgressInfo",
         "/Engine/Browser/BrowserAddingProgressVisible", "/Engine/Browser/BrowserAddingCancel", "Adding"},
        {"library.analysisProgress", "/Engine/Browser/BrowserAnalyzeProgress",
         "/Engine/Browser/BrowserAnalyzeProgressInfo", "", "/Engine/Browser/BrowserAnalyzeCancel", "Analysing"},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.item);
        const QString name = QLatin1String(job.item);
        auto* value = translator<NormalizedFloatTranslator>(job.value);
        ASSERT_NE(value, nullptr);
        EXPECT_FALSE(item(name)->isVisible()) << "shown with no job running";

        // The job starts and gets on: the fraction it writes shows as a percentage.
        if (*job.running != 0)
            setState(job.running, true);
        // The same words go to both jobs. The row must still show its caption and the percentage,
        // which proves that it does not print this text in their place.
        translator<StringTranslator>(job.info)->setString(QStringLiteral("Adding: /music/"));
        value->setValue(0.4f, 0, 0);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return shownInWindow(name); }, kPatienceMs));
        // The fraction becomes a whole percentage: 0.4 reads "Adding 40 %" for the first job and
        // "Analysing 40 %" for the second.
        showsText(name, QLatin1String(job.caption) + QStringLiteral(" 40 %"));
        value->setValue(0.75f, 0, 0);
        showsText(name, QLatin1String(job.caption) + QStringLiteral(" 75 %"));
        view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-%1.png").arg(name));

        // Its cancel button reaches the job's cancel trigger.
        auto* cancel = translator<TwoStateTranslator>(job.cancel);
        ASSERT_NE(cancel, nullptr);
        // The reports are counted instead of reading the switch afterwards, because a trigger may
        // already have gone back when the click returns. More than one is fine, since going back
        // is a change too.
        int reports = 0;
        const QMetaObject::Connection counting =
            QObject::connect(cancel, &TwoStateTranslator::valueChanged, [&] { ++reports; });
        click(name + QStringLiteral(".cancel"));
        // The counter lives only in this round of the loop, so the connection that refers to it
        // must end before the round does.
        QObject::disconnect(counting);
        EXPECT_GT(reports, 0) << "the cancel button did not reach " << job.cancel;

        // The job ends.
        if (*job.running != 0)
            setState(job.running, false);
        // Needed for both jobs: it is what hides the analysis, and it leaves the other one at zero
        // for whoever looks next.
        value->setValue(0.0f, 0, 0);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return !item(name)->isVisible(); }, kPatienceMs));
    }
}

TEST_F(SkinWindow, KeysOfTheKeyboardMappingWorkTheBrowser)
{
    PellorBrowserController* widget = browser();
    ASSERT_NE(widget, nullptr);
    click(QStringLiteral("libraryToggle"));
    // A visible browser is not enough: the case also waits for the script root to be ready before
    // it sends keys.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return widget->isVisible() && s_app->gui()->scriptRoot()->pellorReady(); }, kPatienceMs));

    // The location tree has the keyboard, its cursor on the database.
    PellorTreeView* tree = widget->locationTreeView();
    PellorBrowserModel* locations = widget->browserModel();
    // Looked up by its type, so the case does not depend on the row the database happens to have.
    const QModelIndex database = locations->indexForProviderType(QStringLiteral("/Database/"));
    ASSERT_TRUE(database.isValid());
    tree->setCurrentIndex(database);
    // Chooses the pane the keys will work on. The browser's item takes the change over later, and
    // a key sent before that could move the cursor of another pane.
    translator<StringListTranslator>("/Engine/Browser/CurrentView")->setCurrentIdx(1);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return browserItem()->currentViewIndex() == 1; }, kPatienceMs));
    activateMainWindow();

    struct Case
    {
        const char* what;
        int key;
        unsigned scanCode;
        std::function<bool()> done;
    };
    const int firstRow = database.row();
    // Down needs a row to go to. Without one the cursor would stay and the failure would wrongly
    // point at the key.
    const QModelIndex next = database.sibling(firstRow + 1, 0);
    ASSERT_TRUE(next.isValid()) << "the tree has one root only";
    const Case cases[] = {
        {"Down moves the cursor a row down", Qt::Key_Down, kDown,
         [&] { return tree->currentIndex().row() == firstRow + 1; }},
        {"Up moves it back", Qt::Key_Up, kUp, [&] { return tree->currentIndex().row() == firstRow; }},
    };
    // The order matters: Up is expected to return from the row that Down reached. The conditions
    // read the tree anew on each try, because the cursor moves after the key has been sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        typeKey(c.key, c.scanCode);
        EXPECT_TRUE(testsupport::processEventsUntil(c.done, kPatienceMs))
            << "the cursor is on row " << tree->currentIndex().row();
    }
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-library.png"));
}

// Opens the menu twice, once with the keyboard in the search field and once in the list of places.
// A right click has to move the focus, choose the row and open the menu in one go, and a menu that
// opened only on the second click would fail the first round.
TEST_F(SkinWindow, TheFirstRightClickOnALibraryFolderOpensItsMenuWhereverTheKeyboardWas)
{
    PellorBrowserController* widget = browser();
    ASSERT_NE(widget, nullptr);
    click(QStringLiteral("libraryToggle"));
    // The width is part of the wait, because a pane without its final size gives no usable
    // rectangle for the row that is to be clicked.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return widget->isVisible() && s_app->gui()->scriptRoot()->pellorReady() && widget->width() > 100; },
        kPatienceMs));
    PellorTreeView* tree = widget->locationTreeView();
    PellorBrowserModel* locations = widget->browserModel();
    const QModelIndex database = locations->indexForProviderType(QStringLiteral("/Database/"));
    const QModelIndex music = locations->indexForProviderType(QStringLiteral("/Music/"));
    ASSERT_TRUE(database.isValid() && music.isValid());
    QWidget* window = s_app->gui();
    apptest::activate(window);

    // A press of the window system's button on the main window, which hands it to the widget
    // under the pointer, gives that widget the keyboard and, for the right button, asks it
    // for its menu.
    const auto rightClick = [&](const QModelIndex& row) {
        // The row must be scrolled into view first; outside the viewport its rectangle would map
        // to a point where something else gets the click.
        tree->scrollTo(row);
        // visualRect counts from the viewport, while the event goes to the main window, so the
        // centre of the row is carried over into the window's coordinates.
        const QPoint at = tree->viewport()->mapTo(window, tree->visualRect(row).center());
        // The real pointer is moved too, so that code asking for the cursor's position gets the
        // same place as the events carry.
        QCursor::setPos(window->mapToGlobal(at));
        for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton;
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton;
            QMouseEvent event(type, at, window->mapToGlobal(at), button, held, Qt::NoModifier);
            // Sent to the native window's handle and not to the tree, so Qt itself finds the
            // widget, moves the focus and makes the menu request out of the right press. Sent to
            // the tree directly, the event would skip the very steps this case is about.
            QCoreApplication::sendEvent(window->windowHandle(), &event);
            QCoreApplication::processEvents();
        }
    };
    // A menu is a top level window and not part of the scene or of the browser, so it is looked
    // for among all windows of the program. Null means that none is open.
    const auto menuShown = [] {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(shown); menu != nullptr && menu->isVisible())
                return menu;
        return static_cast<QMenu*>(nullptr);
    };

    struct Case
    {
        const char* keyboardIn;
        std::function<void()> focus;
        std::function<bool()> focused;
    };
    const Case cases[] = {
        {"the search field", [] { click(QStringLiteral("library.search")); },
         [] {
             QQuickItem* field = item(QStringLiteral("library.search.field"));
             return field != nullptr && field->hasActiveFocus();
         }},
        {"the list of places",
         [&] {
             // Puts the cursor on the database first. After the first round it stands on the music
             // folder, and a right click that chose nothing would otherwise go unnoticed.
             apptest::clickRow(tree, database);
             tree->setFocus(Qt::MouseFocusReason);
         },
         [&] { return tree->hasFocus(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyboardIn);
        c.focus();
        ASSERT_TRUE(testsupport::processEventsUntil(c.focused, kPatienceMs)) << "the keyboard is not there";
        rightClick(music);
        QMenu* menu = nullptr;
        // The condition keeps the menu it found in the variable, so the same one is examined
        // below.
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return (menu = menuShown()) != nullptr; }, 3000))
            << "the first right click opened no menu";
        // Checked even without a menu, as it tells whether the click arrived at the right row at
        // all.
        EXPECT_EQ(tree->currentIndex(), music) << "the folder clicked is not the one chosen";
        // Without a menu there is nothing to examine, but the other place for the keyboard is
        // still tried.
        if (menu == nullptr)
            continue;
        // The menu's entries act on the folder it was opened on: the pane that has the keyboard.
        EXPECT_TRUE(tree->hasFocus()) << "the menu opened while the places had no keyboard";
        QStringList offered;
        for (QAction* entry : menu->actions())
            offered << entry->text();
        EXPECT_TRUE(offered.contains(QStringLiteral("Analyze File(s)"))) << offered.join(", ").toStdString();
        // The menu is a window of its own: the screen shows it over the main window.
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("/tmp/zorvane-library-menu.png"));
        menu->close();
        // The next round searches all windows again, so a menu still open from this one would be
        // taken for the new one.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return menuShown() == nullptr; }, kPatienceMs));
    }
}

TEST_F(SkinWindow, TheQuitBoxNamesTheProgramAndNoKeepsItRunning)
{
    PellorScriptRoot* root = s_app->gui()->scriptRoot();
    // The wait below is for exactly one box, which means something only when none is open before.
    ASSERT_TRUE(root->messageBoxes().isEmpty());
    // The window's close button asks first.
    s_app->gui()->close();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return root->messageBoxes().size() == 1; }, kPatienceMs))
        << "closing the window asked nothing";
    // The box may be deleted once it is answered; the guarded pointer then turns null instead of
    // dangling.
    QPointer<DeclarativeMessageBox> box = qobject_cast<DeclarativeMessageBox*>(root->messageBoxes().first());
    ASSERT_FALSE(box.isNull());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return box->isVisible(); }, kPatienceMs));
    QQuickWidget* shown = box->view();
    ASSERT_NE(shown, nullptr);
    // The box draws in a view of its own, so item(), which serves the main window, is no help and
    // the search starts at the root of the box.
    QQuickItem* message = apptest::findItem(shown->rootObject(), QStringLiteral("messageBox"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("message").toString().toStdString(), "Do you really want to QUIT Zorvane?");
    EXPECT_FALSE(message->property("message").toString().contains(QLatin1String("Pellor")));
    shown->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-quit-box.png"));

    // No: the program runs on.
    apptest::clickItem(shown, QStringLiteral("messageBox.button1"));
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            // processEvents leaves objects marked with deleteLater alone when it is called outside
            // a running event loop. Sending the deferred deletions by hand is what lets the
            // pointer become null here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return box.isNull() || !box->isVisible();
        },
        kPatienceMs));
    // Two separate signs that No was understood: nobody asked the program to quit, and the close
    // request did not hide the window.
    EXPECT_FALSE(isOn("/Client/Quit"));
    EXPECT_TRUE(s_app->gui()->isVisible());
}

TEST_F(SkinWindow, APressHeldWhenTheFocusIsRestoredAfterABoxKeepsItsClick)
{
    // A box answered: a second later the program gives the mouse focus back to its window,
    // through a box of its own when the window does not have it.
    PellorScriptRoot* root = s_app->gui()->scriptRoot();
    // Leaves the program at the moment this case needs: the box is gone and the focus check has
    // not come yet. It returns false as soon as a step fails, so the callers can assert the whole
    // sequence at once.
    const auto answerTheQuitBoxNo = [root] {
        s_app->gui()->close();
        if (!testsupport::processEventsUntil([&] { return root->messageBoxes().size() == 1; }, kPatienceMs))
            return false;
        QPointer<DeclarativeMessageBox> box = qobject_cast<DeclarativeMessageBox*>(root->messageBoxes().first());
        if (box.isNull() || !testsupport::processEventsUntil([&] { return box->isVisible(); }, kPatienceMs))
            return false;
        apptest::clickItem(box->view(), QStringLiteral("messageBox.button1"));
        // Stricter than the wait in the quit box's case: here the box must be deleted and not
        // merely hidden, so that it cannot have a part in what follows.
        return testsupport::processEventsUntil(
                   [&] {
                       QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                       return box.isNull();
                   },
                   kPatienceMs)
            && root->mouseFocusCheckPending();
    };
    // Counts the boxes the program shows (events of the whole program: the root's own timer ticks
    // and every message box shown).
    struct Watch : QObject
    {
        QObject* root = nullptr;
        int ticks = 0;
        int boxes = 0;
        // Installed on the application, it sees the events of the whole program before their
        // receivers do. It only counts and returns false, so each event goes on as if nobody had
        // looked.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            ticks += watched == root && event->type() == QEvent::Timer ? 1 : 0;
            boxes += event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) != nullptr ? 1 : 0;
            return false;
        }
    } watch;
    watch.root = root;
    qApp->installEventFilter(&watch);

    // LEARN pressed, and held while that second comes.
    ASSERT_TRUE(answerTheQuitBoxNo());
    QQuickItem* learn = shownItem(QStringLiteral("learnButton"));
    ASSERT_NE(learn, nullptr);
    view()->setFocus(Qt::MouseFocusReason);
    const QPointF at = centreOf(learn);
    // Press and release are sent apart, because click() would let go at once and the button has to
    // be down while the timer ticks.
    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // The proof that the moment has come while the button was held. Without a tick the release
    // below would show nothing about the restored focus.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return watch.ticks > 0; }, kPatienceMs));
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // LEARN acts on a complete click. Had a box appeared in between, it would have taken the
    // release and learn mode would still be off.
    EXPECT_TRUE(isOn("/GUI/Scripted/LearnMode")) << "the press was taken from LEARN";
    // Let go, the focus is restored all the same.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !root->mouseFocusCheckPending(); }, kPatienceMs));
    setState("/GUI/Scripted/LearnMode", false);

    // The window has the focus again: no box, which would only block the next click.
    ASSERT_TRUE(answerTheQuitBoxNo());
    // Gives the window the focus before the check comes, which is the situation in which no box is
    // needed.
    activateMainWindow();
    // Forgets the boxes of the two questions above, so that only one opened by the check itself is
    // counted.
    watch.boxes = 0;
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !root->mouseFocusCheckPending(); }, kPatienceMs));
    EXPECT_EQ(watch.boxes, 0);
    // The filter is a local object and has to be taken off before it goes out of scope.
    qApp->removeEventFilter(&watch);
}

TEST_F(SkinWindow, AClickInLearnModeNamesTheControlToTheLearnerAndTheNextKeyIsBoundToIt)
{
    // Key lock: a switch that works on a deck without a track, as Play does not.
    const char* const play = "/Engine/Deck1/Deck/KeyTempoLock";
    click(QStringLiteral("learnButton"));
    ASSERT_TRUE(isOn("/GUI/Scripted/LearnMode"));
    EXPECT_TRUE(item(QStringLiteral("learnInfo"))->isVisible());

    // The click names the control and does not work it; a second click names another.
    click(QStringLiteral("mixer.crossfader"));
    EXPECT_EQ(text("/Engine/AssignmentLearner/LearnPath"), QStringLiteral("/Engine/Master/Crossfader"));
    click(QStringLiteral("deck1.keylock"));
    EXPECT_EQ(text("/Engine/AssignmentLearner/LearnPath"), QLatin1String(play));
    EXPECT_FALSE(isOn(play)) << "the click in learn mode worked the switch";
    EXPECT_TRUE(learnBarStartsWith(QLatin1String("Deck A Key Lock")))
        << "the learn bar names the switch as its button does: "
        << itemText(QStringLiteral("learnInfo.text")).toStdString();

    // The key touched next is the switch's.
    activateMainWindow();
    typeKey(Qt::Key_Q, kQ, QStringLiteral("q"));
    // An empty path is the learner's sign that it is no longer waiting, which it reaches only
    // after the key was taken.
    EXPECT_TRUE(testsupport::processEventsUntil([] { return text("/Engine/AssignmentLearner/LearnPath").isEmpty(); },
                                                kPatienceMs))
        << "the learner still waits for " << text("/Engine/AssignmentLearner/LearnPath").toStdString();
    // The key that teaches must not work the control as well, or each learn would leave the switch
    // turned over.
    EXPECT_FALSE(isOn(play)) << "the learned key also worked the control";

    click(QStringLiteral("learnButton"));
    ASSERT_FALSE(isOn("/GUI/Scripted/LearnMode"));
    EXPECT_FALSE(item(QStringLiteral("learnInfo"))->isVisible());
    // The same key is pressed twice, since the learned key turns the switch over: the first press
    // puts it on and the second takes it off. One press alone would not tell this from a key that
    // only switches on.
    typeKey(Qt::Key_Q, kQ, QStringLiteral("q"));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return isOn(play); }, kPatienceMs)) << "Q does not switch it on";
    typeKey(Qt::Key_Q, kQ, QStringLiteral("q"));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !isOn(play); }, kPatienceMs))
        << "Q does not switch it off";

    // Out of learn mode a click works the control again.
    click(QStringLiteral("deck1.keylock"));
    EXPECT_TRUE(isOn(play));
    // The second click also leaves the deck's switch off, as the case found it.
    click(QStringLiteral("deck1.keylock"));
    EXPECT_FALSE(isOn(play));
}

// Teaches three keys and then plays them. X and Z go to the crossfader by the direction the bar
// proposes, V to a channel fader by a direction chosen by hand. The second half starts only when
// learn mode is off, because in learn mode a key would be learned or ignored instead of stepping.
TEST_F(SkinWindow, KeysLearnedOnTheCrossfaderAndAChannelFaderStepItBothWays)
{
    const char* const crossfader = "/Engine/Master/Crossfader";
    const char* const volume = "/Engine/Deck1/Mixer/Volume";
    click(QStringLiteral("learnButton"));
    ASSERT_TRUE(isOn("/GUI/Scripted/LearnMode"));
    activateMainWindow();

    // A first key on a control steps it up, the next one down: two keys ride the crossfader.
    click(QStringLiteral("mixer.crossfader"));
    EXPECT_TRUE(shownInWindow(QStringLiteral("learnInfo.choices"))) << "a fader's key offers no choice";
    // Nobody has chosen yet, so this is the bar's own proposal for the first key.
    EXPECT_TRUE(lit(QStringLiteral("learnInfo.stepUp")));
    EXPECT_TRUE(learnBarSays([](const QString& bar) {
        return bar.contains(QLatin1String("Crossfader: press a key to step up"));
    })) << learnBar().toStdString();
    typeKey(Qt::Key_X, kX, QStringLiteral("x"));
    EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));
    EXPECT_TRUE(learnBarStartsWith(QStringLiteral("X \u2192 Crossfader (step up)"))) << learnBar().toStdString();

    click(QStringLiteral("mixer.crossfader"));
    // The proposal has turned round by itself, because the crossfader now has a key for the other
    // direction.
    EXPECT_TRUE(lit(QStringLiteral("learnInfo.stepDown"))) << "the second key steps up too";
    typeKey(Qt::Key_Z, kZ, QStringLiteral("z"));
    EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));

    // The choice is the DJ's: the channel fader at its top gets a key that pulls it down.
    click(QStringLiteral("mixer.channel1.fader"));
    EXPECT_EQ(text("/Engine/AssignmentLearner/LearnPath"), QLatin1String(volume));
    // This fader has no key from this case, so the bar proposes up; the click has to override that
    // before the key is pressed, as the direction is taken when the key is learned.
    click(QStringLiteral("learnInfo.stepDown"));
    EXPECT_TRUE(lit(QStringLiteral("learnInfo.stepDown")));
    EXPECT_FALSE(lit(QStringLiteral("learnInfo.stepUp")));
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-choice.png"));
    typeKey(Qt::Key_V, kV, QStringLiteral("v"));
    EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));
    EXPECT_TRUE(learnBarStartsWith(QStringLiteral("V \u2192 Deck A Volume (step down)"))) << learnBar().toStdString();
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-learned.png"));
    click(QStringLiteral("learnButton"));
    ASSERT_FALSE(isOn("/GUI/Scripted/LearnMode"));

    // The middle leaves room on both sides, so neither end of the travel can cut a step short.
    translator<NormalizedFloatTranslator>(crossfader)->setValue(0.5f);
    // Read and not assumed, because the fader's position is whatever the program has at this
    // point.
    const float fullVolume = valueOf(volume);
    // A step is a twentieth of the crossfader's travel.
    const auto near = [](float expected) { return [expected](float v) { return std::abs(v - expected) < 0.01f; }; };
    struct Case
    {
        const char* what;
        int key;
        unsigned scanCode;
        const char* path;
        std::function<bool(float)> stepped;
    };
    // The rounds build on each other: 0.5 goes to 0.55, then to 0.6, then back to 0.55. The volume
    // has no exact target; it must drop by more than 0.01 but by less than 0.2, which rules out
    // both no step and a jump to the bottom.
    const Case cases[] = {
        {"X steps the crossfader towards B", Qt::Key_X, kX, crossfader, near(0.55f)},
        {"X again steps on", Qt::Key_X, kX, crossfader, near(0.6f)},
        {"Z steps it back", Qt::Key_Z, kZ, crossfader, near(0.55f)},
        {"V pulls the channel fader down", Qt::Key_V, kV, volume,
         [fullVolume](float v) { return v < fullVolume - 0.01f && v > fullVolume - 0.2f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        typeKey(c.key, c.scanCode);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return c.stepped(valueOf(c.path)); }, kPatienceMs))
            << c.path << " stands at " << valueOf(c.path);
    }
}

TEST_F(SkinWindow, TheLearnBarTakesItsOwnClicksAndTheSnapshotsBeneathStayAlone)
{
    // Fetched before learn mode starts, because this may have to click SAVE, which the bar covers
    // afterwards.
    const QString snapshot = firstSnapshot();
    ASSERT_FALSE(snapshot.isEmpty());
    QQuickItem* list = item(QStringLiteral("snapshots.list"));
    const int snapshots = list->property("count").toInt();
    auto* add = translator<TwoStateTranslator>("/Engine/Snapshots/AddSnapshot");
    auto* recall = translator<TwoStateTranslator>(snapshot);
    ASSERT_TRUE(add != nullptr && recall != nullptr);
    // The signals are counted because a momentary press could be over again before the state is
    // read. The counters need their connections cut at the end, as they live in this function
    // only.
    int stored = 0;
    int recalled = 0;
    const QMetaObject::Connection storing = QObject::connect(add, &TwoStateTranslator::toggled, [&] { ++stored; });
    const QMetaObject::Connection recalling =
        QObject::connect(recall, &TwoStateTranslator::toggled, [&] { ++recalled; });

    click(QStringLiteral("learnButton"));
    ASSERT_TRUE(isOn("/GUI/Scripted/LearnMode"));
    // SAVE and the first snapshot lie beneath the bar's words.
    for (const char* beneath : {"snapshots.add", "snapshots.item0"}) {
        SCOPED_TRACE(beneath);
        // The name only supplies the place. The bar lies on top there, so the bar must get the
        // click and keep it from the button beneath.
        click(QLatin1String(beneath));
        EXPECT_EQ(stored, 0) << "a click on the learn bar stored a snapshot";
        EXPECT_EQ(recalled, 0) << "a click on the learn bar recalled a snapshot";
        // In learn mode a snapshot that received the click would name itself to the learner, so
        // the path has to stay empty as well.
        EXPECT_TRUE(text("/Engine/AssignmentLearner/LearnSnapShot").isEmpty());
    }
    EXPECT_EQ(list->property("count").toInt(), snapshots);
    QObject::disconnect(storing);
    QObject::disconnect(recalling);
}

/** A modifier held while a key is learned, and the words the learn bar shows for it. */
struct HeldModifier
{
    // Also the word the learner writes, so the expected text is built from it: "Shift" gives
    // "Shift + W".
    const char* name;
    int key;
    unsigned scanCode;
    // The flag the events carry while the modifier is down. Key, scan code and flag have to belong
    // together, or the press of the modifier and the key with it would tell two different stories.
    Qt::KeyboardModifier modifier;
};

const HeldModifier kHeldModifiers[] = {
    {"Shift", Qt::Key_Shift, kLeftShift, Qt::ShiftModifier},
    {"Ctrl", Qt::Key_Control, kLeftControl, Qt::ControlModifier},
    {"Alt", Qt::Key_Alt, kLeftAlt, Qt::AltModifier},
};

TEST_F(SkinWindow, AKeyLearnedForASnapshotWithAModifierHeldRecallsItWhileHeld)
{
    const QString snapshot = firstSnapshot();
    ASSERT_FALSE(snapshot.isEmpty());
    // Two paths of the same snapshot: the one ending in /Active is the switch a key is bound to,
    // the one ending in /ActiveState tells whether the snapshot is applied. The case presses the
    // first and watches the second.
    const QString applied = QString(snapshot).replace(QLatin1String("/Active"), QLatin1String("/ActiveState"));
    for (const HeldModifier& held : kHeldModifiers) {
        SCOPED_TRACE(held.name);
        click(QStringLiteral("learnButton"));
        ASSERT_TRUE(isOn("/GUI/Scripted/LearnMode"));
        activateMainWindow();

        click(QStringLiteral("learnInfo.snapshot0"));
        EXPECT_EQ(text("/Engine/AssignmentLearner/LearnSnapShot"), snapshot);
        EXPECT_TRUE(learnBarStartsWith(QLatin1String("Snapshot 1: press its key"))) << learnBar().toStdString();
        view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-snapshot.png"));
        // The modifier goes down first and comes up last, so W is pressed while it is held. The
        // modifier's own press must not be taken for the key to learn, or the outcome would name
        // it alone.
        key(QEvent::KeyPress, held.key, held.scanCode, QString(), held.modifier);
        typeKey(Qt::Key_W, kW, QStringLiteral("W"), held.modifier);
        key(QEvent::KeyRelease, held.key, held.scanCode);
        EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));
        const QString learned = QLatin1String(held.name) + QStringLiteral(" + W");
        EXPECT_EQ(text("/Engine/AssignmentLearner/LearnedKey"), learned);
        EXPECT_TRUE(learnBarStartsWith(learned + QStringLiteral(" \u2192 Snapshot 1"))) << learnBar().toStdString();
        view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-snapshot-learned.png"));
        click(QStringLiteral("learnButton"));
        ASSERT_FALSE(isOn("/GUI/Scripted/LearnMode"));

        // The snapshot is applied only as long as the key is down, so the press and the release
        // are sent apart and the state is read between them.
        key(QEvent::KeyPress, held.key, held.scanCode, QString(), held.modifier);
        key(QEvent::KeyPress, Qt::Key_W, kW, QStringLiteral("W"), held.modifier);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return isOn(applied); }, kPatienceMs))
            << learned.toStdString() << " does not recall the snapshot";
        // W is let go before the modifier, so its release still carries the modifier it was
        // pressed with.
        key(QEvent::KeyRelease, Qt::Key_W, kW, QStringLiteral("W"), held.modifier);
        key(QEvent::KeyRelease, held.key, held.scanCode);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return !isOn(applied); }, kPatienceMs))
            << "the snapshot stays applied after the key is let go";
        // W alone is not the key.
        key(QEvent::KeyPress, Qt::Key_W, kW, QStringLiteral("w"));
        // That nothing happens cannot be waited for. One pass through the event loop gives the key
        // its chance, and then the state is read.
        QCoreApplication::processEvents();
        EXPECT_FALSE(isOn(applied)) << "W without " << held.name << " recalls the snapshot";
        // Leaves no key down for the next round, which presses W again.
        key(QEvent::KeyRelease, Qt::Key_W, kW, QStringLiteral("w"));
    }
}

TEST_F(SkinWindow, AFadersKeyLearnedWithCtrlHeldStepsItOnlyWithCtrl)
{
    const char* const crossfader = "/Engine/Master/Crossfader";
    click(QStringLiteral("learnButton"));
    activateMainWindow();
    click(QStringLiteral("mixer.crossfader"));
    key(QEvent::KeyPress, Qt::Key_Control, kLeftControl, QString(), Qt::ControlModifier);
    // No text is given, as K with Ctrl held types none; the key has to be recognised by its code.
    typeKey(Qt::Key_K, kK, QString(), Qt::ControlModifier);
    key(QEvent::KeyRelease, Qt::Key_Control, kLeftControl);
    EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));
    EXPECT_TRUE(learnBarStartsWith(QStringLiteral("Ctrl + K \u2192 Crossfader"))) << learnBar().toStdString();
    click(QStringLiteral("learnButton"));
    ASSERT_FALSE(isOn("/GUI/Scripted/LearnMode"));

    // A known start, so that both checks have a number: 0.5 unchanged for K alone, and one step up
    // to 0.55 with Ctrl.
    translator<NormalizedFloatTranslator>(crossfader)->setValue(0.5f);
    typeKey(Qt::Key_K, kK, QStringLiteral("k"));
    QCoreApplication::processEvents();
    // The tolerance is far below a step of 0.05, so even one step from the plain key would show.
    EXPECT_NEAR(valueOf(crossfader), 0.5f, 0.001f) << "K alone steps the crossfader";
    key(QEvent::KeyPress, Qt::Key_Control, kLeftControl, QString(), Qt::ControlModifier);
    typeKey(Qt::Key_K, kK, QString(), Qt::ControlModifier);
    key(QEvent::KeyRelease, Qt::Key_Control, kLeftControl);
    EXPECT_TRUE(
        testsupport::processEventsUntil([&] { return std::abs(valueOf(crossfader) - 0.55f) < 0.01f; }, kPatienceMs))
        << "Ctrl + K leaves the crossfader at " << valueOf(crossfader);
}

TEST_F(SkinWindow, AKeyTheLearnCannotHaveIsSaidAndTheBarWaitsOn)
{
    const char* const lock = "/Engine/Deck1/Deck/KeyTempoLock";
    click(QStringLiteral("learnButton"));
    activateMainWindow();
    click(QStringLiteral("deck1.keylock"));
    // The refused key must neither end the learn nor change the control it is for, which the two
    // checks below tell apart.
    typeKey(Qt::Key_F5, kF5);
    EXPECT_TRUE(
        showsText(QStringLiteral("learnInfo.detail"), QStringLiteral("F5 cannot be learned: press another key")));
    EXPECT_EQ(text("/Engine/AssignmentLearner/LearnPath"), QLatin1String(lock)) << "the bar stopped waiting";
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-refused.png"));

    // The next key is learned, and the word is gone.
    typeKey(Qt::Key_Q, kQ, QStringLiteral("q"));
    EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));
    // Starts a new learn on the same control, so that the detail line shows its usual words again
    // and the refusal can be seen to be gone.
    click(QStringLiteral("deck1.keylock"));
    // Used only for its waiting: the condition ignores the bar's words and reads the line below
    // them.
    EXPECT_TRUE(learnBarSays([](const QString&) {
        return itemText(QStringLiteral("learnInfo.detail"))
            == QStringLiteral("Esc cancels \u00b7 Backspace forgets its keys");
    })) << itemText(QStringLiteral("learnInfo.detail")).toStdString();
}

TEST_F(SkinWindow, TheLearnBarsWordsAreWholeAtTheDesignSize)
{
    QWidget* window = s_app->gui();
    const QSize before = window->size();
    const QSize design(1280, 800);
    window->resize(design);
    // The scene takes over the new width after the window has it. Measured earlier, the words
    // would be compared with the room of the old size.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return window->size() == design && view()->rootObject()->width() == view()->width(); }, kPatienceMs));
    click(QStringLiteral("learnButton"));
    ASSERT_TRUE(isOn("/GUI/Scripted/LearnMode"));
    activateMainWindow();
    // Idle, then waiting for a snapshot's key and a fader's, and a key the bar cannot take.
    const std::function<void()> steps[] = {
        [] { view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-idle.png")); },
        [] { click(QStringLiteral("learnInfo.snapshot0")); },
        [] { click(QStringLiteral("mixer.channel1.fader")); },
        [] { typeKey(Qt::Key_F5, kF5); },
    };
    for (const std::function<void()>& step : steps) {
        step();
        for (const char* name : {"learnInfo.text", "learnInfo.detail"}) {
            QQuickItem* words = item(QLatin1String(name));
            ASSERT_NE(words, nullptr);
            ASSERT_TRUE(shownInWindow(QLatin1String(name)));
            // The item's full text, which stays the same even when the item draws it shortened.
            // That is why the drawn width has to be worked out below.
            const QString said = words->property("text").toString();
            SCOPED_TRACE(said.toStdString());
            EXPECT_FALSE(said.isEmpty());
            // What the item draws: its text, elided to its width.
            const QFontMetrics metrics(words->property("font").value<QFont>());
            // elidedText returns its input unchanged when it fits, so equality means that nothing
            // is cut. The width is rounded down, which errs on the strict side: 300.7 counts as
            // 300.
            EXPECT_EQ(metrics.elidedText(said, Qt::ElideMiddle, int(words->width())), said)
                << "cut: it needs " << metrics.horizontalAdvance(said) << " of " << words->width();
        }
    }
    // Shows that the last step really changed the words; otherwise the loop could have measured
    // the fader's words twice.
    EXPECT_TRUE(itemText(QStringLiteral("learnInfo.detail")).startsWith(QLatin1String("F5 ")));
    click(QStringLiteral("learnButton"));
    window->resize(before);
}

TEST_F(SkinWindow, TheLearnBarOffersEverySnapshotAPageAtATime)
{
    ASSERT_FALSE(firstSnapshot().isEmpty());
    const QStringList snapshots = translator<ChildListTranslator>("/Engine/Snapshots/List/children")->children();
    // The case needs more snapshots than the bar shows at once. With a short list it would pass
    // without turning a page.
    ASSERT_GE(snapshots.size(), 24) << "the built-in snapshots are missing";
    click(QStringLiteral("learnButton"));
    activateMainWindow();

    // Page by page to the last one, each number shown once.
    QQuickItem* next = item(QStringLiteral("learnInfo.snapshots.next"));
    QQuickItem* previous = item(QStringLiteral("learnInfo.snapshots.previous"));
    ASSERT_TRUE(next != nullptr && previous != nullptr) << "the bar cannot page";
    QStringList offered;
    // Turns no more pages than there are snapshots, so a next button that never goes out cannot
    // keep the loop running.
    for (int page = 0; page < snapshots.size(); ++page) {
        // Rendering the page makes the list create the buttons that belong to it, before they are
        // looked up by name.
        view()->grabFramebuffer();
        for (int i = 0; i < snapshots.size(); ++i) {
            // A list makes only the buttons near its page.
            const QString name = QStringLiteral("learnInfo.snapshot%1").arg(i);
            QQuickItem* number = apptest::findItem(view()->rootObject(), name);
            // A number counts once, even if two pages both show it. The text has to be the index
            // plus one, so the button learnInfo.snapshot0 must read 1.
            if (number != nullptr && shownInWindow(name)
                && number->property("text").toString() == QString::number(i + 1) && !offered.contains(name))
                offered << name;
        }
        // The next button goes out on the last page, which is the regular way out of the loop.
        if (!next->isEnabled())
            break;
        click(QStringLiteral("learnInfo.snapshots.next"));
    }
    // Each snapshot was seen in full on some page; when the count falls short, the message lists
    // those that were.
    EXPECT_EQ(offered.size(), snapshots.size()) << offered.join(',').toStdString();
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-snapshot-pages.png"));

    // The last one takes a key.
    const int last = snapshots.size() - 1;
    // Still in view, because the loop above stopped on the last page.
    click(QStringLiteral("learnInfo.snapshot%1").arg(last));
    // The children's list holds bare names, so the path of the switch is put together around the
    // name.
    const QString path = QStringLiteral("/Engine/Snapshots/List/%1/Active").arg(snapshots.at(last));
    EXPECT_EQ(text("/Engine/AssignmentLearner/LearnSnapShot"), path);
    typeKey(Qt::Key_J, kJ, QStringLiteral("j"));
    EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));
    EXPECT_TRUE(learnBarStartsWith(QStringLiteral("J \u2192 Snapshot %1").arg(last + 1))) << learnBar().toStdString();

    // And back to the first page.
    while (previous->isEnabled())
        click(QStringLiteral("learnInfo.snapshots.previous"));
    // Snapshot 1 in view again shows that paging back went all the way, since the loop only stops
    // when the previous button goes out.
    EXPECT_TRUE(shownInWindow(QStringLiteral("learnInfo.snapshot0")));
    click(QStringLiteral("learnButton"));
}

TEST_F(SkinWindow, TheLearnBarSaysWhatEscapeBackspaceAndAMovedKeyDid)
{
    const char* const lockA = "/Engine/Deck1/Deck/KeyTempoLock";
    const char* const lockB = "/Engine/Deck2/Deck/KeyTempoLock";
    click(QStringLiteral("learnButton"));
    activateMainWindow();

    click(QStringLiteral("deck1.keylock"));
    EXPECT_TRUE(learnBarStartsWith(QLatin1String("Deck A Key Lock: press its key"))) << learnBar().toStdString();
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-waiting.png"));
    typeKey(Qt::Key_E, kE, QStringLiteral("e"));
    EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));
    EXPECT_TRUE(learnBarStartsWith(QStringLiteral("E \u2192 Deck A Key Lock"))) << learnBar().toStdString();

    // The same key on deck B's switch leaves deck A's.
    click(QStringLiteral("deck2.keylock"));
    // The key is already in use. The learner takes it without asking and gives it to the new
    // control, so one key never works both decks.
    typeKey(Qt::Key_E, kE, QStringLiteral("e"));
    EXPECT_EQ(learnOutcome(), QStringLiteral("Learned"));
    EXPECT_TRUE(learnBarStartsWith(QStringLiteral("E \u2192 Deck B Key Lock"))) << learnBar().toStdString();
    // Names the control that lost the key, which is no longer the one the bar is about.
    showsText(QStringLiteral("learnInfo.detail"), QStringLiteral("E moved from Deck A Key Lock"));
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-moved.png"));

    // Escape learns nothing, Backspace forgets the control's keys; neither is "learned".
    click(QStringLiteral("deck2.keylock"));
    // Deck B has E from the step before. Escape ends the waiting without touching it, which is why
    // the next learn still has something to forget.
    typeKey(Qt::Key_Escape, kEscape);
    EXPECT_EQ(learnOutcome(), QStringLiteral("Cancelled"));
    EXPECT_TRUE(learnBarStartsWith(QLatin1String("Cancelled: Deck B Key Lock keeps its keys")))
        << learnBar().toStdString();
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-cancelled.png"));
    click(QStringLiteral("deck2.keylock"));
    // Here the key is a command to the learner and is not learned itself; the separate outcome
    // keeps it from being reported as a binding.
    typeKey(Qt::Key_Backspace, kBackspace);
    EXPECT_EQ(learnOutcome(), QStringLiteral("Forgotten"));
    EXPECT_TRUE(learnBarStartsWith(QLatin1String("Forgot the keys of Deck B Key Lock"))) << learnBar().toStdString();
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-learn-forgotten.png"));
    click(QStringLiteral("learnButton"));
    ASSERT_FALSE(isOn("/GUI/Scripted/LearnMode"));

    // E is nobody's now.
    typeKey(Qt::Key_E, kE, QStringLiteral("e"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(isOn(lockA));
    EXPECT_FALSE(isOn(lockB));
}

TEST_F(SkinWindow, TheGigTimerFieldTakesDigitsAndColonsOnly)
{
    resetGigTimer();
    activateMainWindow();
    click(QStringLiteral("gigTimer.time"));
    ASSERT_TRUE(item(QStringLiteral("gigTimer.time"))->hasActiveFocus());
    // Letters and other marks typed among the digits are not taken.
    typeOver(QStringLiteral("1h:4x5 m!"));
    EXPECT_EQ(text("/Engine/GigTimer/TimeValue"), QStringLiteral("01:45:00")) << "the field took letters";
    showsText(QStringLiteral("gigTimer"), QStringLiteral("01:45:00"));
    // The next user finds no time set.
    click(QStringLiteral("gigTimer.time"));
    ASSERT_TRUE(item(QStringLiteral("gigTimer.time"))->hasActiveFocus());
    // The timer outlives the case, so it is set back to zero through the field itself.
    typeOver(QStringLiteral("0:00"));
    showsText(QStringLiteral("gigTimer"), QStringLiteral("00:00:00"));
}

TEST_F(SkinWindow, AClickAnywhereInTheGigTimerFieldLetsTheTimeTypedReplaceTheOneShown)
{
    // Where the click lands in "00:00:00": its first digits, its middle, its end.
    for (const double across : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(across);
        resetGigTimer();
        activateMainWindow();
        QQuickItem* field = shownItem(QStringLiteral("gigTimer.time"));
        ASSERT_NE(field, nullptr);
        view()->setFocus(Qt::MouseFocusReason);
        // click() always hits the middle, so the place is worked out here: at 0.1, 0.5 and 0.9 of
        // the field's width, half way down.
        apptest::clickAt(view(), field->mapToScene(QPointF(field->width() * across, field->height() / 2)));
        ASSERT_TRUE(field->hasActiveFocus());
        // typeOver is avoided on purpose: its Ctrl and A would select the old time, and it is the
        // click alone that has to do so here.
        for (const QChar c : QStringLiteral("1:30"))
            typeKey(c.unicode(), 0, QString(c));
        // Read before Return, while the field still holds what was typed. A click that only placed
        // the cursor would leave digits of the old time beside the new ones.
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("1:30")) << "typed in beside the time shown";
        typeKey(Qt::Key_Return, kReturn);
        EXPECT_EQ(text("/Engine/GigTimer/TimeValue"), QStringLiteral("01:30:00"));
        showsText(QStringLiteral("gigTimer"), QStringLiteral("01:30:00"));
        // The next one finds no time set.
        click(QStringLiteral("gigTimer.time"));
        typeOver(QStringLiteral("0:00"));
        showsText(QStringLiteral("gigTimer"), QStringLiteral("00:00:00"));
    }
}

TEST_F(SkinWindow, TheGigTimerCountsDownTheTimeTyped)
{
    resetGigTimer();
    activateMainWindow();
    click(QStringLiteral("gigTimer.time"));
    ASSERT_TRUE(item(QStringLiteral("gigTimer.time"))->hasActiveFocus());
    EXPECT_TRUE(isOn("/Engine/GigTimer/IsEditing")) << "the ticks would overwrite the typing";
    typeOver(QStringLiteral("0:30"));
    // Return has ended the editing, so the timer may write to the field again.
    EXPECT_FALSE(isOn("/Engine/GigTimer/IsEditing"));
    // Two groups are hours and minutes, so "0:30" is half an hour and not thirty seconds.
    EXPECT_EQ(text("/Engine/GigTimer/TimeValue"), QStringLiteral("00:30:00")) << "the typed time, normalised";
    showsText(QStringLiteral("gigTimer"), QStringLiteral("00:30:00"));

    click(QStringLiteral("gigTimer.start"));
    EXPECT_TRUE(isOn("/Engine/GigTimer/IsCounting"));
    // Counting down from thirty minutes, as the timer writes it.
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] { return itemText(QStringLiteral("gigTimer")).startsWith(QLatin1String("00:29:")); }, kPatienceMs))
        << itemText(QStringLiteral("gigTimer")).toStdString();
    EXPECT_EQ(itemText(QStringLiteral("gigTimer")), text("/Engine/GigTimer/TimeValue"));

    click(QStringLiteral("gigTimer.reset"));
    // Reset stops the count as well as clearing the time; a timer still running would write over
    // the zeros.
    EXPECT_FALSE(isOn("/Engine/GigTimer/IsCounting"));
    showsText(QStringLiteral("gigTimer"), QStringLiteral("00:00:00"));
}

TEST_F(SkinWindow, TheAudioSettingsSayWhatEachDefaultFollowsAndCountTheDropouts)
{
    click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(item(QStringLiteral("settings"))->isVisible());

    // The two entries that read "default" say what they follow; so does the fallback.
    auto* devices = translator<StringListTranslator>(QStringLiteral("/Host/AudioDevices"));
    ASSERT_NE(devices, nullptr);
    // Remembered, because the loop below really switches the host's device for each hint.
    const int chosen = devices->currentIdx();
    struct Hint
    {
        const char* device;
        const char* hint;
    };
    for (const Hint& h : {Hint {"Default Device", "Follows the system's default output"},
                          Hint {"ALSA Default Output", "ALSA's \"default\": the desktop's sound server"},
                          Hint {"Virtual Output", "Keeps time without sound"}}) {
        // Looked up by name, since which devices exist and in what order depends on the machine.
        const int index = devices->getQStringList().indexOf(QLatin1String(h.device));
        if (index < 0)
            continue; // "ALSA Default Output" only where ALSA's default PCM answers
        devices->setCurrentIdx(index);
        showsText(QStringLiteral("settings.audioDeviceHint"), QLatin1String(h.hint));
    }
    // Put back before the part about dropouts, so that the device stopped there is the one the
    // case began with.
    devices->setCurrentIdx(chosen);

    // Dropouts as the host counts them, and what to do about them. A busy machine makes the output
    // count dropouts of its own, which the host would show over the counts set here: the output
    // rests meanwhile, and plays on afterwards.
    zemHost* host = s_app->host();
    ASSERT_NE(host->currentAudioDevice(), nullptr);
    host->stopCurrentAudioDevice();
    // Its destructor starts the output again on each way out of the case, also when one of the
    // assertions further down returns early.
    struct PlaysOnAfterwards
    {
        ~PlaysOnAfterwards()
        {
            // The host is asked again at that moment, so no pointer to the stopped device is kept,
            // and having no device is allowed.
            if (zemCombinedDevice* device = host->currentAudioDevice())
                device->start();
        }
        zemHost* host;
    } playsOn {host};
    // Pictures of what the settings show, in the tests' own temporary folder (the system's when
    // unset), kept where the test fails.
    QString scratch = qEnvironmentVariable("ZORVANE_TEST_TMP");
    if (scratch.isEmpty())
        scratch = QDir::tempPath();
    // QTemporaryDir creates only its own folder and not the ones above it, so the parent has to
    // exist first.
    QDir().mkpath(scratch);
    QTemporaryDir pictures(scratch + QStringLiteral("/audio-settings-XXXXXX"));
    ASSERT_TRUE(pictures.isValid());
    auto* dropouts = translator<IntegerTranslator>(QStringLiteral("/Host/AudioDropouts"));
    ASSERT_NE(dropouts, nullptr) << "the host counts no dropouts";
    auto* advice = translator<StringTranslator>(QStringLiteral("/Host/AudioDropoutAdvice"));
    ASSERT_NE(advice, nullptr) << "the host gives no advice about its dropouts";
    // The cases cover zero, where the advice is left out, one, which takes the singular, and more
    // than one. Three comes twice with different advice, so the row must follow a change of the
    // advice alone.
    struct Shown
    {
        int count;
        const char* advice;
        const char* text;
    };
    for (const Shown& shown :
         {Shown {0, "raise the buffer size", "No dropouts"},
          Shown {1, "raise the buffer size", "1 dropout: raise the buffer size"},
          Shown {3, "raise the buffer size", "3 dropouts: raise the buffer size"},
          // Where the host knows that the sound server failed, not the program, it says so instead.
          Shown {3, "the sound server stalled", "3 dropouts: the sound server stalled"},
          Shown {1, "the sound server went away", "1 dropout: the sound server went away"}}) {
        // Two separate changes make up one text. Between them the row may show the new count with
        // the old advice, which the wait in showsText passes over.
        dropouts->setValue(shown.count);
        advice->setString(QLatin1String(shown.advice));
        showsText(QStringLiteral("settings.dropouts"), QLatin1String(shown.text));
        EXPECT_TRUE(shownInWindow(QStringLiteral("settings.dropouts")));
        // Count and advice both go into the name, as in dropouts-3-the-sound-server-stalled.png,
        // so that the two pictures with three dropouts do not overwrite each other.
        view()->grabFramebuffer().save(
            pictures.filePath(QStringLiteral("dropouts-%1-%2.png")
                                  .arg(shown.count)
                                  .arg(QString::fromLatin1(shown.advice).replace(' ', '-'))));
    }
    // Back to none, so the row does not go on reporting dropouts that were only set here.
    dropouts->setValue(0);
    click(QStringLiteral("settings.close"));
    // Decided before the folder goes out of scope, because its destructor is what deletes the
    // pictures. They stay when any check of this case has failed.
    pictures.setAutoRemove(!HasFailure());
    if (HasFailure())
        std::printf("the settings' pictures are in %s\n", qPrintable(pictures.path()));
}

} // namespace SkinSettingsTest_cpp

// The skin is given here, once for the whole program, so all the cases above run against the same
// one and can rely on its item names.
int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
