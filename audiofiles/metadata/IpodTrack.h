#pragma once
#include "audiofiles/metadata/IpodListItem.h"

#include <juce_core/juce_core.h>

/**
    One track of an iPod's database. Numbers are kept as decimal text, as the
    metadata reader hands them on.
*/
class IpodTrack : public IpodListItem
{
public:
    /** The title. */
    void setName(const juce::String& s) { m_name = s; }
    const juce::String& getName() const { return m_name; }
    /** The location relative to the iPod's volume, with "/" separators. */
    void setLocation(const juce::String& s) { m_location = s; }
    const juce::String& getLocation() const { return m_location; }
    void setArtist(const juce::String& s) { m_artist = s; }
    const juce::String& getArtist() const { return m_artist; }
    void setGenre(const juce::String& s) { m_genre = s; }
    const juce::String& getGenre() const { return m_genre; }
    void setComment(const juce::String& s) { m_comment = s; }
    const juce::String& getComment() const { return m_comment; }
    void setComposer(const juce::String& s) { m_composer = s; }
    const juce::String& getComposer() const { return m_composer; }
    /** The count at offset 28 of the track's last string object. */
    void setLength(const juce::String& s) { m_length = s; }
    const juce::String& getLength() const { return m_length; }
    void setAlbum(const juce::String& s) { m_album = s; }
    const juce::String& getAlbum() const { return m_album; }
    void setTrackNumber(const juce::String& s) { m_trackNumber = s; }
    const juce::String& getTrackNumber() const { return m_trackNumber; }
    /** The tempo; empty when the database holds 0. */
    void setBPM(const juce::String& s) { m_bpm = s; }
    const juce::String& getBPM() const { return m_bpm; }
    void setBitrate(const juce::String& s) { m_bitrate = s; }
    const juce::String& getBitrate() const { return m_bitrate; }
    void setYear(const juce::String& s) { m_year = s; }
    const juce::String& getYear() const { return m_year; }

private:
    juce::String m_name, m_location, m_artist, m_genre, m_comment, m_composer, m_length, m_album, m_trackNumber, m_bpm,
        m_bitrate, m_year;
};
