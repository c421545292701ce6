// The decks of the default skin in the whole program, in an X server with the software scene
// graph: a track dropped on a deck loads and draws its scrolling waveform and its overview, a
// press on the overview jumps in the track, one deck dragged onto another doubles it there,
// and a tempo typed into the tempo field becomes the deck's tempo. Any QML warning fails.
#include "app/PellorApp.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "controls/waveform/WaveformSampler.h"
#include "gui/dragdrop/QmlDragZone.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/app/support/TrackFolderSession.h"
#include "tests/app/support/WindowSystemKeys.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDataStream>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

namespace SkinDecksTest_cpp {

// A slow machine under a sanitizer may take this long for one step the user waits for.
constexpr int kPatienceMs = 60000;
constexpr double kTrackBpm = 120.0;
constexpr double kTrackSeconds = 40.0;
constexpr double kTrackFrames = kTrackSeconds * 44100.0;
// Deck A's colour in the default scheme: the waveforms are drawn in it.
const QColor kDeckAColour(0xEF, 0xB0, 0x3D);

class SkinDecks : public apptest::TrackFolderSession
{
protected:
    static void SetUpTestSuite()
    {
        TrackFolderSession::SetUpTestSuite();
        if (!inXServer())
            return;
        s_track = writeDrums(QStringLiteral("drums.wav"), kTrackBpm, kTrackSeconds);
        // Whether each deck has its track whole: its waveform store hears so after the deck's
        // controls do, so that a deck found loaded takes what only a loaded deck takes (a
        // typed tempo).
        for (int deck = 1; deck <= 4; ++deck) {
            QQuickItem* waveform = item(QStringLiteral("deck%1.waveform.view").arg(deck));
            auto* store = waveform != nullptr ? waveform->property("sampler").value<WaveformSampler*>() : nullptr;
            if (store == nullptr)
                continue;
            QObject::connect(store, &WaveformSampler::newTrack, [deck] { s_whole[deck] = false; });
            QObject::connect(store, &WaveformSampler::fileLoadAborted, [deck] { s_whole[deck] = false; });
            QObject::connect(store, &WaveformSampler::newTrackLoaded, [deck] { s_whole[deck] = true; });
        }
    }
    void SetUp() override
    {
        TrackFolderSession::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(s_track.isEmpty()) << "the track could not be written";
    }

    static Translator* translator(const QString& path)
    {
        Property* property = map()->getProperty(path.toUtf8().constData());
        return property != nullptr ? property->translator() : nullptr;
    }
    static QString deckPath(int deck, const char* name)
    {
        return QStringLiteral("/Engine/Deck%1/Deck/").arg(deck) + QLatin1String(name);
    }
    /** The deck's play position in frames of its track. */
    static double position(int deck)
    {
        auto* frames = qobject_cast<IntegerTranslator*>(translator(deckPath(deck, "TrackPosition")));
        return frames != nullptr ? double(frames->value()) : std::nan("");
    }
    static double bpm(int deck)
    {
        auto* level = qobject_cast<NormalizedFloatTranslator*>(translator(deckPath(deck, "CurrentBPM")));
        return level != nullptr ? double(level->unnormalized()) : std::nan("");
    }

    // The mouse, as the window system hands it to the view.
    static void mouse(QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF inWindow = view()->mapTo(view()->window(), at.toPoint());
        QMouseEvent event(type, at, inWindow, view()->mapToGlobal(at.toPoint()), Qt::LeftButton, buttons, modifiers);
        QCoreApplication::sendEvent(view(), &event);
        QCoreApplication::processEvents();
    }
    static void click(const QPointF& at)
    {
        mouse(QEvent::MouseMove, at, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }

    /** Offers the data to the view over the named item and drops it there when the view
        takes it; whether it took it. */
    static bool dropOn(const QString& name, const QMimeData& data)
    {
        QQuickItem* target = item(name);
        if (target == nullptr)
            return false;
        const QPoint at = centreOf(target).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &enter);
        // The view takes every drag in; the item under the pointer decides at the move.
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(view(), &leave);
            return false;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &drop);
        QCoreApplication::processEvents();
        return true;
    }
    static void fileDrag(QMimeData& data, const QString& path) { data.setUrls({QUrl::fromLocalFile(path)}); }

    /** Loads the track onto the deck by dropping it there, unless the deck holds it already,
        and waits until it is loaded whole. */
    static void dropTrackOn(int deck)
    {
        if (text(deckPath(deck, "TrackName")) == s_track) {
            waitUntilLoaded(deck);
            return;
        }
        QMimeData data;
        fileDrag(data, s_track);
        ASSERT_TRUE(dropOn(QStringLiteral("deck%1.dropZone").arg(deck), data))
            << "deck " << deck << " refuses the track";
        ASSERT_TRUE(testsupport::processEventsUntil([deck] { return text(deckPath(deck, "TrackName")) == s_track; },
                                                    kPatienceMs))
            << "deck " << deck << " holds " << text(deckPath(deck, "TrackName")).toStdString();
        waitUntilLoaded(deck);
    }
    /** Waits until the deck has its track of that many frames whole: the engine reported it
        loaded to the deck's controls and its waveform store. A deck that held another track is
        ready with that one until the new load starts, which resets the deck's tempo. */
    static void waitUntilLoaded(int deck, int frames = int(kTrackFrames))
    {
        QQuickItem* view = item(QStringLiteral("deck%1.waveform.view").arg(deck));
        ASSERT_NE(view, nullptr);
        auto* store = view->property("sampler").value<WaveformSampler*>();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(testsupport::processEventsUntil(
            [store, frames, deck] { return s_whole[deck] && store->isReady() && store->trackLength() == frames; },
            kPatienceMs))
            << "deck " << deck << " did not load its track of " << frames << " frames: it has " << store->trackLength()
            << (s_whole[deck] ? "" : ", not whole");
    }

    /** The pixels of the view's last frame under the named item that are drawn in colour. */
    static int pixelsInColour(const QString& name, const QColor& colour)
    {
        QQuickItem* target = item(name);
        if (target == nullptr)
            return -1;
        const QImage frame = view()->grabFramebuffer();
        const QRect area = target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).toRect();
        int count = 0;
        for (int y = std::max(0, area.top()); y <= std::min(frame.height() - 1, area.bottom()); ++y) {
            for (int x = std::max(0, area.left()); x <= std::min(frame.width() - 1, area.right()); ++x) {
                const QColor pixel = frame.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                        + std::abs(pixel.blue() - colour.blue())
                    < 60)
                    ++count;
            }
        }
        return count;
    }

    static QString s_track;
    inline static bool s_whole[5] = {false, false, false, false, false};
};

QString SkinDecks::s_track;

TEST_F(SkinDecks, EveryDeckShowsItsWaveformsTempoFieldAndDragHandleInsideTheWindow)
{
    const QRectF window(QPointF(0, 0), QSizeF(view()->size()));
    for (int deck = 1; deck <= 4; ++deck) {
        for (const char* part : {"waveform", "overview", "tempoEdit", "dragHandle", "dropZone"}) {
            const QString name = QStringLiteral("deck%1.").arg(deck) + QLatin1String(part);
            QQuickItem* shown = item(name);
            if (shown == nullptr)
                continue;
            // The lower decks lie under the library while it is shown.
            if (deck <= 2) {
                EXPECT_TRUE(shown->isVisible()) << name.toStdString();
            }
            EXPECT_TRUE(window.contains(centreOf(shown))) << name.toStdString() << " lies outside the window";
        }
        // The waveform is the deck's largest picture.
        QQuickItem* waveform = item(QStringLiteral("deck%1.waveform").arg(deck));
        QQuickItem* overview = item(QStringLiteral("deck%1.overview").arg(deck));
        if (waveform != nullptr && overview != nullptr) {
            EXPECT_GT(waveform->width() * waveform->height(), 2.0 * overview->width() * overview->height());
            EXPECT_GE(waveform->height(), 60.0) << "deck " << deck;
        }
    }
}

TEST_F(SkinDecks, TheLoopButtonsCountAsThePreferenceSaysAndCueSaysWhatItDoes)
{
    auto* size = translator(QStringLiteral("/Engine/Preferences/QuickloopSize"));
    auto* beats = qobject_cast<TwoStateTranslator*>(size);
    ASSERT_NE(beats, nullptr);
    const bool before = beats->state();
    struct Case
    {
        bool beats;
        const char* unit;
        const char* loop1;
        const char* loop4;
    };
    const Case cases[] = {
        {false, "BARS", "Loop of 1 bar (4 beats)", "Loop of 4 bars (16 beats)"},
        {true, "BEATS", "Loop of 1 beat", "Loop of 4 beats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        beats->toggle(c.beats);
        for (int deck = 1; deck <= 4; ++deck) {
            const QString prefix = QStringLiteral("deck%1.").arg(deck);
            EXPECT_TRUE(testsupport::processEventsUntil(
                [&] { return itemText(prefix + QStringLiteral("loopUnit")) == QLatin1String(c.unit); }, kPatienceMs))
                << "deck " << deck;
            EXPECT_EQ(item(prefix + QStringLiteral("loop1"))->property("toolTip").toString(), QLatin1String(c.loop1));
            EXPECT_EQ(item(prefix + QStringLiteral("loop4"))->property("toolTip").toString(), QLatin1String(c.loop4));
        }
        if (!c.beats)
            view()->grabFramebuffer().save(QStringLiteral("/tmp/skindecks-loops.png"));
    }
    beats->toggle(before);

    const QString cue = item(QStringLiteral("deck1.cue"))->property("toolTip").toString();
    EXPECT_TRUE(cue.startsWith(QStringLiteral("Cue"))) << cue.toStdString();
    EXPECT_FALSE(cue.contains(QStringLiteral("Button"))) << cue.toStdString();
}

TEST_F(SkinDecks, AButtonsToolTipSaysWhatAClickWillDoNotTheStateItLeaves)
{
    // What the pointer resting on the button shows.
    const auto tipOver = [](const QString& name) {
        QQuickItem* button = item(name);
        if (button == nullptr)
            return std::string();
        mouse(QEvent::MouseMove, QPointF(0, 0), Qt::NoButton);
        mouse(QEvent::MouseMove, centreOf(button), Qt::NoButton);
        const std::string shown = itemText(QStringLiteral("toolTip")).toStdString();
        mouse(QEvent::MouseMove, QPointF(0, 0), Qt::NoButton);
        return shown;
    };
    // Deck B empty, as a user who never loaded it finds it.
    if (!text(deckPath(2, "TrackName")).isEmpty()) {
        qobject_cast<TwoStateTranslator*>(translator(deckPath(2, "Unload")))->toggle(true);
        ASSERT_TRUE(
            testsupport::processEventsUntil([] { return text(deckPath(2, "TrackName")).isEmpty(); }, kPatienceMs));
    }
    EXPECT_EQ(tipOver(QStringLiteral("deck2.play")), "Nothing to play: load a track first");
    dropTrackOn(2);
    EXPECT_TRUE(
        testsupport::processEventsUntil([&] { return tipOver(QStringLiteral("deck2.play")) == "Play"; }, kPatienceMs))
        << tipOver(QStringLiteral("deck2.play"));
    click(centreOf(item(QStringLiteral("deck2.play"))));
    EXPECT_EQ(tipOver(QStringLiteral("deck2.play")), "Pause");
    click(centreOf(item(QStringLiteral("deck2.play"))));
    EXPECT_EQ(tipOver(QStringLiteral("deck2.play")), "Play");

    // No button of the window names the state a click leaves ("REC: Off", "SYNC: On").
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        const QMetaObject* type = at->metaObject();
        if (at->isVisible() && type->indexOfProperty("toolTip") >= 0 && type->indexOfProperty("mode") >= 0) {
            const QString tip = at->property("toolTip").toString();
            for (const char* state : {": On", ": Off", ": Play", ": Pause"})
                EXPECT_FALSE(tip.endsWith(QLatin1String(state)))
                    << at->objectName().toStdString() << " says \"" << tip.toStdString() << "\"";
        }
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(view()->rootObject());
}

TEST_F(SkinDecks, LoadsFileDialogOpensWhereTheDeckLastLoadedFromInTheSkinsColours)
{
    // The user's music folder, and a second folder of tracks.
    const QString music = text(QStringLiteral("/Engine/Locations/MusicPath"));
    ASSERT_FALSE(music.isEmpty());
    ASSERT_TRUE(QDir().mkpath(music));
    const QString other = s_folder->path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    const QString otherTrack = other + QStringLiteral("/again.wav");
    ASSERT_TRUE(QFile::copy(s_track, otherTrack));
    const QColor background(0x0E, 0x0E, 0x12);
    const QColor lightText(0xD8, 0xD8, 0xDC);

    /** LOAD on deck C and what its dialog shows; the dialog answered with answer, or cancelled. */
    struct Shown
    {
        QString folder;
        QPalette palette;
        bool seen = false;
    };
    const auto load = [](const QString& answer) {
        Shown shown;
        QTimer poll;
        int tries = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(window);
                if (dialog == nullptr || !dialog->isVisible())
                    continue;
                if (!shown.seen) {
                    shown.seen = true;
                    shown.folder = dialog->directory().absolutePath();
                    shown.palette = dialog->palette();
                    dialog->grab().save(QStringLiteral("/tmp/zorvane-load-dialog.png"));
                }
                if (answer.isEmpty() || ++tries > 500) {
                    EXPECT_TRUE(answer.isEmpty()) << "the dialog does not take " << answer.toStdString();
                    dialog->reject();
                    return;
                }
                // Picked in the dialog, then its name typed, as a user does; a dialog still
                // reading its folder takes it at a later tick.
                dialog->selectFile(answer);
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(QFileInfo(answer).fileName());
                static_cast<QDialog*>(dialog)->accept();
            }
        });
        poll.start(20);
        click(centreOf(item(QStringLiteral("deck3.load"))));
        poll.stop();
        return shown;
    };

    // An empty deck: the music folder.
    if (!text(deckPath(3, "TrackName")).isEmpty()) {
        qobject_cast<TwoStateTranslator*>(translator(deckPath(3, "Unload")))->toggle(true);
        ASSERT_TRUE(
            testsupport::processEventsUntil([] { return text(deckPath(3, "TrackName")).isEmpty(); }, kPatienceMs));
    }
    Shown shown = load(QString());
    ASSERT_TRUE(shown.seen) << "LOAD opened no dialog";
    EXPECT_EQ(shown.folder.toStdString(), QDir(music).absolutePath().toStdString());
    // In the skin's colours: its text, light on the dark of its background.
    EXPECT_EQ(shown.palette.color(QPalette::Text), lightText);
    EXPECT_EQ(shown.palette.color(QPalette::WindowText), lightText);
    EXPECT_LT(shown.palette.color(QPalette::Window).lightness(), 40);
    EXPECT_LT(shown.palette.color(QPalette::Base).lightness(), background.lightness() + 1);

    // A track dropped from one folder, then one chosen in another: each time the folder last
    // loaded from.
    dropTrackOn(3);
    shown = load(otherTrack);
    EXPECT_EQ(shown.folder.toStdString(), QDir(s_folder->path()).absolutePath().toStdString());
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return text(deckPath(3, "TrackName")) == otherTrack; }, kPatienceMs));
    waitUntilLoaded(3);
    shown = load(QString());
    EXPECT_EQ(shown.folder.toStdString(), other.toStdString());
    // That folder deleted since: the music folder, not the folder the deleted one was in.
    ASSERT_NE(QDir(music).absolutePath(), QDir(s_folder->path()).absolutePath());
    ASSERT_TRUE(QDir(other).removeRecursively());
    shown = load(QString());
    EXPECT_EQ(shown.folder.toStdString(), QDir(music).absolutePath().toStdString());
    // Empty again for the tests that find deck C so.
    qobject_cast<TwoStateTranslator*>(translator(deckPath(3, "Unload")))->toggle(true);
    EXPECT_TRUE(testsupport::processEventsUntil([] { return text(deckPath(3, "TrackName")).isEmpty(); }, kPatienceMs));
}

TEST_F(SkinDecks, ALoadedDeckDrawsItsWaveformAndOverview)
{
    // Nothing of deck A's colour on the empty deck's pictures.
    EXPECT_EQ(pixelsInColour(QStringLiteral("deck1.waveform"), kDeckAColour), 0);
    EXPECT_EQ(pixelsInColour(QStringLiteral("deck1.overview"), kDeckAColour), 0);

    dropTrackOn(1);
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] {
            return pixelsInColour(QStringLiteral("deck1.waveform"), kDeckAColour) > 400
                && pixelsInColour(QStringLiteral("deck1.overview"), kDeckAColour) > 200;
        },
        kPatienceMs))
        << "the waveform drew " << pixelsInColour(QStringLiteral("deck1.waveform"), kDeckAColour)
        << " pixels, the overview " << pixelsInColour(QStringLiteral("deck1.overview"), kDeckAColour);
    view()->grabFramebuffer().save(QDir::tempPath() + QStringLiteral("/SkinDecksTest.png"));
}

TEST_F(SkinDecks, TheWaveformsToolTipSaysHowToMoveTheGridAndTheWaveformStillTakesTheHover)
{
    dropTrackOn(1);
    QQuickItem* view = item(QStringLiteral("deck1.waveform.view"));
    ASSERT_NE(view, nullptr);
    auto* anchorMode = qobject_cast<TwoStateTranslator*>(translator(QStringLiteral("/Engine/Master/AnchorEditMode")));
    ASSERT_NE(anchorMode, nullptr);
    mouse(QEvent::MouseMove, QPointF(0, 0), Qt::NoButton);
    mouse(QEvent::MouseMove, centreOf(view), Qt::NoButton);
    ASSERT_TRUE(
        testsupport::processEventsUntil([] { return !itemText(QStringLiteral("toolTip")).isEmpty(); }, kPatienceMs));
    EXPECT_TRUE(itemText(QStringLiteral("toolTip")).contains(QLatin1String("Caps Lock")))
        << itemText(QStringLiteral("toolTip")).toStdString();
    EXPECT_TRUE(itemText(QStringLiteral("toolTip")).contains(QLatin1String("beat grid")));
    // The tip must not take the hover from the waveform, which sets its own pointer.
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);

    // Anchor editing changes what a drag does, and the tip shown says so at once.
    anchorMode->toggle(true);
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] { return itemText(QStringLiteral("toolTip")).contains(QLatin1String("anchor")); }, kPatienceMs))
        << itemText(QStringLiteral("toolTip")).toStdString();
    anchorMode->toggle(false);
    // A grid with anchors does not move with a Caps Lock drag.
    auto* anchors = qobject_cast<TwoStateTranslator*>(translator(deckPath(1, "TrackHasAnchors")));
    ASSERT_NE(anchors, nullptr);
    anchors->toggle(true);
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] { return itemText(QStringLiteral("toolTip")).contains(QLatin1String("has tempo anchors")); }, kPatienceMs))
        << itemText(QStringLiteral("toolTip")).toStdString();
    anchors->toggle(false);
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] { return itemText(QStringLiteral("toolTip")).contains(QLatin1String("Caps Lock")); }, kPatienceMs))
        << itemText(QStringLiteral("toolTip")).toStdString();

    mouse(QEvent::MouseMove, QPointF(0, 0), Qt::NoButton);
    EXPECT_TRUE(
        testsupport::processEventsUntil([] { return itemText(QStringLiteral("toolTip")).isEmpty(); }, kPatienceMs))
        << itemText(QStringLiteral("toolTip")).toStdString();
}

TEST_F(SkinDecks, WithCapsLockOnADragOnTheWaveformMovesTheBeatGridAndNotThePlayPosition)
{
    dropTrackOn(1);
    QQuickItem* view = item(QStringLiteral("deck1.waveform.view"));
    ASSERT_NE(view, nullptr);
    auto* store = view->property("sampler").value<WaveformSampler*>();
    ASSERT_NE(store, nullptr);
    auto* capsLock = qobject_cast<StringListTranslator*>(translator(QStringLiteral("/Engine/ControlStates/CapsLock")));
    ASSERT_NE(capsLock, nullptr);
    // The grid's first beat as the waveform last received it (its list opens with
    // a beat made up before the first).
    constexpr int none = INT_MIN;
    const auto firstBeat = [store] {
        const auto& markers = store->getPhaseGridMarkers();
        return markers.size() < 3 ? none : markers[1]->position;
    };
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return firstBeat() != none; }, kPatienceMs));
    const int before = firstBeat();
    const double positionBefore = position(1);

    capsLock->toggle(true);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return capsLock->state(); }, kPatienceMs));
    // The drag reads the pointer itself (it keeps it in place while it drags): the
    // pointer is moved as a hand would move it, and the view hears each step.
    const QPointF at = centreOf(view);
    QCursor::setPos(SkinDecks::view()->mapToGlobal(at.toPoint()));
    mouse(QEvent::MouseMove, at, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int step = 1; step <= 3; ++step) {
        const QPointF to = at + QPointF(12.0 * step, 0.0);
        QCursor::setPos(SkinDecks::view()->mapToGlobal(to.toPoint()));
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
    }
    mouse(QEvent::MouseButtonRelease, at + QPointF(36.0, 0.0), Qt::NoButton);
    capsLock->toggle(false);

    EXPECT_TRUE(
        testsupport::processEventsUntil([&] { return firstBeat() != none && firstBeat() != before; }, kPatienceMs))
        << "the first beat stayed at " << before;
    EXPECT_EQ(position(1), positionBefore) << "the drag moved the music, not the grid";
}

TEST_F(SkinDecks, APressOnTheOverviewJumpsThere)
{
    dropTrackOn(1);
    QQuickItem* overview = item(QStringLiteral("deck1.overview"));
    ASSERT_NE(overview, nullptr);
    for (const double share : {0.75, 0.25, 0.5}) {
        SCOPED_TRACE(share);
        click(overview->mapToScene(QPointF(overview->width() * share, overview->height() / 2.0)));
        // The play position is that share of the track; a pixel of the overview is about a
        // tenth of a second of this track.
        EXPECT_TRUE(testsupport::processEventsUntil(
            [share] { return std::abs(position(1) - share * kTrackFrames) < 0.01 * kTrackFrames; }, kPatienceMs))
            << position(1) << " of " << kTrackFrames;
    }
}

TEST_F(SkinDecks, DropsLoadAudioFilesAndLibraryRowsAndRefuseOthers)
{
    // A second track, and a file that is no audio.
    const juce::File second = s_folder->file(QStringLiteral("second.wav"));
    const SyntheticTracks::Track clicks = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 100.0, 20.0);
    ASSERT_TRUE(enginetest::writeWav(second, clicks.left, clicks.right, clicks.sampleRate));
    const QString secondPath = QString::fromStdString(second.getFullPathName().toStdString());
    const QString notes = s_folder->path() + QStringLiteral("/notes.txt");
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a song");
    }

    struct Drop
    {
        const char* what;
        QString path;
        // What the library's file list adds to the file's URL.
        bool asLibraryRow;
        bool taken;
        int frames;
    };
    const Drop drops[] = {
        {"a file from outside", secondPath, false, true, int(clicks.left.size())},
        {"a row of the library", s_track, true, true, int(kTrackFrames)},
        {"a file that is no audio", notes, false, false, 0},
    };
    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.what);
        const QString before = text(deckPath(2, "TrackName"));
        QMimeData data;
        fileDrag(data, drop.path);
        if (drop.asLibraryRow) {
            QByteArray rows;
            QDataStream stream(&rows, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_4_8);
            stream << QStringLiteral("/FileSystem/") + drop.path;
            data.setData(QLatin1String(PellorAudioDataTableModel::kTextListMimeType), rows);
        }
        EXPECT_EQ(dropOn(QStringLiteral("deck2.dropZone"), data), drop.taken);
        if (drop.taken) {
            EXPECT_TRUE(testsupport::processEventsUntil([&] { return text(deckPath(2, "TrackName")) == drop.path; },
                                                        kPatienceMs))
                << text(deckPath(2, "TrackName")).toStdString();
            waitUntilLoaded(2, drop.frames);
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(text(deckPath(2, "TrackName")), before);
        }
    }
    // Plain text is no file, even when it names one.
    QMimeData words;
    words.setText(s_track);
    EXPECT_FALSE(dropOn(QStringLiteral("deck2.dropZone"), words));
}

TEST_F(SkinDecks, DraggingADeckOntoAnotherDoublesItThereAtTheSamePlace)
{
    dropTrackOn(1);
    QQuickItem* handle = item(QStringLiteral("deck1.dragHandle"));
    ASSERT_NE(handle, nullptr);
    auto* zone = qobject_cast<QmlDragZone*>(handle);
    ASSERT_NE(zone, nullptr) << "the handle is no drag zone";
    EXPECT_EQ(zone->getDeckIndex(), 0);
    EXPECT_TRUE(zone->allowDrag());
    EXPECT_FALSE(qobject_cast<QmlDragZone*>(item(QStringLiteral("deck3.dragHandle")))->allowDrag())
        << "an empty deck has nothing to double";

    // Deck A somewhere in its track; deck D holds nothing yet.
    QQuickItem* overview = item(QStringLiteral("deck1.overview"));
    ASSERT_NE(overview, nullptr);
    click(overview->mapToScene(QPointF(overview->width() * 0.6, overview->height() / 2.0)));
    ASSERT_TRUE(testsupport::processEventsUntil(
        [] { return std::abs(position(1) - 0.6 * kTrackFrames) < 0.01 * kTrackFrames; }, kPatienceMs));
    auto* sources = qobject_cast<StringListTranslator*>(translator(deckPath(4, "DoubleInstanceTarget")));
    ASSERT_NE(sources, nullptr);
    const int chosenSource = sources->currentIdx();

    // What the drag of deck A's handle carries.
    QMimeData deckA;
    deckA.setData(QLatin1String(QmlDragZone::kDeckMimeType), QmlDragZone::encodeDeckIndex(0));
    ASSERT_TRUE(dropOn(QStringLiteral("deck4.dropZone"), deckA));
    EXPECT_TRUE(testsupport::processEventsUntil([] { return text(deckPath(4, "TrackName")) == s_track; }, kPatienceMs))
        << "deck D holds " << text(deckPath(4, "TrackName")).toStdString();
    // Within a hundredth of a second.
    EXPECT_TRUE(
        testsupport::processEventsUntil([] { return std::abs(position(4) - position(1)) < 441.0; }, kPatienceMs))
        << "deck D stands at " << position(4) << ", deck A at " << position(1);
    EXPECT_EQ(sources->currentIdx(), chosenSource) << "the drag changed the deck's chosen doubling source";

    // A deck dropped onto itself changes nothing.
    const double before = position(1);
    ASSERT_TRUE(dropOn(QStringLiteral("deck1.dropZone"), deckA));
    QCoreApplication::processEvents();
    EXPECT_EQ(text(deckPath(1, "TrackName")), s_track);
    EXPECT_EQ(position(1), before);
}

TEST_F(SkinDecks, ATempoTypedIntoTheTempoFieldBecomesTheDecksTempo)
{
    dropTrackOn(1);
    QQuickItem* field = item(QStringLiteral("deck1.tempoEdit"));
    ASSERT_NE(field, nullptr);
    const QPointF at = centreOf(field);
    // The window and its view have the keyboard, as after the user's first click in it.
    ASSERT_TRUE(apptest::activateAsClicked(s_app->gui(), kPatienceMs));
    view()->setFocus(Qt::MouseFocusReason);

    struct Typing
    {
        const char* what;
        const char* typed;
        bool taken;
    };
    const Typing typings[] = {
        {"above the field's range", "450", false},
        {"below it", "12", false},
        {"a tempo", "100", true},
        {"with decimals", "96.5", true},
    };
    for (const Typing& typing : typings) {
        SCOPED_TRACE(typing.what);
        // Shift and a double click open the field for typing (the press resets the tempo first).
        mouse(QEvent::MouseMove, at, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::ShiftModifier);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::ShiftModifier);
        mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::ShiftModifier);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::ShiftModifier);
        ASSERT_TRUE(field->property("editing").toBool()) << "the field did not open";
        ASSERT_TRUE(testsupport::processEventsUntil([] { return bpm(1) > 0.0; }, kPatienceMs));
        const double before = bpm(1);

        // The keys as the keyboard sends them: through the program's key filter.
        QTest::keyClicks(view(), QLatin1String(typing.typed));
        QTest::keyClick(view(), Qt::Key_Return);
        EXPECT_FALSE(field->property("editing").toBool());
        if (typing.taken) {
            const double typed = QString::fromLatin1(typing.typed).toDouble();
            EXPECT_TRUE(
                testsupport::processEventsUntil([typed] { return std::abs(bpm(1) - typed) < 0.05; }, kPatienceMs))
                << bpm(1);
            // The track's beat grid takes the tempo; the deck plays on at the speed it had.
            for (const char* speed : {"Speed", "SpeedState"})
                EXPECT_NEAR(qobject_cast<NormalizedFloatTranslator*>(translator(deckPath(1, speed)))->unnormalized(),
                            0.0f, 0.001f)
                    << speed;
        } else {
            QCoreApplication::processEvents();
            EXPECT_DOUBLE_EQ(bpm(1), before);
        }
        // The field shows the deck's tempo again.
        EXPECT_TRUE(testsupport::processEventsUntil(
            [field] { return field->property("text").toString() == text(deckPath(1, "CurrentBPM")); }, kPatienceMs))
            << field->property("text").toString().toStdString();
    }

    // Escape leaves the tempo as it was.
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::ShiftModifier);
    ASSERT_TRUE(field->property("editing").toBool());
    const double before = bpm(1);
    QTest::keyClicks(view(), QStringLiteral("140"));
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_FALSE(field->property("editing").toBool());
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(bpm(1), before);
}

/** The period in frames of the strongest tone of the recording's middle second: the lag of
    its strongest self-similarity between from and to frames, refined between its neighbours
    (zero crossings would hear the time-stretcher's splices). */
double periodOf(const apptest::Recording& recording, size_t from, size_t to)
{
    const size_t rate = size_t(recording.sampleRate);
    const size_t start = recording.left.size() / 2 - rate / 2;
    const auto similarity = [&](size_t lag) {
        double sum = 0.0;
        for (size_t i = start; i < start + rate; ++i)
            sum += double(recording.left[i]) * recording.left[i + lag];
        return sum;
    };
    std::vector<double> values(to + 2, 0.0);
    size_t best = from;
    for (size_t lag = from - 1; lag <= to + 1; ++lag) {
        values[lag] = similarity(lag);
        if (lag >= from && lag <= to && values[lag] > values[best])
            best = lag;
    }
    const double before = values[best - 1], at = values[best], after = values[best + 1];
    const double curvature = before - 2.0 * at + after;
    return double(best) + (curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0);
}

TEST_F(SkinDecks, ARecordingIntoAFolderThatDoesNotExistSaysSoAndNotThatTheDiskIsFull)
{
    PellorScriptRoot* root = s_app->gui()->scriptRoot();
    ASSERT_TRUE(root->messageBoxes().isEmpty());
    const QString folder = QDir::home().absoluteFilePath(QStringLiteral("nosuch"));
    ASSERT_FALSE(QFileInfo::exists(folder));
    // Chosen as a controller or a skin may choose it, past the file dialog.
    qobject_cast<StringTranslator*>(translator(QStringLiteral("/Engine/Master/RecordFile")))
        ->setString(folder + QStringLiteral("/take.wav"));
    click(centreOf(item(QStringLiteral("mixer.record"))));
    ASSERT_TRUE(testsupport::processEventsUntil([root] { return !root->messageBoxes().isEmpty(); }, kPatienceMs))
        << "nothing said the recording did not start";
    auto* box = qobject_cast<DeclarativeMessageBox*>(root->messageBoxes().first());
    ASSERT_NE(box, nullptr);
    const QString message = box->view()->rootContext()->contextProperty(QStringLiteral("Message")).toString();
    EXPECT_TRUE(message.contains(QStringLiteral("the folder %1 does not exist").arg(folder))) << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1String("disk full"))) << message.toStdString();
    box->done(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root->messageBoxes().isEmpty());
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] { return !qobject_cast<TwoStateTranslator*>(translator(QStringLiteral("/Engine/Master/Record")))->state(); },
        kPatienceMs))
        << "REC stayed on";
    EXPECT_FALSE(QFileInfo::exists(folder));
    qobject_cast<StringTranslator*>(translator(QStringLiteral("/Engine/Master/RecordFile")))
        ->setString(QStringLiteral("SAVE..."));
}

TEST_F(SkinDecks, KeyLockLitKeepsTheKeyAsTheTempoRisesAndUnlitTheKeyFollowsTheTempo)
{
    // A steady tone alone on a deck, three per cent fast, the crossfader on its side: on deck 3,
    // which no other test uses, on deck 1, whose tempo was typed, and on deck 4, which deck 1
    // was doubled onto, by the tests above.
    constexpr double kToneHz = 440.0;
    constexpr double kRate = 44100.0;
    std::vector<float> tone(size_t(kRate * 30.0));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2.0 * M_PI * kToneHz * double(i) / kRate));
    const juce::File file = s_folder->file(QStringLiteral("tone.wav"));
    ASSERT_TRUE(enginetest::writeWav(file, tone, tone, kRate));
    const QString path = QString::fromStdString(file.getFullPathName().toStdString());
    for (int deck = 1; deck <= 4; ++deck)
        if (auto* play = qobject_cast<TwoStateTranslator*>(translator(deckPath(deck, "Play"))); play && play->state())
            play->toggle(false);
    QTemporaryDir takes;
    ASSERT_TRUE(takes.isValid());
    qobject_cast<StringTranslator*>(translator(QStringLiteral("/Engine/Master/RecordFile")))
        ->setString(takes.path() + QStringLiteral("/keylock.wav"));

    struct Deck
    {
        int number;
        float crossfader;
    };
    for (const Deck& deck : {Deck {3, 1.0f}, Deck {1, 0.0f}, Deck {4, 1.0f}}) {
        SCOPED_TRACE("deck " + std::to_string(deck.number));
        const auto named = [&](const char* name) { return QStringLiteral("deck%1.%2").arg(deck.number).arg(name); };
        QMimeData data;
        fileDrag(data, path);
        ASSERT_TRUE(dropOn(named("dropZone"), data));
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return text(deckPath(deck.number, "TrackName")) == path; },
                                                    kPatienceMs));
        waitUntilLoaded(deck.number, int(tone.size()));
        auto* speed = qobject_cast<NormalizedFloatTranslator*>(translator(deckPath(deck.number, "Speed")));
        ASSERT_NE(speed, nullptr);
        speed->setUnnormalized(3.0f);
        QQuickItem* pitch = item(named("pitch"));
        ASSERT_NE(pitch, nullptr);
        ASSERT_NEAR(pitch->property("valueText").toString().section(QLatin1Char(' '), 0, 0).toDouble(), 3.0, 0.01)
            << pitch->property("valueText").toString().toStdString();
        qobject_cast<NormalizedFloatTranslator*>(translator(QStringLiteral("/Engine/Master/Crossfader")))
            ->setValue(deck.crossfader);
        click(centreOf(item(named("play"))));
        ASSERT_TRUE(qobject_cast<TwoStateTranslator*>(translator(deckPath(deck.number, "Play")))->state());

        QQuickItem* keyLock = item(named("keylock"));
        ASSERT_NE(keyLock, nullptr);
        const QPointF button = centreOf(keyLock);
        struct Case
        {
            bool lit;
            double ratio;
        };
        for (const Case& c : {Case {true, 1.0}, Case {false, 1.03}, Case {true, 1.0}}) {
            SCOPED_TRACE(c.lit ? "lit" : "unlit");
            if (keyLock->property("lit").toBool() != c.lit)
                click(button);
            ASSERT_EQ(keyLock->property("lit").toBool(), c.lit);
            // The switch beneath locks key and tempo together: on while key lock is off.
            EXPECT_EQ(qobject_cast<TwoStateTranslator*>(translator(deckPath(deck.number, "KeyTempoLock")))->state(),
                      !c.lit);
            EXPECT_TRUE(keyLock->property("toolTip").toString().startsWith(c.lit ? QLatin1String("Key lock on")
                                                                                 : QLatin1String("Key lock off")))
                << keyLock->property("toolTip").toString().toStdString();
            view()->grabFramebuffer().save(
                QStringLiteral("/tmp/zorvane-keylock-%1-%2.png").arg(deck.number).arg(c.lit ? "lit" : "unlit"));

            click(centreOf(item(QStringLiteral("mixer.record"))));
            const QString take = text(QStringLiteral("/Engine/Master/RecordName"));
            // The time shown counts the take from zero once the recorder reports.
            ASSERT_TRUE(testsupport::processEventsUntil(
                [&] {
                    return item(QStringLiteral("mixer.recordTime"))->property("text").toString()
                        <= QLatin1String("00:00:01");
                },
                kPatienceMs));
            ASSERT_TRUE(testsupport::processEventsUntil(
                [&] {
                    return item(QStringLiteral("mixer.recordTime"))->property("text").toString()
                        >= QLatin1String("00:00:03");
                },
                kPatienceMs));
            click(centreOf(item(QStringLiteral("mixer.record"))));
            // The new track's load resets the tempo: a tempo set before it started is lost.
            ASSERT_NEAR(speed->unnormalized(), 3.0f, 0.01f) << "the deck's tempo changed before the take ended";
            const apptest::Recording recording = apptest::readRecording(take);
            ASSERT_GT(recording.left.size(), size_t(2 * recording.sampleRate)) << take.toStdString();
            // 440 Hz is a period of about 100 frames; the ratio is the tone's over the track's.
            const double period = periodOf(recording, 80, 130);
            EXPECT_NEAR(kRate / kToneHz / period, c.ratio, 0.005) << "the tone plays at " << kRate / period << " Hz";
        }
        click(centreOf(item(named("play"))));
        speed->setUnnormalized(0.0f);
    }
}

} // namespace SkinDecksTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
