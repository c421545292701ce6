#pragma once
// Fuzz target: the controller device description files. The same bytes are read as a
// known-devices file and as a device info file by one handler, and what was read is
// checked against what the readers promise.
#include "controllers/devices/ControllerDeviceHandler.h"
#include "tests/fuzz/targets/FuzzInput.h"

namespace fuzztargets {

/** What reading the bytes as both device files ended with. */
struct DeviceInfoFilesOutcome
{
    bool knownDevicesRead = false;
    bool deviceInfoRead = false;
    /** A refused file left empty results; a read one left only identity requests of at
        least 3 characters, messages of the two kinds, controls whose type, deck and input
        flag are among theirs, and a tolerance level of -1 to 3; the same bytes parsed for
        both readers or for neither. */
    bool consistent = true;
};

inline bool deviceInfoMessagesValid(const QList<ControllerDeviceHandler::SysexMsg>* messages)
{
    if (messages == nullptr)
        return true;
    for (const ControllerDeviceHandler::SysexMsg& message : *messages)
        if (message.type != ControllerDeviceHandler::SysexMsg::SysEx
            && message.type != ControllerDeviceHandler::SysexMsg::ControlChange)
            return false;
    return true;
}

inline bool deviceInfoControlsValid(const QList<ControllerDeviceHandler::MessageInfo>* controls, int isInput)
{
    if (controls == nullptr)
        return true;
    for (const ControllerDeviceHandler::MessageInfo& control : *controls)
        if (control.isInput != isInput || control.msgType < 0 || control.msgType > 5 || control.deck < 0
            || control.deck > 2)
            return false;
    return true;
}

/** Writes bytes to folder/device.xml and reads it as both kinds of device file. */
inline DeviceInfoFilesOutcome runDeviceInfoFiles(const QByteArray& bytes, const QString& folder)
{
    DeviceInfoFilesOutcome outcome;
    const QString fileName = folder + QStringLiteral("/device.xml");
    if (!writeFile(fileName, bytes))
        return outcome;
    ControllerDeviceHandler handler;

    outcome.knownDevicesRead = handler._readKnownDevicesFile(fileName);
    if (!outcome.knownDevicesRead)
        outcome.consistent = handler.knownDevices().empty() && handler.idRequests().isEmpty();
    for (const QString& request : handler.idRequests())
        outcome.consistent = outcome.consistent && request.size() >= 3;
    for (const auto& device : handler.knownDevices())
        outcome.consistent = outcome.consistent && device != nullptr;

    outcome.deviceInfoRead = handler._readDeviceInfoFile(fileName);
    // Both readers open and parse alike: the same bytes pass both or neither.
    outcome.consistent = outcome.consistent && outcome.deviceInfoRead == outcome.knownDevicesRead;
    if (!outcome.deviceInfoRead) {
        outcome.consistent = outcome.consistent && handler.deviceInitMessages() == nullptr
            && handler.deviceReleaseMessages() == nullptr && handler.deviceSynchronizeMessages() == nullptr
            && handler.deviceLearnIgnoreMessages() == nullptr && handler.deviceInputControls() == nullptr
            && handler.deviceOutputControls() == nullptr && handler.devicePlatterSpeedTolerance() == -1
            && handler.deviceWheelStoppedTime() == -1 && handler.deviceTranslatorName().isEmpty();
        return outcome;
    }
    outcome.consistent = outcome.consistent && deviceInfoMessagesValid(handler.deviceInitMessages())
        && deviceInfoMessagesValid(handler.deviceReleaseMessages())
        && deviceInfoMessagesValid(handler.deviceSynchronizeMessages())
        && deviceInfoControlsValid(handler.deviceLearnIgnoreMessages(), 1)
        && deviceInfoControlsValid(handler.deviceInputControls(), 1)
        && deviceInfoControlsValid(handler.deviceOutputControls(), 0) && handler.devicePlatterSpeedTolerance() >= -1
        && handler.devicePlatterSpeedTolerance() <= 3;
    return outcome;
}

} // namespace fuzztargets
