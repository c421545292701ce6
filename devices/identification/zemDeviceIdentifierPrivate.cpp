/*
 * Reads the known-device list from XML and uses it to put known names on audio devices and to
 * merge them with MIDI units. The list is parsed once, at construction, and its order matters,
 * since searches stop at the first description that fits. Identification records shown names
 * against own names in oldNames, which oldName() reads later, so a known name translates back only
 * after its device has been identified. Audio names come from the manager, get a description by
 * name pattern, and then join the MIDI unit of the same shown name.
 */
#include "devices/identification/zemDeviceIdentifierPrivate.h"

#include "devices/combined/zemCombinedDevice.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/manager/zemDeviceManagerLegacyHelper.h"
#include "devices/model/DevicesLog.h"
#include "platform/cocoa/BundlePaths.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QObject>
#include <QtDebug>

#include <utility>

// Device-layer log line: "Device Identifier ( Line: <n> ):" and the pieces that follow.
#define ZEM_IDENTIFIER_WARNING(n) qCWarning(lcDevices) << "Device Identifier ( Line:" << (n)

namespace {

/** Hexadecimal digits as a number; 0 when they are not one. */
quint64 hexValue(const QString& text)
{
    // Text that is not wholly hexadecimal, or exceeds 64 bits, gives 0; "1F" gives 31.
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

// Case and surrounding blanks do not count, so " USB " is kBusUsb; a missing or other text is
// kBusUnknown.
std::uint32_t busTypeOf(const QString& text)
{
    const QString type = text.toLower().trimmed();
    if (type == QLatin1String("usb"))
        return zemDeviceDescription::kBusUsb;
    if (type == QLatin1String("firewire"))
        return zemDeviceDescription::kBusFireWire;
    if (type == QLatin1String("pci"))
        return zemDeviceDescription::kBusPci;
    return zemDeviceDescription::kBusUnknown;
}

std::uint32_t classValueOf(const QString& text)
{
    const QString name = text.toLower().trimmed();
    if (name == QLatin1String("midi"))
        return zemDeviceDescription::kClassMidi;
    if (name == QLatin1String("audio"))
        return zemDeviceDescription::kClassAudio;
    if (name == QLatin1String("asio"))
        return zemDeviceDescription::kClassAsio;
    // Zero sets no bit in the class mask, so an unknown class leaves the mask unchanged.
    return 0;
}

/** Adds the usable "property" children of element to map; the first of a name wins. */
void readProperties(const QDomElement& element, zemDeviceDescription::PropertyMap& map)
{
    for (QDomElement property = element.firstChildElement(QStringLiteral("property")); !property.isNull();
         property = property.nextSiblingElement(QStringLiteral("property"))) {
        const QString name = property.attribute(QStringLiteral("name"));
        const QString value = property.attribute(QStringLiteral("value"));
        // Skipping empty values also keeps empty name patterns out, which find() would report in
        // every name.
        if (name.isEmpty() || value.isEmpty())
            continue;
        map.emplace(name.toStdString(), value.toStdString());
    }
}

zem::refptr<zemDeviceDescription> readDevice(const QDomElement& device)
{
    zemDeviceDescription::zemDeviceId id;
    id.vendorId = std::uint32_t(hexValue(device.attribute(QStringLiteral("vendorId"))));
    // Kept at 64 bits until the bus type is known, since a FireWire id needs its upper half as
    // well.
    const quint64 deviceId = hexValue(device.attribute(QStringLiteral("deviceId")));
    id.deviceId = std::uint32_t(deviceId & 0xffffffffu);

    std::uint32_t classMask = 0;
    zemDeviceDescription::ClassPropertyMap classProperties;
    for (QDomElement cls = device.firstChildElement(QStringLiteral("class")); !cls.isNull();
         cls = cls.nextSiblingElement(QStringLiteral("class"))) {
        const std::uint32_t value = classValueOf(cls.attribute(QStringLiteral("name")));
        // A unit with a MIDI and an audio class ends up with 1 | 2 = 3.
        classMask |= value;
        zemDeviceDescription::PropertyMap properties;
        readProperties(cls, properties);
        // A second class element of the same value adds no properties: emplace keeps the first
        // set.
        if (!properties.empty())
            classProperties.emplace(value, std::move(properties));
    }

    const std::uint32_t busType = busTypeOf(device.attribute(QStringLiteral("type")));
    if (busType == zemDeviceDescription::kBusFireWire) {
        // A FireWire unit's one 64-bit id carries both halves.
        id.vendorId = std::uint32_t(deviceId & 0xffffffffu);
        // The id 0000000A0000000B gives vendor 0xB from the low half and device 0xA from the high
        // half.
        id.deviceId = std::uint32_t(deviceId >> 32);
    }

    // Only a missing attribute becomes the translated "Unknown"; an empty one is taken as it is.
    const QString knownName = device.hasAttribute(QStringLiteral("realName"))
        ? device.attribute(QStringLiteral("realName"))
        : QObject::tr("Unknown", "zemDeviceIdentifier - Unknown Device real name");
    const bool keyboard = device.attribute(QStringLiteral("hasMidiKeyboard")) == QLatin1String("true");

    zemDeviceDescription::PropertyMap info;
    // Several info elements fill one map, and on a repeated name the earliest value stays.
    for (QDomElement element = device.firstChildElement(QStringLiteral("info")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("info")))
        readProperties(element, info);

    return zem::refptr<zemDeviceDescription>(new zemDeviceDescription(
        id, classMask, busType, knownName.toStdString(), keyboard, std::move(info), std::move(classProperties)));
}

/** The text of hexadecimal digits as a number; 0 when they are not one. */
unsigned int hexField(const std::string& text)
{
    return unsigned(hexValue(QString::fromStdString(text)));
}

/** The name up to and including its last "::"; empty without one. */
std::string prefixOf(const std::string& name)
{
    // "Audio::ASIO::Zem" has its last "::" at 11 and keeps 13 characters, "Audio::ASIO::".
    const std::size_t at = name.rfind("::");
    return at == std::string::npos ? std::string() : name.substr(0, at + 2);
}

/** The one driver whose internal name has a fixed product name. */
const char* const kAsioDriverName = "Audio::ASIO::Zem USB Audio ASIO Driver";
const char* const kAsioProductName = "Zem USB Audio Interface";

} // namespace

// An empty result means there is no pattern to match; callers must test for it, since an empty
// text occurs in every name.
std::string get_macOSX_driver_name_pattern(const zem::refptr<zemDeviceDescription>& description)
{
    if (!description)
        return std::string();
    const auto audio = description->classProperties.find(zemDeviceDescription::kClassAudio);
    if (audio == description->classProperties.end())
        return std::string();
    const auto it = audio->second.find("macOSXDriverNamePattern");
    return it == audio->second.end() ? std::string() : it->second;
}

zemDeviceIdentifierPrivate::zemDeviceIdentifierPrivate(zemDeviceManager* manager, const QString& knownDeviceListPath)
    : manager(manager)
{
    // Parsing must come first, because the MIDI identifier receives its share of the descriptions
    // in the next line and keeps it.
    parseKnownDevices(knownDeviceListPath);
    midiIdentifier = std::make_unique<CoreMidiDeviceIdentifier>(manager, knownMidiDeviceDescription());
}

zemDeviceIdentifierPrivate::~zemDeviceIdentifierPrivate() = default;

QString zemDeviceIdentifierPrivate::resolveKnownDeviceListPath(const QString& path)
{
    QString name;
    // "vfs:/list.xml" becomes list.xml in the resource folder, unless a file exists under the path
    // as given; paths without the prefix pass unchanged.
    if (path.startsWith(QLatin1String("vfs:/")))
        name = path.mid(5);
    else if (path.startsWith(QLatin1String("/vfs:/")))
        name = path.mid(6);
    else
        return path;
    if (QFile::exists(path))
        return path;
    return QDir(zem::platform::resourcePath()).filePath(name);
}

void zemDeviceIdentifierPrivate::parseKnownDevices(const QString& path)
{
    if (path.isEmpty()) {
        ZEM_IDENTIFIER_WARNING(79) << "): Can't find file:" << path;
        return;
    }
    QFile file(resolveKnownDeviceListPath(path));
    // A failed open does not return: the load below then fails too, and the list stays empty.
    if (!file.open(QIODevice::ReadOnly)) {
        ZEM_IDENTIFIER_WARNING(89) << "): Couldn't open" << path;
        ZEM_IDENTIFIER_WARNING(90) << "): "
                                   << "Current wording dir:" << QDir::currentPath();
    }
    QDomDocument document(QStringLiteral("KnownDevices"));
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(&file, &error, &line, &column)) {
        ZEM_IDENTIFIER_WARNING(94) << "): Failed to load" << path << "error:" << error << "at:" << line << column;
        // What was read before the error is not a list to trust.
        document.clear();
    }
    file.close();

    const QDomElement root = document.documentElement();
    // Also the way out after a failed load, since the cleared document has no root.
    if (root.isNull())
        return;
    descriptions.reserve(50);
    for (QDomElement device = root.firstChildElement(QStringLiteral("Device")); !device.isNull();
         device = device.nextSiblingElement(QStringLiteral("Device")))
        descriptions.push_back(readDevice(device));
}

std::vector<zem::refptr<zemDeviceDescription>> zemDeviceIdentifierPrivate::knownMidiDeviceDescription() const
{
    std::vector<zem::refptr<zemDeviceDescription>> midi;
    for (const zem::refptr<zemDeviceDescription>& description : descriptions) {
        // The references are shared, so the MIDI identifier matches against the same description
        // objects.
        if (description->isMidi())
            midi.push_back(description);
    }
    return midi;
}

std::string zemDeviceIdentifierPrivate::oldName(const std::string& name) const
{
    const auto it = oldNames.find(name);
    return it == oldNames.end() ? name : it->second;
}

std::string zemDeviceIdentifierPrivate::realNameById(unsigned int vendorId, unsigned int deviceId) const
{
    for (const zem::refptr<zemDeviceDescription>& description : descriptions) {
        if (description->vendorId() == vendorId && description->deviceId() == deviceId)
            return description->knownName;
    }
    return std::string();
}

std::string zemDeviceIdentifierPrivate::realName(const std::string& internalName)
{
    // Splits at each '&'; a name without one gives a single part, so parts[0] exists.
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = internalName.find('&', from);
        parts.push_back(internalName.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    const std::string prefix = prefixOf(internalName);

    std::string result;
    // Two shapes are understood: four parts with USB as the third, and a name without '&'; others
    // return an empty text.
    if (parts.size() == 4 && parts[2] == "USB") {
        const std::string& ids = parts[3];
        // Reads four digits, skips one character and reads four more: "1234x5678" gives vendor
        // 0x1234 and product 0x5678. A text of five characters or fewer leaves the product 0.
        const unsigned int vendor = hexField(ids.size() > 0 ? ids.substr(0, 4) : std::string());
        const unsigned int product = hexField(ids.size() > 5 ? ids.substr(5, 4) : std::string());
        const std::string known = realNameById(vendor, product);
        // The fallback needs no prefix, being the start of the internal name itself.
        result = known.empty() ? parts[0] : prefix + known;
    } else if (parts.size() == 1) {
        result = internalName;
        if (internalName.find("WASAPI") != std::string::npos && manager) {
            const zemDeviceInfo info = manager->deviceInfo(internalName);
            if (!info.deviceName.empty())
                result = prefix + info.deviceName;
        } else if (internalName.find("ASIO") != std::string::npos && internalName == kAsioDriverName) {
            result = prefix + kAsioProductName;
        }
    }
    // Lets oldName() lead back from the shown name; if two internal names share one, the later
    // call wins.
    oldNames[result] = internalName;
    return result;
}

std::vector<zem::refptr<zemIdentifiedDevice>>
zemDeviceIdentifierPrivate::identifyAudioDevicesFromNamesList(std::list<std::string> names, zemDeviceManager* manager)
{
    std::vector<zem::refptr<zemIdentifiedDevice>> result;
    for (const std::string& name : names) {
        zem::refptr<zemDeviceDescription> matched;
        for (const zem::refptr<zemDeviceDescription>& description : descriptions) {
            const std::string pattern = get_macOSX_driver_name_pattern(description);
            if (!pattern.empty() && name.find(pattern) != std::string::npos) {
                matched = description;
                break;
            }
        }
        // A name without a match is shown as it is and needs no oldNames entry, since oldName()
        // returns unknown names unchanged.
        std::string shown = name;
        if (matched) {
            oldNames[matched->knownName] = name;
            shown = matched->knownName;
        }
        zem::refptr<zemIdentifiedDevice> device(new zemIdentifiedDevice(shown, name));
        // The part keeps the device's own name, by which changeAudioDevice() later finds the
        // output, whatever name is shown.
        zem::refptr<zemIdentifiedAudioDevice> audio(
            new zemIdentifiedAudioDevice(manager ? manager->currentAudioDevice() : nullptr, name));
        device->setAudio(audio.get());
        if (matched) {
            device->info = matched->info;
            device->classProperties = matched->classProperties;
        }
        result.push_back(device);
    }
    return result;
}

std::vector<zem::refptr<zemIdentifiedDevice>>
zemDeviceIdentifierPrivate::identifyAudioDevices(zemDeviceManager* manager)
{
    return identifyAudioDevicesFromNamesList(
        zemDeviceManagerLegacyHelper::getAudioDeviceNameListFromDeviceManager(manager), manager);
}

std::vector<zem::refptr<zemIdentifiedDevice>>
zemDeviceIdentifierPrivate::aggregateDevices(std::vector<zem::refptr<zemIdentifiedDevice>>& midi,
                                             std::vector<zem::refptr<zemIdentifiedDevice>>& audio)
{
    if (!midi.empty() && !audio.empty()) {
        for (const zem::refptr<zemIdentifiedDevice>& unit : midi) {
            // Matches on the shown name, which is equal when both sides took it from the same
            // description; each audio device goes to one MIDI unit at most.
            for (auto it = audio.begin(); it != audio.end(); ++it) {
                if ((*it)->name() == unit->name()) {
                    unit->setAudio((*it)->audio.get());
                    // Follows setAudio(), which still reads the entry; the iterator is invalid
                    // afterwards, so the search must end here.
                    audio.erase(it);
                    break;
                }
            }
        }
    }
    // What is left in audio found no MIDI unit and goes behind them; the caller's midi vector
    // grows too.
    midi.insert(midi.end(), audio.begin(), audio.end());
    return midi;
}
