#pragma once
#include "foundation/state/State.h"

#include <boost/circular_buffer.hpp>

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <mutex>

/**
    Counts, per property path, the messages and bytes sent through a state
    map, smooths them into per-period rates and offers them as a table of
    three columns (path, bytes, messages) to a debug view.
*/
class PropertyPipeMeter : public QObject
{
    Q_OBJECT

public:
    /** Per-path histories (one value per closed period, oldest first), the
        running period's counters and the smoothed rates. */
    struct Metrics
    {
        explicit Metrics(int historyLength);
        /** Closes the running period: records it and smooths the rates. */
        void update();

        boost::circular_buffer<std::int32_t> messages, modifyMessages, infoMessages, replaceMessages;
        boost::circular_buffer<std::int32_t> bytes, modifyBytes, infoBytes, replaceBytes;
        std::int32_t modifyCount = 0;
        std::int32_t infoCount = 0;
        std::int32_t replaceCount = 0;
        std::int32_t modifyByteCount = 0;
        std::int32_t infoByteCount = 0;
        std::int32_t replaceByteCount = 0;
        std::int32_t smoothedBytes = 0;
        std::int32_t smoothedMessages = 0;
    };

    /** Milliseconds of a monotonic clock; replaceable so that periods can be
        closed at will. */
    using Clock = std::function<qint64()>;

    explicit PropertyPipeMeter(QObject* parent = nullptr);
    ~PropertyPipeMeter() override;

    /** Records one replace of path. */
    virtual void stateReplace(const char* path, const State& state);
    /** Records one modify of path. */
    virtual void stateModify(const char* path, const State& state);
    /** Records one info of path. */
    virtual void stateInfo(const char* path, const State& state);

    /** Forgets every path and starts a new period. */
    void reset();
    bool recording() const;
    /** Pausing keeps the table; resuming starts from an empty one. */
    void setRecording(bool recording);
    /** The length of one measuring period in milliseconds. */
    int timeMs() const;
    void setTimeMS(int ms);

    /** Column 0 the path, 1 the smoothed bytes, 2 the smoothed messages of the
        path at row (rows in order of first recording). A row outside the
        table gives an empty string, another column an invalid value. Read it
        on the recording thread. */
    QVariant entry(int column, int row) const;
    /** The number of rows. */
    int rowCount() const { return m_paths.size(); }

    /** Replaces the clock (null: the monotonic clock) and starts a new period. */
    void setClock(Clock clock);

signals:
    void numEntriesChanged();
    void dataUpdated();

private:
    enum Kind
    {
        ModifyKind,
        InfoKind,
        ReplaceKind
    };
    void _record(Kind kind, const char* path, const State& state);
    qint64 _now() const;

    QMap<QString, Metrics*> m_metrics;
    QList<QString> m_paths;
    std::mutex m_mutex;
    qint64 m_periodStart = 0;
    bool m_recording = true;
    int m_historyLength = 512;
    int m_timeMs = 1000;
    QElapsedTimer m_monotonic;
    Clock m_clock;
};
