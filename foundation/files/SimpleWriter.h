#pragma once
#include <QString>

class QTextStream;
class StateMap;

/**
    Writes a subtree of a StateMap as a text key/value file: one line per
    property, its full path, a tab and its translator's text.

    The subtree is walked through "children" lists whose entries are full
    paths (as the scheme's list is built). A file is written whole to a
    temporary file beside it and renamed over the old one, so a failed save
    leaves the previous file as it was. Never instantiated.
*/
class SimpleWriter
{
public:
    SimpleWriter() = delete;

    /** Writes the subtree at path (ending in "/") to fileName. False when the
        file cannot be written (the old file stays) or the walk met a "children"
        property that is not a child list. */
    static bool save(const QString& fileName, StateMap* map, const QString& path);

    /** Writes the lines for path (ending in "/") and below to stream. False when
        a "children" property on the way is not a child list (or lists a path
        that is being written already); the walk stops there. */
    static bool dump(QTextStream* stream, StateMap* map, const QString& path);
};
