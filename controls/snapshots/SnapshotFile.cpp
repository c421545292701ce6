// Snapshot files: the stored values of a snapshot as XML, one "snap" element per unit,
// and the "enable" elements with which the built-in files switch on groups and decks.
#include "controls/snapshots/Snapshot.h"

#include "controls/base/ControlStates.h"
#include "controls/base/ControlsLog.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "controls/snapshots/SnapshotModule.h"
#include "foundation/files/AtomicSave.h"
#include "foundation/files/XmlGuard.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QDomNodeList>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <QtGlobal>

#include <cmath>
#include <string>

// The built-in snapshots are archived into zorvane_controls as an object of their own,
// which a static library leaves out of a program unless something names it: naming their
// registration here keeps them wherever snapshot files are read.
static int registerBuiltInSnapshotResources()
{
    Q_INIT_RESOURCE(zorvanesnapshots);
    return 1;
}
[[maybe_unused]] static const int s_builtInSnapshotResources = registerBuiltInSnapshotResources();

namespace {

using namespace controls;

/** Far above any snapshot file (163 values take 11 kB, 32 slots a deck 60 kB):
    anything longer is not one, and is refused before it is parsed. */
constexpr qint64 kSnapshotFileMaximumBytes = 1024 * 1024;
/** A snapshot file nests two levels; some wrapping around its elements is read all the
    same. */
constexpr int kSnapshotFileMaximumDepth = 64;

/** Whether name is a switch an "enable" element may turn on: a group's enable button or a
    deck button. Never the apply state, the learn button or another switch of the node. */
bool snapshotFileMayEnable(const QString& name)
{
    for (const SnapshotGroupNames& group : kSnapshotGroups)
        if (name == QLatin1String(group.enable))
            return true;
    for (const char* deck : kSnapshotDeckButtons)
        if (name == QLatin1String(deck))
            return true;
    return false;
}

/** A "value" attribute as a stored value: 0 for text that is not a number, and for a
    number no float holds (infinite, not a number, out of range). */
float snapshotFileValue(const QString& text)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 0.0f;
    const float value = float(number);
    return std::isfinite(value) ? value : 0.0f;
}

/** Why a file cannot be parsed, or an empty text when doc holds it. Reads no further than
    the size limit, and lets the document reader (which recurses once per level) see only
    what a reader without a stack has checked: well-formed, no document type (no entities
    to expand), nested no deeper than the limit. */
QString parseSnapshotFile(const QString& fileName, QDomDocument& doc)
{
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return QStringLiteral("is not a regular file"); // a pipe would hold the reader forever
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be opened: ") + file.errorString();
    const QByteArray bytes = file.read(kSnapshotFileMaximumBytes + 1);
    if (bytes.size() > kSnapshotFileMaximumBytes)
        return QStringLiteral("is larger than %1 bytes").arg(kSnapshotFileMaximumBytes);

    if (const QString problem = Pellor::Xml::domProblem(bytes, kSnapshotFileMaximumDepth); !problem.isEmpty())
        return problem;
    QString error;
    int line = 0;
    int column = 0;
    if (doc.setContent(bytes, &error, &line, &column))
        return QString();
    return QStringLiteral("is not well-formed XML (line %1, column %2: %3)").arg(line).arg(column).arg(error);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Module

void Snapshot::Module::dump(QXmlStreamWriter& writer)
{
    for (size_t i = 0; i < m_units.size() && i < m_storedValues.size(); ++i) {
        writer.writeStartElement(QLatin1String(kSnapshotValueElement));
        writer.writeAttribute(QLatin1String(kSnapshotNameAttribute), QString::fromStdString(m_units[i]->path()));
        // Six significant digits: one third is written, and read back, as 0.333333.
        writer.writeAttribute(QLatin1String(kSnapshotValueAttribute),
                              QString::number(double(m_storedValues[i]), 'g', 6));
        writer.writeEndElement();
    }
}

void Snapshot::Module::parseState(const QDomElement& root)
{
    // One walk over the root's children for all units: the first element naming a unit's
    // path supplies its value, whatever the element's tag.
    QHash<QString, size_t> unitOfPath;
    for (size_t i = m_units.size(); i-- > 0;)
        unitOfPath.insert(QString::fromStdString(m_units[i]->path()), i);
    const QString nameAttribute = QLatin1String(kSnapshotNameAttribute);
    for (QDomElement element = root.firstChildElement(); !element.isNull() && !unitOfPath.isEmpty();
         element = element.nextSiblingElement()) {
        const auto unit = unitOfPath.find(element.attribute(nameAttribute));
        if (unit == unitOfPath.end())
            continue;
        if (*unit < m_storedValues.size())
            m_storedValues[*unit] = snapshotFileValue(element.attribute(QLatin1String(kSnapshotValueAttribute)));
        unitOfPath.erase(unit);
    }
}

// ---------------------------------------------------------------------------------------
// Snapshot

bool Snapshot::saveToFile(const QString& fileName, const QString& version)
{
    QSaveFile file(fileName);
    if (!openSaveFile(file, "Snapshot::saveToFile"))
        return false;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QLatin1String(kSnapshotRootElement));
    writer.writeAttribute(QLatin1String(kSnapshotRevAttribute), version);
    for (const auto& module : m_modules)
        module->dump(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    // Group and deck switches persist with the engine state, never in the file.
    return commitSaveFile(file, !writer.hasError(), "Snapshot::saveToFile");
}

bool Snapshot::readFromFile(const QString& fileName, const QString& version)
{
    QDomDocument doc;
    const QString damage = parseSnapshotFile(fileName, doc);
    if (!damage.isEmpty()) {
        qCWarning(lcControls).noquote() << "Snapshot: refused the file" << fileName << "- it" << damage;
        return false;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String(kSnapshotRootElement)) {
        // One line for the three facts, so that a refusal reads as one report.
        qCWarning(lcControls) << "Snapshot denied the File due to version mismatch. FileName: " << fileName
                              << "File Version: " << root.attribute(QLatin1String(kSnapshotRevAttribute))
                              << "Application Version: " << version;
        if (auto* missing = translatorOf<TwoStateTranslator>(m_fileMissing))
            missing->toggle(true);
        return false;
    }
    qCDebug(lcControls) << "StateSerializer Init:";

    // Nothing can fail from here on: the values and switches below change together.
    for (const auto& module : m_modules)
        module->parseState(root);

    StateMap* map = stateMap();
    const QDomNodeList enables = root.elementsByTagName(QLatin1String(kSnapshotEnableElement));
    for (int i = 0; map != nullptr && i < enables.count(); ++i) {
        const QString name = enables.item(i).toElement().attribute(QLatin1String(kSnapshotNameAttribute));
        if (!snapshotFileMayEnable(name))
            continue;
        const std::string target = path() + "/" + name.toStdString();
        if (!map->propertyExists(target.c_str()))
            continue;
        auto* button = dynamic_cast<TwoStateTranslator*>(map->getProperty(target.c_str())->translator());
        if (button != nullptr && !button->state())
            button->toggle(true);
    }
    return true;
}

bool Snapshot::validateFile(const QString& fileName, const QString& version)
{
    QDomDocument doc;
    if (!parseSnapshotFile(fileName, doc).isEmpty())
        return false;
    const QDomElement root = doc.documentElement();
    return root.tagName() == QLatin1String(kSnapshotRootElement)
        && root.attribute(QLatin1String(kSnapshotRevAttribute)) == version;
}
