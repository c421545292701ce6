// The file list and the metadata spider at work together, wired as the browser wires them: a
// list of 20,000 songs is read, painted, sorted and filtered while the spider reads the tags of
// its songs again and again. Run under the thread sanitizer, any access of the spider or of a
// sort or filter job to a row the GUI thread writes is reported.
#include "library/items/MediaItemComparator.h"
#include "library/spider/DataSpider.h"
#include "library/tags/TagReader.h"
#include "tests/browser/support/FileListRig.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>

namespace FileListSpiderTest_cpp {

using filelisttest::FileListRig;
using filelisttest::ProviderData;
using testsupport::processEventsUntil;

constexpr int kSongs = 20000;
/** The first songs have files (with tags in their side files); the others are missing. */
constexpr int kFiles = 48;
/** Generous: the thread sanitizer runs everything many times slower. */
constexpr int kWaitMs = 120000;

const QColor kInvalid(Qt::red);

QString titleOf(int n)
{
    return QStringLiteral("Tagged %1").arg(n);
}

class FileListSpider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files = librarytest::makeLibraryFolder();
        data.reset(new ProviderData);
        data->folder = FolderPtr(new Folder(data->root + files->path()));
        data->count = kSongs;
        for (int n = 0; n < kSongs; ++n) {
            const QString path =
                QDir(files->path()).filePath(QStringLiteral("song%1.wav").arg(n, 5, 10, QLatin1Char('0')));
            if (n < kFiles) {
                ASSERT_TRUE(spidertest::writeWav(path, 4410));
                SongPtr tags(new Song(data->root, path));
                tags->setTitle(titleOf(n));
                tags->setArtist(QStringLiteral("Spider"));
                tags->setBpm(QStringLiteral("%1.0").arg(100 + n));
                ASSERT_TRUE(TagReader::updateTqd(tags));
            }
            // As the database hands songs over before their tags were read: a title of the file name.
            SongPtr song(new Song(data->root, path));
            song->setTitle(QStringLiteral("song %1").arg(n));
            data->songs.append(song);
            listSongs.insert(song.data());
        }

        spider = std::make_unique<DataSpider>(list.node.map.get(), spidertest::audioFilters(), *database.controller);
        PellorAudioDataTableModel* model = list.model.get();
        DataSpider* metadata = spider.get();
        // The browser controller's wiring: fetched songs go to the spider, its results to the list.
        QObject::connect(model, &PellorAudioDataTableModel::songsArrived, metadata,
                         [metadata](const SongsVector& songs) { metadata->getMetaInfo(songs, false); });
        QObject::connect(metadata, &DataSpider::arrivedSong, model, &PellorAudioDataTableModel::songMetadataAnalyzed);
        QObject::connect(metadata, &DataSpider::finishedQueue, model,
                         &PellorAudioDataTableModel::metadataReadingFinished);
        // Direct, on the spider's thread: what the spider hands over, before anyone else sees it.
        QObject::connect(
            metadata, &DataSpider::arrivedSong, metadata,
            [this](SongPtr song, int) {
                if (listSongs.count(song.data()) != 0)
                    ++handedOwnSong;
            },
            Qt::DirectConnection);
        QObject::connect(
            metadata, &DataSpider::finishedQueue, metadata, [this] { ++finished; }, Qt::DirectConnection);

        // The model tester walks every cell at each reset: over 20,000 rows, under the thread
        // sanitizer, that alone would take minutes. The list's behaviour is checked below.
        list.tester.reset();
        model->setInvalidTextColor(kInvalid);
        for (int column : {MediaItem::ArtistColumn, MediaItem::TitleColumn})
            model->checkColumnForSearching(column, true);
        model->setSelectedColumns({MediaItem::ArtistColumn, MediaItem::TitleColumn});
        spider->startThread(5);
    }

    void TearDown() override { spider.reset(); }

    /** Reads every cell a view and the QML rows would draw of the rows from first on, a slice at a time. */
    int paint(int first)
    {
        PellorAudioDataTableModel& model = *list.model;
        const int rows = model.rowCount();
        const int last = qMin(rows, first + 1000);
        for (int row = first; row < last; ++row) {
            for (int column : {MediaItem::ArtistColumn, MediaItem::TitleColumn, MediaItem::BpmColumn})
                (void)model.data(model.index(row, column));
            (void)model.data(model.index(row, 0), Qt::ForegroundRole);
            for (const char* key : {"title", "artist", "bpm", "fileName"})
                (void)model.getCellData(row, QLatin1String(key));
        }
        return last >= rows ? 0 : last;
    }

    /** Paints, and lets the list's jobs and the spider's results in, until done() holds. */
    bool paintUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(kWaitMs);
        int next = 0;
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            next = paint(next);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    /** The list's own songs of the files, as the browser would hand them to the spider again. */
    SongsVector songsWithFiles() const
    {
        SongsVector songs;
        for (int n = 0; n < kFiles; ++n)
            if (const HashedMediaList::Item row = list.model->fullList().at(data->songs[n]->fullPath()))
                songs.append(row->song());
        return songs;
    }

    QStringList shownTitles() const { return list.shownColumn(MediaItem::TitleColumn); }

    spidertest::AudioServices services;
    librarytest::LibraryDatabaseRig database;
    FileListRig list;
    std::unique_ptr<QTemporaryDir> files;
    QSharedPointer<ProviderData> data;
    /** Every song object the list shows; written before the spider starts, only read after. */
    std::unordered_set<const Song*> listSongs;
    std::unique_ptr<DataSpider> spider;
    std::atomic<int> finished {0};
    std::atomic<int> handedOwnSong {0};
};

TEST_F(FileListSpider, ATwentyThousandSongListIsPaintedSortedAndFilteredWhileItsTagsAreReadAgain)
{
    PellorAudioDataTableModel& model = *list.model;
    model.sort(MediaItem::TitleColumn, Qt::DescendingOrder);
    list.show(data);
    // Sorted, the fetch hands every song to the spider at its end: all tags are read once.
    ASSERT_TRUE(paintUntil([&] { return finished.load() >= 1 && list.node.busy() == 0; }));
    ASSERT_EQ(model.rowCount(), kSongs);
    ASSERT_EQ(model.fullList().size(), kSongs);

    // Read again and again while the rows are painted, sorted by other columns and filtered.
    const struct
    {
        int column;
        Qt::SortOrder order;
        const char* term;
    } rounds[] = {
        {MediaItem::ArtistColumn, Qt::AscendingOrder, "tagged"},
        {MediaItem::BpmColumn, Qt::DescendingOrder, ""},
        {MediaItem::FileNameColumn, Qt::AscendingOrder, "spider"},
        {MediaItem::TitleColumn, Qt::DescendingOrder, "tagged"},
    };
    int expectedFinished = finished.load();
    for (const auto& round : rounds) {
        const SongsVector again = songsWithFiles();
        ASSERT_EQ(again.size(), kFiles) << "every song with a file is listed";
        spider->getMetaInfo(again, true);
        model.sort(round.column, round.order);
        list.setText("SearchTerm", QLatin1String(round.term));
        ++expectedFinished;
        ASSERT_TRUE(paintUntil([&] { return finished.load() >= expectedFinished && list.node.busy() == 0; }))
            << "round by column " << round.column << ": " << finished.load() << " reads ended, busy "
            << list.node.busy();
    }
    EXPECT_EQ(handedOwnSong.load(), 0) << "the spider handed over the list's own song objects";
    // The tags the spider read reach the rows, which show in the last round's order once its
    // sort and filter results are in: the descending order puts the least first.
    QStringList expected;
    for (int n = 0; n < kFiles; ++n)
        expected << titleOf(n);
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return smartCompare(a, b) < 0; });
    ASSERT_TRUE(processEventsUntil([&] { return shownTitles() == expected; }, kWaitMs))
        << qPrintable(shownTitles().mid(0, 60).join(QLatin1Char(',')));
    for (int row = 0; row < kFiles; ++row) {
        EXPECT_EQ(model.getCellData(row, QStringLiteral("artist")).toString(), QStringLiteral("Spider")) << row;
        EXPECT_NE(model.data(model.index(row, 0), Qt::ForegroundRole), QVariant(kInvalid)) << row;
    }

    // Without the search every song shows again; the songs without files in the invalid colour.
    list.setText("SearchTerm", QString());
    ASSERT_TRUE(processEventsUntil([&] { return model.shownList().size() == kSongs; }, kWaitMs));
    const HashedMediaList::Item missing = model.shownList().at(data->songs[kSongs - 1]->fullPath());
    ASSERT_TRUE(missing);
    EXPECT_EQ(model.data(model.index(model.shownList().keyToIndex(missing->mediaPath()), 0), Qt::ForegroundRole),
              QVariant(kInvalid));
    EXPECT_EQ(missing->song()->title(), QStringLiteral("song %1").arg(kSongs - 1));
}

} // namespace FileListSpiderTest_cpp
