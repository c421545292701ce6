// Song statements read straight from SQLite: each cell converted as Qt's driver and QVariant
// would convert it, and the cell-by-cell copy of a row into DatabaseEngine::StoredSongs.
#include "library/database/DatabaseEngine.h"
#include "library/LibraryLog.h"
#include "library/database/StoredSongsMaker.h"

#include <QSqlResult>

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {

/** Whether the bytes are all ASCII, read eight at a time. */
bool isAscii(const char* bytes, int size)
{
    quint64 seen = 0;
    int at = 0;
    for (; at + 8 <= size; at += 8) {
        quint64 word;
        std::memcpy(&word, bytes + at, sizeof(word));
        seen |= word;
    }
    for (; at < size; ++at)
        seen |= quint8(bytes[at]);
    return (seen & Q_UINT64_C(0x8080808080808080)) == 0;
}

/** A TEXT cell as Qt's driver reads it: SQLite's own UTF-16 of the stored bytes, whatever they are. */
QString storedText(sqlite3_stmt* statement, int column)
{
    // ASCII reads the same either way, without SQLite converting the cell in its own memory first.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    if (bytes && isAscii(bytes, size))
        return QString::fromLatin1(bytes, size);
    return QString(static_cast<const QChar*>(sqlite3_column_text16(statement, column)),
                   sqlite3_column_bytes16(statement, column) / int(sizeof(QChar)));
}

} // namespace

DatabaseEngine::SongsQueryWrapper::SongsQueryWrapper()
    : m_maker(std::make_unique<StoredSongs::Maker>())
{
}

DatabaseEngine::SongsQueryWrapper::~SongsQueryWrapper() = default;

SongPtr DatabaseEngine::SongsQueryWrapper::record2Song() const
{
    SharedTexts* texts = m_texts;
    if (!texts) {
        if (!m_ownTexts)
            m_ownTexts = std::make_unique<SharedTexts>();
        texts = m_ownTexts.get();
    }
    m_row.clear();
    storeRow(m_row);
    return m_maker->song(m_row, 0, *texts);
}

bool DatabaseEngine::SongsQueryWrapper::exec()
{
    m_statement = nullptr;
    if (!QueryWrapper::exec())
        return false;
    if (m_firstExecution) {
        m_firstExecution = false;
        const QSqlRecord layout = record();
        m_columns[StoredSongs::IdSlot] = layout.indexOf(QStringLiteral("idSong"));
        m_columns[StoredSongs::TimestampSlot] = layout.indexOf(QStringLiteral("timestamp"));
        m_columns[StoredSongs::PathSlot] = layout.indexOf(QStringLiteral("path"));
        m_columns[StoredSongs::ProviderSlot] = layout.indexOf(QStringLiteral("provider"));
        for (int type = 0; type < Song::MetainfoCount; ++type)
            m_columns[size_t(StoredSongs::MetadataSlot + type)] = layout.indexOf(Song::stringNameOf(type));
    }
    const QVariant handle = query()->result()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0)
        m_statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    m_firstRowTaken = false;
    m_atEnd = false;
    m_failed = false;
    return true;
}

bool DatabaseEngine::SongsQueryWrapper::next()
{
    // Qt's driver steps to the first row when it runs the statement and keeps that row;
    // the rows after it are stepped here, so the driver converts none of them.
    if (!m_statement || !m_firstRowTaken) {
        m_firstRowTaken = true;
        m_atEnd = !QueryWrapper::next();
        return !m_atEnd;
    }
    // Stepping a finished statement would run it again.
    if (m_atEnd)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    m_atEnd = true;
    if (result != SQLITE_DONE) {
        m_failed = true;
        qCCritical(lcLibrary).nospace() << "Browser database. Can't read songs: "
                                        << sqlite3_errmsg(sqlite3_db_handle(m_statement));
    }
    return false;
}

QVariant DatabaseEngine::SongsQueryWrapper::_cell(int column) const
{
    if (column < 0)
        return QVariant();
    if (!m_statement)
        return value(column);
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        switch (query()->numericalPrecisionPolicy()) {
        case QSql::LowPrecisionInt32: return sqlite3_column_int(m_statement, column);
        case QSql::LowPrecisionInt64: return qint64(sqlite3_column_int64(m_statement, column));
        default: return sqlite3_column_double(m_statement, column);
        }
    case SQLITE_NULL: return QVariant(QVariant::String);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    default: return storedText(m_statement, column);
    }
}

qint64 DatabaseEngine::SongsQueryWrapper::number(int column) const
{
    if (column >= 0 && m_statement && sqlite3_column_type(m_statement, column) == SQLITE_INTEGER)
        return sqlite3_column_int64(m_statement, column);
    return _cell(column).toLongLong();
}

void DatabaseEngine::SongsQueryWrapper::_storeCell(StoredSongs& rows, int column) const
{
    StoredSongs::Cell cell;
    if (column < 0) {
        rows.m_cells.push_back(cell);
        return;
    }
    const int type = m_statement ? sqlite3_column_type(m_statement, column) : -1;
    if (type == SQLITE_NULL) {
        cell.kind = StoredSongs::Cell::Null;
    } else if (type == SQLITE_INTEGER) {
        cell.kind = StoredSongs::Cell::Integer;
        cell.value = sqlite3_column_int64(m_statement, column);
    } else if (type == SQLITE_TEXT) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        const int size = sqlite3_column_bytes(m_statement, column);
        if (bytes && isAscii(bytes, size)) {
            cell.kind = StoredSongs::Cell::Ascii;
            cell.value = qint64(rows.m_ascii.size());
            cell.size = size;
            rows.m_ascii.append(bytes, size_t(size));
        } else {
            // SQLite's own UTF-16 of the bytes, whatever they are, as the driver reads them.
            cell.kind = StoredSongs::Cell::Utf16;
            const auto* units = static_cast<const char16_t*>(sqlite3_column_text16(m_statement, column));
            cell.size = sqlite3_column_bytes16(m_statement, column) / int(sizeof(char16_t));
            cell.value = qint64(rows.m_utf16.size());
            if (units)
                rows.m_utf16.append(units, size_t(cell.size));
            else
                cell.size = 0;
        }
    } else {
        cell.kind = StoredSongs::Cell::Other;
        cell.value = qint64(rows.m_others.size());
        rows.m_others.push_back(m_statement ? _cell(column) : value(column));
    }
    rows.m_cells.push_back(cell);
}

void DatabaseEngine::SongsQueryWrapper::storeRow(StoredSongs& rows) const
{
    // Every call for a cell takes the connection's mutex; held once for the row, they only
    // take it again on this thread.
    sqlite3_mutex* const mutex = m_statement ? sqlite3_db_mutex(sqlite3_db_handle(m_statement)) : nullptr;
    sqlite3_mutex_enter(mutex);
    for (const int column : m_columns)
        _storeCell(rows, column);
    sqlite3_mutex_leave(mutex);
    ++rows.m_rows;
}
