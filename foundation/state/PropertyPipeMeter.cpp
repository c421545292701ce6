/*
 * Counts messages and payload bytes per path and turns them into smoothed rates, one period at a
 * time. The three message entry points end in _record, which adds to the path's counters and, once
 * the period has run out, closes it for all paths together. No timer drives this, so without
 * traffic the rates stay as they were. Recording works under one mutex while the table getters
 * read without it, and signals are emitted with the mutex held.
 */
#include "foundation/state/PropertyPipeMeter.h"

// Each buffer starts full of zeros, so its length never changes: every push_back drops the oldest
// value.
PropertyPipeMeter::Metrics::Metrics(int historyLength)
    : messages(historyLength, historyLength, 0)
    , modifyMessages(historyLength, historyLength, 0)
    , infoMessages(historyLength, historyLength, 0)
    , replaceMessages(historyLength, historyLength, 0)
    , bytes(historyLength, historyLength, 0)
    , modifyBytes(historyLength, historyLength, 0)
    , infoBytes(historyLength, historyLength, 0)
    , replaceBytes(historyLength, historyLength, 0)
{
}

void PropertyPipeMeter::Metrics::update()
{
    const std::int32_t allMessages = modifyCount + infoCount + replaceCount;
    const std::int32_t allBytes = modifyByteCount + infoByteCount + replaceByteCount;
    messages.push_back(allMessages);
    modifyMessages.push_back(modifyCount);
    infoMessages.push_back(infoCount);
    replaceMessages.push_back(replaceCount);
    bytes.push_back(allBytes);
    modifyBytes.push_back(modifyByteCount);
    infoBytes.push_back(infoByteCount);
    replaceBytes.push_back(replaceByteCount);
    // The new period weighs three quarters and the result is truncated. A steady 100 messages per
    // period gives 75, 93, 98, 99 and then stays at 99; silence afterwards gives 24, 6, 1, 0.
    smoothedMessages = std::int32_t(0.25f * float(smoothedMessages) + 0.75f * float(allMessages));
    smoothedBytes = std::int32_t(0.25f * float(smoothedBytes) + 0.75f * float(allBytes));
    modifyCount = infoCount = replaceCount = 0;
    modifyByteCount = infoByteCount = replaceByteCount = 0;
}

PropertyPipeMeter::PropertyPipeMeter(QObject* parent)
    : QObject(parent)
{
    // Started here rather than left unset, so the first period has a defined end.
    m_monotonic.start();
    m_periodStart = _now();
}

PropertyPipeMeter::~PropertyPipeMeter()
{
    reset();
}

qint64 PropertyPipeMeter::_now() const
{
    return m_clock ? m_clock() : m_monotonic.elapsed();
}

void PropertyPipeMeter::setClock(Clock clock)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_clock = std::move(clock);
    // The new clock may count from another origin, so the old start cannot be compared with it.
    m_periodStart = _now();
}

void PropertyPipeMeter::stateReplace(const char* path, const State& state)
{
    _record(ReplaceKind, path, state);
}

void PropertyPipeMeter::stateModify(const char* path, const State& state)
{
    _record(ModifyKind, path, state);
}

void PropertyPipeMeter::stateInfo(const char* path, const State& state)
{
    _record(InfoKind, path, state);
}

void PropertyPipeMeter::_record(Kind kind, const char* path, const State& state)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    if (!m_recording)
        return;
    const QString key = QString::fromUtf8(path != nullptr ? path : "");
    Metrics* metrics = m_metrics.value(key, nullptr);
    if (metrics == nullptr) {
        metrics = new Metrics(m_historyLength);
        m_metrics.insert(key, metrics);
        // The map sorts by path, so this list keeps the row order that entry() uses.
        m_paths.append(key);
        emit numEntriesChanged();
    }
    switch (kind) {
    case ModifyKind:
        ++metrics->modifyCount;
        metrics->modifyByteCount += state.size();
        break;
    case InfoKind:
        ++metrics->infoCount;
        metrics->infoByteCount += state.size();
        break;
    case ReplaceKind:
        ++metrics->replaceCount;
        metrics->replaceByteCount += state.size();
        break;
    }
    const qint64 now = _now();
    // The message just counted belongs to the period it closes. The next period starts at now, so
    // with 1000 ms and a gap of 3500 ms a single period is closed, not three.
    if (now - m_periodStart >= m_timeMs) {
        for (Metrics* m : qAsConst(m_metrics))
            m->update();
        m_periodStart = now;
        emit dataUpdated();
    }
}

void PropertyPipeMeter::reset()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    qDeleteAll(m_metrics);
    m_metrics.clear();
    m_paths.clear();
    emit numEntriesChanged();
    m_periodStart = _now();
}

bool PropertyPipeMeter::recording() const
{
    return m_recording;
}

void PropertyPipeMeter::setRecording(bool recording)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (recording == m_recording)
            return;
        m_recording = recording;
    }
    // reset() takes the same non-recursive mutex, so the block above has to release it first.
    if (recording)
        reset(); // also starts the new period
}

int PropertyPipeMeter::timeMs() const
{
    return m_timeMs;
}

void PropertyPipeMeter::setTimeMS(int ms)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_timeMs = ms;
}

QVariant PropertyPipeMeter::entry(int column, int row) const
{
    if (row < 0 || row >= m_paths.size())
        return QVariant(QString());
    const QString& path = m_paths.at(row);
    const Metrics* metrics = m_metrics.value(path, nullptr);
    if (metrics == nullptr)
        return QVariant();
    switch (column) {
    case 0: return path;
    case 1: return int(metrics->smoothedBytes);
    case 2: return int(metrics->smoothedMessages);
    default: return QVariant();
    }
}
