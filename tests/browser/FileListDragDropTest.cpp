// Songs leaving and entering the file list: the drag payload byte for byte, dragged files
// that are missing or repeated, side files refreshed only from songs whose tags are known,
// reordering an unsorted crate by dropping its own rows (the store and a re-read agree),
// drops refused on sorted, filtered and read-only lists, files dropped on a playlist, and
// rows inserted, removed and deleted, on a real library database and real files.
#include "audiofiles/metadata/Metadata.h"
#include "foundation/translators/StringTranslator.h"
#include "library/providers/CrateProvider.h"
#include "library/tags/TagReader.h"
#include "library/providers/PlayListProvider.h"
#include "library/watch/CrateStateWatch.h"
#include "library/watch/PlaylistStateWatch.h"
#include "tests/browser/support/FileListRig.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/fuzz/targets/DropPayloadTarget.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TagFixtures.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace FileListDragDropTest_cpp {

using filelisttest::FileListRig;
using filelisttest::ProviderData;
using testsupport::processEventsUntil;

// The format name is spelled out here and not taken from the model's constant, so a changed name
// in the model makes these tests fail.
const QString kTextList = QStringLiteral("application/vnd.text.list");

/** The payload as the other side reads it: per path a big-endian byte count and UTF-16BE code units. */
QByteArray payloadOf(const QStringList& paths)
{
    QByteArray bytes;
    for (const QString& path : paths) {
        // The count is in bytes, not characters: a path of 23 UTF-16 units gives 46, written by
        // the loop below as 00 00 00 2E, most significant byte first.
        const quint32 size = quint32(path.size()) * 2;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((size >> shift) & 0xFF));
        for (const QChar unit : path) {
            // The high byte goes first, so the letter "a" (U+0061) becomes 00 61.
            bytes.append(char(unit.unicode() >> 8));
            bytes.append(char(unit.unicode() & 0xFF));
        }
    }
    return bytes;
}

/** A scratch folder for music files. */
class MusicFolder
{
public:
    MusicFolder()
        : m_dir(tagtest::makeScratchFolder())
    {
    }
    /** An (empty) file of that name; its absolute path. */
    QString file(const QString& name) const
    {
        const QString path = this->path(name);
        QFile made(path);
        // Opening for writing creates the file, and it closes when the QFile goes out of scope. A
        // failure is reported with EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(made.open(QIODevice::WriteOnly)) << qPrintable(path);
        return path;
    }
    // Builds the name without touching the disk, so a test can name a file that does not exist. An
    // empty name gives the folder itself with a trailing slash.
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

/** Rows over songs of these full paths, each titled with its file name (none when untitled). */
HashedMediaList rowsOf(const QStringList& fullPaths, bool titled = true)
{
    HashedMediaList rows;
    for (const QString& path : fullPaths) {
        SongPtr song(new Song(path));
        // The title is what marks a song's tags as known in these tests; an untitled row stands
        // for a song whose tags have not been read.
        if (titled)
            song->setTitle(song->get(Song::Path));
        rows.append(HashedMediaList::Item(new MediaItem(FolderPtr(), song)));
    }
    return rows;
}

// Keeps the order given and any repeats: rows {0, 1, 2, 3, 0} give five indexes, the first and
// last for the same row.
QModelIndexList firstColumn(const QAbstractItemModel& model, const QVector<int>& rows)
{
    QModelIndexList indexes;
    for (int row : rows)
        indexes.append(model.index(row, 0));
    return indexes;
}

TEST(FileListDrag, PayloadHoldsTheFullPathsAndTheFilesUrls)
{
    FileListRig rig;
    MusicFolder music;
    const QString file = music.file(QStringLiteral("a.mp3"));
    // The file's path is absolute, so the full path has two slashes after the root. The text
    // payload must keep this root, while the URL must hold only the path on disk.
    const QString fullPath = QStringLiteral("/Crates/") + file;
    const HashedMediaList rows = rowsOf({fullPath});
    rig.model->setMediaList(&rows, &rows);

    std::unique_ptr<QMimeData> data(rig.model->mimeData({rig.model->index(0, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList({QStringLiteral("text/uri-list"), kTextList}));
    EXPECT_EQ(data->data(kTextList), payloadOf({fullPath}));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toString(), QStringLiteral("file://") + file);
    // The two orders differ on purpose in the expectations: the drag lists the URLs first, while
    // the model names its own text list first among the types it accepts.
    EXPECT_EQ(rig.model->mimeTypes(), QStringList({kTextList, QStringLiteral("text/uri-list")}));
}

TEST(FileListDrag, PayloadReaderTakesWholeStringsUntilTheEndOrDamage)
{
    const QString a = QStringLiteral("/Crates//Users/dj/a.mp3");
    const QString b = QStringLiteral("/FileSystem//Users/dj/b.mp3");
    const QByteArray one = payloadOf({a});
    // Pins the helper itself before the reader is judged by it: the path has 23 characters, so the
    // count is 46, or 0x2E, and the whole payload is 4 + 46 = 50 bytes.
    ASSERT_EQ(one.left(4), QByteArray::fromHex("0000002E"));
    ASSERT_EQ(one.size(), 4 + 23 * 2);
    // Reading stops at the first damaged string and keeps what came before it. One byte short, the
    // second path is dropped and the first stays. A count of 3 cannot be whole UTF-16 units, so
    // even the good string behind it is not read. 0x7FFFFFFE promises about two billion bytes
    // where two follow. 0xFFFFFFFF is no damage: it is how QDataStream marks a null string, which
    // has no text bytes, so reading goes on with the next string.
    const struct
    {
        const char* name;
        QByteArray bytes;
        QStringList paths;
    } cases[] = {
        {"one", one, {a}},
        {"two", payloadOf({a, b}), {a, b}},
        {"empty", QByteArray(), {}},
        {"cut text", payloadOf({a, b}).chopped(1), {a}},
        {"cut count", one + QByteArray::fromHex("0000"), {a}},
        {"odd count", QByteArray::fromHex("00000003616263") + one, {}},
        {"count past end", QByteArray::fromHex("7FFFFFFE0041"), {}},
        {"null string", QByteArray::fromHex("FFFFFFFF") + one, {QString(), a}},
    };
    // A null and an empty QString compare equal, so the last case proves that an entry is kept for
    // the null string, not that the entry is null.
    for (const auto& c : cases)
        EXPECT_EQ(PellorAudioDataTableModel::readTextList(c.bytes), c.paths) << c.name;
}

TEST(FileListDrag, EachExistingFileOnceAndSideFilesOnlyFromKnownTags)
{
    tagtest::AudioServices services;
    FileListRig rig;
    MusicFolder music;
    const QString a = music.file(QStringLiteral("a.mp3"));
    const QString untagged = music.file(QStringLiteral("c.mp3"));
    const QString fs = QLatin1String(FS_DATA_PROVIDER_TYPE);

    // The side file of the untagged song carries a tempo from an earlier analysis.
    SongPtr earlier(new Song(fs + untagged));
    earlier->setBpm(QStringLiteral("128.0"));
    earlier->setTitle(QStringLiteral("Known Before"));
    // Written before the drag, so that a drag which wrongly refreshed this side file from the
    // untitled row would lose the tempo.
    ASSERT_TRUE(TagReader::updateTqd(earlier));

    // Row 0 is a.mp3 and row 1 is b.mp3, which is only named and never created. Row 2 will be the
    // untagged file and row 3 a.mp3 again under another root.
    HashedMediaList rows = rowsOf({fs + a, fs + music.path(QStringLiteral("b.mp3"))});
    rows.append(rowsOf({fs + untagged}, false)[0]);
    // The same file once more, under the crates' root.
    rows.append(rowsOf({QStringLiteral("/Crates/") + a})[0]);
    rig.model->setMediaList(&rows, &rows);

    // Five indexes come down to two files: row 1 is missing on disk, row 3 is the same file as row
    // 0, and row 0 is asked for twice.
    std::unique_ptr<QMimeData> data(rig.model->mimeData(firstColumn(*rig.model, {0, 1, 2, 3, 0})));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile(a), QUrl::fromLocalFile(untagged)}));
    // Where two rows share a file, the path of the first one stays: the one under the file system
    // root, not the one under the crates.
    EXPECT_EQ(PellorAudioDataTableModel::readTextList(data->data(kTextList)), QStringList({fs + a, fs + untagged}));

    Metadata read;
    ASSERT_GT(services.peakFiles().readMetadata(tagtest::juceFile(a), read, false), 0)
        << "the tagged song's side file is refreshed";
    // The audio file is empty, so this title can only have come from the row, written to the side
    // file while the drag was made.
    EXPECT_EQ(QString::fromUtf8(read[MetaTitle].toRawUTF8()), QStringLiteral("a.mp3"));
    Metadata kept;
    ASSERT_GT(services.peakFiles().readMetadata(tagtest::juceFile(untagged), kept, false), 0);
    EXPECT_EQ(QString::fromUtf8(kept[MetaBpm].toRawUTF8()), QStringLiteral("128.0"));
    // A side file is named after the audio file with ".tqd" added; a missing song must not leave
    // one behind.
    EXPECT_FALSE(QFile::exists(music.path(QStringLiteral("b.mp3.tqd"))));

    // Only missing files: nothing to drag.
    EXPECT_EQ(rig.model->mimeData(firstColumn(*rig.model, {1})), nullptr);
    // An invalid index gives no payload either. The result can be null, so callers have to test it
    // before use.
    EXPECT_EQ(rig.model->mimeData({QModelIndex()}), nullptr);
}

/** The file names (without ".mp3") of the songs of folder in the provider's stored order. */
QStringList storedNames(IDataProvider* provider, const FolderPtr& folder)
{
    // This moves the provider itself to the folder and leaves it there. The tests pass the
    // provider that the list is using, so they call this once the list has settled, with the
    // folder it already shows.
    provider->cd(folder);
    SongsVector now;
    EXPECT_TRUE(provider->songs(now));
    QStringList names;
    for (const SongPtr& song : now)
        names.append(song->get(Song::Path).remove(QStringLiteral(".mp3")));
    return names;
}

/** One drop of the crate's own rows: the dragged rows, the drop row and the order it gives. */
struct DropCase
{
    QVector<int> dragged;
    // The gap the rows go into, counted while the dragged rows are still in place, or -1 for the
    // empty area below the rows. With rows 0 and 2 dropped at gap 4, two rows leave from above it,
    // so they land at place 2, behind "2" and "4".
    int row;
    QStringList order;
};

/** A crate of four songs "1" to "4" with real files, shown unsorted in the file list. */
class CrateDrops : public ::testing::Test
{
protected:
    CrateDrops()
    {
        provider = new CrateProvider(watch, *db.controller);
        // Each cd decides where the next call works: the crate is added at the root, and addSong
        // takes no folder, so the crate must be the current one before the songs are added.
        provider->cd(provider->rootFolder());
        crate = provider->addFolder(QStringLiteral("/Crates/Set"));
        provider->cd(crate);
        for (int n = 1; n <= 4; ++n)
            provider->addSong(QLatin1String(FS_DATA_PROVIDER_TYPE) + music.file(QStringLiteral("%1.mp3").arg(n)));
        // The model works with this same provider from here on; the fixture keeps only a plain
        // pointer to look into the store and does not delete it.
        rig.model->setDataProvider(provider);
        // A constructor cannot use ASSERT, so a failed load is only reported here and the test
        // body still runs.
        EXPECT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 4; }));
        EXPECT_TRUE(rig.settled());
    }

    QStringList shown() { return rig.shownColumn(MediaItem::FileNameColumn).replaceInStrings(".mp3", ""); }
    // The caller owns the returned payload, which may be null; the tests hold it in a unique_ptr.
    QMimeData* drag(const QVector<int>& rows) { return rig.model->mimeData(firstColumn(*rig.model, rows)); }

    // Members are destroyed in reverse order, so the list goes away before the music folder and
    // the database it was filled from.
    librarytest::LibraryDatabaseRig db;
    MusicFolder music;
    FileListRig rig;
    QSharedPointer<CrateStateWatch> watch {new CrateStateWatch};
    CrateProvider* provider = nullptr;
    FolderPtr crate;
};

// Adds the parameter to the fixture here, so that CrateDrops itself can still be used by tests
// without one.
class CrateReorder : public CrateDrops, public ::testing::WithParamInterface<DropCase>
{};

TEST_P(CrateReorder, DroppedRowsMoveInTheStoreAndTheList)
{
    ASSERT_EQ(shown(), QStringList({"1", "2", "3", "4"}));
    ASSERT_TRUE(rig.model->flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
    std::unique_ptr<QMimeData> data(drag(GetParam().dragged));
    ASSERT_TRUE(data);
    EXPECT_TRUE(rig.model->dropMimeData(data.get(), Qt::MoveAction, GetParam().row, 0, QModelIndex()));
    // Checked before any events run: the list must already show the move and not wait for the
    // store to be read again. The later checks then compare the re-read list and the store with
    // the same order.
    EXPECT_EQ(shown(), GetParam().order) << "at once";
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(shown(), GetParam().order) << "after the re-read";
    EXPECT_EQ(storedNames(provider, crate), GetParam().order);
    EXPECT_EQ(rig.node.busy(), 0);
}

// In the first case "4" leaves the end and enters gap 1, giving 1, 4, 2, 3. Several dragged rows
// keep their order among themselves. Row 2 dropped at gap 3 lands right behind itself, so nothing
// changes, yet the drop still counts as handled.
INSTANTIATE_TEST_SUITE_P(UnsortedCrate, CrateReorder,
                         ::testing::Values(DropCase {{3}, 1, {"1", "4", "2", "3"}},      // into the gap after 1
                                           DropCase {{0}, -1, {"2", "3", "4", "1"}},     // below the last row
                                           DropCase {{1, 3}, 0, {"2", "4", "1", "3"}},   // above the first row
                                           DropCase {{2}, 3, {"1", "2", "3", "4"}},      // where it stands
                                           DropCase {{0, 2}, 4, {"2", "4", "1", "3"}})); // after the last row

TEST_F(CrateDrops, SortedOrFilteredListsRefuseTheirOwnRows)
{
    // Taken while the list is still unsorted and unfiltered, so the same valid payload is used for
    // both refusals.
    std::unique_ptr<QMimeData> data(drag({3}));
    ASSERT_TRUE(data);

    rig.model->setSortParams(Qt::DescendingOrder, MediaItem::FileNameColumn);
    EXPECT_FALSE(rig.model->flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
    EXPECT_FALSE(rig.model->dropMimeData(data.get(), Qt::MoveAction, 1, 0, QModelIndex()));
    // Column -1 means no sort. The sort has to be gone before the search starts, or the second
    // refusal would not prove anything about the filter.
    rig.model->setSortParams(Qt::AscendingOrder, -1);

    rig.model->checkColumnForSearching(MediaItem::FileNameColumn, true);
    rig.model->setSelectedColumns({MediaItem::FileNameColumn});
    // Set up before the text is typed, so that the reset which installs the filter's result cannot
    // be missed.
    QSignalSpy filtered(rig.model.get(), &QAbstractItemModel::modelReset);
    // Every file name contains "mp3", so all four rows stay shown; the refusal comes from the
    // filter being active, not from hidden rows.
    rig.setText("SearchTerm", QStringLiteral("mp3"));
    // The filter's result is installed before the drop: no job is left running at the end.
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->isFilterActive() && filtered.size() > 0; }));
    EXPECT_FALSE(rig.model->flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
    EXPECT_FALSE(rig.model->dropMimeData(data.get(), Qt::MoveAction, 1, 0, QModelIndex()));
    ASSERT_TRUE(rig.settled());

    EXPECT_EQ(storedNames(provider, crate), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(shown(), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(rig.node.busy(), 0) << "the drop counted itself out again";
}

TEST(FileListDrop, ReadOnlyListsRefuseEveryDrop)
{
    FileListRig rig;
    rig.show(filelisttest::makeProviderData(2, QStringLiteral("ro"), 2));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 2; }));
    ASSERT_TRUE(rig.settled());
    QMimeData data;
    // The payload is well formed and names a song of this very list, so only the read-only
    // provider can be the reason for the refusal.
    data.setData(kTextList, payloadOf({rig.model->shownList()[1]->mediaPath()}));
    EXPECT_FALSE(rig.model->flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
    EXPECT_FALSE(rig.model->dropMimeData(&data, Qt::MoveAction, 0, 0, QModelIndex()));
    // An ignored drop counts as handled even here, and the list stays as it is.
    EXPECT_TRUE(rig.model->dropMimeData(&data, Qt::IgnoreAction, 0, 0, QModelIndex()));
    EXPECT_EQ(rig.shownColumn(), QStringList({"ro 1", "ro 2"}));
    // The whole set of flags is compared: a row can be dragged out but does not accept drops.
    EXPECT_EQ(rig.model->flags(rig.model->index(0, 0)),
              Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
}

TEST(FileListDrop, AudioFilesDroppedOnAPlaylistAreAddedFoldersAreNot)
{
    librarytest::LibraryDatabaseRig db;
    MusicFolder music;
    FileListRig rig;
    // The playlist's M3U file goes to the playlist folder, not to the working directory.
    QTemporaryDir playlists;
    rig.node.map->registerProperty("/Engine/Locations/PlaylistPath",
                                   StringTranslator::createInitialState(playlists.path().toStdString(), false), true);
    QSharedPointer<PlaylistStateWatch> watch(new PlaylistStateWatch);
    auto* provider = new PlayListProvider(watch, rig.node.map.get(), *db.controller);
    provider->connectPellor(rig.node.map.get());
    provider->cd(provider->rootFolder());
    const FolderPtr mine = provider->addFolder(QStringLiteral("/PlayLists/Mine"));
    ASSERT_TRUE(mine);
    provider->cd(mine);
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(rig.settled());
    ASSERT_EQ(rig.model->shownList().size(), 0);

    // The upper-case ending checks that audio files are recognised whatever the case of their
    // suffix.
    const QString song = music.file(QStringLiteral("song.MP3"));
    const QString text = music.file(QStringLiteral("notes.txt"));
    // A folder with an audio file's ending: the name alone must not be enough to get it added.
    QDir(music.path(QString())).mkdir(QStringLiteral("crate.mp3"));
    QMimeData data;
    // Of these four only the first is added: the second is no audio file, the third is a folder
    // and the last is not a local file.
    data.setUrls({QUrl::fromLocalFile(song), QUrl::fromLocalFile(text), QUrl::fromLocalFile(music.path("crate.mp3")),
                  QUrl(QStringLiteral("http://example.org/remote.mp3"))});
    EXPECT_TRUE(rig.model->dropMimeData(&data, Qt::CopyAction, -1, 0, QModelIndex()));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 1; }));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->shownList()[0]->song()->path(), song);
    EXPECT_EQ(db.titlesIn(mine).size(), 1);

    // Nothing to add is still a handled drop, and reads nothing again.
    QMimeData folderOnly;
    folderOnly.setUrls({QUrl::fromLocalFile(music.path("crate.mp3"))});
    QSignalSpy resets(rig.model.get(), &QAbstractItemModel::modelReset);
    EXPECT_TRUE(rig.model->dropMimeData(&folderOnly, Qt::CopyAction, -1, 0, QModelIndex()));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(db.titlesIn(mine).size(), 1);
}

TEST(FileListRows, RemovingShownRowsUnderAFilterTakesTheSameSongsFromTheFullList)
{
    FileListRig rig;
    rig.show(filelisttest::makeProviderData(10, QStringLiteral("x"), 10));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 10; }));
    ASSERT_TRUE(rig.settled());
    rig.model->checkColumnForSearching(MediaItem::TitleColumn, true);
    rig.model->setSelectedColumns({MediaItem::TitleColumn});
    rig.setText("SearchTerm", QStringLiteral("1"));
    // The search "1" matches "x 1" and "x 10", which are rows 0 and 1 here but rows 0 and 9 of the
    // full list. Removing by shown row number from the full list would take "x 2" instead of "x
    // 10".
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 2; }));
    ASSERT_EQ(rig.shownColumn(), QStringList({"x 1", "x 10"}));

    EXPECT_TRUE(rig.model->removeRows(0, 2));
    EXPECT_EQ(rig.model->shownList().size(), 0);
    EXPECT_EQ(rig.fullColumn(), QStringList({"x 2", "x 3", "x 4", "x 5", "x 6", "x 7", "x 8", "x 9"}));
    // The expected count has to follow the removal, 10 - 2 = 8, or the list would still wait for
    // songs that are gone.
    EXPECT_EQ(rig.model->expectedRowCount(), 8);
    EXPECT_FALSE(rig.model->removeRows(0, 1)) << "no row left to remove";
}

TEST(FileListRows, InsertedRowsAreEmptyAndFollowTheirAnchor)
{
    FileListRig rig;
    rig.show(filelisttest::makeProviderData(5, QStringLiteral("y"), 5));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 5; }));
    ASSERT_TRUE(rig.settled());

    EXPECT_TRUE(rig.model->insertRows(1, 2));
    EXPECT_EQ(rig.shownColumn(), QStringList({"y 1", "", "", "y 2", "y 3", "y 4", "y 5"}));
    EXPECT_EQ(rig.model->rowCount(), 7);
    EXPECT_FALSE(rig.model->getCellData(1, QStringLiteral("title")).isValid());
    // Row 9 lies beyond the end of the seven rows. The next call is refused for its parent: the
    // list is flat, so no row can have rows below it.
    EXPECT_FALSE(rig.model->insertRows(9, 1));
    EXPECT_FALSE(rig.model->insertRows(0, 1, rig.model->index(0, 0)));

    // Under a filter the rows go in front of the shown anchor's place in the full list.
    rig.model->checkColumnForSearching(MediaItem::TitleColumn, true);
    rig.model->setSelectedColumns({MediaItem::TitleColumn});
    rig.setText("SearchTerm", QStringLiteral("y"));
    // The two blank rows have no title to match, so seven rows become five.
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 5; }));
    // Shown row 3 is "y 4", which stands at place 5 of the full list, so the blank row goes in
    // there. It is shown at once although it does not match the search.
    EXPECT_TRUE(rig.model->insertRows(3, 1));
    EXPECT_EQ(rig.shownColumn(), QStringList({"y 1", "y 2", "y 3", "", "y 4", "y 5"}));
    EXPECT_EQ(rig.fullColumn(), QStringList({"y 1", "", "", "y 2", "y 3", "", "y 4", "y 5"}));
    // Six rows are shown, so row 6 is the end and there is no row to anchor to; the new one goes
    // behind the last row of the full list.
    EXPECT_TRUE(rig.model->insertRows(6, 1));
    EXPECT_EQ(rig.fullColumn().size(), 9);
    EXPECT_EQ(rig.fullColumn().last(), QString());
}

TEST(FileListRows, DeletingRows2To4And7RemovesThemInTwoCalls)
{
    librarytest::LibraryDatabaseRig db;
    MusicFolder music;
    FileListRig rig;
    QSharedPointer<CrateStateWatch> watch(new CrateStateWatch);
    auto* provider = new CrateProvider(watch, *db.controller);
    provider->cd(provider->rootFolder());
    const FolderPtr crate = provider->addFolder(QStringLiteral("/Crates/Gig"));
    provider->cd(crate);
    // These files are only named, not created: unlike a drag, adding and deleting rows does not
    // need them on disk.
    for (int n = 1; n <= 8; ++n)
        provider->addSong(QLatin1String(FS_DATA_PROVIDER_TYPE) + music.path(QStringLiteral("%1.mp3").arg(n)));
    rig.model->setDataProvider(provider);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 8; }));
    ASSERT_TRUE(rig.settled());

    QItemSelectionModel selection(rig.model.get());
    selection.select(QItemSelection(rig.model->index(1, 0), rig.model->index(3, 0)),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(rig.model->index(6, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy removals(rig.model.get(), &QAbstractItemModel::rowsAboutToBeRemoved);
    rig.model->removeSelectedIndexes(&selection);
    ASSERT_TRUE(processEventsUntil([&] { return removals.size() == 2; }));
    ASSERT_TRUE(rig.settled());
    // The lower block goes first. Were rows 1 to 3 removed before it, row 6 would have moved up to
    // row 3 and its number would no longer fit. The signal's arguments 1 and 2 are the first and
    // last row of the block.
    EXPECT_EQ(removals[0][1].toInt(), 6);
    EXPECT_EQ(removals[0][2].toInt(), 6);
    EXPECT_EQ(removals[1][1].toInt(), 1);
    EXPECT_EQ(removals[1][2].toInt(), 3);
    EXPECT_EQ(rig.shownColumn(MediaItem::FileNameColumn), QStringList({"1.mp3", "5.mp3", "6.mp3", "8.mp3"}));
    EXPECT_EQ(storedNames(provider, crate), QStringList({"1", "5", "6", "8"}));
}

TEST(FileListDragFuzzTarget, PayloadsAreReadAndDroppedSafely)
{
    const QStringList rows = fuzztargets::dropPayloadRows();
    // The first byte picks the drop row: 2 is the gap after the second row.
    EXPECT_EQ(fuzztargets::runDropPayload(QByteArray(1, '\x02') + fuzztargets::dropPayloadOf({rows[3]})),
              QStringList {rows[3]});
    // Only the payload is cut by one byte, not the row byte in front, so the second path is
    // incomplete and just the first is read.
    EXPECT_EQ(fuzztargets::runDropPayload(QByteArray(1, '\x00') + payloadOf({rows[0], rows[1]}).chopped(1)),
              QStringList {rows[0]});
    // Empty input does not even hold the byte for the drop row and must give no paths.
    EXPECT_TRUE(fuzztargets::runDropPayload(QByteArray()).isEmpty());
}

TEST(FileListDragFuzzTarget, SavedInputsAreReadOrRefusedSafely)
{
    // The results are not compared with anything here; each saved input only has to run through
    // the target to its end.
    ZORVANE_SAVED_INPUTS(inputs, "drop_payload")
    for (const auto& input : inputs)
        fuzztargets::runDropPayload(input.second);
}

} // namespace FileListDragDropTest_cpp
