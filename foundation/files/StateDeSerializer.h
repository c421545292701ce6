#pragma once
#include "foundation/state/StateNode.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <QDomDocument>
#include <QDomNode>
#include <QString>

class QXmlStreamReader;
class StateMap;

/**
    Reader of a StateXML document: brings saved property values back into a
    StateMap.

    While attached to the map (StateMap::setStateDeSerializer) it is asked,
    for every unforced registration, whether the document holds a value for
    the property's full path, and StateNode::restoreFromState hands it whole
    nodes. Values are checked before they are applied: a "state" element whose
    payload does not decode to its size, or does not fit the layout of its type
    code (TranslatorFactory::layoutProblem), is refused with one logged line,
    and the rest of the document still restores.

    Readers are counted: create them with new and hold them in a zem::refptr,
    since the map holds a reference while the reader is attached. The owner
    detaches it (setStateDeSerializer(nullptr)) and then lets observers hear
    of the restored values (StateMap::updateObservers()).
*/
class StateDeSerializer : public zem::refcounted
{
public:
    /** Loads fileName and attaches itself to map. A file that cannot be read or
        parsed leaves the reader detached. rootPath is the part of a property
        path that precedes the paths inside the document ("/" when empty). With
        check, only a "StateXML" file whose "rev" equals expectedVersion as text
        is accepted. The fourth argument is ignored. */
    StateDeSerializer(const QString& fileName, StateMap* map, const QString& expectedVersion, const QString&,
                      const QString& rootPath, bool check);
    /** A reader of a copy of document, attached to map at once; no version
        rule applies to its values. */
    StateDeSerializer(const QDomDocument& document, StateMap* map, const QString& rootPath);
    ~StateDeSerializer() override;

    /** Restores the saved value of the property at the full path; true when the
        document held a usable value and it was handed to the property (even
        when a filter of the property refused it). */
    virtual bool parseState(const QString& path);

    /** Restores node from the element of its path: listed children found in the
        document are restored (recursively on request), children missing from
        it are removed. False without such an element. */
    bool restoreNode(StateNode* node, bool recursive, StateNode::ProgressHandler* handler);

    /** Loads the element at documentPath of a file, and everything under it,
        into the map below prefix (ending in "/"). */
    bool loadFromFile(const QString& fileName, const QString& documentPath, const QString& prefix);
    /** As loadFromFile, from a parsed document. */
    bool loadFromDoc(const QDomDocument& document, const QString& documentPath, const QString& prefix);
    /** As loadFromFile, from XML text. */
    bool loadFromString(const QString& xml, const QString& documentPath, const QString& prefix);

    /** Looks path up in document (after removing rootPath from it) and restores
        the value found there. */
    static bool parseState(StateMap* map, QDomDocument& document, const QString& rootPath, const QString& path,
                           QString fileVersion, QString expectedVersion);
    /** Restores the value of a "state" element to the property at path; any
        other element is refused. */
    static bool parseState(StateMap* map, QDomNode element, QString path, QString fileVersion, QString expectedVersion);
    /** Decodes text (base64) and checks it against size and the type's
        layout, without logging and without touching a map: the value, or the
        unset State with the reason in problem (when given). */
    static State decodeState(int type, int size, const QString& text, QString* problem);
    /** Decodes text as decodeState does (a refused value is logged in one
        line), applies the version rules and hands the value to the property
        at path. */
    static bool deserializeState(StateMap* map, const QString& path, int type, int size, const QString& text,
                                 QString fileVersion, QString expectedVersion);
    /** The element below parent that path names, walking "name" attributes; an
        element named like the path's last element matches at any level. Null
        when none. */
    static QDomNode nodeFromPath(QDomNode* parent, const QString& path);
    /** Loads element, and everything under it, below path (ending in "/"):
        node-like elements become child lists, "state" elements values. */
    static bool parseNode(StateMap* map, QDomNode element, QString path, QString fileVersion, QString expectedVersion);
    /** Restores the "state" element the stream reader stands on to the property
        at prefix + its name; the reader is left at the element's end. */
    static bool parseStateFromReader(StateMap* map, QXmlStreamReader* reader, const QString& prefix);

    /** The number of "node" elements below element, at any depth. */
    static int estimate(const QDomElement& element);

    /** The root's "rev"; null until read, and for a reader made from a document. */
    const QString& fileVersion() const { return m_fileVersion; }
    /** The version the owner writes and expects. */
    const QString& expectedVersion() const { return m_expectedVersion; }
    /** The part of property paths that precedes the paths in the document. */
    const QString& rootPath() const { return m_rootPath; }

protected:
    /** A reader without document and map, for readers that keep their values
        elsewhere (they override parseState). */
    StateDeSerializer();

private:
    zem::refptr<StateMap> m_map;
    QDomDocument m_document;
    QString m_rootPath;
    QString m_fileVersion;
    QString m_expectedVersion;
};

/** True for the node-like tags: "StateXML", "node" and "subset". */
bool isNode(const QString& tag);
