#include "IPodManagerImp.h"

namespace {
const char* const databasePath = "iPod_Control/iTunes/iTunesDB";
const char* const originalRoot = "/Volumes";
}

IPodManagerImp::IPodManagerImp()
    : IPodManagerImp(defaultVolumeRoots())
{
}

IPodManagerImp::IPodManagerImp(const juce::StringArray& volumeRoots)
{
    for (const juce::String& root : volumeRoots)
        if (root.isNotEmpty())
            roots.addIfNotAlreadyThere(juce::File(root).getFullPathName());
    // Longest first, so "/media/<user>" wins over "/media" when naming a volume.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const juce::String& a, const juce::String& b) { return a.length() > b.length(); });
    refreshiPods();
}

IPodManagerImp::~IPodManagerImp() = default;

juce::StringArray IPodManagerImp::defaultVolumeRoots()
{
    juce::StringArray result { originalRoot };
    const juce::String user = juce::SystemStats::getLogonName();
    if (user.isNotEmpty())
    {
        result.add("/media/" + user);
        result.add("/run/media/" + user);
    }
    result.add("/media");
    result.add("/mnt");
    return result;
}

void IPodManagerImp::refreshiPods()
{
    for (int i = 0; i < iPods.size(); ++i)
    {
        if (! iPods.getUnchecked(i)->getDatabase().existsAsFile())
        {
            iPods.remove(i);
            break;
        }
    }

    for (const juce::String& root : roots)
    {
        const juce::File rootFolder(root);
        if (! rootFolder.isDirectory())
            continue;
        auto folders = rootFolder.findChildFiles(juce::File::findDirectories, false, "*");
        folders.sort();
        for (const juce::File& folder : folders)
            if (! isIpodVolume(folder) && iPodVolumeIsvalid(folder))
                iPods.add(new Ipod(folder));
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

    for (const juce::String& root : roots)
    {
        const juce::String prefix = root + "/";
        if (root != originalRoot && path.startsWith(prefix))
            return juce::File(prefix + path.fromFirstOccurrenceOf(prefix, false, false).upToFirstOccurrenceOf("/", false, false));
    }
    // The original platform's mount folder, wherever it appears in the path.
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
    for (Ipod* iPod : iPods)
        if (iPod->isIpodVolume(volume))
            return iPod;
    return nullptr;
}

const juce::OwnedArray<IPodPlayListFile>& IPodManagerImp::getPlayLists(const juce::File& volume) const
{
    const Ipod* iPod = findIPod(volume);
    return iPod != nullptr ? iPod->getPlayLists() : noPlayLists;
}

const juce::OwnedArray<IpodArtist>& IPodManagerImp::getArtists(const juce::File& volume) const
{
    const Ipod* iPod = findIPod(volume);
    return iPod != nullptr ? iPod->getArtists() : noArtists;
}

int IPodManagerImp::findIPodMusicFiles(const juce::File& volume)
{
    Ipod* iPod = findIPod(volume);
    return iPod != nullptr ? iPod->findIPodMusicFiles() : 0;
}

IpodTrack* IPodManagerImp::getTrack(const juce::File& file)
{
    if (iPods.isEmpty())
        return nullptr;
    Ipod* iPod = findIPod(extractVolumeName(file));
    return iPod != nullptr ? iPod->getTrack(file) : nullptr;
}
