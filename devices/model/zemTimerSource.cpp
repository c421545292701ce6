/*
 * Schedules delayed calls on Qt's event loop and, on top of that, keeps a restart guard for timers
 * that must have only one shot pending.
 */
#include "devices/model/zemTimerSource.h"

#include <QObject>
#include <QTimer>

namespace {

class QtTimerSource : public zemTimerSource
{
public:
    void singleShot(int ms, QObject* context, std::function<void()> call) override
    {
        QTimer::singleShot(ms, context, std::move(call));
    }
};

} // namespace

zemTimerSource* zemTimerSource::qtTimers()
{
    static QtTimerSource instance;
    return &instance;
}

zemSingleShotTimer::zemSingleShotTimer(int interval, QObject* context, std::function<void()> onTimeout,
                                       zemTimerSource* timers)
    : m_interval(interval)
    , m_context(context)
    , m_onTimeout(std::move(onTimeout))
    , m_timers(timers != nullptr ? timers : zemTimerSource::qtTimers())
{
}

void zemSingleShotTimer::start()
{
    if (m_active)
        return;
    // Set before the shot is requested, so later start() calls return early until it fires.
    m_active = true;
    // The context owns this timer, so a call that reaches it finds the timer alive.
    m_timers->singleShot(m_interval, m_context, [this] {
        // Cleared before the callback, so m_onTimeout may call start() and get a new shot.
        m_active = false;
        if (m_onTimeout)
            m_onTimeout();
    });
}
