#pragma once

namespace zem {
namespace thread {

/**
    Marks the thread that runs the audio callback. Code that would free memory
    asks isCurrent() and, on the marked thread, hands the memory to the idle
    thread instead (see zem::RetireList).

    The flag is thread-local: reading and setting it neither locks nor
    allocates, so the audio callback may set it on every call. The device
    layer's I/O procedure does so (a Scope around each cycle, for every
    driver), so the program's audio thread is marked before it reaches the
    host and the engine.
*/
class RealTimeThread
{
public:
    /** Marks (true) or unmarks (false) the calling thread as the real-time thread. */
    static void setCurrent(bool isRealTime) noexcept;
    /** True when the calling thread is marked. */
    static bool isCurrent() noexcept;

    /** Marks the calling thread for the lifetime of the object and restores the previous mark after. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_previous;
    };
};

} // namespace thread
} // namespace zem
