// The program's own skin, resources/Skins/Default, in the whole program in one process: every
// control it draws must reach a property the engine registers, of a kind the control can
// drive; the mouse works the controls as a DJ expects; its message box answers with the
// roles the system's button sets carry; its scheme names the built-in scheme's keys; and the
// content container carries the skin as it is in the sources. Any QML warning fails.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "app/vfs/zemVfsFile.h"
#include "app/vfs/zemVfsFileProxy.h"
#include "app/view/PellorDeclarativeView.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "platform/coregraphics/PointerBackEnd.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "tests/app/support/InProcessProgram.h"

#include <juce_events/juce_events.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QMap>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace DefaultSkinTest_cpp {

// ZORVANE_SOURCE_DIR has to be set in the environment: the message box test and the file tests
// build their paths from it, while the whole program's tests do not call this.
QString skinFolder()
{
    return qEnvironmentVariable("ZORVANE_SOURCE_DIR") + QStringLiteral("/resources/Skins/Default");
}

// ---------------------------------------------------------------------------------------
// Mouse

void send(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // A mouse event carries its position three times: in the widget, in its window and on the
    // screen. The last two are rounded to whole pixels here; the first keeps its fraction.
    const QPointF inWindow = widget->mapTo(widget->window(), at.toPoint());
    QMouseEvent event(type, at, inWindow, widget->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
    // sendEvent delivers at once, but work the handlers post is still queued. Running it here lets
    // callers read the outcome as soon as send returns.
    QCoreApplication::processEvents();
}

// The same for a window that is no widget, such as the QQuickView of the message box test. Its own
// coordinates are the window's coordinates, so one point serves for both.
void send(QWindow* window, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, at, window->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    QCoreApplication::processEvents();
}

// Works for widgets and windows alike, since the type of target picks the send overload. The move
// comes first so that the control is hovered before it is pressed. The release names the button
// but passes no buttons as held, because Qt reports the state after the event.
template <typename Target>
void click(Target* target, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    send(target, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    send(target, QEvent::MouseButtonPress, at, button, button);
    send(target, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

QPointF centreOf(QQuickItem* item)
{
    // Scene coordinates are those of the view showing the item, with the scale of its parents
    // worked in, so the result can be passed to send as the position in that view.
    return item->mapToScene(QPointF(item->width() / 2.0, item->height() / 2.0));
}

/** A Qt property of a translator, whose own property() names its tree property. */
QVariant valueOf(QObject* object, const char* name)
{
    // The parameter's type makes this call QObject::property even for a Translator, whose own
    // property() would otherwise hide it. A name the object lacks gives an invalid QVariant.
    return object->property(name);
}

/** Every item below item, depth first. */
void collect(QQuickItem* item, std::vector<QQuickItem*>& out)
{
    // The item itself goes into the list before its children, and out is added to, not cleared.
    out.push_back(item);
    // childItems gives the visual children, so items made by a Repeater are reached too.
    for (QQuickItem* child : item->childItems())
        collect(child, out);
}

/** The item called name at or below item. Items a Repeater makes are no QObject children
    of anything, so the visual tree is searched rather than the object tree. */
// ---------------------------------------------------------------------------------------
// The program

/** The whole program, built once for the process as the program builds it. */
class DefaultSkin : public ::testing::Test
{
protected:
    // The tests of this fixture share one running program, so what one of them changes is still
    // changed for the next. A test must therefore read its starting values, or put back what it
    // set.
    static void SetUpTestSuite()
    {
        s_app = new PellorApp;
        s_app->initialize();
        // Objects given to deleteLater during initialize would linger, since processEvents does
        // not deliver deferred deletes when no event loop is running. They are flushed by name
        // before the first test looks at the program.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void TearDown() override
    {
        // Runs after each test of the fixture, so a QML warning fails a test whose own
        // expectations all held. The message box test is outside the fixture and makes this check
        // itself.
        const QStringList warnings = apptest::QmlWarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }

    // These helpers go through s_app on each call, so they can be used only between SetUpTestSuite
    // and TearDownTestSuite.
    static PellorDeclarativeView* view() { return s_app->gui()->view(); }
    static QQuickItem* root() { return view()->rootObject(); }
    static StateMap* map() { return s_app->host()->stateMap().get(); }
    static QQuickItem* item(const char* name) { return apptest::findItem(root(), QLatin1String(name)); }
    static Translator* translator(const QString& path)
    {
        // A path nobody registered and a property without a translator both give null, so callers
        // assert on the result before using it.
        Property* property = map()->getProperty(path.toUtf8().constData());
        return property != nullptr ? property->translator() : nullptr;
    }
    /** The translator the control named name is bound to. */
    static Translator* boundTo(const char* name)
    {
        // The control's path is read at the time of the call. For a control that can be moved to
        // another property, such as those of an effect row, the answer follows the path it has
        // now.
        QQuickItem* control = item(name);
        return control != nullptr ? translator(control->property("path").toString()) : nullptr;
    }
    static QString toolTip() { return s_app->gui()->scriptRoot()->getToolTip(); }

    static PellorApp* s_app;
};

PellorApp* DefaultSkin::s_app = nullptr;

TEST_F(DefaultSkin, LoadsAsTheProgramsRootView)
{
    ASSERT_NE(view(), nullptr);
    // Ready means the document was loaded and its root object made. The object name below then
    // tells that this root is the skin's and not some other document's.
    EXPECT_EQ(view()->status(), QQuickWidget::Ready);
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(root()->objectName(), QStringLiteral("zorvaneMain"));
}

TEST_F(DefaultSkin, GrowsTheFixedFirstWindowToItsDesignSizeAndLetsItResize)
{
    PellorGUI* window = s_app->gui();
    EXPECT_EQ(window->size(), QSize(1280, 800));
    // A window of fixed size has its minimum and maximum equal to its size. Strict bounds on both
    // sides, in both directions, show that the limits were lifted and not merely moved to 1280 by
    // 800.
    EXPECT_LT(window->minimumWidth(), 1280);
    EXPECT_LT(window->minimumHeight(), 800);
    EXPECT_GT(window->maximumWidth(), 1280);
    EXPECT_GT(window->maximumHeight(), 800);
    // At its design size the skin draws unscaled, so a drag moves a control by what it says.
    EXPECT_DOUBLE_EQ(root()->property("fit").toDouble(), 1.0);
}

/** What a control needs of its property's translator to do its work. */
const char* neededProperty(QQuickItem* control)
{
    // Knobs and faders are told by having a travel property at all, whatever their mode says, so
    // this is asked first. indexOfProperty gives -1 for a missing name, and 0 is a valid index.
    if (control->metaObject()->indexOfProperty("travel") >= 0)
        return "value"; // knobs and faders
    const QString mode = control->property("mode").toString();
    if (mode == QLatin1String("toggle") || mode == QLatin1String("hold"))
        return "state";
    if (mode == QLatin1String("cycle"))
        return "index";
    // Controls with another mode, or with none, make no demand here; the caller then checks only
    // that their path is registered.
    return nullptr;
}

TEST_F(DefaultSkin, EveryControlDrivesARegisteredPropertyOfItsKind)
{
    std::vector<QQuickItem*> items;
    collect(root(), items);
    QStringList bound;
    for (QQuickItem* control : items) {
        // Having a path property is what marks an item as a control. The rest of the scene, such
        // as plain texts and rectangles, is passed over.
        const int pathIndex = control->metaObject()->indexOfProperty("path");
        if (pathIndex < 0)
            continue;
        const QString path = control->property("path").toString();
        const QString litPath = control->property("litPath").toString();
        const QString name = control->objectName().isEmpty() ? QStringLiteral("<unnamed>") : control->objectName();
        // A control with neither path set is bound to nothing at the moment, so there is nothing
        // to check. It is also left out of bound, and would be missed below if it were one of the
        // required names.
        if (path.isEmpty() && litPath.isEmpty())
            continue;
        bound << name;
        if (!path.isEmpty()) {
            Translator* driven = translator(path);
            ASSERT_NE(driven, nullptr) << name.toStdString() << " is bound to " << path.toStdString()
                                       << ", which nothing registers";
            // A cycle control on a translator that has only a state fails here, although its path
            // is registered. The property must also be writable, because one that can only be read
            // would show a value but ignore the mouse.
            if (const char* needed = neededProperty(control)) {
                const int index = driven->metaObject()->indexOfProperty(needed);
                ASSERT_GE(index, 0) << name.toStdString() << ": " << path.toStdString() << " has no " << needed;
                EXPECT_TRUE(driven->metaObject()->property(index).isWritable())
                    << name.toStdString() << ": " << path.toStdString() << " cannot be set through " << needed;
            }
        }
        // A light only shows a state, so unlike the driven property this one need not be writable.
        if (!litPath.isEmpty()) {
            Translator* lit = translator(litPath);
            ASSERT_NE(lit, nullptr) << name.toStdString() << " lights by " << litPath.toStdString()
                                    << ", which nothing registers";
            EXPECT_GE(lit->metaObject()->indexOfProperty("state"), 0) << litPath.toStdString();
        }
    }
    // The walk reached the controls a DJ needs on every deck and channel.
    for (int n = 1; n <= 4; ++n) {
        // Without this list the test would pass on a skin where no control was bound. Nine
        // patterns for four numbers make 36 names; with n at 3 the first one is deck3.play.
        for (const char* control : {"deck%1.play", "deck%1.cue", "deck%1.sync", "deck%1.pitch", "deck%1.quickcue5",
                                    "deck%1.loopIn", "mixer.channel%1.fader", "mixer.channel%1.low", "fx%1.effect"})
            EXPECT_TRUE(bound.contains(QString::fromLatin1(control).arg(n)))
                << QString::fromLatin1(control).arg(n).toStdString();
    }
    for (const char* control : {"mixer.crossfader", "mixer.record", "mixer.masterVolume", "mixer.cueVolume"})
        EXPECT_TRUE(bound.contains(QLatin1String(control))) << control;
}

// --- The mouse ------------------------------------------------------------------------------

struct Gesture
{
    // The object name of the control. It is looked up when the gesture's turn comes, and the item
    // found is handed to act.
    const char* control;
    std::function<void(QQuickItem*)> act;
    /** What the bound translator's property reads before and after. */
    const char* read;
    // Worked out from the value before the gesture, so an entry can ask for a fixed value or for a
    // change. The type of the result matters as well: a bool is compared exactly, anything else as
    // a number with a tolerance.
    std::function<QVariant(const QVariant& before)> expected;
};

/** The view that shows control. */
QQuickWidget* viewOf(QQuickItem* control)
{
    // The program may show several Quick widgets, and a control's scene coordinates mean something
    // only in its own. isAncestorOf is false for the item itself, so a view's root item is not
    // found this way.
    for (QWidget* candidate : QApplication::allWidgets()) {
        auto* view = qobject_cast<QQuickWidget*>(candidate);
        if (view != nullptr && view->rootObject() != nullptr && view->rootObject()->isAncestorOf(control))
            return view;
    }
    return nullptr;
}

/**
    A vertical drag from the control's dial by a share of its whole range (up is more). The
    control holds the pointer while it is dragged and reads the mouse's own motion, so the
    mouse moves the test's pointer; the window hears of each motion where the pointer is held.
*/
std::function<void(QQuickItem*)> dragUpBy(double share)
{
    // share is captured by value because the function runs long after dragUpBy has returned. A
    // failing ASSERT in here leaves only this function, not the test that called it.
    return [share](QQuickItem* control) {
        QWidget* target = viewOf(control);
        ASSERT_NE(target, nullptr);
        // travel is the drag length for the whole range, in the control's own units, so share
        // times travel is the distance to go.
        const double travel = control->property("travel").toDouble();
        // Half the shorter side down from the top, not half the height, so that a dial with a
        // caption below it is hit in its middle. At 60 wide and 80 high the press lands at y 30,
        // not 40.
        const QPointF from(control->width() / 2.0, std::min(control->width(), control->height()) / 2.0);
        const QPointF at = control->mapToScene(from);
        // The pointer starts where the press will land. It is declared before usePointer, so it is
        // destroyed after it and outlives its use as the back end.
        zem::coregraphics::FakePointerBackEnd pointer(target->mapToGlobal(at.toPoint()));
        zem::coregraphics::ScopedBackEnd usePointer(&pointer);
        send(target, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        send(target, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // The first motion after a press counts as none.
        send(target, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        // A control that holds the pointer hides it for the length of the drag; the check after
        // the release makes sure it comes back.
        EXPECT_TRUE(pointer.isHidden());
        constexpr int steps = 8;
        int movedSoFar = 0;
        for (int step = 1; step <= steps; ++step) {
            // Scene y grows downwards, so an upward drag subtracts. Mapping through the scene
            // turns the control's units into window pixels at whatever scale the skin is drawn.
            const QPointF there = control->mapToScene(from - QPointF(0.0, share * travel * step / steps));
            const int offset = int(std::lround(there.y() - at.y()));
            // The pointer moves by whole pixels, so each move is the difference between rounded
            // totals and the rounding does not add up. For 25 pixels up in 8 steps of 3.125, the
            // totals are 3, 6, 9, 13, 16, 19, 22 and 25. Rounding each step by itself would give 8
            // times 3, only 24.
            pointer.moveMouse(0, offset - movedSoFar);
            movedSoFar = offset;
            // The position stays at the press point on purpose: the event only tells the control
            // to look, and the distance comes from the test's pointer.
            send(target, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        }
        send(target, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(pointer.isHidden());
    };
}

std::function<void(QQuickItem*)> clickWith(Qt::MouseButton button)
{
    return [button](QQuickItem* control) { click(static_cast<QWidget*>(viewOf(control)), centreOf(control), button); };
}

std::function<void(QQuickItem*)> wheelNotchesUp(int notches)
{
    // Qt counts 120 units of angle for one notch of a common wheel, so 2 notches send 240, and a
    // negative count turns the wheel down. The mouse is moved over the control first, as for a
    // click.
    return [notches](QQuickItem* control) {
        QQuickWidget* target = viewOf(control);
        const QPointF at = centreOf(control);
        send(static_cast<QWidget*>(target), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        QWheelEvent wheel(at, target->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        QCoreApplication::processEvents();
    };
}

// Events sent directly are not joined into a double click by Qt, however fast they follow. The
// sequence is spelled out: press, release, double click in place of the second press, release.
std::function<void(QQuickItem*)> doubleClick()
{
    return [](QQuickItem* control) {
        QWidget* target = viewOf(control);
        const QPointF at = centreOf(control);
        click(target, at);
        send(target, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        send(target, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    };
}

// A fixed target: the value before is ignored. The tolerance is applied by the test that compares.
std::function<QVariant(const QVariant&)> near(double value)
{
    return [value](const QVariant&) { return QVariant(value); };
}

std::function<QVariant(const QVariant&)> plus(double amount)
{
    return [amount](const QVariant& before) { return QVariant(before.toDouble() + amount); };
}

// Returns a bool variant, which makes the test compare exactly.
std::function<QVariant(const QVariant&)> flipped()
{
    return [](const QVariant& before) { return QVariant(!before.toBool()); };
}

TEST_F(DefaultSkin, TheMouseWorksKnobsSwitchesAndLists)
{
    // The entries run in order on one program and build on each other. The first expects 0.75
    // after a quarter turn, so the knob must start at 0.5; half the range down then gives 0.25,
    // and the double click returns it to 0.5. Reordering them, or changing that knob in an earlier
    // test, breaks the fixed values.
    const std::vector<Gesture> gestures = {
        // A drag turns by the distance dragged, whatever the window's scale.
        {"mixer.channel1.high", dragUpBy(0.25), "value", near(0.75)},
        {"mixer.channel1.high", dragUpBy(-0.5), "value", near(0.25)},
        // A double click brings a knob back to its rest.
        {"mixer.channel1.high", doubleClick(), "value", near(0.5)},
        {"mixer.channel2.mid", wheelNotchesUp(2), "value", plus(2.0 / 50.0)},
        {"mixer.channel2.mid", wheelNotchesUp(-4), "value", plus(-4.0 / 50.0)},
        {"mixer.masterVolume", dragUpBy(-0.2), "value", plus(-0.2)},
        {"deck1.keylock", clickWith(Qt::LeftButton), "state", flipped()},
        {"deck1.keylock", clickWith(Qt::LeftButton), "state", flipped()},
        {"mixer.channel3.pfl", clickWith(Qt::LeftButton), "state", flipped()},
        {"mixer.channel2.lowKill", clickWith(Qt::LeftButton), "state", flipped()},
        // An effect slot steps through the effects, back with the right button.
        {"fx1.effect", clickWith(Qt::LeftButton), "index", plus(1)},
        {"fx1.effect", clickWith(Qt::LeftButton), "index", plus(1)},
        {"fx1.effect", clickWith(Qt::RightButton), "index", plus(-1)},
        {"deck2.pitchRange", clickWith(Qt::LeftButton), "index", plus(1)},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.control);
        QQuickItem* control = item(gesture.control);
        ASSERT_NE(control, nullptr);
        Translator* bound = boundTo(gesture.control);
        ASSERT_NE(bound, nullptr);
        const QVariant before = valueOf(bound, gesture.read);
        // Both the old value and the expected one must be taken before act runs, since the gesture
        // changes what the translator reads.
        const QVariant expected = gesture.expected(before);
        gesture.act(control);
        const QVariant after = valueOf(bound, gesture.read);
        // The tolerance of 0.02 in the numeric branch absorbs the whole-pixel drag, yet is small
        // enough to notice a gesture without effect: two wheel notches are 2/50, or 0.04.
        if (expected.type() == QVariant::Bool)
            EXPECT_EQ(after.toBool(), expected.toBool());
        else
            EXPECT_NEAR(after.toDouble(), expected.toDouble(), 0.02) << "before " << before.toDouble();
    }
}

TEST_F(DefaultSkin, TheSlotChooserMovesTheEffectRowToAnotherSlot)
{
    QQuickItem* effect = item("fx3.effect");
    ASSERT_NE(effect, nullptr);
    // The row has to start on its first slot, so no earlier test may have moved fx3. After this
    // test it stays on the second.
    EXPECT_EQ(effect->property("path").toString(), QStringLiteral("/Engine/Deck3/Mixer/FXRack/FX1/Effect"));
    QQuickItem* second = item("fx3.slot2");
    ASSERT_NE(second, nullptr);
    click(static_cast<QWidget*>(view()), centreOf(second));
    EXPECT_EQ(effect->property("path").toString(), QStringLiteral("/Engine/Deck3/Mixer/FXRack/FX2/Effect"));
    // The mix knob is checked as well because the whole row has to follow the chooser, not just
    // the effect that names it.
    EXPECT_EQ(item("fx3.mix")->property("path").toString(), QStringLiteral("/Engine/Deck3/Mixer/FXRack/FX2/Mix"));
}

TEST_F(DefaultSkin, HoveringAControlShowsItsValueText)
{
    struct Case
    {
        const char* control;
        const char* caption;
    };
    for (const Case& hover : {Case {"mixer.channel4.gain", "GAIN: "}, Case {"mixer.crossfader", "Crossfader: "},
                              Case {"deck3.pitch", "Pitch: "}}) {
        SCOPED_TRACE(hover.control);
        QQuickItem* control = item(hover.control);
        ASSERT_NE(control, nullptr);
        Translator* bound = boundTo(hover.control);
        ASSERT_NE(bound, nullptr);
        send(static_cast<QWidget*>(view()), QEvent::MouseMove, centreOf(control), Qt::NoButton, Qt::NoButton);
        // The expected text is the caption of the case followed by the translator's own string, so
        // the test holds for whatever value the control has at the time.
        EXPECT_EQ(toolTip(), QLatin1String(hover.caption) + valueOf(bound, "string").toString());
        // If the translator gave no text, the comparison above could hold with a bare caption.
        EXPECT_FALSE(valueOf(bound, "string").toString().isEmpty());
        // Moving to the corner leaves the control, which must clear the text; otherwise the next
        // case could read what this one left behind.
        send(static_cast<QWidget*>(view()), QEvent::MouseMove, QPointF(1.0, 1.0), Qt::NoButton, Qt::NoButton);
        EXPECT_TRUE(toolTip().isEmpty()) << toolTip().toStdString();
    }
}

// --- The smallest window ----------------------------------------------------------------------

QRectF sceneRectOf(QQuickItem* item)
{
    // Rectangles of items with different parents can be compared only in one common system, so the
    // item's own rectangle is taken to the scene, scale included.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/** Whether the text item shows less than its whole text. */
bool cutShort(QQuickItem* label)
{
    // The full text is measured, so a label that draws itself shortened with an ellipsis is still
    // reported. Half a pixel is allowed for rounding: in a label 80 wide, a text of 80.4 passes
    // and one of 80.6 counts as cut short.
    const QFontMetricsF metrics(label->property("font").value<QFont>());
    return metrics.horizontalAdvance(label->property("text").toString()) > label->width() + 0.5;
}

/** The snapshot buttons the strip shows now, whole or in part: the list's own clip hides the
    rest. */
std::vector<QQuickItem*> shownSnapshots(QQuickItem* root, QQuickItem* list)
{
    // The pattern is anchored at both ends, so snapshots.item3 matches but a name that goes on
    // after the number does not. Rectangles that merely touch do not intersect, so a button just
    // beyond the strip's edge is not counted as shown.
    static const QRegularExpression snapshot(QStringLiteral("^snapshots\\.item\\d+$"));
    std::vector<QQuickItem*> items;
    collect(root, items);
    std::vector<QQuickItem*> shown;
    for (QQuickItem* candidate : items)
        if (snapshot.match(candidate->objectName()).hasMatch() && candidate->isVisible()
            && sceneRectOf(candidate).intersects(sceneRectOf(list)))
            shown.push_back(candidate);
    return shown;
}

TEST_F(DefaultSkin, NothingOfTheBottomRowIsCutOffAtTheSmallestWindowWhileTheLibraryWorks)
{
    // The measurements below are meant for this size, so the test stops if an earlier one left the
    // window resized.
    ASSERT_EQ(s_app->gui()->size(), QSize(1280, 800));
    const QRectF window(0, 0, root()->width(), root()->height());
    // Both of the library's long jobs running, as while a folder is added and analysed.
    const struct
    {
        const char* path;
        const char* name;
        QVariant running;
    } jobs[] = {
        {"/Engine/Browser/BrowserAddingProgressVisible", "state", true},
        {"/Engine/Browser/BrowserAddingProgress", "value", 0.3},
        {"/Engine/Browser/BrowserAnalyzeProgress", "value", 0.42},
    };
    // The old values are kept in the order of jobs, so that the loop at the end can put each one
    // back for the tests that follow.
    std::vector<QVariant> before;
    for (const auto& job : jobs) {
        Translator* driven = translator(QLatin1String(job.path));
        ASSERT_NE(driven, nullptr) << job.path;
        before.push_back(valueOf(driven, job.name));
        static_cast<QObject*>(driven)->setProperty(job.name, job.running);
    }
    // The bar makes room for the jobs once their bindings have run, so the queued work is done
    // before anything is measured.
    QCoreApplication::processEvents();

    QQuickItem* strip = item("snapshots");
    QQuickItem* bar = item("windowBar");
    ASSERT_TRUE(strip != nullptr && bar != nullptr);
    EXPECT_TRUE(window.contains(sceneRectOf(strip)));
    EXPECT_TRUE(window.contains(sceneRectOf(bar)));
    EXPECT_FALSE(sceneRectOf(strip).intersects(sceneRectOf(bar)));
    const struct
    {
        // Each control must lie wholly inside its container, the strip or the bar. Where text is
        // null the control has no caption to measure, and only its place is checked.
        const char* control;
        QQuickItem* within;
        const char* text;
    } controls[] = {
        {"snapshots.add", strip, "snapshots.add.caption"},
        {"snapshots.delete", strip, "snapshots.delete.caption"},
        {"library.addingProgress", bar, "library.addingProgress.text"},
        {"library.addingProgress.cancel", bar, nullptr},
        {"library.analysisProgress", bar, "library.analysisProgress.text"},
        {"library.analysisProgress.cancel", bar, nullptr},
        {"libraryToggle", bar, "libraryToggle.caption"},
        {"gigTimer", bar, nullptr},
        {"learnButton", bar, "learnButton.caption"},
        {"settingsButton", bar, "settingsButton.caption"},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.control);
        QQuickItem* shown = item(control.control);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(sceneRectOf(control.within).contains(sceneRectOf(shown)));
        if (control.text != nullptr) {
            QQuickItem* label = item(control.text);
            ASSERT_NE(label, nullptr) << control.text;
            EXPECT_FALSE(cutShort(label)) << label->property("text").toString().toStdString();
        }
    }

    // The snapshot buttons shown are shown whole, however many the strip holds; the arrows
    // bring the last one into view.
    QQuickItem* list = item("snapshots.list");
    ASSERT_NE(list, nullptr);
    // Where the strip stands now: the bar's jobs take their room as their texts are laid out.
    const auto allWhole = [&] {
        const QRectF inList = sceneRectOf(list);
        for (QQuickItem* snapshot : shownSnapshots(root(), list))
            EXPECT_TRUE(inList.contains(sceneRectOf(snapshot)))
                << snapshot->objectName().toStdString() << " is cut off by the strip";
    };
    const int count = list->property("count").toInt();
    ASSERT_GT(count, 0);
    // allWhole goes through the shown buttons and would pass if there were none, so it is first
    // made sure that there are some.
    EXPECT_FALSE(shownSnapshots(root(), list).empty());
    allWhole();
    // The buttons are numbered from zero, so with 8 snapshots the last is snapshots.item7. count
    // was asserted to be above zero, which keeps the number from being -1.
    const QString last = QStringLiteral("snapshots.item%1").arg(count - 1);
    const auto lastShown = [&] {
        for (QQuickItem* snapshot : shownSnapshots(root(), list))
            if (snapshot->objectName() == last)
                return true;
        return false;
    };
    // If the last snapshot is in view already the arrows are not needed, and this part is skipped.
    if (!lastShown()) {
        QQuickItem* next = item("snapshots.next");
        ASSERT_NE(next, nullptr) << "snapshots beyond the strip cannot be reached";
        // At most one click for each snapshot, so an arrow that does nothing ends in a failed
        // expectation and not in an endless loop.
        for (int step = 0; step < count && !lastShown(); ++step) {
            EXPECT_TRUE(next->isVisible() && next->isEnabled());
            click(static_cast<QWidget*>(view()), centreOf(next));
        }
        EXPECT_TRUE(lastShown());
        allWhole();
        QQuickItem* back = item("snapshots.previous");
        ASSERT_NE(back, nullptr);
        // Goes back until the arrow hides or is disabled, which also leaves the strip at its start
        // for later tests. The start is originX, since a list's content need not begin at zero.
        for (int step = 0; step < count && back->isVisible() && back->isEnabled(); ++step)
            click(static_cast<QWidget*>(view()), centreOf(back));
        EXPECT_EQ(list->property("contentX").toDouble(), list->property("originX").toDouble());
    }

    for (size_t i = 0; i < std::size(jobs); ++i)
        static_cast<QObject*>(translator(QLatin1String(jobs[i].path)))->setProperty(jobs[i].name, before[i]);
    QCoreApplication::processEvents();
}

// --- The message box --------------------------------------------------------------------------

/** What a message box window offers its document as "Dialog". */
class DialogRecorder : public QObject
{
    Q_OBJECT

public:
    // Each call adds an entry, so comparing with a list of one value shows that the box ended
    // exactly once; a single stored number would not reveal a second call.
    std::vector<int> results;
    std::vector<QSize> sizes;

public slots:
    void done(int result) { results.push_back(result); }
    void adjustSize(int width, int height) { sizes.emplace_back(width, height); }
    // These do nothing but must exist: calling a missing method from QML raises a warning, and a
    // warning fails the test.
    void disableKeyHandler() {}
    void enableKeyHandler() {}
};

TEST(DefaultSkinMessageBox, ShowsTheTextAndEndsWithTheRoleOfTheButtonClicked)
{
    struct Case
    {
        QStringList buttons;
        int clicked;
        int result;
    };
    // The result is a role, not the position of the button. The first button gives 1 in each set,
    // even when it is the only one; the second of two and the third of three give 0.
    const std::vector<Case> cases = {
        {{"Yes", "No"}, 0, 1},
        {{"Yes", "No"}, 1, 0},
        {{"Close"}, 0, 1},
        {{"Quit", "Stay", "Later"}, 2, 0},
    };
    // The box's texts are the skin's own text items, whatever ran before in this process.
    patchQml();
    for (const Case& box : cases) {
        SCOPED_TRACE(box.buttons.join(',').toStdString() + " clicked " + std::to_string(box.clicked));
        // Declared before the window so that it is destroyed after it: the document holds this
        // object through its context and must not outlive it.
        DialogRecorder dialog;
        QQuickView window;
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        // The names have to be in the context before setSource, because the document's bindings
        // look them up while it loads, and an unknown name would be a warning. One recorder stands
        // for both Dialog and Window.
        QQmlContext* context = window.rootContext();
        context->setContextProperty(QStringLiteral("Dialog"), &dialog);
        context->setContextProperty(QStringLiteral("Window"), &dialog);
        context->setContextProperty(QStringLiteral("Title"), QStringLiteral("Quit Zorvane?"));
        context->setContextProperty(QStringLiteral("Caller"), nullptr);
        context->setContextProperty(QStringLiteral("Type"), QStringLiteral("Exclusive"));
        context->setContextProperty(QStringLiteral("Message"), QStringLiteral("A deck is still playing."));
        context->setContextProperty(QStringLiteral("ButtonNumber"), box.buttons.size());
        context->setContextProperty(QStringLiteral("ButtonTextList"), box.buttons);
        window.setSource(QUrl::fromLocalFile(skinFolder() + QStringLiteral("/MessageBox.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready);
        window.show();
        QCoreApplication::processEvents();

        // The box must ask for its size exactly once by the time it is shown. This is an assertion
        // because the next lines read the first entry.
        ASSERT_EQ(dialog.sizes.size(), 1u);
        EXPECT_GE(dialog.sizes[0].width(), 200);
        EXPECT_GE(dialog.sizes[0].height(), 100);
        QStringList shown;
        std::vector<QQuickItem*> items;
        collect(window.rootObject(), items);
        // Items without a text property add an empty string, which does no harm as the captions
        // looked for are not empty.
        for (QQuickItem* each : items)
            shown << each->property("text").toString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Quit Zorvane?")));
        EXPECT_TRUE(shown.contains(QStringLiteral("A deck is still playing.")));
        for (const QString& caption : box.buttons)
            EXPECT_TRUE(shown.contains(caption)) << caption.toStdString();

        auto* button = apptest::findItem(window.rootObject(), QStringLiteral("messageBox.button%1").arg(box.clicked));
        ASSERT_NE(button, nullptr);
        click(static_cast<QWindow*>(&window), centreOf(button));
        // Fails if done was not called, was called twice, or was called with the other role.
        EXPECT_EQ(dialog.results, std::vector<int> {box.result});
    }
    const QStringList warnings = apptest::QmlWarnings::take();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// --- The files ----------------------------------------------------------------------------------

/** The key/value lines of a scheme file: path to value. */
QMap<QString, QString> schemeEntries(const QString& file)
{
    QMap<QString, QString> entries;
    QFile scheme(file);
    // A file that cannot be opened gives an empty map, not an error; the caller has to check for
    // that.
    if (!scheme.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    while (!scheme.atEnd()) {
        const QString line = QString::fromUtf8(scheme.readLine()).trimmed();
        // Only a line that starts with the hash sign is a comment. A colour value starts with one
        // too, but it comes after its key.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int gap = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        // Split at the first white space, so a value may contain blanks of its own. Without any,
        // gap is -1: left(-1) returns the whole line as the key, and the value is empty. A key
        // given twice keeps its last value.
        entries.insert(line.left(gap), gap < 0 ? QString() : line.mid(gap).trimmed());
    }
    return entries;
}

TEST(DefaultSkinFiles, TheSchemeGivesEveryKeyOfTheBuiltInSchemeAReadableValue)
{
    const QMap<QString, QString> builtIn =
        schemeEntries(qEnvironmentVariable("ZORVANE_SOURCE_DIR") + QStringLiteral("/resources/Scheme/Default.scheme"));
    const QMap<QString, QString> skin = schemeEntries(skinFolder() + QStringLiteral("/Schemes/Default.scheme"));
    // Two unreadable files would give two empty maps and compare as equal, so the built-in one
    // must have entries.
    ASSERT_FALSE(builtIn.isEmpty());
    // QMap returns its keys sorted, so the order of lines in the files does not matter. Both a
    // missing key and an extra one fail.
    EXPECT_EQ(skin.keys(), builtIn.keys());
    for (auto entry = skin.cbegin(); entry != skin.cend(); ++entry) {
        const QString& value = entry.value();
        if (value.startsWith(QLatin1Char('#'))) {
            // QColor also accepts other lengths, such as the four characters of #RGB. Here only
            // #RRGGBB, 7 characters, and #AARRGGBB, 9 characters, are let through.
            EXPECT_TRUE(value.size() == 7 || value.size() == 9) << entry.key().toStdString();
            EXPECT_TRUE(QColor(value).isValid()) << entry.key().toStdString();
        } else {
            QFont font;
            // A value without a leading hash sign has to be a font in the form QFont::fromString
            // reads.
            EXPECT_TRUE(font.fromString(value)) << entry.key().toStdString() << " " << value.toStdString();
        }
    }
}

TEST(DefaultSkinFiles, EveryPictureReadsWithTheProgramsSvgReader)
{
    QDirIterator pictures(skinFolder() + QStringLiteral("/Svg"), {QStringLiteral("*.svg")}, QDir::Files);
    QStringList read;
    while (pictures.hasNext()) {
        const QString file = pictures.next();
        // load returns null for a picture it cannot read; otherwise the document belongs to this
        // test and is freed at the end of the turn.
        std::unique_ptr<Pellor::QSvgTinyDocument> document(Pellor::QSvgTinyDocument::load(file));
        EXPECT_NE(document, nullptr) << file.toStdString();
        read << QFileInfo(file).fileName();
    }
    // The widget style draws these two from every skin.
    EXPECT_TRUE(read.contains(QStringLiteral("Triangle.svg")));
    EXPECT_TRUE(read.contains(QStringLiteral("Checkmark.svg")));
}

TEST(DefaultSkinFiles, TheContentContainerCarriesTheSkinAsInTheSources)
{
    // The container is looked for relative to the test's own executable, so the test has to run
    // from a folder that has share beside it.
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zorvane/Content/Zorvane.vfsb");
    zem::refptr<zemVfsFile> container(new zemVfsFile(path));
    QDirIterator files(skinFolder(), QDir::Files, QDirIterator::Subdirectories);
    int compared = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        // The path below the skin folder is kept, so Svg/Triangle.svg is looked up as
        // Skins/Default/Svg/Triangle.svg.
        const QString inside = QStringLiteral("Skins/Default/") + QDir(skinFolder()).relativeFilePath(file);
        SCOPED_TRACE(inside.toStdString());
        std::unique_ptr<zemVfsFileProxy> proxy(container->createFileProxy(inside));
        ASSERT_TRUE(proxy && proxy->open());
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray expected = source.readAll();
        QByteArray packed;
        char buffer[4096];
        qint64 got = 0;
        // The file comes in pieces of up to 4096 bytes: one of 10000 bytes is read as 4096, 4096
        // and 1808, if each read fills the buffer. Zero ends the loop and so does a negative
        // result, in which case the comparison below shows the missing bytes.
        while ((got = proxy->read(buffer, sizeof buffer)) > 0)
            packed.append(buffer, int(got));
        // Compared as a plain condition so that a failure prints the two sizes and not the
        // contents of both files.
        EXPECT_TRUE(packed == expected) << "packed " << packed.size() << " bytes, the source " << expected.size();
        ++compared;
    }
    // If the skin folder were missing or wrong the loop would not run at all, and the test would
    // pass without having compared anything.
    EXPECT_GE(compared, 5);
}

} // namespace DefaultSkinTest_cpp

// The test support's runner takes the place of gtest's stock main, and its result is the exit
// code. The moc file included below is needed because DialogRecorder, a Q_OBJECT class, is defined
// in this source file and not in a header.
int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}

#include "DefaultSkinTest.moc"
