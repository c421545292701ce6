#pragma once
#include "audiofiles/metadata/IPodPlayListFile.h"
#include "audiofiles/metadata/IpodArtist.h"
#include "audiofiles/metadata/IpodListItem.h"
#include "audiofiles/metadata/IpodPlayList.h"
#include "audiofiles/metadata/IpodTrack.h"

#include <juce_core/juce_core.h>

/**
    One mounted iPod volume and what its track database holds. The database is
    read only, on demand, and read again when it has changed since.
*/
class Ipod
{
public:
    /** An iPod at this mount folder; nothing is read yet. */
    explicit Ipod(const juce::File& volume);
    ~Ipod();

    const juce::File& getVolume() const { return m_volume; }
    /** The volume's database file, "iPod_Control/iTunes/iTunesDB". */
    const juce::File& getDatabase() const { return m_database; }
    /** The playlists with their tracks' files, in database order. */
    const juce::OwnedArray<IPodPlayListFile>& getPlayLists() const { return m_playListFiles; }
    /** The artist groups, in order of first appearance. */
    const juce::OwnedArray<IpodArtist>& getArtists() const { return m_artists; }
    /** The first artist group of that name, or null. */
    IpodArtist* getArtist(const juce::String& name) const;

    /** Whether folder is this iPod's volume. */
    bool isIpodVolume(const juce::File& folder) const;
    /** Whether the file lies on this iPod's volume and the database exists. */
    bool isIpodFile(const juce::File& file) const;

    /**
        Parses the database and returns the number of playlists read; 0 when the
        database is missing or damaged (which is logged), leaving no records.
    */
    int findIPodMusicFiles();
    /** Builds the playlist files and artist groups from the parsed records. */
    void retrievePlaylists();

    /** Whether the database was parsed and has not changed since. */
    bool isParsed() const;
    /** The database record of a file on this iPod, or null; parses the database when needed. */
    IpodTrack* getTrack(const juce::File& file);

private:
    void clear();

    juce::File m_database;
    juce::File m_volume;
    juce::OwnedArray<IPodPlayListFile> m_playListFiles;
    juce::OwnedArray<IpodArtist> m_artists;
    juce::OwnedArray<IpodListItem> m_tracks;
    juce::OwnedArray<IpodListItem> m_playLists;
    juce::Time m_parsedModificationTime;
    juce::int64 m_parsedSize = -1;
    bool m_parsed = false;

    JUCE_DECLARE_NON_COPYABLE(Ipod)
};
