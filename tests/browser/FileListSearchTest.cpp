// Searching and sorting the file list: the patterns a term gives, which songs the search and
// ignore terms leave shown over which columns, clearing the search, rejected sort results,
// the current row through every list swap and the separate sort column of crates.
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/browser/support/FileListRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QItemSelectionModel>
#include <QSignalSpy>

namespace FileListSearchTest_cpp {

using filelisttest::FileListRig;
using filelisttest::makeProviderData;
using filelisttest::ProviderData;
using testsupport::processEventsUntil;

struct PatternCase
{
    QString term;
    QStringList patterns;
};

TEST(FileListSearch, TermsBecomeOneWildcardPatternPerWord)
{
    const PatternCase cases[] = {
        {QStringLiteral("dj  mix"), {QStringLiteral("*dj*"), QStringLiteral("*mix*")}},
        {QStringLiteral(" live "), {QStringLiteral("*live*")}},
        {QStringLiteral("cl?b [0-9]*"), {QStringLiteral("*cl?b*"), QStringLiteral("*[0-9]**")}},
        {QStringLiteral("   "), {}},
        {QString(), {}},
    };
    for (const PatternCase& c : cases) {
        QStringList made;
        for (const QRegExp& pattern : PellorAudioDataTableModel::strToRe(c.term)) {
            EXPECT_EQ(pattern.patternSyntax(), QRegExp::Wildcard);
            EXPECT_EQ(pattern.caseSensitivity(), Qt::CaseInsensitive);
            made.append(pattern.pattern());
        }
        EXPECT_EQ(made, c.patterns) << qPrintable(c.term);
    }
}

/** Four songs: DJ Foo / Club Mix, DJ Bar / Deep House, Other / Mix Live, Live Band / Sunrise. */
QSharedPointer<ProviderData> searchSongs()
{
    const QSharedPointer<ProviderData> data = makeProviderData(4, QStringLiteral("s"));
    const char* const tags[][2] = {
        {"DJ Foo", "Club Mix"}, {"DJ Bar", "Deep House"}, {"Other", "Mix Live"}, {"Live Band", "Sunrise"}};
    for (int n = 0; n < 4; ++n) {
        data->songs[n]->setArtist(QLatin1String(tags[n][0]));
        data->songs[n]->setTitle(QLatin1String(tags[n][1]));
    }
    return data;
}

/** Searches the columns given with the search and ignore terms, through the engine's properties. */
void search(FileListRig& rig, const QSet<int>& columns, const QString& term, const QString& ignore)
{
    for (int column = 0; column < kPellorBrowserColumnCount; ++column)
        rig.model->checkColumnForSearching(column, columns.contains(column));
    rig.model->setSelectedColumns(columns);
    rig.setText("SearchTerm", term);
    rig.setText("IgnoreTerm", ignore);
}

struct FilterCase
{
    const char* name;
    QSet<int> columns;
    QString term;
    QString ignore;
    QStringList shown;
};

class FileListFilter : public ::testing::TestWithParam<FilterCase>
{};

TEST_P(FileListFilter, ShowsOnlyTheSongsThatPass)
{
    FileListRig rig;
    rig.show(searchSongs());
    ASSERT_TRUE(rig.settled());
    int results = 0;
    // Queued after the model's own installation of the same result.
    QObject::connect(
        rig.model.get(), &PellorAudioDataTableModel::songsFiltered, rig.model.get(), [&] { ++results; },
        Qt::QueuedConnection);

    search(rig, GetParam().columns, GetParam().term, GetParam().ignore);
    // Without terms there is nothing to filter: no job runs.
    const bool searching = !GetParam().term.isEmpty() || !GetParam().ignore.isEmpty();
    ASSERT_TRUE(processEventsUntil([&] { return results > 0 || !searching; }));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.shownColumn(), GetParam().shown);
    EXPECT_EQ(rig.model->rowCount(), GetParam().shown.size());
    EXPECT_EQ(rig.model->fullList().size(), 4);
}

const QSet<int> artistAndTitle {MediaItem::ArtistColumn, MediaItem::TitleColumn};
const QStringList allTitles {QStringLiteral("Club Mix"), QStringLiteral("Deep House"), QStringLiteral("Mix Live"),
                             QStringLiteral("Sunrise")};

INSTANTIATE_TEST_SUITE_P(
    FileListSearch, FileListFilter,
    ::testing::Values(
        FilterCase {
            "WordsInDifferentColumns", artistAndTitle, QStringLiteral("dj  mix"), {}, {QStringLiteral("Club Mix")}},
        FilterCase {"WordOutsideTheSearchedColumn", {MediaItem::ArtistColumn}, QStringLiteral("dj  mix"), {}, {}},
        FilterCase {"IgnoreAlone",
                    artistAndTitle,
                    {},
                    QStringLiteral("live"),
                    {QStringLiteral("Club Mix"), QStringLiteral("Deep House")}},
        FilterCase {"SearchAndIgnore",
                    artistAndTitle,
                    QStringLiteral("dj"),
                    QStringLiteral("FOO"),
                    {QStringLiteral("Deep House")}},
        FilterCase {"NoSearchedColumn", {}, QStringLiteral("dj"), {}, {}},
        FilterCase {"AnyLetterCase", artistAndTitle, QStringLiteral("cLuB"), {}, {QStringLiteral("Club Mix")}},
        FilterCase {"Wildcards", artistAndTitle, QStringLiteral("d?ep h*e"), {}, {QStringLiteral("Deep House")}},
        FilterCase {
            "FileName", {MediaItem::FileNameColumn}, QStringLiteral("s3.MP3"), {}, {QStringLiteral("Mix Live")}},
        FilterCase {"NothingMatches", artistAndTitle, QStringLiteral("zzz"), {}, {}},
        FilterCase {"NoTerms", artistAndTitle, {}, {}, allTitles}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST(FileListSearch, EmptyingOrResettingTheSearchShowsEveryRowAgain)
{
    FileListRig rig;
    rig.show(searchSongs());
    ASSERT_TRUE(rig.settled());
    int results = 0;
    QObject::connect(
        rig.model.get(), &PellorAudioDataTableModel::songsFiltered, rig.model.get(), [&] { ++results; },
        Qt::QueuedConnection);

    search(rig, artistAndTitle, QStringLiteral("mix"), {});
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount() == 2; }));
    rig.setText("SearchTerm", QString());
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount() == 4 && !rig.model->isFilterActive(); }));
    EXPECT_EQ(rig.shownColumn(), allTitles);

    rig.setText("SearchTerm", QStringLiteral("deep"));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount() == 1; }));
    const int before = results;
    dynamic_cast<TwoStateTranslator*>(rig.node.property("ResetSearch")->translator())->toggle(true);
    ASSERT_TRUE(processEventsUntil([&] { return results > before && rig.model->rowCount() == 4; }));
    EXPECT_FALSE(rig.model->isFilterActive());
    EXPECT_EQ(rig.shownColumn(), allTitles);
}

TEST(FileListSearch, ColumnsOutOfRangeAreReportedAndIgnored)
{
    FileListRig rig;
    librarytest::TypedLogCapture log;
    for (const int column : {-1, kPellorBrowserColumnCount})
        rig.model->checkColumnForSearching(column, true);
    const QStringList warnings = log.of(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Action index is out of bound")));
    EXPECT_TRUE(warnings[1].endsWith(QStringLiteral("16")));
}

/** Fifty songs whose titles run the other way from their artists. */
QSharedPointer<ProviderData> crossedSongs(const QString& root = QLatin1String(FS_DATA_PROVIDER_TYPE))
{
    const QSharedPointer<ProviderData> data = makeProviderData(50, QStringLiteral("s"), -1, root);
    for (int n = 0; n < 50; ++n)
        data->songs[n]->setTitle(QStringLiteral("t%1").arg(50 - n));
    return data;
}

/** t1, t2, ... t50. */
QStringList naturalTitles()
{
    QStringList titles;
    for (int n = 1; n <= 50; ++n)
        titles.append(QStringLiteral("t%1").arg(n));
    return titles;
}

TEST(FileListSort, ASecondClickBeforeTheFirstSortEndsInstallsOnlyTheSecond)
{
    FileListRig rig;
    rig.show(crossedSongs());
    ASSERT_TRUE(rig.settled());
    librarytest::TypedLogCapture log;
    QSignalSpy resets(rig.model.get(), &QAbstractItemModel::modelReset);

    // Both clicks in one turn of the event loop: the first job's result cannot be in yet.
    rig.model->sort(MediaItem::ArtistColumn, Qt::AscendingOrder);
    rig.model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
    ASSERT_TRUE(rig.settled());

    EXPECT_EQ(log.of(QtWarningMsg).filter(QStringLiteral("Sorted list was rejected")).size(), 1);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(rig.fullColumn(), naturalTitles());
    EXPECT_EQ(rig.shownColumn(), naturalTitles());
}

TEST(FileListSort, TheCurrentRowFollowsItsSongThroughEveryListSwap)
{
    FileListRig rig;
    rig.show(crossedSongs());
    ASSERT_TRUE(rig.settled());
    QItemSelectionModel selection(rig.model.get());
    rig.model->setSelectionModel(&selection);
    const auto currentTitle = [&] {
        const MediaItem* item = rig.model->item(selection.currentIndex());
        return item ? item->data(MediaItem::TitleColumn).toString() : QString();
    };
    selection.setCurrentIndex(rig.model->index(2, 0), QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    ASSERT_EQ(currentTitle(), QStringLiteral("t48"));

    // Sorted: t48 moves from row 2 to row 47.
    rig.model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(selection.currentIndex().row(), 47);
    EXPECT_EQ(currentTitle(), QStringLiteral("t48"));

    // Filtered: t48 is one of two rows.
    search(rig, {MediaItem::TitleColumn}, QStringLiteral("t4?"), {});
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount() == 10; }));
    EXPECT_EQ(currentTitle(), QStringLiteral("t48"));
    EXPECT_EQ(selection.currentIndex().row(), 8);

    // Read again from the provider (sorted pages): still t48.
    rig.model->updateDataProvider();
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(currentTitle(), QStringLiteral("t48"));

    // Filtered away: no current row.
    rig.setText("SearchTerm", QStringLiteral("t1"));
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->rowCount() == 11; }));
    EXPECT_FALSE(selection.currentIndex().isValid());
}

TEST(FileListSort, CratesKeepTheirOwnSortColumn)
{
    FileListRig rig;
    const auto pair = [&] {
        Qt::SortOrder order = Qt::AscendingOrder;
        int column = -2;
        rig.model->getSortParams(order, column);
        return qMakePair(column, order);
    };
    rig.show(crossedSongs());
    ASSERT_TRUE(rig.settled());
    rig.model->sort(MediaItem::ArtistColumn, Qt::AscendingOrder);
    ASSERT_TRUE(rig.settled());

    rig.show(crossedSongs(QLatin1String(CRATES_DATA_PROVIDER_TYPE)));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(pair(), qMakePair(-1, Qt::AscendingOrder));
    // Unsorted in the crate: the crate's own order.
    EXPECT_EQ(rig.fullColumn().first(), QStringLiteral("t50"));
    rig.model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.fullColumn(), naturalTitles());

    rig.show(crossedSongs());
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(pair(), qMakePair(int(MediaItem::ArtistColumn), Qt::AscendingOrder));
    // Read in the file system's own sort: greatest artist first, Artist 50 (t1).
    EXPECT_EQ(rig.fullColumn().first(), QStringLiteral("t1"));

    rig.show(crossedSongs(QLatin1String(PLAYLISTS_DATA_PROVIDER_TYPE)));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(pair(), qMakePair(int(MediaItem::TitleColumn), Qt::DescendingOrder));
    EXPECT_EQ(rig.fullColumn(), naturalTitles());
}

/** The titles of the full list's rows that pass the present search, in order. */
QStringList passingTitles(const FileListRig& rig)
{
    QStringList titles;
    for (const HashedMediaList::Item& row : rig.model->fullList().items())
        if (rig.model->isSongMatch(row->song()))
            titles.append(row->data(MediaItem::TitleColumn).toString());
    return titles;
}

/** Types term into the search field and waits until its rows are shown. */
void typeTerm(FileListRig& rig, const QString& term)
{
    const int before = rig.model->searchGeneration();
    rig.setText("SearchTerm", term);
    ASSERT_TRUE(processEventsUntil([&] {
        return rig.model->searchGeneration() != before
            && rig.model->searchGeneration() == rig.model->shownSearchGeneration();
    })) << term.toStdString();
    ASSERT_TRUE(rig.settled());
}

// Each key of a word only narrows the search, and is filtered from the rows the key before
// showed: the rows shown are those a pass over every row gives, wildcards, a widened term,
// a second word and an ignore word included.
TEST(FileListSearch, KeyByKeyShowsWhatAPassOverEveryRowShows)
{
    FileListRig rig;
    rig.model->checkColumnForSearching(MediaItem::TitleColumn, true);
    rig.model->checkColumnForSearching(MediaItem::ArtistColumn, true);
    rig.show(makeProviderData(300, QStringLiteral("s"), 300));
    ASSERT_TRUE(rig.settled());
    for (const char* term : {"s", "s 1", "s 12", "s 12 artist", "s 12 artist 12", "s 1", "1*2", "1?", "s 2"}) {
        typeTerm(rig, QString::fromUtf8(term));
        EXPECT_EQ(rig.shownColumn(), passingTitles(rig)) << term;
        EXPECT_EQ(rig.model->rowCount(), passingTitles(rig).size()) << term;
    }
    rig.setText("IgnoreTerm", QStringLiteral("5"));
    typeTerm(rig, QStringLiteral("s 21"));
    EXPECT_EQ(rig.shownColumn(), passingTitles(rig));
    typeTerm(rig, QStringLiteral("s 213"));
    EXPECT_EQ(rig.shownColumn(), passingTitles(rig));
}

// A row the search hid takes tags that match it: a narrower key still finds it.
TEST(FileListSearch, ARowThatTookMatchingTagsIsFoundWhenTheSearchNarrows)
{
    FileListRig rig;
    rig.model->checkColumnForSearching(MediaItem::TitleColumn, true);
    const QSharedPointer<ProviderData> data = makeProviderData(40, QStringLiteral("s"), 40);
    rig.show(data);
    ASSERT_TRUE(rig.settled());
    typeTerm(rig, QStringLiteral("s 1"));
    ASSERT_FALSE(rig.shownColumn().contains(QStringLiteral("s 5")));

    const SongPtr tagged(new Song(data->root, data->songs[4]->path()));
    tagged->setTitle(QStringLiteral("s 15 remix"));
    tagged->setArtist(data->songs[4]->artist());
    rig.model->songMetadataAnalyzed(tagged, 0);
    ASSERT_TRUE(rig.settled());
    typeTerm(rig, QStringLiteral("s 15"));
    EXPECT_EQ(rig.shownColumn(), (QStringList {QStringLiteral("s 15 remix"), QStringLiteral("s 15")}));
    EXPECT_EQ(rig.shownColumn(), passingTitles(rig));
}

} // namespace FileListSearchTest_cpp
