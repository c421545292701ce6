#pragma once
#include "library/items/Song.h"

#include <QList>
#include <QRegExp>
#include <QString>
#include <QStringView>
#include <QVector>

/**
    The file list's search, made once per filtering pass: every search word
    must occur in some searched field of a song, and no ignore word may occur
    in any. A word is the wildcard pattern "*word*" (case-insensitive); a word
    of ASCII characters without wildcards is looked for as a substring in
    texts of ASCII characters, which gives the pattern's answer without
    running it; every other text takes the pattern.

    A matcher keeps its own pattern copies: one thread uses it at a time.
*/
class SongSearchMatcher
{
public:
    /** The patterns of a term: one "*part*" wildcard pattern per space-separated part, empty parts skipped. */
    static QList<QRegExp> patternsOf(const QString& term);

    /** A matcher without patterns: every song passes. */
    SongSearchMatcher() = default;
    /** A matcher of search and ignore patterns over the song fields given (Song::MetainfoType, 16 the file name). */
    SongSearchMatcher(const QList<QRegExp>& search, const QList<QRegExp>& ignore, QVector<int> fields);

    /** True when the song passes the search. */
    bool matches(const Song& song) const;

private:
    struct Word
    {
        // The word itself when it holds no wildcard characters; else empty. The pattern is always set.
        QString plain;
        // The plain word in lower case when it is all ASCII, for the fast comparison; else empty.
        QString lowerAscii;
        QRegExp pattern;
    };
    static QVector<Word> wordsOf(const QList<QRegExp>& patterns);
    bool occursIn(const Word& word, const Song& song) const;
    /** Whether text contains the plain word, as the word's pattern says. */
    static bool contains(QStringView text, const Word& word);

    QVector<Word> m_search;
    QVector<Word> m_ignore;
    QVector<int> m_fields;
};
