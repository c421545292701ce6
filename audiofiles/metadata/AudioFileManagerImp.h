#pragma once
#include "audiofiles/metadata/Metadata.h"
#include <juce_core/juce_core.h>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

/**
    The process-wide cache of track metadata, one record per file path asked
    about since the program started. A record comes from the file's side file
    when that is current, otherwise from the metadata reader, after which the
    side file is written or brought up to date (never on an iPod).

    Each deck's loading thread asks for its track's record. The lock guards the
    map only: the side file and the tags of a file are read without it, so a
    deck asking for a known track never waits behind another deck's first read
    of a new one. Threads asking for the same new file at once read it once: the
    first reads, the others wait for that file's record. Records and fields are
    handed out as copies made under the lock: the browser reads records while the
    library's spiders and the decks change them.
*/
class AudioFileManagerImp
{
public:
    /** Reads a file's tags into a record, as MetadataReader::loadMetadatas does. */
    using ReadTags = std::function<void(const juce::File& file, Metadata& metadata)>;
    /** Told on the asking thread that it is about to wait for another thread's read of the file. */
    using WaitingForRead = std::function<void(const juce::File& file)>;

    /** Reads tags with a MetadataReader. */
    AudioFileManagerImp();
    /**
        Reads tags with the given function instead (tests slow a read down or count
        reads with it) and tells waitingForRead, when given, of every wait.
    */
    explicit AudioFileManagerImp(ReadTags readTags, WaitingForRead waitingForRead = {});
    ~AudioFileManagerImp();

    /** Makes sure the file has a record. */
    void cacheMetaDataForFile(const juce::File& file);
    /** A copy of the file's record, made first when missing. */
    Metadata getMetaDataForFile(const juce::File& file);
    /** A copy of one field of the file's record, made first when missing. */
    juce::String getMetaDataFieldForFile(const juce::File& file, EMetaData field);
    /**
        Changes a field of a file that has a record, and writes the record to the
        side file when asked to. A file without a record is left alone.
    */
    void setMetaDataFieldForFile(const juce::File& file, EMetaData field, const juce::String& value,
                                 bool writeToSideFile);
    /** Whether the file has a record. */
    bool isMetadataCached(const juce::File& file) const;
    /** Marks the file as played in this run. */
    void setFilePlayed(const juce::File& file);
    /** Whether the file was played in this run. */
    bool hasFileBeenPlayed(const juce::File& file);

private:
    /** A record being read by one thread, which the others asking for it wait for. */
    struct Reading
    {
        std::condition_variable done;
        bool finished = false;
    };

    static bool isOnIpod(const juce::File& file);
    /** The file's entry, made first when missing; guard (on m_lock) is held on return. */
    Metadata& entryFor(const juce::File& file, std::unique_lock<std::mutex>& guard);
    Metadata readRecord(const juce::File& file) const;

    ReadTags m_readTags;
    WaitingForRead m_waitingForRead;
    std::map<juce::String, Metadata> m_cache;
    std::map<juce::String, std::shared_ptr<Reading>> m_reading;
    // Guards cache and reading, never held over disk or decoder work.
    mutable std::mutex m_lock;
    // Orders the side-file writes of edited records, so the last edit is the one stored.
    std::mutex m_editWrites;

    JUCE_DECLARE_NON_COPYABLE(AudioFileManagerImp)
};
