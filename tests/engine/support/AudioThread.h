#pragma once
// A thread that stands for the audio device's callback thread: marked as the real-time
// thread, it runs the jobs handed to it one at a time, and the caller waits for each.
#include "foundation/thread/RealTimeThread.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace enginetest {

class AudioThread
{
public:
    AudioThread()
        : m_thread([this] { loop(); })
    {
    }

    ~AudioThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    /** Runs job on the audio thread and returns when it is done. */
    void run(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_job = &job;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_job == nullptr; });
    }

    std::thread::id id() const { return m_thread.get_id(); }

private:
    void loop()
    {
        zem::thread::RealTimeThread::setCurrent(true);
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_job != nullptr; });
            if (m_job != nullptr) {
                const std::function<void()>* job = m_job;
                lock.unlock();
                (*job)();
                lock.lock();
                m_job = nullptr;
                m_wake.notify_all();
                continue;
            }
            if (m_quit)
                return;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    const std::function<void()>* m_job = nullptr;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace enginetest
