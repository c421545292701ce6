/*
 * Opens an audio file through the AudioToolbox layer and gives out its packets, its sizes and its
 * tags. open() must succeed before packets can be read, because it caches the data format, the
 * framing flag and the packet table from which read() works out which packets cover a range of
 * frames. read() fills the caller's OSXAudioData with undecoded packets and the offset of the
 * wanted frame in the first one, the form OSXAudioConverter::convert() takes. Tags come from the
 * file's info dictionary first and from OSXTagReader second; both are made on first use and
 * dropped by close().
 */
#include "audiofiles/decoding/OSXAudioFileReader.h"
#include "audiofiles/metadata/OSXTagReader.h"
#include "audiofiles/AudioFilesLog.h"

#include <QtDebug>

#include <algorithm>
#include <new>

using namespace zem::at;

namespace {

// Rounds up: 4096 frames in packets of 1024 give 4, and 4097 give 5. A divisor of 0, as from a
// format without a fixed packet length, gives 0 instead of a division fault.
uint64_t ceilDiv(uint64_t a, uint64_t b)
{
    return b ? (a + b - 1) / b : 0;
}

} // namespace

OSXAudioFileReader::OSXAudioFileReader() = default;

OSXAudioFileReader::OSXAudioFileReader(const std::string& path)
{
    // Any failure to open raises std::bad_alloc, not just a lack of memory, so callers must catch
    // that type. Nothing leaks, as open() closes the file itself when a later step fails.
    if (!open(path))
        throw std::bad_alloc();
}

OSXAudioFileReader::~OSXAudioFileReader()
{
    close();
}

bool OSXAudioFileReader::open(const std::string& path)
{
    // An empty path returns before close(), so a file opened earlier stays open; any other path
    // gives up the old file even if the new one fails.
    if (path.empty())
        return false;
    close();
    m_path = path;
    if (audioFileOpen(path.c_str(), &m_file) != StatusOk) {
        m_file = nullptr;
        return false;
    }
    uint32_t framed = 0;
    uint32_t size = sizeof framed;
    // The order matters: the first query fills m_dataFormat, which the second one takes as its
    // input.
    if (!property(PropertyDataFormat, m_dataFormat)
        || audioFormatGetProperty(PropertyFormatIsExternallyFramed, sizeof m_dataFormat, &m_dataFormat, &size, &framed)
            != StatusOk) {
        close();
        return false;
    }
    m_externallyFramed = framed != 0;
    // Cleared first so that no figures of the previous file remain. A file without a readable
    // table is refused, since read() takes its limits from it.
    m_packetTable = PacketTableInfo();
    if (!property(PropertyPacketTableInfo, m_packetTable)) {
        close();
        return false;
    }
    return true;
}

bool OSXAudioFileReader::close()
{
    // Both caches describe the old file and go even when no file is open, because tagReader() can
    // create its reader without one.
    m_info.reset();
    m_tagReader.reset();
    if (!m_file)
        return true;
    const Status status = audioFileClose(m_file);
    m_file = nullptr;
    return status == StatusOk;
}

// Fetches a property of fixed size into value; without an open file it returns false, so callers
// need no check of their own.
template <typename T>
bool OSXAudioFileReader::property(PropertyId id, T& value)
{
    uint32_t size = sizeof(T);
    return m_file && audioFileGetProperty(m_file, id, &size, &value) == StatusOk;
}

bool OSXAudioFileReader::frameToPacket(int64_t frame, int64_t& packet, uint32_t& frameOffsetInPacket)
{
    // One structure serves as question and answer: the frame goes in, and the packet with the
    // offset inside it comes back.
    FramePacketTranslation translation;
    translation.frame = frame;
    if (!property(PropertyFrameToPacket, translation))
        return false;
    packet = translation.packet;
    frameOffsetInPacket = translation.frameOffsetInPacket;
    return true;
}

bool OSXAudioFileReader::packetToFrame(int64_t packet, int64_t& frame)
{
    FramePacketTranslation translation;
    translation.packet = packet;
    if (!property(PropertyPacketToFrame, translation))
        return false;
    frame = translation.frame;
    return true;
}

// A result of 0 can mean a failed query as well as a true zero, so callers must treat 0 as
// unknown.
template <typename T>
T OSXAudioFileReader::propertyOrZero(PropertyId id)
{
    T value = 0;
    return property(id, value) ? value : 0;
}

// read() sizes its request with this bound first and asks for maxPacketSize() only when the buffer
// is too small for it.
uint32_t OSXAudioFileReader::maxPacketSizeFast()
{
    return propertyOrZero<uint32_t>(PropertyPacketSizeUpperBound);
}

uint32_t OSXAudioFileReader::maxPacketSize()
{
    return propertyOrZero<uint32_t>(PropertyMaximumPacketSize);
}

uint64_t OSXAudioFileReader::packetsCount()
{
    return propertyOrZero<uint64_t>(PropertyAudioDataPacketCount);
}

uint64_t OSXAudioFileReader::bytesCount()
{
    return propertyOrZero<uint64_t>(PropertyAudioDataByteCount);
}

// Counts whole packets, 100 packets of 1024 frames giving 102400, whereas read() goes by the valid
// frames of the packet table.
uint64_t OSXAudioFileReader::totalFramesInFile()
{
    return packetsCount() * m_dataFormat.framesPerPacket;
}

// Asks for the size, then for the bytes. The caller owns the array and must free it with delete[];
// size is written only on success, so null must be checked before using it.
uint8_t* OSXAudioFileReader::magicCookie(uint32_t* size)
{
    uint32_t bytes = 0;
    if (!m_file || audioFileGetPropertyInfo(m_file, PropertyMagicCookieData, &bytes, nullptr) != StatusOk || bytes == 0)
        return nullptr;
    auto* cookie = new uint8_t[bytes];
    if (audioFileGetProperty(m_file, PropertyMagicCookieData, &bytes, cookie) != StatusOk) {
        delete[] cookie;
        return nullptr;
    }
    if (size)
        *size = bytes;
    return cookie;
}

// Translates the frame range into a packet range, limits that to what out's buffer can take, and
// reads it undecoded. The buffer must be allocated beforehand, as read() never enlarges it. A
// start equal to the valid length passes the first check.
bool OSXAudioFileReader::read(int64_t startFrame, uint64_t frameCount, OSXAudioData& out)
{
    const int64_t valid = m_packetTable.validFrames;
    if (!m_file || startFrame < 0 || startFrame > valid)
        return false;
    const uint64_t framesPerPacket = m_dataFormat.framesPerPacket;
    // A negative count would turn into a huge number in the unsigned cast, so it is taken as 0.
    const uint64_t priming = uint64_t(std::max(m_packetTable.primingFrames, 0));
    const uint64_t remainder = uint64_t(std::max(m_packetTable.remainderFrames, 0));
    // Frames to cover: the priming the converter drops and one packet to spare, or up to the end.
    const uint64_t cover = uint64_t(startFrame) + frameCount < uint64_t(valid)
        ? priming + framesPerPacket * (ceilDiv(frameCount, framesPerPacket) + 1)
        : priming + remainder + uint64_t(valid - startFrame);

    // With 1024-frame packets and 2112 priming frames, 4096 frames from the middle give a cover of
    // 2112 + 1024 * 5 = 7232. If only 1000 valid frames are left and the remainder is 300, it is
    // 2112 + 300 + 1000 = 3412.
    int64_t firstPacket = 0;
    int64_t lastPacket = 0;
    uint32_t offset = 0;
    uint32_t unused = 0;
    if (!frameToPacket(startFrame, firstPacket, offset)
        || !frameToPacket(startFrame + int64_t(cover), lastPacket, unused))
        return false;
    out.setStartFrameOffset(offset);
    // Clears what an earlier read left, so bytes past the new packets do not hold old data.
    out.zeroBuffers();

    // Both ends count: packets 9 to 16 are 8 packets.
    const uint64_t span = uint64_t(lastPacket - firstPacket + 1);
    uint32_t packets = span > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(span);
    const uint32_t fastSize = maxPacketSizeFast();
    // When the upper bound does not fit, the count is worked out again from the largest real
    // packet: 10000 bytes at 1500 each take 6 packets. An unknown size of 0 gives no packets, and
    // the read fails below.
    if (out.dataByteCount() < uint64_t(packets) * fastSize) {
        const uint32_t largest = maxPacketSize();
        packets = largest ? uint32_t(out.dataByteCount() / largest) : 0;
    }
    if (packets == 0 || !out.data())
        return false;
    PacketDescription* descriptions = m_externallyFramed ? new PacketDescription[packets] : nullptr;
    // bytes and read go in as capacities and come back as the amounts read.
    uint32_t bytes = uint32_t(std::min<uint64_t>(out.dataByteCount(), 0xFFFFFFFFull));
    uint32_t read = packets;
    const Status status = audioFileReadPacketData(m_file, false, &bytes, descriptions, firstPacket, &read, out.data());
    if (status != StatusOk || read == 0) {
        delete[] descriptions;
        return false;
    }
    // Ownership of the descriptions passes to out here; until then the failure path has to free
    // them. The count is what was really read, which may be less than requested.
    out.setPacketsDescription(descriptions, read);
    return true;
}

const InfoDictionary* OSXAudioFileReader::fileInfo()
{
    if (!m_file)
        return nullptr;
    // The dictionary is kept even if the query fails, so a failure is logged once per opened file
    // and later calls do not repeat the query.
    if (!m_info) {
        m_info = std::make_unique<InfoDictionary>();
        uint32_t size = sizeof(InfoDictionary);
        printAudioFileErrorIfAny(audioFileGetProperty(m_file, PropertyInfoDictionary, &size, m_info.get()), 412);
    }
    return m_info.get();
}

// A missing key gives a null string, which the getters below take as the signal to ask the tag
// reader.
QString OSXAudioFileReader::tag(const char* key)
{
    const InfoDictionary* info = fileInfo();
    if (!info || !key)
        return QString();
    for (const auto& entry : *info)
        if (entry.first == key)
            return QString::fromStdString(entry.second);
    return QString();
}

// Needs only the stored path, so the fallback tags do not depend on an open file handle.
OSXTagReader* OSXAudioFileReader::tagReader()
{
    if (!m_tagReader)
        m_tagReader = std::make_unique<OSXTagReader>(m_path);
    return m_tagReader.get();
}

// Defines a getter that falls back to the tag reader's getter of the same name. The test is for
// null, not for empty.
#define OSX_TAG_GETTER(getter, infoKey)                                                                                \
    QString OSXAudioFileReader::getter()                                                                               \
    {                                                                                                                  \
        const QString text = tag(infoKey);                                                                             \
        return text.isNull() ? tagReader()->getter() : text;                                                           \
    }

// The second argument must match the dictionary's key exactly, and it often differs from the
// getter's name: bpm() looks up "tempo".
OSX_TAG_GETTER(title, "title")
OSX_TAG_GETTER(artist, "artist")
OSX_TAG_GETTER(album, "album")
OSX_TAG_GETTER(trackNumber, "track number")
OSX_TAG_GETTER(bpm, "tempo")
OSX_TAG_GETTER(key, "key signature")
OSX_TAG_GETTER(genre, "genre")
OSX_TAG_GETTER(duration, "approximate duration in seconds")
OSX_TAG_GETTER(comment, "comments")
OSX_TAG_GETTER(type, "source encoder")
OSX_TAG_GETTER(bitrate, "nominal bit rate")
OSX_TAG_GETTER(year, "year")
#undef OSX_TAG_GETTER

QString OSXAudioFileReader::publisher()
{
    // Has no dictionary key and goes straight to the tag reader.
    return tagReader()->publisher();
}

QString OSXAudioFileReader::fileName()
{
    return tagReader()->fileName();
}

// Logs a readable message for a failed status and does nothing for 0. The line is a number the
// caller passes to mark its place in the log.
void printAudioFileErrorIfAny(long status, int line)
{
    if (status == 0)
        return;
    const char* message;
    // Each message starts with the parenthesis that closes the one opened in the log line below.
    switch (Status(status)) {
    case StatusFilePosition: message = "): Invalid file position."; break;
    case StatusEndOfFile: message = "): End of file."; break;
    case StatusFileClosed: message = "): The file is closed."; break;
    case StatusBadPropertySize: message = "): The size of the property data was not correct."; break;
    case StatusInvalidChunk:
        message = "): Either the chunk does not exist in the file or it is not supported by the file.";
        break;
    case StatusInvalidFile:
        message = "): The file is malformed, or otherwise not a valid instance of an audio file of its type.";
        break;
    case StatusUnsupportedDataFormat: message = "): The data format is not supported by this file type."; break;
    case StatusFileOffsetTooLarge:
        message = "): The file offset was too large for the file type. The AIFF and WAVE file format types have 32-bit "
                  "file size limits.";
        break;
    case StatusOperationNotSupported:
        message = "): The operation cannot be performed. For example, setting the kAudioFilePropertyAudioDataByteCount "
                  "constant to increase the size of the audio data in a file is not a supported operation. Write the "
                  "data instead.";
        break;
    case StatusNotOptimized:
        message = "): The chunks following the audio data chunk are preventing the extension of the audio data chunk. "
                  "To write more data, you must optimize the file.";
        break;
    case StatusInvalidPacketOffset:
        message = "): A packet offset was past the end of the file, or not at the end of the file when a VBR format "
                  "was written, or a corrupt packet size was read when the packet table was built.";
        break;
    case StatusPermissions:
        message = "): The operation violated the file permissions. For example, an attempt was made to write to a file "
                  "opened with the kAudioFileReadPermission constant.";
        break;
    case StatusUnsupportedProperty: message = "): The property is not supported."; break;
    case StatusUnsupportedFileType: message = "): The file type is not supported."; break;
    case StatusUnspecified: message = "): An unspecified error has occurred."; break;
    default: message = "): An unknown error has occurred."; break;
    }
    qCDebug(lcAudioFiles) << "OSXAudioFileReader ( Line:" << line << message;
}
