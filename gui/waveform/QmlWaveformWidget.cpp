/*
 * Shows a stretch of the track and turns mouse drags and double clicks on it into calls on
 * m_viewControl. Hovering notes the beat marker under the pointer, a press looks it up again, and
 * identifyMouseEditMode() decides whether a drag scratches, shifts the grid or moves a beat. After
 * a grid edit the next one waits until the store reports phaseGridMarkersLoaded. A marker is
 * recognised across that reload by its position, not by its pointer. paint() fits the canvas, lets
 * the layers draw in order and reports the displayed span to the store.
 */
#include "gui/waveform/QmlWaveformWidget.h"

#include "app/script/PellorScriptRoot.h"
#include "gui/waveform/DisplayCueMarkerPainter.h"
#include "gui/waveform/DisplayLoopMarkerPainter.h"
#include "gui/waveform/DisplayNowLinePainter.h"
#include "gui/waveform/DisplayPhaseGridPainter.h"
#include "gui/waveform/DisplayWaveformPainter.h"
#include "gui/waveform/OverlayPainter.h"
#include "platform/coregraphics/PointerCapture.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

/** Pixels either side of a beat marker that still hit it. */
constexpr int kMarkerHitPixels = 5;
/** Beats per second a moved beat may not exceed: shorter beats than this are refused. */
constexpr double kShortestBeatRate = 8.333333333333334;
/** Seconds of audio per unit of scratch-wheel distance; dragging right moves backwards. */
constexpr double kScratchSecondsPerUnit = -1.8;

} // namespace

QmlWaveformWidget::QmlWaveformWidget(QQuickItem* parent)
    : DevicePixelPaintedItem(parent)
{
    setClip(true);
    setFlag(ItemHasContents, true);
    // The item starts without mouse input. enableMouseHandling() turns it on once a track is
    // loaded, so a drag cannot begin with nothing to move.
    setKeepMouseGrab(false);
    setAcceptHoverEvents(false);
    setAcceptedMouseButtons(Qt::NoButton);
    const QSize empty(0, 0);
    // The waveform and the grid start with bands of 6 above and below, the other layers with none.
    // setTopOffset() and setBottomOffset() later give all of them one common value.
    m_waveformPainter = std::make_unique<DisplayWaveformPainter>(nullptr, empty, 6.0f, 6.0f);
    m_phaseGridPainter = std::make_unique<DisplayPhaseGridPainter>(nullptr, empty, 6.0f, 6.0f);
    m_loopMarkerPainter = std::make_unique<DisplayLoopMarkerPainter>(nullptr, empty, 0.0f, 0.0f);
    m_cueMarkerPainter = std::make_unique<DisplayCueMarkerPainter>(nullptr, empty, 0.0f, 0.0f);
    m_nowLinePainter = std::make_unique<DisplayNowLinePainter>(nullptr, empty, 0.0f, 0.0f);
    m_overlayPainter = std::make_unique<OverlayPainter>(nullptr, empty, 0.0f, 0.0f);
    m_paintersReady = true;
}

QmlWaveformWidget::~QmlWaveformWidget() = default;

// Canvas and device scale.

void QmlWaveformWidget::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    DevicePixelPaintedItem::geometryChanged(newGeometry, oldGeometry);
    // setCanvas() calls through the layer pointers, so a geometry change that comes before the
    // constructor has made them goes to the base class alone.
    if (!m_paintersReady)
        return;
    const int x = qRound(newGeometry.x());
    const int y = qRound(newGeometry.y());
    setCanvas(QRect(QPoint(x, y), QPoint(x + qRound(newGeometry.width()) - 1, y + qRound(newGeometry.height()) - 1)));
}

void QmlWaveformWidget::setCanvas(const QRect& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // The width of m_canvas is the time axis in both orientations. A vertical item 100 wide and
    // 400 high is therefore stored as 400 by 100, and the layers can draw as if it were
    // horizontal. The comparison swaps the sides for the same reason.
    if (!m_vertical) {
        if (rect.width() == m_canvas.width() && rect.height() == m_canvas.height())
            return;
        m_canvas = rect;
    } else {
        if (rect.height() == m_canvas.width() && rect.width() == m_canvas.height())
            return;
        m_canvas = QRect(rect.topLeft(), QSize(rect.height(), rect.width()));
    }
    const QSize size = m_canvas.size();
    m_waveformPainter->setCanvasSize(size);
    m_phaseGridPainter->setCanvasSize(size);
    m_loopMarkerPainter->setCanvasSize(size);
    m_cueMarkerPainter->setCanvasSize(size);
    m_nowLinePainter->setCanvasSize(size);
    m_overlayPainter->setCanvasSize(size);
    const qreal height = m_canvas.height();
    // The transforms depend on the canvas height and are renewed with it. At height 200 the layer
    // point (10, 0) goes to (0, 10) by m_transpose, to (200, 10) by m_verticalInverse and to (10,
    // 200) by m_flip.
    m_transpose = QTransform(0, 1, 1, 0, 0, 0);
    m_verticalInverse = QTransform(0, 1, -1, 0, height, 0);
    m_flip = QTransform(1, 0, 0, -1, 0, height);
}

void QmlWaveformWidget::paint(QPainter* painter)
{
    painter->save();
    const QTransform combined = painter->combinedTransform();
    const double scaleX = combined.m11();
    const double scaleY = combined.m22();
    // Kept for setCursorPosition(), which has to turn item positions into device pixels outside a
    // paint.
    m_deviceScale = scaleX;
    if (scaleX != 0.0 && scaleY != 0.0)
        painter->scale(1.0 / scaleX, 1.0 / scaleY);
    setCanvas(QRect(QPoint(0, 0), QPoint(int(float(scaleX * width())) - 1, int(float(scaleY * height())) - 1)));

    // The argument true combines the transform with the one already set; replacing it would lose
    // the device scaling undone above and the item's place in the scene.
    if (m_inverse && !m_vertical)
        painter->setWorldTransform(m_flip, true);
    else if (m_inverse && m_vertical)
        painter->setWorldTransform(m_verticalInverse, true);
    else if (m_vertical)
        painter->setWorldTransform(m_transpose, true);

    const double speed = effectiveSpeed();
    const bool movingAnchor = m_mouseEditMode == MoveAnchoredBeatMarker;
    m_phaseGridPainter->detectBeats(m_trackPosition, m_secondsToDisplay, speed, m_anchorMode, m_playing, movingAnchor);
    // A pixelPosition of -1.0 means the marker has no pixel. The last known one then stays, so
    // setCursorPosition() still has a place to bring the pointer back to.
    if (m_currentMarker != nullptr && m_currentMarker->pixelPosition != -1.0)
        m_currentMarkerPixel = int(m_currentMarker->pixelPosition);

    const bool ready = m_sampler != nullptr && m_sampler->isReady();
    if (ready && m_drawPhaseGrid && m_drawPhaseGridInBackground)
        m_phaseGridPainter->draw(painter);

    // Both stay at -1 unless the waveform layer fills them in. Further down they go to the store
    // as the displayed span, so the waveform has to be drawn before that report.
    int mostLeft = -1;
    int mostRight = -1;
    m_waveformPainter->draw(painter, m_secondsToDisplay, speed, m_anchorMode, m_playing, &mostLeft, &mostRight,
                            movingAnchor);
    // This is combined with the transform in force, so for an inverse horizontal item the two
    // flips cancel and the layers below are drawn unflipped. In vertical mode it turns m_transpose
    // into m_verticalInverse and the other way round.
    painter->setWorldTransform(m_flip, true);

    if (ready) {
        m_sampler->setMostLeftSample(mostLeft);
        m_sampler->setMostRightSample(mostRight);
        if (m_drawPhaseGrid && !m_drawPhaseGridInBackground)
            m_phaseGridPainter->draw(painter);
        m_loopMarkerPainter->draw(painter);
        m_cueMarkerPainter->draw(painter);
        m_nowLinePainter->draw(painter);
    }
    // The overlay tells the user that the mouse holds the deck. It stays away in anchor mode,
    // where the pointer is there to edit beats.
    if (!m_anchorMode && m_deckHeld)
        m_overlayPainter->draw(painter);
    painter->restore();
}

void QmlWaveformWidget::setColumnCacheEnabled(bool on)
{
    m_waveformPainter->setColumnCacheEnabled(on);
    update();
}

// Properties.

void QmlWaveformWidget::setPellorRoot(QObject* root)
{
    auto* scriptRoot = qobject_cast<PellorScriptRoot*>(root);
    // An object of another type, or null, leaves the former root and view control in place.
    if (scriptRoot == nullptr)
        return;
    m_root = root;
    m_viewControl = scriptRoot->waveformViewControl();
    // Covers the case where the store was set first; setSampler() covers the other order. Both are
    // needed because QML does not promise the order in which properties are set.
    if (m_sampler != nullptr)
        m_sampler->setWaveformViewControl(m_viewControl.get());
}

void QmlWaveformWidget::setTrackPosition(int position)
{
    // A position of -1 passes these tests, and resetWidget() relies on it to say that there is no
    // position. One past the end is dropped here, not clamped as in QmlWaveformOverviewWidget.
    if (m_sampler == nullptr || position == m_trackPosition || position > m_sampler->trackLength())
        return;
    m_trackPosition = position;
    m_waveformPainter->setTrackPosition(position);
    update();
}

void QmlWaveformWidget::setSpeed(float percent)
{
    // Turns a pitch in percent into a factor: 0 gives 1.0, 8 gives 1.08, -100 gives 0.0, and 150
    // is held at 2.0.
    m_speedFactor = std::clamp(double(percent) / 100.0 + 1.0, 0.0, 2.0);
    updateInCase();
}

void QmlWaveformWidget::setSampler(WaveformSampler* sampler)
{
    if (sampler == m_sampler)
        return;
    // The item follows one store: a previous one's track no longer resets it.
    if (m_sampler != nullptr)
        disconnect(m_sampler, nullptr, this, nullptr);
    m_sampler = sampler;
    m_waveformPainter->setSampler(sampler);
    m_phaseGridPainter->setSampler(sampler);
    m_loopMarkerPainter->setSampler(sampler);
    m_cueMarkerPainter->setSampler(sampler);
    m_nowLinePainter->setSampler(sampler);
    m_overlayPainter->setSampler(sampler);
    if (sampler != nullptr) {
        // A root set before the store must still reach it, or removing the last anchor
        // would never tell the engine the track has none left.
        if (m_viewControl)
            sampler->setWaveformViewControl(m_viewControl.get());
        connect(sampler, &WaveformSampler::markerPositionChanged, this, &QmlWaveformWidget::updateWidget);
        connect(sampler, &WaveformSampler::newSamplesProcessed, this, &QmlWaveformWidget::updateWidget);
        // This signal closes the loop of a grid edit: offsetMarkers() and the phase shift in
        // mouseMoveEvent() block further edits until it arrives.
        connect(sampler, &WaveformSampler::phaseGridMarkersLoaded, this,
                &QmlWaveformWidget::setRequestedBeatMarkersAsAvailable);
        connect(sampler, &WaveformSampler::newTrack, this, &QmlWaveformWidget::resetWidget);
        // From newTrack until newTrackLoaded the mouse is off, so a drag cannot edit a grid that
        // belongs to a track still being loaded.
        connect(sampler, &WaveformSampler::newTrack, this, &QmlWaveformWidget::disableMouseHandling);
        connect(sampler, &WaveformSampler::newTrackLoaded, this, &QmlWaveformWidget::enableMouseHandling);
        connect(sampler, &WaveformSampler::scratchWheelModeChanged, this, &QmlWaveformWidget::setScratchWheelMode);
        connect(sampler, &WaveformSampler::fileLoadAborted, this, &QmlWaveformWidget::resetWidget);
        // A store that already holds a track may have sent newTrackLoaded before it was connected
        // here, so the mouse is turned on directly.
        if (sampler->isReady() && m_userInteraction)
            enableMouseHandling();
    }
    emit samplerChanged();
}

void QmlWaveformWidget::setLockZoom(bool on)
{
    m_lockZoom = on;
    updateInCase();
}

bool QmlWaveformWidget::drawMirrored() const
{
    return m_waveformPainter->drawMirrored();
}

void QmlWaveformWidget::setDrawMirrored(bool mirrored)
{
    if (mirrored == m_waveformPainter->drawMirrored())
        return;
    m_waveformPainter->setDrawMirrored(mirrored);
    emit drawMirroredChanged();
}

void QmlWaveformWidget::setUserInteraction(bool on)
{
    if (on == m_userInteraction)
        return;
    // enableMouseHandling() reads this flag when a track has loaded or a store is set.
    m_userInteraction = on;
    emit userInteractionChanged();
}

void QmlWaveformWidget::setShiftPressed(bool pressed)
{
    if (pressed == m_shiftPressed)
        return;
    m_shiftPressed = pressed;
    emit shiftPressedChanged();
}

void QmlWaveformWidget::setLoop(bool on)
{
    m_loop = on;
    m_waveformPainter->setLoop(on);
    update();
}

void QmlWaveformWidget::setInverse(bool on)
{
    m_inverse = on;
    m_cueMarkerPainter->setInverse(on);
    update();
}

void QmlWaveformWidget::setVertical(bool on)
{
    m_vertical = on;
    // Re-applied whole: the stored canvas is transposed in vertical mode.
    const QRect stored = m_canvas;
    // An empty m_canvas keeps setCanvas() from seeing an unchanged size and leaving early.
    // Whatever size results, the next paint() measures the item again and corrects it.
    m_canvas = QRect();
    setCanvas(stored);
    update();
}

void QmlWaveformWidget::setDrawPhaseGrid(bool on)
{
    if (on == m_drawPhaseGrid)
        return;
    m_drawPhaseGrid = on;
    update();
}

void QmlWaveformWidget::setDrawPhaseGridInBackground(bool on)
{
    if (on == m_drawPhaseGridInBackground)
        return;
    m_drawPhaseGridInBackground = on;
    update();
}

void QmlWaveformWidget::setAnchorMode(bool on)
{
    m_anchorMode = on;
    m_waveformPainter->setAnchorMode(on);
    // A marker found in the former mode must not be dragged in the new one, so the grab, the
    // pointer and the position are dropped together.
    m_markerGrabbed = false;
    m_currentMarker = nullptr;
    m_currentMarkerPosition = -1;
    updateInCase();
}

void QmlWaveformWidget::setSecondsToDisplay(float seconds)
{
    m_secondsToDisplay = seconds;
    updateInCase();
}

QColor QmlWaveformWidget::backgroundBrushColor() const
{
    return m_waveformPainter->backgroundBrushColor();
}

void QmlWaveformWidget::setBackgroundBrushColor(const QColor& color)
{
    m_waveformPainter->setBackgroundBrushColor(color);
    updateInCase();
}

QColor QmlWaveformWidget::backgroundAnchorModeBrushColor() const
{
    return m_waveformPainter->backgroundAnchorModeBrushColor();
}

void QmlWaveformWidget::setBackgroundAnchorModeBrushColor(const QColor& color)
{
    m_waveformPainter->setBackgroundAnchorModeBrushColor(color);
    updateInCase();
}

QColor QmlWaveformWidget::waveformPenColor() const
{
    return m_waveformPainter->waveformPenColor();
}

void QmlWaveformWidget::setWaveformPenColor(const QColor& color)
{
    m_waveformPainter->setWaveformPenColor(color);
    updateInCase();
}

int QmlWaveformWidget::waveformPenWidth() const
{
    return m_waveformPainter->waveformPenWidth();
}

void QmlWaveformWidget::setWaveformPenWidth(int width)
{
    m_waveformPainter->setWaveformPenWidth(width);
    updateInCase();
}

QColor QmlWaveformWidget::waveformLoopPenColor() const
{
    return m_waveformPainter->waveformLoopPenColor();
}

void QmlWaveformWidget::setWaveformLoopPenColor(const QColor& color)
{
    m_waveformPainter->setWaveformLoopPenColor(color);
    updateInCase();
}

int QmlWaveformWidget::waveformLoopPenWidth() const
{
    return m_waveformPainter->waveformLoopPenWidth();
}

void QmlWaveformWidget::setWaveformLoopPenWidth(int width)
{
    m_waveformPainter->setWaveformLoopPenWidth(width);
    updateInCase();
}

QColor QmlWaveformWidget::nowLinePenColor() const
{
    return m_nowLinePainter->penColor();
}

void QmlWaveformWidget::setNowLinePenColor(const QColor& color)
{
    m_nowLinePainter->setPenColor(color);
    updateInCase();
}

int QmlWaveformWidget::nowLinePenWidth() const
{
    return m_nowLinePainter->penWidth();
}

void QmlWaveformWidget::setNowLinePenWidth(int width)
{
    m_nowLinePainter->setPenWidth(width);
    updateInCase();
}

QColor QmlWaveformWidget::scratchControlOverlayLayerColor() const
{
    return m_overlayPainter->penColor();
}

void QmlWaveformWidget::setScratchControlOverlayLayerColor(const QColor& color)
{
    m_overlayPainter->setPenColor(color);
    updateInCase();
}

void QmlWaveformWidget::setTopOffset(float offset)
{
    if (offset == m_topOffset)
        return;
    m_topOffset = offset;
    m_waveformPainter->setTopOffset(offset);
    m_phaseGridPainter->setTopOffset(offset);
    m_loopMarkerPainter->setTopOffset(offset);
    m_cueMarkerPainter->setTopOffset(offset);
    m_nowLinePainter->setTopOffset(offset);
    m_overlayPainter->setTopOffset(offset);
    update();
}

void QmlWaveformWidget::setBottomOffset(float offset)
{
    if (offset == m_bottomOffset)
        return;
    m_bottomOffset = offset;
    m_waveformPainter->setBottomOffset(offset);
    m_phaseGridPainter->setBottomOffset(offset);
    m_loopMarkerPainter->setBottomOffset(offset);
    m_cueMarkerPainter->setBottomOffset(offset);
    m_nowLinePainter->setBottomOffset(offset);
    m_overlayPainter->setBottomOffset(offset);
    update();
}

void QmlWaveformWidget::watchMarker(SVGMarker* marker)
{
    // One picture may serve several marker kinds or be set twice. Qt::UniqueConnection keeps that
    // to one repaint per change; it works with a member function, not with a lambda.
    if (marker != nullptr)
        connect(marker, &SVGMarker::dirty, this, &QmlWaveformWidget::updateInCase, Qt::UniqueConnection);
}

void QmlWaveformWidget::setSvgBeatMarker(SVGMarker* marker)
{
    m_svgBeatMarker = marker;
    watchMarker(marker);
    m_phaseGridPainter->setBeatMarker(marker);
}

void QmlWaveformWidget::setSvgDownbeatMarker(SVGMarker* marker)
{
    m_svgDownbeatMarker = marker;
    watchMarker(marker);
    m_phaseGridPainter->setDownbeatMarker(marker);
}

void QmlWaveformWidget::setSvgAnchoredBeatMarker(SVGMarker* marker)
{
    m_svgAnchoredBeatMarker = marker;
    watchMarker(marker);
    m_phaseGridPainter->setAnchoredBeatMarker(marker);
}

void QmlWaveformWidget::setSvgAnchoredDownbeatMarker(SVGMarker* marker)
{
    m_svgAnchoredDownbeatMarker = marker;
    watchMarker(marker);
    m_phaseGridPainter->setAnchoredDownbeatMarker(marker);
}

void QmlWaveformWidget::setSvgLoopInMarker(SVGMarker* marker)
{
    m_svgLoopInMarker = marker;
    watchMarker(marker);
    m_loopMarkerPainter->setLoopInMarker(marker);
}

void QmlWaveformWidget::setSvgLoopOutMarker(SVGMarker* marker)
{
    m_svgLoopOutMarker = marker;
    watchMarker(marker);
    m_loopMarkerPainter->setLoopOutMarker(marker);
}

void QmlWaveformWidget::setSvgCueMarker(SVGMarker* marker)
{
    m_svgCueMarker = marker;
    watchMarker(marker);
    m_cueMarkerPainter->setCueMarker(marker);
}

void QmlWaveformWidget::setSvgQuickCueMarker(SVGMarker* marker)
{
    m_svgQuickCueMarker = marker;
    watchMarker(marker);
    m_cueMarkerPainter->setQuickCueMarker(marker);
}

void QmlWaveformWidget::setQuickCueMarkerFont(const QFont& font)
{
    m_quickCueMarkerFont = font;
    m_cueMarkerPainter->setQuickCueMarkerFont(font);
    updateInCase();
}

void QmlWaveformWidget::setQuickCueMarkerFontColor(const QColor& color)
{
    m_quickCueMarkerFontColor = color;
    m_cueMarkerPainter->setQuickCueMarkerFontColor(color);
    updateInCase();
}

// Slots.

void QmlWaveformWidget::resetWidget()
{
    // Goes through the setter so that the waveform layer learns of the -1 too; assigning
    // m_trackPosition alone would leave that layer at the old position.
    if (m_sampler != nullptr && m_trackPosition != -1)
        setTrackPosition(-1);
    m_pressX = 0.0;
    m_currentMarkerPosition = -1;
    m_speedFactor = 1.0;
    m_currentMarker = nullptr;
    m_playing = false;
    m_deckHeld = false;
    m_beatMarkersAvailable = false;
    m_markerGrabbed = false;
    m_movedSincePress = false;
    update();
}

void QmlWaveformWidget::setRequestedBeatMarkersAsAvailable()
{
    // Allows the next grid edit. The old pointer is dropped before the search because the store
    // may have built a new set of markers.
    m_beatMarkersAvailable = true;
    m_currentMarker = nullptr;
    if (m_drawPhaseGrid && m_sampler != nullptr) {
        for (WaveformSampler::PhaseGridMarker* marker : m_sampler->getPhaseGridMarkers()) {
            // offsetMarkers() has already put the requested position into m_currentMarkerPosition,
            // so the dragged beat is found at its new place and the drag goes on. If no marker
            // lies there, m_currentMarker stays null and further moves change nothing.
            if (marker->position == m_currentMarkerPosition) {
                m_currentMarker = marker;
                if (marker->pixelPosition != -1.0)
                    m_currentMarkerPixel = int(marker->pixelPosition);
                break;
            }
        }
    }
    update();
}

void QmlWaveformWidget::enableMouseHandling()
{
    if (!m_userInteraction)
        return;
    setKeepMouseGrab(true);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void QmlWaveformWidget::disableMouseHandling()
{
    setKeepMouseGrab(false);
    setAcceptHoverEvents(false);
    setAcceptedMouseButtons(Qt::NoButton);
    // With hover events off, a leave event may not arrive any more, so the hovered state is ended
    // by hand.
    setHovered(false);
}

void QmlWaveformWidget::updateWidget()
{
    update();
}

void QmlWaveformWidget::updateInCase()
{
    // While playing, setTrackPosition() repaints anyway, so a changed colour or width can wait for
    // that.
    if (!m_playing)
        update();
}

// The mouse.

double QmlWaveformWidget::timeAxisX(const QPointF& position) const
{
    if (width() <= 0.0)
        return 0.0;
    // In vertical mode the canvas height belongs to the item's width, so their quotient is the
    // device scale. For an item 100 wide and 400 high at scale 2 the canvas is 800 by 200, and y
    // 50 gives 50 / 100 * 200 = pixel 100 on the time axis.
    if (m_vertical)
        return position.y() / width() * m_canvas.height();
    return position.x() / width() * m_canvas.width();
}

WaveformSampler::PhaseGridMarker* QmlWaveformWidget::displayedMarkerNear(double x) const
{
    if (m_sampler == nullptr)
        return nullptr;
    const int pixel = int(x);
    for (WaveformSampler::PhaseGridMarker* marker : m_sampler->getDisplayedPhaseGridMarkers()) {
        const double p = marker->pixelPosition;
        // Both ends count: an x of 100 hits markers from pixel 95 to 105. Markers with a negative
        // pixel are passed over, and of several within reach the first in the store's order wins.
        if (p >= 0.0 && pixel - kMarkerHitPixels <= int(p) && int(p) <= pixel + kMarkerHitPixels)
            return marker;
    }
    return nullptr;
}

void QmlWaveformWidget::setMouseCursor(double x)
{
    // Besides choosing the cursor this records the marker under the pointer, and mousePressEvent()
    // later looks for that position. Away from a marker the record is cleared, or a press would
    // grab the one passed last.
    if (m_drawPhaseGrid && m_anchorMode) {
        if (WaveformSampler::PhaseGridMarker* marker = displayedMarkerNear(x)) {
            m_currentMarker = marker;
            m_currentMarkerPosition = marker->position;
            if (!marker->isAnchor)
                setCursor(Qt::CrossCursor);
            else
                setCursor(m_vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
            return;
        }
        m_currentMarker = nullptr;
        m_currentMarkerPosition = -1;
    }
    setCursor(m_externalControl ? Qt::ForbiddenCursor : Qt::OpenHandCursor);
}

void QmlWaveformWidget::hoverEnterEvent(QHoverEvent* event)
{
    event->accept();
    setHovered(true);
    setMouseCursor(timeAxisX(event->posF()));
}

void QmlWaveformWidget::hoverMoveEvent(QHoverEvent* event)
{
    event->accept();
    setHovered(true);
    setMouseCursor(timeAxisX(event->posF()));
}

void QmlWaveformWidget::hoverLeaveEvent(QHoverEvent* event)
{
    event->accept();
    setHovered(false);
}

void QmlWaveformWidget::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged();
}

void QmlWaveformWidget::identifyMouseEditMode()
{
    // The order of the cases matters. A grabbed marker in anchor mode wins if the track has
    // anchors; then shift or caps lock moves the whole grid, though only without anchors; external
    // control comes before scratching. What remains, such as shift on a track with anchors and no
    // outside control, stays NoEdit. Both the press and later moves come here, so a key pressed
    // during a drag changes the mode.
    m_mouseEditMode = NoEdit;
    const bool modifier = m_shiftPressed || m_capsLock;
    const bool anchors = m_sampler != nullptr && m_sampler->hasAnchors();
    if (m_anchorMode && m_markerGrabbed && anchors) {
        m_mouseEditMode = MoveAnchoredBeatMarker;
    } else if (modifier && !m_markerGrabbed && !anchors) {
        m_mouseEditMode = MovePhase;
        // Shift pressed in the middle of a scratch lands here, and the deck must be let go before
        // the grid is shifted under it.
        if (!m_anchorMode)
            releaseDeck();
    } else if (m_externalControl || m_platterControlled) {
        m_mouseEditMode = ExternalControl;
    } else if (!m_markerGrabbed && !modifier) {
        m_mouseEditMode = Scratch;
        if (!m_anchorMode && m_scratchWheelMode == 1 && !m_shiftPressed && !m_capsLock) {
            m_deckHeld = true;
            if (canEdit())
                m_viewControl->touchScratchWheel(deck(), true);
            updateInCase();
        }
    }
    switch (m_mouseEditMode) {
    case MovePhase:
    case MoveAnchoredBeatMarker:
    case Scratch: setCursor(Qt::BlankCursor); break;
    case ExternalControl: setCursor(Qt::ForbiddenCursor); break;
    default: setCursor(Qt::OpenHandCursor); break;
    }
}

void QmlWaveformWidget::holdDeck()
{
    if (m_scratchWheelMode != 1 || m_shiftPressed || m_capsLock)
        return;
    // Set in Scratch alone because paint() shows the overlay by this flag. In the other modes the
    // press is no hold on the deck, so the overlay must not appear.
    m_deckHeld = m_mouseEditMode == Scratch;
    if (canEdit())
        m_viewControl->touchScratchWheel(deck(), true);
    updateInCase();
}

void QmlWaveformWidget::releaseDeck()
{
    m_deckHeld = false;
    if (canEdit())
        m_viewControl->touchScratchWheel(deck(), false);
    updateInCase();
}

void QmlWaveformWidget::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // Separates the pointer from the mouse: the pointer stands still while the movement is still
    // reported, so a long drag is not stopped by the edge of the screen. mouseReleaseEvent() has
    // to join them again.
    zem::coregraphics::associateMouseAndMouseCursorPosition(false);
    m_skipFirstMove = true;

    m_markerGrabbed = false;
    WaveformSampler::PhaseGridMarker* grabbed = nullptr;
    if (m_drawPhaseGrid && m_sampler != nullptr) {
        // Searches by the position noted while hovering, because the grid may have been reloaded
        // since and the old pointer may no longer belong to it. This must be settled before
        // identifyMouseEditMode(), which reads m_markerGrabbed.
        for (WaveformSampler::PhaseGridMarker* marker : m_sampler->getPhaseGridMarkers()) {
            if (marker->position == m_currentMarkerPosition) {
                grabbed = marker;
                break;
            }
        }
    }
    m_currentMarker = grabbed;
    if (grabbed != nullptr) {
        m_markerGrabbed = true;
        if (grabbed->pixelPosition != -1.0)
            m_currentMarkerPixel = int(grabbed->pixelPosition);
    }
    identifyMouseEditMode();

    m_pressX = timeAxisX(event->localPos());
    m_pressPosition = event->localPos();
    m_pressScreenPosition = event->screenPos();
    // Clears what identifyMouseEditMode() may have set, so that holdDeck() alone decides whether
    // this press holds the deck.
    m_deckHeld = false;
    m_trackPositionAtPress = m_trackPosition;
    holdDeck();
}

void QmlWaveformWidget::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    m_movedSincePress = true;
    int dx = 0;
    zem::coregraphics::getLastMouseDelta(&dx, nullptr);
    // The first movement after a press is dropped together with its delta, so the drag starts from
    // rest.
    if (m_skipFirstMove) {
        m_skipFirstMove = false;
        return;
    }
    // Without a canvas there are no pixels to convert into samples.
    if (dx == 0 || m_canvas.width() <= 0 || m_sampler == nullptr)
        return;

    identifyMouseEditMode();
    // Samples across the canvas, with at least 1000 so that a tiny display time still gives a
    // usable step. With 4 seconds at 44100 Hz on 882 pixels, span is 176400 and perPixel is 200.
    const double span = std::max(double(m_secondsToDisplay) * m_sampler->getSampleRate(), 1000.0);
    const double perPixel = span / m_canvas.width();
    switch (m_mouseEditMode) {
    case MovePhase:
        // One request at a time: the flag stays down until the store has loaded the shifted grid,
        // so requests do not pile up faster than the grid can follow.
        if (m_beatMarkersAvailable && canEdit()) {
            m_viewControl->offsetPhase(deck(), int(dx * perPixel));
            m_beatMarkersAvailable = false;
        }
        break;
    case MoveAnchoredBeatMarker: offsetMarkers(dx, span, perPixel); break;
    case Scratch: {
        // Turns pixels into wheel distance. At 200 samples a pixel and 44100 Hz, 10 pixels to the
        // right give 2000 / (44100 * -1.8), about -0.025, a small step backwards.
        const double distance = perPixel * dx / (m_sampler->getSampleRate() * kScratchSecondsPerUnit);
        if (distance != 0.0 && canEdit()) {
            // The touch is sent ahead of the movement so that the wheel counts as held when it
            // turns; releaseDeck() ends the touch at the mouse release.
            m_viewControl->touchScratchWheel(deck(), true);
            m_viewControl->moveScratchWheel(deck(), float(distance));
        }
        break;
    }
    default: break;
    }
    updateInCase();
}

void QmlWaveformWidget::offsetMarkers(int dx, double span, double perPixel)
{
    if (!m_beatMarkersAvailable || m_currentMarker == nullptr || !canEdit())
        return;
    // A plain beat between two anchors takes its place from them, so it cannot be moved by itself.
    // Anchors are not held back by this test.
    if (!m_currentMarker->isAnchor && m_sampler->isMarkerSurroundedByAnchors(m_currentMarker))
        return;
    double position = double(int(m_currentMarker->position + dx * perPixel));
    if (!offsetMarkersFeasible(&position, span))
        return;
    // The old position names the marker to move, so this call has to come before
    // m_currentMarkerPosition takes the new one. That new value is what
    // setRequestedBeatMarkersAsAvailable() searches for after the reload.
    m_viewControl->setAnchorPosition(deck(), m_currentMarker->position, int(position));
    m_currentMarkerPosition = int(position);
    m_beatMarkersAvailable = false;
}

bool QmlWaveformWidget::offsetMarkersFeasible(double* position, double span)
{
    double& n = *position;
    const int length = m_sampler->trackLength();
    const int firstAnchor = m_sampler->getFirstAnchorPosition();
    const int rate = int(m_sampler->getSampleRate());
    // Neighbouring beats stay four pixels apart, so that they can still be told apart and grabbed.
    // At 200 samples a pixel that is 800 samples.
    const int margin = int(span / m_canvas.width() * 4);
    const int current = m_currentMarkerPosition;
    const bool anchored = m_currentMarker->isAnchor;
    if (int(n) <= 0 || int(n) > length)
        return false;

    WaveformSampler::PhaseGridMarker* previous = m_sampler->getPreviousBeatMarker(m_currentMarker);
    // The neighbour is read only after isMarkerLast() has ruled out the end of the list. With the
    // previous beat at 10000 and a margin of 800, a target of 10300 is moved to 10800 instead of
    // being refused.
    if (!m_sampler->isMarkerLast(previous)) {
        if (n <= previous->position + margin)
            n = previous->position + margin;
        // A beat of no length has no tempo to test (a margin of 0 on a wide canvas).
        const int beat = int(n) - previous->position;
        // A plain beat at or after the first anchor may not come so near the previous one that the
        // tempo passes the limit. At 44100 Hz that is 5292 samples: a beat of 5000 gives 8.82 a
        // second and is refused. The test applies to moves to the left alone, so a beat that is
        // already too short can still be widened.
        if (!anchored && firstAnchor <= current && beat != 0 && double(rate) / beat > kShortestBeatRate
            && int(n) < current)
            return false;
    }
    WaveformSampler::PhaseGridMarker* next = m_sampler->getNextBeatMarker(m_currentMarker);
    if (!m_sampler->isMarkerLast(next)) {
        // Tested again because the step above may have pushed the target past the end of the
        // track.
        if (n > length)
            return false;
        if (n >= next->position - margin)
            n = next->position - margin;
        const int beat = next->position - int(n);
        // The mirror case: before the first anchor it is the gap to the next beat that shrinks, so
        // moves to the right are the ones tested.
        if (!anchored && firstAnchor > current && beat != 0 && double(rate) / beat > kShortestBeatRate
            && int(n) > current)
            return false;
    }
    // False for a target equal to the present position, which saves a request and a grid reload
    // that would change nothing.
    return int(n) != m_currentMarker->position;
}

void QmlWaveformWidget::setCursorPosition(QMouseEvent* event)
{
    // A plain click leaves the pointer where it is. The pointer is moved just for the two modes in
    // which something under it has travelled.
    if (!m_movedSincePress || (m_mouseEditMode != MoveAnchoredBeatMarker && m_mouseEditMode != Scratch))
        return;
    const int width = m_canvas.width();
    if (width <= 0 || m_sampler == nullptr)
        return;
    const int pressed = int(m_pressPosition.x() * m_deviceScale);
    int shift = 0;
    if (m_mouseEditMode == MoveAnchoredBeatMarker) {
        // The pointer goes back onto the dragged beat. Pressed at pixel 300 with the beat now at
        // 340, shift is -40 and the pointer lands 40 further right.
        shift = pressed - m_currentMarkerPixel;
    } else {
        const double perPixel =
            std::max(double(m_secondsToDisplay) * m_sampler->getSampleRate() * effectiveSpeed(), 1000.0) / width;
        // The pointer follows the sound it took hold of. If the track advanced by 2000 samples at
        // 200 a pixel, that sound now lies 10 pixels further left, and so does the pointer.
        shift = int((m_trackPosition - m_trackPositionAtPress) / perPixel);
    }
    // Keeps the pointer on the canvas: with a press at 300 and a shift of 350 it would land at
    // -50, so shift becomes 300 and the pointer stops at the left edge.
    if (pressed - shift < 0)
        shift = pressed;
    if (pressed - shift > width)
        shift = pressed - width;
    zem::coregraphics::warpMouseCursorPosition(
        QPoint(int(m_pressScreenPosition.x()) - shift, int(event->screenPos().y())));
}

void QmlWaveformWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Has to run before the lines below, which clear the edit mode, the moved flag and the
    // position at the press that it works with.
    setCursorPosition(event);
    releaseDeck();
    m_markerGrabbed = false;
    m_currentMarker = nullptr;
    m_currentMarkerPosition = -1;
    m_deckHeld = false;
    m_movedSincePress = false;
    m_trackPositionAtPress = -1;
    m_mouseEditMode = NoEdit;
    setCursor(Qt::ArrowCursor);
    // Joins pointer and mouse again after the pointer was placed. Moving the pointer by program
    // makes no mouse event, so one is posted to let hovering catch up with the new place.
    zem::coregraphics::associateMouseAndMouseCursorPosition(true);
    zem::coregraphics::postMouseMovedAtCursor();
}

void QmlWaveformWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_drawPhaseGrid || !m_anchorMode)
        return;
    WaveformSampler::PhaseGridMarker* marker = displayedMarkerNear(timeAxisX(event->localPos()));
    if (marker == nullptr) {
        m_currentMarker = nullptr;
        m_currentMarkerPosition = -1;
        return;
    }
    // Noted as in setMouseCursor(), so the marker is still known by its position when the engine
    // answers with a reloaded grid.
    m_currentMarker = marker;
    m_currentMarkerPosition = marker->position;
    // The marker is switched at once, so the repaint below already shows the new kind without
    // waiting for the engine.
    marker->isAnchor = !marker->isAnchor;
    if (canEdit())
        m_viewControl->setAnchor(deck(), marker->position, marker->isAnchor);
    // A removed anchor also leaves the store's count and its tempo anchors.
    // identifyMouseEditMode() asks the store for anchors, so once the last one is gone a drag with
    // shift can move the whole grid again.
    if (!marker->isAnchor) {
        m_sampler->decrementAnchorsCount();
        m_sampler->removeTempoAnchor(marker);
    }
    update();
}
