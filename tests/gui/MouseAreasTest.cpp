// The skins' mouse areas in a window, with the pointer layer's in-process pointer: the wheel
// as a delta with its modifiers, drags that hide and hold the pointer and report the raw
// motion along an axis, the learn gesture, and the pointer given back however a drag ends.
#include "gui/mouse/CursorHidingMouseArea.h"
#include "gui/mouse/DeclarativeMouseAndWheelArea.h"
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "platform/coregraphics/PointerCapture.h"
#include "tests/gui/support/QmlSceneSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace MouseAreasTest_cpp {

// The area covers the left half of the window, over a plain MouseArea covering all of it.
const char* const kScene = R"(
Item {
    width: 200; height: 100
    property int lastDelta: 0
    property int lastModifiers: -1
    property int wheels: 0
    MouseArea {
        objectName: "below"; anchors.fill: parent; acceptedButtons: Qt.LeftButton | Qt.RightButton
        property int presses: 0
        onPressed: presses++
    }
    CursorHidingMouseArea {
        objectName: "area"; width: 100; height: 100
        property int releases: 0
        onReleased: releases++
        onWheel: { lastDelta = delta; lastModifiers = modifiers; wheels++ }
    }
    DeclarativeMouseAndWheelArea {
        objectName: "wheelArea"; x: 100; width: 100; height: 100
    }
})";

// Puts the scene in a window with a fake pointer behind the pointer layer, so a test can read
// whether the pointer is hidden or detached without touching the real one. Tests act through
// press, move and release, which send events at one fixed place inside the area. Each test must
// end with the pointer given back and no QML warnings, which TearDown checks.
class MouseAreas : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A QSignalSpy can record an argument only if its type is known to the meta-type system,
        // and the wheel signal carries the modifiers.
        qRegisterMetaType<Qt::KeyboardModifiers>();
        ASSERT_TRUE(m_scene.show(QString::fromLatin1(kScene)));
        // Both pointers are borrowed from the scene and are looked up again for each test, as
        // every test has its own fixture.
        m_area = m_scene.item<CursorHidingMouseArea>(QStringLiteral("area"));
        m_below = m_scene.item(QStringLiteral("below"));
        ASSERT_NE(m_area, nullptr);
        ASSERT_NE(m_below, nullptr);
    }

    void TearDown() override
    {
        EXPECT_NO_QML_WARNINGS(m_scene);
        // No test leaves the pointer held.
        EXPECT_FALSE(zem::coregraphics::isMouseDetached());
    }

    void press(Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Kept so that the moves that follow can report the button as still held.
        m_buttons = button;
        m_scene.mouse(QEvent::MouseButtonPress, kInside, button, button, modifiers);
    }
    /** The user moves the mouse; the window hears of it at the same place, as the pointer is held. */
    void move(int dx, int dy)
    {
        // The fake pointer moves before the event is sent, so the area finds the motion when it
        // hears of it. The event's position never changes, so a reported delta can come only from
        // the pointer layer.
        m_pointer.moveMouse(dx, dy);
        m_scene.mouse(QEvent::MouseMove, kInside, Qt::NoButton, m_buttons);
    }
    void release(Qt::MouseButton button = Qt::LeftButton)
    {
        // Cleared because a release names the button that went up while the set of buttons still
        // down is empty.
        m_buttons = Qt::NoButton;
        m_scene.mouse(QEvent::MouseButtonRelease, kInside, button, Qt::NoButton);
    }
    int pressesBelow() const { return m_below->property("presses").toInt(); }
    int releases() const { return m_area->property("releases").toInt(); }

    static constexpr QPointF kInside {50, 50};
    // The order of these members matters. They are destroyed in reverse, so the scene goes first,
    // while the fake is still in place, then the scope that installed the fake, and the fake
    // itself last.
    zem::coregraphics::FakePointerBackEnd m_pointer {QPoint(500, 400)};
    zem::coregraphics::ScopedBackEnd m_usePointer {&m_pointer};
    guitest::QmlScene m_scene;
    CursorHidingMouseArea* m_area = nullptr;
    QQuickItem* m_below = nullptr;
    Qt::MouseButtons m_buttons;
};

TEST_F(MouseAreas, TheLearnGestureFallsThroughAndADragHoldsThePointer)
{
    const struct
    {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool learn;
    } cases[] = {
        {Qt::RightButton, Qt::NoModifier, true},
        {Qt::RightButton, Qt::ShiftModifier, true},
        {Qt::LeftButton, Qt::ControlModifier, true},
        // Control with another modifier is no learn gesture: a drag.
        {Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::LeftButton, Qt::NoModifier, false},
        {Qt::LeftButton, Qt::ShiftModifier, false},
    };
    for (const auto& c : cases) {
        QSignalSpy learn(m_area, &CursorHidingMouseArea::learn);
        QSignalSpy pressed(m_area, &QQuickMouseArea::pressedChanged);
        // The count in the scene runs on over all cases, so each case compares with what it found.
        const int below = pressesBelow();
        press(c.button, c.modifiers);
        EXPECT_EQ(learn.count(), c.learn ? 1 : 0) << c.button << " " << c.modifiers;
        EXPECT_EQ(pressesBelow() - below, c.learn ? 1 : 0) << c.button << " " << c.modifiers;
        EXPECT_EQ(pressed.count(), c.learn ? 0 : 1) << c.button << " " << c.modifiers;
        EXPECT_EQ(zem::coregraphics::isMouseDetached(), !c.learn) << c.button << " " << c.modifiers;
        EXPECT_EQ(m_pointer.isHidden(), !c.learn) << c.button << " " << c.modifiers;
        EXPECT_EQ(m_area->isDragActive(), !c.learn) << c.button << " " << c.modifiers;
        // The release is sent in the learn cases too, so that the next case starts with no button
        // down.
        release(c.button);
        EXPECT_FALSE(zem::coregraphics::isMouseDetached()) << c.button << " " << c.modifiers;
        EXPECT_FALSE(m_pointer.isHidden()) << c.button << " " << c.modifiers;
        EXPECT_FALSE(m_area->isDragActive());
        // Lets anything queued by this case run before the next one sets up its spies.
        QCoreApplication::processEvents();
    }
}

TEST_F(MouseAreas, MotionIsReportedAlongTheAxisUpAndLeftPositive)
{
    // The expected values are the motion with its sign turned: minus dy on YAxis, minus dx on
    // XAxis, and minus the sum on XYAxis. So (7, 3) gives -3 on YAxis, where the 7 is ignored, and
    // (2, 5) gives -7 on XYAxis.
    const struct
    {
        const char* axis;
        int dx;
        int dy;
        std::vector<float> moved;
    } cases[] = {
        {"YAxis", 0, -5, {5.0f}},
        {"YAxis", 7, 3, {-3.0f}},
        {"XAxis", -4, 9, {4.0f}},
        {"XYAxis", 2, 5, {-7.0f}},
        // Diagonal motion that cancels out along both axes moves nothing.
        {"XYAxis", 3, -3, {}},
    };
    for (const auto& c : cases) {
        m_area->setAxis(QString::fromLatin1(c.axis));
        QSignalSpy moved(m_area, &CursorHidingMouseArea::moved);
        press();
        // The first motion after a press counts as none, however far the mouse went.
        move(40, -25);
        // Had the first motion counted, (40, -25) would have shown up here as 25, -40 or -15,
        // depending on the axis.
        EXPECT_EQ(moved.count(), 0) << c.axis;
        move(c.dx, c.dy);
        // Released before the signals are counted, so a delta sent by the release itself would
        // fail the case.
        release();
        // Stops the test on a wrong count, since the loop below indexes the spy by the expected
        // entries.
        ASSERT_EQ(size_t(moved.count()), c.moved.size()) << c.axis << " " << c.dx << "," << c.dy;
        for (size_t i = 0; i < c.moved.size(); ++i)
            EXPECT_FLOAT_EQ(moved.at(int(i)).first().toFloat(), c.moved[i]) << c.axis;
    }
}

TEST_F(MouseAreas, AnUnknownAxisIsStoredAsBoth)
{
    // Names are matched exactly, including case: "yaxis" and "XY" come close but are still
    // unknown.
    for (const char* axis : {"x", "", "yaxis", "XY"}) {
        // Starts each round from another known axis, so that XYAxis can only come from the
        // fallback and not from the round before.
        m_area->setAxis(QStringLiteral("YAxis"));
        m_area->setAxis(QString::fromLatin1(axis));
        EXPECT_EQ(m_area->axis(), QStringLiteral("XYAxis")) << axis;
    }
    m_area->setAxis(QStringLiteral("XAxis"));
    EXPECT_EQ(m_area->axis(), QStringLiteral("XAxis"));
}

TEST_F(MouseAreas, WithoutMoveEventsAPressLeavesThePointerAlone)
{
    QSignalSpy changed(m_area, &CursorHidingMouseArea::enableMoveEventsChanged);
    m_area->setEnableMoveEvents(false);
    // Writing the same value again must not notify, hence one signal for two calls.
    m_area->setEnableMoveEvents(false);
    EXPECT_EQ(changed.count(), 1);
    QSignalSpy moved(m_area, &CursorHidingMouseArea::moved);
    press();
    EXPECT_TRUE(m_area->pressed());
    EXPECT_FALSE(zem::coregraphics::isMouseDetached());
    // Two moves are needed, because the first one after a press would report nothing even with
    // move events on.
    move(5, 5);
    move(5, 5);
    release();
    EXPECT_EQ(moved.count(), 0);
    // The area still takes the press and reports its release; only the hiding, holding and motion
    // are switched off.
    EXPECT_EQ(releases(), 1);
}

TEST_F(MouseAreas, ADisabledAreaHidesNothingAndADragItLosesGivesThePointerBack)
{
    // The disabled area hears neither this press nor its release, so this part adds nothing to the
    // releases counted at the end.
    m_area->setEnabled(false);
    press();
    EXPECT_FALSE(zem::coregraphics::isMouseDetached());
    EXPECT_FALSE(m_pointer.isHidden());
    release();

    // Disabled in the middle of a drag: the pointer stays held until the grab ends.
    m_area->setEnabled(true);
    press();
    ASSERT_TRUE(zem::coregraphics::isMouseDetached());
    m_area->setEnabled(false);
    QSignalSpy moved(m_area, &CursorHidingMouseArea::moved);
    // Spends the first motion, which would not be reported in any case, so that the second one
    // really tests the disabled area.
    move(1, 1);
    move(0, 6);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_TRUE(zem::coregraphics::isMouseDetached());
    release();
    // The pointer may come back only once queued events have run, so the test waits for it rather
    // than checking straight after the release.
    ASSERT_TRUE(testsupport::processEventsUntil([] { return !zem::coregraphics::isMouseDetached(); }));
    EXPECT_FALSE(m_pointer.isHidden());
    EXPECT_FALSE(m_area->isDragActive());
    EXPECT_EQ(m_area->cursor().shape(), Qt::ArrowCursor);
    // The skin heard the end of its drag once.
    EXPECT_EQ(releases(), 1);
}

TEST_F(MouseAreas, ADragWhoseGrabIsTakenEndsAsIfReleased)
{
    press();
    ASSERT_TRUE(zem::coregraphics::isMouseDetached());
    EXPECT_EQ(m_area->cursor().shape(), Qt::BlankCursor);
    // Another item takes the grab while the button is still down. The area never gets a release
    // event, yet must end its drag and tell the skin.
    m_below->grabMouse();
    ASSERT_TRUE(testsupport::processEventsUntil([] { return !zem::coregraphics::isMouseDetached(); }));
    EXPECT_FALSE(m_area->isDragActive());
    EXPECT_FALSE(m_area->pressed());
    EXPECT_EQ(releases(), 1);
    EXPECT_EQ(m_area->cursor().shape(), Qt::ArrowCursor);
    m_below->ungrabMouse();

    // After a normal release the grab's end finds nothing to restore.
    press();
    release();
    // Taken after the release was handled. The two rounds of events below give a late end of the
    // grab, and anything it queues in turn, the chance to report a second release by mistake.
    const int afterRelease = releases();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(releases(), afterRelease);
}

TEST_F(MouseAreas, TheWheelIsReportedWithDeltaAndModifiersWhileEnabled)
{
    auto* wheelArea = m_scene.item<DeclarativeMouseAndWheelArea>(QStringLiteral("wheelArea"));
    ASSERT_NE(wheelArea, nullptr);
    QSignalSpy wheels(wheelArea, &DeclarativeMouseAndWheelArea::wheel);
    // Qt counts 120 for one notch of a common wheel. The cases cover one notch, two notches the
    // other way, and the small step of a finer wheel, which must arrive unrounded.
    const struct
    {
        int delta;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {120, Qt::NoModifier},
        {-240, Qt::ShiftModifier},
        {15, Qt::ControlModifier | Qt::AltModifier},
    };
    for (const auto& c : cases) {
        wheels.clear();
        m_scene.wheel(QPointF(150, 50), c.delta, c.modifiers);
        // Must hold before first() is read, as that is not allowed on an empty list.
        ASSERT_EQ(wheels.count(), 1) << c.delta;
        EXPECT_EQ(wheels.first().at(0).toInt(), c.delta);
        EXPECT_EQ(wheels.first().at(1).value<Qt::KeyboardModifiers>(), c.modifiers);

        // A skin's onWheel sees the same.
        m_scene.wheel(kInside, c.delta, c.modifiers);
        // The scene's handler stores its arguments in the root's properties, which shows that
        // delta and modifiers are usable by those names in QML.
        EXPECT_EQ(m_scene.root()->property("lastDelta").toInt(), c.delta);
        EXPECT_EQ(m_scene.root()->property("lastModifiers").toInt(), int(c.modifiers));
    }

    wheels.clear();
    // The root's counter cannot be cleared like the spy, so its value is kept and must stand still
    // once both areas are disabled.
    const int heard = m_scene.root()->property("wheels").toInt();
    wheelArea->setEnabled(false);
    m_area->setEnabled(false);
    m_scene.wheel(QPointF(150, 50), 120);
    m_scene.wheel(kInside, 120);
    EXPECT_EQ(wheels.count(), 0);
    EXPECT_EQ(m_scene.root()->property("wheels").toInt(), heard);
}

} // namespace MouseAreasTest_cpp
