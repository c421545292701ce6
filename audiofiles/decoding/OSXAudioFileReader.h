#pragma once
// One AAC-family file opened through the AudioToolbox layer.
#include "platform/audiotoolbox/AtAudioFile.h"
#include "audiofiles/decoding/OSXAudioData.h"

#include <QString>

#include <memory>
#include <string>

class OSXTagReader;

/**
    Reads the compressed packets of one file and answers its packet geometry. The
    file stays open until close() or destruction; one thread at a time.
*/
class OSXAudioFileReader
{
public:
    /** No file. */
    OSXAudioFileReader();
    /** Opens the path; throws std::bad_alloc when that fails. */
    explicit OSXAudioFileReader(const std::string& path);
    ~OSXAudioFileReader();
    OSXAudioFileReader(const OSXAudioFileReader&) = delete;
    OSXAudioFileReader& operator=(const OSXAudioFileReader&) = delete;

    /** Opens the file at the UTF-8 path (closing any open one); false when it has no readable AAC-family stream. */
    bool open(const std::string& path);
    /** Closes the file; true when none was open or closing succeeded. */
    bool close();
    bool isOpen() const { return m_file != nullptr; }

    /** Reads the packets that cover `frameCount` frames from startFrame into out (see the decoder reader). */
    bool read(int64_t startFrame, uint64_t frameCount, OSXAudioData& out);

    /** The packet holding a frame and the frame's offset in it. */
    bool frameToPacket(int64_t frame, int64_t& packet, uint32_t& frameOffsetInPacket);
    /** The first frame of a packet. */
    bool packetToFrame(int64_t packet, int64_t& frame);

    /** Upper bound of the packet sizes (0 without a file). */
    uint32_t maxPacketSizeFast();
    /** Largest packet size (0 without a file). */
    uint32_t maxPacketSize();
    /** Packets, bytes and frames of the audio data (0 without a file). */
    uint64_t packetsCount();
    uint64_t bytesCount();
    uint64_t totalFramesInFile();
    /** A new[] copy of the magic cookie and its size, or null when there is none; the caller deletes it. */
    uint8_t* magicCookie(uint32_t* size);

    const std::string& path() const { return m_path; }
    const zem::at::StreamDescription& dataFormat() const { return m_dataFormat; }
    const zem::at::PacketTableInfo& packetTable() const { return m_packetTable; }
    bool isExternallyFramed() const { return m_externallyFramed; }

    /** The file's text tags, read on first use; null without a file. */
    const zem::at::InfoDictionary* fileInfo();
    /** The info dictionary's value for key, or a null string. */
    QString tag(const char* key);
    /** The reader of the file's asset metadata, made on first use; dropped when the file closes. */
    OSXTagReader* tagReader();

    /** Tag texts: the info dictionary's key first, then the asset metadata; null when neither has it. */
    QString title();
    QString artist();
    QString album();
    QString trackNumber();
    QString bpm();
    QString key();
    QString genre();
    QString duration();
    QString comment();
    QString type();
    QString bitrate();
    QString year();
    /** From the asset metadata only. */
    QString publisher();
    QString fileName();

private:
    template <typename T>
    bool property(zem::at::PropertyId id, T& value);
    template <typename T>
    T propertyOrZero(zem::at::PropertyId id);

    zem::at::AudioFileId m_file = nullptr;
    std::string m_path;
    zem::at::StreamDescription m_dataFormat;
    zem::at::PacketTableInfo m_packetTable;
    bool m_externallyFramed = false;
    std::unique_ptr<zem::at::InfoDictionary> m_info;
    std::unique_ptr<OSXTagReader> m_tagReader;
};

/** Logs one line naming an audio file status and the source line; nothing for 0. */
void printAudioFileErrorIfAny(long status, int line);
