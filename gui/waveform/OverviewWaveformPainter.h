#pragma once
// The overview's waveform layer: the whole track in three cached colours.
#include "gui/waveform/Painter.h"

#include <QBrush>
#include <QPen>
#include <QPixmap>

/**
    Keeps the whole track's waveform in three canvas-sized pixmaps, one per colour
    (remaining, elapsed, elapsed inside the loop), and composes them by play position and
    loop on every draw: left of the play position the elapsed colour (the elapsed-loop
    colour inside a playing loop), right of it the remaining colour.

    The pixmaps grow with the track: each redraw draws only the columns between the part
    already drawn and the part the store has now loaded; once the whole track is drawn a
    redraw draws every column again over the old lines, so a thinner pen leaves the wider
    old lines visible until the pixmaps are made anew. Each column is mirrored around the
    middle of the band between the offsets, its length the column's level (not divided by
    the track's peak). The background brush is only kept. GUI thread only.
*/
class OverviewWaveformPainter : public Painter
{
    Q_OBJECT

public:
    OverviewWaveformPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    /** Makes the three pixmaps anew at the canvas size, transparent, with nothing drawn. */
    void initializePixmaps();
    /** Drops the pixmaps and forgets how far they were drawn. */
    void clear();
    /** Draws the columns the store has loaded since the last redraw into all three
        pixmaps; nothing without a ready store or a canvas. */
    void redrawPixmaps();
    /** Composes the pixmaps by play position and loop (with a ready store), then the borders. */
    void draw(QPainter* painter);
    /** The lines at the top and bottom offsets, in the borders pen; none when both are 0. */
    void drawWaveformBorders(QPainter* painter);
    /** Draws the columns from the drawn fraction up to loadedFraction into pixmap. */
    void drawWaveformInPixmap(const QPen& pen, QPixmap* pixmap, double loadedFraction);

    /** The play position the composition splits at. */
    void setTrackPosition(int position) { m_trackPosition = position; }
    int trackPosition() const { return m_trackPosition; }
    /** How far the pixmaps are drawn, a fraction of the track. */
    double drawnFraction() const { return m_drawnFraction; }

    void setBackgroundBrushColor(const QColor& color) { m_backgroundBrush.setColor(color); }
    QColor backgroundBrushColor() const { return m_backgroundBrush.color(); }
    /** Also redraws the pixmaps. */
    void setWaveformRemainingPenColor(const QColor& color);
    QColor waveformRemainingPenColor() const { return m_remainingPen.color(); }
    void setWaveformRemainingPenWidth(int width) { m_remainingPen.setWidth(width); }
    int waveformRemainingPenWidth() const { return m_remainingPen.width(); }
    /** Also redraws the pixmaps. */
    void setWaveformElapsedPenColor(const QColor& color);
    QColor waveformElapsedPenColor() const { return m_elapsedPen.color(); }
    void setWaveformElapsedPenWidth(int width) { m_elapsedPen.setWidth(width); }
    int waveformElapsedPenWidth() const { return m_elapsedPen.width(); }
    /** Also redraws the pixmaps. */
    void setWaveformElapsedLoopPenColor(const QColor& color);
    QColor waveformElapsedLoopPenColor() const { return m_elapsedLoopPen.color(); }
    void setWaveformElapsedLoopPenWidth(int width) { m_elapsedLoopPen.setWidth(width); }
    int waveformElapsedLoopPenWidth() const { return m_elapsedLoopPen.width(); }
    void setWaveformBordersPenColor(const QColor& color) { m_bordersPen.setColor(color); }
    QColor waveformBordersPenColor() const { return m_bordersPen.color(); }
    void setWaveformBordersPenWidth(int width) { m_bordersPen.setWidth(width); }
    int waveformBordersPenWidth() const { return m_bordersPen.width(); }

    /** The cached pictures, for those who look at them. */
    const QPixmap& remainingPixmap() const { return m_remaining; }
    const QPixmap& elapsedPixmap() const { return m_elapsed; }
    const QPixmap& elapsedLoopPixmap() const { return m_elapsedLoop; }

private:
    /** Draws the part of pixmap at x, width pixels wide, onto the same place of the canvas. */
    void drawPart(QPainter* painter, const QPixmap& pixmap, int x, int width) const;

    int m_trackPosition = -1;
    double m_drawnFraction = 0.0;
    QBrush m_backgroundBrush {Qt::yellow};
    QPen m_remainingPen {Qt::yellow, 0};
    QPen m_elapsedPen {Qt::magenta, 0};
    QPen m_elapsedLoopPen {Qt::magenta, 0};
    QPen m_bordersPen {Qt::magenta, 0};
    QPixmap m_remaining;
    QPixmap m_elapsed;
    QPixmap m_elapsedLoop;
};
