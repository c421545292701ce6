#include "library/tags/TagLibReaderImpl.h"
#include "library/LibraryLog.h"
#include "platform/ffmpeg/ChunkWalk.h"

#include <QFile>
#include <QHash>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <aifffile.h>
#include <asffile.h>
#include <asftag.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <tag.h>
#include <tiostream.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

// TagLib's own macro of that name converts through UTF-8; ours keeps Latin-1 texts apart.
#undef TStringToQString

namespace TagLibReaderImpl_cpp {

/**
    A TagLib text as Qt text. Texts within Latin-1 go through the locale's codec, as 8-bit
    file texts are meant; a UTF-8 locale would make every accented Latin-1 letter U+FFFD,
    so there they are read as Latin-1. Empty texts are null.
*/
QString TStringToQString(const TagLib::String& text)
{
    if (text.isEmpty())
        return QString();
    if (text.isLatin1()) {
        QByteArray bytes;
        bytes.reserve(int(text.size()));
        for (wchar_t c : text)
            bytes.append(char(c & 0xFF));
        QTextCodec* codec = QTextCodec::codecForLocale();
        if (!codec || codec->mibEnum() == 106)
            return QString::fromLatin1(bytes);
        return codec->toUnicode(bytes);
    }
    QString result;
    result.reserve(int(text.size()));
    for (wchar_t c : text)
        result.append(QChar(ushort(c & 0xFFFF)));
    return result;
}

/** What the stream reads at once for the small reads TagLib makes of a file's head and tail. */
constexpr std::size_t kReadBufferSize = 16384;

/**
    A music file as TagLib reads it, without TagLib's own file stream: that one asks the
    system for the file's length with two seeks at every look at it, and every seek drops
    its read buffer, so reading the tags of a small file costs dozens of system calls.
    This one takes the length once when it opens the file, reads through a buffer of its
    own at the position it keeps, and never writes. The buffer is the reader's, lent to
    one stream after the other: a new one per file would cost an allocation that makes the
    allocator tidy up its free lists every time.
*/
class ReadOnlyFileStream : public TagLib::IOStream
{
public:
    ReadOnlyFileStream(const QByteArray& encodedPath, std::vector<char>& buffer)
        : m_name(encodedPath)
        // Not blocking: a named pipe would otherwise wait here for a writer; it is refused below.
        , m_fd(::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
        , m_buffer(buffer)
    {
        struct stat info = {};
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_length = m_fd >= 0 ? long(info.st_size) : 0;
    }
    ~ReadOnlyFileStream() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadOnlyFileStream(const ReadOnlyFileStream&) = delete;
    ReadOnlyFileStream& operator=(const ReadOnlyFileStream&) = delete;

    TagLib::FileName name() const override { return m_name.constData(); }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        if (m_fd < 0 || length == 0 || m_position >= m_length)
            return TagLib::ByteVector();
        const unsigned long wanted = std::min(length, static_cast<unsigned long>(m_length - m_position));
        TagLib::ByteVector block(static_cast<unsigned int>(wanted), '\0');
        unsigned long done = 0;
        while (done < wanted) {
            if (m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferLength) {
                const auto offset = static_cast<std::size_t>(m_position - m_bufferStart);
                const unsigned long n = std::min(wanted - done, static_cast<unsigned long>(m_bufferLength) - offset);
                std::memcpy(block.data() + done, m_buffer.data() + offset, n);
                done += n;
                m_position += long(n);
                continue;
            }
            // A large block goes straight into its place; a small one fills the buffer first.
            const bool direct = wanted - done >= m_buffer.size();
            char* target = direct ? block.data() + done : m_buffer.data();
            const std::size_t size = direct ? wanted - done : m_buffer.size();
            ssize_t got = -1;
            do
                got = ::pread(m_fd, target, size, off_t(m_position));
            while (got < 0 && errno == EINTR);
            if (got <= 0)
                break;
            if (direct) {
                done += static_cast<unsigned long>(got);
                m_position += long(got);
            } else {
                m_bufferStart = m_position;
                m_bufferLength = long(got);
            }
        }
        block.resize(static_cast<unsigned int>(done));
        return block;
    }

    // Tags are only read here: nothing is ever written through this stream.
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}
    bool readOnly() const override { return true; }

    bool isOpen() const override { return m_fd >= 0; }

    void seek(long offset, Position from) override
    {
        const long base = from == Beginning ? 0 : from == Current ? m_position : m_length;
        // As a failed seek of a file: a position before the start leaves the position as it was.
        if (base + offset >= 0)
            m_position = base + offset;
    }

    long tell() const override { return m_position; }
    long length() override { return m_length; }

private:
    QByteArray m_name;
    int m_fd = -1;
    long m_length = 0;
    long m_position = 0;
    std::vector<char>& m_buffer;
    long m_bufferStart = 0;
    long m_bufferLength = 0;
};

// ASF objects by their GUIDs, as the file stores them.
const unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const unsigned char kAsfHeaderExtension[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char kAsfExtendedContent[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                               0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
const unsigned char kAsfMetadata[16] = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                                        0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
const unsigned char kAsfMetadataLibrary[16] = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                               0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};
// An object's GUID and size come first; a header object's count and two reserved bytes follow.
constexpr long long kAsfObjectHead = 24;
constexpr long long kAsfHeaderHead = 30;
// What the header extension holds before its objects: a GUID, a word and the objects' size.
constexpr long long kAsfExtensionHead = kAsfObjectHead + 22;

bool isGuid(const TagLib::ByteVector& block, const unsigned char (&guid)[16])
{
    return block.size() >= 16 && std::memcmp(block.data(), guid, 16) == 0;
}

/** A little-endian number of the given bytes at offset of block; block holds them. */
unsigned long long littleEndian(const TagLib::ByteVector& block, unsigned int offset, unsigned int bytes)
{
    unsigned long long value = 0;
    for (unsigned int i = bytes; i > 0; --i)
        value = (value << 8) | static_cast<unsigned char>(block[offset + i - 1]);
    return value;
}

/**
    Why an ASF file's header does not hold what it claims; empty when it does, or when the file
    is no ASF file. TagLib takes every size and count of the header on trust and builds each
    attribute it counts, from reads past the file's end if need be: a damaged header of a few
    hundred bytes that counts 65,535 attributes costs it a large part of a second and tens of
    megabytes. Objects must lie within the header, the header within the file, and a count of
    attributes must fit the object that holds them.
*/
QString asfHeaderFault(TagLib::IOStream& stream)
{
    // TagLib reads from where the stream stands.
    struct Rewind
    {
        TagLib::IOStream& stream;
        ~Rewind() { stream.seek(0); }
    } rewind {stream};
    stream.seek(0);
    const TagLib::ByteVector head = stream.readBlock(kAsfHeaderHead);
    if (!isGuid(head, kAsfHeader))
        return QString();
    if (head.size() < kAsfHeaderHead)
        return QStringLiteral("its header is cut short");
    const long long length = stream.length();
    const unsigned long long headerSize = littleEndian(head, 16, 8);
    if (headerSize < static_cast<unsigned long long>(kAsfHeaderHead)
        || headerSize > static_cast<unsigned long long>(length))
        return QStringLiteral("its header claims %1 bytes of a file of %2").arg(headerSize).arg(length);
    const long long headerEnd = static_cast<long long>(headerSize);

    // An object's head at offset, its size checked against end; false when it does not fit.
    auto objectAt = [&stream](long long offset, long long end, TagLib::ByteVector& object, long long& size) {
        if (end - offset < kAsfObjectHead)
            return false;
        stream.seek(offset);
        object = stream.readBlock(kAsfObjectHead);
        if (object.size() < kAsfObjectHead)
            return false;
        const unsigned long long claimed = littleEndian(object, 16, 8);
        if (claimed < static_cast<unsigned long long>(kAsfObjectHead)
            || claimed > static_cast<unsigned long long>(end - offset))
            return false;
        size = static_cast<long long>(claimed);
        return true;
    };
    // Whether the count of records at the start of an object's body fits its size (records of
    // at least recordSize bytes each).
    auto countFits = [&stream](long long offset, long long size, long long recordSize) {
        if (size < kAsfObjectHead + 2)
            return false;
        stream.seek(offset + kAsfObjectHead);
        const TagLib::ByteVector count = stream.readBlock(2);
        return count.size() == 2
            && static_cast<long long>(littleEndian(count, 0, 2)) * recordSize <= size - kAsfObjectHead - 2;
    };

    const unsigned long long objects = littleEndian(head, 24, 4);
    long long offset = kAsfHeaderHead;
    for (unsigned long long i = 0; i < objects; ++i) {
        TagLib::ByteVector object;
        long long size = 0;
        if (!objectAt(offset, headerEnd, object, size))
            return QStringLiteral("its header objects run past its end");
        // Each descriptor: its name's length, its type and its value's length at least.
        if (isGuid(object, kAsfExtendedContent) && !countFits(offset, size, 6))
            return QStringLiteral("it counts more descriptors than it holds");
        if (isGuid(object, kAsfHeaderExtension)) {
            if (size < kAsfExtensionHead)
                return QStringLiteral("its header extension is cut short");
            stream.seek(offset + kAsfObjectHead + 18);
            const TagLib::ByteVector dataSize = stream.readBlock(4);
            if (dataSize.size() < 4 || static_cast<long long>(littleEndian(dataSize, 0, 4)) > size - kAsfExtensionHead)
                return QStringLiteral("its header extension runs past its end");
            const long long extensionEnd =
                offset + kAsfExtensionHead + static_cast<long long>(littleEndian(dataSize, 0, 4));
            for (long long inner = offset + kAsfExtensionHead; inner < extensionEnd;) {
                TagLib::ByteVector innerObject;
                long long innerSize = 0;
                if (!objectAt(inner, extensionEnd, innerObject, innerSize))
                    return QStringLiteral("its header extension's objects run past its end");
                // Each attribute: four words and the length of its value at least.
                if ((isGuid(innerObject, kAsfMetadata) || isGuid(innerObject, kAsfMetadataLibrary))
                    && !countFits(inner, innerSize, 12))
                    return QStringLiteral("it counts more attributes than it holds");
                inner += innerSize;
            }
        }
        offset += size;
    }
    return QString();
}

/** TagLib's stream as the chunk walk reads it; the stream stands at its start afterwards. */
class StreamChunks : public zem::ffmpeg::ChunkWalk::Source
{
public:
    explicit StreamChunks(TagLib::IOStream& stream)
        : m_stream(stream)
    {
    }
    ~StreamChunks() override { m_stream.seek(0); }
    StreamChunks(const StreamChunks&) = delete;
    StreamChunks& operator=(const StreamChunks&) = delete;

    int64_t size() override { return m_stream.length(); }
    int64_t read(int64_t offset, uint8_t* dest, int64_t count) override
    {
        m_stream.seek(long(offset));
        const TagLib::ByteVector block = m_stream.readBlock(static_cast<unsigned long>(count));
        if (block.isEmpty())
            return 0; // an empty block has no data to copy from
        std::memcpy(dest, block.data(), block.size());
        return block.size();
    }

private:
    TagLib::IOStream& m_stream;
};

/**
    Why the file is not given to TagLib ("a damaged ... file, ..."); empty when it may be.
    soundFrames receives the frames a WAV or AIFF file's sound holds, -1 when unknown.
*/
QString damage(TagLib::IOStream& stream, int64_t& soundFrames)
{
    soundFrames = -1;
    const QString asf = asfHeaderFault(stream);
    if (!asf.isEmpty())
        return QStringLiteral("a damaged ASF file, ") + asf;
    StreamChunks source(stream);
    const zem::ffmpeg::ChunkWalk chunks = zem::ffmpeg::ChunkWalk::of(source);
    soundFrames = chunks.soundFrames();
    if (!chunks.isDamaged())
        return QString();
    return QStringLiteral("a damaged %1 file, %2")
        .arg(QLatin1String(chunks.kindName()), QString::fromStdString(chunks.problem()));
}

// The ID3v2 frames asked for the tags the generic tag lacks.
const QHash<int, QByteArray>& names()
{
    static const QHash<int, QByteArray> map {{AbstractReader::TrackNumber, "TRCK"},
                                             {AbstractReader::Bpm, "TBPM"},
                                             {AbstractReader::Key, "TKEY"},
                                             {AbstractReader::Duration, "TLEN"},
                                             {AbstractReader::Year, "TYER"}};
    return map;
}

enum class FileClass
{
    Mpeg,
    Flac,
    OggVorbis,
    Aiff,
    Wav,
    Mp4,
    Asf,
    Other
};

FileClass classOf(TagLib::File* file)
{
    if (dynamic_cast<TagLib::MPEG::File*>(file))
        return FileClass::Mpeg;
    if (dynamic_cast<TagLib::FLAC::File*>(file))
        return FileClass::Flac;
    if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return FileClass::OggVorbis;
    if (dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return FileClass::Aiff;
    if (dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return FileClass::Wav;
    if (dynamic_cast<TagLib::MP4::File*>(file))
        return FileClass::Mp4;
    if (dynamic_cast<TagLib::ASF::File*>(file))
        return FileClass::Asf;
    return FileClass::Other;
}

QString typeName(FileClass fileClass)
{
    switch (fileClass) {
    case FileClass::Mpeg: return QStringLiteral("MP3");
    case FileClass::Flac: return QStringLiteral("FLAC");
    case FileClass::OggVorbis: return QStringLiteral("OGG vorbis");
    case FileClass::Aiff: return QStringLiteral("AIFF");
    case FileClass::Wav: return QStringLiteral("WAV");
    case FileClass::Mp4: return QStringLiteral("MP4");
    case FileClass::Asf: return QStringLiteral("WMA/ASF");
    case FileClass::Other: break;
    }
    return QString();
}

// The ID3v2 tag a file already has; none is made for the asking.
TagLib::ID3v2::Tag* id3v2TagOf(TagLib::File* file, FileClass fileClass)
{
    switch (fileClass) {
    case FileClass::Mpeg: return static_cast<TagLib::MPEG::File*>(file)->ID3v2Tag(false);
    case FileClass::Flac: return static_cast<TagLib::FLAC::File*>(file)->ID3v2Tag(false);
    case FileClass::Aiff: return static_cast<TagLib::RIFF::AIFF::File*>(file)->tag();
    // A WAV file's tag() unites its ID3v2 and INFO tags; the frames are in the ID3v2 one.
    case FileClass::Wav: return static_cast<TagLib::RIFF::WAV::File*>(file)->ID3v2Tag();
    default: return nullptr;
    }
}

// The tags that artist, title, album, genre, comment, year and track come from, the
// first that has one winning. TagLib's generic tag of a WAV file is its ID3v2 tag alone:
// its RIFF INFO list (INAM, IART, IPRD, IGNR, ICMT, ICRD, IPRT) follows.
std::vector<TagLib::Tag*> genericTagsOf(TagLib::FileRef& file, FileClass fileClass)
{
    std::vector<TagLib::Tag*> tags;
    if (TagLib::Tag* generic = file.tag())
        tags.push_back(generic);
    if (fileClass == FileClass::Wav)
        if (TagLib::Tag* info = static_cast<TagLib::RIFF::WAV::File*>(file.file())->InfoTag())
            tags.push_back(info);
    return tags;
}

// The first of the tags that has the text; a null string when none has it.
TagLib::String firstText(const std::vector<TagLib::Tag*>& tags, TagLib::String (TagLib::Tag::*field)() const)
{
    for (TagLib::Tag* tag : tags) {
        const TagLib::String text = (tag->*field)();
        if (!text.isEmpty())
            return text;
    }
    return TagLib::String();
}

// The first of the tags that has the number; 0 when none has it.
unsigned int firstNumber(const std::vector<TagLib::Tag*>& tags, unsigned int (TagLib::Tag::*field)() const)
{
    for (TagLib::Tag* tag : tags)
        if (const unsigned int number = (tag->*field)())
            return number;
    return 0;
}

// A Vorbis comment by the first of the field names it has.
QString xiphText(const TagLib::Ogg::XiphComment* comment, std::initializer_list<const char*> fields)
{
    if (!comment)
        return QString();
    const TagLib::Ogg::FieldListMap& map = comment->fieldListMap();
    for (const char* field : fields) {
        const auto found = map.find(field);
        if (found != map.end() && !found->second.isEmpty() && !found->second.front().isEmpty())
            return TStringToQString(found->second.front());
    }
    return QString();
}

// An iTunes free-form text atom ("----:com.apple.iTunes:<name>") by the first of the
// names it has, in any case: writers differ ("initialkey", "INITIALKEY", "KEY").
QString freeFormText(const TagLib::MP4::Tag* tag, std::initializer_list<const char*> names)
{
    if (!tag)
        return QString();
    for (const char* name : names) {
        const TagLib::String wanted = TagLib::String(name).upper();
        for (const auto& item : tag->itemMap()) {
            const TagLib::String& atom = item.first;
            if (!atom.startsWith("----:") || atom.substr(atom.rfind(":") + 1).upper() != wanted)
                continue;
            const TagLib::StringList texts = item.second.toStringList();
            if (!texts.isEmpty() && !texts.front().isEmpty())
                return TStringToQString(texts.front());
        }
    }
    return QString();
}

QString asfText(const TagLib::ASF::Tag* tag, const char* attribute)
{
    if (!tag || !tag->contains(attribute))
        return QString();
    const TagLib::ASF::AttributeList values = tag->attribute(attribute);
    if (values.isEmpty())
        return QString();
    const TagLib::ASF::Attribute& value = values.front();
    if (value.type() == TagLib::ASF::Attribute::UnicodeType)
        return TStringToQString(value.toString());
    if (value.type() == TagLib::ASF::Attribute::DWordType || value.type() == TagLib::ASF::Attribute::WordType)
        return value.toUInt() ? QString::number(value.toUInt()) : QString();
    return QString();
}

// Tempo and key as the file's own tag keeps them where that is no ID3v2 tag: Vorbis
// comments of FLAC and Ogg files, iTunes atoms of MP4 files, attributes of ASF files.
QString ownTempoOrKey(TagLib::File* file, FileClass fileClass, AbstractReader::Tags t)
{
    const bool bpm = t == AbstractReader::Bpm;
    switch (fileClass) {
    case FileClass::Flac:
    case FileClass::OggVorbis: {
        const TagLib::Ogg::XiphComment* comment = fileClass == FileClass::Flac
            ? static_cast<TagLib::FLAC::File*>(file)->xiphComment(false)
            : static_cast<TagLib::Ogg::Vorbis::File*>(file)->tag();
        return bpm ? xiphText(comment, {"BPM", "TBPM"}) : xiphText(comment, {"INITIALKEY", "KEY"});
    }
    case FileClass::Mp4: {
        const TagLib::MP4::Tag* tag = static_cast<TagLib::MP4::File*>(file)->tag();
        if (!bpm)
            return freeFormText(tag, {"initialkey", "key"});
        if (!tag || !tag->contains("tmpo"))
            return QString();
        const int tempo = tag->item("tmpo").toInt();
        return tempo > 0 ? QString::number(tempo) : QString();
    }
    case FileClass::Asf: {
        const TagLib::ASF::Tag* tag = static_cast<TagLib::ASF::File*>(file)->tag();
        return asfText(tag, bpm ? "WM/BeatsPerMinute" : "WM/InitialKey");
    }
    default: return QString();
    }
}

} // namespace TagLibReaderImpl_cpp

namespace tlr = TagLibReaderImpl_cpp;

/** The open file: its stream, TagLib's reference to it, and what sixteen tag questions share. */
struct TagLibReaderImpl::OpenFile
{
    OpenFile(const QByteArray& encodedPath, std::vector<char>& buffer)
        : stream(encodedPath, buffer)
    {
        if (!stream.isOpen())
            return;
        refusal = tlr::damage(stream, soundFrames);
        if (!refusal.isEmpty())
            return;
        file = std::make_unique<TagLib::FileRef>(&stream, true, TagLib::AudioProperties::Fast);
        if (file->isNull())
            return;
        fileClass = tlr::classOf(file->file());
        genericTags = tlr::genericTagsOf(*file, fileClass);
    }

    bool isNull() const { return !file || file->isNull(); }

    // Declared first, so gone last: the reference reads through it to its end.
    tlr::ReadOnlyFileStream stream;
    std::unique_ptr<TagLib::FileRef> file;
    tlr::FileClass fileClass = tlr::FileClass::Other;
    std::vector<TagLib::Tag*> genericTags;
    /** Why the file is not handed to TagLib at all; empty when it is. */
    QString refusal;
    /** The frames a WAV or AIFF file's sound holds; -1 when unknown. */
    int64_t soundFrames = -1;
};

TagLibReaderImpl::TagLibReaderImpl() = default;

TagLibReaderImpl::~TagLibReaderImpl() = default;

bool TagLibReaderImpl::setFile(const QString& path)
{
    if (m_open && path == m_path)
        return true;
    // The file open before goes first: its stream reads through the buffer the new one gets.
    m_open.reset();
    m_readBuffer.resize(tlr::kReadBufferSize);
    m_open = std::make_unique<OpenFile>(QFile::encodeName(path), m_readBuffer);
    if (!m_open->isNull()) {
        m_path = path;
        return true;
    }
    if (!m_open->refusal.isEmpty())
        qCWarning(lcLibrary).noquote() << "The tags of" << path << "are not read: it is" << m_open->refusal;
    else
        qCDebug(lcLibrary) << path << "failed";
    closeFile();
    return false;
}

void TagLibReaderImpl::closeFile()
{
    m_path.clear();
    m_open.reset();
}

QString TagLibReaderImpl::tag(Tags t)
{
    if (!m_open || m_open->isNull())
        return QString();
    TagLib::FileRef& ref = *m_open->file;
    TagLib::File* file = ref.file();
    const tlr::FileClass fileClass = m_open->fileClass;
    const std::vector<TagLib::Tag*>& generic = m_open->genericTags;
    if (!generic.empty()) {
        switch (t) {
        case Artist: return tlr::TStringToQString(tlr::firstText(generic, &TagLib::Tag::artist));
        case Title: return tlr::TStringToQString(tlr::firstText(generic, &TagLib::Tag::title));
        case Album: return tlr::TStringToQString(tlr::firstText(generic, &TagLib::Tag::album));
        case Genre: return tlr::TStringToQString(tlr::firstText(generic, &TagLib::Tag::genre));
        case Comment: return tlr::TStringToQString(tlr::firstText(generic, &TagLib::Tag::comment));
        default: break;
        }
    }
    if (t == Type) {
        const QString name = tlr::typeName(fileClass);
        if (!name.isEmpty())
            return name;
    } else if (TagLib::ID3v2::Tag* id3v2 = tlr::id3v2TagOf(file, fileClass)) {
        const auto frameId = tlr::names().constFind(t);
        if (frameId != tlr::names().constEnd()) {
            const TagLib::ID3v2::FrameList& frames = id3v2->frameListMap()[frameId->constData()];
            if (!frames.isEmpty())
                return tlr::TStringToQString(frames.front()->toString());
        }
    }
    if (t == Bpm || t == Key)
        return tlr::ownTempoOrKey(file, fileClass, t);
    if (t == Publisher)
        return QString();
    if (!generic.empty()) {
        if (t == Year)
            return QString::number(tlr::firstNumber(generic, &TagLib::Tag::year));
        if (t == TrackNumber)
            return QString::number(tlr::firstNumber(generic, &TagLib::Tag::track));
    }
    if (const TagLib::AudioProperties* properties = ref.audioProperties()) {
        if (t == Bitrate)
            return QString::number(properties->bitrate());
        if (t == Duration) {
            // TagLib believes a WAV's or AIFF's header (a COMM chunk's 2^32-1 frames are 27
            // hours); the length is what the sound holds.
            const bool pcm = fileClass == tlr::FileClass::Aiff || fileClass == tlr::FileClass::Wav;
            if (pcm && m_open->soundFrames >= 0 && properties->sampleRate() > 0)
                return QString::number(m_open->soundFrames / properties->sampleRate() * 1000);
            return QString::number(qint64(properties->lengthInSeconds()) * 1000);
        }
    }
    return QString();
}

QString TagLibReaderImpl::tagByName(const QString&, int)
{
    return QString();
}

QStringList TagLibReaderImpl::tagNameList()
{
    return QStringList();
}

bool TagLibReaderImpl::openPCM()
{
    return false;
}

unsigned int TagLibReaderImpl::readPCM(float*, float*, int)
{
    return 0;
}

unsigned int TagLibReaderImpl::channels()
{
    const TagLib::AudioProperties* properties = m_open && m_open->file ? m_open->file->audioProperties() : nullptr;
    return properties ? unsigned(properties->channels()) : 0;
}

unsigned int TagLibReaderImpl::duration()
{
    return 0;
}

unsigned int TagLibReaderImpl::length() const
{
    return 0;
}

unsigned int TagLibReaderImpl::samples()
{
    return 0;
}

unsigned int TagLibReaderImpl::bitPerSample()
{
    const TagLib::AudioProperties* properties = m_open && m_open->file ? m_open->file->audioProperties() : nullptr;
    return properties ? unsigned(properties->bitrate()) : 0;
}

unsigned int TagLibReaderImpl::sampleRate()
{
    const TagLib::AudioProperties* properties = m_open && m_open->file ? m_open->file->audioProperties() : nullptr;
    return properties ? unsigned(properties->sampleRate()) : 0;
}
