// The metadata cache: records from side files and from the metadata reader, side
// files created and brought up to date next to tagged copies of the fixtures.
#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/metadata/IPodManagerImp.h"
#include "audiofiles/metadata/MetadataReader.h"
#include "tests/audiofiles/ITunesDbWriter.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "tests/audiofiles/MetadataTestFiles.h"
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace MetadataCacheTest_cpp {

using namespace metadata_test;

/** Opens once counted down to zero; waiting never times out. */
class Latch
{
public:
    explicit Latch(int count = 1)
        : m_count(count)
    {
    }
    // Counting down an open latch does nothing, so several threads may each try to open the same
    // one.
    void countDown()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_count > 0 && --m_count == 0)
            m_opened.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The count is tested under the lock before sleeping, so a countDown that came before the
        // wait is not missed.
        m_opened.wait(guard, [this] { return m_count == 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    int m_count;
};

// A file that cannot be opened reads as empty, which SideFile::parse turns into version 0 without
// strings. A missing side file therefore shows up as a failed expectation.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/** A side file as stored: version, has-metadata flag, strings, peak block. */
struct SideFile
{
    qint32 version = 0;
    bool hasMetadata = false;
    QStringList strings;
    QByteArray peakBlock;

    // The strings are written whatever the flag says, so a test that clears the flag has to leave
    // the list empty if the peak block is to follow the flag directly.
    QByteArray bytes() const
    {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b.append(char((quint32(version) >> (8 * i)) & 0xff));
        b.append(char(hasMetadata ? 1 : 0));
        // Each string ends in a zero byte. An empty one is that byte alone, which keeps the later
        // strings at their index.
        for (const QString& s : strings)
            b.append(s.toUtf8()).append('\0');
        return b + peakBlock;
    }

    /** Parses a file written with 13 strings. */
    static SideFile parse(const QByteArray& b)
    {
        SideFile f;
        // Four version bytes and the flag are the least a side file holds; anything shorter gives
        // the default values.
        if (b.size() < 5)
            return f;
        // The casts to unsigned keep a byte of 0x80 or more from being extended with sign bits
        // that would spoil the other bytes.
        f.version = qint32(quint8(b[0]) | (quint8(b[1]) << 8) | (quint8(b[2]) << 16) | (quint32(quint8(b[3])) << 24));
        f.hasMetadata = b[4] != 0;
        int pos = 5;
        // Without the flag no string is read, and everything after byte 5 counts as peak block. A
        // file with fewer than 13 strings would have peak data taken for text, so the tests parse
        // only files the cache has written.
        for (int i = 0; f.hasMetadata && i < 13 && pos <= b.size(); ++i) {
            const int end = b.indexOf('\0', pos);
            // With no terminator left, the remaining bytes stay in the peak block.
            if (end < 0)
                break;
            f.strings << QString::fromUtf8(b.mid(pos, end - pos));
            pos = end + 1;
        }
        f.peakBlock = b.mid(pos);
        return f;
    }
};

// Each test gets its own scratch folder, with a mounted iPod under Volumes, and its own managers
// and cache. Settings changed on a manager, such as switched-off reading, end with the test
// because TearDown destroys the singletons.
class MetadataCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tmpDir = makeScratchFolder("metacache");
        ASSERT_TRUE(tmpDir->isValid());

        pod = tmpDir->path() + "/Volumes/MyPod";
        QDir().mkpath(pod + "/iPod_Control/iTunes");
        QFile db(pod + "/iPod_Control/iTunes/iTunesDB");
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        db.write(itunesdb_test::database(itunesdb_test::sampleTracks(), itunesdb_test::samplePlayLists()));
        db.close();

        // The singletons come before the cache, which works through them, and TearDown takes
        // everything down in the reverse order.
        Pellor::Singleton<FModImp>::create();
        Pellor::Singleton<PeakFileManagerImp>::create();
        // The manager is given the folder that holds the volumes; the iPod itself is the folder
        // MyPod one level below.
        Pellor::Singleton<IPodManagerImp>::create(
            juce::StringArray {Pellor::Utils::toJuceString(tmpDir->path() + "/Volumes")});
        cache = std::make_unique<AudioFileManagerImp>();
    }

    void TearDown() override
    {
        cache.reset();
        Pellor::Singleton<IPodManagerImp>::destroy();
        Pellor::Singleton<PeakFileManagerImp>::destroy();
        Pellor::Singleton<FModImp>::destroy();
    }

    QString copyOf(const char* fixture, const QString& name) { return copyFixture(fixture, *tmpDir, name); }

    /** An Ogg file whose comments name its artist, title, album, genre and comment. */
    QString taggedOgg(const QString& name)
    {
        const QString path = copyOf("stereo.ogg", name);
        TagLib::Ogg::Vorbis::File file(QFile::encodeName(path).constData());
        file.tag()->addField("ARTIST", "Tag artist");
        file.tag()->addField("TITLE", "Tag title");
        file.tag()->addField("ALBUM", "Tag album");
        file.save();
        return path;
    }

    /** An M4A file with type, bit rate, year and publisher to give. */
    QString taggedM4a(const QString& name)
    {
        const QString path = copyOf("stereo.m4a", name);
        TagLib::MP4::File file(QFile::encodeName(path).constData());
        file.tag()->setItem("\251ART", TagLib::StringList("Tag artist"));
        file.tag()->setItem("\251day", TagLib::StringList("2011-05-03"));
        // Here the same sign is spelled in UTF-8, where it takes two bytes, so the encoding has to
        // be named.
        file.tag()->setItem(TagLib::String("\u00a9pub", TagLib::String::UTF8), TagLib::StringList("Tag label"));
        file.save();
        return path;
    }

    // A failed assertion returns from this helper only; the calling test goes on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The extension is kept: "first.ogg" has its side file in "first.ogg.tqd".
    static QString sideFileOf(const QString& path) { return path + ".tqd"; }

    std::unique_ptr<QTemporaryDir> tmpDir;
    QString pod;
    std::unique_ptr<AudioFileManagerImp> cache;
};

TEST_F(MetadataCacheTest, FirstRequestReadsTagsAndWritesTheSideFile)
{
    const QString path = taggedOgg("first.ogg");
    ASSERT_FALSE(cache->isMetadataCached(toJuce(path)));

    const Metadata m = cache->getMetaDataForFile(toJuce(path));
    EXPECT_EQ(toQt(m[MetaArtist]), "Tag artist");
    EXPECT_EQ(toQt(m[MetaTitle]), "Tag title");
    EXPECT_EQ(toQt(m[MetaFile]), "first.ogg"); // the reader's bare name
    EXPECT_TRUE(cache->isMetadataCached(toJuce(path)));

    const SideFile side = SideFile::parse(readAll(sideFileOf(path)));
    EXPECT_EQ(side.version, 11);
    EXPECT_TRUE(side.hasMetadata);
    ASSERT_EQ(side.strings.size(), 13);
    EXPECT_EQ(side.strings[MetaArtist], "Tag artist");
    EXPECT_EQ(side.strings[MetaAlbum], "Tag album");
    // No side file existed before, so there was no peak block to carry over.
    EXPECT_TRUE(side.peakBlock.isEmpty());

    // The second request is a lookup: neither the audio file nor the side file is needed.
    ASSERT_TRUE(QFile::remove(sideFileOf(path)));
    ASSERT_TRUE(QFile::rename(path, path + ".moved"));
    const Metadata again = cache->getMetaDataForFile(toJuce(path));
    EXPECT_EQ(again, m);
    EXPECT_EQ(toQt(again[MetaTitle]), "Tag title");
    // Answering from memory must not bring the deleted side file back either.
    EXPECT_FALSE(QFile::exists(sideFileOf(path)));
}

// The strings "side 0" to "side 12" differ from the tags in the audio file, so each value shows
// which source it came from. Versions 9 and 10 are taken as they stand: the bytes on disk stay the
// same and the version is not raised to 11.
TEST_F(MetadataCacheTest, CurrentSideFileTakesPrecedence)
{
    for (int version : {9, 10, 11}) {
        const QString path = taggedOgg(QString("current%1.ogg").arg(version));
        SideFile side {version, true, {}, "PEAK"};
        for (int i = 0; i < 13; ++i)
            side.strings << QString("side %1").arg(i);
        writeFile(sideFileOf(path), side.bytes());

        const Metadata m = cache->getMetaDataForFile(toJuce(path));
        EXPECT_EQ(toQt(m[MetaArtist]), "side 0") << version;
        EXPECT_EQ(toQt(m[MetaPublisher]), "side 12") << version;
        EXPECT_EQ(toQt(m[MetaFile]), path) << version; // the full path
        EXPECT_EQ(readAll(sideFileOf(path)), side.bytes()) << version;
    }
}

// One older layout: how many strings it stores, and whether type and bit rate must come from the
// audio file. Version 5 ends after string 8, so it has neither; version 6 stores them as strings 9
// and 10.
struct OldVersion
{
    int version;
    int strings;
    bool typeFromAudio;
};

class MetadataCacheOldSideFileTest : public MetadataCacheTest, public ::testing::WithParamInterface<OldVersion>
{};

// Merges two sources into one record. The first nine fields keep the stored strings, while year
// and publisher come from the tags in every case, even for version 8, which stores "side 12" as
// its publisher. The result must be written back as version 11 with the peak block unchanged.
TEST_P(MetadataCacheOldSideFileTest, IsBroughtUpToDate)
{
    const OldVersion& v = GetParam();
    const QString path = taggedM4a("old.m4a");
    // The length is given because the block contains a zero byte, at which a plain C string would
    // end. That byte and the 0xFF also reveal any handling of the block as text.
    SideFile side {v.version, true, {}, QByteArray("\x01\x02PEAKBLOCK\x00\xff", 13)};
    for (int i = 0; i < v.strings; ++i)
        side.strings << QString("side %1").arg(i);
    writeFile(sideFileOf(path), side.bytes());

    const Metadata m = cache->getMetaDataForFile(toJuce(path));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(toQt(m[EMetaData(i)]), QString("side %1").arg(i)) << i;
    if (v.typeFromAudio) {
        // The fixture's own type replaces the missing string. The bit rate is only required to be
        // positive, so the test does not depend on how the fixture was encoded.
        EXPECT_EQ(toQt(m[MetaType]), "AAC");
        EXPECT_GT(m[MetaBitrate].getIntValue(), 0);
    } else {
        EXPECT_EQ(toQt(m[MetaType]), "side 9");
        EXPECT_EQ(toQt(m[MetaBitrate]), "side 10");
    }
    EXPECT_EQ(toQt(m[MetaYear]), "2011");
    EXPECT_EQ(toQt(m[MetaPublisher]), "Tag label");
    EXPECT_EQ(toQt(m[MetaFile]), path);

    const SideFile rewritten = SideFile::parse(readAll(sideFileOf(path)));
    EXPECT_EQ(rewritten.version, 11);
    ASSERT_EQ(rewritten.strings.size(), 13);
    // Compares the file with the record just handed out, so a field updated only in memory or only
    // on disk is noticed.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(rewritten.strings[i], toQt(m[EMetaData(i)])) << i;
    EXPECT_EQ(rewritten.peakBlock, side.peakBlock);
}

INSTANTIATE_TEST_SUITE_P(Versions, MetadataCacheOldSideFileTest,
                         ::testing::Values(OldVersion {5, 9, true}, OldVersion {6, 11, false},
                                           OldVersion {8, 13, false}),
                         [](const ::testing::TestParamInfo<OldVersion>& info) {
                             // The suffix must be unique and may hold only letters, digits and
                             // underscores, as in "version5".
                             return "version" + std::to_string(info.param.version);
                         });

// With reading off, even a valid version 11 file must not supply metadata: "stale" has to give way
// to the tags. The peak block still has to survive the rewrite, so the switch covers the strings
// and not the whole file.
TEST_F(MetadataCacheTest, ReadingSwitchedOffReplacesTheSideFilesMetadata)
{
    const QString path = taggedOgg("switched.ogg");
    SideFile side {11, true, {}, "PEAK"};
    for (int i = 0; i < 13; ++i)
        side.strings << "stale";
    writeFile(sideFileOf(path), side.bytes());
    Pellor::Singleton<PeakFileManagerImp>::theInstance_->setReadEnabled(false);

    EXPECT_EQ(toQt(cache->getMetaDataForFile(toJuce(path))[MetaArtist]), "Tag artist");
    const SideFile rewritten = SideFile::parse(readAll(sideFileOf(path)));
    ASSERT_EQ(rewritten.strings.size(), 13);
    EXPECT_EQ(rewritten.strings[MetaArtist], "Tag artist");
    EXPECT_EQ(rewritten.peakBlock, side.peakBlock);
}

// A side file whose metadata cannot be used. The expected peak block depends on the version: the
// current one keeps "PEAK" although its flag is off, while the refused version 4 loses it.
struct UnusableSideFile
{
    const char* what;
    SideFile side;
    QByteArray keptBlock; // what the rewritten side file holds after the strings
};

// GoogleTest finds this by argument-dependent lookup and prints the description for a failing case
// instead of the object's raw bytes.
void PrintTo(const UnusableSideFile& c, std::ostream* os)
{
    *os << c.what;
}

class MetadataCacheUnusableSideFileTest : public MetadataCacheTest,
                                          public ::testing::WithParamInterface<UnusableSideFile>
{};

TEST_P(MetadataCacheUnusableSideFileTest, TakesTheTagsAndWritesThemToTheSideFile)
{
    const UnusableSideFile& c = GetParam();
    const QString path = taggedOgg("unusable.ogg");
    // The "version 0" case writes five zero bytes: the version and a cleared flag.
    writeFile(sideFileOf(path), c.side.bytes());

    const Metadata m = cache->getMetaDataForFile(toJuce(path));
    EXPECT_EQ(toQt(m[MetaArtist]), "Tag artist");
    EXPECT_EQ(toQt(m[MetaFile]), "unusable.ogg"); // from the reader, not the side file

    const SideFile rewritten = SideFile::parse(readAll(sideFileOf(path)));
    EXPECT_EQ(rewritten.version, 11);
    ASSERT_EQ(rewritten.strings.size(), 13);
    EXPECT_EQ(rewritten.strings[MetaTitle], "Tag title");
    EXPECT_EQ(rewritten.peakBlock, c.keptBlock);
}

// The cases are named by index because the descriptions contain spaces, which GoogleTest does not
// accept in test names.
INSTANTIATE_TEST_SUITE_P(
    SideFiles, MetadataCacheUnusableSideFileTest,
    ::testing::Values(UnusableSideFile {"current version without metadata", {11, false, {}, "PEAK"}, "PEAK"},
                      UnusableSideFile {"refused version 4", {4, true, {"old"}, "PEAK"}, ""},
                      UnusableSideFile {"version 0", {}, ""}),
    [](const ::testing::TestParamInfo<UnusableSideFile>& info) { return "case" + std::to_string(info.index); });

// The path matches the sample track's location ":iPod_Control:Music:F01:ABCD.mp3" below the
// volume, with the colons read as folder separators. The file's content is no audio, so the title
// "Intro" can only come from the iPod's database.
TEST_F(MetadataCacheTest, IpodTrackGetsItsRecordButNoSideFile)
{
    const QString path = pod + "/iPod_Control/Music/F01/ABCD.mp3";
    QDir().mkpath(QFileInfo(path).path());
    writeFile(path, "scrambled audio");

    EXPECT_EQ(toQt(cache->getMetaDataForFile(toJuce(path))[MetaTitle]), "Intro");
    EXPECT_FALSE(QFile::exists(sideFileOf(path)));
}

TEST_F(MetadataCacheTest, AudioCdTrackIsNamedAfterItsFileOnEveryRequest)
{
    // Neither the folder nor the track exists on disk; the name alone is enough.
    const juce::File track = toJuce(tmpDir->path() + "/Audio CD/Track 01.cda");
    const Metadata m = cache->getMetaDataForFile(track);
    EXPECT_EQ(toQt(m[MetaArtist]), "Track 01");
    EXPECT_EQ(m[MetaFile], track.getFullPathName());

    // An edit does not last: the next request names the record after the file again, so "Edited"
    // is gone.
    cache->setMetaDataFieldForFile(track, MetaArtist, "Edited", false);
    EXPECT_EQ(toQt(cache->getMetaDataForFile(track)[MetaArtist]), "Track 01");
    EXPECT_FALSE(track.getSiblingFile("Track 01.cda.tqd").exists());
}

TEST_F(MetadataCacheTest, UndescribableFileIsNamedAfterItself)
{
    // Neither a side file nor any decoder can tell anything about it.
    const QString path = tmpDir->path() + "/Broken Song.mp3";
    writeFile(path, "not audio at all");

    const Metadata m = cache->getMetaDataForFile(toJuce(path));
    // Goes through all fields so that nothing besides the two names is filled in. The artist gets
    // the name without its extension, the file field the name with it.
    for (int i = 0; i < MetaFieldCount; ++i) {
        const EMetaData field = EMetaData(i);
        if (field == MetaArtist)
            EXPECT_EQ(toQt(m[field]), "Broken Song");
        else if (field == MetaFile)
            EXPECT_EQ(toQt(m[field]), "Broken Song.mp3");
        else
            EXPECT_EQ(toQt(m[field]), "") << i;
    }
    EXPECT_FALSE(m.isPlayed());
}

// Goes through the cases in order: an unknown file, an unchanged value, a change kept in memory,
// and a change that is stored. The last argument asks for the side file to be written.
TEST_F(MetadataCacheTest, SettingAFieldTouchesOnlyKnownFilesAndRealChanges)
{
    const QString unknown = taggedOgg("unknown.ogg");
    // Setting a field neither creates a record nor reads the tags, so a caller has to request the
    // file first.
    cache->setMetaDataFieldForFile(toJuce(unknown), MetaArtist, "x", true);
    EXPECT_FALSE(cache->isMetadataCached(toJuce(unknown)));
    EXPECT_FALSE(QFile::exists(sideFileOf(unknown)));

    const QString path = taggedOgg("known.ogg");
    cache->cacheMetaDataForFile(toJuce(path));
    // With the side file removed, its mere existence later on shows whether a call has written it.
    ASSERT_TRUE(QFile::remove(sideFileOf(path)));

    cache->setMetaDataFieldForFile(toJuce(path), MetaArtist, "Tag artist", true); // unchanged
    EXPECT_FALSE(QFile::exists(sideFileOf(path)));

    cache->setMetaDataFieldForFile(toJuce(path), MetaKey, "Am", false);
    EXPECT_EQ(toQt(cache->getMetaDataFieldForFile(toJuce(path), MetaKey)), "Am");
    EXPECT_FALSE(QFile::exists(sideFileOf(path)));

    cache->setMetaDataFieldForFile(toJuce(path), MetaBpm, "128.0", true);
    const SideFile side = SideFile::parse(readAll(sideFileOf(path)));
    ASSERT_EQ(side.strings.size(), 13);
    EXPECT_EQ(side.strings[MetaBpm], "128.0");
    // The key was set without storing, yet it is in the file now: a write stores the whole record,
    // including earlier changes that were kept in memory.
    EXPECT_EQ(side.strings[MetaKey], "Am");

    // A field is handed out as a copy: changing it leaves the record as it was.
    juce::String genre = cache->getMetaDataFieldForFile(toJuce(path), MetaGenre);
    genre = "Dub";
    EXPECT_NE(toQt(cache->getMetaDataForFile(toJuce(path))[MetaGenre]), "Dub");
}

// Both files have the same audio and the same tags, so only the path can tell their records apart.
// Neither is requested through getMetaDataForFile before its flag is asked for or set.
TEST_F(MetadataCacheTest, PlayedFlagBelongsToOnePath)
{
    const juce::File a = toJuce(taggedOgg("a.ogg"));
    const juce::File b = toJuce(taggedOgg("b.ogg"));
    EXPECT_FALSE(cache->hasFileBeenPlayed(a));
    cache->setFilePlayed(a);
    EXPECT_TRUE(cache->hasFileBeenPlayed(a));
    EXPECT_FALSE(cache->hasFileBeenPlayed(b));
}

TEST_F(MetadataCacheTest, DecksLoadingAtOnceShareOneRecordPerFile)
{
    // Each deck's loading thread asks for its track; two decks may load the same one.
    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(toJuce(taggedOgg(QString("deck%1.ogg").arg(i))));
    std::mutex readsLock;
    std::map<juce::String, int> reads;
    // Wraps the real reader to count reads per path. The inner block releases the lock before the
    // tags are read, so the counting does not put the reads in a queue and hide a collision.
    AudioFileManagerImp counted([&](const juce::File& file, Metadata& metadata) {
        {
            const std::lock_guard<std::mutex> guard(readsLock);
            ++reads[file.getFullPathName()];
        }
        MetadataReader().loadMetadatas(file, metadata);
    });

    const int threads = 4;
    // Has one list per thread, sized before the threads start. Each thread appends to its own list
    // only, so no lock is needed.
    std::vector<std::vector<Metadata>> seen(threads);
    std::vector<std::thread> decks;
    for (int t = 0; t < threads; ++t) {
        decks.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < files.size(); ++i) {
                    // Thread t starts at file t % 3: threads 0 and 3 begin with the same file, 1
                    // and 2 with the others. Requests for one file and for different files thus
                    // overlap.
                    const juce::File& file = files[(i + size_t(t)) % files.size()];
                    seen[size_t(t)].push_back(counted.getMetaDataForFile(file));
                    counted.setFilePlayed(file);
                }
        });
    }
    for (std::thread& deck : decks)
        deck.join();

    for (const juce::File& file : files) {
        const Metadata m = counted.getMetaDataForFile(file);
        EXPECT_EQ(toQt(m[MetaArtist]), "Tag artist");
        EXPECT_TRUE(m.isPlayed());
        // The map is read without its lock here, as all the threads have been joined.
        EXPECT_EQ(reads[file.getFullPathName()], 1) << "one record per file";
        int copies = 0;
        for (const auto& list : seen)
            for (const Metadata& copy : list)
                if (copy[MetaFile] == m[MetaFile]) {
                    ++copies;
                    Metadata unplayed = m;
                    // A copy may have been taken before or after some thread set the played flag,
                    // so the flag is made equal before the records are compared.
                    unplayed.setPlayed(copy.isPlayed());
                    EXPECT_EQ(copy, unplayed);
                }
        // Four threads ask for each file once in each of three rounds, which makes 12 copies.
        EXPECT_EQ(copies, threads * 3);
        const SideFile side = SideFile::parse(readAll(sideFileOf(toQt(file.getFullPathName()))));
        EXPECT_EQ(side.version, 11);
        EXPECT_EQ(side.strings.value(MetaTitle), "Tag title");
    }
}

TEST_F(MetadataCacheTest, ConcurrentRequestsKeepTheMapWhole)
{
    // Audio-CD tracks touch no file, so the threads meet in the map itself.
    const int threads = 4, tracks = 2000;
    std::vector<std::thread> decks;
    for (int t = 0; t < threads; ++t) {
        decks.emplace_back([this, t] {
            for (int i = 0; i < tracks; ++i) {
                // As 7 and 2000 have no common factor, each thread visits every track exactly
                // once. The starting points lie 13 apart: thread 0 goes 0, 7, 14 and thread 1 goes
                // 13, 20, 27, so the threads insert the same keys in a shifted order.
                const int n = (i * 7 + t * 13) % tracks;
                const juce::File track("/cd/Track " + juce::String(n) + ".cda");
                cache->getMetaDataForFile(track);
                cache->isMetadataCached(track);
            }
        });
    }
    for (std::thread& deck : decks)
        deck.join();

    // Looks for entries lost or mixed up while the map was growing under several threads.
    for (int n = 0; n < tracks; ++n) {
        const juce::File track("/cd/Track " + juce::String(n) + ".cda");
        ASSERT_TRUE(cache->isMetadataCached(track)) << n;
        EXPECT_EQ(cache->getMetaDataForFile(track)[MetaArtist], "Track " + juce::String(n));
    }
}

TEST_F(MetadataCacheTest, ReadersGetWholeRecordsWhileWritersChangeThem)
{
    // The browser reads records while the spiders and the decks change them, and every
    // request for an audio-CD track renames its record anew: what a reader gets is a
    // copy made under the lock, never a record or field another thread is overwriting.
    const juce::File file = toJuce(tmpDir->path() + "/busy.mp3");
    const juce::File cdTrack("/cd/Track 01.cda");
    // Sets nothing but the artist. Comment and genre start out empty, and the artist must keep its
    // value throughout, since no writer touches it.
    AudioFileManagerImp busy([](const juce::File& f, Metadata& m) { m[MetaArtist] = "Tag of " + f.getFileName(); });
    // The record has to exist before the writers start, because setting a field of an unknown file
    // has no effect.
    busy.cacheMetaDataForFile(file);

    const int edits = 3000;
    std::atomic<int> reads {0};
    const auto writer = [&](EMetaData field, const juce::String& prefix) {
        // On a loaded machine the writers could finish before a reader ran at all.
        while (reads.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < edits; ++i) {
            // The value is not stored, so the loop is about the record in memory and does not wait
            // for the disk.
            busy.setMetaDataFieldForFile(file, field, prefix + juce::String(i), false);
            if (i % 16 == 0)
                busy.setFilePlayed(file);
        }
    };
    // Accepts the empty starting value or the prefix followed by digits only. "comment 12" passes;
    // "comment " alone, or text with part of another value in it, does not.
    const auto wellFormed = [](const juce::String& value, const juce::String& prefix) {
        return value.isEmpty()
            || (value.startsWith(prefix) && value.length() > prefix.length()
                && value.substring(prefix.length()).containsOnly("0123456789"));
    };
    std::atomic<bool> writing {true};
    std::atomic<int> broken {0};
    const auto reader = [&] {
        while (writing.load()) {
            const Metadata m = busy.getMetaDataForFile(file);
            const juce::String comment = busy.getMetaDataFieldForFile(file, MetaComment);
            // Each request for the track writes its artist anew, so two readers alone are enough
            // to collide on this record.
            const juce::String cdArtist = busy.getMetaDataFieldForFile(cdTrack, MetaArtist);
            if (m[MetaArtist] != "Tag of busy.mp3" || !wellFormed(m[MetaComment], "comment ")
                || !wellFormed(m[MetaGenre], "genre ") || !wellFormed(comment, "comment ") || cdArtist != "Track 01")
                ++broken;
            // Counted after the checks. The writers hold back until this reaches 2, while the
            // readers wait for nobody, so neither side can block the other.
            ++reads;
        }
    };

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back(reader);
    // Each field has a single writer, so its final value is known to be that writer's last edit,
    // "comment 2999" or "genre 2999".
    std::thread comments(writer, MetaComment, juce::String("comment "));
    std::thread genres(writer, MetaGenre, juce::String("genre "));
    comments.join();
    genres.join();
    // Cleared only after both writers are done, so the readers keep reading for as long as records
    // change.
    writing = false;
    for (std::thread& r : readers)
        r.join();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    const Metadata last = busy.getMetaDataForFile(file);
    EXPECT_EQ(last[MetaComment], "comment " + juce::String(edits - 1));
    EXPECT_EQ(last[MetaGenre], "genre " + juce::String(edits - 1));
    EXPECT_TRUE(last.isPlayed());
}

/**
    Tags as a test sets them: every read is counted per file, and the read of one chosen
    file holds on until released, as a slow disk or decoder would.
*/
class ScriptedTags
{
public:
    explicit ScriptedTags(const juce::File& slow)
        : slowFile(slow)
    {
    }

    // Counts the read before it may block, so a read still in progress is already visible through
    // reads(). The count lock is released before the wait; otherwise reads() would hang until the
    // slow read was let go.
    void read(const juce::File& file, Metadata& metadata)
    {
        {
            const std::lock_guard<std::mutex> guard(countLock);
            ++counts[file.getFullPathName()];
        }
        if (file == slowFile) {
            slowReadStarted.countDown();
            // The latch stays open once released, so an unwanted second read of the slow file
            // passes through and shows up as a count of 2 instead of hanging the test.
            releaseSlowRead.wait();
        }
        metadata[MetaArtist] = "Tag of " + file.getFileName();
        metadata[MetaFile] = file.getFileName();
    }

    int reads(const juce::File& file)
    {
        // Looking up a path that was never read adds it with a count of 0, so this changes the map
        // and needs the lock as well.
        const std::lock_guard<std::mutex> guard(countLock);
        return counts[file.getFullPathName()];
    }

    const juce::File slowFile;
    Latch slowReadStarted;
    Latch releaseSlowRead;

private:
    std::mutex countLock;
    std::map<juce::String, int> counts;
};

TEST_F(MetadataCacheTest, SlowFirstReadOfOneFileDoesNotHoldUpAKnownOne)
{
    // Deck A loads a new track whose tags take long to read; deck B loads a known track
    // meanwhile. Should B wait behind A's read, this test never ends.
    const juce::File slow = toJuce(tmpDir->path() + "/slow.mp3");
    const juce::File known = toJuce(tmpDir->path() + "/known.mp3");
    ScriptedTags tags(slow);
    AudioFileManagerImp scripted([&tags](const juce::File& f, Metadata& m) { tags.read(f, m); });
    scripted.cacheMetaDataForFile(known);

    std::thread deckA([&] { EXPECT_EQ(scripted.getMetaDataForFile(slow)[MetaArtist], "Tag of slow.mp3"); });
    // From here on deck A is known to be inside its read, so the requests below really do run
    // alongside it.
    tags.slowReadStarted.wait();
    EXPECT_EQ(scripted.getMetaDataForFile(known)[MetaArtist], "Tag of known.mp3");
    // Changing a known record and asking about it must get through as well, not just fetching it.
    scripted.setFilePlayed(known);
    EXPECT_TRUE(scripted.hasFileBeenPlayed(known));
    EXPECT_TRUE(scripted.isMetadataCached(known));
    // A record counts as cached only when its read is complete, although the request is already
    // under way.
    EXPECT_FALSE(scripted.isMetadataCached(slow)) << "its read has not finished";
    tags.releaseSlowRead.countDown();
    deckA.join();

    EXPECT_TRUE(scripted.isMetadataCached(slow));
    EXPECT_EQ(tags.reads(slow), 1);
    EXPECT_EQ(tags.reads(known), 1);
    // No audio file was ever created at this path; the side file is written from what the reader
    // supplied.
    const SideFile side = SideFile::parse(readAll(sideFileOf(toQt(slow.getFullPathName()))));
    EXPECT_EQ(side.strings.value(MetaArtist), "Tag of slow.mp3");
}

TEST_F(MetadataCacheTest, TwoDecksAskingForOneNewFileReadItOnce)
{
    const juce::File file = toJuce(tmpDir->path() + "/shared.mp3");
    ScriptedTags tags(file);
    // Opens when the second deck waits for the first one's read, or starts a read of its own.
    Latch secondArrived;
    AudioFileManagerImp scripted(
        [&](const juce::File& f, Metadata& m) {
            // Asked before this call adds its own read: the first deck finds 0 and goes on, while
            // a deck that wrongly starts a second read finds 1 and opens the latch. The test then
            // fails on the count instead of waiting for ever.
            if (tags.reads(f) > 0)
                secondArrived.countDown();
            tags.read(f, m);
        },
        [&secondArrived](const juce::File&) { secondArrived.countDown(); });

    // Each is written by one deck's thread and read here only after that thread has been joined.
    Metadata first;
    Metadata second;
    std::thread deckA([&] { first = scripted.getMetaDataForFile(file); });
    tags.slowReadStarted.wait();
    std::thread deckB([&] { second = scripted.getMetaDataForFile(file); });
    // Letting the first read go before the second deck has arrived could leave that deck a
    // finished record to find, and the shared read would go untested.
    secondArrived.wait();
    tags.releaseSlowRead.countDown();
    deckA.join();
    deckB.join();

    EXPECT_EQ(tags.reads(file), 1);
    // The deck that waited must get the complete record, not the empty one from before the read.
    EXPECT_EQ(first, second);
    EXPECT_EQ(scripted.getMetaDataForFile(file), first);
    EXPECT_EQ(scripted.getMetaDataForFile(file)[MetaArtist], "Tag of shared.mp3");
}

} // namespace MetadataCacheTest_cpp
