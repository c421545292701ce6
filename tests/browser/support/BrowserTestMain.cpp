// Main for the browser tests: the models paint icons and the views are widgets, so a
// widget application on the offscreen platform (Xvfb runs choose their own).
#include "tests/common/GuiTestMain.h"

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
