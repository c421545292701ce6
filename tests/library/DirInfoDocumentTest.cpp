// The progress tree of adding folders, on folder trees on disk: what a walk counts, how
// folders added again or inside one another are counted once, how processed files add up,
// and a clear from another thread that ends a walk under way.
#include "library/progress/DirInfoDocument.h"
#include "tests/library/support/FolderTree.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace DirInfoDocumentTest_cpp {

using namespace librarytest;
using PellorProgress::DirInfo;
using PellorProgress::DirInfoDocument;

// Builds folder trees on disk, adds their folders to a DirInfoDocument and compares its counts
// with numbers worked out by hand. A test fills a document with add, moves its progress with
// incrementFilesProcessed and markProcessed, and reads the result from the document's totals or
// from single DirInfo entries. Two path forms run through the tests: the calls that add folders or
// count progress take a folder without a trailing slash, while dirInfo and isAdded need the slash.
// After clear, an add counts nothing until resetAbort is called, and the last test plays that
// order against a walk on a second thread.
const QStringList audioFilters {"*.mp3", "*.wav", "*.flac"};

/**
    A/  a1.mp3 a2.wav notes.txt .hidden.mp3   (2)
      B/  b1.mp3 b2.mp3 B3.MP3                (3)
        C/  c1.mp3                            (1)
      D/  (no files)
        E/  e1.mp3 e2.flac                    (2)
      .hidden/  h.mp3                         (never counted)
*/
struct SampleTree
{
    SampleTree()
    {
        // Eight of these eleven files count. notes.txt matches no filter, while .hidden.mp3 and
        // .hidden/h.mp3 match one but are hidden. B3.MP3 counts although the filter is written in
        // lower case.
        tree.files({"A/a1.mp3", "A/a2.wav", "A/notes.txt", "A/.hidden.mp3", "A/B/b1.mp3", "A/B/b2.mp3", "A/B/B3.MP3",
                    "A/B/C/c1.mp3", "A/D/E/e1.mp3", "A/D/E/e2.flac", "A/.hidden/h.mp3"});
    }
    QString dir(const QString& relative) const { return tree.path(relative); }
    // The trailing slash is part of an entry's key, so a lookup with the result of dir() finds
    // nothing.
    QString entry(const QString& relative) const { return tree.path(relative) + QLatin1Char('/'); }

    FolderTree tree;
};

// Sorted, so that a test does not depend on the order in which the tops are returned; an expected
// list with several paths has to be sorted as well.
QStringList pathsOf(const QList<DirInfo*>& entries)
{
    QStringList paths;
    for (const DirInfo* entry : entries)
        paths.append(entry->path());
    paths.sort();
    return paths;
}

TEST(DirInfoDocument, AddingAFolderCountsItsMatchingFilesInEveryFolderBelow)
{
    SampleTree sample;
    DirInfoDocument document(audioFilters);
    document.add(sample.dir("A"));

    EXPECT_EQ(pathsOf(document.dirInfoTops()), QStringList {sample.entry("A")});
    EXPECT_EQ(document.totalFilesCount(), 8);
    EXPECT_EQ(document.totalFilesProcessed(), 0);
    EXPECT_FALSE(document.isComplete());

    struct Expected
    {
        const char* dir;
        const char* parent; // null for a top
        qint64 own;
        qint64 subtree;
    };
    // A/D has no matching file of its own but still gets an entry, which links A/D/E to A. The
    // subtree of A is 2 + 4 + 2 = 8: its own files, then A/B and A/D.
    const Expected expected[] = {
        {"A", nullptr, 2, 8}, {"A/B", "A", 3, 4}, {"A/B/C", "A/B", 1, 1}, {"A/D", "A", 0, 2}, {"A/D/E", "A/D", 2, 2},
    };
    for (const Expected& e : expected) {
        const DirInfo* entry = document.dirInfo(sample.entry(e.dir));
        // Stops the test here on a missing entry, because the next lines dereference it.
        ASSERT_NE(entry, nullptr) << e.dir;
        EXPECT_EQ(entry->ownFilesCount(), e.own) << e.dir;
        EXPECT_EQ(entry->totalFilesCount(), e.subtree) << e.dir;
        EXPECT_EQ(entry->parent(), e.parent ? document.dirInfo(sample.entry(e.parent)) : nullptr) << e.dir;
    }
    EXPECT_EQ(document.dirInfo(sample.entry("A/.hidden")), nullptr);
    // Lookups take the entry's path exactly; the browser's operations name folders without '/'.
    EXPECT_EQ(document.dirInfo(sample.dir("A")), nullptr);
    EXPECT_TRUE(document.isAdded(sample.entry("A/B")));
    EXPECT_FALSE(document.isAdded(sample.dir("A/B")));
}

TEST(DirInfoDocument, FoldersAddedAgainOrInsideOneAnotherCountEveryFileOnce)
{
    struct Case
    {
        QStringList adds;
        qint64 total;
        QStringList tops;
    };
    // When A follows A/B, the 4 files already counted are taken under A and A/B stops being a top:
    // 4 + 2 + 2 = 8. A/B and A/D/E do not contain each other, so both stay tops and their counts
    // add up to 4 + 2 = 6.
    const Case cases[] = {
        {{"A", "A"}, 8, {"A"}},
        {{"A", "A/B"}, 8, {"A"}},
        {{"A/B", "A"}, 8, {"A"}},
        {{"A/B/C", "A/D", "A"}, 8, {"A"}},
        {{"A/B/C", "A/B", "A/B/C"}, 4, {"A/B"}},
        {{"A/B", "A/D/E"}, 6, {"A/B", "A/D/E"}},
    };
    SampleTree sample;
    const QStringList all {"A", "A/B", "A/B/C", "A/D", "A/D/E"};
    for (const Case& c : cases) {
        const QString label = c.adds.join(QLatin1String(" then "));
        DirInfoDocument document(audioFilters);
        for (const QString& add : c.adds)
            document.add(sample.dir(add));
        EXPECT_EQ(document.totalFilesCount(), c.total) << qPrintable(label);
        QStringList tops;
        for (const QString& top : c.tops)
            tops.append(sample.entry(top));
        tops.sort();
        EXPECT_EQ(pathsOf(document.dirInfoTops()), tops) << qPrintable(label);
        // Every entry's subtree is its own files plus its children's subtrees.
        for (const QString& dir : all) {
            const DirInfo* entry = document.dirInfo(sample.entry(dir));
            // Not every case reaches every folder: after A/B and A/D/E there is no entry for A or
            // A/D.
            if (entry == nullptr)
                continue;
            // For A, once it is added, this grows from 2 by the 4 of A/B and the 2 of A/D to 8.
            // A/B/C is left out there, since its parent is A/B and its file is already in that
            // subtree.
            qint64 below = entry->ownFilesCount();
            for (const QString& other : all) {
                const DirInfo* child = document.dirInfo(sample.entry(other));
                if (child != nullptr && child->parent() == entry)
                    below += child->totalFilesCount();
            }
            EXPECT_EQ(entry->totalFilesCount(), below) << qPrintable(label) << " at " << qPrintable(dir);
        }
    }
}

TEST(DirInfoDocument, ProcessedFilesAddUpToTheDirectoryAndItsAncestors)
{
    FolderTree tree;
    tree.numbered("Set/Five", 5, QStringLiteral("t"), QStringLiteral("mp3"));
    tree.numbered("Set", 2, QStringLiteral("s"), QStringLiteral("wav"));
    const QString set = tree.path("Set");
    const QString five = tree.path("Set/Five");
    DirInfoDocument document(audioFilters);
    document.add(set);
    ASSERT_EQ(document.totalFilesCount(), 7);

    // Three of the five files, so the folder is begun but not yet processed.
    for (int n = 0; n < 3; ++n)
        document.incrementFilesProcessed(five);
    EXPECT_FALSE(document.isProcessed(five));
    EXPECT_EQ(document.dirInfo(five + QLatin1Char('/'))->ownFilesProcessed(), 3);
    EXPECT_EQ(document.totalFilesProcessed(), 3);

    // Marking fills up what is left instead of adding the full count: 3 becomes 5, not 8.
    document.markProcessed(five);
    EXPECT_TRUE(document.isProcessed(five));
    // Set still has two files of its own open, even though everything in Five is done.
    EXPECT_FALSE(document.isProcessed(set));
    EXPECT_EQ(document.dirInfo(five + QLatin1Char('/'))->ownFilesProcessed(), 5);
    EXPECT_EQ(document.totalFilesProcessed(), 5);

    // A directory whose files are all processed counts no more.
    document.incrementFilesProcessed(five);
    EXPECT_EQ(document.dirInfo(five + QLatin1Char('/'))->ownFilesProcessed(), 5);
    EXPECT_EQ(document.totalFilesProcessed(), 5);

    // The two files directly in Set bring the total to 5 + 2 = 7 and complete both the folder and
    // the document.
    document.incrementFilesProcessed(set);
    document.incrementFilesProcessed(set);
    EXPECT_TRUE(document.isProcessed(set));
    EXPECT_TRUE(document.isComplete());
    EXPECT_EQ(document.totalFilesProcessed(), 7);
}

TEST(DirInfoDocument, MarkingAFolderProcessedCountsEverythingBelowIt)
{
    SampleTree sample;
    DirInfoDocument document(audioFilters);
    document.add(sample.dir("A"));
    // Counted ahead of the mark on A, this file must not be counted a second time: the total ends
    // at 8, not 9.
    document.incrementFilesProcessed(sample.dir("A/B/C"));
    document.markProcessed(sample.dir("A"));
    EXPECT_TRUE(document.isComplete());
    EXPECT_EQ(document.totalFilesProcessed(), 8);
    for (const char* dir : {"A", "A/B", "A/B/C", "A/D", "A/D/E"})
        EXPECT_TRUE(document.isProcessed(sample.dir(dir))) << dir;
}

TEST(DirInfoDocument, ATakenOverFolderBringsItsProcessedFilesAlong)
{
    SampleTree sample;
    DirInfoDocument document(audioFilters);
    document.add(sample.dir("A/B"));
    document.incrementFilesProcessed(sample.dir("A/B"));
    document.incrementFilesProcessed(sample.dir("A/B/C"));
    // A/B and A/B/C each have one processed file when A is put above them. Both must show up in
    // A's total, so that marking A adds just the remaining six.
    document.add(sample.dir("A"));
    EXPECT_EQ(document.totalFilesCount(), 8);
    EXPECT_EQ(document.totalFilesProcessed(), 2);
    EXPECT_EQ(document.dirInfo(sample.entry("A"))->totalFilesProcessed(), 2);
    document.markProcessed(sample.dir("A"));
    EXPECT_EQ(document.totalFilesProcessed(), 8);
}

TEST(DirInfoDocument, CountingAFileOfAnUnknownFolderIsLoggedAndChangesNothing)
{
    SampleTree sample;
    DirInfoDocument document(audioFilters);
    document.add(sample.dir("A/B"));
    TypedLogCapture log;
    document.incrementFilesProcessed(sample.dir("A"));
    document.markProcessed(sample.dir("A"));
    // Two calls were made on the unknown folder, yet exactly one warning is expected. A is unknown
    // here although its subfolder A/B was added.
    EXPECT_EQ(log.of(QtWarningMsg),
              QStringList {"Tried to increment count of files for Dir which does Not Exist: " + sample.dir("A")});
    EXPECT_EQ(document.totalFilesProcessed(), 0);
    EXPECT_FALSE(document.isProcessed(sample.dir("A")));
}

TEST(DirInfoDocument, LinkedFoldersAreCountedButALinkBackIntoTheWalkIsNotFollowed)
{
    SampleTree sample;
    FolderTree outside;
    outside.numbered("Crate", 3, QStringLiteral("x"), QStringLiteral("mp3"));
    // The first argument is the target, the second the place of the link. "up" points to a folder
    // above itself and would make the walk endless; "sideways" points to a folder that is not
    // among its own ancestors.
    sample.tree.link(sample.dir("A"), "A/B/up");
    sample.tree.link(sample.dir("A/B"), "A/D/E/sideways");
    sample.tree.link(outside.path("Crate"), "A/crate");
    DirInfoDocument document(audioFilters);
    document.add(sample.dir("A"));
    // "up" leads back to A; "sideways" and "crate" are counted where they are linked.
    EXPECT_EQ(document.totalFilesCount(), 8 + 4 + 3);
    EXPECT_EQ(document.dirInfo(sample.entry("A/B/up")), nullptr);
    EXPECT_NE(document.dirInfo(sample.entry("A/crate")), nullptr);
}

TEST(DirInfoDocument, AfterClearNothingIsKnownAndWalksWaitUntilTheAbortIsLowered)
{
    SampleTree sample;
    DirInfoDocument document(audioFilters);
    document.add(sample.dir("A"));
    document.incrementFilesProcessed(sample.dir("A"));
    document.clear();
    EXPECT_EQ(document.totalFilesCount(), 0);
    EXPECT_EQ(document.totalFilesProcessed(), 0);
    EXPECT_FALSE(document.isProcessed(sample.dir("A")));
    EXPECT_EQ(document.dirInfo(sample.entry("A/B")), nullptr);
    EXPECT_TRUE(document.dirInfoTops().isEmpty());

    // The abort raised by clear is still up, so this add leaves the total at 0; the same call
    // after resetAbort counts all 8.
    document.add(sample.dir("A"));
    EXPECT_EQ(document.totalFilesCount(), 0);
    document.resetAbort();
    document.add(sample.dir("A"));
    EXPECT_EQ(document.totalFilesCount(), 8);
}

TEST(DirInfoDocument, ClearFromAnotherThreadEndsAWalkUnderWay)
{
    // Wide enough that the walk is still going when the first folder is listed.
    FolderTree tree;
    constexpr int folders = 300;
    QStringList entries;
    for (int n = 0; n < folders; ++n) {
        tree.file(QStringLiteral("Big/f%1/t.mp3").arg(n));
        entries.append(tree.path(QStringLiteral("Big/f%1/").arg(n)));
    }
    const QString big = tree.path("Big");

    int clearedDuringWalk = 0;
    // Whether clear meets a running walk depends on thread timing, so rounds repeat until three
    // have hit one, with 50 as the limit.
    for (int round = 0; round < 50 && clearedDuringWalk < 3; ++round) {
        DirInfoDocument document(audioFilters);
        std::atomic<bool> walked {false};
        std::thread walker([&] {
            document.add(big);
            walked.store(true);
        });
        bool listed = false;
        // Polls until the walk has listed a first folder; the check of walked keeps the loop from
        // spinning forever should the walk end unnoticed.
        while (!listed && !walked.load())
            for (int n = 0; n < folders && !listed; ++n)
                listed = document.isAdded(entries[n]);
        // The spider lowers the flag again when the next folders come: the old walk still ends.
        document.clear();
        // Read after clear has returned: a walk already reported as finished by then does not
        // count as interrupted.
        const bool during = !walked.load();
        document.resetAbort();
        // The walker uses document and walked by reference, so it has to end before they go out of
        // scope, and before the counts below are final.
        walker.join();
        if (during)
            ++clearedDuringWalk;

        // Holds in every round, whether clear cut the walk short or wiped a finished one; an
        // interrupted walk must not add anything afterwards.
        EXPECT_EQ(document.totalFilesCount(), 0) << round;
        EXPECT_EQ(document.totalFilesProcessed(), 0) << round;
        EXPECT_TRUE(document.dirInfoTops().isEmpty()) << round;
        for (const QString& entry : entries)
            ASSERT_FALSE(document.isAdded(entry)) << round;
    }
    // Without at least one hit, the rounds would have shown nothing about interrupting a walk.
    EXPECT_GT(clearedDuringWalk, 0);
}

} // namespace DirInfoDocumentTest_cpp
