#include "audiofiles/metadata/IPodManagerImp.h"
#include "foundation/utils/PellorUtils.h"
#include <QString>
#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace {
const char* const databasePath = "iPod_Control/iTunes/iTunesDB";
const char* const originalRoot = "/Volumes";
const size_t maximumMountTableBytes = 16 * 1024 * 1024;

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// The mount table writes blanks, tabs, newlines and backslashes in paths as "\ooo".
// Mount points are bytes (a FAT stick may be named in Latin-1): they are decoded
// with bad sequences replaced, never handed to JUCE unchecked. False for a path
// holding a NUL, which no real mount point does.
bool unescapeMountPath(const std::string& field, juce::String& path)
{
    std::string bytes;
    bytes.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && isOctalDigit(field[i + 2]) && isOctalDigit(field[i + 3])) {
            bytes += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            bytes += field[i];
        }
    }
    if (bytes.find('\0') != std::string::npos || bytes.size() > size_t(std::numeric_limits<int>::max()))
        return false;
    path = Pellor::Utils::juceStringFromUtf8(bytes);
    return true;
}

void sortLongestFirst(juce::StringArray& paths)
{
    std::stable_sort(paths.begin(), paths.end(),
                     [](const juce::String& a, const juce::String& b) { return a.length() > b.length(); });
}
} // namespace

IPodManagerImp::IPodManagerImp()
    : IPodManagerImp(defaultVolumeRoots())
{
}

IPodManagerImp::IPodManagerImp(const juce::StringArray& volumeRoots, const juce::String& mountInfoPath)
    : m_mountInfo(mountInfoPath)
{
    for (const juce::String& root : volumeRoots)
        if (juce::File::isAbsolutePath(root))
            m_roots.addIfNotAlreadyThere(juce::File(root).getFullPathName());
    // Longest first, so "/media/<user>" wins over "/media" when naming a volume.
    sortLongestFirst(m_roots);
    refreshiPods();
}

IPodManagerImp::~IPodManagerImp() = default;

juce::StringArray IPodManagerImp::defaultVolumeRoots()
{
    juce::StringArray result {originalRoot};
    const juce::String user = juce::SystemStats::getLogonName();
    if (user.isNotEmpty()) {
        result.add("/media/" + user);
        result.add("/run/media/" + user);
    }
    result.add("/media");
    result.add("/mnt");
    return result;
}

juce::StringArray IPodManagerImp::mountPointsIn(const juce::String& mountInfoText)
{
    return mountPointsInBytes(mountInfoText.toStdString());
}

juce::StringArray IPodManagerImp::mountPointsInBytes(const std::string& mountInfoBytes)
{
    juce::StringArray result;
    size_t lineStart = 0;
    while (lineStart < mountInfoBytes.size()) {
        size_t lineEnd = mountInfoBytes.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = mountInfoBytes.size();
        // Fields: id, parent id, device, root inside the file system, mount point, ...
        // separated by blanks; a blank inside a field is always escaped.
        size_t fieldStart = lineStart;
        std::string field;
        int index = 0;
        while (index < 5) {
            while (fieldStart < lineEnd && (mountInfoBytes[fieldStart] == ' ' || mountInfoBytes[fieldStart] == '\t'))
                ++fieldStart;
            if (fieldStart >= lineEnd)
                break;
            size_t fieldEnd = fieldStart;
            while (fieldEnd < lineEnd && mountInfoBytes[fieldEnd] != ' ' && mountInfoBytes[fieldEnd] != '\t')
                ++fieldEnd;
            field.assign(mountInfoBytes, fieldStart, fieldEnd - fieldStart);
            fieldStart = fieldEnd;
            ++index;
        }
        juce::String mountPoint;
        if (index == 5 && unescapeMountPath(field, mountPoint))
            result.add(mountPoint);
        lineStart = lineEnd + 1;
    }
    return result;
}

juce::StringArray IPodManagerImp::readMountedVolumes() const
{
    juce::StringArray result;
    if (m_mountInfo.isEmpty())
        return result;
    // Read as a stream: the kernel's tables report no size. A table is a few
    // hundred lines; anything past the cap is not a mount table worth reading.
    std::ifstream in(m_mountInfo.toStdString(), std::ios::binary);
    if (!in)
        return result;
    std::string bytes;
    char chunk[16384];
    while (bytes.size() < maximumMountTableBytes) {
        in.read(chunk, sizeof chunk);
        if (in.gcount() <= 0)
            break;
        bytes.append(chunk, size_t(in.gcount()));
    }

    for (const juce::String& mountPoint : mountPointsInBytes(bytes)) {
        if (!juce::File::isAbsolutePath(mountPoint))
            continue;
        const juce::String volume = juce::File(mountPoint).getFullPathName();
        for (const juce::String& root : m_roots) {
            if (volume.startsWith(root + "/")) {
                result.addIfNotAlreadyThere(volume);
                break;
            }
        }
    }
    sortLongestFirst(result);
    return result;
}

void IPodManagerImp::refreshiPods()
{
    for (int i = 0; i < m_iPods.size(); ++i) {
        if (!m_iPods.getUnchecked(i)->getDatabase().existsAsFile()) {
            m_iPods.remove(i);
            break;
        }
    }

    for (const juce::String& root : m_roots) {
        const juce::File rootFolder(root);
        if (!rootFolder.isDirectory())
            continue;
        auto folders = rootFolder.findChildFiles(juce::File::findDirectories, false, "*");
        folders.sort();
        for (const juce::File& folder : folders)
            if (!isIpodVolume(folder) && iPodVolumeIsvalid(folder))
                m_iPods.add(new Ipod(folder));
    }

    // Volumes mounted deeper below a root than the folder scan looks.
    m_mountedVolumes = readMountedVolumes();
    for (const juce::String& mountPoint : m_mountedVolumes) {
        const juce::File folder(mountPoint);
        if (folder.isDirectory() && !isIpodVolume(folder) && iPodVolumeIsvalid(folder))
            m_iPods.add(new Ipod(folder));
    }
}

bool IPodManagerImp::iPodVolumeIsvalid(const juce::File& folder) const
{
    return folder.getChildFile(databasePath).existsAsFile();
}

bool IPodManagerImp::isIpodVolume(const juce::File& folder) const
{
    return findIPod(folder) != nullptr;
}

juce::File IPodManagerImp::extractVolumeName(const juce::File& file) const
{
    const juce::String path = file.getFullPathName();
    if (path.containsChar('\\'))
        return juce::File(path.upToFirstOccurrenceOf("\\", false, false));

    for (const juce::String& mountPoint : m_mountedVolumes)
        if (path == mountPoint || path.startsWith(mountPoint + "/"))
            return juce::File(mountPoint);

    for (const juce::String& root : m_roots) {
        const juce::String prefix = root + "/";
        if (root != originalRoot && path.startsWith(prefix))
            return juce::File(
                prefix + path.fromFirstOccurrenceOf(prefix, false, false).upToFirstOccurrenceOf("/", false, false));
    }
    // "/Volumes", the mount folder of removable volumes, wherever it appears in the path.
    const juce::String marker = juce::String(originalRoot) + "/";
    const juce::String rest = path.fromFirstOccurrenceOf(marker, false, false);
    return juce::File(marker + rest.upToFirstOccurrenceOf("/", false, false));
}

bool IPodManagerImp::isIpodFile(const juce::File& file) const
{
    return isIpodVolume(extractVolumeName(file));
}

Ipod* IPodManagerImp::findIPod(const juce::File& volume) const
{
    for (Ipod* iPod : m_iPods)
        if (iPod->isIpodVolume(volume))
            return iPod;
    return nullptr;
}

const juce::OwnedArray<IPodPlayListFile>& IPodManagerImp::getPlayLists(const juce::File& volume) const
{
    const Ipod* iPod = findIPod(volume);
    return iPod != nullptr ? iPod->getPlayLists() : m_noPlayLists;
}

const juce::OwnedArray<IpodArtist>& IPodManagerImp::getArtists(const juce::File& volume) const
{
    const Ipod* iPod = findIPod(volume);
    return iPod != nullptr ? iPod->getArtists() : m_noArtists;
}

int IPodManagerImp::findIPodMusicFiles(const juce::File& volume)
{
    Ipod* iPod = findIPod(volume);
    return iPod != nullptr ? iPod->findIPodMusicFiles() : 0;
}

IpodTrack* IPodManagerImp::getTrack(const juce::File& file)
{
    if (m_iPods.isEmpty())
        return nullptr;
    Ipod* iPod = findIPod(extractVolumeName(file));
    return iPod != nullptr ? iPod->getTrack(file) : nullptr;
}
