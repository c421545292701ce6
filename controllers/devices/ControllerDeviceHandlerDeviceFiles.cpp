// The device description files: the known-devices file and the device info file of one
// controller model. Both are data that comes with the program; the readers below alone
// fix their format. Elements are found by tag name anywhere in the document.
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/ControllersLog.h"

#include "foundation/files/XmlGuard.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QLoggingCategory>

namespace {

/** Far more than any model's description; a larger file is not one of ours. */
constexpr qint64 kDeviceFileMaximumBytes = 4 * 1024 * 1024;

/** Opens and parses a device file into doc; logs why not and returns false when it fails.
    kind names the file in the line that reports one that cannot be opened. */
bool loadDeviceFile(const QString& path, const char* kind, QDomDocument& doc)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcControllers, "DeviceHandler: Cannot open %s %s ! (%s)", kind, qUtf8Printable(path),
                  qUtf8Printable(file.errorString()));
        return false;
    }
    // Reading to the limit would reserve the whole limit for every small file.
    const qint64 expected = file.isSequential() ? kDeviceFileMaximumBytes : qMin(file.size(), kDeviceFileMaximumBytes);
    const QByteArray bytes = file.read(expected + 1);
    file.close();
    QString problem;
    if (bytes.size() > kDeviceFileMaximumBytes) {
        problem = QStringLiteral("larger than %1 bytes").arg(kDeviceFileMaximumBytes);
    } else {
        problem = Pellor::Xml::domProblem(bytes);
        QString error;
        int line = 0;
        int column = 0;
        if (problem.isEmpty() && !doc.setContent(bytes, &error, &line, &column))
            problem = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(error);
    }
    if (problem.isEmpty())
        return true;
    doc.clear();
    qCWarning(lcControllers, "DeviceHandler: Cannot init dom document! (%s: %s)", qUtf8Printable(path),
              qUtf8Printable(problem));
    return false;
}

/** The text of a message element: its first child when that is text, else empty. */
QString deviceFileMessageText(const QDomElement& element)
{
    const QDomNode first = element.firstChild();
    return first.isText() ? first.toText().data() : QString();
}

/** Decimal number of a device file; 0 when the text is not one. */
std::int32_t deviceFileNumber(const QString& text)
{
    return text.toInt(nullptr, 10);
}

/** The two kinds of message of a message group, in the order the group sends them. */
struct DeviceFileMessageOrder
{
    const char* group;
    const char* logName;
    ControllerDeviceHandler::SysexMsg::Type first;
    ControllerDeviceHandler::SysexMsg::Type second;
};

/** Each group element's messages, one group element after the other; none when the file
    has no group element. */
std::unique_ptr<QList<ControllerDeviceHandler::SysexMsg>> readDeviceFileMessages(const QDomDocument& doc,
                                                                                 const DeviceFileMessageOrder& order)
{
    using SysexMsg = ControllerDeviceHandler::SysexMsg;
    const QDomNodeList groups = doc.elementsByTagName(QLatin1String(order.group));
    if (groups.isEmpty())
        return nullptr;
    auto messages = std::make_unique<QList<SysexMsg>>();
    for (int g = 0; g < groups.size(); ++g) {
        const QDomElement group = groups.item(g).toElement();
        for (const SysexMsg::Type type : {order.first, order.second}) {
            const bool sysEx = type == SysexMsg::SysEx;
            const QDomNodeList elements =
                group.elementsByTagName(sysEx ? QStringLiteral("Sysex") : QStringLiteral("CC"));
            for (int m = 0; m < elements.size(); ++m) {
                SysexMsg message;
                message.type = type;
                message.text = deviceFileMessageText(elements.item(m).toElement());
                qCDebug(lcControllers, "DeviceHandler: found %s message for device: %s: %s", order.logName,
                        sysEx ? "sysex-msg" : "cc-msg", message.text.toUtf8().constData());
                messages->append(message);
            }
        }
    }
    return messages;
}

/** The controls of every element named tag; none when the file has none. */
std::unique_ptr<QList<ControllerDeviceHandler::MessageInfo>> readDeviceFileControls(const QDomDocument& doc,
                                                                                    const char* tag, bool isInput)
{
    const QDomNodeList elements = doc.elementsByTagName(QLatin1String(tag));
    if (elements.isEmpty())
        return nullptr;
    auto controls = std::make_unique<QList<ControllerDeviceHandler::MessageInfo>>();
    for (int i = 0; i < elements.size(); ++i) {
        ControllerDeviceHandler::MessageInfo info =
            ControllerDeviceHandler::_getMessageInfoFromXML(elements.item(i).toElement());
        info.isInput = isInput ? 1 : 0;
        controls->append(info);
    }
    return controls;
}

/** The first element named tag, null when there is none. */
QDomElement firstDeviceFileElement(const QDomDocument& doc, const char* tag)
{
    return doc.elementsByTagName(QLatin1String(tag)).item(0).toElement();
}

/** A tolerance level by the first name the text holds, in this order, in any case;
    "Very High" before "High", which it holds. */
int platterSpeedToleranceOf(const QString& text)
{
    static const struct
    {
        const char* name;
        int level;
    } levels[] = {{"Low", 0}, {"Medium", 1}, {"Very High", 3}, {"High", 2}};
    for (const auto& level : levels)
        if (text.contains(QLatin1String(level.name), Qt::CaseInsensitive))
            return level.level;
    return -1;
}

} // namespace

bool ControllerDeviceHandler::_readKnownDevicesFile(const QString& path)
{
    _knownDevices.clear();
    _idRequests.clear();
    qCDebug(lcControllers, "read known devices file: \"%s\"", qUtf8Printable(path));

    QDomDocument doc;
    if (!loadDeviceFile(path, "assignment file", doc))
        return false;

    // Shorter texts cannot be a request; they would only make the analysis wait.
    const QDomNodeList requests = doc.elementsByTagName(QStringLiteral("IdRequest"));
    for (int i = 0; i < requests.size(); ++i) {
        const QString message = requests.item(i).toElement().attribute(QStringLiteral("message"));
        if (message.size() >= 3)
            _idRequests.append(message);
    }

    const QDomNodeList devices = doc.elementsByTagName(QStringLiteral("Device"));
    for (int i = 0; i < devices.size(); ++i) {
        const QDomElement element = devices.item(i).toElement();
        auto device = std::make_unique<KnownDevice>();
        device->name = element.attribute(QStringLiteral("name"));
        device->idRequestAnswer = element.attribute(QStringLiteral("IdRequestAnswer"));
        device->driverNameContains = element.attribute(QStringLiteral("DriverNameContains"));
        device->deviceInfo = element.attribute(QStringLiteral("deviceInfo"));
        _knownDevices.push_back(std::move(device));
    }
    return true;
}

void ControllerDeviceHandler::clearDeviceInfos()
{
    _initMessages.reset();
    _releaseMessages.reset();
    _synchronizeMessages.reset();
    _learnIgnoreMessages.reset();
    _inputControls.reset();
    _outputControls.reset();
    _translatorName.clear();
    _platterSpeedTolerance = -1;
    _wheelStoppedTime = -1;
}

bool ControllerDeviceHandler::_readDeviceInfoFile(const QString& path)
{
    clearDeviceInfos();

    QDomDocument doc;
    if (!loadDeviceFile(path, "DeviceInfoFile", doc))
        return false;

    // A controller takes its release messages' control changes before their SysEx.
    _initMessages =
        readDeviceFileMessages(doc, {"InitialisationMessage", "init", SysexMsg::SysEx, SysexMsg::ControlChange});
    _releaseMessages =
        readDeviceFileMessages(doc, {"ReleaseMessage", "release", SysexMsg::ControlChange, SysexMsg::SysEx});
    _synchronizeMessages =
        readDeviceFileMessages(doc, {"SynchronizeMessage", "synchronize", SysexMsg::SysEx, SysexMsg::ControlChange});

    _learnIgnoreMessages = readDeviceFileControls(doc, "LearnIgnoreMessage", true);
    _inputControls = readDeviceFileControls(doc, "InputMIDIMessage", true);
    _outputControls = readDeviceFileControls(doc, "OutputMIDIMessage", false);

    const QDomElement wheel = firstDeviceFileElement(doc, "WheelStoppedTime");
    if (!wheel.isNull())
        _wheelStoppedTime = deviceFileNumber(wheel.attribute(QStringLiteral("time")));

    const QDomElement tolerance = firstDeviceFileElement(doc, "PlatterSpeedTolerance");
    if (!tolerance.isNull())
        _platterSpeedTolerance = platterSpeedToleranceOf(tolerance.attribute(QStringLiteral("tolerance")));

    const QDomElement translator = firstDeviceFileElement(doc, "TranslatorDLL");
    if (!translator.isNull())
        _translatorName = translator.attribute(QStringLiteral("name"));
    return true;
}

ControllerDeviceHandler::MessageInfo ControllerDeviceHandler::_getMessageInfoFromXML(const QDomElement& element)
{
    static const struct
    {
        const char* name;
        MessageInfo::Type type;
    } types[] = {{"CC", MessageInfo::CC},         {"Pitch", MessageInfo::Pitch}, {"Note", MessageInfo::Note},
                 {"Number", MessageInfo::Number}, {"Text", MessageInfo::Text},   {"Time", MessageInfo::Time}};

    MessageInfo info;
    info.name = element.attribute(QStringLiteral("Name"));
    info.defSetup = element.attribute(QStringLiteral("DefSetup"));
    const QString minusOne = QStringLiteral("-1");
    info.index = deviceFileNumber(element.attribute(QStringLiteral("Index"), minusOne));
    info.channel = deviceFileNumber(element.attribute(QStringLiteral("Channel"), minusOne));
    info.feedbackIndex = deviceFileNumber(element.attribute(QStringLiteral("FeedbackIndex"), minusOne));

    // Type names are compared exactly: "note" is no note.
    const QString msgType = element.attribute(QStringLiteral("MsgType"));
    for (const auto& type : types)
        if (msgType == QLatin1String(type.name))
            info.msgType = type.type;

    const QString deck = element.attribute(QStringLiteral("Deck"));
    if (deck == QLatin1String("Left"))
        info.deck = MessageInfo::Left;
    else if (deck == QLatin1String("Right"))
        info.deck = MessageInfo::Right;
    return info;
}
