// libFuzzer harness: controller and keyboard mapping files through restore, store and
// restore again, and the same bytes as the learn templates through a learn's lookups.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/MappingFilesTarget.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdlib>

namespace {

// Drives mapping files and learn templates through one target, which gets the same bytes for both
// uses, and aborts if it reports an inconsistency. The seeds therefore span three document kinds:
// controller assignments, keyboard assignments and DefaultAssignments templates. Most are
// literals, but one is derived from the file in the source tree, so the set written depends on
// that file being readable.
void seeds(const QString& folder)
{
    // Two input assignments share the path "/Engine/Deck1/Volume", a fader with the indexes 7 and
    // 39 and a relative control with a condition. Keep both when editing this seed, as they are
    // what gives it a repeated destination.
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
    // The delay has a leading blank and a trailing letter around -12, and the assignment names no
    // DestinationPath, so both number parsing and an absent path are covered. There is no DOCTYPE
    // either, unlike in the seed before.
    fuzzharness::writeSeed(folder, QStringLiteral("delay.xml"),
                           "<PellorMIDIDeviceAssignments><InitialOutputSendDelay> -12x</InitialOutputSendDelay>"
                           "<PellorMIDIInputAssignment InputType=\"NoteRange\" InputIndex1=\"36\" NoteRange=\"12\"/>"
                           "</PellorMIDIDeviceAssignments>");
    // The keyboard form has its own root and KeyAssignment elements. This entry gives Key without
    // UseScanCode, while the factory keys below set it.
    fuzzharness::writeSeed(folder, QStringLiteral("keyboard.xml"),
                           "<!DOCTYPE PellorKeyboardAssignments>\n<PellorKeyboardAssignments>\n"
                           " <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" Key=\"65\" "
                           "KeyInteraction=\"ToggleValues\" AutoRepeat=\"On\">\n"
                           "  <Condition Name=\"Shift\" Value=\"Pressed\"/>\n </KeyAssignment>\n"
                           "</PellorKeyboardAssignments>\n");
    // Factory keys as earlier versions wrote them, without conditions, and A's place.
    fuzzharness::writeSeed(folder, QStringLiteral("factory-keys.xml"),
                           "<PellorKeyboardAssignments>\n"
                           " <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/LoadTrackToDeck\" Key=\"18\" "
                           "KeyInteraction=\"TriggerAction\" UseScanCode=\"True\"/>\n"
                           " <KeyAssignment DestinationPath=\"/Engine/Browser/CurrentView\" Key=\"44\" "
                           "KeyInteraction=\"SetToValue\" KeyValue1=\"0.75\" UseScanCode=\"True\"/>\n"
                           " <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" Key=\"128\" "
                           "UseScanCode=\"True\"/>\n"
                           "</PellorKeyboardAssignments>\n");

    // The templates the program ships, without their comments so that they fit the length
    // the fuzzer tries, and a target's own templates with a deck condition, control
    // settings and a feedback output.
    QFile shipped(QStringLiteral(ZORVANE_SOURCE_DIR "/resources/AssignmentFiles/DefaultAssignments.xml"));
    // The path is fixed at compile time. If the file cannot be opened, only templates.xml is left
    // out, without a message, and the seeds after it are still written.
    if (shipped.open(QIODevice::ReadOnly)) {
        QString templates = QString::fromUtf8(shipped.readAll());
        // The match is lazy so that each comment ends at its own "-->": "<!-- a --><X/><!-- b -->"
        // leaves "<X/>", where a greedy match would remove the element as well. The dot has to
        // match line breaks for comments that span lines, and the trailing \s* takes the blank
        // space left behind them.
        templates.remove(
            QRegularExpression(QStringLiteral("<!--.*?-->\\s*"), QRegularExpression::DotMatchesEverythingOption));
        fuzzharness::writeSeed(folder, QStringLiteral("templates.xml"), templates.toUtf8());
    }
    // Spreads the templates over note, shift key, CC, pitch and key assignments, with some under a
    // path element and others under DefaultPath. "DeckN" stands in an element name as well as in
    // condition names, so a change to how the deck number is filled in should keep both places
    // here.
    fuzzharness::writeSeed(
        folder, QStringLiteral("target-templates.xml"),
        "<DefaultAssignments>\n"
        " <EngineDeckNDeckPlay><NoteAssignment><TwoStateValue ControllerType=\"Button\" "
        "ButtonInteraction=\"HoldValue\"\n"
        "   ButtonValue1=\"0.5\"><Condition Name=\"TimeModeDeckN\" Value=\"Remaining\"/></TwoStateValue>\n"
        "  </NoteAssignment><ShiftKeyAssignment><TwoStateValue KeyInteraction=\"IncValue\" KeyValue1=\"0.2\">\n"
        "   <Condition Name=\"DeckN\" Value=\"Pressed\"/></TwoStateValue></ShiftKeyAssignment></EngineDeckNDeckPlay>\n"
        " <DefaultPath><CCAssignment><TwoStateValue ControllerType=\"OnOffSwitch\"/>\n"
        "  <ContinuousValue ControllerType=\"Relative\" JogType=\"B\"/></CCAssignment>\n"
        "  <PitchAssignment><HoldAction ControllerType=\"Button\" ButtonInteraction=\"ToggleDefaultAndLast\"/>\n"
        "  </PitchAssignment><KeyAssignment><Action KeyInteraction=\"TriggerAction\"/></KeyAssignment></DefaultPath>\n"
        " <PlayButton DirectFeedbackIndex=\"3\" InputChannel=\"2\"/>\n"
        " <PlayLamp OutputType=\"NoteOnNoteOff\" OutputIndex=\"3\" Mode=\"ShowValueIncremented\"/>\n"
        "</DefaultAssignments>\n");
}

void run(const QByteArray& bytes)
{
    // The byte array shares libFuzzer's buffer and does not own it, so it is valid only during
    // this call. A target that keeps data for later needs a deep copy.
    if (!fuzztargets::runMappingFiles(bytes, fuzzharness::scratch()).consistent)
        std::abort(); // see MappingFilesOutcome::consistent
}

} // namespace

// This has to stay outside the unnamed namespace, at file scope: it defines the two extern "C"
// functions that libFuzzer looks up by name. Both functions named here can remain internal,
// because the macro expands in the same translation unit.
ZORVANE_FUZZ_HARNESS(seeds, run)
