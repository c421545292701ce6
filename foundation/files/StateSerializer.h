#pragma once
#include "foundation/state/StateNode.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <QString>
#include <QStringList>

class QXmlStreamWriter;
class StateMap;

/**
    Writes chosen subtrees of a StateMap as a StateXML document.

    Each saved path ending in "/" names a node: its "children" list is walked
    and every listed, set property is written as a "state" element holding its
    type code, size and payload in base64, every listed child node as a nested
    "node" element. A file is written whole to a temporary file in the same
    folder and renamed over the old one, so a failed save leaves the previous
    file as it was. Owners make one serializer per save.
*/
class StateSerializer : public zem::refcounted
{
public:
    /** Keeps a reference to the map to save from. */
    explicit StateSerializer(StateMap* map);
    ~StateSerializer() override;

    /** Writes the document for paths (each ending in "/") with the root's "rev"
        set to rev. True only when every path was written and the file replaced
        the old one; a write that fails leaves the old file untouched. */
    bool saveToFile(const QString& fileName, const QStringList& paths, const QString& rev,
                    StateNode::ProgressHandler* handler = nullptr);

    /** Writes the document for one path into out, without "rev"; the int is
        ignored. */
    bool saveToString(QString& out, const QString& path, int = 0);

    /** Writes the element of one path and everything below it. subset chooses
        "subset" over "node" for a node; type is the node's type text from its
        parent's child list. False when a "children" property on the way is not
        a child list: that node's element is closed early and the walk stops.
        The int is ignored. */
    static bool dump(StateMap* map, QXmlStreamWriter* writer, const QString& path, bool subset, const QString& type,
                     StateNode::ProgressHandler* handler, int = 0);

private:
    zem::refptr<StateMap> m_map;
};

/** The base64 text (standard alphabet, "=" padding, no line breaks) of the size
    bytes at data. */
QString arrayToString(const char* data, int size);
