/*
 * Turns hits into a rate by adding each one, with its duration, to a SpeedCounter. Calls that may
 * change the rate read the old speed first and pass it to _report(), which decides on the signal.
 */
#include "foundation/thread/FpsCounter.h"

#include "foundation/thread/SpeedCounter.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

namespace Pellor {

class FpsCounterPrivate
{
public:
    SpeedCounter<long long> counter {1000};
    QElapsedTimer hitClock;
};

FpsCounter::FpsCounter(QObject* parent)
    : QObject(parent)
    , d(new FpsCounterPrivate)
{
    d->hitClock.start();
}

FpsCounter::~FpsCounter() = default;

float FpsCounter::value() const
{
    // The counter works per millisecond: 0.06 hits per millisecond is 60 per second.
    return float(d->counter.speed() * 1000.0);
}

int FpsCounter::timeout() const
{
    return d->counter.window();
}

void FpsCounter::setTimeout(int msecs)
{
    const double previous = d->counter.speed();
    if (msecs != d->counter.window())
        d->counter.setWindow(msecs);
    _report(previous);
}

void FpsCounter::reset()
{
    const double previous = d->counter.speed();
    d->hitClock.restart();
    d->counter.clear();
    _report(previous);
}

float FpsCounter::hit(int msecs)
{
    // Only this case restarts the clock; an explicit duration leaves it running. The elapsed time
    // is capped to fit an int.
    if (msecs == -1)
        msecs = int(std::min<qint64>(d->hitClock.restart(), std::numeric_limits<int>::max()));
    // Other negative durations record nothing.
    if (msecs < 0)
        return value();
    const double previous = d->counter.speed();
    d->counter.addChunk(1, msecs);
    _report(previous);
    return value();
}

float FpsCounter::hit()
{
    return hit(-1);
}

void FpsCounter::_report(double previousSpeed)
{
    // The previous rate is compared as a whole number of hits per millisecond,
    // which for frame rates is 0: every hit that leaves a rate reports it.
    const long long previousWhole = static_cast<long long>(previousSpeed);
    if (d->counter.speed() != double(previousWhole))
        emit valueChanged(value());
}

} // namespace Pellor
