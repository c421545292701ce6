#pragma once
// The one small interface behind the pointer capture calls (PointerCapture.h): Qt's
// cursor in the program, an in-process pointer in tests.
#include <QPoint>

namespace zem {
namespace coregraphics {

/** The screen's pointer, as the capture calls see it. GUI thread only. */
class PointerBackEnd
{
public:
    virtual ~PointerBackEnd() = default;
    /** The pointer's position in global screen coordinates. */
    virtual QPoint position() = 0;
    /** Moves the pointer there; the move may reach windows as a motion event. */
    virtual void setPosition(const QPoint& global) = 0;
    /** Hides the pointer (true) while it is detached from the mouse, or shows it again. */
    virtual void setHidden(bool hidden) = 0;
    /** Sends a mouse motion without buttons at the position to the window under it, so
        that hover state catches up after a capture. */
    virtual void postMouseMoved(const QPoint& global) = 0;
};

/** The back end the calls go to: the one set with setBackEnd, else Qt's cursor. */
PointerBackEnd* backEnd();
/** Makes backEnd the current one (null: Qt's cursor again). Attaches the pointer first
    if it is detached, so that no capture spans two back ends. */
void setBackEnd(PointerBackEnd* backEnd);

/** Uses a back end for the lifetime of the object, then the previous one again. */
class ScopedBackEnd
{
public:
    explicit ScopedBackEnd(PointerBackEnd* backEnd);
    ~ScopedBackEnd();
    ScopedBackEnd(const ScopedBackEnd&) = delete;
    ScopedBackEnd& operator=(const ScopedBackEnd&) = delete;

private:
    PointerBackEnd* m_previous;
};

} // namespace coregraphics
} // namespace zem
