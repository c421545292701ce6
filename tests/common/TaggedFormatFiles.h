#pragma once
// One small tagged file of each format whose tags the program reads, each tagged in the
// format's own tag: ID3v2 frames of an MP3, Vorbis comments of Ogg and FLAC files, iTunes
// atoms of an M4A, a WAV's RIFF INFO list or its "id3 " chunk, an AIFF's ID3 chunk; and
// WAV and AIFF files whose chunks are odd but whole, as other writers and cut copies leave
// them. The compressed files start from the committed fixtures (tests/fixtures/audio, made
// by its script); the WAVs and AIFFs are written here. Tests that use it link TagLib.
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QString>

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace taggedfiles {

/** The texts every file carries. */
struct Texts
{
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    const char* bpm;
    const char* key;
};

inline const Texts& texts()
{
    static const Texts t {"Harbour Lights", "Aster Quay", "Tidal Hours", "Deep House", "124", "Am"};
    return t;
}

/** One kind of file: how it is made at a path and which of the texts it can carry. */
struct Format
{
    const char* label;
    /** The file name to make it under (the extension tells the format). */
    const char* fileName;
    std::function<bool(const QString& path)> make;
    /** False where the format's tag has no field for tempo and key (RIFF INFO). */
    bool carriesTempoAndKey;
    /** The frames its sound holds where a test checks what plays (0: not checked). */
    int frames = 0;
};

inline QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

/** Copies the committed fixture to path, writable by the owner. */
inline bool copyFixture(const char* fixture, const QString& path)
{
    const QString source =
        QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + QStringLiteral("/tests/fixtures/audio/") + fixture;
    QFile::remove(path);
    return QFile::copy(source, path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

/** Half a second of a 16-bit stereo 440 Hz tone, as a plain PCM WAV. */
inline bool writeToneWav(const QString& path)
{
    constexpr int rate = 44100;
    constexpr int frames = rate / 2;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataSize = frames * 4;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(rate) << quint32(rate * 4) << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << dataSize;
    for (int i = 0; i < frames; ++i) {
        const qint16 sample = qint16(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        out << sample << sample;
    }
    return out.status() == QDataStream::Ok;
}

/** Title, artist, album and genre through TagLib's generic setters of the tag. */
inline void setTexts(TagLib::Tag* tag)
{
    tag->setTitle(texts().title);
    tag->setArtist(texts().artist);
    tag->setAlbum(texts().album);
    tag->setGenre(texts().genre);
}

inline void addTextFrame(TagLib::ID3v2::Tag* tag, const char* id, const char* text)
{
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    tag->addFrame(frame);
}

inline void tagId3v2(TagLib::ID3v2::Tag* tag)
{
    setTexts(tag);
    addTextFrame(tag, "TBPM", texts().bpm);
    addTextFrame(tag, "TKEY", texts().key);
}

inline void tagXiph(TagLib::Ogg::XiphComment* comment, const char* bpmField, const char* keyField)
{
    setTexts(comment);
    comment->addField(bpmField, texts().bpm);
    comment->addField(keyField, texts().key);
}

/** Bytes of a WAV or AIFF file, built chunk by chunk. */
class ChunkBytes
{
public:
    explicit ChunkBytes(bool bigEndian)
        : m_bigEndian(bigEndian)
    {
    }

    /** A 32-bit number in the file's byte order. */
    QByteArray number(quint32 value) const
    {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[m_bigEndian ? 3 - i : i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    }
    /** A chunk: id, size (the body's unless stated), body and the pad byte of an odd body. */
    QByteArray chunk(const char* id, const QByteArray& body, qint64 stated = -1) const
    {
        return QByteArray(id, 4) + number(quint32(stated >= 0 ? stated : body.size())) + body
            + (body.size() % 2 == 1 ? QByteArray(1, '\0') : QByteArray());
    }
    /** The file: "RIFF" or "FORM", its size (the true one unless stated), its form and chunks. */
    QByteArray file(const char* kind, const char* form, const QByteArray& chunks, qint64 stated = -1) const
    {
        return QByteArray(kind, 4) + number(quint32(stated >= 0 ? stated : 4 + chunks.size())) + QByteArray(form, 4)
            + chunks;
    }

private:
    bool m_bigEndian;
};

/** Frames of a quiet 16-bit stereo 440 Hz tone, in either byte order. */
inline QByteArray toneFrames(int frames, bool bigEndian)
{
    QByteArray bytes;
    for (int i = 0; i < frames; ++i) {
        const qint16 sample = qint16(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0)));
        for (int c = 0; c < 2; ++c) {
            const char low = char(sample & 0xFF);
            const char high = char((sample >> 8) & 0xFF);
            bytes.append(bigEndian ? high : low);
            bytes.append(bigEndian ? low : high);
        }
    }
    return bytes;
}

/** The texts as an ID3v2.4 tag, with tempo and key. */
inline QByteArray id3v2Bytes()
{
    TagLib::ID3v2::Tag tag;
    tagId3v2(&tag);
    const TagLib::ByteVector rendered = tag.render();
    return QByteArray(rendered.data(), int(rendered.size()));
}

/** The texts as a WAV's INFO list body: every entry of an odd size, each with its pad byte. */
inline QByteArray infoListBody()
{
    const ChunkBytes riff(false);
    QByteArray body("INFO");
    for (const auto& entry : {std::make_pair("INAM", texts().title), std::make_pair("IART", texts().artist),
                              std::make_pair("IPRD", texts().album), std::make_pair("IGNR", texts().genre)}) {
        QByteArray text(entry.second);
        text.append('\0');
        if (text.size() % 2 == 0)
            text.append('\0'); // a second zero: every entry odd, so each needs its pad byte
        body += riff.chunk(entry.first, text);
    }
    return body;
}

/** Writes bytes to path, replacing it. */
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

/**
    WAV and AIFF files whose chunks are whole but odd, as writers other than ours and cut
    copies leave them: odd sizes with their pad bytes, tags before or after the sound, a
    streaming writer's sizes of 0 or 0xFFFFFFFF, a copy interrupted inside a chunk after
    the whole sound, an Apple Loop's category chunk. Each plays its whole sound.
*/
inline std::vector<Format> oddChunkFormats()
{
    constexpr int kFrames = 11025;
    const ChunkBytes riff(false);
    const ChunkBytes aiff(true);
    // 16-bit stereo at 44.1 kHz.
    QByteArray format;
    for (quint32 field : {0x00020001u, 44100u, 44100u * 4, 0x00100004u})
        format += riff.number(field);
    const QByteArray fmt = riff.chunk("fmt ", format);
    const QByteArray sound = toneFrames(kFrames, false);
    const QByteArray info = riff.chunk("LIST", infoListBody());
    QByteArray id3 = id3v2Bytes();
    if (id3.size() % 2 == 0)
        id3.append('\0'); // an odd chunk, and its pad byte
    // COMM: 2 channels, the frames, 16 bits, 44100 Hz as an 80-bit float.
    const QByteArray rate = QByteArray::fromHex("400EAC44000000000000");
    const QByteArray comm =
        aiff.chunk("COMM", QByteArray::fromHex("0002") + aiff.number(kFrames) + QByteArray::fromHex("0010") + rate);
    const QByteArray ssnd = aiff.chunk("SSND", aiff.number(0) + aiff.number(0) + toneFrames(kFrames, true));
    auto writer = [](QByteArray bytes) { return [bytes](const QString& path) { return writeBytes(path, bytes); }; };
    // What a copy interrupted 100 bytes into the last chunk, of 4000 bytes, leaves.
    auto cutInLastChunk = [](const QByteArray& whole) { return whole.left(whole.size() - 3900); };
    // An Apple Loop's categories: a 4-byte head, a field, a genre's longer field, an empty field.
    QByteArray categories(4, '\0');
    for (const auto& field :
         {std::make_pair("Beats", 50), std::make_pair("Electronic/Dance", 118), std::make_pair("", 50)})
        categories += QByteArray(field.first).leftJustified(field.second, '\0', true);
    return {
        {"WAV with an INFO list of odd-sized entries after its sound", "odd-info-after-sound.wav",
         writer(riff.file("RIFF", "WAVE", fmt + riff.chunk("data", sound) + info)), false, kFrames},
        {"WAV with an odd-sized id3 chunk before its sound", "odd-id3-before-sound.wav",
         writer(riff.file("RIFF", "WAVE", fmt + riff.chunk("id3 ", id3) + riff.chunk("data", sound))), true, kFrames},
        {"WAV of a streaming writer: sizes of 0xFFFFFFFF", "streamed-ffffffff.wav",
         writer(riff.file("RIFF", "WAVE", fmt + info + riff.chunk("data", sound, 0xFFFFFFFF), 0xFFFFFFFF)), false,
         kFrames},
        {"WAV of a streaming writer: sizes of 0", "streamed-0.wav",
         writer(riff.file("RIFF", "WAVE", fmt + riff.chunk("id3 ", id3) + riff.chunk("data", sound, 0), 0)), true,
         kFrames},
        {"WAV whose recorder stopped before writing its data size", "data-size-0.wav",
         writer(riff.file("RIFF", "WAVE", fmt + info + riff.chunk("data", sound, 0))), false, kFrames},
        {"WAV copied up to the middle of a chunk after its sound", "cut-after-sound.wav",
         writer(cutInLastChunk(riff.file(
             "RIFF", "WAVE", fmt + info + riff.chunk("data", sound) + riff.chunk("id3 ", QByteArray(4000, '\0'))))),
         false, kFrames},
        {"AIFF with an odd-sized annotation and its ID3 chunk after its sound", "odd-annotation.aif",
         writer(aiff.file("FORM", "AIFF", comm + aiff.chunk("ANNO", "Odd") + ssnd + aiff.chunk("ID3 ", id3))), true,
         kFrames},
        {"AIFF with an Apple Loop's category chunk", "apple-loop.aiff",
         writer(aiff.file("FORM", "AIFF", comm + ssnd + aiff.chunk("cate", categories) + aiff.chunk("ID3 ", id3))),
         true, kFrames},
        {"AIFF copied up to the middle of a chunk after its sound", "cut-after-sound.aif",
         writer(cutInLastChunk(aiff.file(
             "FORM", "AIFF", comm + aiff.chunk("ID3 ", id3) + ssnd + aiff.chunk("APPL", QByteArray(4000, '\0'))))),
         true, kFrames},
    };
}

/** Every format, in a fixed order. */
inline std::vector<Format> formats()
{
    std::vector<Format> all = {
        {"MP3 with ID3v2.4 frames", "tagged.mp3",
         [](const QString& path) {
             if (!copyFixture("stereo.mp3", path))
                 return false;
             TagLib::MPEG::File file(encoded(path).constData());
             tagId3v2(file.ID3v2Tag(true));
             return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
         },
         true},
        {"Ogg Vorbis with BPM and INITIALKEY comments", "tagged.ogg",
         [](const QString& path) {
             if (!copyFixture("stereo.ogg", path))
                 return false;
             TagLib::Ogg::Vorbis::File file(encoded(path).constData());
             tagXiph(file.tag(), "BPM", "INITIALKEY");
             return file.save();
         },
         true},
        {"Ogg Vorbis with TBPM and KEY comments", "tagged-other-names.ogg",
         [](const QString& path) {
             if (!copyFixture("stereo.ogg", path))
                 return false;
             TagLib::Ogg::Vorbis::File file(encoded(path).constData());
             tagXiph(file.tag(), "TBPM", "KEY");
             return file.save();
         },
         true},
        {"FLAC with Vorbis comments", "tagged.flac",
         [](const QString& path) {
             if (!copyFixture("stereo.flac", path))
                 return false;
             TagLib::FLAC::File file(encoded(path).constData());
             tagXiph(file.xiphComment(true), "BPM", "INITIALKEY");
             return file.save();
         },
         true},
        {"M4A with iTunes atoms", "tagged.m4a",
         [](const QString& path) {
             if (!copyFixture("stereo.m4a", path))
                 return false;
             TagLib::MP4::File file(encoded(path).constData());
             TagLib::MP4::Tag* tag = file.tag();
             if (!tag)
                 return false;
             setTexts(tag);
             tag->setItem("tmpo", TagLib::MP4::Item(124));
             tag->setItem("----:com.apple.iTunes:initialkey", TagLib::MP4::Item(TagLib::StringList(texts().key)));
             return file.save();
         },
         true},
        {"WAV with a LIST INFO chunk", "tagged-info.wav",
         [](const QString& path) {
             if (!writeToneWav(path))
                 return false;
             TagLib::RIFF::WAV::File file(encoded(path).constData());
             setTexts(file.InfoTag()); // INAM, IART, IPRD, IGNR
             return file.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers);
         },
         false},
        {"WAV with an id3 chunk", "tagged-id3.wav",
         [](const QString& path) {
             if (!writeToneWav(path))
                 return false;
             TagLib::RIFF::WAV::File file(encoded(path).constData());
             tagId3v2(file.ID3v2Tag());
             return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers);
         },
         true},
        {"AIFF with an ID3 chunk", "tagged.aiff",
         [](const QString& path) {
             if (!copyFixture("stereo16.aiff", path))
                 return false;
             TagLib::RIFF::AIFF::File file(encoded(path).constData());
             tagId3v2(file.tag());
             return file.save();
         },
         true},
    };
    for (Format& odd : oddChunkFormats())
        all.push_back(std::move(odd));
    return all;
}

} // namespace taggedfiles
