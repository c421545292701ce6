#pragma once
#include <string>

/** What the MIDI back end knows of the hardware unit a port belongs to. */
struct zemDeviceInfo
{
    /** The name of the hardware unit. */
    std::string deviceName;
    /** That name made unique among units of the same name. */
    std::string uniqueDeviceName;
    /** The name of the port within the unit. */
    std::string portName;
};
