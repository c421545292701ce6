/*
 * Lays out and draws a text node made of styled chunks, either from an anchor point or inside a
 * text area. draw() first merges the chunks into paragraphs, collapsing white space and recording
 * a format range for each chunk. It then either hands the joined text to an SVG font or lays out
 * each paragraph with QTextLayout. All of this happens in enlarged coordinates that the painter
 * scales back down, so positions and sizes must be multiplied by the same scale.
 */
#include "svg/tiny/nodes/QSvgText.h"

#include "svg/tiny/nodes/QSvgFont.h"
#include "svg/tiny/nodes/QSvgTspan.h"
#include "svg/tiny/style/QSvgExtraStates.h"

#include <QPainter>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>

#include <limits>

namespace Pellor {

// A null entry in m_tspans stands for a line break, so loops over the list must test for it before
// using the pointer.
QSvgTspan* const QSvgText::LINEBREAK = nullptr;

namespace {

// The painter's font at the pixel size of its point size times scale, truncated.
QFont scaledFont(QPainter* painter, double scale)
{
    QFont font = painter->font();
    // A font sized in pixels reports a point size of -1, which gives a negative result here and
    // leaves the font unchanged.
    const int pixelSize = static_cast<int>(font.pointSizeF() * scale);
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QSvgText::QSvgText(QSvgNode* parent, const QPointF& coord)
    : QSvgNode(parent)
    , m_coord(coord)
{
}

QSvgText::~QSvgText()
{
    // The node owns its chunks.
    for (QSvgTspan* tspan : m_tspans) {
        if (tspan != LINEBREAK)
            delete tspan;
    }
}

QSvgNode::Type QSvgText::type() const
{
    return m_type;
}

void QSvgText::setTextArea(const QSizeF& size)
{
    m_size = size;
    m_type = TextAreaType;
}

void QSvgText::addText(const QString& text)
{
    auto* chunk = new QSvgTspan(this, false);
    // The chunk gets the mode in force at this call, so text added under different modes keeps its
    // own handling.
    chunk->setWhitespaceMode(m_mode);
    chunk->addText(text);
    m_tspans.append(chunk);
}

void QSvgText::draw(QPainter* painter, QSvgExtraStates& states)
{
    applyStyle(painter, states);
    const double oldOpacity = painter->opacity();
    painter->setOpacity(oldOpacity * states.fillOpacity);

    // Read after applyStyle, so it is the node's own size. The check below also keeps the division
    // that follows away from zero.
    const double pointSize = painter->font().pointSizeF();
    if (!(pointSize > 0)) {
        // A font given in pixels (or of no size) has no point size to scale from.
        painter->setOpacity(oldOpacity);
        revertStyle(painter, states);
        return;
    }

    // Lay out with fonts of about 100 pixels and scale the painter back: small
    // point sizes would otherwise be hinted to whole pixels.
    const double scale = 100.0 / pointSize;
    // With 10 points, scale is 10: the font becomes 100 pixels, an x of 20 becomes 200, and the
    // painter's factor of 0.1 brings it back to 20.
    const QTransform oldTransform = painter->worldTransform();
    painter->scale(1 / scale, 1 / scale);

    double px = m_coord.x() * scale;
    const double py = m_coord.y() * scale;
    const QSizeF scaledSize = m_size * scale;
    const Qt::Alignment alignment = states.textAnchor;

    // In a text area the anchor moves to the middle or right edge of the box; each line is later
    // shifted left by half or all of its width. Plain text uses its x as the anchor directly.
    if (m_type == TextAreaType) {
        if (alignment == Qt::AlignHCenter)
            px += scaledSize.width() / 2;
        else if (alignment == Qt::AlignRight)
            px += scaledSize.width();
    }

    // Stays null, meaning no clipping, unless the area has a height or a line fails to fit below.
    QRectF clip;
    if (m_size.height() != 0)
        clip = QRectF(0, py, 1, scaledSize.height());

    // The two lists are read with the same index during layout, so they must grow together.
    QVector<QString> paragraphs(1);
    QVector<QVector<QTextLayout::FormatRange>> formatRanges(1);
    bool appendSpace = false;

    for (QSvgTspan* tspan : m_tspans) {
        if (tspan == LINEBREAK) {
            if (m_type != TextAreaType)
                continue;
            // An empty paragraph gets one space in the node's font, so that the blank line still
            // has a height.
            if (paragraphs.last().isEmpty()) {
                QTextLayout::FormatRange range;
                range.start = 0;
                range.length = 1;
                range.format.setFont(scaledFont(painter, scale));
                formatRanges.last().append(range);
                paragraphs.last().append(QLatin1Char(' '));
            }
            // A space pending from before the break is dropped.
            appendSpace = false;
            paragraphs.append(QString());
            formatRanges.append(QVector<QTextLayout::FormatRange>());
            continue;
        }

        const WhitespaceMode mode = tspan->whitespaceMode();
        tspan->applyStyle(painter, states);
        const QFont font = scaledFont(painter, scale);
        QString newText = tspan->text();
        newText.replace(QLatin1Char('\t'), QLatin1Char(' '));
        newText.replace(QLatin1Char('\n'), QLatin1Char(' '));

        // A raw chunk's leading space counts only after existing text and when no space is already
        // pending, so two chunks are never parted by two spaces.
        const bool prependSpace = !appendSpace && !tspan->isTspan() && mode == Default && !paragraphs.last().isEmpty()
            && newText.startsWith(QLatin1Char(' '));
        if (appendSpace || prependSpace)
            paragraphs.last().append(QLatin1Char(' '));

        // Must be read before simplified() strips the trailing space. "Hello " followed by a tspan
        // "big" leaves a space pending and gives "Hello big".
        bool appendSpaceNext = !tspan->isTspan() && mode == Default && newText.endsWith(QLatin1Char(' '));
        if (mode == Default) {
            newText = newText.simplified();
            // A chunk of only white space has already added its one space above, so it must not
            // leave another pending.
            if (newText.isEmpty())
                appendSpaceNext = false;
        }

        QTextLayout::FormatRange range;
        range.start = paragraphs.last().length();
        range.length = newText.length();
        range.format.setFont(font);
        // Pen, brush and font are copied into the range while the chunk's style is applied,
        // because layout runs after it is reverted.
        range.format.setTextOutline(painter->pen());
        range.format.setForeground(painter->brush());

        // The joining space needs a format too. A pending one extends the previous range: "Hello"
        // grows from 5 to 6 characters. A leading one joins the new range: " world" after "Hello
        // big" starts at 9 instead of 10, with length 6.
        if (appendSpace) {
            if (!formatRanges.last().isEmpty())
                ++formatRanges.last().last().length;
        } else if (prependSpace) {
            --range.start;
            ++range.length;
        }

        formatRanges.last().append(range);
        paragraphs.last().append(newText);
        tspan->revertStyle(painter, states);
        appendSpace = appendSpaceNext;
    }

    // This branch passes the unshifted position and the anchor to the font, and uses neither the
    // format ranges nor the area's size.
    if (states.svgFont != nullptr) {
        const QString text = QStringList(paragraphs.toList()).join(QLatin1Char('\n'));
        states.svgFont->draw(painter, QPointF(m_coord.x() * scale, m_coord.y() * scale), text,
                             painter->font().pointSizeF() * scale, states.textAnchor);
    } else {
        double y = 0;
        double top = 0;
        bool first = true;
        bool endOfBoundsReached = false;
        for (int i = 0; i < paragraphs.size() && !endOfBoundsReached; ++i) {
            QTextLayout layout(paragraphs.at(i));
            QTextOption option = layout.textOption();
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.setFormats(formatRanges.at(i));
            layout.beginLayout();
            for (;;) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                // A set width wraps the text; otherwise the column limit is so large that the
                // paragraph stays on one line.
                if (m_size.width() != 0)
                    line.setLineWidth(scaledSize.width());
                else
                    line.setNumColumns(std::numeric_limits<int>::max());
            }
            layout.endLayout();

            for (int j = 0; j < layout.lineCount(); ++j) {
                QTextLine line = layout.lineAt(j);
                double x = 0;
                if (alignment == Qt::AlignHCenter)
                    x -= 0.5 * line.naturalTextWidth();
                else if (alignment == Qt::AlignRight)
                    x -= line.naturalTextWidth();

                // A line is positioned by its top, so the first line of plain text moves up by its
                // ascent to put its baseline on the y coordinate. In a text area the first line's
                // top sits there instead.
                if (first && m_type == TextType) {
                    y -= line.ascent();
                    top = y;
                }
                first = false;

                line.setPosition(QPointF(x, y));
                if ((m_size.width() != 0 && line.naturalTextWidth() > scaledSize.width())
                    || (m_size.height() != 0 && y + line.height() > scaledSize.height())) {
                    // The clip ends above this line: it and everything after it stay undrawn.
                    if (clip.isNull())
                        clip = QRectF(0, py + top, 1, 0);
                    clip.setBottom(py + y - 1);
                    // Stops later paragraphs too; the current layout is still drawn below, for the
                    // lines above the clip's end.
                    endOfBoundsReached = true;
                    break;
                }
                y += 1.1 * line.height();
            }
            layout.draw(painter, QPointF(px, py), QVector<QTextLayout::FormatRange>(), clip);
        }
    }

    // oldTransform was taken after the style was applied, so it is put back before the style is
    // reverted; false replaces the matrix instead of combining with it.
    painter->setWorldTransform(oldTransform, false);
    painter->setOpacity(oldOpacity);
    revertStyle(painter, states);
}

} // namespace Pellor
