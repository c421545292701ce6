// What the library's rows hold for a tagged file of every format, read as the browser has
// them read: by a spider on its thread into the real database. Also when a deck read the
// file first (its metadata cache writes the side file the library then reads first), and
// when a side file of an older run kept no more than the file name.
#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "audiofiles/metadata/Metadata.h"
#include "library/spider/DataSpider.h"
#include "library/tags/TagReader.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/TaggedFormatFiles.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <memory>

namespace TagFormatsTest_cpp {

using librarytest::LibraryDatabaseRig;
using taggedfiles::Format;

SongPtr songAt(const QString& path)
{
    return SongPtr(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
}

class TagFormatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = librarytest::makeLibraryFolder();
        m_spider = std::make_unique<DataSpider>(m_node.map.get(), spidertest::audioFilters(), *m_rig.controller);
        QObject::connect(
            m_spider.get(), &DataSpider::finishedQueue, m_spider.get(), [this] { ++m_finished; }, Qt::DirectConnection);
        QObject::connect(
            m_spider.get(), &DataSpider::arrivedTqd, m_spider.get(), [this](SongPtr, int) { ++m_analysed; },
            Qt::DirectConnection);
        m_spider->startThread(5);
    }
    void TearDown() override { m_spider.reset(); }

    QString path(const char* name) const { return QDir(m_folder->path()).filePath(QLatin1String(name)); }

    /** The song of path as the database holds it. */
    SongPtr storedSong(const QString& songPath)
    {
        SongsVector songs {songAt(songPath)};
        IDataProvider::checkCache(*m_rig.controller, songs);
        const QSharedPointer<DatabaseEngine> engine = m_rig.controller->transaction();
        return engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), songPath);
    }

    /** Stores a row for the file, has the spider read its tags and returns the row it wrote. */
    SongPtr readIntoLibrary(const QString& songPath)
    {
        m_rig.store(m_rig.addFolder(QStringLiteral("/Database/") + QFileInfo(songPath).fileName()), {songAt(songPath)});
        const SongPtr row = storedSong(songPath);
        EXPECT_TRUE(row);
        if (!row)
            return row;
        row->setTimestamp(QDateTime()); // never read
        const int before = m_finished.load();
        m_spider->getMetaInfo({row}, false);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return m_finished.load() > before; }));
        return storedSong(songPath);
    }

    /** Checks the row against what the format carries. */
    static void expectTexts(const SongPtr& row, const Format& format)
    {
        ASSERT_TRUE(row);
        const taggedfiles::Texts& t = taggedfiles::texts();
        EXPECT_EQ(row->title(), QLatin1String(t.title));
        EXPECT_EQ(row->artist(), QLatin1String(t.artist));
        EXPECT_EQ(row->album(), QLatin1String(t.album));
        EXPECT_EQ(row->genre(), QLatin1String(t.genre));
        EXPECT_EQ(row->bpm(), format.carriesTempoAndKey ? QLatin1String(t.bpm) : QString());
        EXPECT_EQ(row->key(), format.carriesTempoAndKey ? QLatin1String(t.key) : QString());
    }

    spidertest::AudioServices m_services;
    LibraryDatabaseRig m_rig;
    spidertest::BrowserNode m_node;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<DataSpider> m_spider;
    std::atomic<int> m_finished {0};
    std::atomic<int> m_analysed {0};
};

TEST_F(TagFormatsTest, EveryFormatsOwnTagReachesTheLibraryRow)
{
    for (const Format& format : taggedfiles::formats()) {
        SCOPED_TRACE(format.label);
        const QString file = path(format.fileName);
        ASSERT_TRUE(format.make(file));
        expectTexts(readIntoLibrary(file), format);
    }
}

TEST_F(TagFormatsTest, TheTagsReachTheLibraryAlsoWhenADeckReadTheFileFirst)
{
    // A deck asks the metadata cache, which writes the side file that the library reads first.
    AudioFileManagerImp deckFiles;
    for (const Format& format : taggedfiles::formats()) {
        SCOPED_TRACE(format.label);
        const QString file = path(format.fileName);
        ASSERT_TRUE(format.make(file));
        deckFiles.cacheMetaDataForFile(tagtest::juceFile(file));
        ASSERT_TRUE(TagReader::isTqdExist(file));
        expectTexts(readIntoLibrary(file), format);
    }
}

TEST_F(TagFormatsTest, AnAnalysisKeepsTheFilesTagsInTheSideFile)
{
    // The analysis decodes the file through another back end than the tags were read
    // with; the side file it writes is what decks and later reads start from.
    for (const Format& format : taggedfiles::formats()) {
        SCOPED_TRACE(format.label);
        const QString file = path(format.fileName);
        ASSERT_TRUE(format.make(file));
        const int before = m_analysed.load();
        ASSERT_TRUE(m_spider->createTqd(songAt(file)));
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return m_analysed.load() > before; }));
        Metadata stored;
        ASSERT_GT(tagtest::AudioServices::peakFiles().readMetadata(tagtest::juceFile(file), stored, false), 0);
        const taggedfiles::Texts& t = taggedfiles::texts();
        EXPECT_EQ(stored[MetaTitle], juce::String(t.title));
        EXPECT_EQ(stored[MetaArtist], juce::String(t.artist));
        EXPECT_EQ(stored[MetaAlbum], juce::String(t.album));
        EXPECT_EQ(stored[MetaGenre], juce::String(t.genre));
        EXPECT_EQ(stored[MetaKey], juce::String(format.carriesTempoAndKey ? t.key : ""));
        EXPECT_FALSE(stored[MetaBpm].isEmpty()) << "the analysed tempo";
    }
}

TEST_F(TagFormatsTest, ASideFileThatKeptOnlyTheFileNameGivesWayToTheFilesTags)
{
    // What an older run stored for a file whose tags it could not read: the file name as
    // the artist and nothing else.
    const auto writeOldSideFile = [](const QString& file, const char* artist) {
        Metadata m;
        m[MetaArtist] = artist;
        m[MetaDuration] = "500";
        ASSERT_TRUE(tagtest::AudioServices::peakFiles().writeMetadata(tagtest::juceFile(file), m));
    };
    const Format mp3 = taggedfiles::formats()[0];
    ASSERT_EQ(QLatin1String(mp3.fileName), QLatin1String("tagged.mp3"));
    const QString tagged = path(mp3.fileName);
    ASSERT_TRUE(mp3.make(tagged));
    writeOldSideFile(tagged, "tagged");
    expectTexts(readIntoLibrary(tagged), mp3);

    // A file without tags keeps showing its name; an artist the user gave stays.
    const QString untagged = path("Untagged Song.wav");
    ASSERT_TRUE(taggedfiles::writeToneWav(untagged));
    writeOldSideFile(untagged, "Untagged Song");
    EXPECT_EQ(readIntoLibrary(untagged)->artist(), QStringLiteral("Untagged Song"));

    const QString edited = path("edited.mp3");
    ASSERT_TRUE(mp3.make(edited));
    writeOldSideFile(edited, "Someone Else");
    const SongPtr row = readIntoLibrary(edited);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->artist(), QStringLiteral("Someone Else"));
    EXPECT_EQ(row->title(), QLatin1String(taggedfiles::texts().title));
}

} // namespace TagFormatsTest_cpp
