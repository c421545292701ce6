#pragma once
// A bar meter drawn from two SVG pictures.
#include "gui/DevicePixelPaintedItem.h"
#include "gui/svg/DeclarativeSvgItem.h"

#include <QColor>
#include <QImage>
#include <QPen>
#include <QPointer>

/**
    A level or progress bar: the lit length (`value` from 0 to 1 of the bar) is copied
    from the meter picture, the rest from the background picture, pixel for pixel in
    device pixels. Both pictures are the documents of two SvgItems of the skin, rendered
    once at the meter's size on the screen with an optional grid of lines across the bar
    drawn over them, and rendered again when the size, the horizontal scale, the grid or
    either SvgItem changes. A bar wider than tall fills from the left (from the right when
    `inverted`), a taller one from the bottom (from the top when `inverted`). The three
    meter colours are for QML only; the drawing does not use them. GUI thread only.
*/
class ScalableSVGMeter : public DevicePixelPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(bool inverted READ inverted WRITE setInverted)
    Q_PROPERTY(DeclarativeSvgItem* backGroundSVG READ backGroundSVG WRITE setBackGroundSVG)
    Q_PROPERTY(DeclarativeSvgItem* meterSVG READ meterSVG WRITE setMeterSVG)
    Q_PROPERTY(qreal gridsize READ gridSize WRITE setGridSize NOTIFY gridSizeChanged)
    Q_PROPERTY(qreal griddist READ gridDist WRITE setGridDist NOTIFY gridDistChanged)
    Q_PROPERTY(QColor gridcolor READ gridColor WRITE setGridColor NOTIFY gridColorChanged)
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QColor minColor READ minColor WRITE setMinColor NOTIFY meterColorChanged)
    Q_PROPERTY(QColor mediumColor READ mediumColor WRITE setMediumColor NOTIFY meterColorChanged)
    Q_PROPERTY(QColor maxColor READ maxColor WRITE setMaxColor NOTIFY meterColorChanged)

public:
    explicit ScalableSVGMeter(QQuickItem* parent = nullptr);

    bool inverted() const { return m_inverted; }
    void setInverted(bool inverted);
    DeclarativeSvgItem* backGroundSVG() const { return m_backgroundItem; }
    DeclarativeSvgItem* meterSVG() const { return m_meterItem; }
    /** The meter follows the item's changes; the item stays the skin's. */
    void setBackGroundSVG(DeclarativeSvgItem* item);
    void setMeterSVG(DeclarativeSvgItem* item);
    /** The grid pen's width, a whole number of device pixels. */
    qreal gridSize() const { return m_gridPen.width(); }
    /** Truncated to a whole number. */
    void setGridSize(qreal size);
    qreal gridDist() const { return m_gridDistance; }
    void setGridDist(qreal distance);
    QColor gridColor() const { return m_gridPen.color(); }
    void setGridColor(const QColor& color);
    float value() const { return m_value; }
    /** Not clamped. valueChanged reports a change of the drawn length (so nothing before
        the first paint, when the meter's size on the screen is not known yet). */
    void setValue(float value);
    QColor minColor() const { return m_minColor; }
    void setMinColor(const QColor& color);
    QColor mediumColor() const { return m_mediumColor; }
    void setMediumColor(const QColor& color);
    QColor maxColor() const { return m_maxColor; }
    void setMaxColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    /** Declared for skins; never emitted. */
    void parentSizeChanged();
    void gridSizeChanged();
    void gridDistChanged();
    void gridColorChanged();
    void meterColorChanged();
    void valueChanged();

public slots:
    /** Renders the pictures again at the next paint. */
    void backgroundChanged();

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void invalidate();
    void createCache(int w, int h);
    void createGridCache(int w, int h);
    /** A transparent picture of w x h with the item's document stretched over it and the
        grid on top; transparent without an item. */
    QImage renderPicture(DeclarativeSvgItem* item, int w, int h) const;
    /** The device length of the bar, along its orientation. */
    double deviceLength() const { return m_horizontal ? m_deviceWidth : m_deviceHeight; }

    bool m_inverted = false;
    bool m_cacheDirty = true;
    QImage m_background;
    QImage m_meter;
    QImage m_grid;
    double m_cachedScale = 1.0;
    QPointer<DeclarativeSvgItem> m_backgroundItem;
    QPointer<DeclarativeSvgItem> m_meterItem;
    bool m_horizontal = true;
    double m_gridDistance = 1.0;
    QPen m_gridPen {Qt::black, 1};
    float m_value = 0.5f;
    int m_valueLength = 0;
    double m_deviceWidth = 0;
    double m_deviceHeight = 0;
    QColor m_minColor = Qt::green;
    QColor m_mediumColor = Qt::yellow;
    QColor m_maxColor = Qt::red;
};
