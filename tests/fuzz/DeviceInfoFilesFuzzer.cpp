// libFuzzer harness: the controller device description files, each input read both as a
// known-devices file and as a device info file.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/DeviceInfoFilesTarget.h"

#include <cstdlib>

namespace {

// Exercises the readers of controller descriptions with three small XML files and aborts when the
// target finds its results inconsistent. The seeds cover the known-devices form, the device info
// form and a mix of both under one root, since run makes no distinction between them and passes
// the bytes on unchanged.
void seeds(const QString& folder)
{
    fuzzharness::writeSeed(folder, QStringLiteral("known.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KnownMIDIDevices>\n"
                           "  <IdRequest message=\"7E 7F 06 01\"/>\n  <IdRequest message=\"7E\"/>\n"
                           "  <Device name=\"Alpha Mixer\" IdRequestAnswer=\"7E ?? 06 02 00 20 6B ?? ??\"\n"
                           "          DriverNameContains=\"Alpha+!Beta\" deviceInfo=\"AlphaMixer.xml\"/>\n"
                           "  <Group><Device name=\"Beta\" DriverNameContains=\"Beta\"/></Group>\n"
                           "</KnownMIDIDevices>\n");
    // Ordinary messages stand beside odd ones: a repeated InitialisationMessage, one CC in a CDATA
    // section, one CC inside a Group, an Index of "x", a Channel of -1 and a tolerance in words.
    fuzzharness::writeSeed(
        folder, QStringLiteral("device-info.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DeviceInfo>\n"
        "  <InitialisationMessage><Sysex>00 20 6B 7F 42 02 00 40</Sysex><CC>B0 07 7F</CC></InitialisationMessage>\n"
        "  <InitialisationMessage><CC><![CDATA[B1 07 7F]]></CC></InitialisationMessage>\n"
        "  <ReleaseMessage><Sysex>00 20 6B 7F 42 02 00 41</Sysex><CC>B0 07 00</CC></ReleaseMessage>\n"
        "  <SynchronizeMessage><Group><CC>B0 10 01</CC></Group></SynchronizeMessage>\n"
        "  <LearnIgnoreMessage MsgType=\"CC\" Index=\"120\"/>\n"
        "  <InputMIDIMessage Name=\"Play\" MsgType=\"Note\" DefSetup=\"Button\" Index=\"11\" Channel=\"0\"\n"
        "                    FeedbackIndex=\"11\" Deck=\"Left\"/>\n"
        "  <InputMIDIMessage Name=\"Jog\" MsgType=\"Pitch\" Index=\"x\" Deck=\"Right\"/>\n"
        "  <OutputMIDIMessage Name=\"Play Lamp\" MsgType=\"Time\" Index=\"11\" Channel=\"-1\"/>\n"
        "  <WheelStoppedTime time=\"120\"/>\n  <PlatterSpeedTolerance tolerance=\"very high\"/>\n"
        "  <TranslatorDLL name=\"libalpha.so\"/>\n</DeviceInfo>\n");
    // Both kinds in one file, as every input is read as both.
    fuzzharness::writeSeed(folder, QStringLiteral("both.xml"),
                           "<Root><IdRequest message=\"7E 7F 06 01\"/><Device name=\"A\" deviceInfo=\"A.xml\"/>"
                           "<ReleaseMessage><CC>B0 07 00</CC><Sysex>7E</Sysex></ReleaseMessage>"
                           "<OutputMIDIMessage MsgType=\"Text\"/><PlatterSpeedTolerance tolerance=\"High\"/></Root>");
}

void run(const QByteArray& bytes)
{
    // The scratch folder is created once per process and its path stays the same, so whatever one
    // input leaves there is still present for the next unless the target replaces or removes it.
    if (!fuzztargets::runDeviceInfoFiles(bytes, fuzzharness::scratch()).consistent)
        std::abort(); // see DeviceInfoFilesOutcome::consistent
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
