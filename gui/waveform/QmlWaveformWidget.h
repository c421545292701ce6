#pragma once
// The scrolling waveform of one deck, and the edits a mouse makes on it.
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "foundation/base/refptr.h"
#include "gui/DevicePixelPaintedItem.h"
#include "gui/marker/SVGMarker.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTransform>

#include <memory>

class DisplayCueMarkerPainter;
class DisplayLoopMarkerPainter;
class DisplayNowLinePainter;
class DisplayPhaseGridPainter;
class DisplayWaveformPainter;
class OverlayPainter;

/**
    QML "QmlWaveformWidget": a deck's track scrolling past a fixed now line in the middle,
    with its beat grid, loop, cue and quick-cue markers, and an overlay while the mouse
    holds the deck.

    It reads everything from the deck's store (`sampler`, not owned) and sends every edit
    through the view control of the script root given as `rootObject`: a drag scratches
    the deck, moves the whole beat grid (with shift or caps lock) or, in anchor mode,
    moves a grabbed anchored beat; a double click in anchor mode makes the beat under the
    pointer an anchor or no more one. While the mouse drags, the pointer is detached and
    hidden, and at release it reappears where the grabbed point of the waveform now is.

    The item paints in device pixels: its texture is its size in the scene times the
    window's pixel ratio, and paint undoes the painter's scale, so lines and markers land
    on whole device pixels. While `playing`, property changes do not repaint: the stream of
    track positions paces the drawing. GUI thread only.
*/
class QmlWaveformWidget : public DevicePixelPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QObject* rootObject READ pellorRoot WRITE setPellorRoot)
    Q_PROPERTY(int trackPosition READ trackPosition WRITE setTrackPosition)
    Q_PROPERTY(float speed READ speed WRITE setSpeed)
    Q_PROPERTY(WaveformSampler* sampler READ sampler WRITE setSampler NOTIFY samplerChanged)
    Q_PROPERTY(bool externalControl READ externalControl WRITE setExternalControl)
    Q_PROPERTY(bool platterControlled READ platterControlled WRITE setPlatterControlled)
    Q_PROPERTY(bool lockZoom READ lockZoom WRITE setLockZoom)
    Q_PROPERTY(bool drawMirrored READ drawMirrored WRITE setDrawMirrored NOTIFY drawMirroredChanged)
    Q_PROPERTY(bool userInteraction READ userInteraction WRITE setUserInteraction NOTIFY userInteractionChanged)
    Q_PROPERTY(bool capsLock READ capsLock WRITE setCapsLock)
    /** Whether the mouse is over the view, for the skin's tool tip: the view takes the hover events. */
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool shiftPressed READ shiftPressed WRITE setShiftPressed NOTIFY shiftPressedChanged)
    Q_PROPERTY(bool loop READ loop WRITE setLoop)
    Q_PROPERTY(bool inverse READ inverse WRITE setInverse)
    Q_PROPERTY(bool vertical READ vertical WRITE setVertical)
    Q_PROPERTY(bool playing READ getPlaying WRITE setPlaying)
    Q_PROPERTY(bool drawPhaseGrid READ drawPhaseGrid WRITE setDrawPhaseGrid)
    Q_PROPERTY(bool drawPhaseGridInBackground READ drawPhaseGridInBackground WRITE setDrawPhaseGridInBackground)
    Q_PROPERTY(bool anchorMode READ anchorMode WRITE setAnchorMode)
    Q_PROPERTY(float secondsToDisplay READ secondsToDisplay WRITE setSecondsToDisplay)
    Q_PROPERTY(QColor backgroundBrushColor READ backgroundBrushColor WRITE setBackgroundBrushColor)
    Q_PROPERTY(QColor backgroundAnchorModeBrushColor READ backgroundAnchorModeBrushColor WRITE
                   setBackgroundAnchorModeBrushColor)
    Q_PROPERTY(QColor waveformPenColor READ waveformPenColor WRITE setWaveformPenColor)
    Q_PROPERTY(int waveformPenWidth READ waveformPenWidth WRITE setWaveformPenWidth)
    Q_PROPERTY(QColor waveformLoopPenColor READ waveformLoopPenColor WRITE setWaveformLoopPenColor)
    Q_PROPERTY(int waveformLoopPenWidth READ waveformLoopPenWidth WRITE setWaveformLoopPenWidth)
    Q_PROPERTY(QColor nowLinePenColor READ nowLinePenColor WRITE setNowLinePenColor)
    Q_PROPERTY(int nowLinePenWidth READ nowLinePenWidth WRITE setNowLinePenWidth)
    Q_PROPERTY(QColor scratchControlOverlayLayerColor READ scratchControlOverlayLayerColor WRITE
                   setScratchControlOverlayLayerColor)
    Q_PROPERTY(float topOffset READ topOffset WRITE setTopOffset)
    Q_PROPERTY(float bottomOffset READ bottomOffset WRITE setBottomOffset)
    Q_PROPERTY(SVGMarker* svgBeatMarker READ svgBeatMarker WRITE setSvgBeatMarker)
    Q_PROPERTY(SVGMarker* svgDownbeatMarker READ svgDownbeatMarker WRITE setSvgDownbeatMarker)
    Q_PROPERTY(SVGMarker* svgAnchoredBeatMarker READ svgAnchoredBeatMarker WRITE setSvgAnchoredBeatMarker)
    Q_PROPERTY(SVGMarker* svgAnchoredDownbeatMarker READ svgAnchoredDownbeatMarker WRITE setSvgAnchoredDownbeatMarker)
    Q_PROPERTY(SVGMarker* svgLoopInMarker READ svgLoopInMarker WRITE setSvgLoopInMarker)
    Q_PROPERTY(SVGMarker* svgLoopOutMarker READ svgLoopOutMarker WRITE setSvgLoopOutMarker)
    Q_PROPERTY(SVGMarker* svgCueMarker READ svgCueMarker WRITE setSvgCueMarker)
    Q_PROPERTY(SVGMarker* svgQuickCueMarker READ svgQuickCueMarker WRITE setSvgQuickCueMarker)
    Q_PROPERTY(QFont quickCueMarkerFont READ quickCueMarkerFont WRITE setQuickCueMarkerFont)
    Q_PROPERTY(QColor quickCueMarkerFontColor READ quickCueMarkerFontColor WRITE setQuickCueMarkerFontColor)

public:
    /** What a drag does. */
    enum MouseEditMode
    {
        NoEdit = 0,
        MovePhase = 1,
        MoveAnchoredBeatMarker = 2,
        Scratch = 3,
        ExternalControl = 4
    };

    explicit QmlWaveformWidget(QQuickItem* parent = nullptr);
    ~QmlWaveformWidget() override;

    void paint(QPainter* painter) override;

    QObject* pellorRoot() const { return m_root; }
    /** A script root's view control becomes where edits go (and the sampler's, when one is
        set); any other object is ignored. */
    void setPellorRoot(QObject* root);
    int trackPosition() const { return m_trackPosition; }
    /** Ignored without a sampler, for the current position and past the track's end;
        repaints also while playing. */
    void setTrackPosition(int position);
    /** The speed change in percent. */
    float speed() const { return float((m_speedFactor - 1.0) * 100.0); }
    void setSpeed(float percent);
    WaveformSampler* sampler() const { return m_sampler; }
    /** Hands the store to every layer and follows its track; the previous store is left. */
    void setSampler(WaveformSampler* sampler);
    bool externalControl() const { return m_externalControl; }
    void setExternalControl(bool on) { m_externalControl = on; }
    bool platterControlled() const { return m_platterControlled; }
    void setPlatterControlled(bool on) { m_platterControlled = on; }
    bool lockZoom() const { return m_lockZoom; }
    void setLockZoom(bool on);
    bool drawMirrored() const;
    void setDrawMirrored(bool mirrored);
    bool userInteraction() const { return m_userInteraction; }
    void setUserInteraction(bool on);
    bool capsLock() const { return m_capsLock; }
    void setCapsLock(bool on) { m_capsLock = on; }
    bool hovered() const { return m_hovered; }
    bool shiftPressed() const { return m_shiftPressed; }
    void setShiftPressed(bool pressed);
    bool loop() const { return m_loop; }
    void setLoop(bool on);
    bool inverse() const { return m_inverse; }
    void setInverse(bool on);
    bool drawPhaseGrid() const { return m_drawPhaseGrid; }
    void setDrawPhaseGrid(bool on);
    bool drawPhaseGridInBackground() const { return m_drawPhaseGridInBackground; }
    void setDrawPhaseGridInBackground(bool on);
    bool anchorMode() const { return m_anchorMode; }
    void setAnchorMode(bool on);
    float secondsToDisplay() const { return m_secondsToDisplay; }
    void setSecondsToDisplay(float seconds);
    QColor backgroundBrushColor() const;
    void setBackgroundBrushColor(const QColor& color);
    QColor backgroundAnchorModeBrushColor() const;
    void setBackgroundAnchorModeBrushColor(const QColor& color);
    QColor waveformPenColor() const;
    void setWaveformPenColor(const QColor& color);
    int waveformPenWidth() const;
    void setWaveformPenWidth(int width);
    QColor waveformLoopPenColor() const;
    void setWaveformLoopPenColor(const QColor& color);
    int waveformLoopPenWidth() const;
    void setWaveformLoopPenWidth(int width);
    QColor nowLinePenColor() const;
    void setNowLinePenColor(const QColor& color);
    int nowLinePenWidth() const;
    void setNowLinePenWidth(int width);
    QColor scratchControlOverlayLayerColor() const;
    void setScratchControlOverlayLayerColor(const QColor& color);
    float topOffset() const { return m_topOffset; }
    /** A new value reaches all six layers; the current one changes nothing. */
    void setTopOffset(float offset);
    float bottomOffset() const { return m_bottomOffset; }
    void setBottomOffset(float offset);
    SVGMarker* svgBeatMarker() const { return m_svgBeatMarker; }
    SVGMarker* svgDownbeatMarker() const { return m_svgDownbeatMarker; }
    SVGMarker* svgAnchoredBeatMarker() const { return m_svgAnchoredBeatMarker; }
    SVGMarker* svgAnchoredDownbeatMarker() const { return m_svgAnchoredDownbeatMarker; }
    SVGMarker* svgLoopInMarker() const { return m_svgLoopInMarker; }
    SVGMarker* svgLoopOutMarker() const { return m_svgLoopOutMarker; }
    SVGMarker* svgCueMarker() const { return m_svgCueMarker; }
    SVGMarker* svgQuickCueMarker() const { return m_svgQuickCueMarker; }
    QFont quickCueMarkerFont() const { return m_quickCueMarkerFont; }
    QColor quickCueMarkerFontColor() const { return m_quickCueMarkerFontColor; }

    /** The layers, for those who look at what the item hands them. */
    const DisplayWaveformPainter* waveformPainter() const { return m_waveformPainter.get(); }
    const DisplayPhaseGridPainter* phaseGridPainter() const { return m_phaseGridPainter.get(); }
    const DisplayLoopMarkerPainter* loopMarkerPainter() const { return m_loopMarkerPainter.get(); }
    const DisplayCueMarkerPainter* cueMarkerPainter() const { return m_cueMarkerPainter.get(); }
    const DisplayNowLinePainter* nowLinePainter() const { return m_nowLinePainter.get(); }
    const OverlayPainter* overlayPainter() const { return m_overlayPainter.get(); }
    /** Whether the waveform's columns are kept drawn between frames (the default) or all
        drawn anew each frame; the picture is the same. */
    void setColumnCacheEnabled(bool on);
    /** The drawing area in device pixels, its width along the time axis. */
    QRect canvas() const { return m_canvas; }
    int mouseEditMode() const { return m_mouseEditMode; }

public slots:
    void resetWidget();
    bool vertical() const { return m_vertical; }
    void setVertical(bool on);
    /** The store has new grid data: one grid edit may be sent again. */
    void setRequestedBeatMarkersAsAvailable();
    void enableMouseHandling();
    void disableMouseHandling();
    void updateWidget();
    void setScratchWheelMode(int mode) { m_scratchWheelMode = mode; }
    bool getPlaying() const { return m_playing; }
    void setPlaying(bool playing) { m_playing = playing; }
    void setSvgBeatMarker(SVGMarker* marker);
    void setSvgDownbeatMarker(SVGMarker* marker);
    void setSvgAnchoredBeatMarker(SVGMarker* marker);
    void setSvgAnchoredDownbeatMarker(SVGMarker* marker);
    void setSvgLoopInMarker(SVGMarker* marker);
    void setSvgLoopOutMarker(SVGMarker* marker);
    void setSvgCueMarker(SVGMarker* marker);
    void setSvgQuickCueMarker(SVGMarker* marker);
    void setQuickCueMarkerFont(const QFont& font);
    void setQuickCueMarkerFontColor(const QColor& color);
    /** Repaints unless playing. */
    void updateInCase();

signals:
    void mostLeftSampleChanged();
    void mostRightSampleChanged();
    void shiftPressedChanged();
    void samplerChanged();
    void userInteractionChanged();
    void drawMirroredChanged();
    void hoveredChanged();

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setCanvas(const QRect& rect);
    void watchMarker(SVGMarker* marker);
    double effectiveSpeed() const { return m_lockZoom ? 1.0 : m_speedFactor; }
    /** The time-axis coordinate of an item position, in canvas pixels. */
    double timeAxisX(const QPointF& position) const;
    /** The displayed beat within five pixels of x, or null. */
    WaveformSampler::PhaseGridMarker* displayedMarkerNear(double x) const;
    void setMouseCursor(double x);
    void identifyMouseEditMode();
    void setHovered(bool hovered);
    void holdDeck();
    void releaseDeck();
    void offsetMarkers(int dx, double span, double perPixel);
    bool offsetMarkersFeasible(double* position, double span);
    void setCursorPosition(QMouseEvent* event);
    int deck() const { return m_sampler != nullptr ? m_sampler->deckIndex() : -1; }
    bool canEdit() const { return m_sampler != nullptr && m_viewControl; }

    QPointer<QObject> m_root;
    WaveformSampler* m_sampler = nullptr;
    zem::refptr<WaveformViewControl> m_viewControl;
    int m_trackPosition = -1;
    float m_secondsToDisplay = 7.1f;
    float m_topOffset = 6.0f;
    float m_bottomOffset = 6.0f;
    double m_speedFactor = 1.0;
    bool m_anchorMode = false;
    bool m_hovered = false;
    bool m_drawPhaseGrid = true;
    bool m_drawPhaseGridInBackground = false;
    bool m_inverse = false;
    bool m_vertical = false;
    bool m_loop = false;
    bool m_playing = false;
    bool m_externalControl = false;
    bool m_platterControlled = false;
    bool m_lockZoom = false;
    bool m_capsLock = false;
    bool m_shiftPressed = false;
    int m_scratchWheelMode = 1;
    bool m_userInteraction = true;
    bool m_paintersReady = false;
    QRect m_canvas;
    QTransform m_transpose;
    QTransform m_verticalInverse;
    QTransform m_flip;
    double m_deviceScale = 1.0;
    int m_mouseEditMode = NoEdit;
    WaveformSampler::PhaseGridMarker* m_currentMarker = nullptr;
    int m_currentMarkerPosition = -1;
    int m_currentMarkerPixel = -1;
    bool m_beatMarkersAvailable = false;
    bool m_markerGrabbed = false;
    double m_pressX = 0.0;
    QPointF m_pressPosition;
    QPointF m_pressScreenPosition;
    int m_trackPositionAtPress = -1;
    bool m_skipFirstMove = false;
    bool m_movedSincePress = false;
    bool m_deckHeld = false;

    std::unique_ptr<DisplayWaveformPainter> m_waveformPainter;
    std::unique_ptr<DisplayPhaseGridPainter> m_phaseGridPainter;
    std::unique_ptr<DisplayLoopMarkerPainter> m_loopMarkerPainter;
    std::unique_ptr<DisplayCueMarkerPainter> m_cueMarkerPainter;
    std::unique_ptr<DisplayNowLinePainter> m_nowLinePainter;
    std::unique_ptr<OverlayPainter> m_overlayPainter;

    SVGMarker* m_svgBeatMarker = nullptr;
    SVGMarker* m_svgDownbeatMarker = nullptr;
    SVGMarker* m_svgAnchoredBeatMarker = nullptr;
    SVGMarker* m_svgAnchoredDownbeatMarker = nullptr;
    SVGMarker* m_svgLoopInMarker = nullptr;
    SVGMarker* m_svgLoopOutMarker = nullptr;
    SVGMarker* m_svgCueMarker = nullptr;
    SVGMarker* m_svgQuickCueMarker = nullptr;
    QFont m_quickCueMarkerFont;
    QColor m_quickCueMarkerFontColor;
};
