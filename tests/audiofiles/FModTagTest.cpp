// Tags of files decoded through the FMOD layer, read by name: ID3v1, ID3v2 (with the
// binary comment frame) and Vorbis comments.
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "platform/fmod/FmodSound.h"
#include "platform/fmod/FmodSystem.h"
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

namespace FModTagTest_cpp {

using namespace decoding_test;

// Puts known tags into scratch copies of audio files, with TagLib or byte by byte, and checks what
// FModAudioFormatReader::getTagValue gives for each name. TagTest makes a folder per test; its
// helpers place a file there and open it, and expectTags compares a reader with a table of names
// and texts. Readers depend on the FModImp singleton, which the suite creates once before its
// first test and destroys after its last. The final test stands outside that fixture because it
// needs the singleton gone.
struct TagCase
{
    const char* name;
    const char* text; ///< what getTagValue gives for the name ("" when nothing)
};

// Each mismatch is a non-fatal failure that prints its tag name, so one run shows all wrong
// entries of a table.
void expectTags(FModAudioFormatReader& reader, std::initializer_list<TagCase> cases)
{
    for (const TagCase& c : cases)
        EXPECT_EQ(reader.getTagValue(c.name), juce::String::fromUTF8(c.text)) << c.name;
}

class TagTest : public ::testing::Test
{
protected:
    // One FMOD system serves the whole suite. It must exist before open is called, since without
    // it the format makes no reader.
    static void SetUpTestSuite() { Pellor::Singleton<FModImp>::create(); }
    static void TearDownTestSuite() { Pellor::Singleton<FModImp>::destroy(); }

    // TemporaryFile merely picks an unused name, so the folder has to be made here before a helper
    // can put a file into it.
    void SetUp() override { ASSERT_TRUE(m_dir.getFile().createDirectory()); }
    // The destructor of TemporaryFile deletes a single file or an empty folder, so the contents
    // are removed here.
    void TearDown() override { m_dir.getFile().deleteRecursively(); }

    // Tests change the copy and leave the shared file as it is. The check is EXPECT because
    // gtest's ASSERT macros need a function that returns void.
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
        // Bytes 6 to 9 of an ID3v2 header hold the tag size with seven bits in each byte, and that
        // size leaves out the ten header bytes. For example 00 00 02 01 means 2 * 128 + 1 = 257,
        // so 267 bytes are skipped. The size test before it keeps these reads inside the data.
        if (audio.getSize() > 10 && std::memcmp(bytes, "ID3", 3) == 0)
            skip = 10 + ((size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | bytes[9]);
        // The new tag goes first, because an ID3v2 header is looked for at the very start of the
        // file. The length is passed along since the tag contains zero bytes.
        juce::MemoryBlock content(tag.data(), tag.size());
        content.append(bytes + skip, audio.getSize() - skip);
        const juce::File file = m_dir.getFile().getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(content.getData(), content.getSize()));
        return file;
    }

    // The caller owns the reader and must check it for null before use. The reader outlives the
    // format object, which ends with this call.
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
        // The inner block ends TagLib's hold on the file before the reader opens the same path;
        // the tests below do likewise.
        TagLib::MPEG::File mp3(file.getFullPathName().toRawUTF8());
        TagLib::ID3v2::Tag* v2 = mp3.ID3v2Tag(true);
        auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
        title->setText(TagLib::String("Titre deux", TagLib::String::UTF8));
        // The tag takes ownership of an added frame, so the frames made with new are not deleted
        // here.
        v2->addFrame(title);
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::Latin1);
        comment->setLanguage("eng");
        comment->setText("A plain comment");
        v2->addFrame(comment);
        // The two tags get different titles, so the result shows which one a name reached: TITLE
        // finds the ID3v1 text and TIT2 the ID3v2 frame.
        TagLib::ID3v1::Tag* v1 = mp3.ID3v1Tag(true);
        v1->setTitle("One");
        v1->setArtist("Artist One");
        // DoNotDuplicate stops TagLib from filling the empty fields of one tag from the other,
        // which would blur that distinction.
        ASSERT_TRUE(mp3.save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                             TagLib::File::DoNotDuplicate));
    }
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    expectTags(*reader,
               {{"TITLE", "One"},
                {"ARTIST", "Artist One"},
                {"ALBUM", ""},
                {"TIT2", "Titre deux"},
                {"COMM", "A plain comment"},
                {"NONE", ""}});
}

// A COMM body is an encoding byte, three language bytes, a description with its terminator, then
// the text. In UTF-16 each letter of "desc" has a zero byte of its own, so the description ends at
// a two-byte zero; stopping at the first single zero would end inside the letter d.
TEST_F(TagTest, WideCommentFrameReadsTheTextAfterTheDescription)
{
    const juce::File file = copyOf("stereo.mp3");
    const juce::String text = juce::String::fromUTF8("Commentaire \xc3\xa9t\xc3\xa9");
    {
        TagLib::MPEG::File mp3(file.getFullPathName().toRawUTF8());
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF16);
        comment->setLanguage("fra");
        comment->setDescription("desc");
        // The encoding argument matters: by default TagLib takes a char string as Latin-1 and
        // would turn each two-byte letter into two characters.
        comment->setText(TagLib::String(text.toRawUTF8(), TagLib::String::UTF8));
        mp3.ID3v2Tag(true)->addFrame(comment);
        ASSERT_TRUE(mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                             TagLib::File::DoNotDuplicate));
    }
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getTagValue("COMM"), text);
}

// An ID3v2 tag of the given frames (id and body bytes) put together by hand: version 2
// has three-character ids and three size bytes; versions 3 and 4 have four of each (plain
// and synch-safe) and two flag bytes.
std::string id3v2Tag(int version, const std::vector<std::pair<std::string, std::string>>& frames)
{
    std::string body;
    for (const auto& frame : frames) {
        const size_t size = frame.second.size();
        body += frame.first;
        if (version == 2) {
            // The casts keep the low eight bits of each shift, so a body of 10 bytes gives 00 00
            // 0A.
            body += char(size >> 16);
            body += char(size >> 8);
            body += char(size);
        } else {
            // A size of 300 becomes 00 00 01 2C with eight bits per byte, and 00 00 02 2C with
            // seven, because 300 is 2 * 128 + 44.
            const int bits = version == 4 ? 7 : 8;
            for (int shift = 3 * bits; shift >= 0; shift -= bits)
                body += char((size >> shift) & ((1u << bits) - 1));
            body += std::string(2, '\0');
        }
        body += frame.second;
    }
    // The size in the tag header counts the frames without the header itself and is synch-safe in
    // all three versions. The version 2 tag in the next test has frames of 16, 17, 11 and 22
    // bytes, together 66, written as 00 00 00 42.
    const size_t size = body.size();
    std::string tag("ID3", 3);
    tag += char(version);
    // One byte for the revision and one for the flags, both zero.
    tag += std::string(2, '\0');
    tag += char((size >> 21) & 0x7F);
    tag += char((size >> 14) & 0x7F);
    tag += char((size >> 7) & 0x7F);
    tag += char(size & 0x7F);
    return tag + body;
}

// The frame bodies start with encoding byte 0 for Latin-1, so their lengths are given by hand; a
// plain C string would end at once. "\0Old title" is 1 + 9 = 10 bytes. The year is split into two
// literals because "\01999" would read \01 as one octal escape.
TEST_F(TagTest, Id3v2FramesKeepTheIdsTheFileGivesThem)
{
    // Older tag versions are not renamed to the current frame ids.
    const juce::File v22 = mp3WithTag("v22.mp3",
                                      id3v2Tag(2,
                                               {{"TT2", std::string("\0Old title", 10)},
                                                {"TP1", std::string("\0Old artist", 11)},
                                                {"TYE",
                                                 std::string("\0"
                                                             "1999",
                                                             5)},
                                                {"COM", std::string("\0eng\0Old comment", 16)}}));
    const juce::File v23 = copyOf("stereo.mp3");
    {
        TagLib::MPEG::File mp3(v23.getFullPathName().toRawUTF8());
        TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag(true);
        tag->setTitle("New title");
        // TagLib holds the year as TDRC and writes it as TYER when saving version 2.3, which is
        // why the file is expected to have TYER and no TDRC.
        tag->setYear(2011);
        ASSERT_TRUE(mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                             TagLib::File::DoNotDuplicate));
    }
    auto oldReader = open(v22);
    auto newReader = open(v23);
    ASSERT_NE(oldReader, nullptr);
    ASSERT_NE(newReader, nullptr);
    expectTags(*oldReader,
               {{"TT2", "Old title"},
                {"TP1", "Old artist"},
                {"TYE", "1999"},
                {"TIT2", ""},
                {"TPE1", ""},
                {"TDRC", ""},
                {"COM", ""},
                {"COMM", ""}}); // only "COMM" is a comment
    expectTags(*newReader, {{"TIT2", "New title"}, {"TYER", "2011"}, {"TDRC", ""}});
}

TEST_F(TagTest, CommentFramesByTheirEncodingByte)
{
    // The text follows the description in the frame's encoding. A byte outside the four
    // ID3v2 encodings leaves the comment unreadable and out of the layer's tag list,
    // never the frames after it.
    struct Case
    {
        const char* what;
        int version;
        std::string comment; ///< the COMM frame's body
        // Also decides the check on the layer itself: an empty text means that its tag list must
        // have no COMM.
        const char* text;    ///< what getTagValue("COMM") gives, as UTF-8
    };
    // Each length counts the zero bytes inside the body: the first is 1 + 3 + 1 + 5 = 10. Literals
    // are split after a hex escape where the next letter is a hex digit, since "\x01eng" would
    // take the e into the escape.
    const Case cases[] = {
        {"Latin-1", 3, std::string("\0eng\0Plain", 10), "Plain"},
        {"Latin-1 after a description", 3, std::string("\0engdesc\0Caf\xE9", 13), "Caf\xC3\xA9"},
        {"UTF-16 with byte-order marks", 3,
         std::string("\x01"
                     "eng"
                     "\xFF\xFE"
                     "d\0\0\0"
                     "\xFF\xFE"
                     "W\0i\0d\0e\0",
                     20),
         "Wide"},
        {"UTF-16 big-endian", 4,
         std::string("\x02"
                     "eng\0\0\0W\0i",
                     10),
         "Wi"},
        {"UTF-8", 4,
         std::string("\x03"
                     "eng\0Caf\xC3\xA9",
                     10),
         "Caf\xC3\xA9"},
        {"UTF-16 little-endian is no ID3v2 encoding", 3,
         std::string("\x04"
                     "eng\0\0W\0",
                     8),
         ""},
        {"encoding 7", 3,
         std::string("\x07"
                     "eng\0Seven",
                     10),
         ""},
        {"encoding 0xFF", 4,
         std::string("\xFF"
                     "eng\0Bad",
                     8),
         ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "comment" + std::to_string(index++) + ".mp3";
        // The title frame stands behind the comment, so reading it shows that an unreadable
        // comment is stepped over by its size and does not end the parsing.
        const juce::File file =
            mp3WithTag(name.c_str(), id3v2Tag(c.version, {{"COMM", c.comment}, {"TIT2", std::string("\0After", 6)}}));
        auto reader = open(file);
        ASSERT_NE(reader, nullptr) << c.what;
        EXPECT_EQ(reader->getTagValue("COMM"), juce::String::fromUTF8(c.text)) << c.what;
        EXPECT_EQ(reader->getTagValue("TIT2"), "After") << c.what;

        // Opens the same file a second time, directly through the layer, to tell a comment missing
        // from the tag list from one that getTagValue merely gives as empty.
        zem::fmod::FmodSound* sound = nullptr;
        ASSERT_EQ(Pellor::Singleton<FModImp>::theInstance_->getSystem()->createStream(
                      file.getFullPathName().toRawUTF8(), 0xE080, nullptr, &sound),
                  zem::fmod::Ok);
        zem::fmod::Tag tag;
        // Both sides are booleans: finding the tag must go together with a non-empty expected
        // text. For "encoding 7" both are false.
        EXPECT_EQ(sound->getTag("COMM", 0, &tag) == zem::fmod::Ok, *c.text != 0) << c.what;
        // The layer hands out a raw pointer that no smart pointer holds, so the sound is released
        // in each round.
        sound->release();
    }
}

TEST_F(TagTest, RiffInfoOfAWavGoesByItsChunkIds)
{
    // The upper-case names of ID3v1 and Vorbis comments do not reach RIFF INFO entries.
    const juce::File file = copyOf("stereo16.wav");
    {
        TagLib::RIFF::WAV::File wav(file.getFullPathName().toRawUTF8());
        // TagLib stores the title as INAM and the artist as IART in the INFO list, and those ids
        // are the names to ask for.
        wav.InfoTag()->setTitle("Wav title");
        wav.InfoTag()->setArtist("Wav artist");
        ASSERT_TRUE(wav.save());
    }
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    expectTags(
        *reader,
        {{"INAM", "Wav title"}, {"IART", "Wav artist"}, {"TITLE", ""}, {"title", ""}, {"ARTIST", ""}, {"artist", ""}});
    // The added chunk must not be counted as sound, so the length is compared with the decoded
    // original, which has not been tagged.
    EXPECT_EQ(reader->lengthInSamples, (juce::int64)referenceDecode(fixture("stereo16.wav")).frames());
}

// The names come from the ASF format and not from the TagLib setters: the artist is read as
// AUTHOR, the comment as DESCRIPTION and the album as the attribute WM/AlbumTitle. ARTIST and
// ALBUM therefore find nothing.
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
        // The unsigned literal makes a numeric attribute, which the reader has to turn into the
        // decimal text "7".
        tag->setAttribute("WM/TrackNumber", TagLib::ASF::Attribute(7u));
        ASSERT_TRUE(wma.save());
    }
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    expectTags(*reader,
               {{"TITLE", "Wma title"},
                {"AUTHOR", "Wma author"},
                {"DESCRIPTION", "Wma description"},
                {"WM/AlbumTitle", "Wma album"},
                {"WM/TrackNumber", "7"},
                {"ARTIST", ""},
                {"ALBUM", ""},
                {"title", ""}});
}

TEST_F(TagTest, VorbisCommentsOfOggAndFlac)
{
    const juce::File ogg = copyOf("stereo.ogg");
    {
        TagLib::Ogg::Vorbis::File file(ogg.getFullPathName().toRawUTF8());
        // addField replaces values already stored under the name by default, so the copy ends up
        // with one TITLE.
        file.tag()->addField("TITLE", "Ogg Title");
        file.tag()->addField("GENRE", "Techno");
        ASSERT_TRUE(file.save());
    }
    const juce::File flac = copyOf("stereo.flac");
    {
        TagLib::FLAC::File file(flac.getFullPathName().toRawUTF8());
        // Passing true creates the comment block if the FLAC file has none, so the result can be
        // used without a null check.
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

// A mono 16-bit AIFF at 44.1 kHz holding a short ramp and a "NAME" chunk of the given bytes,
// which FFmpeg hands on as the container's "title" without looking at them.
juce::MemoryBlock aiffNamed(const std::string& name)
{
    juce::MemoryOutputStream out;
    // Writes one IFF chunk: a four-character id, the big-endian body size and the body. An odd
    // body gets a zero byte that the size leaves out, so an 11-byte name is announced as 11 and
    // takes 12.
    const auto chunk = [&out](const char* id, const juce::MemoryBlock& body) {
        out.write(id, 4);
        out.writeIntBigEndian(int(body.getSize()));
        out.write(body.getData(), body.getSize());
        if (body.getSize() % 2 != 0)
            out.writeByte(0);
    };
    constexpr int frames = 4410;
    juce::MemoryOutputStream comm;
    // The COMM body is channels, frames, bits per sample and rate, 2 + 4 + 2 + 10 = 18 bytes, in
    // this fixed order.
    comm.writeShortBigEndian(1);
    comm.writeIntBigEndian(frames);
    comm.writeShortBigEndian(16);
    // The exponent 0x400E less the bias 16383 is 15, and the mantissa starts with 0xAC44, which is
    // 44100 with its top bit set, so the value is exactly 44100.
    const unsigned char rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}; // 80-bit extended
    comm.write(rate44100, sizeof rate44100);
    juce::MemoryOutputStream sound;
    sound.writeIntBigEndian(0); // offset
    sound.writeIntBigEndian(0); // block size
    // The ramp climbs from -10000 to 9900 in steps of 100 and starts over after 200 frames,
    // staying within 16 bits.
    for (int i = 0; i < frames; ++i)
        sound.writeShortBigEndian(short((i % 200) * 100 - 10000));

    chunk("COMM", comm.getMemoryBlock());
    chunk("NAME", juce::MemoryBlock(name.data(), name.size()));
    chunk("SSND", sound.getMemoryBlock());
    juce::MemoryOutputStream file;
    file.write("FORM", 4);
    // The FORM size counts the four bytes of "AIFF" and the chunks, but not its own eight bytes.
    // With an 11-byte name that is 4 + 26 + 20 + 8836 = 8886.
    file.writeIntBigEndian(int(4 + out.getDataSize()));
    file.write("AIFF", 4);
    file.write(out.getData(), out.getDataSize());
    return file.getMemoryBlock();
}

TEST_F(TagTest, ContainerTagsThatAreNotUtf8ReadAsReplacementCharacters)
{
    // A Latin-1 title, an overlong slash and a cut sequence: the reader must neither
    // run away nor keep invalid text, and what is valid stays.
    const std::string latin1("Caf\xe9 \xc0\xaf x\xe2\x82", 11);
    const juce::TemporaryFile temporary(".aiff");
    const juce::MemoryBlock bytes = aiffNamed(latin1);
    ASSERT_TRUE(temporary.getFile().replaceWithData(bytes.getData(), bytes.getSize()));
    std::unique_ptr<FModAudioFormatReader> reader = open(temporary.getFile());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 4410);

    const juce::String title = reader->getTagValue("title");
    // One U+FFFD stands for each bad byte, not for each bad sequence: one for E9, two for C0 AF
    // and two for the cut E2 82. The letters and spaces between them stay.
    const juce::String expected = juce::String("Caf") + juce::juce_wchar(0xFFFD) + " " + juce::juce_wchar(0xFFFD)
        + juce::juce_wchar(0xFFFD) + " x" + juce::juce_wchar(0xFFFD) + juce::juce_wchar(0xFFFD);
    EXPECT_EQ(title, expected);
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(title.toRawUTF8(), int(title.getNumBytesAsUTF8())));
}

TEST(FModWithoutSystem, ReadersReportNothingAndNoReaderIsMade)
{
    // Without a set-up system (none made, or setting it up failed) nothing opens.
    Pellor::Singleton<FModImp>::destroy();
    // Capturing starts before the reader is made, because its constructor is what logs the
    // message.
    LogCapture log;
    FModAudioFormatReader reader(fixture("stereo.mp3"), nullptr);
    EXPECT_EQ(reader.sampleRate, 0.0);
    EXPECT_EQ(reader.lengthInSamples, 0);
    // Counted before the format is tried, so the single message belongs to the reader constructed
    // directly.
    EXPECT_EQ(log.count("No FMOD system"), 1);
    FModAudioFormat format;
    // The format gives null instead of a reader with rate 0 and length 0. The unique_ptr would
    // free a reader if one came back after all.
    EXPECT_EQ(std::unique_ptr<FModAudioFormatReader>(format.createReaderFor(fixture("stereo.mp3"))), nullptr);
}

} // namespace FModTagTest_cpp
