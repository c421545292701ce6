// The click that ends a search works what it lands on: the library searched with "/" and a
// letter (or its HIDE field clicked and typed into), then a button clicked or a knob, a fader
// or the crossfader dragged, with the X server's own pointer (XTest), held down as a hand
// holds it, until the program has given the keyboard back to the library's list. Each control
// must do at once what it does: a loaded deck plays, a switch switches, a value moves, the
// library closes, LOAD's dialog, SETTINGS and learn mode open. The whole program in one
// process on the default skin.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/view/PellorTreeView.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/XInputSession.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QQuickItem>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ClicksAfterSearchTest_cpp {

using namespace apptest::xkeys;

constexpr const char* kPlay = "/Engine/Deck1/Deck/Play";
constexpr const char* kKeyLock = "/Engine/Deck1/Deck/KeyTempoLock";
constexpr const char* kGain = "/Engine/Deck1/Mixer/EqGain";
constexpr const char* kVolume = "/Engine/Deck1/Mixer/Volume";
constexpr const char* kCrossfader = "/Engine/Master/Crossfader";
constexpr const char* kLibraryShown = "/GUI/MaximizedBrowser";
constexpr const char* kLearnMode = "/GUI/Scripted/LearnMode";

/** One of the library's two fields and how a DJ starts typing into it. */
struct Field
{
    const char* name;
    const char* term;
    bool bySlash; // "/", else a click on the field
};
const Field kSearch {"library.search", "/Engine/Browser/SearchTerm", true};
const Field kHide {"library.ignore", "/Engine/Browser/IgnoreTerm", false};

class ClicksAfterSearch : public apptest::XInputSession
{
protected:
    static void SetUpTestSuite()
    {
        if (!inXServer())
            return;
        startProgram();
        startInput();
        s_folder = new enginetest::TestFolder;
        const SyntheticTracks::Track drums = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 120.0, 30.0);
        const juce::File file = s_folder->file(QStringLiteral("drums.wav"));
        if (enginetest::writeWav(file, drums.left, drums.right, drums.sampleRate))
            s_track = QString::fromStdString(file.getFullPathName().toStdString());
    }
    static void TearDownTestSuite()
    {
        XInputSession::TearDownTestSuite();
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        XInputSession::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(s_track.isEmpty()) << "the track could not be written";
    }
    void TearDown() override
    {
        if (s_app != nullptr)
            putBack();
        XInputSession::TearDown();
    }

    /** The window as the next case wants to find it: deck A stopped, no learn mode, no
        settings, the library closed, the window holding the keyboard. */
    static void putBack()
    {
        setState(kPlay, false);
        setState(kLearnMode, false);
        setState(kLibraryShown, false);
        if (QQuickItem* settings = item(QStringLiteral("settings")))
            settings->setVisible(false);
        apptest::activate(s_app->gui());
    }

    static void setState(const char* path, bool on)
    {
        if (auto* toggle = translator<TwoStateTranslator>(path))
            if (toggle->state() != on)
                toggle->toggle(on);
    }
    static void setValue(const char* path, float v)
    {
        if (auto* level = translator<NormalizedFloatTranslator>(path))
            level->setValue(v);
    }
    static double position()
    {
        auto* frames = translator<IntegerTranslator>(QStringLiteral("/Engine/Deck1/Deck/TrackPosition"));
        return frames != nullptr ? double(frames->value()) : -1.0;
    }
    /** Deck A holds the track, stopped. */
    static void loadDeckA()
    {
        setState(kPlay, false);
        if (text(QStringLiteral("/Engine/Deck1/Deck/TrackName")) != s_track)
            translator<StringTranslator>(QStringLiteral("/Engine/Deck1/Deck/TrackName"))->setString(s_track);
        ASSERT_TRUE(testsupport::processEventsUntil([] {
            return isOn(QStringLiteral("/Engine/Deck1/Deck/SongLoaded"));
        })) << "deck A did not load the track";
    }

    static QQuickItem* typingField() { return item(QString::fromLatin1(s_field.name) + QStringLiteral(".field")); }
    /** The library open and the field holding "a", typed as a DJ types. */
    static void typeInto(const Field& field)
    {
        s_field = field;
        translator<StringTranslator>(QString::fromLatin1(field.term))->setString(QString());
        clickOn(QStringLiteral("libraryToggle"));
        ASSERT_TRUE(testsupport::processEventsUntil([] {
            return isOn(QString::fromLatin1(kLibraryShown)) && browser() != nullptr && browser()->isVisible();
        })) << "the library did not show";
        if (field.bySlash)
            s_input->type(kSlash);
        else
            clickOn(QString::fromLatin1(field.name) + QStringLiteral(".field"));
        ASSERT_TRUE(testsupport::processEventsUntil([] { return typingField()->hasActiveFocus(); }))
            << field.name << " does not take the keyboard";
        s_input->type(kA);
        ASSERT_TRUE(testsupport::processEventsUntil([] { return text(QString::fromLatin1(s_field.term)) == "a"; }))
            << field.term << " holds \"" << text(QString::fromLatin1(field.term)).toStdString() << "\"";
    }
    /** What a press outside the field sets off has happened: typing ended and the keyboard
        went back to one of the library's panes. A hand's click lasts that long. */
    static bool theListHasTheKeyboard()
    {
        QWidget* focused = QApplication::focusWidget();
        PellorBrowserController* library = browser();
        return !typingField()->hasActiveFocus() && library != nullptr && focused != nullptr
            && (focused == library->fileListTreeView() || focused == library->locationTreeView());
    }
    static QPoint onScreen(const QString& name)
    {
        QQuickItem* control = shownItem(name);
        return control != nullptr ? view()->mapToGlobal(centreOf(control).toPoint()) : QPoint();
    }

    /** Rejects the next file dialog once it shows, counting it. */
    static std::shared_ptr<int> countAndCancelFileDialogs()
    {
        auto shown = std::make_shared<int>(0);
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, shown] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(window);
                if (dialog == nullptr || !dialog->isVisible())
                    continue;
                ++*shown;
                dialog->reject();
                poll->stop();
                poll->deleteLater();
                return;
            }
        });
        poll->start(20);
        return shown;
    }

    inline static enginetest::TestFolder* s_folder = nullptr;
    inline static QString s_track;
    inline static Field s_field {};
};

TEST_F(ClicksAfterSearch, TheClickThatEndsASearchWorksTheButtonItLandsOn)
{
    std::shared_ptr<int> dialogs;
    struct Case
    {
        const char* kind;
        const char* control;
        std::function<void()> before;
        std::function<bool()> acted;
        Field field = kSearch;
    };
    const Case cases[] = {
        {"PLAY of a loaded deck", "deck1.play", [] { loadDeckA(); },
         [] {
             const double from = position();
             return isOn(QString::fromLatin1(kPlay))
                 && testsupport::processEventsUntil([from] { return position() > from; });
         }},
        {"a switch (KEY LOCK)", "deck1.keylock", [] { setState(kKeyLock, false); },
         [] { return isOn(QString::fromLatin1(kKeyLock)); }},
        {"LIBRARY", "libraryToggle", [] {}, [] { return !isOn(QString::fromLatin1(kLibraryShown)); }},
        {"LOAD", "deck1.load", [&dialogs] { dialogs = countAndCancelFileDialogs(); },
         [&dialogs] { return *dialogs > 0; }},
        {"SETTINGS", "settingsButton", [] {}, [] { return item(QStringLiteral("settings"))->isVisible(); }},
        {"LEARN", "learnButton", [] {}, [] { return isOn(QString::fromLatin1(kLearnMode)); }},
        // The other field ends typing in the same way.
        {"KEY LOCK after typing in HIDE", "deck1.keylock", [] { setState(kKeyLock, false); },
         [] { return isOn(QString::fromLatin1(kKeyLock)); }, kHide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        typeInto(c.field);
        c.before();
        if (HasFatalFailure())
            return;
        s_input->click(onScreen(QString::fromLatin1(c.control)), theListHasTheKeyboard);
        EXPECT_TRUE(testsupport::processEventsUntil(c.acted)) << "the first click after the search did nothing";
        EXPECT_FALSE(typingField()->hasActiveFocus()) << "the field kept typing";
        putBack();
    }
}

TEST_F(ClicksAfterSearch, TheDragThatEndsASearchMovesTheKnobOrFaderItLandsOn)
{
    struct Case
    {
        const char* kind;
        const char* control;
        const char* path;
        QPoint step; // of the mouse, eight times: up or right is more
        Field field = kSearch;
    };
    const Case cases[] = {
        {"a knob (deck A's gain)", "mixer.channel1.gain", kGain, QPoint(0, -6)},
        {"a fader (deck A's channel fader)", "mixer.channel1.fader", kVolume, QPoint(0, -6)},
        {"the crossfader", "mixer.crossfader", kCrossfader, QPoint(6, 0)},
        {"the crossfader after typing in HIDE", "mixer.crossfader", kCrossfader, QPoint(6, 0), kHide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        setValue(c.path, 0.5f);
        typeInto(c.field);
        if (HasFatalFailure())
            return;
        s_input->drag(onScreen(QString::fromLatin1(c.control)), c.step, 8, theListHasTheKeyboard);
        EXPECT_GT(value(QString::fromLatin1(c.path)), 0.55) << "the drag right after the search moved nothing";
        EXPECT_FALSE(typingField()->hasActiveFocus()) << "the field kept typing";
        putBack();
    }
}

} // namespace ClicksAfterSearchTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
