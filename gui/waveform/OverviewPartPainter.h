#pragma once
// The overview's coloured parts of the track.
#include "gui/waveform/Painter.h"

/** Draws each part of the track as a line in the part's colour along the top offset, the
    base pen taking the colour. Nothing without a store or a track. */
class OverviewPartPainter : public Painter
{
    Q_OBJECT

public:
    OverviewPartPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    void draw(QPainter* painter);
};
