// The TagLib back end reads files through a stream of its own: tags far larger than its
// read buffer, tags at the file's end and texts that straddle the buffer's edge read as
// TagLib's own file access reads them.
#include "library/tags/TagLibReaderImpl.h"
#include "tests/library/support/TagFixtures.h"

#include <apetag.h>
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tag.h>
#include <wavfile.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace TagLibStreamTest_cpp {

using Tags = AbstractReader::Tags;

TagLib::String text(const char* first, int length)
{
    TagLib::String result(first);
    while (int(result.size()) < length)
        result += TagLib::String(" filler");
    return result;
}

/** An ID3v2 tag with a 100 kB picture before its texts, and ID3v1 and APE tags at the end. */
void tagMpegLarge(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::MPEG::File file(name.constData());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setPicture(TagLib::ByteVector(100000, 'p'));
    tag->addFrame(picture);
    tag->setTitle("Large Title");
    tag->setArtist("Large Artist");
    tag->setAlbum(text("Album", 20000));
    tag->setComment(text("Comment", 17000));
    tag->setYear(2001);
    tag->setTrack(9);
    file.ID3v1Tag(true)->setTitle("Tail Title");
    file.APETag(true)->setTitle("Ape Title");
    ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone));
}

/** Only the tags at the end of the file: what the reader finds seeking there. */
void tagMpegTailOnly(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::MPEG::File file(name.constData());
    TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
    tag->setTitle("Only Tail");
    tag->setArtist("Tail Artist");
    tag->setYear(1999);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
}

/** A FLAC file whose Vorbis comment outgrows the read buffer several times. */
void tagFlacLarge(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::FLAC::File file(name.constData());
    TagLib::Tag* tag = file.tag();
    tag->setTitle(text("Flac Title", 40000));
    tag->setArtist("Flac Artist");
    tag->setGenre("Techno");
    ASSERT_TRUE(file.save());
}

/** A WAV file with an ID3v2 chunk and an INFO list after its samples. */
void tagWavLarge(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::RIFF::WAV::File file(name.constData());
    file.ID3v2Tag()->setTitle(text("Wav Title", 18000));
    file.InfoTag()->setArtist("Info Artist");
    ASSERT_TRUE(file.save());
}

TEST(TagLibStream, LargeAndTrailingTagsReadAsTagLibReadsThem)
{
    const auto folder = tagtest::makeScratchFolder();
    struct Case
    {
        const char* label;
        const char* fixture;
        const char* name;
        std::function<void(const QString&)> tagger;
        const char* artist;
    };
    const std::vector<Case> cases = {
        {"an ID3v2 tag with a large picture, ID3v1 and APE at the end", "stereo.mp3", "large.mp3", tagMpegLarge,
         "Large Artist"},
        {"an ID3v1 tag alone, at the end", "stereo.mp3", "tail.mp3", tagMpegTailOnly, "Tail Artist"},
        {"a large Vorbis comment", "stereo.flac", "large.flac", tagFlacLarge, "Flac Artist"},
        // The INFO list fills what the ID3v2 chunk lacks.
        {"a large ID3v2 chunk and an INFO list", "stereo16.wav", "large.wav", tagWavLarge, "Info Artist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = tagtest::copyFixture(c.fixture, *folder, QString::fromLatin1(c.name));
        c.tagger(path);
        const QByteArray name = QFile::encodeName(path);
        TagLib::FileRef reference(name.constData(), true, TagLib::AudioProperties::Fast);
        ASSERT_FALSE(reference.isNull());
        ASSERT_TRUE(reference.tag() && reference.audioProperties());
        const auto qt = [](const TagLib::String& s) { return QString::fromStdWString(s.toWString()); };

        TagLibReaderImpl reader;
        ASSERT_TRUE(reader.setFile(path));
        EXPECT_EQ(reader.tag(Tags::Title), qt(reference.tag()->title()));
        EXPECT_EQ(reader.tag(Tags::Album), qt(reference.tag()->album()));
        EXPECT_EQ(reader.tag(Tags::Comment), qt(reference.tag()->comment()));
        EXPECT_EQ(reader.tag(Tags::Genre), qt(reference.tag()->genre()));
        EXPECT_EQ(reader.tag(Tags::Artist), QString::fromLatin1(c.artist));
        EXPECT_EQ(reader.tag(Tags::Bitrate), QString::number(reference.audioProperties()->bitrate()));
        EXPECT_EQ(reader.tag(Tags::Duration),
                  QString::number(qint64(reference.audioProperties()->lengthInSeconds()) * 1000));
        EXPECT_FALSE(reader.tag(Tags::Title).isEmpty());
        reader.closeFile();
    }
}

TEST(TagLibStream, WhatIsNoRegularFileIsRefusedAtOnce)
{
    const auto folder = tagtest::makeScratchFolder();
    TagLibReaderImpl reader;
    EXPECT_FALSE(reader.setFile(folder->path()));
    EXPECT_FALSE(reader.setFile(folder->path() + QStringLiteral("/missing.mp3")));
    EXPECT_TRUE(reader.tag(Tags::Title).isEmpty());
}

} // namespace TagLibStreamTest_cpp
