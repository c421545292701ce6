#pragma once
// One small tagged file of each format whose tags the program reads, each tagged in the
// format's own tag: ID3v2 frames of an MP3, Vorbis comments of Ogg and FLAC files, iTunes
// atoms of an M4A, a WAV's RIFF INFO list or its "id3 " chunk, an AIFF's ID3 chunk. The
// compressed files start from the committed fixtures (tests/fixtures/audio, made by its
// script); the WAVs are written here. Tests that use it link TagLib.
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

/** Every format, in a fixed order. */
inline std::vector<Format> formats()
{
    return {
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
}

} // namespace taggedfiles
