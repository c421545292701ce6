#pragma once
// The search of the mounted volumes for one missing song file.
#include "foundation/base/refptr.h"
#include "library/items/Song.h"
#include "library/missing/MissingFileBoxes.h"

#include <QObject>
#include <QRunnable>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>

class PellorScriptRoot;
class Property;

/** The part of text after its last '/'; the whole text when it has none. */
QString fullName2FileName(const QString& text);

/**
    Looks for a file of the missing song's name below the top-level folders of every mounted
    volume, depth first, and asks the user about each file it meets ("File found"), one at a
    time, until one is taken; nothing taken ends with a "File not found" box.

    Made on the GUI thread, where it lives and shows its boxes; run() walks the disks once on a
    pool thread and waits there for each answer. The pool does not delete it: run() hands it
    back to the GUI thread for deletion (deleteLater), after every call it queued there, so a
    box's answer never reaches a deleted search. A search also goes with its parent, which
    must first have waited for run() to end.

    Cancelling (cancel(), any thread) stops the walk at its next folder and ends a wait for
    an answer at once; an answer given before the walk waits is kept. Each folder is entered
    once by its canonical path, so links that lead back up the tree cannot make the walk
    endless; only regular files (or links to them) are offered.
*/
class SongAutosearch : public QObject, public QRunnable
{
    Q_OBJECT

public:
    /** Counts itself in busy (one more, when busy has a translator) until it is deleted. */
    SongAutosearch(PellorScriptRoot* root, SongPtr song, zem::refptr<Property> busy, QObject* parent = nullptr);
    ~SongAutosearch() override;

    /** Replaces the boxes of the script root (tests answer through boxes of their own). */
    void setBoxMaker(MissingFileBoxMaker maker);

    /** The walk; on a pool thread. */
    void run() override;
    /**
        The folders to search, in order: the sub-folders of each mounted volume (hidden ones
        left out, links to folders kept, by name ignoring case), except "Applications",
        "Library", "System", "net" and "Developer" at a volume's top.
    */
    void getRoots(QStringList& roots);
    /** The first file taken below folder (itself included); empty when none was. */
    QString searchFile(const QString& folder);

    /** The script root the boxes come from (not owned). */
    PellorScriptRoot* scriptRoot() const { return m_scriptRoot; }
    /** Whether cancel() was called. */
    bool isCancelled() const { return m_cancelled.load(); }

signals:
    /** A file was taken: the song's provider root, its path and the file's path. */
    void fileFound(QString provider, QString oldFileName, QString newFileName);
    void showFileFoundDialog(QString path);
    void showFileNotFoundDialog();

public slots:
    /** Asks whether the file at path is the one; GUI thread. Without a box the answer is No. */
    void fileFoundDialog(QString path);
    /** The answer to fileFoundDialog: 1 takes the file. */
    void fileFoundDialogFinished(int choice);
    /** Tells that nothing was found and lets the walk end without waiting for the box. */
    void fileNotFoundDialog();
    /** Stops the walk and ends a wait for an answer. */
    void cancel();

private:
    /** Raises the request on the GUI thread and waits for its answer (or the cancel); true
        when the answer took the file. Called with lock held. */
    bool _askAndWait(std::unique_lock<std::mutex>& lock, const QString& candidate);
    /** Records an answer and wakes the walk. */
    void _answer(bool accepted);
    void _countBusy(int amount);

    PellorScriptRoot* m_scriptRoot;
    SongPtr m_song;
    // The song's root and path, copied on the GUI thread: the walk reads only these.
    QString m_provider;
    QString m_path;
    QString m_fileName;
    zem::refptr<Property> m_busy;
    MissingFileBoxMaker m_boxMaker;
    // Canonical paths of the folders entered; the walk's own.
    QSet<QString> m_entered;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Under m_mutex: an answer arrived since the last request.
    bool m_answered = false;
    bool m_accepted = false;
    std::atomic<bool> m_cancelled {false};
};
