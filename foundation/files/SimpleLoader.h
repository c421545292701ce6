#pragma once
#include <QString>

class Property;
class StateMap;

/**
    Reads a text key/value file into text properties of a StateMap.

    Each line holds a key, white space and a value; lines starting with "#"
    are comments and blank lines are skipped. Every value is stored as text
    (type 7), whatever it looks like. Used for the tuning constants under
    "/Constants/" and for colour schemes under "/Scheme/". Never instantiated.
*/
class SimpleLoader
{
public:
    SimpleLoader() = delete;

    /** Loads every entry of fileName into the text property at prefix + key.
        False only when the file cannot be opened. */
    static bool load(const QString& fileName, StateMap* map, const QString& prefix);

    /** As load, and collects the keys (without prefix) whose value matches
        pattern as a whole; when listProperty is given, its value becomes a
        string list of those keys (also when none matched). */
    static bool loadAndList(const QString& fileName, StateMap* map, const QString& prefix, Property* listProperty,
                            QString pattern);

    /** Makes the property at path a text property holding value (a null value
        gives the empty text). */
    static void setStringProperty(StateMap* map, const QString& path, const QString& value);
};
