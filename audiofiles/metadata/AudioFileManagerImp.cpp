#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "audiofiles/metadata/IPodManagerImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"

namespace {
// Side files from this version on hold all of a record's stored fields as they are now.
const int currentMetadataVersion = 9;
// Below this version a side file lacks the type and bit rate fields.
const int typeAndBitrateVersion = 6;
}

AudioFileManagerImp::AudioFileManagerImp() = default;

AudioFileManagerImp::~AudioFileManagerImp() = default;

bool AudioFileManagerImp::isOnIpod(const juce::File& file)
{
    const IPodManagerImp* iPods = Pellor::Singleton<IPodManagerImp>::theInstance_;
    return iPods != nullptr && iPods->isIpodFile(file);
}

void AudioFileManagerImp::cacheMetaDataForFile(const juce::File& file)
{
    const std::lock_guard<std::mutex> guard(lock);
    entryFor(file);
}

Metadata& AudioFileManagerImp::entryFor(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    Metadata m;
    m[MetaFile] = path;

    if (file.getFileExtension() == ".cda")
    {
        // Audio-CD tracks have no tags and get no side file.
        m[MetaArtist] = file.getFileNameWithoutExtension();
        Metadata& entry = cache[path];
        entry = m;
        return entry;
    }
    const auto known = cache.find(path);
    if (known != cache.end())
        return known->second;

    PeakFileManagerImp* sideFiles = Pellor::Singleton<PeakFileManagerImp>::theInstance_;
    const int version = sideFiles != nullptr ? sideFiles->readMetadata(file, m, false) : 0;

    if (version == 0)
    {
        reader.loadMetadatas(file, m);
        if (sideFiles != nullptr && ! isOnIpod(file))
            sideFiles->writeMetadata(file, m);
    }
    else if (version < currentMetadataVersion)
    {
        // An older side file: take from the audio file what that version lacks or holds differently.
        Metadata fromFile;
        reader.loadMetadatas(file, fromFile);
        if (version < typeAndBitrateVersion)
        {
            m[MetaType] = fromFile[MetaType];
            m[MetaBitrate] = fromFile[MetaBitrate];
        }
        m[MetaYear] = fromFile[MetaYear];
        m[MetaPublisher] = fromFile[MetaPublisher];
        if (sideFiles != nullptr && ! isOnIpod(file))
            sideFiles->writeMetadata(file, m);
    }
    return cache.emplace(path, m).first->second;
}

Metadata& AudioFileManagerImp::getMetaDataForFile(const juce::File& file)
{
    const std::lock_guard<std::mutex> guard(lock);
    return entryFor(file);
}

juce::String& AudioFileManagerImp::getMetaDataFieldForFile(const juce::File& file, EMetaData field)
{
    return getMetaDataForFile(file)[field];
}

void AudioFileManagerImp::setMetaDataFieldForFile(const juce::File& file, EMetaData field, const juce::String& value,
                                                  bool writeToSideFile)
{
    const std::lock_guard<std::mutex> guard(lock);
    const auto entry = cache.find(file.getFullPathName());
    if (entry == cache.end())
        return;
    Metadata& m = entry->second;
    if (m[field] == value)
        return;
    m[field] = value;
    if (writeToSideFile)
        if (PeakFileManagerImp* sideFiles = Pellor::Singleton<PeakFileManagerImp>::theInstance_)
            sideFiles->writeMetadata(file, m);
}

bool AudioFileManagerImp::isMetadataCached(const juce::File& file) const
{
    const std::lock_guard<std::mutex> guard(lock);
    return cache.find(file.getFullPathName()) != cache.end();
}

void AudioFileManagerImp::setFilePlayed(const juce::File& file)
{
    const std::lock_guard<std::mutex> guard(lock);
    entryFor(file).setPlayed(true);
}

bool AudioFileManagerImp::hasFileBeenPlayed(const juce::File& file)
{
    const std::lock_guard<std::mutex> guard(lock);
    return entryFor(file).isPlayed();
}
