// The file list's rows: natural and time order of display texts, sorting by a column, and
// the index from a song's full path to its row through every kind of change.
#include "library/LibraryMetaTypes.h"
#include "library/items/HashedMediaList.h"
#include "library/items/MediaItemComparator.h"

#include <QMetaType>
#include <QVariant>
#include <gtest/gtest.h>

#include <algorithm>

namespace HashedMediaListTest_cpp {

// Checks how display texts and times are compared, how the file list sorts by them, and whether
// its index from full path to row stays right. The comparison tests run tables of cases; the list
// tests build rows with row() and listOf(), change the list, and let expectIndexRight look up each
// row by its path. The index is updated with each change unless the list is suspended, when added
// and moved rows wait for resume(). Later tests sort detached snapshots and pass a list through
// Qt's meta-type system.
QString text(const char* s)
{
    return QString::fromUtf8(s);
}

// Reduces a comparison result to -1, 0 or 1, so a table can hold one value and the swapped call
// can be checked by negating it.
int sign(int value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

struct CompareCase
{
    const char* a;
    const char* b;
    int sign;
};

// A digit against a non-digit ends the number reading: "a1b" and "a12" would give -1 as 1 against
// 12, but 'b' is compared with '2' and gives 1.
const CompareCase smartCases[] = {
    {"Track 9", "Track 10", -1},
    {"a12", "a13", -1},  // the common 1 belongs to the number
    {"a19", "a101", -1}, // 19 against 101, not 9 against 01
    {"x01y", "x1y", 0},  // leading zeros do not count
    {"a1b", "a12", 1},   // the letter against the digit, by code unit
    {"B", "a", -1},      // case matters: no folding
    {"abc", "abc1", -1}, // a prefix first
    {"", "", 0},
    {"", "a", -1},
    {"2 Live", "10 Live", -1},
    {"v1.10", "v1.9", 1},       // each run of digits is its own number
    {"a9b2", "a9b10", -1},      // equal numbers go on with the rest
    {"a99999999999", "a1", -1}, // a number too large to read counts as 0
    {"Track ٣", "Track 2", -1}, // other number characters read as 0
};

TEST(SmartCompare, NaturalOrderOfTexts)
{
    for (const CompareCase& c : smartCases) {
        EXPECT_EQ(sign(smartCompare(text(c.a), text(c.b))), c.sign) << c.a << " vs " << c.b;
        // Swapping the texts must flip the sign, or sorting with this comparison would have no
        // consistent order.
        EXPECT_EQ(sign(smartCompare(text(c.b), text(c.a))), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(SmartCompare, ALongRunOfNumbersNeedsNoDeepRecursion)
{
    QString a;
    for (int i = 0; i < 200000; ++i)
        a += QStringLiteral("1x");
    QString b = a;
    // Changes the last "1x" to "2x". The comparison has to get past 199,999 equal numbers first,
    // which would exhaust the stack if each took a nested call.
    b[b.size() - 2] = QLatin1Char('2');
    EXPECT_LT(smartCompare(a, b), 0);
}

struct TimeCase
{
    const char* text;
    bool ok;
    int hours, minutes, seconds; // -1: left untouched
};

// Two parts are minutes and seconds, three add hours in front; one part or four fail before
// anything is written. Parts are stored as they are read, so "3:xx" fails with minutes already 3
// and seconds set to 0 by the failed conversion.
const TimeCase timeCases[] = {
    {"", true, 0, 0, 0},         {":", true, 0, 0, 0},           {"3:07", true, 0, 3, 7},
    {"1:02:03", true, 1, 2, 3},  {"::3::07", true, 0, 3, 7}, // empty parts are dropped
    {"245", false, -1, -1, -1},  {"1:2:3:4", false, -1, -1, -1}, {"3:xx", false, 0, 3, 0},
    {"xx:3", false, 0, 0, -1}, // the seconds are not read after a failed minute
    {"1:yy:3", false, 1, 0, -1}, {"99:59", true, 0, 99, 59},
};

TEST(ParseTime, MinutesAndSecondsOrHoursToo)
{
    for (const TimeCase& c : timeCases) {
        // No case parses to -1, so a -1 left afterwards shows that parseTime did not write that
        // value.
        int hours = -1, minutes = -1, seconds = -1;
        EXPECT_EQ(parseTime(text(c.text), hours, minutes, seconds), c.ok) << c.text;
        EXPECT_EQ(hours, c.hours) << c.text;
        EXPECT_EQ(minutes, c.minutes) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
}

// Hours, minutes and seconds are compared in turn. "0:60" comes before "1:00" because 0 minutes is
// less than 1, although both last sixty seconds. If either text is no time, both are compared as
// texts: 'a' is above '0'.
const CompareCase timeCompareCases[] = {
    {"9:59", "10:00", -1},   {"3:05", "12:00", -1},
    {"1:00:00", "59:59", 1}, {"0:60", "1:00", -1}, // numbers, not a normalised time
    {"4:00", "04:00", 0},    {"abc", "0:00", 1},   // not a time: the texts compare
    {"", "0:00", 0},                               // nothing reads as 0:0:0
};

TEST(TimeCompare, TimesAsNumbersOtherwiseTexts)
{
    for (const CompareCase& c : timeCompareCases)
        EXPECT_EQ(sign(timeCompare(text(c.a), text(c.b))), c.sign) << c.a << " vs " << c.b;
}

using Item = HashedMediaList::Item;

// Makes a row without a folder. With the default column of -1 no display value is set and the row
// has just its path.
Item row(const QString& fullPath, int column = -1, const QString& value = QString())
{
    auto item = Item::create(FolderPtr(), SongPtr::create(fullPath));
    if (column >= 0)
        item->setData(column, value);
    return item;
}

// Each call makes a new item, but the same number gives the same path. Tests therefore use
// pathOf(row(n)) to name a path without holding the original row.
Item row(int n)
{
    return row(QStringLiteral("/Music//%1.mp3").arg(n));
}

QString pathOf(const Item& item)
{
    return item->song()->fullPath();
}

// Every row is found under its path, and nothing else is indexed.
void expectIndexRight(const HashedMediaList& list, int line)
{
    for (int r = 0; r < list.size(); ++r) {
        // The caller passes its own __LINE__, since a failure in this helper would otherwise show
        // just the helper's line.
        EXPECT_EQ(list.keyToIndex(pathOf(list[r])), r) << "from line " << line;
        EXPECT_EQ(list.at(pathOf(list[r])), list[r]) << "from line " << line;
    }
}

// Row n starts at index n, so a number in a later check tells where the row came from.
HashedMediaList listOf(int rows)
{
    HashedMediaList list;
    for (int n = 0; n < rows; ++n)
        list.append(row(n));
    return list;
}

QVector<QString> order(const HashedMediaList& list, int column)
{
    QVector<QString> values;
    for (const Item& item : list.items())
        values.append(item->data(column).toString());
    return values;
}

TEST(HashedMediaList, MoveShiftsTheRowsBetweenAndTheIndexFollows)
{
    // The target is the row's final index, counted after it has been taken out. Moving 5 to 2
    // pushes rows 2 to 4 down by one; moving 2 to 5 pulls rows 3 to 5 up by one.
    const struct
    {
        int from;
        int to;
        QVector<int> rows; // the former row numbers, in the new order
    } cases[] = {
        {5, 2, {0, 1, 5, 2, 3, 4, 6}},
        {2, 5, {0, 1, 3, 4, 5, 2, 6}},
        {0, 6, {1, 2, 3, 4, 5, 6, 0}},
        {6, 0, {6, 0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        HashedMediaList list = listOf(7);
        list.move(c.from, c.to);
        ASSERT_EQ(list.size(), c.rows.size());
        for (int r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(pathOf(list[r]), pathOf(row(c.rows[r]))) << c.from << "->" << c.to << " row " << r;
        expectIndexRight(list, __LINE__);
    }
}

TEST(HashedMediaList, MoveThereAndBackRestoresTheIndex)
{
    HashedMediaList list = listOf(7);
    list.move(5, 2);
    list.move(2, 5);
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(list.keyToIndex(pathOf(row(r))), r);
}

TEST(HashedMediaList, InsertAtTheFrontReindexesTheRowsAfter)
{
    HashedMediaList list = listOf(3);
    const Item added = row(QStringLiteral("/FileSystem//new.mp3"));
    list.insert(0, added);
    EXPECT_EQ(list.keyToIndex(QStringLiteral("/FileSystem//new.mp3")), 0);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(list.keyToIndex(pathOf(row(n))), n + 1);
    // An unknown path gives -1 as its index and a null item, so callers must check before using
    // either.
    EXPECT_EQ(list.keyToIndex(QStringLiteral("/Music//absent.mp3")), -1);
    EXPECT_TRUE(list.at(QStringLiteral("/Music//absent.mp3")).isNull());
}

TEST(HashedMediaList, ASuspendedBatchIsIndexedOnResume)
{
    HashedMediaList list = listOf(4);
    list.suspend();
    list.append(row(10));
    list.insert(0, row(11));
    // By number the rows go from 0 1 2 3 10 to 11 0 1 2 3 10 after the insert, and to 0 1 2 11 3
    // 10 after the move. Row 0 is back at index 0, where the old index still has it.
    list.move(0, 3);
    // Appended and moved rows wait for the index...
    EXPECT_EQ(list.keyToIndex(pathOf(row(10))), -1);
    EXPECT_EQ(list.keyToIndex(pathOf(row(0))), 0);
    // ...while removed paths leave it at once.
    ASSERT_EQ(pathOf(list[0]), pathOf(row(0)));
    list.removeRange(0, 1);
    EXPECT_EQ(list.keyToIndex(pathOf(row(0))), -1);
    EXPECT_EQ(list.keyToIndex(pathOf(row(1))), 1); // stale until resumed: it is at row 0 now

    // A copy starts out unsuspended even when its source is suspended.
    HashedMediaList copy = list;
    EXPECT_FALSE(copy.isSuspended());
    list.resume();
    EXPECT_FALSE(list.isSuspended());
    expectIndexRight(list, __LINE__);
    // Four rows, plus one appended and one inserted, less one removed.
    EXPECT_EQ(list.size(), 5);

    // An assignment keeps the target's suspension.
    HashedMediaList target;
    target.suspend();
    target = list;
    EXPECT_TRUE(target.isSuspended());
    // The index is complete straight after the assignment, although the target stays suspended and
    // resume() has not been called.
    expectIndexRight(target, __LINE__);
}

TEST(HashedMediaList, RemovingRowsDropsTheirPathsAndReindexesTheRest)
{
    HashedMediaList list = listOf(6);
    list.removeRange(1, 2);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.keyToIndex(pathOf(row(1))), -1);
    EXPECT_EQ(list.keyToIndex(pathOf(row(2))), -1);
    expectIndexRight(list, __LINE__);

    // After the removal the last row is 3, so 4 is just past the end. A range that starts outside
    // the list is ignored.
    list.removeRange(4, 1); // beyond the end: nothing
    list.removeRange(-1, 1);
    EXPECT_EQ(list.size(), 4);

    const Item twice = row(20);
    list.insert(1, twice);
    list.append(twice);
    list.append(row(20)); // the same path, another item: stays
    // Removal goes by item, not by path: 4 + 3 = 7 rows lose the two entries of this item and 5
    // remain. The shared path must then lead to the other item that still has it.
    list.removeAll(twice);
    EXPECT_EQ(list.size(), 5);
    EXPECT_EQ(list.items().count(twice), 0);
    expectIndexRight(list, __LINE__);

    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.keyToIndex(pathOf(row(0))), -1);
}

TEST(HashedMediaList, LongAndShortMovesAndRemovalsKeepTheIndexRight)
{
    // Spans long and short against the list, at its ends and inside.
    HashedMediaList list = listOf(200);
    // The list shrinks from 200 rows to 190, 189, 180 and 120. The removal at 180 takes 9 of 189
    // rows and so ends exactly at the last one.
    const struct
    {
        bool remove;
        int a;
        int b; // move: to; remove: count
    } steps[] = {
        {false, 199, 0}, {false, 0, 199}, {false, 3, 4},    {false, 150, 10}, {true, 0, 10},
        {true, 100, 1},  {true, 180, 9},  {false, 50, 149}, {true, 5, 60},    {false, 1, 0},
    };
    for (const auto& step : steps) {
        // A plain vector takes the same step and serves as the model: its order is the expected
        // one, and the index is then checked against the list's own rows.
        QVector<Item> expected = list.items();
        if (step.remove) {
            expected.remove(step.a, step.b);
            list.removeRange(step.a, step.b);
        } else {
            expected.move(step.a, step.b);
            list.move(step.a, step.b);
        }
        ASSERT_EQ(list.items(), expected) << step.remove << ' ' << step.a << ' ' << step.b;
        expectIndexRight(list, __LINE__);
    }
    // The moves before the first removal leave row 0 at the front, so it goes with the first ten
    // and its path must stay out of the index.
    EXPECT_EQ(list.keyToIndex(pathOf(row(0))), -1);
}

TEST(HashedMediaList, ARowWhoseSongMovedIsFoundUnderItsNewPath)
{
    HashedMediaList list = listOf(3);
    const QString oldPath = pathOf(list[1]);
    list[1]->song()->setPath(QStringLiteral("/Music//renamed.mp3"));
    // Has to follow the path change and be given the old path: the song itself now knows just the
    // new one, and the stale entry could not be found otherwise.
    list.onSongChanged(oldPath);
    EXPECT_EQ(list.keyToIndex(oldPath), -1);
    EXPECT_EQ(list.keyToIndex(QStringLiteral("/Music//renamed.mp3")), 1);
    // An unknown old path changes nothing.
    list.onSongChanged(QStringLiteral("/Music//never.mp3"));
    EXPECT_EQ(list.keyToIndex(QStringLiteral("/Music//renamed.mp3")), 1);

    const Item edited = row(QStringLiteral("/Music//edited.mp3"));
    // Replacing a row indexes the path of the new item at once.
    list.replace(2, edited);
    EXPECT_EQ(list.at(QStringLiteral("/Music//edited.mp3")), edited);
}

// Paths are numbered by position, so rows with equal lengths would still have separate entries in
// the index.
HashedMediaList lengths(const QVector<const char*>& values)
{
    HashedMediaList list;
    int n = 0;
    for (const char* value : values)
        list.append(row(QStringLiteral("/Music//%1.mp3").arg(n++), MediaItem::LengthColumn, text(value)));
    return list;
}

TEST(HashedMediaList, SortingByLengthComparesTimes)
{
    const struct
    {
        Qt::SortOrder order;
        QVector<QString> expected;
    } cases[] = {
        // The header's ascending order puts the greatest first.
        {Qt::AscendingOrder, {"1:00:00", "10:00", "9:59"}},
        {Qt::DescendingOrder, {"9:59", "10:00", "1:00:00"}},
    };
    for (const auto& c : cases) {
        HashedMediaList list = lengths({"10:00", "9:59", "1:00:00"});
        list.sort(MediaItem::LengthColumn, c.order);
        EXPECT_EQ(order(list, MediaItem::LengthColumn), c.expected) << c.order;
        expectIndexRight(list, __LINE__);
    }
}

TEST(HashedMediaList, SortingOtherColumnsIsNatural)
{
    HashedMediaList list;
    int n = 0;
    for (const char* title : {"Track 10", "Track 9", "track 1", "Track 100"})
        list.append(row(QStringLiteral("/Music//%1.mp3").arg(n++), MediaItem::TitleColumn, text(title)));
    // Descending order puts the smallest text first. "track 1" still ends last, because the
    // lower-case t has a higher code unit than the capital T.
    list.sort(MediaItem::TitleColumn, Qt::DescendingOrder);
    EXPECT_EQ(order(list, MediaItem::TitleColumn), (QVector<QString> {"Track 9", "Track 10", "Track 100", "track 1"}));
    // A column a row does not have reads as empty.
    list.sort(MediaItem::SongColumnCount + 3, Qt::DescendingOrder);
    EXPECT_EQ(list.size(), 4);
    expectIndexRight(list, __LINE__);
}

TEST(HashedMediaList, EqualTextsKeepOneOrderPerPairWhateverTheOrderBefore)
{
    const Item a = row(QStringLiteral("/Music//a.mp3"), MediaItem::ArtistColumn, QStringLiteral("Same"));
    const Item b = row(QStringLiteral("/Music//b.mp3"), MediaItem::ArtistColumn, QStringLiteral("Same"));
    const Item c = row(QStringLiteral("/Music//c.mp3"), MediaItem::ArtistColumn, QStringLiteral("Other"));
    for (Qt::SortOrder sortOrder : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QVector<Item> rows {a, b, c};
        // next_permutation stops after the highest arrangement, so it has to start from the lowest
        // to visit all 3! = 6 orders.
        std::sort(rows.begin(), rows.end());
        QVector<QVector<Item>> results;
        do {
            HashedMediaList list;
            list.appendRange(rows);
            list.sort(MediaItem::ArtistColumn, sortOrder);
            results.append(list.items());
        } while (std::next_permutation(rows.begin(), rows.end()));
        // Which of the two equal rows leads depends on the items and may differ between runs, so
        // the results are compared with one another and not with a fixed order.
        for (const QVector<Item>& result : results)
            EXPECT_EQ(result, results.first()) << sortOrder;
    }
}

TEST(MediaItemComparator, IsAStrictWeakOrderInBothDirections)
{
    const Item a = row(QStringLiteral("/Music//a.mp3"), MediaItem::ArtistColumn, QStringLiteral("Same"));
    const Item b = row(QStringLiteral("/Music//b.mp3"), MediaItem::ArtistColumn, QStringLiteral("Same"));
    const Item c = row(QStringLiteral("/Music//c.mp3"), MediaItem::ArtistColumn, QStringLiteral("Z"));
    for (Qt::SortOrder sortOrder : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        const MediaItemComparator goesBefore(MediaItem::ArtistColumn, sortOrder);
        for (const Item& x : {a, b, c}) {
            EXPECT_FALSE(goesBefore(x, x)) << sortOrder; // irreflexive
            for (const Item& y : {a, b, c}) {
                if (x != y) {
                    // For two different rows exactly one call may return true. Rows a and b share
                    // their text, so this holds for them only through the tie-break.
                    EXPECT_NE(goesBefore(x, y), goesBefore(y, x)) << sortOrder; // no two rows equal
                }
            }
        }
    }
    // "Z" is greater than "Same", so c goes first in ascending order and a in descending order.
    EXPECT_TRUE(MediaItemComparator(MediaItem::ArtistColumn, Qt::AscendingOrder)(c, a));
    EXPECT_TRUE(MediaItemComparator(MediaItem::ArtistColumn, Qt::DescendingOrder)(a, c));
}

TEST(HashedMediaList, SortWithoutAColumnChangesNothing)
{
    HashedMediaList list = lengths({"3:00", "1:00", "2:00"});
    // Suspending leaves the next row out of the index. If sort(-1) rebuilt the index, the last
    // check would find that row.
    list.suspend();
    list.append(row(QStringLiteral("/Music//unindexed.mp3")));
    HashedMediaList before = list;
    list.sort(-1, Qt::AscendingOrder);
    EXPECT_EQ(list.items(), before.items());
    EXPECT_EQ(list.keyToIndex(QStringLiteral("/Music//unindexed.mp3")), -1);
}

TEST(HashedMediaList, ASnapshotSortsAsTheRowsDoAndKeepsItsValuesWhenTheRowsChange)
{
    // Equal titles too: the tie between two rows is broken by the rows, not by their copies.
    HashedMediaList list;
    int n = 0;
    for (const char* title : {"Track 10", "Same", "Track 9", "Same", "track 1", "10:00", ""})
        list.append(row(QStringLiteral("/Music//%1.mp3").arg(n++), MediaItem::TitleColumn, text(title)));
    for (Qt::SortOrder sortOrder : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        // The title column has both distinct and equal texts, no row is given a length so that
        // column comes down to ties, and -1 must leave the order alone.
        for (int column : {int(MediaItem::TitleColumn), int(MediaItem::LengthColumn), -1}) {
            // Sorting a copy leaves the list in its first order, so the snapshot below starts from
            // the same rows in each round.
            HashedMediaList sorted = list;
            sorted.sort(column, sortOrder);
            HashedMediaList::Snapshot rows = list.snapshot();
            HashedMediaList::sort(rows, column, sortOrder);
            const HashedMediaList fromSnapshot = HashedMediaList::fromSnapshot(rows);
            EXPECT_EQ(fromSnapshot.items(), sorted.items()) << column << " " << sortOrder;
            expectIndexRight(fromSnapshot, __LINE__);
            EXPECT_EQ(fromSnapshot.size(), list.size());
        }
    }

    // The rows take new tags and a new path after the snapshot: it keeps what it copied.
    const HashedMediaList::Snapshot rows = list.snapshot();
    const Item first = list[0];
    first->setData(MediaItem::TitleColumn, QStringLiteral("Retitled"));
    const QString oldPath = pathOf(first);
    first->song()->setPath(QStringLiteral("/Music//moved.mp3"));
    EXPECT_EQ(rows[0].values.value(MediaItem::TitleColumn).toString(), QStringLiteral("Track 10"));
    ASSERT_TRUE(rows[0].song);
    // Needed because the row's song has just been given another path; a shared song would have
    // changed inside the snapshot too.
    EXPECT_NE(rows[0].song, first->song()) << "a copy of the song, not the row's";
    EXPECT_EQ(rows[0].song->title(), QStringLiteral("Track 10"));
    EXPECT_EQ(rows[0].fullPath, oldPath);
    // The rebuilt list is indexed by the path copied into the snapshot, so the old path still
    // finds row 0.
    EXPECT_EQ(HashedMediaList::fromSnapshot(rows).keyToIndex(oldPath), 0);
}

TEST(LibraryMetaTypes, TheRecordsTravelByTheirNames)
{
    registerLibraryMetaTypes();
    // The second call checks that registering again is harmless and leaves the names usable.
    registerLibraryMetaTypes();
    const struct
    {
        const char* name;
        int id;
    } types[] = {
        {"SongPtr", qMetaTypeId<SongPtr>()},
        {"FolderPtr", qMetaTypeId<FolderPtr>()},
        {"QVector<SongPtr>", qMetaTypeId<SongsVector>()},
        {"HashedMediaList", qMetaTypeId<HashedMediaList>()},
    };
    // The lookup by text must give the same id as the C++ type, or a connection that names its
    // argument types as text would not find them.
    for (const auto& t : types)
        EXPECT_EQ(QMetaType::type(t.name), t.id) << t.name;

    // A queued call copies its arguments through the meta-type: the copy shares the rows.
    HashedMediaList list = listOf(2);
    const int id = QMetaType::type("HashedMediaList");
    void* copy = QMetaType::create(id, &list);
    ASSERT_NE(copy, nullptr);
    // The item found in the copy is the very one in the original list: copying the list does not
    // copy its rows.
    EXPECT_EQ(static_cast<HashedMediaList*>(copy)->at(pathOf(row(1))), list[1]);
    // QMetaType::create allocates the copy, so it has to be released through the same type id.
    QMetaType::destroy(id, copy);
}

} // namespace HashedMediaListTest_cpp
