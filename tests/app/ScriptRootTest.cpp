// The skins' "Pellor" object as a skin meets it: the main window's script root published to a
// real QML engine over an assembled engine root, with the real translators behind every
// property. Wrappers, scripted properties, learn requests, the view grab, debug values, tool
// tips, texts and colours, files and the screenshot.
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/qml/PellorFontProperty.h"
#include "app/qml/QObjColorProperty.h"
#include "app/qml/QObjProperty.h"
#include "app/script/PellorScriptRoot.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/app/support/EngineRootRig.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPixmap>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace ScriptRootTest_cpp {

// Tests built on the fixture evaluate JavaScript against a context that holds the script root, or
// call the script root directly, and then check the effect in the state map, the captured log or a
// signal count. The rig with the map and the views is static, so a property that one test
// registers or changes stays that way for later tests, while window, log capture and engine are
// new for each test. Two tests stand outside the fixture and build a bare state map, because one
// needs a tree without a learner and the other a map that can go away before the script root does.
const char* const kShift = "/Engine/AssignmentLearner/LearnPathShift";
const char* const kOutput = "/Engine/AssignmentLearner/LearnPathOutput";
const char* const kPath = "/Engine/AssignmentLearner/LearnPath";
const char* const kContPath = "/Engine/AssignmentLearner/LearnPathOnlyContValue";
const char* const kOnOffPath = "/Engine/AssignmentLearner/LearnPathOnlyOnOffValue";
const char* const kButtonType = "/Engine/AssignmentLearner/LearnButtonType";
const char* const kCurrentId = "/Engine/AssignmentLearner/LearnActionCurrentId";
const char* const kCurrentView = "/Engine/Browser/CurrentView";

/** Counts the emissions of one of the script root's signals. */
template <typename Signal>
std::shared_ptr<int> countEmissions(PellorScriptRoot* root, Signal signal)
{
    // Caller and connection share the counter, so it stays valid whichever of them goes first. The
    // script root is also the context object, which ends the connection with it.
    auto count = std::make_shared<int>(0);
    QObject::connect(root, signal, root, [count] { ++*count; });
    return count;
}

/**
    The main window and its script root as "Pellor" in a QML engine, over one engine root for
    the whole program (assembling it takes seconds); each test gets a new window.
*/
class ScriptRootTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs before the first QML engine of this suite exists, since each test constructs its
        // engine later, in the fixture.
        patchQml();
        // Lives only for this function, so what assembling logs is over before a test's own
        // capture starts.
        LogCapture quiet;
        s_rig = new apptest::EngineRootRig;
        s_rig->assemble();
    }
    static void TearDownTestSuite()
    {
        // By now each test's window is destroyed. That matters because the windows were given
        // plain pointers to the rig's map and views.
        delete s_rig;
        s_rig = nullptr;
    }

    ScriptRootTest()
        : m_gui(std::make_unique<PellorGUI>(nullptr, s_rig->map.get(), nullptr, s_rig->views.get()))
    {
        // Setting a context property does not hand the object to the engine: the script root stays
        // with its window.
        m_engine.rootContext()->setContextProperty(QStringLiteral("Pellor"), root());
        // Drops what building the window logged, so that a test finds only messages its own calls
        // caused.
        m_log.clear();
    }

    PellorScriptRoot* root() const { return m_gui->scriptRoot(); }

    /** The value of a JavaScript expression in the skin's context; an error fails the test. */
    QVariant eval(const QString& expression)
    {
        // Each call is an expression of its own without a scope object, so names resolve through
        // the root context, and a test can reach the script root only by its published name.
        QQmlExpression script(m_engine.rootContext(), nullptr, expression);
        const QVariant value = script.evaluate();
        // An expectation, not an assertion: after a script error the caller goes on with an
        // invalid value, which reads as false, 0 or an empty string, so a second failure may
        // follow the real one.
        EXPECT_FALSE(script.hasError()) << qPrintable(expression) << ": " << qPrintable(script.error().toString());
        return value;
    }

    static QString text(const char* path) { return s_rig->text(path); }

    static apptest::EngineRootRig* s_rig;
    // Declared before the window, so it is already capturing while the window is built and still
    // is while the window is destroyed.
    LogCapture m_log;
    std::unique_ptr<PellorGUI> m_gui;
    // Declared last: goes before the window whose script root it publishes.
    QQmlEngine m_engine;
};

apptest::EngineRootRig* ScriptRootTest::s_rig = nullptr;

TEST_F(ScriptRootTest, SkinsReachThePropertyTreeThroughTheWrappers)
{
    EXPECT_EQ(eval(QStringLiteral("Pellor.getProperty('/Engine/Deck1/Deck/Play').translator.string")).toString(),
              QStringLiteral("Pause"));
    EXPECT_EQ(eval(QStringLiteral("Pellor.getProperty('/Engine/Deck1/Deck/Play').path")).toString(),
              QStringLiteral("/Engine/Deck1/Deck/Play"));
    // One wrapper per property and kind, whoever asks.
    EXPECT_TRUE(eval(QStringLiteral("Pellor.getProperty('/Engine/Deck1/Deck/Play') === "
                                    "Pellor.getProperty('/Engine/Deck1/Deck/Play')"))
                    .toBool());
    // Strict equality of two objects holds only if both calls returned the same one. Equal paths
    // in two separate wrappers would not pass.
    EXPECT_TRUE(eval(QStringLiteral("Pellor.getColorProperty('/Scheme/Test/Colour') === "
                                    "Pellor.getColorProperty('/Scheme/Test/Colour')"))
                    .toBool());
    EXPECT_EQ(root()->getFontProperty(QStringLiteral("/Scheme/Test/Font")),
              root()->getFontProperty(QStringLiteral("/Scheme/Test/Font")));
}

TEST_F(ScriptRootTest, EachWrapperKindTakesItsOwnPaths)
{
    // A relative path is no property for the value wrapper, but the colour wrapper takes the
    // text as it is.
    EXPECT_EQ(root()->getProperty(QStringLiteral("Engine/Deck1/Deck/Play")), nullptr);
    // The value and colour wrappers both refuse an empty path with null, while the font lookup
    // further down still returns a wrapper for one.
    EXPECT_EQ(root()->getProperty(QString()), nullptr);
    EXPECT_EQ(root()->getColorProperty(QString()), nullptr);
    QObjColorProperty* relative = root()->getColorProperty(QStringLiteral("Scheme/Relative"));
    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(relative->path(), QStringLiteral("Scheme/Relative"));

    // The platform lookup appends _mac to the path and shares its wrappers with the plain lookup:
    // asking for ToolTip here gives the very object that a plain request for ToolTip_mac gives.
    PellorFontProperty* platform = root()->getPlatformFontProperty(QStringLiteral("/Scheme/Fonts/ToolTip"));
    EXPECT_EQ(platform, root()->getFontProperty(QStringLiteral("/Scheme/Fonts/ToolTip_mac")));
    EXPECT_NE(platform, root()->getFontProperty(QStringLiteral("/Scheme/Fonts/ToolTip")));

    // Skins keep what they get; QML must not collect it.
    QObjProperty* play = root()->getProperty(QStringLiteral("/Engine/Deck1/Deck/Play"));
    EXPECT_EQ(QQmlEngine::objectOwnership(play), QQmlEngine::CppOwnership);
    // As a child of the script root the wrapper is deleted along with it, which the last test
    // checks.
    EXPECT_EQ(play->parent(), root());

    // An empty font path is reported, and looked up all the same.
    EXPECT_NE(root()->getFontProperty(QString()), nullptr);
    // The logged text contains the function's full signature, so renaming the method or changing
    // its parameters changes the message expected here.
    EXPECT_TRUE(
        m_log.contains(QStringLiteral("GUI: PellorFontProperty *PellorScriptRoot::getFontProperty(const QString &) "
                                      "Path is empty")));
}

TEST_F(ScriptRootTest, SkinsLogQuotedEvents)
{
    eval(QStringLiteral("Pellor.addToEventLog('MixerMode=' + 'External')"));
    // The quotes belong to the expected text: the script passes the joined string without them,
    // and logging adds them.
    EXPECT_TRUE(m_log.contains(QStringLiteral("\"MixerMode=External\"")));
}

TEST_F(ScriptRootTest, ScriptedPropertiesLiveUnderTheWindowsScriptedNode)
{
    // The script gives a bare name, a persistence flag and a state type. The name is placed below
    // /GUI/Scripted/, and the 7 is read back from the new property's state.
    EXPECT_TRUE(eval(QStringLiteral("Pellor.createProperty('foo', false, 7)")).toBool());
    ASSERT_TRUE(s_rig->map->propertyExists("/GUI/Scripted/foo"));
    EXPECT_EQ(s_rig->property("/GUI/Scripted/foo")->state().type(), 7);
    // Components run their set-up again (a dialog opened twice): the same name is no error.
    EXPECT_TRUE(eval(QStringLiteral("Pellor.createProperty('foo', false, 7)")).toBool());

    // Only persistent ones are listed for the saved engine state.
    EXPECT_TRUE(eval(QStringLiteral("Pellor.createProperty('kept', true, 4)")).toBool());
    const QStringList listed = s_rig->translator<ChildListTranslator>("/GUI/Scripted/children")->children();
    EXPECT_TRUE(listed.contains(QStringLiteral("kept")));
    EXPECT_FALSE(listed.contains(QStringLiteral("foo")));
    // Covers the repeated creation of foo as well: it must not only answer true but also leave no
    // refusal in the log.
    EXPECT_TRUE(m_log.messages().filter(QStringLiteral("could not be created")).isEmpty());
}

TEST_F(ScriptRootTest, RefusedScriptedPropertiesAreLoggedAndAnswerFalse)
{
    // A script call, part of the message it must log, and the full path that must not exist
    // afterwards.
    struct Case
    {
        const char* call;
        const char* message;
        const char* notRegistered;
    };
    // Registered under the bare name, without the scripted prefix. The refusal therefore comes
    // from a clash with the name as the script wrote it, unlike foo in the test before, which
    // exists only under its full path and may be created again.
    s_rig->map->registerProperty("taken", StringTranslator::createInitialState("x", false), true);
    const Case cases[] = {
        {"Pellor.createProperty('/GUI/Scripted/foo2', false, 7)",
         "The path /GUI/Scripted/foo2 could not be created, all properties have to start with /GUI/Scripted/!",
         "/GUI/Scripted//GUI/Scripted/foo2"},
        {"Pellor.createProperty('odd', false, 9999)", "Couldn't create state of type 9999 for path odd",
         "/GUI/Scripted/odd"},
        {"Pellor.createProperty('taken', false, 7)", "The path taken could not be created because it already exists",
         "/GUI/Scripted/taken"},
    };
    for (const Case& c : cases) {
        // Without this, a message left by an earlier case could satisfy the check for this one.
        m_log.clear();
        EXPECT_FALSE(eval(QString::fromLatin1(c.call)).toBool()) << c.call;
        EXPECT_TRUE(m_log.contains(QString::fromLatin1(c.message))) << c.call << "\n"
                                                                    << qPrintable(m_log.messages().join('\n'));
        EXPECT_FALSE(s_rig->map->propertyExists(c.notRegistered)) << c.call;
    }
}

TEST_F(ScriptRootTest, LearnRequestsGoToTheLearnersPropertiesOneAtATime)
{
    // The fourth argument of learn, and the property that must receive the path for it.
    struct Case
    {
        int allowedTypes;
        const char* target;
    };
    // 1 and 2 each have a path property of their own, while 0 and 3 both use the general one.
    const Case cases[] = {{0, kPath}, {1, kContPath}, {2, kOnOffPath}, {3, kPath}};
    // Ids count from one because the window, and with it the script root, is new for this test.
    int expectedId = 0;
    for (const Case& c : cases) {
        const QString path = QStringLiteral("/Engine/Deck1/Deck/Cue%1").arg(c.allowedTypes);
        // The first arg fills %1 with the path, the second fills every %2. For 2 the script reads
        // learn('/Engine/Deck1/Deck/Cue2', '/Shift2', '/Out2', 2, 3).
        const int id =
            eval(QStringLiteral("Pellor.learn('%1', '/Shift%2', '/Out%2', %2, 3)").arg(path).arg(c.allowedTypes))
                .toInt();
        // The refused request further down answers -1 and uses up no id, so the next case still
        // gets the next number.
        EXPECT_EQ(id, ++expectedId) << c.allowedTypes;
        EXPECT_EQ(text(c.target), path) << c.allowedTypes;
        EXPECT_EQ(text(kShift), QStringLiteral("/Shift%1").arg(c.allowedTypes));
        EXPECT_EQ(text(kOutput), QStringLiteral("/Out%1").arg(c.allowedTypes));
        EXPECT_EQ(text(kButtonType), QStringLiteral("IncDecViaShift"));
        EXPECT_EQ(s_rig->translator<IntegerTranslator>(kCurrentId)->value(), id);

        // A second request while one is under way changes nothing.
        EXPECT_EQ(root()->learn(QStringLiteral("/Other"), QStringLiteral("/OtherShift"), QString(), 0, 1), -1);
        EXPECT_EQ(text(c.target), path);
        EXPECT_EQ(text(kShift), QStringLiteral("/Shift%1").arg(c.allowedTypes));
        EXPECT_EQ(text(kButtonType), QStringLiteral("IncDecViaShift"));
        EXPECT_EQ(s_rig->translator<IntegerTranslator>(kCurrentId)->value(), id);

        // Needed for the next round too: while a request is under way, learn refuses another.
        eval(QStringLiteral("Pellor.stopLearning()"));
        EXPECT_EQ(text(kShift), QString());
        EXPECT_EQ(text(kOutput), QString());
        EXPECT_EQ(text(kPath), QString());
    }
}

TEST(ScriptRootWithoutLearner, StoppingClearsTheGeneralPathShiftAndOutputOnly)
{
    // No learner here, which would clear every path itself when learning ends.
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    // All five must exist before learn is called, so that its writes and the clearing can be read
    // back.
    for (const char* path : {kShift, kOutput, kPath, kContPath, kOnOffPath})
        map->registerProperty(path, StringTranslator::createInitialState("", false), true);
    PellorScriptRoot root(map.get(), nullptr, nullptr);
    auto text = [&](const char* path) { return map->getProperty(path)->translator()->string(); };

    EXPECT_EQ(root.learn(QStringLiteral("/Cont"), QStringLiteral("/S"), QStringLiteral("/O"), 1, 0), 1);
    root.stopLearning();
    EXPECT_EQ(root.learn(QStringLiteral("/OnOff"), QStringLiteral("/S"), QStringLiteral("/O"), 2, 0), 2);
    root.stopLearning();
    EXPECT_EQ(root.learn(QStringLiteral("/Any"), QStringLiteral("/S"), QStringLiteral("/O"), 0, 0), 3);
    // Shows that the general path was really written. Otherwise the check for an empty text below
    // would pass without any clearing.
    EXPECT_EQ(text(kPath), QStringLiteral("/Any"));
    root.stopLearning();
    for (const char* path : {kShift, kOutput, kPath})
        EXPECT_EQ(text(path), QString()) << path;
    // Both keep the text of their own request through every later stop: /Cont survives three calls
    // of stopLearning, /OnOff two.
    EXPECT_EQ(text(kContPath), QStringLiteral("/Cont"));
    EXPECT_EQ(text(kOnOffPath), QStringLiteral("/OnOff"));
}

TEST_F(ScriptRootTest, TheViewGrabSelectsTheFirstViewAndRestoresTheSavedOne)
{
    auto* views = s_rig->translator<StringListTranslator>(kCurrentView);
    ASSERT_NE(views, nullptr);
    // The test selects index 2, so the list needs at least three entries.
    ASSERT_GE(views->getQStringList().size(), 3);

    // Without a grab, release selects the first view.
    views->setCurrentIdx(2);
    root()->releaseCurrentView();
    EXPECT_EQ(views->currentIdx(), 0);

    views->setCurrentIdx(2);
    eval(QStringLiteral("Pellor.grabCurrentView()"));
    EXPECT_EQ(views->currentIdx(), 0);
    // A second grab saves what the first selected.
    root()->grabCurrentView();
    // The first grab saved 2 and selected 0, the second replaced the saved 2 with 0. Release
    // therefore gives 0, and the 2 is lost.
    root()->releaseCurrentView();
    EXPECT_EQ(views->currentIdx(), 0);

    // The grab saves 1 and selects 0. Choosing 2 during the grab does not touch the saved value,
    // so release returns to 1.
    views->setCurrentIdx(1);
    root()->grabCurrentView();
    views->setCurrentIdx(2);
    eval(QStringLiteral("Pellor.releaseCurrentView()"));
    EXPECT_EQ(views->currentIdx(), 1);
    // The saved view is spent.
    root()->releaseCurrentView();
    EXPECT_EQ(views->currentIdx(), 0);
}

TEST_F(ScriptRootTest, DebugValuesToolTipAndReadyFlagSignalAsSkinsBindToThem)
{
    EXPECT_EQ(eval(QStringLiteral("Pellor.debugValue('x')")).toString(), QStringLiteral("not set"));
    const auto debug = countEmissions(root(), &PellorScriptRoot::debugValueChanged);
    root()->setDebugValue(QStringLiteral("RenderTime"), QStringLiteral("0.016"));
    root()->setDebugValue(QStringLiteral("RenderTime"), QStringLiteral("0.016"));
    // Storing an equal debug value signals again, unlike the tool tip below, which signals only on
    // a change.
    EXPECT_EQ(*debug, 2);
    EXPECT_EQ(eval(QStringLiteral("Pellor.debugValue('RenderTime')")).toString(), QStringLiteral("0.016"));

    const auto tip = countEmissions(root(), &PellorScriptRoot::toolTipChanged);
    eval(QStringLiteral("Pellor.toolTip = 'Sync'"));
    eval(QStringLiteral("Pellor.toolTip = 'Sync'"));
    EXPECT_EQ(*tip, 1);
    EXPECT_EQ(eval(QStringLiteral("Pellor.toolTip")).toString(), QStringLiteral("Sync"));
    root()->setToolTipPos(QPoint(3, 4));
    root()->setToolTipPos(QPoint(3, 4));
    // Text and position share one signal: one emission for the text, one for the first new
    // position, none for the same position again.
    EXPECT_EQ(*tip, 2);
    // The tip follows the mouse, whatever was stored.
    EXPECT_EQ(root()->getToolTipPos(), m_gui->mapFromGlobal(QCursor::pos()));

    const auto ready = countEmissions(root(), &PellorScriptRoot::pellorReadyChanged);
    EXPECT_FALSE(eval(QStringLiteral("Pellor.pellorReady")).toBool());
    root()->setPellorBrowserReady();
    root()->setPellorBrowserReady();
    EXPECT_EQ(*ready, 1);
    EXPECT_TRUE(eval(QStringLiteral("Pellor.pellorReady")).toBool());
}

TEST_F(ScriptRootTest, TextsColoursAndWaveformStoresForSkins)
{
    const QFont font;
    const QString spaced = QStringLiteral("Deck  A");
    // A text that fits comes back untouched, double space included, so white space is removed only
    // when room is short.
    EXPECT_EQ(root()->abbreviate(spaced, 10000, font), spaced);
    // Shortened step by step (white space, words joined, last vowels first) until it fits...
    const QString title = QStringLiteral("Master  Tempo Control");
    // Measured from the expected result in the same font, so the test does not depend on which
    // font the machine has. Joining the words gives MasterTempoControl, and dropping four vowels
    // from the end, both of Control and then both of Tempo, gives MasterTmpCntrl, the first step
    // that fits.
    const int room = QFontMetrics(font).tightBoundingRect(QStringLiteral("MasterTmpCntrl")).width();
    EXPECT_EQ(root()->abbreviate(title, room, font), QStringLiteral("MasterTmpCntrl"));
    // ...or until the vowels are gone and one middle letter went too: no room never loops.
    EXPECT_EQ(root()->abbreviate(title, -1, font), QStringLiteral("MstrTmCntrl"));

    // White is darkened, the other two are lightened, and the factor 1.2 becomes 120 per cent.
    EXPECT_EQ(root()->hoverColor(Qt::white, 1.2f), QColor(Qt::white).darker(120));
    EXPECT_EQ(root()->hoverColor(Qt::black, 1.2f), QColor(Qt::black).lighter(120));
    // The case where lightening shows: the red value of 200 becomes 240, whereas black has no
    // brightness to scale and stays black.
    EXPECT_EQ(root()->hoverColor(QColor(200, 0, 0), 1.2f), QColor(200, 0, 0).lighter(120));

    EXPECT_EQ(root()->waveformViewControl(), s_rig->views.get());
    EXPECT_EQ(root()->getSampler(1), s_rig->views->getSampler(1));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.[0-9a-f]+$"))
                    .match(eval(QStringLiteral("Pellor.version()")).toString())
                    .hasMatch());
}

TEST_F(ScriptRootTest, FilesAreReadAsUtf8)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Both special characters take several bytes in UTF-8, so reading the file in a single-byte
    // encoding would give a different text.
    file.write(QStringLiteral("Tempo \u00e9 \u266b").toUtf8());
    // Writes out the buffered bytes before the script reads the file.
    file.close();
    EXPECT_EQ(eval(QStringLiteral("Pellor.getTextFromFile('%1')").arg(QUrl::fromLocalFile(path).toString())).toString(),
              QStringLiteral("Tempo \u00e9 \u266b"));
    // The script passes a file URL, but the answer for a missing file names the plain local path.
    const QString missing = folder.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(
        eval(QStringLiteral("Pellor.getTextFromFile('%1')").arg(QUrl::fromLocalFile(missing).toString())).toString(),
        QStringLiteral("Couldn't find ") + missing);

    QPixmap shot;
    // Called by name through the meta-object, the way QML reaches it, so the test also fails if
    // the method is no longer invokable.
    ASSERT_TRUE(QMetaObject::invokeMethod(root(), "getScreenShot", Q_RETURN_ARG(QPixmap, shot)));
    if (shot.isNull())
        GTEST_SKIP() << "this platform plug-in grabs no screen";
    const QString saved = s_rig->home.userFolder() + QStringLiteral("/screenshot.png");
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(QPixmap(saved).size(), shot.size());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("C://screenshot.png")));
}

TEST(ScriptRootWithoutMap, CallsThatNeedTheTreeAnswerNothingOnceTheMapIsGone)
{
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    // No waveform registry: it would keep the map alive.
    auto owner = std::make_unique<PellorScriptRoot>(map.get(), nullptr, nullptr);
    PellorScriptRoot& root = *owner;
    // A guarded pointer turns null when its object is deleted, which lets the end of the test see
    // whether the wrapper is still alive. It has to be fetched before the map goes, since later
    // requests give null.
    const QPointer<QObjProperty> earlier = root.getProperty(QStringLiteral("/Engine/Master/Volume"));
    ASSERT_TRUE(earlier);
    // Releases the last reference. The script root does not keep the map alive, as the next check
    // confirms, and from here on it must cope without one.
    map.reset();
    ASSERT_EQ(root.stateMap(), nullptr);

    LogCapture log;
    EXPECT_EQ(root.getProperty(QStringLiteral("/Engine/Master/Volume")), nullptr);
    EXPECT_EQ(root.getColorProperty(QStringLiteral("/Scheme/Background")), nullptr);
    EXPECT_EQ(root.getFontProperty(QStringLiteral("/Scheme/Fonts/Label")), nullptr);
    EXPECT_EQ(root.getPlatformFontProperty(QStringLiteral("/Scheme/Fonts/Label")), nullptr);
    EXPECT_TRUE(log.contains(
        QStringLiteral("GUI: PellorFontProperty *PellorScriptRoot::getFontProperty(const QString &) No StateMap")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "GUI: PellorFontProperty *PellorScriptRoot::getPlatformFontProperty(const QString &) No StateMap")));
    EXPECT_FALSE(root.createProperty(QStringLiteral("late"), false, 7));
    // Learn requests still count; with no learner there is nothing to write.
    EXPECT_EQ(root.learn(QStringLiteral("/a"), QString(), QString(), 0, 0), 1);

    // What QML was given lives as long as the script root, and no longer.
    EXPECT_TRUE(earlier);
    // Deletes the script root and with it the wrapper, which had outlived the map. The reference
    // named root must not be used after this.
    owner.reset();
    EXPECT_FALSE(earlier);
}

} // namespace ScriptRootTest_cpp

// The window is a widget, and font metrics and pixmaps need a running GUI application, so the
// tests run inside a widgets application.
int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
