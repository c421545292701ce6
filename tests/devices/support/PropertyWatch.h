#pragma once
// Listens to one property of the installed audio hardware for its own life:
// counts the notifications, remembers the thread they came on, and lets the
// test wait for them.
#include "platform/coreaudio/AudioHardware.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace devicetest {

class PropertyWatch
{
public:
    PropertyWatch(zem::coreaudio::AudioObjectID object, zem::coreaudio::AudioObjectPropertySelector selector)
        : m_object(object)
        , m_address {selector, zem::coreaudio::kAudioObjectPropertyScopeGlobal,
                     zem::coreaudio::kAudioObjectPropertyElementMaster}
    {
        zem::coreaudio::AudioObjectAddPropertyListener(m_object, &m_address, &PropertyWatch::heard, this);
    }

    ~PropertyWatch()
    {
        zem::coreaudio::AudioObjectRemovePropertyListener(m_object, &m_address, &PropertyWatch::heard, this);
    }

    PropertyWatch(const PropertyWatch&) = delete;
    PropertyWatch& operator=(const PropertyWatch&) = delete;

    /** Waits until n notifications came; false when they did not come within a generous while. */
    bool waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_count >= n; });
    }

    int count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

    /** The thread of the last notification. */
    std::thread::id thread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread;
    }

private:
    static zem::coreaudio::OSStatus heard(zem::coreaudio::AudioObjectID, zem::coreaudio::UInt32,
                                          const zem::coreaudio::AudioObjectPropertyAddress*, void* data)
    {
        auto* self = static_cast<PropertyWatch*>(data);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            ++self->m_count;
            self->m_thread = std::this_thread::get_id();
        }
        self->m_changed.notify_all();
        return 0;
    }

    zem::coreaudio::AudioObjectID m_object;
    zem::coreaudio::AudioObjectPropertyAddress m_address;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    std::thread::id m_thread;
};

} // namespace devicetest
