// Detaching the pointer for relative motion, over the in-process pointer.
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "platform/coregraphics/PointerCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace PointerCaptureTest_cpp {

using namespace zem::coregraphics;

// Reading uses the motion up: a second read with no move between gives (0, 0). While detached, it
// also puts a pointer that has moved back at its anchor.
QPoint delta()
{
    int dx = 0;
    int dy = 0;
    getLastMouseDelta(&dx, &dy);
    return QPoint(dx, dy);
}

// The steps run in order on one pointer, so each relies on the read before it having returned the
// pointer to (100, 50).
struct Step
{
    const char* what;
    std::function<void(FakePointerBackEnd&)> act;
    /** The delta read after the step. */
    QPoint delta;
    /** Where the pointer is after the read. */
    QPoint pointer;
};

TEST(PointerCapture, DetachedMotionIsReadAsDeltasAndThePointerStays)
{
    FakePointerBackEnd pointer(QPoint(100, 50));
    // Declared after the pointer and so destroyed before it: the back end is out of use by the
    // time the pointer goes.
    ScopedBackEnd use(&pointer);
    associateMouseAndMouseCursorPosition(false);
    ASSERT_TRUE(isMouseDetached());
    EXPECT_TRUE(pointer.isHidden());

    const Step steps[] = {
        {"a move right", [](FakePointerBackEnd& p) { p.moveMouse(10, 0); }, {10, 0}, {100, 50}},
        {"no motion", [](FakePointerBackEnd&) {}, {0, 0}, {100, 50}},
        {"up and left", [](FakePointerBackEnd& p) { p.moveMouse(-3, -4); }, {-3, -4}, {100, 50}},
        {"two moves before one read",
         [](FakePointerBackEnd& p) {
             p.moveMouse(5, 1);
             p.moveMouse(6, 1);
         },
         {11, 2},
         {100, 50}},
    };
    for (const Step& s : steps) {
        s.act(pointer);
        // The read comes before the position checks because it is what moves the pointer back.
        EXPECT_EQ(delta(), s.delta) << s.what;
        EXPECT_EQ(pointer.position(), s.pointer) << s.what;
        EXPECT_EQ(cursorPosition(), s.pointer) << s.what;
    }
    // Only the reads that found the pointer away put it back.
    EXPECT_EQ(pointer.warps().size(), 3u);
}

TEST(PointerCapture, AWarpWhileDetachedMovesTheAnchorAndIsNotMotion)
{
    FakePointerBackEnd pointer(QPoint(100, 50));
    ScopedBackEnd use(&pointer);
    associateMouseAndMouseCursorPosition(false);
    pointer.moveMouse(7, 0);
    warpMouseCursorPosition(QPoint(40, 60));
    // Neither the unread move of 7 nor the jump from (107, 50) to (40, 60) may show up as motion.
    EXPECT_EQ(delta(), QPoint(0, 0));
    pointer.moveMouse(2, 2);
    EXPECT_EQ(delta(), QPoint(2, 2));
    EXPECT_EQ(pointer.position(), QPoint(40, 60));

    // Released where the drag put it: shown, not pulled back to the old anchor.
    associateMouseAndMouseCursorPosition(true);
    EXPECT_FALSE(isMouseDetached());
    EXPECT_FALSE(pointer.isHidden());
    EXPECT_EQ(pointer.position(), QPoint(40, 60));
    postMouseMovedAtCursor();
    EXPECT_EQ(pointer.hoverRefreshes(), std::vector<QPoint> {QPoint(40, 60)});
}

TEST(PointerCapture, MotionBeforeDetachingIsNotCounted)
{
    FakePointerBackEnd pointer(QPoint(0, 0));
    ScopedBackEnd use(&pointer);
    pointer.moveMouse(30, 30);
    // Uses up the first move, so that only the 8 is still unread when the pointer is detached at
    // (38, 30).
    delta();
    pointer.moveMouse(8, 0);
    associateMouseAndMouseCursorPosition(false);
    EXPECT_EQ(delta(), QPoint(0, 0));
    // Detaching again keeps the anchor.
    pointer.moveMouse(1, 0);
    associateMouseAndMouseCursorPosition(false);
    // Had the second call taken a new anchor at (39, 30), this would read (0, 0) and the pointer
    // would stay there.
    EXPECT_EQ(delta(), QPoint(1, 0));
    EXPECT_EQ(pointer.position(), QPoint(38, 30));

    // Attached, the pointer goes where the mouse goes and deltas follow it.
    associateMouseAndMouseCursorPosition(true);
    // Forgets the warps made while detached, so the check below sees only those made while
    // attached.
    pointer.clearRecords();
    pointer.moveMouse(4, -2);
    EXPECT_EQ(delta(), QPoint(4, -2));
    EXPECT_EQ(pointer.position(), QPoint(42, 28));
    EXPECT_TRUE(pointer.warps().empty());
}

TEST(PointerCapture, WhereWarpsAreRefusedTheDeltasStillSumToTheMotion)
{
    FakePointerBackEnd pointer(QPoint(100, 50));
    pointer.setWarpsRefused(true);
    ScopedBackEnd use(&pointer);
    associateMouseAndMouseCursorPosition(false);
    const QPoint moves[] = {{10, 0}, {10, 0}, {-4, 3}, {0, 0}};
    for (const QPoint& move : moves) {
        pointer.moveMouse(move.x(), move.y());
        // The pointer can't be put back, so it runs on through (110, 50), (120, 50) and (116, 53).
        // Each delta must therefore count from the previous read: measured from the anchor, the
        // second would be (20, 0).
        EXPECT_EQ(delta(), move);
    }
}

// The inner back end goes out of scope with the pointer still detached. That alone must end the
// capture and bring the outer one back; the differing positions show which pointer is being read.
TEST(PointerCapture, ChangingTheBackEndEndsACapture)
{
    FakePointerBackEnd outer(QPoint(5, 5));
    ScopedBackEnd useOuter(&outer);
    {
        FakePointerBackEnd inner(QPoint(9, 9));
        ScopedBackEnd useInner(&inner);
        associateMouseAndMouseCursorPosition(false);
        EXPECT_TRUE(inner.isHidden());
    }
    EXPECT_FALSE(isMouseDetached());
    EXPECT_EQ(backEnd(), &outer);
    EXPECT_EQ(cursorPosition(), QPoint(5, 5));
}

} // namespace PointerCaptureTest_cpp
