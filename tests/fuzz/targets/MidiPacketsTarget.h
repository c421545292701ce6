#pragma once
// Fuzz target: bytes from MIDI hardware, cut by the packet parser. The input
// says how the bytes fall into packets and packet lists; every message the
// parser delivers is checked against what a message may be.
#include "devices/coremidi/CoreMidiPacketParser.h"
#include "devices/model/zemDeviceCallback.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzztargets {

/** What one run delivered. */
struct MidiPacketsOutcome
{
    int messages = 0;
    int sysEx = 0;
    int broken = 0; ///< messages that break the rules; always 0
};

/** The longest system-exclusive message the target's parser keeps: small, so the limit is reached. */
constexpr std::size_t kFuzzSysExLimit = 300;

/** Checks each delivered message. */
class MidiMessageChecker : public zemDeviceCallback
{
public:
    void audio(zemAudioDevice*, int, float**, int, float**, int) override {}

    void midi(zemMidiInDevice*, int count, zemMidiMessage* messages) override
    {
        for (int i = 0; i < count; ++i) {
            const zemMidiMessage& m = messages[i];
            ++outcome.messages;
            if (count != 1 || m.isEmpty() || m.data()[0] < 0x80 || m.data()[0] == 0xFE) {
                ++outcome.broken;
                continue;
            }
            const unsigned char status = m.data()[0];
            if (status == 0xF0) {
                ++outcome.sysEx;
                bool dataOnly = true;
                for (int k = 1; k + 1 < m.length(); ++k)
                    dataOnly = dataOnly && m.data()[k] != 0xF7 && m.data()[k] < 0xF8 && m.data()[k] != 0xF0;
                if (m.length() < 2 || m.data()[m.length() - 1] != 0xF7 || std::size_t(m.length()) > kFuzzSysExLimit
                    || !dataOnly)
                    ++outcome.broken;
                continue;
            }
            int expected = 1;
            if (status <= 0xEF)
                expected = zemMidiMessage::lengthFromFirstByte(status);
            else if (status == 0xF1 || status == 0xF3)
                expected = 2;
            else if (status == 0xF2)
                expected = 3;
            if (m.length() != expected)
                ++outcome.broken;
        }
    }

    MidiPacketsOutcome outcome;
};

/**
    Feeds the input to one parser: each packet is a length byte, a time byte
    and up to that many bytes; a length byte of 255 ends the current packet
    list (the next starts anew), as separate read-procedure calls would.
*/
inline MidiPacketsOutcome runMidiPackets(const QByteArray& bytes)
{
    CoreMidiPacketParser parser(kFuzzSysExLimit);
    MidiMessageChecker checker;
    InputCursor input(bytes);
    std::vector<std::uint8_t> list(zem::midi::PacketListHeaderSize);
    std::uint32_t packets = 0;

    auto flush = [&] {
        std::memcpy(list.data(), &packets, sizeof packets);
        parser.parse(reinterpret_cast<const zem::midi::PacketList*>(list.data()), &checker, nullptr, "Midi::In::Fuzz");
        list.assign(zem::midi::PacketListHeaderSize, 0);
        packets = 0;
    };

    while (!input.atEnd()) {
        const std::uint8_t length = input.byte();
        if (length == 255) {
            flush();
            continue;
        }
        const zem::midi::TimeStamp time = zem::midi::TimeStamp(input.byte()) * 1000000ull;
        const QByteArray data = input.take(length);
        const std::size_t at = list.size();
        list.resize(at + zem::midi::PacketHeaderSize + std::size_t(data.size()));
        const std::uint16_t count = std::uint16_t(data.size());
        std::memcpy(list.data() + at, &time, sizeof time);
        std::memcpy(list.data() + at + sizeof time, &count, sizeof count);
        if (!data.isEmpty())
            std::memcpy(list.data() + at + zem::midi::PacketHeaderSize, data.constData(), std::size_t(data.size()));
        ++packets;
    }
    flush();
    return checker.outcome;
}

} // namespace fuzztargets
