// A DJ's set-up from an empty library to a recorded mix, in the whole program in one process
// (tests/app/support/DjWorkflowSession.h). The user adds the folder of tagged click tracks to the
// database through the browser's menu, analyses them, drags one row onto each of the two decks the
// skin shows first with the mouse (a real drag and drop through the window system), plays both,
// syncs the second, moves the crossfader, switches an effect on and records. Each deck's beats are
// found in the recording and must fall together. With the library still open every mixer control
// must be there to see and to click, and each end of the crossfader must carry the deck on its
// side to the master. The waveforms must draw the tracks; any QML warning fails the test.
#include "app/qml/PatchQml.h"
#include "browser/BrowserQmlTypes.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "foundation/translators/IntegerTranslator.h"
#include "gui/GuiQmlTypes.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "platform/coregraphics/PointerBackEnd.h"
#include "tests/app/support/DjWorkflowSession.h"

#include <QDrag>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace DjWorkflowTest_cpp {

// How far apart the two decks' beats may fall in the mix.
constexpr double kAlignmentSeconds = 0.005;

/** The envelope of the recording at about frequency, measured over windows of that many seconds. */
std::vector<double> envelopeOf(const apptest::Recording& recording, double frequency, double seconds = 0.001)
{
    const size_t frames = recording.left.size();
    const size_t window = size_t(recording.sampleRate * seconds);
    std::vector<double> envelope(frames, 0.0);
    double sumI = 0.0;
    double sumQ = 0.0;
    std::vector<double> inPhase(frames);
    std::vector<double> quadrature(frames);
    const double w = 2.0 * M_PI * frequency / recording.sampleRate;
    for (size_t i = 0; i < frames; ++i) {
        const double x = 0.5 * (double(recording.left[i]) + double(recording.right[i]));
        inPhase[i] = x * std::cos(w * double(i));
        quadrature[i] = x * std::sin(w * double(i));
        sumI += inPhase[i];
        sumQ += quadrature[i];
        if (i >= window) {
            sumI -= inPhase[i - window];
            sumQ -= quadrature[i - window];
        }
        envelope[i] = 2.0 * std::hypot(sumI, sumQ) / double(window);
    }
    return envelope;
}

/** How loud a tone of about frequency gets in the recording at its loudest, measured over ten
    milliseconds: narrow enough in frequency that neither the other track's tone nor the clicks
    reach it much. */
double loudestOf(const apptest::Recording& recording, double frequency)
{
    const std::vector<double> envelope = envelopeOf(recording, frequency, 0.01);
    return envelope.empty() ? 0.0 : *std::max_element(envelope.begin(), envelope.end());
}

/**
    The times (seconds) at which a tone of about frequency sets in: its envelope, measured over
    one millisecond, rises above half its loudest. Tones more than a kilohertz away (and
    the clicks' low thump) hardly reach it. Onsets closer than a fifth of a second to the one
    before belong to the same burst.
*/
std::vector<double> onsetsOf(const apptest::Recording& recording, double frequency)
{
    const size_t frames = recording.left.size();
    const std::vector<double> envelope = envelopeOf(recording, frequency);
    const double loudest = envelope.empty() ? 0.0 : *std::max_element(envelope.begin(), envelope.end());
    std::vector<double> onsets;
    const double threshold = loudest / 2.0;
    const double refractory = 0.2 * recording.sampleRate;
    double last = -refractory;
    // A burst already sounding when the take began sets in before it: its envelope rises only
    // as the first window fills. The scan starts once the window is full and the tone is below
    // the threshold.
    size_t from = size_t(recording.sampleRate * 0.001) + 1;
    while (from < frames && envelope[from] >= threshold)
        ++from;
    for (size_t i = from + 1; i < frames; ++i) {
        if (envelope[i - 1] < threshold && envelope[i] >= threshold && double(i) - last >= refractory) {
            // Between the two samples, where the envelope crossed.
            const double at = double(i - 1) + (threshold - envelope[i - 1]) / (envelope[i] - envelope[i - 1]);
            onsets.push_back(at / recording.sampleRate);
            last = double(i);
        }
    }
    return onsets;
}

/** The share of the item's pixels in the grabbed view that differ from its commonest colour. */
double inkOf(const QImage& view, QQuickItem* item)
{
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() & view.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[view.pixel(x, y)];
    int commonest = 0;
    for (const int count : counts)
        commonest = std::max(commonest, count);
    const int total = area.width() * area.height();
    return total > 0 ? double(total - commonest) / total : 0.0;
}

/** What a pane shows, for a failure message: its rows with their titles and places, and its state. */
QString rowsShown(QTreeView* pane)
{
    QAbstractItemModel* model = pane->model();
    QStringList rows;
    for (int row = 0; model != nullptr && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 1);
        const QRect place = pane->visualRect(index);
        rows << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                    .arg(row)
                    .arg(index.data().toString())
                    .arg(place.x())
                    .arg(place.y())
                    .arg(place.width())
                    .arg(place.height());
    }
    return QStringLiteral("rows shown: %1 [%2]; viewport %3x%4, %5, %6, current row %7")
        .arg(rows.size())
        .arg(rows.join(QStringLiteral("; ")))
        .arg(pane->viewport()->width())
        .arg(pane->viewport()->height())
        .arg(pane->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden"))
        .arg(pane->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"))
        .arg(pane->currentIndex().row());
}

class DjWorkflow : public apptest::DjWorkflowSession
{
protected:
    /**
        Drags the row with the mouse from the file list and drops it in the middle of the
        skin's item: a press on the row, the move that starts the list's drag, then the pointer
        moved through the X server in steps (the drag follows the window system's pointer)
        and released once the view has the drag over the item.
    */
    static void dragRowOnto(const QModelIndex& row, const QString& target)
    {
        PellorBrowserController* widget = browser();
        QQuickItem* zone = item(target);
        ASSERT_TRUE(widget != nullptr && zone != nullptr);
        QTreeView* files = widget->fileListTreeView();
        // A click first takes the row alone: a press on a row of a wider selection drags it all.
        apptest::clickRow(files, row);
        QWidget* port = files->viewport();
        const QPoint from = files->visualRect(row).center();
        const QPoint fromGlobal = port->mapToGlobal(from);
        const QPoint toGlobal = view()->mapToGlobal(apptest::centreOf(zone).toPoint());
        QCursor::setPos(fromGlobal);
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return QCursor::pos() == fromGlobal; }, kPatienceMs));

        // The view sees where the drag is over it.
        struct DragWatch : QObject
        {
            QPoint last {-1, -1};
            int moves = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::DragMove || event->type() == QEvent::DragEnter) {
                    last = static_cast<QDropEvent*>(event)->pos();
                    ++moves;
                }
                return false;
            }
        } watch;
        view()->installEventFilter(&watch);

        // What the hand does while the list's drag runs its own event loop.
        int step = 0;
        constexpr int steps = 16;
        int waited = 0;
        bool released = false;
        QTimer hand;
        QObject::connect(&hand, &QTimer::timeout, [&] {
            if (files->findChild<QDrag*>() == nullptr || released)
                return;
            if (step < steps) {
                ++step;
                QCursor::setPos(fromGlobal + (toGlobal - fromGlobal) * step / steps);
                return;
            }
            const QPoint over = view()->mapFromGlobal(toGlobal);
            // Released over the item once the view has the drag there; one that never gets
            // there is dropped anyway after a while and fails the test below.
            if ((watch.last - over).manhattanLength() > 2 && ++waited < 1000) {
                QCursor::setPos(toGlobal);
                return;
            }
            released = true;
            QMouseEvent release(QEvent::MouseButtonRelease, view()->window()->mapFromGlobal(toGlobal), toGlobal,
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view()->window()->windowHandle(), &release);
        });
        hand.start(15);

        apptest::activate(files);
        files->setFocus(Qt::MouseFocusReason);
        const auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, port->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(port, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // The first move makes the list ready to drag, the next one, far enough, starts the
        // drag, which returns once dropped.
        const QPoint away(QApplication::startDragDistance() + 4, 0);
        send(QEvent::MouseMove, from + away / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, from + away, Qt::NoButton, Qt::LeftButton);
        hand.stop();
        view()->removeEventFilter(&watch);
        EXPECT_TRUE(released) << "no drag started from the list";
        EXPECT_GT(watch.moves, 0) << "the drag never reached the view";
        // The list forgets the press the drag ate.
        send(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }

    /** The two decks a DJ meets first: the two highest in the window, from left to right. */
    static std::vector<int> decksShownFirst()
    {
        std::vector<std::pair<QPointF, int>> decks;
        for (int deck = 1; deck <= 4; ++deck)
            if (QQuickItem* shown = item(QStringLiteral("deck%1").arg(deck)))
                decks.emplace_back(shown->mapToScene(QPointF(0, 0)), deck);
        std::sort(decks.begin(), decks.end(), [](const auto& a, const auto& b) {
            return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
        });
        if (decks.size() < 2)
            return {};
        std::sort(decks.begin(), decks.begin() + 2,
                  [](const auto& a, const auto& b) { return a.first.x() < b.first.x(); });
        return {decks[0].second, decks[1].second};
    }

    /** The mouse as the window system hands it to the main window, which gives it to the
        widget under the pointer: a widget over the skin takes it. */
    static void mouseInWindow(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget* window = view()->window();
        QMouseEvent event(type, at, window->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &event);
        QCoreApplication::processEvents();
    }

    /** A take of the master of at least two seconds, with the mix as it stands. */
    static apptest::Recording recordTake()
    {
        click(QStringLiteral("mixer.record"));
        EXPECT_TRUE(isOn(QStringLiteral("/Engine/Master/Record")));
        const QString take = text(QStringLiteral("/Engine/Master/RecordName"));
        // The time shown counts the take from zero once the recorder reports.
        EXPECT_TRUE(testsupport::processEventsUntil(
            [&] { return itemText(QStringLiteral("mixer.recordTime")) <= QLatin1String("00:00:01"); }, kPatienceMs));
        EXPECT_TRUE(testsupport::processEventsUntil(
            [&] { return itemText(QStringLiteral("mixer.recordTime")) >= QLatin1String("00:00:03"); }, kPatienceMs));
        click(QStringLiteral("mixer.record"));
        EXPECT_FALSE(isOn(QStringLiteral("/Engine/Master/Record")));
        return apptest::readRecording(take);
    }
};

TEST_F(DjWorkflow, FromAFolderOfTracksToARecordedMixWithTheBeatsTogether)
{
    ASSERT_NO_FATAL_FAILURE(showTheLibrary());
    PellorBrowserController* widget = browser();

    // The folder, found under the music root in the location tree, added to the database.
    PellorBrowserModel* locations = widget->browserModel();
    QTreeView* tree = widget->locationTreeView();
    QModelIndex folder;
    ASSERT_NO_FATAL_FAILURE(clickTheFolder(folder));
    pickFromContextMenu(tree, folder, QStringLiteral("Add to Database"));

    // The database's list fills with the tracks and their tags.
    const QModelIndex database = locations->indexForProviderType(QStringLiteral("/Database/"));
    ASSERT_TRUE(database.isValid());
    apptest::clickRow(tree, database);
    PellorAudioDataTableModel* list = widget->audioDataModel();
    QTreeView* files = widget->fileListTreeView();
    // Rows of songs stored in the library: until the database's first page is in, the list still
    // shows the folder's rows, which hold the same titles.
    const auto rowOf = [&](const Track& track) {
        for (int row = 0; row < list->rowCount(); ++row) {
            const MediaItem* shown = list->item(list->index(row, 0));
            if (shown != nullptr && shown->song() && shown->song()->id() > 0
                && list->index(row, 1).data().toString() == QLatin1String(track.title))
                return row;
        }
        return -1;
    };
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            return std::all_of(std::begin(kTracks), std::end(kTracks), [&](const Track& t) { return rowOf(t) >= 0; });
        },
        kPatienceMs))
        << "rows of the library: " << rowsShown(files).toStdString();
    for (const Track& track : kTracks)
        EXPECT_EQ(list->index(rowOf(track), 0).data().toString(), QLatin1String(track.artist)) << track.file;

    // Both rows selected and analysed; the list shows the tempo the analysis found.
    // The adding reloads the list once more when it ends, which drops a selection made before.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            auto* busy = translator<IntegerTranslator>(QStringLiteral("/Engine/Browser/Busy"));
            return (busy == nullptr || busy->value() == 0)
                && !isOn(QStringLiteral("/Engine/Browser/BrowserAddingProgressVisible"));
        },
        kPatienceMs))
        << "the adding did not end";
    const auto selected = [&] { return int(files->selectionModel()->selectedRows().size()); };
    // A row is clicked only once the view has laid it out: the place of a row it does not know
    // yet is empty, and a click there lands on the list's top left corner, on the line between
    // two columns, which the list hands to its header as the start of a column resize.
    const auto laidOut = [&](int row) {
        const QModelIndex index = list->index(row, 1);
        files->scrollTo(index);
        const QRect place = files->visualRect(index);
        return index.isValid() && !place.isEmpty() && files->viewport()->rect().contains(place.center());
    };
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            const int last = list->rowCount() - 1;
            if (selected() != int(std::size(kTracks)) && last + 1 == int(std::size(kTracks)) && laidOut(0)
                && laidOut(last)) {
                apptest::clickRow(files, list->index(0, 1));
                apptest::clickRow(files, list->index(last, 1), Qt::LeftButton, Qt::ShiftModifier);
            }
            return selected() == int(std::size(kTracks));
        },
        kPatienceMs))
        << "selected rows: " << selected() << "; " << rowsShown(files).toStdString();
    pickFromContextMenu(files, list->index(0, 1), QStringLiteral("Analyze File(s)"));
    const auto bpmShown = [&](const Track& track) {
        const int row = rowOf(track);
        return row >= 0 ? list->index(row, 4).data().toString().toDouble() : 0.0;
    };
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] {
            return std::all_of(std::begin(kTracks), std::end(kTracks),
                               [&](const Track& t) { return std::abs(bpmShown(t) - t.bpm) < 0.5; });
        },
        kPatienceMs))
        << "tempi shown: " << bpmShown(kTracks[0]) << ", " << bpmShown(kTracks[1]);

    // One row onto each of the two decks the skin shows first, by drag and drop: they sit on
    // the two sides of the crossfader.
    const std::vector<int> decks = decksShownFirst();
    ASSERT_EQ(decks.size(), size_t(2));
    for (int side = 0; side < 2; ++side) {
        const int deck = decks[size_t(side)];
        const Track& track = kTracks[side];
        SCOPED_TRACE(track.file);
        const QString prefix = QStringLiteral("deck%1.").arg(deck);
        const QString emptyTime = itemText(prefix + QStringLiteral("remaining"));
        dragRowOnto(list->index(rowOf(track), 1), prefix + QStringLiteral("dropZone"));
        const QString path = s_folder + QLatin1Char('/') + QLatin1String(track.file);
        EXPECT_TRUE(testsupport::processEventsUntil(
            [&] { return text(QStringLiteral("/Engine/Deck%1/Deck/TrackName").arg(deck)) == path; }, kPatienceMs))
            << "deck " << deck << " holds "
            << text(QStringLiteral("/Engine/Deck%1/Deck/TrackName").arg(deck)).toStdString();
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return itemText(prefix + QStringLiteral("remaining")) != emptyTime; }, kPatienceMs))
            << "deck " << deck << " did not load the track";
    }
    const QString firstDeck = QString::number(decks[0]);
    const QString secondDeck = QString::number(decks[1]);

    // Both play; the second takes the first's beat.
    for (const QString& deck : {firstDeck, secondDeck}) {
        click(QStringLiteral("deck%1.play").arg(deck));
        ASSERT_TRUE(isOn(QStringLiteral("/Engine/Deck%1/Deck/Play").arg(deck))) << "deck " << deck.toStdString();
    }
    click(QStringLiteral("deck%1.sync").arg(secondDeck));
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            return std::abs(itemText(QStringLiteral("deck%1.tempo").arg(secondDeck)).toDouble() - kTracks[0].bpm)
                < 0.05;
        },
        kPatienceMs))
        << "deck " << secondDeck.toStdString() << " shows "
        << itemText(QStringLiteral("deck%1.tempo").arg(secondDeck)).toStdString();
    // It plays slower to follow: its pitch slider and text show by how much.
    QQuickItem* pitch = item(QStringLiteral("deck%1.pitch").arg(secondDeck));
    ASSERT_NE(pitch, nullptr);
    const double followed = (kTracks[0].bpm / kTracks[1].bpm - 1.0) * 100.0;
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] {
            return std::abs(pitch->property("valueText").toString().section(' ', 0, 0).toDouble() - followed) < 0.1;
        },
        kPatienceMs))
        << "the pitch shows " << pitch->property("valueText").toString().toStdString();
    EXPECT_LT(pitch->property("value").toDouble(), 0.49) << "the slider stayed in the centre";

    // The library stays open while the DJ mixes: every control of the mixer is in the window,
    // under no part of the library, and takes the mouse.
    ASSERT_TRUE(widget->isVisible());
    // Which sides of the crossfader the decks are on, to put them back after the clicks.
    const auto sides = [&] {
        QStringList on;
        for (int deck = 1; deck <= 4; ++deck)
            for (const char* side : {"Left", "Right"})
                if (isOn(QStringLiteral("/Engine/Master/Deck%1Crossfader%2").arg(deck).arg(QLatin1String(side))))
                    on << QStringLiteral("%1%2").arg(deck).arg(QLatin1String(side));
        return on.join(QLatin1Char(' ')).toStdString();
    };
    const std::string sidesBefore = sides();
    EXPECT_EQ(sidesBefore, std::string("1Left 2Left 3Right 4Right"));
    const std::vector<QQuickItem*> controls = mixerControls();
    ASSERT_GE(controls.size(), size_t(40)) << "the mixer's controls were not found";
    QWidget* window = view()->window();
    for (QQuickItem* control : controls) {
        const std::string name = control->objectName().toStdString();
        SCOPED_TRACE(name);
        ASSERT_TRUE(control->isVisible());
        const QRect area(inWindow(control, QPointF(0, 0)),
                         inWindow(control, QPointF(control->width(), control->height())));
        EXPECT_TRUE(window->rect().contains(area)) << "outside the window";
        const QPointF centre(control->width() / 2.0, control->height() / 2.0);
        for (const QPointF& at : {centre, QPointF(2, 2), QPointF(control->width() - 2, control->height() - 2)}) {
            QWidget* over = window->childAt(inWindow(control, at));
            EXPECT_TRUE(over == view() || view()->isAncestorOf(over))
                << "covered by " << (over != nullptr ? over->metaObject()->className() : "nothing");
        }
        // A press reaches the control. Its release away from it does nothing, so this neither
        // starts a recording nor opens a dialog; knobs and faders hold the test's pointer.
        zem::coregraphics::FakePointerBackEnd pointer(window->mapToGlobal(inWindow(control, centre)));
        zem::coregraphics::ScopedBackEnd usePointer(&pointer);
        const QVariant before = control->property("lit");
        mouseInWindow(QEvent::MouseMove, inWindow(control, centre), Qt::NoButton, Qt::NoButton);
        mouseInWindow(QEvent::MouseButtonPress, inWindow(control, centre), Qt::LeftButton, Qt::LeftButton);
        QQuickItem* grabber = view()->quickWindow()->mouseGrabberItem();
        EXPECT_TRUE(grabber != nullptr && (grabber == control || control->isAncestorOf(grabber)))
            << "the press went to " << (grabber != nullptr ? grabber->objectName().toStdString() : "nothing");
        const QPoint away = inWindow(control, QPointF(control->width() + 400, control->height() + 400));
        mouseInWindow(QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
        mouseInWindow(QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton);
        // Switches and the side buttons: a whole click turns them over, a second one back (a side
        // button's second click takes the deck off the crossfader when the first put it on).
        const QString mode = control->property("mode").toString();
        const bool switches = mode == QLatin1String("toggle") || name.find(".side") != std::string::npos;
        if (switches) {
            for (int turn = 1; turn <= 2; ++turn) {
                mouseInWindow(QEvent::MouseButtonPress, inWindow(control, centre), Qt::LeftButton, Qt::LeftButton);
                mouseInWindow(QEvent::MouseButtonRelease, inWindow(control, centre), Qt::LeftButton, Qt::NoButton);
                EXPECT_EQ(control->property("lit").toBool(), turn == 1 ? !before.toBool() : before.toBool())
                    << "click " << turn;
            }
        }
    }
    // The side buttons' clicks took decks off their sides: the side each had is clicked again.
    for (int deck = 1; deck <= 4; ++deck) {
        for (const char* side : {"Left", "Right"}) {
            const QString assigned = QStringLiteral("%1%2").arg(deck).arg(QLatin1String(side));
            if (QString::fromStdString(sidesBefore).split(QLatin1Char(' ')).contains(assigned)
                && !isOn(QStringLiteral("/Engine/Master/Deck%1").arg(deck) + QStringLiteral("Crossfader")
                         + QLatin1String(side)))
                click(QStringLiteral("mixer.channel%1.side%2").arg(deck).arg(side[0] == 'L' ? 'A' : 'B'));
        }
    }
    EXPECT_EQ(sides(), sidesBefore);
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] {
            for (int deck = 1; deck <= 4; ++deck)
                for (const char* side : {"Left", "Right"}) {
                    QQuickItem* button =
                        item(QStringLiteral("mixer.channel%1.side%2").arg(deck).arg(side[0] == 'L' ? 'A' : 'B'));
                    const QString path =
                        QStringLiteral("/Engine/Master/Deck%1Crossfader").arg(deck) + QLatin1String(side);
                    if (button == nullptr || button->property("lit").toBool() != isOn(path))
                        return false;
                }
            return true;
        },
        kPatienceMs))
        << "the side buttons do not show the sides";
    // The window with the library open, as the DJ sees it, the pointer resting on no control.
    apptest::sendMouse(view(), QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton);
    QEvent left(QEvent::Leave);
    QCoreApplication::sendEvent(view(), &left);
    QCoreApplication::processEvents();
    // The view draws its scene anew first: the window's picture takes the view's last frame.
    view()->grabFramebuffer();
    window->grab().save(QStringLiteral("/tmp/zorvane-dj-workflow-library.png"));

    // A little towards side B, and the first effect of the first deck on.
    apptest::dragFader(view(), QStringLiteral("mixer.crossfader"), true, 0.1);
    EXPECT_NEAR(value("/Engine/Master/Crossfader"), 0.6, 0.03);
    const QString enable = QStringLiteral("/Engine/Deck%1/Mixer/FXRack/FX1/Enable").arg(firstDeck);
    click(QStringLiteral("fx%1.effect").arg(firstDeck));
    ASSERT_FALSE(text(QStringLiteral("/Engine/Deck%1/Mixer/FXRack/FX1/Effect").arg(firstDeck)).isEmpty())
        << "no effect chosen";
    // Some effects come on as they are chosen; the switch shows it.
    if (!isOn(enable))
        click(QStringLiteral("fx%1.enable").arg(firstDeck));
    EXPECT_TRUE(isOn(enable));

    // Four seconds of the mix, recorded.
    QTemporaryDir takes;
    ASSERT_TRUE(takes.isValid());
    const QString recordings = takes.path();
    apptest::answerNextFileDialog(recordings + QStringLiteral("/mix"));
    click(QStringLiteral("mixer.recordFile"));
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return text(QStringLiteral("/Engine/Master/RecordFile")) == recordings + QStringLiteral("/mix.wav"); },
        kPatienceMs));
    click(QStringLiteral("mixer.record"));
    ASSERT_TRUE(isOn(QStringLiteral("/Engine/Master/Record")));
    const QString take = text(QStringLiteral("/Engine/Master/RecordName"));
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return itemText(QStringLiteral("mixer.recordTime")) >= QLatin1String("00:00:04"); }, kPatienceMs));

    // The waveforms while the decks play.
    const QImage shown = view()->grabFramebuffer();
    shown.save(QStringLiteral("/tmp/zorvane-dj-workflow.png"));
    for (const QString& deck : {firstDeck, secondDeck}) {
        if (QQuickItem* waveform = item(QStringLiteral("deck%1.waveform").arg(deck))) {
            EXPECT_GT(inkOf(shown, waveform), 0.02) << "deck " << deck.toStdString() << "'s waveform drew nothing";
        }
    }

    click(QStringLiteral("mixer.record"));
    ASSERT_FALSE(isOn(QStringLiteral("/Engine/Master/Record")));

    // Each end of the crossfader plays the deck on its side, the first deck's on the left. The
    // second deck plays its tone 120/124 lower without key lock, the same with it: between both.
    const double secondMarkerHz = kTracks[1].markerHz * (1.0 + kTracks[0].bpm / kTracks[1].bpm) / 2.0;
    const struct
    {
        double by;
        double position;
        const QString& deck;
        double markerHz;
        double otherHz;
    } ends[] = {
        {-1.5, 0.0, firstDeck, kTracks[0].markerHz, secondMarkerHz},
        {2.0, 1.0, secondDeck, secondMarkerHz, kTracks[0].markerHz},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.position == 0.0 ? "left end" : "right end");
        apptest::dragFader(view(), QStringLiteral("mixer.crossfader"), true, end.by);
        EXPECT_NEAR(value("/Engine/Master/Crossfader"), end.position, 0.01);
        const apptest::Recording atEnd = recordTake();
        ASSERT_GT(atEnd.left.size(), size_t(2 * atEnd.sampleRate));
        double energy = 0.0;
        for (size_t i = 0; i < atEnd.left.size(); ++i)
            energy += double(atEnd.left[i]) * atEnd.left[i] + double(atEnd.right[i]) * atEnd.right[i];
        const double rms = std::sqrt(energy / (2.0 * double(atEnd.left.size())));
        EXPECT_GT(rms, 0.01) << "the master is silent";
        EXPECT_GE(onsetsOf(atEnd, end.markerHz).size(), size_t(3))
            << "deck " << end.deck.toStdString() << "'s beats are not in the master";
        // The deck of the other side is faded out.
        const double heard = loudestOf(atEnd, end.markerHz);
        const double other = loudestOf(atEnd, end.otherHz);
        EXPECT_LT(other, heard / 2.0) << "the other side's deck plays at " << other << " beside " << heard;
    }

    for (const QString& deck : {firstDeck, secondDeck})
        click(QStringLiteral("deck%1.play").arg(deck));

    // Each deck's beats in the mix, and how far deck 2's fall from deck 1's.
    const apptest::Recording recording = apptest::readRecording(take);
    ASSERT_GT(recording.sampleRate, 0.0) << take.toStdString();
    ASSERT_GT(recording.left.size(), size_t(3 * recording.sampleRate)) << take.toStdString();
    const std::vector<double> first = onsetsOf(recording, kTracks[0].markerHz);
    // Deck 2 plays its tone 120/124 lower without key lock, the same with it: between both.
    const std::vector<double> second =
        onsetsOf(recording, kTracks[1].markerHz * (1.0 + kTracks[0].bpm / kTracks[1].bpm) / 2.0);
    const double beat = 60.0 / kTracks[0].bpm;
    ASSERT_GE(first.size(), size_t(5)) << "deck 1's beats are not in the mix";
    ASSERT_GE(second.size(), size_t(5)) << "deck 2's beats are not in the mix";
    // Each deck keeps its beat through the take.
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_NEAR(first[i] - first[i - 1], beat, kAlignmentSeconds) << "deck 1 at " << first[i] << " s";
    for (size_t i = 1; i < second.size(); ++i)
        EXPECT_NEAR(second[i] - second[i - 1], beat, kAlignmentSeconds) << "deck 2 at " << second[i] << " s";
    std::vector<double> offsets;
    for (const double at : second) {
        const auto nearest = std::min_element(first.begin(), first.end(),
                                              [at](double a, double b) { return std::abs(a - at) < std::abs(b - at); });
        offsets.push_back(at - *nearest);
    }
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_LE(std::abs(offsets[i]), kAlignmentSeconds)
            << "deck 2's beat at " << second[i] << " s lies " << offsets[i] * 1000.0 << " ms from deck 1's";
}

} // namespace DjWorkflowTest_cpp

int main(int argc, char** argv)
{
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
