// The main window over a state map and the test skin: where it first appears, the "/GUI"
// properties it starts with and their reactions, closing it, colour schemes, languages,
// loading the skin's QML and events handed over from other threads. ctest runs it
// offscreen and, where xvfb-run exists, once more in an X server with a 1440 x 878 screen.
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/SkinFolders.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/FreshHome.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace MainWindowTest_cpp {

// main() leaves two spare arguments the application object counts: a test turns them into
// "-skindir <folder>" and back, as Qt reads the arguments anew at every call.
char g_skinDirOption[16] = "-noskindir";
// main() puts the addresses of this buffer and the option's into the argument list, so a test
// changes the program's arguments by writing here, with no need to touch the list itself.
char g_skinDirPath[1024] = "";

// An empty folder puts the neutral "-noskindir" back, which is how the fixture's destructor undoes
// a test's choice.
void setSkinDirArgument(const QString& folder)
{
    // The longer literal takes 11 bytes with its terminator, within the buffer's 16.
    std::strcpy(g_skinDirOption, folder.isEmpty() ? "-noskindir" : "-skindir");
    // Copies at most 1023 bytes, so the buffer's last byte keeps the zero it started with and the
    // text stays terminated. strncpy also fills the rest with zeros, so a shorter path leaves
    // nothing of a longer one behind.
    std::strncpy(g_skinDirPath, folder.toLocal8Bit().constData(), sizeof(g_skinDirPath) - 1);
}

// ZORVANE_SOURCE_DIR has to be set by whoever runs the test: unset, it reads as empty and the path
// would start at the file system's root.
QString testSkin()
{
    return qEnvironmentVariable("ZORVANE_SOURCE_DIR") + QStringLiteral("/tests/app/fixtures/TestSkin");
}

// Each call makes a new object, but QSettings objects for the same organisation and application
// share their data within a process, so a value written through one is seen by the next without a
// sync.
QSettings programSettings()
{
    return QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane"));
}

/** Every change of one property, as its translator's text at the time. */
class ChangeRecorder : public Property::Observer
{
public:
    explicit ChangeRecorder(Property* property) { property->addObserver(this); }
    // One entry is added per notification, an empty text when the property has no translator, so
    // the size of texts is the number of changes seen.
    void stateChanged(Property* property) override
    {
        texts.push_back(property->translator() != nullptr ? property->translator()->string() : QString());
    }
    std::vector<QString> texts;
};

/** A user who never ran the program, a skins root whose "Default" is a copy of the test
    skin, and the window over a fresh map with the client's quit request and the engine's
    save trigger in it. */
class MainWindow : public ::testing::Test
{
protected:
    // Prepares settings, skin folder, environment and map but no window, so that a test can still
    // store settings or change skin files before it calls makeWindow().
    MainWindow()
    {
        // No geometry, scheme, skin or language stored by an earlier test may reach this one.
        programSettings().clear();
        // The default-constructed QSettings uses the names set on the application object, not
        // those programSettings() spells out, so the clear() above does not stand in for the
        // remove() in the destructor.
        QSettings().setValue(QStringLiteral("ApplicationPath"), m_appFolder.path());
        QDir(m_appFolder.path()).mkpath(QStringLiteral("translations"));
        // A copy, because tests write schemes into this folder and overwrite its main.qml; the
        // fixture in the source tree must stay as it is.
        apptest::copySkinFolder(testSkin(), skinFolder());
        qputenv("PELLOR_GUI_SKINS_DIRECTORY", m_skins.path().toUtf8());
        // Starts off, so that a later "on" can only come from a quit that was confirmed or from a
        // test's own toggle.
        map->registerProperty("/Client/Quit", TwoStateTranslator::createInitialState(false, false, "", ""), true);
        map->registerProperty("/Engine/SaveState", ActionTriggerTranslator::createInitialState(false, false, "", ""),
                              true);
        patchQml();
    }
    // The window goes first, while the map and the temporary folders still exist: members are
    // destroyed only after this body has run.
    ~MainWindow() override
    {
        // gui is null in tests that made no window or deleted it themselves; deleting null does
        // nothing.
        delete gui;
        // Objects that asked for deleteLater() go now, not during the next test, when this test's
        // map is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("PELLOR_GUI_SKINS_DIRECTORY");
        setSkinDirArgument(QString());
        QSettings().remove(QStringLiteral("ApplicationPath"));
    }

    // Call it once per test: a second call would overwrite gui, and the destructor would delete
    // only the later window.
    void makeWindow()
    {
        gui = new PellorGUI(nullptr, map.get(), nullptr, nullptr);
        gui->init();
    }

    QString skinFolder() const { return m_skins.path() + QStringLiteral("/Default"); }
    // The helpers below use the result unchecked, so the path must name a property that is
    // registered already; for most "/GUI" and "/Scheme" paths that means after makeWindow().
    Property* property(const char* path) const { return map->getProperty(path); }
    // The marker keeps a missing translator apart from an empty text, which several tests expect
    // once a request has been cleared.
    QString text(const char* path) const
    {
        Translator* translator = property(path)->translator();
        return translator != nullptr ? translator->string() : QStringLiteral("<no translator>");
    }
    // Gives null when the property's translator is of another type. setText(), toggle(), isOn()
    // and items() dereference it at once, so they need a path whose translator is of their type.
    template <typename T>
    T* translator(const char* path) const
    {
        return qobject_cast<T*>(property(path)->translator());
    }
    void setText(const char* path, const QString& value) { translator<StringTranslator>(path)->setString(value); }
    void toggle(const char* path, bool on) { translator<TwoStateTranslator>(path)->toggle(on); }
    bool isOn(const char* path) const { return translator<TwoStateTranslator>(path)->state(); }
    /** The skin has message boxes, so a quit is asked about first: answers yes once it shows. */
    void confirmQuit() { answerFirstBox(); }
    /** Ends the first message box with 1 (yes, close) once it shows. */
    void answerFirstBox()
    {
        // A failed assertion here leaves only this helper; the test that called it goes on with
        // its next line.
        ASSERT_TRUE(
            testsupport::processEventsUntil([this] { return !gui->scriptRoot()->messageBoxes().isEmpty(); }, 5000));
        auto* box = qobject_cast<DeclarativeMessageBox*>(gui->scriptRoot()->messageBoxes().first());
        ASSERT_NE(box, nullptr);
        // The code that opened the box gets 1 as its result, which the callers rely on both for
        // the quit question and for the restart notice.
        box->done(1);
        // Runs pending deleteLater() requests here, as the caller checks the outcome right away
        // without returning to an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList items(const char* path) const { return translator<StringListTranslator>(path)->getQStringList(); }

    // Declared first, so the home is in place before the other members and the constructor's body,
    // and it outlasts them all.
    controlstest::FreshHome m_home;
    QTemporaryDir m_appFolder;
    QTemporaryDir m_skins;
    // Must stay above the map, whose initializer takes this pointer.
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    // Owned by the fixture and deleted in its destructor; a test that deletes the window itself
    // has to set this to null.
    PellorGUI* gui = nullptr;
};

TEST_F(MainWindow, FirstStartCentresTheFixedSizeWindowOnItsScreen)
{
    makeWindow();
    EXPECT_EQ(gui->size(), QSize(815, 706));
    EXPECT_EQ(gui->minimumSize(), QSize(815, 706));
    EXPECT_EQ(gui->windowTitle(), QStringLiteral("Zorvane"));
    EXPECT_FALSE(gui->isMaximized());
    const QRect available = QApplication::desktop()->availableGeometry(gui);
    // The halves are cut to whole pixels, and the top edge is kept from rising above the available
    // area. On 1440 x 878 that gives (1440 - 815) / 2 = 312.5, so 312, and (878 - 706) / 2 = 86. A
    // screen 600 high would give -53 for the top, and the area's own top is used instead.
    EXPECT_EQ(
        gui->geometry().topLeft(),
        QPoint(int((available.width() - 815) * 0.5), std::max(available.top(), int((available.height() - 706) * 0.5))));
    // The X server run has the screen of the program's first start.
    if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
        // Without this, an X server started with another screen size would skip the exact check
        // below unnoticed.
        EXPECT_EQ(available, QRect(0, 0, 1440, 878));
    }
    if (available == QRect(0, 0, 1440, 878)) {
        EXPECT_EQ(gui->geometry().topLeft(), QPoint(312, 86));
    }
    EXPECT_EQ(gui->getCenteredRect(), QRect(gui->geometry().topLeft(), QSize(815, 706)));
}

TEST_F(MainWindow, StoredGeometryAndAMinimisedStateComeBackNormal)
{
    // Stored before makeWindow(), since the window takes up its geometry and state while it is
    // made.
    programSettings().setValue(QStringLiteral("Geometry"), QRect(40, 50, 815, 706));
    programSettings().setValue(QStringLiteral("WindowState"), int(Qt::WindowMinimized));
    makeWindow();
    EXPECT_EQ(gui->geometry(), QRect(40, 50, 815, 706));
    // The geometry is taken over as stored, but the minimised state is dropped, so the program
    // does not start out of sight.
    EXPECT_EQ(gui->windowState(), Qt::WindowNoState);
}

TEST_F(MainWindow, ASkinRestoresTheStoredSizeAndPlaceWithinTheScreen)
{
    makeWindow();
    // The limits a skin sets before it asks: a window that may grow and shrink.
    gui->setMinimumSize(320, 240);
    // The window starts with a minimum of 815 x 706; with that limit left in place the smaller
    // rectangles below could not be applied.
    gui->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect available = QApplication::desktop()->availableGeometry(gui);
    // Half the screen leaves room to move the window. The cases need it to be no smaller than the
    // 320 x 240 minimum, so the screen has to be at least about 640 x 480.
    const QSize half = available.size() / 2;
    struct Case
    {
        const char* what;
        // An invalid QVariant means that nothing is stored; the one holding a string is a value
        // that is no rectangle.
        QVariant stored;
        // What restoreStoredGeometry() is to return; with false the window must also stay where it
        // was.
        bool restored;
        QRect expected;
    };
    const QRect before = gui->geometry();
    // The size is fitted first, then the place. On a 1440 x 878 screen at (0, 0) half is 720 x
    // 439: stored at (1390, 838) it comes back at (720, 439), stored at (-500, -400) at (0, 0). A
    // stored 1740 x 1078 shrinks to the whole screen, and 100 x 80 grows to the minimum of 320 x
    // 240.
    const Case cases[] = {
        {"none stored", QVariant(), false, before},
        {"no rectangle", QVariant(QStringLiteral("wide")), false, before},
        {"on the screen", QRect(available.topLeft() + QPoint(20, 30), half), true,
         QRect(available.topLeft() + QPoint(20, 30), half)},
        {"past the right and bottom edges",
         QRect(available.topLeft() + QPoint(available.width() - 50, available.height() - 40), half), true,
         QRect(available.topLeft() + QPoint(available.width() - half.width(), available.height() - half.height()),
               half)},
        {"above and left of the screen", QRect(available.topLeft() - QPoint(500, 400), half), true,
         QRect(available.topLeft(), half)},
        {"larger than the screen", QRect(available.topLeft() - QPoint(100, 100), available.size() + QSize(300, 200)),
         true, available},
        {"smaller than the window may be", QRect(available.topLeft() + QPoint(10, 10), QSize(100, 80)), true,
         QRect(available.topLeft() + QPoint(10, 10), QSize(320, 240))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same place, which the cases that restore nothing expect to
        // find unchanged.
        gui->setGeometry(before);
        // The key has to be removed when nothing is to be stored, or the rectangle of an earlier
        // case would still be there.
        if (c.stored.isValid())
            programSettings().setValue(QStringLiteral("Geometry"), c.stored);
        else
            programSettings().remove(QStringLiteral("Geometry"));
        EXPECT_EQ(gui->restoreStoredGeometry(), c.restored);
        EXPECT_EQ(gui->geometry(), c.expected);
    }
}

TEST_F(MainWindow, GuiPropertiesStartWithTheirLabelsAndDefaults)
{
    makeWindow();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(text(QStringLiteral("/GUI/FxViewStates%1").arg(i).toUtf8().constData()), QStringLiteral("FX")) << i;
    // The default "FX" is the third entry, so the property does not simply start on the first one.
    EXPECT_EQ(items("/GUI/FxViewStates0"), QStringList({"1-2", "3-4", "FX", "VST", "UNITED"}));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(text(QStringLiteral("/GUI/FxRackViewStates%1").arg(i).toUtf8().constData()), QStringLiteral("A"));
    // Reversed on purpose: off reads "Yes".
    EXPECT_EQ(text("/GUI/LockZoom"), QStringLiteral("Yes"));
    toggle("/GUI/LockZoom", true);
    EXPECT_EQ(text("/GUI/LockZoom"), QStringLiteral("No"));
    EXPECT_EQ(text("/GUI/ShowDeckAssignment"), QStringLiteral("Yes"));
    EXPECT_EQ(text("/GUI/HideMixer"), QStringLiteral("Shown"));
    EXPECT_EQ(text("/GUI/SamplerScrollIndex"), QStringLiteral("0"));
    // The fixture registers no such property: the window adds it, outside its own "/GUI" node.
    EXPECT_EQ(text("/Engine/GuiPid"), QString::number(QCoreApplication::applicationPid()));
}

TEST_F(MainWindow, MaximizedBrowserAndWaveformsExcludeEachOther)
{
    makeWindow();
    struct Case
    {
        const char* switched;
        const char* other;
    };
    // Both directions are tried, as each switch needs its own reaction to turn the other one off.
    for (const Case& c : {Case {"/GUI/MaximizedBrowser", "/GUI/MaximizedWaveforms"},
                          Case {"/GUI/MaximizedWaveforms", "/GUI/MaximizedBrowser"}}) {
        // Off first, then the other on, so that the next line is a real change from off to on. The
        // first round ends with its other switch on, which is the switched one of the second
        // round.
        toggle(c.switched, false);
        toggle(c.other, true);
        toggle(c.switched, true);
        EXPECT_TRUE(isOn(c.switched)) << c.switched;
        EXPECT_FALSE(isOn(c.other)) << c.switched;
        // Switching off leaves the other one alone.
        toggle(c.other, true);
        toggle(c.switched, false);
        EXPECT_TRUE(isOn(c.other)) << c.switched;
    }
}

TEST_F(MainWindow, ChangesOfTheHigherChangeTypesAreIgnored)
{
    makeWindow();
    // The two values lie on either side of the limit: a change of type 4 still turns the waveforms
    // off, one of type 5 leaves them on.
    for (unsigned int changeType : {4u, 5u}) {
        toggle("/GUI/MaximizedBrowser", false);
        toggle("/GUI/MaximizedWaveforms", true);
        translator<TwoStateTranslator>("/GUI/MaximizedBrowser")->setValue(1.0f, 0, changeType);
        // The value itself is taken for both types; only the window's reaction depends on the
        // type.
        ASSERT_TRUE(isOn("/GUI/MaximizedBrowser")) << changeType;
        EXPECT_EQ(isOn("/GUI/MaximizedWaveforms"), changeType > 4) << changeType;
    }
}

TEST_F(MainWindow, ClosingTheWindowAsksToQuitAndSavesStateAndGeometryFirst)
{
    makeWindow();
    gui->show();
    // Attached after the window is made and shown, so saves during the start are not counted as
    // the close's.
    ChangeRecorder saves(property("/Engine/SaveState"));
    QCloseEvent close;
    QCoreApplication::sendEvent(gui, &close);
    // An event starts out accepted, so this shows that the window turned the close down itself and
    // left the ending to the quit request.
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(gui->isVisible());
    EXPECT_FALSE(isOn("/Client/Quit")) << "asked first";
    confirmQuit();
    EXPECT_TRUE(isOn("/Client/Quit"));
    ASSERT_FALSE(saves.texts.empty());
    EXPECT_EQ(programSettings().value(QStringLiteral("Geometry")).toRect(), gui->geometry());
    // The fallback -1 tells a missing key from a stored 0, which is Qt::WindowNoState.
    EXPECT_EQ(programSettings().value(QStringLiteral("WindowState"), -1).toInt(), 0);
}

TEST_F(MainWindow, AQuitRequestFromAnotherThreadIsHandledOnTheGuiThread)
{
    makeWindow();
    // The worker is joined before anything is checked, so the request is in the map while the GUI
    // thread has not yet processed an event.
    std::thread worker([this] { toggle("/Client/Quit", true); });
    worker.join();
    // Nothing was saved during the worker's call, so the reaction did not run on its thread. The
    // settings were cleared for this test, so the key can only come from this quit.
    EXPECT_FALSE(programSettings().contains(QStringLiteral("Geometry")));
    confirmQuit();
    EXPECT_TRUE(
        testsupport::processEventsUntil([] { return programSettings().contains(QStringLiteral("Geometry")); }, 5000));
}

TEST_F(MainWindow, ScriptedPropertiesLiveUnderTheScriptedNode)
{
    makeWindow();
    // The name is given without a path; the window puts it below "/GUI/Scripted/", and both that
    // node's list of children and the one above it gain an entry.
    gui->registerScriptedPropery(QStringLiteral("foo"), TwoStateTranslator::createInitialState(true, true, "", ""),
                                 true);
    ASSERT_TRUE(map->propertyExists("/GUI/Scripted/foo"));
    EXPECT_TRUE(isOn("/GUI/Scripted/foo"));
    EXPECT_TRUE(translator<ChildListTranslator>("/GUI/Scripted/children")->children().contains(QStringLiteral("foo")));
    EXPECT_TRUE(translator<ChildListTranslator>("/GUI/children")->children().contains(QStringLiteral("Scripted")));
}

TEST_F(MainWindow, TheLastUsedFolderIsResolvedAgainstTheWorkingFolder)
{
    makeWindow();
    // With no folder stored yet, the home folder is the answer.
    EXPECT_EQ(gui->getLastUsedFolder(), QDir::homePath());
    gui->setLastUsedFolder(QStringLiteral("Music"));
    EXPECT_EQ(gui->getLastUsedFolder(), QDir::current().absoluteFilePath(QStringLiteral("Music")));
    // The absolute path is what gets stored, so a later start from another working folder still
    // finds the same place.
    EXPECT_EQ(programSettings().value(QStringLiteral("DialogFolder")).toString(), gui->getLastUsedFolder());
}

TEST_F(MainWindow, ANewBackgroundColourRepaintsTheWindow)
{
    makeWindow();
    setText("/Scheme/Background", QStringLiteral("#336699"));
    EXPECT_EQ(gui->palette().color(QPalette::Active, QPalette::Window), QColor(0x33, 0x66, 0x99));
    // Qt picks the palette group by whether the window is active; with only one of them set, the
    // background would change with the focus.
    EXPECT_EQ(gui->palette().color(QPalette::Inactive, QPalette::Window), QColor(0x33, 0x66, 0x99));
}

// --- Schemes -----------------------------------------------------------------------------

TEST_F(MainWindow, TheDefaultSchemeIsLoadedAndListsItsColours)
{
    makeWindow();
    EXPECT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Default"));
    EXPECT_EQ(text("/Scheme/Valid"), QStringLiteral("#8CB56C"));
    const QStringList colours = items("/GUI/SchemeColorList");
    EXPECT_TRUE(colours.contains(QStringLiteral("/Scheme/Valid")));
    EXPECT_TRUE(colours.contains(QStringLiteral("/Scheme/Background")));
    // Not every property below "/Scheme" is a colour for the list; this font entry is left out.
    EXPECT_FALSE(colours.contains(QStringLiteral("/Scheme/Fonts/Song_mac")));
    // The base scheme can be neither deleted nor overwritten.
    EXPECT_FALSE(translator<TwoStateTranslator>("/GUI/DeleteScheme")->editable());
    EXPECT_FALSE(translator<TwoStateTranslator>("/GUI/ApplySchemeChange")->editable());
    toggle("/GUI/DeleteScheme", true);
    // The switch stays on because nobody acted on it. For a scheme that may be deleted the window
    // turns it off again, as the duplicating test below shows.
    EXPECT_TRUE(isOn("/GUI/DeleteScheme"));
    EXPECT_TRUE(QFile::exists(skinFolder() + QStringLiteral("/Schemes/Default.scheme")));
}

TEST_F(MainWindow, TheStoredSchemeIsSelectedAtTheNextStart)
{
    QFile night(skinFolder() + QStringLiteral("/Schemes/Night.scheme"));
    ASSERT_TRUE(night.open(QIODevice::WriteOnly));
    // One entry per line, key and value parted by a tab. The first key is a full path, the second
    // one is relative.
    night.write("/Scheme/Valid\t#010203\nBrowser/Text\t#040506\n");
    night.close();
    programSettings().setValue(QStringLiteral("Scheme"), QStringLiteral("Night"));
    makeWindow();
    EXPECT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Night"));
    EXPECT_EQ(programSettings().value(QStringLiteral("Scheme")).toString(), QStringLiteral("Night"));
    EXPECT_EQ(text("/Scheme/Valid"), QStringLiteral("#010203"));
    // A key relative to "/Scheme/" lands below it.
    EXPECT_EQ(text("/Scheme/Browser/Text"), QStringLiteral("#040506"));
    EXPECT_TRUE(translator<TwoStateTranslator>("/GUI/DeleteScheme")->editable());
    EXPECT_TRUE(translator<TwoStateTranslator>("/GUI/ApplySchemeChange")->editable());
}

TEST_F(MainWindow, DuplicatingASchemeWritesSelectsAndClearsTheRequest)
{
    makeWindow();
    // Changed only in the map and not applied to any file, so finding it in the copy proves that
    // the current colours are written, not the old scheme's file.
    setText("/Scheme/Valid", QStringLiteral("#112233"));
    setText("/GUI/DuplicateScheme", QStringLiteral("Copy"));
    QFile copy(skinFolder() + QStringLiteral("/Schemes/Copy.scheme"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(copy.readAll());
    EXPECT_TRUE(written.split(QLatin1Char('\n')).contains(QStringLiteral("/Scheme/Valid\t#112233")))
        << written.toStdString();
    EXPECT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Copy"));
    EXPECT_EQ(programSettings().value(QStringLiteral("Scheme")).toString(), QStringLiteral("Copy"));
    EXPECT_EQ(text("/GUI/DuplicateScheme"), QString());
    EXPECT_TRUE(translator<TwoStateTranslator>("/GUI/DeleteScheme")->editable());

    // Deleting it falls back to the base scheme.
    toggle("/GUI/DeleteScheme", true);
    // The window has handled the request and reset the switch, unlike for the base scheme.
    EXPECT_FALSE(isOn("/GUI/DeleteScheme"));
    EXPECT_FALSE(QFile::exists(copy.fileName()));
    EXPECT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Default"));
}

TEST_F(MainWindow, ANewSchemeStartsFromTheBaseScheme)
{
    makeWindow();
    // An ending typed with the name is dropped: the scheme is called "Night" and its file is not
    // "Night.scheme.scheme".
    setText("/GUI/DuplicateScheme", QStringLiteral("Night.scheme"));
    ASSERT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Night"));
    setText("/Scheme/Valid", QStringLiteral("#445566"));
    toggle("/GUI/ApplySchemeChange", true);
    setText("/GUI/NewScheme", QStringLiteral("Evening"));
    EXPECT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Evening"));
    // The base scheme's colour, not the #445566 on show a moment ago; duplicating would have kept
    // that one.
    EXPECT_EQ(text("/Scheme/Valid"), QStringLiteral("#8CB56C"));
    EXPECT_TRUE(QFile::exists(skinFolder() + QStringLiteral("/Schemes/Evening.scheme")));
    EXPECT_EQ(text("/GUI/NewScheme"), QString());
    EXPECT_EQ(text("/GUI/DuplicateScheme"), QString());
    // The applied change went to Night's file.
    QFile night(skinFolder() + QStringLiteral("/Schemes/Night.scheme"));
    ASSERT_TRUE(night.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(night.readAll()).contains(QStringLiteral("#445566")));
}

TEST_F(MainWindow, SchemeNamesThatLeaveTheSchemesFolderAreRefused)
{
    makeWindow();
    for (const char* request : {"/GUI/DuplicateScheme", "/GUI/NewScheme"}) {
        // A parent folder, a subfolder and the bare dots each point away from the folder. "a..b"
        // does not, but is refused as well, so two dots in a row are enough.
        for (const char* name : {"../Escaped", "Sub/Scheme", "..", "a..b"}) {
            // A new capture for every name, so the message for one cannot pass for the next.
            LogCapture log;
            setText(request, QString::fromLatin1(name));
            EXPECT_TRUE(log.contains(QStringLiteral("Refusing the scheme name"))) << request << name;
            EXPECT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Default")) << request << name;
            EXPECT_EQ(text(request), QString()) << request << name;
        }
    }
    // Where "../Escaped" leads when seen from the Schemes folder; the next line looks one folder
    // higher.
    EXPECT_FALSE(QFile::exists(m_skins.path() + QStringLiteral("/Default/Escaped.scheme")));
    EXPECT_FALSE(QFile::exists(m_skins.path() + QStringLiteral("/Escaped.scheme")));
    EXPECT_EQ(QDir(skinFolder() + QStringLiteral("/Schemes")).entryList(QDir::Files),
              QStringList(QStringLiteral("Default.scheme")));
}

TEST_F(MainWindow, AFailedSchemeSaveIsLoggedAndKeepsTheScheme)
{
    makeWindow();
    // Starting from a scheme other than "Default" shows that a failed save keeps the current one
    // and does not fall back to the base scheme.
    setText("/GUI/DuplicateScheme", QStringLiteral("Night"));
    ASSERT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Night"));
    // A folder where the file should go: no write can replace it.
    ASSERT_TRUE(QDir().mkpath(skinFolder() + QStringLiteral("/Schemes/Blocked.scheme")));
    for (const char* request : {"/GUI/DuplicateScheme", "/GUI/NewScheme"}) {
        LogCapture log;
        setText(request, QStringLiteral("Blocked"));
        EXPECT_TRUE(log.contains(QStringLiteral("could not be saved"))) << request;
        EXPECT_EQ(text("/GUI/SelectScheme"), QStringLiteral("Night")) << request;
        EXPECT_EQ(programSettings().value(QStringLiteral("Scheme")).toString(), QStringLiteral("Night")) << request;
    }
}

// --- Skins and languages ------------------------------------------------------------------

TEST_F(MainWindow, TheSkinDirOptionBeatsTheStoredSkin)
{
    QTemporaryDir other;
    apptest::copySkinFolder(testSkin(), other.path());
    programSettings().setValue(QStringLiteral("Skin"), QStringLiteral("Default"));
    // skinDir() is static and works out its answer on each call, so these tests need no window and
    // may change settings and arguments between calls.
    EXPECT_EQ(PellorGUI::skinDir().path(), QDir(skinFolder()).path());
    setSkinDirArgument(other.path());
    EXPECT_EQ(PellorGUI::skinDir().path(), QDir(other.path()).path());
    // A folder that does not exist is passed over.
    setSkinDirArgument(other.path() + QStringLiteral("/missing"));
    // The stored skin is next in line, so a wrong option does not end the program.
    EXPECT_EQ(PellorGUI::skinDir().path(), QDir(skinFolder()).path());
}

TEST_F(MainWindow, AStoredSkinThatIsGoneFallsBackToDefault)
{
    // An empty folder is enough here: a stored skin is taken when its folder exists, whatever is
    // in it.
    QDir(m_skins.path()).mkpath(QStringLiteral("Night"));
    programSettings().setValue(QStringLiteral("Skin"), QStringLiteral("Night"));
    EXPECT_EQ(PellorGUI::skinDir().path(), QDir(m_skins.path() + QStringLiteral("/Night")).path());
    programSettings().setValue(QStringLiteral("Skin"), QStringLiteral("Gone"));
    EXPECT_EQ(PellorGUI::skinDir().path(), QDir(skinFolder()).path());
}

TEST_F(MainWindow, NoDefaultSkinEndsTheProgram)
{
    QTemporaryDir empty;
    // A skin folder that is neither stored nor "Default" is not taken as a substitute, so the
    // search still fails.
    QDir(empty.path()).mkpath(QStringLiteral("Night"));
    qputenv("PELLOR_GUI_SKINS_DIRECTORY", empty.path().toUtf8());
    programSettings().setValue(QStringLiteral("Skin"), QStringLiteral("Gone"));
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In the threadsafe style the child process runs the test again from its start up to this
    // statement, so it builds its own fixture and folders; the parent only compares the child's
    // error output with the text.
    EXPECT_DEATH(PellorGUI::skinDir(), "The Application was not able to find any skins!!!");
}

/** A translation file that loads and translates nothing: just the file's magic number. */
void writeEmptyTranslation(const QString& path)
{
    static const unsigned char magic[] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95,
                                          0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
    QFile file(path);
    // On failure this leaves only the helper; the caller's probe then reports the file that does
    // not load. The file is closed on return, so its bytes are written before anyone reads them.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(magic), sizeof(magic));
}

TEST_F(MainWindow, LanguagesWithoutANameAreListedUnderTheLocalesLanguage)
{
    const QString folder = m_appFolder.path() + QStringLiteral("/translations/");
    writeEmptyTranslation(folder + QStringLiteral("Zorvane_2_0_fr_FR.qm"));
    {
        // Makes sure that Qt accepts the stub, so the "Could not load" expected below belongs to
        // the broken German file.
        QTranslator probe;
        ASSERT_TRUE(probe.load(folder + QStringLiteral("Zorvane_2_0_fr_FR.qm")));
    }
    QFile broken(folder + QStringLiteral("Zorvane_2_0_de_DE.qm"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a translation");
    broken.close();
    // The chosen language is the one whose file is broken: it is still listed and selected, and
    // the failure only reaches the log.
    programSettings().setValue(QStringLiteral("Language"), QStringLiteral("de_DE"));
    LogCapture log;
    makeWindow();
    EXPECT_TRUE(log.contains(QStringLiteral("Could not load")));
    // French stands first although de_DE comes before fr_FR by file name; index 0 below counts on
    // this order.
    EXPECT_EQ(items("/GUI/SelectLanguage"), QStringList({QStringLiteral("French"), QStringLiteral("German")}));
    EXPECT_EQ(text("/GUI/SelectLanguage"), QStringLiteral("German"));
    translator<StringListTranslator>("/GUI/SelectLanguage")->setCurrentIdx(0);
    // The choice waits for the restart notice to be closed.
    EXPECT_EQ(programSettings().value(QStringLiteral("Language")).toString(), QStringLiteral("de_DE"));
    answerFirstBox();
    // What is stored is the locale from the file's name, not the label shown in the list.
    EXPECT_EQ(programSettings().value(QStringLiteral("Language")).toString(), QStringLiteral("fr_FR"));
}

// --- Loading ------------------------------------------------------------------------------

TEST_F(MainWindow, LoadingShowsTheSkinAndASecondLoadOnlyRepaints)
{
    makeWindow();
    gui->loadPellorUI();
    ASSERT_NE(gui->view(), nullptr);
    EXPECT_EQ(gui->view()->status(), QQuickWidget::Ready);
    ASSERT_NE(gui->view()->rootObject(), nullptr);
    EXPECT_EQ(gui->view()->rootObject()->objectName(), QStringLiteral("testSkinRoot"));
    EXPECT_EQ(gui->currentQmlFile(), QDir::cleanPath(skinFolder() + QStringLiteral("/main.qml")));
    EXPECT_TRUE(gui->isVisible());

    PellorDeclarativeView* first = gui->view();
    // Opened after the first load, so the message found can only come from the second.
    LogCapture log;
    gui->loadPellorUI();
    EXPECT_EQ(gui->view(), first);
    EXPECT_TRUE(log.contains(QStringLiteral("File already loaded, just triggering an update")));
}

TEST_F(MainWindow, AReloadReplacesTheViewOnceItsQmlHasReturned)
{
    makeWindow();
    gui->loadPellorUI();
    // A QPointer turns null when its object is deleted, which lets the test see when the old view
    // really goes.
    QPointer<PellorDeclarativeView> first = gui->view();
    gui->reloadQML();
    // The old view may still be running the QML that asked for the change.
    EXPECT_EQ(gui->view(), nullptr);
    EXPECT_FALSE(first.isNull());
    // The new view is made from the event loop, so events have to be processed before there is
    // one.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return gui->view() != nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(gui->view()->status(), QQuickWidget::Ready);
    EXPECT_EQ(gui->view()->rootObject()->objectName(), QStringLiteral("testSkinRoot"));
}

TEST_F(MainWindow, QmlErrorsAreLoggedOneLineEach)
{
    QFile main(skinFolder() + QStringLiteral("/main.qml"));
    ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The unfinished expression is a syntax error, so the file fails to compile and the view
    // reports an error, where an unknown name alone would only be a warning at run time.
    main.write("import QtQuick 2.0\nItem {\n    width: undefinedThing +\n}\n");
    main.close();
    makeWindow();
    LogCapture log;
    gui->loadPellorUI();
    EXPECT_EQ(gui->view()->status(), QQuickWidget::Error);
    EXPECT_EQ(log.count(QStringLiteral("Error loading QML:")), 1);
    const int errors = gui->view()->errors().size();
    ASSERT_GE(errors, 1);
    // The headline and one line per error.
    EXPECT_EQ(log.count(QStringLiteral("void PellorGUI::_viewStatusChanged()")), errors + 1);
}

/** Counts the events it is sent, in order, by their tag. */
class TaggedEvent : public QEvent
{
public:
    TaggedEvent(int tag, std::atomic<int>* deleted)
        : QEvent(QEvent::User)
        , tag(tag)
        , m_deleted(deleted)
    {
    }
    // Counts deletions, so the test can tell that a delivered event was freed and that one left in
    // the queue was not leaked. The counter is atomic as events pass between threads, and it has
    // to outlive every event.
    ~TaggedEvent() override { m_deleted->fetch_add(1); }
    const int tag;

private:
    std::atomic<int>* m_deleted;
};

class Receiver : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // The cast holds because the test sends this receiver no QEvent::User event of another
        // class.
        tags.push_back(static_cast<TaggedEvent*>(event)->tag);
        return true;
    }
    std::vector<int> tags;
};

TEST_F(MainWindow, EventsPushedFromAWorkerArriveInOrderAtTheNextTick)
{
    makeWindow();
    Receiver receiver;
    std::atomic<int> deleted {0};
    std::thread worker([&] {
        for (int tag = 1; tag <= 3; ++tag)
            gui->pushDelayedEvent(&receiver, new TaggedEvent(tag, &deleted));
    });
    worker.join();
    // Pushing only queues: nothing is delivered on the worker's thread.
    EXPECT_TRUE(receiver.tags.empty());
    // Called directly in place of a timer's tick, so the events are delivered here, on the GUI
    // thread, before the next line.
    gui->idle();
    EXPECT_EQ(receiver.tags, std::vector<int>({1, 2, 3}));
    EXPECT_EQ(deleted.load(), 3);
    // Later pushes free the delivered nodes; an undelivered event goes with the window.
    std::thread again([&] { gui->pushDelayedEvent(&receiver, new TaggedEvent(4, &deleted)); });
    again.join();
    gui->idle();
    EXPECT_EQ(receiver.tags.back(), 4);
    gui->pushDelayedEvent(&receiver, new TaggedEvent(5, &deleted));
    delete gui;
    // Keeps the fixture's destructor from deleting the window a second time.
    gui = nullptr;
    // Events 1 to 4 were delivered and freed; the fifth was freed with the window and did not
    // reach the receiver, which still holds four tags.
    EXPECT_EQ(deleted.load(), 5);
    EXPECT_EQ(receiver.tags.size(), 4u);
}

} // namespace MainWindowTest_cpp

int main(int argc, char** argv)
{
    // A copy, since the array handed to main() has no room for two more entries.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(MainWindowTest_cpp::g_skinDirOption);
    arguments.push_back(MainWindowTest_cpp::g_skinDirPath);
    arguments.push_back(nullptr);
    // The closing null is not counted: with only the program's name given, the list has four
    // entries and the count is 3.
    int count = int(arguments.size()) - 1;
    // The application object keeps referring to the count and the array, so both are locals of
    // main() that last until the tests are over.
    return testsupport::runGuiTests(count, arguments.data(), testsupport::GuiApplication::Widgets);
}
