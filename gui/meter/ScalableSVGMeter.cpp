/*
 * Keeps two full-size pictures of a bar, lit and unlit, and paints by copying a stretch of each,
 * so a new value needs only a new split and no rendering. Changes to the pictures, the grid or the
 * size just mark the cache dirty. paint() learns the size in device pixels and, if needed,
 * rebuilds the cache: direction first, then the grid, then both pictures with the grid on top. The
 * device size it stores is also what setValue() measures its length by.
 */
#include "gui/meter/ScalableSVGMeter.h"

#include "svg/tiny/render/SvgItem.h"

#include <QPainter>
#include <QVector>

#include <algorithm>
#include <cmath>

ScalableSVGMeter::ScalableSVGMeter(QQuickItem* parent)
    : DevicePixelPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    update();
}

void ScalableSVGMeter::invalidate()
{
    m_cacheDirty = true;
    update();
}

void ScalableSVGMeter::setInverted(bool inverted)
{
    m_inverted = inverted;
    m_cacheDirty = true;
}

void ScalableSVGMeter::setBackGroundSVG(DeclarativeSvgItem* item)
{
    m_backgroundItem = item;
    if (item != nullptr)
        connect(item, &DeclarativeSvgItem::itemChanged, this, &ScalableSVGMeter::backgroundChanged,
                Qt::UniqueConnection);
    m_cacheDirty = true;
}

void ScalableSVGMeter::setMeterSVG(DeclarativeSvgItem* item)
{
    m_meterItem = item;
    // One slot serves both pictures, so an item used for both, or set again, is still connected
    // only once.
    if (item != nullptr)
        connect(item, &DeclarativeSvgItem::itemChanged, this, &ScalableSVGMeter::backgroundChanged,
                Qt::UniqueConnection);
    m_cacheDirty = true;
}

void ScalableSVGMeter::setGridSize(qreal size)
{
    // The pen holds whole widths: 2.7 is kept as 2, and setting 2.7 again counts as a change.
    if (size == m_gridPen.width())
        return;
    m_gridPen.setWidth(int(size));
    m_cacheDirty = true;
    emit gridSizeChanged();
    update();
}

void ScalableSVGMeter::setGridDist(qreal distance)
{
    if (distance == m_gridDistance)
        return;
    m_gridDistance = distance;
    m_cacheDirty = true;
    emit gridDistChanged();
    update();
}

void ScalableSVGMeter::setGridColor(const QColor& color)
{
    if (color == m_gridPen.color())
        return;
    m_gridPen.setColor(color);
    m_cacheDirty = true;
    emit gridColorChanged();
    update();
}

void ScalableSVGMeter::setValue(float value)
{
    // Stored before the length is compared, so value() is exact even when the bar looks the same.
    m_value = value;
    // On a bar of 200 pixels 0.5 gives 100 and 0.502 still gives 100, so nothing is repainted;
    // 0.51 gives 102.
    const int length = int(float(deviceLength()) * value + 0.5f);
    if (length == m_valueLength)
        return;
    m_valueLength = length;
    emit valueChanged();
    update();
}

void ScalableSVGMeter::setMinColor(const QColor& color)
{
    if (color == m_minColor)
        return;
    m_minColor = color;
    emit meterColorChanged();
}

void ScalableSVGMeter::setMediumColor(const QColor& color)
{
    if (color == m_mediumColor)
        return;
    m_mediumColor = color;
    emit meterColorChanged();
}

void ScalableSVGMeter::setMaxColor(const QColor& color)
{
    if (color == m_maxColor)
        return;
    m_maxColor = color;
    emit meterColorChanged();
}

void ScalableSVGMeter::backgroundChanged()
{
    invalidate();
}

void ScalableSVGMeter::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    // A mere move keeps the rendered pictures.
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width())
        || !qFuzzyCompare(newGeometry.height(), oldGeometry.height()))
        invalidate();
    DevicePixelPaintedItem::geometryChanged(newGeometry, oldGeometry);
}

void ScalableSVGMeter::paint(QPainter* painter)
{
    const QTransform transform = painter->combinedTransform();
    const double sx = transform.m11();
    const double sy = transform.m22();
    if (sx == 0 || sy == 0)
        return;
    // From here on one painter unit is one device pixel: an item 100 wide at scale 2 is painted as
    // 200.
    painter->scale(1.0 / sx, 1.0 / sy);
    m_deviceWidth = width() * sx;
    m_deviceHeight = height() * sy;

    // A screen of another density changes the scale without changing the item's geometry, so
    // geometryChanged() would not notice it.
    if (sx != m_cachedScale) {
        m_cachedScale = sx;
        m_cacheDirty = true;
    }
    // This has to come before deviceLength() is used, because createCache() settles m_horizontal,
    // which chooses between width and height.
    if (m_cacheDirty)
        createCache(int(std::ceil(m_deviceWidth)), int(std::ceil(m_deviceHeight)));

    const float length = float(deviceLength());
    const int across = int((m_horizontal ? m_deviceHeight : m_deviceWidth) - 1);
    const auto part = [&](int start, int size) {
        return m_horizontal ? QRect(start, 0, size, across) : QRect(0, start, across, size);
    };
    // Source and target are the same rectangle, so pixels are never stretched. Empty and negative
    // sizes are skipped: a value of 1.5 on 200 pixels makes the background length -99.
    const auto copy = [&](const QImage& picture, const QRect& rect) {
        if (rect.width() > 0 && rect.height() > 0)
            painter->drawImage(rect, picture, rect);
    };

    // The background part lies at the end the bar grows towards.
    const int backgroundLength = int((1 - m_value) * length + 0.5f);
    // Upright and not inverted gives true: the background takes the top and the meter the bottom.
    // Lying and not inverted gives false: the meter starts at the left and the background ends at
    // the right.
    const bool backgroundAtStart = m_horizontal == m_inverted;
    copy(m_background, part(backgroundAtStart ? 0 : int(length - float(backgroundLength)), backgroundLength));
    if (m_value == 0)
        return;
    // Both lengths round halves up: 101 pixels at 0.5 give 51 and 51, and the meter, copied last,
    // lies on top in the shared pixel.
    const int meterLength = int(m_value * length + 0.5f);
    copy(m_meter, part(backgroundAtStart ? int(length - float(meterLength)) : 0, meterLength));
}

void ScalableSVGMeter::createCache(int w, int h)
{
    // A bar takes its direction from its shape, with or without a grid.
    m_horizontal = w >= h;
    // The order counts: the grid's lines run by m_horizontal, and renderPicture() lays m_grid over
    // each picture.
    createGridCache(w, h);
    m_background = renderPicture(m_backgroundItem, w, h);
    m_meter = renderPicture(m_meterItem, w, h);
    m_cacheDirty = false;
}

void ScalableSVGMeter::createGridCache(int w, int h)
{
    // At least one pixel each way, since a QPainter cannot paint on a null image.
    m_grid = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    m_grid.fill(Qt::transparent);
    const int lineWidth = m_gridPen.width();
    // Qt draws a pen of width 0 as a one-pixel line, so a grid without width has to be left out
    // here.
    if (m_gridDistance == 0 || lineWidth == 0)
        return;
    const int length = m_horizontal ? w : h;
    QVector<QLineF> lines;
    // The distance is the gap between lines: 3 with a width of 1 puts them at 0, 4, 8. The loop
    // runs past the end by a line's width because a thick line is centred on its position and can
    // reach back into the bar.
    for (int p = 0; p < length + lineWidth; p = int(p + m_gridDistance + lineWidth)) {
        lines.append(m_horizontal ? QLineF(p, 0, p, h - 1) : QLineF(0, p, w - 1, p));
        // A negative distance that does not outweigh the line width would never end.
        if (int(p + m_gridDistance + lineWidth) <= p)
            break;
    }
    QPainter painter(&m_grid);
    painter.setPen(m_gridPen);
    painter.drawLines(lines);
}

QImage ScalableSVGMeter::renderPicture(DeclarativeSvgItem* item, int w, int h) const
{
    QImage picture(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    if (item == nullptr)
        return picture;
    QPainter painter(&picture);
    painter.setClipRect(picture.rect());
    // The item's document stretched over the meter's device size, as the item draws it
    // over its own size; the skin's item keeps its size.
    if (item->renderer() != nullptr && item->declDoc() != nullptr)
        item->renderer()->draw(&painter, QRectF(0, 0, w, h));
    // Reached with or without a document to render; only a missing item leaves the grid out too.
    painter.drawImage(0, 0, m_grid);
    return picture;
}
