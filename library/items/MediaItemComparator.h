#pragma once
#include <QSharedPointer>
#include <QString>
#include <Qt>

class MediaItem;

/**
    Natural order of two texts: negative, zero or positive as a sorts before,
    with or after b. Runs of digits compare as numbers (Track 9 before
    Track 10, x01y equal to x1y); everything else by UTF-16 code unit, case
    mattering.
*/
int smartCompare(const QString& a, const QString& b);

/**
    Reads "mm:ss" or "hh:mm:ss" (empty parts dropped; no part at all is 0:0:0).
    True when every part read as a number; one part or more than three leave the
    outputs alone and give false.
*/
bool parseTime(const QString& text, int& hours, int& minutes, int& seconds);

/** Compares two lengths as times when both read as times, otherwise as texts. */
int timeCompare(const QString& a, const QString& b);

/**
    Orders file-list rows by the display text of one column: lengths as times,
    everything else in natural order; rows of equal text by identity, so no two
    rows compare equal. The descending order puts the least first and the
    ascending the greatest, as the browser's header asks.
*/
class MediaItemComparator
{
public:
    MediaItemComparator(int column, Qt::SortOrder order);

    /** True when first goes before second. */
    bool operator()(const QSharedPointer<MediaItem>& first, const QSharedPointer<MediaItem>& second) const;
    /**
        The same order over texts taken from the rows beforehand: true when the
        row first showing firstText goes before the row second showing
        secondText. The rows only break ties by identity; they are not read.
    */
    bool operator()(const QString& firstText, const MediaItem* first, const QString& secondText,
                    const MediaItem* second) const;

private:
    bool less(const MediaItem* first, const MediaItem* second) const;
    bool less(const QString& a, const MediaItem* first, const QString& b, const MediaItem* second) const;

    int m_column;
    Qt::SortOrder m_order;
};
