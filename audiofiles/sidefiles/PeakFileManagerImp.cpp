#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "audiofiles/AudioFilesLog.h"
#include "audiofiles/sidefiles/LockedFile.h"
#include "foundation/utils/PellorUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace {

// Strings of metadata a side file of the given version holds.
int fieldCountFor(int version)
{
    return version <= 5 ? 9 : (version == 6 ? 11 : 13);
}

/**
    Why nothing can be written into folder, as the system says it (EACCES, EROFS, ENOSPC...),
    found by making and removing a file there with the caller's own rights; empty when that
    works.
*/
QString whyFolderRefusesWrites(const QString& folder)
{
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.zorvane-write-test-XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    ::unlink(name.constData());
    return QString();
}

} // namespace

/** What a side file holds. */
struct PeakFileManagerImp::Contents
{
    int version = 0;
    bool hasMetadata = false;
    juce::StringArray fields;
    juce::MemoryBlock peakBlock;
};

juce::String PeakFileManagerImp::getPeakFileName(const juce::File& audioFile)
{
    return getPeakFileName(audioFile.getFullPathName());
}

juce::String PeakFileManagerImp::getPeakFileName(const juce::String& audioPath)
{
    return audioPath + ".tqd";
}

bool PeakFileManagerImp::load(const juce::File& sideFile, Contents& contents)
{
    juce::MemoryBlock data;
    if (!sideFile.existsAsFile() || !sideFile.loadFileAsData(data))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data.getData());
    const size_t size = data.getSize();
    contents = Contents();
    // A file too short for its version reads as version 0, which is refused.
    if (size < 4)
        return true;
    contents.version = int(juce::ByteOrder::littleEndianInt(bytes));
    if (contents.version <= 4)
        return true;
    size_t pos = 4;
    contents.hasMetadata = pos < size && bytes[pos] != 0;
    ++pos;
    if (contents.hasMetadata) {
        // Strings cut short by the end of the file read as empty.
        for (int i = 0; i < fieldCountFor(contents.version); ++i) {
            if (pos >= size) {
                contents.fields.add(juce::String());
                continue;
            }
            const void* zero = std::memchr(bytes + pos, 0, size - pos);
            const size_t end = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : size;
            contents.fields.add(
                Pellor::Utils::juceStringFromUtf8(reinterpret_cast<const char*>(bytes + pos), int(end - pos)));
            pos = end + 1;
        }
    }
    if (pos < size)
        contents.peakBlock.append(bytes + pos, size - pos);
    return true;
}

int PeakFileManagerImp::readFields(const Contents& contents, Metadata& metadata)
{
    if (!contents.hasMetadata)
        return 0;
    for (int i = 0; i < contents.fields.size() && i < MetaFile; ++i)
        metadata[EMetaData(i)] = contents.fields[i];
    metadata.setPlayed(false);
    return contents.version;
}

bool PeakFileManagerImp::save(const juce::File& sideFile, bool hasMetadata, const Metadata& metadata,
                              const juce::MemoryBlock& peakBlock)
{
    juce::MemoryOutputStream bytes;
    bytes.writeInt(kVersion);
    bytes.writeBool(hasMetadata);
    if (hasMetadata)
        for (int i = 0; i < MetaFile; ++i)
            bytes.writeString(metadata[EMetaData(i)]);
    if (peakBlock.getSize() > 0)
        bytes.write(peakBlock.getData(), peakBlock.getSize());

    // The new file is written whole next to the old one and then takes its place.
    juce::TemporaryFile temporary(sideFile, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        bool written = out.openedOk() && out.write(bytes.getData(), bytes.getDataSize());
        if (written) {
            out.flush();
            written = !out.getStatus().failed();
        }
        if (!written) {
            juce::Logger::writeToLog("Cannot write side file " + sideFile.getFullPathName() + " "
                                     + out.getStatus().getErrorMessage());
            return false;
        }
    }
    if (!temporary.overwriteTargetFileWithTemporary()) {
        juce::Logger::writeToLog("Cannot replace side file " + sideFile.getFullPathName());
        return false;
    }
    return true;
}

void PeakFileManagerImp::dropOldVersion(const juce::File& sideFile, bool locked)
{
    juce::Logger::writeToLog("Incorrect Peak file version number, trying to delete it: " + sideFile.getFullPathName());
    // Without the lock a writer may be replacing it right now: leave it.
    if (locked)
        sideFile.deleteFile();
}

bool PeakFileManagerImp::writeMetadata(const juce::File& audioFile, const Metadata& metadata)
{
    if (!m_writeEnabled)
        return false;
    const juce::File sideFile(getPeakFileName(audioFile));
    LockedFile lock(sideFile);
    if (!lock.isLocked())
        return false;
    Contents old;
    juce::MemoryBlock peakBlock;
    if (load(sideFile, old) && old.version >= 5)
        peakBlock = std::move(old.peakBlock);
    return save(sideFile, true, metadata, peakBlock);
}

int PeakFileManagerImp::readMetadata(const juce::File& audioFile, Metadata& metadata, bool alreadyLocked)
{
    if (!m_readEnabled)
        return 0;
    const juce::File sideFile(getPeakFileName(audioFile));
    if (!sideFile.existsAsFile())
        return 0;
    // Side files are replaced whole, so reading without the lock still sees one complete file.
    LockedFile lock(sideFile, alreadyLocked);
    Contents contents;
    if (!load(sideFile, contents))
        return 0;
    if (contents.version <= 4) {
        dropOldVersion(sideFile, lock.isLocked());
        return 0;
    }
    return readFields(contents, metadata);
}

bool PeakFileManagerImp::writeAudioData(const juce::File& audioFile, const juce::MemoryBlock& peakBlock, double bpm)
{
    if (!m_writeEnabled)
        return false;
    const juce::File sideFile(getPeakFileName(audioFile));
    LockedFile lock(sideFile);
    if (!lock.isLocked() || !sideFile.hasWriteAccess())
        return false;
    // The old metadata is kept whether or not reading metadata is switched on.
    Metadata metadata;
    int version = 0;
    Contents old;
    if (load(sideFile, old)) {
        if (old.version <= 4)
            dropOldVersion(sideFile, true);
        else
            version = readFields(old, metadata);
    }
    // Rounded half up as the library's record of the analysis is: JUCE rounds exact halves
    // to even, which would store 228.2 in the side file where the library shows 228.3.
    if (version != 0)
        metadata[MetaBpm] = Pellor::Utils::toJuceString(QString::number(bpm, 'f', 1));
    return save(sideFile, version != 0, metadata, peakBlock);
}

juce::MemoryBlock PeakFileManagerImp::readAudioData(const juce::File& audioFile, int& version)
{
    const juce::File sideFile(getPeakFileName(audioFile));
    if (!sideFile.existsAsFile())
        return {};
    LockedFile lock(sideFile);
    Contents contents;
    if (!load(sideFile, contents))
        return {};
    version = contents.version;
    if (contents.version <= 4) {
        dropOldVersion(sideFile, lock.isLocked());
        return {};
    }
    return std::move(contents.peakBlock);
}

void PeakFileManagerImp::deletePeakFile(const juce::File& audioFile)
{
    if (!m_writeEnabled)
        return;
    const juce::File sideFile(getPeakFileName(audioFile));
    LockedFile lock(sideFile);
    if (lock.isLocked() && sideFile.existsAsFile() && sideFile.hasWriteAccess())
        sideFile.deleteFile();
}

bool PeakFileManagerImp::reportAnalysisNotKept(const juce::File& audioFile)
{
    const QString folder = QFileInfo(Pellor::Utils::fromJuceString(audioFile.getFullPathName())).absolutePath();
    {
        const std::lock_guard<std::mutex> guard(m_noticeLock);
        if (m_foldersReported.contains(folder))
            return false;
    }
    const QString why = whyFolderRefusesWrites(folder);
    if (why.isEmpty())
        return false;
    const QString title = QCoreApplication::translate("PeakFileManagerImp", "Analysis not kept");
    const QString message =
        QCoreApplication::translate("PeakFileManagerImp",
                                    "Zorvane cannot keep the analysis of the tracks in %1: the folder cannot be "
                                    "written to (%2). Their tempo and beats are analysed again each time they are "
                                    "loaded.")
            .arg(QDir::toNativeSeparators(folder), why);
    {
        const std::lock_guard<std::mutex> guard(m_noticeLock);
        // Two threads may have found the same folder at once: one of them says it.
        if (m_foldersReported.contains(folder))
            return false;
        m_foldersReported.insert(folder);
        m_notices.push_back({title, message});
        m_noticesWaiting = true;
    }
    qCWarning(lcAudioFiles).noquote() << message;
    return true;
}

std::vector<PeakFileManagerImp::Notice> PeakFileManagerImp::takeNotices()
{
    if (!m_noticesWaiting.load())
        return {};
    const std::lock_guard<std::mutex> guard(m_noticeLock);
    m_noticesWaiting = false;
    return std::exchange(m_notices, {});
}
