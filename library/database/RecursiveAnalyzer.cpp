/*
 * Collects folders by scanning the whole candidate list again for each folder it expands:
 * downwards by recursion in findChildFolders, upwards through deleteParents and processParent
 * calling each other. The result set is both the output and the record of folders already visited,
 * which is why both walks share it.
 */
#include "library/database/RecursiveAnalyzer.h"

RecursiveAnalyzer::RecursiveAnalyzer(const QVector<FolderPtr>& candidates)
    : m_candidates(candidates)
{
}

void RecursiveAnalyzer::findFoldersToDeleteFrom(FolderPtr folder, QSet<FolderPtr>& result, bool withParents)
{
    if (!folder)
        return;
    findChildFolders(folder, result);
    result.insert(folder);
    if (withParents)
        deleteParents(folder, result);
}

void RecursiveAnalyzer::findChildFolders(FolderPtr folder, QSet<FolderPtr>& result)
{
    for (const FolderPtr& candidate : m_candidates) {
        if (!candidate || candidate->parentId() != folder->id())
            continue;
        // A folder met again can only come from a loop of parent links.
        if (result.contains(candidate))
            continue;
        result.insert(candidate);
        findChildFolders(candidate, result);
    }
}

bool RecursiveAnalyzer::canDeleteSafe(FolderPtr folder)
{
    int children = 0;
    for (const FolderPtr& candidate : m_candidates) {
        // With folders 2 and 3 both under 1, the second match ends the scan and 1 stays. With only
        // 2 under 1, the count ends at 1 and processParent adds folder 1. No children gives false.
        if (candidate && candidate->parentId() == folder->id() && ++children > 1)
            return false;
    }
    return children == 1;
}

void RecursiveAnalyzer::deleteParents(FolderPtr folder, QSet<FolderPtr>& result)
{
    for (const FolderPtr& candidate : m_candidates) {
        if (candidate && candidate->id() == folder->parentId())
            processParent(candidate, result);
    }
}

void RecursiveAnalyzer::processParent(FolderPtr parent, QSet<FolderPtr>& result)
{
    if (!canDeleteSafe(parent) || result.contains(parent))
        return;
    result.insert(parent);
    deleteParents(parent, result);
}
