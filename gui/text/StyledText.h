#pragma once
// The small HTML subset of styled text, laid into a QTextLayout.
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QVector>

namespace Pellor {

/** Styled text read into plain text and the format ranges over it. */
struct StyledTextParse
{
    /** The text without tags; line breaks are U+2028. */
    QString text;
    QVector<QTextLayout::FormatRange> formats;
};

/**
    Reads the styled-text subset a text item accepts: <b>, <strong>, <i>, <u>, <s>, <br>,
    <p>, <font color=".." size="..">, <a href=".."> and <h1> to <h6>; the entities &lt;
    &gt; &amp; &quot; &apos; &nbsp; and numeric ones. Unknown tags are dropped with their
    content kept; a tag left open ends with the text. Sizes scale the base font's size.
*/
StyledTextParse parseStyledText(const QString& styled, const QFont& baseFont);

} // namespace Pellor
