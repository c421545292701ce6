#pragma once
// A DJ at the whole program in one process: the default skin in an X server with the software
// scene graph, a user who never ran it and the virtual audio device. The user's music folder
// holds a folder of two freshly tagged click tracks at 120 and 124 BPM, written before the
// program first looks at it; each track strikes its own tone on its beats, so each deck's beats
// can be found in a recording of the mix.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/tree/PellorBrowserModel.h"
#include "tests/app/support/ProgramSession.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/library/support/TaggedWav.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QStandardPaths>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace apptest {

class DjWorkflowSession : public ProgramSession
{
protected:
    // A slow machine under a sanitizer may take this long for one step the user waits for.
    static constexpr int kPatienceMs = 90000;
    static constexpr int kRate = 44100;
    static constexpr double kTrackSeconds = 60.0;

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
    static constexpr Track kTracks[] = {
        {"steady.wav", "Aster Quay", "Steady Hundred Twenty", 120.0, 2000.0},
        {"faster.wav", "Bellweather", "Four Beats Faster", 124.0, 3000.0},
    };
    inline static const QString kFolderName = QStringLiteral("Two Tempos");

    /** The click track with a short burst of the track's tone from each beat on: it starts at
        full level, so its onset is sharp, and decays within a few milliseconds. */
    static bool writeTrack(const QString& path, const Track& track)
    {
        const SyntheticTracks::Track clicks =
            SyntheticTracks::generate(SyntheticTracks::Kind::Click, track.bpm, kTrackSeconds, 0.0, kRate);
        std::vector<float> mono(clicks.left.begin(), clicks.left.end());
        const int burst = int(0.02 * kRate);
        for (const int beat : clicks.beats) {
            for (int n = 0; n < burst && beat + n < int(mono.size()); ++n) {
                const double t = double(n) / kRate;
                mono[size_t(beat + n)] +=
                    float(0.35 * std::cos(2.0 * M_PI * track.markerHz * t) * std::exp(-t / 0.004));
            }
        }
        std::vector<qint16> samples(mono.size() * 2);
        for (size_t i = 0; i < mono.size(); ++i)
            samples[2 * i] = samples[2 * i + 1] =
                qint16(std::lround(std::clamp(0.75f * mono[i], -1.0f, 1.0f) * 32767.0f));
        return tagtest::writeTaggedWav(path, samples, 2, kRate, track.artist, track.title);
    }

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

    /** Shows the library beside the mixer, unless it is shown, and waits until it is laid out. */
    static void showTheLibrary()
    {
        PellorBrowserController* widget = browser();
        ASSERT_NE(widget, nullptr);
        if (!isOn(QStringLiteral("/GUI/MaximizedBrowser")))
            click(QStringLiteral("libraryToggle"));
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return widget->isVisible() && s_app->gui()->scriptRoot()->pellorReady() && widget->width() > 100; },
            kPatienceMs))
            << "the library did not show";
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

    inline static QString s_folder;
    inline static bool s_written = false;
};

} // namespace apptest
