#pragma once
// The skins' rectangle, drawn in pixels of the screen.
#include "gui/DevicePixelPaintedItem.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QString>
// Qt's own pen (border) and gradient types of QML Rectangle.
#include <QtQuick/private/qquickrectangle_p.h>

/**
    A rectangle with QML Rectangle's interface (color, gradient, border.color,
    border.width, radius, smooth) drawn in device pixels: the radius follows the scale the
    item is shown at, the border width follows it only with `descaleBorder` (else it is
    taken as device pixels). Each side can be cut, which draws its two corners square.
    The border lies inside the item's outline, since nothing outside the item is drawn.
    GUI thread only.
*/
class ScalableRectangle : public DevicePixelPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QQuickGradient* gradient READ gradient WRITE setGradient)
    Q_PROPERTY(QQuickPen* border READ border CONSTANT)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QString toolTipText READ getToolTipText WRITE setToolTipText NOTIFY toolTipTextChanged)
    Q_PROPERTY(bool descaleBorder READ descaleBorder WRITE setDescaleBorder NOTIFY descaleBorderChanged)
    Q_PROPERTY(bool cutLeft READ cutLeft WRITE setCutLeft NOTIFY cuttingChanged)
    Q_PROPERTY(bool cutRight READ cutRight WRITE setCutRight NOTIFY cuttingChanged)
    Q_PROPERTY(bool cutTop READ cutTop WRITE setCutTop NOTIFY cuttingChanged)
    Q_PROPERTY(bool cutBottom READ cutBottom WRITE setCutBottom NOTIFY cuttingChanged)

public:
    explicit ScalableRectangle(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QQuickGradient* gradient() const { return m_gradient; }
    void setGradient(QQuickGradient* gradient);
    /** Made on first use; a border is drawn once its width or colour was set. */
    QQuickPen* border();
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    QString getToolTipText() const { return m_toolTipText; }
    /** Emits toolTipTextChanged only for a different text. */
    void setToolTipText(const QString& text);
    bool descaleBorder() const { return m_descaleBorder; }
    /** Emits descaleBorderChanged and repaints, also for the current value. */
    void setDescaleBorder(bool descale);
    bool cutLeft() const { return m_cutLeft; }
    bool cutRight() const { return m_cutRight; }
    bool cutTop() const { return m_cutTop; }
    bool cutBottom() const { return m_cutBottom; }
    /** Each emits cuttingChanged only for a new value. */
    void setCutLeft(bool cut);
    void setCutRight(bool cut);
    void setCutTop(bool cut);
    void setCutBottom(bool cut);

    void paint(QPainter* painter) override;

    /** Requests a repaint of the whole item. */
    void updateRectangle();

signals:
    void colorChanged();
    void radiusChanged();
    void toolTipTextChanged();
    void descaleBorderChanged();
    void cuttingChanged();

public slots:
    /** The corners are rebuilt at the next paint. */
    void makePathDirty();

protected:
    /** Draws the rectangle of w x h device pixels with corners of radius r, the border
        width scaled by s with `descaleBorder`; the painter draws in device pixels. */
    virtual void drawRect(QPainter& painter, float r, float w, float h, float s);
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    /** A border object that draws (width and colour make a visible line). */
    bool hasValidBorder() const;
    /** The gradient's stops over the item's height (or width), empty without stops. */
    bool gradientBrush(QBrush& brush) const;
    void createPainterPath(float r, float w, float h);

    QColor m_color = Qt::white;
    QPointer<QQuickGradient> m_gradient;
    QQuickPen* m_border = nullptr;
    qreal m_radius = 0;
    QString m_toolTipText;
    bool m_descaleBorder = false;
    bool m_cutLeft = false;
    bool m_cutRight = false;
    bool m_cutTop = false;
    bool m_cutBottom = false;
    bool m_pathDirty = true;
    float m_deviceWidth = 0;
    float m_deviceHeight = 0;
    QPainterPath m_cornerPath;
};
