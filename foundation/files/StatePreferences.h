#pragma once
#include "foundation/base/refptr.h"

#include <QString>

#include <string>

class StateMap;

/**
    Reads text properties under a prefix as numbers or text, with a default
    for anything missing or unreadable.

    The tuning constants are read this way, with the prefix "/Constants/".
    Reading a name creates its property when it is missing (it stays unset).
*/
class StatePreferences
{
public:
    /** Reads below prefix (for example "/Constants/") in map. */
    StatePreferences(StateMap* map, const char* prefix);
    ~StatePreferences();

    /** The text at prefix + name as a decimal integer, or as a number truncated
        toward zero ("0.25" gives 0, "1e3" 1000); defaultValue when it is not a
        text property or not a number. */
    int intValue(const char* name, int defaultValue);
    /** The text at prefix + name as a number; defaultValue when it is not a text
        property or not a number. */
    float floatValue(const char* name, float defaultValue);
    /** The text at prefix + name; defaultValue when it is not a text property. */
    QString stringValue(const char* name, const char* defaultValue);

private:
    /** The text of the property at prefix + name; false when it is not a text
        property. */
    bool text(const char* name, QString& out);

    zem::refptr<StateMap> m_map;
    std::string m_prefix;
};
