#pragma once
// Makes a switch editable again a while after it was locked.
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QObject>

#include <mutex>
#include <utility>
#include <vector>

/**
    Holds a property and, after the delay, makes its current translator editable again,
    then deletes itself. Used to keep a MIDI device's switch from being flipped back while
    the device is still starting.

    The delay runs on the application's main thread whatever thread creates the object
    (a rescan runs on a pool thread, a mapped controller switches devices from its MIDI
    threads; neither has an event loop). Without an application there is no event loop to
    wait on: use schedule(), which then makes the property editable at once.

    schedule() from another thread hands the request to the main thread, which creates the
    object there: call prepareMainThread() once on the main thread first (the controller
    device handler does so when it is made).
*/
class DelayedReactivate : public QObject
{
    Q_OBJECT

public:
    DelayedReactivate(Property* property, double delayMs);
    ~DelayedReactivate() override;

    /** A new DelayedReactivate, or without an application the property made editable at once. */
    static void schedule(Property* property, double delayMs);
    /** Readies the hand-over of schedule() calls from other threads (main thread). */
    static void prepareMainThread();
    /** Reactivates every pending one now (main thread): at shutdown, so that none keeps
        a property past the state map. Their deletion is left to the event loop. */
    static void finishAll();
    /** How many wait now. */
    static int pendingCount();

public slots:
    void reactivate();

private slots:
    /** Starts the delay on the main thread. */
    void start();

private:
    // Set on the creating thread, read on the main thread: the hand-over through Qt's event
    // queue is invisible to the sanitizers, this lock is not.
    std::mutex m_mutex;
    zem::refptr<Property> m_property;
    int m_delayMs = 0;
};

/**
    Takes schedule() requests of threads other than the main one and creates their
    DelayedReactivate on the main thread. The requests pass under a lock and the main
    thread is woken through an event descriptor: nothing made on the requesting thread
    crosses over inside Qt, so the hand-over is visible to the sanitizers as well. Made on
    the main thread (prepareMainThread()).
*/
class DelayedReactivateStarter : public QObject
{
    Q_OBJECT

public:
    DelayedReactivateStarter();
    ~DelayedReactivateStarter() override;

    /** Any thread. */
    void add(Property* property, double delayMs);

private slots:
    void drain();

private:
    std::mutex m_mutex;
    std::vector<std::pair<zem::refptr<Property>, double>> m_requests;
    int m_wakeUp = -1;
};
