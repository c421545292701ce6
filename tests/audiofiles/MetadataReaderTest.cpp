// The metadata reader over tagged copies of the audio fixtures (tags written by
// TagLib inside the test, or by hand for ID3v2.2), files on a synthetic iPod, and
// its two lookups.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/metadata/IPodManagerImp.h"
#include "tests/audiofiles/ITunesDbWriter.h"
#include "audiofiles/metadata/MetadataReader.h"
#include "foundation/base/PellorSingleton.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "tests/audiofiles/MetadataTestFiles.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/commentsframe.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace MetadataReaderTest_cpp {

using namespace metadata_test;

// Gives the path in the byte encoding Qt uses for file names. Callers take c_str() from the
// returned temporary, so that pointer is good only until the end of the statement that constructs
// the TagLib file.
std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// --- Taggers ------------------------------------------------------------------

void id3v1(const QString& path)
{
    TagLib::MPEG::File file(encoded(path).c_str());
    // Passing true creates the tag when the file has none, so the pointer can be used without a
    // null check. The file object owns the tag.
    TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
    tag->setTitle("V1 title");
    tag->setArtist("V1 artist");
    tag->setAlbum("V1 album");
    tag->setGenre("Techno");
    tag->setComment("V1 comment");
    // StripNone leaves a tag of the other kind in place. The case with both tags needs this,
    // because it runs this tagger on a file that already holds ID3v2 fields.
    file.save(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3);
}

void id3v23(const QString& path)
{
    TagLib::MPEG::File file(encoded(path).c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle("V2 title");
    tag->setArtist("V2 artist");
    tag->setAlbum("V2 album");
    tag->setGenre("House");
    tag->setComment("V2 comment");
    // StripOthers removes every other kind of tag, so what the reader finds can only have come
    // from the ID3v2 frames. For the same reason this has to run before id3v1 when a file is to
    // carry both.
    file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
}

// ID3v2.4 texts in UTF-8 and the genre as an ID3v1 genre number.
void id3v24(const QString& path)
{
    TagLib::MPEG::File file(encoded(path).c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // make_pair turns each literal into a const char pointer, which gives the four pairs the
    // single type a braced list needs. The genre 17 is expected back as "Rock", so the reader must
    // translate the number.
    for (const auto& f : {std::make_pair("TIT2", u8"V24 t\u00eftle"), std::make_pair("TPE1", u8"V24 \u00e4rtist"),
                          std::make_pair("TALB", "V24 album"), std::make_pair("TCON", "17")}) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(f.first, TagLib::String::UTF8);
        frame->setText(TagLib::String(f.second, TagLib::String::UTF8));
        // addFrame hands ownership of the frame to the tag, so the frames made with new here must
        // not be deleted.
        tag->addFrame(frame);
    }
    auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    comment->setText(TagLib::String(u8"V24 comm\u00ebnt", TagLib::String::UTF8));
    tag->addFrame(comment);
    // UTF-8 is a legal text encoding in ID3v2 only from version 2.4 on, so the version has to
    // match the encoding chosen for the frames.
    file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

// TagLib reads but does not write version 2.2: the tag is put together here.
void id3v22(const QString& path)
{
    QFile file(path);
    // A failed ASSERT returns from this helper alone, not from the test that called it. The test
    // then goes on with the file as it stands and reports further failures.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray audio = file.readAll();
    file.close();
    if (audio.startsWith("ID3")) // drop the fixture's own tag
    {
        // The tag size holds seven bits per byte and leaves out the ten-byte header. Size bytes 0,
        // 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts at byte 267.
        const int size = (audio[6] << 21) | (audio[7] << 14) | (audio[8] << 7) | audio[9];
        audio = audio.mid(10 + size);
    }
    QByteArray frames;
    // The comment holds a language code, an empty description ended by a zero byte, then the text:
    // 3 + 1 + 11 = 15 bytes. The length is passed explicitly because the constructor would
    // otherwise stop at that zero. Genre "(13)" is the bracketed number form and is expected back
    // as "Pop".
    for (const auto& f :
         {std::make_pair("TT2", QByteArray("V22 title")), std::make_pair("TP1", QByteArray("V22 artist")),
          std::make_pair("TAL", QByteArray("V22 album")), std::make_pair("TCO", QByteArray("(13)")),
          std::make_pair("COM", QByteArray("eng\0V22 comment", 15))}) {
        // The leading zero byte declares the text as Latin-1, so these strings must stay within
        // that character set.
        const QByteArray text = QByteArray(1, '\0') + f.second;
        // A version 2.2 frame has a three-letter name and a three-byte size with the highest byte
        // first. Only the lowest size byte is filled in, so a text with its encoding byte must
        // stay below 256 bytes; the longest here is 16.
        frames += QByteArray(f.first) + char(0) + char(0) + char(text.size()) + text;
    }
    const int size = frames.size();
    // The explicit length 6 keeps the two zero bytes, revision and flags, that follow the version.
    // The size goes out seven bits per byte, the reverse of the reading above: these five frames
    // come to 82 bytes, written as 0, 0, 0, 82.
    const QByteArray header = QByteArray("ID3\x02\x00\x00", 6) + char((size >> 21) & 0x7f) + char((size >> 14) & 0x7f)
        + char((size >> 7) & 0x7f) + char(size & 0x7f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(header + frames + audio);
}

// Shared by the Ogg and FLAC taggers, since both formats carry the same kind of comment block.
// That is why both cases can expect the same fromXiph values.
void fillXiph(TagLib::Ogg::XiphComment* comment)
{
    comment->addField("TITLE", "Xiph title");
    comment->addField("ARTIST", "Xiph artist");
    comment->addField("ALBUM", "Xiph album");
    comment->addField("GENRE", "Ambient");
    comment->addField("COMMENT", "Xiph comment");
    comment->addField("BPM", "99"); // not one of the names asked for
}

void vorbisComments(const QString& path)
{
    TagLib::Ogg::Vorbis::File file(encoded(path).c_str());
    fillXiph(file.tag());
    file.save();
}

void flacComments(const QString& path)
{
    TagLib::FLAC::File file(encoded(path).c_str());
    // Passing true adds a comment block if the FLAC file has none, so fillXiph does not receive a
    // null pointer.
    fillXiph(file.xiphComment(true));
    file.save();
}

void iTunesItems(const QString& path)
{
    TagLib::MP4::File file(encoded(path).c_str());
    TagLib::MP4::Tag* tag = file.tag();
    auto text = [tag](const char* key, const char* value) {
        tag->setItem(TagLib::String(key, TagLib::String::UTF8),
                     TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    };
    text("\u00a9nam", "M4A title");
    text("\u00a9ART", "M4A artist");
    text("\u00a9alb", "M4A album");
    text("\u00a9gen", "Disco");
    text("\u00a9cmt", "M4A comment");
    // A full date is written on purpose: the test expects "2011", which shows that the reader cuts
    // it down to the year.
    text("\u00a9day", "2011-05-03");
    text("\u00a9pub", "M4A label");
    // The item is a pair, track 7 of 12, and the reader is expected to report the first number.
    tag->setItem("trkn", TagLib::MP4::Item(7, 12));
    tag->setItem("tmpo", TagLib::MP4::Item(128));
    file.save();
}

// --- Fixture --------------------------------------------------------------------

class MetadataReaderTest : public ::testing::Test
{
protected:
    // Each test gets its own scratch folder, so cases can reuse a file name without clashing. If
    // the assertion fails, googletest skips the test body but still runs TearDown.
    void SetUp() override
    {
        tmpDir = makeScratchFolder("metareader");
        ASSERT_TRUE(tmpDir->isValid());
        Pellor::Singleton<FModImp>::create();
    }

    void TearDown() override
    {
        // Only the iPod fixture creates this manager, but destroying it here keeps any test from
        // inheriting one that knows a deleted folder. Both singletons go before tmpDir, which
        // removes the files when the fixture object is destroyed.
        Pellor::Singleton<IPodManagerImp>::destroy();
        Pellor::Singleton<FModImp>::destroy();
    }

    QString copyOf(const char* fixture, const QString& name) { return copyFixture(fixture, *tmpDir, name); }

    std::unique_ptr<QTemporaryDir> tmpDir;
};

// The initialisers are positional, so the order matters: artist comes before title.
struct Expected
{
    const char* artist;
    const char* title;
    const char* album;
    const char* genre;
    const char* comment;
};

// One row of the table: the fixture is copied under name, passed to tag, then read. The name
// matters because its stem is the fallback artist and its extension is kept in MetaFile.
struct FileCase
{
    const char* what;
    const char* fixture;
    const char* name;
    // A nullptr in the table becomes an empty function, which would throw if called, so the test
    // checks it first and leaves the copy as it is.
    std::function<void(const QString&)> tag;
    Expected fields;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.what;
}

class MetadataReaderFileTest : public MetadataReaderTest, public ::testing::WithParamInterface<FileCase>
{};

TEST_P(MetadataReaderFileTest, ReadsTheFieldsItsSourcesGive)
{
    const FileCase& c = GetParam();
    const QString path = copyOf(c.fixture, c.name);
    if (c.tag)
        c.tag(path);

    MetadataReader reader;
    Metadata m;
    m[MetaBpm] = "99.5"; // no stage of these files sets it
    // The result is expected to be true even for files that yield nothing but a name, so it does
    // not tell whether tags were found.
    EXPECT_TRUE(reader.loadMetadatas(toJuce(path), m));

    EXPECT_EQ(toQt(m[MetaArtist]), c.fields.artist);
    EXPECT_EQ(toQt(m[MetaTitle]), c.fields.title);
    EXPECT_EQ(toQt(m[MetaAlbum]), c.fields.album);
    EXPECT_EQ(toQt(m[MetaGenre]), c.fields.genre);
    EXPECT_EQ(toQt(m[MetaComment]), c.fields.comment);
    EXPECT_EQ(toQt(m[MetaFile]), c.name);
    EXPECT_EQ(toQt(m[MetaBpm]), "99.5");
    // The type stays empty for every format in this table, although getFiletype knows several of
    // the extensions.
    EXPECT_EQ(toQt(m[MetaType]), "");
    EXPECT_EQ(reader.getLastFile(), toJuce(path));
}

// Without tags, the file name minus its extension lands in the artist field and the title stays
// empty: "Song Name.mp3" gives artist "Song Name".
const Expected fromFileName {"Song Name", "", "", "", ""};
const Expected fromXiph {"Xiph artist", "Xiph title", "Xiph album", "Ambient", "Xiph comment"};

// Tests are named by index because googletest does not allow the spaces in the labels, so
// inserting a row renumbers those after it. Tagged files called "Song Name" would show that text
// as artist if their tags were missed.
INSTANTIATE_TEST_SUITE_P(
    Files, MetadataReaderFileTest,
    ::testing::Values(FileCase {"mp3 without tags", "stereo.mp3", "Song Name.mp3", nullptr, fromFileName},
                      FileCase {"mp3 with ID3v1",
                                "stereo.mp3",
                                "v1.mp3",
                                id3v1,
                                {"V1 artist", "V1 title", "V1 album", "Techno", "V1 comment"}},
                      // ID3v2 frames stand in for the names the layer gives ID3v1 fields, in every tag version.
                      FileCase {"mp3 with ID3v2.3",
                                "stereo.mp3",
                                "Song Name.MP3",
                                id3v23,
                                {"V2 artist", "V2 title", "V2 album", "House", "V2 comment"}},
                      FileCase {"mp3 with ID3v2.4",
                                "stereo.mp3",
                                "Song Name.mp3",
                                id3v24,
                                {u8"V24 \u00e4rtist", u8"V24 t\u00eftle", "V24 album", "Rock", u8"V24 comm\u00ebnt"}},
                      FileCase {"mp3 with ID3v2.2",
                                "mono.mp3",
                                "Song Name.mp3",
                                id3v22,
                                {"V22 artist", "V22 title", "V22 album", "Pop", "V22 comment"}},
                      FileCase {"mp3 with ID3v1 and ID3v2",
                                "stereo.mp3",
                                "both.mp3",
                                [](const QString& path) {
                                    // The order is essential: id3v23 strips other tags, so running
                                    // it second would erase the ID3v1 one. The expected values
                                    // show that ID3v1 wins when both are present.
                                    id3v23(path);
                                    id3v1(path);
                                },
                                {"V1 artist", "V1 title", "V1 album", "Techno", "V1 comment"}},
                      FileCase {"ogg with comments", "stereo.ogg", "x.ogg", vorbisComments, fromXiph},
                      FileCase {"flac with comments", "stereo.flac", "x.flac", flacComments, fromXiph},
                      FileCase {"wav", "stereo16.wav", "Song Name.wav", nullptr, fromFileName},
                      FileCase {"aiff, read by no stage", "stereo16.aiff", "Song Name.aiff", nullptr, fromFileName}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(MetadataReaderTest, AacFamilyFileGetsAllFourteenFields)
{
    const QString path = copyOf("stereo.m4a", "tagged.m4a");
    iTunesItems(path);

    MetadataReader reader;
    Metadata m;
    reader.loadMetadatas(toJuce(path), m);
    EXPECT_EQ(toQt(m[MetaArtist]), "M4A artist");
    EXPECT_EQ(toQt(m[MetaTitle]), "M4A title");
    EXPECT_EQ(toQt(m[MetaAlbum]), "M4A album");
    EXPECT_EQ(m[MetaTrackNumber].getIntValue(), 7);
    EXPECT_EQ(toQt(m[MetaBpm]), "128");
    // The tagger writes no key, so the field is expected to be empty rather than absent from the
    // check.
    EXPECT_EQ(toQt(m[MetaKey]), "");
    EXPECT_EQ(toQt(m[MetaGenre]), "Disco");
    // No tag supplies the duration or the bitrate, so they have to come from the audio itself. The
    // duration may lie between 970 and 1030.
    EXPECT_NEAR(m[MetaDuration].getIntValue(), 1000, 30);
    EXPECT_EQ(toQt(m[MetaComment]), "M4A comment");
    // This differs from the "M4A" that getFiletype returns for the same extension, so the type is
    // not taken from that lookup.
    EXPECT_EQ(toQt(m[MetaType]), "AAC");
    EXPECT_GT(m[MetaBitrate].getIntValue(), 0);
    EXPECT_EQ(toQt(m[MetaYear]), "2011");
    EXPECT_EQ(toQt(m[MetaPublisher]), "M4A label");
    EXPECT_EQ(toQt(m[MetaFile]), "tagged.m4a");
}

TEST_F(MetadataReaderTest, UntaggedAacFileFallsBackToItsName)
{
    const QString path = copyOf("stereo.m4a", "Plain Track.m4a");
    MetadataReader reader;
    Metadata m;
    reader.loadMetadatas(toJuce(path), m);
    EXPECT_EQ(toQt(m[MetaArtist]), "Plain Track");
    EXPECT_EQ(toQt(m[MetaTitle]), "");
    EXPECT_EQ(toQt(m[MetaType]), "AAC");
}

TEST_F(MetadataReaderTest, UnreadableFileKeepsItsFieldsAndGetsTheFallbacks)
{
    const QString path = tmpDir->path() + "/broken.mp3";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio at all");
    // Closing flushes the bytes to disk before the reader opens the file by its path.
    f.close();

    MetadataReader reader;
    Metadata m;
    // A value set beforehand shows that a failed read does not clear the caller's fields.
    m[MetaAlbum] = "kept";
    EXPECT_TRUE(reader.loadMetadatas(toJuce(path), m));
    EXPECT_EQ(toQt(m[MetaAlbum]), "kept");
    EXPECT_EQ(toQt(m[MetaArtist]), "broken");
    EXPECT_EQ(toQt(m[MetaFile]), "broken.mp3");
}

// --- Files on an iPod --------------------------------------------------------------

class MetadataReaderIpodTest : public MetadataReaderTest
{
protected:
    // The base SetUp must run first because it creates the folder used here. The database is
    // written and closed before the manager exists, so the manager finds it complete whenever it
    // looks.
    void SetUp() override
    {
        MetadataReaderTest::SetUp();
        pod = tmpDir->path() + "/Volumes/MyPod";
        QDir().mkpath(pod + "/iPod_Control/iTunes");
        QFile db(pod + "/iPod_Control/iTunes/iTunesDB");
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        db.write(itunesdb_test::database(itunesdb_test::sampleTracks(), itunesdb_test::samplePlayLists()));
        db.close();
        Pellor::Singleton<IPodManagerImp>::create(
            juce::StringArray {Pellor::Utils::toJuceString(tmpDir->path() + "/Volumes")});
    }

    QString pod;
};

TEST_F(MetadataReaderIpodTest, TakesTheDatabaseRecordOfAFileNoDecoderOpens)
{
    // This location has to agree with a track in sampleTracks, as the expected values come from
    // that record. The content is not audio, so no tag can supply them instead.
    const QString path = pod + "/iPod_Control/Music/F01/ABCD.mp3";
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("scrambled audio");
    f.close();

    MetadataReader reader;
    Metadata m;
    // These two are set so that the test can see them emptied: a database record replaces the
    // whole set of fields, unlike a failed read of an ordinary file, which keeps them.
    m[MetaBpm] = "120";
    m[MetaPublisher] = "someone";
    reader.loadMetadatas(toJuce(path), m);
    EXPECT_EQ(toQt(m[MetaTitle]), "Intro");
    EXPECT_EQ(toQt(m[MetaArtist]), "Ann");
    EXPECT_EQ(toQt(m[MetaAlbum]), "First");
    EXPECT_EQ(toQt(m[MetaComment]), "warm");
    EXPECT_EQ(toQt(m[MetaTrackNumber]), "1");
    EXPECT_EQ(toQt(m[MetaGenre]), "House");
    EXPECT_EQ(toQt(m[MetaType]), "MP3");
    EXPECT_EQ(toQt(m[MetaBitrate]), "192");
    EXPECT_EQ(toQt(m[MetaYear]), "2009");
    EXPECT_EQ(toQt(m[MetaDuration]), "10"); // the database's count of the last string object
    EXPECT_EQ(toQt(m[MetaBpm]), "");
    EXPECT_EQ(toQt(m[MetaPublisher]), "");
    EXPECT_EQ(toQt(m[MetaFile]), "ABCD.mp3");
}

TEST_F(MetadataReaderIpodTest, DecoderTagsOverwriteTheDatabaseRecord)
{
    // SetUp does not create the Music/F01 folders, so this relies on copyFixture to make them.
    const QString path = copyOf("stereo.mp3", "Volumes/MyPod/iPod_Control/Music/F01/ABCD.mp3");
    id3v1(path);

    MetadataReader reader;
    Metadata m;
    reader.loadMetadatas(toJuce(path), m);
    EXPECT_EQ(toQt(m[MetaTitle]), "V1 title");
    EXPECT_EQ(toQt(m[MetaComment]), "V1 comment");
    EXPECT_EQ(toQt(m[MetaYear]), "2009"); // not one of the decoder's five
    EXPECT_EQ(toQt(m[MetaType]), "MP3");
}

// --- Lookups ------------------------------------------------------------------------

TEST(MetadataReaderLookupTest, NamesFileTypesByExtension)
{
    // The lookup ignores case but needs the leading dot: ".MP3" gives "MP3" while "mp3" gives
    // nothing. Extensions it does not know, such as ".flac", give an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {".mp3", "MP3"},   {".MP3", "MP3"}, {".wav", "WAV"}, {".m4a", "M4A"}, {".aif", "AIFF"},
        {".AIFF", "AIFF"}, {".ogg", "OGG"}, {".wma", "WMA"}, {".aac", "AAC"}, {".mp4", "MP4"},
        {".flac", ""},     {"mp3", ""},     {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toQt(MetadataReader::getFiletype(c.first)), c.second) << c.first;
}

TEST(MetadataReaderLookupTest, NamesId3v1Genres)
{
    // The rows probe the edges: 147 is the last number with a name, while 148 and -1 fall outside.
    // 133 lies inside the range but is expected to give an empty name.
    const std::pair<int, const char*> cases[] = {
        {0, "Blues"},     {17, "Rock"}, {40, "Alt. Rock"},   {127, "Drum & Bass"},
        {132, "BritPop"}, {133, ""},    {134, "Polsk Punk"}, {147, "Synthpop"},
        {148, ""},        {-1, ""},
    };
    for (const auto& c : cases) {
        // The starting text shows that an unknown number clears the output instead of leaving the
        // old value in it.
        juce::String out = "previous";
        MetadataReader::setGenreString(c.first, &out);
        EXPECT_EQ(toQt(out), c.second) << c.first;
    }
}

TEST(MetadataReaderLookupTest, ConvertsUtf16Text)
{
    const unsigned short plain[] = {'C', 'a', 'f', 0xE9, 0};
    // A surrogate pair for one character: (0x3C << 10) + 0x3B5 + 0x10000 = 0x1F3B5. Each array
    // ends in zero because the function is given no length.
    const unsigned short pair[] = {0xD83C, 0xDFB5, '!', 0};
    // A low surrogate with no high one before it becomes the replacement character U+FFFD, and the
    // "b" after it must survive.
    const unsigned short lone[] = {'a', 0xDC00, 'b', 0};
    const unsigned short empty[] = {0};
    EXPECT_EQ(toQt(MetadataReader::convertUTF16ToString(plain)), QString::fromUtf8("Caf\u00e9"));
    EXPECT_EQ(toQt(MetadataReader::convertUTF16ToString(pair)), QString::fromUtf8("\U0001F3B5!"));
    EXPECT_EQ(toQt(MetadataReader::convertUTF16ToString(lone)), QString::fromUtf8("a\uFFFDb"));
    EXPECT_EQ(toQt(MetadataReader::convertUTF16ToString(empty)), "");
    // A null pointer is valid input and gives the same result as empty text.
    EXPECT_EQ(toQt(MetadataReader::convertUTF16ToString(nullptr)), "");
}

} // namespace MetadataReaderTest_cpp
