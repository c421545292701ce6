#pragma once
// Internal to the MIDI back end: the enumerator's state and its scans.
#include "devices/coremidi/CoreMidiClient.h"
#include "devices/model/zemDevice.h"
#include "devices/model/zemDeviceInfo.h"
#include "devices/model/zemTimerSource.h"
#include "foundation/base/refptr.h"
#include "platform/coremidi/MidiTypes.h"

#include <QObject>

#include <list>
#include <map>
#include <memory>
#include <string>

class CoreMidiDeviceEnumerator;

/** The facts recorded for one endpoint. */
struct PortInfo
{
    zem::midi::EndpointRef endpoint = 0;
    zemDeviceInfo info;
};

class CoreMidiDeviceEnumeratorPrivate : public QObject
{
    Q_OBJECT

public:
    CoreMidiDeviceEnumeratorPrivate(CoreMidiDeviceEnumerator* enumerator, zemTimerSource* timers);
    ~CoreMidiDeviceEnumeratorPrivate() override;

    /** The client's notification procedure; refCon is the private part. */
    static void procCallback(const zem::midi::Notification* notification, void* refCon);

    bool updateInputDevices();
    bool updateOutputDevices();
    PortInfo endpointInfo(zem::midi::EndpointRef endpoint);
    std::string generateWindowsStyleDeviceName(const PortInfo& info) const;

    std::list<zem::refptr<zemDevice>> devices;
    zem::refptr<CoreMidiClient> client;
    std::map<std::string, PortInfo> deviceInInfos;
    std::map<std::string, PortInfo> deviceOutInfos;
    /** The unique name given to each unit; only grows. */
    std::map<zem::midi::DeviceRef, std::string> deviceInternalNames;
    /** The unique name given to each endpoint without a named unit; only grows. */
    std::map<zem::midi::EndpointRef, std::string> endpointInternalNames;
    CoreMidiDeviceEnumerator* enumerator;
    std::unique_ptr<zemSingleShotTimer> updateTimer;

public slots:
    void updateDevices();

private:
    bool updateDirection(bool inputs);
    /** base, or "2- " base, "3- " base ... : the first that no unit or endpoint holds. */
    std::string freeName(const std::string& base) const;
};
