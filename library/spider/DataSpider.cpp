#include "library/spider/DataSpider.h"

#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/PellorUtils.h"
#include "library/LibraryLog.h"
#include "library/LibraryMetaTypes.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/progress/DirInfoDocument.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/tags/TagReader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace DataSpider_cpp {

/** The nice value of every spider thread: a library scan yields to the audio and the GUI. */
constexpr int kSpiderNiceValue = 10;

/** Property writes of the adding progress are at least this far apart. */
constexpr qint64 kProgressIntervalMs = 200;

/** The worker priority (-1..10) of a job priority; -2 for a value the table does not name. */
int threadPriorityOf(int priority)
{
    switch (priority) {
    case SpiderJob::PriorityLowest:
    case SpiderJob::PriorityLow: return -1;
    case SpiderJob::PriorityNormal: return 6;
    case SpiderJob::PriorityHigh: return 10;
    default: return -2;
    }
}

/**
    Puts the calling thread under the time-sharing policy (a real-time one may have
    been inherited from the thread that started it) and raises its nice value. Raising
    nice needs no rights; a process that already runs nicer keeps its value.
*/
void makeBackgroundThread()
{
    int policy = 0;
    sched_param param {};
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy != SCHED_OTHER) {
        param.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    }
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && nice < kSpiderNiceValue)
        setpriority(PRIO_PROCESS, tid, kSpiderNiceValue);
}

template <typename T>
zem::refptr<T> translatorOf(const zem::refptr<Property>& property)
{
    if (!property)
        return zem::refptr<T>();
    // Held while used: the property may be given another translator meanwhile.
    const zem::refptr<Translator> translator(property->translator());
    return zem::refptr<T>(dynamic_cast<T*>(translator.get()));
}

/** The root part of a folder path up to and including its second '/' ("/Database/"); empty without one. */
QString rootPrefix(const QString& path)
{
    const int slash = path.indexOf(QLatin1Char('/'), 1);
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString withoutTrailingSlash(QString path)
{
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace DataSpider_cpp

using namespace DataSpider_cpp;

void registerSpiderJobTypes()
{
    qRegisterMetaType<ReadMetainfoTask>("ReadMetainfoTask");
    qRegisterMetaType<SongData>("SongData");
    qRegisterMetaType<AddFolders>("AddFolders");
}

bool isSongFilled(const SongPtr& song)
{
    if (!song)
        return false;
    for (int type = 0; type < Song::MetainfoCount; ++type)
        if (!song->get(type).isEmpty())
            return true;
    return false;
}

namespace DataSpider_cpp {

/**
    Whether the stored song of a file still holds what the file holds: its row was
    written after the file and its side file (whose tags the reader takes first) last
    changed, and it has tags at all.
*/
bool isUpToDate(const SongPtr& stored, const QFileInfo& file)
{
    const QDateTime stamp = stored->timestamp();
    if (!stamp.isValid() || stamp < file.lastModified() || !isSongFilled(stored))
        return false;
    const QFileInfo sideFile(TagReader::songPathToTqdPath(file.absoluteFilePath()));
    return !sideFile.exists() || !(stamp < sideFile.lastModified());
}

/** What one directory holds, read in one pass over it. */
struct DirectoryEntries
{
    /** The files that match the name filters, in listing order. */
    QFileInfoList files;
    /** The sub-folders, in listing order. */
    QFileInfoList subdirectories;
    /** The names of the entries that are side files (the music file's name with the suffix). */
    QSet<QString> sideFiles;
};

const QLatin1String kSideFileSuffix(".tqd");

/**
    The name filters as QDir applies them: wildcards, matched whole and in any case,
    made once for the spider's life instead of once per directory.
*/
QVector<QRegularExpression> filterExpressions(const QStringList& nameFilters)
{
    QVector<QRegularExpression> expressions;
    for (const QString& filter : nameFilters)
        expressions.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(filter),
                                              QRegularExpression::CaseInsensitiveOption));
    return expressions;
}

/**
    The music files, the sub-folders and the side files of a directory, as QDir lists
    files by the name filters and the folders beside them (hidden entries left out,
    unsorted), from one listing instead of one per kind and a look per file for its
    side file.
*/
DirectoryEntries listDirectory(const QString& path, const QVector<QRegularExpression>& filters)
{
    DirectoryEntries entries;
    const QFileInfoList all =
        QDir(path).entryInfoList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : all) {
        const QString name = entry.fileName();
        if (name.endsWith(kSideFileSuffix))
            entries.sideFiles.insert(name);
        if (entry.isDir()) {
            entries.subdirectories.append(entry);
            continue;
        }
        const bool matches = std::any_of(filters.begin(), filters.end(), [&name](const QRegularExpression& filter) {
            return filter.match(name).hasMatch();
        });
        if (matches)
            entries.files.append(entry);
    }
    return entries;
}

} // namespace DataSpider_cpp

DataSpider::DataSpider(StateMap* map, const QStringList& nameFilters, DatabaseController& database, QObject* parent)
    : QObject(parent)
    , PellorThread(-1, 0)
    , m_progressTree(std::make_unique<PellorProgress::DirInfoDocument>(nameFilters))
    , m_tagReader(std::make_unique<TagReader>(zem::refptr<StateMap>(map), nameFilters))
    , m_nameFilters(nameFilters)
    , m_nameFilterExpressions(filterExpressions(nameFilters))
    , m_database(database)
{
    registerLibraryMetaTypes();
    registerSpiderJobTypes();
    qRegisterMetaType<QVector<int>>("QVector<int>");
    if (map) {
        m_busy = map->getProperty("/Engine/Browser/Busy");
        m_addingProgressVisible = map->getProperty("/Engine/Browser/BrowserAddingProgressVisible");
        m_addingProgress = map->getProperty("/Engine/Browser/BrowserAddingProgress");
        m_addingProgressInfo = map->getProperty("/Engine/Browser/BrowserAddingProgressInfo");
    }
    m_progressTimer.start();
}

DataSpider::~DataSpider()
{
    m_cancel = true;
    stopThread(0);
    m_queue.clear();
    // Counts of removed jobs stay; one more makes sure a pop() waiting on an empty queue returns.
    m_queue.wake();
    stopThread(-1);
    m_busy.reset();
    m_addingProgressVisible.reset();
    m_addingProgress.reset();
    m_addingProgressInfo.reset();
}

bool DataSpider::addJob(const SpiderJob& job)
{
    return m_queue.push(job);
}

void DataSpider::getMetaInfo(QVector<SongPtr> songs, bool forceUpdateModel, IDataProvider* provider,
                             SpiderJob::Priority priority, bool internal)
{
    if (songs.isEmpty())
        return;
    ReadMetainfoTask task;
    // The caller's songs may be rows the GUI thread shows and writes: the job reads and fills
    // copies taken here, on the caller's thread, and hands back new records.
    task.songs = Song::copiesOf(songs);
    task.forceUpdateModel = forceUpdateModel;
    if (provider)
        task.provider = QSharedPointer<IDataProvider>(provider->clone());
    const int type = internal ? SpiderJob::TaskReadMetaInfoInternal : SpiderJob::TaskReadMetaInfo;
    addJob(SpiderJob(type, priority, QVariant::fromValue(task)));
}

bool DataSpider::createTqd(SongPtr song, bool force)
{
    if (!song)
        return false;
    SongData data;
    // As for reading tags: the analysis works on its own record, never on a row's.
    data.song = Song::copyOf(song);
    data.force = force;
    return addJob(SpiderJob(SpiderJob::TaskCreateTqd, SpiderJob::PriorityLow, QVariant::fromValue(data)));
}

void DataSpider::addFolder(QSharedPointer<IDataProvider> provider, FolderPtr root, QString dirpath, bool recursive)
{
    m_progressTree->resetAbort();
    if (!m_progressTree->isAdded(dirpath)) {
        std::lock_guard<std::mutex> locker(m_pendingFoldersLock);
        m_pendingFolders.append(dirpath);
    }
    addFolderInternal(provider, root, dirpath, recursive);
}

void DataSpider::addFolderInternal(QSharedPointer<IDataProvider> provider, FolderPtr root, QString dirPath,
                                   bool recursive)
{
    AddFolders payload;
    payload.dirPath = dirPath;
    payload.root = root;
    payload.provider = provider;
    payload.recursive = recursive;
    addJob(SpiderJob(SpiderJob::TaskAddFolders, SpiderJob::PriorityLow, QVariant::fromValue(payload)));
}

void DataSpider::cancelJobs(SpiderJob::TaskType type, bool keepRunning)
{
    m_queue.clear(type);
    if (keepRunning)
        return;
    switch (type) {
    case SpiderJob::TaskReadMetaInfo: m_cancel = true; break;
    case SpiderJob::TaskAddFolders:
        m_cancel = true;
        onAddingProgressFinished();
        break;
    case SpiderJob::TaskCreateTqd: m_tagReader->stopAnalyzis(); break;
    default: break;
    }
}

bool DataSpider::isAddingFolders() const
{
    return m_queue.holds(SpiderJob::TaskAddFolders);
}

void DataSpider::stopAnalyzis()
{
    m_tagReader->stopAnalyzis();
}

void DataSpider::tunePriority(SpiderJob::Priority priority)
{
    const int threadPriority = threadPriorityOf(priority);
    if (threadPriority != -2)
        setPriority(threadPriority);
}

QString DataSpider::durationText(const QString& milliseconds)
{
    bool ok = false;
    qint64 ms = milliseconds.trimmed().toLongLong(&ok);
    if (!ok || ms < 0)
        ms = 0;
    // A day or more wraps past midnight, as a clock does.
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(ms % (24LL * 3600 * 1000)));
    return time.toString(ms < 3599001 ? QStringLiteral("mm:ss") : QStringLiteral("hh:mm:ss"));
}

bool DataSpider::stopping() const
{
    return m_cancel.load() || threadShouldStop();
}

void DataSpider::run()
{
    makeBackgroundThread();
    int namedFor = SpiderJob::TaskNone;
    while (!threadShouldStop()) {
        m_analysisResult = 0;
        const SpiderJob job = m_queue.pop();
        if (job.taskType == SpiderJob::TaskNone)
            continue;
        // Each browser spider runs one kind of job: named after it, a profiler tells them apart.
        if (job.taskType != namedFor) {
            namedFor = job.taskType;
            Pellor::Utils::setCurrentThreadName(job.taskType == SpiderJob::TaskCreateTqd        ? "Analysis spider"
                                                    : job.taskType == SpiderJob::TaskAddFolders ? "Adding spider"
                                                                                                : "Tag spider");
        }
        m_cancel = false;
        if (job.taskType == SpiderJob::TaskAddFolders)
            onAddingProgressStarted();
        m_currentJob = &job;
        tunePriority(static_cast<SpiderJob::Priority>(job.priority));

        switch (job.taskType) {
        case SpiderJob::TaskReadMetaInfo:
        case SpiderJob::TaskReadMetaInfoInternal: {
            const auto busy = translatorOf<IntegerTranslator>(m_busy);
            if (busy)
                busy->add(1);
            doReadMetaInfo(job.payload.value<ReadMetainfoTask>());
            if (busy)
                busy->dec(1);
            break;
        }
        case SpiderJob::TaskCreateTqd: doCreateTqd(job.payload.value<SongData>()); break;
        case SpiderJob::TaskAddFolders: {
            const AddFolders payload = job.payload.value<AddFolders>();
            doAddFolders(payload.provider, payload.root, payload.dirPath, payload.recursive);
            break;
        }
        default: qCDebug(lcLibrary) << "Unknown task type in DataSpider. Type is: " << job.taskType; break;
        }

        // The job lives only for this pass; no watcher call can come after it.
        m_currentJob = nullptr;
        m_queue.finished();
        if (m_queue.empty()) {
            if (job.taskType == SpiderJob::TaskReadMetaInfoInternal || job.taskType == SpiderJob::TaskAddFolders)
                onAddingProgressFinished();
            emit finishedQueue();
        }
    }
}

void DataSpider::doReadMetaInfo(const ReadMetainfoTask& task)
{
    constexpr int kBatchSongs = 256;
    constexpr qint64 kBatchMs = 100;
    const bool perSong = isSignalConnected(QMetaMethod::fromSignal(&DataSpider::arrivedSong));
    const bool batched = isSignalConnected(QMetaMethod::fromSignal(&DataSpider::arrivedSongs));
    SongsVector batch;
    QVector<int> batchResults;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    const auto sendBatch = [&] {
        if (batch.isEmpty())
            return;
        emit arrivedSongs(batch, batchResults);
        batch.clear();
        batchResults.clear();
        sinceBatch.restart();
    };

    SongsVector read;
    for (const SongPtr& song : task.songs) {
        if (stopping()) {
            sendBatch();
            return;
        }
        if (!song)
            continue;
        const QString path = song->path();
        int result = 0;
        if (path.isEmpty())
            result = 4;
        else if (!QFileInfo::exists(path))
            result = 1;

        const bool mustRead = result == 0 && !isUpToDate(song, QFileInfo(path));

        bool tagsRead = false;
        if (mustRead) {
            if (m_tagReader->setFile(path, false, false)) {
                const SongPtr fresh(new Song(song->provider(), path));
                readMetaInfo(fresh);
                song->mergeMetaInfo(fresh);
                read.append(song);
                tagsRead = true;
            } else {
                // The file is there but nothing opens it: neither read nor stamped, so it is tried
                // again. A song without tags shows its file's name and that it cannot be read.
                result = 1;
                if (!isSongFilled(song))
                    TagReader::nameUnreadable(*song, m_tagReader->damage());
            }
            m_tagReader->closeFile();
        }

        // A record of its own for the receivers: this one is still read below.
        if (result != 0 || tagsRead || task.forceUpdateModel) {
            if (perSong)
                emit arrivedSong(Song::copyOf(song), result);
            if (batched) {
                batch.append(Song::copyOf(song));
                batchResults.append(result);
                if (batch.size() >= kBatchSongs || sinceBatch.elapsed() >= kBatchMs)
                    sendBatch();
            }
        }
    }
    sendBatch();

    // Only the rows of changed files are written: a song found up to date keeps its row as
    // it is, so showing a long list again and again costs no writes.
    if (read.isEmpty())
        return;
    const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
    engine->updateSongs(read);
    engine->commit();
}

void DataSpider::readMetaInfo(const SongPtr& song)
{
    TagReader& reader = *m_tagReader;
    song->setBpm(reader.tag(AbstractReader::Bpm));
    song->setTitle(reader.tag(AbstractReader::Title));
    song->setArtist(reader.tag(AbstractReader::Artist));
    song->setAlbum(reader.tag(AbstractReader::Album));
    song->setYear(reader.tag(AbstractReader::Year));
    song->setTrack(reader.tag(AbstractReader::TrackNumber));
    song->setGenre(reader.tag(AbstractReader::Genre));
    song->setType(reader.tag(AbstractReader::Type));
    song->setLabel(reader.tag(AbstractReader::Publisher));
    song->setCustom1(reader.tag(AbstractReader::Comment));
    song->setCustom2(reader.tag(AbstractReader::Custom2));
    song->setCustom3(reader.tag(AbstractReader::Custom3));
    song->setLength(durationText(reader.tag(AbstractReader::Duration)));
    song->setBitRate(reader.tag(AbstractReader::Bitrate));
    song->setKey(reader.tag(AbstractReader::Key));
}

void DataSpider::doCreateTqd(const SongData& data)
{
    const SongPtr song = data.song;
    if (!song || song->path().isEmpty())
        return;
    // Receivers get records of their own: the file list shows them, and this one is written below.
    emit startedTqd(Song::copyOf(song));
    if (TagReader::needAnalyze(song, data.force)) {
        if (!m_tagReader->setFile(song->path(), true, false)) {
            m_analysisResult = 1;
        } else {
            if (m_tagReader->createTqd(this))
                song->setBpm(m_tagReader->tag(AbstractReader::Bpm));
            else
                m_analysisResult = 2;
            m_tagReader->closeFile();
            const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
            engine->updateSong(song);
            engine->commit();
        }
    }
    emit arrivedTqd(Song::copyOf(song), m_analysisResult);
}

void DataSpider::watcherStart(float total)
{
    if (m_currentJob)
        emit tqdProgress(Song::copyOf(m_currentJob->payload.value<SongData>().song), 0.0f);
    m_analysisTotal = total;
    emit tqdProgress(0.0f);
}

void DataSpider::watcherProgress(float done)
{
    // A file that announced nothing to read has made no progress to show.
    const float fraction = m_analysisTotal > 0 ? std::min(1.0f, done / m_analysisTotal) : 0.0f;
    if (m_currentJob)
        emit tqdProgress(Song::copyOf(m_currentJob->payload.value<SongData>().song), fraction);
    emit tqdProgress(fraction * 100.0f);
}

void DataSpider::watcherFinish()
{
    if (m_currentJob)
        emit tqdProgress(Song::copyOf(m_currentJob->payload.value<SongData>().song), 1.0f);
    emit tqdProgress(100.0f);
}

void DataSpider::doAddFolders(QSharedPointer<IDataProvider> provider, FolderPtr root, QString dirPath, bool recursive)
{
    updateAddingProgress();
    if (stopping() || !provider)
        return;
    IDataStore* store = dynamic_cast<IDataStore*>(provider.data());
    if (!store)
        return;
    emit addingFolder(true);

    const QString prefix = root ? rootPrefix(root->path()) : QString();
    const DirectoryEntries entries = listDirectory(dirPath, m_nameFilterExpressions);
    const QFileInfoList& files = entries.files;
    const QFileInfoList& subdirectories = entries.subdirectories;

    if (!files.isEmpty()) {
        if (!provider->cd(root))
            return;
        displayAddingProgress(dirPath);
        // Adding a directory again brings its songs up to date: files read before and not
        // changed since keep their rows, changed files are read again, new ones are added.
        SongsVector songs;
        SongsVector changed;
        // Read from their files, and not found stored when looked up.
        SongsVector fresh;
        if (!m_progressTree->isProcessed(dirPath)) {
            QHash<QString, SongPtr> stored;
            {
                const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
                // A directory new to the library, the common case, costs one look instead of one per file.
                const QString directory = files.first().absolutePath();
                if (engine->hasSongsBelow(directory.endsWith(QLatin1Char('/')) ? directory
                                                                               : directory + QLatin1Char('/'))) {
                    for (const QFileInfo& file : files) {
                        const SongPtr known =
                            engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), file.absoluteFilePath());
                        if (known)
                            stored.insert(known->path(), known);
                    }
                }
            }
            for (const QFileInfo& file : files) {
                // Nothing of this directory is written yet: stopped here, it is left out whole.
                if (stopping())
                    return;
                updateAddingProgress();
                if (file.fileName().endsWith(QLatin1String(".cda"), Qt::CaseInsensitive))
                    continue;
                const QString path = file.absoluteFilePath();
                const SongPtr known = stored.value(path);
                // The listing told whether the file has a side file: without one there is none to read.
                const bool sideFile = entries.sideFiles.contains(file.fileName() + kSideFileSuffix);
                if (known && isUpToDate(known, file)) {
                    songs.append(known);
                } else if (m_tagReader->setFile(path, false, !sideFile)) {
                    const SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
                    readMetaInfo(song);
                    m_tagReader->closeFile();
                    songs.append(song);
                    (known ? changed : fresh).append(song);
                } else if (known && isSongFilled(known)) {
                    // A file no reader opens keeps the tags stored for it.
                    songs.append(known);
                } else {
                    // One without any says what it is and that it cannot be read: never an empty row.
                    const SongPtr song = known ? known : SongPtr(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
                    TagReader::nameUnreadable(*song, m_tagReader->damage());
                    songs.append(song);
                    (known ? changed : fresh).append(song);
                }
                m_progressTree->incrementFilesProcessed(dirPath);
                displayAddingProgress(path);
            }
        }
        displayAddingProgress(dirPath);

        // The folder and its songs are written as one: neither the browser nor the next
        // start after a kill ever finds the folder without its songs. The store's own
        // transactions nest in this one.
        FolderPtr newFolder;
        bool written = false;
        {
            const QSharedPointer<DatabaseEngine> whole = m_database.transaction();
            newFolder = store->addFolder(prefix + dirPath);
            if (newFolder && provider->cd(newFolder)) {
                // A listing of this directory may have registered files since the look-up above,
                // with no tags (the tags are read between the two): their rows take them here.
                const QString directory = files.first().absolutePath();
                if (!fresh.isEmpty()
                    && whole->hasSongsBelow(directory.endsWith(QLatin1Char('/')) ? directory
                                                                                 : directory + QLatin1Char('/')))
                    for (const SongPtr& song : qAsConst(fresh))
                        if (whole->getSongId(song->path()) != -1)
                            changed.append(song);
                if (!changed.isEmpty())
                    store->updateSongs(changed);
                store->addSongs(songs);
                written = whole->commit();
            }
        }
        emit updateFoldersTree(written ? newFolder : FolderPtr());
        if (!written) {
            const FolderPtr current = provider->pwd();
            qCDebug(lcLibrary) << "Note: Can't create or change folder for provider type=" << provider->type()
                               << " provider pwd=" << (current ? current->path() : QString())
                               << "path to folder that need to add: " << dirPath;
            m_progressTree->markProcessed(dirPath);
            displayAddingProgress(dirPath);
            return;
        }
    }

    if (!recursive)
        return;
    for (const QFileInfo& subdirectory : subdirectories) {
        if (stopping())
            return;
        addFolderInternal(provider, root, withoutTrailingSlash(subdirectory.absoluteFilePath()), true);
    }
    emit addingFolder(false);
}

void DataSpider::updateAddingProgress()
{
    // The counting is held back neither by the display interval nor by a missing progress
    // text: a directory must be counted before its first file is counted as processed, or
    // that file is lost to the total.
    {
        std::lock_guard<std::mutex> locker(m_pendingFoldersLock);
        if (m_pendingFolders.isEmpty())
            return;
    }
    const auto info = translatorOf<StringTranslator>(m_addingProgressInfo);
    m_progressTimer.restart();
    if (info)
        info->setString(tr("Calculating progress..."));
    while (!stopping()) {
        QString path;
        {
            std::lock_guard<std::mutex> locker(m_pendingFoldersLock);
            if (m_pendingFolders.isEmpty())
                break;
            path = m_pendingFolders.takeFirst();
        }
        if (info)
            info->setString(QCoreApplication::translate("Browser", "Gathering information on ") + path);
        m_progressTree->add(withoutTrailingSlash(path));
    }
}

void DataSpider::displayAddingProgress(QString path)
{
    if (m_progressTimer.isValid() && m_progressTimer.elapsed() < kProgressIntervalMs)
        return;
    m_progressTimer.restart();
    const qint64 processed = m_progressTree->totalFilesProcessed();
    const qint64 total = m_progressTree->totalFilesCount();
    if (const auto progress = translatorOf<NormalizedFloatTranslator>(m_addingProgress)) {
        // Nothing counted yet shows nothing done; a count that fell short never shows more than all.
        const float value = total > 0 ? std::min(1.0f, static_cast<float>(processed) / total) : 0.0f;
        progress->setValue(value, 0, 0);
    } else if (!m_progressWarned) {
        m_progressWarned = true;
        qCWarning(lcLibrary) << "displayAddingProgress: can't get Translator.";
    }
    if (const auto info = translatorOf<StringTranslator>(m_addingProgressInfo)) {
        info->setString(QCoreApplication::translate("Browser", "Adding: %1 ", "%1=path to folder").arg(path));
    } else if (!m_progressInfoWarned) {
        m_progressInfoWarned = true;
        qCWarning(lcLibrary) << "displayAddingProgress: can't get Translator.";
    }
}

void DataSpider::onAddingProgressStarted()
{
    if (const auto visible = translatorOf<TwoStateTranslator>(m_addingProgressVisible)) {
        if (!visible->state())
            visible->toggle(true);
    }
}

void DataSpider::onAddingProgressFinished()
{
    if (const auto visible = translatorOf<TwoStateTranslator>(m_addingProgressVisible))
        visible->toggle(false);
    m_progressTree->clear();
    {
        // Directories not counted yet belong to the adding that ended.
        std::lock_guard<std::mutex> locker(m_pendingFoldersLock);
        m_pendingFolders.clear();
    }
    if (const auto progress = translatorOf<NormalizedFloatTranslator>(m_addingProgress))
        progress->setValue(0, 0, 0);
    else if (const auto flag = translatorOf<TwoStateTranslator>(m_addingProgress))
        flag->toggle(false);
}
