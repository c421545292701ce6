// Reactions to the decks and the engine, and the copies of the iTunes songs into the database.
#include "browser/controller/BrowserControllerLog.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/providers/PlayListProvider.h"
#include "library/spider/DataSpider.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace PellorBrowserControllerReactions_cpp {

// Answers property changes from the decks and the engine. stateChanged moves itself to the
// browser's thread, finds the property by comparing pointers, and then cancels work, tidies the
// playlists on quit, starts the iTunes task or records a deck's track. Loading a track clears the
// deck's m_sessionAdded flag and the first start afterwards sets it, so a pause and restart adds
// nothing twice. This helper gives null for a missing property, a missing translator or one of
// another kind, so callers test one pointer.
TwoStateTranslator* twoStateOf(Property* property)
{
    return property ? dynamic_cast<TwoStateTranslator*>(property->translator()) : nullptr;
}

} // namespace PellorBrowserControllerReactions_cpp

void PellorBrowserController::stateChanged(Property* property)
{
    using namespace PellorBrowserControllerReactions_cpp;
    if (!property)
        return;
    // Controllers report from their own threads; the flags, the played set and the spiders live here.
    if (QThread::currentThread() != thread()) {
        // Invoked by name, so the method must stay known to Qt's meta-object system under this
        // name and parameter type. The value is read when the queued call runs, not when the
        // property changed.
        QMetaObject::invokeMethod(this, "stateChanged", Qt::QueuedConnection, Q_ARG(Property*, property));
        return;
    }

    if (property == m_addingCancel.get())
        m_addingSpider->cancelJobs(SpiderJob::TaskAddFolders, false);
    if (property == m_analyzeCancel.get())
        stopAnalyzeSlot();
    if (property == m_quit.get()) {
        TwoStateTranslator* quit = twoStateOf(property);
        if (quit && quit->state())
            cleanupEmptyPlaylist();
    }

    if (property == m_searchITunes.get()) {
        if (TwoStateTranslator* search = twoStateOf(property))
            startITunesTask(search->state());
        return;
    }
    if (property == m_searchIPod.get())
        return;

    for (int deck = 0; deck < 4; ++deck) {
        if (property == m_deckTrackName[deck].get()) {
            Translator* name = property->translator();
            if (!name)
                return;
            const QString path = name->string();
            if (path.isEmpty())
                return;
            // Each load allows one more addition, even when the same path is loaded again.
            m_sessionAdded[deck] = false;
            m_played.insert(path);
            m_fileListModel->setPlayed(path);
            return;
        }
        if (property == m_deckPlay[deck].get()) {
            TwoStateTranslator* play = twoStateOf(property);
            if (!play || !play->state() || m_sessionAdded[deck])
                return;
            Translator* name = m_deckTrackName[deck] ? m_deckTrackName[deck]->translator() : nullptr;
            if (!name)
                return;
            const QString path = name->string();
            if (path.isEmpty())
                return;
            // Set before anything can fail: a failed addition is not retried for this load.
            m_sessionAdded[deck] = true;

            IDataProvider* provider = nullptr;
            // storeOf also fills in provider, which is used only after the store has proved to be
            // there.
            IDataStore* store = storeOf(PLAYLISTS_DATA_PROVIDER_TYPE, Q_FUNC_INFO, &provider);
            if (!store)
                return;
            FolderPtr root = provider->folder(provider->type());
            if (!root)
                return;
            provider->cd(root);
            // Added at the provider's root, the song goes into the session playlist.
            QVector<SongPtr> songs {SongPtr(new Song(QString(FS_DATA_PROVIDER_TYPE), path))};
            store->addSongs(songs);

            const FolderPtr shown = m_fileListModel->currentFolder();
            // A prefix test, so a single playlist below the root is refreshed as well as the root
            // itself.
            if (shown && shown->path().startsWith(PLAYLISTS_DATA_PROVIDER_TYPE)) {
                m_fileListModel->updateDataProvider();
                m_metadataSpider->getMetaInfo(songs, true, nullptr, SpiderJob::PriorityNormal, false);
            }
            return;
        }
    }
}

void PellorBrowserController::stopAnalyzeSlot()
{
    // Raised before the first cancel; otherwise the walks could go on queueing jobs after it.
    m_stopFlag = true;
    m_analysisSpider->cancelJobs(SpiderJob::TaskCreateTqd, false);
    qCDebug(lcBrowserController) << "start waiting analyze finished";
    // Keep the interface alive while the walks end; their queued signals arrive meanwhile.
    for (;;) {
        // The loop ends only when pruning has emptied the task list. processEvents may run other
        // slots in between, so the list is looked at afresh on each pass.
        pruneFolderAnalyses();
        if (m_folderAnalysisTasks.isEmpty())
            break;
        QCoreApplication::processEvents();
    }
    qCDebug(lcBrowserController) << "stop waiting analyze finished";
    // Drops what the walks queued before they saw the flag.
    m_analysisSpider->cancelJobs(SpiderJob::TaskCreateTqd, false);
    // Both counters return to zero together, after the last cancel, so the next analysis does not
    // count on from this one.
    m_queuedCount = 0;
    m_doneCount = 0;
}

void PellorBrowserController::cleanupEmptyPlaylist()
{
    // A null provider and one of another class both fail the cast, and then nothing is deleted.
    if (auto* playlists = dynamic_cast<PlayListProvider*>(selectDataProvider(PLAYLISTS_DATA_PROVIDER_TYPE)))
        playlists->deleteEmptySession();
}
