#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class DataProviderWorker;
class QThreadPool;

/**
    Runs the browser's background jobs on at most ten threads of its own and
    hands each finished job back on the GUI thread. Only one job of a name runs
    at a time: a second one is refused while the first runs, unless the first
    was stopped, whose result is then thrown away. start, stop and the
    hand-back run on the GUI thread (the thread the pool lives on).
*/
class DataProviderWorkerPool : public QObject
{
    Q_OBJECT

public:
    explicit DataProviderWorkerPool(QObject* parent = nullptr);
    /** Waits for the jobs still running; jobs not handed back by then are deleted without postrun. */
    ~DataProviderWorkerPool() override;

    /**
        Queues worker and takes it over. A worker without init, or one whose
        name is held by a running job, is deleted at once (the duplicate with a
        warning) and the result is false.
    */
    bool start(DataProviderWorker* worker);
    /** Throws the worker's result away and frees its name; the job runs on until its proc returns. */
    void stop(DataProviderWorker* worker);

    /** The names held by running jobs. */
    QStringList runningNames() const;
    /** The threads the jobs run on. */
    QThreadPool* threadPool() const { return m_threadPool; }

signals:
    /** A job that held name was handed back and deleted: a job of that name may start now. */
    void nameFreed(const QString& name);

public slots:
    /** A job is done: frees its name (unless a newer job holds it), runs its postrun when still wanted, deletes it. */
    void taskFinished(DataProviderWorker* worker);

private:
    /** Deletes a job that has run, once its pool thread has let go of it. */
    void _delete(DataProviderWorker* worker);

    QThreadPool* m_threadPool;
    // The job that holds each name: a stopped job's end must not free its successor's name.
    QHash<QString, DataProviderWorker*> m_running;
    QSet<DataProviderWorker*> m_started;
};
