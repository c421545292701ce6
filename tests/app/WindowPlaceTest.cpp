// The whole program on the default skin, started by a user whose last session ended with the
// window at a size and place of their own: the window comes back there, not at the skin's
// design size in the middle of the screen. Any QML warning fails.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramSession.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QRect>
#include <QSettings>

#include <gtest/gtest.h>

namespace WindowPlaceTest_cpp {

constexpr int kPatienceMs = 60000;
// Smaller than the skin's design size, away from the centre of the 1440 x 878 screen.
const QRect kLastPlace(60, 40, 1100, 720);

using WindowPlace = apptest::ProgramSession;

TEST_F(WindowPlace, TheWindowComesBackAtTheSizeAndPlaceItHadWhenTheProgramLastEnded)
{
    PellorGUI* window = s_app->gui();
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return window->geometry() == kLastPlace; }, kPatienceMs))
        << "the window is at (" << window->x() << ", " << window->y() << ") " << window->width() << " x "
        << window->height();
    // Still the skin's window: it may be made larger or smaller.
    EXPECT_LT(window->minimumWidth(), kLastPlace.width());
    EXPECT_GT(window->maximumWidth(), kLastPlace.width());
}

} // namespace WindowPlaceTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default", [] {
        QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane"))
            .setValue(QStringLiteral("Geometry"), WindowPlaceTest_cpp::kLastPlace);
    });
}
