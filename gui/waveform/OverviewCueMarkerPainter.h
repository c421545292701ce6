#pragma once
// The overview's cue and quick-cue markers.
#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/Painter.h"

#include <QColor>
#include <QFont>
#include <QPen>

class SVGMarker;

/**
    Draws the cue marker as a line in its own cue pen between the offsets, and, once a
    quick-cue picture (not owned) is set, each quick cue of the track as that picture with
    its number in the label font and colour. Label position 1 puts the number in the
    picture's bottom part, centred on the marker; any other value in the left half of its
    top part. Quick cues before the track's start or past its end are left out. Nothing
    without a store or a track.
*/
class OverviewCueMarkerPainter : public Painter
{
    Q_OBJECT
    Q_PROPERTY(QColor cueMarkerPenColor READ cueMarkerPenColor WRITE setCueMarkerPenColor)
    Q_PROPERTY(int cueMarkerPenWidth READ cueMarkerPenWidth WRITE setCueMarkerPenWidth)

public:
    OverviewCueMarkerPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    void draw(QPainter* painter);
    void drawQuickCueMarker(QPainter* painter, const WaveformSampler::CueMarker* marker);

    void setCueMarkerPenColor(const QColor& color) { m_cuePen.setColor(color); }
    QColor cueMarkerPenColor() const { return m_cuePen.color(); }
    void setCueMarkerPenWidth(int width) { m_cuePen.setWidth(width); }
    int cueMarkerPenWidth() const { return m_cuePen.width(); }

    void setQuickCueMarker(SVGMarker* marker) { m_quickCueMarker = marker; }
    SVGMarker* quickCueMarker() const { return m_quickCueMarker; }
    void setQuickCueMarkerFont(const QFont& font) { m_labelFont = font; }
    QFont quickCueMarkerFont() const { return m_labelFont; }
    void setQuickCueMarkerFontColor(const QColor& color) { m_labelColor = color; }
    QColor quickCueMarkerFontColor() const { return m_labelColor; }
    void setLabelPosition(int position) { m_labelPosition = position; }
    int labelPosition() const { return m_labelPosition; }

private:
    QPen m_cuePen {Qt::magenta, 0};
    SVGMarker* m_quickCueMarker = nullptr;
    QFont m_labelFont;
    QColor m_labelColor;
    int m_labelPosition = 1;
};
