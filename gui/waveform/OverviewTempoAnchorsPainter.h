#pragma once
// The overview's tempo anchors.
#include "gui/waveform/Painter.h"

/** Draws each tempo anchor of the track as a short line in the base pen across the band
    above the top offset. Nothing without a store or a track. */
class OverviewTempoAnchorsPainter : public Painter
{
    Q_OBJECT

public:
    OverviewTempoAnchorsPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    void draw(QPainter* painter);
};
