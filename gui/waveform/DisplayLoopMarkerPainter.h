#pragma once
// The scrolling view's loop-marker layer.
#include "gui/waveform/Painter.h"

class SVGMarker;

/** Draws the loop-in and loop-out pictures (not owned) at the pixels the waveform layer gave
    the loop markers, for markers inside the drawn samples. */
class DisplayLoopMarkerPainter : public Painter
{
    Q_OBJECT

public:
    DisplayLoopMarkerPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    void draw(QPainter* painter);

    void setLoopInMarker(SVGMarker* marker) { m_loopInMarker = marker; }
    void setLoopOutMarker(SVGMarker* marker) { m_loopOutMarker = marker; }

private:
    SVGMarker* m_loopInMarker = nullptr;
    SVGMarker* m_loopOutMarker = nullptr;
};
