// A DJ's set-up from an empty library to a recorded mix, in the whole program in one process:
// the default skin in an X server with the software scene graph, a user who never ran it and
// the virtual audio device. The user adds a folder of freshly tagged click tracks at 120 and
// 124 BPM to the database through the browser's menu, analyses them, drags one row onto each
// of the two decks the skin shows first with the mouse (a real drag and drop through the
// window system), plays both, syncs the second, moves the crossfader, switches an effect on
// and records. Each track strikes its own tone on its beats, so each deck's beats are found in
// the recording and must fall together. With the library still open every mixer control must
// be there to see and to click, and each end of the crossfader must carry the deck on its
// side to the master. The waveforms must draw the tracks; any QML warning fails the test.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/BrowserQmlTypes.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/item/BrowserDeclarativeItem.h"
#include "browser/tree/PellorBrowserModel.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "gui/GuiQmlTypes.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "platform/coregraphics/PointerBackEnd.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramSession.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/library/support/TagFixtures.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace DjWorkflowTest_cpp {

// A slow machine under a sanitizer may take this long for one step the user waits for.
constexpr int kPatienceMs = 90000;
constexpr int kRate = 44100;
constexpr double kTrackSeconds = 60.0;
// How far apart the two decks' beats may fall in the mix.
constexpr double kAlignmentSeconds = 0.005;
// The X server's key codes of the keys typed.
constexpr unsigned kScanEscape = 9;
constexpr unsigned kScanSlash = 61;

/** A track of the folder: its beat and the tone it strikes on every beat, apart from the
    click the analysis finds the beats by. */
struct Track
{
    const char* file;
    const char* artist;
    const char* title;
    double bpm;
    double markerHz;
};
const Track kTracks[] = {
    {"steady.wav", "Aster Quay", "Steady Hundred Twenty", 120.0, 2000.0},
    {"faster.wav", "Bellweather", "Four Beats Faster", 124.0, 3000.0},
};
const QString kFolderName = QStringLiteral("Two Tempos");

/** The click track with a short burst of the track's tone from each beat on: it starts at
    full level, so its onset is sharp, and decays within a few milliseconds. */
bool writeTrack(const QString& path, const Track& track)
{
    const SyntheticTracks::Track clicks =
        SyntheticTracks::generate(SyntheticTracks::Kind::Click, track.bpm, kTrackSeconds, 0.0, kRate);
    std::vector<float> mono(clicks.left.begin(), clicks.left.end());
    const int burst = int(0.02 * kRate);
    for (const int beat : clicks.beats) {
        for (int n = 0; n < burst && beat + n < int(mono.size()); ++n) {
            const double t = double(n) / kRate;
            mono[size_t(beat + n)] += float(0.35 * std::cos(2.0 * M_PI * track.markerHz * t) * std::exp(-t / 0.004));
        }
    }
    std::vector<qint16> samples(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        samples[2 * i] = samples[2 * i + 1] = qint16(std::lround(std::clamp(0.75f * mono[i], -1.0f, 1.0f) * 32767.0f));
    if (!tagtest::writeWav(path, samples, 2, kRate))
        return false;
    TagLib::FileRef file(QFile::encodeName(path).constData(), false);
    if (file.isNull())
        return false;
    file.tag()->setArtist(track.artist);
    file.tag()->setTitle(track.title);
    return file.save();
}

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

class DjWorkflow : public apptest::ProgramSession
{
protected:
    static void SetUpTestSuite()
    {
        if (!inXServer())
            return;
        // The set in the user's music folder, before the program first looks at it.
        s_folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QLatin1Char('/') + kFolderName;
        QDir().mkpath(s_folder);
        s_written = true;
        for (const Track& track : kTracks)
            s_written = writeTrack(s_folder + QLatin1Char('/') + QLatin1String(track.file), track) && s_written;
        startProgram();
    }
    void SetUp() override
    {
        ProgramSession::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(s_written) << "the tracks could not be written";
    }

    /** Right-clicks the row and picks the entry of that text in the menu it opens. */
    static void pickFromContextMenu(QTreeView* pane, const QModelIndex& row, const QString& entry)
    {
        const QPoint at = pane->visualRect(row).center();
        // The pointer where the menu opens: it opens at the pointer.
        QCursor::setPos(pane->viewport()->mapToGlobal(at));
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, pane->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(pane->viewport(), &event);
        QMenu* menu = nullptr;
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* shown = qobject_cast<QMenu*>(window); shown != nullptr && shown->isVisible())
                        menu = shown;
                return menu != nullptr;
            },
            kPatienceMs))
            << "no context menu";
        QAction* action = nullptr;
        QStringList offered;
        for (QAction* candidate : menu->actions()) {
            offered << candidate->text();
            if (candidate->text() == entry)
                action = candidate;
        }
        ASSERT_NE(action, nullptr) << "the menu offers " << offered.join(", ").toStdString();
        ASSERT_TRUE(action->isEnabled()) << entry.toStdString();
        // The menu's commands act on the pane that has the keyboard focus while they run.
        bool triggered = false;
        bool focused = false;
        const QMetaObject::Connection heard = QObject::connect(action, &QAction::triggered, [&] {
            triggered = true;
            focused = pane->hasFocus();
        });
        apptest::clickWidget(menu, menu->actionGeometry(action).center());
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return !menu->isVisible(); }, kPatienceMs));
        QObject::disconnect(heard);
        EXPECT_TRUE(triggered) << entry.toStdString();
        EXPECT_TRUE(focused) << entry.toStdString() << " ran while its pane had lost the keyboard focus";
    }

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

    /** The mixer's controls: its buttons, knobs and faders. */
    static std::vector<QQuickItem*> mixerControls()
    {
        std::vector<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            const QMetaObject* type = at->metaObject();
            if (at->objectName().startsWith(QLatin1String("mixer."))
                && (type->indexOfProperty("mode") >= 0 || type->indexOfProperty("travel") >= 0))
                found.push_back(at);
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (QQuickItem* mixer = item(QStringLiteral("mixer")))
            walk(mixer);
        return found;
    }

    /** The point of the control (in its own units) in the main window. */
    static QPoint inWindow(QQuickItem* control, const QPointF& at)
    {
        return view()->mapTo(view()->window(), control->mapToScene(at).toPoint());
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

    /** The window system's key, as the X server hands it to the main window. */
    static void key(QEvent::Type type, int code, unsigned scanCode, const QString& typed = QString())
    {
        QWindowSystemInterface::handleExtendedKeyEvent(s_app->gui()->windowHandle(), type, code, Qt::NoModifier,
                                                       scanCode, 0, 0, typed);
        QWindowSystemInterface::flushWindowSystemEvents();
        QCoreApplication::processEvents();
    }
    static void typeKey(int code, unsigned scanCode, const QString& typed = QString())
    {
        key(QEvent::KeyPress, code, scanCode, typed);
        key(QEvent::KeyRelease, code, scanCode, typed);
    }
    static void typeText(const QString& text)
    {
        for (const QChar c : text)
            typeKey(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), 0, QString(c));
    }
    static void activateMainWindow()
    {
        QWidget* window = s_app->gui();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(testsupport::processEventsUntil([window] { return window->isActiveWindow(); }, kPatienceMs));
        QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
            Qt::ApplicationActive);
    }

    /** Opens the music root in the location tree and clicks the tracks' folder under it. */
    static void clickTheFolder(QModelIndex& folder)
    {
        PellorBrowserModel* locations = browser()->browserModel();
        QTreeView* tree = browser()->locationTreeView();
        const QModelIndex music = locations->indexForProviderType(QStringLiteral("/Music/"));
        ASSERT_TRUE(music.isValid());
        apptest::clickRow(tree, music);
        tree->expand(music);
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] {
                for (int row = 0; row < locations->rowCount(music); ++row)
                    if (locations->index(row, 0, music).data().toString() == kFolderName)
                        folder = locations->index(row, 0, music);
                return folder.isValid();
            },
            kPatienceMs))
            << "the music root shows no " << kFolderName.toStdString();
        apptest::clickRow(tree, folder);
    }
    /** Shows the library with the database's songs; adds the folder first when the database
        does not hold the tracks yet (a run of this test alone). */
    static void showTheDatabase()
    {
        PellorBrowserController* widget = browser();
        ASSERT_NE(widget, nullptr);
        if (!isOn(QStringLiteral("/GUI/MaximizedBrowser")))
            click(QStringLiteral("libraryToggle"));
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return widget->isVisible() && s_app->gui()->scriptRoot()->pellorReady() && widget->width() > 100; },
            kPatienceMs))
            << "the library did not show";
        PellorBrowserModel* locations = widget->browserModel();
        QTreeView* tree = widget->locationTreeView();
        const QModelIndex database = locations->indexForProviderType(QStringLiteral("/Database/"));
        ASSERT_TRUE(database.isValid());
        apptest::clickRow(tree, database);
        PellorAudioDataTableModel* list = widget->audioDataModel();
        const auto holdsTheTracks = [&] { return list->rowCount() >= int(std::size(kTracks)); };
        if (!testsupport::processEventsUntil(holdsTheTracks, 2000)) {
            QModelIndex folder;
            ASSERT_NO_FATAL_FAILURE(clickTheFolder(folder));
            pickFromContextMenu(tree, folder, QStringLiteral("Add to Database"));
            apptest::clickRow(tree, database);
        }
        ASSERT_TRUE(testsupport::processEventsUntil(holdsTheTracks, kPatienceMs)) << "rows: " << list->rowCount();
    }
    /** The titles the file list shows, in its order. */
    static QStringList titlesShown()
    {
        QStringList titles;
        PellorAudioDataTableModel* list = browser()->audioDataModel();
        for (int row = 0; row < list->rowCount(); ++row)
            titles << list->index(row, 1).data().toString();
        return titles;
    }
    /** The browser widget's place in the main window, and where the skin's library item wants it. */
    static QRect browserInWindow() { return browser()->geometry(); }
    static QRect libraryItemInWindow()
    {
        QQuickItem* library = item(QStringLiteral("library"));
        const QRectF scene = library->mapRectToScene(QRectF(0, 0, library->width(), library->height()));
        return QRect(view()->mapTo(view()->window(), scene.topLeft().toPoint()),
                     view()->mapTo(view()->window(), scene.bottomRight().toPoint()));
    }

    static QString s_folder;
    static bool s_written;
};

QString DjWorkflow::s_folder;
bool DjWorkflow::s_written = false;

TEST_F(DjWorkflow, FromAFolderOfTracksToARecordedMixWithTheBeatsTogether)
{
    PellorBrowserController* widget = browser();
    ASSERT_NE(widget, nullptr);
    if (!widget->isVisible())
        click(QStringLiteral("libraryToggle"));
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return widget->isVisible() && s_app->gui()->scriptRoot()->pellorReady() && widget->width() > 100; },
        kPatienceMs))
        << "the library did not show";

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

TEST_F(DjWorkflow, TheOpenLibraryFollowsEveryResizeOfTheWindowAndLeavesTheMixerUncovered)
{
    showTheDatabase();
    QWidget* window = s_app->gui();
    const QSize before = window->size();
    // What a title bar and a panel leave of a laptop's screen, and back to the design size.
    for (const QSize size : {QSize(1280, 740), QSize(1280, 800), QSize(1280, 740), QSize(1280, 800)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        window->resize(size);
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] {
                return window->size() == size && view()->rootObject()->width() == view()->width()
                    && view()->rootObject()->height() == view()->height();
            },
            kPatienceMs));
        EXPECT_TRUE(
            testsupport::processEventsUntil([] { return browserInWindow() == libraryItemInWindow(); }, kPatienceMs))
            << "the library lies at (" << browserInWindow().x() << ", " << browserInWindow().y() << ") "
            << browserInWindow().width() << " x " << browserInWindow().height() << ", its place is ("
            << libraryItemInWindow().x() << ", " << libraryItemInWindow().y() << ") " << libraryItemInWindow().width()
            << " x " << libraryItemInWindow().height();
        std::vector<QQuickItem*> controls = mixerControls();
        ASSERT_GE(controls.size(), size_t(40));
        for (const char* name : {"libraryToggle", "snapshots.add", "library.search.field"})
            controls.push_back(item(QLatin1String(name)));
        for (QQuickItem* control : controls) {
            ASSERT_NE(control, nullptr);
            SCOPED_TRACE(control->objectName().toStdString());
            for (const QPointF& at : {QPointF(control->width() / 2.0, control->height() / 2.0), QPointF(1, 1),
                                      QPointF(control->width() - 1, control->height() - 1)}) {
                const QPoint there = inWindow(control, at);
                EXPECT_TRUE(window->rect().contains(there)) << "outside the window";
                QWidget* over = window->childAt(there);
                EXPECT_TRUE(over == view() || view()->isAncestorOf(over))
                    << "covered by " << (over != nullptr ? over->metaObject()->className() : "nothing");
            }
        }
        view()->grabFramebuffer();
        window->grab().save(QStringLiteral("/tmp/zorvane-library-%1x%2.png").arg(size.width()).arg(size.height()));
    }
    window->resize(before);
    QCoreApplication::processEvents();
}

TEST_F(DjWorkflow, ASearchTypedIntoTheLibraryShowsOnlyTheMatchingSongsAndEscapeBringsAllBack)
{
    showTheDatabase();
    activateMainWindow();
    const QStringList all = titlesShown();
    ASSERT_EQ(all.size(), int(std::size(kTracks))) << all.join(QLatin1String(", ")).toStdString();
    const QString steady = QLatin1String(kTracks[0].title);
    const QString faster = QLatin1String(kTracks[1].title);
    QQuickItem* search = item(QStringLiteral("library.search.field"));
    QQuickItem* ignore = item(QStringLiteral("library.ignore.field"));
    ASSERT_TRUE(search != nullptr && ignore != nullptr);
    auto* views = translator<StringListTranslator>(QStringLiteral("/Engine/Browser/CurrentView"));
    ASSERT_NE(views, nullptr);
    const auto shows = [](const QStringList& titles) {
        return testsupport::processEventsUntil([&] { return titlesShown() == titles; }, kPatienceMs);
    };

    // A click takes the keyboard to the field; the words narrow the list as they are typed.
    click(QStringLiteral("library.search.field"));
    ASSERT_TRUE(search->hasActiveFocus());
    EXPECT_EQ(views->currentIdx(), 3) << "the browser does not know the search field has the keyboard";
    typeText(QStringLiteral("steady"));
    EXPECT_EQ(text(QStringLiteral("/Engine/Browser/SearchTerm")), QStringLiteral("steady"));
    EXPECT_TRUE(shows({steady})) << titlesShown().join(QLatin1String(", ")).toStdString();
    view()->grabFramebuffer();
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-library-search.png"));

    // Escape clears the search and gives the keyboard back to the mapping.
    typeKey(Qt::Key_Escape, kScanEscape);
    EXPECT_TRUE(search->property("text").toString().isEmpty());
    EXPECT_TRUE(text(QStringLiteral("/Engine/Browser/SearchTerm")).isEmpty());
    EXPECT_TRUE(shows(all)) << titlesShown().join(QLatin1String(", ")).toStdString();
    EXPECT_FALSE(search->hasActiveFocus());
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return views->currentIdx() != 3; }, kPatienceMs));

    // The slash key of the keyboard mapping takes the keyboard to the field as well.
    typeKey(Qt::Key_Slash, kScanSlash, QStringLiteral("/"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return search->hasActiveFocus(); }, kPatienceMs))
        << "the view is " << views->currentIdx();
    EXPECT_TRUE(search->property("text").toString().isEmpty()) << "the slash was typed into the field";
    typeText(QStringLiteral("faster"));
    EXPECT_TRUE(shows({faster})) << titlesShown().join(QLatin1String(", ")).toStdString();
    typeKey(Qt::Key_Escape, kScanEscape);
    EXPECT_TRUE(shows(all)) << titlesShown().join(QLatin1String(", ")).toStdString();

    // The words of the other field hide the songs they are found in.
    click(QStringLiteral("library.ignore.field"));
    ASSERT_TRUE(ignore->hasActiveFocus());
    typeText(QStringLiteral("steady"));
    EXPECT_EQ(text(QStringLiteral("/Engine/Browser/IgnoreTerm")), QStringLiteral("steady"));
    EXPECT_TRUE(shows({faster})) << titlesShown().join(QLatin1String(", ")).toStdString();
    typeKey(Qt::Key_Escape, kScanEscape);
    EXPECT_TRUE(text(QStringLiteral("/Engine/Browser/IgnoreTerm")).isEmpty());
    EXPECT_TRUE(shows(all)) << titlesShown().join(QLatin1String(", ")).toStdString();
    typeKey(Qt::Key_Escape, kScanEscape);
    EXPECT_FALSE(ignore->hasActiveFocus());
}

TEST_F(DjWorkflow, ASavedSnapshotBringsTheMixerBackWhileHeldAndGivesItBackWhenLetGo)
{
    const QString high = QStringLiteral("/Engine/Deck1/Mixer/EqHigh");
    const QString crossfader = QStringLiteral("/Engine/Master/Crossfader");
    auto* children = translator<ChildListTranslator>(QStringLiteral("/Engine/Snapshots/List/children"));
    ASSERT_NE(children, nullptr);
    // The mixer as the DJ leaves it: deck A's HIGH turned up, the crossfader towards A.
    translator<NormalizedFloatTranslator>(crossfader)->setValue(0.5f);
    apptest::dragFader(view(), QStringLiteral("mixer.channel1.high"), false, 0.3);
    apptest::dragFader(view(), QStringLiteral("mixer.crossfader"), true, -0.3);
    const double highSaved = value(high);
    const double crossfaderSaved = value(crossfader);
    ASSERT_GT(highSaved, 0.6);
    ASSERT_LT(crossfaderSaved, 0.4);

    const int before = children->numChildren();
    click(QStringLiteral("snapshots.add"));
    ASSERT_EQ(children->numChildren(), before + 1) << "SAVE made no snapshot";
    const int saved = before;
    const QString base = QStringLiteral("/Engine/Snapshots/List/") + children->children().at(saved) + QLatin1Char('/');
    for (const char* key :
         {"Key", "EqKills", "EqKnobs", "FX", "Gain", "Volume", "Crossfader", "DeckA", "DeckB", "DeckC", "DeckD"})
        EXPECT_TRUE(isOn(base + QLatin1String(key))) << key << " is not brought back";
    EXPECT_FALSE(isOn(base + QStringLiteral("Latch")));
    // The strip shows it at once, chosen, and as one of the DJ's own.
    const QString name = QStringLiteral("snapshots.item%1").arg(saved);
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return apptest::findItem(view()->rootObject(), name) != nullptr; }, kPatienceMs));
    QQuickItem* shown = item(name);
    QQuickItem* list = item(QStringLiteral("snapshots.list"));
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] {
            const QRectF inList = shown->mapRectToItem(list, QRectF(0, 0, shown->width(), shown->height()));
            return shown->isVisible() && inList.left() >= -0.5 && inList.right() <= list->width() + 0.5;
        },
        kPatienceMs))
        << "the new snapshot is not in the strip";
    EXPECT_EQ(translator<IntegerTranslator>(QStringLiteral("/Engine/Snapshots/CurrentSnapshot"))->value(), saved);
    EXPECT_TRUE(shown->property("text").toString().endsWith(QLatin1String("Saved")))
        << shown->property("text").toString().toStdString();
    EXPECT_TRUE(shown->property("saved").toBool());
    const QVariant savedColour = shown->property("color");

    // Reset, then held: the mixer comes back while the snapshot is held, and goes when let go.
    translator<NormalizedFloatTranslator>(high)->setValue(0.5f);
    translator<NormalizedFloatTranslator>(crossfader)->setValue(0.5f);
    QQuickItem* knob = item(QStringLiteral("mixer.channel1.high"));
    QQuickItem* fader = item(QStringLiteral("mixer.crossfader"));
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.005; };
    const QPointF at = apptest::centreOf(shown);
    apptest::sendMouse(view(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    apptest::sendMouse(view(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] {
            return near(value(high), highSaved) && near(value(crossfader), crossfaderSaved)
                && near(knob->property("value").toDouble(), highSaved)
                && near(fader->property("value").toDouble(), crossfaderSaved);
        },
        kPatienceMs))
        << "held: HIGH " << value(high) << ", crossfader " << value(crossfader);
    EXPECT_TRUE(shown->property("lit").toBool());
    view()->grabFramebuffer();
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-snapshot-held.png"));
    apptest::sendMouse(view(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), 0.5) && near(value(crossfader), 0.5); },
                                                kPatienceMs))
        << "let go: HIGH " << value(high) << ", crossfader " << value(crossfader);
    EXPECT_FALSE(shown->property("lit").toBool());

    // Its groups switched where the strip shows them: without the crossfader only HIGH comes.
    click(QStringLiteral("snapshots.groups"));
    ASSERT_TRUE(item(QStringLiteral("snapshots.setup"))->isVisible());
    EXPECT_FALSE(browser()->isVisible()) << "the library covers what the snapshot brings back";
    EXPECT_TRUE(item(QStringLiteral("snapshots.setup.Crossfader"))->property("lit").toBool());
    click(QStringLiteral("snapshots.setup.Crossfader"));
    EXPECT_FALSE(isOn(base + QStringLiteral("Crossfader")));
    view()->grabFramebuffer();
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-snapshot-groups.png"));
    apptest::sendMouse(view(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    apptest::sendMouse(view(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), highSaved); }, kPatienceMs));
    EXPECT_TRUE(near(value(crossfader), 0.5)) << "the crossfader came back without its group";
    apptest::sendMouse(view(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), 0.5); }, kPatienceMs));

    // Latched, a click applies it and the next one lets it go.
    click(QStringLiteral("snapshots.setup.Latch"));
    EXPECT_TRUE(isOn(base + QStringLiteral("Latch")));
    click(name);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), highSaved); }, kPatienceMs));
    click(name);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), 0.5); }, kPatienceMs));

    // A built-in snapshot brings back deck B's effects only. The strip pages back to it.
    QQuickItem* first = nullptr;
    for (int page = 0; page < 20; ++page) {
        first = apptest::findItem(view()->rootObject(), QStringLiteral("snapshots.item0"));
        if (first != nullptr && first->isVisible())
            break;
        click(QStringLiteral("snapshots.previous"));
    }
    ASSERT_TRUE(first != nullptr && first->isVisible()) << "the strip does not page back to the first snapshot";
    click(QStringLiteral("snapshots.item0"));
    for (const char* key : {"Key", "EqKills", "EqKnobs", "Gain", "Volume", "Crossfader", "DeckA", "DeckC", "DeckD"})
        EXPECT_FALSE(item(QStringLiteral("snapshots.setup.") + QLatin1String(key))->property("lit").toBool()) << key;
    EXPECT_TRUE(item(QStringLiteral("snapshots.setup.FX"))->property("lit").toBool());
    EXPECT_TRUE(item(QStringLiteral("snapshots.setup.DeckB"))->property("lit").toBool());
    EXPECT_FALSE(first->property("saved").toBool()) << "a built-in one";
    apptest::sendMouse(view(), QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton);
    EXPECT_NE(first->property("color"), savedColour) << "saved and built-in ones look the same";
    view()->grabFramebuffer();
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-snapshot-builtin.png"));
    click(QStringLiteral("snapshots.setup.close"));
    EXPECT_FALSE(item(QStringLiteral("snapshots.setup"))->isVisible());
}

} // namespace DjWorkflowTest_cpp

int main(int argc, char** argv)
{
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
