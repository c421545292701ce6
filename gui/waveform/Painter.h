#pragma once
// What every layer of the waveform views holds: the deck's store, the canvas, the margins
// and a pen.
#include <QBrush>
#include <QObject>
#include <QPen>
#include <QRect>
#include <QSize>

class QPainter;
class WaveformSampler;

/**
    The base of the waveform layers. A layer draws in device pixels on the canvas its item
    hands it, reading the deck's store (not owned, may be null); each concrete layer has
    its own draw with its own arguments, so there is nothing virtual here. GUI thread only.

    The offsets are margins inside the canvas; "scaled" offsets are the ones drawn with
    (scaleOffset multiplies them without losing the unscaled values).
*/
class Painter : public QObject
{
    Q_OBJECT

public:
    Painter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    WaveformSampler* sampler() const { return m_sampler; }
    void setSampler(WaveformSampler* sampler) { m_sampler = sampler; }

    /** Keeps the canvas's top left corner. */
    void setCanvasSize(QSize size);
    QRect canvas() const { return m_canvas; }

    /** Takes a value only when it differs from the scaled offset, which it then replaces too. */
    void setTopOffset(float offset);
    void setBottomOffset(float offset);
    float topOffset() const { return m_topOffset; }
    float bottomOffset() const { return m_bottomOffset; }
    float scaledTopOffset() const { return m_scaledTopOffset; }
    float scaledBottomOffset() const { return m_scaledBottomOffset; }
    void scaleOffset(float factor);

    void setBordersWidth(int width) { m_bordersWidth = width; }
    int bordersWidth() const { return m_bordersWidth; }

    void setPenColor(const QColor& color) { m_pen.setColor(color); }
    QColor penColor() const { return m_pen.color(); }
    void setPenWidth(int width) { m_pen.setWidth(width); }
    int penWidth() const { return m_pen.width(); }

    void setInverse(bool inverse) { m_inverse = inverse; }
    bool inverse() const { return m_inverse; }

protected:
    /** Changes the painter's pen only when it differs: a pen change costs the raster engine
        more than the line drawn with it. */
    static void setPen(QPainter* painter, const QPen& pen);
    /** Draws the line between the truncated end points. */
    static void drawLine(QPainter* painter, float x1, float y1, float x2, float y2);
    static void fillRect(QPainter* painter, const QBrush& brush, const QRect& rect);

    /** a times v, with v divided by the track's peak first when byPeak and a peak is known. */
    float normalize(float a, float v, bool byPeak) const;
    /** True when position lies in the samples the scrolling view drew last. */
    bool isMarkerOnCanvas(int position) const;
    /** Gives the loop markers inside the column [from, to) the column's pixel x. */
    void verifyLoopMarkers(double from, double to, float x);
    /** The same for the cue marker and the quick cues. */
    void verifyCueMarkers(double from, double to, float x);

    int canvasWidth() const { return m_canvas.width(); }
    int canvasHeight() const { return m_canvas.height(); }

    WaveformSampler* m_sampler;
    int m_bordersWidth = 2;
    float m_topOffset;
    float m_scaledTopOffset;
    float m_bottomOffset;
    float m_scaledBottomOffset;
    QRect m_canvas;
    QPen m_pen;
    bool m_inverse = false;
};
