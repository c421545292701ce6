#pragma once
#include "library/items/Folder.h"

#include <QSet>
#include <QVector>

/**
    Works out which crates a song leaves when it is removed from one crate:
    the crate, every crate below it that holds the song, and, when asked, the
    crates above that hold the song only through this branch.

    It reads the ids and parent ids of the candidate folders (the folders that
    hold the song) and nothing else: no database, no changes. A folder's parent
    and children count only among the candidates. Result entries are compared
    by object, so the folder passed in and a candidate of the same id are two
    entries; deleting one relation twice changes nothing.

    Parent links that loop back on themselves end the walk at the first folder
    already in the result instead of recursing without end.
*/
class RecursiveAnalyzer
{
public:
    /** candidates must outlive the analyzer. */
    explicit RecursiveAnalyzer(const QVector<FolderPtr>& candidates);

    /** Adds folder, its descendants among the candidates and, withParents, the ancestors it alone keeps. */
    void findFoldersToDeleteFrom(FolderPtr folder, QSet<FolderPtr>& result, bool withParents);
    /** Adds every descendant of folder among the candidates, depth first. */
    void findChildFolders(FolderPtr folder, QSet<FolderPtr>& result);
    /** True when exactly one candidate is a child of folder. */
    bool canDeleteSafe(FolderPtr folder);
    /** Climbs from folder to its parent among the candidates. */
    void deleteParents(FolderPtr folder, QSet<FolderPtr>& result);
    /** Adds parent when folder's branch is its only one holding the song, and climbs on. */
    void processParent(FolderPtr parent, QSet<FolderPtr>& result);

private:
    const QVector<FolderPtr>& m_candidates;
};
