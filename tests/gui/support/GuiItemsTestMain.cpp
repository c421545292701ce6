// Main for the GUI item tests: items are painted into QImages or live in a QML engine,
// which the offscreen platform and the software scene graph serve.
#include "tests/common/GuiTestMain.h"

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Gui);
}
