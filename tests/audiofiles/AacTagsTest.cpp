// Tags of AAC-family files: the asset metadata lookups in their three key spaces,
// the conversions of the format reader, and the text helpers they use. Tagged
// copies of the committed fixtures are made by TagLib inside the test.
#include "platform/avfoundation/AVURLAsset.h"
#include "audiofiles/decoding/OSXAudioFileReader.h"
#include "audiofiles/decoding/OSXAudioFormat.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"
#include "audiofiles/metadata/OSXTagReader.h"
#include "platform/avfoundation/StringTransform.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "tests/audiofiles/MetadataTestFiles.h"
#include <gtest/gtest.h>
#include <memory>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/textidentificationframe.h>

namespace AacTagsTest_cpp {

using namespace metadata_test;

// Writes known tags into scratch files and checks what comes back at four levels: the asset's raw
// items, OSXTagReader's lookups, OSXAudioFileReader with its info dictionary, and the converted
// answers of OSXAudioFormatReader. Lists of Mp4Item go through taggedM4a() into a copy of the M4A
// fixture, and id3File() builds a file around an ID3v2 tag; both return the path for a reader to
// open. The files live in a folder that SetUp() makes for each test. The tests at the end need no
// files and check the text helpers against tables of input and expected output.
struct Mp4Item
{
    const char* key;  // UTF-8, "\u00a9" for the atom names' copyright sign
    const char* text; // for text and number atoms
    // For trkn the track and the total, for tmpo the tempo in first alone. Text items leave both
    // at 0, and the two number items carry a null text, which taggedM4a() does not touch.
    int first = 0, second = 0;
};

class AacTagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tmpDir = makeScratchFolder("aactags");
        // A fatal failure in SetUp() keeps the test body from running without a folder to write
        // to.
        ASSERT_TRUE(tmpDir->isValid());
    }

    /** A copy of the M4A fixture carrying the given iTunes items. */
    QString taggedM4a(const QString& name, const std::vector<Mp4Item>& items)
    {
        const QString path = tmpDir->path() + "/" + name;
        // QFile::copy does not overwrite, so a name can be used once within a test.
        EXPECT_TRUE(QFile::copy(fixturePath("stereo.m4a"), path));
        TagLib::MP4::File file(QFile::encodeName(path).constData());
        EXPECT_TRUE(file.isValid());
        TagLib::MP4::Tag* tag = file.tag();
        for (const Mp4Item& item : items) {
            const TagLib::String key(item.key, TagLib::String::UTF8);
            // The type of the item decides how the atom is written: a pair of numbers for trkn,
            // one number for tmpo, a list of strings for the rest. A further number atom needs its
            // own branch here.
            if (key == "trkn")
                tag->setItem(key, TagLib::MP4::Item(item.first, item.second));
            else if (key == "tmpo")
                tag->setItem(key, TagLib::MP4::Item(item.first));
            else
                tag->setItem(key, TagLib::StringList(TagLib::String(item.text, TagLib::String::UTF8)));
        }
        EXPECT_TRUE(file.save());
        return path;
    }

    /** A file starting with an ID3v2 tag of the given text frames, then a few ADTS-like bytes. */
    QString id3File(const QString& name, const std::vector<std::pair<const char*, const char*>>& frames)
    {
        TagLib::ID3v2::Tag tag;
        for (const auto& f : frames) {
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(f.first), TagLib::String::UTF8);
            frame->setText(TagLib::String(f.second, TagLib::String::UTF8));
            // The tag takes ownership of the frame, which is why nothing deletes it here.
            tag.addFrame(frame);
        }
        const TagLib::ByteVector bytes = tag.render();
        const QString path = tmpDir->path() + "/" + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.data(), qint64(bytes.size()));
        out.write(QByteArray(64, '\xff'));
        // The file is closed as out leaves scope, so the bytes are written by the time the caller
        // opens the path.
        return path;
    }

    std::unique_ptr<QTemporaryDir> tmpDir;
};

// Four tests share these nine items and check their exact values, and one also counts how many
// reach the common key space, so a change here has to be followed there.
std::vector<Mp4Item> fullItems()
{
    return {
        {"\u00a9nam", "Caf\u00e9 del Mar"},
        {"\u00a9ART", "Ann"},
        {"\u00a9alb", "First"},
        {"trkn", nullptr, 7, 12},
        {"tmpo", nullptr, 128},
        {"\u00a9gen", "House"},
        {"\u00a9cmt", "warm"},
        {"\u00a9day", "2011-05-03"},
        {"\u00a9pub", "Label"},
    };
}

TEST_F(AacTagsTest, TagReaderAsksTheKeySpacesOfEachTag)
{
    OSXTagReader reader(taggedM4a("full.m4a", fullItems()).toStdString());
    EXPECT_EQ(reader.title(), "Cafe del Mar"); // accents stripped
    EXPECT_EQ(reader.artist(), "Ann");
    EXPECT_EQ(reader.album(), "First");
    // The total of 12 is dropped: the number atom gives the track alone, while the text of an ID3
    // frame keeps its total, as in 3/9 further down.
    EXPECT_EQ(reader.trackNumber(), "7");
    EXPECT_EQ(reader.bpm(), "128");
    EXPECT_EQ(reader.genre(), "House");
    EXPECT_EQ(reader.comment(), "warm");
    // The whole date comes through at this level; the format reader is what cuts it to 2011.
    EXPECT_EQ(reader.year(), "2011-05-03");
    EXPECT_EQ(reader.publisher(), "Label");
    // Only the ID3 key space has these, and an MP4 file has no ID3 items.
    EXPECT_TRUE(reader.key().isNull());
    EXPECT_TRUE(reader.duration().isNull());
    EXPECT_TRUE(reader.type().isNull());
    EXPECT_TRUE(reader.bitrate().isNull());
    EXPECT_TRUE(reader.fileName().isNull());
}

TEST_F(AacTagsTest, TrackNumberIsTheWholeNumberOfTheAtom)
{
    struct Case
    {
        int track, total;
        const char* expected;
    };
    // The number takes two bytes. 255 is the most that fits the low one; 300 is 0x012C, so a
    // reader using the low byte alone would answer 44; 65535 fills both.
    const Case cases[] = {{7, 12, "7"}, {255, 0, "255"}, {300, 400, "300"}, {65535, 1, "65535"}};
    for (const Case& c : cases) {
        OSXTagReader reader(
            taggedM4a(QString("track%1.m4a").arg(c.track), {{"trkn", nullptr, c.track, c.total}}).toStdString());
        EXPECT_EQ(reader.trackNumber(), c.expected) << c.track;
    }
}

TEST_F(AacTagsTest, UntaggedAndMissingFilesGiveNothing)
{
    const QString untagged = tmpDir->path() + "/plain.m4a";
    ASSERT_TRUE(QFile::copy(fixturePath("stereo.m4a"), untagged));
    // A file without tags, a path with no file and an empty path must all give the same null
    // answer, with no exception.
    for (const std::string& path :
         {untagged.toStdString(), (tmpDir->path() + "/gone.m4a").toStdString(), std::string()}) {
        OSXTagReader reader(path);
        EXPECT_TRUE(reader.title().isNull()) << path;
        EXPECT_TRUE(reader.artist().isNull()) << path;
        EXPECT_TRUE(reader.year().isNull()) << path;
    }
    // An empty path leaves the reader without an asset, and a lookup in that state returns an
    // empty list.
    EXPECT_EQ(OSXTagReader("").asset(), nullptr);
    EXPECT_TRUE(OSXTagReader("").metaDataForFormat(QString()).isEmpty());
}

TEST_F(AacTagsTest, Id3FramesAnswerWhenTheOtherSpacesAreSilent)
{
    // TIT2 and TPE1 are left out on purpose: with either present, the title or artist would be
    // answered from the common key space and not from TOFN or TOPE.
    const QString path = id3File("tagged.aac",
                                 {
                                     {"TOFN", "orig.wav"},
                                     {"TOPE", "Old Band"},
                                     {"TALB", "Album"},
                                     {"TRCK", "3/9"},
                                     {"TBPM", "126"},
                                     {"TKEY", "Am"},
                                     {"TIME", "1234"},
                                     {"TFLT", "MPG/3"},
                                     {"TDAT", "0305"},
                                     {"TPUB", "Label"},
                                 });
    OSXTagReader reader(path.toStdString());
    EXPECT_EQ(reader.title(), "orig.wav");
    EXPECT_EQ(reader.artist(), "Old Band");
    EXPECT_EQ(reader.album(), "Album");
    // The frame's text is passed on as it stands, total included; the same holds for the TDAT text
    // below.
    EXPECT_EQ(reader.trackNumber(), "3/9");
    EXPECT_EQ(reader.bpm(), "126");
    EXPECT_EQ(reader.key(), "Am");
    EXPECT_EQ(reader.duration(), "1234");
    EXPECT_EQ(reader.type(), "MPG/3");
    EXPECT_EQ(reader.year(), "0305");
    EXPECT_EQ(reader.publisher(), "Label");
    EXPECT_TRUE(reader.genre().isNull()); // genre is asked of the iTunes key space only
    EXPECT_TRUE(reader.comment().isNull());
}

TEST_F(AacTagsTest, InfoDictionaryAnswersBeforeTheAssetMetadata)
{
    // The info dictionary keeps the accents that the asset lookups strip: an accented
    // title proves that the asset was not asked.
    OSXAudioFileReader tagged(taggedM4a("info.m4a", fullItems()).toStdString());
    EXPECT_EQ(tagged.tag("title"), QString::fromUtf8("Caf\u00e9 del Mar"));
    // title() has to agree with tag() here. OSXTagReader turns the same item into Cafe del Mar, so
    // the two classes can differ on one file.
    EXPECT_EQ(tagged.title(), QString::fromUtf8("Caf\u00e9 del Mar"));
    EXPECT_EQ(tagged.artist(), "Ann");
    EXPECT_EQ(tagged.publisher(), "Label"); // asked of the asset only

    // Without a title anywhere the title is null, which the format reader makes empty.
    const QString plain = tmpDir->path() + "/untitled.m4a";
    ASSERT_TRUE(QFile::copy(fixturePath("stereo.m4a"), plain));
    OSXAudioFileReader untagged(plain.toStdString());
    EXPECT_TRUE(untagged.tag("title").isNull());
    EXPECT_TRUE(untagged.title().isNull());
    OSXAudioFormat format;
    std::unique_ptr<OSXAudioFormatReader> reader(format.createReaderForFile(toJuce(plain)));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->title().isEmpty());
}

TEST_F(AacTagsTest, CommonKeySpaceComesFirst)
{
    const QString path =
        id3File("both.aac", {{"TIT2", "Common title"}, {"TOFN", "orig.wav"}, {"TPE1", "Lead"}, {"TOPE", "Original"}});
    // Both candidates are present for title and artist, so the answers show the order of the
    // lookups: TIT2 wins over TOFN, and TPE1 over TOPE.
    OSXTagReader reader(path.toStdString());
    EXPECT_EQ(reader.title(), "Common title");
    EXPECT_EQ(reader.artist(), "Lead");
}

TEST_F(AacTagsTest, AssetListsItemsByKeySpace)
{
    zem::platform::AVURLAsset asset(taggedM4a("asset.m4a", fullItems()));
    const auto iTunes = asset.metadataForFormat("com.apple.itunes");
    ASSERT_FALSE(iTunes.isEmpty());
    // Without this flag the test would pass if no item had the track's key, since the check of the
    // bytes would not run.
    bool sawTrack = false;
    for (const auto& item : iTunes) {
        // The key is the atom's four characters packed into one integer, first character highest:
        // 0x74 t, 0x72 r, 0x6B k, 0x6E n.
        if (item.key.toUInt() == 0x74726B6Eu) // 'trkn'
        {
            sawTrack = true;
            // The raw value holds big-endian 16-bit numbers: 00 07 in the third and fourth bytes
            // is track 7, 00 0c in the next two is the total of 12. The length of 8 must be given,
            // because a QByteArray made from the literal alone would end at its first zero byte.
            EXPECT_EQ(item.value.toByteArray(), QByteArray("\0\0\0\x07\0\x0c\0\0", 8));
        }
    }
    EXPECT_TRUE(sawTrack);
    EXPECT_TRUE(asset.metadataForFormat("org.id3").isEmpty());
    // The other four items, track number, tempo, genre and comment, are not part of the common
    // list.
    EXPECT_EQ(asset.commonMetadata().size(), 5); // title, artist, album, date, publisher
}

TEST_F(AacTagsTest, FormatReaderConvertsTheAnswers)
{
    const QString path = taggedM4a("reader.m4a", fullItems());
    OSXAudioFormat format;
    std::unique_ptr<OSXAudioFormatReader> reader(format.createReaderForFile(toJuce(path)));
    ASSERT_NE(reader, nullptr);
    // Written as 2011-05-03; the format reader keeps the year alone.
    EXPECT_EQ(toQt(reader->year()), "2011");
    // No item supplies a type, and OSXTagReader gives null for one, so AAC comes from the format
    // reader itself.
    EXPECT_EQ(toQt(reader->type()), "AAC");
    EXPECT_EQ(toQt(reader->bpm()), "128");
    EXPECT_EQ(toQt(reader->publisher()), "Label");
    EXPECT_EQ(toQt(reader->artist()), "Ann");
    EXPECT_TRUE(reader->fileName().isEmpty());
    // One second of audio, in milliseconds.
    EXPECT_NEAR(reader->duration().getIntValue(), 1000, 30);
}

TEST(AacDurationTest, SecondsBecomeMillisecondsRoundedUp)
{
    struct Case
    {
        const char* seconds;
        const char* milliseconds;
    };
    // 0.0004 s is 0.4 ms and rounds up to 1, while an exact 0 stays 0. 1e-7 also requires that
    // exponents are understood. 5000000 s would be 5000000000 ms, above 4294967296, and gives -1.
    // Empty text stays empty and does not turn into 0.
    const Case cases[] = {
        {"200.5", "200500"},
        {"0.0004", "1"}, // anything above 0 is at least a millisecond
        {"1e-7", "1"},
        {"0", "0"},
        {"12", "12000"},
        {"5000000", "-1"}, // above 2^32 milliseconds
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OSXAudioFormatReader::millisecondsText(c.seconds), juce::String(c.milliseconds)) << c.seconds;
}

TEST(StringForOSTypeTest, DecodesFourCharacterCodes)
{
    struct Case
    {
        unsigned long code;
        QString text;
    };
    // The code is read from its highest byte down, and zero bytes add no character, so 0x00616263
    // gives abc. Bytes above 0x7F are Mac Roman: 0x80, 0xA5 and 0xDB become Ä, • and €, where
    // Latin-1 would give other characters.
    const Case cases[] = {
        {0xA96E616Dul, QString::fromUtf8("\u00a9nam")},
        {0x74726B6Eul, "trkn"},
        {0x00616263ul, "abc"},
        {0x0ul, ""},
        {0x80A5DB41ul, QString::fromUtf8("\u00c4\u2022\u20acA")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringForOSType(c.code), c.text) << std::hex << c.code;
}

TEST(StripCombiningMarksTest, RemovesAccentsOnly)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // An accent must go whether it is part of the letter, as in the first Café, or a separate
    // U+0301 after a plain e, as in the second. The sharp s and the Japanese characters contain no
    // combining mark, so they stay as they are.
    const Case cases[] = {
        {"Caf\u00e9", "Cafe"},
        {"Cafe\u0301", "Cafe"},
        {"\u00c5ngstr\u00f6m", "Angstrom"},
        {"na\u00efve", "naive"},
        {"Stra\u00dfe", "Stra\u00dfe"},
        {"\u65e5\u672c", "\u65e5\u672c"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zem::platform::stripCombiningMarks(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

} // namespace AacTagsTest_cpp
