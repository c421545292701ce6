#pragma once
// The scrolling view's beat-grid layer: where the beats land on the canvas, and their pictures.
#include "gui/waveform/Painter.h"

class SVGMarker;

/**
    Places the beat markers around the track position (detectBeats, run first in every
    frame: the waveform layer lays the track out between the markers placed here) and
    draws them with their pictures.

    Outside anchor mode every beat on screen gets the same whole number of pixels, the
    regular beat length's, and the play position keeps its fraction of the current beat;
    in anchor mode (not playing) and while an anchor is dragged the beats keep their own
    lengths at fractional widths. The store's displayed list then holds every marker on
    the canvas, one beyond the right edge and two beyond the left edge.

    The pictures are not owned; without both the beat and the downbeat picture no beat
    is drawn.
*/
class DisplayPhaseGridPainter : public Painter
{
    Q_OBJECT

public:
    DisplayPhaseGridPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    /** Gives the displayed markers their pixel positions; nothing without a ready store. */
    void detectBeats(int trackPosition, float secondsToDisplay, double speed, bool anchorMode, bool playing,
                     bool movingAnchor);
    /** Draws the displayed markers on the canvas, except the grid's first and last. */
    void draw(QPainter* painter);

    void setBeatMarker(SVGMarker* marker) { m_beatMarker = marker; }
    void setDownbeatMarker(SVGMarker* marker) { m_downbeatMarker = marker; }
    void setAnchoredBeatMarker(SVGMarker* marker) { m_anchoredBeatMarker = marker; }
    void setAnchoredDownbeatMarker(SVGMarker* marker) { m_anchoredDownbeatMarker = marker; }

private:
    SVGMarker* m_beatMarker = nullptr;
    SVGMarker* m_downbeatMarker = nullptr;
    SVGMarker* m_anchoredBeatMarker = nullptr;
    SVGMarker* m_anchoredDownbeatMarker = nullptr;
};
