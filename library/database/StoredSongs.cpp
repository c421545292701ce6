// The rows of song statements copied out of SQLite (DatabaseEngine::StoredSongs) and the
// making of songs from them, on whichever thread takes a block.
#include "library/database/StoredSongsMaker.h"

#include <algorithm>
#include <memory>

namespace {

/**
    SQLite keeps the time in UTC; a song shows it in local time. Songs added together share
    their text, and each conversion to local time makes the C library look at the zone file
    again: the last text read on a thread is converted once.
*/
QDateTime localTimestamp(const QVariant& stored)
{
    thread_local QString lastText;
    thread_local QDateTime lastTime;
    const QString text = stored.toString();
    if (text.isEmpty() || text != lastText) {
        QDateTime timestamp = stored.toDateTime();
        if (timestamp.isValid()) {
            timestamp.setTimeSpec(Qt::UTC);
            timestamp = timestamp.toLocalTime();
        }
        lastText = text;
        lastTime = timestamp;
    }
    return lastTime;
}

} // namespace

QVariant DatabaseEngine::StoredSongs::Maker::_value(const StoredSongs& rows, const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Absent: return QVariant();
    case Cell::Null: return QVariant(QVariant::String);
    case Cell::Integer: return cell.value;
    case Cell::Other: return rows.m_others[size_t(cell.value)];
    default: return _text(rows, cell);
    }
}

QString DatabaseEngine::StoredSongs::Maker::_text(const StoredSongs& rows, const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Absent:
    case Cell::Null: return QString();
    case Cell::Ascii: return QString::fromLatin1(rows.m_ascii.data() + cell.value, cell.size);
    case Cell::Utf16: return QString(reinterpret_cast<const QChar*>(rows.m_utf16.data() + cell.value), cell.size);
    default: return _value(rows, cell).toString();
    }
}

QString DatabaseEngine::StoredSongs::Maker::_repeatedText(const StoredSongs& rows, const Cell& cell, int field,
                                                          SharedTexts& texts)
{
    QString shared;
    if (cell.kind == Cell::Ascii && cell.size > 0)
        shared = texts.fromAscii(field, QLatin1String(rows.m_ascii.data() + cell.value, cell.size));
    else if (cell.kind == Cell::Utf16 && cell.size > 0)
        shared = texts.fromUtf16(field, QStringView(rows.m_utf16.data() + cell.value, cell.size));
    // Returned as it is: a copy would count the shared text up and down once more, a locked
    // operation each, for every repeated tag of every song.
    if (shared.isNull())
        return _text(rows, cell);
    return shared;
}

QStringView DatabaseEngine::StoredSongs::Maker::_path(const StoredSongs& rows, const Cell& cell)
{
    if (cell.kind == Cell::Utf16)
        return QStringView(rows.m_utf16.data() + cell.value, cell.size);
    if (cell.kind == Cell::Ascii) {
        // Widened into the text of the song before, which has room for it most of the time.
        m_pathText = QLatin1String(rows.m_ascii.data() + cell.value, cell.size);
        return m_pathText;
    }
    m_pathText = _text(rows, cell);
    return m_pathText;
}

QDateTime DatabaseEngine::StoredSongs::Maker::_timestamp(const StoredSongs& rows, const Cell& cell)
{
    if (cell.kind != Cell::Ascii && cell.kind != Cell::Utf16)
        return localTimestamp(_value(rows, cell));
    // Songs added together share their text: the same text makes the same time.
    const bool same = m_hasLastTimestamp && m_lastTimestampText.size() == size_t(cell.size)
        && (cell.kind == Cell::Ascii
                ? std::equal(m_lastTimestampText.begin(), m_lastTimestampText.end(), rows.m_ascii.begin() + cell.value,
                             [](char16_t unit, char byte) { return unit == char16_t(uchar(byte)); })
                : m_lastTimestampText.compare(0, m_lastTimestampText.size(), rows.m_utf16.data() + cell.value,
                                              size_t(cell.size))
                    == 0);
    if (same)
        return m_lastTimestamp;
    if (cell.kind == Cell::Ascii)
        m_lastTimestampText.assign(rows.m_ascii.begin() + cell.value, rows.m_ascii.begin() + cell.value + cell.size);
    else
        m_lastTimestampText.assign(rows.m_utf16, size_t(cell.value), size_t(cell.size));
    m_lastTimestamp = localTimestamp(_text(rows, cell));
    m_hasLastTimestamp = true;
    return m_lastTimestamp;
}

SongPtr DatabaseEngine::StoredSongs::Maker::song(const StoredSongs& rows, int row, SharedTexts& texts)
{
    SongPtr song =
        SongPtr::create(_repeatedText(rows, _cell(rows, row, ProviderSlot), SharedTexts::kProviderField, texts),
                        _path(rows, _cell(rows, row, PathSlot)));
    const Cell& id = _cell(rows, row, IdSlot);
    song->setId(id.kind == Cell::Integer ? id.value : _value(rows, id).toLongLong());
    song->setTimestamp(_timestamp(rows, _cell(rows, row, TimestampSlot)));
    for (int type = 0; type < Song::MetainfoCount; ++type)
        song->set(type, _repeatedText(rows, _cell(rows, row, MetadataSlot + type), type, texts));
    return song;
}

void DatabaseEngine::StoredSongs::reserve(int rows)
{
    // About what a library's song holds; more makes the texts grow once or twice.
    constexpr size_t kTextBytesPerRow = 160;
    m_cells.reserve(size_t(rows) * SlotCount);
    m_ascii.reserve(size_t(rows) * kTextBytesPerRow);
}

void DatabaseEngine::StoredSongs::clear()
{
    m_rows = 0;
    m_cells.clear();
    m_ascii.clear();
    m_utf16.clear();
    m_others.clear();
}

void DatabaseEngine::StoredSongs::songs(SharedTexts* texts, SongsVector& out) const
{
    std::unique_ptr<SharedTexts> own;
    if (!texts) {
        own = std::make_unique<SharedTexts>();
        texts = own.get();
    }
    Maker maker;
    out.reserve(out.size() + m_rows);
    for (int row = 0; row < m_rows; ++row)
        out.append(maker.song(*this, row, *texts));
}
