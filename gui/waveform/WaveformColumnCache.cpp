#include "gui/waveform/WaveformColumnCache.h"

#include <algorithm>
#include <cmath>

namespace {

/** Differences below this are a transform's rounding, not a part of a pixel. */
constexpr double kWholeTolerance = 1e-9;

bool wholeNumber(double value, double* rounded)
{
    *rounded = std::round(value);
    return std::abs(value - *rounded) <= kWholeTolerance;
}

/**
    Splits transform into a turn or flip by quarter turns and a shift by whole pixels; false
    when it scales, shears, projects or shifts by a part of a pixel, where a column drawn at
    one place would not look as it does at another.
*/
bool wholePixelTransform(const QTransform& transform, QTransform* turn, QPointF* shift)
{
    if (transform.type() == QTransform::TxProject)
        return false;
    double m11, m12, m21, m22, dx, dy;
    if (!wholeNumber(transform.m11(), &m11) || !wholeNumber(transform.m12(), &m12)
        || !wholeNumber(transform.m21(), &m21) || !wholeNumber(transform.m22(), &m22)
        || !wholeNumber(transform.dx(), &dx) || !wholeNumber(transform.dy(), &dy))
        return false;
    const bool straight = m12 == 0.0 && m21 == 0.0 && std::abs(m11) == 1.0 && std::abs(m22) == 1.0;
    const bool across = m11 == 0.0 && m22 == 0.0 && std::abs(m12) == 1.0 && std::abs(m21) == 1.0;
    if (!straight && !across)
        return false;
    *turn = QTransform(m11, m12, m21, m22, 0.0, 0.0);
    *shift = QPointF(dx, dy);
    return true;
}

/** A pen whose line covers its own column only, the same wherever it is drawn. */
bool columnPen(const QPen& pen)
{
    return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && pen.widthF() <= 1.0;
}

int wrapped(long long value, int modulus)
{
    const long long rest = value % modulus;
    return int(rest < 0 ? rest + modulus : rest);
}

} // namespace

int WaveformColumnCache::slotOf(int column) const
{
    return wrapped(static_cast<long long>(column) + m_offset, int(m_slots.size()));
}

void WaveformColumnCache::clear()
{
    m_valid = false;
    m_slots.clear();
    m_image = QImage();
}

bool WaveformColumnCache::draw(QPainter* painter, QSize canvasSize, int scroll, const QPen& pen, const QPen& loopPen,
                               const std::vector<WaveformLine>& lines)
{
    m_columnsDrawn = 0;
    const int width = canvasSize.width();
    const int height = canvasSize.height();
    if (width <= 0 || height <= 0)
        return lines.empty();
    if (!columnPen(pen) || !columnPen(loopPen) || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform combined = painter->combinedTransform();
    QTransform turn;
    QPointF shift;
    if (!wholePixelTransform(combined, &turn, &shift))
        return false;

    m_wanted.assign(size_t(width), Column());
    int first = width;
    int last = -1;
    for (const WaveformLine& line : lines) {
        const double x = line.line.x1();
        const int column = int(std::floor(x));
        if (line.line.x2() != x || x != column + 0.5 || column < 0 || column >= width)
            return false;
        Column& wanted = m_wanted[size_t(column)];
        if (wanted.drawn)
            return false;
        wanted = Column {line.line.y1(), line.line.y2(), line.outsideLoop, true};
        first = std::min(first, column);
        last = std::max(last, column);
    }

    const Look look {canvasSize, turn, pen, loopPen, painter->renderHints()};
    const QRectF area = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(canvasSize)));
    // Canvas coordinates to the ring's pixels: the same turn, shifted into the image.
    const QTransform toImage = turn * QTransform::fromTranslate(-area.x(), -area.y());
    if (!m_valid || !(look == m_look) || m_slots.size() != size_t(width)) {
        m_look = look;
        if (m_image.size() != area.size().toSize())
            m_image = QImage(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        m_slots.assign(size_t(width), Slot());
        m_offset = 0;
        m_valid = true;
    } else {
        m_offset = wrapped(static_cast<long long>(m_offset) - scroll, width);
    }

    // What each ring column must be drawn from now; the ones that differ are drawn anew.
    const auto wantedAt = [&](int column) {
        return column >= 0 && column < width ? m_wanted[size_t(column)] : Column();
    };
    m_stale.assign(size_t(width), 0);
    bool anyStale = false;
    for (int column = 0; column < width; ++column) {
        const int slot = slotOf(column);
        const Slot wanted {wantedAt(column - 1), m_wanted[size_t(column)], wantedAt(column + 1)};
        if (m_slots[size_t(slot)] != wanted) {
            m_slots[size_t(slot)] = wanted;
            m_stale[size_t(slot)] = 1;
            anyStale = true;
        }
    }
    if (anyStale) {
        QPainter ring(&m_image);
        ring.setCompositionMode(QPainter::CompositionMode_Source);
        for (int slot = 0; slot < width;) {
            if (m_stale[size_t(slot)] == 0) {
                ++slot;
                continue;
            }
            int end = slot;
            while (end < width && m_stale[size_t(end)] != 0)
                ++end;
            ring.fillRect(toImage.mapRect(QRectF(slot, 0, end - slot, height)).toAlignedRect(), Qt::transparent);
            slot = end;
        }
        ring.setCompositionMode(QPainter::CompositionMode_SourceOver);
        ring.setRenderHints(look.hints);
        for (int slot = 0; slot < width; ++slot) {
            if (m_stale[size_t(slot)] == 0)
                continue;
            const Slot& drawn = m_slots[size_t(slot)];
            // Only this column's pixels: the lines drawn beside it leave theirs elsewhere.
            ring.setWorldTransform(QTransform());
            ring.setClipRect(toImage.mapRect(QRectF(slot, 0, 1, height)).toAlignedRect());
            ring.setWorldTransform(toImage);
            const Column* lines[3] = {&drawn.left, &drawn.own, &drawn.right};
            for (int i = 0; i < 3; ++i) {
                const Column& line = *lines[i];
                if (!line.drawn)
                    continue;
                const QPen& linePen = line.outsideLoop == 1 ? loopPen : pen;
                if (ring.pen() != linePen)
                    ring.setPen(linePen);
                const double x = slot - 0.5 + i;
                ring.drawLine(QLineF(x, line.top, x, line.bottom));
            }
            if (drawn.own.drawn)
                ++m_columnsDrawn;
        }
    }

    if (last < first)
        return true;
    // With the columns beside the lines, where their dots may fall.
    first = std::max(0, first - 1);
    last = std::min(width - 1, last + 1);
    // Laid over the canvas in the painter's own pixels: the ring's pixels land one to one.
    const QTransform toCanvas = turn * QTransform::fromTranslate(shift.x(), shift.y());
    painter->save();
    painter->setWorldTransform(combined.inverted() * painter->worldTransform());
    for (int column = first; column <= last;) {
        const int slot = slotOf(column);
        const int count = std::min(last + 1 - column, width - slot);
        painter->drawImage(toCanvas.mapRect(QRectF(column, 0, count, height)), m_image,
                           toImage.mapRect(QRectF(slot, 0, count, height)));
        column += count;
    }
    painter->restore();
    // The pen drawing the lines one by one would have left.
    const Column* lastLine = nullptr;
    for (const Column& column : m_wanted)
        if (column.drawn)
            lastLine = &column;
    const QPen& lastPen = lastLine != nullptr && lastLine->outsideLoop == 1 ? loopPen : pen;
    if (painter->pen() != lastPen)
        painter->setPen(lastPen);
    return true;
}
