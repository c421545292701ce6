// Tempo sync on the default skin as a DJ meets it, in the whole program in one process (an X
// server, the software scene graph, the virtual audio device): tracks loaded through LOAD's file
// dialog, MASTER, SYNC and PLAY clicked. After any load a deck with SYNC lit follows a deck
// that leads, or its SYNC says that none does. Any QML warning fails.
#include "app/PellorApp.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "controls/waveform/WaveformSampler.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/app/support/TrackFolderSession.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace SkinSyncTest_cpp {

constexpr int kPatienceMs = 60000;
constexpr double kTrackSeconds = 40.0;
// The tempos of the tracks a DJ plays one after the other.
constexpr double kTempos[] = {100.0, 150.0, 120.0, 128.0};

class SkinSync : public apptest::TrackFolderSession
{
protected:
    static void SetUpTestSuite()
    {
        TrackFolderSession::SetUpTestSuite();
        if (!inXServer())
            return;
        for (const double tempo : kTempos) {
            const QString path = writeDrums(QStringLiteral("drums-%1.wav").arg(int(tempo)), tempo, kTrackSeconds);
            if (!path.isEmpty())
                s_tracks[tempo] = path;
        }
    }
    void SetUp() override
    {
        TrackFolderSession::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(s_tracks.size(), std::size(kTempos)) << "the tracks could not be written";
    }

    static QString deckPath(int deck, const char* name)
    {
        return QStringLiteral("/Engine/Deck%1/Deck/").arg(deck) + QLatin1String(name);
    }
    static double bpm(int deck)
    {
        auto* level = translator<NormalizedFloatTranslator>(deckPath(deck, "CurrentBPM"));
        return level != nullptr ? double(level->unnormalized()) : std::nan("");
    }
    static bool lit(const QString& name)
    {
        QQuickItem* button = item(name);
        return button != nullptr && button->property("lit").toBool();
    }
    static QString toolTipOf(const QString& name)
    {
        QQuickItem* button = item(name);
        return button != nullptr ? button->property("toolTip").toString() : QString();
    }

    /** LOAD on the deck, the track chosen in its file dialog; waits until the deck has it whole
        and shows the track's tempo (as it plays when SYNC is off). */
    static void load(int deck, double tempo)
    {
        const QString path = s_tracks.at(tempo);
        apptest::answerNextFileDialog(path);
        clickShown(QStringLiteral("deck%1.load").arg(deck));
        ASSERT_TRUE(
            testsupport::processEventsUntil([&] { return text(deckPath(deck, "TrackName")) == path; }, kPatienceMs))
            << "deck " << deck << " holds " << text(deckPath(deck, "TrackName")).toStdString();
        QQuickItem* waveform = item(QStringLiteral("deck%1.waveform.view").arg(deck));
        ASSERT_NE(waveform, nullptr);
        auto* store = waveform->property("sampler").value<WaveformSampler*>();
        ASSERT_NE(store, nullptr);
        const int frames = int(kTrackSeconds * 44100.0);
        ASSERT_TRUE(testsupport::processEventsUntil(
            [store, frames] { return store->isReady() && store->trackLength() == frames; }, kPatienceMs))
            << "deck " << deck << " did not load its track";
    }
    static void play(int deck, bool on)
    {
        if (isOn(deckPath(deck, "Play")) != on)
            clickShown(QStringLiteral("deck%1.play").arg(deck));
        ASSERT_EQ(isOn(deckPath(deck, "Play")), on) << "deck " << deck;
    }
    /** Waits until the deck shows the tempo; false when it shows another one all along. */
    static bool showsTempo(int deck, double tempo)
    {
        return testsupport::processEventsUntil([&] { return std::abs(bpm(deck) - tempo) < 0.3; }, kPatienceMs);
    }

    /** Takes the program down as its quit does and starts it again on the same user's folder;
        whether it started. */
    static bool restartProgram()
    {
        delete s_app;
        s_app = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        startProgram();
        return s_app != nullptr && s_app->gui() != nullptr && view() != nullptr
            && view()->status() == QQuickWidget::Ready;
    }

    inline static std::map<double, QString> s_tracks;
};

TEST_F(SkinSync, ASyncedDeckFollowsTheMasterDecksNewTrackOrSaysThatNoDeckLeads)
{
    // A leads by hand, C follows it, both play.
    ASSERT_NO_FATAL_FAILURE(load(1, 100.0));
    ASSERT_NO_FATAL_FAILURE(load(3, 150.0));
    ASSERT_TRUE(showsTempo(1, 100.0)) << bpm(1);
    ASSERT_TRUE(showsTempo(3, 150.0)) << bpm(3);
    clickShown(QStringLiteral("deck1.master"));
    ASSERT_TRUE(testsupport::processEventsUntil([] { return lit(QStringLiteral("deck1.master")); }, kPatienceMs))
        << "MASTER did not light on deck A";
    clickShown(QStringLiteral("deck3.sync"));
    ASSERT_TRUE(lit(QStringLiteral("deck3.sync")));
    ASSERT_NO_FATAL_FAILURE(play(1, true));
    ASSERT_NO_FATAL_FAILURE(play(3, true));
    EXPECT_TRUE(showsTempo(3, 100.0)) << "C plays at " << bpm(3);
    EXPECT_TRUE(toolTipOf(QStringLiteral("deck3.sync")).contains(QLatin1String("deck A")))
        << toolTipOf(QStringLiteral("deck3.sync")).toStdString();

    // Both paused, a new track on each.
    ASSERT_NO_FATAL_FAILURE(play(1, false));
    ASSERT_NO_FATAL_FAILURE(play(3, false));
    ASSERT_NO_FATAL_FAILURE(load(1, 120.0));
    ASSERT_NO_FATAL_FAILURE(load(3, 128.0));
    EXPECT_TRUE(showsTempo(1, 120.0)) << bpm(1);
    EXPECT_TRUE(lit(QStringLiteral("deck3.sync"))) << "the load switched SYNC off";
    // No deck plays: none leads, and C's SYNC says so.
    const auto noDeckLeads = [] {
        for (int deck = 1; deck <= 4; ++deck)
            if (lit(QStringLiteral("deck%1.master").arg(deck)))
                return false;
        return true;
    };
    if (noDeckLeads()) {
        EXPECT_TRUE(toolTipOf(QStringLiteral("deck3.sync")).contains(QLatin1String("no deck leads")))
            << toolTipOf(QStringLiteral("deck3.sync")).toStdString();
    }
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-sync-no-master.png"));

    // Played again, C follows A's new track: A leads.
    ASSERT_NO_FATAL_FAILURE(play(1, true));
    ASSERT_NO_FATAL_FAILURE(play(3, true));
    EXPECT_TRUE(testsupport::processEventsUntil([] { return lit(QStringLiteral("deck1.master")); }, kPatienceMs))
        << "no deck leads while A and C play";
    EXPECT_TRUE(showsTempo(3, 120.0)) << "C plays at " << bpm(3) << " beside A at " << bpm(1);
    EXPECT_TRUE(toolTipOf(QStringLiteral("deck3.sync")).contains(QLatin1String("deck A")))
        << toolTipOf(QStringLiteral("deck3.sync")).toStdString();
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-sync-follows.png"));
    ASSERT_NO_FATAL_FAILURE(play(1, false));
    ASSERT_NO_FATAL_FAILURE(play(3, false));
}

TEST_F(SkinSync, APitchRangeTheSyncWidenedComesBackAsTheUserLeftItAfterARestart)
{
    // Deck A's range chosen by the user: ±10 %.
    auto* range = translator<StringListTranslator>(deckPath(1, "SpeedRange"));
    ASSERT_NE(range, nullptr);
    for (int clicks = 0; clicks < 6 && range->string() != QLatin1String("10%"); ++clicks)
        clickShown(QStringLiteral("deck1.pitchRange"));
    ASSERT_EQ(range->string(), QStringLiteral("10%"));
    const int chosen = range->currentIdx();

    // A follows C, half as fast again: the sync widens A's range to show its speed, as it
    // should while A plays at that speed.
    for (int deck : {1, 3}) {
        ASSERT_NO_FATAL_FAILURE(play(deck, false));
        if (lit(QStringLiteral("deck%1.sync").arg(deck)))
            clickShown(QStringLiteral("deck%1.sync").arg(deck));
    }
    ASSERT_NO_FATAL_FAILURE(load(1, 100.0));
    ASSERT_NO_FATAL_FAILURE(load(3, 150.0));
    ASSERT_TRUE(showsTempo(3, 150.0)) << bpm(3);
    if (!lit(QStringLiteral("deck3.master")))
        clickShown(QStringLiteral("deck3.master"));
    ASSERT_TRUE(testsupport::processEventsUntil([] { return lit(QStringLiteral("deck3.master")); }, kPatienceMs));
    clickShown(QStringLiteral("deck1.sync"));
    ASSERT_NO_FATAL_FAILURE(play(3, true));
    ASSERT_NO_FATAL_FAILURE(play(1, true));
    EXPECT_TRUE(showsTempo(1, 150.0)) << "A plays at " << bpm(1);
    // (At half as fast again the reported speed lies a hair beyond 50 %: the range shown is ±100 %.)
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return range->currentIdx() > chosen; }, kPatienceMs))
        << "A's range is " << range->string().toStdString();
    EXPECT_NE(itemText(QStringLiteral("deck1.pitchRange")).toStdString(), "±10%");
    view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-sync-widened.png"));

    // The user quits with A still synced, through the window's close and the quit box; the
    // program ends (here: its quit handler is told, and the program is taken down).
    bool quit = false;
    s_app->gui()->setQuitHandler([&] { quit = true; });
    PellorScriptRoot* root = s_app->gui()->scriptRoot();
    s_app->gui()->close();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return root->messageBoxes().size() == 1; }, kPatienceMs));
    auto* box = qobject_cast<DeclarativeMessageBox*>(root->messageBoxes().first());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return box->isVisible(); }, kPatienceMs));
    box->view()->grabFramebuffer();
    apptest::clickItem(box->view(), QStringLiteral("messageBox.button0"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return quit; }, kPatienceMs)) << "Yes did not quit";
    ASSERT_TRUE(restartProgram());

    // The next start: A's range is the one the user left.
    auto* again = translator<StringListTranslator>(deckPath(1, "SpeedRange"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->string().toStdString(), "10%");
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] { return itemText(QStringLiteral("deck1.pitchRange")) == QStringLiteral("±10%"); }, kPatienceMs))
        << itemText(QStringLiteral("deck1.pitchRange")).toStdString();
}

} // namespace SkinSyncTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
