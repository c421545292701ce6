// The start-up splash window over the built-in document in a real widget window: its
// progress and status as the document sees them, the start-up log line, where setup()
// puts it on the screen, clicks during and after start-up, and what it shows. ctest runs
// it offscreen and, where xvfb-run exists, once more in an X server with a 1440 x 878 screen.
#include "app/qml/PatchQml.h"
#include "app/resources/BuiltInResources.h"
#include "app/splash/DeclarativeSplashScreen.h"
#include "app/splash/ProgramVersion.h"
#include "tests/app/support/SplashPicture.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/HeldTestLog.h"
#include "tests/common/LogCapture.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace SplashScreenTest_cpp {

const QUrl kBuiltInDocument(QStringLiteral("qrc:/SplashScreen.qml"));

/** Counts a splash window's change signals while it lives. */
struct Signals
{
    explicit Signals(DeclarativeSplashScreen& splash)
    {
        QObject::connect(&splash, &DeclarativeSplashScreen::progressChanged, &context, [this] { ++progress; });
        QObject::connect(&splash, &DeclarativeSplashScreen::statusMsgChanged, &context, [this] { ++status; });
    }
    int progress = 0;
    int status = 0;
    /** Ends the connections with the counter. */
    QObject context;
};

/** What was logged, without the offscreen platform's note that it cannot raise a window. */
QStringList loggedBesidesPlatformNotes(const LogCapture& log)
{
    QStringList messages = log.messages();
    messages.removeAll(QStringLiteral("This plugin does not support raise()"));
    return messages;
}

/** The splash window over the built-in document, made as the application object makes it. */
class DeclarativeSplash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Pellor::initBuiltInResources();
        LogCapture log;
        m_splash = new DeclarativeSplashScreen(kBuiltInDocument);
        // The one line the window logs; a QML warning (an unknown name, a failed binding,
        // a missing picture) would be another.
        const QStringList logged = loggedBesidesPlatformNotes(log);
        EXPECT_EQ(logged,
                  QStringList(QStringLiteral("DeclarativeSplashScreen::DeclarativeSplashScreen(const QUrl &, QWidget "
                                             "*) Path to QML \"qrc:/SplashScreen.qml\"")))
            << qPrintable(logged.join('\n'));
        ASSERT_NE(view(), nullptr);
        ASSERT_EQ(view()->status(), QQuickWidget::Ready);
    }

    void TearDown() override { delete m_splash.data(); }

    QQuickWidget* view() const { return m_splash->findChild<QQuickWidget*>(); }
    QQuickItem* item(const char* name) const
    {
        return view()->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    /** The width of the bar's fill over the bar's inside, as the document shows it. */
    double shownProgress() const { return item("progressFill")->width() / (item("progressBar")->width() - 2); }

    /** What the window shows after a change, once the view has drawn it: the view draws
        a few milliseconds after a change, on its own timer, or within the change when
        that runs the event loop after the timer has run out. */
    QImage shownAfter(const std::function<void()>& change)
    {
        QEventLoop loop;
        bool drawn = false;
        QObject::connect(view()->quickWindow(), &QQuickWindow::afterRendering, &loop, [&] {
            drawn = true;
            loop.quit();
        });
        change();
        if (!drawn) {
            // Only a guard: the frame comes within milliseconds.
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_TRUE(drawn);
        return m_splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    void clickAt(const QPoint& position)
    {
        // At the view, as a real click lands: the document takes no clicks, so it goes on
        // to the window.
        QMouseEvent press(QEvent::MouseButtonPress, position, view()->mapToGlobal(position), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, position, view()->mapToGlobal(position), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view(), &release);
        QCoreApplication::processEvents();
    }

    QPointer<DeclarativeSplashScreen> m_splash;
};

// ---------------------------------------------------------------------------------------
// Progress and status

struct ProgressStep
{
    float value;
    float stored;
    /** Whether progressChanged() is emitted. */
    bool signalled;
};

TEST_F(DeclarativeSplash, ProgressIsClampedAndSignalledOnlyWhenItChanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(m_splash->getProgress(), 0.0f);
    // In order: each step starts from where the last one left the progress.
    const std::vector<ProgressStep> steps = {
        {0.0f, 0.0f, false},     // the start value
        {-0.2f, 0.0f, false},    // below 0, and no change
        {0.5f, 0.5f, true},      // in range
        {1.5f, 1.0f, true},      // above 1
        {1.0f, 1.0f, false},     // the same value again
        {7.0f, 1.0f, false},     // clamped onto the same value
        {-0.2f, 0.0f, true},     // below 0, a change
        {0.4f, 0.4f, true},      // in range
        {nan, 0.0f, true},       // not a number
        {0.3f, 0.3f, true},      // in range
        {0.3f, 0.3f, false},     // the same value again
        {infinity, 1.0f, true},  // above 1
        {-infinity, 0.0f, true}, // below 0
        {1e-7f, 1e-7f, true},    // tiny, but above 0
    };
    for (const ProgressStep& step : steps) {
        SCOPED_TRACE(step.value);
        Signals emitted(*m_splash);
        m_splash->setProgress(step.value);
        EXPECT_EQ(m_splash->getProgress(), step.stored);
        EXPECT_EQ(emitted.progress, step.signalled ? 1 : 0);
        EXPECT_EQ(emitted.status, 0);
        EXPECT_NEAR(shownProgress(), step.stored, 1e-4);
    }
    // Written as a property, as a document would, it is clamped the same way.
    EXPECT_TRUE(m_splash->setProperty("progress", 2.5));
    EXPECT_EQ(m_splash->property("progress").toFloat(), 1.0f);
    EXPECT_NEAR(shownProgress(), 1.0, 1e-4);
}

TEST_F(DeclarativeSplash, StatusMessageIsSignalledOnlyWhenItChangesAndTakesClassicMessages)
{
    EXPECT_TRUE(m_splash->getStatusMsg().isEmpty());
    Signals emitted(*m_splash);
    m_splash->setStatusMsg(QStringLiteral("Creating DSP ..."));
    m_splash->setStatusMsg(QStringLiteral("Creating DSP ..."));
    EXPECT_EQ(emitted.status, 1);
    EXPECT_EQ(m_splash->property("statusMsg").toString(), QStringLiteral("Creating DSP ..."));

    m_splash->showMessage(QStringLiteral("Initializing GUI"));
    EXPECT_EQ(m_splash->getStatusMsg(), QStringLiteral("Initializing GUI"));
    EXPECT_EQ(emitted.status, 2);
    EXPECT_EQ(emitted.progress, 0);
}

TEST_F(DeclarativeSplash, ProgressWithMessageSetsBothLogsAndLetsWaitingEventsThrough)
{
    Signals emitted(*m_splash);
    bool delivered = false;
    QMetaObject::invokeMethod(
        m_splash, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    LogCapture log;
    IProgressInterface* progress = m_splash;
    progress->setProgress(0.3f, QStringLiteral("Initializing Engine"));
    EXPECT_EQ(m_splash->getProgress(), 0.3f);
    EXPECT_EQ(m_splash->getStatusMsg(), QStringLiteral("Initializing Engine"));
    EXPECT_EQ(emitted.progress, 1);
    EXPECT_EQ(emitted.status, 1);
    EXPECT_EQ(log.count(QStringLiteral("Startup: 0.3 \"Initializing Engine\"")), 1)
        << qPrintable(log.messages().join('\n'));
    // The repaint before the next step runs what was waiting.
    EXPECT_TRUE(delivered);

    // The log line comes for every report, the signals only for changes; a value out of
    // range is logged as given.
    log.clear();
    progress->setProgress(1.5f, QStringLiteral("Initializing Engine"));
    EXPECT_EQ(emitted.progress, 2);
    EXPECT_EQ(emitted.status, 1);
    EXPECT_EQ(log.count(QStringLiteral("Startup: 1.5 \"Initializing Engine\"")), 1);
    EXPECT_EQ(m_splash->getProgress(), 1.0f);
}

// ---------------------------------------------------------------------------------------
// The window

TEST_F(DeclarativeSplash, DocumentShowsTheWindowAtItsOwnSizeWithTheVersion)
{
    EXPECT_TRUE(m_splash->isVisible());
    EXPECT_TRUE(m_splash->windowFlags().testFlag(Qt::SplashScreen));
    EXPECT_TRUE(m_splash->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(m_splash->size(), QSize(601, 371));
    // The view fills the window, and the document the view, though it centres itself in
    // its parent.
    EXPECT_EQ(view()->geometry(), QRect(0, 0, 601, 371));
    EXPECT_EQ(view()->rootObject()->position(), QPointF(0, 0));

    const QString version = m_splash->version();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1\\.0\\.0\\.[0-9a-zA-Z]{7}$")).match(version).hasMatch())
        << qPrintable(version);
    EXPECT_EQ(version, Pellor::programVersion());
    EXPECT_EQ(item("version")->property("text").toString(), QStringLiteral("Version: ") + version);
    EXPECT_EQ(item("status")->property("text").toString(), QStringLiteral("Loading"));
}

struct ScreenCase
{
    QSize available;
    QPoint position;
};

TEST_F(DeclarativeSplash, SetupCentresTheWindowInTheAvailableAreaRoundingDown)
{
    // The X server of the xvfb run, and the offscreen platform's one screen.
    const std::vector<ScreenCase> cases = {{{1440, 878}, {419, 253}}, {{800, 600}, {99, 114}}};
    const QSize available = m_splash->screen()->availableGeometry().size();
    const ScreenCase* known = nullptr;
    for (const ScreenCase& c : cases) {
        if (c.available == available)
            known = &c;
    }
    if (!known)
        GTEST_SKIP() << "a screen of " << available.width() << "x" << available.height();

    m_splash->setup(601, 371);
    EXPECT_TRUE(m_splash->isVisible());
    EXPECT_EQ(m_splash->geometry(), QRect(known->position, QSize(601, 371)));
    EXPECT_EQ(m_splash->frameGeometry().topLeft(), known->position);

    // Another size is centred afresh.
    m_splash->setup(400, 200);
    EXPECT_EQ(m_splash->geometry(), QRect((available.width() - 400) / 2, (available.height() - 200) / 2, 400, 200));
    m_splash->setup(601, 371);
    EXPECT_EQ(m_splash->geometry(), QRect(known->position, QSize(601, 371)));
}

TEST_F(DeclarativeSplash, ClickDuringStartUpLeavesTheWindowUpAndAfterItHidesIt)
{
    m_splash->setProgress(0.99f);
    clickAt(QPoint(300, 150));
    EXPECT_TRUE(m_splash->isVisible());

    m_splash->setProgress(1.0f);
    clickAt(QPoint(300, 150));
    EXPECT_FALSE(m_splash->isVisible());
    // Hidden, not closed: whoever made it still removes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m_splash.isNull());
}

TEST_F(DeclarativeSplash, ClosingDeletesTheWindow)
{
    m_splash->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_splash.isNull());
}

TEST_F(DeclarativeSplash, ShownWindowDrawsTheDocumentWithTheProgressBar)
{
    const QImage shown = shownAfter([this] { m_splash->setProgress(0.5f, QStringLiteral("Creating DSP ...")); });
    apptest::expectSplashPictureAtHalfProgress(shown);

    // Full progress fills the bar to its end.
    const QImage full = shownAfter([this] { m_splash->setProgress(1.0f, QStringLiteral("Done")); });
    EXPECT_GT(full.pixelColor(601 - 13 - 100, 323 + 8).red(), 180);
}

// ---------------------------------------------------------------------------------------
// Other documents

/** A document written into a folder of its own. */
QUrl writeDocument(const QTemporaryDir& dir, const char* text)
{
    const QString path = dir.filePath(QStringLiteral("Splash.qml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QUrl();
    file.write(text);
    return QUrl::fromLocalFile(path);
}

TEST(DeclarativeSplashDocuments, DocumentBindsToTheStatusAndStaysHiddenUntilItCallsSetup)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QUrl url = writeDocument(dir,
                                   "import QtQuick 2.12\n"
                                   "Text { objectName: \"line\"; width: 200; height: 40;"
                                   " text: GUI.statusMsg + \" \" + GUI.progress }\n");
    LogCapture log;
    QPointer<DeclarativeSplashScreen> splash = new DeclarativeSplashScreen(url);
    EXPECT_EQ(loggedBesidesPlatformNotes(log).size(), 1) << qPrintable(log.messages().join('\n'));
    EXPECT_FALSE(splash->isVisible());

    splash->setProgress(0.25f, QStringLiteral("Creating deck ... 2"));
    auto* view = splash->findChild<QQuickWidget*>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_EQ(view->rootObject()->property("text").toString(), QStringLiteral("Creating deck ... 2 0.25"));
    EXPECT_FALSE(splash->isVisible());

    splash->setup(200, 40);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(200, 40));
    delete splash.data();
}

TEST(DeclarativeSplashDocuments, MissingDocumentLeavesAHiddenWindowThatStillTakesProgress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LogCapture log;
    QPointer<DeclarativeSplashScreen> splash =
        new DeclarativeSplashScreen(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Missing.qml"))));
    // Qt says why.
    EXPECT_GE(log.messages().size(), 2);
    EXPECT_FALSE(splash->isVisible());
    splash->setProgress(0.5f, QStringLiteral("Creating DSP ..."));
    EXPECT_EQ(splash->getProgress(), 0.5f);
    delete splash.data();
}

} // namespace SplashScreenTest_cpp

int main(int argc, char** argv)
{
    // The splash document uses the program's own items, registered as the program does.
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets, [] { patchQml(); });
}
