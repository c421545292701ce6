// A DJ at the program: the whole program in one process on the default skin, in an X
// server with the software scene graph and a user who never ran it. The test works the
// skin with the mouse as a user would (load, play, crossfader and channel fader, record)
// and checks what the engine made of it in the recorded WAV file: the track's tone at the
// gains of the fader laws. Any QML warning while the skin loads or runs fails it.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/app/support/TrackFolderSession.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <juce_events/juce_events.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace PlayTest_cpp {

// The track: a steady tone, loud enough to measure and far below the master limiter.
constexpr double kToneHz = 440.0;
constexpr double kToneAmplitude = 0.5;
constexpr int kTrackRate = 44100;
constexpr double kTrackSeconds = 90.0;

// A slow machine under a sanitizer may take this long for one step the user waits for.
constexpr int kPatienceMs = 60000;

// ---------------------------------------------------------------------------------------
// The recorded file

using apptest::Recording;

double rms(const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

/** The share of the stretch's power at frequency: near 1 for a pure tone of it. */
double powerShareAt(const std::vector<float>& samples, size_t from, size_t to, double frequency, double rate)
{
    // Goertzel over whole periods keeps the leakage out of the share.
    const double period = rate / frequency;
    const size_t length = size_t(std::floor(double(to - from) / period) * period);
    const double w = 2.0 * M_PI * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    double total = 0.0;
    for (size_t i = from; i < from + length; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(samples[i]) * samples[i];
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A tone of amplitude a gives power (a N / 2)^2 and a total of a^2 N / 2.
    return total > 0.0 ? 2.0 * power / (double(length) * total) : 0.0;
}

double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

/**
    The side-A gain of the crossfader at position (0 left .. 1 right) with the curve at
    its middle: full level up to the centre, then down in a straight line to silence.
*/
double sideAGainAtMiddleCurve(double position)
{
    return std::min(1.0, 2.0 * (1.0 - position));
}

// ---------------------------------------------------------------------------------------
// The session

class DjSession : public apptest::TrackFolderSession
{
protected:
    /** Drags the fader by its own travel times by (positive: up or right). */
    static void drag(const QString& fader, bool horizontal, double by)
    {
        apptest::dragFader(view(), fader, horizontal, by);
    }
    static void answerNextFileDialog(const QString& path) { apptest::answerNextFileDialog(path); }
    /** Loads the file the way a DJ does: the load button, then the file in its dialog. */
    static void loadIntoDeckOne(const QString& path)
    {
        answerNextFileDialog(path);
        click(QStringLiteral("deck1.load"));
    }
};

TEST_F(DjSession, TheSkinShowsEveryControlTheDjNeedsInsideTheWindow)
{
    ASSERT_EQ(view()->status(), QQuickWidget::Ready);
    ASSERT_NE(view()->rootObject(), nullptr);
    EXPECT_EQ(view()->rootObject()->objectName(), QStringLiteral("zorvaneMain"));
    const QRectF window(QPointF(0, 0), QSizeF(view()->size()));
    for (const char* name :
         {"deck1.load", "deck1.play", "deck1.cue", "deck1.sync", "deck1.position", "deck1.title", "deck4.play",
          "mixer.channel1.fader", "mixer.channel4.fader", "mixer.crossfader", "mixer.record", "mixer.recordTime"}) {
        QQuickItem* control = item(QString::fromLatin1(name));
        if (control == nullptr)
            continue;
        EXPECT_TRUE(control->isVisible()) << name;
        EXPECT_TRUE(window.contains(centreOf(control))) << name << " lies outside the window";
    }
}

TEST_F(DjSession, LoadsPlaysMixesAndRecordsTheTrackAtTheFadersGains)
{
    // The track: a tone on both sides, long enough to outlast every take.
    std::vector<float> tone(size_t(kTrackSeconds * kTrackRate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(kToneAmplitude * std::sin(2.0 * M_PI * kToneHz * double(i) / kTrackRate));
    const juce::File track = s_folder->file(QStringLiteral("tone.wav"));
    ASSERT_TRUE(enginetest::writeWav(track, tone, tone, kTrackRate));

    // Loaded whole once the deck shows the track's time (and the automatic gain has seen
    // all of its levels).
    const QString emptyDeckTime = itemText(QStringLiteral("deck1.remaining"));
    loadIntoDeckOne(QString::fromStdString(track.getFullPathName().toStdString()));
    ASSERT_TRUE(
        testsupport::processEventsUntil([] { return !itemText(QStringLiteral("deck1.title")).isEmpty(); }, kPatienceMs))
        << "the deck shows no title";
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return itemText(QStringLiteral("deck1.remaining")) != emptyDeckTime; }, kPatienceMs))
        << "the deck shows no time for the track";

    const QString startedAt = itemText(QStringLiteral("deck1.position"));
    click(QStringLiteral("deck1.play"));
    ASSERT_TRUE(isOn("/Engine/Deck1/Deck/Play"));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return itemText(QStringLiteral("deck1.position")) != startedAt; },
                                                kPatienceMs))
        << "the position stays at " << startedAt.toStdString();

    // The take's file, chosen in the save dialog of the record file button; the extension comes
    // from the dialog's filter.
    const QString chosen = s_folder->path() + QStringLiteral("/mix.wav");
    answerNextFileDialog(s_folder->path() + QStringLiteral("/mix"));
    click(QStringLiteral("mixer.recordFile"));
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return translator<StringTranslator>("/Engine/Master/RecordFile")->string() == chosen; }, kPatienceMs))
        << translator<StringTranslator>("/Engine/Master/RecordFile")->string().toStdString();
    ASSERT_NEAR(value("/Engine/Master/CrossfaderCurve"), 0.5, 1e-6) << "a first start's curve";

    struct Mix
    {
        const char* what;
        // Moves of the controls by the user, in parts of their travel (up or right).
        double crossfaderMove;
        double faderMove;
        // Where the controls are then expected, within a mouse step.
        double crossfader;
        double fader;
    };
    const Mix mixes[] = {
        {"fader pulled down, crossfader in the middle", 0.0, -0.4, 0.5, 0.6},
        {"crossfader three quarters towards side B", 0.25, 0.0, 0.75, 0.6},
        {"crossfader back left, fader up a little", -0.5, 0.2, 0.25, 0.8},
    };
    QStringList takes;
    for (const Mix& mix : mixes) {
        SCOPED_TRACE(mix.what);
        if (mix.crossfaderMove != 0.0)
            drag(QStringLiteral("mixer.crossfader"), true, mix.crossfaderMove);
        if (mix.faderMove != 0.0)
            drag(QStringLiteral("mixer.channel1.fader"), false, mix.faderMove);
        const double crossfader = value("/Engine/Master/Crossfader");
        const double fader = value("/Engine/Deck1/Mixer/Volume");
        EXPECT_NEAR(crossfader, mix.crossfader, 0.03);
        EXPECT_NEAR(fader, mix.fader, 0.03);

        const double gainDbDuringTake = value("/Engine/Deck1/Mixer/EqGain") * 24.0 - 12.0;
        // The running time starts again from zero; until the recorder's first report it
        // still shows the last take's.
        auto* time = translator<StringTranslator>("/Engine/Master/RecordTime");
        ASSERT_NE(time, nullptr);
        bool restarted = false;
        const QMetaObject::Connection watch = QObject::connect(time, &StringTranslator::stringChanged, [&] {
            if (time->string() < QLatin1String("00:00:02"))
                restarted = true;
        });
        click(QStringLiteral("mixer.record"));
        ASSERT_TRUE(isOn("/Engine/Master/Record")) << "the record button did not start a take";
        const QString take = text("/Engine/Master/RecordName");
        EXPECT_FALSE(takes.contains(take)) << "a take written over an earlier one";
        takes << take;
        // Two seconds by the recorder's own clock, as the skin shows them.
        EXPECT_TRUE(testsupport::processEventsUntil(
            [&] { return restarted && itemText(QStringLiteral("mixer.recordTime")) >= QLatin1String("00:00:02"); },
            kPatienceMs))
            << itemText(QStringLiteral("mixer.recordTime")).toStdString();
        QObject::disconnect(watch);
        click(QStringLiteral("mixer.record"));
        ASSERT_FALSE(isOn("/Engine/Master/Record"));

        const Recording recording = apptest::readRecording(take);
        ASSERT_GT(recording.sampleRate, 0.0) << take.toStdString();
        const size_t frames = recording.left.size();
        ASSERT_GT(frames, size_t(1.5 * recording.sampleRate)) << take.toStdString();
        // The ends hold the start of the play-out and the last block of the stop.
        const size_t from = size_t(0.25 * recording.sampleRate);
        const size_t to = frames - size_t(0.1 * recording.sampleRate);

        // The gain knob (which the automatic gain of a first start sets at loading) is
        // -12 to +12 dB over its turn.
        const double gainDb = value("/Engine/Deck1/Mixer/EqGain") * 24.0 - 12.0;
        EXPECT_DOUBLE_EQ(gainDb, gainDbDuringTake) << "the gain knob moved during the take";
        const double expected = kToneAmplitude / std::sqrt(2.0) * std::pow(10.0, gainDb / 20.0) * fader
            * sideAGainAtMiddleCurve(crossfader) * value("/Engine/Master/MasterVolume");
        for (const std::vector<float>* channel : {&recording.left, &recording.right}) {
            EXPECT_NEAR(decibels(rms(*channel, from, to) / expected), 0.0, 0.25)
                << "level " << rms(*channel, from, to) << ", expected " << expected;
            EXPECT_GT(powerShareAt(*channel, from, to, kToneHz, recording.sampleRate), 0.99) << "not the track's tone";
        }
    }

    click(QStringLiteral("deck1.play"));
    EXPECT_FALSE(isOn("/Engine/Deck1/Deck/Play"));
}

} // namespace PlayTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
