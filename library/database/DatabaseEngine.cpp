/*
 * Turns songs, folders and the places of songs inside folders into SQL statements on one shared
 * SQLite connection. An engine holds the lock and an open transaction from construction to
 * destruction, so its changes last only after commit(). Statements used often are prepared on
 * first use through _ready and kept in the engine; rarer ones are made in the call. A song needs
 * its row in Songs before insertRelation can link it to a folder. Within a folder the order is a
 * number with gaps, so that a move usually rewrites one row, and neighbours are renumbered only
 * when a gap runs out. Removals delete the links in Relations, and the clean-up methods later drop
 * songs that no folder holds.
 */
#include "library/database/DatabaseEngine.h"
#include "library/LibraryLog.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlResult>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

/** SQLite's result code of a failed constraint (a unique key, a foreign key); its
    extended codes keep it in their low byte. */
constexpr int kConstraintViolation = 19;

/** Numbers the temporary id tables of the process: the clock alone repeats within a millisecond. */
std::atomic<quint64> databaseEngineTempTableCount {0};

/** Positions read from a file are kept within this, so sums and differences of two stay 64-bit. */
constexpr qint64 kPositionReadLimit = qint64(1) << 61;

/**
    The gap each song of a stretch of count songs must get before the stretch is
    renumbered: wider for longer stretches, so that the moves that follow into the
    same place find room in a short stretch again, and a run of moves to one place
    writes a few rows each instead of ever longer stretches.
*/
qint64 requiredGap(qint64 count)
{
    // The floor of 2 leaves a free whole number between two neighbours. Stretches of up to 8 songs
    // ask for 2, 9 songs for 3, and 100 songs for 10.
    return std::max<qint64>(2, qint64(std::sqrt(double(count))));
}

/** The start of a statement whose rows are songs: their id, time and metadata columns. */
QString songColumns()
{
    // The text ends in a comma, so every caller must append at least one more column before its
    // "from".
    QString text = QStringLiteral("select Songs.idSong, Songs.timestamp, ");
    for (const QString& field : DatabaseEngine::metadataFields())
        text += QStringLiteral("Songs.") + field + QStringLiteral(", ");
    return text;
}

/** Runs a bound song statement and appends its songs; false when it or reading its rows failed. */
bool readSongs(DatabaseEngine::SongsQueryWrapper& query, SongsVector& out)
{
    // Songs are appended as they are read, so after a reading error out still holds the rows that
    // came before it; a caller must look at the result, not at the size of out.
    if (!query.exec())
        return false;
    while (query.next())
        out.append(query.record2Song());
    query.finish();
    return !query.failed();
}

} // namespace

// Statement holders

DatabaseEngine::QueryWrapper::~QueryWrapper() = default;

// Drops any earlier statement first and leaves none behind on failure. The other members test for
// that: without a statement exec() and next() return false and bindValue() does nothing, so one
// failed prepare cannot lead to a null access later.
bool DatabaseEngine::QueryWrapper::prepare(QSqlDatabase& connection, const QString& text)
{
    m_query.reset();
    // A statement made on an invalid handle would look the default connection up by
    // name, which works only on the thread that made it.
    if (!connection.isValid()) {
        qCCritical(lcLibrary) << "Browser database. No connection for statement" << text;
        return false;
    }
    m_query = std::make_unique<QSqlQuery>(connection);
    // Rows are read once, in order: nothing needs the copy of a whole result a
    // scrollable statement keeps.
    m_query->setForwardOnly(true);
    if (m_query->prepare(text))
        return true;
    qCCritical(lcLibrary) << m_query->lastError().text();
    m_query.reset();
    return false;
}

// A refused constraint returns false without a log line, because a caller may run into one in
// normal use; other errors are logged. Callers that care about the difference cannot tell the two
// apart from the result.
bool DatabaseEngine::QueryWrapper::exec()
{
    if (!m_query)
        return false;
    if (m_query->exec())
        return true;
    const QSqlError error = m_query->lastError();
    // SQLite puts the kind of constraint in the higher bytes: 2067, a unique key, is 8 * 256 + 19,
    // and masking with 0xff gives 19 again.
    if ((error.nativeErrorCode().toInt() & 0xff) != kConstraintViolation)
        qCCritical(lcLibrary) << error.text();
    return false;
}

void DatabaseEngine::QueryWrapper::bindValue(const QString& name, const QVariant& value)
{
    if (m_query)
        m_query->bindValue(name, value);
}

bool DatabaseEngine::QueryWrapper::next()
{
    return m_query && m_query->next();
}

QSqlRecord DatabaseEngine::QueryWrapper::record() const
{
    return m_query ? m_query->record() : QSqlRecord();
}

// The name is looked up in the record on each call, which is fine for a single row; loops over
// many rows use the column number instead. An unknown name gives an invalid QVariant, which
// toInt() reads as 0.
QVariant DatabaseEngine::QueryWrapper::value(const QString& name) const
{
    if (!m_query)
        return QVariant();
    const int index = m_query->record().indexOf(name);
    return index < 0 ? QVariant() : m_query->value(index);
}

QVariant DatabaseEngine::QueryWrapper::value(int index) const
{
    return m_query && index >= 0 ? m_query->value(index) : QVariant();
}

int DatabaseEngine::QueryWrapper::numRowsAffected() const
{
    return m_query ? m_query->numRowsAffected() : -1;
}

// Ends the reading but keeps the prepared statement for the next exec(). A select left open in the
// middle of its rows stays active in SQLite and can stand in the way of later work on the
// connection, such as dropping a table it reads.
void DatabaseEngine::QueryWrapper::finish()
{
    if (m_query)
        m_query->finish();
}

// Engine

DatabaseEngine::DatabaseEngine(QSqlDatabase& connection, DatabaseLock& lock)
    : m_connection(connection)
    , m_transaction(connection, lock)
{
}

// The statements go first (members are destroyed in reverse order), then the transaction
// rolls back unless committed and unlocks: no statement outlives the lock.
DatabaseEngine::~DatabaseEngine() = default;

bool DatabaseEngine::commit()
{
    return m_transaction.commit();
}

// The text is built only when the holder has no statement yet, and is then kept for as long as the
// engine lives. So build must give the same text on every call for one holder; whatever changes
// between calls has to be bound, or needs a holder of its own.
template <typename Build>
bool DatabaseEngine::_ready(QueryWrapper& query, Build&& build)
{
    return query.prepared() || query.prepare(m_connection, build());
}

// Songs

QStringList DatabaseEngine::metadataFields()
{
    // The index in this list is the metadata type, and the names serve as both column names and
    // placeholder names. They go into the statements as plain text, so each must be a valid SQL
    // name and a column of Songs.
    QStringList fields;
    for (int type = 0; type < Song::MetainfoCount; ++type)
        fields.append(Song::stringNameOf(type));
    return fields;
}

// Expects a statement with one placeholder per metadata field, named as in metadataFields(), and a
// song that is not null; the callers check the song first.
void DatabaseEngine::bindMetainfo(QueryWrapper& query, const SongPtr& song)
{
    // Made once: an add binds fifteen of them for every file.
    static const QStringList placeholders = [] {
        QStringList names;
        for (const QString& field : metadataFields())
            names.append(QLatin1Char(':') + field);
        return names;
    }();
    for (int type = 0; type < Song::MetainfoCount; ++type)
        query.bindValue(placeholders.at(type), song->get(type));
}

// Adds one row with the song's metadata and path. The timestamp is set to now, which keeps the new
// song out of the clean-up for two days, even while no folder holds it yet. False also covers a
// row that a constraint refused, which exec() does not log.
bool DatabaseEngine::insertSong(const SongPtr& song)
{
    if (!song)
        return false;
    const bool ready = _ready(m_insertSong, [] {
        const QStringList fields = metadataFields();
        QString text = QStringLiteral("insert into Songs (");
        for (const QString& field : fields)
            text += field + QStringLiteral(", ");
        text += QStringLiteral("path, timestamp) select ");
        // A select without "from" yields exactly one row, made of the bound values. A field named
        // genre would become ":genre as genre".
        for (const QString& field : fields)
            text += QStringLiteral(":%1 as %2, ").arg(field, field);
        return text + QStringLiteral(":path as path, datetime('now') as timestamp");
    });
    if (!ready)
        return false;
    bindMetainfo(m_insertSong, song);
    m_insertSong.bindValue(QStringLiteral(":path"), song->path());
    return m_insertSong.exec();
}

// Results are dropped on purpose of the loop: a song that cannot be inserted, or a null one, does
// not stop the songs after it.
void DatabaseEngine::insertSongs(const SongsVector& songs)
{
    for (const SongPtr& song : songs)
        insertSong(song);
}

// Overwrites the metadata of the row with the song's path and renews its timestamp, which restarts
// the two days before a clean-up may take it. A path that is not in Songs changes no row and still
// returns true.
bool DatabaseEngine::updateSong(const SongPtr& song)
{
    if (!song)
        return false;
    const bool ready = _ready(m_updateSong, [] {
        QStringList assignments;
        for (const QString& field : metadataFields())
            assignments.append(field + QStringLiteral(" = :") + field);
        return QStringLiteral("update Songs set timestamp = datetime('now'), ") + assignments.join(QStringLiteral(", "))
            + QStringLiteral(" where path = :path");
    });
    if (!ready)
        return false;
    bindMetainfo(m_updateSong, song);
    m_updateSong.bindValue(QStringLiteral(":path"), song->path());
    return m_updateSong.exec();
}

void DatabaseEngine::updateSongs(const SongsVector& songs)
{
    for (const SongPtr& song : songs)
        updateSong(song);
}

// Sets the timestamps to now or, with reset, to null. An age computed from null is null and never
// greater than 2, so cleanUpSongs does not delete such a song. The loop ends at the first null
// song or failed update; the rows changed before it stay changed unless the transaction is rolled
// back.
bool DatabaseEngine::updateTimestamp(const SongsVector& songs, bool reset)
{
    // Made per call because the text depends on reset: a holder filled through _ready would keep
    // whichever variant came first.
    QueryWrapper query;
    const QString text = QStringLiteral("update Songs set timestamp = %1 where path = :path")
                             .arg(reset ? QStringLiteral("null") : QStringLiteral("datetime('now')"));
    if (!query.prepare(m_connection, text))
        return false;
    for (const SongPtr& song : songs) {
        if (!song)
            return false;
        query.bindValue(QStringLiteral(":path"), song->path());
        if (!query.exec())
            return false;
    }
    return true;
}

// Works in both directions: a song found by its path gets the stored metadata merged into the
// caller's own object, and one not found is written to Songs from that object.
void DatabaseEngine::readMetainfo(SongsVector& songs)
{
    for (const SongPtr& wanted : songs) {
        if (!wanted)
            continue;
        const SongPtr stored = song(wanted->provider(), wanted->path());
        if (stored)
            wanted->mergeMetaInfo(stored);
        else
            insertSong(wanted);
    }
}

// Only the path selects the row. The provider is not a condition but is handed back as a column,
// so that the row has the same provider column as the listings that take it from Relations. Null
// means no such path or a failed statement.
SongPtr DatabaseEngine::song(const QString& provider, const QString& path)
{
    if (!_ready(m_songByPath,
                [] { return QStringLiteral("select *, :provider as provider from Songs where path = :path"); }))
        return SongPtr();
    m_songByPath.bindValue(QStringLiteral(":path"), path);
    m_songByPath.bindValue(QStringLiteral(":provider"), provider);
    if (!m_songByPath.exec())
        return SongPtr();
    SongPtr found;
    if (m_songByPath.next())
        found = m_songByPath.record2Song();
    m_songByPath.finish();
    return found;
}

// Reads up to count songs that follow start in the folder's order, appending to out. Without a
// start, or with one whose id is 0, it begins at the first song. When start is not in the folder,
// its position is null, the comparison is not true and no row comes back, though the call
// succeeds.
bool DatabaseEngine::songs(const FolderPtr& folder, const SongPtr& start, int count, SongsVector& out)
{
    if (!folder)
        return false;
    const bool ready = _ready(m_songsPaged, [] {
        return songColumns()
            + QStringLiteral("Songs.path, Relations.provider  from Relations inner join Folders on Relations.idFolder "
                             "= Folders.idFolder inner join Songs on Relations.idSong = Songs.idSong where "
                             "Relations.idFolder=:idFolder1 and (:idStartSong1 = 0 or Relations.position > (select "
                             "position from Relations where idSong = :idStartSong2 and idFolder = :idFolder2)) order "
                             "by position limit :count ");
    });
    if (!ready)
        return false;
    const int startId = start ? int(start->id()) : 0;
    m_songsPaged.bindValue(QStringLiteral(":idStartSong1"), startId);
    m_songsPaged.bindValue(QStringLiteral(":idStartSong2"), startId);
    m_songsPaged.bindValue(QStringLiteral(":idFolder1"), folder->id());
    m_songsPaged.bindValue(QStringLiteral(":idFolder2"), folder->id());
    m_songsPaged.bindValue(QStringLiteral(":count"), count);
    return readSongs(m_songsPaged, out);
}

// Reads a page by row number. The inner select finds the position of the row at offset, and the
// outer one reads on from there: with positions 10, 20, 30 and offset 1 it starts at 20. An offset
// past the end gives a null position, so nothing is appended and the result is still true. The row
// numbers hold only while positions in a folder are distinct.
bool DatabaseEngine::songsAt(const FolderPtr& folder, int offset, int count, SongsVector& out)
{
    if (!folder)
        return false;
    const bool ready = _ready(m_songsAt, [] {
        return songColumns()
            + QStringLiteral("Songs.path, Relations.provider from Relations inner join Songs on Relations.idSong = "
                             "Songs.idSong where Relations.idFolder = :idFolder1 and Relations.position >= (select "
                             "position from Relations where idFolder = :idFolder2 order by position limit 1 offset "
                             ":offset) order by Relations.position limit :count");
    });
    if (!ready)
        return false;
    // The rows before the offset are skipped in the folder's position index alone, not joined.
    m_songsAt.bindValue(QStringLiteral(":idFolder1"), folder->id());
    m_songsAt.bindValue(QStringLiteral(":idFolder2"), folder->id());
    m_songsAt.bindValue(QStringLiteral(":count"), count);
    // A negative offset reads from the first row.
    m_songsAt.bindValue(QStringLiteral(":offset"), qMax(offset, 0));
    return readSongs(m_songsAt, out);
}

// Reads the raw rows first and makes the song objects afterwards. The rows are converted even when
// the read failed, so out may hold part of a block while the result is false.
bool DatabaseEngine::songsAfter(const FolderPtr& folder, qint64 position, int count, SongsVector& out,
                                qint64& lastPosition, SharedTexts* texts)
{
    StoredSongs rows;
    const bool read = storedSongsAfter(folder, position, count, rows, lastPosition);
    rows.songs(texts, out);
    return read;
}

// Reads a block of rows behind a position instead of an offset, so a later block does not have to
// skip the earlier rows again. With positions 10, 20, 30 and count 2, the first call ends with
// lastPosition 20, the call after 20 gives 30, and the next gives nothing. The position comes in
// by value, so a caller may pass the same variable for both.
bool DatabaseEngine::storedSongsAfter(const FolderPtr& folder, qint64 position, int count, StoredSongs& out,
                                      qint64& lastPosition)
{
    if (!folder)
        return false;
    // Made per call: an engine that reads in blocks lives for one block.
    SongsQueryWrapper query;
    const QString text = songColumns()
        + QStringLiteral("Songs.path, Relations.provider, Relations.position from Relations inner join Songs on "
                         "Relations.idSong = Songs.idSong where Relations.idFolder = :idFolder and "
                         "Relations.position > :position order by Relations.position limit :count");
    if (!query.prepare(m_connection, text))
        return false;
    query.bindValue(QStringLiteral(":idFolder"), folder->id());
    query.bindValue(QStringLiteral(":position"), position);
    query.bindValue(QStringLiteral(":count"), count);
    if (!query.exec())
        return false;
    // Looked up once, before the loop, so that no record has to be built for each row.
    const int positionColumn = query.record().indexOf(QStringLiteral("position"));
    // A block's worth at most: count may stand for "all".
    out.reserve(out.size() + qBound(0, count, 4096));
    while (query.next()) {
        query.storeRow(out);
        // Updated row by row, and left as it was when no row came; a caller sees the end by the
        // rows it got, not by this value.
        lastPosition = query.number(positionColumn);
    }
    query.finish();
    return !query.failed();
}

bool DatabaseEngine::songs(const FolderPtr& folder, SongsVector& out)
{
    // The largest int serves as "no limit" for the paged statement.
    return songs(folder, SongPtr(), std::numeric_limits<int>::max(), out);
}

// An empty folder counts 0; -1 means a null folder or a failed statement, so a negative result
// must not be used as a count.
int DatabaseEngine::songsCount(const FolderPtr& folder)
{
    if (!folder)
        return -1;
    if (!_ready(m_songsCount,
                [] { return QStringLiteral("select count(1) as count from Relations where idFolder = :idFolder"); }))
        return -1;
    m_songsCount.bindValue(QStringLiteral(":idFolder"), folder->id());
    if (!m_songsCount.exec())
        return -1;
    const bool found = m_songsCount.next();
    const int count = found ? m_songsCount.value(QStringLiteral("count")).toInt() : -1;
    m_songsCount.finish();
    return count;
}

// -1 stands both for a path that is not stored and for a failed statement.
int DatabaseEngine::getSongId(const QString& path)
{
    if (!_ready(m_songIdByPath, [] { return QStringLiteral("select idSong from Songs where path = :path"); }))
        return -1;
    m_songIdByPath.bindValue(QStringLiteral(":path"), path);
    if (!m_songIdByPath.exec())
        return -1;
    const bool found = m_songIdByPath.next();
    const int id = found ? m_songIdByPath.value(QStringLiteral("idSong")).toInt() : -1;
    m_songIdByPath.finish();
    return id;
}

// Tells whether some stored path begins with prefix. Every failure answers true, as does an empty
// prefix, so only false is a definite statement: a caller may skip work on false but must still
// look when it gets true.
bool DatabaseEngine::hasSongsBelow(const QString& prefix)
{
    if (prefix.isEmpty())
        return true;
    // Every text that begins with the prefix sorts from the prefix up to the prefix with its
    // last character raised by one, so the path index answers with one look.
    QString end = prefix;
    // For "/m/" the end is "/m0", because '0' follows '/'. "/m/a.mp3" lies between the two and
    // "/mx.mp3" does not.
    end[end.size() - 1] = QChar(end.at(end.size() - 1).unicode() + 1);
    QueryWrapper query;
    if (!query.prepare(m_connection,
                       QStringLiteral("select 1 from Songs where path >= :first and path < :end limit 1")))
        return true;
    query.bindValue(QStringLiteral(":first"), prefix);
    query.bindValue(QStringLiteral(":end"), end);
    if (!query.exec())
        return true;
    const bool found = query.next();
    query.finish();
    return found;
}

// Positions

bool DatabaseEngine::insertRelation(int idFolder, const SongPtr& song, int position)
{
    // Links a song to a folder at the given position. The row is built from a select on Songs by
    // path, so the song must have been inserted before: for an unknown path the select is empty,
    // nothing is linked and the result is still true.
    if (!song)
        return false;
    const bool ready = _ready(m_insertRelation, [] {
        return QStringLiteral("insert into Relations (idFolder, position, idSong, provider) select :idFolder as "
                              "idFolder, :position as position, idSong, :provider as provider from Songs where path "
                              "= :path");
    });
    if (!ready)
        return false;
    m_insertRelation.bindValue(QStringLiteral(":path"), song->path());
    m_insertRelation.bindValue(QStringLiteral(":provider"), song->provider());
    m_insertRelation.bindValue(QStringLiteral(":idFolder"), idFolder);
    m_insertRelation.bindValue(QStringLiteral(":position"), position);
    return m_insertRelation.exec();
}

// Appends songs behind the last one of the folder, in their given order. It works out the free
// numbers up front, because each song takes the next number without another look at the table.
void DatabaseEngine::insertRelations(const FolderPtr& folder, const SongsVector& songs)
{
    int last = getLastPosition(folder);
    if (last == -1)
        return;
    const int idFolder = int(folder->id());
    const qint64 count = songs.size();
    // Each new song needs at least one number of its own above the last. With 3 numbers left and 5
    // songs to add, the folder has to be renumbered first.
    if (count > 0 && qint64(kHighestPosition) - last < count) {
        // The numbers ran out near the largest one (songs moved to the end very often):
        // the folder is spread out once, with room for the new songs after it.
        const int rows = songsCount(folder);
        if (rows < 0)
            return;
        Stretch whole;
        // One place for each present and each new song, and one more so that the last new song
        // stays below the upper end. With 3 songs present and 1 to add there are 5 places: the
        // present ones take 1 to 3, and 4 stays free. The split at the largest number shifts no
        // rank, and the id -1 stands for no song to leave out.
        const qint64 places = rows + count + 1;
        whole.high = std::min(places * kPositionStep, qint64(kHighestPosition) + 1);
        if (whole.high / places < 1 || !_spreadStretch(idFolder, -1, std::numeric_limits<qint64>::max(), whole, places))
            return;
        // The renumbering moved the last song, so the value read before it no longer holds.
        last = getLastPosition(folder);
        if (last == -1)
            return;
    }
    // Narrower steps only where a full one would pass the largest position.
    const qint64 step =
        std::clamp<qint64>((qint64(kHighestPosition) - last) / std::max<qint64>(count, 1), 1, kPositionStep);
    // The check above left room for count numbers, so the step is at least 1. With 100 numbers
    // left and 30 songs a full step would be cut to 3, and the last song would end 90 above the
    // old last.
    qint64 position = last;
    for (const SongPtr& song : songs) {
        // The first song of an empty folder gets 1 and the following ones add the step to it: 1, 1
        // + step, 1 + 2 * step. A song that could not be linked still uses up its number, which
        // leaves a wider gap but does not change the order.
        position = position == 0 ? 1 : position + step;
        insertRelation(idFolder, song, int(position));
    }
}

// Keeps two cases apart: 0 for an empty folder, where an append may start, and -1 for a null
// folder or failed statement, where insertRelations stops.
int DatabaseEngine::getLastPosition(const FolderPtr& folder)
{
    if (!folder)
        return -1;
    if (!_ready(m_lastPosition, [] {
            return QStringLiteral("select max(position) as position from Relations where idFolder = :idFolder");
        }))
        return -1;
    m_lastPosition.bindValue(QStringLiteral(":idFolder"), folder->id());
    if (!m_lastPosition.exec())
        return -1;
    const bool found = m_lastPosition.next();
    // The maximum of an empty folder is NULL, which reads as 0.
    const int last = found ? m_lastPosition.value(QStringLiteral("position")).toInt() : -1;
    m_lastPosition.finish();
    return last;
}

// -1 means that the folder does not hold the song or that the statement failed.
int DatabaseEngine::getSongPosition(int idFolder, int idSong)
{
    if (!_ready(m_songPosition, [] {
            return QStringLiteral("select position from Relations where idSong = :idSong and idFolder = :idFolder");
        }))
        return -1;
    m_songPosition.bindValue(QStringLiteral(":idSong"), idSong);
    m_songPosition.bindValue(QStringLiteral(":idFolder"), idFolder);
    if (!m_songPosition.exec())
        return -1;
    const bool found = m_songPosition.next();
    const int position = found ? m_songPosition.value(QStringLiteral("position")).toInt() : -1;
    m_songPosition.finish();
    return position;
}

// Moves the song at positionFrom to the place of positionTo. Both are stored position numbers, not
// row numbers. Only the moved song is rewritten when there is a free number at its new place;
// _placeSong does the rest.
bool DatabaseEngine::reorderSongs(int idFolder, int positionFrom, int positionTo)
{
    if (positionFrom == positionTo)
        return true;
    if (!_ready(m_songAtPosition, [] {
            return QStringLiteral(
                "select idSong from Relations where idFolder = :idFolder and position = :position limit 1");
        }))
        return false;
    m_songAtPosition.bindValue(QStringLiteral(":idFolder"), idFolder);
    m_songAtPosition.bindValue(QStringLiteral(":position"), positionFrom);
    if (!m_songAtPosition.exec())
        return false;
    const bool found = m_songAtPosition.next();
    const int idSong = found ? m_songAtPosition.value(0).toInt() : -1;
    m_songAtPosition.finish();
    // No song there: the others keep their order, as a shift of the songs between would.
    if (!found)
        return true;
    // Moving down, the song follows the one at the target; moving up, it goes before it.
    const qint64 split = positionFrom < positionTo ? qint64(positionTo) + 1 : qint64(positionTo);
    // With positions 10, 20, 30, 40, a move from 10 to 30 splits at 31 and lands between 30 and
    // 40, at 35. A move from 40 to 20 splits at 20 and lands between 10 and 20, at 15.
    return _placeSong(idFolder, idSong, split);
}

// Finds a song's position on one side of split, counted outwards: offset 0 is the nearest, 1 the
// one behind it. The moved song is left out, since its old place must not count as a neighbour.
// True with found false means that the folder ends there; false means that the statement failed,
// and found and position are then not set.
bool DatabaseEngine::_neighbour(bool before, int idFolder, int idSong, qint64 split, int offset, bool& found,
                                qint64& position)
{
    // Two holders, because the direction changes the text and _ready keeps the first text it
    // builds.
    QueryWrapper& query = before ? m_positionBefore : m_positionFrom;
    const bool ready = _ready(query, [before] {
        return before ? QStringLiteral("select position from Relations where idFolder = :idFolder and position < "
                                       ":split and idSong <> :idSong order by position desc limit 1 offset :offset")
                      : QStringLiteral("select position from Relations where idFolder = :idFolder and position >= "
                                       ":split and idSong <> :idSong order by position limit 1 offset :offset");
    });
    if (!ready)
        return false;
    query.bindValue(QStringLiteral(":idFolder"), idFolder);
    query.bindValue(QStringLiteral(":split"), split);
    query.bindValue(QStringLiteral(":idSong"), idSong);
    query.bindValue(QStringLiteral(":offset"), offset);
    if (!query.exec())
        return false;
    found = query.next();
    position = found ? std::clamp(query.value(0).toLongLong(), -kPositionReadLimit, kPositionReadLimit) : 0;
    query.finish();
    return true;
}

// Gives the song a number between the last song below split and the first one at or above it. If
// no number is free there, it renumbers a stretch around the split, as short as the room allows,
// and puts the song into the place kept open. The order of the other songs stays the same either
// way.
bool DatabaseEngine::_placeSong(int idFolder, int idSong, qint64 split)
{
    bool hasPrevious = false;
    bool hasNext = false;
    qint64 previous = 0;
    qint64 next = 0;
    if (!_neighbour(true, idFolder, idSong, split, 0, hasPrevious, previous)
        || !_neighbour(false, idFolder, idSong, split, 0, hasNext, next))
        return false;
    // Before the first song the lower end is 0: with the first song at 10 the moved one gets 5.
    const qint64 low = hasPrevious ? previous : 0;
    // Past the last song the number an append would give, while it stays a valid position.
    const qint64 high = hasNext ? next : std::min(low + 2 * kPositionStep, qint64(kHighestPosition) + 1);
    // A difference of 2 is the least that has a whole number strictly between: 10 and 12 give 11,
    // while 10 and 11 leave nothing and lead to the renumbering below.
    if (high - low >= 2)
        return _setPosition(idFolder, idSong, low + (high - low) / 2);

    // No free number between the neighbours: widen a stretch of neighbours on both sides
    // until renumbering its songs evenly leaves each of them enough room.
    for (qint64 reach = 1;; reach *= 2) {
        // The reach doubles, so the search takes few rounds even in a long folder, and it must
        // end: once it passes both ends of the folder, that round either renumbers or gives up.
        const int offset = int(std::min<qint64>(reach, std::numeric_limits<int>::max()));
        Stretch stretch;
        bool found = false;
        qint64 bound = 0;
        if (!_neighbour(true, idFolder, idSong, split, offset, found, bound))
            return false;
        const bool lowOpen = !found;
        // The songs found at the two bounds keep their numbers; only those strictly between them
        // are renumbered. On this side the bound both limits which rows are taken and is the base
        // of the new numbers.
        if (found)
            stretch.first = stretch.low = bound;
        if (!_neighbour(false, idFolder, idSong, split, offset, found, bound))
            return false;
        const bool highOpen = !found;
        // Only the limit of the rows; the upper end of the new numbers is worked out below and may
        // be lower.
        if (found)
            stretch.last = bound;

        if (!_ready(m_stretchCount, [] {
                // The second column counts the songs before the split, which gives the rank of the
                // moved song. The sum over no rows is null, hence the coalesce to 0.
                return QStringLiteral("select count(1) as count, coalesce(sum(position < :split), 0) as ahead from "
                                      "Relations where idFolder = :idFolder and position > :low and position < "
                                      ":high and idSong <> :idSong");
            }))
            return false;
        m_stretchCount.bindValue(QStringLiteral(":split"), split);
        m_stretchCount.bindValue(QStringLiteral(":idFolder"), idFolder);
        m_stretchCount.bindValue(QStringLiteral(":low"), stretch.first);
        m_stretchCount.bindValue(QStringLiteral(":high"), stretch.last);
        m_stretchCount.bindValue(QStringLiteral(":idSong"), idSong);
        if (!m_stretchCount.exec())
            return false;
        const bool counted = m_stretchCount.next();
        const qint64 count = counted ? m_stretchCount.value(0).toLongLong() : 0;
        const qint64 ahead = counted ? m_stretchCount.value(1).toLongLong() : 0;
        m_stretchCount.finish();

        // Numbers are spread no wider than appends space them, and never past the largest.
        const qint64 places = count + 2;
        stretch.high = std::min({stretch.last, stretch.low + places * kPositionStep, qint64(kHighestPosition) + 1});
        const qint64 gap = (stretch.high - stretch.low) / places;
        const bool whole = lowOpen && highOpen;
        // Take 4, 11, 12, 20 with the split at 12, and kPositionStep of at least 4. The stretch
        // runs from 4 to 20 with count 2, ahead 1 and places 4, so the gap is 4. The spread moves
        // 11 to 8 and 12 to 16, and the song gets 4 + 16 * 2 / 4 = 12. For the whole folder a gap
        // of 1 is enough, since no wider stretch is left to try.
        if (gap >= requiredGap(count) || (whole && gap >= 1))
            return _spreadStretch(idFolder, idSong, split, stretch, places)
                && _setPosition(idFolder, idSong, stretch.low + (stretch.high - stretch.low) * (ahead + 1) / places);
        if (whole) {
            qCCritical(lcLibrary) << "Browser database. No free position left in folder" << idFolder;
            return false;
        }
    }
}

// Renumbers the songs strictly between stretch.first and stretch.last evenly over the numbers from
// stretch.low to stretch.high. The first pair selects rows and the second sets numbers, so the two
// may differ. Equal positions are ordered by song id and so get different ranks. The caller must
// see to it that the span is at least places, or rounding down would give two songs the same
// number.
bool DatabaseEngine::_spreadStretch(int idFolder, int idSong, qint64 split, const Stretch& stretch, qint64 places)
{
    const bool ready = _ready(m_spreadStretch, [] {
        // A song's new number follows its rank in the stretch; from the split on the rank
        // is one higher, which keeps the moved song's place free.
        return QStringLiteral(
            "update Relations set position = :base + (:span * (Spread.n + (Spread.position >= :split))) / :places "
            "from (select idSong as song, position, row_number() over (order by position, idSong) as n from "
            "Relations where idFolder = :idFolder1 and position > :low and position < :high and idSong <> "
            ":idSong) as Spread where Relations.idFolder = :idFolder2 and Relations.idSong = Spread.song");
    });
    if (!ready)
        return false;
    m_spreadStretch.bindValue(QStringLiteral(":base"), stretch.low);
    m_spreadStretch.bindValue(QStringLiteral(":span"), stretch.high - stretch.low);
    // Songs at or above this position move up one rank. _placeSong computes the moved song's
    // number with the same formula and rounding, so it falls exactly on the rank left out here.
    m_spreadStretch.bindValue(QStringLiteral(":split"), split);
    m_spreadStretch.bindValue(QStringLiteral(":places"), places);
    m_spreadStretch.bindValue(QStringLiteral(":idFolder1"), idFolder);
    m_spreadStretch.bindValue(QStringLiteral(":idFolder2"), idFolder);
    m_spreadStretch.bindValue(QStringLiteral(":low"), stretch.first);
    m_spreadStretch.bindValue(QStringLiteral(":high"), stretch.last);
    m_spreadStretch.bindValue(QStringLiteral(":idSong"), idSong);
    return m_spreadStretch.exec();
}

// Writes the number as it is, without a look at the neighbours; _placeSong picks one that is free.
// A song that is not in the folder changes nothing and still gives true.
bool DatabaseEngine::_setPosition(int idFolder, int idSong, qint64 position)
{
    if (!_ready(m_setPosition, [] {
            return QStringLiteral(
                "update Relations set position = :position where idFolder = :idFolder and idSong = :idSong");
        }))
        return false;
    m_setPosition.bindValue(QStringLiteral(":position"), position);
    m_setPosition.bindValue(QStringLiteral(":idFolder"), idFolder);
    m_setPosition.bindValue(QStringLiteral(":idSong"), idSong);
    return m_setPosition.exec();
}

// Points every link of the old song, in whichever folder, to the new one; positions and providers
// stay as they are. The row of the old song in Songs is not touched, so it becomes one for the
// clean-up to take.
bool DatabaseEngine::replaceSongInRelations(int idOldSong, int idNewSong)
{
    QueryWrapper query;
    if (!query.prepare(m_connection,
                       QStringLiteral("update Relations set idSong = :idNewSong WHERE idSong = :idOldSong")))
        return false;
    query.bindValue(QStringLiteral(":idOldSong"), idOldSong);
    query.bindValue(QStringLiteral(":idNewSong"), idNewSong);
    return query.exec();
}

// Folders

bool DatabaseEngine::insertFolder(const QString& path, int idParent)
{
    // The new folder's id is not returned; getFolderId finds it by path.
    if (!_ready(m_insertFolder,
                [] { return QStringLiteral("insert into Folders (path, idParent) values(:path, :idParent)"); }))
        return false;
    m_insertFolder.bindValue(QStringLiteral(":path"), path);
    m_insertFolder.bindValue(QStringLiteral(":idParent"), idParent);
    return m_insertFolder.exec();
}

// Changes the path of this one row. Sub-folders hang on it by idParent and so stay attached, but
// their own path texts are not rewritten.
bool DatabaseEngine::renameFolder(int idFolder, const QString& path)
{
    if (!_ready(m_renameFolder,
                [] { return QStringLiteral("update Folders SET path = :path WHERE idFolder = :idFolder"); }))
        return false;
    m_renameFolder.bindValue(QStringLiteral(":path"), path);
    m_renameFolder.bindValue(QStringLiteral(":idFolder"), idFolder);
    return m_renameFolder.exec();
}

// The condition is put into the text as it stands, so it must hold placeholders and not values.
// The order of the four columns matters: folders() reads them by number.
QString DatabaseEngine::foldersCommand(const QString& condition)
{
    return QStringLiteral("select idFolder, path, idParent, (select count(*) from Folders where idParent = "
                          "A.idFolder) as childrenCount from Folders A where ")
        + condition + QStringLiteral(" order by path");
}

// Reads by column name, so it takes rows from differently built selects, such as the one in
// allParents, which has three columns.
FolderPtr DatabaseEngine::record2Folder(const QSqlRecord& row)
{
    FolderPtr folder(new Folder(row.value(QStringLiteral("path")).toString()));
    folder->setId(row.value(QStringLiteral("idFolder")).toLongLong());
    folder->setParentId(row.value(QStringLiteral("idParent")).toLongLong());
    // A listing without the count column reads as a folder without sub-folders.
    folder->setHasChildren(row.value(QStringLiteral("childrenCount")).toInt() > 0);
    return folder;
}

// Expects a statement that is prepared and bound. Null means no matching folder or a failed
// statement.
FolderPtr DatabaseEngine::_firstFolder(QueryWrapper& query)
{
    if (!query.exec())
        return FolderPtr();
    FolderPtr found;
    if (query.next())
        found = record2Folder(query.record());
    query.finish();
    return found;
}

// Appends the direct sub-folders of idParent, sorted by path, and does not clear out first. A
// parent without children gives true and adds nothing.
bool DatabaseEngine::folders(int idParent, QVector<FolderPtr>& out)
{
    if (!_ready(m_foldersByParent, [] { return foldersCommand(QStringLiteral("idParent = :idParent")); }))
        return false;
    m_foldersByParent.bindValue(QStringLiteral(":idParent"), idParent);
    if (!m_foldersByParent.exec())
        return false;
    // Read by column: a record per row copies every name and value, which a listing of
    // thousands of crates would feel.
    while (m_foldersByParent.next()) {
        // Columns 0 to 3 are idFolder, path, idParent and childrenCount, as foldersCommand lists
        // them; a change of order there must be made here too.
        FolderPtr folder(new Folder(m_foldersByParent.value(1).toString()));
        folder->setId(m_foldersByParent.value(0).toLongLong());
        folder->setParentId(m_foldersByParent.value(2).toLongLong());
        folder->setHasChildren(m_foldersByParent.value(3).toInt() > 0);
        out.append(folder);
    }
    m_foldersByParent.finish();
    return true;
}

FolderPtr DatabaseEngine::folder(int idFolder)
{
    if (!_ready(m_folderById, [] { return foldersCommand(QStringLiteral("idFolder = :idFolder")); }))
        return FolderPtr();
    m_folderById.bindValue(QStringLiteral(":idFolder"), idFolder);
    return _firstFolder(m_folderById);
}

FolderPtr DatabaseEngine::folder(const QString& path)
{
    if (!_ready(m_folderByPath, [] { return foldersCommand(QStringLiteral(":path = path")); }))
        return FolderPtr();
    m_folderByPath.bindValue(QStringLiteral(":path"), path);
    return _firstFolder(m_folderByPath);
}

// As with songs, -1 covers both an unknown path and a failed statement.
int DatabaseEngine::getFolderId(const QString& path)
{
    if (!_ready(m_folderIdByPath, [] { return QStringLiteral("select idFolder from Folders where path = :path"); }))
        return -1;
    m_folderIdByPath.bindValue(QStringLiteral(":path"), path);
    if (!m_folderIdByPath.exec())
        return -1;
    const bool found = m_folderIdByPath.next();
    const int id = found ? m_folderIdByPath.value(QStringLiteral("idFolder")).toInt() : -1;
    m_folderIdByPath.finish();
    return id;
}

// Lists the folders that hold the song under its own provider; a link of the same song with
// another provider does not count. The select has no child count, so these folders report no
// children whatever they hold.
bool DatabaseEngine::allParents(const SongPtr& song, QVector<FolderPtr>& out)
{
    if (!song)
        return false;
    const bool ready = _ready(m_allParents, [] {
        return QStringLiteral("select Folders.idFolder, Folders.path, Folders.idParent from Relations join Folders on "
                              "Relations.idFolder = Folders.idFolder where Relations.idSong = :idSong and "
                              "Relations.provider = :provider ");
    });
    if (!ready)
        return false;
    m_allParents.bindValue(QStringLiteral(":idSong"), int(song->id()));
    m_allParents.bindValue(QStringLiteral(":provider"), song->provider());
    if (!m_allParents.exec())
        return false;
    while (m_allParents.next())
        out.append(record2Folder(m_allParents.record()));
    m_allParents.finish();
    return true;
}

// Deletions

bool DatabaseEngine::deleteSong(int idFolder, int idSong, const QString& provider)
{
    // Removes the link only. The song's row stays in Songs, where other folders may still use it,
    // until a clean-up finds it unlinked. Removing a link that does not exist also returns true.
    const bool ready = _ready(m_deleteSong, [] {
        return QStringLiteral(
            "delete from Relations where idFolder = :idFolder and idSong = :idSong and provider = :provider");
    });
    if (!ready)
        return false;
    m_deleteSong.bindValue(QStringLiteral(":idFolder"), idFolder);
    m_deleteSong.bindValue(QStringLiteral(":idSong"), idSong);
    m_deleteSong.bindValue(QStringLiteral(":provider"), provider);
    return m_deleteSong.exec();
}

bool DatabaseEngine::deleteSongsByProvider(int idFolder, const QString& provider)
{
    QueryWrapper query;
    if (!query.prepare(m_connection,
                       QStringLiteral("delete from Relations where idFolder = :idFolder and provider = :provider")))
        return false;
    query.bindValue(QStringLiteral(":idFolder"), idFolder);
    query.bindValue(QStringLiteral(":provider"), provider);
    return query.exec();
}

// Empties the folder but keeps it. Links held by its sub-folders are rows with another idFolder
// and stay.
bool DatabaseEngine::deleteSongsFromFolder(int idFolder)
{
    if (!_ready(m_deleteSongsFromFolder,
                [] { return QStringLiteral("delete from Relations where idFolder = :idFolder"); }))
        return false;
    m_deleteSongsFromFolder.bindValue(QStringLiteral(":idFolder"), idFolder);
    return m_deleteSongsFromFolder.exec();
}

// The statement addresses the Folders row alone; the folder's links are the matter of
// deleteSongsFromFolder.
bool DatabaseEngine::deleteFolder(int idFolder)
{
    if (!_ready(m_deleteFolder, [] { return QStringLiteral("delete from Folders where idFolder = :idFolder"); }))
        return false;
    m_deleteFolder.bindValue(QStringLiteral(":idFolder"), idFolder);
    return m_deleteFolder.exec();
}

// Puts the ids into a temporary table, so that one statement can work on a list of any length.
// Returns the table's name, or an empty text on failure, when no table is left to drop. The table
// belongs to the connection, which outlives the engine, so the caller must hand the name to
// dropTempTable.
QString DatabaseEngine::tempTable(const QVector<int>& ids)
{
    const QString name = QStringLiteral("Temp%1_%2")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                             .arg(++databaseEngineTempTableCount);
    {
        QueryWrapper create;
        if (!create.prepare(m_connection, QStringLiteral("create temp table %1(data int)").arg(name)) || !create.exec())
            return QString();
    }
    // The create statement is gone by now, ended with its block, and the insert ends the same way
    // before a failed table is dropped.
    bool filled = true;
    {
        QueryWrapper insert;
        filled = insert.prepare(m_connection, QStringLiteral("insert into %1 values(:item)").arg(name));
        for (int i = 0; filled && i < ids.size(); ++i) {
            insert.bindValue(QStringLiteral(":item"), ids.at(i));
            filled = insert.exec();
        }
    }
    if (filled)
        return name;
    // A half-filled table would only pile up in the connection.
    dropTempTable(name);
    return QString();
}

bool DatabaseEngine::dropTempTable(const QString& name)
{
    // The "temp." prefix limits the drop to temporary tables, so a library table of the same name
    // could not be hit.
    QueryWrapper drop;
    return drop.prepare(m_connection, QStringLiteral("drop table temp.%1").arg(name)) && drop.exec();
}

// Unlinks the songs from the root and its direct children, whatever their provider. With root 1,
// child 5 below it and folder 9 below 5, links in 1 and 5 go and those in 9 stay. The result tells
// whether the delete ran; a failed drop of the table does not change it.
bool DatabaseEngine::deleteSongsFromDBRoot(int idRoot, const SongsVector& songs)
{
    const QString table = tempTable(idsOf(songs));
    if (table.isEmpty())
        return false;
    bool ran = false;
    {
        // The statement ends before its table is dropped: SQLite refuses to drop a table in use.
        // Each song's rows are found through their song (RelationsSong) and kept when their folder is
        // neither the root nor a child of it: asked the other way round, every song is probed in
        // every child of the root, and a root has thousands of folders.
        QueryWrapper query;
        if (query.prepare(m_connection,
                          QStringLiteral("delete from Relations where idSong in (select data from %1) and exists "
                                         "(select 1 from Folders where Folders.idFolder = Relations.idFolder and "
                                         "(Folders.idParent = :idRoot1 or Folders.idFolder = :idRoot2))")
                              .arg(table))) {
            query.bindValue(QStringLiteral(":idRoot1"), idRoot);
            query.bindValue(QStringLiteral(":idRoot2"), idRoot);
            ran = query.exec();
        }
    }
    dropTempTable(table);
    return ran;
}

QString DatabaseEngine::deleteWithCheckCommand(bool all)
{
    // A root row goes with the child's when the child holds its song and no other child of
    // the root does. Each is asked through the song's own rows (indexes on idSong), not by
    // subtracting every other child's songs from the child's, which costs a pass over the
    // whole root for every song removed. For one song the child is probed by that song;
    // for all, the child's songs are listed once. The cross join keeps SQLite from walking
    // every child of the root instead of the few folders that hold the song.
    const QString inChild = all ? QStringLiteral("idSong in (select idSong from Relations where idFolder = :idFolder2)")
                                : QStringLiteral("exists (select 1 from Relations Child where Child.idFolder = "
                                                 ":idFolder2 and Child.idSong = Relations.idSong)");
    // "and" binds tighter than "or": the child's row goes unconditionally, the root's only if both
    // tests hold. Say root 1 has children 5 and 6 and all three hold a song: removal from 5 leaves
    // 1 and 6, and removal from 6 then takes the row in 1 too. Both rows go in one statement
    // because, with the child's links deleted first, the root's test would no longer find the song
    // in the child.
    return QStringLiteral("delete from Relations where %1 ( idFolder = :idFolder1 or idFolder = :idRoot1 and %2 and "
                          "not exists (select 1 from Relations Other cross join Folders where Folders.idFolder = "
                          "Other.idFolder and Other.idSong = Relations.idSong and Folders.idParent = :idRoot2 and "
                          "Other.idFolder <> :idFolder3) )")
        .arg(all ? QString() : QStringLiteral("idSong = :idSong and provider = :provider and "), inChild);
}

// Empties the child and takes out of the root the songs that no other child of it holds, for every
// provider.
bool DatabaseEngine::deleteAllSongsFromDBChild(int idRoot, int idFolder)
{
    if (!_ready(m_deleteAllFromChild, [] { return deleteWithCheckCommand(true); }))
        return false;
    m_deleteAllFromChild.bindValue(QStringLiteral(":idRoot1"), idRoot);
    m_deleteAllFromChild.bindValue(QStringLiteral(":idRoot2"), idRoot);
    m_deleteAllFromChild.bindValue(QStringLiteral(":idFolder1"), idFolder);
    m_deleteAllFromChild.bindValue(QStringLiteral(":idFolder2"), idFolder);
    m_deleteAllFromChild.bindValue(QStringLiteral(":idFolder3"), idFolder);
    return m_deleteAllFromChild.exec();
}

// The same for one song. The provider limits which rows are deleted, but the look into the other
// children ignores it: the song under another provider there still keeps the root's row.
bool DatabaseEngine::deleteSongFromDBChild(int idRoot, int idFolder, int idSong, const QString& provider)
{
    if (!_ready(m_deleteOneFromChild, [] { return deleteWithCheckCommand(false); }))
        return false;
    m_deleteOneFromChild.bindValue(QStringLiteral(":idRoot1"), idRoot);
    m_deleteOneFromChild.bindValue(QStringLiteral(":idRoot2"), idRoot);
    m_deleteOneFromChild.bindValue(QStringLiteral(":idFolder1"), idFolder);
    m_deleteOneFromChild.bindValue(QStringLiteral(":idFolder2"), idFolder);
    m_deleteOneFromChild.bindValue(QStringLiteral(":idFolder3"), idFolder);
    m_deleteOneFromChild.bindValue(QStringLiteral(":idSong"), idSong);
    m_deleteOneFromChild.bindValue(QStringLiteral(":provider"), provider);
    return m_deleteOneFromChild.exec();
}

// Sweeps the whole Songs table for songs older than two days that no folder holds. The delay lets
// a song be inserted first and linked later. A song with a null timestamp is kept, since its age
// is null as well.
bool DatabaseEngine::cleanUpSongs()
{
    const bool ready = _ready(m_cleanUpSongs, [] {
        // The age first: a song dated in the last two days is kept without a look at Relations.
        return QStringLiteral("delete from Songs where julianday('now') - julianday(timestamp) > 2 and not exists "
                              "(select 1 from Relations where Relations.idSong = Songs.idSong)");
    });
    if (!ready || !m_cleanUpSongs.exec())
        return false;
    const int affected = m_cleanUpSongs.numRowsAffected();
    if (affected != 0)
        qCWarning(lcLibrary) << "DatabaseEngine::cleanUpSongs(). Affected" << affected << "songs(s)";
    return true;
}

// The same test for the given songs only, so the cost follows the number of candidates and not the
// size of the library. An id that is still linked, too recent, already gone or listed twice simply
// deletes nothing.
bool DatabaseEngine::cleanUpSongs(const QVector<int>& candidates)
{
    const bool ready = _ready(m_cleanUpSong, [] {
        return QStringLiteral("delete from Songs where idSong = :idSong and julianday('now') - julianday(timestamp) > "
                              "2 and not exists (select 1 from Relations where Relations.idSong = Songs.idSong)");
    });
    if (!ready)
        return false;
    int affected = 0;
    for (const int id : candidates) {
        m_cleanUpSong.bindValue(QStringLiteral(":idSong"), id);
        if (!m_cleanUpSong.exec())
            return false;
        // A driver that cannot tell the number returns -1, which must not lower the sum.
        affected += qMax(0, m_cleanUpSong.numRowsAffected());
    }
    if (affected != 0)
        qCWarning(lcLibrary) << "DatabaseEngine::cleanUpSongs(). Affected" << affected << "songs(s)";
    return true;
}

// Chooses between the full sweep at once and the short one for the songs just removed. The
// candidates must be collected before the links are deleted, for instance with songIdsIn, which
// finds nothing afterwards.
bool DatabaseEngine::cleanUpAfterRemoval(const QVector<int>& candidates)
{
    if (m_cleanUp == nullptr || !m_cleanUp->deferred.load())
        return cleanUpSongs();
    if (!cleanUpSongs(candidates))
        return false;
    // Marked only after the short clean-up succeeded, for DatabaseController::cleanUpDueSongs to
    // act on. The mark is not part of the transaction: if the engine is released uncommitted, it
    // stays set and costs one sweep more.
    m_cleanUp->due.store(true);
    return true;
}

// The songs linked directly to the folder, in no set order. An empty list may also mean that the
// statement failed.
QVector<int> DatabaseEngine::songIdsIn(int idFolder)
{
    QVector<int> ids;
    QueryWrapper query;
    if (!query.prepare(m_connection, QStringLiteral("select idSong from Relations where idFolder = :idFolder")))
        return ids;
    query.bindValue(QStringLiteral(":idFolder"), idFolder);
    if (!query.exec())
        return ids;
    while (query.next())
        ids.append(query.value(0).toInt());
    query.finish();
    return ids;
}

// Skips null songs, so the list can be shorter than songs and its indexes need not match;
// duplicates are kept.
QVector<int> DatabaseEngine::idsOf(const SongsVector& songs)
{
    QVector<int> ids;
    ids.reserve(songs.size());
    for (const SongPtr& song : songs)
        if (song)
            ids.append(int(song->id()));
    return ids;
}
