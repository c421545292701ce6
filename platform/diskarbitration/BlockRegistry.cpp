/*
 * Answers queries about block devices from their folders on disk. A name is wrapped by
 * bsdNameMatching, turned into a numbered handle by serviceGetMatchingService, and the queries
 * find the folder through that handle until objectRelease drops it. One mutex guards the shared
 * handle table; the file checks run outside it.
 */
#include "platform/diskarbitration/BlockRegistry.h"

#include "platform/diskarbitration/VolumeList.h"

#include <QFileInfo>
#include <QString>

#include <mutex>
#include <cstring>
#include <map>

namespace zem {
namespace diskarbitration {

struct MatchingDictionary
{
    QString bsdName;
};

namespace {

struct BlockEntries
{
    std::mutex mutex;
    // Starts at 1 because 0 reports that nothing matched.
    Service next = 1;
    // The entry's folder below the block device folder.
    std::map<Service, QString> folders;
};

BlockEntries& blockEntries()
{
    static BlockEntries* const entries = new BlockEntries;
    return *entries;
}

// Returns a copy, usable after the lock is gone; an unknown or released handle gives an empty
// string.
QString folderOf(Service service)
{
    BlockEntries& entries = blockEntries();
    std::lock_guard<std::mutex> lock(entries.mutex);
    const auto it = entries.folders.find(service);
    return it == entries.folders.end() ? QString() : it->second;
}

} // namespace

MatchingDictionary* bsdNameMatching(const char* bsdName)
{
    if (bsdName == nullptr || *bsdName == '\0')
        return nullptr;
    auto* matching = new MatchingDictionary;
    matching->bsdName = QString::fromUtf8(bsdName);
    return matching;
}

// Takes ownership of matching and deletes it even when no device is found, so the caller must not
// touch it afterwards. Each success makes a new handle, also for a name matched before, and each
// needs its own objectRelease.
Service serviceGetMatchingService(MatchingDictionary* matching)
{
    if (matching == nullptr)
        return 0;
    const QString name = matching->bsdName;
    delete matching;
    // Block devices are named flat ("sdb1", "nvme0n1p2"); a name with a folder in it names none.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return 0;
    const QString folder = volumeSetup().blockDevices + QLatin1Char('/') + name;
    if (!QFileInfo(folder).isDir())
        return 0;
    BlockEntries& entries = blockEntries();
    std::lock_guard<std::mutex> lock(entries.mutex);
    const Service service = entries.next++;
    entries.folders[service] = folder;
    return service;
}

bool objectConformsTo(Service service, const char* className)
{
    return className != nullptr && std::strcmp(className, MediaClass) == 0 && !folderOf(service).isEmpty();
}

// Writes value only when returning true. A folder without a "partition" entry is a whole device:
// typically sdb gives true and sdb1 false.
bool registryEntryGetBoolProperty(Service service, const char* key, bool* value)
{
    if (key == nullptr || value == nullptr || std::strcmp(key, WholeKey) != 0)
        return false;
    const QString folder = folderOf(service);
    // The device may have gone since it was matched: then it has no properties.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    *value = !QFileInfo::exists(folder + QStringLiteral("/partition"));
    return true;
}

// Releasing 0 or an unknown handle changes nothing.
void objectRelease(Service service)
{
    BlockEntries& entries = blockEntries();
    std::lock_guard<std::mutex> lock(entries.mutex);
    entries.folders.erase(service);
}

} // namespace diskarbitration
} // namespace zem
