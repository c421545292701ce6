#pragma once
// The whole program once for a suite of tests (tests/app/support/ProgramSession.h), worked with
// the X server's own keys and clicks (tests/app/support/XInput.h): each test starts with the
// main window holding the server's input focus.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "tests/app/support/ProgramSession.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/app/support/XInput.h"

#include <QQuickItem>
#include <QString>

#include <gtest/gtest.h>

namespace apptest {

class XInputSession : public ProgramSession
{
protected:
    /** The hands on the X server, once the program is up: they count what reaches its windows.
        The suite's set-up calls it after starting the program. */
    static void startInput() { s_input = new XInput; }
    static void TearDownTestSuite()
    {
        delete s_input;
        s_input = nullptr;
        ProgramSession::TearDownTestSuite();
    }
    void SetUp() override
    {
        ProgramSession::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(s_input != nullptr && s_input->usable()) << "the X server fakes no input";
        activate(s_app->gui());
    }

    /** A click of the X server's pointer on the middle of the skin's item, as the user sees it. */
    static void clickOn(const QString& name)
    {
        if (QQuickItem* target = shownItem(name))
            s_input->click(view()->mapToGlobal(centreOf(target).toPoint()));
    }

    inline static XInput* s_input = nullptr;
};

} // namespace apptest
