// The file list's rows as the browser shows them: role names and cells for QML, played marks
// for paths of any root, the colours of unreadable and played songs, tags arriving from the
// spider, and the engine's tempo messages (also written from another thread), over a fake
// provider that pages and counts and over a real library database.
#include "foundation/translators/StringTranslator.h"
#include "library/providers/DBDataProvider.h"
#include "tests/browser/support/FileListRig.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

namespace FileListModelTest_cpp {

using filelisttest::FileListRig;
using filelisttest::ProviderData;
using testsupport::processEventsUntil;

// The path that both registers the tempo property and finds it again. The tests wait for its text
// to become empty, which is how the model shows that it has handled a message.
const char* const kChangedMetaDataFile = "/Engine/Master/ChangedMetaDataFile";
const QColor kInvalid(Qt::red);
const QColor kPlayed(Qt::gray);

/** Rows over songs of these full paths, each titled with its file name. */
HashedMediaList rowsOf(const QStringList& fullPaths, IDataProvider* provider = nullptr)
{
    HashedMediaList rows;
    for (const QString& path : fullPaths) {
        SongPtr song(new Song(path));
        // Song::Path gives the file name alone here, so "/FileSystem//Users/dj/a.mp3" gets the
        // title "a.mp3". Tests that compare titles rely on this.
        song->setTitle(song->get(Song::Path));
        // The null folder means these rows belong to no folder, so tests about folder flags need a
        // provider's rows instead.
        rows.append(HashedMediaList::Item(new MediaItem(FolderPtr(), song, provider)));
    }
    return rows;
}

/** The file list with the engine's tempo message property registered as the master section does. */
class FileList : public ::testing::Test
{
protected:
    // The property starts with an empty text, so nothing is pending when a test begins. The two
    // colours differ so that foreground() can tell an unreadable row from a played one; a row that
    // is neither gives an invalid QVariant.
    FileList()
    {
        rig.node.map->registerProperty(kChangedMetaDataFile, StringTranslator::createInitialState("", false), true);
        rig.model->setInvalidTextColor(kInvalid);
        rig.model->setPlayedTextColor(kPlayed);
    }

    // Passing one list as both full and shown list makes an unfiltered view. The local list ends
    // with this call, so the model has to hold its own share of the rows.
    void install(const QStringList& fullPaths)
    {
        const HashedMediaList rows = rowsOf(fullPaths);
        rig.model->setMediaList(&rows, &rows);
    }
    // The cast relies on the constructor having registered the property with a StringTranslator
    // state.
    StringTranslator* message()
    {
        return dynamic_cast<StringTranslator*>(rig.node.map->getProperty(kChangedMetaDataFile)->translator());
    }
    // Column 0 stands for the whole row, since the colour marks belong to the song and not to a
    // cell.
    QVariant foreground(int row) { return rig.model->index(row, 0).data(Qt::ForegroundRole); }
    QString cell(int row, int column) { return rig.model->index(row, column).data().toString(); }

    FileListRig rig;
};

TEST_F(FileList, RoleNamesNameTheSixteenColumnsFrom33)
{
    const QHash<int, QByteArray> names = rig.model->roleNames();
    // The order is the column order, and a role id is 33 plus the column: "title" is column 1 and
    // so role 34, the role that gives no value further down.
    const QByteArrayList expected = {"artist",  "title",  "album",    "track",    "bpm",      "key",
                                     "genre",   "length", "comment1", "comment2", "comment3", "type",
                                     "bitrate", "year",   "label",    "filename"};
    // The size is checked too, because the loop below would not notice extra roles outside 33 to
    // 48.
    ASSERT_EQ(names.size(), 16);
    for (int column = 0; column < 16; ++column)
        EXPECT_EQ(names.value(33 + column), expected[column]) << column;

    // QML reads cells through getCellData: the role ids themselves carry nothing.
    install({QStringLiteral("/FileSystem//Users/dj/a.mp3")});
    EXPECT_EQ(rig.model->index(0, 1).data(Qt::DisplayRole).toString(), QStringLiteral("a.mp3"));
    EXPECT_FALSE(rig.model->index(0, 1).data(34).isValid());
}

TEST_F(FileList, CellDataGivesTheSongFieldsByKey)
{
    install({QStringLiteral("/FileSystem//Users/dj/a.mp3"), QStringLiteral("/FileSystem//Users/dj/b.mp3")});
    // Only row 1 gets further tags. They are set on the song object itself, without telling the
    // model, so getCellData has to read them from the song when asked.
    SongPtr song = rig.model->item(rig.model->index(1, 0))->song();
    song->setArtist(QStringLiteral("DJ Foo"));
    song->setBpm(QStringLiteral("124"));
    song->setLength(QStringLiteral("5:01"));

    // Keys are case-sensitive and rows are checked at both ends. A key that is served but has no
    // value ("genre") gives an empty string, while "album", "FileName" and rows 2 and -1 give an
    // invalid QVariant. "index" is the zero-based row, and "filePath" drops the root from
    // "/FileSystem//Users/dj/a.mp3".
    const struct
    {
        int row;
        const char* key;
        QVariant expected;
    } cases[] = {
        {0, "fileName", QStringLiteral("a.mp3")},
        {0, "filePath", QStringLiteral("/Users/dj/a.mp3")},
        {1, "index", 1},
        {1, "title", QStringLiteral("b.mp3")},
        {1, "artist", QStringLiteral("DJ Foo")},
        {1, "bpm", QStringLiteral("124")},
        {1, "length", QStringLiteral("5:01")},
        {1, "genre", QString()},
        {0, "album", QVariant()},
        {0, "FileName", QVariant()},
        {2, "fileName", QVariant()},
        {-1, "fileName", QVariant()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rig.model->getCellData(c.row, QLatin1String(c.key)), c.expected) << c.row << " " << c.key;
}

TEST_F(FileList, PlayedMarksFindTheRowUnderTheListsOwnRoot)
{
    // The root of the played path is exchanged for the list's own before the lookup:
    // "/FileSystem//Users/dj/a.mp3" in a list of crate rows is sought as "/Crates//Users/dj/a.mp3"
    // and found at row 1. A path without a root works as well. A marked value of -1 means that no
    // row matches, which includes the empty list.
    const struct
    {
        QStringList rows;
        const char* played;
        int marked;
    } cases[] = {
        {{"/Crates//Users/dj/b.mp3", "/Crates//Users/dj/a.mp3"}, "/FileSystem//Users/dj/a.mp3", 1},
        {{"/PlayLists//Users/dj/a.mp3"}, "/Users/dj/a.mp3", 0},
        {{"/iTunes//Users/dj/a.mp3"}, "/Music//Users/dj/a.mp3", 0},
        // Database, music and desktop lists hold the songs of the file system.
        {{"/FileSystem//Users/dj/b.mp3", "/FileSystem//Users/dj/a.mp3"}, "/Crates//Users/dj/a.mp3", 1},
        {{"/Crates//Users/dj/b.mp3"}, "/FileSystem//Users/dj/a.mp3", -1},
        {{}, "/FileSystem//Users/dj/a.mp3", -1},
    };
    for (const auto& c : cases) {
        install(c.rows);
        // The spy starts after install(), so that signals from filling the list are not counted as
        // repaints of the mark.
        QSignalSpy changed(rig.model.get(), &QAbstractItemModel::dataChanged);
        rig.model->setPlayed(QString::fromLatin1(c.played));
        for (int row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(foreground(row), row == c.marked ? QVariant(kPlayed) : QVariant()) << c.played << row;
        // This has to stop the test on a mismatch, because the checks below index the first
        // signal. A mark causes one signal over columns 0 to 15 of its row, and a path without a
        // row causes none.
        ASSERT_EQ(changed.size(), c.marked < 0 ? 0 : 1) << c.played;
        if (c.marked >= 0) {
            EXPECT_EQ(changed[0][0].toModelIndex(), rig.model->index(c.marked, 0));
            EXPECT_EQ(changed[0][1].toModelIndex(), rig.model->index(c.marked, 15));
        }
    }
}

TEST_F(FileList, UnreadableSongsShowInTheInvalidColourEvenWhenPlayed)
{
    QSharedPointer<ProviderData> data = filelisttest::makeProviderData(3, QStringLiteral("x"), 3);
    rig.show(data);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 3; }));
    ASSERT_TRUE(rig.settled());
    const FolderPtr folder = rig.model->currentFolder();
    // The hasMissingSongs() checks below are about this folder, so it has to be the very object
    // the provider works on.
    ASSERT_EQ(folder, data->folder);
    const QString path = data->songs[1]->fullPath();
    rig.model->setPlayed(path);
    EXPECT_EQ(foreground(1), QVariant(kPlayed));

    // The spider reports the song by its music-folder path: the list keys it under the file system.
    SongPtr reported(new Song(QStringLiteral("/Music/") + data->songs[1]->path()));
    // The second argument is the error state: 1 reports the song as unreadable, 0 as read. The
    // invalid colour wins over the played one but does not erase the mark, which shows again once
    // the song can be read.
    rig.model->songMetadataAnalyzed(reported, 1);
    EXPECT_EQ(foreground(1), QVariant(kInvalid));
    EXPECT_TRUE(folder->hasMissingSongs());
    // The end of a reading run settles the folder's flag from the state of its songs. It must not
    // simply clear it, since row 1 is still unreadable here.
    rig.model->metadataReadingFinished();
    EXPECT_TRUE(folder->hasMissingSongs()) << "the song is still unreadable";

    reported->setTitle(QStringLiteral("Found Again"));
    reported->setBpm(QStringLiteral("126.0"));
    rig.model->songMetadataAnalyzed(reported, 0);
    EXPECT_EQ(foreground(1), QVariant(kPlayed));
    EXPECT_EQ(cell(1, MediaItem::TitleColumn), QStringLiteral("Found Again"));
    EXPECT_EQ(cell(1, MediaItem::BpmColumn), QStringLiteral("126.0"));
    // With the last unreadable song now read, the same call clears the flag.
    rig.model->metadataReadingFinished();
    EXPECT_FALSE(folder->hasMissingSongs());

    // A side-file analysis hands over its own song object; the mark stays with the row.
    SongPtr analysed(new Song(path));
    // The merged tags bring the title along. The BPM is then changed from 126.0 to 127.9, so that
    // the cell shows which of the two song objects it comes from.
    analysed->mergeMetaInfo(reported);
    analysed->setBpm(QStringLiteral("127.9"));
    rig.model->songTqdAnalyzed(analysed);
    // Unlike songMetadataAnalyzed, this call puts the given object into the row in place of the
    // old one. Both the shown and the full list have to lead to the new object.
    EXPECT_EQ(rig.model->item(rig.model->index(1, 0))->song(), analysed);
    EXPECT_EQ(rig.model->fullList().at(path)->song(), analysed);
    EXPECT_EQ(cell(1, MediaItem::BpmColumn), QStringLiteral("127.9"));
    EXPECT_EQ(foreground(1), QVariant(kPlayed));

    // Unknown songs change nothing.
    rig.model->songMetadataAnalyzed(SongPtr(new Song(QStringLiteral("/FileSystem//nowhere.mp3"))), 1);
    rig.model->songTqdAnalyzed(SongPtr(new Song(QStringLiteral("/FileSystem//nowhere.mp3"))));
    // A null song has to be ignored like an unknown one.
    rig.model->songMetadataAnalyzed(SongPtr(), 1);
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(foreground(row), QVariant(kInvalid)) << row;
}

// A file the spider finds but no reader opens: a row without tags shows what the spider named
// it by (its file's name, and that it cannot be read) rather than nothing; a row with tags keeps
// its own.
TEST_F(FileList, AnUnreadableSongWithoutTagsShowsItsNameAndThatItCannotBeRead)
{
    QSharedPointer<ProviderData> data = filelisttest::makeProviderData(2, QStringLiteral("x"), 2);
    // Only the first song loses its tags. The second keeps "Artist 2" and "x 2", which a failed
    // read must not overwrite.
    data->songs[0]->setTitle(QString());
    data->songs[0]->setArtist(QString());
    rig.show(data);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 2; }));
    ASSERT_TRUE(rig.settled());

    for (const SongPtr& song : data->songs) {
        SongPtr reported(new Song(song->fullPath()));
        // completeBaseName drops only the last suffix, so the first song is reported under the
        // artist "x1", and the reason for the failure travels in the title.
        reported->setArtist(QFileInfo(song->path()).completeBaseName());
        reported->setTitle(QStringLiteral("Cannot be read: damaged WAV file"));
        rig.model->songMetadataAnalyzed(reported, 1);
    }
    // The test does not assume at which row the song without a title ends up. It looks for the
    // artist "x1", and 1 - unnamed is then the other of the two rows. If neither row has it, the
    // next check fails.
    const int unnamed = cell(0, MediaItem::ArtistColumn) == QStringLiteral("x1") ? 0 : 1;
    EXPECT_EQ(cell(unnamed, MediaItem::ArtistColumn), QStringLiteral("x1"));
    EXPECT_EQ(cell(unnamed, MediaItem::TitleColumn), QStringLiteral("Cannot be read: damaged WAV file"));
    EXPECT_EQ(cell(1 - unnamed, MediaItem::ArtistColumn), QStringLiteral("Artist 2"));
    EXPECT_EQ(cell(1 - unnamed, MediaItem::TitleColumn), QStringLiteral("x 2"));
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(foreground(row), QVariant(kInvalid)) << row;
}

// Rows read in one fetch share the texts they have in common; tags the spider reads for one row
// reach that row alone, and an empty BPM it reports keeps the one shown.
TEST_F(FileList, TagsReadForOneRowLeaveTheTextsItSharedWithOthers)
{
    QSharedPointer<ProviderData> data = filelisttest::makeProviderData(3, QStringLiteral("x"), 3);
    // The equal texts have to be in place before the rows are fetched, or there would be nothing
    // shared between them. qAsConst keeps the loop from detaching the container.
    for (const SongPtr& song : qAsConst(data->songs)) {
        song->setArtist(QStringLiteral("Shared"));
        song->setGenre(QStringLiteral("House"));
        song->setBpm(QStringLiteral("120.0"));
    }
    rig.show(data);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 3; }));
    ASSERT_TRUE(rig.settled());

    // The empty genre for row 1 is a real value and clears "House", whereas the empty BPM set
    // below for both rows leaves "120.0" on show. Row 0 is not reported at all and has to keep its
    // texts.
    const struct
    {
        int row;
        const char* artist;
        const char* genre;
    } reports[] = {{1, "Solo", ""}, {2, "Duo", "Techno"}};
    for (const auto& report : reports) {
        // The report is a copy, so changing its tags does not touch the provider's song before the
        // model merges them.
        SongPtr reported = Song::copyOf(data->songs[report.row]);
        reported->setArtist(QLatin1String(report.artist));
        reported->setGenre(QLatin1String(report.genre));
        reported->setBpm(QString());
        rig.model->songMetadataAnalyzed(reported, 0);
    }
    const char* const artists[] = {"Shared", "Solo", "Duo"};
    const char* const genres[] = {"House", "", "Techno"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(row, MediaItem::ArtistColumn), QLatin1String(artists[row])) << row;
        EXPECT_EQ(cell(row, MediaItem::GenreColumn), QLatin1String(genres[row])) << row;
        EXPECT_EQ(cell(row, MediaItem::BpmColumn), QStringLiteral("120.0")) << row;
        EXPECT_EQ(rig.model->getCellData(row, QStringLiteral("artist")).toString(), QLatin1String(artists[row]));
    }
    // The song's own BPM is now empty although the cell still says "120.0": the text shown is kept
    // apart from the song's tags.
    EXPECT_TRUE(data->songs[1]->bpm().isEmpty()) << "the row's song took the reported tags";
}

TEST_F(FileList, ABatchOfReadTagsRepaintsTheReportedRowsWhereverTheyAreShown)
{
    QStringList paths;
    for (int n = 0; n < 7; ++n)
        paths << QStringLiteral("/FileSystem//m/%1.mp3").arg(n);
    // Repainted rows are positions in the shown list, not in the full one. With rows 1, 2, 4 and 6
    // shown, all four are reported and so positions 0 to 3 repaint. Rows 0 and 3 are not among the
    // reports, so showing only those repaints nothing.
    const struct
    {
        const char* name;
        QVector<int> shown;     // rows of the full list that the shown list holds, in order
        QVector<int> repainted; // shown rows the batch repaints
    } cases[] = {
        {"every row shown", {0, 1, 2, 3, 4, 5, 6}, {1, 2, 4, 5, 6}},
        {"some rows shown", {1, 2, 4, 6}, {0, 1, 2, 3}},
        {"none of them shown", {0, 3}, {}},
    };
    // Out of order, one twice, one under the music root (the list keys it under the file
    // system's) and one the list does not hold.
    const struct
    {
        const char* path;
        int row;
    } reports[] = {{"/FileSystem//m/6.mp3", 6}, {"/FileSystem//m/1.mp3", 1}, {"/FileSystem//m/2.mp3", 2},
                   {"/FileSystem//m/2.mp3", 2}, {"/FileSystem//m/4.mp3", 4}, {"/Music//m/5.mp3", 5},
                   {"/FileSystem//m/9.mp3", -1}};
    for (const auto& c : cases) {
        const HashedMediaList full = rowsOf(paths);
        HashedMediaList shown;
        // The shown list takes the same items as the full list, so tags read into an item are seen
        // through both.
        for (const int row : c.shown)
            shown.append(full[row]);
        // When all rows are shown, the same list is passed twice, which is the unfiltered case.
        rig.model->setMediaList(&full, c.shown.size() == full.size() ? &full : &shown);
        ASSERT_EQ(rig.model->rowCount(), c.shown.size()) << c.name;

        QVector<SongPtr> songs;
        for (const auto& report : reports) {
            SongPtr song(new Song(QLatin1String(report.path)));
            // The title carries the row number in the full list, so a tag that lands on the wrong
            // row shows up in the title check.
            song->setTitle(QStringLiteral("Read %1").arg(report.row));
            songs << song;
        }
        QSignalSpy changed(rig.model.get(), &QAbstractItemModel::dataChanged);
        rig.model->songsMetadataAnalyzed(songs, QVector<int>(songs.size(), 0));

        // The test leaves open how the rows are grouped into signals: 1 to 2 and 4 to 6 may come
        // as two ranges or as more. Duplicates are kept on purpose, so a row repainted twice, such
        // as the twice reported row 2, fails the comparison.
        QVector<int> repainted;
        for (const QList<QVariant>& signal : qAsConst(changed)) {
            const QModelIndex from = signal[0].toModelIndex();
            const QModelIndex to = signal[1].toModelIndex();
            EXPECT_EQ(from.column(), 0) << c.name;
            EXPECT_EQ(to.column(), rig.model->columnCount() - 1) << c.name;
            for (int row = from.row(); row <= to.row(); ++row)
                repainted << row;
        }
        std::sort(repainted.begin(), repainted.end());
        EXPECT_EQ(repainted, c.repainted) << c.name;
        for (int at = 0; at < c.shown.size(); ++at) {
            const int row = c.shown[at];
            // Of the seven rows only 0 and 3 have no report, so they keep their file names as
            // titles.
            const bool reported = row == 1 || row == 2 || row >= 4;
            EXPECT_EQ(cell(at, MediaItem::TitleColumn),
                      reported ? QStringLiteral("Read %1").arg(row) : QStringLiteral("%1.mp3").arg(row))
                << c.name << " " << row;
        }
    }
}

TEST_F(FileList, TempoMessagesSetTheShownSongsBpmAndAreConsumed)
{
    // A message is a tempo, a slash and the song's path: "127.46//Users/dj/a.mp3" splits into
    // 127.46 and "/Users/dj/a.mp3". Backslashes in the path count as slashes. The tempo is rounded
    // to one decimal, so 127.46 gives "127.5" and 99.94 gives "99.9". Zero, negative or unreadable
    // tempos, unknown paths and a missing path set no BPM.
    const struct
    {
        const char* text;
        const char* bpm;
    } cases[] = {
        {"127.46//Users/dj/a.mp3", "127.5"},  {"128//Users/dj/a.mp3", "128.0"},
        {"99.94/\\Users\\dj\\a.mp3", "99.9"}, {"0//Users/dj/a.mp3", ""},
        {"-120//Users/dj/a.mp3", ""},         {"fast//Users/dj/a.mp3", ""},
        {"128//Users/dj/elsewhere.mp3", ""},  {"128", ""},
    };
    for (const auto& c : cases) {
        // Fresh rows for each case keep an earlier BPM from passing for the result of a message
        // that should set none. Both rows have the same path under different roots, to show which
        // one is chosen.
        install({QStringLiteral("/Crates//Users/dj/a.mp3"), QStringLiteral("/FileSystem//Users/dj/a.mp3")});
        message()->setString(QString::fromLatin1(c.text));
        // Messages that set nothing have to be emptied too, so this wait ends for every case.
        ASSERT_TRUE(processEventsUntil([&] { return message()->string().isEmpty(); })) << c.text;
        EXPECT_EQ(cell(1, MediaItem::BpmColumn), QLatin1String(c.bpm)) << c.text;
        EXPECT_EQ(rig.model->fullList()[1]->song()->bpm(), QLatin1String(c.bpm)) << c.text;
        EXPECT_EQ(cell(0, MediaItem::BpmColumn), QString()) << "only the file system's row: " << c.text;
    }
}

TEST_F(FileList, TempoMessagesFromTheLoaderThreadAreEachApplied)
{
    install({QStringLiteral("/FileSystem//Users/dj/a.mp3"), QStringLiteral("/FileSystem//Users/dj/b.mp3")});
    // Two loads in a row before the GUI thread gets to the first: neither is lost.
    std::thread loader([this] {
        message()->setString(QStringLiteral("127.46//Users/dj/a.mp3"));
        // This replaces the first text in the property while that is still unhandled. Reading only
        // the property's current text later would lose a.mp3, so each message has to reach the GUI
        // thread with its own text.
        message()->setString(QStringLiteral("90.04//Users/dj/b.mp3"));
    });
    // Joining before events are processed makes sure that both writes are done before this thread
    // handles either of them.
    loader.join();
    ASSERT_TRUE(processEventsUntil([&] { return cell(1, MediaItem::BpmColumn) == QStringLiteral("90.0"); }));
    EXPECT_EQ(cell(0, MediaItem::BpmColumn), QStringLiteral("127.5"));
    ASSERT_TRUE(processEventsUntil([&] { return message()->string().isEmpty(); }));

    std::thread zero([this] { message()->setString(QStringLiteral("0//Users/dj/a.mp3")); });
    zero.join();
    ASSERT_TRUE(processEventsUntil([&] { return message()->string().isEmpty(); }));
    // A tempo of zero is consumed but leaves the BPM already known, rather than clearing it.
    EXPECT_EQ(cell(0, MediaItem::BpmColumn), QStringLiteral("127.5"));
}

TEST_F(FileList, TheCurrentRowFollowsItsSongThroughListSwaps)
{
    install({QStringLiteral("/Crates//a.mp3"), QStringLiteral("/Crates//b.mp3"), QStringLiteral("/Crates//c.mp3")});
    QItemSelectionModel selection(rig.model.get());
    rig.model->setSelectionModel(&selection);
    selection.setCurrentIndex(rig.model->index(1, 0), QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);

    // These are new items, so the current row can only be found again by its path and not by its
    // pointer. The song b moves from row 1 to row 2.
    const HashedMediaList reversed =
        rowsOf({QStringLiteral("/Crates//c.mp3"), QStringLiteral("/Crates//a.mp3"), QStringLiteral("/Crates//b.mp3")});
    rig.model->setMediaList(&reversed, &reversed);
    EXPECT_EQ(selection.currentIndex(), rig.model->index(2, 0));
    EXPECT_TRUE(selection.isRowSelected(2, QModelIndex()));

    // Only the shown list changes (a filter result): b is no longer shown, so there is no current row.
    const HashedMediaList shown = rowsOf({QStringLiteral("/Crates//c.mp3")});
    // A null full list means that it stays as it is, so it still has three rows while one is
    // shown.
    rig.model->setMediaList(nullptr, &shown);
    EXPECT_FALSE(selection.currentIndex().isValid());
    EXPECT_EQ(rig.model->fullList().size(), 3);
    EXPECT_EQ(rig.model->shownList().size(), 1);
}

TEST_F(FileList, RemovingAndMovingRowsOfAnUnfilteredListCopiesNeitherList)
{
    // Both lists show the same rows from one storage: changing each on its own copies the
    // other's rows and path index first, the interface's longest stall in a large library.
    constexpr int kRows = 5000;
    QStringList paths;
    for (int n = 0; n < kRows; ++n)
        paths << QStringLiteral("/FileSystem//Music/%1.mp3").arg(n);
    PellorAudioDataTableModel& model = *rig.model;
    const auto item = [&](int n) { return model.item(paths.at(n)); };
    // The first argument of reorderItem is the item to go behind, and null means the top. Moving
    // item 0 behind item 1 gives 1, 0, 2. The lambdas look their items up only when called, after
    // install() has made the rows for that case.
    const struct
    {
        const char* what;
        std::function<void()> change;
        QVector<int> firstRows; // the songs of the first rows afterwards
        int rows;
    } cases[] = {
        {"remove the first row", [&] { model.removeRows(0, 1); }, {1, 2, 3}, kRows - 1},
        {"move the last row to the top",
         [&] { model.reorderItem(nullptr, item(kRows - 1)); },
         {kRows - 1, 0, 1},
         kRows},
        {"move a row after its neighbour", [&] { model.reorderItem(item(1), item(0)); }, {1, 0, 2}, kRows},
    };
    for (const auto& c : cases) {
        install(paths);
        // The sharing has to exist before the change, or the same check afterwards would say
        // nothing about the change itself.
        ASSERT_TRUE(model.fullList().items().isSharedWith(model.shownList().items())) << c.what;
        c.change();
        EXPECT_TRUE(model.fullList().items().isSharedWith(model.shownList().items())) << c.what;

        ASSERT_EQ(model.rowCount(), c.rows) << c.what;
        for (int row = 0; row < c.firstRows.size(); ++row)
            EXPECT_EQ(model.shownList()[row]->mediaPath(), paths.at(c.firstRows[row])) << c.what;
        // Each key is checked, not just the first rows: removing row 0 moves every later song up
        // by one, and moving the last row to the top shifts all the others down.
        for (int row = 0; row < c.rows; ++row) {
            const QString path = model.shownList()[row]->mediaPath();
            ASSERT_EQ(model.shownList().keyToIndex(path), row) << c.what << ' ' << qPrintable(path);
            ASSERT_EQ(model.fullList().keyToIndex(path), row) << c.what << ' ' << qPrintable(path);
        }
    }
}

/**
    Every thread of the process on one core while it lives, as on a machine whose other cores are
    busy: a pool thread this thread wakes then mostly runs before this thread goes on.
*/
class OneCore
{
public:
    // If the calling thread's mask cannot be read, nothing is pinned and nothing is recorded, so
    // the destructor has nothing to undo.
    OneCore()
    {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        if (sched_getaffinity(0, sizeof(mine), &mine) != 0)
            return;
        int core = 0;
        // The core comes from this thread's own mask because the process may not be allowed to run
        // on core 0. The bound keeps the search inside the set.
        while (core < CPU_SETSIZE - 1 && !CPU_ISSET(core, &mine))
            ++core;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        // Linux lists each thread of the process as a directory named by its thread id. Pinning
        // only the calling thread would leave existing pool threads on other cores.
        for (const QString& task :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const pid_t thread = pid_t(task.toInt());
            cpu_set_t before;
            // The old mask is kept only if it was read and the pinning worked. A thread that ends
            // between the listing and these calls is simply passed over.
            if (sched_getaffinity(thread, sizeof(before), &before) == 0
                && sched_setaffinity(thread, sizeof(one), &one) == 0)
                m_before.emplace_back(thread, before);
        }
    }
    ~OneCore()
    {
        // Each thread gets back its own earlier mask, since the masks need not have been alike. A
        // failure is ignored, as the thread may have ended by now.
        for (const auto& [thread, before] : m_before)
            sched_setaffinity(thread, sizeof(before), &before);
    }

private:
    std::vector<std::pair<pid_t, cpu_set_t>> m_before;
};

TEST_F(FileList, AReplacedLargeListIsFreedOffTheGuiThread)
{
    // Freeing a hundred thousand rows holds the interface up for tens of milliseconds: the
    // rows a new list replaces are let go of on another thread, whichever thread runs first.
    constexpr int kRows = 5000;
    constexpr int kRounds = 10;
    const OneCore oneCore;
    QStringList paths;
    for (int n = 0; n < kRows; ++n)
        paths << QStringLiteral("/FileSystem//Music/%1.mp3").arg(n);
    QThread* const gui = QThread::currentThread();
    for (int round = 0; round < kRounds; ++round) {
        // The counters are atomic because the rows may be destroyed on another thread while this
        // one reads them.
        std::atomic<int> freed {0};
        std::atomic<int> freedHere {0};
        {
            // This local list has to go before the rows are replaced. Otherwise it would be the
            // last holder and free them on the GUI thread itself.
            const HashedMediaList rows = rowsOf(paths);
            for (const HashedMediaList::Item& row : rows.items())
                QObject::connect(row.data(), &QObject::destroyed, [&freed, &freedHere, gui] {
                    if (QThread::currentThread() == gui)
                        freedHere.fetch_add(1);
                    // The total is raised last, so once it reaches kRows all of the freedHere
                    // counts are in.
                    freed.fetch_add(1);
                });
            rig.model->setMediaList(&rows, &rows);
        }
        // Replaced once by a filter result alone, once by a whole new list.
        const HashedMediaList few = rowsOf(paths.mid(0, 3));
        rig.model->setMediaList(round % 2 == 0 ? nullptr : &few, &few);
        // In even rounds the full list still holds the 5000 rows after the filter result, so they
        // are let go only here. Odd rounds replace both lists in one call.
        if (round % 2 == 0)
            rig.model->setMediaList(&few, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return freed.load() == kRows; })) << round;
        EXPECT_EQ(freedHere.load(), 0) << round;
    }
}

TEST_F(FileList, EditsReachTheSongAndHeadersColourTheSelectedColumns)
{
    install({QStringLiteral("/FileSystem//Users/dj/a.mp3")});
    QSignalSpy edited(rig.model.get(), &PellorAudioDataTableModel::itemEdited);
    const QModelIndex genre = rig.model->index(0, MediaItem::GenreColumn);
    EXPECT_TRUE(rig.model->flags(genre).testFlag(Qt::ItemIsEditable));
    // Only the edit role writes; a write under the display role is refused and must not change the
    // song.
    EXPECT_FALSE(rig.model->setData(genre, QStringLiteral("House"), Qt::DisplayRole));
    EXPECT_TRUE(rig.model->setData(genre, QStringLiteral("House"), Qt::EditRole));
    EXPECT_EQ(rig.model->item(genre)->song()->genre(), QStringLiteral("House"));
    EXPECT_EQ(genre.data().toString(), QStringLiteral("House"));
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited[0][0].value<MediaItem*>(), rig.model->item(genre));
    // Row 1 lies past the only row, so its index is invalid and the edit is refused.
    EXPECT_FALSE(rig.model->setData(rig.model->index(1, 0), QStringLiteral("x"), Qt::EditRole));

    const QColor selected(Qt::yellow);
    rig.model->setSelectedHeaderTextColor(selected);
    rig.model->setSelectedColumns({MediaItem::TitleColumn});
    EXPECT_EQ(rig.model->headerData(MediaItem::TitleColumn, Qt::Horizontal, Qt::ForegroundRole), QVariant(selected));
    EXPECT_FALSE(rig.model->headerData(MediaItem::ArtistColumn, Qt::Horizontal, Qt::ForegroundRole).isValid());
    EXPECT_EQ(rig.model->headerData(MediaItem::TitleColumn, Qt::Horizontal).toString(), QStringLiteral("SONG"));
    // Column 16 is one past the last, as columns run from 0 to 15. Rows have no headers.
    EXPECT_FALSE(rig.model->headerData(16, Qt::Horizontal).isValid());
    EXPECT_FALSE(rig.model->headerData(0, Qt::Vertical).isValid());
}

TEST_F(FileList, ACountingProviderShowsAllItsRowsAfterTheFirstPage)
{
    QSharedPointer<ProviderData> data = filelisttest::makeProviderData(5000, QStringLiteral("big"), 5000);
    // Holding the provider after its first page keeps the list half loaded, so the checks below do
    // not race with the next page.
    data->holdAfter(1);
    rig.show(data);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 256; }));
    // The row count comes from the provider's total, while shownList() holds only the 256 rows
    // loaded so far. The rows in between exist but give no data, so row 255 is the last with a
    // title.
    EXPECT_EQ(rig.model->rowCount(), 5000);
    EXPECT_EQ(cell(255, MediaItem::TitleColumn), QStringLiteral("big 256"));
    EXPECT_FALSE(rig.model->index(256, MediaItem::TitleColumn).data().isValid());
    EXPECT_FALSE(rig.model->index(4999, MediaItem::TitleColumn).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(rig.model->getCellData(4999, QStringLiteral("fileName")), QVariant());

    rig.model->clear();
    EXPECT_EQ(rig.model->rowCount(), 0);
    EXPECT_EQ(rig.model->currentFolder(), data->folder) << "the provider stays";
}

TEST(FileListOnADatabase, RowsTagsAndTempoOfADatabaseFolder)
{
    // Declared before the model's rig so that it is destroyed after it: the provider given to the
    // model works on this database's controller.
    librarytest::LibraryDatabaseRig db;
    FileListRig rig;
    // This test does not use the FileList fixture, so it has to register the tempo property
    // itself.
    rig.node.map->registerProperty(kChangedMetaDataFile, StringTranslator::createInitialState("", false), true);
    const FolderPtr set = db.addFolder(QStringLiteral("/Database/Set"));
    SongsVector songs;
    for (const char* name : {"a", "b", "c"}) {
        SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/Users/dj/%1.mp3").arg(name)));
        song->setTitle(QStringLiteral("Song %1").arg(name));
        songs.append(song);
    }
    db.store(set, songs);

    auto* provider = new DBDataProvider(*db.controller);
    // The provider enters the folder before the model gets it, so the first fetch already reads
    // this folder's songs.
    ASSERT_TRUE(provider->cd(provider->folder(set->path())));
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 3; }));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->rowCount(), 3);
    EXPECT_EQ(rig.model->getCellData(0, QStringLiteral("fileName")), QVariant(QStringLiteral("a.mp3")));
    EXPECT_EQ(rig.model->getCellData(2, QStringLiteral("title")), QVariant(QStringLiteral("Song c")));
    EXPECT_FALSE(rig.model->getCellData(0, QStringLiteral("comment")).isValid());

    // The loader's tempo reaches the row and the database.
    auto* text = dynamic_cast<StringTranslator*>(rig.node.map->getProperty(kChangedMetaDataFile)->translator());
    text->setString(QStringLiteral("127.46//Users/dj/a.mp3"));
    // The emptied text is the only thing waited for, so both the row and the stored BPM have to be
    // up to date by the time the message is cleared.
    ASSERT_TRUE(processEventsUntil([&] { return text->string().isEmpty(); }));
    EXPECT_EQ(rig.model->getCellData(0, QStringLiteral("bpm")), QVariant(QStringLiteral("127.5")));
    EXPECT_EQ(librarytest::sqlTexts(QStringLiteral("select bpm from Songs where path = '/Users/dj/a.mp3'")),
              QStringList {QStringLiteral("127.5")});

    // The played mark of a deck's path of any root finds the database row.
    rig.model->setPlayed(QStringLiteral("/Crates//Users/dj/b.mp3"));
    // The database rows are songs of the file system, so the crate path is sought under that root
    // and finds b at row 1.
    EXPECT_TRUE(rig.model->item(rig.model->index(1, 0))->played());
}

} // namespace FileListModelTest_cpp
