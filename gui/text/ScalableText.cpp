/*
 * Lays out and paints text, using a QTextDocument for rich text and a QTextLayout for plain and
 * styled text. Setters store a value and call updateLayout(), which prepares the layout's text and
 * goes on to updateSize(); that measures the text, sets the implicit size and baseline, and has
 * the canvas repainted. Until the component is complete, layout is only marked as pending, and
 * componentComplete() catches up. The drawing appears on a child canvas that may reach beyond the
 * item, while the item itself handles clicks on links.
 */
#include "gui/text/ScalableText.h"

#include "gui/text/ScalableTextDocumentWithImageResources.h"
#include "gui/text/ScalableText_p.h"
#include "gui/text/StyledText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextLine>

#include <algorithm>
#include <cmath>

ScalableTextCanvas::ScalableTextCanvas(ScalableText* text)
    : DevicePixelPaintedItem(text)
    , m_text(text)
{
}

void ScalableTextCanvas::paint(QPainter* painter)
{
    // The canvas may start left of or above the text item, so its offset is undone to let
    // ScalableText::paint() work in the item's own coordinates. At position (-2, -2) the text's
    // origin lands 2 to the right and 2 down.
    painter->translate(-position());
    m_text->paint(painter);
}

ScalableTextPrivate::ScalableTextPrivate(ScalableText* item)
    : q(item)
{
}

bool ScalableTextPrivate::decideRichText() const
{
    // Guesses from the content only for AutoText. StyledText doesn't count as rich: it goes
    // through the text layout, not the document.
    return format == ScalableText::RichText || (format == ScalableText::AutoText && Qt::mightBeRichText(text));
}

void ScalableTextPrivate::ensureDocument()
{
    if (document == nullptr)
        document = new ScalableTextDocumentWithImageResources(q);
}

// updateLayout() doesn't hand rich text to the document, so this has to be called before it
// whenever the text changes or becomes rich.
void ScalableTextPrivate::setDocumentText()
{
    ensureDocument();
    document->setText(text);
}

void ScalableTextPrivate::repaint()
{
    // Setters may call this at any time; before completion there is no finished layout to fit the
    // canvas to.
    if (q->isComponentComplete())
        updateCanvas();
}

void ScalableTextPrivate::updateCanvas()
{
    // Covers the item and the text, whichever reaches further. Text 120 wide, aligned right in an
    // item 100 wide, starts at -20, so the canvas spans -22 to 102 with the margin below.
    QRectF area = QRectF(0, 0, q->width(), q->height()) | q->boundingRect();
    // Layout lines are placed from y = 0, so they are shifted by the vertical alignment that
    // paint() applies as well.
    if (!richText && layout.lineCount() > 0)
        area |= layout.boundingRect().translated(0, q->boundingRect().y());
    // Glyphs may reach a little past their advance (italics, antialiased edges).
    area = area.adjusted(-2, -2, 2, 2).toAlignedRect();
    canvas->setPosition(area.topLeft());
    canvas->setSize(area.size());
    canvas->update();
}

void ScalableTextPrivate::updateLayout()
{
    if (!q->isComponentComplete()) {
        // Bindings set many properties during creation; the flag turns their requests into a
        // single layout in componentComplete().
        layoutPending = true;
        return;
    }
    if (!richText) {
        layout.clearLayout();
        layout.setFont(font);
        if (format == ScalableText::StyledText) {
            singleLine = false;
            const Pellor::StyledTextParse parsed = Pellor::parseStyledText(text, font);
            layout.setText(parsed.text);
            layout.setFormats(parsed.formats);
        } else {
            QString shown = text;
            // QTextLayout breaks lines at the line separator character, not at '\n'.
            shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
            singleLine = !shown.contains(QChar::LineSeparator);
            // Only a single line under an explicit width is shortened. The layout gets the
            // shortened string while the text property keeps the full one. The cast relies on the
            // elide values matching Qt's.
            if (singleLine && elideMode != ScalableText::ElideNone && q->widthValid())
                shown = QFontMetrics(font).elidedText(shown, Qt::TextElideMode(elideMode), int(q->width()));
            layout.setText(shown);
            // Formats left from styled text would otherwise still apply to ranges of the plain
            // text.
            layout.clearFormats();
        }
    }
    updateSize();
}

QSize ScalableTextPrivate::setupTextLayout()
{
    // Without a line width each line grows as long as its text needs, so only forced breaks end
    // it.
    const bool hasLineWidth =
        q->widthValid() && (wrapMode != ScalableText::NoWrap || elideMode != ScalableText::ElideNone);
    const qreal lineWidth = q->width();
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapMode(wrapMode));
    layout.setTextOption(option);

    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (hasLineWidth)
            line.setLineWidth(lineWidth);
    }
    layout.endLayout();

    qreal usedWidth = 0;
    int height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        usedWidth = std::max(usedWidth, line.naturalTextWidth());
        line.setPosition(QPointF(0, height));
        // Heights are cut to whole pixels before they are added up, which keeps each line's top on
        // a whole pixel.
        height += int(line.height());
        // In an item 100 wide, a line of 60.4 counts as 60 and starts at 40 when aligned right, or
        // at 20 when centred. The size returned rounds the widest line up instead, to 61.
        const qreal natural = int(line.naturalTextWidth());
        qreal x = 0;
        if (hAlign == ScalableText::AlignRight)
            x = q->width() - natural;
        else if (hAlign == ScalableText::AlignHCenter)
            x = (q->width() - natural) / 2;
        line.setPosition(QPointF(int(x), int(line.y())));
    }
    return QSize(int(std::ceil(usedWidth)), height);
}

void ScalableTextPrivate::updateSize()
{
    if (!q->isComponentComplete()) {
        layoutPending = true;
        return;
    }
    // An empty text still gets the height of one line, so the item doesn't collapse while it has
    // nothing to show.
    const QFontMetrics metrics(font);
    if (text.isEmpty()) {
        internalWidthUpdate = true;
        q->setImplicitHeight(metrics.height());
        internalWidthUpdate = false;
        emit q->paintedSizeChanged();
        repaint();
        return;
    }

    QSize size;
    int textHeight = 0;
    if (richText) {
        singleLine = false;
        ensureDocument();
        document->setDefaultFont(font);
        // The casts here and below need the item's alignment and wrap values to equal Qt's.
        QTextOption option(Qt::Alignment(int(hAlign) | int(vAlign)));
        option.setWrapMode(QTextOption::WrapMode(wrapMode));
        document->setDefaultTextOption(option);
        // Wraps at the item's width only when that width was set explicitly. Otherwise the
        // document gets its ideal width, and the item can take its size from the text.
        if (wrapMode != ScalableText::NoWrap && q->widthValid())
            document->setTextWidth(q->width());
        else
            document->setTextWidth(document->idealWidth());
        const QSizeF documentSize = document->size();
        // The cached size is what the layout takes up, for boundingRect(); the size for the
        // implicit width is the ideal one, which can be narrower than the wrap width.
        cachedLayoutSize = QSize(qRound(documentSize.width()), qRound(documentSize.height()));
        size = QSize(int(document->idealWidth()), qRound(documentSize.height()));
        textHeight = int(documentSize.height());
    } else {
        size = setupTextLayout();
        cachedLayoutSize = size;
        textHeight = size.height();
    }

    // How far alignment pushes the text down, so the baseline matches what is drawn. For a height
    // of 40 and text 16 high it is 24 at the bottom and 12 in the centre.
    int offset = 0;
    if (q->heightValid()) {
        if (vAlign == ScalableText::AlignBottom)
            offset = int(q->height()) - textHeight;
        else if (vAlign == ScalableText::AlignVCenter)
            offset = (int(q->height()) - textHeight) / 2;
    }
    q->setBaselineOffset(metrics.ascent() + offset);

    // Setting an implicit size can call geometryChanged() at once; the flag keeps that from
    // starting updateSize() again from inside itself.
    internalWidthUpdate = true;
    // A sample string given by setImplicitWidthFromString() decides the implicit width, so the
    // measured one must not replace it.
    if (implicitWidthString.isEmpty())
        q->setImplicitWidth(size.width());
    q->setImplicitHeight(size.height());
    internalWidthUpdate = false;
    emit q->paintedSizeChanged();
    repaint();
}

// Needs an existing document. The text is set again so that the document is built anew, and
// updateLayout() then takes over its new size.
void ScalableTextPrivate::imagesLoaded()
{
    document->setHtml(text);
    updateLayout();
    repaint();
}

ScalableText::ScalableText(QQuickItem* parent)
    : QQuickItem(parent)
    , d(std::make_unique<ScalableTextPrivate>(this))
{
    d->canvas = new ScalableTextCanvas(this);
    // Without this the item gets no mouse presses, and links couldn't be clicked.
    setAcceptedMouseButtons(Qt::LeftButton);
}

ScalableText::~ScalableText() = default;

QString ScalableText::text() const
{
    return d->text;
}

void ScalableText::setText(const QString& text)
{
    if (d->text == text)
        return;
    d->text = text;
    // Decided before the layout, because updateLayout() and paint() choose between document and
    // layout by this flag.
    d->richText = d->decideRichText();
    if (d->richText && isComponentComplete())
        d->setDocumentText();
    d->updateLayout();
    d->repaint();
    emit textChanged(d->text);
}

QFont ScalableText::font() const
{
    return d->font;
}

void ScalableText::setFont(const QFont& font)
{
    if (d->font == font)
        return;
    d->font = font;
    // The sample's width depends on the font, so it is measured again with the new one.
    if (!d->implicitWidthString.isEmpty())
        setImplicitWidthFromString(d->implicitWidthString);
    d->updateLayout();
    d->repaint();
    emit fontChanged(d->font);
}

QColor ScalableText::color() const
{
    return d->color;
}

void ScalableText::setColor(const QColor& color)
{
    if (d->color == color)
        return;
    d->color = color;
    d->repaint();
    emit colorChanged(d->color);
}

ScalableText::TextStyle ScalableText::style() const
{
    return d->style;
}

void ScalableText::setStyle(TextStyle style)
{
    if (d->style == style)
        return;
    d->style = style;
    // Any style but Normal makes boundingRect() 2 wider and 2 higher, so the canvas has to be
    // fitted again as well as repainted.
    d->repaint();
    emit styleChanged(d->style);
}

QColor ScalableText::styleColor() const
{
    return d->styleColor;
}

void ScalableText::setStyleColor(const QColor& color)
{
    if (d->styleColor == color)
        return;
    d->styleColor = color;
    d->repaint();
    emit styleColorChanged(d->styleColor);
}

ScalableText::HAlignment ScalableText::hAlign() const
{
    return d->hAlign;
}

void ScalableText::setHAlign(HAlignment alignment)
{
    if (d->hAlign == alignment)
        return;
    d->hAlign = alignment;
    d->updateCanvas();
    emit horizontalAlignmentChanged(d->hAlign);
}

ScalableText::VAlignment ScalableText::vAlign() const
{
    return d->vAlign;
}

void ScalableText::setVAlign(VAlignment alignment)
{
    if (d->vAlign == alignment)
        return;
    d->vAlign = alignment;
    d->updateCanvas();
    emit verticalAlignmentChanged(d->vAlign);
}

ScalableText::WrapMode ScalableText::wrapMode() const
{
    return d->wrapMode;
}

void ScalableText::setWrapMode(WrapMode mode)
{
    if (d->wrapMode == mode)
        return;
    d->wrapMode = mode;
    d->updateLayout();
    d->repaint();
    emit wrapModeChanged();
}

ScalableText::TextFormat ScalableText::textFormat() const
{
    return d->format;
}

void ScalableText::setTextFormat(TextFormat format)
{
    if (d->format == format)
        return;
    d->format = format;
    const bool wasRich = d->richText;
    d->richText = d->decideRichText();
    // Leaving rich text refills the text layout; entering it loads the document first. An
    // incomplete item skips the second case, as componentComplete() loads the document if a layout
    // is pending.
    if (wasRich && !d->richText) {
        d->updateLayout();
        d->repaint();
    } else if (!wasRich && d->richText && isComponentComplete()) {
        d->setDocumentText();
        d->updateLayout();
        d->repaint();
    }
    emit textFormatChanged(d->format);
}

ScalableText::TextElideMode ScalableText::elideMode() const
{
    return d->elideMode;
}

void ScalableText::setElideMode(TextElideMode mode)
{
    if (d->elideMode == mode)
        return;
    d->elideMode = mode;
    d->updateLayout();
    d->repaint();
    emit elideModeChanged(d->elideMode);
}

void ScalableText::setImplicitWidthFromString(const QString& sample)
{
    // Kept so that setFont() can measure it again and updateSize() leaves the width alone. An
    // empty sample sets 0 and lets the next updateSize() use the text's own width.
    d->implicitWidthString = sample;
    d->internalWidthUpdate = true;
    setImplicitWidth(sample.isEmpty() ? 0 : QFontMetrics(d->font).horizontalAdvance(sample));
    d->internalWidthUpdate = false;
}

QString ScalableText::implicitWidthFromString() const
{
    return d->implicitWidthString;
}

int ScalableText::resourcesLoading() const
{
    return d->document != nullptr ? d->document->outstanding() : 0;
}

QRectF ScalableText::boundingRect() const
{
    const int w = int(width());
    const int h = int(height());
    // Uses the size from the last layout and doesn't measure anew, so it is cheap enough for
    // paint() and the mouse handlers.
    QSize size = d->cachedLayoutSize;
    if (d->style != Normal)
        size += QSize(2, 2);
    // Text larger than the item gets a negative start: centred, 120 in a width of 100 starts at
    // -10.
    int x = 0;
    if (d->hAlign == AlignRight)
        x = w - size.width();
    else if (d->hAlign == AlignHCenter)
        x = (w - size.width()) / 2;
    int y = 0;
    if (d->vAlign == AlignBottom)
        y = h - size.height();
    else if (d->vAlign == AlignVCenter)
        y = (h - size.height()) / 2;
    return QRectF(x, y, size.width(), size.height());
}

bool ScalableText::clip() const
{
    return d->clip;
}

void ScalableText::setClip(bool clip)
{
    if (d->clip == clip)
        return;
    d->clip = clip;
    d->repaint();
    emit clipChanged(d->clip);
}

void ScalableText::paint(QPainter* painter)
{
    const QRectF bounds = boundingRect();
    const bool clipped =
        !d->clip && (d->cachedLayoutSize.width() > int(width()) || d->cachedLayoutSize.height() > int(height()));
    if (clipped) {
        painter->save();
        painter->setClipRect(QRect(0, 0, int(width()), int(height())), Qt::IntersectClip);
    }
    if (d->richText) {
        if (d->document != nullptr) {
            QAbstractTextDocumentLayout::PaintContext context;
            // Text without a colour of its own in the markup takes the palette's, so the colour is
            // set in each group the document might draw with.
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                context.palette.setColor(group, QPalette::Text, d->color);
            // Only the vertical offset is applied, since the document places its lines
            // horizontally by its own alignment option.
            painter->translate(0, bounds.y());
            d->document->documentLayout()->draw(painter, context);
            painter->translate(0, -bounds.y());
        }
    } else {
        const QPen pen = painter->pen();
        painter->setPen(d->color);
        painter->setFont(d->font);
        d->layout.draw(painter, QPointF(0, bounds.y()));
        painter->setPen(pen);
    }
    if (clipped)
        painter->restore();
}

void ScalableText::componentComplete()
{
    // Must come first: until the base class has run, isComponentComplete() is false and
    // updateLayout() would only mark the layout as pending again.
    QQuickItem::componentComplete();
    if (d->layoutPending) {
        // setText() leaves the document alone before completion, so it gets its text here, ahead
        // of the layout that measures it.
        if (d->richText)
            d->setDocumentText();
        d->updateLayout();
        d->layoutPending = false;
    }
}

void ScalableText::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    // Only a width change from outside matters here, and only when wrapping or eliding depends on
    // it. Other changes just fit the canvas again below.
    if (!d->internalWidthUpdate && newGeometry.width() != oldGeometry.width()
        && (d->wrapMode != NoWrap || d->elideMode != ElideNone)) {
        if (d->singleLine && d->elideMode != ElideNone && widthValid() && isComponentComplete()) {
            // Starts again from the full text, because the layout may hold a shortened string;
            // otherwise a wider item couldn't bring the dropped characters back.
            QString shown = d->text;
            shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
            d->layout.setText(
                QFontMetrics(d->font).elidedText(shown, Qt::TextElideMode(d->elideMode), int(newGeometry.width())));
        }
        // Goes straight to updateSize(), so styled text is broken into lines again without being
        // parsed again.
        d->updateSize();
    }
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    if (isComponentComplete())
        d->updateCanvas();
}

void ScalableText::mousePressEvent(QMouseEvent* event)
{
    // The document is drawn lower by the bounding rectangle's y, so the same amount is taken off
    // the click. With the text at 12, a click at 20 is at 8 in the document.
    const QString anchor = d->richText && d->document != nullptr
        ? d->document->documentLayout()->anchorAt(event->localPos() - QPointF(0, boundingRect().y()))
        : QString();
    if (anchor.isEmpty()) {
        d->activeLink.clear();
        // Lets the press go on to items beneath. Accepting it instead, for a link, is what brings
        // the matching release to this item.
        event->ignore();
        return;
    }
    d->activeLink = anchor;
    event->accept();
}

void ScalableText::mouseReleaseEvent(QMouseEvent* event)
{
    // The link is activated only if the release is over the same link as the press, so dragging
    // off it cancels the click.
    if (d->richText && d->document != nullptr
        && d->document->documentLayout()->anchorAt(event->localPos() - QPointF(0, boundingRect().y()))
            == d->activeLink) {
        event->accept();
        emit linkActivated(d->activeLink);
        return;
    }
    event->ignore();
}
