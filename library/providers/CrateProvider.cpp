/*
 * Keeps the crate tree and its song relations in the database, and asks the user before a removal
 * that may affect parent crates. Adding relates a song to the current crate and to each crate
 * above it, so a crate's relations also cover the songs added to its sub-crates; removing undoes
 * this through RecursiveAnalyzer. Each change runs in one transaction that takes effect only at
 * commit, and an early return on failure drops it. The question passes between threads through
 * static state under s_dialogLock: the removing thread emits it and sleeps, and
 * onRemoveFolderDialogFinished stores the answer and wakes it.
 */
#include "library/providers/CrateProvider.h"
#include "library/LibraryLog.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/database/RecursiveAnalyzer.h"

#include <QSet>

namespace {
// The answers of the removal question.
constexpr int kCrateAnswerKeepInParents = 1;
constexpr int kCrateAnswerTakeFromParents = 0;
constexpr int kCrateAnswerCancel = 2;

const char* const kCrateProviderTitle = QT_TRANSLATE_NOOP("Browser", "Crates");

// The file path of a location path: what follows its provider root.
QString crateFilePathOf(const QString& locationPath)
{
    // For "/Crates/Music/a.mp3" the search from index 1 finds the '/' at 7, which leaves
    // "Music/a.mp3". Without a second '/' the search gives -1 and the whole string is returned.
    return locationPath.mid(locationPath.indexOf(QLatin1Char('/'), 1) + 1);
}
} // namespace

std::mutex CrateProvider::s_dialogLock;
std::condition_variable CrateProvider::_removeFolderDialogFinishedCondition;
// Cancel is the starting value, so a result read before any answer would remove nothing.
int CrateProvider::_removeFolderDialogResult = kCrateAnswerCancel;
quint64 CrateProvider::s_questionsAsked = 0;
quint64 CrateProvider::s_questionsAnswered = 0;

CrateProvider::CrateProvider(QSharedPointer<CrateStateWatch> watch, DatabaseController& database, QObject* parent)
    : SqlDataProvider(database, parent)
    , m_watch(std::move(watch))
    , m_answersAtExit(parent != nullptr)
{
    initRoot(kCrateProviderTitle);
}

CrateProvider::CrateProvider(const CrateProvider& source, Cloning)
    : SqlDataProvider(source.database(), nullptr)
    , m_watch(source.m_watch)
    , m_answersAtExit(false)
{
    initFrom(source, kCrateProviderTitle);
}

CrateProvider::~CrateProvider()
{
    if (m_answersAtExit)
        onRemoveFolderDialogFinished(kCrateAnswerCancel);
}

QString CrateProvider::type()
{
    return CRATES_DATA_PROVIDER_TYPE;
}

IDataProvider* CrateProvider::clone()
{
    return new CrateProvider(*this, Cloning());
}

DataProviderStateWatch* CrateProvider::stateWatch()
{
    return m_watch.data();
}

CrateStateWatch* CrateProvider::crateStateWatch() const
{
    return m_watch.data();
}

SongPtr CrateProvider::addSong(const QString& path)
{
    const FolderPtr crate = pwd();
    if (!crate)
        return SongPtr();
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    const int songId = engine->getSongId(crateFilePathOf(path));
    if (engine->getSongPosition(int(crate->id()), songId) != -1) {
        engine->commit();
        return SongPtr();
    }
    const SongPtr song(new Song(path));
    const SongsVector one {song};
    bool first = true;
    // Climbs from the current crate towards the root. For a crate B inside A, the relations are
    // written for B, then for A; the root has parent id 0 and ends the loop. The song's own row is
    // written once, before the first relation.
    for (FolderPtr folder = crate; folder && folder->parentId() != 0;
         folder = engine->folder(int(folder->parentId()))) {
        if (first)
            engine->insertSongs(one);
        first = false;
        engine->insertRelations(folder, one);
    }
    engine->commit();
    return song;
}

void CrateProvider::addSongs(QVector<SongPtr>& songs)
{
    const FolderPtr crate = pwd();
    if (!crate || crate->parentId() == 0 || songs.isEmpty())
        return;
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    engine->insertSongs(songs);
    for (FolderPtr folder = crate; folder && folder->parentId() != 0; folder = engine->folder(int(folder->parentId())))
        engine->insertRelations(folder, songs);
    engine->commit();
}

bool CrateProvider::removeSongs(const QVector<SongPtr>& songs)
{
    const FolderPtr crate = pwd();
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    // The parents are included without asking: a crate above loses the song too, unless it holds
    // it by another way.
    for (const SongPtr& song : songs)
        removeSongRecursive(engine, crate, song, true);
    if (!engine->cleanUpAfterRemoval(DatabaseEngine::idsOf(SongsVector(songs))))
        return false;
    return engine->commit();
}

bool removeSongRecursive(QSharedPointer<DatabaseEngine> engine, FolderPtr crate, SongPtr song, bool withParents)
{
    if (!crate || !song)
        return true;
    QVector<FolderPtr> parents;
    engine->allParents(song, parents);
    QSet<FolderPtr> clear;
    // The analyzer gets the folders that hold the song and picks those to clear; only their
    // relations to the song are deleted here.
    RecursiveAnalyzer(parents).findFoldersToDeleteFrom(crate, clear, withParents);
    for (const FolderPtr& folder : qAsConst(clear))
        engine->deleteSong(int(folder->id()), int(song->id()), song->provider());
    return true;
}

bool deleteFolderRecursive(QSharedPointer<DatabaseEngine> engine, FolderPtr folder)
{
    QVector<FolderPtr> children;
    bool gone = engine->folders(int(folder->id()), children);
    // The recursive call stands left of && so that each child is still tried after one has failed.
    // Written the other way round, the first failure would skip the remaining children.
    for (const FolderPtr& child : qAsConst(children))
        gone = deleteFolderRecursive(engine, child) && gone;
    // A row still related to songs refuses to go: the constraint makes deleteFolder fail.
    return engine->deleteFolder(int(folder->id())) && gone;
}

bool CrateProvider::doRemoveFolder(FolderPtr folder, bool withParents)
{
    if (!folder)
        return false;
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    // A record never read from the database has no id: its sub-folders would be the top-level rows.
    if (folder->id() <= 0) {
        folder = engine->folder(folder->path());
        if (!folder)
            return false;
    }
    // The relations must go before the folder rows, since a row still related to songs cannot be
    // deleted. Asking for this crate's songs is enough for the sub-crates as well, because adding
    // a song relates it to the crates above too.
    SongsVector songs;
    engine->songs(folder, songs);
    for (const SongPtr& song : qAsConst(songs))
        removeSongRecursive(engine, folder, song, withParents);
    engine->cleanUpAfterRemoval(DatabaseEngine::idsOf(songs));
    // A crate whose rows cannot all go stays whole: the engine is dropped uncommitted.
    if (!deleteFolderRecursive(engine, folder))
        return false;
    return engine->commit();
}

int CrateProvider::_askRemoveFolderQuestion()
{
    // The lock is held through the emit and released only by the wait. The answer must therefore
    // come from another thread: a slot answering directly inside the emit would lock the same
    // mutex twice.
    std::unique_lock<std::mutex> locker(s_dialogLock);
    // The number ties an answer to its question. If 3 were asked and answered, a late second
    // answer leaves the answered count at 3, so question 4 still waits for its own.
    const quint64 question = ++s_questionsAsked;
    // Emitted with the lock held: no answer can be stored before this thread waits.
    emit m_watch->removeFolderDialogCalled();
    // A wake-up without an answer to this very question (spurious, or an older answer) waits on.
    _removeFolderDialogFinishedCondition.wait(locker, [question] { return s_questionsAnswered >= question; });
    return _removeFolderDialogResult;
}

bool CrateProvider::removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed)
{
    const FolderPtr root = rootFolder();
    const auto isRoot = [](const FolderPtr& folder) { return folder->path() == CRATES_DATA_PROVIDER_TYPE; };

    bool ask = false;
    for (const FolderPtr& folder : folders) {
        if (!folder || isRoot(folder))
            continue;
        // A crate directly below the root has no parent crate that could keep its songs, so it
        // raises no question.
        if (root && folder->parentId() == root->id())
            continue;
        // One sub-crate with songs is enough: the question is asked once and its answer holds for
        // the whole selection.
        if (hasSongs(folder)) {
            ask = true;
            break;
        }
    }

    int answer = kCrateAnswerKeepInParents;
    if (ask) {
        // Nobody could hear the question: removing nothing is the safe answer.
        if (!m_watch) {
            qCCritical(lcLibrary) << "CrateProvider::removeFolders(). No state watch to ask whether parent crates "
                                     "keep the songs";
            return false;
        }
        answer = _askRemoveFolderQuestion();
    }
    // Any other value counts as a cancel, so an unexpected dialog result removes nothing.
    if (answer != kCrateAnswerKeepInParents && answer != kCrateAnswerTakeFromParents)
        return false;

    for (const FolderPtr& folder : folders) {
        if (!folder || isRoot(folder))
            continue;
        // Each crate is removed in its own transaction. One that fails is left out of removed and
        // does not stop the rest, so callers must read removed and not only the return value.
        if (doRemoveFolder(folder, answer == kCrateAnswerTakeFromParents))
            removed.append(folder);
    }
    return true;
}

void CrateProvider::onRemoveFolderDialogFinished(int result)
{
    std::lock_guard<std::mutex> locker(s_dialogLock);
    _removeFolderDialogResult = result;
    // Marks all questions asked so far as answered. Waiting threads share one condition, so all
    // are woken and each checks its own number.
    s_questionsAnswered = s_questionsAsked;
    _removeFolderDialogFinishedCondition.notify_all();
}
