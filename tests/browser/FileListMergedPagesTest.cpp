// The file list's pages merged into the rows already shown: the order and the search they end
// in, the view's place and selection kept while a sorted list grows, and sorting by cached
// texts giving the rows' own order on awkward values.
#include "library/items/MediaItemComparator.h"
#include "tests/browser/support/FileListRig.h"

#include <QColor>
#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

namespace FileListMergedPagesTest_cpp {

using namespace filelisttest;
using testsupport::processEventsUntil;

/** Texts a natural order trips over: empty, case, accents, numbers as text, a tempo of 0. */
const char* const kAwkward[] = {
    "",
    "a",
    "A",
    "b",
    "é",
    "e",
    "E",
    "10",
    "9",
    "09",
    "0",
    "0.0",
    "128.5",
    "128.05",
    "99.9",
    "Track 2",
    "Track 10",
    "track 1",
    "x01y",
    "x1y",
    "12a",
    "123",
    "a99999999999",
    "Ünter",
    "über",
    "  lead",
    "DJ",
    "dj",
    "3:05",
    "10:00",
};
constexpr int kAwkwardCount = int(sizeof(kAwkward) / sizeof(kAwkward[0]));

/**
    The awkward texts on which the natural order is an order. With "12a" among numbers ("123" <
    "12a" < "99.9" < "123") or times among other texts, it runs in circles: what a sort of such
    rows gives depends on the order they came in, so pages merged and a sort of all rows at once
    may rightly differ there.
*/
const char* const kOrdered[] = {
    "",        "a",        "A",       "b",      "é",
    "e",       "E",        "10",      "9",      "09",
    "0",       "0.0",      "128.5",   "128.05", "99.9",
    "Track 2", "Track 10", "track 1", "x01y",   "x1y",
    "123",     "Ünter",    "über",    "  lead", "a99999999999",
    "DJ",      "dj",
};
constexpr int kOrderedCount = int(sizeof(kOrdered) / sizeof(kOrdered[0]));
/** Lengths as times only, which the length column compares as times. */
const char* const kLengths[] = {"3:05", "10:00", "0:59", "1:00:00", "", "2:5", "03:05", "59:59"};
constexpr int kLengthCount = int(sizeof(kLengths) / sizeof(kLengths[0]));

/** n songs whose artist, title, BPM and length cycle through the ordered texts at different paces. */
QSharedPointer<ProviderData> awkwardSongs(int n, int reportedCount)
{
    QSharedPointer<ProviderData> data = makeProviderData(n, QStringLiteral("s"), reportedCount);
    for (int k = 0; k < n; ++k) {
        const SongPtr& song = data->songs[k];
        song->setArtist(QString::fromUtf8(kOrdered[k % kOrderedCount]));
        song->setTitle(QString::fromUtf8(kOrdered[(k * 7) % kOrderedCount]));
        song->setBpm(QString::fromUtf8(kOrdered[(k * 11 + 3) % kOrderedCount]));
        song->setLength(QString::fromUtf8(kLengths[(k * 5 + 1) % kLengthCount]));
    }
    return data;
}

/** The rows in the order the rows' own comparator gives them. */
QVector<HashedMediaList::Item> sortedByRows(const HashedMediaList& rows, int column, Qt::SortOrder order)
{
    HashedMediaList copy = rows;
    copy.sort(column, order);
    return copy.items();
}

struct MergeCase
{
    const char* name;
    int column;
    Qt::SortOrder order;
    /** A search over the artist column; empty for none. */
    const char* search;
    /** What the provider says it holds; -1 for a provider that cannot count. */
    int reportedCount;
};

class FileListMergedPages : public ::testing::TestWithParam<MergeCase>
{};

// 300 songs come as a page of 256 and one of 44: whatever the page boundaries, the lists end as
// one sort of every row, and the shown list as that sort's rows passing the search.
TEST_P(FileListMergedPages, EndInTheOrderAndSearchOfTheWholeList)
{
    const MergeCase& c = GetParam();
    FileListRig rig;
    rig.model->checkColumnForSearching(MediaItem::ArtistColumn, true);
    if (*c.search) {
        rig.setText("SearchTerm", QString::fromUtf8(c.search));
        ASSERT_TRUE(processEventsUntil([&] { return rig.model->isFilterActive(); }));
    }
    rig.model->sort(c.column, c.order);
    rig.show(awkwardSongs(300, c.reportedCount));
    ASSERT_TRUE(rig.settled());

    const HashedMediaList& full = rig.model->fullList();
    ASSERT_EQ(full.size(), 300);
    EXPECT_EQ(full.items(), sortedByRows(full, c.column, c.order));

    QVector<HashedMediaList::Item> passing;
    for (const HashedMediaList::Item& row : full.items())
        if (rig.model->isSongMatch(row->song()))
            passing.append(row);
    EXPECT_EQ(rig.model->shownList().items(), passing);
    EXPECT_EQ(rig.model->rowCount(), *c.search ? passing.size() : 300);
    for (int row = 0; row < rig.model->shownList().size(); ++row)
        EXPECT_EQ(rig.model->shownList().keyToIndex(rig.model->shownList()[row]->mediaPath()), row);
}

INSTANTIATE_TEST_SUITE_P(
    FileListMergedPages, FileListMergedPages,
    ::testing::Values(MergeCase {"ArtistAscending", MediaItem::ArtistColumn, Qt::AscendingOrder, "", 300},
                      MergeCase {"TitleDescending", MediaItem::TitleColumn, Qt::DescendingOrder, "", 300},
                      MergeCase {"BpmAscendingUncounted", MediaItem::BpmColumn, Qt::AscendingOrder, "", -1},
                      MergeCase {"LengthDescendingSearched", MediaItem::LengthColumn, Qt::DescendingOrder, "a", 300},
                      MergeCase {"BpmDescendingSearchedUncounted", MediaItem::BpmColumn, Qt::DescendingOrder, "e", -1},
                      MergeCase {"UnsortedSearched", -1, Qt::AscendingOrder, "d", 300}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

// A DJ scrolls down and picks a song while a sorted folder is still arriving: the next page
// lands between the rows, and the view stays where it was with the same song selected.
TEST(FileListMergedPagesView, ASortedPageKeepsTheScrollAndTheSelection)
{
    FileListRig rig;
    QTableView view;
    view.setModel(rig.model.get());
    rig.model->setSelectionModel(view.selectionModel());
    view.resize(400, 300);
    view.show();

    rig.model->sort(MediaItem::ArtistColumn, Qt::AscendingOrder);
    const QSharedPointer<ProviderData> data = awkwardSongs(300, 300);
    data->holdAfter(1);
    rig.show(data);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 256 && data->asked(1); }));

    const QModelIndex picked = rig.model->index(200, 0);
    const QString pickedPath = rig.model->item(picked)->mediaPath();
    view.selectionModel()->setCurrentIndex(picked, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    view.scrollTo(rig.model->index(120, 0), QAbstractItemView::PositionAtTop);
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    data->release(1 << 20);
    ASSERT_TRUE(rig.settled());
    ASSERT_EQ(rig.model->shownList().size(), 300);

    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(rig.model->item(selected.first())->mediaPath(), pickedPath);
    EXPECT_EQ(rig.model->item(view.selectionModel()->currentIndex())->mediaPath(), pickedPath);
}

HashedMediaList::Item awkwardRow(int n, int column, const char* text)
{
    SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/%1.mp3").arg(n)));
    HashedMediaList::Item row(new MediaItem(FolderPtr(), song));
    row->setData(column, QString::fromUtf8(text));
    return row;
}

HashedMediaList awkwardRows(int column, const char* const* texts, int count)
{
    HashedMediaList rows;
    for (int n = 0; n < 3 * count; ++n)
        rows.append(awkwardRow(n, column, texts[(n * 7) % count]));
    return rows;
}

// Sorting the cached texts gives exactly the order the comparator gives the rows themselves,
// ties between equal texts and the texts it orders in circles included; merging two sorted runs
// gives it wherever the texts have an order.
TEST(FileListMergedPagesKeys, CachedTextsSortAndMergeAsTheRowsDo)
{
    for (int column : {int(MediaItem::ArtistColumn), int(MediaItem::BpmColumn), int(MediaItem::LengthColumn)}) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const HashedMediaList all = awkwardRows(column, kAwkward, kAwkwardCount);
            HashedMediaList::KeyedRows keyed;
            HashedMediaList::appendKeyed(keyed, all.items(), 0, all.size(), column);
            HashedMediaList::sortKeyed(keyed, column, order);
            const HashedMediaList sorted = HashedMediaList::fromKeyed(keyed);
            EXPECT_EQ(sorted.items(), sortedByRows(all, column, order)) << column << " " << order;
            for (int row = 0; row < sorted.size(); ++row)
                EXPECT_EQ(sorted.keyToIndex(sorted[row]->mediaPath()), row);

            const HashedMediaList rows = column == MediaItem::LengthColumn
                ? awkwardRows(column, kLengths, kLengthCount)
                : awkwardRows(column, kOrdered, kOrderedCount);
            HashedMediaList::KeyedRows first;
            HashedMediaList::KeyedRows second;
            HashedMediaList::appendKeyed(first, rows.items(), 0, 10, column);
            HashedMediaList::appendKeyed(second, rows.items(), 10, rows.size(), column);
            EXPECT_FALSE(HashedMediaList::isSortedKeyed(first, column, order)) << "the table is no sorted run";
            HashedMediaList::sortKeyed(first, column, order);
            HashedMediaList::sortKeyed(second, column, order);
            EXPECT_TRUE(HashedMediaList::isSortedKeyed(first, column, order));
            const HashedMediaList merged =
                HashedMediaList::fromKeyed(HashedMediaList::mergeKeyed(first, second, column, order));
            EXPECT_EQ(merged.items(), sortedByRows(rows, column, order)) << column << " " << order;
        }
    }
}

// A header click on a loaded list: the sort job's rows stand in the rows' own order.
TEST(FileListMergedPagesKeys, AHeaderClickSortsAsTheRowsDo)
{
    FileListRig rig;
    rig.show(awkwardSongs(300, 300));
    ASSERT_TRUE(rig.settled());
    for (int column : {int(MediaItem::ArtistColumn), int(MediaItem::TitleColumn), int(MediaItem::BpmColumn)}) {
        for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            const QVector<HashedMediaList::Item> expected = sortedByRows(rig.model->fullList(), column, order);
            rig.model->sort(column, order);
            ASSERT_TRUE(processEventsUntil([&] { return rig.model->fullList().items() == expected; }))
                << column << " " << order;
            ASSERT_TRUE(rig.settled());
            EXPECT_EQ(rig.model->shownList().items(), expected);
        }
    }
}

} // namespace FileListMergedPagesTest_cpp

namespace FileListMergedPagesTest_cpp {

// The spider reports in batches: every row of a batch takes its tags or its missing mark, and
// the search then shows the rows whose new tags pass it.
TEST(FileListSpiderBatches, ABatchOfReportsReachesEveryRowAndTheSearch)
{
    FileListRig rig;
    rig.model->setInvalidTextColor(QColor(Qt::red));
    rig.model->checkColumnForSearching(MediaItem::TitleColumn, true);
    const QSharedPointer<ProviderData> data = makeProviderData(300, QStringLiteral("s"), 300);
    rig.show(data);
    ASSERT_TRUE(rig.settled());
    rig.setText("SearchTerm", QStringLiteral("tagged"));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->isFilterActive() && rig.model->rowCount() == 0; }));

    QVector<SongPtr> songs;
    QVector<int> results;
    QStringList tagged;
    for (int n = 0; n < 300; ++n) {
        SongPtr song = Song::copyOf(data->songs[n]);
        if (n % 2 == 0) {
            song->setTitle(QStringLiteral("Tagged %1").arg(n + 1));
            tagged << song->title();
        }
        songs.append(song);
        results.append(n % 2 == 0 ? 0 : 1);
    }
    rig.model->songsMetadataAnalyzed(songs, results);
    ASSERT_TRUE(processEventsUntil([&] { return rig.shownColumn() == tagged; }));
    ASSERT_TRUE(rig.settled());

    rig.setText("SearchTerm", QString());
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 300; }));
    for (int n = 0; n < 300; ++n) {
        const QModelIndex index = rig.model->indexByPath(data->songs[n]->fullPath());
        EXPECT_EQ(rig.model->data(index, Qt::ForegroundRole).isValid(), n % 2 == 1) << n;
    }
}

} // namespace FileListMergedPagesTest_cpp

#include "browser/filelist/SongSearchMatcher.h"

namespace FileListMergedPagesTest_cpp {

// The search's quick comparison of plain words says what the wildcard pattern "*word*" says,
// letters that fold onto ASCII ones (the Kelvin sign, the long s) included.
TEST(FileListSearchWords, PlainWordsMatchAsTheirWildcardPatterns)
{
    const char* const texts[] = {"DJ Foo",
                                 "dj foo",
                                 "Club Mix",
                                 "MIX",
                                 "",
                                 "\xe2\x84\xaa"
                                 "ick",
                                 "\xc5\xbf"
                                 "oul",
                                 "Ünter",
                                 "über",
                                 "x",
                                 "mixer",
                                 "Re-Mix 2"};
    const char* const words[] = {"dj", "DJ", "mix", "kick", "KICK", "soul", "ünter", "ÜBER", "x", "ix 2", "foo bar"};
    for (const char* text : texts) {
        for (const char* word : words) {
            const QString term = QString::fromUtf8(word);
            SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/a.mp3")));
            song->setTitle(QString::fromUtf8(text));
            bool expected = true;
            for (const QString& part : term.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                expected = expected
                    && QRegExp(QLatin1Char('*') + part + QLatin1Char('*'), Qt::CaseInsensitive, QRegExp::Wildcard)
                           .exactMatch(song->title());
            const SongSearchMatcher matcher(SongSearchMatcher::patternsOf(term), {}, {int(Song::Title)});
            EXPECT_EQ(matcher.matches(*song), expected) << text << " / " << word;
        }
    }
}

} // namespace FileListMergedPagesTest_cpp
