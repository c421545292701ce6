// The whole program in one process, as the application object builds it: state map, device
// host, engine, main window and the test skin. The skin is reached the way its own QML reaches
// the program, through expressions on the view's context; the window's place and its "/GUI"
// settings are those of a user who never ran it. ctest runs it offscreen and once more in an
// X server with a 1440 x 878 screen.
#include "app/PellorApp.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/translators/Translator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"

#include <juce_events/juce_events.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlExpression>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ApplicationTest_cpp {

/** Only a hang runs out of this; a slow machine does not. */
constexpr int kPatienceMs = 120000;

/** One application for the whole program: it is built once per process, as in the program. */
class Application : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_app = new PellorApp;
        s_app->initialize();
        // The closed splash is deleted once the event loop runs, which here it never does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void TearDown() override
    {
        const QStringList warnings = apptest::QmlWarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }

    static PellorGUI* gui() { return s_app->gui(); }
    static StateMap* map() { return s_app->host()->stateMap().get(); }
    static QString text(const char* path)
    {
        Property* property = map()->getProperty(path);
        return property != nullptr && property->translator() != nullptr ? property->translator()->string()
                                                                        : QStringLiteral("<none>");
    }
    static void toggle(const char* path, bool on)
    {
        qobject_cast<TwoStateTranslator*>(map()->getProperty(path)->translator())->toggle(on);
    }

    /** What the skin's QML gets for the expression. */
    static QVariant eval(const QString& expression)
    {
        QQmlExpression qml(gui()->view()->engine()->rootContext(), gui()->view()->rootObject(), expression);
        const QVariant result = qml.evaluate();
        EXPECT_FALSE(qml.hasError()) << expression.toStdString() << ": " << qml.error().toString().toStdString();
        return result;
    }

    static PellorApp* s_app;
};

PellorApp* Application::s_app = nullptr;

TEST_F(Application, ShowsTheSkinsRootInAReadyView)
{
    ASSERT_NE(gui(), nullptr);
    ASSERT_NE(gui()->view(), nullptr);
    EXPECT_EQ(gui()->view()->status(), QQuickWidget::Ready);
    ASSERT_NE(gui()->view()->rootObject(), nullptr);
    EXPECT_EQ(gui()->view()->rootObject()->objectName(), QStringLiteral("testSkinRoot"));
    EXPECT_TRUE(gui()->isVisible());
}

TEST_F(Application, TheSkinReachesTheEnginesPropertiesThroughTheScriptRoot)
{
    EXPECT_EQ(eval(QStringLiteral("Pellor.getProperty('/Engine/Deck1/Deck/Play').translator.string")).toString(),
              QStringLiteral("Pause"));
}

TEST_F(Application, ScriptedPropertiesAreCreatedOnlyUnderTheirNode)
{
    EXPECT_TRUE(eval(QStringLiteral("Pellor.createProperty('foo', false, 7)")).toBool());
    EXPECT_TRUE(map()->propertyExists("/GUI/Scripted/foo"));

    LogCapture log;
    EXPECT_FALSE(eval(QStringLiteral("Pellor.createProperty('/GUI/Scripted/foo', false, 7)")).toBool());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "The path /GUI/Scripted/foo could not be created, all properties have to start with /GUI/Scripted/!")))
        << log.messages().join('\n').toStdString();
}

TEST_F(Application, LearningTakesOneRequestAtATime)
{
    const QString learn = QStringLiteral("Pellor.learn('/Engine/Deck1/Deck/Play', '', '', 0, 0)");
    EXPECT_EQ(eval(learn).toInt(), 1);
    EXPECT_EQ(eval(learn).toInt(), -1);
    eval(QStringLiteral("Pellor.stopLearning()"));
    EXPECT_EQ(eval(learn).toInt(), 2);
    eval(QStringLiteral("Pellor.stopLearning()"));
}

TEST_F(Application, AnUnsetDebugValueSaysSo)
{
    EXPECT_EQ(eval(QStringLiteral("Pellor.debugValue('x')")).toString(), QStringLiteral("not set"));
}

TEST_F(Application, TheFirstStartCentresTheWindowOnItsScreen)
{
    EXPECT_EQ(gui()->size(), QSize(815, 706));
    // The X server run has the screen of a first start; offscreen's is smaller than the window.
    if (QGuiApplication::primaryScreen()->availableGeometry() == QRect(0, 0, 1440, 878)) {
        EXPECT_EQ(gui()->pos(), QPoint(312, 86));
    } else {
        EXPECT_NE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
    }
}

TEST_F(Application, GuiSettingsStartAtTheirDefaultsAndReactAsTheSkinExpects)
{
    for (int deck = 0; deck < 6; ++deck)
        EXPECT_EQ(text(QStringLiteral("/GUI/FxViewStates%1").arg(deck).toLatin1().constData()), QStringLiteral("FX"))
            << deck;
    EXPECT_EQ(text("/GUI/LockZoom"), QStringLiteral("Yes"));

    toggle("/GUI/MaximizedWaveforms", true);
    toggle("/GUI/MaximizedBrowser", true);
    auto* waveforms = qobject_cast<TwoStateTranslator*>(map()->getProperty("/GUI/MaximizedWaveforms")->translator());
    auto* browser = qobject_cast<TwoStateTranslator*>(map()->getProperty("/GUI/MaximizedBrowser")->translator());
    ASSERT_NE(waveforms, nullptr);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !waveforms->state(); }, kPatienceMs));
    EXPECT_TRUE(browser->state());
    toggle("/GUI/MaximizedBrowser", false);
}

TEST_F(Application, ARecordingWhoseFileCannotBeWrittenIsReportedInAMessageBox)
{
    // A folder in the path that is a file: nothing can be written there, whatever the rights.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile notAFolder(folder.path() + QStringLiteral("/set"));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    const QString take = folder.path() + QStringLiteral("/set/take.wav");
    PellorScriptRoot* root = gui()->scriptRoot();
    ASSERT_TRUE(root->messageBoxes().isEmpty());

    qobject_cast<StringTranslator*>(map()->getProperty("/Engine/Master/RecordFile")->translator())->setString(take);
    toggle("/Engine/Master/Record", true);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !root->messageBoxes().isEmpty(); }, kPatienceMs));
    QCoreApplication::sendPostedEvents();
    auto* box = qobject_cast<DeclarativeMessageBox*>(root->messageBoxes().first());
    ASSERT_NE(box, nullptr);
    const QString message = box->view()->rootContext()->contextProperty(QStringLiteral("Message")).toString();
    EXPECT_TRUE(message.contains(take)) << message.toStdString();
    EXPECT_EQ(box->buttons().size(), 1);
    // The switch went off with the recording.
    EXPECT_EQ(text("/Engine/Master/Record"), QStringLiteral("Off"));
    box->done(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root->messageBoxes().isEmpty());
}

// Last: it asks the program to end.
TEST_F(Application, ClosingTheWindowAsksTheProgramToQuit)
{
    auto* quit = qobject_cast<TwoStateTranslator*>(map()->getProperty("/Client/Quit")->translator());
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(quit->state());
    const QString state =
        qEnvironmentVariable("HOME") + QStringLiteral("/.local/share/Brixel/Zorvane/State/PellorEngineState.xml");
    QFile::remove(state);

    // The window stays until the program ends; the user's settings are written first.
    EXPECT_FALSE(gui()->close());
    EXPECT_TRUE(gui()->isVisible());
    // The skin has message boxes: the program asks first, and the user says yes.
    EXPECT_FALSE(quit->state());
    ASSERT_EQ(gui()->scriptRoot()->messageBoxes().size(), 1);
    auto* box = qobject_cast<DeclarativeMessageBox*>(gui()->scriptRoot()->messageBoxes().first());
    ASSERT_NE(box, nullptr);
    box->done(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(quit->state());
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return QFile::exists(state); }, kPatienceMs));
}

} // namespace ApplicationTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "tests/app/fixtures/TestSkin");
}
