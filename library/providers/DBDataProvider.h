#pragma once
#include "library/database/DatabaseEngine.h"
#include "library/items/SharedTexts.h"
#include "library/providers/SqlDataProvider.h"

#include <QSharedPointer>

#include <functional>
#include <memory>
#include <utility>

/**
    The provider of "/Database/", the user's library proper. The root folder
    holds every song of the library; the folders below it group some of them,
    and each song of such a folder is held by the root as well. Removals are
    all or nothing: a failing step rolls the whole transaction back.
*/
class DBDataProvider : public SqlDataProvider
{
    Q_OBJECT

public:
    /** Makes the root folder when missing and stands in it. */
    DBDataProvider(DatabaseController& database, QObject* parent = nullptr);
    ~DBDataProvider() override;

    QString type() override;
    IDataProvider* clone() override;
    using SqlDataProvider::songs;
    /** Read in blocks (songsInBlocks), so that rows a view waits on are read between them. */
    bool songs(QVector<SongPtr>& out, SongPtr start, int count) override;
    /** None: nothing reports changes of the library root. */
    DataProviderStateWatch* stateWatch() override;

    /**
        Removes the folders below the root with their placements; the root
        keeps a song only while another folder below it holds it. The root
        itself is passed over. Appends the folders removed.
    */
    bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) override;
    /** Adds the songs to the current folder and to the root, keeping their timestamps. */
    void addSongs(QVector<SongPtr>& songs) override;
    /**
        Takes the songs out of the current folder, and out of the root unless
        another folder below it holds them; standing in the root, out of the
        root and every folder below it.
    */
    bool removeSongs(const QVector<SongPtr>& songs) override;

    /**
        Adds the songs to the current folder and to the root; with
        resetTimestamps their timestamps become NULL, so the clean-up of
        unplaced songs never drops them.
    */
    void addSongs(QVector<SongPtr>& songs, bool resetTimestamps);
    /** Takes the songs of a provider root (such as "/iTunes/") out of the current folder. */
    bool removeSongsByProvider(const QString& providerRoot);

    /**
        Appends at most count songs of the current folder from the offset-th
        on (from 0), in the folder's order: the page a view scrolled to, read
        before the pages ahead of it. False without current folder or when
        the read fails.
    */
    bool songsAt(QVector<SongPtr>& out, int offset, int count);

    /** Songs read per transaction by songsInBlocks. */
    static constexpr int kReadBlock = 512;
    /** A block's rows, read and not yet made songs. */
    using BlockStored = std::function<void(std::shared_ptr<DatabaseEngine::StoredSongs> rows)>;
    /**
        At most count songs of the current folder after start (a null start
        meaning from the first), read in transactions of blockSize songs
        each: a songsAt asked for meanwhile goes between two of them instead
        of waiting for the whole page. A start song outside the folder gives
        none. The songs share their repeated texts through the table given
        to shareTexts, else through one of this call. With blockStored, each
        block's rows go to it as soon as they are read, outside the
        transaction, to be made songs there: out gets none of them. False
        without current folder or when a read fails.
    */
    bool songsInBlocks(QVector<SongPtr>& out, const SongPtr& start, int count, int blockSize = kReadBlock,
                       const BlockStored& blockStored = {});
    /** The table the songs read in blocks share their texts through, over several reads (one at a time). */
    void shareTexts(QSharedPointer<SharedTexts> texts) { m_texts = std::move(texts); }
    /** What songs() hands each block it read to, as songsInBlocks' blockStored; empty: songs() makes the songs. */
    void onBlockStored(BlockStored blockStored) { m_blockStored = std::move(blockStored); }

protected:
    /** Called by songsInBlocks inside each block's transaction once the block is read (from 0). */
    virtual void blockRead(int block);

private:
    /** songsInBlocks after start (when not null) or else after position, which ends at the last position read. */
    bool _readBlocks(QVector<SongPtr>& out, const SongPtr& start, qint64& position, int count, int blockSize,
                     const BlockStored& blockStored);
    /** clone()'s: source's folders, read from no database. */
    DBDataProvider(const DBDataProvider& source, Cloning);

    QSharedPointer<SharedTexts> m_texts;
    BlockStored m_blockStored;
};
