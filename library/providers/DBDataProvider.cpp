/*
 * Reads, adds and removes songs and folders of the library database, with one engine transaction
 * per edit. Song edits start from the current folder and additions go into the root too; removals
 * run their clean-up before the same commit. Page reads end in _readBlocks, which opens a short
 * transaction per block and carries on by position, so that the urgent transaction of songsAt can
 * go in between. m_blockStored decides whether songs() makes the songs itself or hands raw rows
 * on.
 */
#include "library/providers/DBDataProvider.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"

#include <limits>
#include <memory>

namespace {
// Only marked for translation here; both constructors pass on the untranslated text.
const char* const kDBDataProviderTitle = QT_TRANSLATE_NOOP("Browser", "DataBase");
} // namespace

DBDataProvider::DBDataProvider(DatabaseController& database, QObject* parent)
    : SqlDataProvider(database, parent)
{
    initRoot(kDBDataProviderTitle);
}

// The clone has no parent, so whoever called clone() owns it. m_texts and m_blockStored are not
// taken over: its songs() makes the songs itself until onBlockStored is called.
DBDataProvider::DBDataProvider(const DBDataProvider& source, Cloning)
    : SqlDataProvider(source.database(), nullptr)
{
    initFrom(source, kDBDataProviderTitle);
}

DBDataProvider::~DBDataProvider() = default;

QString DBDataProvider::type()
{
    return DB_DATA_PROVIDER_TYPE;
}

IDataProvider* DBDataProvider::clone()
{
    return new DBDataProvider(*this, Cloning());
}

bool DBDataProvider::songs(QVector<SongPtr>& out, SongPtr start, int count)
{
    qint64 position = 0;
    // When a position is at hand, start is not looked up: the read goes on after that position,
    // and the one it ends at is stored again.
    if (!takePagePosition(position))
        return songsInBlocks(out, start, count, kReadBlock, m_blockStored);
    const bool read = _readBlocks(out, SongPtr(), position, count, kReadBlock, m_blockStored);
    setLastPagePosition(position);
    return read;
}

DataProviderStateWatch* DBDataProvider::stateWatch()
{
    return nullptr;
}

bool DBDataProvider::removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed)
{
    const FolderPtr root = rootFolder();
    const int idRoot = root ? int(root->id()) : 0;
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    QVector<FolderPtr> done;
    QVector<int> candidates;
    for (const FolderPtr& folder : folders) {
        if (!folder || folder->path() == DB_DATA_PROVIDER_TYPE)
            continue;
        const int idFolder = int(folder->id());
        // Must be read before the deletions, which take away the placements that tell which songs
        // the folder held.
        const QVector<int> held = engine->songIdsIn(idFolder);
        if (engine->deleteAllSongsFromDBChild(idRoot, idFolder) && engine->deleteFolder(idFolder)) {
            done.append(folder);
            candidates += held;
        }
    }
    if (!engine->cleanUpAfterRemoval(candidates))
        return false;
    // Only a committed removal is reported: a rolled-back one removed nothing.
    if (!engine->commit())
        return false;
    removed += done;
    return true;
}

void DBDataProvider::addSongs(QVector<SongPtr>& songs)
{
    addSongs(songs, false);
}

void DBDataProvider::addSongs(QVector<SongPtr>& songs, bool resetTimestamps)
{
    const FolderPtr current = pwd();
    if (!current)
        return;
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    engine->insertSongs(songs);
    if (resetTimestamps)
        engine->updateTimestamp(SongsVector(songs), true);
    engine->insertRelations(current, songs);
    // In the root already when it is current: a song is placed in a folder at most once.
    if (const FolderPtr root = rootFolder())
        engine->insertRelations(root, songs);
    engine->commit();
}

bool DBDataProvider::removeSongs(const QVector<SongPtr>& songs)
{
    const FolderPtr current = pwd();
    const FolderPtr root = rootFolder();
    if (!current || !root)
        return false;
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    const int idRoot = int(root->id());
    // With root 1 and current folder 7, song 42 is removed by deleteSongFromDBChild(1, 7, 42,
    // ...); null entries are skipped. One failing song returns before the commit, so the songs
    // handled before it stay in the library too.
    if (current->id() != root->id()) {
        for (const SongPtr& song : songs)
            if (song && !engine->deleteSongFromDBChild(idRoot, int(current->id()), int(song->id()), song->provider()))
                return false;
    } else if (!engine->deleteSongsFromDBRoot(idRoot, SongsVector(songs))) {
        return false;
    }
    return engine->cleanUpAfterRemoval(DatabaseEngine::idsOf(SongsVector(songs))) && engine->commit();
}

bool DBDataProvider::removeSongsByProvider(const QString& providerRoot)
{
    const FolderPtr current = pwd();
    if (!current)
        return false;
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    return engine->deleteSongsByProvider(int(current->id()), providerRoot) && engine->cleanUpSongs()
        && engine->commit();
}

bool DBDataProvider::songsAt(QVector<SongPtr>& out, int offset, int count)
{
    const FolderPtr current = pwd();
    if (!current)
        return false;
    // The view waits for these rows: they go before the next block of a page being read.
    return database().urgentTransaction()->songsAt(current, offset, count, out);
}

bool DBDataProvider::songsInBlocks(QVector<SongPtr>& out, const SongPtr& start, int count, int blockSize,
                                   const BlockStored& blockStored)
{
    // Before every position a file may hold.
    qint64 position = std::numeric_limits<qint64>::min();
    // A start with id 0 counts as no start, so the read begins at the folder's first song.
    return _readBlocks(out, start && start->id() != 0 ? start : SongPtr(), position, count, blockSize, blockStored);
}

bool DBDataProvider::_readBlocks(QVector<SongPtr>& out, const SongPtr& start, qint64& position, int count,
                                 int blockSize, const BlockStored& blockStored)
{
    const FolderPtr current = pwd();
    if (!current)
        return false;
    blockSize = qMax(blockSize, 1);
    // Blocks handed on are made songs, and share their texts, where they go.
    QSharedPointer<SharedTexts> texts = m_texts;
    if (!texts && !blockStored)
        texts = QSharedPointer<SharedTexts>::create();
    // For count 1000 and blocks of 512 the loop asks for 512 and then 488. If the second block
    // brings only 300 rows the folder has ended; a folder of exactly 512 songs costs one more,
    // empty read, which is not handed on.
    for (int block = 0; count > 0; ++block) {
        const int asked = qMin(count, blockSize);
        auto rows = std::make_shared<DatabaseEngine::StoredSongs>();
        {
            // Waits before opening the transaction, since waiting with it open would hold up the
            // very readers that are to go first.
            database().waitForUrgentReaders();
            const QSharedPointer<DatabaseEngine> engine = database().transaction();
            // The page goes on from the last position read, not from a song that may be gone meanwhile.
            if (block == 0 && start) {
                // A negative position means the start song is not in this folder: the read
                // succeeds with no songs.
                position = engine->getSongPosition(int(current->id()), int(start->id()));
                if (position < 0)
                    return true;
            }
            // position goes in as the place to read after and comes back as the last one read. A
            // failure in a later block leaves the songs of earlier blocks in out, or already
            // handed on.
            if (!engine->storedSongsAfter(current, position, asked, *rows, position))
                return false;
            blockRead(block);
        }
        // Songs are made outside the transaction: the database is free for others meanwhile.
        const int read = rows->size();
        if (blockStored) {
            if (read > 0)
                blockStored(std::move(rows));
        } else {
            rows->songs(texts.get(), out);
        }
        count -= read;
        // A short block is the folder's end.
        if (read < asked)
            break;
    }
    return true;
}

void DBDataProvider::blockRead(int) {}
