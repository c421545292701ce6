/*
 * Walks subtrees of a StateMap and writes them as nested XML, to a file or a string. Both save
 * methods open the "StateXML" root, let the recursive dump() write each path, then close the root.
 * dump() decides from the map itself whether a path is a property or a node, and follows the
 * "children" lists downwards. It closes every element it opened before returning, even on failure,
 * so the callers' end calls always match the root.
 */
#include "foundation/files/StateSerializer.h"

#include "foundation/files/AtomicSave.h"
#include "foundation/translators/CLTUtils.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/base/CallOnScopeExit.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/utils/zemUtils.h"
#include "foundation/base/FoundationLog.h"

#include <QByteArray>
#include <QDebug>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <boost/bind/bind.hpp>

#include <vector>

namespace {

/** The part of path before its last "/" (the whole path when it has none). */
QString propertyPathOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.left(slash);
}

} // namespace

QString arrayToString(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return QString();
    // fromRawData does not copy, so data has to stay valid only until toBase64 has built its own
    // array. Four bytes become eight characters ending in "==".
    return QString::fromLatin1(QByteArray::fromRawData(data, size).toBase64());
}

StateSerializer::StateSerializer(StateMap* map)
    : m_map(map)
{
}

StateSerializer::~StateSerializer() = default;

bool StateSerializer::saveToFile(const QString& fileName, const QStringList& paths, const QString& rev,
                                 StateNode::ProgressHandler* handler)
{
    // Written beside the old file and renamed over it only when complete: a
    // crash or a full disk must never leave a half-written settings file.
    QSaveFile file(fileName);
    if (!openSaveFile(file, Q_FUNC_INFO))
        return false;

    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("StateXML"));
    writer.writeAttribute(QStringLiteral("rev"), rev);

    if (handler != nullptr) {
        handler->done = 0;
        handler->total = float(paths.size());
    }

    // An empty path list reports false, although a document with a bare root is still written. It
    // also means the division by paths.size() below never meets zero.
    bool result = !paths.isEmpty();
    for (const QString& path : paths) {
        if (!dump(m_map.get(), &writer, path, true, QString(), handler))
            result = false; // the other paths are still saved
        if (handler != nullptr)
            handler->progress(float(1.0 / double(paths.size())),
                              QStringLiteral("Writing ") + path + QStringLiteral("..."));
    }

    writer.writeEndElement();
    writer.writeEndDocument();

    // The commit stands left of "&&" so that it runs even when a path failed; with the operands
    // swapped, a false result would skip it and the other paths would be lost.
    return commitSaveFile(file, !writer.hasError(), Q_FUNC_INFO) && result;
}

bool StateSerializer::saveToString(QString& out, const QString& path, int)
{
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("StateXML"));
    const bool result = dump(m_map.get(), &writer, path, true, QString(), nullptr);
    writer.writeEndElement();
    writer.writeEndDocument();
    return result;
}

// Paths keep their final "/" throughout the recursion. For "/A/" whose list names "x", "/A" is no
// property, so "/A/children" is read and the call repeats with "/A/x/"; there "/A/x" is a property
// and becomes a "state" element. A property is tested for first, so a path that is one is written
// as a value and its children are not visited.
bool StateSerializer::dump(StateMap* map, QXmlStreamWriter* writer, const QString& path, bool subset,
                           const QString& type, StateNode::ProgressHandler* handler, int)
{
    if (map == nullptr || writer == nullptr)
        return false;

    QString name = zemUtils::path::lastPathElement(path);
    if (name.isEmpty())
        name = QStringLiteral("/");

    const QByteArray propertyPath = propertyPathOf(path).toUtf8();
    // Existence is checked before getProperty, which creates a missing property; without the
    // check, saving would add entries to the map.
    if (map->propertyExists(propertyPath.constData())) {
        const State state = map->getProperty(propertyPath.constData())->state();
        if (state.type() == State::Unset)
            return true;
        writer->writeStartElement(QStringLiteral("state"));
        writer->writeAttribute(QStringLiteral("name"), name);
        writer->writeAttribute(QStringLiteral("type"), QString::number(state.type()));
        writer->writeAttribute(QStringLiteral("size"), QString::number(state.size()));
        writer->writeCDATA(arrayToString(state.data(), state.size()));
        writer->writeEndElement();
        return true;
    }

    const QByteArray childrenPath = (path + QStringLiteral("children")).toUtf8();
    // A listed child with neither a value nor a "children" list writes nothing and counts as
    // success.
    if (!map->propertyExists(childrenPath.constData()))
        return true;

    // The copy keeps the list's payload alive while the walk points into it.
    const State children = map->getProperty(childrenPath.constData())->state();
    std::vector<CLTUtils::Entry> entries;
    if (children.type() != ChildListTranslator::TypeCode) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a child list, the node is not saved:" << childrenPath;
        return false;
    }
    if (!CLTUtils::readEntries(children, entries))
        return false; // a damaged list; readEntries has said so

    // The list has been read and accepted by now, so a refused one leaves no empty element of its
    // own behind.
    writer->writeStartElement(subset ? QStringLiteral("subset") : QStringLiteral("node"));
    // Closes the element on both ways out below, including the early return when a child fails.
    zemUtils::CallOnScopeExit endElement(boost::bind(&QXmlStreamWriter::writeEndElement, writer));
    writer->writeAttribute(QStringLiteral("name"), name);
    writer->writeAttribute(QStringLiteral("type"), type);

    for (const CLTUtils::Entry& entry : entries) {
        const QString childName = QString::fromUtf8(entry.name);
        const QString childType = QString::fromUtf8(entry.type);
        // One failing child skips its later siblings and ends the walk in each caller up to the
        // saved path.
        if (!dump(map, writer, path + childName + QStringLiteral("/"), false, childType, handler))
            return false;
    }
    return true;
}
