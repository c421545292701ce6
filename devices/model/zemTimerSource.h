#pragma once
#include <functional>

class QObject;

/**
    Where the device layer's delayed calls come from: Qt's single-shot timers
    in the program, a clock the test moves by hand in tests.
*/
class zemTimerSource
{
public:
    virtual ~zemTimerSource() = default;

    /** Calls call once, ms milliseconds from now, on context's thread; nothing
        when context is destroyed before then. */
    virtual void singleShot(int ms, QObject* context, std::function<void()> call) = 0;

    /** The one backed by QTimer. */
    static zemTimerSource* qtTimers();
};

/** A single-shot timer over a timer source: start() while it runs changes nothing. */
class zemSingleShotTimer
{
public:
    /** Calls onTimeout on context's thread interval ms after each start; timers null: Qt's. */
    zemSingleShotTimer(int interval, QObject* context, std::function<void()> onTimeout,
                       zemTimerSource* timers = nullptr);
    zemSingleShotTimer(const zemSingleShotTimer&) = delete;
    zemSingleShotTimer& operator=(const zemSingleShotTimer&) = delete;

    /** Starts the timer unless it is running. */
    void start();
    /** True from start() until the timeout is called (it no longer runs during the call). */
    bool isActive() const { return m_active; }
    int interval() const { return m_interval; }

private:
    int m_interval;
    QObject* m_context;
    std::function<void()> m_onTimeout;
    zemTimerSource* m_timers;
    bool m_active = false;
};
