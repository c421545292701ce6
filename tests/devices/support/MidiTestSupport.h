#pragma once
// Shared pieces of the MIDI tests: packet lists built from bytes, a callback
// that records what it is given, and delivery of queued notifications.
#include "devices/midi/zemMidiMessage.h"
#include "devices/model/zemDeviceCallback.h"
#include "platform/coremidi/MidiTypes.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace devicetest {

using Bytes = std::vector<uint8_t>;

/** One packet of a list to build. */
struct PacketSpec
{
    zem::midi::TimeStamp time;
    Bytes bytes;
};

/** A packet list laid out back to back, as the MIDI layer hands it over. */
class PacketListBuffer
{
public:
    PacketListBuffer(const std::vector<PacketSpec>& packets)
    {
        std::size_t size = zem::midi::PacketListHeaderSize;
        for (const PacketSpec& p : packets)
            size += zem::midi::PacketHeaderSize + p.bytes.size();
        m_storage.resize(size);
        zem::midi::PacketListWriter writer(m_storage.data(), m_storage.size());
        for (const PacketSpec& p : packets)
            writer.add(p.time, p.bytes.data(), p.bytes.size());
    }

    const zem::midi::PacketList* list() const
    {
        return reinterpret_cast<const zem::midi::PacketList*>(m_storage.data());
    }

private:
    std::vector<uint8_t> m_storage;
};

/** One delivered message. */
struct Received
{
    zemMidiInDevice* device;
    int count;
    Bytes bytes;
    double time;
};

/** Records every message it is given, from any thread. */
class RecordingCallback : public zemDeviceCallback
{
public:
    void audio(zemAudioDevice*, int, float**, int, float**, int) override {}

    void midi(zemMidiInDevice* device, int count, zemMidiMessage* messages) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < count; ++i) {
            const unsigned char* data = messages[i].data();
            m_received.push_back({device, count, Bytes(data, data + messages[i].length()), messages[i].timestamp()});
        }
        m_changed.notify_all();
    }

    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    std::vector<Bytes> messages() const
    {
        std::vector<Bytes> result;
        for (const Received& r : received())
            result.push_back(r.bytes);
        return result;
    }

    /** Waits until at least n messages came; false when none came for a long while
        (a guard against a hang, not a measure of time). */
    bool waitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_received.size() >= n; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
};

/** Delivers the notifications queued to this thread's event loop. */
inline void deliverQueuedCalls()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace devicetest
