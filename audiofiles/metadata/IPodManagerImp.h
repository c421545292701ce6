#pragma once
#include "audiofiles/metadata/Ipod.h"
#include "platform/diskarbitration/VolumeList.h"
#include <juce_core/juce_core.h>
#include <string>

/**
    The process-wide entry point to mounted iPods: finds them among the folders
    directly inside the volume roots and among the mount points below those roots
    that the system's mount table lists, and answers, for a file on one of them,
    that iPod's database record of the file.

    The volumes are the program's one volume list (platform/diskarbitration):
    the roots default to "/Volumes" and the usual removable-media folders
    ("/media/<user>", "/run/media/<user>", "/media", "/mnt"), the mount table to
    "/proc/self/mountinfo"; tests give their own.
*/
class IPodManagerImp
{
public:
    /** Scans the volume roots and mount table of the volume setup in use. */
    IPodManagerImp();
    /**
        Scans the given volume roots instead of the default ones, with the mount
        table read from mountInfoPath (a file in the format of /proc/self/mountinfo).
    */
    explicit IPodManagerImp(const juce::StringArray& volumeRoots,
                            const juce::String& mountInfoPath = defaultMountInfoPath());
    ~IPodManagerImp();

    /** The folders whose direct sub-folders are taken as mounted volumes by default. */
    static juce::StringArray defaultVolumeRoots();
    /** The folders this manager looks in. */
    const juce::StringArray& getVolumeRoots() const { return m_roots; }
    /** The system's table of mounted file systems. */
    static juce::String defaultMountInfoPath() { return "/proc/self/mountinfo"; }
    /** The mount points of a mount table's text (fifth field of each line, octal escapes decoded), in order. */
    static juce::StringArray mountPointsIn(const juce::String& mountInfoText);
    /**
        The same for the table's bytes as the system gives them: a mount point that is not
        UTF-8 has its bad sequences replaced by U+FFFD; one holding a NUL is left out.
    */
    static juce::StringArray mountPointsInBytes(const std::string& mountInfoBytes);

    /** Forgets an iPod that vanished and adds newly mounted ones; databases are not read. */
    void refreshiPods();
    /** The known iPods. */
    const juce::OwnedArray<Ipod>& getIpods() const { return m_iPods; }

    /** Whether folder holds "iPod_Control/iTunes/iTunesDB" as a file. */
    bool iPodVolumeIsvalid(const juce::File& folder) const;
    /** Whether a known iPod has this volume. */
    bool isIpodVolume(const juce::File& folder) const;
    /**
        The volume a path lies on: the deepest listed mount point below a root that
        holds the path, else the root's folder followed by the path's next component.
    */
    juce::File extractVolumeName(const juce::File& file) const;
    /** Whether the file's volume is a known iPod. */
    bool isIpodFile(const juce::File& file) const;
    /** The iPod with this volume, or null. */
    Ipod* findIPod(const juce::File& volume) const;

    /** That iPod's playlist files, or an empty list for a volume that is not a known iPod. */
    const juce::OwnedArray<IPodPlayListFile>& getPlayLists(const juce::File& volume) const;
    /** That iPod's artist groups, or an empty list for a volume that is not a known iPod. */
    const juce::OwnedArray<IpodArtist>& getArtists(const juce::File& volume) const;
    /** Parses that iPod's database and returns its playlist count; 0 for an unknown volume. */
    int findIPodMusicFiles(const juce::File& volume);
    /** The database record of a file on a known iPod, or null. */
    IpodTrack* getTrack(const juce::File& file);

private:
    zem::diskarbitration::VolumeSetup m_setup;
    juce::StringArray m_roots;
    juce::StringArray m_mountedVolumes;
    juce::OwnedArray<Ipod> m_iPods;
    juce::OwnedArray<IPodPlayListFile> m_noPlayLists;
    juce::OwnedArray<IpodArtist> m_noArtists;

    JUCE_DECLARE_NON_COPYABLE(IPodManagerImp)
};
