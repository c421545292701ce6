#pragma once
#include <QObject>

#include <memory>

namespace Pellor {

class FpsCounterPrivate;

/**
    Counts hits (frames, events) and reports them as a rate per second over a
    sliding window (1000 ms unless changed).
*/
class FpsCounter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float value READ value)
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout)

public:
    /** An empty history over a 1000 ms window; the hit clock starts now. */
    explicit FpsCounter(QObject* parent = nullptr);
    ~FpsCounter() override;

    /** Hits per second over the window. */
    float value() const;
    /** The window in milliseconds. */
    int timeout() const;
    /** Changes the window; the rate is recomputed only when it differs. */
    void setTimeout(int msecs);
    /** Forgets every hit; the rate becomes 0. */
    void reset();

public slots:
    /** Records one hit that took msecs milliseconds (-1: the time since the previous hit); returns value(). */
    float hit(int msecs);
    /** Records one hit timed by the hit clock; returns value(). */
    float hit();

signals:
    /** The rate per second changed. */
    void valueChanged(float value);

private:
    void _report(double previousSpeed);

    std::unique_ptr<FpsCounterPrivate> d;
};

} // namespace Pellor
