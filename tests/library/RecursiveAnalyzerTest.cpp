// Which crates a song leaves when it is taken out of one crate: the crate, the crates below
// it that hold the song, and the crates above that hold it only through this branch.
#include "library/database/RecursiveAnalyzer.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QVector>

#include <algorithm>
#include <utility>
#include <vector>

namespace RecursiveAnalyzerTest_cpp {

/** A folder record with an id and a parent id (names only for messages). */
FolderPtr folderOf(qint64 id, qint64 parentId)
{
    FolderPtr folder(new Folder(QStringLiteral("/Crates/%1").arg(id)));
    folder->setId(id);
    folder->setParentId(parentId);
    return folder;
}

/** The ids of the result, sorted; a folder named twice shows twice. */
std::vector<qint64> idsOf(const QSet<FolderPtr>& result)
{
    std::vector<qint64> ids;
    for (const FolderPtr& folder : result)
        ids.push_back(folder->id());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Ids: R = 1, P = 2, Q = 3, K = 4, L = 5, M = 6.
struct Case
{
    const char* what;
    /** The folders that hold the song, as (id, parent id). */
    std::vector<std::pair<qint64, qint64>> candidates;
    /** The crate the song is removed from, as (id, parent id); a record of its own, as the provider's current
        folder is. */
    std::pair<qint64, qint64> start;
    bool withParents;
    std::vector<qint64> expected;
};

TEST(RecursiveAnalyzer, SelectsTheCrateItsHoldingSubCratesAndTheParentsItAloneFeeds)
{
    const std::vector<Case> cases = {
        {"a parent with two holding children stops the climb", {{4, 2}, {2, 1}, {3, 1}, {1, 0}}, {4, 2}, true, {2, 4}},
        {"without parents the crate alone", {{4, 2}, {2, 1}, {3, 1}, {1, 0}}, {4, 2}, false, {4}},
        {"the whole chain below", {{4, 2}, {5, 4}, {6, 5}}, {4, 2}, false, {4, 5, 6}},
        {"the whole chain above, each the only holding child", {{1, 0}, {2, 1}, {4, 2}}, {4, 2}, true, {1, 2, 4}},
        {"a parent that does not hold the song ends the climb", {{4, 2}, {1, 0}}, {4, 2}, true, {4}},
        {"the start outside the list: a parent is judged by its listed children only",
         {{5, 4}, {2, 1}},
         {4, 2},
         true,
         {4, 5}},
        {"no candidates: the crate alone", {}, {4, 2}, true, {4}},
        {"children of a child that does not hold the song are not reached", {{6, 5}}, {4, 2}, false, {4}},
    };
    for (const Case& c : cases) {
        QVector<FolderPtr> candidates;
        for (const auto& [id, parent] : c.candidates)
            candidates.append(folderOf(id, parent));
        RecursiveAnalyzer analyzer(candidates);
        QSet<FolderPtr> result;
        analyzer.findFoldersToDeleteFrom(folderOf(c.start.first, c.start.second), result, c.withParents);
        EXPECT_EQ(idsOf(result), c.expected) << c.what;
    }
}

TEST(RecursiveAnalyzer, AParentIsSafeToClearOnlyWithExactlyOneHoldingChild)
{
    const QVector<FolderPtr> candidates = {folderOf(2, 1), folderOf(3, 1), folderOf(4, 2)};
    RecursiveAnalyzer analyzer(candidates);
    EXPECT_FALSE(analyzer.canDeleteSafe(folderOf(1, 0))) << "two children";
    EXPECT_TRUE(analyzer.canDeleteSafe(folderOf(2, 1))) << "one child";
    EXPECT_FALSE(analyzer.canDeleteSafe(folderOf(4, 2))) << "no child";
}

TEST(RecursiveAnalyzer, ParentLinksThatLoopEndTheWalk)
{
    // 5 below 6 and 6 below 5: never made by the database, but a damaged file could hold it.
    const QVector<FolderPtr> candidates = {folderOf(5, 6), folderOf(6, 5)};
    RecursiveAnalyzer analyzer(candidates);
    QSet<FolderPtr> result;
    analyzer.findFoldersToDeleteFrom(folderOf(5, 6), result, true);
    EXPECT_EQ(idsOf(result), (std::vector<qint64> {5, 5, 6}));
}

} // namespace RecursiveAnalyzerTest_cpp
