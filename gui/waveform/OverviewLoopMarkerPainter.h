#pragma once
// The overview's loop markers.
#include "gui/waveform/Painter.h"

/** Draws the loop-in and loop-out markers as lines in the base pen from the canvas's top
    down to the bottom offset; markers before the track's start or past its end are left
    out. Nothing without a store or a track. */
class OverviewLoopMarkerPainter : public Painter
{
    Q_OBJECT

public:
    OverviewLoopMarkerPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    void draw(QPainter* painter);
};
