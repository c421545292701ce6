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
    void setName(const juce::String& s) { name = s; }
    const juce::String& getName() const { return name; }
    /** The location relative to the iPod's volume, with "/" separators. */
    void setLocation(const juce::String& s) { location = s; }
    const juce::String& getLocation() const { return location; }
    void setArtist(const juce::String& s) { artist = s; }
    const juce::String& getArtist() const { return artist; }
    void setGenre(const juce::String& s) { genre = s; }
    const juce::String& getGenre() const { return genre; }
    void setComment(const juce::String& s) { comment = s; }
    const juce::String& getComment() const { return comment; }
    void setComposer(const juce::String& s) { composer = s; }
    const juce::String& getComposer() const { return composer; }
    /** The count at offset 28 of the track's last string object. */
    void setLength(const juce::String& s) { length = s; }
    const juce::String& getLength() const { return length; }
    void setAlbum(const juce::String& s) { album = s; }
    const juce::String& getAlbum() const { return album; }
    void setTrackNumber(const juce::String& s) { trackNumber = s; }
    const juce::String& getTrackNumber() const { return trackNumber; }
    /** The tempo; empty when the database holds 0. */
    void setBPM(const juce::String& s) { bpm = s; }
    const juce::String& getBPM() const { return bpm; }
    void setBitrate(const juce::String& s) { bitrate = s; }
    const juce::String& getBitrate() const { return bitrate; }
    void setYear(const juce::String& s) { year = s; }
    const juce::String& getYear() const { return year; }

private:
    juce::String name, location, artist, genre, comment, composer, length, album,
        trackNumber, bpm, bitrate, year;
};
