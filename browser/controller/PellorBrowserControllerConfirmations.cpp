// Confirmations, the analysis and its progress, and the spiders' results.
#include "browser/controller/BrowserControllerLog.h"
#include "browser/controller/BrowserMetaInfoFeed.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/PellorBrowserModel.h"
#include "foundation/state/Property.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "library/items/MediaItem.h"
#include "library/missing/MissingFilesSearch.h"
#include "library/providers/CrateProvider.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/spider/DataSpider.h"
#include "library/tags/TagReader.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>

#include <cmath>

namespace BrowserConfirmations {

// Keeps the dialogs' texts in the one translation context "Browser".
QString text(const char* source)
{
    return QCoreApplication::translate("Browser", source);
}

QList<QKeySequence> acceptKeys()
{
    const char* const comment = "This key is to accept the message box";
    // Enter and Return are separate keys in Qt, the first being the one on the keypad, so both are
    // listed beside Y.
    return {MissingFileBoxes::key("Y", comment), MissingFileBoxes::key("ENTER", comment),
            MissingFileBoxes::key("RETURN", comment)};
}

QKeySequence rejectKey(const char* name)
{
    return MissingFileBoxes::key(name, "This key is to reject the message box");
}

/** A path without its provider root ("/Music/a/b.mp3" gives "a/b.mp3"). */
QString withoutRoot(const QString& path)
{
    // A path with no leading slash, or with nothing after its root, comes back unchanged. This
    // differs from withoutProviderRoot, which gives an empty string for a bare root.
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    const int second = path.indexOf(QLatin1Char('/'), 1);
    return second < 0 ? path : path.mid(second + 1);
}

/** The action a context-menu slot was called from, by its (untranslated) text. */
QString senderText(QObject* sender)
{
    // The object name stays the same in every language, unlike the visible text. A sender that is
    // not an action gives an empty string, which matches no entry.
    auto* action = qobject_cast<QAction*>(sender);
    return action ? action->objectName() : QString();
}

} // namespace BrowserConfirmations

// The maker is passed on to the missing-files search too, so both put up their boxes the same way.
// The search may not exist yet when this is called.
void PellorBrowserController::setBoxMaker(MissingFileBoxMaker maker)
{
    m_boxMaker = maker;
    if (m_missingFilesSearch)
        m_missingFilesSearch->setBoxMaker(maker);
}

// Returns the box without waiting for the answer, or null when no maker is set. The last argument
// of each button is its answer: 1 for Yes, 0 for No.
QObject* PellorBrowserController::confirmRemovalDialog()
{
    using namespace BrowserConfirmations;
    if (!m_boxMaker)
        return nullptr;
    const QList<MessageBoxButton> buttons {MessageBoxButton(text("Yes"), acceptKeys(), 1),
                                           MessageBoxButton(text("No"), {rejectKey("N"), rejectKey("ESC")}, 0)};
    return m_boxMaker(QStringLiteral("Default"), text("Warning"),
                      text("You are about to delete the selected playlist(s). Do you want to continue?"), buttons);
}

QObject* PellorBrowserController::removeSessionPlaylistDialog()
{
    using namespace BrowserConfirmations;
    if (!m_boxMaker)
        return nullptr;
    const QList<MessageBoxButton> buttons {MessageBoxButton(text("OK"), acceptKeys(), 1)};
    return m_boxMaker(QStringLiteral("Default"), text("Warning"), text("Cannot delete active session playlist"),
                      buttons);
}

// Has three answers: 1 moves the songs to the parent crate, 0 does not, and 2 cancels. Escape
// stands for Cancel here, not for No as in confirmRemovalDialog, so the two must not be mixed up.
QObject* PellorBrowserController::removeCrateDialog()
{
    using namespace BrowserConfirmations;
    if (!m_boxMaker)
        return nullptr;
    const QList<MessageBoxButton> buttons {MessageBoxButton(text("Yes"), acceptKeys(), 1),
                                           MessageBoxButton(text("No"), {rejectKey("N")}, 0),
                                           MessageBoxButton(text("Cancel"), {rejectKey("ESC")}, 2)};
    return m_boxMaker(QStringLiteral("Default"), text("Warning"),
                      text("Would like to move the songs in the sub-crate into the parent crate? "), buttons);
}

namespace BrowserConfirmations {

/** The one button of a box that only informs: every accepting and rejecting key closes it. */
QList<MessageBoxButton> okButton()
{
    return {MessageBoxButton(text("OK"), acceptKeys() << rejectKey("N") << rejectKey("ESC"), 1)};
}

/** Shows an informing box, or logs that it could not be shown. */
QObject* inform(const MissingFileBoxMaker& maker, const QString& message)
{
    // A missing maker and a maker that returns nothing are treated alike: the message goes to the
    // log instead, so it is not lost.
    QObject* box = maker ? maker(QStringLiteral("Default"), text("Warning"), message, okButton()) : nullptr;
    if (!box)
        qCWarning(lcBrowserController).noquote() << "No message box to say:" << message;
    return box;
}

} // namespace BrowserConfirmations

// The file path is filled in after translation, so the translated text stays the same for every
// library file.
QObject* PellorBrowserController::libraryUnavailableDialog()
{
    using namespace BrowserConfirmations;
    return inform(m_boxMaker,
                  text("The library database \"%1\" cannot be opened. The database, crates and playlists "
                       "are not shown and nothing can be added to them; the file is left as it is.")
                      .arg(m_database.filePath()));
}

QObject* PellorBrowserController::nothingAddedDialog()
{
    using namespace BrowserConfirmations;
    return inform(m_boxMaker,
                  text("Nothing was added: the library database \"%1\" cannot be opened.").arg(m_database.filePath()));
}

// True means the library is unavailable and the user has been told, so the caller has to return at
// once. Callers ask before they touch a provider or store.
bool PellorBrowserController::refuseAddingWithoutLibrary()
{
    if (m_database.isAvailable())
        return false;
    nothingAddedDialog();
    return true;
}

void PellorBrowserController::onCrateRemove()
{
    QObject* box = removeCrateDialog();
    if (!box) {
        // The removal waits on its worker for an answer: without a box to ask, it is abandoned.
        qCWarning(lcBrowserController) << "No message box for the sub-crate question: the crate removal is cancelled";
        // 2 is the Cancel answer of removeCrateDialog, sent here as if the user had pressed that
        // button.
        onCrateRemoveDialogFinished(2);
        return;
    }
    // The box is known only as a QObject, so its finished(int) signal is connected by name and
    // looked up at run time.
    connect(box, SIGNAL(finished(int)), this, SLOT(onCrateRemoveDialogFinished(int)));
}

void PellorBrowserController::onSessionPlaylistRemove()
{
    // Only informs: the session playlist stays whatever the answer; the box closes itself.
    removeSessionPlaylistDialog();
}

void PellorBrowserController::onCrateRemoveDialogFinished(int answer)
{
    // Only a CrateProvider can take the answer; if the crates are not there, nothing is sent.
    auto* crates = dynamic_cast<CrateProvider*>(selectDataProvider(QString(CRATES_DATA_PROVIDER_TYPE)));
    if (!crates)
        return;
    // The removal waits on a worker thread; the answer reaches it only through the event loop.
    QMetaObject::invokeMethod(crates, "onRemoveFolderDialogFinished", Qt::QueuedConnection, Q_ARG(int, answer));
}

// Both paths come without the provider's root, which is put in front for the list. The new song is
// built from the path alone, so the metadata spider is asked to read its tags.
void PellorBrowserController::replaceSong(QString provider, QString oldPath, QString newPath)
{
    m_fileListModel->replaceSong(provider + oldPath, provider + newPath);
    QVector<SongPtr> found {SongPtr(new Song(provider, newPath))};
    m_metadataSpider->getMetaInfo(found, true, nullptr, SpiderJob::PriorityNormal, false);
}

void PellorBrowserController::_offerStopAdding()
{
    // Only while there is something to stop: a folder queued or being added.
    m_stopAddingAction->setEnabled(m_addingSpider != nullptr && m_addingSpider->isAddingFolders());
}

// Brings the stop entry up to date, and reloads the file list only if it shows a folder below
// "/Database/". Other lists are not disturbed.
void PellorBrowserController::databaseAdditionFinished()
{
    _offerStopAdding();
    const FolderPtr shown = m_fileListModel->currentFolder();
    if (shown && shown->path().startsWith(QLatin1String("/Database/")))
        m_fileListModel->updateDataProvider();
}

void PellorBrowserController::songAnalyzeStarted(SongPtr song)
{
    m_stopAnalyzingAction->setEnabled(true);
    // Remembered for tqdProgress, which receives a percentage but not the song it belongs to.
    m_analysedSong = song ? song->fullPath() : QString();
}

void PellorBrowserController::songsAnalyzeFinished()
{
    m_stopAnalyzingAction->setEnabled(false);
    // The progress properties may be unset, and a property may have another kind of translator.
    // Either case only skips the display; the counters below are reset regardless.
    if (auto* progress =
            dynamic_cast<NormalizedFloatTranslator*>(m_analyzeProgress ? m_analyzeProgress->translator() : nullptr)) {
        progress->setValue(0.0f);
        if (auto* info =
                dynamic_cast<StringTranslator*>(m_analyzeProgressInfo ? m_analyzeProgressInfo->translator() : nullptr))
            info->setString(QString());
    }
    // A zero queue also makes tqdProgress ignore a report that arrives late, so it cannot bring
    // the cleared progress text back.
    m_queuedCount = 0;
    m_doneCount = 0;
    // The analysis changed tempos: a list sorted by them is out of order now.
    const QHeaderView* header = m_fileListView.header();
    if (header && header->isSortIndicatorShown() && header->sortIndicatorSection() == 4)
        m_fileListModel->sort();
}

void PellorBrowserController::songAnalyzed(SongPtr song, int status)
{
    if (!song)
        return;
    // Only results from the analysis spider advance the progress; a song reported by another
    // sender goes straight to the checks for a missing file.
    if (sender() == m_analysisSpider) {
        m_analysedSong.clear();
        if (m_queuedCount != 0)
            ++m_doneCount;
    }
    if (status != 1 || song->id() == -1 || !m_currentFolder)
        return;
    if (!selectDataProvider(song->fullPath()))
        return;
    // The search for a replacement is started only while a playlist is on show, so the current
    // folder's provider is checked and not the song's.
    IDataProvider* shown = selectDataProvider(m_currentFolder->path());
    if (!shown || shown->type() != QLatin1String(PLAYLISTS_DATA_PROVIDER_TYPE))
        return;
    // Status 1 also stands for a file that exists but no reader or decoder takes: only a gone one is searched for.
    if (QFileInfo::exists(song->path()))
        return;
    m_missingFilesSearch->processMissingSong(song);
}

// Turns the progress within one song into progress over the whole queue. The percentage is stored
// even when there is nothing to display it on.
void PellorBrowserController::tqdProgress(float percent)
{
    m_lastPercent = percent;
    const int queued = m_queuedCount;
    // An empty queue has to stop here, since the queue length is the divisor below.
    if (queued == 0 || !m_analyzeProgress || !m_analyzeProgressInfo)
        return;
    const QString name = BrowserConfirmations::withoutRoot(m_analysedSong);
    // With 2 of 4 songs done and the third at 50 percent, this is (2 + 0.5) / 4 = 0.625.
    const float value = (float(m_doneCount) + percent / 100.0f) / float(queued);
    auto* progress = dynamic_cast<NormalizedFloatTranslator*>(m_analyzeProgress->translator());
    if (!progress)
        return;
    progress->setValue(value);
    auto* info = dynamic_cast<StringTranslator*>(m_analyzeProgressInfo->translator());
    if (!info)
        return;
    const QString pattern = QCoreApplication::translate(
        "Browser", "Analyzing %1 (%2/%3 - %4%)",
        "%1=song name, %2=analyzed song count, %3=total song countto analyze, 4=total percents");
    // The song in progress counts as the next one, so the example above reads "3/4 - 63%". The
    // small subtraction stops float noise from adding a percent: 7 of 100 is stored as slightly
    // more than 0.07 and would otherwise round up to 8.
    info->setString(
        pattern.arg(name).arg(m_doneCount + 1).arg(queued).arg(int(std::ceil(double(value) * 100.0 - 1e-4))));
}

// Serves all four analyse entries and tells them apart by object name. An action whose name is
// changed would silently fall back to a plain analysis, neither recursive nor forced.
void PellorBrowserController::analyzeSlot()
{
    const QString from = BrowserConfirmations::senderText(sender());
    const bool recursive = from == QLatin1String("Analyze File(s) Recursively")
        || from == QLatin1String("Force Analyze File(s) Recursively");
    const bool force =
        from == QLatin1String("Force Analyze File(s)") || from == QLatin1String("Force Analyze File(s) Recursively");
    analyze(recursive, force);
}

// Names only the folder-adding task, so this call does not ask for other kinds of job to be
// cancelled.
void PellorBrowserController::stopSongsAddition()
{
    m_addingSpider->cancelJobs(SpiderJob::TaskAddFolders, false);
}

void PellorBrowserController::onSongsArrived(const SongsVector& songs)
{
    // The list shows paths at once; the metadata spider fills in the tags.
    if (songs.isEmpty())
        return;
    m_fileListModel->setPlayed(m_played);
    m_metaInfoFeed->add(songs);
}

// Runs when the file list gets other content, so that tags are no longer read for songs that are
// not shown any more.
void PellorBrowserController::onMediaListChanged()
{
    // Another list replaced the one whose tags were still being read.
    m_metaInfoFeed->clear();
    m_metadataSpider->cancelJobs(SpiderJob::TaskReadMetaInfo, false);
}

void PellorBrowserController::mediaItemEdited(MediaItem* item)
{
    if (!item || !item->provider())
        return;
    SongPtr song = item->song();
    if (!song)
        return;
    // Only providers that can store get the edited song written back. The TagReader call below
    // runs for the others as well.
    if (auto* store = dynamic_cast<IDataStore*>(item->provider()))
        store->updateSong(song);
    TagReader::updateTqd(song);
}

// Adds a new folder as the last child of its provider's node. The provider is found from the type
// part of the folder's path.
void PellorBrowserController::updateTree(FolderPtr subroot)
{
    if (!subroot)
        return;
    IDataProvider* provider = selectDataProvider(getType(subroot->path(), false));
    if (!provider)
        return;
    // Raised and lowered by hand, not by a scope object: a return added between the two calls
    // would leave the browser busy for good.
    changeBusy(1);
    const QModelIndex parentIndex = m_locationModel->providerIndex(provider);
    // The model keeps the MediaItem pointer inside its indexes, so a valid index leads straight to
    // the item.
    MediaItem* parentItem = parentIndex.isValid() ? static_cast<MediaItem*>(parentIndex.internalPointer()) : nullptr;
    if (parentItem) {
        m_locationModel->addMediaItem(parentIndex, parentItem->childCount(), subroot, SongPtr(), provider, parentItem);
        parentItem->setHasChildren(true);
        emit m_locationModel->layoutChanged();
    }
    changeBusy(-1);
}
