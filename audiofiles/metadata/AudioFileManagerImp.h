#pragma once
#include "audiofiles/metadata/Metadata.h"
#include "audiofiles/metadata/MetadataReader.h"
#include <juce_core/juce_core.h>
#include <map>
#include <mutex>

/**
    The process-wide cache of track metadata, one record per file path asked
    about since the program started. A record comes from the file's side file
    when that is current, otherwise from the metadata reader, after which the
    side file is written or brought up to date (never on an iPod).

    Each deck's loading thread asks for its track's record, so lookups and the
    filling of a record are serialised by one lock. The references handed out
    stay valid while the instance lives; the callers copy what they need.
*/
class AudioFileManagerImp
{
public:
    AudioFileManagerImp();
    ~AudioFileManagerImp();

    /** Makes sure the file has a record. */
    void cacheMetaDataForFile(const juce::File& file);
    /** The file's record, made first when missing. */
    Metadata& getMetaDataForFile(const juce::File& file);
    /** One field of the file's record, made first when missing. */
    juce::String& getMetaDataFieldForFile(const juce::File& file, EMetaData field);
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
    static bool isOnIpod(const juce::File& file);
    Metadata& entryFor(const juce::File& file);

    MetadataReader reader;
    std::map<juce::String, Metadata> cache;
    mutable std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE(AudioFileManagerImp)
};
