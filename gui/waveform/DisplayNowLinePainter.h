#pragma once
// The scrolling view's now line.
#include "gui/waveform/Painter.h"

/** The line in the middle of the canvas where the play position is, in the base pen; both
    its ends keep the bottom offset from the canvas's edges. */
class DisplayNowLinePainter : public Painter
{
    Q_OBJECT

public:
    DisplayNowLinePainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    void draw(QPainter* painter);
};
