#pragma once
#include "foundation/base/refptr.h"

#include <QObject>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <memory>

class IDataProvider;
class Property;

/**
    The base of the browser's background jobs: a job works on its own clone of
    a data provider on a thread of a DataProviderWorkerPool (proc), and then
    hands its result over on the GUI thread (postrun). While the job object
    exists it counts in the busy property ("/Engine/Browser/Busy"), so the
    program can tell that the library is working.

    The initialised flag doubles as "the result is still wanted": the pool's
    stop clears it, a long proc should test it between steps, and a proc that
    fails clears it so that postrun is skipped. The pool owns and deletes the
    job; it is not auto-deleted by the thread pool.
*/
class DataProviderWorker : public QObject, public QRunnable
{
    Q_OBJECT

public:
    /** Counts the job in busy (one more) when busy is an integer property; null counts nothing. */
    explicit DataProviderWorker(zem::refptr<Property> busy);
    /** Destroys the clone and counts the job out of busy again. */
    ~DataProviderWorker() override;

    /** The job itself, run on a pool thread, working on the clone only. */
    virtual void proc() = 0;
    /** Hands the result over, on the GUI thread after proc, while the job is still wanted. */
    virtual void postrun() = 0;
    /** The thread pool's entry: proc between two log lines, then done. */
    void run() override;

    /**
        Names the job, keeps provider and makes the clone the job works on;
        returns the clone. Without a provider the job stays uninitialised
        (one critical line), so the pool will not start it.
    */
    IDataProvider* init(const QString& name, IDataProvider* provider);
    /** One debug line: text, the job's name in double quotes, and the local date and time. */
    void debugMessage(const QString& text) const;
    /** Runs postrun when the job is still wanted (the step the pool takes when the job is done). */
    void onFinished();

    const QString& name() const { return m_name; }
    /** The provider given to init (not owned). */
    IDataProvider* provider() const { return m_provider; }
    /** The job's own clone of the provider; null before init. */
    IDataProvider* clone() const { return m_clone.get(); }
    /** True from init until the job is stopped or its proc gave up. */
    bool isInitialised() const { return m_initialised.load(); }

signals:
    /** proc has returned; emitted on the pool thread. */
    void done(DataProviderWorker* worker);

protected:
    /** A proc that fails clears the flag, so that its postrun is skipped. */
    void setInitialised(bool initialised) { m_initialised.store(initialised); }

private:
    friend class DataProviderWorkerPool;

    /** Adds amount to the busy property, when there is one with an integer translator. */
    void _count(int amount);

    IDataProvider* m_provider = nullptr;
    std::unique_ptr<IDataProvider> m_clone;
    QString m_name;
    std::atomic<bool> m_initialised {false};
    /** Set by run after proc: what proc wrote is seen by postrun on the GUI thread. */
    std::atomic<bool> m_ran {false};
    /** Set by run once done was emitted: the pool thread no longer touches the job. */
    std::atomic<bool> m_left {false};
    zem::refptr<Property> m_busy;
};
