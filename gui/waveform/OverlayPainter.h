#pragma once
// The scrolling view's overlay while the mouse holds the deck.
#include "gui/waveform/Painter.h"

/** Fills the whole canvas with the pen's colour. */
class OverlayPainter : public Painter
{
    Q_OBJECT

public:
    OverlayPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    void draw(QPainter* painter);
};
