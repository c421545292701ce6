#include "browser/filelist/RemoveSongsWorker.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/workers/CleanUpSongsWorker.h"

#include <QItemSelectionModel>

#include <atomic>

namespace {
// Shared by every removal: each job's name is unique, so removals never refuse each other.
std::atomic<int> g_removeSongsTaskNumber {0};
} // namespace

RemoveSongsWorker::RemoveSongsWorker(PellorAudioDataTableModel* model, QItemSelectionModel* selectionModel,
                                     zem::refptr<Property> busy)
    : DataProviderWorker(std::move(busy))
    , m_model(model)
{
    if (selectionModel != nullptr) {
        const HashedMediaList& shown = model->shownList();
        for (const QItemSelectionRange& range : selectionModel->selection()) {
            for (int row = qMax(0, range.top()); row <= range.bottom() && row < shown.size(); ++row) {
                const HashedMediaList::Item& item = shown[row];
                // A copy: the shown song may take new tags on the GUI thread while the store reads this.
                if (item && item->song())
                    m_songs.append(Song::copyOf(item->song()));
            }
        }
    }
    // Initialised after the songs are collected: the pool thread's first read of the flag
    // then sees them.
    init(QStringLiteral("Remove songs %1").arg(g_removeSongsTaskNumber.fetch_add(1) + 1), model->dataProvider());
    if (m_songs.isEmpty())
        setInitialised(false);
}

RemoveSongsWorker::~RemoveSongsWorker() = default;

void RemoveSongsWorker::proc()
{
    IDataProvider* source = clone();
    if (source == nullptr)
        return;
    if (auto* store = dynamic_cast<IDataStore*>(source)) {
        if (!store->removeSongs(m_songs)) {
            setInitialised(false);
            qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "RemoveSongsWorker::proc() was unsuccessful";
        }
    } else {
        // The rows still leave the view; the files are untouched and come back with the next read.
        qWarning().noquote() << "GUI(Browser):" << Q_FUNC_INFO << "Data provider does not support delete operation"
                             << QLatin1Char('"') + source->type() + QLatin1Char('"');
    }
}

void RemoveSongsWorker::postrun()
{
    // The library's sweep of unplaced songs goes after the rows, off the removal's path.
    CleanUpSongsWorker::startIfDue(m_model->m_workerPool, m_model->busyProperty(), m_model->dataProvider());
    IDataProvider* source = clone();
    if (source == nullptr || m_model->currentFolder() != source->pwd())
        return;
    const HashedMediaList& shown = m_model->shownList();
    // Runs of adjacent rows, walked from the last song up, each removed in one call.
    int runFirst = -1;
    int runLength = 0;
    for (int n = m_songs.size() - 1; n >= 0; --n) {
        const int row = shown.keyToIndex(m_songs[n]->fullPath());
        if (row < 0)
            continue;
        if (runLength > 0 && row == runFirst - 1) {
            runFirst = row;
            ++runLength;
            continue;
        }
        if (runLength > 0)
            m_model->removeRows(runFirst, runLength);
        runFirst = m_model->shownList().keyToIndex(m_songs[n]->fullPath());
        runLength = runFirst < 0 ? 0 : 1;
    }
    if (runLength > 0)
        m_model->removeRows(runFirst, runLength);
}
