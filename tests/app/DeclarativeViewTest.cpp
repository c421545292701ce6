// The view a skin is shown in, over a real script root and the application's state map: the
// context objects and slots QML reaches the host window through, the render-time reports and
// graph, the tool-tip and browser hit tests, focus signals and a document that does not load.
// ctest runs it offscreen and, where xvfb-run exists, once more in an X server.
#include "app/qml/QObjProperty.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/waveform/WaveformViewControl.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace DeclarativeViewTest_cpp {

const char* const kShowGraph = "/Constants/ShowMSGraph";

/** A script root over the application's state map, a shown host window, and a QML file
    written for each test. */
class DeclarativeView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_host.resize(400, 300);
        m_host.setLayout(new QHBoxLayout);
        m_host.layout()->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override
    {
        m_view.reset();
        // A QML warning (an unknown name, a failed binding) fails the test.
        EXPECT_TRUE(m_log.messages().isEmpty()) << qPrintable(m_log.messages().join('\n'));
    }

    /** The URL of a file holding qml. */
    QUrl write(const QByteArray& qml)
    {
        const QString path = m_dir.filePath(QStringLiteral("View%1.qml").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qml);
        return QUrl::fromLocalFile(path);
    }

    /** The view inside the host window, as the main window makes it, showing qml. Its
        renders are counted from the start. */
    PellorDeclarativeView& show(const QByteArray& qml)
    {
        m_view = std::make_unique<PellorDeclarativeView>(&m_scriptRoot, &m_host);
        countRenders(*m_view);
        m_host.layout()->addWidget(m_view.get());
        m_view->setResizeMode(QQuickWidget::SizeRootObjectToView);
        m_view->setSource(write(qml));
        m_host.show();
        return *m_view;
    }

    /** Counts the view's renders and makes the ones in m_slowRenders slow. Connected after
        the view's own connections, so the view's timing of a render includes the delay. */
    void countRenders(PellorDeclarativeView& view)
    {
        QObject::connect(
            view.quickWindow(), &QQuickWindow::beforeSynchronizing, &m_renderContext,
            [this] {
                if (m_slowRenders.count(m_rendered + 1) != 0)
                    QThread::msleep(kSlowMs);
            },
            Qt::DirectConnection);
        QObject::connect(
            view.quickWindow(), &QQuickWindow::afterRendering, &m_renderContext, [this] { ++m_rendered; },
            Qt::DirectConnection);
    }

    /** Renders the scene now until it has been rendered count times in all. Each render is
        timed from outside too: its time is at most that of the grab that made it. */
    void renderUntil(int count)
    {
        while (m_rendered < count) {
            const int before = m_rendered;
            QElapsedTimer grab;
            grab.start();
            m_view->grabFramebuffer();
            const double seconds = double(grab.nsecsElapsed()) / 1e9;
            m_grabSeconds.resize(size_t(m_rendered) + 1, 0.0);
            for (int render = before + 1; render <= m_rendered; ++render)
                m_grabSeconds[size_t(render)] = seconds;
        }
    }

    /** The longest grab of the renders first to last (counted from 1). */
    double slowestGrab(int first, int last) const
    {
        double slowest = 0.0;
        for (int render = first; render <= last && size_t(render) < m_grabSeconds.size(); ++render)
            slowest = std::max(slowest, m_grabSeconds[size_t(render)]);
        return slowest;
    }

    void setConstant(const char* path, const std::string& text)
    {
        m_map->stateReplace(path, StringTranslator::createInitialState(text, false));
    }

    QObject* item(const char* objectName) const
    {
        return m_view->rootObject()->findChild<QObject*>(QString::fromLatin1(objectName));
    }

    zem::refptr<PellorTranslatorFactory> m_factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> m_map {new PellorStateMap(m_factory.get())};
    zem::refptr<WaveformViewControl> m_waveforms {new WaveformViewControl(m_map.get())};
    PellorScriptRoot m_scriptRoot {m_map.get(), nullptr, m_waveforms.get()};
    QWidget m_host;
    std::unique_ptr<PellorDeclarativeView> m_view;
    QTemporaryDir m_dir;
    int m_files = 0;
    static constexpr unsigned long kSlowMs = 100;
    const double m_slowSeconds = kSlowMs / 1000.0;
    std::set<int> m_slowRenders;
    int m_rendered = 0;
    std::vector<double> m_grabSeconds;
    QObject m_renderContext;
    LogCapture m_log;
};

const QByteArray kPlainScene = "import QtQuick 2.12\nRectangle { width: 100; height: 100; color: \"red\" }\n";

// --- What QML sees and reaches ------------------------------------------------------------------

TEST_F(DeclarativeView, PublishesTheHostWindowAndItselfToQml)
{
    PellorDeclarativeView& view = show("import QtQuick 2.12\n"
                                       "Item { property QtObject gui: GUI; property QtObject widget: Widget;"
                                       " property QtObject window: Window }\n");
    ASSERT_EQ(view.status(), QQuickWidget::Ready);
    QObject* root = view.rootObject();
    EXPECT_EQ(root->property("gui").value<QObject*>(), &m_host);
    EXPECT_EQ(root->property("widget").value<QObject*>(), &view);
    EXPECT_EQ(root->property("window").value<QObject*>(), &view);
    EXPECT_EQ(view.hostWindow(), &m_host);
}

TEST_F(DeclarativeView, QmlMovesTheHostWindowAndSetsItsCursor)
{
    PellorDeclarativeView& view =
        show("import QtQuick 2.12\n"
             "Item { function drag(dx, dy) { Widget.moveWidget(dx, dy) }\n"
             "       function drag2(dx, dy) { Window.moveWidget(dx, dy) }\n"
             "       function pointAt() { Window.setMouseCursor(Qt.PointingHandCursor) } }\n");
    ASSERT_EQ(view.status(), QQuickWidget::Ready);
    m_host.move(200, 150);
    const QPoint start = m_host.pos();

    // The skin hands over how far the pointer went since the press: the window follows it.
    QMetaObject::invokeMethod(view.rootObject(), "drag", Q_ARG(QVariant, 10), Q_ARG(QVariant, -5));
    EXPECT_EQ(m_host.pos(), start + QPoint(-10, 5));
    QMetaObject::invokeMethod(view.rootObject(), "drag2", Q_ARG(QVariant, -30), Q_ARG(QVariant, 20));
    EXPECT_EQ(m_host.pos(), start + QPoint(20, -15));

    QMetaObject::invokeMethod(view.rootObject(), "pointAt");
    EXPECT_EQ(m_host.cursor().shape(), Qt::PointingHandCursor);
    view.setMouseCursor(Qt::SizeAllCursor);
    EXPECT_EQ(m_host.cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(DeclarativeView, WithoutHostWindowTheSlotsDoNothing)
{
    PellorDeclarativeView view(&m_scriptRoot, nullptr);
    view.setSource(write("import QtQuick 2.12\nItem { property bool noHost: GUI === null }\n"));
    ASSERT_EQ(view.status(), QQuickWidget::Ready);
    EXPECT_TRUE(view.rootObject()->property("noHost").toBool());
    const QPoint start = view.pos();
    view.moveWidget(10, 10);
    view.setMouseCursor(Qt::CrossCursor);
    EXPECT_EQ(view.pos(), start);
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(DeclarativeView, TellsWhenItGainsAndLosesTheKeyboardFocus)
{
    PellorDeclarativeView& view = show(kPlainScene);
    std::vector<int> seen; // 1 gained, 0 lost
    QObject::connect(&view, &PellorDeclarativeView::gotFocus, [&seen] { seen.push_back(1); });
    QObject::connect(&view, &PellorDeclarativeView::lostFocus, [&seen] { seen.push_back(0); });
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&view, &in);
    QCoreApplication::sendEvent(&view, &out);
    QCoreApplication::sendEvent(&view, &in);
    EXPECT_EQ(seen, (std::vector<int> {1, 0, 1}));
    EXPECT_TRUE(in.isAccepted());
    EXPECT_TRUE(out.isAccepted());
}

TEST_F(DeclarativeView, ADocumentWithErrorsEndsInTheErrorStatusWithTheErrorsLogged)
{
    PellorDeclarativeView& view = show("import QtQuick 2.12\nItem {\n  width: 10\n  nonsense: 3\n}\n");
    EXPECT_EQ(view.status(), QQuickWidget::Error);
    ASSERT_EQ(view.errors().size(), 1);
    EXPECT_EQ(view.errors().front().line(), 4);
    EXPECT_TRUE(m_log.contains(view.errors().front().description())) << qPrintable(m_log.messages().join('\n'));
    m_log.clear();

    // The same view takes the next document.
    view.setSource(write(kPlainScene));
    EXPECT_EQ(view.status(), QQuickWidget::Ready);
}

// --- Render times -----------------------------------------------------------------------------

TEST_F(DeclarativeView, ReportsTheWorstRenderTimeWithThe51stRenderAndThenEvery50th)
{
    // Render 30 is slow and reported with the first report; 151 is slow and is itself the
    // render that reports: its time counts in its own report.
    m_slowRenders = {30, 151};
    PellorDeclarativeView& view = show(kPlainScene);
    ASSERT_EQ(view.status(), QQuickWidget::Ready);
    struct Report
    {
        int render;
        double seconds;
    };
    std::vector<Report> reports;
    QObject::connect(&m_scriptRoot, &PellorScriptRoot::debugValueChanged, &m_renderContext, [&] {
        reports.push_back({m_rendered + 1, m_scriptRoot.debugValue(QStringLiteral("RenderTime")).toDouble()});
    });

    renderUntil(50);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(m_scriptRoot.debugValue(QStringLiteral("RenderTime")), QStringLiteral("not set"));
    renderUntil(151);

    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].render, 51);
    EXPECT_EQ(reports[1].render, 101);
    EXPECT_EQ(reports[2].render, 151);
    EXPECT_GE(reports[0].seconds, m_slowSeconds);
    // The worst time starts afresh after a report: the second is no longer than the slowest of
    // the renders since the first, however slow a busy machine makes them (a millisecond for
    // the two clocks).
    EXPECT_LE(reports[1].seconds, slowestGrab(52, 101) + 0.001);
    EXPECT_GT(reports[1].seconds, 0.0);
    EXPECT_GE(reports[2].seconds, m_slowSeconds);
    // Without the graph nothing keeps the history.
    for (float seconds : view.renderTimes())
        ASSERT_EQ(seconds, 0.0f);
}

TEST_F(DeclarativeView, TheRendersOfARunningAnimationAreTimed)
{
    show("import QtQuick 2.12\n"
         "Rectangle { width: 100; height: 100; color: \"red\"\n"
         "  RotationAnimation on rotation { from: 0; to: 360; duration: 400; loops: Animation.Infinite } }\n");
    EXPECT_TRUE(testsupport::processEventsUntil(
        [this] { return m_scriptRoot.debugValue(QStringLiteral("RenderTime")) != QStringLiteral("not set"); }, 30000));
    EXPECT_GE(m_rendered, 51);
}

TEST_F(DeclarativeView, TheRenderTimeIsWrittenWithSixSignificantDigits)
{
    m_slowRenders = {1};
    show(kPlainScene);
    renderUntil(51);
    const QString text = m_scriptRoot.debugValue(QStringLiteral("RenderTime"));
    bool isNumber = false;
    const double seconds = text.toDouble(&isNumber);
    ASSERT_TRUE(isNumber) << qPrintable(text);
    EXPECT_EQ(text, QString::number(seconds, 'g', 6));
    EXPECT_GE(seconds, m_slowSeconds);
}

TEST_F(DeclarativeView, TheGraphWindowFollowsItsConstant)
{
    struct Case
    {
        const char* text;
        bool open;
    };
    const Case cases[] = {
        {"true", true}, {"TRUE", true}, {"True please", true}, {"false", false}, {"", false}, {"yes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setConstant(kShowGraph, c.text);
        PellorDeclarativeView view(&m_scriptRoot, &m_host);
        EXPECT_EQ(view.graphWindow() != nullptr, c.open);
        if (c.open) {
            EXPECT_TRUE(view.graphWindow()->isVisible());
            EXPECT_TRUE(view.graphWindow()->isWindow());
            EXPECT_EQ(view.graphWindow()->windowTitle(), QStringLiteral("Pellor - MS Graph"));
            EXPECT_EQ(view.graphWindow()->size(), QSize(1000, 200));
        }
    }
}

TEST_F(DeclarativeView, TheGraphWindowOpensAndClosesWithItsConstantsTranslator)
{
    PellorDeclarativeView& view = show(kPlainScene);
    EXPECT_EQ(view.graphWindow(), nullptr); // the constant does not exist yet

    setConstant(kShowGraph, "true");
    QPointer<QWidget> graph = view.graphWindow();
    ASSERT_TRUE(graph);
    EXPECT_TRUE(graph->isVisible());

    // Asked again while open: the same window stays the only one.
    setConstant(kShowGraph, "true");
    view.optChange();
    EXPECT_EQ(view.graphWindow(), graph.data());
    int graphs = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        graphs += window->windowTitle() == QStringLiteral("Pellor - MS Graph") ? 1 : 0;
    EXPECT_EQ(graphs, 1);

    // A value of another kind is a new translator, and one that does not read true.
    m_map->stateReplace(kShowGraph, IntegerTranslator::createInitialState(1, 0, 10));
    EXPECT_EQ(view.graphWindow(), nullptr);
    EXPECT_TRUE(graph.isNull());

    // A text turned false reads false when asked.
    setConstant(kShowGraph, "true");
    ASSERT_NE(view.graphWindow(), nullptr);
    setConstant(kShowGraph, "false");
    view.optChange();
    EXPECT_EQ(view.graphWindow(), nullptr);
}

TEST_F(DeclarativeView, TheGraphDrawsTheRecentRenderTimesNewestFirst)
{
    setConstant(kShowGraph, "true");
    PellorDeclarativeView& view = show(kPlainScene);
    m_slowRenders = {m_rendered + 1};
    renderUntil(m_rendered + 3);

    const auto& history = view.renderTimes();
    EXPECT_LT(history[0], m_slowSeconds);
    EXPECT_LT(history[1], m_slowSeconds);
    EXPECT_GE(history[2], m_slowSeconds);
    // Every render since the view was made, and nothing before.
    const auto rendered = static_cast<size_t>(m_rendered);
    EXPECT_GT(history[rendered - 1], 0.0f);
    EXPECT_EQ(history[rendered], 0.0f);

    // One pixel per millisecond from the top: the slow render's line reaches below 99.
    QPointer<QWidget> graph = view.graphWindow();
    ASSERT_TRUE(graph);
    const QImage picture = graph->grab().toImage();
    EXPECT_EQ(picture.pixelColor(2, 98), QColor(Qt::black));
    EXPECT_NE(picture.pixelColor(0, 98), QColor(Qt::black));
    EXPECT_NE(picture.pixelColor(3, 98), QColor(Qt::black));

    // The view takes its window with it.
    m_view.reset();
    EXPECT_TRUE(graph.isNull());
}

// --- Hit tests ---------------------------------------------------------------------------------

const QByteArray kToolTipScene = R"(import QtQuick 2.12
Rectangle {
    width: 300; height: 200
    Item { objectName: "under"; property string toolTipText: "Under"; width: 100; height: 100 }
    Item { objectName: "over"; width: 100; height: 100 }
    Item { objectName: "raised"; z: 1; property string toolTipText: "Raised"; x: 150; width: 50; height: 50 }
    Item { objectName: "later"; property string toolTipText: "Later"; x: 150; width: 50; height: 50 }
    Item {
        objectName: "parentWithTip"; property string toolTipText: "Parent"; y: 120; width: 100; height: 60
        Item { objectName: "child"; property string toolTipText: "Child"; x: 50; width: 50; height: 60 }
        Item { objectName: "outside"; property string toolTipText: "Outside"; x: 110; width: 20; height: 20 }
    }
    Item {
        objectName: "parentWithoutTip"; x: 150; y: 120; width: 100; height: 60
        Item { objectName: "behind"; z: -1; property string toolTipText: "Behind"; width: 100; height: 60 }
        Item { objectName: "emptyTip"; property string toolTipText: ""; x: 50; width: 50; height: 60 }
    }
    Item { objectName: "hidden"; visible: false; property string toolTipText: "Hidden"; x: 260; width: 30; height: 30 }
    Item {
        clip: true; x: 210; width: 20; height: 20
        Item { objectName: "clipped"; property string toolTipText: "Clipped"; x: 25; width: 20; height: 20 }
    }
}
)";

TEST_F(DeclarativeView, FindsTheTopmostItemUnderAPointThatHasAToolTip)
{
    PellorDeclarativeView& view = show(kToolTipScene);
    ASSERT_EQ(view.status(), QQuickWidget::Ready);
    struct Case
    {
        QPoint point;
        const char* expected; // null: no item
    };
    const Case cases[] = {
        {{50, 50}, "under"},          // the item on top has no tool tip
        {{175, 25}, "raised"},        // a higher z beats a later sibling
        {{75, 150}, "child"},         // children are above their parent
        {{25, 150}, "parentWithTip"}, // beside the child
        {{120, 130}, "outside"},      // a child outside its parent still counts
        {{175, 150}, "behind"},       // below a parent that has no tip
        {{225, 150}, "behind"},       // an empty tip is no tip
        {{0, 0}, "under"},            // edges belong to the item
        {{99, 99}, "under"},
        {{275, 15}, nullptr},  // hidden
        {{235, 10}, nullptr},  // clipped away
        {{295, 195}, nullptr}, // only the root, without tip
        {{350, 250}, nullptr}, // beyond every item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        QQuickItem* found = view.getItemAtPosition(c.point);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << qPrintable(found ? found->objectName() : QString());
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->objectName(), QString::fromLatin1(c.expected));
    }
}

TEST_F(DeclarativeView, HandsAnItemsToolTipToTheScriptRoot)
{
    PellorDeclarativeView& view = show(kToolTipScene);
    ASSERT_EQ(view.status(), QQuickWidget::Ready);
    view.setToolTipText(view.getItemAtPosition({175, 25}));
    EXPECT_EQ(m_scriptRoot.getToolTip(), QStringLiteral("Raised"));
    view.setToolTipText(nullptr);
    EXPECT_EQ(m_scriptRoot.getToolTip(), QString());
    view.setToolTipText(qobject_cast<QQuickItem*>(item("child")));
    EXPECT_EQ(m_scriptRoot.getToolTip(), QStringLiteral("Child"));
    view.setToolTipText(qobject_cast<QQuickItem*>(item("over"))); // no tool tip at all
    EXPECT_EQ(m_scriptRoot.getToolTip(), QString());
}

/** Stands in for the library browser item, a later part of the program. */
struct BrowserAt : IScriptBrowserItem
{
    explicit BrowserAt(QRect r)
        : rect(r)
    {
    }
    QRect browserRect() const override { return rect; }
    QRect rect;
};

TEST_F(DeclarativeView, TellsWhetherAPointLiesOnTheLibraryBrowser)
{
    PellorDeclarativeView& view = show(kPlainScene);
    EXPECT_FALSE(view.browserContainsPos({0, 0}));

    BrowserAt browser(QRect(10, 20, 30, 40));
    m_scriptRoot.registerBrowser(&browser);
    struct Case
    {
        QPoint point;
        bool on;
    };
    const Case cases[] = {
        {{10, 20}, true}, {{39, 59}, true},  {{25, 40}, true}, // corners are inside
        {{9, 20}, false}, {{40, 59}, false}, {{39, 60}, false}, {{10, 19}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.browserContainsPos(c.point), c.on) << c.point.x() << "," << c.point.y();

    // A browser not inside the view answers the null rectangle.
    browser.rect = QRect();
    EXPECT_FALSE(view.browserContainsPos({0, 0}));
    m_scriptRoot.unregisterBrowser();
    browser.rect = QRect(0, 0, 10, 10);
    EXPECT_FALSE(view.browserContainsPos({5, 5}));
}

} // namespace DeclarativeViewTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
