#pragma once
// The descriptive text of one track, as decks show it and side files store it.
#include <juce_core/juce_core.h>

/** The fields of a Metadata record, by position; side files rely on this order. */
enum EMetaData
{
    MetaArtist = 0,
    MetaTitle = 1,
    MetaAlbum = 2,
    MetaTrackNumber = 3,
    MetaBpm = 4,
    MetaKey = 5,
    MetaGenre = 6,
    MetaDuration = 7, ///< milliseconds as decimal text
    MetaComment = 8,
    MetaType = 9,
    MetaBitrate = 10,
    MetaYear = 11,
    MetaPublisher = 12,
    MetaFile = 13, ///< full path or file name; never stored in a side file
    MetaFieldCount = 14
};

/**
    Fourteen text fields and the played flag of one track. Every field starts
    empty and the flag false; copies carry all of them.
*/
class Metadata
{
public:
    Metadata() = default;
    Metadata(const Metadata&) = default;
    Metadata& operator=(const Metadata&) = default;

    /** The field at the given position. */
    juce::String& operator[](EMetaData field) { return m_fields[checked(field)]; }
    const juce::String& operator[](EMetaData field) const { return m_fields[checked(field)]; }

    /** True once a deck has played the file since the program started. */
    bool isPlayed() const { return m_played; }
    void setPlayed(bool played) { m_played = played; }

    /** Field by field equality, played flag included. */
    bool operator==(const Metadata& other) const;
    bool operator!=(const Metadata& other) const { return !(*this == other); }

private:
    static int checked(EMetaData field);

    juce::String m_fields[MetaFieldCount];
    bool m_played = false;
};
