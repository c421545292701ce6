/*
 * Cuts MIDI packet lists into messages and hands them to a callback with their packet's time in
 * seconds, leaving out active sensing. A short message must be whole within its packet, whereas a
 * system exclusive message is collected in m_sysEx across packets and lists. m_state says whether
 * one is being collected, skipped for its length or not under way; gather() does the appending and
 * enforces the limit.
 */
#include "devices/coremidi/CoreMidiPacketParser.h"

#include "devices/model/DevicesLog.h"
#include "devices/model/zemDeviceCallback.h"
#include "platform/mach/MachTime.h"

#include <QString>
#include <QtDebug>

namespace {

// Total length including the status byte. Among the system messages F1 and F3 carry one data byte
// and F2 two; the rest, a stray F7 included, stand alone.
int lengthOf(unsigned char status)
{
    if (status <= 0xEF)
        return zemMidiMessage::lengthFromFirstByte(status);
    if (status == 0xF1 || status == 0xF3)
        return 2;
    if (status == 0xF2)
        return 3;
    return 1;
}

constexpr unsigned char kActiveSensing = 0xFE;

} // namespace

CoreMidiPacketParser::CoreMidiPacketParser(std::size_t sysExLimit)
    : m_limit(sysExLimit)
{
}

double CoreMidiPacketParser::hostTimeToSeconds(zem::midi::TimeStamp hostTime)
{
    // The timebase is read once, on first use; a zero denominator is replaced by 1/1 to keep the
    // division valid.
    static const zem::platform::TimebaseInfo timebase = [] {
        zem::platform::TimebaseInfo info {1, 1};
        zem::platform::timebaseInfo(&info);
        if (info.denom == 0)
            info = {1, 1};
        return info;
    }();
    // The product is formed in 128 bits because it can exceed 64. With a timebase of 125/3,
    // 24000000 ticks give 1000000000 ns, or 1.0 s.
    const unsigned __int128 product = (unsigned __int128)hostTime * timebase.numer;
    const auto nanoseconds = uint64_t(product / timebase.denom);
    return double(nanoseconds) / 1000000000.0;
}

void CoreMidiPacketParser::reset()
{
    m_sysEx.clear();
    m_state = SysEx::Closed;
}

void CoreMidiPacketParser::gather(const unsigned char* bytes, std::size_t count, const std::string& deviceName)
{
    if (m_state != SysEx::Open || count == 0)
        return;
    // F0 and F7 count towards the limit. With a limit of 4, F0 01 02 F7 passes, while F0 01 02 03
    // F7 is dropped when its F7 arrives.
    if (std::size_t(m_sysEx.length()) + count > m_limit) {
        qCWarning(lcDevices).noquote() << "Dropped a system exclusive message longer than" << m_limit
                                       << "bytes without its end from device:" << QString::fromStdString(deviceName);
        m_sysEx.clear();
        m_state = SysEx::Discarding;
        return;
    }
    m_sysEx.append(bytes, count);
}

void CoreMidiPacketParser::parse(const zem::midi::PacketList* list, zemDeviceCallback* callback,
                                 zemMidiInDevice* device, const std::string& deviceName)
{
    if (list == nullptr)
        return;
    // Without a callback the bytes are still parsed, so m_state stays in step with the stream.
    auto deliver = [&](zemMidiMessage& message) {
        if (callback != nullptr)
            callback->midi(device, 1, &message);
    };

    const zem::midi::Packet* packet = &list->packet[0];
    for (uint32_t i = 0; i < list->numPackets; ++i, packet = zem::midi::packetNext(packet)) {
        const double time = hostTimeToSeconds(packet->timeStamp);
        const unsigned char* p = packet->data;
        std::size_t left = packet->length;
        while (left > 0) {
            const unsigned char b = *p;
            // A new F0 is let through to the code below, which starts over and forgets an
            // unfinished message.
            if (m_state != SysEx::Closed && b != zemMidiMessage::kSysEx) {
                if (b >= zemMidiMessage::kMidiClock) {
                    // Real-time bytes may come at any point, also inside a system-exclusive message.
                    if (b != kActiveSensing) {
                        zemMidiMessage message(b, time);
                        deliver(message);
                    }
                    ++p;
                    --left;
                    continue;
                }
                std::size_t n = 0;
                // The run ends at a real-time byte, F7 or F0. F0 01 F8 02 F7 thus delivers F8
                // first and then F0 01 02 F7. If n is 0, the byte is F7 and is consumed below, so
                // the loop moves on.
                while (n < left && p[n] < zemMidiMessage::kMidiClock && p[n] != zemMidiMessage::kSysExEnd
                       && p[n] != zemMidiMessage::kSysEx)
                    ++n;
                gather(p, n, deviceName);
                p += n;
                left -= n;
                if (left > 0 && *p == zemMidiMessage::kSysExEnd) {
                    gather(p, 1, deviceName);
                    // Read after gather(), since the F7 itself can pass the limit.
                    const bool complete = m_state == SysEx::Open;
                    m_state = SysEx::Closed;
                    // The callback gets a pointer to m_sysEx itself, which the next F0 or reset()
                    // clears; its time is that of the packet holding the F0.
                    if (complete)
                        deliver(m_sysEx);
                    ++p;
                    --left;
                }
                continue;
            }

            if (b < 0x80) {
                qCWarning(lcDevices).noquote()
                    << QStringLiteral("Received broken MIDI packet (first byte is %1)").arg(int(b));
                // Gives up the rest of this packet only; the next one is still parsed.
                break;
            }
            if (b == zemMidiMessage::kSysEx) {
                m_sysEx.clear();
                m_sysEx.setTimestamp(time);
                m_state = SysEx::Open;
                gather(p, 1, deviceName);
                ++p;
                --left;
                continue;
            }
            const std::size_t length = std::size_t(lengthOf(b));
            // Keeps the message from reading past the packet: F2 10 needs 3 bytes with 2 left, so
            // the rest is dropped.
            if (length > left) {
                qCWarning(lcDevices).noquote()
                    << QStringLiteral("Prevented an integer overflow by malformed midi message from device: ")
                        + QString::fromStdString(deviceName);
                break;
            }
            if (b != kActiveSensing) {
                zemMidiMessage message(p, unsigned(length), time);
                deliver(message);
            }
            p += length;
            left -= length;
        }
    }
}
