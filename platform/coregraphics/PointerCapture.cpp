#include "platform/coregraphics/PointerCapture.h"

#include "platform/coregraphics/PointerBackEnd.h"
#include "platform/coregraphics/QtPointerBackEnd.h"

namespace zem {
namespace coregraphics {

namespace {

/** The capture's state; GUI thread only, like every call here. */
struct Capture
{
    PointerBackEnd* backEnd = nullptr;
    bool detached = false;
    /** Where a detached pointer is held. */
    QPoint anchor;
    /** Where the pointer was at the previous read of the delta. */
    QPoint last;
    bool lastKnown = false;
};

Capture& capture()
{
    static Capture state;
    return state;
}

PointerBackEnd& qtBackEnd()
{
    static QtPointerBackEnd pointer;
    return pointer;
}

} // namespace

PointerBackEnd* backEnd()
{
    PointerBackEnd* current = capture().backEnd;
    return current != nullptr ? current : &qtBackEnd();
}

void setBackEnd(PointerBackEnd* backEnd)
{
    associateMouseAndMouseCursorPosition(true);
    Capture& state = capture();
    state.backEnd = backEnd;
    state.lastKnown = false;
}

ScopedBackEnd::ScopedBackEnd(PointerBackEnd* backEnd)
    : m_previous(capture().backEnd)
{
    setBackEnd(backEnd);
}

ScopedBackEnd::~ScopedBackEnd()
{
    setBackEnd(m_previous);
}

void associateMouseAndMouseCursorPosition(bool connected)
{
    Capture& state = capture();
    if (state.detached == !connected)
        return;
    PointerBackEnd* pointer = backEnd();
    state.detached = !connected;
    state.anchor = pointer->position();
    state.last = state.anchor;
    state.lastKnown = true;
    pointer->setHidden(state.detached);
}

bool isMouseDetached()
{
    return capture().detached;
}

void getLastMouseDelta(int* deltaX, int* deltaY)
{
    Capture& state = capture();
    PointerBackEnd* pointer = backEnd();
    const QPoint now = pointer->position();
    const QPoint delta = state.lastKnown ? now - state.last : QPoint();
    if (state.detached) {
        if (now != state.anchor)
            pointer->setPosition(state.anchor);
        // Where the pointer cannot be warped (some display servers refuse), the next delta
        // counts from where it is now rather than from the anchor it never reached.
        state.last = now != state.anchor ? pointer->position() : state.anchor;
    } else {
        state.last = now;
    }
    state.lastKnown = true;
    if (deltaX != nullptr)
        *deltaX = delta.x();
    if (deltaY != nullptr)
        *deltaY = delta.y();
}

void warpMouseCursorPosition(const QPoint& global)
{
    Capture& state = capture();
    backEnd()->setPosition(global);
    if (state.detached)
        state.anchor = global;
    state.last = global;
    state.lastKnown = true;
}

QPoint cursorPosition()
{
    const Capture& state = capture();
    return state.detached ? state.anchor : backEnd()->position();
}

void postMouseMovedAtCursor()
{
    PointerBackEnd* pointer = backEnd();
    pointer->postMouseMoved(pointer->position());
}

} // namespace coregraphics
} // namespace zem
