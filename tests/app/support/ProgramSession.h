#pragma once
// The whole program built in the test's process on the default skin, once for a suite of
// tests, in an X server (the .xvfb entries; elsewhere the tests skip). Any QML warning while
// a test runs fails it.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/item/BrowserDeclarativeItem.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/ProgramUser.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace apptest {

class ProgramSession : public ::testing::Test
{
protected:
    static bool inXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
    /** Builds the program; files it must find at its start are written before. */
    static void startProgram()
    {
        s_app = new PellorApp;
        s_app->initialize();
        // The closed splash is deleted once the event loop runs, which here it never does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void SetUpTestSuite()
    {
        if (inXServer())
            startProgram();
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override
    {
        if (s_app == nullptr)
            GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
    }
    void TearDown() override
    {
        const QStringList warnings = QmlWarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }

    static PellorDeclarativeView* view() { return s_app->gui()->view(); }
    static StateMap* map() { return s_app->host()->stateMap().get(); }

    template <class T>
    static T* translator(const QString& path)
    {
        Property* property = map()->getProperty(path.toUtf8().constData());
        return property != nullptr ? qobject_cast<T*>(property->translator()) : nullptr;
    }
    static QString text(const QString& path)
    {
        auto* found = translator<Translator>(path);
        return found != nullptr ? found->string() : QString();
    }
    static bool isOn(const QString& path)
    {
        auto* toggle = translator<TwoStateTranslator>(path);
        return toggle != nullptr && toggle->state();
    }
    static double value(const QString& path)
    {
        auto* level = translator<NormalizedFloatTranslator>(path);
        return level != nullptr ? double(level->value()) : std::nan("");
    }

    /** Resizes the main window as its user would; whether the skin filled the view at that
        size within patienceMs. */
    static bool resizeWindow(const QSize& size, int patienceMs = 60000)
    {
        QWidget* window = s_app->gui();
        window->resize(size);
        return testsupport::processEventsUntil(
            [&] {
                return window->size() == size && view()->rootObject()->width() == view()->width()
                    && view()->rootObject()->height() == view()->height();
            },
            patienceMs);
    }

    /** The skin's object of that name; fails the test when the skin has none. */
    static QQuickItem* item(const QString& name) { return skinItem(view(), name); }
    static QString itemText(const QString& name)
    {
        QQuickItem* found = item(name);
        return found != nullptr ? found->property("text").toString() : QString();
    }
    static QPointF centreOf(QQuickItem* target) { return apptest::centreOf(target); }
    static void click(const QString& name) { clickItem(view(), name); }
    /** The skin's item of that name as the user sees it; null, failing the test, when it is
        missing or hidden. */
    static QQuickItem* shownItem(const QString& name) { return apptest::shownItem(view(), name); }
    /** A click on the middle of the skin's item as the user sees it; fails when it is missing
        or hidden. */
    static void clickShown(const QString& name)
    {
        if (QQuickItem* target = shownItem(name))
            clickAt(view(), centreOf(target));
    }
    /** The mouse, as the window system hands it to the view. */
    static void mouse(QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        sendMouse(view(), type, at, button, buttons);
    }

    /** The skin's "Browser" item ("library") and the widget browser it shows. */
    static BrowserDeclarativeItem* browserItem()
    {
        return qobject_cast<BrowserDeclarativeItem*>(item(QStringLiteral("library")));
    }
    static PellorBrowserController* browser()
    {
        BrowserDeclarativeItem* library = browserItem();
        return library != nullptr ? library->widgetBrowser() : nullptr;
    }

    inline static PellorApp* s_app = nullptr;
};

} // namespace apptest
