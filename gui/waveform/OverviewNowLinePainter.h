#pragma once
// The overview's now line, and the bar of what the scrolling view shows.
#include "gui/waveform/Painter.h"

/**
    Draws the play position as a vertical line in the base pen between the offsets, kept
    whole inside the canvas however wide the pen. On request it also draws the displayed
    span: a bar along the bottom offset over the samples the scrolling view drew last, in
    the now line's colour at the borders width. Nothing without a ready store.
*/
class OverviewNowLinePainter : public Painter
{
    Q_OBJECT

public:
    OverviewNowLinePainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    /** nowX is the play position's pixel, trackPosition the play position in samples. */
    void draw(QPainter* painter, int nowX, int trackPosition);
    void drawDisplayedSpan(QPainter* painter, int nowX, int trackPosition);

    void setDrawDisplayedSpan(bool on) { m_drawDisplayedSpan = on; }
    bool drawDisplayedSpan() const { return m_drawDisplayedSpan; }

private:
    bool m_drawDisplayedSpan = false;
};
