#pragma once
// What the library does about songs whose files have gone.
#include "foundation/base/refptr.h"
#include "library/items/Song.h"
#include "library/missing/MissingFileBoxes.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVector>

#include <mutex>

class DatabaseController;
class PellorScriptRoot;
class Property;
class QWidget;

/**
    Collects the songs whose files are missing, asks the user once what to do with those
    waiting ("Files not found": ignore them, search the volumes, or pick each file by hand),
    and for every file found moves the song's places in the database to the new path and
    reports it with fileFound().

    The user's answer applies to every song waiting, including those that came while the box
    was up; a song decided about is never asked about again in the life of the object. Each
    automatic search runs on the object's own pool; the destructor cancels them (ending any
    wait for an answer) and waits until they have ended.

    Lives on the GUI thread and is used there only. The name filters are kept by reference:
    the caller's list must outlive the search.
*/
class MissingFilesSearch : public QObject
{
    Q_OBJECT

public:
    MissingFilesSearch(PellorScriptRoot* root, DatabaseController& database, const QStringList& nameFilters,
                       zem::refptr<Property> busy, QWidget* parent);
    ~MissingFilesSearch() override;

    /** Replaces the boxes of the script root, for this object and the searches it starts
        from now on (tests answer through boxes of their own). */
    void setBoxMaker(MissingFileBoxMaker maker);

    /** processMissingSongs() of one song. */
    void processMissingSong(SongPtr song);
    /** Queues the songs not decided about yet and asks, unless the question is already up. */
    void processMissingSongs(const QVector<SongPtr>& songs);
    /** Shows the "Files not found" box; without a box the songs waiting are ignored. */
    void missingFilesDialog();

    /** Starts a search of the volumes for the song; nothing for a null song. */
    void searchFileAutomatically(SongPtr song);
    /** Opens a file dialog for the song; nothing for a null song. */
    void searchFileManually(SongPtr song);
    /**
        Moves every place of the song at oldPath (below provider) to a song at newPath, made
        when it is not stored yet, and drops old songs no folder holds; all in one
        transaction, which is rolled back when either song is missing or a step fails.
    */
    bool changeSongPathInDB(const QString& provider, const QString& oldPath, const QString& newPath);

    /** Whether the "Files not found" question is up. */
    bool isDialogOpen() const { return m_dialogOpen; }

public slots:
    /** The answer to "Files not found": 0 search the volumes, 2 pick by hand, else ignore. */
    void missingFilesDialogFinished(int choice);
    /** A search found a file: the database follows, then fileFound() tells. */
    void onFileFound(QString provider, QString oldFullPath, QString foundFullPath);

signals:
    /** The song at oldPath (below provider) is now the one at newPath. */
    void fileFound(QString provider, QString oldPath, QString newPath);
    /** Emitted by the destructor: every running search stops. */
    void cancelAutosearch();

private:
    void _countBusy(int amount);

    PellorScriptRoot* m_scriptRoot;
    DatabaseController& m_database;
    const QStringList& m_nameFilters;
    zem::refptr<Property> m_busy;
    QWidget* m_parentWidget;
    MissingFileBoxMaker m_boxMaker;
    // Guards the queue and the decided paths.
    std::mutex m_mutex;
    QList<SongPtr> m_queue;
    QSet<QString> m_handled;
    bool m_dialogOpen = false;
    QThreadPool m_pool;
};
