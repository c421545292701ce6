/*
 * Keeps one Ipod object for each iPod volume found and answers for a file by first working out its
 * volume. refreshiPods fills the list of iPods and the mount points; extractVolumeName uses those
 * to turn a path into a volume folder, and findIPod matches that folder to a known iPod, whose own
 * methods do the database work. Lookups rest on the last refresh, so a newly mounted iPod stays
 * unknown until refreshiPods runs again.
 */
#include "audiofiles/metadata/IPodManagerImp.h"
#include "foundation/utils/PellorUtils.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>

namespace {
const char* const databasePath = "iPod_Control/iTunes/iTunesDB";
const char* const originalRoot = "/Volumes";

juce::StringArray toJuceList(const QStringList& paths)
{
    juce::StringArray result;
    for (const QString& path : paths)
        result.add(Pellor::Utils::toJuceString(path));
    return result;
}
} // namespace

IPodManagerImp::IPodManagerImp()
    : IPodManagerImp(toJuceList(zem::diskarbitration::volumeSetup().roots),
                     Pellor::Utils::toJuceString(zem::diskarbitration::volumeSetup().mountTable))
{
}

IPodManagerImp::IPodManagerImp(const juce::StringArray& volumeRoots, const juce::String& mountInfoPath)
{
    // The setup must be complete before the VolumeList below and the first refresh, which both
    // read it.
    for (const juce::String& root : volumeRoots)
        m_setup.roots.append(Pellor::Utils::fromJuceString(root));
    m_setup.mountTable = Pellor::Utils::fromJuceString(mountInfoPath);
    // Longest first, so "/media/<user>" wins over "/media" when naming a volume.
    m_roots = toJuceList(zem::diskarbitration::VolumeList(m_setup).roots());
    refreshiPods();
}

IPodManagerImp::~IPodManagerImp() = default;

juce::StringArray IPodManagerImp::defaultVolumeRoots()
{
    return toJuceList(zem::diskarbitration::defaultVolumeRoots());
}

juce::StringArray IPodManagerImp::mountPointsIn(const juce::String& mountInfoText)
{
    return mountPointsInBytes(mountInfoText.toStdString());
}

juce::StringArray IPodManagerImp::mountPointsInBytes(const std::string& mountInfoBytes)
{
    return toJuceList(zem::diskarbitration::mountPointsIn(QByteArray::fromStdString(mountInfoBytes)));
}

void IPodManagerImp::refreshiPods()
{
    // A call drops at most one iPod whose database file is gone. Removal deletes the Ipod, so
    // pointers to it from findIPod and to its records end here.
    for (int i = 0; i < m_iPods.size(); ++i) {
        if (!m_iPods.getUnchecked(i)->getDatabase().existsAsFile()) {
            m_iPods.remove(i);
            break;
        }
    }

    // The folders in the roots and the volumes mounted deeper below them, as the
    // rest of the program lists them.
    const zem::diskarbitration::VolumeList volumes(m_setup);
    m_mountedVolumes = toJuceList(volumes.mountedVolumes());
    for (const QString& path : volumes.volumesInRoots()) {
        const juce::File folder(Pellor::Utils::toJuceString(path));
        // Known volumes are skipped, so a repeated refresh adds no duplicates and keeps the
        // records an Ipod has already parsed.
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

    // The first match is returned, so a nested volume is found only if the list has it ahead of
    // its parent. The added slash keeps "/mnt/a" from claiming "/mnt/ab/x.mp3".
    for (const juce::String& mountPoint : m_mountedVolumes)
        if (path == mountPoint || path.startsWith(mountPoint + "/"))
            return juce::File(mountPoint);

    for (const juce::String& root : m_roots) {
        const juce::String prefix = root + "/";
        // With root "/mnt", "/mnt/stick/a.mp3" gives "/mnt/stick". "/Volumes" is left to the
        // fallback below.
        if (root != originalRoot && path.startsWith(prefix))
            return juce::File(
                prefix + path.fromFirstOccurrenceOf(prefix, false, false).upToFirstOccurrenceOf("/", false, false));
    }
    // "/Volumes", the mount folder of removable volumes, wherever it appears in the path.
    const juce::String marker = juce::String(originalRoot) + "/";
    // "/Volumes/POD/a.mp3" leaves "POD/a.mp3" and gives "/Volumes/POD". Without the marker in the
    // path the rest is empty, and the result is just the mount folder.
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
    // An unknown volume gets the manager's own empty list, so the returned reference never points
    // at a temporary.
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
    // With no iPods known, the path need not be matched against the volumes at all.
    if (m_iPods.isEmpty())
        return nullptr;
    Ipod* iPod = findIPod(extractVolumeName(file));
    return iPod != nullptr ? iPod->getTrack(file) : nullptr;
}
