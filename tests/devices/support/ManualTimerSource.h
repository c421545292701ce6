#pragma once
// A clock the test moves by hand, in place of Qt's single-shot timers.
#include "devices/model/zemTimerSource.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

namespace devicetest {

/**
    Delayed calls run only when the test advances the clock past their time,
    in time order (calls due at the same time in the order they were asked
    for), and not at all when their context is gone by then.
*/
class ManualTimerSource : public zemTimerSource
{
public:
    void singleShot(int ms, QObject* context, std::function<void()> call) override
    {
        m_pending.push_back({m_now + ms, m_sequence++, ms, QPointer<QObject>(context), std::move(call)});
    }

    /** Moves the clock on by ms, running every call that falls due on the way. */
    void advance(int ms)
    {
        const int64_t target = m_now + ms;
        for (;;) {
            std::size_t best = m_pending.size();
            for (std::size_t i = 0; i < m_pending.size(); ++i) {
                if (m_pending[i].due > target)
                    continue;
                if (best == m_pending.size() || m_pending[i].due < m_pending[best].due
                    || (m_pending[i].due == m_pending[best].due && m_pending[i].sequence < m_pending[best].sequence))
                    best = i;
            }
            if (best == m_pending.size())
                break;
            Pending due = std::move(m_pending[best]);
            m_pending.erase(m_pending.begin() + std::ptrdiff_t(best));
            m_now = due.due;
            if (!due.context.isNull())
                due.call();
        }
        m_now = target;
    }

    /** Calls not yet run. */
    int pending() const { return int(m_pending.size()); }
    /** The delays the pending calls were asked with, in the order asked. */
    std::vector<int> pendingDelays() const
    {
        std::vector<int> delays;
        for (const Pending& p : m_pending)
            delays.push_back(p.delay);
        return delays;
    }
    int64_t now() const { return m_now; }

private:
    struct Pending
    {
        int64_t due;
        uint64_t sequence;
        int delay;
        QPointer<QObject> context;
        std::function<void()> call;
    };

    int64_t m_now = 0;
    uint64_t m_sequence = 0;
    std::vector<Pending> m_pending;
};

} // namespace devicetest
