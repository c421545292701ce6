#pragma once
#include "controls/base/PellorNode.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"

#include <QString>

#include <cstdint>
#include <vector>

class ControllerDevice;
class ControllerDeviceHandler;

/**
    The node "AssignmentOperator" below its parent, the mapping editor's back
    end. For now it keeps the controller devices that can be edited (the
    keyboard and every switched-on MIDI controller) in registration order,
    publishes their names in "ControllerDevices", follows which one is selected
    there, and hears that the assignments changed; the editor's lists and
    actions come later.

    No lock: registration runs on the main thread, or on the rescan's pool
    thread while the main thread leaves the devices alone.
*/
class AssignmentOperator : public PellorNode
{
public:
    /** What a registered device is. */
    enum DeviceKind : std::int32_t
    {
        MidiDeviceKind = 0,
        KeyboardKind = 1
    };

    /** The node below parent, with no engine listener. The handler is held weakly. */
    AssignmentOperator(zem::Node* parent, StateMap* map, ControllerDeviceHandler* handler = nullptr);
    ~AssignmentOperator() override;

    /** Adds device at the end, or gives a registered one the new kind and name (and
        nothing else). Nothing without a map. */
    void registerControllerDevice(ControllerDevice* device, int kind, QString name);
    /** Removes the device's first entry, if any, and republishes the list. Nothing
        without a map. */
    void unregisterControllerDevice(ControllerDevice* device);
    /** The assignments of a device changed; the editor's lists are to be rebuilt.
        Virtual so that the devices' calls can be heard before the editor exists. */
    virtual void assignmentsChanged();

    /** Follows the selection in "ControllerDevices". */
    void stateChanged(Property* property) override;

    /** The registered devices, in registration order. */
    int deviceCount() const { return static_cast<int>(m_devices.size()); }
    ControllerDevice* deviceAt(int position) const;
    int kindAt(int position) const;
    QString nameAt(int position) const;
    /** The position of the device selected in "ControllerDevices". */
    int currentDeviceIndex() const { return m_currentDeviceIndex; }
    /** The handler while it lives, else null. */
    ControllerDeviceHandler* controllerDeviceHandler() const { return m_handler.get(); }

private:
    struct DeviceEntry
    {
        ControllerDevice* device = nullptr;
        std::int32_t kind = MidiDeviceKind;
        QString name;
    };

    void _fillControllerDevicesProp();

    zem::weakptr<ControllerDeviceHandler> m_handler;
    std::vector<DeviceEntry> m_devices;
    zem::refptr<Property> m_controllerDevices;
    std::int32_t m_currentDeviceIndex = 0;
};
