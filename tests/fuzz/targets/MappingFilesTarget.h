#pragma once
// Fuzz target: mapping files. The input is written to disk and restored into a controller
// and into the keyboard; what they then hold is stored, and that file restored and stored
// again: the second store must write the same number of elements as the first. The same
// bytes are then the learn templates, "DefaultAssignments.xml": fresh inputs of every kind
// the bytes name are set up from them as a learn does, and from the settings of a named
// control.
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "controls/base/PellorNode.h"
#include "engine/core/PellorTimer.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

namespace fuzztargets {

struct MappingFilesOutcome
{
    int inputs = 0;
    int outputs = 0;
    int keys = 0;
    /** Templates and control settings the learner applied. */
    int templates = 0;
    /** Every store succeeded and a stored file restored gives the same assignments; the
        learner handed back the assignment it was given, or null where it may. */
    bool consistent = true;
};

/** The handler and one controller, made once per process. */
struct MappingFilesFuzzWorld
{
    MappingFilesFuzzWorld()
    {
        timer->captureOwnerThreadId();
        for (const char* id : {"ControlStates", "ControlStatesForFaders"}) {
            zem::refptr<PellorNode> node(new PellorNode(engine.get(), id, rig.map(), nullptr));
            engine->addChildNode(node.get());
            nodes.push_back(node);
        }
        rig.registerControlStates();
        rig.makeFader("/Engine/Deck1/Volume", 0.5f);
        rig.makeTwoState("/Engine/Deck1/Deck/Play");
        engine->addChildNode(learner.get());
        handler = new ControllerDeviceHandler(engine.get(), rig.map(), nullptr, nullptr, timer.get(), nullptr);
        engine->addChildNode(handler.get());
        // The factory's keyboard mapping, which a keyboard mapping read is held against.
        handler->setAssignmentPath(QStringLiteral(ZORVANE_SOURCE_DIR "/resources/AssignmentFiles"));
        device = new MIDIDevice(1, QStringLiteral("Fuzz Pad"), rig.map(), nullptr, timer.get(), nullptr, handler.get());
    }

    controllerstest::AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    std::vector<zem::refptr<PellorNode>> nodes;
    zem::refptr<PellorTimer> timer {new PellorTimer(rig.map())};
    // Alone: with the handler it would arm the devices, which the templates do not need.
    zem::refptr<AssignmentLearner> learner {new AssignmentLearner(engine.get(), rig.map())};
    zem::refptr<ControllerDeviceHandler> handler;
    zem::refptr<MIDIDevice> device;
};

/**
    The bytes as the learn templates: for each kind tag and value type they name (a value
    type they name none of is asked for anyway), a fresh input of that kind is set up for a
    deck target and a target without deck; a MIDI input the template set up also gets its
    feedback assignment, and the controls the seeds name apply their settings. Returns
    false when the learner hands back another assignment than it was given.
*/
inline bool runTemplateLookups(MappingFilesFuzzWorld& w, const QByteArray& bytes, const QString& folder, int& applied)
{
    static const char* const kinds[] = {"NoteAssignment",       "CCAssignment",        "PitchAssignment",
                                        "KeyAssignment",        "ShiftNoteAssignment", "ShiftCCAssignment",
                                        "ShiftPitchAssignment", "ShiftKeyAssignment"};
    static const char* const types[] = {"ContinuousValue", "TwoStateValue", "HoldAction",
                                        "Action",          "DiscreteValue", "Meter"};
    static const char* const targets[] = {"/Engine/Deck2/Deck/Play", "/Engine/Master/Crossfader"};
    static const char* const controls[] = {"PlayButton", "PlayLamp"};
    // Each file lookup parses the whole input: a bounded number per input keeps it quick.
    constexpr int kMostLookups = 12;
    // The same numbers every time: each new assignment takes the record property over.
    constexpr int kFirstNumber = 900000;

    if (!writeFile(folder + QStringLiteral("/DefaultAssignments.xml"), bytes))
        return true;
    AssignmentLearner& learner = *w.learner;
    learner.setRootPath(folder);
    KeyboardDevice& keyboard = *w.handler->keyboardDevice();
    bool sound = true;
    int lookups = 0;
    int number = kFirstNumber;
    // Where the walk starts turns with the input's length, so that the bound cuts off other
    // kinds and types for other inputs.
    const int kindCount = int(sizeof kinds / sizeof kinds[0]);
    const int typeCount = int(sizeof types / sizeof types[0]);
    bool namedType = false;
    for (const char* type : types)
        namedType = namedType || bytes.contains(type);
    for (int k = 0; k < kindCount; ++k) {
        const char* kind = kinds[(k + bytes.size()) % kindCount];
        if (!bytes.contains(kind))
            continue;
        const bool key = QByteArray(kind).endsWith("KeyAssignment");
        for (int t = 0; t < typeCount; ++t) {
            const char* type = types[(t + bytes.size() / kindCount) % typeCount];
            if (namedType ? !bytes.contains(type) : std::strcmp(type, "TwoStateValue") != 0)
                continue;
            for (const char* target : targets) {
                if (++lookups > kMostLookups)
                    return sound;
                Assignment* fresh = key ? static_cast<Assignment*>(keyboard.createInputAssignment(number++))
                                        : w.device->createInputAssignment(number++, nullptr, QString());
                Assignment* result = learner.setupDefaultAssignment(
                    fresh, QString::fromLatin1(kind), QString::fromLatin1(target), QString::fromLatin1(type));
                sound = sound && (result == nullptr || result == fresh);
                if (result == nullptr)
                    continue;
                ++applied;
                for (const char* control : controls) {
                    if (bytes.contains(control))
                        sound = sound && learner.setupAssignmentControlSpecific(fresh, control) == fresh;
                }
                if (key)
                    continue;
                auto* input = static_cast<MIDIInputAssignment*>(fresh);
                MIDIOutputAssignment* output = w.device->createOutputAssignment(number++, nullptr);
                MIDIOutputAssignment* feedback =
                    learner.setupRelatedMIDIOutputAssignment(input, output, 3, lookups % 2 == 0);
                sound = sound && (feedback == nullptr || feedback == output);
                if (feedback != nullptr && bytes.contains("PlayLamp"))
                    sound = sound && learner.setupAssignmentControlSpecific(output, "PlayLamp") == output;
            }
        }
    }
    return sound;
}

inline MappingFilesOutcome runMappingFiles(QByteArray bytes, const QString& folder)
{
    // Each restore numbers its assignments on and the state map keeps every property it
    // ever held: a fresh world now and then keeps the process small.
    static std::unique_ptr<MappingFilesFuzzWorld> shared;
    static int runs = 0;
    if (!shared || ++runs % 2000 == 0) {
        shared.reset();
        shared = std::make_unique<MappingFilesFuzzWorld>();
    }
    MappingFilesFuzzWorld& w = *shared;
    MappingFilesOutcome outcome;
    // Restoring waits the file's send delay after each output: a damaged file with both
    // may sleep for minutes, which is what it asks for and nothing to find here.
    if (bytes.contains("PellorMIDIOutputAssignment"))
        bytes.replace("InitialOutputSendDelay", "InitialOutputSendDelaX");
    const QString in = folder + QStringLiteral("/mapping.xml");
    const QString first = folder + QStringLiteral("/first.xml");
    const QString second = folder + QStringLiteral("/second.xml");
    if (!writeFile(in, bytes))
        return outcome;

    ControllerDeviceHandler& handler = *w.handler;
    MIDIDevice& device = *w.device;
    KeyboardDevice& keyboard = *handler.keyboardDevice();
    device.deleteAllAssignments(true);
    keyboard.deleteAllAssignments(true);
    const int delay = device.syncDelay();
    if (handler.restoreMIDIAssignments(&device, in)) {
        outcome.inputs = device.getInputAssignmentList().size();
        outcome.outputs = device.getOutputAssignmentList().size();
        const bool stored = handler.storeMIDIAssignments(&device, first);
        device.deleteAllAssignments(true);
        outcome.consistent = outcome.consistent && stored && handler.restoreMIDIAssignments(&device, first)
            && device.getInputAssignmentList().size() == outcome.inputs
            && device.getOutputAssignmentList().size() == outcome.outputs
            && handler.storeMIDIAssignments(&device, second);
    }
    device.setSyncDelay(delay);
    if (handler.restoreKeyboardAssignments(in)) {
        outcome.keys = keyboard.getInputAssignmentList().size();
        const bool stored = handler.storeKeyboardAssignments(first);
        keyboard.deleteAllAssignments(true);
        outcome.consistent = outcome.consistent && stored && handler.restoreKeyboardAssignments(first)
            && keyboard.getInputAssignmentList().size() == outcome.keys;
    }
    device.deleteAllAssignments(true);
    keyboard.deleteAllAssignments(true);
    outcome.consistent = runTemplateLookups(w, bytes, folder, outcome.templates) && outcome.consistent;
    device.deleteAllAssignments(true);
    keyboard.deleteAllAssignments(true);
    return outcome;
}

} // namespace fuzztargets
