/*
 * Turns a small subset of HTML into plain text and a list of character formats, each with a start
 * and a length in that text. One pass reads the markup from left to right, and a stack of open
 * tags supplies the format for the next piece of text. Ranges therefore come out in text order
 * without overlapping, and unformatted text gets no range. Malformed input is never rejected: what
 * can't be read as an entity or tag is kept as text, and unknown tags are dropped while their
 * content stays.
 */
#include "gui/text/StyledText.h"

#include <QColor>
#include <QTextCharFormat>

#include <array>
#include <vector>

namespace {

// An open tag with the complete format inside it, including what it inherits from the tags around
// it, so closing a tag only means dropping entries.
struct Open
{
    QString tag;
    QTextCharFormat format;
};

// Keeps the base font's own unit, points or pixels. Pixel sizes are cut to whole numbers: 15 px at
// 1.17 gives 17.
void setScaledSize(QTextCharFormat& format, const QFont& base, qreal scale)
{
    if (base.pointSizeF() > 0)
        format.setFontPointSize(base.pointSizeF() * scale);
    else if (base.pixelSize() > 0)
        format.setProperty(QTextFormat::FontPixelSize, int(base.pixelSize() * scale));
}

/** The value of attribute name in the inside of a tag ("font color='red' size=4"). */
QString attribute(const QString& inside, const QString& name)
{
    int at = 0;
    while ((at = inside.indexOf(name, at, Qt::CaseInsensitive)) >= 0) {
        // The name must follow white space, so "color" is not found inside "bgcolor", nor at the
        // very start, where the tag name stands.
        const bool startsWord = at > 0 && inside.at(at - 1).isSpace();
        int i = at + name.size();
        // Moves past this match first, so that each "continue" below resumes the search further on
        // instead of finding the same place again.
        at = i;
        if (!startsWord)
            continue;
        while (i < inside.size() && inside.at(i).isSpace())
            ++i;
        if (i >= inside.size() || inside.at(i) != QLatin1Char('='))
            continue;
        ++i;
        while (i < inside.size() && inside.at(i).isSpace())
            ++i;
        if (i >= inside.size())
            return QString();
        const QChar quote = inside.at(i);
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            const int end = inside.indexOf(quote, i + 1);
            // Without a closing quote the value runs to the end of the tag.
            return inside.mid(i + 1, end < 0 ? -1 : end - i - 1);
        }
        int end = i;
        while (end < inside.size() && !inside.at(end).isSpace())
            ++end;
        return inside.mid(i, end - i);
    }
    return QString();
}

QString entity(const QString& name)
{
    static const std::array<std::pair<const char*, ushort>, 6> named {
        {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}}};
    for (const auto& e : named)
        if (name == QLatin1String(e.first))
            return QString(QChar(e.second));
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                                    : name.mid(1).toUInt(&ok, 10);
        // Code points above 0xFFFF become two QChars, so a single entity can lengthen the text by
        // two.
        if (ok && code > 0 && code <= 0x10FFFF)
            return QString::fromUcs4(&code, 1);
    }
    return QString();
}

} // namespace

Pellor::StyledTextParse Pellor::parseStyledText(const QString& styled, const QFont& baseFont)
{
    StyledTextParse result;
    std::vector<Open> open;
    const auto current = [&open] { return open.empty() ? QTextCharFormat() : open.back().format; };
    const auto append = [&](const QString& piece) {
        if (piece.isEmpty())
            return;
        const QTextCharFormat format = current();
        // The range must be recorded before the piece is added, while the text's size is still the
        // piece's start.
        if (!format.properties().isEmpty())
            result.formats.append({result.text.size(), piece.size(), format});
        result.text += piece;
    };
    // Separates blocks without blank lines: nothing is added at the start of the text or after
    // another break. "<p>a</p><p>b</p>" gives a, break, b, break.
    const auto breakLine = [&result] {
        if (!result.text.isEmpty() && !result.text.endsWith(QChar::LineSeparator))
            result.text += QChar::LineSeparator;
    };

    int i = 0;
    while (i < styled.size()) {
        const QChar c = styled.at(i);
        if (c == QLatin1Char('&')) {
            const int end = styled.indexOf(QLatin1Char(';'), i);
            // At most nine characters may stand between "&" and ";", so a lone "&" doesn't pair
            // with a distant semicolon. If nothing matches, only the "&" is output and the
            // characters after it are read normally.
            const QString replaced = end > i && end - i <= 10 ? entity(styled.mid(i + 1, end - i - 1)) : QString();
            if (replaced.isEmpty()) {
                append(QString(c));
                ++i;
            } else {
                append(replaced);
                i = end + 1;
            }
            continue;
        }
        if (c == QLatin1Char('\n')) {
            // A line break in the source is a space, as in HTML.
            append(QStringLiteral(" "));
            ++i;
            continue;
        }
        if (c != QLatin1Char('<')) {
            int end = i;
            while (end < styled.size() && styled.at(end) != QLatin1Char('<') && styled.at(end) != QLatin1Char('&')
                   && styled.at(end) != QLatin1Char('\n'))
                ++end;
            append(styled.mid(i, end - i));
            i = end;
            continue;
        }
        const int close = styled.indexOf(QLatin1Char('>'), i);
        if (close < 0) {
            append(styled.mid(i));
            break;
        }
        QString inside = styled.mid(i + 1, close - i - 1).trimmed();
        i = close + 1;
        const bool closing = inside.startsWith(QLatin1Char('/'));
        if (closing)
            inside = inside.mid(1).trimmed();
        if (inside.endsWith(QLatin1Char('/')))
            inside.chop(1);
        const QString tag = inside.section(QLatin1Char(' '), 0, 0).toLower();

        if (closing) {
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (it->tag == tag) {
                    // Also drops the tags opened inside this one: in "<b><i>x</b>y" the y is
                    // plain. A closing tag without a partner leaves the stack alone.
                    open.erase(std::next(it).base(), open.end());
                    break;
                }
            }
            if (tag == QLatin1String("p") || (tag.size() == 2 && tag.at(0) == QLatin1Char('h')))
                breakLine();
            continue;
        }
        if (tag == QLatin1String("br")) {
            // Added unconditionally, unlike a block's break, so two in a row leave an empty line.
            result.text += QChar::LineSeparator;
            continue;
        }
        // Starts from a copy of the enclosing format, so nested tags add up.
        QTextCharFormat format = current();
        if (tag == QLatin1String("b") || tag == QLatin1String("strong")) {
            format.setFontWeight(QFont::Bold);
        } else if (tag == QLatin1String("i")) {
            format.setFontItalic(true);
        } else if (tag == QLatin1String("u")) {
            format.setFontUnderline(true);
        } else if (tag == QLatin1String("s")) {
            format.setFontStrikeOut(true);
        } else if (tag == QLatin1String("p")) {
            breakLine();
        } else if (tag == QLatin1String("a")) {
            format.setAnchor(true);
            format.setAnchorHref(attribute(inside, QStringLiteral("href")));
            format.setFontUnderline(true);
            format.setForeground(QColor(Qt::blue));
        } else if (tag == QLatin1String("font")) {
            const QColor color(attribute(inside, QStringLiteral("color")));
            if (color.isValid())
                format.setForeground(color);
            const QString sizeText = attribute(inside, QStringLiteral("size"));
            bool ok = false;
            int size = sizeText.toInt(&ok);
            // A signed size counts from 3, the unscaled size: "+1" becomes 4, a scale of 1.2.
            // Results outside 1 to 7 leave the size as inherited.
            if (ok && (sizeText.startsWith(QLatin1Char('+')) || sizeText.startsWith(QLatin1Char('-'))))
                size += 3;
            static const std::array<qreal, 7> scales {{0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4}};
            if (ok && size >= 1 && size <= 7)
                setScaledSize(format, baseFont, scales[size_t(size - 1)]);
        } else if (tag.size() == 2 && tag.at(0) == QLatin1Char('h') && tag.at(1) >= QLatin1Char('1')
                   && tag.at(1) <= QLatin1Char('6')) {
            static const std::array<qreal, 6> scales {{2.0, 1.5, 1.17, 1.0, 0.83, 0.67}};
            breakLine();
            format.setFontWeight(QFont::Bold);
            // Scales the base font, not the enclosing tag's size, so nested sizes replace each
            // other instead of multiplying.
            setScaledSize(format, baseFont, scales[size_t(tag.at(1).unicode() - '1')]);
        } else {
            // An unknown tag: its content shows unstyled by it.
            continue;
        }
        open.push_back({tag, format});
    }
    return result;
}
