#pragma once
// Reader and writer of the side files kept next to audio files (".tqd").
#include "audiofiles/metadata/Metadata.h"

#include <juce_core/juce_core.h>

#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

/**
    Reads and writes side files: the track's metadata followed by the deck's peak
    block. Every access holds the side file's lock file; a write goes to a temporary
    file that replaces the side file only once it is complete, so a failed write
    leaves the old side file as it was. Held by Pellor::Singleton<PeakFileManagerImp>;
    called from several threads.
*/
class PeakFileManagerImp
{
public:
    /** The version every side file is written with. */
    static constexpr int kVersion = 11;

    PeakFileManagerImp() = default;

    /**
        Replaces the side file's metadata and keeps its peak block. False when nothing
        was written: writing off, the lock not to be had, or the write failed (logged).
    */
    bool writeMetadata(const juce::File& audioFile, const Metadata& metadata);

    /**
        Reads the side file's metadata into fields 0 to N-1 of metadata (N by the file's
        version; the rest keep their values) and clears the played flag. Returns the
        file's version, or 0 when no metadata was read. With alreadyLocked the caller
        holds the side file's lock.
    */
    int readMetadata(const juce::File& audioFile, Metadata& metadata, bool alreadyLocked);

    /**
        Replaces the side file's peak block and keeps its metadata, the BPM field set to
        bpm with one decimal. False when nothing was written.
    */
    bool writeAudioData(const juce::File& audioFile, const juce::MemoryBlock& peakBlock, double bpm);

    /** The side file's peak block, empty when there is none; version receives the file's version when it could be read. */
    juce::MemoryBlock readAudioData(const juce::File& audioFile, int& version);

    /** Removes the side file. */
    void deletePeakFile(const juce::File& audioFile);

    /** Switches writing (writeMetadata, writeAudioData, deletePeakFile) on or off. */
    void setWriteEnabled(bool enabled) { m_writeEnabled = enabled; }
    /** Whether writing is switched on. */
    bool isWriteEnabled() const { return m_writeEnabled; }
    /** Switches readMetadata on or off; readAudioData always reads. */
    void setReadEnabled(bool enabled) { m_readEnabled = enabled; }

    /** The side file of an audio file: its path with ".tqd" appended. */
    static juce::String getPeakFileName(const juce::File& audioFile);
    static juce::String getPeakFileName(const juce::String& audioPath);

    /** A notice for the user: a title and a message. */
    struct Notice
    {
        QString title;
        QString message;
    };

    /**
        Called when an analysis of audioFile was made but its side files could not be written.
        When the audio file's folder cannot be written to, says so, with the system's reason,
        in one warning in the log and one notice for the user (takeNotices), the first time for
        that folder in this manager's life; true then. False, and nothing said, for a folder said
        before and for one that can be written to (a failure of one file, which the writer has
        logged). Any thread.
    */
    bool reportAnalysisNotKept(const juce::File& audioFile);

    /** The notices raised since the last call, oldest first; the program shows them on screen
        from its idle tick. Any thread; cheap while there are none. */
    std::vector<Notice> takeNotices();

private:
    struct Contents;
    static bool load(const juce::File& sideFile, Contents& contents);
    static int readFields(const Contents& contents, Metadata& metadata);
    static bool save(const juce::File& sideFile, bool hasMetadata, const Metadata& metadata,
                     const juce::MemoryBlock& peakBlock);
    static void dropOldVersion(const juce::File& sideFile, bool locked);

    std::atomic<bool> m_writeEnabled {true};
    std::atomic<bool> m_readEnabled {true};

    std::mutex m_noticeLock; // the two below
    QSet<QString> m_foldersReported;
    std::vector<Notice> m_notices;
    std::atomic<bool> m_noticesWaiting {false};
};
