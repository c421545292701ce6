#pragma once
#include "foundation/base/refcounted.h"

#include <cstdint>
#include <map>
#include <string>

/** One unit of the known-device list: its ids, bus, classes, known name and properties. */
class zemDeviceDescription : public zem::refcounted
{
public:
    /** Class mask bits. */
    enum : std::uint32_t
    {
        kClassMidi = 1,
        kClassAudio = 2,
        kClassAsio = 4
    };
    /** Bus types. */
    enum : std::uint32_t
    {
        kBusUnknown = 0,
        kBusUsb = 1,
        kBusFireWire = 2,
        kBusPci = 3
    };

    /** Vendor id, then device id. */
    struct zemDeviceId
    {
        std::uint32_t vendorId = 0;
        std::uint32_t deviceId = 0;
    };

    using PropertyMap = std::map<std::string, std::string>;
    using ClassPropertyMap = std::map<std::uint32_t, PropertyMap>;

    zemDeviceDescription(zemDeviceId id, std::uint32_t classMask, std::uint32_t busType, std::string knownName,
                         bool hasMidiKeyboard, PropertyMap info, ClassPropertyMap classProperties);
    ~zemDeviceDescription() override;

    /** Whether the unit has a MIDI class. */
    bool isMidi() const { return (classMask & kClassMidi) != 0; }
    std::uint32_t vendorId() const { return id.vendorId; }
    std::uint32_t deviceId() const { return id.deviceId; }

    const zemDeviceId id;
    const std::uint32_t classMask;
    const std::uint32_t busType;
    /** The unit's name shown to the user (UTF-8). */
    const std::string knownName;
    const bool hasMidiKeyboard;
    const PropertyMap info;
    /** The properties of each class value. */
    const ClassPropertyMap classProperties;
};
