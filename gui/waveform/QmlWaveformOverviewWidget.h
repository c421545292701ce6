#pragma once
// The whole track of one deck at a glance.
#include "controls/waveform/WaveformSampler.h"
#include "gui/DevicePixelPaintedItem.h"
#include "gui/svg/DeclarativeSvgItem.h"

// After the SVG item, which the marker's inline reader needs whole.
#include "gui/marker/SVGMarker.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>

#include <memory>

class OverviewCueMarkerPainter;
class OverviewLoopMarkerPainter;
class OverviewNowLinePainter;
class OverviewPartPainter;
class OverviewTempoAnchorsPainter;
class OverviewWaveformPainter;

/**
    QML "QmlWaveformOverviewWidget": a deck's whole track at once, coloured by elapsed and
    remaining time (and by the loop while one plays), with its loop, cue and quick-cue
    markers, tempo anchors and parts, the now line at the play position and, on request,
    the span the scrolling waveform shows.

    It reads the deck's store (`sampler`, not owned) and keeps what is costly to draw in
    pixmaps, so that a repaint only composes them: the waveform in three colours, grown
    column by column while the track loads, and the marker layers in one more, rebuilt
    when a marker, an anchor, the grid, an offset, a drawing flag or the canvas changes.
    A play position repaints only when the now line moves to another pixel, also while
    playing; while `playing`, the setters that would merely refresh do not repaint.

    The item paints in device pixels; the offsets are given in item units. It has no mouse
    handling of its own. GUI thread only.
*/
class QmlWaveformOverviewWidget : public DevicePixelPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(int trackPosition READ trackPosition WRITE setTrackPosition)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying)
    Q_PROPERTY(WaveformSampler* sampler READ sampler WRITE setSampler NOTIFY samplerChanged)
    Q_PROPERTY(QColor backgroundBrushColor READ backgroundBrushColor WRITE setBackgroundBrushColor)
    Q_PROPERTY(QColor waveformRemainingPenColor READ waveformRemainingPenColor WRITE setWaveformRemainingPenColor)
    Q_PROPERTY(QColor waveformElapsedPenColor READ waveformElapsedPenColor WRITE setWaveformElapsedPenColor)
    Q_PROPERTY(QColor waveformElapsedLoopPenColor READ waveformElapsedLoopPenColor WRITE setWaveformElapsedLoopPenColor)
    Q_PROPERTY(int waveformRemainingPenWidth READ waveformRemainingPenWidth WRITE setWaveformRemainingPenWidth)
    Q_PROPERTY(int waveformElapsedPenWidth READ waveformElapsedPenWidth WRITE setWaveformElapsedPenWidth)
    Q_PROPERTY(int waveformElapsedLoopPenWidth READ waveformElapsedLoopPenWidth WRITE setWaveformElapsedLoopPenWidth)
    Q_PROPERTY(QColor waveformBordersPenColor READ waveformBordersPenColor WRITE setWaveformBordersPenColor)
    Q_PROPERTY(int waveformBordersPenWidth READ waveformBordersPenWidth WRITE setWaveformBordersPenWidth)
    Q_PROPERTY(QColor loopMarkerPenColor READ loopMarkerPenColor WRITE setLoopMarkerPenColor)
    Q_PROPERTY(int loopMarkerPenWidth READ loopMarkerPenWidth WRITE setLoopMarkerPenWidth)
    Q_PROPERTY(QColor cueMarkerPenColor READ cueMarkerPenColor WRITE setCueMarkerPenColor)
    Q_PROPERTY(int cueMarkerPenWidth READ cueMarkerPenWidth WRITE setCueMarkerPenWidth)
    Q_PROPERTY(int partPainterPenWidth READ partPainterPenWidth WRITE setPartPainterPenWidth)
    Q_PROPERTY(QColor nowLinePenColor READ nowLinePenColor WRITE setNowLinePenColor)
    Q_PROPERTY(int nowLinePenWidth READ nowLinePenWidth WRITE setNowLinePenWidth)
    Q_PROPERTY(QColor tempoAnchorsPenColor READ tempoAnchorsPenColor WRITE setTempoAnchorsPenColor)
    Q_PROPERTY(int tempoAnchorsPenWidth READ tempoAnchorsPenWidth WRITE setTempoAnchorsPenWidth)
    Q_PROPERTY(SVGMarker* svgQuickCueMarker READ svgQuickCueMarker WRITE setSvgQuickCueMarker)
    Q_PROPERTY(QFont quickCueMarkerFont READ quickCueMarkerFont WRITE setQuickCueMarkerFont)
    Q_PROPERTY(QColor quickCueMarkerFontColor READ quickCueMarkerFontColor WRITE setQuickCueMarkerFontColor)
    Q_PROPERTY(float topOffset READ topOffset WRITE setTopOffset NOTIFY topOffsetChanged)
    Q_PROPERTY(float bottomOffset READ bottomOffset WRITE setBottomOffset NOTIFY bottomOffsetChanged)
    Q_PROPERTY(bool drawLoopMarker READ drawLoopMarker WRITE setDrawLoopMarker)
    Q_PROPERTY(bool drawCueMarker READ drawCueMarker WRITE setDrawCueMarker)
    Q_PROPERTY(bool drawTempoAnchors READ drawTempoAnchors WRITE setDrawTempoAnchors)
    Q_PROPERTY(bool drawParts READ drawParts WRITE setDrawParts)
    Q_PROPERTY(bool drawDisplayedSpan READ drawDisplayedSpan WRITE setDrawDisplayedSpan)
    Q_PROPERTY(int quickCueMarkerLabelPosition READ quickCueMarkerLabelPosition WRITE setQuickCueMarkerLabelPosition
                   NOTIFY quickCueMarkerLabelPositionChanged)

public:
    explicit QmlWaveformOverviewWidget(QQuickItem* parent = nullptr);
    ~QmlWaveformOverviewWidget() override;

    void paint(QPainter* painter) override;

    int trackPosition() const { return m_trackPosition; }
    /** Clamped to the track; repaints (also while playing) only when the now line moves to
        another pixel. Ignored without a store. */
    void setTrackPosition(int position);
    bool playing() const { return m_playing; }
    void setPlaying(bool playing) { m_playing = playing; }
    WaveformSampler* sampler() const { return m_sampler; }
    /** Follows the store's track and markers, and no more the previous store's; draws the
        waveform anew. The current store changes nothing. */
    void setSampler(WaveformSampler* sampler);

    QColor backgroundBrushColor() const;
    void setBackgroundBrushColor(const QColor& color);
    QColor waveformRemainingPenColor() const;
    /** Makes all three waveform pictures anew. */
    void setWaveformRemainingPenColor(const QColor& color);
    QColor waveformElapsedPenColor() const;
    /** Draws the waveform pictures again over what they hold. */
    void setWaveformElapsedPenColor(const QColor& color);
    QColor waveformElapsedLoopPenColor() const;
    void setWaveformElapsedLoopPenColor(const QColor& color);
    /** The widths take effect when the waveform is next drawn. */
    int waveformRemainingPenWidth() const;
    void setWaveformRemainingPenWidth(int width);
    int waveformElapsedPenWidth() const;
    void setWaveformElapsedPenWidth(int width);
    int waveformElapsedLoopPenWidth() const;
    void setWaveformElapsedLoopPenWidth(int width);
    QColor waveformBordersPenColor() const;
    void setWaveformBordersPenColor(const QColor& color);
    int waveformBordersPenWidth() const;
    /** Also the borders width every layer but the parts keeps clear. */
    void setWaveformBordersPenWidth(int width);
    QColor loopMarkerPenColor() const;
    void setLoopMarkerPenColor(const QColor& color);
    int loopMarkerPenWidth() const;
    void setLoopMarkerPenWidth(int width);
    QColor cueMarkerPenColor() const;
    void setCueMarkerPenColor(const QColor& color);
    int cueMarkerPenWidth() const;
    void setCueMarkerPenWidth(int width);
    int partPainterPenWidth() const;
    void setPartPainterPenWidth(int width);
    QColor nowLinePenColor() const;
    void setNowLinePenColor(const QColor& color);
    int nowLinePenWidth() const;
    void setNowLinePenWidth(int width);
    QColor tempoAnchorsPenColor() const;
    void setTempoAnchorsPenColor(const QColor& color);
    int tempoAnchorsPenWidth() const;
    void setTempoAnchorsPenWidth(int width);
    SVGMarker* svgQuickCueMarker() const { return m_svgQuickCueMarker; }
    /** The picture of the quick cues; its restyling repaints. */
    void setSvgQuickCueMarker(SVGMarker* marker);
    QFont quickCueMarkerFont() const;
    void setQuickCueMarkerFont(const QFont& font);
    QColor quickCueMarkerFontColor() const;
    void setQuickCueMarkerFontColor(const QColor& color);
    float topOffset() const { return m_topOffset; }
    /** A new value reaches the layers and redraws the pictures. */
    void setTopOffset(float offset);
    float bottomOffset() const { return m_bottomOffset; }
    void setBottomOffset(float offset);
    bool drawLoopMarker() const { return m_drawLoopMarker; }
    void setDrawLoopMarker(bool on);
    bool drawCueMarker() const { return m_drawCueMarker; }
    void setDrawCueMarker(bool on);
    bool drawTempoAnchors() const { return m_drawTempoAnchors; }
    void setDrawTempoAnchors(bool on);
    bool drawParts() const { return m_drawParts; }
    void setDrawParts(bool on);
    bool drawDisplayedSpan() const;
    void setDrawDisplayedSpan(bool on);
    int quickCueMarkerLabelPosition() const;
    /** 1: the quick cues' numbers in the bottom part of their picture; else in the top part. */
    void setQuickCueMarkerLabelPosition(int position);

    /** The now line's pixel on the canvas. */
    int nowX() const { return m_nowX; }
    /** The drawing area in device pixels. */
    QRect canvas() const { return m_canvas; }
    /** The cached marker layers (null without a canvas). */
    const QPixmap& markerPixmap() const { return m_markerPixmap; }

    /** The layers, for those who look at what the item hands them. */
    const OverviewWaveformPainter* waveformPainter() const { return m_waveformPainter.get(); }
    const OverviewLoopMarkerPainter* loopMarkerPainter() const { return m_loopMarkerPainter.get(); }
    const OverviewCueMarkerPainter* cueMarkerPainter() const { return m_cueMarkerPainter.get(); }
    const OverviewNowLinePainter* nowLinePainter() const { return m_nowLinePainter.get(); }
    const OverviewPartPainter* partPainter() const { return m_partPainter.get(); }
    const OverviewTempoAnchorsPainter* tempoAnchorsPainter() const { return m_tempoAnchorsPainter.get(); }

public slots:
    /** Makes the waveform pictures anew at the canvas size and draws what is loaded. */
    void resetWaveformPixmaps(bool update = true);
    /** Draws what was loaded since the last drawing into the waveform pictures. */
    void redrawWaveformPixmap(bool update = true);
    /** Rebuilds the marker picture. */
    void redrawMarkers(bool update = true);
    /** Forgets every picture and draws them anew, for a new track. */
    void clear();
    void updateWidget();
    /** Makes every picture anew. */
    void completeUpdate();
    /** Repaints unless playing. */
    void updateInCase();

signals:
    void topOffsetChanged();
    void bottomOffsetChanged();
    void samplerChanged();
    void quickCueMarkerLabelPositionChanged();

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void setCanvas(const QRect& rect, bool update);
    /** The pixel of position on the canvas, rounded to the nearest; needs a track. */
    int pixelOf(int position) const;
    void setDrawFlag(bool* flag, bool on);
    /** Brings the layers' offsets to the device scale of the last paint. */
    void scaleLayerOffsets();

    WaveformSampler* m_sampler = nullptr;
    int m_trackPosition = -1;
    int m_nowX = 0;
    QRect m_canvas;
    QPixmap m_markerPixmap;
    float m_topOffset = 2.0f;
    float m_bottomOffset = 13.0f;
    bool m_drawLoopMarker = true;
    bool m_drawCueMarker = true;
    bool m_drawTempoAnchors = true;
    bool m_drawParts = true;
    bool m_playing = false;
    bool m_paintersReady = false;
    /** The vertical device scale of the last paint. */
    float m_offsetScale = 1.0f;
    QPointer<SVGMarker> m_svgQuickCueMarker;

    std::unique_ptr<OverviewWaveformPainter> m_waveformPainter;
    std::unique_ptr<OverviewLoopMarkerPainter> m_loopMarkerPainter;
    std::unique_ptr<OverviewCueMarkerPainter> m_cueMarkerPainter;
    std::unique_ptr<OverviewNowLinePainter> m_nowLinePainter;
    std::unique_ptr<OverviewPartPainter> m_partPainter;
    std::unique_ptr<OverviewTempoAnchorsPainter> m_tempoAnchorsPainter;
};
