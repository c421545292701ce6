#include "controllers/devices/MIDIWorkerThread.h"

#include "controllers/devices/MIDIInputBuffer.h"
#include "controllers/devices/MIDIWorkerThreadListener.h"
#include "devices/midi/zemMidiMessage.h"
#include "foundation/utils/PellorUtils.h"

#include <QDebug>

namespace {

// Only how often an idle worker looks for a stop: wake-ups are not lost.
constexpr long long s_idleWaitNs = 2000LL * 1000 * 1000;

} // namespace

MIDIWorkerThread::MIDIWorkerThread(MIDIWorkerThreadListener* listener)
    : PellorThread(-1, -1)
    , m_listener(listener)
{
}

MIDIWorkerThread::~MIDIWorkerThread()
{
    stop(-1);
}

void MIDIWorkerThread::wake()
{
    m_pendingCount.fetch_add(1);
    m_wakeUp.post();
}

bool MIDIWorkerThread::stop(int timeoutMs)
{
    m_stopping = true;
    m_wakeUp.post();
    if (!stopThread(timeoutMs))
        return false;
    // A later startThread() runs afresh.
    m_stopping = false;
    m_wakeUp.clear();
    return true;
}

bool MIDIWorkerThread::stopForTeardown(std::unique_ptr<MIDIWorkerThread>& worker, int timeoutMs,
                                       const char* ownerFunction)
{
    if (!worker)
        return true;
    if (worker->stop(timeoutMs)) {
        worker.reset();
        return true;
    }
    qDebug() << ownerFunction << "Failed to stop MIDIWorkerThread";
    // Deliberately leaked: the thread may still return into it.
    static_cast<void>(worker.release());
    return false;
}

void MIDIWorkerThread::run()
{
    Pellor::Utils::setCurrentThreadName("MIDIWorkerThread");
    zemMidiMessage message;
    bool idle = true;
    while (!_shouldStop()) {
        // A drain that found nothing means a count left over by a buffer its owner cleared;
        // waiting then, rather than asking again, keeps such a count from spinning the thread.
        if (idle || m_pendingCount.load() == 0) {
            m_wakeUp.wait(s_idleWaitNs);
            idle = false;
            continue;
        }
        MIDIInputBuffer* buffer = m_listener->getCurrentMIDIReadBuffer();
        idle = true;
        while (!_shouldStop() && buffer->getMessage(message)) {
            idle = false;
            m_pendingCount.fetch_sub(1);
            m_listener->processBufferedMIDIMessage(&message);
        }
    }
}
