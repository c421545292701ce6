#pragma once
// The scrolling view's cue and quick-cue layer.
#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/Painter.h"

#include <QColor>
#include <QFont>

class SVGMarker;

/**
    Draws the cue marker and the five quick cues with their pictures (not owned) at the
    pixels the waveform layer gave them. A quick cue also shows its number, centred in the
    left half of its picture's top part and upright whatever the item's orientation; the
    numbers appear only with the quick-cue picture.
*/
class DisplayCueMarkerPainter : public Painter
{
    Q_OBJECT

public:
    DisplayCueMarkerPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    void draw(QPainter* painter);

    void setCueMarker(SVGMarker* marker) { m_cueMarker = marker; }
    void setQuickCueMarker(SVGMarker* marker) { m_quickCueMarker = marker; }
    void setQuickCueMarkerFont(const QFont& font) { m_font = font; }
    void setQuickCueMarkerFontColor(const QColor& color) { m_fontColor = color; }

private:
    void drawMarker(QPainter* painter, SVGMarker* picture, const WaveformSampler::CueMarker* marker, bool label);

    SVGMarker* m_cueMarker = nullptr;
    SVGMarker* m_quickCueMarker = nullptr;
    QFont m_font;
    QColor m_fontColor;
};
