/*
 * Covers the whole canvas, margins included, with a solid brush in the base pen's colour.
 */
#include "gui/waveform/OverlayPainter.h"

OverlayPainter::OverlayPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void OverlayPainter::draw(QPainter* painter)
{
    fillRect(painter, QBrush(m_pen.color()), m_canvas);
}
