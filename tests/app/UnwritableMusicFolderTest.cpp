// Tracks in a folder the program cannot write (a read-only share, another user's music), loaded
// onto decks of the whole program in one process (an X server, the default skin, the virtual
// audio device) through LOAD's file dialog: each deck analyses its track in memory and shows its
// tempo, and the window says once, in the skin's message box, that the folder keeps no analysis
// and why. Any QML warning fails.
#include "app/PellorApp.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "controls/waveform/WaveformSampler.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramSession.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/common/UnwritableFolder.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace UnwritableMusicFolderTest_cpp {

constexpr int kPatienceMs = 60000;
constexpr double kTrackSeconds = 20.0;

class UnwritableMusicFolder : public apptest::ProgramSession
{
protected:
    static void SetUpTestSuite()
    {
        if (!inXServer())
            return;
        s_scratch = new enginetest::TestFolder;
        s_folder = s_scratch->path() + QStringLiteral("/Shared Music");
        QDir().mkpath(s_folder);
        for (const double tempo : {120.0, 100.0}) {
            const SyntheticTracks::Track drums =
                SyntheticTracks::generate(SyntheticTracks::Kind::Drums, tempo, kTrackSeconds);
            const QString path = s_folder + QStringLiteral("/drums-%1.wav").arg(int(tempo));
            const juce::File file(juce::String::fromUTF8(path.toUtf8().constData()));
            if (enginetest::writeWav(file, drums.left, drums.right, drums.sampleRate))
                s_tracks << path;
        }
        // Before the program starts its threads: they meet the folder as any user's do.
        s_unwritable = new testsupport::UnwritableFolder(s_folder);
        startProgram();
    }
    static void TearDownTestSuite()
    {
        ProgramSession::TearDownTestSuite();
        delete s_unwritable;
        s_unwritable = nullptr;
        delete s_scratch;
        s_scratch = nullptr;
    }
    void SetUp() override
    {
        ProgramSession::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(s_tracks.size(), 2) << "the tracks could not be written";
        if (!s_unwritable->refusesWrites())
            GTEST_SKIP() << "a folder without write permission still takes files here";
    }

    static double bpm(int deck)
    {
        auto* level = translator<NormalizedFloatTranslator>(QStringLiteral("/Engine/Deck%1/Deck/CurrentBPM").arg(deck));
        return level != nullptr ? double(level->unnormalized()) : std::nan("");
    }

    /** LOAD on the deck, the track chosen in its file dialog; waits until the deck has loaded it
        whole (its analysis done and, where it can be, kept). */
    static void load(int deck, const QString& path)
    {
        QQuickItem* waveform = item(QStringLiteral("deck%1.waveform.view").arg(deck));
        ASSERT_NE(waveform, nullptr);
        auto* store = waveform->property("sampler").value<WaveformSampler*>();
        ASSERT_NE(store, nullptr);
        int loaded = 0;
        QObject receiver;
        QObject::connect(store, &WaveformSampler::newTrackLoaded, &receiver, [&loaded] { ++loaded; });
        apptest::answerNextFileDialog(path);
        clickShown(QStringLiteral("deck%1.load").arg(deck));
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return loaded > 0; }, kPatienceMs))
            << "deck " << deck << " did not load " << path.toStdString();
        // An idle tick after the load: what the loader's thread found before it ended is shown.
        s_app->idle();
    }

    /** The skin's boxes open now, as their titles and messages. */
    static QStringList boxesShown()
    {
        QStringList shown;
        for (QObject* box : s_app->gui()->scriptRoot()->messageBoxes()) {
            auto* dialog = qobject_cast<DeclarativeMessageBox*>(box);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            const QQmlContext* context = dialog->view()->rootContext();
            shown << context->contextProperty(QStringLiteral("Title")).toString() + QStringLiteral(": ")
                    + context->contextProperty(QStringLiteral("Message")).toString();
        }
        return shown;
    }
    /** Closes every box, as its button does. */
    static void closeBoxes()
    {
        for (QObject* box : s_app->gui()->scriptRoot()->messageBoxes())
            if (auto* dialog = qobject_cast<DeclarativeMessageBox*>(box))
                dialog->done(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    inline static enginetest::TestFolder* s_scratch = nullptr;
    inline static testsupport::UnwritableFolder* s_unwritable = nullptr;
    inline static QString s_folder;
    inline static QStringList s_tracks;
};

TEST_F(UnwritableMusicFolder, EachDeckShowsItsTempoAndTheWindowSaysOnceThatTheFolderKeepsNoAnalysis)
{
    ASSERT_NO_FATAL_FAILURE(load(1, s_tracks[0]));
    EXPECT_TRUE(testsupport::processEventsUntil([] { return std::abs(bpm(1) - 120.0) < 0.3; }, kPatienceMs))
        << "deck A shows " << bpm(1);
    ASSERT_TRUE(testsupport::processEventsUntil([] { return !boxesShown().isEmpty(); }, kPatienceMs))
        << "no box said that the analysis is not kept";
    QStringList shown = boxesShown();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Analysis not kept: "))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("the tracks in %1:").arg(s_folder)))
        << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("(Permission denied)"))) << shown.first().toStdString();
    closeBoxes();

    // A second track of the same folder: its tempo shown, nothing said again.
    ASSERT_NO_FATAL_FAILURE(load(3, s_tracks[1]));
    EXPECT_TRUE(testsupport::processEventsUntil([] { return std::abs(bpm(3) - 100.0) < 0.3; }, kPatienceMs))
        << "deck C shows " << bpm(3);
    shown = boxesShown();
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    for (const QString& track : qAsConst(s_tracks)) {
        EXPECT_FALSE(QFileInfo::exists(track + QStringLiteral(".tqd"))) << track.toStdString();
        EXPECT_FALSE(QFileInfo::exists(track + QStringLiteral(".xml"))) << track.toStdString();
    }
}

} // namespace UnwritableMusicFolderTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
