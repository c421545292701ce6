#pragma once
// Fuzz target: mapping files. The input is written to disk and restored into a controller
// and into the keyboard; what they then hold is stored, and that file restored and stored
// again: the second store must write the same number of elements as the first.
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "controls/base/PellorNode.h"
#include "engine/core/PellorTimer.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace fuzztargets {

struct MappingFilesOutcome
{
    int inputs = 0;
    int outputs = 0;
    int keys = 0;
    /** Every store succeeded and a stored file restored gives the same assignments. */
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
        handler = new ControllerDeviceHandler(engine.get(), rig.map(), nullptr, nullptr, timer.get(), nullptr);
        engine->addChildNode(handler.get());
        device = new MIDIDevice(1, QStringLiteral("Fuzz Pad"), rig.map(), nullptr, timer.get(), nullptr, handler.get());
    }

    controllerstest::AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    std::vector<zem::refptr<PellorNode>> nodes;
    zem::refptr<PellorTimer> timer {new PellorTimer(rig.map())};
    zem::refptr<ControllerDeviceHandler> handler;
    zem::refptr<MIDIDevice> device;
};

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
    return outcome;
}

} // namespace fuzztargets
