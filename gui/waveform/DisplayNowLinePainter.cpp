/*
 * Draws one vertical line at half the canvas width.
 */
#include "gui/waveform/DisplayNowLinePainter.h"

DisplayNowLinePainter::DisplayNowLinePainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                             float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void DisplayNowLinePainter::draw(QPainter* painter)
{
    setPen(painter, m_pen);
    const float middle = float(canvasWidth()) * 0.5f;
    // With a height of 100 and an offset of 2.5 it runs from 2.5 to 97.
    drawLine(painter, middle, m_scaledBottomOffset, middle, float(int(float(canvasHeight()) - m_scaledBottomOffset)));
}
