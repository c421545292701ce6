#pragma once
// The picture of one kind of marker on a waveform.
// The item is complete here: the guarded pointer converts it, whatever file comes first.
#include "gui/svg/DeclarativeSvgItem.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>

class QPainter;

/**
    The picture of a marker kind (QML "SVGMarker": beat, anchored beat, loop in, cue...),
    drawn by the waveform painters centred on a marker's x over the canvas height. The
    picture is three bands: the top margin's rows and the bottom margin's rows drawn once,
    the rows between them tiled down whatever height lies between. The SVG item is rendered
    at its document's pixel size into a cached pixmap, again only after it or a margin
    changed; the three bands are put together for the height last drawn, and drawn as one
    where the painter places pixels one to one. Not a visual item. GUI thread only.
*/
class SVGMarker : public QObject
{
    Q_OBJECT
    // Written by skins; Qt's meta-object wants a reader too.
    Q_PROPERTY(DeclarativeSvgItem* svg READ svg WRITE setSVG)
    Q_PROPERTY(double topMargin READ topMargin WRITE setTopMargin)
    Q_PROPERTY(double bottomMargin READ bottomMargin WRITE setBottomMargin)

public:
    explicit SVGMarker(QObject* parent = nullptr);
    ~SVGMarker() override;

    /** Binds the SVG item (null is ignored); its restyling marks the picture dirty. */
    void setSVG(DeclarativeSvgItem* item);
    DeclarativeSvgItem* svg() const { return m_svgItem; }
    double topMargin() const { return m_topMargin; }
    double bottomMargin() const { return m_bottomMargin; }
    void setTopMargin(double margin);
    void setBottomMargin(double margin);

    /** Draws the marker centred on x, the middle band tiled to fill the height. */
    void draw(QPainter* painter, double x, float height);
    /** Renders the cached pictures again. */
    void redrawPixmap();

    QRectF getTopRect() const;
    QRectF getMiddleRect() const;
    QRectF getBottomRect() const;

    /** The rendered picture (null until rendered). */
    const QPixmap& picture() const { return m_picture; }

signals:
    /** The SVG item was restyled: the marker looks different at the next draw. */
    void dirty();

public slots:
    void svgItemChanged();

private:
    /** The three bands, the top one's left edge at left. */
    void drawBands(QPainter* painter, double left, float height) const;

    double m_topMargin = 0;
    double m_bottomMargin = 0;
    bool m_dirty = false;
    double m_currentHeight = 0;
    QPixmap m_picture;
    QPixmap m_middle;
    /** The bands put together for m_wholeHeight (null until drawn or after a change). */
    QPixmap m_whole;
    float m_wholeHeight = 0.0f;
    QPointer<DeclarativeSvgItem> m_svgItem;
};
