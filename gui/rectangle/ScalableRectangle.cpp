/*
 * Paints a rectangle with optional gradient, border, rounded corners and cut sides. The setters
 * store values and request a repaint; geometry is worked out only in paint(), which undoes the
 * painter's scale and then either fills a plain rectangle itself or passes on to drawRect().
 * Shapes with unevenly cut sides come from a cached path, and m_pathDirty tells drawRect() to
 * rebuild it first. Changes of radius, cuts or device size set that flag.
 */
#include "gui/rectangle/ScalableRectangle.h"

#include <QLinearGradient>
#include <QPainter>

ScalableRectangle::ScalableRectangle(QQuickItem* parent)
    : DevicePixelPaintedItem(parent)
{
    // Skins expect hard edges unless they ask for smoothing, as the rectangles of the
    // first skins had.
    setSmooth(false);
    // The cut setters rely on this for their repaint: they mark the path dirty and emit, but don't
    // call update() themselves.
    connect(this, &ScalableRectangle::cuttingChanged, this, &ScalableRectangle::updateRectangle);
    // setRadius() doesn't touch m_pathDirty, so this connection is what makes a new radius reach
    // the cached path.
    connect(this, &ScalableRectangle::radiusChanged, this, &ScalableRectangle::makePathDirty);
}

void ScalableRectangle::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void ScalableRectangle::setGradient(QQuickGradient* gradient)
{
    if (gradient == m_gradient)
        return;
    // Without this, a change to the old gradient would go on repainting the item.
    if (m_gradient != nullptr)
        disconnect(m_gradient, nullptr, this, nullptr);
    m_gradient = gradient;
    if (gradient != nullptr)
        connect(gradient, &QQuickGradient::updated, this, &ScalableRectangle::updateRectangle);
    update();
}

QQuickPen* ScalableRectangle::border()
{
    if (m_border == nullptr) {
        // The item owns the pen as its parent. QML writes border.width and border.color to the pen
        // itself, so penChanged is how the item learns of them.
        m_border = new QQuickPen(this);
        connect(m_border, &QQuickPen::penChanged, this, &ScalableRectangle::updateRectangle);
    }
    return m_border;
}

void ScalableRectangle::setRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
    emit radiusChanged();
}

void ScalableRectangle::setToolTipText(const QString& text)
{
    if (text == m_toolTipText)
        return;
    m_toolTipText = text;
    emit toolTipTextChanged();
}

void ScalableRectangle::setDescaleBorder(bool descale)
{
    m_descaleBorder = descale;
    emit descaleBorderChanged();
    update();
}

void ScalableRectangle::setCutLeft(bool cut)
{
    if (cut == m_cutLeft)
        return;
    m_cutLeft = cut;
    m_pathDirty = true;
    emit cuttingChanged();
}

void ScalableRectangle::setCutRight(bool cut)
{
    if (cut == m_cutRight)
        return;
    m_cutRight = cut;
    m_pathDirty = true;
    emit cuttingChanged();
}

void ScalableRectangle::setCutTop(bool cut)
{
    if (cut == m_cutTop)
        return;
    m_cutTop = cut;
    m_pathDirty = true;
    emit cuttingChanged();
}

void ScalableRectangle::setCutBottom(bool cut)
{
    if (cut == m_cutBottom)
        return;
    m_cutBottom = cut;
    m_pathDirty = true;
    emit cuttingChanged();
}

void ScalableRectangle::makePathDirty()
{
    m_pathDirty = true;
}

void ScalableRectangle::updateRectangle()
{
    update();
}

bool ScalableRectangle::hasValidBorder() const
{
    // Reads m_border instead of calling border(), so painting an item without a border doesn't
    // create a pen.
    return m_border != nullptr && m_border->isValid();
}

// Leaves the brush as it was when it returns false, so drawRect() can fall back on the colour and
// paint() can use the call as a mere test.
bool ScalableRectangle::gradientBrush(QBrush& brush) const
{
    if (m_gradient == nullptr)
        return false;
    const QGradientStops stops = m_gradient->gradientStops();
    if (stops.isEmpty())
        return false;
    const bool horizontal = m_gradient->orientation() == QQuickGradient::Horizontal;
    // In ObjectBoundingMode, 0 to 1 spans the shape being filled, so (0, 0) to (0, 1) runs from
    // its top to its bottom at any size.
    QLinearGradient gradient(0, 0, horizontal ? 1 : 0, horizontal ? 0 : 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setStops(stops);
    brush = QBrush(gradient);
    return true;
}

void ScalableRectangle::paint(QPainter* painter)
{
    const QTransform transform = painter->combinedTransform();
    const float sx = float(transform.m11());
    const float sy = float(transform.m22());
    // A zero scale can't be inverted below.
    if (sx == 0 || sy == 0)
        return;
    // From here one painter unit is one device pixel, so sizes carry the scale instead: an item
    // 100 wide shown at 1.5 is drawn 150 wide.
    painter->scale(1.0f / sx, 1.0f / sy);

    const float w = float(width()) * sx;
    const float h = float(height()) * sy;
    // The cached path is in device pixels, so it goes stale with the scale as well as with the
    // item's size.
    if (w != m_deviceWidth || h != m_deviceHeight) {
        m_deviceWidth = w;
        m_deviceHeight = h;
        m_pathDirty = true;
    }

    QBrush unused;
    // Without radius, border or gradient, one fill is enough and cuts make no difference. An
    // override of drawRect() isn't called for such a rectangle.
    if (m_radius <= 0 && !hasValidBorder() && !gradientBrush(unused)) {
        const bool antialiasing = painter->testRenderHint(QPainter::Antialiasing);
        if (smooth())
            painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillRect(QRectF(0, 0, w, h), m_color);
        painter->setRenderHint(QPainter::Antialiasing, antialiasing);
        return;
    }
    drawRect(*painter, float(m_radius) * sx, w, h, sx);
}

void ScalableRectangle::drawRect(QPainter& painter, float r, float w, float h, float s)
{
    const bool antialiasing = painter.testRenderHint(QPainter::Antialiasing);
    if (smooth())
        painter.setRenderHint(QPainter::Antialiasing, true);

    qreal penWidth = 0;
    if (hasValidBorder()) {
        penWidth = m_border->width() * (m_descaleBorder ? s : 1.0f);
        painter.setPen(QPen(QBrush(m_border->color()), penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    } else {
        painter.setPen(Qt::NoPen);
    }
    QBrush brush;
    if (!gradientBrush(brush))
        brush = QBrush(m_color);
    painter.setBrush(brush);

    // True when just one side of the pair is cut. With both cut, all four corners are square and a
    // plain rectangle will do.
    const bool cutAcross = m_cutLeft != m_cutRight;
    const bool cutAlong = m_cutTop != m_cutBottom;
    const bool anyCut = m_cutLeft || m_cutRight || m_cutTop || m_cutBottom;
    // The stroke is centred on the rectangle: half a pen in from the item's edges, so
    // the whole border shows.
    const qreal inset = penWidth / 2;
    // With a pen of 4 and a width of 100 the outline runs from 2 to 98, and its stroke covers 0 to
    // 4 and 96 to 100.
    const QRectF outline(inset, inset, w - penWidth, h - penWidth);
    if ((r > 0 && cutAcross) || cutAlong) {
        if (m_pathDirty)
            createPainterPath(r, w, h);
        painter.fillPath(m_cornerPath, m_color);
    } else if (r > 0 && !anyCut) {
        // The outline is the middle of the stroke, so a radius of 10 with a pen of 4 becomes 8 and
        // the outer edge keeps 10. A pen wider than twice the radius ends at 0.
        const qreal radius = qMax<qreal>(0, r - inset);
        painter.drawRoundedRect(outline, radius, radius, Qt::AbsoluteSize);
    } else {
        painter.drawRect(outline);
    }

    if (smooth())
        painter.setRenderHint(QPainter::Antialiasing, antialiasing);
}

void ScalableRectangle::createPainterPath(float r, float w, float h)
{
    // arcTo() takes the box around the whole circle, hence twice the radius. With only cutLeft and
    // r = 6, both left corners get 0 and both right ones 12.
    const float d = 2 * r;
    const float topLeft = (m_cutLeft || m_cutTop) ? 0 : d;
    const float topRight = (m_cutRight || m_cutTop) ? 0 : d;
    const float bottomLeft = (m_cutLeft || m_cutBottom) ? 0 : d;
    const float bottomRight = (m_cutRight || m_cutBottom) ? 0 : d;

    QPainterPath path;
    // Goes counterclockwise from the right edge, with angles counted from three o'clock. arcTo()
    // first draws a line to the start of its arc, which joins the points given at 2r to arcs
    // starting at r. At a cut corner the box is empty and the point before it is the corner
    // itself.
    path.moveTo(w, topRight);
    path.arcTo(QRectF(w - topRight, 0, topRight, topRight), 0, 90);
    path.lineTo(topLeft, 0);
    path.arcTo(QRectF(0, 0, topLeft, topLeft), 90, 90);
    path.lineTo(0, h - bottomLeft);
    path.arcTo(QRectF(0, h - bottomLeft, bottomLeft, bottomLeft), 180, 90);
    path.lineTo(w - bottomRight, h);
    path.arcTo(QRectF(w - bottomRight, h - bottomRight, bottomRight, bottomRight), 270, 90);
    path.closeSubpath();
    m_cornerPath = path;
    m_pathDirty = false;
}

void ScalableRectangle::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemVisibleHasChanged && window() != nullptr)
        update();
    DevicePixelPaintedItem::itemChange(change, value);
}
