#include "foundation/thread/PellorThread.h"

#include "foundation/base/FatalError.h"
#include "foundation/base/FoundationLog.h"
#include "foundation/utils/PellorUtils.h"

#include <QDebug>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <typeinfo>

namespace {

std::atomic<PellorThread::SchedulingCall> s_schedulingCall {&pthread_setschedparam};
// Without the rights every worker is refused the same way: one line per process and kind of
// policy says so.
std::atomic<bool> s_refusalLogged {false};
std::atomic<bool> s_realTimeRefusalLogged {false};

/** Applies the mapped priority to the thread (the calling one without a handle),
    keeping its policy; 0 when the system accepted it, else the error number.
    policy receives the thread's policy. */
int _setThreadPriority(boost::thread* thread, int priority, int& policy)
{
    const pthread_t handle = thread ? thread->native_handle() : pthread_self();
    sched_param param {};
    policy = 0;
    if (const int error = pthread_getschedparam(handle, &policy, &param))
        return error;
    param.sched_priority = PellorThread::schedulingPriority(priority);
    // Time-sharing policies accept no priority and real-time ones need rights;
    // a refusal leaves the thread as it was.
    return s_schedulingCall.load()(handle, policy, &param);
}

QString _typeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

} // namespace

PellorThread::PellorThread(int priority, int tag)
    : m_priority(priority)
    , m_tag(tag)
{
}

PellorThread::~PellorThread()
{
    stopThread(-1);
}

int PellorThread::schedulingPriority(int priority)
{
    // Done in 64 bits so that no input overflows; the clamp makes it equal to
    // the 32-bit formula for every priority in use.
    const long long q = static_cast<long long>(priority) * 126 / 11 + 1;
    if (q >= 128)
        return 127;
    if (q <= 0)
        return 1;
    return static_cast<int>(q);
}

void PellorThread::startThread(int priority)
{
    if (m_thread && m_thread->get_id() == boost::this_thread::get_id()) {
        // Restarted from its own run() (a notification of a load that loads again): this
        // pass cannot wait for itself. Dropping its thread object would detach it, and no
        // stop would wait for it any more: it is kept, asked to end, and joined later.
        _joinFinishingPass();
        m_thread->interrupt();
        m_finishingPass = std::move(m_thread);
        m_startState = 0;
    } else {
        stopThread(-1);
    }
    ++m_startState;
    if (priority != -2)
        setPriority(priority);
    m_stopRequested = false;
    try {
        m_thread.reset(new boost::thread(&PellorThread::_run, this));
    } catch (...) {
        // Left at "starting", every later stop (and the destructor) would wait forever.
        m_thread.reset();
        m_startState = 0;
        throw;
    }
    ++m_startState;
}

PellorThread::SchedulingCall PellorThread::setSchedulingCall(SchedulingCall call)
{
    s_refusalLogged = false;
    s_realTimeRefusalLogged = false;
    return s_schedulingCall.exchange(call ? call : &pthread_setschedparam);
}

bool PellorThread::_applyPriority(boost::thread* thread, int priority)
{
    int policy = 0;
    const int error = _setThreadPriority(thread, priority, policy);
    if (error == 0)
        return true;
    const bool realTimePolicy = policy == SCHED_FIFO || policy == SCHED_RR;
    if (!(realTimePolicy ? s_realTimeRefusalLogged : s_refusalLogged).exchange(true)) {
        const QString reason = realTimePolicy ? QString::fromLocal8Bit(std::strerror(error))
                                              : QStringLiteral("its time-sharing policy takes no real-time priority");
        const QString line = QStringLiteral("Thread priority refused: %1 priority %2 (scheduling priority %3): %4")
                                 .arg(_typeName(typeid(*this)))
                                 .arg(priority)
                                 .arg(schedulingPriority(priority))
                                 .arg(reason);
        // Workers run time-sharing here (the library's never get a real-time policy), so that
        // refusal is the expected case; a real-time thread refused its priority is not.
        if (realTimePolicy)
            qCWarning(lcFoundation).noquote() << Q_FUNC_INFO << line;
        else
            qCDebug(lcFoundation).noquote() << Q_FUNC_INFO << line;
    }
    return false;
}

bool PellorThread::stopThread(int timeoutMs)
{
    const QString name = _typeName(typeid(*this));
    qCDebug(lcFoundation).noquote() << Q_FUNC_INFO << "Stopping thread:" << name;
    if (m_startState.load() == 0) {
        _joinFinishingPass();
        return true;
    }
    while (m_startState.load() == 1)
        boost::this_thread::sleep(boost::posix_time::milliseconds(1));

    bool joined = true;
    if (m_thread && m_thread->get_id() == boost::this_thread::get_id()) {
        // A worker cannot wait for itself: it is asked to stop and ends on its own.
        m_stopRequested = true;
        qCWarning(lcFoundation).noquote() << Q_FUNC_INFO << "A thread cannot stop itself:" << name;
        return false;
    }
    if (m_thread) {
        m_stopRequested = true;
        notify();
        m_thread->interrupt();
        if (timeoutMs < 0)
            m_thread->join();
        else
            joined = m_thread->timed_join(boost::posix_time::milliseconds(timeoutMs));
        if (joined)
            m_thread.reset();
    }
    _joinFinishingPass();
    qCDebug(lcFoundation).noquote() << Q_FUNC_INFO << "Thread stopped:" << name;
    if (!joined)
        return false;
    m_startState = 0;
    return true;
}

void PellorThread::_joinFinishingPass()
{
    if (!m_finishingPass || m_finishingPass->get_id() == boost::this_thread::get_id())
        return;
    m_finishingPass->interrupt();
    m_finishingPass->join();
    m_finishingPass.reset();
}

bool PellorThread::setPriority(int priority)
{
    const bool applied = m_thread ? _applyPriority(m_thread.get(), priority) : true;
    m_priority = priority;
    return applied;
}

void PellorThread::sleep(int ms)
{
    boost::this_thread::sleep(boost::posix_time::milliseconds(ms));
}

void PellorThread::notify()
{
    m_condition.notify_one();
}

void PellorThread::wait()
{
    boost::unique_lock<boost::mutex> lock(m_waitMutex);
    m_condition.wait(lock);
}

bool PellorThread::wait(int ms)
{
    boost::unique_lock<boost::mutex> lock(m_waitMutex);
    return m_condition.timed_wait(lock, boost::posix_time::milliseconds(ms));
}

bool PellorThread::threadShouldStop() const
{
    if (m_stopRequested.load())
        return true;
    // A pass that restarted its worker is asked to end through its own thread.
    if (boost::this_thread::interruption_requested())
        return true;
    return m_thread && m_thread->interruption_requested();
}

bool PellorThread::isThreadRunning() const
{
    return m_thread != nullptr;
}

void PellorThread::initializeThread(int) {}

void PellorThread::uninitializeThread(int) {}

void PellorThread::_run()
{
    // The owner raises the state to 2 only after it stored the thread object, a moment
    // from now: a millisecond's sleep would delay every start (a track load among them).
    while (m_startState.load() == 1)
        std::this_thread::yield();
    if (!m_thread) {
        Pellor::fatalError(QStringLiteral("There was no thread pointer ?!"));
        return;
    }
    // Named after its class, or it would carry the name of whichever thread started it.
    QString name = _typeName(typeid(*this));
    name = name.mid(name.lastIndexOf(QLatin1String("::")) + 1).remove(QLatin1Char(':'));
    Pellor::Utils::setCurrentThreadName(name.toUtf8().constData());
    // A refusal is logged there; the worker runs on at the priority it has.
    _applyPriority(nullptr, m_priority.load());

    initializeThread(m_tag);
    try {
        run();
    } catch (const boost::thread_interrupted&) {
        // The normal end of a stop.
    } catch (const std::exception& e) {
        Pellor::fatalError(QString::asprintf("Exception thrown in thread: %s", e.what()));
    } catch (...) {
        Pellor::fatalError(QStringLiteral("Exception thrown in thread!"));
    }
    uninitializeThread(m_tag);
}
