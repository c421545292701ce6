#pragma once
#include "library/providers/SqlDataProvider.h"
#include "library/watch/CrateStateWatch.h"

#include <QSharedPointer>

#include <condition_variable>
#include <mutex>

class DatabaseEngine;

/**
    The root "/Crates/": the user's own nested collections of songs. A crate is
    a folder below the root; a song put into a crate is related to it and to
    every crate above it, up to but not including the root, and removals follow
    the same tree backwards.

    Removing a sub-crate that holds songs first asks whether its parent crates
    keep those songs: removeFolders() emits removeFolderDialogCalled() of the
    state watch and sleeps until onRemoveFolderDialogFinished() brings an answer
    given after the question (1 keep, 0 take them out too, 2 cancel). So it runs
    on a pool worker over a clone, never on the thread that shows the question;
    the answer reaches the browser's own provider, and the wait is shared by all
    crate providers, so it wakes the clone. The browser's provider answers 2 when
    it is destroyed, so a question nobody answered cannot hold a worker at exit.
*/
class CrateProvider : public SqlDataProvider
{
    Q_OBJECT

public:
    /** The browser's provider has a parent; a clone has none. */
    CrateProvider(QSharedPointer<CrateStateWatch> watch, DatabaseController& database, QObject* parent = nullptr);
    ~CrateProvider() override;

    QString type() override;
    IDataProvider* clone() override;
    DataProviderStateWatch* stateWatch() override;
    CrateStateWatch* crateStateWatch() const;

    /**
        Removes the crates (the root is passed over) with their sub-crates,
        asking first when a sub-crate holding songs is among them. False only for
        a cancelled question, with nothing removed. removed lists the crates
        whose rows are gone; a crate that could not be removed whole keeps all
        its rows.
    */
    bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) override;
    /** Adds the song of path to the current crate and the crates above it; null when the crate holds it already. */
    SongPtr addSong(const QString& path) override;
    /** Adds the songs to the current crate and the crates above it; nothing with the root or no crate current. */
    void addSongs(QVector<SongPtr>& songs) override;
    /** Takes the songs out of the current crate, the crates below it, and the crates above that hold them only
        through it; all or nothing. */
    bool removeSongs(const QVector<SongPtr>& songs) override;

    /**
        Removes one crate with its sub-crates and their relations in one
        transaction; withParents also takes its songs out of the crates above
        that hold them only through it. False, with everything rolled back, when
        a row of the crate or below it stays.
    */
    bool doRemoveFolder(FolderPtr folder, bool withParents);

public slots:
    /** The answer to the removal question; wakes the removal waiting for it. */
    void onRemoveFolderDialogFinished(int result);

private:
    /** clone()'s: source's folders, read from no database; answers nothing at exit. */
    CrateProvider(const CrateProvider& source, Cloning);

    /** Asks the removal question and waits for an answer given after it. */
    int _askRemoveFolderQuestion();

    QSharedPointer<CrateStateWatch> m_watch;
    /** Only the browser's provider answers a pending question when it goes. */
    bool m_answersAtExit;

    // The question is shared by every crate provider: the clone asks, the browser's provider answers.
    static std::mutex s_dialogLock;
    static std::condition_variable _removeFolderDialogFinishedCondition;
    static int _removeFolderDialogResult;
    /** Questions asked so far, and the number of the last one answered. */
    static quint64 s_questionsAsked;
    static quint64 s_questionsAnswered;
};

/** Takes song out of crate, the crates below it and, withParents, the crates above it holds alone; always true. */
bool removeSongRecursive(QSharedPointer<DatabaseEngine> engine, FolderPtr crate, SongPtr song, bool withParents);
/** Deletes the folder's row after those of its sub-folders, depth first; false when a row stays. */
bool deleteFolderRecursive(QSharedPointer<DatabaseEngine> engine, FolderPtr folder);
