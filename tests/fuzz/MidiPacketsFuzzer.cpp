// libFuzzer harness: bytes from MIDI hardware, cut into messages by the packet parser.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/MidiPacketsTarget.h"

namespace {

// Packs MIDI packets into starting inputs and feeds fuzzed bytes to the packet parser, stopping
// the process when a delivered message counts as broken. The seeds cover several messages in one
// packet, a SysEx spread over packets, running status and system messages.
void seeds(const QString& folder)
{
    // Each packet: length, time, bytes; 0xFF ends a packet list.
    fuzzharness::writeSeed(folder, QStringLiteral("notes"),
                           QByteArray::fromHex("060190 3c7f 803c00"
                                               "0302f8fef8"));
    fuzzharness::writeSeed(folder, QStringLiteral("split_sysex"),
                           QByteArray::fromHex("0301f04310"
                                               "ff"
                                               "0302 4c00f7"
                                               "0303903c7f"));
    fuzzharness::writeSeed(folder, QStringLiteral("sysex_then_note"), QByteArray::fromHex("0601f001f7903c7f"));
    // The second packet holds only 90 3c, a note-on without its velocity; fromHex skips the blank
    // inside the 90.
    fuzzharness::writeSeed(folder, QStringLiteral("running_status"),
                           QByteArray::fromHex("0501903c7f3e7f"
                                               "02019 03c"));
    fuzzharness::writeSeed(folder, QStringLiteral("system"), QByteArray::fromHex("0a01f21020f110f305f7f6fa"));
    // c8 is 200, so the first packet is f0 with 199 data bytes, the second has 200 more, and f7
    // ends the message alone in a third.
    QByteArray longSysEx = QByteArray::fromHex("c801f0");
    longSysEx.append(QByteArray(199, '\x11'));
    longSysEx.append(QByteArray::fromHex("c802"));
    longSysEx.append(QByteArray(200, '\x22'));
    longSysEx.append(QByteArray::fromHex("0103f7"));
    fuzzharness::writeSeed(folder, QStringLiteral("long_sysex"), longSysEx);
}

void run(const QByteArray& bytes)
{
    const fuzztargets::MidiPacketsOutcome outcome = fuzztargets::runMidiPackets(bytes);
    if (outcome.broken != 0) {
        std::fprintf(stderr, "the parser delivered %d broken message(s)\n", outcome.broken);
        // libFuzzer takes the abort as a crash and keeps the input that led to it.
        std::abort();
    }
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
