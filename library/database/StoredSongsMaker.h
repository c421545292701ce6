#pragma once
// What the song statements' rows and the blocks copied out of them share: making a song of a
// stored row. Private to the library's database code.
#include "library/database/DatabaseEngine.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <string>

/** Makes songs of stored rows, carrying the last time read from one song to the next. */
class DatabaseEngine::StoredSongs::Maker
{
public:
    SongPtr song(const StoredSongs& rows, int row, SharedTexts& texts);

private:
    const Cell& _cell(const StoredSongs& rows, int row, int slot) const
    {
        return rows.m_cells[size_t(row) * SlotCount + size_t(slot)];
    }
    /** The cell as Qt's SQLite driver gives it. */
    static QVariant _value(const StoredSongs& rows, const Cell& cell);
    /** The cell as QVariant::toString gives it. */
    static QString _text(const StoredSongs& rows, const Cell& cell);
    /** _text, one copy of a repeated text shared through texts. */
    static QString _repeatedText(const StoredSongs& rows, const Cell& cell, int field, SharedTexts& texts);
    /** The path cell as _text gives it, read in place until the next song. */
    QStringView _path(const StoredSongs& rows, const Cell& cell);
    /** The timestamp cell as the song shows it. */
    QDateTime _timestamp(const StoredSongs& rows, const Cell& cell);

    // Holds the path of the current song when it is not read in place.
    QString m_pathText;
    bool m_hasLastTimestamp = false;
    std::u16string m_lastTimestampText;
    QDateTime m_lastTimestamp;
};
