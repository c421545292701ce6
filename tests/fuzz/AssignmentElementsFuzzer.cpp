// libFuzzer harness: the MIDI input and output assignment elements of the mapping
// files, each element read, written and read back.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/AssignmentElementsTarget.h"

#include <cstdlib>

namespace {

// Keeps a mapping document of assignment elements in circulation as fuzz input and stops the
// process when the target reports an unstable result. The harness macro on the last line joins the
// two functions: with ZORVANE_FUZZ_SEEDS set, seeds runs once during initialisation and the
// process exits, otherwise run is called for each input.
void seeds(const QString& folder)
{
    // The three elements differ on purpose: a button with deck and condition attributes, a
    // relative jog over a note range, and an output over a note range. The output's second
    // Condition has no Value, so the corpus starts with an absent attribute too.
    fuzzharness::writeSeed(
        folder, QStringLiteral("mapping.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PellorAssignments>\n"
        "  <PellorMIDIInputAssignment DestinationPath=\"/Engine/Deck1/Deck/Gain\" RangeMax=\"0.9\" RangeMin=\"0.1\"\n"
        "      ControllerType=\"Button\" ButtonInteraction=\"IncValue\" ButtonValue1=\"0.3\" ButtonValue2=\"0.6\"\n"
        "      IncDecResolution=\"0.05\" IncDecFineResolution=\"0.002\" InputType=\"ControlChange\" "
        "InputIndex1=\"20\"\n"
        "      InputIndex2=\"52\" InputChannel=\"3\" DirectFeedbackIndex=\"21\" AutoRepeat=\"true\" Invert=\"On\"\n"
        "      ResetOnDeckSwitch=\"On\" ConditionOperator=\"Or\" TellExpression=\"True\" DeckSwitch=\"Right\"\n"
        "      ChangeIndex=\"2\">\n"
        "    <Condition Name=\"Shift\" Value=\"Pressed\"/><Condition Name=\"QuickCueModeDeck1\" Value=\"Set\"/>\n"
        "  </PellorMIDIInputAssignment>\n"
        "  <PellorMIDIInputAssignment ControllerType=\"Relative\" JogInteraction=\"SetDeckSpeed\" JogType=\"C\"\n"
        "      ResetAfterJogUse=\"On\" JogSensivity=\"0.5\" JogAcceleration=\"2\" InputType=\"NoteRange\"\n"
        "      InputIndex1=\"36\" NoteRange=\"24\" SoftTakeOver=\"Off\"/>\n"
        "  <PellorMIDIOutputAssignment SourcePath=\"/Engine/Deck1/Deck/Play\" Mode=\"ShowValueOn\"\n"
        "      OutputType=\"NoteOnRange\" OutputIndex=\"36\" OutputChannel=\"2\" NoteRange=\"24\" Invert=\"True\"\n"
        "      FlashInBeatSpeed=\"Off\" PulseLength=\"0.25\" MaxValue=\"0.8\" MinValue=\"0.2\"\n"
        "      ConditionOperator=\"Or\" DeckSwitch=\"Left\">\n"
        "    <Condition Name=\"Alt\" Value=\"Pressed\"/><Condition Name=\"User5--3States\"/>\n"
        "  </PellorMIDIOutputAssignment>\n"
        "</PellorAssignments>\n");
}

void run(const QByteArray& bytes)
{
    // LLVMFuzzerTestOneInput returns 0 whatever happens here, so an abort is what makes libFuzzer
    // record the input as a finding.
    if (!fuzztargets::runAssignmentElements(bytes).stable)
        std::abort(); // see AssignmentElementsOutcome::stable
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
