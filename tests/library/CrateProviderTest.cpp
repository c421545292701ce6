// Crates on a real library database: songs held by a crate and every crate above it, taking
// songs out along the crate tree, removing crates with the question whether the parent
// crates keep the songs of a removed sub-crate (answered by a queued call while a pool
// thread waits), and crates that cannot be removed whole staying whole.
#include "library/providers/CrateProvider.h"
#include "library/watch/CrateStateWatch.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace CrateProviderTest_cpp {

using namespace librarytest;
using testsupport::processEventsUntil;

const QString kSongS = QStringLiteral("/FileSystem//music/s.mp3");
const QString kSongT = QStringLiteral("/FileSystem//music/t.mp3");

class Crates : public ::testing::Test
{
protected:
    Crates()
    {
        // Parented as the browser's own provider is: it answers the question.
        browser = new CrateProvider(watch, *rig.controller, owner.get());
    }

    /** A crate made below parent (the root when null), as the browser makes one. */
    FolderPtr crate(const QString& path, const FolderPtr& parent = FolderPtr())
    {
        browser->cd(parent ? parent : browser->rootFolder());
        const FolderPtr made = browser->addFolder(path);
        EXPECT_TRUE(made) << qPrintable(path);
        return made;
    }

    /** Puts the song of a location path into crate, as a drop on it does. */
    SongPtr put(const FolderPtr& into, const QString& path)
    {
        browser->cd(into);
        return browser->addSong(path);
    }

    /** The paths of the folders that hold the stored song of a file path. */
    QStringList holders(const QString& filePath)
    {
        return sqlTexts(QStringLiteral("select Folders.path from Relations join Folders on Relations.idFolder = "
                                       "Folders.idFolder join Songs on Relations.idSong = Songs.idSong where "
                                       "Songs.path = '%1' order by Folders.path")
                            .arg(filePath));
    }

    /** The song of a location path as the browser has it: read from the crate it was put into. */
    SongPtr listed(const FolderPtr& in, const QString& path)
    {
        browser->cd(in);
        SongsVector all;
        EXPECT_TRUE(browser->songs(all));
        for (const SongPtr& song : all)
            if (song->fullPath() == path)
                return song;
        ADD_FAILURE() << qPrintable(path) << " is not in " << qPrintable(in->path());
        return SongPtr();
    }

    bool exists(const QString& path)
    {
        return sqlNumber(QStringLiteral("select count(*) from Folders where path = '%1'").arg(path)) == 1;
    }

    LibraryDatabaseRig rig;
    QSharedPointer<CrateStateWatch> watch {new CrateStateWatch};
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    CrateProvider* browser = nullptr;
};

TEST_F(Crates, ASongPutIntoASubCrateIsHeldByEveryCrateAboveButNotTheRoot)
{
    TypedLogCapture log;
    const FolderPtr a = crate(QStringLiteral("/Crates/A"));
    const FolderPtr b = crate(QStringLiteral("/Crates/A/B"), a);
    ASSERT_TRUE(a && b);

    const SongPtr song = put(b, kSongS);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->fullPath(), kSongS);
    EXPECT_EQ(holders("/music/s.mp3"), QStringList({"/Crates/A", "/Crates/A/B"}));
    EXPECT_EQ(sqlTexts("select distinct provider from Relations"), QStringList({"/FileSystem/"}));

    EXPECT_FALSE(put(b, kSongS)) << "the crate holds it already";
    EXPECT_EQ(sqlNumber("select count(*) from Relations"), 2);

    // Songs given to the root go nowhere.
    browser->cd(browser->rootFolder());
    SongsVector more {SongPtr(new Song(kSongT))};
    browser->addSongs(more);
    EXPECT_TRUE(holders("/music/t.mp3").isEmpty());
    EXPECT_EQ(sqlNumber("select count(*) from Songs where path = '/music/t.mp3'"), 0);

    // A whole batch follows the same tree.
    browser->cd(b);
    browser->addSongs(more);
    EXPECT_EQ(holders("/music/t.mp3"), QStringList({"/Crates/A", "/Crates/A/B"}));
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

TEST_F(Crates, ASongTakenOutOfACrateLeavesItsSubCratesAndTheParentsThatHoldItOnlyThroughIt)
{
    // A holds B and C; D lies below B. S sits in D and C; T in B alone.
    const FolderPtr a = crate(QStringLiteral("/Crates/A"));
    const FolderPtr b = crate(QStringLiteral("/Crates/A/B"), a);
    const FolderPtr c = crate(QStringLiteral("/Crates/A/C"), a);
    const FolderPtr d = crate(QStringLiteral("/Crates/A/B/D"), b);
    put(d, kSongS);
    put(c, kSongS);
    put(b, kSongT);
    ASSERT_EQ(holders("/music/s.mp3"), QStringList({"/Crates/A", "/Crates/A/B", "/Crates/A/B/D", "/Crates/A/C"}));

    const SongsVector fromB {listed(b, kSongS), listed(b, kSongT)};
    browser->cd(b);
    EXPECT_TRUE(browser->removeSongs(fromB));
    EXPECT_EQ(holders("/music/s.mp3"), QStringList({"/Crates/A", "/Crates/A/C"})) << "C still feeds A";
    EXPECT_TRUE(holders("/music/t.mp3").isEmpty()) << "B alone fed A";
    // Fresh songs stay stored until they are two days old.
    EXPECT_EQ(sqlNumber("select count(*) from Songs"), 2);
}

TEST_F(Crates, RemovingTheRootOrTopLevelCratesAsksNothing)
{
    int questions = 0;
    QObject::connect(watch.data(), &CrateStateWatch::removeFolderDialogCalled, [&] { ++questions; });

    const FolderPtr a = crate(QStringLiteral("/Crates/A"));
    const FolderPtr b = crate(QStringLiteral("/Crates/A/B"), a);
    const FolderPtr e = crate(QStringLiteral("/Crates/E"));
    const FolderPtr empty = crate(QStringLiteral("/Crates/E/Empty"), e);
    put(b, kSongS);
    put(e, kSongT);
    // S is old enough to leave the library once nothing holds it; T is not.
    sqlColumn("update Songs set timestamp = datetime('now', '-3 days') where path = '/music/s.mp3'");

    QVector<FolderPtr> removed;
    EXPECT_TRUE(browser->removeFolders({browser->rootFolder()}, removed));
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(exists("/Crates/"));

    // A sub-crate without songs needs no question either.
    EXPECT_TRUE(browser->removeFolders({empty}, removed));
    EXPECT_EQ(removed, QVector<FolderPtr>({empty}));
    EXPECT_FALSE(exists("/Crates/E/Empty"));

    removed.clear();
    EXPECT_TRUE(browser->removeFolders({browser->rootFolder(), a, e}, removed));
    EXPECT_EQ(removed, QVector<FolderPtr>({a, e}));
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(sqlTexts("select path from Folders"), QStringList({"/Crates/"}));
    EXPECT_EQ(sqlNumber("select count(*) from Relations"), 0);
    EXPECT_EQ(sqlTexts("select path from Songs"), QStringList({"/music/t.mp3"}));
}

TEST_F(Crates, ACrateThatCannotBeRemovedWholeKeepsAllItsRows)
{
    // B holds a song its parent A does not: A's songs do not reach it, so B's row cannot go.
    const FolderPtr a = crate(QStringLiteral("/Crates/A"));
    const FolderPtr b = crate(QStringLiteral("/Crates/A/B"), a);
    const FolderPtr other = crate(QStringLiteral("/Crates/Other"));
    put(a, kSongT);
    rig.store(b, {makeSong(QStringLiteral("/music/s.mp3"), QStringLiteral("S"))});

    QVector<FolderPtr> removed;
    EXPECT_TRUE(browser->removeFolders({a, other}, removed));
    EXPECT_EQ(removed, QVector<FolderPtr>({other}));
    EXPECT_TRUE(exists("/Crates/A"));
    EXPECT_TRUE(exists("/Crates/A/B"));
    EXPECT_FALSE(exists("/Crates/Other"));
    EXPECT_EQ(holders("/music/t.mp3"), QStringList({"/Crates/A"}));
    EXPECT_EQ(holders("/music/s.mp3"), QStringList({"/Crates/A/B"}));
}

TEST_F(Crates, RenamingACrateCarriesItsSubCratesAlong)
{
    const FolderPtr a = crate(QStringLiteral("/Crates/A"));
    crate(QStringLiteral("/Crates/A/B"), a);
    ASSERT_TRUE(browser->renameFolder(a, QStringLiteral("/Crates/X")));
    EXPECT_TRUE(browser->folder(QStringLiteral("/Crates/X/B")));
    EXPECT_FALSE(browser->folder(QStringLiteral("/Crates/A/B")));
    EXPECT_TRUE(crate(QStringLiteral("/Crates/A")));
}

/** The removal of a sub-crate with songs, run as the browser runs it: on a pool thread over a clone, the question
    answered on this thread by a queued call to the browser's provider. */
class CrateQuestion : public Crates
{
protected:
    void SetUp() override
    {
        // A holds B and C; B holds S and T, C holds T: S reaches A only through B.
        a = crate(QStringLiteral("/Crates/A"));
        b = crate(QStringLiteral("/Crates/A/B"), a);
        c = crate(QStringLiteral("/Crates/A/C"), a);
        put(b, kSongS);
        put(b, kSongT);
        put(c, kSongT);
    }

    /** Removes B on a pool thread; on the question, react runs on this thread. */
    bool removeB(const std::function<void()>& react)
    {
        // Lives on this thread, so the question, emitted on the pool thread, arrives here queued.
        QObject here;
        QObject::connect(watch.data(), &CrateStateWatch::removeFolderDialogCalled, &here, [&, react] {
            EXPECT_EQ(QThread::currentThread(), here.thread());
            ++questions;
            react();
        });
        std::unique_ptr<IDataProvider> clone(browser->clone());
        auto* store = dynamic_cast<CrateProvider*>(clone.get());
        EXPECT_NE(store, nullptr);
        std::atomic<bool> done {false};
        bool result = false;
        QThreadPool pool;
        pool.start([&] {
            result = store->removeFolders({b}, removed);
            done = true;
        });
        if (!processEventsUntil([&] { return done.load(); }, 60000)) {
            ADD_FAILURE() << "the removal still waits for its answer";
            // Any crate provider answers for all: free the worker so the test ends.
            CrateProvider(watch, *rig.controller).onRemoveFolderDialogFinished(2);
        }
        pool.waitForDone();
        return result;
    }

    std::function<void()> answer(int result)
    {
        return [this, result] {
            QMetaObject::invokeMethod(browser, "onRemoveFolderDialogFinished", Qt::QueuedConnection,
                                      Q_ARG(int, result));
        };
    }

    FolderPtr a, b, c;
    QVector<FolderPtr> removed;
    int questions = 0;
};

TEST_F(CrateQuestion, CancelRemovesNothing)
{
    EXPECT_FALSE(removeB(answer(2)));
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(exists("/Crates/A/B"));
    EXPECT_EQ(holders("/music/s.mp3"), QStringList({"/Crates/A", "/Crates/A/B"}));
}

TEST_F(CrateQuestion, YesLeavesTheSongsInTheParentCrates)
{
    EXPECT_TRUE(removeB(answer(1)));
    EXPECT_EQ(questions, 1);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first()->path(), QStringLiteral("/Crates/A/B"));
    EXPECT_FALSE(exists("/Crates/A/B"));
    EXPECT_EQ(holders("/music/s.mp3"), QStringList({"/Crates/A"}));
    EXPECT_EQ(holders("/music/t.mp3"), QStringList({"/Crates/A", "/Crates/A/C"}));
}

TEST_F(CrateQuestion, NoTakesThemOutOfParentsThatHeldThemOnlyThroughTheCrate)
{
    EXPECT_TRUE(removeB(answer(0)));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_FALSE(exists("/Crates/A/B"));
    EXPECT_TRUE(holders("/music/s.mp3").isEmpty());
    EXPECT_EQ(holders("/music/t.mp3"), QStringList({"/Crates/A", "/Crates/A/C"})) << "C still feeds A";
}

TEST_F(CrateQuestion, AnAnswerGivenBeforeTheQuestionDoesNotCount)
{
    // A stale "Yes" from an earlier question must not let this one through: only the answer given to it does.
    browser->onRemoveFolderDialogFinished(1);
    EXPECT_FALSE(removeB(answer(2)));
    EXPECT_TRUE(exists("/Crates/A/B"));
}

TEST_F(CrateQuestion, TheBrowsersProviderCancelsAnUnansweredQuestionWhenItGoes)
{
    // At exit nobody answers: the waiting worker must come free, with nothing removed.
    EXPECT_FALSE(removeB([this] { owner.reset(); }));
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(exists("/Crates/A/B"));
}

} // namespace CrateProviderTest_cpp
