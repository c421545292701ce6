// Folders, songs and the browser's items over them: how paths split into root and file
// path, how the metadata fields are addressed, and how a tree of items keeps its children.
#include "library/items/Folder.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"
#include "library/providers/IDataProvider.h"
#include "tests/library/support/EmptyDataProvider.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace LibraryItemsTest_cpp {

using librarytest::TypedLogCapture;

// Reads the literal as UTF-8, because the tables hold names such as Ünïcode.m4a, which a Latin-1
// reading would turn into other characters.
QString text(const char* s)
{
    return QString::fromUtf8(s);
}

// A full path is the root with both its slashes, followed by a file path that starts with a slash
// of its own. "/Music//Users/me/a.mp3" therefore splits after the seventh character into "/Music/"
// and "/Users/me/a.mp3", and the double slash marks the seam.
struct SongPathCase
{
    const char* fullPath;
    const char* provider;
    const char* path;
    const char* fileName;
    const char* critical; // the one critical line, or null for none
};

const SongPathCase songPathCases[] = {
    {"/Music//Users/me/a.mp3", "/Music/", "/Users/me/a.mp3", "a.mp3", nullptr},
    {"/FileSystem//Volumes/Disk/b c.flac", "/FileSystem/", "/Volumes/Disk/b c.flac", "b c.flac", nullptr},
    {"/iTunes//x/Ünïcode.m4a", "/iTunes/", "/x/Ünïcode.m4a", "Ünïcode.m4a", nullptr},
    // A text that does not start with '/' is kept as the full path only.
    {"Music//Users/me/a.mp3", "", "", "", "Invalid song path: \"Music//Users/me/a.mp3\""},
    // An unknown root is logged and kept.
    {"/Nowhere//x.mp3", "/Nowhere/", "/x.mp3", "x.mp3", "Unknown data provider for \"/x.mp3\""},
};

// Runs the table through the constructor that takes one text. Even the refused text and the
// unknown root leave a usable song behind, with the defaults checked below.
TEST(Song, FullPathSplitsIntoProviderAndFilePath)
{
    for (const SongPathCase& c : songPathCases) {
        // A log per case, since the number of lines is compared and a line from an earlier row
        // would be counted again.
        TypedLogCapture log;
        const Song song(text(c.fullPath));
        EXPECT_EQ(song.provider(), text(c.provider)) << c.fullPath;
        EXPECT_EQ(song.path(), text(c.path)) << c.fullPath;
        EXPECT_EQ(song.fullPath(), text(c.fullPath)) << c.fullPath;
        // The Path field holds the file name alone, not the path that path() returns.
        EXPECT_EQ(song.get(Song::Path), text(c.fileName)) << c.fullPath;
        // -1 marks a song that has not been given a database id; a new Folder starts with 0
        // instead.
        EXPECT_EQ(song.id(), -1);
        EXPECT_TRUE(song.fileFound());
        EXPECT_FALSE(song.timestamp().isValid());
        if (c.critical) {
            // Stops the test here if the line is missing, because first() on an empty list is not
            // allowed.
            ASSERT_EQ(log.critical().size(), 1) << c.fullPath;
            EXPECT_EQ(log.critical().first(), text(c.critical));
        } else {
            EXPECT_TRUE(log.problems().isEmpty()) << c.fullPath;
        }
    }
}

TEST(Song, ProviderAndPathJoinIntoTheFullPath)
{
    TypedLogCapture log;
    const Song song(FS_DATA_PROVIDER_TYPE, QStringLiteral("/Volumes/Disk/a.mp3"));
    // The two parts are joined without adding or dropping a slash: "/FileSystem/" and
    // "/Volumes/Disk/a.mp3" meet in the double slash.
    EXPECT_EQ(song.fullPath(), QStringLiteral("/FileSystem//Volumes/Disk/a.mp3"));
    EXPECT_TRUE(log.problems().isEmpty());

    const Song noRoot(QString(), QStringLiteral("/x.mp3"));
    EXPECT_EQ(noRoot.fullPath(), QStringLiteral("/x.mp3"));
    // The whole list is compared, so this also shows that the song above, with a known root, added
    // no critical line.
    EXPECT_EQ(log.critical(), QStringList {QStringLiteral("Unknown data provider for \"/x.mp3\"")});
}

// setPath on a text without a leading slash replaces the full path alone. Root, file path and file
// name stay from the last text that could be split, so fullPath() and path() can then speak of
// different files.
TEST(Song, AFullPathThatIsNoPathLeavesRootAndFilePathAsTheyWere)
{
    TypedLogCapture log;
    Song song(QStringLiteral("/Music//Users/me/a.mp3"));
    // Two refused texts in a row: the second shows that the values kept are still those of the
    // first valid path, not something left by the refusal before it.
    for (const char* given : {"elsewhere/b.mp3", "again.mp3"}) {
        song.setPath(text(given));
        EXPECT_EQ(song.fullPath(), text(given));
        EXPECT_EQ(song.provider(), QStringLiteral("/Music/")) << given;
        EXPECT_EQ(song.path(), QStringLiteral("/Users/me/a.mp3")) << given;
        EXPECT_EQ(song.get(Song::Path), QStringLiteral("a.mp3")) << given;
    }
    // One line for each of the two refused texts; the valid path at the start logged nothing
    // critical.
    EXPECT_EQ(log.critical().size(), 2);

    // A full path again: all three follow it, and a copy keeps its own.
    const Song copy = song;
    // The copy was taken while the full path was "again.mp3" and the file path still
    // "/Users/me/a.mp3". It must keep that uneven pair when the song it came from moves on to
    // another root.
    song.setPath(QStringLiteral("/Crates//c.mp3"));
    EXPECT_EQ(song.provider(), QStringLiteral("/Crates/"));
    EXPECT_EQ(song.path(), QStringLiteral("/c.mp3"));
    EXPECT_EQ(song.get(Song::Path), QStringLiteral("c.mp3"));
    EXPECT_EQ(copy.fullPath(), QStringLiteral("again.mp3"));
    EXPECT_EQ(copy.path(), QStringLiteral("/Users/me/a.mp3"));
}

struct NameCase
{
    int type;
    const char* name;
};

// The numbers are written out instead of taken from the enum, so that a renumbered or reordered
// field fails here. 15 is left out because it is no field: the types run from 0 to 14, and path
// follows at 16.
const NameCase nameCases[] = {
    {0, "title"},    {1, "artist"},  {2, "album"},   {3, "year"},  {4, "track"},  {5, "genre"},
    {6, "custom1"},  {7, "custom2"}, {8, "custom3"}, {9, "type"},  {10, "label"}, {11, "length"},
    {12, "bitrate"}, {13, "key"},    {14, "bpm"},    {16, "path"},
};

TEST(Song, FieldNamesAreTheColumnNames)
{
    TypedLogCapture log;
    for (const NameCase& c : nameCases) {
        EXPECT_STREQ(Song::nameOf(c.type), c.name) << c.type;
        // stringNameOf is compared just for types below MetainfoCount, while nameOf is asked about
        // the whole table, path at 16 included.
        if (c.type < Song::MetainfoCount) {
            EXPECT_EQ(Song::stringNameOf(c.type), text(c.name)) << c.type;
        }
    }
    EXPECT_TRUE(log.problems().isEmpty());
}

// Each field is crossed in both directions: written by its named setter and read by number, then
// written by number and read by its named getter. A number tied to the wrong member fails in one
// of the two.
TEST(Song, EachFieldIsReachedByItsTypeAndItsAccessors)
{
    using Setter = void (Song::*)(const QString&);
    using Getter = const QString& (Song::*)() const;
    // Pointers to members let one loop call the differently named accessors; a row with a setter
    // and a getter of different fields would make the test itself wrong.
    const struct
    {
        Song::MetainfoType type;
        Setter set;
        Getter get;
    } fields[] = {
        {Song::Title, &Song::setTitle, &Song::title},
        {Song::Artist, &Song::setArtist, &Song::artist},
        {Song::Album, &Song::setAlbum, &Song::album},
        {Song::Year, &Song::setYear, &Song::year},
        {Song::Track, &Song::setTrack, &Song::track},
        {Song::Genre, &Song::setGenre, &Song::genre},
        {Song::Custom1, &Song::setCustom1, &Song::custom1},
        {Song::Custom2, &Song::setCustom2, &Song::custom2},
        {Song::Custom3, &Song::setCustom3, &Song::custom3},
        {Song::Type, &Song::setType, &Song::type},
        {Song::Label, &Song::setLabel, &Song::label},
        {Song::Length, &Song::setLength, &Song::length},
        {Song::Bitrate, &Song::setBitRate, &Song::bitrate},
        {Song::Key, &Song::setKey, &Song::key},
        {Song::Bpm, &Song::setBpm, &Song::bpm},
    };
    Song song(QStringLiteral("/Music//a.mp3"));
    for (const auto& f : fields) {
        // The field's name is part of the value, so no two fields hold the same text and a mix-up
        // cannot go unseen.
        const QString value = QStringLiteral("value of %1").arg(Song::nameOf(f.type));
        (song.*f.set)(value);
        EXPECT_EQ(song.get(f.type), value) << f.type;
        // The added '!' makes this value differ from the one just set, so a set() that did nothing
        // would be noticed.
        song.set(f.type, value + QLatin1Char('!'));
        EXPECT_EQ((song.*f.get)(), value + QLatin1Char('!')) << f.type;
    }
    // Every field kept its own value.
    for (const auto& f : fields)
        EXPECT_EQ(song.get(f.type), QStringLiteral("value of %1!").arg(Song::nameOf(f.type)));
}

TEST(Song, UnknownFieldsAreLoggedAndChangeNothing)
{
    Song song(QStringLiteral("/Music//a.mp3"));
    song.setTitle(QStringLiteral("kept"));
    // 15 is the gap between bpm (14) and path (16), 17 lies just past path, and -1 lies below the
    // first field.
    for (int type : {15, 17, -1}) {
        TypedLogCapture log;
        // The order of set, get and nameOf matters, because the log is compared below as a list in
        // that same order.
        song.set(type, QStringLiteral("x"));
        EXPECT_TRUE(song.get(type).isEmpty());
        EXPECT_STREQ(Song::nameOf(type), "");
        EXPECT_EQ(log.critical(),
                  (QStringList {QStringLiteral("SongsTable::songSetValue(). Invalid field %1").arg(type),
                                QStringLiteral("SongsTable::songGetValue(). Invalid field %1").arg(type),
                                QStringLiteral("SongsTable::nameOf(). Invalid field %1").arg(type)}));
    }
    // None of the three unknown numbers fell through to a real field such as title, which is 0.
    EXPECT_EQ(song.title(), QStringLiteral("kept"));
}

struct CommentCase
{
    const char* in;
    const char* stored;
};

// A line feed becomes a space and a carriage return is dropped, each on its own. So "a\r\nb" gives
// "a b", a lone \r joins its neighbours as in "a bc", and two line ends give two spaces, as
// nothing is trimmed or merged.
const CommentCase commentCases[] = {
    {"a\r\nb", "a b"},
    {"a\nb\rc", "a bc"},
    {"\r\n\r\n", "  "},
    {"plain", "plain"},
};

// Both ways of writing the field, the named setter and set() by number, must clean the text;
// otherwise the stored comment would depend on which one a caller used.
TEST(Song, TheFirstCommentIsKeptOnOneLine)
{
    for (const CommentCase& c : commentCases) {
        Song song(QStringLiteral("/Music//a.mp3"));
        song.setCustom1(text(c.in));
        EXPECT_EQ(song.custom1(), text(c.stored)) << c.in;
        song.set(Song::Custom1, text(c.in));
        EXPECT_EQ(song.custom1(), text(c.stored)) << c.in;
        // The other comments are stored as given.
        song.setCustom2(text(c.in));
        // Here the line breaks must survive, so the cleaning may not move into code shared by the
        // three comments.
        EXPECT_EQ(song.custom2(), text(c.in));
    }
}

// The two songs differ in root, id and file state as well as in their texts, so that anything
// copied beyond the texts shows up.
TEST(Song, MergeCopiesEveryTextEmptyOnesIncludedAndNothingElse)
{
    auto other = SongPtr::create(QStringLiteral("/Music//other.mp3"));
    other->setArtist(QStringLiteral("Artist"));
    other->setCustom1(QStringLiteral("c"));
    other->setId(42);
    // The opposite of a new song's state, which makes a copied flag visible.
    other->setFileFound(false);

    Song song(QStringLiteral("/FileSystem//a.mp3"));
    song.setTitle(QStringLiteral("old title"));
    song.setId(7);
    song.mergeMetaInfo(other);
    // The other song has no title, and its empty text replaces "old title": a merge is a full
    // overwrite, not a filling of gaps.
    EXPECT_TRUE(song.title().isEmpty());
    EXPECT_EQ(song.artist(), QStringLiteral("Artist"));
    EXPECT_EQ(song.custom1(), QStringLiteral("c"));
    EXPECT_EQ(song.fullPath(), QStringLiteral("/FileSystem//a.mp3"));
    EXPECT_EQ(song.id(), 7);
    EXPECT_TRUE(song.fileFound());
}

// The root runs up to and including the second slash and the folder path is whatever follows.
// "/Crates/House/Deep" gives "/Crates/" and "House/Deep", while "/FileSystem//Volumes/Disk" keeps
// the slash that opens a file path.
struct FolderCase
{
    const char* path;
    const char* name;
    const char* providerName;
    const char* folderPath;
    bool unknownProvider;
};

// The name is the last part that is not empty, so a slash at the end changes the folder path but
// not the name: both spellings of "/Volumes/Disk" are called "Disk".
const FolderCase folderCases[] = {
    {"/Music/", "Music", "/Music/", "", false},
    {"/FileSystem//Volumes/Disk", "Disk", "/FileSystem/", "/Volumes/Disk", false},
    {"/FileSystem//Volumes/Disk/", "Disk", "/FileSystem/", "/Volumes/Disk/", false},
    {"/Crates/House/Deep", "Deep", "/Crates/", "House/Deep", false},
    {"/Nowhere/x", "x", "/Nowhere/", "x", true},
    // Without a second '/': no root at all.
    {"/Music", "Music", "", "/Music", true},
};

// A folder with an unknown root is still built and split like the others; the complaint is
// expected when its provider name is asked for.
TEST(Folder, PathGivesNameRootAndProviderLocalPart)
{
    for (const FolderCase& c : folderCases) {
        const Folder folder(text(c.path));
        EXPECT_EQ(folder.path(), text(c.path));
        EXPECT_EQ(folder.name(), text(c.name)) << c.path;
        EXPECT_EQ(folder.folderPath(), text(c.folderPath)) << c.path;
        EXPECT_EQ(folder.id(), 0);
        EXPECT_EQ(folder.parentId(), 0);
        EXPECT_EQ(folder.iconType(), Folder::NoIcon);
        EXPECT_FALSE(folder.hasChildren());
        EXPECT_FALSE(folder.hasMissingSongs());
        // The capture starts after the folder is built and its other getters are read, so the line
        // counted below comes from providerName() itself.
        TypedLogCapture log;
        EXPECT_EQ(folder.providerName(), text(c.providerName)) << c.path;
        if (c.unknownProvider) {
            ASSERT_EQ(log.critical().size(), 1) << c.path;
            EXPECT_TRUE(log.critical().first().startsWith(QStringLiteral("Unknown data provider for "))) << c.path;
        } else {
            EXPECT_TRUE(log.problems().isEmpty()) << c.path;
        }
    }
}

// The name follows the path but not the other way round: setName changes what is shown, and the
// next setPath derives the name anew, which discards "Shown".
TEST(Folder, ARenameKeepsThePathAndANewPathRenames)
{
    Folder folder(QStringLiteral("/Crates/House"));
    folder.setName(QStringLiteral("Shown"));
    EXPECT_EQ(folder.path(), QStringLiteral("/Crates/House"));
    folder.setPath(QStringLiteral("/Crates/Techno"));
    EXPECT_EQ(folder.name(), QStringLiteral("Techno"));

    const auto parent = FolderPtr::create(QStringLiteral("/Crates/House"));
    // A slash is put between parent and name where the parent's path has none at its end;
    // "/Music/" below already has one and must not get a second.
    EXPECT_EQ(Folder(parent, QStringLiteral("Deep")).path(), QStringLiteral("/Crates/House/Deep"));
    EXPECT_EQ(Folder(FolderPtr::create(QStringLiteral("/Music/")), QStringLiteral("x")).path(),
              QStringLiteral("/Music/x"));
    // A text that is a full path already is taken as it stands, not appended to the parent's path.
    EXPECT_EQ(Folder(parent, QStringLiteral("/Crates/Other")).path(), QStringLiteral("/Crates/Other"));
}

// A song row over a song with every text set, so each column shows what it should.
SongPtr taggedSong(const QString& fullPath)
{
    auto song = SongPtr::create(fullPath);
    // Each text is the name of its own field, so a column that reads the wrong field gives itself
    // away by what it shows.
    for (int type = 0; type < Song::MetainfoCount; ++type)
        song->set(type, QString::fromLatin1(Song::nameOf(type)));
    return song;
}

TEST(MediaItem, ASongRowShowsItsFieldsInTheirColumns)
{
    // The expected texts stand in column order, which differs from the order of the Song field
    // numbers: artist comes before title here. The last column shows the file name, which comes
    // from the path and not from a text that was set.
    const char* const columns[MediaItem::SongColumnCount] = {
        "artist",  "title",   "album",   "track", "bpm",     "key",  "genre", "length",
        "custom1", "custom2", "custom3", "type",  "bitrate", "year", "label", "a.mp3",
    };
    // No folder and a song make a song row; a folder and no song make a folder node, as in the
    // tests further down.
    MediaItem row(FolderPtr(), taggedSong(QStringLiteral("/Music//Users/me/a.mp3")));
    ASSERT_EQ(row.columnCount(), MediaItem::SongColumnCount);
    for (int column = 0; column < MediaItem::SongColumnCount; ++column)
        EXPECT_EQ(row.data(column).toString(), text(columns[column])) << column;
    EXPECT_EQ(row.mediaName(), QStringLiteral("a.mp3"));
    EXPECT_EQ(row.mediaPath(), QStringLiteral("/Music//Users/me/a.mp3"));
    EXPECT_FALSE(row.fetched());
    EXPECT_FALSE(row.hasChildren());
    EXPECT_TRUE(row.getIcon().isNull());
}

// An empty text reaches the row differently by column: bpm, length and bit rate leave the cell
// untouched, while the others overwrite it with the empty text.
TEST(MediaItem, EmptyBpmLengthAndBitRateKeepWhatWasShown)
{
    auto song = taggedSong(QStringLiteral("/Music//a.mp3"));
    MediaItem row(FolderPtr(), song);
    for (int type = 0; type < Song::MetainfoCount; ++type)
        song->set(type, QString());
    // The row keeps values of its own, so clearing the song's fields has to be followed by a fill
    // before the columns can be compared.
    row.updateItemData();
    EXPECT_EQ(row.data(MediaItem::BpmColumn).toString(), QStringLiteral("bpm"));
    EXPECT_EQ(row.data(MediaItem::LengthColumn).toString(), QStringLiteral("length"));
    EXPECT_EQ(row.data(MediaItem::BitrateColumn).toString(), QStringLiteral("bitrate"));
    EXPECT_TRUE(row.data(MediaItem::ArtistColumn).toString().isEmpty());
    EXPECT_TRUE(row.data(MediaItem::YearColumn).toString().isEmpty());

    // On the first fill an empty one holds no value at all.
    MediaItem fresh(FolderPtr(), SongPtr::create(QStringLiteral("/Music//b.mp3")));
    // The same rule on a new row: with nothing shown before, the skipped cell stays an invalid
    // QVariant, whereas artist gets a valid one holding an empty text.
    EXPECT_FALSE(fresh.data(MediaItem::BpmColumn).isValid());
    EXPECT_TRUE(fresh.data(MediaItem::ArtistColumn).isValid());
}

// The row is edited in four ways: a plain field, the comment that the song cleans, the file name
// that stays in the row, and a column that does not exist.
TEST(MediaItem, SetDataWritesThroughToTheSongExceptTheFileName)
{
    auto song = taggedSong(QStringLiteral("/Music//a.mp3"));
    MediaItem row(FolderPtr(), song);
    row.setData(MediaItem::KeyColumn, QStringLiteral("8A"));
    row.setData(MediaItem::Custom1Column, QStringLiteral("x\ny"));
    row.setData(MediaItem::FileNameColumn, QStringLiteral("shown.mp3"));
    // SongColumnCount is one past the last column; the call must neither reach a field of the song
    // nor make the row longer.
    row.setData(MediaItem::SongColumnCount, QStringLiteral("beyond"));
    EXPECT_EQ(song->key(), QStringLiteral("8A"));
    EXPECT_EQ(song->custom1(), QStringLiteral("x y"));
    EXPECT_EQ(row.data(MediaItem::FileNameColumn).toString(), QStringLiteral("shown.mp3"));
    // The file name set above is a matter of display: the song still points to the file it had.
    EXPECT_EQ(song->fullPath(), QStringLiteral("/Music//a.mp3"));
    EXPECT_EQ(row.columnCount(), MediaItem::SongColumnCount);
}

// A value set on a song row shows as given until the row is filled from its song again, even
// where the song keeps another text (a comment on one line) or no text at all.
TEST(MediaItem, ASetValueShowsUntilTheRowIsFilledAgain)
{
    // Maps a column to the number of the song field behind it, in the same order as the columns of
    // the row. An entry out of place would make the cases below check the wrong field.
    const int fieldOfColumn[MediaItem::SongColumnCount] = {
        Song::Artist,  Song::Title,   Song::Album,   Song::Track, Song::Bpm,     Song::Key,  Song::Genre, Song::Length,
        Song::Custom1, Song::Custom2, Song::Custom3, Song::Type,  Song::Bitrate, Song::Year, Song::Label, Song::Path,
    };
    // Each case goes through two steps: the value is set and must show unchanged, then the row is
    // filled from the song and must show shownAfter. For the track, the number 7 shows as a number
    // first and as the text "7" after the fill.
    const struct
    {
        int column;
        QVariant value;
        const char* songText; // the song's text once the value is set
        const char* filled;   // the song's text before the row is filled again; null: as it is
        QVariant shownAfter;  // the column's value after that fill
    } cases[] = {
        {MediaItem::Custom1Column, QStringLiteral("x\ny"), "x y", nullptr, QStringLiteral("x y")},
        {MediaItem::TrackColumn, QVariant(7), "7", nullptr, QStringLiteral("7")},
        {MediaItem::ArtistColumn, QVariant(), "", nullptr, QString()},
        {MediaItem::TitleColumn, QString(), "", "later", QStringLiteral("later")},
        {MediaItem::BpmColumn, QStringLiteral("126"), "126", "", QStringLiteral("126")},
        {MediaItem::BpmColumn, QVariant(), "", "", QVariant()},
        {MediaItem::LengthColumn, QString(), "", "", QString()},
        {MediaItem::BitrateColumn, QVariant(320), "320", "256", QStringLiteral("256")},
        {MediaItem::FileNameColumn, QStringLiteral("shown.mp3"), "a.mp3", nullptr, QStringLiteral("a.mp3")},
        {MediaItem::FileNameColumn, QStringLiteral("a.mp3"), "a.mp3", nullptr, QStringLiteral("a.mp3")},
    };
    // A new song and row for each case, since bpm and the file name come up more than once and
    // would otherwise start from the value left before.
    for (const auto& c : cases) {
        auto song = taggedSong(QStringLiteral("/Music//a.mp3"));
        MediaItem row(FolderPtr(), song);
        const int field = fieldOfColumn[c.column];
        row.setData(c.column, c.value);
        EXPECT_EQ(row.data(c.column), c.value) << c.column;
        // Equal variants need not be of the same type, so the type is compared by itself: a 7
        // given as a number must not have become another type yet.
        EXPECT_EQ(row.data(c.column).userType(), c.value.userType()) << c.column;
        // A null QString equals an empty one, so the comparison of values above would miss a null
        // turned into an empty text.
        EXPECT_EQ(row.data(c.column).toString().isNull(), c.value.toString().isNull()) << c.column;
        EXPECT_EQ(song->get(field), text(c.songText)) << c.column;
        // Null and "" mean different things here: null leaves the song as setData made it, ""
        // empties the field. With bpm "126" emptied this way, the fill skips the cell and 126
        // stays; a bit rate changed to "256" replaces the 320.
        if (c.filled)
            song->set(field, text(c.filled));
        row.updateItemData();
        EXPECT_EQ(row.data(c.column), c.shownAfter) << c.column;
        EXPECT_EQ(row.data(c.column).isValid(), c.shownAfter.isValid()) << c.column;
        // The other columns show the song as ever.
        EXPECT_EQ(row.data(MediaItem::AlbumColumn).toString(), QStringLiteral("album")) << c.column;
        // The item data has an entry for every column, even in the case where bpm holds no valid
        // value.
        EXPECT_EQ(row.itemData().size(), MediaItem::SongColumnCount);
        EXPECT_EQ(row.itemData().value(c.column), row.data(c.column)) << c.column;
    }
}

// A folder without children has nothing to load and counts as fetched from the start. One marked
// as having children is still to be loaded, and hasChildren() already says so although no child
// item has been appended.
TEST(MediaItem, AFolderNodeIsFetchedExactlyWhenItHasNoChildren)
{
    auto leaf = FolderPtr::create(QStringLiteral("/Crates/Leaf"));
    auto branch = FolderPtr::create(QStringLiteral("/Crates/Branch"));
    branch->setHasChildren(true);
    const MediaItem leafNode(leaf, SongPtr());
    const MediaItem branchNode(branch, SongPtr());
    EXPECT_TRUE(leafNode.fetched());
    EXPECT_FALSE(branchNode.fetched());
    EXPECT_TRUE(branchNode.hasChildren());
    EXPECT_EQ(leafNode.columnCount(), 1);
    EXPECT_EQ(leafNode.data(0).toString(), QStringLiteral("Leaf"));
    EXPECT_FALSE(leafNode.played());
    EXPECT_FALSE(leafNode.fetching());
}

// Counts destroyed items, so the tests see who was freed.
class CountedItem : public MediaItem
{
public:
    CountedItem(FolderPtr folder, SongPtr song, int& destroyed)
        : MediaItem(std::move(folder), std::move(song))
        , m_destroyed(destroyed)
    {
    }
    ~CountedItem() override { ++m_destroyed; }

private:
    // A reference to the test's own counter, which therefore has to be declared before the items
    // and whatever owns them.
    int& m_destroyed;
};

// appendChild takes ownership whatever the outcome: an accepted item lives as long as the node, a
// refused one is destroyed within the call.
TEST(MediaItem, AppendChildRefusesASecondItemOfTheSamePath)
{
    int destroyed = 0;
    auto folder = FolderPtr::create(QStringLiteral("/Crates/House"));
    // Held by pointer so that the test can destroy the node early and count what goes with it.
    auto node = std::make_unique<MediaItem>(folder, SongPtr());
    EXPECT_FALSE(folder->hasChildren());

    auto* first = new CountedItem(FolderPtr(), SongPtr::create(QStringLiteral("/Music//a.mp3")), destroyed);
    EXPECT_TRUE(node->appendChild(first));
    // The flag sits on the shared folder, not just on the node, so appending the first child is
    // visible to whoever holds the folder.
    EXPECT_TRUE(folder->hasChildren());
    EXPECT_EQ(first->parent(), node.get());

    // One of the two paths is null in each case, which decides between a song row and a folder
    // node. Duplicates are looked for among items of the same kind, by full path.
    const struct
    {
        const char* folderPath;
        const char* songPath;
        bool appended;
    } cases[] = {
        {nullptr, "/Music//a.mp3", false},     // same song full path
        {nullptr, "/FileSystem//a.mp3", true}, // same file under another root is another song
        {"/Crates/House/Deep", nullptr, true}, {"/Crates/House/Deep", nullptr, false},
        {"/Music//a.mp3", nullptr, true}, // a folder and a song of one path stand side by side
    };
    int expectedDestroyed = 0;
    for (const auto& c : cases) {
        const FolderPtr f = c.folderPath ? FolderPtr::create(text(c.folderPath)) : FolderPtr();
        const SongPtr s = c.songPath ? SongPtr::create(text(c.songPath)) : SongPtr();
        // The new item is not kept in a variable, because after a refusal the pointer would refer
        // to a destroyed object.
        EXPECT_EQ(node->appendChild(new CountedItem(f, s, destroyed)), c.appended);
        if (!c.appended)
            ++expectedDestroyed;
        EXPECT_EQ(destroyed, expectedDestroyed);
    }
    // The first song and the three accepted cases; the two refused ones left no gap, so the rows
    // run from 0 to 3.
    EXPECT_EQ(node->childCount(), 4);
    EXPECT_EQ(node->child(0), first);
    EXPECT_EQ(first->row(), 0);
    EXPECT_EQ(node->child(3)->row(), 3);
    EXPECT_EQ(node->child(4), nullptr);
    EXPECT_EQ(node->child(-1), nullptr);
    // A node without a parent reports row 0, unlike an item that its parent no longer lists, which
    // reports -1.
    EXPECT_EQ(node->row(), 0);

    // Destroying the node destroys its children.
    node.reset();
    // Two refused items were counted before, and the four children go with the node, which makes
    // six.
    EXPECT_EQ(destroyed, expectedDestroyed + 4);
}

// Removal hands the items back to the caller, who has to free them. Each pointer is fetched before
// the removal, since the node cannot give it out afterwards.
TEST(MediaItem, RemovingChildrenTakesThemOutWithoutDestroyingThem)
{
    int destroyed = 0;
    auto folder = FolderPtr::create(QStringLiteral("/Crates/House"));
    MediaItem node(folder, SongPtr());
    // Owns the removed items. What is put in here must also be taken out of the node, or both
    // would destroy it.
    std::vector<std::unique_ptr<MediaItem>> taken;
    for (const char* path : {"/Music//a.mp3", "/Music//b.mp3", "/Music//c.mp3"})
        node.appendChild(new CountedItem(FolderPtr(), SongPtr::create(text(path)), destroyed));
    // Set by hand so that the change to false after the last removal can be seen.
    node.setFetched(true);

    EXPECT_FALSE(node.removeChildren(-1, 1));
    // Rows 2 and 3 are asked for but the last one is 2; the request is refused as a whole, and row
    // 2 stays as well.
    EXPECT_FALSE(node.removeChildren(2, 2));
    EXPECT_EQ(node.childCount(), 3);

    MediaItem* middle = node.child(1);
    taken.emplace_back(middle);
    ASSERT_TRUE(node.removeChildren(1, 1));
    EXPECT_EQ(middle->row(), -1); // its parent no longer lists it
    EXPECT_EQ(node.child(1)->mediaName(), QStringLiteral("c.mp3"));

    taken.emplace_back(node.child(0));
    node.removeChild(0);
    // One child is left, so neither the folder's flag nor the fetched state may change yet.
    EXPECT_TRUE(folder->hasChildren());
    EXPECT_TRUE(node.fetched());
    taken.emplace_back(node.child(0));
    node.removeChild(0);
    EXPECT_FALSE(folder->hasChildren());
    // With the last child gone the node counts as not fetched, even though a new node over a
    // folder without children starts as fetched.
    EXPECT_FALSE(node.fetched());
    EXPECT_EQ(destroyed, 0);
}

TEST(MediaItem, AChildTakesItsParentsProviderWhenGivenNone)
{
    // Only the pointer matters here.
    librarytest::EmptyDataProvider mine;
    librarytest::EmptyDataProvider other;
    // Declared after both providers, so the node and its children are destroyed before the
    // providers they point to.
    MediaItem root(FolderPtr::create(QStringLiteral("/Crates/")), SongPtr(), &mine);
    // A null provider with root as the parent: the item is expected to end up with the root's
    // provider, while the next one keeps the provider it was given.
    auto* inherits = new MediaItem(FolderPtr::create(QStringLiteral("/Crates/a")), SongPtr(), nullptr, &root);
    auto* own = new MediaItem(FolderPtr::create(QStringLiteral("/Crates/b")), SongPtr(), &other, &root);
    // Passes ownership to the root, which frees both items at the end of the test.
    root.appendChild(inherits);
    root.appendChild(own);
    EXPECT_EQ(inherits->provider(), &mine);
    EXPECT_EQ(own->provider(), &other);
}

} // namespace LibraryItemsTest_cpp
