/*
 * Restores StateMap properties from XML in which a "state" element carries a type, a byte count
 * and a base64 payload. The constructors keep a document in m_document and attach the object to
 * the map; parseState(path) then fetches single values from it and restoreNode brings a live node
 * in line with it. The loadFrom methods instead copy a subtree of a document passed in or read on
 * the spot, through parseNode, and parseStateFromReader takes one element from a stream. These
 * routes meet in deserializeState, which decodes and checks a value before it replaces the
 * property's state.
 */
#include "foundation/files/StateDeSerializer.h"

#include "foundation/files/XmlGuard.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/files/StateVersion.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/utils/zemUtils.h"
#include "foundation/base/FoundationLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

const QString stateTag = QStringLiteral("state");

/** The node-like element's child list translator, or null when the property
    holds no child list (a damaged or foreign value). */
ChildListTranslator* childListOf(Property* property)
{
    return property != nullptr ? dynamic_cast<ChildListTranslator*>(property->translator()) : nullptr;
}

// Keeps a missing text apart from an empty one, so that dataOrNull can pass nullptr for an absent
// attribute and "" for an empty one.
QByteArray utf8OrNull(const QString& text)
{
    return text.isNull() ? QByteArray() : text.toUtf8();
}

const char* dataOrNull(const QByteArray& bytes)
{
    return bytes.isNull() ? nullptr : bytes.constData();
}

} // namespace

// Tells the tags that hold children from leaves such as "state". parseNode relies on it twice: to
// choose how an element is read and to decide whether a child gets a path level of its own.
bool isNode(const QString& tag)
{
    return tag == QLatin1String("StateXML") || tag == QLatin1String("node") || tag == QLatin1String("subset");
}

StateDeSerializer::StateDeSerializer() = default;

// Each early return leaves the object unattached: the map is told of it only in the last step,
// once the document has been parsed and, with check set, its version accepted. The unnamed fourth
// argument is ignored.
StateDeSerializer::StateDeSerializer(const QString& fileName, StateMap* map, const QString& expectedVersion,
                                     const QString&, const QString& rootPath, bool check)
    : m_map(map)
    , m_rootPath(rootPath)
    , m_expectedVersion(expectedVersion)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return; // no saved state yet: the owner's initial values stand
    // parseState cuts everything up to the end of m_rootPath off a path, so the closing slash must
    // be part of it; otherwise the remainder would begin with "/".
    if (!m_rootPath.endsWith(QLatin1Char('/')))
        m_rootPath += QLatin1Char('/');

    const QByteArray bytes = file.readAll();
    file.close();
    if (const QString problem = Pellor::Xml::domProblem(bytes); !problem.isEmpty()) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a readable state file, nothing restored:" << fileName << problem;
        return;
    }
    QString error;
    int line = 0;
    int column = 0;
    if (!m_document.setContent(bytes, false, &error, &line, &column)) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a readable state file, nothing restored:" << fileName << "line"
                                << line << "column" << column << error;
        // Leaves no document element behind, so later lookups in m_document find nothing.
        m_document.clear();
        return;
    }

    const QDomElement root = m_document.documentElement();
    const bool stateXml = root.tagName() == QLatin1String("StateXML");
    if (check) {
        if (!acceptsStateFileVersion(root, expectedVersion, fileName)) {
            m_document.clear(); // a refused file restores nothing, attached or not
            return;
        }
        m_fileVersion = root.attribute(QStringLiteral("rev"));
    } else if (stateXml && root.hasAttribute(QStringLiteral("rev"))) {
        // Without check the version is only noted, and only from a StateXML root; it is later
        // passed to the version rules with each value.
        m_fileVersion = root.attribute(QStringLiteral("rev"));
    }

    if (m_map)
        m_map->setStateDeSerializer(this);
}

// QDomDocument copies share their nodes, so the deep clone keeps later edits of the caller's
// document out of this one. No version is read or checked here, and rootPath is used as given,
// without a slash being added.
StateDeSerializer::StateDeSerializer(const QDomDocument& document, StateMap* map, const QString& rootPath)
    : m_map(map)
    , m_document(document.cloneNode(true).toDocument())
    , m_rootPath(rootPath)
{
    if (m_map)
        m_map->setStateDeSerializer(this);
}

StateDeSerializer::~StateDeSerializer() = default;

// Fetches one value on demand from the kept document. False means that there is no map, no
// matching element or a refused value.
bool StateDeSerializer::parseState(const QString& path)
{
    if (!m_map)
        return false;
    return parseState(m_map.get(), m_document, m_rootPath, path, m_fileVersion, m_expectedVersion);
}

bool StateDeSerializer::parseState(StateMap* map, QDomDocument& document, const QString& rootPath, const QString& path,
                                   QString fileVersion, QString expectedVersion)
{
    // Makes the path relative to the document element. With rootPath "/App/", "/App/Window/size"
    // becomes "Window/size"; a path that does not contain rootPath is looked up unchanged.
    QString local = path;
    if (!path.isEmpty()) {
        const int at = local.indexOf(rootPath, 0, Qt::CaseSensitive);
        if (at >= 0)
            local = local.mid(at + rootPath.size());
    }
    QDomNode root = document.documentElement();
    const QDomNode element = nodeFromPath(&root, local);
    if (element.isNull())
        return false;
    return parseState(map, element, path, fileVersion, expectedVersion);
}

bool StateDeSerializer::parseState(StateMap* map, QDomNode element, QString path, QString fileVersion,
                                   QString expectedVersion)
{
    if (!element.isElement())
        return false;
    const QDomElement state = element.toElement();
    // A node that shares its name with the property would otherwise be read
    // as a value made of everything below it.
    if (state.tagName() != stateTag) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a state element, refused for" << path << "tag"
                                << state.tagName();
        return false;
    }
    // A missing type reads as -1 and a missing size as 0; text that is no decimal number gives 0
    // for either, since toInt returns 0 on failure.
    const int type = state.attribute(QStringLiteral("type"), QStringLiteral("-1")).toInt(nullptr, 10);
    const int size = state.attribute(QStringLiteral("size"), QStringLiteral("0")).toInt(nullptr, 10);
    return deserializeState(map, path, type, size, state.text(), fileVersion, expectedVersion);
}

// Turns the attributes and text of a state element into a State without touching a map. Refusal is
// reported as an unset State, with the reason in problem when the caller passed one.
State StateDeSerializer::decodeState(int type, int size, const QString& text, QString* problem)
{
    const auto refuse = [problem](const QString& why) {
        if (problem != nullptr)
            *problem = why;
        return State();
    };
    if (type == State::Unset)
        return refuse(QStringLiteral("value without type"));

    // Hand-edited files may wrap the base64 text; anything else that is not
    // base64 is damage, not something to skip over.
    QByteArray encoded;
    encoded.reserve(text.size());
    for (const QChar c : text) {
        // A character beyond ASCII becomes "?", which is not in the base64 alphabet, so the
        // decoder refuses it. A plain cast would keep only the low byte and turn U+0141 into a
        // valid "A".
        if (!c.isSpace())
            encoded.append(c.unicode() < 128 ? char(c.unicode()) : '?');
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refuse(QStringLiteral("payload is not base64"));
    const QByteArray& bytes = decoded.decoded;
    // The State below is built with size as the length of these bytes, so both must agree first.
    // "AQAAAA==" decodes to 4 bytes: size 4 passes, size 8 is refused, and a missing size, read as
    // 0, fits only an empty payload.
    if (bytes.size() != size)
        return refuse(QStringLiteral("payload of %1 bytes disagrees with size %2").arg(bytes.size()).arg(size));

    State value(type, size, bytes.constData());
    if (const char* layout = TranslatorFactory::layoutProblem(value))
        return refuse(QStringLiteral("%1 (type %2, size %3)").arg(QLatin1String(layout)).arg(type).arg(size));
    return value;
}

// The order matters: decode, version rules, cleaning, replace. A refusal returns before the
// replace, so the property's earlier value is not overwritten by a damaged one.
bool StateDeSerializer::deserializeState(StateMap* map, const QString& path, int type, int size, const QString& text,
                                         QString fileVersion, QString expectedVersion)
{
    if (type == State::Unset || map == nullptr)
        return false;

    const QByteArray propertyPath = path.toUtf8();
    zem::refptr<Property> property = map->getProperty(propertyPath.constData());

    QString problem;
    State value = decodeState(type, size, text, &problem);
    if (value.isUnset()) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << qPrintable(problem) << ", refused for" << path;
        return false;
    }

    // The rules work on the decoded value; one that is unset afterwards counts as refused even
    // when they report success.
    if (!applyVersionRules(value, path, fileVersion, expectedVersion) || value.isUnset())
        return false;

    // Cleaning comes before the replace, so the property receives the cleaned value and not the
    // one read from the file.
    if (TranslatorFactory* factory = property->factory())
        factory->cleanSerializedState(&value);
    property->replace(value, true);
    // Fetched only after the replace, so that the translator asked to reset is the one that goes
    // with the new state.
    if (Translator* translator = property->translator())
        translator->resetNonValueRelated();
    return true;
}

// Walks down by the "name" attributes. For "Window/size" a child named "Window" is entered and
// searched for "size". Tags are not compared, so callers that need a state element must check the
// result themselves.
QDomNode StateDeSerializer::nodeFromPath(QDomNode* parent, const QString& path)
{
    if (parent == nullptr || parent->isNull())
        return QDomNode();

    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? path : path.mid(slash + 1);
    QString rest = path;
    QString first = zemUtils::path::popFrontElement(rest);
    if (first.isEmpty())
        first = path;

    for (QDomNode child = parent->firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!child.isElement())
            continue;
        const QString name = child.toElement().attribute(QStringLiteral("name"));
        // The first child with this name settles the search: when the rest is not found below it,
        // the result is null and later siblings are not tried.
        if (name == first) {
            // rest is always shorter than path, so the descent ends.
            if (!rest.isEmpty() && rest.size() < path.size())
                return nodeFromPath(&child, rest);
            return child;
        }
        // A child that carries the last name is accepted even when the levels in between are
        // absent. Children are tested in document order, so such a child wins if it stands before
        // one that matches the first name.
        if (name == last)
            return child;
    }
    return QDomNode();
}

// Brings the live node in line with its element: children in the document are added or restored,
// the others removed. With a, b and c in the list and b and d in the document, d is added while a
// and c stay in pending and are removed at the end.
bool StateDeSerializer::restoreNode(StateNode* node, bool recursive, StateNode::ProgressHandler* handler)
{
    if (node == nullptr || !m_map)
        return false;

    const QString path = QString::fromUtf8(node->path().c_str());
    QDomNode root = m_document.documentElement();
    const QDomNode element = nodeFromPath(&root, path);
    if (element.isNull())
        return false;

    // A node's path has no closing slash, so it is added here; parseNode works with paths that
    // already end in one.
    const QByteArray childrenPath = (path + QStringLiteral("/children")).toUtf8();
    const zem::refptr<Property> childrenProperty = m_map->getProperty(childrenPath.constData());
    ChildListTranslator* list = childListOf(childrenProperty.get());
    if (list == nullptr) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "no child list at" << childrenPath << ", the node is not restored";
        return false;
    }
    // Taken before anything is added. Names found in the document are struck off, and an element
    // without children leaves the whole list to be removed.
    QStringList pending = list->children();

    if (element.hasChildNodes()) {
        // Sets up the count only when the handler has none or has used it up. Nested restores that
        // share the handler thus keep the running total; with 4 node elements below, each reports
        // a step of 0.25.
        if (handler != nullptr && (handler->total <= handler->done || handler->total <= 0)) {
            handler->done = 0;
            handler->total = float(estimate(element.toElement()));
        }
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (!child.isElement())
                continue;
            const QDomElement childElement = child.toElement();
            const QString name = childElement.attribute(QStringLiteral("name"));
            if (childElement.tagName() == QLatin1String("node")) {
                const QString type = childElement.hasAttribute(QStringLiteral("type"))
                    ? childElement.attribute(QStringLiteral("type"))
                    : QString();
                if (handler != nullptr && handler->total > handler->done && handler->total > 0) {
                    handler->progress(
                        1.0f / handler->total,
                        QCoreApplication::translate("QObject", "Reading %1...", "Progress in state de-serializer")
                            .arg(name));
                }
                // Re-read: a restore further down may have replaced the list.
                if (ChildListTranslator* current = childListOf(childrenProperty.get())) {
                    if (!current->children().contains(name))
                        current->addChild(name.toUtf8().constData(), dataOrNull(utf8OrNull(type)));
                }
                zem::INode* childNode = node->firstChildNode(name.toStdString());
                if (recursive && childNode != nullptr) {
                    // The descent goes through the child's own restoreFromState, not through a
                    // direct call to restoreNode. A name without a live StateNode is left in the
                    // list and not descended into.
                    if (StateNode* childState = dynamic_cast<StateNode*>(childNode))
                        childState->restoreFromState(recursive, handler);
                }
                pending.removeOne(name);
            } else if (childElement.tagName() == stateTag) {
                const QString propertyPath = path + QLatin1Char('/') + name;
                // Holds a reference until the end of this step, so the property cannot be freed
                // between receiving its value and being entered in the child list.
                const zem::refptr<Property> held = m_map->getProperty(propertyPath.toUtf8().constData());
                parseState(m_map.get(), child, propertyPath, m_fileVersion, m_expectedVersion);
                // Done whether or not parseState accepted the value: a damaged value does not cost
                // the property its place in the list.
                pending.removeOne(name);
                if (ChildListTranslator* current = childListOf(childrenProperty.get())) {
                    if (!current->hasChild(name.toUtf8().constData()))
                        current->addChild(name.toUtf8().constData(), "Property");
                }
            }
        }
    }

    // What is left is unknown to the document. A name without a live StateNode is taken for a
    // property, since the cast also gives null for a null node.
    for (const QString& name : qAsConst(pending)) {
        zem::INode* childNode = node->firstChildNode(name.toStdString());
        if (StateNode* childState = dynamic_cast<StateNode*>(childNode))
            node->removeChild(childState);
        else
            node->removeProperty(name.toStdString());
    }
    return true;
}

// Parses into a local document, so m_document stays as it is. The values are loaded under the
// versions this object already holds; the rev of the file read here is not consulted.
bool StateDeSerializer::loadFromFile(const QString& fileName, const QString& documentPath, const QString& prefix)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (const QString problem = Pellor::Xml::domProblem(bytes); !problem.isEmpty()) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a readable state file:" << fileName << problem;
        return false;
    }
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &error, &line, &column)) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a readable state file:" << fileName << "line" << line << "column"
                                << column << error;
        return false;
    }
    return loadFromDoc(document, documentPath, prefix);
}

// documentPath is looked up below the document element. For a node, prefix must end in "/",
// because parseNode appends names to it directly.
bool StateDeSerializer::loadFromDoc(const QDomDocument& document, const QString& documentPath, const QString& prefix)
{
    QDomNode root = document.documentElement();
    const QDomNode element = nodeFromPath(&root, documentPath);
    if (element.isNull())
        return false;
    return parseNode(m_map.get(), element, prefix, m_fileVersion, m_expectedVersion);
}

bool StateDeSerializer::loadFromString(const QString& xml, const QString& documentPath, const QString& prefix)
{
    // The check runs before the DOM is built, on the UTF-8 form of the text that setContent then
    // parses.
    if (const QString problem = Pellor::Xml::domProblem(xml.toUtf8()); !problem.isEmpty()) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not readable state XML:" << problem;
        return false;
    }
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(xml, false, &error, &line, &column)) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not readable state XML: line" << line << "column" << column << error;
        return false;
    }
    return loadFromDoc(document, documentPath, prefix);
}

// Loads an element's content directly below path; a node's own name is not used at the top. With
// path "/A/", a child node b holding a state c gives "b" in "/A/children", "c" in "/A/b/children"
// and the value at "/A/b/c". Non-elements and unknown tags load nothing and count as success.
bool StateDeSerializer::parseNode(StateMap* map, QDomNode element, QString path, QString fileVersion,
                                  QString expectedVersion)
{
    if (map == nullptr)
        return false;
    if (!element.isElement())
        return true;
    const QDomElement node = element.toElement();
    const QString tag = node.tagName();

    if (isNode(tag)) {
        const QByteArray childrenPath = (path + QStringLiteral("children")).toUtf8();
        const zem::refptr<Property> childrenProperty = map->getProperty(childrenPath.constData());
        const int type = childrenProperty->state().type();
        if (type != State::Unset && type != ChildListTranslator::TypeCode) {
            qCWarning(lcFoundation) << Q_FUNC_INFO << "not a child list, nothing loaded below" << childrenPath;
            return false;
        }
        // Starts from an empty list, so names listed earlier vanish from it. Unlike restoreNode,
        // this does not remove the properties that belonged to them.
        childrenProperty->replace(ChildListTranslator::createInitialState(), true);
        for (QDomElement child = node.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString name = child.attribute(QStringLiteral("name"));
            if (ChildListTranslator* list = childListOf(childrenProperty.get()))
                list->addChild(name.toUtf8().constData(), nullptr);
            // Only node-like children open a new level; a state keeps the parent's path, and its
            // name is appended when it is parsed.
            const QString childPath = isNode(child.tagName()) ? path + name + QLatin1Char('/') : path;
            // The result is dropped on purpose of the loop going on: one refused child neither
            // stops its siblings nor changes what the parent returns.
            parseNode(map, child, childPath, fileVersion, expectedVersion);
        }
        return true;
    }
    if (tag == stateTag)
        return parseState(map, element, path + node.attribute(QStringLiteral("name")), fileVersion, expectedVersion);
    return true;
}

// The reader must stand on the start of a state element. A refusal before the text is read leaves
// it there, so the caller has to move on itself; after readElementText it stands on the end tag,
// whether the value is accepted or not.
bool StateDeSerializer::parseStateFromReader(StateMap* map, QXmlStreamReader* reader, const QString& prefix)
{
    if (reader == nullptr || !reader->isStartElement())
        return false;
    if (reader->name() != stateTag) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a state element, refused:" << reader->name();
        return false;
    }
    const QXmlStreamAttributes attributes = reader->attributes();
    if (!attributes.hasAttribute(QStringLiteral("name")) || !attributes.hasAttribute(QStringLiteral("type"))
        || !attributes.hasAttribute(QStringLiteral("size")))
        return false;
    const QString name = attributes.value(QStringLiteral("name")).toString();
    const int type = attributes.value(QStringLiteral("type")).toInt(nullptr, 10);
    const int size = attributes.value(QStringLiteral("size")).toInt(nullptr, 10);
    // Text inside nested elements is included, as QDomElement::text() does on the DOM route; the
    // reader's default would raise an error instead.
    const QString text = reader->readElementText(QXmlStreamReader::IncludeChildElements);
    // No slash is inserted, so prefix must bring its own. Both parts are filled in by one arg
    // call, so a "%1" inside prefix is not replaced by the name.
    const QString path = QStringLiteral("%1%2").arg(prefix, name);
    return deserializeState(map, path, type, size, text, QStringLiteral(""), QStringLiteral(""));
}

// Counts the node elements at every depth below element, without element itself. A node with two
// child nodes, one of which has a child node of its own, gives 3; state elements do not count.
int StateDeSerializer::estimate(const QDomElement& element)
{
    return element.elementsByTagName(QStringLiteral("node")).count();
}
