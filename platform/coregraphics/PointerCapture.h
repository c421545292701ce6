#pragma once
// Detaching the pointer from the mouse while a drag reads relative motion, as the
// waveform views and the cursor-hiding mouse areas do. GUI thread only.
//
// While detached the pointer is hidden and held at an anchor (where it was when
// detached): each read of the delta takes the pointer's offset from the anchor and
// warps it back there, so the motion of that warp is never counted and the sum of the
// deltas is the mouse's whole motion.
#include <QPoint>

namespace zem {
namespace coregraphics {

/**
    Detaches the pointer from the mouse (false): it is hidden and stays where it is
    while the mouse keeps moving. True re-attaches and shows it where it is then.
    Calls that change nothing do nothing.
*/
void associateMouseAndMouseCursorPosition(bool connected);

/** True while the pointer is detached. */
bool isMouseDetached();

/**
    The mouse's motion in screen pixels since the previous read (or since detaching or
    the last warp), y growing downward. Detached, the pointer is put back at its anchor;
    attached, the delta is the pointer's own motion. Null arguments are allowed.
*/
void getLastMouseDelta(int* deltaX, int* deltaY);

/** Moves the pointer to a global position; while detached it becomes the anchor. */
void warpMouseCursorPosition(const QPoint& global);

/** The pointer's global position (the anchor while detached). */
QPoint cursorPosition();

/** Has hover state under the pointer refreshed: a synthetic button-less motion event at
    its current position, for after a capture ends. */
void postMouseMovedAtCursor();

} // namespace coregraphics
} // namespace zem
