// libFuzzer harness: controller and keyboard mapping files through restore, store and
// restore again.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/MappingFilesTarget.h"

#include <cstdlib>

namespace {

void seeds(const QString& folder)
{
    fuzzharness::writeSeed(
        folder, QStringLiteral("controller.xml"),
        "<!DOCTYPE PellorMIDIDeviceAssignments>\n<PellorMIDIDeviceAssignments>\n"
        " <PellorMIDIInputAssignment DestinationPath=\"/Engine/Deck1/Volume\" ControllerType=\"Fader\"\n"
        "   InputType=\"ControlChange\" InputIndex1=\"7\" InputIndex2=\"39\" InputChannel=\"2\"/>\n"
        " <PellorMIDIInputAssignment DestinationPath=\"/Engine/Deck1/Volume\" ControllerType=\"Relative\"\n"
        "   JogInteraction=\"RelativeChange\" InputType=\"ControlChange\" InputIndex1=\"16\" "
        "ConditionOperator=\"Or\">\n"
        "  <Condition Name=\"Shift\" Value=\"Pressed\"/>\n </PellorMIDIInputAssignment>\n"
        " <PellorMIDIInputAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" ControllerType=\"Button\"\n"
        "   ButtonInteraction=\"ToggleValues\" InputType=\"Note\" InputIndex1=\"36\" TellExpression=\"True\"/>\n"
        " <PellorMIDIOutputAssignment SourcePath=\"/Engine/Deck1/Deck/Play\" Mode=\"ShowValue\"\n"
        "   OutputType=\"NoteOnNoteOff\" OutputIndex=\"36\" OutputChannel=\"0\"/>\n"
        "</PellorMIDIDeviceAssignments>\n");
    fuzzharness::writeSeed(folder, QStringLiteral("delay.xml"),
                           "<PellorMIDIDeviceAssignments><InitialOutputSendDelay> -12x</InitialOutputSendDelay>"
                           "<PellorMIDIInputAssignment InputType=\"NoteRange\" InputIndex1=\"36\" NoteRange=\"12\"/>"
                           "</PellorMIDIDeviceAssignments>");
    fuzzharness::writeSeed(folder, QStringLiteral("keyboard.xml"),
                           "<!DOCTYPE PellorKeyboardAssignments>\n<PellorKeyboardAssignments>\n"
                           " <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" Key=\"65\" "
                           "KeyInteraction=\"ToggleValues\" AutoRepeat=\"On\">\n"
                           "  <Condition Name=\"Shift\" Value=\"Pressed\"/>\n </KeyAssignment>\n"
                           "</PellorKeyboardAssignments>\n");
}

void run(const QByteArray& bytes)
{
    if (!fuzztargets::runMappingFiles(bytes, fuzzharness::scratch()).consistent)
        std::abort(); // see MappingFilesOutcome::consistent
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
