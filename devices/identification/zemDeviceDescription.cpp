/*
 * Fills the read-only record of one known unit; all its fields are const, so the strings and maps
 * are moved in once and stay unchanged for everyone sharing the record.
 */
#include "devices/identification/zemDeviceDescription.h"

#include <utility>

zemDeviceDescription::zemDeviceDescription(zemDeviceId id, std::uint32_t classMask, std::uint32_t busType,
                                           std::string knownName, bool hasMidiKeyboard, PropertyMap info,
                                           ClassPropertyMap classProperties)
    : id(id)
    , classMask(classMask)
    , busType(busType)
    , knownName(std::move(knownName))
    , hasMidiKeyboard(hasMidiKeyboard)
    , info(std::move(info))
    , classProperties(std::move(classProperties))
{
}

zemDeviceDescription::~zemDeviceDescription() = default;
