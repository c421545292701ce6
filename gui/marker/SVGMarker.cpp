/*
 * Renders a vector picture into a pixmap once and stamps it, centred on an x, at whatever height
 * the caller asks for. Setters and the item's change signal only mark the cache stale; the next
 * draw renders it again, cuts out the rows to be tiled and drops the marker assembled earlier.
 * From there drawing goes one of two ways: a single copy of the assembled marker, or the bands
 * painted straight onto the target when it scales, rotates or sits between pixels.
 */
#include "gui/marker/SVGMarker.h"

#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"

#include <QPainter>

#include <cmath>

namespace {

/** Whether painter places pixels one to one, at most flipped and shifted by whole pixels: a
    picture made beforehand then lands exactly as drawing its pieces there would. */
bool placesWholePixels(const QPainter* painter)
{
    // A type up to TxScale rules out rotation, shear and perspective, so m11 and m22 alone are the
    // scale. A scale of 2 fails the test, and so does a shift of 0.5.
    const QTransform transform = painter->combinedTransform();
    const auto whole = [](double value) { return value == std::round(value); };
    return transform.type() <= QTransform::TxScale && std::abs(transform.m11()) == 1.0
        && std::abs(transform.m22()) == 1.0 && whole(transform.dx()) && whole(transform.dy());
}

} // namespace

SVGMarker::SVGMarker(QObject* parent)
    : QObject(parent)
{
}

SVGMarker::~SVGMarker() = default;

void SVGMarker::setSVG(DeclarativeSvgItem* item)
{
    if (item == nullptr)
        return;
    // Without this a replaced item would go on marking the marker dirty, and setting the same item
    // twice would connect it twice.
    if (m_svgItem != nullptr)
        disconnect(m_svgItem, nullptr, this, nullptr);
    m_svgItem = item;
    connect(item, &DeclarativeSvgItem::itemChanged, this, &SVGMarker::svgItemChanged);
    m_dirty = true;
}

void SVGMarker::setTopMargin(double margin)
{
    m_topMargin = margin;
    m_dirty = true;
}

void SVGMarker::setBottomMargin(double margin)
{
    m_bottomMargin = margin;
    m_dirty = true;
}

void SVGMarker::svgItemChanged()
{
    m_dirty = true;
    // The margin setters stay silent; only a restyle is announced.
    emit dirty();
}

void SVGMarker::redrawPixmap()
{
    if (m_svgItem == nullptr)
        return;
    const auto* document = qobject_cast<DeclarativeSvgDocument*>(m_svgItem->declDoc());
    if (document == nullptr)
        return;
    const QSize size = document->size();
    // The early returns leave m_dirty as it was, so a draw that found it set tries again next
    // time, and meanwhile uses the previous picture if there is one.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    if (m_picture.size() != size)
        m_picture = QPixmap(size);
    m_picture.fill(Qt::transparent);
    {
        // The block ends this painter before the pixmap is copied below.
        QPainter painter(&m_picture);
        m_svgItem->paint(&painter);
    }
    const int top = int(m_topMargin);
    // A picture 40 high with margins 10 and 12 gives 18 rows, from row 10 on.
    const int rows = int(m_picture.height() - m_topMargin - m_bottomMargin);
    m_middle = m_picture.copy(0, top, m_picture.width(), rows);
    m_currentHeight = m_picture.height();
    // It was assembled from the old picture, and a draw at an unchanged height would go on showing
    // it.
    m_whole = QPixmap();
    m_dirty = false;
}

void SVGMarker::draw(QPainter* painter, double x, float height)
{
    if (m_svgItem == nullptr)
        return;
    if (m_dirty)
        redrawPixmap();
    if (m_picture.isNull())
        return;
    m_currentHeight = height;
    const double width = m_picture.width();
    // Halves round up, also below zero: -2.5 starts at -2.
    const double left = std::floor(x - width * 0.5 + 0.5);
    // A view draws the same marker at the same height many times a frame: the bands are put
    // together once for the height and the marker is one copy, not a tiling, a draw.
    if (placesWholePixels(painter) && height > 0.0f) {
        if (m_whole.isNull() || m_wholeHeight != height) {
            // Rounded up so that a height of 50.5 gets 51 rows and the bottom band is not cut off.
            m_whole = QPixmap(m_picture.width(), int(std::ceil(height)));
            m_whole.fill(Qt::transparent);
            QPainter bands(&m_whole);
            drawBands(&bands, 0.0, height);
            m_wholeHeight = height;
        }
        painter->drawPixmap(QPointF(left, 0), m_whole);
        return;
    }
    drawBands(painter, left, height);
}

void SVGMarker::drawBands(QPainter* painter, double left, float height) const
{
    const double width = m_picture.width();
    painter->drawPixmap(QRectF(left, 0, width, m_topMargin), m_picture, getTopRect());
    const QRectF middle(left, m_topMargin, width, height - m_bottomMargin - m_topMargin);
    // When the margins outweigh the height nothing is tiled: height 15 with margins of 10 leaves
    // -5, and the bottom band, starting at 5, covers part of the top one.
    if (!m_middle.isNull() && middle.width() > 0 && middle.height() > 0)
        painter->drawTiledPixmap(middle, m_middle);
    painter->drawPixmap(QRectF(left, height - m_bottomMargin, width, m_bottomMargin), m_picture,
                        QRectF(0, m_picture.height() - m_bottomMargin, width, m_bottomMargin));
}

QRectF SVGMarker::getTopRect() const
{
    return QRectF(0, 0, m_picture.width(), m_topMargin);
}

QRectF SVGMarker::getMiddleRect() const
{
    // The height is that of the latest draw, or the picture's own right after redrawPixmap().
    return QRectF(0, m_topMargin, m_picture.width(), m_currentHeight - m_topMargin - m_bottomMargin);
}

QRectF SVGMarker::getBottomRect() const
{
    return QRectF(0, m_currentHeight - m_bottomMargin, m_picture.width(), m_bottomMargin);
}
