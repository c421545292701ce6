// Tags of files decoded through the FMOD layer, read by name: ID3v1, ID3v2 (with the
// binary comment frame) and Vorbis comments.
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "tests/common/LogCapture.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/DecodingReference.h"

#include <asffile.h>
#include <asftag.h>
#include <commentsframe.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace decoding_test;

namespace {

struct TagCase
{
    const char* name;
    const char* text;  ///< what getTagValue gives for the name ("" when nothing)
};

void expectTags(FModAudioFormatReader& reader, std::initializer_list<TagCase> cases)
{
    for (const TagCase& c : cases)
        EXPECT_EQ(reader.getTagValue(c.name), juce::String::fromUTF8(c.text)) << c.name;
}

class TagTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Pellor::Singleton<FModImp>::create(); }
    static void TearDownTestSuite() { Pellor::Singleton<FModImp>::destroy(); }

    void SetUp() override { ASSERT_TRUE(m_dir.getFile().createDirectory()); }
    void TearDown() override { m_dir.getFile().deleteRecursively(); }

    juce::File copyOf(const char* name)
    {
        const juce::File copy = m_dir.getFile().getChildFile(name);
        EXPECT_TRUE(fixture(name).copyFileTo(copy));
        return copy;
    }

    // The fixture's audio behind the given ID3v2 tag bytes (any tag of its own dropped).
    juce::File mp3WithTag(const char* name, const std::string& tag)
    {
        juce::MemoryBlock audio;
        EXPECT_TRUE(fixture("stereo.mp3").loadFileAsData(audio));
        const auto* bytes = static_cast<const uint8_t*>(audio.getData());
        size_t skip = 0;
        if (audio.getSize() > 10 && std::memcmp(bytes, "ID3", 3) == 0)
            skip = 10 + ((size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | bytes[9]);
        juce::MemoryBlock content(tag.data(), tag.size());
        content.append(bytes + skip, audio.getSize() - skip);
        const juce::File file = m_dir.getFile().getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(content.getData(), content.getSize()));
        return file;
    }

    std::unique_ptr<FModAudioFormatReader> open(const juce::File& file)
    {
        FModAudioFormat format;
        return std::unique_ptr<FModAudioFormatReader>(format.createReaderFor(file));
    }

private:
    juce::TemporaryFile m_dir;
};

TEST_F(TagTest, Id3TagsOfAnMp3ByName)
{
    const juce::File file = copyOf("stereo.mp3");
    {
        TagLib::MPEG::File mp3(file.getFullPathName().toRawUTF8());
        TagLib::ID3v2::Tag* v2 = mp3.ID3v2Tag(true);
        auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
        title->setText(TagLib::String("Titre deux", TagLib::String::UTF8));
        v2->addFrame(title);
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::Latin1);
        comment->setLanguage("eng");
        comment->setText("A plain comment");
        v2->addFrame(comment);
        TagLib::ID3v1::Tag* v1 = mp3.ID3v1Tag(true);
        v1->setTitle("One");
        v1->setArtist("Artist One");
        ASSERT_TRUE(mp3.save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                             TagLib::File::DoNotDuplicate));
    }
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    expectTags(*reader, {{"TITLE", "One"}, {"ARTIST", "Artist One"}, {"ALBUM", ""}, {"TIT2", "Titre deux"},
                         {"COMM", "A plain comment"}, {"NONE", ""}});
}

TEST_F(TagTest, WideCommentFrameReadsTheTextAfterTheDescription)
{
    const juce::File file = copyOf("stereo.mp3");
    const juce::String text = juce::String::fromUTF8("Commentaire \xc3\xa9t\xc3\xa9");
    {
        TagLib::MPEG::File mp3(file.getFullPathName().toRawUTF8());
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF16);
        comment->setLanguage("fra");
        comment->setDescription("desc");
        comment->setText(TagLib::String(text.toRawUTF8(), TagLib::String::UTF8));
        mp3.ID3v2Tag(true)->addFrame(comment);
        ASSERT_TRUE(mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                             TagLib::File::DoNotDuplicate));
    }
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getTagValue("COMM"), text);
}

// An ID3v2.2 tag (three-character frame ids) of Latin-1 frames.
std::string id3v22Tag(const std::vector<std::pair<std::string, std::string>>& frames)
{
    std::string body;
    for (const auto& frame : frames) {
        const size_t size = frame.second.size();
        body += frame.first;
        body += char(size >> 16);
        body += char(size >> 8);
        body += char(size);
        body += frame.second;
    }
    const size_t size = body.size();
    std::string tag("ID3\x02\x00\x00", 6);
    tag += char((size >> 21) & 0x7F);
    tag += char((size >> 14) & 0x7F);
    tag += char((size >> 7) & 0x7F);
    tag += char(size & 0x7F);
    return tag + body;
}

TEST_F(TagTest, Id3v2FramesKeepTheIdsTheFileGivesThem)
{
    // Older tag versions are not renamed to the current frame ids.
    const juce::File v22 = mp3WithTag("v22.mp3", id3v22Tag({{"TT2", std::string("\0Old title", 10)},
                                                              {"TP1", std::string("\0Old artist", 11)},
                                                              {"TYE", std::string("\0" "1999", 5)},
                                                              {"COM", std::string("\0eng\0Old comment", 16)}}));
    const juce::File v23 = copyOf("stereo.mp3");
    {
        TagLib::MPEG::File mp3(v23.getFullPathName().toRawUTF8());
        TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag(true);
        tag->setTitle("New title");
        tag->setYear(2011);
        ASSERT_TRUE(mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                             TagLib::File::DoNotDuplicate));
    }
    auto oldReader = open(v22);
    auto newReader = open(v23);
    ASSERT_NE(oldReader, nullptr);
    ASSERT_NE(newReader, nullptr);
    expectTags(*oldReader, {{"TT2", "Old title"}, {"TP1", "Old artist"}, {"TYE", "1999"}, {"TIT2", ""},
                            {"TPE1", ""}, {"TDRC", ""}, {"COM", ""}, {"COMM", ""}}); // only "COMM" is a comment
    expectTags(*newReader, {{"TIT2", "New title"}, {"TYER", "2011"}, {"TDRC", ""}});
}

TEST_F(TagTest, RiffInfoOfAWavGoesByItsChunkIds)
{
    // The upper-case names of ID3v1 and Vorbis comments do not reach RIFF INFO entries.
    const juce::File file = copyOf("stereo16.wav");
    {
        TagLib::RIFF::WAV::File wav(file.getFullPathName().toRawUTF8());
        wav.InfoTag()->setTitle("Wav title");
        wav.InfoTag()->setArtist("Wav artist");
        ASSERT_TRUE(wav.save());
    }
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    expectTags(*reader, {{"INAM", "Wav title"}, {"IART", "Wav artist"}, {"TITLE", ""}, {"title", ""},
                         {"ARTIST", ""}, {"artist", ""}});
    EXPECT_EQ(reader->lengthInSamples, (juce::int64)referenceDecode(fixture("stereo16.wav")).frames());
}

TEST_F(TagTest, WindowsMediaContentDescriptionAndAttributes)
{
    const juce::File file = copyOf("stereo.wma");
    {
        TagLib::ASF::File wma(file.getFullPathName().toRawUTF8());
        TagLib::ASF::Tag* tag = wma.tag();
        tag->setTitle("Wma title");
        tag->setArtist("Wma author");
        tag->setComment("Wma description");
        tag->setAlbum("Wma album");
        tag->setAttribute("WM/TrackNumber", TagLib::ASF::Attribute(7u));
        ASSERT_TRUE(wma.save());
    }
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    expectTags(*reader, {{"TITLE", "Wma title"}, {"AUTHOR", "Wma author"}, {"DESCRIPTION", "Wma description"},
                         {"WM/AlbumTitle", "Wma album"}, {"WM/TrackNumber", "7"}, {"ARTIST", ""}, {"ALBUM", ""},
                         {"title", ""}});
}

TEST_F(TagTest, VorbisCommentsOfOggAndFlac)
{
    const juce::File ogg = copyOf("stereo.ogg");
    {
        TagLib::Ogg::Vorbis::File file(ogg.getFullPathName().toRawUTF8());
        file.tag()->addField("TITLE", "Ogg Title");
        file.tag()->addField("GENRE", "Techno");
        ASSERT_TRUE(file.save());
    }
    const juce::File flac = copyOf("stereo.flac");
    {
        TagLib::FLAC::File file(flac.getFullPathName().toRawUTF8());
        file.xiphComment(true)->addField("ARTIST", "Flac Artist");
        ASSERT_TRUE(file.save());
    }
    auto oggReader = open(ogg);
    auto flacReader = open(flac);
    ASSERT_NE(oggReader, nullptr);
    ASSERT_NE(flacReader, nullptr);
    EXPECT_EQ(oggReader->getTagValue("TITLE"), "Ogg Title");
    EXPECT_EQ(oggReader->getTagValue("GENRE"), "Techno");
    EXPECT_EQ(oggReader->getTagValue("ARTIST"), "");
    EXPECT_EQ(flacReader->getTagValue("ARTIST"), "Flac Artist");
    // Tagging must not disturb the audio.
    EXPECT_EQ(oggReader->lengthInSamples, (juce::int64)referenceDecode(fixture("stereo.ogg")).frames());
}

TEST(FModWithoutSystem, ReadersReportNothingAndNoReaderIsMade)
{
    // Without a set-up system (none made, or setting it up failed) nothing opens.
    Pellor::Singleton<FModImp>::destroy();
    LogCapture log;
    FModAudioFormatReader reader(fixture("stereo.mp3"), nullptr);
    EXPECT_EQ(reader.sampleRate, 0.0);
    EXPECT_EQ(reader.lengthInSamples, 0);
    EXPECT_EQ(log.count("No FMOD system"), 1);
    FModAudioFormat format;
    EXPECT_EQ(std::unique_ptr<FModAudioFormatReader>(format.createReaderFor(fixture("stereo.mp3"))), nullptr);
}

} // namespace
