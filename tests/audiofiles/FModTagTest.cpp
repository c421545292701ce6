// Tags of files decoded through the FMOD layer, read by name: ID3v1, ID3v2 (with the
// binary comment frame) and Vorbis comments.
#include "FModAudioFormat.h"
#include "FModAudioFormatReader.h"
#include "FModImp.h"
#include "PellorSingleton.h"
#include "support/DecodingReference.h"

#include <commentsframe.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <gtest/gtest.h>

#include <memory>

using namespace decoding_test;

namespace {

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
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"TITLE", "One"}, {"ARTIST", "Artist One"}, {"ALBUM", ""}, {"TIT2", "Titre deux"},
        {"COMM", "A plain comment"}, {"NONE", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader->getTagValue(c.name), juce::String(c.text)) << c.name;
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

} // namespace
