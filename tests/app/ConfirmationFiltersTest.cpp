// The confirmation filters the main window puts on the real controls: a generated track
// playing on deck 2 of the real engine (rendered offline, as the device would), the test
// skin's message box, and the keys a user types into it. Runs offscreen and, where xvfb-run
// exists, once more in an X server.
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/filters/SongLoadFilter.h"
#include "app/engine/PellorAudioInfo.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "tests/app/support/EngineRootRig.h"
#include "tests/app/support/SkinFolders.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <memory>
#include <thread>

namespace ConfirmationFiltersTest_cpp {

// Checks which changes to engine and GUI properties are held back by a warning box, which pass
// unasked and which are refused. The fixture joins a real engine and a main window over one state
// map, so a value set through a property's translator meets the window's filters. A test brings
// the deck into a state, changes a property, looks for a box, types an answer and then compares
// the value and the number of reported changes. Blocks must be rendered for loading and playing to
// progress, and one test at the end runs a single filter over a bare map.
const char* const kWarnDeckPlaying = "/Engine/Preferences/WarnDeckPlaying";
// Indices into the preference's list, in the order "Ask,Enable,Disable" that the last test writes
// out. For a load onto a playing deck, Enable lets it through without a box and Disable refuses it
// without one.
const int kAsk = 0;
const int kEnable = 1;
const int kDisable = 2;

// deckPath(2, "Play") gives "/Engine/Deck2/Deck/Play". The bytes are returned by value, so
// constData() may be used within the same expression; a path needed for longer is kept in a local
// QByteArray.
QByteArray deckPath(int deck, const char* name)
{
    return QStringLiteral("/Engine/Deck%1/Deck/%2").arg(deck).arg(QLatin1String(name)).toUtf8();
}

/** Counts the value changes of one property. */
class ChangeCounter : public Property::Observer
{
public:
    explicit ChangeCounter(Property* property)
    {
        // Registering comes before the zeroing, so a report made during addObserver() is not
        // counted as a change.
        property->addObserver(this);
        changes = 0;
    }
    void stateChanged(Property*) override { ++changes; }

    // Atomic because a loader thread may report a change while the test thread reads the count.
    std::atomic<int> changes {0};
};

/**
    The engine root assembled with its controllers over the rig's map, a main window (not
    shown) over the same map whose skin is a copy of the test skin, and two generated tracks.
*/
class ConfirmationFilters : public ::testing::Test
{
protected:
    ConfirmationFilters()
    {
        // ZORVANE_SOURCE_DIR must name the source tree; when it is unset the path begins at
        // "/tests" and the skin is not found there.
        const QString from =
            qEnvironmentVariable("ZORVANE_SOURCE_DIR") + QStringLiteral("/tests/app/fixtures/TestSkin");
        // A copy, because the quit test renames MessageBox.qml in it and the fixture in the source
        // tree must stay as it is.
        apptest::copySkinFolder(from, skinFolder());
        // Set before the window is made below, and to the parent of the skin: the skin itself lies
        // in its "Default" subfolder.
        qputenv("PELLOR_GUI_SKINS_DIRECTORY", m_skins.path().toUtf8());
        patchQml();

        const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 20.0);
        // Both files hold the same audio under different names, so a test tells the tracks apart
        // by the deck's TrackName.
        for (int k = 0; k < 2; ++k) {
            const juce::File file = m_folder.file(QStringLiteral("track%1.wav").arg(k));
            // A constructor cannot use the fatal ASSERT macros, which return from the function, so
            // a failed write is reported and the setup goes on.
            EXPECT_TRUE(enginetest::writeWav(file, track.left, track.right));
            m_tracks[k] = QString::fromStdString(file.getFullPathName().toStdString());
        }

        m_engine = m_rig.assemble(true);
        m_info.sampleRate = 44100;
        m_info.bufferSize = 512;
        m_engine->setAudioInfo(&m_info);
        // Master left and right, then cue left and right. The 512 samples must agree with
        // m_info.bufferSize and with the frame count render() passes.
        m_buffers.resize(4, std::vector<float>(512, 0.0f));
        gui = std::make_unique<PellorGUI>(nullptr, m_rig.map.get(), nullptr, nullptr);
    }

    ~ConfirmationFilters() override
    {
        // The engine's threads finish with a track replaced on a playing deck over the next
        // ticks; an engine torn down in the middle of that races (left to the engine).
        for (int block = 0; block < 100; ++block)
            render();
        // Boxes are top-level windows, so one left open by a failed test is found here and deleted
        // before the window goes. topLevelWidgets() returns a list of its own, which deleting a
        // window does not disturb.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<DeclarativeMessageBox*>(window) != nullptr)
                delete window;
        }
        gui.reset();
        // Carries out deletions put off with deleteLater() now, while the map and the engine still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The skin folder is temporary and goes with this fixture, so the variable must not point
        // later tests at it.
        qunsetenv("PELLOR_GUI_SKINS_DIRECTORY");
    }

    QString skinFolder() const { return m_skins.path() + QStringLiteral("/Default"); }
    PellorScriptRoot* root() const { return gui->scriptRoot(); }
    Property* property(const char* path) const { return m_rig.property(path); }
    ChangeCounter& counter(Property* observed)
    {
        // The vector holds pointers, so a reference handed out earlier stays valid when the vector
        // grows with the next counter.
        m_counters.push_back(std::make_unique<ChangeCounter>(observed));
        return *m_counters.back();
    }
    template <typename T>
    T* translator(const char* path) const
    {
        // Null when the property has no translator or one of another kind. Callers that use the
        // result directly must name a path whose translator really is a T.
        return qobject_cast<T*>(property(path)->translator());
    }
    // Off and "no such switch" both give false. That suits the waits, which go on rendering until
    // the switch exists and is on.
    bool isOn(const char* path) const
    {
        auto* twoState = translator<TwoStateTranslator>(path);
        return twoState != nullptr && twoState->state();
    }
    QString trackName(int deck) const { return m_rig.text(deckPath(deck, "TrackName").constData()); }

    void setWarnDeckPlaying(int index)
    {
        // Read back at once, because a list that did not take the index would make the following
        // expectations test another preference. The ASSERT leaves this helper and not the test
        // that called it.
        translator<StringListTranslator>(kWarnDeckPlaying)->setCurrentIdx(index);
        ASSERT_EQ(translator<StringListTranslator>(kWarnDeckPlaying)->currentIdx(), index);
    }

    /** One block rendered as the device would, the idle tick, and the GUI's events. */
    void render()
    {
        // The deck outputs and all inputs are arrays of null pointers; master and cue are the
        // buffers handed over.
        float* master[2] = {m_buffers[0].data(), m_buffers[1].data()};
        float* cue[2] = {m_buffers[2].data(), m_buffers[3].data()};
        float* deckOutputs[8] = {};
        float* deckInputs[8] = {};
        const float* deviceInputs[8] = {};
        m_engine->audio(master, deckOutputs, cue, deckInputs, deviceInputs, 512);
        m_engine->idle();
        QCoreApplication::processEvents();
        // Gives the engine's other threads time between blocks. A block is 512 / 44100 s, about
        // 11.6 ms of sound, so with a pause of 2 ms the tests need not wait in real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    /** Renders until done() holds; false after 30 s. */
    template <typename Done>
    bool renderUntil(Done done)
    {
        QElapsedTimer waited;
        waited.start();
        // The condition is tested before the first block, so one that already holds renders
        // nothing. The limit is looked at between blocks and does not interrupt one.
        while (!done()) {
            if (waited.elapsed() > 30000)
                return false;
            render();
        }
        return true;
    }

    /** Loads track k on deck (the deck stopped, so nothing asks) and waits until it is loaded. */
    void load(int deck, int k)
    {
        const QByteArray play = deckPath(deck, "Play");
        // Play goes off first: with the preference at Ask, a new name on a playing deck would be
        // held by a box, and the name check below would fail.
        if (isOn(play.constData()))
            translator<TwoStateTranslator>(play.constData())->toggle(false);
        translator<StringTranslator>(deckPath(deck, "TrackName").constData())->setString(m_tracks[k]);
        // The name must be there right after the set, without a rendered block, which shows that
        // no filter held it. The loading itself takes further blocks.
        ASSERT_EQ(trackName(deck), m_tracks[k]);
        ASSERT_TRUE(renderUntil([&] { return isOn(deckPath(deck, "SongLoaded").constData()); }));
    }

    /** Presses Play on deck until it plays its loaded track. */
    void play(int deck)
    {
        const QByteArray play = deckPath(deck, "Play");
        // The condition acts as well as tests: each time it finds Play off, it presses it again,
        // so a press that does not last is repeated after the next block. It ends when Play and
        // SongLoaded are on together.
        ASSERT_TRUE(renderUntil([&] {
            if (!isOn(play.constData()))
                translator<TwoStateTranslator>(play.constData())->toggle(true);
            return isOn(play.constData()) && isOn(deckPath(deck, "SongLoaded").constData());
        }));
    }

    void stop(int deck)
    {
        translator<TwoStateTranslator>(deckPath(deck, "Play").constData())->toggle(false);
        ASSERT_FALSE(isOn(deckPath(deck, "Play").constData()));
    }

    /** The box that is shown, or null. */
    DeclarativeMessageBox* box() const
    {
        const QList<QObject*>& boxes = root()->messageBoxes();
        return boxes.isEmpty() ? nullptr : qobject_cast<DeclarativeMessageBox*>(boxes.first());
    }

    /** A text item of the shown box by object name. */
    static QString shownText(DeclarativeMessageBox* box, const char* name)
    {
        // A missing root or item gives an empty string, so the comparison with the expected text
        // fails instead of the test crashing.
        QQuickItem* item = box->view()->rootObject();
        QObject* text = item != nullptr ? item->findChild<QObject*>(QLatin1String(name)) : nullptr;
        return text != nullptr ? text->property("text").toString() : QString();
    }

    /** Expects the shown box to be the "Warning" saying message. */
    void expectWarning(const QString& message)
    {
        DeclarativeMessageBox* shown = box();
        // Leaves this function alone, and the test goes on to answer(), which therefore checks for
        // a box itself.
        ASSERT_NE(shown, nullptr) << "no box for: " << qPrintable(message);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->type(), QStringLiteral("Exclusive"));
        EXPECT_EQ(shownText(shown, "messageBoxTitle"), QStringLiteral("Warning"));
        EXPECT_EQ(shownText(shown, "messageBoxMessage"), message);
    }

    /** Types key into the shown box, as a user does, and lets it go. */
    void answer(Qt::Key key)
    {
        // A QPointer turns null when its box is deleted, which is how the last line sees that the
        // key ended it.
        QPointer<DeclarativeMessageBox> shown = box();
        ASSERT_TRUE(shown);
        shown->activateWindow();
        // The key goes to the application's active window, so the box must have become that first;
        // otherwise the key would reach another window or none.
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        QTest::keyClick(QApplication::activeWindow(), key);
        // No event loop is returned to between two steps of a test, so a deletion the box has put
        // off is carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(shown) << "the key finished the box";
    }

    // Declared first: the engine and its world outlive the window.
    // Counters stay registered until the engine is gone: a loader thread may still report a
    // change after the test body, and removing an observer races such a report.
    std::vector<std::unique_ptr<ChangeCounter>> m_counters;
    // Members are destroyed in reverse order: the window first, then the folders, then this rig,
    // and the counters above last.
    apptest::EngineRootRig m_rig;
    enginetest::TestFolder m_folder;
    QTemporaryDir m_skins;
    QString m_tracks[2];
    PellorEngine* m_engine = nullptr;
    PellorAudioInfo m_info;
    // One buffer per channel, in the order render() hands them out: master left, master right, cue
    // left, cue right.
    std::vector<std::vector<float>> m_buffers;
    std::unique_ptr<PellorGUI> gui;
};

// Compared as a whole with the text on the box, so a change of wording in the filter needs the
// same change here.
const QString kLoadQuestion = QStringLiteral("This deck is playing. Are you sure you want to load a track onto it?");

// The cases share one deck and build on each other. Ask goes from track 0 to track 1 after a Y,
// Enable goes back to track 0 unasked, and Disable is offered track 1 but stays at track 0.
TEST_F(ConfirmationFilters, LoadingOntoThePlayingDeckFollowsThePreference)
{
    load(2, 0);
    struct Case
    {
        const char* what;
        int preference;
        bool asks;
        bool loads;
    };
    const Case cases[] = {
        {"Ask", kAsk, true, true},
        {"Enable", kEnable, false, true},
        {"Disable", kDisable, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        play(2);
        setWarnDeckPlaying(c.preference);
        const QString before = trackName(2);
        // Takes the track that is not on the deck, so that every accepted load is a real change of
        // the name and can be counted.
        const QString next = before == m_tracks[0] ? m_tracks[1] : m_tracks[0];
        ChangeCounter& names = counter(property(deckPath(2, "TrackName").constData()));

        translator<StringTranslator>(deckPath(2, "TrackName").constData())->setString(next);
        if (c.asks) {
            EXPECT_EQ(trackName(2), before) << "held until the user agrees";
            expectWarning(kLoadQuestion);
            answer(Qt::Key_Y);
        } else {
            EXPECT_EQ(box(), nullptr);
        }
        EXPECT_EQ(trackName(2), c.loads ? next : before);
        // Exactly one change for an accepted load: holding the name back and applying it after the
        // answer must not report twice. A refused load reports none.
        EXPECT_EQ(names.changes, c.loads ? 1 : 0);
        EXPECT_EQ(box(), nullptr);
        if (c.loads) {
            // The next case presses Play, which needs the new track to be loaded.
            ASSERT_TRUE(renderUntil([&] { return isOn(deckPath(2, "SongLoaded").constData()); }));
        }
    }
}

// The preference stays at Ask throughout, so each case passes for its own reason. The order
// matters: the first case leaves track 1 on deck 2, the third plays it and loads track 0, and the
// empty name comes last because it takes the track away.
TEST_F(ConfirmationFilters, LoadsThatNeedNoQuestionPass)
{
    setWarnDeckPlaying(kAsk);
    load(2, 0);
    const QByteArray doubleInstance = deckPath(2, "DoubleInstance");
    struct Case
    {
        const char* what;
        int deck;
        bool playing;
        bool asDoubleInstance;
        int track; // -1 for the empty name
    };
    const Case cases[] = {
        {"a stopped deck", 2, false, false, 1},
        {"a deck without a track", 3, false, false, 1},
        {"a double instance", 2, true, true, 0},
        {"an empty name", 2, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.playing)
            play(c.deck);
        else if (c.deck == 2)
            stop(c.deck);
        // Only the switch the filter reads: the control would start copying another deck.
        if (c.asDoubleInstance)
            property(doubleInstance.constData())
                ->set(ActionTriggerTranslator::createInitialState(true, false, "", ""), false);
        // A null QString compares equal to an empty one, so the check of the name below holds for
        // the case without a track too.
        const QString next = c.track < 0 ? QString() : m_tracks[c.track];
        translator<StringTranslator>(deckPath(c.deck, "TrackName").constData())->setString(next);
        EXPECT_EQ(box(), nullptr);
        EXPECT_EQ(trackName(c.deck), next);
        if (c.asDoubleInstance)
            property(doubleInstance.constData())
                ->set(ActionTriggerTranslator::createInitialState(false, false, "", ""), false);
        // An empty name loads nothing, so waiting for SongLoaded after it would run into the time
        // limit. Nothing later depends on deck 3.
        if (c.deck == 2 && c.track >= 0) {
            ASSERT_TRUE(renderUntil([&] { return isOn(deckPath(2, "SongLoaded").constData()); }));
        }
    }
}

// Toggling goes through the translator as a modify, while stateReplace() sets the whole state. The
// filter asks about the first and lets the second through, even on a playing deck.
TEST_F(ConfirmationFilters, UnloadAsksOnlyForAModifyWhileATrackPlays)
{
    setWarnDeckPlaying(kAsk);
    load(2, 0);
    play(2);
    const QByteArray unload = deckPath(2, "Unload");

    translator<TwoStateTranslator>(unload.constData())->toggle(true);
    expectWarning(QStringLiteral("This deck is playing. Are you sure you want to unload its track?"));
    answer(Qt::Key_N);
    EXPECT_EQ(trackName(2), m_tracks[0]) << "No keeps the track";

    stop(2);
    // Made after the No, so that it counts this unload alone. The later checks ask for more than
    // zero changes, since a trigger may report more than once.
    ChangeCounter& stopped = counter(property(unload.constData()));
    translator<TwoStateTranslator>(unload.constData())->toggle(true);
    EXPECT_EQ(box(), nullptr) << "a stopped deck unloads unasked";
    EXPECT_GT(stopped.changes, 0);

    // The deck was just unloaded, so it needs a track again before the replace can be tried while
    // playing.
    load(2, 1);
    play(2);
    ChangeCounter& replaced = counter(property(unload.constData()));
    EXPECT_TRUE(m_rig.map->stateReplace(unload.constData(),
                                        ActionTriggerTranslator::createInitialState(true, false, "", "Unload")));
    EXPECT_EQ(box(), nullptr) << "a replace is not examined";
    EXPECT_GT(replaced.changes, 0);
}

TEST_F(ConfirmationFilters, TheTimeStretchModeFollowsThePreferenceWhileADeckWithATrackRuns)
{
    const char* const mode = "/Engine/Master/TimeStretchMode";
    const QString question =
        QStringLiteral("A deck is playing. Changing the time-stretch mode will stop playback. Do you want to proceed?");
    // Flips between the first two entries, 0 to 1 or 1 to 0, and returns the index from before.
    // The mode must be at one of these two when it is called.
    auto switchMode = [&] {
        auto* list = translator<StringListTranslator>(mode);
        const int before = list->currentIdx();
        list->setCurrentIdx(1 - before);
        return before;
    };
    setWarnDeckPlaying(kAsk);
    {
        // Has to run before the load below, while no deck has a track.
        SCOPED_TRACE("no deck has a track");
        const int before = switchMode();
        EXPECT_EQ(box(), nullptr);
        EXPECT_EQ(translator<StringListTranslator>(mode)->currentIdx(), 1 - before);
    }

    load(2, 0);
    struct Case
    {
        const char* what;
        bool playing;
        bool externalControl;
        int preference;
        bool asks;
        bool changes;
    };
    // Starting from mode 0, the switch above leaves 1, and the cases then leave 0, 0, 0, 1 and 1.
    // The last case shows that a stopped deck under external control counts as running.
    const Case cases[] = {
        {"stopped", false, false, kAsk, false, true},
        {"playing, Ask", true, false, kAsk, true, false},
        {"playing, Disable", true, false, kDisable, false, false},
        {"playing, Enable", true, false, kEnable, false, true},
        {"stopped under external control, Ask", false, true, kAsk, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have changed the mode, so the deck must have its track loaded
        // before Play is pressed or released.
        ASSERT_TRUE(renderUntil([&] { return isOn(deckPath(2, "SongLoaded").constData()); }));
        if (c.playing)
            play(2);
        else
            stop(2);
        // Set in each case, on or off, so that no case inherits it from the one before.
        translator<TwoStateTranslator>(deckPath(2, "ExternalControl").constData())->toggle(c.externalControl);
        setWarnDeckPlaying(c.preference);
        const int before = switchMode();
        if (c.asks) {
            expectWarning(question);
            answer(Qt::Key_N);
        } else {
            EXPECT_EQ(box(), nullptr);
        }
        EXPECT_EQ(translator<StringListTranslator>(mode)->currentIdx(), c.changes ? 1 - before : before);
    }
    translator<TwoStateTranslator>(deckPath(2, "ExternalControl").constData())->toggle(false);
}

// The question needs both conditions, and each of the two cases that pass lacks one of them.
TEST_F(ConfirmationFilters, ResetTempoAsksOnlyWithAnchorsAndATrack)
{
    load(2, 0);
    struct Case
    {
        const char* what;
        int deck;
        bool anchors;
        bool asks;
    };
    const Case cases[] = {
        {"a track without anchors", 2, false, false},
        {"a track with anchors", 2, true, true},
        {"anchors but no track", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch the filter reads, set as the waveform's analysis would leave it.
        property(deckPath(c.deck, "TrackHasAnchors").constData())
            ->set(TwoStateTranslator::createInitialState(c.anchors, false, "Off", "On"), false);
        ChangeCounter& resets = counter(property(deckPath(c.deck, "ResetTempo").constData()));
        translator<TwoStateTranslator>(deckPath(c.deck, "ResetTempo").constData())->toggle(true);
        if (c.asks) {
            expectWarning(QStringLiteral("Resetting the tempo will erase all tempo anchors of this track. After "
                                         "that, a tempo can be typed in. Do you want to proceed?"));
            // Checked while the box is open: the reset must wait for the answer rather than be
            // made and taken back.
            EXPECT_EQ(resets.changes, 0);
            answer(Qt::Key_N);
            EXPECT_EQ(resets.changes, 0) << "No resets nothing";
        } else {
            EXPECT_EQ(box(), nullptr);
            EXPECT_GT(resets.changes, 0);
        }
    }
}

// Unlike Unload, this control is also examined on a replace. The steps share one filter, so each
// one also checks that the answer before it left no permission behind.
TEST_F(ConfirmationFilters, ResetQuickCuesAsksForReplaceAndModifyAndOnceAfterAYes)
{
    load(2, 0);
    const QByteArray reset = deckPath(2, "ResetQuickCues");
    const QString question = QStringLiteral("This will erase the quick cues of this track. Do you want to proceed?");
    auto modify = [&] { translator<TwoStateTranslator>(reset.constData())->toggle(true); };
    auto replace = [&] {
        m_rig.map->stateReplace(reset.constData(),
                                ActionTriggerTranslator::createInitialState(true, false, "Idle", "Reset"));
    };
    ChangeCounter& resets = counter(property(reset.constData()));

    replace();
    expectWarning(question);
    answer(Qt::Key_N);
    EXPECT_EQ(resets.changes, 0);

    modify();
    expectWarning(question);
    answer(Qt::Key_Y);
    // Applying the held change after a yes must not bring up the same question again.
    EXPECT_EQ(box(), nullptr) << "one question for one modify";
    EXPECT_GT(resets.changes, 0);

    // After a No to a modify the next replace is asked about again.
    modify();
    expectWarning(question);
    answer(Qt::Key_N);
    // The yes above has already been counted, so the refused replace is compared with this count
    // and not with zero.
    const int afterNo = resets.changes;
    replace();
    expectWarning(question);
    answer(Qt::Key_N);
    EXPECT_EQ(resets.changes, afterNo);

    // A box gone without an answer leaves nothing behind: the next question is about a
    // replace, and a yes to it lets no later replace pass unasked.
    modify();
    expectWarning(question);
    // Removes the box without any answer. Sending the deferred deletion makes it go at once,
    // before the next request.
    box()->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(box(), nullptr);
    replace();
    expectWarning(question);
    answer(Qt::Key_Y);
    // The yes just given was for one replace, so this second one must be asked about again.
    replace();
    expectWarning(question);
    answer(Qt::Key_N);

    SCOPED_TRACE("a deck without a track");
    ChangeCounter& empty = counter(property(deckPath(3, "ResetQuickCues").constData()));
    translator<TwoStateTranslator>(deckPath(3, "ResetQuickCues").constData())->toggle(true);
    EXPECT_EQ(box(), nullptr);
    EXPECT_GT(empty.changes, 0);
}

// A yes here lasts for the rest of the run, unlike the one for the controller refresh, which lets
// a single further switch pass.
TEST_F(ConfirmationFilters, QuitAsksUntilTheFirstYesWhenTheSkinHasMessageBoxes)
{
    const char* const quit = "/Client/Quit";
    // The switch as the client node registers it.
    property(quit)->set(TwoStateTranslator::createInitialState(false, false, "", ""), true);
    auto request = [&](bool on) { translator<TwoStateTranslator>(quit)->toggle(on); };
    const QString messageBox = skinFolder() + QStringLiteral("/MessageBox.qml");

    {
        SCOPED_TRACE("a skin without message boxes");
        // The skin can show boxes only while this file is there, and the ASSERT after it checks
        // that the root notices the renaming at once.
        ASSERT_TRUE(QFile::rename(messageBox, messageBox + QStringLiteral(".away")));
        ASSERT_FALSE(root()->canDisplayMessageBox());
        request(true);
        EXPECT_EQ(box(), nullptr);
        EXPECT_TRUE(isOn(quit));
        // Back to off, so that the next request is a change again. The quit that passed without a
        // box does not count as a yes: the next one is asked about.
        request(false);
        ASSERT_TRUE(QFile::rename(messageBox + QStringLiteral(".away"), messageBox));
    }

    request(true);
    expectWarning(QStringLiteral("Do you really want to QUIT Zorvane?"));
    answer(Qt::Key_N);
    EXPECT_FALSE(isOn(quit)) << "No keeps the program running";

    request(true);
    expectWarning(QStringLiteral("Do you really want to QUIT Zorvane?"));
    answer(Qt::Key_Y);
    EXPECT_TRUE(isOn(quit));

    request(false);
    EXPECT_FALSE(isOn(quit));
    request(true);
    EXPECT_EQ(box(), nullptr) << "one yes per run";
    EXPECT_TRUE(isOn(quit));
}

// Three presses: the first is asked about and confirmed, the second passes without a box, and the
// third is asked about again because the pass has been used up.
TEST_F(ConfirmationFilters, AfterAYesToTheRefreshWarningOnlyTheNextSwitchPasses)
{
    const char* const refresh = "/Engine/ControllerDevicesControl/RefreshControllerDevices";
    const QString question = QStringLiteral(
        "This can make some controller setups crash.\nPlease try it with your own controllers before you use it in "
        "front of an audience.\nDo you want to proceed?");
    ChangeCounter& refreshes = counter(property(refresh));
    auto press = [&] { translator<TwoStateTranslator>(refresh)->toggle(true); };

    press();
    expectWarning(question);
    answer(Qt::Key_Y);
    // Counts are compared with the one before each press, since one press may report more than one
    // change.
    const int afterYes = refreshes.changes;
    EXPECT_GT(afterYes, 0);

    press();
    EXPECT_EQ(box(), nullptr) << "the switch after a yes passes";
    EXPECT_GT(refreshes.changes, afterYes);
    const int afterPass = refreshes.changes;

    press();
    expectWarning(question);
    answer(Qt::Key_N);
    EXPECT_EQ(refreshes.changes, afterPass);
}

TEST_F(ConfirmationFilters, TheLanguageNoticeAppliesTheChoiceOnlyWhenClosed)
{
    const char* const language = "/GUI/SelectLanguage";
    // Two languages to choose from; a replace is not examined.
    ASSERT_TRUE(m_rig.map->stateReplace(language, StringListTranslator::createInitialState(0, 0, "English,Deutsch")));
    auto* list = translator<StringListTranslator>(language);
    ASSERT_NE(list, nullptr);
    const QString notice = QStringLiteral("A restart of Zorvane is necessary to apply the selected language.");

    list->setCurrentIdx(1);
    expectWarning(notice);
    // While the notice is open the list still shows the old language; the new index is applied
    // when the notice is closed with its key.
    EXPECT_EQ(list->currentIdx(), 0);
    QPointer<DeclarativeMessageBox> dismissed = box();
    // Ends the box with a result of 0 instead of its key. The choice is dropped, and selecting the
    // same language again brings the notice back.
    dismissed->done(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->currentIdx(), 0) << "a box ended otherwise leaves the language";

    list->setCurrentIdx(1);
    expectWarning(notice);
    answer(Qt::Key_C);
    EXPECT_EQ(translator<StringListTranslator>(language)->currentIdx(), 1);
}

// The preference a decision reads may be missing or of another kind (a damaged state file,
// a control not made yet): the change passes rather than being asked about wrongly.
TEST(ConfirmationFilterReads, AKeptPropertyOfAnotherKindOrWithoutValueLetsTheChangePass)
{
    struct Case
    {
        const char* what;
        State preference; // unset: no translator
        bool passes;
    };
    // The text case holds the word "Disable", yet the load passes: the preference counts as an
    // index of a list and is not matched by its text.
    const Case cases[] = {
        {"the list at Disable", StringListTranslator::createInitialState(kDisable, 0, "Ask,Enable,Disable"), false},
        {"no value", State(), true},
        {"a text", StringTranslator::createInitialState("Disable", false), true},
        {"a switch", TwoStateTranslator::createInitialState(true, false, "", ""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zem::refptr<PellorTranslatorFactory> factory(new PellorTranslatorFactory);
        zem::refptr<PellorStateMap> map(new PellorStateMap(factory.get()));
        // Deck 1 is made to look like a playing deck with a loaded track that is no double
        // instance, so the preference alone decides whether the new name passes.
        map->getProperty(deckPath(1, "TrackName").constData())
            ->set(StringTranslator::createInitialState("old.wav", false), true);
        for (const char* name : {"Play", "SongLoaded"})
            map->getProperty(deckPath(1, name).constData())
                ->set(TwoStateTranslator::createInitialState(true, false, "", ""), true);
        map->getProperty(deckPath(1, "DoubleInstance").constData())
            ->set(ActionTriggerTranslator::createInitialState(false, false, "", ""), true);
        // With no value the property is not even created here, which stands for a control that has
        // not been made yet.
        if (!c.preference.isUnset())
            map->getProperty(kWarnDeckPlaying)->set(c.preference, true);

        zem::refptr<SongLoadFilter> filter(new SongLoadFilter(map.get(), nullptr, 0));
        // The result of stateReplace() says whether the filter let the change pass; the name is
        // checked as well, so a refusal must also leave the old value in place.
        EXPECT_EQ(map->stateReplace(deckPath(1, "TrackName").constData(),
                                    StringTranslator::createInitialState("new.wav", false)),
                  c.passes);
        EXPECT_EQ(map->getProperty(deckPath(1, "TrackName").constData())->translator()->string(),
                  QLatin1String(c.passes ? "new.wav" : "old.wav"));
        // Takes the filter off the map before the references to both are dropped at the end of the
        // case.
        filter->unregister();
    }
}

} // namespace ConfirmationFiltersTest_cpp

int main(int argc, char** argv)
{
    // The message boxes are widgets, so the tests need the application kind that supports them.
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
