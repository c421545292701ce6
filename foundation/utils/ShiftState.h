#pragma once
#include <atomic>

/**
    Answers whether Shift is held, for the parts that offer a Shift variant
    of what they show (tooltips). The application installs one in mgr_;
    without one, Shift counts as released.
*/
class ShiftState
{
public:
    /** True while Shift is held. */
    virtual bool isShiftDown() const = 0;

    virtual ~ShiftState();

    /** The process-wide manager, not owned; null when none is installed. */
    static std::atomic<ShiftState*> mgr_;
};
