#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "audiofiles/metadata/IPodManagerImp.h"
#include "audiofiles/metadata/MetadataReader.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"

#include <utility>

namespace {
// Side files from this version on hold all of a record's stored fields as they are now.
const int currentMetadataVersion = 9;
// Below this version a side file lacks the type and bit rate fields.
const int typeAndBitrateVersion = 6;

// What the reader makes of a file in which it found neither artist nor title: the file
// name as the artist and no title. Runs that could not read a format's tags stored that.
bool namesOnlyTheFile(const Metadata& m, const juce::File& file)
{
    return m[MetaTitle].isEmpty() && m[MetaArtist] == file.getFileNameWithoutExtension();
}

// A reader per read: reads of different files run side by side.
void readWithMetadataReader(const juce::File& file, Metadata& metadata)
{
    MetadataReader reader;
    reader.loadMetadatas(file, metadata);
}
} // namespace

AudioFileManagerImp::AudioFileManagerImp()
    : AudioFileManagerImp(readWithMetadataReader)
{
}

AudioFileManagerImp::AudioFileManagerImp(ReadTags readTags_, WaitingForRead waitingForRead_)
    : m_readTags(std::move(readTags_))
    , m_waitingForRead(std::move(waitingForRead_))
{
}

AudioFileManagerImp::~AudioFileManagerImp() = default;

bool AudioFileManagerImp::isOnIpod(const juce::File& file)
{
    const IPodManagerImp* iPods = Pellor::Singleton<IPodManagerImp>::theInstance_;
    return iPods != nullptr && iPods->isIpodFile(file);
}

void AudioFileManagerImp::cacheMetaDataForFile(const juce::File& file)
{
    std::unique_lock<std::mutex> guard(m_lock);
    entryFor(file, guard);
}

Metadata& AudioFileManagerImp::entryFor(const juce::File& file, std::unique_lock<std::mutex>& guard)
{
    const juce::String path = file.getFullPathName();

    if (file.getFileExtension() == ".cda") {
        // Audio-CD tracks have no tags and get no side file.
        Metadata m;
        m[MetaFile] = path;
        m[MetaArtist] = file.getFileNameWithoutExtension();
        Metadata& entry = m_cache[path];
        entry = m;
        return entry;
    }

    for (;;) {
        const auto known = m_cache.find(path);
        if (known != m_cache.end())
            return known->second;
        const auto busy = m_reading.find(path);
        if (busy == m_reading.end())
            break;
        // Another thread is reading this file: its record is ours too.
        const std::shared_ptr<Reading> other = busy->second;
        if (m_waitingForRead) {
            guard.unlock();
            m_waitingForRead(file);
            guard.lock();
        }
        other->done.wait(guard, [&other] { return other->finished; });
    }

    const auto mine = std::make_shared<Reading>();
    m_reading.emplace(path, mine);
    const auto finish = [&] {
        m_reading.erase(path);
        mine->finished = true;
        mine->done.notify_all();
    };
    guard.unlock();
    Metadata m;
    try {
        m = readRecord(file);
    } catch (...) {
        // The waiters wake to find no record and no read: one of them reads anew.
        guard.lock();
        finish();
        throw;
    }
    guard.lock();
    Metadata& entry = m_cache.emplace(path, std::move(m)).first->second;
    finish();
    return entry;
}

Metadata AudioFileManagerImp::readRecord(const juce::File& file) const
{
    Metadata m;
    m[MetaFile] = file.getFullPathName();

    PeakFileManagerImp* sideFiles = Pellor::Singleton<PeakFileManagerImp>::theInstance_;
    const int version = sideFiles != nullptr ? sideFiles->readMetadata(file, m, false) : 0;

    if (version == 0) {
        m_readTags(file, m);
        if (sideFiles != nullptr && !isOnIpod(file))
            sideFiles->writeMetadata(file, m);
    } else if (version < currentMetadataVersion) {
        // An older side file: take from the audio file what that version lacks or holds differently.
        Metadata fromFile;
        m_readTags(file, fromFile);
        if (version < typeAndBitrateVersion) {
            m[MetaType] = fromFile[MetaType];
            m[MetaBitrate] = fromFile[MetaBitrate];
        }
        m[MetaYear] = fromFile[MetaYear];
        m[MetaPublisher] = fromFile[MetaPublisher];
        if (sideFiles != nullptr && !isOnIpod(file))
            sideFiles->writeMetadata(file, m);
    }
    if (version > 0 && namesOnlyTheFile(m, file)) {
        // The file is asked again; what it now gives fills the side file's empty fields.
        Metadata fromFile;
        m_readTags(file, fromFile);
        if (!namesOnlyTheFile(fromFile, file)) {
            m[MetaArtist] = juce::String();
            for (int field = MetaArtist; field < MetaFile; ++field)
                if (m[EMetaData(field)].isEmpty())
                    m[EMetaData(field)] = fromFile[EMetaData(field)];
            if (sideFiles != nullptr && !isOnIpod(file))
                sideFiles->writeMetadata(file, m);
        }
    }
    return m;
}

Metadata AudioFileManagerImp::getMetaDataForFile(const juce::File& file)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return entryFor(file, guard);
}

juce::String AudioFileManagerImp::getMetaDataFieldForFile(const juce::File& file, EMetaData field)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return entryFor(file, guard)[field];
}

void AudioFileManagerImp::setMetaDataFieldForFile(const juce::File& file, EMetaData field, const juce::String& value,
                                                  bool writeToSideFile)
{
    // Held from the copy to the write, so edits reach the side file in the order they were made.
    std::unique_lock<std::mutex> ordered(m_editWrites, std::defer_lock);
    if (writeToSideFile)
        ordered.lock();
    Metadata record;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto entry = m_cache.find(file.getFullPathName());
        if (entry == m_cache.end())
            return;
        Metadata& m = entry->second;
        if (m[field] == value)
            return;
        m[field] = value;
        if (!writeToSideFile)
            return;
        record = m;
    }
    if (PeakFileManagerImp* sideFiles = Pellor::Singleton<PeakFileManagerImp>::theInstance_)
        sideFiles->writeMetadata(file, record);
}

bool AudioFileManagerImp::isMetadataCached(const juce::File& file) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_cache.find(file.getFullPathName()) != m_cache.end();
}

void AudioFileManagerImp::setFilePlayed(const juce::File& file)
{
    std::unique_lock<std::mutex> guard(m_lock);
    entryFor(file, guard).setPlayed(true);
}

bool AudioFileManagerImp::hasFileBeenPlayed(const juce::File& file)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return entryFor(file, guard).isPlayed();
}
