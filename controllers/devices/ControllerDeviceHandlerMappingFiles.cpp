// Mapping files: a controller's (or the keyboard's) assignments as one XML file. A store
// writes path + ".temp", reads it back and counts the assignment elements before the
// temporary file replaces the old one in one rename, so a failed or interrupted store
// never costs the user the mapping they had.
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/ControllersLog.h"

#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControlNames.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "foundation/files/XmlGuard.h"
#include "foundation/state/StateMap.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <thread>

#include <unistd.h>

namespace {

constexpr const char* kKeyboardRoot = "PellorKeyboardAssignments";
constexpr const char* kControllerRoot = "PellorMIDIDeviceAssignments";
constexpr const char* kKeyTag = "KeyAssignment";
constexpr const char* kMidiInputTag = "PellorMIDIInputAssignment";
constexpr const char* kMidiOutputTag = "PellorMIDIOutputAssignment";
constexpr const char* kSendDelayTag = "InitialOutputSendDelay";
const QString kKeyboardFileName = QStringLiteral("KeyboardAssignments.xml");

/** No mapping comes near this; a larger file is not one of ours. */
constexpr qint64 kMappingFileMaximumBytes = 16 * 1024 * 1024;

/** Why bytes must not reach QDomDocument. Our own files carry a plain document type
    line, so that is let through; an internal subset (entity declarations) is not. */
QString mappingFileProblem(const QByteArray& bytes)
{
    QXmlStreamReader scan(bytes);
    int depth = 0;
    while (!scan.atEnd()) {
        const QXmlStreamReader::TokenType token = scan.readNext();
        if (token == QXmlStreamReader::DTD && scan.text().contains(QLatin1Char('[')))
            return QStringLiteral("declares entities");
        if (token == QXmlStreamReader::StartElement && ++depth > Pellor::Xml::kMaximumDepth)
            return QStringLiteral("nests elements too deeply");
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (scan.hasError())
        return QStringLiteral("line %1, column %2: %3")
            .arg(scan.lineNumber())
            .arg(scan.columnNumber())
            .arg(scan.errorString());
    return QString();
}

/** Reads and parses path into doc; problem says why not. */
bool parseMappingFile(const QString& path, QDomDocument& doc, bool* opened, QString* problem)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    if (!*opened) {
        *problem = file.errorString();
        return false;
    }
    // Reading to the limit would reserve the whole limit for every small file.
    const qint64 expected =
        file.isSequential() ? kMappingFileMaximumBytes : qMin(file.size(), kMappingFileMaximumBytes);
    const QByteArray bytes = file.read(expected + 1);
    file.close();
    if (bytes.size() > kMappingFileMaximumBytes) {
        *problem = QStringLiteral("larger than %1 bytes").arg(kMappingFileMaximumBytes);
        return false;
    }
    *problem = mappingFileProblem(bytes);
    QString error;
    int line = 0;
    int column = 0;
    if (problem->isEmpty() && !doc.setContent(bytes, &error, &line, &column))
        *problem = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(error);
    if (problem->isEmpty())
        return true;
    doc.clear();
    return false;
}

/** Opens and parses a mapping file, logging the reason when it fails. */
bool loadMappingFile(const QString& path, const char* kind, QDomDocument& doc)
{
    bool opened = false;
    QString problem;
    if (parseMappingFile(path, doc, &opened, &problem))
        return true;
    if (!opened)
        qCDebug(lcControllers, "PellorEngine: Cannot open %s file %s !", kind, qUtf8Printable(path));
    else
        qCWarning(lcControllers, "PellorEngine: Cannot init dom document! (%s: %s)", qUtf8Printable(path),
                  qUtf8Printable(problem));
    return false;
}

struct ExpectedCount
{
    const char* tag;
    int count;
};

/** How many damaged files of one mapping are kept: path + ".broken" (the newest), then
    ".broken.1" and on to the oldest. */
constexpr int kBrokenGenerations = 5;

QString brokenName(const QString& path, int generation)
{
    return generation == 0 ? path + QStringLiteral(".broken") : path + QStringLiteral(".broken.%1").arg(generation);
}

bool renameFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

/** Makes room for a new newest damaged file of path: the ones kept move one generation
    older each, the oldest beyond the bound goes. False when one could not be moved. */
bool shiftBrokenGenerations(const QString& path)
{
    QFile::remove(brokenName(path, kBrokenGenerations - 1));
    for (int generation = kBrokenGenerations - 2; generation >= 0; --generation) {
        const QString older = brokenName(path, generation);
        if (QFileInfo::exists(older) && !renameFile(older, brokenName(path, generation + 1))) {
            qCWarning(lcControllers, "PellorEngine: Cannot move %s aside", qUtf8Printable(older));
            return false;
        }
    }
    return true;
}

/** Moves the damaged file at path aside as path + ".broken", the damaged files kept
    before moving one generation older each (the oldest beyond the bound goes). Returns
    the new name, or an empty text when the file could not be moved. */
QString keepBrokenFile(const QString& path)
{
    if (!shiftBrokenGenerations(path))
        return QString();
    const QString broken = brokenName(path, 0);
    if (!renameFile(path, broken)) {
        qCWarning(lcControllers, "PellorEngine: Cannot keep unreadable assignment file %s as %s", qUtf8Printable(path),
                  qUtf8Printable(broken));
        return QString();
    }
    qCWarning(lcControllers, "PellorEngine: Keeping unreadable assignment file as %s", qUtf8Printable(broken));
    return broken;
}

/** Keeps a copy of the file at path as the newest of its ".broken" generations, the file
    itself staying. Returns the copy's name, or an empty text when none could be made. */
QString keepCopyAsBroken(const QString& path)
{
    if (!shiftBrokenGenerations(path))
        return QString();
    const QString broken = brokenName(path, 0);
    if (!QFile::copy(path, broken)) {
        qCWarning(lcControllers, "PellorEngine: Cannot keep a copy of %s as %s", qUtf8Printable(path),
                  qUtf8Printable(broken));
        return QString();
    }
    return broken;
}

/** The attributes of the mapping elements in the order their writers set them (for the
    key element the order of its table), which QDom does not keep. */
const std::map<QString, QStringList>& attributeOrders()
{
    static const std::map<QString, QStringList> orders = {
        {QStringLiteral("KeyAssignment"),
         {QStringLiteral("DestinationPath"), QStringLiteral("Key"), QStringLiteral("KeyValue1"),
          QStringLiteral("KeyValue2"), QStringLiteral("IncDecResolution"), QStringLiteral("IncDecFineResolution"),
          QStringLiteral("KeyInteraction"), QStringLiteral("AutoRepeat"), QStringLiteral("ConditionOperator"),
          QStringLiteral("UseScanCode"), QStringLiteral("TellExpression"), QStringLiteral("DeckSwitch"),
          QStringLiteral("ResetOnDeckSwitch")}},
        {QStringLiteral("PellorMIDIInputAssignment"),
         {QStringLiteral("DestinationPath"),
          QStringLiteral("RangeMax"),
          QStringLiteral("RangeMin"),
          QStringLiteral("ControllerType"),
          QStringLiteral("ButtonInteraction"),
          QStringLiteral("ButtonValue1"),
          QStringLiteral("ButtonValue2"),
          QStringLiteral("IncDecResolution"),
          QStringLiteral("IncDecFineResolution"),
          QStringLiteral("JogInteraction"),
          QStringLiteral("InputType"),
          QStringLiteral("InputIndex1"),
          QStringLiteral("InputIndex2"),
          QStringLiteral("InputChannel"),
          QStringLiteral("DirectFeedbackIndex"),
          QStringLiteral("NoteRange"),
          QStringLiteral("JogType"),
          QStringLiteral("ResetAfterJogUse"),
          QStringLiteral("JogSensivity"),
          QStringLiteral("JogAcceleration"),
          QStringLiteral("AutoRepeat"),
          QStringLiteral("Invert"),
          QStringLiteral("SoftTakeOver"),
          QStringLiteral("ResetOnDeckSwitch"),
          QStringLiteral("ConditionOperator"),
          QStringLiteral("TellExpression"),
          QStringLiteral("DeckSwitch")}},
        {QStringLiteral("PellorMIDIOutputAssignment"),
         {QStringLiteral("SourcePath"), QStringLiteral("Mode"), QStringLiteral("OutputType"),
          QStringLiteral("OutputIndex"), QStringLiteral("OutputChannel"), QStringLiteral("NoteRange"),
          QStringLiteral("Invert"), QStringLiteral("FlashInBeatSpeed"), QStringLiteral("PulseLength"),
          QStringLiteral("MaxValue"), QStringLiteral("MinValue"), QStringLiteral("ConditionOperator"),
          QStringLiteral("DeckSwitch")}},
        {QStringLiteral("Condition"), {QStringLiteral("Name"), QStringLiteral("Value")}},
    };
    return orders;
}

/** text escaped as QDom escapes it: markup characters, quotes in attributes and the line
    characters an attribute would lose. */
QString escapedMappingText(const QString& text, bool attribute)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<': escaped += QStringLiteral("&lt;"); break;
        case '>': escaped += QStringLiteral("&gt;"); break;
        case '&': escaped += QStringLiteral("&amp;"); break;
        case '"': escaped += attribute ? QStringLiteral("&quot;") : QStringLiteral("\""); break;
        case '\n': escaped += attribute ? QStringLiteral("&#xa;") : QStringLiteral("\n"); break;
        case '\r': escaped += QStringLiteral("&#xd;"); break;
        case '\t': escaped += attribute ? QStringLiteral("&#x9;") : QStringLiteral("\t"); break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

void writeMappingNode(const QDomNode& node, int depth, QString& out)
{
    const QString indent(depth, QLatin1Char(' '));
    if (node.isText()) {
        out += escapedMappingText(node.toText().data(), false);
        return;
    }
    if (!node.isElement())
        return;
    const QDomElement element = node.toElement();
    out += indent + QLatin1Char('<') + element.tagName();
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList names;
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    // The known ones in their writer's order, any other after them by name.
    const auto order = attributeOrders().find(element.tagName());
    const QStringList known = order != attributeOrders().end() ? order->second : QStringList();
    std::sort(names.begin(), names.end(), [&known](const QString& a, const QString& b) {
        const int rankA = known.contains(a) ? known.indexOf(a) : known.size();
        const int rankB = known.contains(b) ? known.indexOf(b) : known.size();
        return rankA != rankB ? rankA < rankB : a < b;
    });
    for (const QString& name : qAsConst(names))
        out += QLatin1Char(' ') + name + QStringLiteral("=\"") + escapedMappingText(element.attribute(name), true)
            + QLatin1Char('"');
    const QDomNodeList children = element.childNodes();
    if (children.isEmpty()) {
        out += QStringLiteral("/>\n");
        return;
    }
    const bool textOnly = children.count() == 1 && children.at(0).isText();
    out += textOnly ? QStringLiteral(">") : QStringLiteral(">\n");
    for (int i = 0; i < children.count(); ++i)
        writeMappingNode(children.at(i), depth + 1, out);
    out += (textOnly ? QString() : indent) + QStringLiteral("</") + element.tagName() + QStringLiteral(">\n");
}

/**
    doc as QDomDocument::toString(1) writes it (the document type, one space of indentation
    a level), but each element's attributes always in the same order: QDom keeps them in a
    hash whose order changes from process to process, so a mapping stored at every quit
    would change on every line a DJ keeps under version control.
*/
QByteArray mappingFileBytes(const QDomDocument& doc)
{
    QString out;
    const QString type = doc.doctype().name();
    if (!type.isEmpty())
        out += QStringLiteral("<!DOCTYPE ") + type + QStringLiteral(">\n");
    const QDomNodeList top = doc.childNodes();
    for (int i = 0; i < top.count(); ++i)
        writeMappingNode(top.at(i), 0, out);
    return out.toUtf8();
}

/**
    Writes doc to path through path + ".temp": the temporary file is flushed to disk, read
    back and its assignment elements counted; only then does it replace path in one rename.
    An old file at path that no longer parses is kept beside as path + ".broken" rather
    than silently replaced (the user may still want what was in it).
*/
bool writeMappingFile(const QDomDocument& doc, const QString& path, std::initializer_list<ExpectedCount> expected)
{
    const QString temporary = path + QStringLiteral(".temp");
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCWarning(lcControllers, "PellorEngine: Cannot write assignment file %s (%s)", qUtf8Printable(temporary),
                      qUtf8Printable(file.errorString()));
            return false;
        }
        const QByteArray bytes = mappingFileBytes(doc);
        const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
        file.close();
        if (!written) {
            QFile::remove(temporary);
            return false;
        }
    }

    QDomDocument readBack;
    bool opened = false;
    QString problem;
    bool verified = parseMappingFile(temporary, readBack, &opened, &problem);
    for (const ExpectedCount& tag : expected)
        verified = verified && readBack.elementsByTagName(QLatin1String(tag.tag)).count() == tag.count;
    if (!verified) {
        qCWarning(lcControllers, "PellorEngine: Assignment file %s did not read back as written",
                  qUtf8Printable(temporary));
        QFile::remove(temporary);
        return false;
    }

    if (QFileInfo(path).isFile()) {
        QDomDocument old;
        if (!parseMappingFile(path, old, &opened, &problem) && opened)
            keepBrokenFile(path);
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        qCWarning(lcControllers, "PellorEngine: Cannot replace assignment file %s", qUtf8Printable(path));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

/** The leading decimal number of text after blanks and a sign; 0 when there is none. */
int leadingInteger(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    long long value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
        value = qMin<long long>(value * 10 + (text[i].unicode() - '0'), 0x7fffffff);
    return int(negative ? -value : value);
}

bool containsDigit(const QString& text)
{
    for (const QChar c : text)
        if (c.isDigit())
            return true;
    return false;
}

QString joinPath(const QDir& folder, const QString& name)
{
    return folder.filePath(name);
}

/** An element's attributes, name to value. */
std::map<QString, QString> attributesOf(const QDomElement& element)
{
    std::map<QString, QString> attributes;
    const QDomNamedNodeMap all = element.attributes();
    for (int i = 0; i < all.count(); ++i)
        attributes[all.item(i).nodeName()] = all.item(i).nodeValue();
    return attributes;
}

/**
    Mappings written before the factory's keys wanted Shift, Ctrl and Alt up hold those keys
    without conditions: such a key acted with any modifier held, and a Shift + 1 learned later
    took the factory's 1. An entry that is a factory key but for its conditions gets the
    factory's conditions; one the user changed in any way stays as it is.
*/
void giveFactoryKeysTheirConditions(QDomDocument& mapping, const QString& factoryPath)
{
    QDomDocument factory;
    bool opened = false;
    QString problem;
    if (!parseMappingFile(factoryPath, factory, &opened, &problem))
        return;
    const QString conditionTag = QStringLiteral("Condition");
    const QDomNodeList factoryKeys = factory.elementsByTagName(QLatin1String(kKeyTag));
    const QDomNodeList keys = mapping.elementsByTagName(QLatin1String(kKeyTag));
    for (int i = 0; i < keys.count(); ++i) {
        QDomElement key = keys.at(i).toElement();
        if (!key.elementsByTagName(conditionTag).isEmpty())
            continue;
        const std::map<QString, QString> attributes = attributesOf(key);
        for (int f = 0; f < factoryKeys.count(); ++f) {
            const QDomElement factoryKey = factoryKeys.at(f).toElement();
            const QDomNodeList conditions = factoryKey.elementsByTagName(conditionTag);
            if (conditions.isEmpty() || attributesOf(factoryKey) != attributes)
                continue;
            for (int c = 0; c < conditions.count(); ++c)
                key.appendChild(mapping.importNode(conditions.at(c), true));
            break;
        }
    }
}

} // namespace

QString ControllerDeviceHandler::assignmentFileName(const QString& shownName)
{
    QString name = shownName;
    name.remove(QLatin1Char(' '));
    return name + QStringLiteral("Assignments.xml");
}

bool ControllerDeviceHandler::storeKeyboardAssignments(QString path)
{
    if (_keyboardDevice == nullptr || stateMap() == nullptr)
        return false;
    QDomDocument doc(QString::fromLatin1(kKeyboardRoot));
    QDomElement root = doc.createElement(QLatin1String(kKeyboardRoot));
    doc.appendChild(root);
    int written = 0;
    for (KeyInputAssignment* assignment : _keyboardDevice->getInputAssignmentList()) {
        QDomElement element = doc.createElement(QLatin1String(kKeyTag));
        assignment->createXMLFromAssignment(&element);
        root.appendChild(element);
        ++written;
    }
    return writeMappingFile(doc, path, {{kKeyTag, written}});
}

bool ControllerDeviceHandler::restoreKeyboardAssignments(QString path)
{
    if (_keyboardDevice == nullptr)
        return false;
    QDomDocument doc;
    if (!loadMappingFile(path, "Keyboard Assignment", doc))
        return false;
    giveFactoryKeysTheirConditions(doc, joinPath(_presetAssignmentFolder, kKeyboardFileName));
    _keyboardDevice->deleteAllAssignments(false);
    const QDomNodeList elements = doc.elementsByTagName(QLatin1String(kKeyTag));
    QStringList refused;
    for (int i = 0; i < elements.count(); ++i) {
        const QDomElement element = elements.at(i).toElement();
        // A number no one can have meant would work a control as if it were 0; the key
        // stays unbound instead, and the rest of the file is still the user's.
        const QString problem = KeyInputAssignment::xmlProblem(element, stateMap());
        if (!problem.isEmpty()) {
            const QString destination = element.attribute(QStringLiteral("DestinationPath"));
            qCWarning(lcControllers, "PellorEngine: Refusing the key assignment at line %d of %s (%s): %s",
                      element.lineNumber(), qUtf8Printable(path), qUtf8Printable(destination.left(200)),
                      qUtf8Printable(problem));
            // The control named as the learn bar names it.
            const QString control = ControlNames::of(stateMap(), destination.left(200));
            refused << (control.isEmpty()
                            ? QStringLiteral("Line %1: %2").arg(element.lineNumber()).arg(problem)
                            : QStringLiteral("Line %1, %2: %3").arg(element.lineNumber()).arg(control, problem));
            continue;
        }
        KeyInputAssignment* assignment = _keyboardDevice->createInputAssignment(_nextAssignmentIndex);
        _nextAssignmentIndex += 1;
        if (assignment != nullptr)
            assignment->createAssignmentFromXML(element);
    }
    if (!refused.isEmpty())
        _tellRefusedKeys(path, refused);
    if (_assignmentOperator)
        _assignmentOperator->assignmentsChanged();
    return true;
}

void ControllerDeviceHandler::_tellRefusedKeys(const QString& path, const QStringList& refused)
{
    // The user's own mapping loses the keys left out at its next store: what it held is
    // kept beside it first. A file loaded from elsewhere stays as it is.
    const QString own = joinPath(_userAssignmentFolder, kKeyboardFileName);
    const bool ownMapping = QFileInfo(path).absoluteFilePath() == QFileInfo(own).absoluteFilePath();
    const QString kept = ownMapping ? keepCopyAsBroken(path) : QString();
    QString message =
        (refused.size() == 1 ? QCoreApplication::translate("ControllerDeviceHandler",
                                                           "1 key of the keyboard mapping could not be used and "
                                                           "was left out:")
                             : QCoreApplication::translate("ControllerDeviceHandler",
                                                           "%1 keys of the keyboard mapping could not be used and "
                                                           "were left out:")
                                   .arg(refused.size()))
        + QLatin1Char('\n') + refused.join(QLatin1Char('\n'));
    if (!kept.isEmpty())
        message += QLatin1Char('\n')
            + QCoreApplication::translate("ControllerDeviceHandler", "The file as it was is kept as \"%1\".")
                  .arg(QFileInfo(kept).fileName());
    else if (!ownMapping)
        message += QLatin1Char('\n')
            + QCoreApplication::translate("ControllerDeviceHandler", "The file \"%1\" itself is unchanged.")
                  .arg(QFileInfo(path).fileName());
    _raiseNotice(QCoreApplication::translate("ControllerDeviceHandler", "Keys left out of the keyboard mapping"),
                 message);
}

bool ControllerDeviceHandler::storeMIDIAssignments(MIDIDevice* device, QString path)
{
    if (device == nullptr)
        return false;
    QDomDocument doc(QString::fromLatin1(kControllerRoot));
    QDomElement root = doc.createElement(QLatin1String(kControllerRoot));
    doc.appendChild(root);
    int inputs = 0;
    for (MIDIInputAssignment* assignment : device->getInputAssignmentList()) {
        QDomElement element = doc.createElement(QLatin1String(kMidiInputTag));
        assignment->createXMLFromAssignment(&element);
        root.appendChild(element);
        ++inputs;
    }
    if (device->syncDelay() > 0) {
        QDomElement delay = doc.createElement(QLatin1String(kSendDelayTag));
        delay.appendChild(doc.createTextNode(QString::number(device->syncDelay())));
        root.appendChild(delay);
    }
    int outputs = 0;
    for (MIDIOutputAssignment* assignment : device->getOutputAssignmentList()) {
        QDomElement element = doc.createElement(QLatin1String(kMidiOutputTag));
        assignment->createXMLFromAssignment(&element);
        root.appendChild(element);
        ++outputs;
    }
    return writeMappingFile(doc, path, {{kMidiInputTag, inputs}, {kMidiOutputTag, outputs}});
}

bool ControllerDeviceHandler::restoreMIDIAssignments(MIDIDevice* device, QString path)
{
    if (device == nullptr)
        return false;
    // Messages must not reach assignments while they are replaced.
    struct IncomingHeld
    {
        MIDIDevice* device;
        bool previous;
        ~IncomingHeld() { device->setIncomingMIDIActive(previous); }
    } held {device, device->setIncomingMIDIActive(false)};

    QDomDocument doc;
    if (!loadMappingFile(path, "Input Assignment", doc))
        return false;
    device->deleteAllAssignments(false);

    int delay = -1;
    const QDomNodeList delays = doc.elementsByTagName(QLatin1String(kSendDelayTag));
    if (!delays.isEmpty()) {
        delay = leadingInteger(delays.at(0).toElement().text());
        device->setSyncDelay(delay);
    }
    const QDomNodeList inputs = doc.elementsByTagName(QLatin1String(kMidiInputTag));
    for (int i = 0; i < inputs.count(); ++i) {
        MIDIInputAssignment* assignment = device->createInputAssignment(_nextAssignmentIndex, nullptr, QString());
        _nextAssignmentIndex += 2;
        if (assignment != nullptr)
            assignment->createAssignmentFromXML(inputs.at(i).toElement());
    }
    const QDomNodeList outputs = doc.elementsByTagName(QLatin1String(kMidiOutputTag));
    for (int i = 0; i < outputs.count(); ++i) {
        MIDIOutputAssignment* assignment = device->createOutputAssignment(_nextAssignmentIndex, nullptr);
        _nextAssignmentIndex += 1;
        if (assignment == nullptr)
            continue;
        assignment->createAssignmentFromXML(outputs.at(i).toElement());
        assignment->synchronizeState();
        // Some controllers lose messages that arrive faster than they can take them.
        if (delay >= 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    if (_assignmentOperator)
        _assignmentOperator->assignmentsChanged();
    return true;
}

int ControllerDeviceHandler::_getInputDeviceIndexFromDevicePointer(MIDIDevice* device) const
{
    bool active = false;
    for (const zem::refptr<MIDIDevice>& held : _activeMidiDevices)
        active = active || held.get() == device;
    if (!active)
        return -1;
    for (const auto& entry : _midiDeviceOfInput)
        if (entry.first >= 0 && entry.first < 100 && entry.second == device)
            return entry.first;
    return -1;
}

bool ControllerDeviceHandler::_restoreMIDIAssignmentsOfInput(MIDIDevice* device, int input)
{
    QString shown;
    {
        std::lock_guard<std::mutex> tables(_analysisMutex);
        if (input < 0 || input >= _midiDeviceNames.size())
            return false;
        shown = _midiDeviceNames[input];
    }
    QString name = shown;
    name.remove(QLatin1Char(' '));
    const QString file = name + QStringLiteral("Assignments.xml");
    if (restoreMIDIAssignments(device, joinPath(_userAssignmentFolder, file))
        || restoreMIDIAssignments(device, joinPath(_presetAssignmentFolder, file)))
        return true;
    if (!containsDigit(name))
        return false;
    // A second unit of a model is shown as "Name (2)": fall back to the model's own file.
    const QString shortened = name.left(qMax(0, name.size() - 3)) + QStringLiteral("Assignments.xml");
    return restoreMIDIAssignments(device, joinPath(_userAssignmentFolder, shortened))
        || restoreMIDIAssignments(device, joinPath(_presetAssignmentFolder, shortened));
}

bool ControllerDeviceHandler::_storeMIDIAssignmentsOfInput(MIDIDevice* device, int input)
{
    QString shown;
    {
        std::lock_guard<std::mutex> tables(_analysisMutex);
        if (input < 0 || input >= _midiDeviceNames.size())
            return false;
        shown = _midiDeviceNames[input];
    }
    return storeMIDIAssignments(device, joinPath(_userAssignmentFolder, assignmentFileName(shown)));
}

bool ControllerDeviceHandler::_storeAllMidiAssignments(QStringList* failedFiles)
{
    bool stored = true;
    for (const zem::refptr<MIDIDevice>& device : _activeMidiDevices) {
        for (const auto& entry : _midiDeviceOfInput) {
            if (entry.first < 0 || entry.first >= 100 || entry.second != device.get())
                continue;
            if (_storeMIDIAssignmentsOfInput(device.get(), entry.first))
                continue;
            stored = false;
            if (failedFiles == nullptr)
                continue;
            std::lock_guard<std::mutex> tables(_analysisMutex);
            if (entry.first < _midiDeviceNames.size())
                *failedFiles << joinPath(_userAssignmentFolder, assignmentFileName(_midiDeviceNames[entry.first]));
        }
    }
    return stored;
}

bool ControllerDeviceHandler::_restoreKeyboardAssignmentsAtStart()
{
    const QString user = joinPath(_userAssignmentFolder, kKeyboardFileName);
    if (restoreKeyboardAssignments(user))
        return true;
    // A file that is there but cannot be read must not vanish unnoticed under the next
    // store: it is kept aside and the user told, once, while the factory keys stand in.
    QString kept;
    if (QFileInfo(user).isFile())
        kept = keepBrokenFile(user);
    const bool restored = restoreKeyboardAssignments(joinPath(_presetAssignmentFolder, kKeyboardFileName));
    if (!kept.isEmpty()) {
        _raiseNotice(QCoreApplication::translate("ControllerDeviceHandler", "Keyboard mapping damaged"),
                     QCoreApplication::translate("ControllerDeviceHandler",
                                                 "The keyboard mapping could not be read, so the factory keys "
                                                 "are in use. The damaged file was kept as \"%1\".")
                         .arg(QFileInfo(kept).fileName()));
    }
    return restored;
}

bool ControllerDeviceHandler::_storeAllAssignmentsAtExit(QStringList* failedFiles)
{
    const QString keyboard = joinPath(_userAssignmentFolder, kKeyboardFileName);
    bool stored = storeKeyboardAssignments(keyboard);
    if (!stored && failedFiles != nullptr)
        *failedFiles << keyboard;
    return _storeAllMidiAssignments(failedFiles) && stored;
}

void ControllerDeviceHandler::_storeLearnedKeyboardAssignments()
{
    // No user folder yet (a handler without the program's folders): nowhere to write.
    if (_userAssignmentFolder.path().startsWith(QLatin1Char(':')))
        return;
    const QString path = joinPath(_userAssignmentFolder, kKeyboardFileName);
    if (!storeKeyboardAssignments(path))
        qCWarning(lcControllers, "PellorEngine: The learned keys could not be written to %s", qUtf8Printable(path));
}

void ControllerDeviceHandler::setNoticeBoxMaker(NoticeBoxMaker maker)
{
    _noticeBoxMaker = std::move(maker);
    if (!_noticeBoxMaker)
        return;
    const QList<QPair<QString, QString>> pending = std::exchange(_pendingNotices, {});
    for (const auto& notice : pending)
        _noticeBoxMaker(notice.first, notice.second);
}

void ControllerDeviceHandler::_raiseNotice(const QString& title, const QString& message)
{
    if (_noticeBoxMaker)
        _noticeBoxMaker(title, message);
    else
        _pendingNotices.append(qMakePair(title, message));
}

void ControllerDeviceHandler::loadAssignmentFile(ControllerDevice* device, int kind, QString path)
{
    if (kind == 1)
        restoreKeyboardAssignments(path);
    else if (kind == 0)
        restoreMIDIAssignments(dynamic_cast<MIDIDevice*>(device), path);
}

void ControllerDeviceHandler::saveAssignmentFile(ControllerDevice* device, int kind, QString path)
{
    if (kind == 1)
        storeKeyboardAssignments(path);
    else if (kind == 0)
        storeMIDIAssignments(dynamic_cast<MIDIDevice*>(device), path);
}

void ControllerDeviceHandler::resetAssignmentFile(ControllerDevice* device, int kind)
{
    if (kind == 1) {
        restoreKeyboardAssignments(joinPath(_presetAssignmentFolder, kKeyboardFileName));
        return;
    }
    if (kind != 0)
        return;
    auto* midi = dynamic_cast<MIDIDevice*>(device);
    const int input = _getInputDeviceIndexFromDevicePointer(midi);
    if (input < 0)
        return;
    QString name;
    {
        std::lock_guard<std::mutex> tables(_analysisMutex);
        if (input >= _midiDeviceNames.size())
            return;
        name = _midiDeviceNames[input];
    }
    name.remove(QLatin1Char(' '));
    if (restoreMIDIAssignments(midi, joinPath(_presetAssignmentFolder, name + QStringLiteral("Assignments.xml"))))
        return;
    // Three characters, as at switch-on: "MyPad(2)" falls back to "MyPad".
    if (containsDigit(name))
        restoreMIDIAssignments(
            midi,
            joinPath(_presetAssignmentFolder, name.left(qMax(0, name.size() - 3)) + QStringLiteral("Assignments.xml")));
}

bool ControllerDeviceHandler::deviceHasPresetAssignmentFile(ControllerDevice* device, int kind)
{
    if (kind == 1)
        return true;
    if (kind != 0)
        return false;
    const int input = _getInputDeviceIndexFromDevicePointer(dynamic_cast<MIDIDevice*>(device));
    if (input < 0)
        return false;
    QString shown;
    {
        std::lock_guard<std::mutex> tables(_analysisMutex);
        if (input >= _midiDeviceNames.size())
            return false;
        shown = _midiDeviceNames[input];
    }
    return QFileInfo(joinPath(_presetAssignmentFolder, assignmentFileName(shown))).isFile();
}

void ControllerDeviceHandler::createMIDIAssignment(int input, bool isInput, MessageInfo* info, QString path)
{
    const auto found = _midiDeviceOfInput.find(input);
    if (found == _midiDeviceOfInput.end() || found->second == nullptr)
        return;
    MIDIDevice* device = found->second;
    if (isInput) {
        MIDIInputAssignment* assignment = device->createInputAssignment(_nextAssignmentIndex, info, QString());
        _nextAssignmentIndex += 2;
        if (assignment != nullptr && !path.isEmpty())
            assignment->setDestinationPath(path);
    } else {
        MIDIOutputAssignment* assignment = device->createOutputAssignment(_nextAssignmentIndex, info);
        _nextAssignmentIndex += 1;
        if (assignment != nullptr && !path.isEmpty()) {
            assignment->setSourcePath(path.toUtf8().constData());
            assignment->synchronizeState();
        }
    }
    if (_assignmentOperator)
        _assignmentOperator->assignmentsChanged();
}

void ControllerDeviceHandler::setupMIDIOutputAssignmentFromControlName(ControllerDevice* device, QString controlName,
                                                                       QString assignmentPath)
{
    const int input = _getInputDeviceIndexFromDevicePointer(dynamic_cast<MIDIDevice*>(device));
    if (input < 0 || !_updateDeviceInfos(input) || !_outputControls || _outputControls->isEmpty())
        return;
    const MessageInfo* control = nullptr;
    for (const MessageInfo& candidate : *_outputControls) {
        if (candidate.name == controlName) {
            control = &candidate;
            break;
        }
    }
    if (control == nullptr || stateMap() == nullptr)
        return;
    Property* property = stateMap()->getProperty(assignmentPath.toUtf8().constData());
    auto* translator = property ? dynamic_cast<MIDIOutputAssignmentTranslator*>(property->translator()) : nullptr;
    if (translator == nullptr)
        return;
    switch (control->msgType) {
    case MessageInfo::CC: translator->setMsgType(MIDIOutputAssignment::ControlChange); break;
    case MessageInfo::Note: translator->setMsgType(MIDIOutputAssignment::NoteVelocity); break;
    case MessageInfo::Pitch: translator->setMsgType(MIDIOutputAssignment::PitchWheel); break;
    case MessageInfo::Number: translator->setMsgType(MIDIOutputAssignment::Number); break;
    case MessageInfo::Text: translator->setMsgType(MIDIOutputAssignment::Text); break;
    case MessageInfo::Time: translator->setMsgType(MIDIOutputAssignment::Time); break;
    default: break;
    }
    // The device file and the record both count channels from 0.
    translator->setMsgChannel(qMax(0, control->channel));
    translator->setMsgIndex(control->index);
}

QStringList ControllerDeviceHandler::getMIDIDeviceOutputClearNames(MIDIDevice* device)
{
    QStringList names {QString()};
    const int input = _getInputDeviceIndexFromDevicePointer(device);
    if (input < 0 || !_updateDeviceInfos(input) || !_outputControls)
        return names;
    for (const MessageInfo& control : *_outputControls)
        names.append(control.name);
    return names;
}

QStringList ControllerDeviceHandler::getMIDIDeviceInputClearNames(MIDIDevice* device)
{
    QStringList names {QString()};
    const int input = _getInputDeviceIndexFromDevicePointer(device);
    if (input < 0 || !_updateDeviceInfos(input) || !_inputControls)
        return names;
    for (const MessageInfo& control : *_inputControls)
        names.append(control.name);
    return names;
}
