// The snapshot strip of the default skin at every width a DJ may give the window, from the
// smallest it allows to a 4K screen: the arrows page through every snapshot, the built-in
// ones and one saved at the end, and back to the first. The whole program in one process, in
// an X server with the software scene graph; clicks arrive as the window system hands them
// over. Any QML warning fails.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramSession.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QSize>

#include <gtest/gtest.h>

#include <algorithm>

namespace SkinSnapshotsTest_cpp {

constexpr int kPatienceMs = 60000;

class SkinSnapshots : public apptest::ProgramSession
{
protected:
    static void resizeTo(const QSize& size)
    {
        ASSERT_TRUE(resizeWindow(size, kPatienceMs))
            << "the window stays " << s_app->gui()->width() << " x " << s_app->gui()->height();
        view()->grabFramebuffer();
    }
    /** The snapshots the strip shows whole and on screen, by their places in the list. */
    static QList<int> shownWhole(int count)
    {
        view()->grabFramebuffer();
        QList<int> shown;
        QQuickItem* list = item(QStringLiteral("snapshots.list"));
        if (list == nullptr)
            return shown;
        const QRectF strip = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF window(QPointF(0, 0), QSizeF(view()->size()));
        for (int i = 0; i < count; ++i) {
            // The list makes only the buttons near its page.
            QQuickItem* button = apptest::findItem(list, QStringLiteral("snapshots.item%1").arg(i));
            if (button == nullptr || !button->isVisible())
                continue;
            const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            if (strip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at) && window.contains(at))
                shown << i;
        }
        return shown;
    }
};

TEST_F(SkinSnapshots, TheArrowsPageToTheLastSnapshotAndBackAtEveryWidthOfTheWindow)
{
    // A snapshot of the DJ's own after the built-in ones: the one at the strip's very end.
    auto* children = translator<ChildListTranslator>(QStringLiteral("/Engine/Snapshots/List/children"));
    ASSERT_NE(children, nullptr);
    const int builtIn = children->children().size();
    ASSERT_GE(builtIn, 24) << "the built-in snapshots are missing";
    clickShown(QStringLiteral("snapshots.add"));
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return children->children().size() == builtIn + 1; }, kPatienceMs))
        << "SAVE stored no snapshot";
    const int count = builtIn + 1;

    QWidget* window = s_app->gui();
    const QSize before = window->size();
    const int smallest = window->minimumWidth();
    ASSERT_GT(smallest, 0);
    // The window's smallest width, the design width, the widths DJs reported the arrows at,
    // the usual screens' widths and the steps between, up to a 4K screen.
    QList<int> widths {smallest, 1000, 1100, 1200, 1280, 1300, 1333, 1366, 1400, 1440, 1450, 1480, 1500, 1520,
                       1550,     1600, 1680, 1750, 1800, 1920, 2048, 2200, 2560, 2880, 3200, 3440, 3840};
    for (const int width : widths) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(resizeTo(QSize(width, 900)));
        QQuickItem* next = item(QStringLiteral("snapshots.next"));
        QQuickItem* previous = item(QStringLiteral("snapshots.previous"));
        ASSERT_TRUE(next != nullptr && previous != nullptr);
        // Back at the start, as a resize may have left the strip anywhere.
        for (int page = 0; page < count && previous->isVisible() && previous->isEnabled(); ++page)
            clickShown(QStringLiteral("snapshots.previous"));

        QList<int> seen = shownWhole(count);
        ASSERT_FALSE(seen.isEmpty()) << "the strip shows no snapshot whole";
        EXPECT_EQ(seen.first(), 0) << "the first page does not start with the first snapshot";
        int pages = 1;
        while (next->isVisible() && next->isEnabled() && pages <= count) {
            const QList<int> before = shownWhole(count);
            clickShown(QStringLiteral("snapshots.next"));
            const QList<int> after = shownWhole(count);
            if (after == before) {
                ADD_FAILURE() << "› does nothing on page " << pages << " (snapshots " << before.first() + 1 << " to "
                              << before.last() + 1 << ")";
                break;
            }
            for (const int shown : after)
                if (!seen.contains(shown))
                    seen << shown;
            ++pages;
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen.size(), count) << "of " << count << " snapshots " << seen.size() << " were shown, the last "
                                      << seen.last() + 1;
        EXPECT_TRUE(shownWhole(count).contains(count - 1)) << "the saved snapshot at the end is out of reach";
        if (width == 1500 || width == smallest || width == 3840)
            view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-snapshots-%1-last.png").arg(width));

        // And back to the first.
        for (int page = 0; page < count && previous->isVisible() && previous->isEnabled(); ++page)
            clickShown(QStringLiteral("snapshots.previous"));
        EXPECT_TRUE(shownWhole(count).contains(0)) << "‹ does not bring the first snapshot back";
        if (width == 1500 || width == smallest || width == 3840)
            view()->grabFramebuffer().save(QStringLiteral("/tmp/zorvane-snapshots-%1-first.png").arg(width));
    }
    window->resize(before);
    QCoreApplication::processEvents();
}

} // namespace SkinSnapshotsTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
