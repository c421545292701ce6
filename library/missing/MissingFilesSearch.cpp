/*
 * Turns reports of missing songs into one question and carries out the answer for each song that
 * waits. Reports fill a queue; the answer drains it, starting a walk of the volumes on the pool,
 * opening a file dialog, or doing nothing. Both kinds of search come back through onFileFound(),
 * which moves the song in the database before it tells listeners. The queue, the decided paths and
 * the flag for an open question change under one mutex, and no box is shown and no search started
 * while it is held.
 */
#include "library/missing/MissingFilesSearch.h"

#include "foundation/state/Property.h"
#include "library/LibraryBusy.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/missing/MissingSearchLog.h"
#include "library/missing/SongAutosearch.h"
#include "library/missing/SongManualSearch.h"

#include <QWidget>

MissingFilesSearch::MissingFilesSearch(PellorScriptRoot* root, DatabaseController& database,
                                       const QStringList& nameFilters, zem::refptr<Property> busy, QWidget* parent)
    : QObject(parent)
    , m_scriptRoot(root)
    , m_database(database)
    , m_nameFilters(nameFilters)
    , m_busy(busy)
    , m_parentWidget(parent)
    , m_boxMaker(MissingFileBoxes::scriptRootBoxes(root))
{
}

MissingFilesSearch::~MissingFilesSearch()
{
    // Cancelling has to come first: a walk may be waiting for an answer that only this thread
    // could deliver, and this thread is about to block in waitForDone(). The searches live on the
    // same thread, so the signal calls their cancel() directly.
    emit cancelAutosearch();
    m_pool.waitForDone();
}

void MissingFilesSearch::setBoxMaker(MissingFileBoxMaker maker)
{
    m_boxMaker = std::move(maker);
}

void MissingFilesSearch::_countBusy(int amount)
{
    changeLibraryBusy(m_busy, amount);
}

void MissingFilesSearch::processMissingSong(SongPtr song)
{
    processMissingSongs(QVector<SongPtr> {song});
}

void MissingFilesSearch::processMissingSongs(const QVector<SongPtr>& songs)
{
    // Carries the decision out of the locked block: without a box, missingFilesDialog() runs
    // missingFilesDialogFinished() at once, and that locks the same mutex.
    bool ask = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const SongPtr& song : songs) {
            if (!song || m_handled.contains(song->fullPath()))
                continue;
            m_queue.append(song);
            missingSearchLog(QStringLiteral("Media file doesn't exists:") + song->fullPath());
        }
        // With three new songs reported now and two more while the box is up, one box appears and
        // its answer drains all five.
        if (!m_dialogOpen && !m_queue.isEmpty()) {
            m_dialogOpen = true;
            ask = true;
        }
    }
    if (ask)
        missingFilesDialog();
}

void MissingFilesSearch::missingFilesDialog()
{
    QObject* box = nullptr;
    if (m_boxMaker) {
        const QList<MessageBoxButton> buttons {
            MessageBoxButton(MissingFileBoxes::text("Ignore"),
                             {MissingFileBoxes::key("I", "This key is to ignore"),
                              MissingFileBoxes::key("ESC", "This key is to ignore")},
                             1),
            MessageBoxButton(MissingFileBoxes::text("Autoscan"),
                             {MissingFileBoxes::key("A", "This key is to autoscan")}, 0),
            MessageBoxButton(MissingFileBoxes::text("Manual"),
                             {MissingFileBoxes::key("M", "This key is to manual selection"),
                              MissingFileBoxes::key("RETURN", "This key is to manual selection"),
                              MissingFileBoxes::key("ENTER", "This key is to manual selection")},
                             2)};
        box = m_boxMaker(QStringLiteral("Default"), MissingFileBoxes::text("Files not found"),
                         MissingFileBoxes::text(
                             "Cannot find one or more of the files used in this playlist. What would you like to do?"),
                         buttons);
    }
    // The songs still land in m_handled on this path, since choice 1 goes through the same drain
    // and only starts no search.
    if (box == nullptr) {
        // No answer will come: the songs waiting are ignored, and the next report may ask again.
        missingFilesDialogFinished(1);
        return;
    }
    // The maker returns a plain QObject, so finished(int) has to be looked up by name at run time.
    connect(box, SIGNAL(finished(int)), this, SLOT(missingFilesDialogFinished(int)));
}

void MissingFilesSearch::missingFilesDialogFinished(int choice)
{
    for (;;) {
        SongPtr song;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Seeing the queue empty and clearing the flag share one lock. Were they apart, a song
            // queued in between would find the question still marked as up and wait with no box to
            // answer for it.
            if (m_queue.isEmpty()) {
                m_dialogOpen = false;
                return;
            }
            song = m_queue.takeFirst();
        }
        if (choice == 0)
            searchFileAutomatically(song);
        else if (choice == 2)
            searchFileManually(song);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handled.insert(song->fullPath());
    }
}

void MissingFilesSearch::searchFileAutomatically(SongPtr song)
{
    if (!song)
        return;
    auto* search = new SongAutosearch(m_scriptRoot, song, m_busy, this);
    // Boxes and connections are in place before the pool gets the search, because run() may begin
    // on another thread at once.
    search->setBoxMaker(m_boxMaker);
    connect(search, &SongAutosearch::fileFound, this, &MissingFilesSearch::onFileFound);
    connect(this, &MissingFilesSearch::cancelAutosearch, search, &SongAutosearch::cancel);
    m_pool.start(search, 0);
}

void MissingFilesSearch::searchFileManually(SongPtr song)
{
    if (!song)
        return;
    auto* search = new SongManualSearch(song, m_nameFilters, m_parentWidget);
    connect(search, &SongManualSearch::fileFound, this, &MissingFilesSearch::onFileFound);
    search->start();
}

void MissingFilesSearch::onFileFound(QString provider, QString oldFullPath, QString foundFullPath)
{
    if (changeSongPathInDB(provider, oldFullPath, foundFullPath)) {
        emit fileFound(provider, oldFullPath, foundFullPath);
        missingSearchLog(QStringLiteral("Missing file ") + oldFullPath + QStringLiteral(" was found at ")
                         + foundFullPath);
    } else {
        missingSearchLog(QStringLiteral("Missing file search. File found but can't replace ") + oldFullPath
                         + QStringLiteral(" with ") + foundFullPath);
    }
}

bool MissingFilesSearch::changeSongPathInDB(const QString& provider, const QString& oldPath, const QString& newPath)
{
    _countBusy(1);
    bool changed = false;
    {
        const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
        // A path stored already keeps its row, which then takes the old song's places.
        engine->insertSong(SongPtr(new Song(provider, newPath)));
        // The insert's own result is not looked at; an id of -1 here is what tells that the new
        // path has no row.
        const int idNew = engine->getSongId(newPath);
        if (idNew != -1) {
            const int idOld = engine->getSongId(oldPath);
            // Each step runs only when the one before it succeeded. With old id 7 and new id 12,
            // the places of 7 go to 12, then unused songs are dropped, then the commit decides the
            // result; a false anywhere leaves changed false and nothing committed.
            if (idOld != -1 && engine->replaceSongInRelations(idOld, idNew) && engine->cleanUpSongs())
                changed = engine->commit();
        }
    }
    _countBusy(-1);
    return changed;
}
