// libFuzzer harness: identity requests, answer patterns, name rules and MIDI packets
// through the controller device handler's analysis and entry into a switched-on device.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/DeviceHandlerTarget.h"

#include <cstdlib>

namespace {

/** A field of the target: its length byte, then the text. */
QByteArray field(const QByteArray& text)
{
    return QByteArray(1, char(text.size())) + text;
}

void seeds(const QString& folder)
{
    const QByteArray controls("\x07\x00\x01"
                              "\x24\x00\x00"
                              "\x00\x00\x02",
                              9);
    // The model's own answer: identified, then a fader move, a note and a pitch wheel.
    fuzzharness::writeSeed(folder, QStringLiteral("identified.bin"),
                           field("7E 7F 06 01") + field("7E ?? 06 01") + field("") + controls
                               + QByteArray("\x03\xB0\x07\x40\x03\x90\x24\x7F\x03\xE0\x00\x40", 12));
    // No answer pattern: identified by the port's name.
    fuzzharness::writeSeed(folder, QStringLiteral("by-name.bin"),
                           field("7E 7F 06 01") + field("") + field("Echo+!Gamma") + controls
                               + QByteArray("\x06\xF0\x7E\x00\x06\x02\xF7\x01\xF8", 9));
    // Malformed request and pattern, running status and broken SysEx.
    fuzzharness::writeSeed(folder, QStringLiteral("malformed.bin"),
                           field("7E7F 06") + field("?? zz") + field("+x") + controls
                               + QByteArray("\x04\xB0\x07\x10\x11\x02\xF0\x01\x02\x80\x40", 11));
}

void run(const QByteArray& bytes)
{
    if (!fuzztargets::runDeviceHandler(bytes, fuzzharness::scratch()).consistent)
        std::abort(); // see DeviceHandlerOutcome::consistent
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
