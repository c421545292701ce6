// The tag reader: the 16 tags of real files of every kind, tagged here with TagLib, read
// side file first and cleaned; the side file written from edited songs; the back ends'
// choice; playlists read back through "FILE" entries.
#include "library/tags/AACTagReader.h"
#include "library/tags/FMODReaderImpl.h"
#include "library/tags/TagLibReaderImpl.h"
#include "library/tags/TagReader.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/providers/IDataProvider.h"
#include "tests/library/support/TagFixtures.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QTextCodec>

#include <aifffile.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <wavfile.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace TagReaderTest_cpp {

using tagtest::AudioServices;

using Tags = AbstractReader::Tags;

// TagLib is handed paths as the reader hands them.
TagLib::FileName nameOf(const QString& path)
{
    // The returned pointer leads into this buffer, which is why it outlives the call. The next
    // call on the same thread replaces the bytes, so a name has to be used up before another one
    // is asked for.
    static thread_local QByteArray encoded;
    encoded = QFile::encodeName(path);
    return encoded.constData();
}

// The tag takes ownership of the frame in addFrame, so the frame is made with new and never
// deleted here.
void addTextFrame(TagLib::ID3v2::Tag* tag, const char* id, const char* text)
{
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    tag->addFrame(frame);
}

// The texts every tagged fixture carries in its generic tag; the artist has a Latin-1 letter.
void setGeneric(TagLib::Tag* tag, const char* genre)
{
    // The encoding is named because TagLib takes a plain char pointer as Latin-1: the bytes C3 AD
    // would then become two letters instead of one.
    tag->setArtist(TagLib::String("Art\xC3\xADst", TagLib::String::UTF8));
    tag->setTitle("Title");
    tag->setAlbum("Album");
    tag->setGenre(genre);
    tag->setComment("note");
    tag->setYear(1999);
    tag->setTrack(7);
}

// Leaves the file with an ID3v2 tag of the given version as its only tag. The version matters at
// saving alone; the frames are built the same way for both.
void tagMpeg(const QString& path, TagLib::ID3v2::Version version)
{
    TagLib::MPEG::File file(nameOf(path));
    // With true the tag is created when the file has none, so the pointer can be used without a
    // check.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    setGeneric(tag, "(17)");
    addTextFrame(tag, "TBPM", "128");
    addTextFrame(tag, "TKEY", "Am");
    // A length in milliseconds that is far from the fixture's real second of sound. A reader that
    // answers 241000 must have taken it from this frame and not from the audio.
    addTextFrame(tag, "TLEN", "241000");
    // StripOthers removes any ID3v1 or APE tag, so no value read later can have come from one of
    // them.
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version));
}

// One row of the table test: the fixture is copied under name, tagger writes its tags into the
// copy, and expected is compared position by position with what TagReader answers.
struct FormatCase
{
    const char* label;
    const char* fixture;
    const char* name;
    std::function<void(const QString&)> tagger;
    /** Tags 0 to 15; "*" for the bitrate: what TagLib's audio properties report. */
    const char* expected[16];
};

// The expected texts stand in the numeric order of the Tags enum, since the test casts the array
// index to a tag. A value added to the middle of that enum shifts every row here.
std::vector<FormatCase> formatCases()
{
    const char* artist = "Art\xC3\xADst";
    return {
        {"MP3, ID3v2.3",
         "stereo.mp3",
         "a.mp3",
         [](const QString& p) { tagMpeg(p, TagLib::ID3v2::v3); },
         {artist, "Title", "Album", "7", "128", "Am", "Rock", "241000", "note", "", "", "MP3", "*", "1999", "", ""}},
        {"MP3, ID3v2.4",
         "stereo.mp3",
         "a.mp3",
         [](const QString& p) { tagMpeg(p, TagLib::ID3v2::v4); },
         {artist, "Title", "Album", "7", "128", "Am", "Rock", "241000", "note", "", "", "MP3", "*", "1999", "", ""}},
        {"WAV with an ID3v2 tag",
         "stereo16.wav",
         "a.wav",
         [](const QString& p) {
             // The file object lives only as long as the lambda, so TagLib has let go of the file
             // before the reader opens it.
             TagLib::RIFF::WAV::File file(nameOf(p));
             TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
             // A bare number here and "(17)" in the MP3 files: both spellings have to come out as
             // "Rock".
             setGeneric(tag, "17");
             addTextFrame(tag, "TBPM", "126");
             addTextFrame(tag, "TKEY", "F#m");
             ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
         },
         // No "TLEN": 0.2 s in whole seconds.
         {artist, "Title", "Album", "7", "126", "F#m", "Rock", "0", "note", "", "", "WAV", "*", "1999", "", ""}},
        {"FLAC",
         "stereo.flac",
         "a.flac",
         [](const QString& p) {
             TagLib::FLAC::File file(nameOf(p));
             // 147 is the last position in the list of 148 genre names, so it still gives a name.
             setGeneric(file.xiphComment(true), "147");
             ASSERT_TRUE(file.save());
         },
         // Track and year from the generic tag; the comments carry no BPM or key.
         {artist, "Title", "Album", "7", "", "", "SynthPop", "0", "note", "", "", "FLAC", "*", "1999", "", ""}},
        {"Ogg Vorbis",
         "stereo.ogg",
         "a.ogg",
         [](const QString& p) {
             TagLib::Ogg::Vorbis::File file(nameOf(p));
             // A genre that is already a name has to pass through unchanged.
             setGeneric(file.tag(), "Trance");
             ASSERT_TRUE(file.save());
         },
         {artist, "Title", "Album", "7", "", "", "Trance", "3000", "note", "", "", "OGG vorbis", "*", "1999", "", ""}},
        {"M4A",
         "stereo.m4a",
         "a.m4a",
         [](const QString& p) {
             TagLib::MP4::File file(nameOf(p));
             // One past the last position, 147, so the expected genre is empty: the number must
             // not be shown as text.
             setGeneric(file.tag(), "(148)");
             ASSERT_TRUE(file.save());
         },
         {artist, "Title", "Album", "7", "", "", "", "1000", "note", "", "", "MP4", "*", "1999", "", ""}},
    };
}

// Gives each test a scratch folder, the audio services and a state map to build readers with. The
// tests make their own TagReader, so none starts with a file that another left open.
class TagReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Latin-1 texts must survive a UTF-8 locale.
        m_previousCodec = QTextCodec::codecForLocale();
        // The codec is set for the whole process, not for this test alone, which is why the
        // previous one is kept and put back in TearDown.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        m_folder = tagtest::makeScratchFolder();
    }
    void TearDown() override { QTextCodec::setCodecForLocale(m_previousCodec); }

    QString path(const QString& name) const { return m_folder->path() + QLatin1Char('/') + name; }

    /** A one-second mono WAV of silence under name. */
    QString plainWav(const QString& name) const
    {
        const QString p = path(name);
        // EXPECT and not ASSERT, because a fatal check returns without a value and so compiles
        // only in void functions. A failed write is reported, yet the path is still returned.
        EXPECT_TRUE(tagtest::writeWav(p, std::vector<qint16>(44100, 0), 1));
        return p;
    }

    /** Writes the side file of path with the song's fields through updateTqd. */
    static void writeSideFile(const QString& path, const std::function<void(Song&)>& fill)
    {
        // The song starts with a path and nothing else, so fields that fill leaves alone are
        // stored empty. A failing ASSERT leaves only this helper; the calling test goes on.
        SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
        fill(*song);
        ASSERT_TRUE(TagReader::updateTqd(song));
    }

    // Declared before the other members, so it is built before them and destroyed after them.
    AudioServices m_services;
    zem::refptr<StateMap> m_map {new StateMap(new TranslatorFactory, nullptr, true)};
    QTextCodec* m_previousCodec = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
};

TEST_F(TagReaderTest, ReadsTheSixteenTagsOfEveryKindOfFileAsMapped)
{
    for (const FormatCase& c : formatCases()) {
        SCOPED_TRACE(c.label);
        const QString file = tagtest::copyFixture(c.fixture, *m_folder, QString::fromLatin1(c.name));
        c.tagger(file);
        TagLib::FileRef reference(nameOf(file));
        // A null reference has no audio properties to ask, so the test has to end before the next
        // line.
        ASSERT_FALSE(reference.isNull());
        // Asked of TagLib instead of written into the table, so the table need not know how a
        // fixture was encoded.
        const QString bitrate = QString::number(reference.audioProperties()->bitrate());

        TagReader reader(m_map, {});
        // The second argument asks for a back end that can deliver PCM, the third skips the side
        // file. With both false the tags alone are wanted, and a side file would be read first if
        // there were one.
        ASSERT_TRUE(reader.setFile(file, false, false));
        for (int t = 0; t < AbstractReader::TagCount; ++t) {
            const QString expected = qstrcmp(c.expected[t], "*") == 0 ? bitrate : QString::fromUtf8(c.expected[t]);
            EXPECT_EQ(reader.tag(Tags(t)), expected) << "tag " << t;
        }
        reader.closeFile();
        // Both MP3 cases copy their fixture to "a.mp3", so the old copy has to go before the next
        // one is made.
        QFile::remove(file);
    }
}

TEST_F(TagReaderTest, TheSideFileComesFirstAndTheFileFillsWhatItLacks)
{
    // The file and its side file disagree on artist, tempo and comment, and only the file has a
    // title and a key. Each answer below therefore shows which of the two it came from.
    const QString file = tagtest::copyFixture("stereo.mp3", *m_folder, QStringLiteral("a.mp3"));
    tagMpeg(file, TagLib::ID3v2::v4);
    writeSideFile(file, [](Song& song) {
        song.setArtist(QStringLiteral("Side Artist"));
        song.setBpm(QStringLiteral("124.5"));
        // Custom1 is kept in the side file's comment, so it has to win over the "note" in the
        // file's own tag.
        song.setCustom1(QStringLiteral("from the side file"));
    });

    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, false, false));
    EXPECT_EQ(reader.tag(AbstractReader::Artist), QStringLiteral("Side Artist"));
    EXPECT_EQ(reader.tag(AbstractReader::Bpm), QStringLiteral("124.5"));
    EXPECT_EQ(reader.tag(AbstractReader::Comment), QStringLiteral("from the side file"));
    EXPECT_EQ(reader.tag(AbstractReader::Title), QStringLiteral("Title"));
    EXPECT_EQ(reader.tag(AbstractReader::Key), QStringLiteral("Am"));
    // tagFromTqd asks the side file alone and does not fall back, so the title that tag() gave
    // above must have come from the file.
    EXPECT_EQ(reader.tagFromTqd(AbstractReader::Title), QString(QLatin1String("")));

    // Skipping the side file gives the file's own tags.
    ASSERT_TRUE(reader.setFile(file, false, true));
    EXPECT_EQ(reader.tag(AbstractReader::Artist), QString::fromUtf8("Art\xC3\xADst"));
    EXPECT_EQ(reader.tag(AbstractReader::Bpm), QStringLiteral("128"));

    // Without a side file the cache is empty and tagFromTqd null.
    TagReader other(m_map, {});
    // A second name is needed, because the side file written above belongs to the path of "a.mp3".
    const QString bare = tagtest::copyFixture("stereo.mp3", *m_folder, QStringLiteral("b.mp3"));
    ASSERT_TRUE(other.setFile(bare, false, false));
    EXPECT_TRUE(other.tagFromTqd(AbstractReader::Artist).isNull());
}

TEST_F(TagReaderTest, TagsAreCleanedAsTheyAreHandedOut)
{
    // Each case sets one field of the side file and names the tag to read back, so the cleaning is
    // seen apart from any reading of audio tags.
    struct Case
    {
        Tags tag;
        std::function<void(Song&)> fill;
        QString expected;
    };
    // A genre number, bare or in brackets, is a position in the list of names: "(17)" gives "Rock"
    // and "79" gives "Hard Rock". "148" and "-1" lie outside 0 to 147 and give nothing. Zero is a
    // valid genre, "Blues", whereas a track, tempo or year of zero means unset and is cleared.
    const std::vector<Case> cases {
        {AbstractReader::Title, [](Song& s) { s.setTitle(QStringLiteral("one\r\ntwo")); }, QStringLiteral("one two")},
        {AbstractReader::TrackNumber, [](Song& s) { s.setTrack(QStringLiteral("0")); }, QString()},
        {AbstractReader::Bpm, [](Song& s) { s.setBpm(QStringLiteral("0")); }, QString()},
        {AbstractReader::Year, [](Song& s) { s.setYear(QStringLiteral("0")); }, QString()},
        {AbstractReader::Year, [](Song& s) { s.setYear(QStringLiteral("2001")); }, QStringLiteral("2001")},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("(17)")); }, QStringLiteral("Rock")},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("17")); }, QStringLiteral("Rock")},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("(17)Rock")); }, QStringLiteral("Rock")},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("(Rock)")); }, QStringLiteral("Rock")},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("0")); }, QStringLiteral("Blues")},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("79")); }, QStringLiteral("Hard Rock")},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("147")); }, QStringLiteral("SynthPop")},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("148")); }, QString()},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("-1")); }, QString()},
        {AbstractReader::Genre, [](Song& s) { s.setGenre(QStringLiteral("Rock")); }, QStringLiteral("Rock")},
    };
    // The WAV is written without tags, so a text that comes back can only stem from the side file.
    const QString file = plainWav(QStringLiteral("clean.wav"));
    for (const Case& c : cases) {
        // The side file is written anew from a fresh song, so the field set by the previous case
        // is gone.
        writeSideFile(file, c.fill);
        TagReader reader(m_map, {});
        ASSERT_TRUE(reader.setFile(file, false, false));
        EXPECT_EQ(reader.tag(c.tag), c.expected) << "tag " << int(c.tag) << " of " << qPrintable(c.expected);
    }
}

TEST_F(TagReaderTest, AnEmptyArtistIsTheFileNameWithoutItsExtension)
{
    // The copy has neither a side file nor an artist in its tags, so both sources are empty before
    // the name is used. The blank in it is kept.
    const QString file = tagtest::copyFixture("stereo.mp3", *m_folder, QStringLiteral("My Song.mp3"));
    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, false, false));
    EXPECT_EQ(reader.tag(AbstractReader::Artist), QStringLiteral("My Song"));
}

TEST_F(TagReaderTest, TheThreeCustomFieldsShareTheSideFilesComment)
{
    // The first three are what the song holds, stored is the one text the side file keeps for
    // them, and the last three are what the reader splits it into again.
    struct Case
    {
        QString custom1, custom2, custom3;
        QString stored;
        QString read1, read2, read3;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c"), none;
    // The fields are joined with "&/%". Empty fields at the end drop their dividers, so "a" alone
    // stays "a", but an empty field before a filled one keeps its place: a, nothing, c becomes
    // "a&/%&/%c". Without that divider c would be read back as the second field.
    const std::vector<Case> cases {
        {a, b, c, QStringLiteral("a&/%b&/%c"), a, b, c},
        {a, none, c, QStringLiteral("a&/%&/%c"), a, none, c},
        {a, b, none, QStringLiteral("a&/%b"), a, b, none},
        {a, none, none, QStringLiteral("a"), a, none, none},
        {none, b, none, QStringLiteral("&/%b"), none, b, none},
        // A divider inside the first field: everything after the second divider is field 3.
        {QStringLiteral("a&/%b&/%c&/%d"), none, none, QStringLiteral("a&/%b&/%c&/%d"), a, b, QStringLiteral("c&/%d")},
    };
    const QString file = plainWav(QStringLiteral("comment.wav"));
    for (const Case& k : cases) {
        SCOPED_TRACE(qPrintable(k.stored));
        writeSideFile(file, [&](Song& song) {
            song.setCustom1(k.custom1);
            song.setCustom2(k.custom2);
            song.setCustom3(k.custom3);
        });
        // The stored text is checked before the reader sees it, so a fault in joining the fields
        // can be told from one in splitting them.
        Metadata stored;
        ASSERT_EQ(AudioServices::peakFiles().readMetadata(tagtest::juceFile(file), stored, false), 11);
        EXPECT_EQ(Pellor::Utils::fromJuceString(stored[MetaComment]), k.stored);

        TagReader reader(m_map, {});
        ASSERT_TRUE(reader.setFile(file, false, false));
        EXPECT_EQ(reader.tag(AbstractReader::Comment), k.read1);
        EXPECT_EQ(reader.tag(AbstractReader::Custom2), k.read2);
        EXPECT_EQ(reader.tag(AbstractReader::Custom3), k.read3);
    }
}

TEST_F(TagReaderTest, UpdateTqdStoresTheSongsFieldsAndItsLengthInMilliseconds)
{
    // The length is a clock text, the duration the milliseconds made of it. "3:45" is 3 * 60 + 45
    // = 225 seconds, so 225000; "1:02:03" is 3600 + 120 + 3 = 3723 seconds, so 3723000.
    struct Case
    {
        QString length;
        QString duration;
    };
    // A length that reads as no time stores an empty duration.
    const std::vector<Case> cases {{QStringLiteral("3:45"), QStringLiteral("225000")},
                                   {QStringLiteral("1:02:03"), QStringLiteral("3723000")},
                                   {QStringLiteral("00:59:59"), QStringLiteral("3599000")},
                                   {QStringLiteral("abc"), QString()},
                                   {QString(), QString()}};
    const QString file = plainWav(QStringLiteral("edited.wav"));
    for (const Case& c : cases) {
        // All cases write to the same side file. The empty duration expected for "abc" thus also
        // shows that the 3599000 of the case before it is not kept.
        writeSideFile(file, [&](Song& song) {
            song.setArtist(QStringLiteral("Artist"));
            song.setTitle(QStringLiteral("Title"));
            song.setLabel(QStringLiteral("Label"));
            song.setType(QStringLiteral("WAV"));
            song.setLength(c.length);
        });
        Metadata stored;
        ASSERT_EQ(AudioServices::peakFiles().readMetadata(tagtest::juceFile(file), stored, false), 11);
        EXPECT_EQ(Pellor::Utils::fromJuceString(stored[MetaDuration]), c.duration) << qPrintable(c.length);
        EXPECT_EQ(Pellor::Utils::fromJuceString(stored[MetaArtist]), QStringLiteral("Artist"));
        EXPECT_EQ(Pellor::Utils::fromJuceString(stored[MetaType]), QStringLiteral("WAV"));
        // The song's label goes by another name in the side file: it is stored as the publisher.
        EXPECT_EQ(Pellor::Utils::fromJuceString(stored[MetaPublisher]), QStringLiteral("Label"));
    }
    // Without a song, or with a song that has no path, there is no place for a side file, and the
    // call has to answer false.
    EXPECT_FALSE(TagReader::updateTqd(SongPtr()));
    EXPECT_FALSE(TagReader::updateTqd(SongPtr(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QString()))));
}

TEST_F(TagReaderTest, NeedAnalyzeWhenForcedOrWithoutSideFileOrTempo)
{
    const QString file = plainWav(QStringLiteral("analyse.wav"));
    SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), file));
    // The song has a tempo from the start, so the missing side file is the only reason left for
    // the first answer.
    song->setBpm(QStringLiteral("120.0"));
    EXPECT_TRUE(TagReader::needAnalyze(song, false)) << "no side file";
    ASSERT_TRUE(TagReader::updateTqd(song));
    EXPECT_TRUE(TagReader::isTqdExist(file));
    EXPECT_FALSE(TagReader::needAnalyze(song, false));
    EXPECT_TRUE(TagReader::needAnalyze(song, true));
    // Only the song in memory loses its tempo; the side file still holds 120.0. The answer turns
    // to true all the same, so the song's own field is what counts.
    song->setBpm(QString());
    EXPECT_TRUE(TagReader::needAnalyze(song, false));
    // The suffix is added to the whole name and does not replace the extension, so "a.mp3" and
    // "a.wav" in one folder keep separate side files.
    EXPECT_EQ(TagReader::songPathToTqdPath(QStringLiteral("/Music/a.mp3")), QStringLiteral("/Music/a.mp3.tqd"));
}

TEST_F(TagReaderTest, BackEndsAreChosenByWhatIsNeeded)
{
    const QString mp3 = tagtest::copyFixture("stereo.mp3", *m_folder, QStringLiteral("a.mp3"));
    tagMpeg(mp3, TagLib::ID3v2::v3);
    TagReader reader(m_map, {});
    // Refused on a reader that has nothing open yet; the same call on a reader with an open file
    // follows further down.
    EXPECT_FALSE(reader.setFile(QString(), false, false));

    ASSERT_TRUE(reader.setFile(mp3, false, false));
    EXPECT_FALSE(reader.fmodreader()->openPCM()) << "TagLib answers tags alone";
    // The same path is opened again with PCM asked for: the reader must not settle for the tags it
    // already has but has to open the FMOD back end as well.
    ASSERT_TRUE(reader.setFile(mp3, true, false));
    EXPECT_TRUE(reader.fmodreader()->openPCM());
    EXPECT_EQ(reader.fmodreader()->path(), mp3);
    // The FMOD layer's own reading of the same frames.
    EXPECT_EQ(reader.tag(AbstractReader::Bpm), QStringLiteral("128"));
    EXPECT_EQ(reader.tag(AbstractReader::Year), QStringLiteral("1999"));
    EXPECT_EQ(reader.tag(AbstractReader::Type), QStringLiteral("MP3"));
    const unsigned int milliseconds = reader.fmodreader()->duration();
    // This back end works the bitrate out from the file's size and playing time, so it need not
    // equal the figure TagLib reports for the same file.
    EXPECT_EQ(reader.tag(AbstractReader::Bitrate), FMODReaderImpl::bitrateText(QFileInfo(mp3).size(), milliseconds));
    EXPECT_EQ(reader.tag(AbstractReader::Duration), QString::number(milliseconds));

    // An empty path leaves the open file as it was.
    EXPECT_FALSE(reader.setFile(QString(), true, false));
    // A refused path must not close what was open; only closeFile empties the current path and the
    // tags.
    EXPECT_EQ(reader.currentPath(), mp3);
    reader.closeFile();
    EXPECT_TRUE(reader.currentPath().isEmpty());
    EXPECT_TRUE(reader.tag(AbstractReader::Title).isEmpty());

    // An extension the FMOD layer does not take leaves its file open.
    FMODReaderImpl fmod;
    ASSERT_TRUE(fmod.setFile(mp3));
    EXPECT_FALSE(fmod.setFile(path(QStringLiteral("x.m4a"))));
    EXPECT_EQ(fmod.path(), mp3);
    // The file is still open and does carry a title, but asking for it by this name yields
    // nothing.
    EXPECT_TRUE(fmod.tagByName(QStringLiteral("TITLE"), 0).isEmpty());
}

TEST_F(TagReaderTest, TheTagLibBackEndAnswersUncleanedTagsOfAnUntaggedFile)
{
    // Without frames the generic tag's unset track and year read as 0; the front end clears them.
    const QString file = tagtest::copyFixture("stereo.mp3", *m_folder, QStringLiteral("untagged.mp3"));
    // The back end is used without TagReader in front of it, so its answers show what the cleaning
    // starts from.
    TagLibReaderImpl taglib;
    ASSERT_TRUE(taglib.setFile(file));
    EXPECT_EQ(taglib.tag(AbstractReader::TrackNumber), QStringLiteral("0"));
    EXPECT_EQ(taglib.tag(AbstractReader::Year), QStringLiteral("0"));
    EXPECT_EQ(taglib.tag(AbstractReader::Bpm), QString());
    EXPECT_EQ(taglib.tag(AbstractReader::Artist), QString());
    // Whole seconds times 1000, so a duration from this back end has no finer steps than one
    // second.
    EXPECT_EQ(taglib.tag(AbstractReader::Duration), QStringLiteral("1000"));
    EXPECT_EQ(taglib.tag(AbstractReader::Type), QStringLiteral("MP3"));
    EXPECT_TRUE(taglib.tagByName(QStringLiteral("FILE"), 0).isNull());
    EXPECT_FALSE(taglib.openPCM());

    // The same file through the front end: the zeros have become empty, and the empty artist has
    // become the file's name.
    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, false, false));
    EXPECT_EQ(reader.tag(AbstractReader::TrackNumber), QString());
    EXPECT_EQ(reader.tag(AbstractReader::Year), QString());
    EXPECT_EQ(reader.tag(AbstractReader::Artist), QStringLiteral("untagged"));

    // A file TagLib cannot open leaves the back end closed.
    EXPECT_FALSE(taglib.setFile(path(QStringLiteral("missing.mp3"))));
    // Unlike the FMOD back end, which keeps its file when it refuses an extension, this one has
    // dropped the earlier file by the time it fails.
    EXPECT_TRUE(taglib.path().isEmpty());
    EXPECT_TRUE(taglib.tag(AbstractReader::Type).isEmpty());
}

TEST_F(TagReaderTest, TheFmodBitrateAveragesTheFileOverItsDuration)
{
    // Bytes times 8 over milliseconds is kilobits per second: 5000000 * 8 / 250000 = 160. The
    // result is rounded and not cut off: 1000 * 8 / 3 = 2666.67 gives 2667. A duration of 0 cannot
    // be divided by and gives an empty text.
    EXPECT_EQ(FMODReaderImpl::bitrateText(5000000, 250000), QStringLiteral("160"));
    EXPECT_EQ(FMODReaderImpl::bitrateText(1000, 3), QStringLiteral("2667"));
    EXPECT_TRUE(FMODReaderImpl::bitrateText(5000000, 0).isEmpty());
}

TEST_F(TagReaderTest, AnM4aThatTagLibRefusesOpensInTheAudioToolboxBackEnd)
{
    // A trailing atom too short to be one: TagLib gives up on the file, the decoder has
    // read all it needs before it.
    const QString file = tagtest::copyFixture("stereo.m4a", *m_folder, QStringLiteral("broken.m4a"));
    {
        // The inner block closes the file, so the added bytes are on disk before a back end opens
        // it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::Append));
        // The length 8 is passed because the text begins with NUL bytes and would otherwise count
        // as empty. The atom claims a size of 4, though its size and name alone take 8.
        out.write(QByteArray("\0\0\0\4junk", 8));
    }
    // Both other back ends have to refuse the file, or the reader below could be served by one of
    // them and the test would prove nothing about the third.
    EXPECT_FALSE(TagLibReaderImpl().setFile(file));
    EXPECT_FALSE(FMODReaderImpl().setFile(file));

    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, false, false));
    EXPECT_TRUE(reader.aacTagReader()->openPCM());
    EXPECT_EQ(reader.tag(AbstractReader::Type), QStringLiteral("AAC"));
    EXPECT_EQ(reader.tag(AbstractReader::Artist), QStringLiteral("broken"));
    EXPECT_GT(reader.aacTagReader()->samples(), 40000u);
}

// ---------------------------------------------------------------------------------------
// ASF (Windows Media) headers

namespace asf {

/** A little-endian number of bytes bytes. */
QByteArray le(unsigned long long value, int bytes)
{
    // The lowest byte goes first: le(3200, 2) is 0x80, 0x0C, as 3200 is 0x0C80. Bytes above the
    // asked width are dropped without notice, so the width has to fit the value.
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// The bytes are given in the order in which they lie in the file; nothing is swapped on the way.
QByteArray guid(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

const QByteArray kHeader =
    guid({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const QByteArray kFileProperties =
    guid({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const QByteArray kStreamProperties =
    guid({0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const QByteArray kAudioStream =
    guid({0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
const QByteArray kHeaderExtension =
    guid({0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const QByteArray kReserved1 =
    guid({0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const QByteArray kMetadataLibrary =
    guid({0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49, 0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54});

/** An object: its GUID, its whole size, its body. */
QByteArray object(const QByteArray& id, const QByteArray& body, long long claimedSize = -1)
{
    // The size counts the GUID and itself too, 16 + 8 = 24 bytes, on top of the body: a body of 2
    // bytes makes an object of 26. Leaving the 24 out would make a reader look for the next object
    // inside this one.
    return id + le(claimedSize >= 0 ? (unsigned long long)claimedSize : (unsigned long long)(24 + body.size()), 8)
        + body;
}

/** One attribute of a metadata library: "WM/BeatsPerMinute" as a DWORD. */
QByteArray bpmAttribute(unsigned value)
{
    QByteArray name;
    for (QChar c : QStringLiteral("WM/BeatsPerMinute"))
        name += le(c.unicode(), 2);
    // The closing zero is part of the name and counted in its length: 17 letters and the zero, two
    // bytes each, make 36.
    name += le(0, 2);
    // The order is fixed by the format: language index, stream number, length of the name, type (3
    // is a DWORD), length of the value, then the name and the value themselves.
    return le(0, 2) + le(0, 2) + le((unsigned long long)name.size(), 2) + le(3, 2) + le(4, 4) + name + le(value, 4);
}

/** The header of a file of one stereo audio stream, its metadata library counting the
    attributes given as counted (the file ends with the header). */
QByteArray file(int counted, const QByteArray& attributes)
{
    // The durations count units of 100 nanoseconds, so 10000000 is one second. Smallest and
    // largest packet are both 3200 bytes, and the last number is the bitrate.
    const QByteArray fileProperties =
        object(kFileProperties,
               QByteArray(16, '\1') + le(0, 8) + le(0, 8) + le(0, 8) + le(10000000, 8) + le(10000000, 8) + le(0, 8)
                   + le(2, 4) + le(3200, 4) + le(3200, 4) + le(128000, 4));
    // A WAVEFORMATEX of 18 bytes: codec, channels, sample rate, bytes per second, block size, bits
    // per sample and the size of the extra data, here 0. The 16000 bytes per second agree with the
    // 128000 bits given in the file properties.
    const QByteArray waveFormat =
        le(0x161, 2) + le(2, 2) + le(44100, 4) + le(16000, 4) + le(3200, 2) + le(16, 2) + le(0, 2);
    const QByteArray streamProperties =
        object(kStreamProperties,
               kAudioStream + QByteArray(16, '\0') + le(0, 8) + le((unsigned long long)waveFormat.size(), 4) + le(0, 4)
                   + le(1, 2) + le(0, 4) + waveFormat);
    // The count is written as given and not derived from the attributes. This lets a test make a
    // library that claims more than it holds while all the object sizes around it stay true.
    const QByteArray library = object(kMetadataLibrary, le((unsigned long long)counted, 2) + attributes);
    const QByteArray extension =
        object(kHeaderExtension, kReserved1 + le(6, 2) + le((unsigned long long)library.size(), 4) + library);
    const QByteArray objects = fileProperties + streamProperties + extension;
    // The header's own start takes 30 bytes: GUID 16, size 8, number of objects 4 and two reserved
    // bytes. The 3 has to match the objects joined above; the extension counts as one, as the
    // library lies inside it.
    return kHeader + le((unsigned long long)(30 + objects.size()), 8) + le(3, 4) + QByteArray("\1\2", 2) + objects;
}

} // namespace asf

TEST_F(TagReaderTest, AnAsfFileWhoseHeaderHoldsLessThanItClaimsIsRefusedBeforeTagLibReadsIt)
{
    // A sound header: its tempo is read.
    const QString sound = path(QStringLiteral("sound.wma"));
    ASSERT_TRUE(tagtest::writeBytes(sound, asf::file(1, asf::bpmAttribute(128))));
    {
        // The capture starts before the reader is used, so it sees what opening the file logs. The
        // block ends it before the loop below sets up its own.
        librarytest::TypedLogCapture log;
        TagLibReaderImpl taglib;
        ASSERT_TRUE(taglib.setFile(sound));
        EXPECT_EQ(taglib.tag(AbstractReader::Type), QStringLiteral("WMA/ASF"));
        EXPECT_EQ(taglib.tag(AbstractReader::Bpm), QStringLiteral("128"));
        EXPECT_TRUE(log.problems().isEmpty()) << log.problems().join('\n').toStdString();
    }

    // What is broken, the bytes of the file, and a piece of the log line that must name this very
    // kind of damage.
    struct Damage
    {
        const char* what;
        QByteArray bytes;
        const char* said;
    };
    const QByteArray whole = asf::file(1, asf::bpmAttribute(128));
    QByteArray longHeader = whole;
    // The size field follows the 16 bytes of the GUID. Eight bytes are replaced by eight, so
    // nothing behind them moves and only the claim is wrong.
    longHeader.replace(16, 8, asf::le((unsigned long long)whole.size() + 1000, 8));
    QByteArray longObject = whole;
    // The library is found by its GUID, so the test need not know how long the objects before it
    // are. Its size, again 16 bytes on, then claims far more than the header around it has.
    const int library = whole.indexOf(asf::kMetadataLibrary);
    longObject.replace(library + 16, 8, asf::le(100000, 8));
    // Each entry has one kind of damage, so the message can be tied to it. The last one keeps 27
    // bytes, three short of the 30 the header starts with: GUID and size are whole, the number of
    // objects is not.
    const Damage damages[] = {
        // What the tag back ends' fuzz harness found: a few hundred bytes, 65,535 attributes.
        {"a metadata library that counts 65,535 attributes and holds none", asf::file(65535, QByteArray()),
         "it counts more attributes than it holds"},
        {"a header that claims more of the file than there is", longHeader, "its header claims"},
        {"an object that runs past the header's end", longObject, "run past its end"},
        {"a header cut short", whole.left(27), "its header is cut short"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const QString file = path(QStringLiteral("damaged.wma"));
        ASSERT_TRUE(tagtest::writeBytes(file, damage.bytes));
        // A new capture for each case, so that the count of one below covers this file alone.
        librarytest::TypedLogCapture log;
        TagLibReaderImpl taglib;
        EXPECT_FALSE(taglib.setFile(file));
        // Has to be fatal, since front() must not be called on an empty list. One damaged file may
        // log one line, not one for each step that fails.
        ASSERT_EQ(log.problems().size(), 1) << log.problems().join('\n').toStdString();
        EXPECT_TRUE(log.problems().front().contains(file)) << log.problems().front().toStdString();
        EXPECT_TRUE(log.problems().front().contains(QLatin1String("damaged ASF file")))
            << log.problems().front().toStdString();
        EXPECT_TRUE(log.problems().front().contains(QLatin1String(damage.said)))
            << log.problems().front().toStdString();
        EXPECT_TRUE(taglib.tag(AbstractReader::Type).isEmpty());
    }
}

// ---------------------------------------------------------------------------------------
// Playlists

class PlaylistTest : public TagReaderTest
{
protected:
    QString playlist(const QByteArray& bytes, const QString& name = QStringLiteral("list.m3u")) const
    {
        const QString p = path(name);
        QFile file(p);
        // Opening for writing empties a file of the same name, so a test can reuse it. The bytes
        // are on disk when the path is returned, as the local QFile closes at the end of the
        // function.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return p;
    }

    static QStringList entries(TagReader& reader)
    {
        QStringList list;
        // Counts up from 0 until an entry comes back empty, which is how the reader signals the
        // end. The limit of 1000 keeps the loop from running on forever if that end never came.
        for (int n = 0; n < 1000; ++n) {
            const QString entry = reader.tagByName(QStringLiteral("FILE"), n);
            if (entry.isEmpty())
                break;
            list.append(entry);
        }
        return list;
    }
};

TEST_F(PlaylistTest, EntriesAreReadInFileOrder)
{
    // Mixes what playlists contain: a byte order mark, both kinds of line end, blank lines,
    // comments, blanks around a path and a last line without an end. The file URLs lose their
    // scheme and host, and %20 becomes a blank. The lone byte E9 is not valid UTF-8 and is read as
    // Latin-1, so both spellings of the accented name come out alike.
    const QString file = playlist(QByteArray("\xEF\xBB\xBF#EXTM3U\r\n"
                                             "\r\n"
                                             "#EXTINF:3:45,Artist - Title\r\n"
                                             "  /music/one.mp3  \r\n"
                                             "# a comment\n"
                                             "../other/two.flac\n"
                                             "\t\n"
                                             "file:///music/three%20four.ogg\n"
                                             "file://localhost/music/five.wav\n"
                                             "/music/caf\xE9.mp3\n"
                                             "/music/caf\xC3\xA9-utf8.mp3"));
    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, true, false));
    // PCM was asked for and the file was still accepted: a playlist opens for its entries, though
    // there is no sound to decode.
    EXPECT_FALSE(reader.fmodreader()->openPCM());
    EXPECT_EQ(
        entries(reader),
        (QStringList {QStringLiteral("/music/one.mp3"), QStringLiteral("../other/two.flac"),
                      QStringLiteral("/music/three four.ogg"), QStringLiteral("/music/five.wav"),
                      QString::fromUtf8("/music/caf\xC3\xA9.mp3"), QString::fromUtf8("/music/caf\xC3\xA9-utf8.mp3")}));
    EXPECT_TRUE(reader.tagByName(QStringLiteral("TITLE"), 0).isEmpty());
    EXPECT_TRUE(reader.tagByName(QStringLiteral("FILE"), -1).isEmpty());
    EXPECT_TRUE(reader.tagNameList().isEmpty());
    EXPECT_FALSE(reader.createTqd(nullptr)) << "a playlist has no PCM";
    // The refused analysis must not leave a file beside the playlist either.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".xml")));
}

TEST_F(PlaylistTest, AnEmptyPlaylistHasNoEntries)
{
    TagReader reader(m_map, {});
    // Having no entries is not an error: the file opens, and the first entry asked for is already
    // empty.
    ASSERT_TRUE(reader.setFile(playlist(QByteArray("#EXTM3U\n\n")), true, false));
    EXPECT_TRUE(entries(reader).isEmpty());
}

TEST_F(PlaylistTest, WhatToM3uWritesReadsBack)
{
    SongPtr first(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/a b.mp3")));
    first->setLength(QStringLiteral("3:45"));
    first->setArtist(QStringLiteral("Artist"));
    first->setTitle(QString::fromUtf8("Caf\xC3\xA9"));
    // This song has no length, artist or title. Its information line is still written, as
    // "#EXTINF:, - ", so each song takes exactly two lines.
    SongPtr second(new Song(QLatin1String(DB_DATA_PROVIDER_TYPE), QStringLiteral("/music/c.flac")));
    TagReader reader(m_map, {});
    const QString file = path(QStringLiteral("export.m3u"));
    ASSERT_TRUE(reader.toM3u(file, {first, second}));
    EXPECT_EQ(QString::fromUtf8(tagtest::bytesOf(file)),
              QStringLiteral("#EXTM3U\n\n#EXTINF:3:45,Artist - ") + QString::fromUtf8("Caf\xC3\xA9")
                  + QStringLiteral("\n") + first->fullPath() + QStringLiteral("\n#EXTINF:, - \n") + second->fullPath()
                  + QStringLiteral("\n"));
    ASSERT_TRUE(reader.setFile(file, true, false));
    // The information lines are skipped in reading, so only the paths return, the blank in the
    // first one unharmed.
    EXPECT_EQ(entries(reader), (QStringList {first->fullPath(), second->fullPath()}));

    // Written over the longer list of before: only the head may remain, so the file is replaced
    // and not appended to.
    ASSERT_TRUE(reader.toM3u(file, {}));
    EXPECT_EQ(tagtest::bytesOf(file), QByteArray("#EXTM3U\n\n"));
    // A missing folder is not created on the way; the export fails and says so.
    EXPECT_FALSE(reader.toM3u(path(QStringLiteral("no/such/folder/x.m3u")), {first}));
}

TEST_F(PlaylistTest, ADamagedPlaylistIsRefusedWithOneLineNamingFileAndLine)
{
    struct Case
    {
        const char* label;
        QByteArray bytes;
        const char* line;
    };
    // One byte more than the 4096 a line may have.
    const QByteArray longLine(4097, 'x');
    const std::vector<Case> cases {
        {"a NUL byte", QByteArray("#EXTM3U\n/a.mp3\n/b\0.mp3\n", 23), "line 3"},
        {"a line over 4 KiB", QByteArray("/a.mp3\r\n") + longLine + "\n", "line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = playlist(c.bytes, QStringLiteral("damaged.m3u"));
        librarytest::TypedLogCapture log;
        TagReader reader(m_map, {});
        EXPECT_FALSE(reader.setFile(file, true, false));
        const QStringList problems = log.problems();
        // Fatal, as the lines below read the first message. Exactly one is allowed, so the damage
        // must not be reported again for the lines after it.
        ASSERT_EQ(problems.size(), 1) << qPrintable(problems.join(QLatin1Char('\n')));
        EXPECT_TRUE(problems.front().contains(file)) << qPrintable(problems.front());
        EXPECT_TRUE(problems.front().contains(QLatin1String(c.line))) << qPrintable(problems.front());
    }
    // 4 KiB exactly is a line like any other.
    TagReader reader(m_map, {});
    // The line end does not count towards the limit: 4096 bytes and a newline still pass.
    ASSERT_TRUE(reader.setFile(playlist(QByteArray(4096, 'y') + "\n", QStringLiteral("long.m3u")), true, false));
    EXPECT_EQ(entries(reader), QStringList {QString(4096, QLatin1Char('y'))});
}

TEST(TagReaderGenres, TheListHas148NamesInTheirPublishedOrder)
{
    // Tags name a genre by its position here, so a name added, removed or moved changes the genre
    // of every number after it. The samples are spread over the list to notice such a shift, and
    // names are compared letter by letter as the list spells them.
    const QStringList genres = TagReader::genresList();
    ASSERT_EQ(genres.size(), 148);
    EXPECT_EQ(genres.at(0), QStringLiteral("Blues"));
    EXPECT_EQ(genres.at(17), QStringLiteral("Rock"));
    EXPECT_EQ(genres.at(67), QStringLiteral("Psychadelic"));
    EXPECT_EQ(genres.at(80), QStringLiteral("Folk"));
    EXPECT_EQ(genres.at(85), QStringLiteral("Bebob"));
    EXPECT_EQ(genres.at(123), QStringLiteral("A capella"));
    EXPECT_EQ(genres.at(136), QStringLiteral("Christian Gangsta"));
    EXPECT_EQ(genres.at(140), QStringLiteral("Contemporary C"));
    EXPECT_EQ(genres.at(147), QStringLiteral("SynthPop"));
}

} // namespace TagReaderTest_cpp
