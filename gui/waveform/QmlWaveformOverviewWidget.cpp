/*
 * Draws a deck's whole track into cached pictures and shows them with a line at the play position.
 * Signals from the store, new offsets, drawing flags and canvas sizes lead to the redraw methods,
 * which work on the pictures, while paint() composes what is there. setSampler() ties the item and
 * its layers to one store, and setTrackPosition() turns a sample position into the now line's
 * pixel. The canvas size links it all: setCanvas() hands it to the layers before a picture is
 * made, and paint() calls it too, because the device scale is known there.
 */
#include "gui/waveform/QmlWaveformOverviewWidget.h"

#include "gui/waveform/OverviewCueMarkerPainter.h"
#include "gui/waveform/OverviewLoopMarkerPainter.h"
#include "gui/waveform/OverviewNowLinePainter.h"
#include "gui/waveform/OverviewPartPainter.h"
#include "gui/waveform/OverviewPosition.h"
#include "gui/waveform/OverviewTempoAnchorsPainter.h"
#include "gui/waveform/OverviewWaveformPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

/** The bands above and below the waveform, in item units, until the skin sets them. */
constexpr float kOverviewTopOffset = 2.0f;
// Both constants must equal the initial m_topOffset and m_bottomOffset. The offset setters ignore
// a value the item already holds, so if the layers were built with another one, a skin asking for
// exactly 13 would not reach them.
constexpr float kOverviewBottomOffset = 13.0f;

} // namespace

QmlWaveformOverviewWidget::QmlWaveformOverviewWidget(QQuickItem* parent)
    : DevicePixelPaintedItem(parent)
{
    setClip(true);
    setKeepMouseGrab(true);
    setFlag(ItemHasContents, true);
    const QSize empty(0, 0);
    // The layers start without a store and with an empty canvas; setSampler() and setCanvas()
    // supply these later, in whichever order QML brings them.
    m_waveformPainter =
        std::make_unique<OverviewWaveformPainter>(nullptr, empty, kOverviewTopOffset, kOverviewBottomOffset);
    m_loopMarkerPainter =
        std::make_unique<OverviewLoopMarkerPainter>(nullptr, empty, kOverviewTopOffset, kOverviewBottomOffset);
    m_cueMarkerPainter =
        std::make_unique<OverviewCueMarkerPainter>(nullptr, empty, kOverviewTopOffset, kOverviewBottomOffset);
    m_nowLinePainter =
        std::make_unique<OverviewNowLinePainter>(nullptr, empty, kOverviewTopOffset, kOverviewBottomOffset);
    m_partPainter = std::make_unique<OverviewPartPainter>(nullptr, empty, kOverviewTopOffset, kOverviewBottomOffset);
    m_tempoAnchorsPainter =
        std::make_unique<OverviewTempoAnchorsPainter>(nullptr, empty, kOverviewTopOffset, kOverviewBottomOffset);
    // Connected once, here: connecting them with each store would redraw twice after a
    // store was bound twice.
    for (auto offsetChanged :
         {&QmlWaveformOverviewWidget::topOffsetChanged, &QmlWaveformOverviewWidget::bottomOffsetChanged}) {
        // Either signal needs both redraws, because the bands limit the waveform as well as the
        // markers.
        connect(this, offsetChanged, this, [this] {
            redrawWaveformPixmap();
            redrawMarkers();
        });
    }
    resetWaveformPixmaps(false);
    // Set after the last layer is made: setCanvas() calls through the layer pointers, so
    // geometryChanged() must not get that far before they exist.
    m_paintersReady = true;
    update();
}

// Defined here because destroying the unique_ptr members needs the complete layer classes, which
// the header merely declares.
QmlWaveformOverviewWidget::~QmlWaveformOverviewWidget() = default;

// Canvas, pictures and painting.

void QmlWaveformOverviewWidget::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    DevicePixelPaintedItem::geometryChanged(newGeometry, oldGeometry);
    if (!m_paintersReady)
        return;
    const int x = qRound(newGeometry.x());
    const int y = qRound(newGeometry.y());
    // QRect counts its second corner as inside, hence the -1: x 10 and a width of 300 give corners
    // 10 and 309, which is 300 wide again. The size is in item units here; on a scaled display the
    // next paint() replaces it with device pixels.
    setCanvas(QRect(QPoint(x, y), QPoint(x + qRound(newGeometry.width()) - 1, y + qRound(newGeometry.height()) - 1)),
              true);
}

void QmlWaveformOverviewWidget::setCanvas(const QRect& rect, bool repaint)
{
    // An empty rectangle keeps the former canvas and its pictures, for example while a layout has
    // not yet given the item a height.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // The position of the rectangle does not count, so moving the item costs no redraw. paint()
    // comes through here too and leaves at this point as long as the size stays.
    if (rect.width() == m_canvas.width() && rect.height() == m_canvas.height())
        return;
    m_canvas = rect;
    const QSize size = rect.size();
    for (Painter* layer :
         std::initializer_list<Painter*> {m_waveformPainter.get(), m_cueMarkerPainter.get(), m_loopMarkerPainter.get(),
                                          m_nowLinePainter.get(), m_tempoAnchorsPainter.get(), m_partPainter.get()})
        layer->setCanvasSize(size);
    // The now line's pixel depends on the canvas width, and setTrackPosition() may not be called
    // again while the deck stands still. The length test keeps a store without a track out of the
    // conversion.
    if (m_sampler != nullptr && m_sampler->trackLength() > 0)
        m_nowX = int(overview::pixelOf(m_trackPosition, m_sampler->trackLength(), m_canvas.width()));
    // Follows the loop above because the pictures are made at the size the layers were just given.
    // paint() passes false for repaint: it is already drawing, and asking again would cost a
    // second pass.
    resetWaveformPixmaps(repaint);
    redrawMarkers(repaint);
}

int QmlWaveformOverviewWidget::pixelOf(int position) const
{
    // Adding 0.5 and taking the floor rounds to the nearest pixel: 99.4 becomes 99 and 99.5
    // becomes 100. m_sampler is used untested, so a caller first makes sure of the store and of a
    // track length above 0.
    return int(std::floor(overview::pixelOf(position, m_sampler->trackLength(), m_canvas.width()) + 0.5));
}

void QmlWaveformOverviewWidget::paint(QPainter* painter)
{
    painter->save();
    const QTransform combined = painter->combinedTransform();
    // Undoing the painter's scale makes one drawing unit one device pixel, so an item 300 wide at
    // scale 2 gets a canvas 600 wide. A scale of 0 has no inverse and is left as it is.
    const double scaleX = combined.m11();
    const double scaleY = combined.m22();
    if (scaleX != 0.0 && scaleY != 0.0)
        painter->scale(1.0 / scaleX, 1.0 / scaleY);
    // The offsets are item units; the layers draw in device pixels.
    m_offsetScale = float(scaleY);
    // Must precede setCanvas(): a new size redraws the pictures there, and they have to use
    // offsets in device pixels already. At scale 2 a top offset of 2 covers 4 pixels.
    scaleLayerOffsets();
    setCanvas(QRect(QPoint(0, 0), QPoint(int(float(scaleX * width())) - 1, int(float(scaleY * height())) - 1)), false);

    // What is drawn later lies on top: the waveform, the marker picture, then the now line. The
    // line is not part of the marker picture, so a moving play position does not force that
    // picture to be rebuilt.
    m_waveformPainter->draw(painter);
    if (!m_markerPixmap.isNull())
        painter->drawPixmap(QRect(0, 0, m_canvas.width(), m_canvas.height()), m_markerPixmap);
    m_nowLinePainter->draw(painter, m_nowX, m_trackPosition);
    painter->restore();
}

void QmlWaveformOverviewWidget::scaleLayerOffsets()
{
    for (Painter* layer :
         std::initializer_list<Painter*> {m_waveformPainter.get(), m_nowLinePainter.get(), m_cueMarkerPainter.get(),
                                          m_loopMarkerPainter.get(), m_tempoAnchorsPainter.get(), m_partPainter.get()})
        layer->scaleOffset(m_offsetScale);
}

void QmlWaveformOverviewWidget::resetWaveformPixmaps(bool repaint)
{
    // Makes new pictures before drawing into them. redrawWaveformPixmap() leaves this step out and
    // goes on with the pictures as they are, which suffices when neither the size nor the track
    // has changed.
    m_waveformPainter->initializePixmaps();
    m_waveformPainter->redrawPixmaps();
    if (repaint)
        update();
}

void QmlWaveformOverviewWidget::redrawWaveformPixmap(bool repaint)
{
    m_waveformPainter->redrawPixmaps();
    if (repaint)
        update();
}

void QmlWaveformOverviewWidget::redrawMarkers(bool repaint)
{
    if (m_canvas.width() <= 0 || m_canvas.height() <= 0) {
        // QPainter cannot work on an empty pixmap, so without a canvas the picture becomes null,
        // and paint() tests for that.
        m_markerPixmap = QPixmap();
    } else {
        m_markerPixmap = QPixmap(m_canvas.size());
        // A new QPixmap holds undefined pixels. The transparent fill lets the waveform show
        // between the markers.
        m_markerPixmap.fill(Qt::transparent);
        QPainter painter(&m_markerPixmap);
        // The order decides what covers what: parts lie lowest, then the loop, the cues and the
        // tempo anchors. The kinds share one picture, so hiding one of them means building the
        // picture again without it.
        if (m_drawParts)
            m_partPainter->draw(&painter);
        if (m_drawLoopMarker)
            m_loopMarkerPainter->draw(&painter);
        if (m_drawCueMarker)
            m_cueMarkerPainter->draw(&painter);
        if (m_drawTempoAnchors)
            m_tempoAnchorsPainter->draw(&painter);
    }
    if (repaint)
        update();
}

void QmlWaveformOverviewWidget::clear()
{
    m_waveformPainter->clear();
    m_markerPixmap = QPixmap();
    // Both steps run with repaint off so that the single update() at the end covers them. newTrack
    // and fileLoadAborted lead here too, so an aborted load also starts from new pictures.
    resetWaveformPixmaps(false);
    redrawMarkers(false);
    update();
}

void QmlWaveformOverviewWidget::updateWidget()
{
    update();
}

void QmlWaveformOverviewWidget::completeUpdate()
{
    m_waveformPainter->initializePixmaps();
    m_waveformPainter->redrawPixmaps();
    m_waveformPainter->redrawPixmaps();
    redrawMarkers(false);
    update();
}

void QmlWaveformOverviewWidget::updateInCase()
{
    // While playing, setTrackPosition() brings the repaints. QmlWaveformWidget::paint() writes the
    // displayed span to the store as it scrolls, and without this test those changes would repaint
    // the overview as well.
    if (!m_playing)
        update();
}

// The store and the play position.

void QmlWaveformOverviewWidget::setTrackPosition(int position)
{
    if (m_sampler == nullptr)
        return;
    const int length = m_sampler->trackLength();
    // std::max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow. A position of -1 becomes 0, and one past the end becomes the track length.
    m_trackPosition = std::clamp(position, 0, std::max(length, 0));
    // The split of the colours follows the position even where the pixel stays.
    m_waveformPainter->setTrackPosition(m_trackPosition);
    if (length <= 0)
        return;
    const int x = pixelOf(m_trackPosition);
    // Many positions share a pixel: 10,000,000 samples on 500 pixels make 20,000 samples a pixel,
    // so a small step usually ends here without a repaint.
    if (x == m_nowX)
        return;
    m_nowX = x;
    update();
}

void QmlWaveformOverviewWidget::setSampler(WaveformSampler* sampler)
{
    if (sampler == m_sampler)
        return;
    // The item shows one deck: the previous store's track no longer reaches it.
    if (m_sampler != nullptr)
        disconnect(m_sampler, nullptr, this, nullptr);
    // The item does not own the store, and the next call still disconnects from it, so a store has
    // to be replaced here before it is destroyed.
    m_sampler = sampler;
    for (Painter* layer :
         std::initializer_list<Painter*> {m_waveformPainter.get(), m_loopMarkerPainter.get(), m_cueMarkerPainter.get(),
                                          m_nowLinePainter.get(), m_partPainter.get(), m_tempoAnchorsPainter.get()})
        layer->setSampler(sampler);
    if (sampler != nullptr) {
        // A slot connected by member pointer gets no default arguments, so the lambdas supply the
        // missing repaint value.
        const auto waveform = [this] { redrawWaveformPixmap(); };
        const auto markers = [this] { redrawMarkers(); };
        connect(sampler, &WaveformSampler::newSamplesProcessed, this, waveform);
        connect(sampler, &WaveformSampler::markerPositionChanged, this, markers);
        connect(sampler, &WaveformSampler::tempoAnchorsChanged, this, markers);
        connect(sampler, &WaveformSampler::phaseGridMarkersLoaded, this, markers);
        connect(sampler, &WaveformSampler::newTrack, this, &QmlWaveformOverviewWidget::clear);
        connect(sampler, &WaveformSampler::fileLoadAborted, this, &QmlWaveformOverviewWidget::clear);
        connect(sampler, &WaveformSampler::mostRightSampleChanged, this, &QmlWaveformOverviewWidget::updateInCase);
        connect(sampler, &WaveformSampler::mostLeftSampleChanged, this, &QmlWaveformOverviewWidget::updateInCase);
    }
    // Needs the layers to have their new store, since they draw the pictures from it. A null store
    // comes through here as well, so the pictures are also made anew when the item loses its deck.
    resetWaveformPixmaps(false);
    // The markers shown are the new store's.
    redrawMarkers(false);
    update();
    emit samplerChanged();
}

// Colours, widths and pictures.

QColor QmlWaveformOverviewWidget::backgroundBrushColor() const
{
    return m_waveformPainter->backgroundBrushColor();
}

void QmlWaveformOverviewWidget::setBackgroundBrushColor(const QColor& color)
{
    m_waveformPainter->setBackgroundBrushColor(color);
}

QColor QmlWaveformOverviewWidget::waveformRemainingPenColor() const
{
    return m_waveformPainter->waveformRemainingPenColor();
}

void QmlWaveformOverviewWidget::setWaveformRemainingPenColor(const QColor& color)
{
    m_waveformPainter->setWaveformRemainingPenColor(color);
    clear();
}

QColor QmlWaveformOverviewWidget::waveformElapsedPenColor() const
{
    return m_waveformPainter->waveformElapsedPenColor();
}

void QmlWaveformOverviewWidget::setWaveformElapsedPenColor(const QColor& color)
{
    m_waveformPainter->setWaveformElapsedPenColor(color);
}

QColor QmlWaveformOverviewWidget::waveformElapsedLoopPenColor() const
{
    return m_waveformPainter->waveformElapsedLoopPenColor();
}

void QmlWaveformOverviewWidget::setWaveformElapsedLoopPenColor(const QColor& color)
{
    m_waveformPainter->setWaveformElapsedLoopPenColor(color);
}

int QmlWaveformOverviewWidget::waveformRemainingPenWidth() const
{
    return m_waveformPainter->waveformRemainingPenWidth();
}

void QmlWaveformOverviewWidget::setWaveformRemainingPenWidth(int width)
{
    m_waveformPainter->setWaveformRemainingPenWidth(width);
}

int QmlWaveformOverviewWidget::waveformElapsedPenWidth() const
{
    return m_waveformPainter->waveformElapsedPenWidth();
}

void QmlWaveformOverviewWidget::setWaveformElapsedPenWidth(int width)
{
    m_waveformPainter->setWaveformElapsedPenWidth(width);
}

int QmlWaveformOverviewWidget::waveformElapsedLoopPenWidth() const
{
    return m_waveformPainter->waveformElapsedLoopPenWidth();
}

void QmlWaveformOverviewWidget::setWaveformElapsedLoopPenWidth(int width)
{
    m_waveformPainter->setWaveformElapsedLoopPenWidth(width);
}

QColor QmlWaveformOverviewWidget::waveformBordersPenColor() const
{
    return m_waveformPainter->waveformBordersPenColor();
}

void QmlWaveformOverviewWidget::setWaveformBordersPenColor(const QColor& color)
{
    m_waveformPainter->setWaveformBordersPenColor(color);
}

int QmlWaveformOverviewWidget::waveformBordersPenWidth() const
{
    return m_waveformPainter->waveformBordersPenWidth();
}

void QmlWaveformOverviewWidget::setWaveformBordersPenWidth(int width)
{
    m_waveformPainter->setWaveformBordersPenWidth(width);
    // The same width goes to the layers a second time as the border they keep clear. The parts
    // layer is left out on purpose of that rule, so do not merge this list with the six-layer
    // ones.
    for (Painter* layer :
         std::initializer_list<Painter*> {m_waveformPainter.get(), m_cueMarkerPainter.get(), m_loopMarkerPainter.get(),
                                          m_nowLinePainter.get(), m_tempoAnchorsPainter.get()})
        layer->setBordersWidth(width);
}

QColor QmlWaveformOverviewWidget::loopMarkerPenColor() const
{
    return m_loopMarkerPainter->penColor();
}

// Nothing is rebuilt here: the cached marker picture takes the colour with the next
// redrawMarkers(). The pen setters of the cue, part and tempo anchor layers work the same way.
void QmlWaveformOverviewWidget::setLoopMarkerPenColor(const QColor& color)
{
    m_loopMarkerPainter->setPenColor(color);
}

int QmlWaveformOverviewWidget::loopMarkerPenWidth() const
{
    return m_loopMarkerPainter->penWidth();
}

void QmlWaveformOverviewWidget::setLoopMarkerPenWidth(int width)
{
    m_loopMarkerPainter->setPenWidth(width);
}

QColor QmlWaveformOverviewWidget::cueMarkerPenColor() const
{
    return m_cueMarkerPainter->cueMarkerPenColor();
}

void QmlWaveformOverviewWidget::setCueMarkerPenColor(const QColor& color)
{
    m_cueMarkerPainter->setCueMarkerPenColor(color);
}

int QmlWaveformOverviewWidget::cueMarkerPenWidth() const
{
    return m_cueMarkerPainter->cueMarkerPenWidth();
}

void QmlWaveformOverviewWidget::setCueMarkerPenWidth(int width)
{
    m_cueMarkerPainter->setCueMarkerPenWidth(width);
}

int QmlWaveformOverviewWidget::partPainterPenWidth() const
{
    return m_partPainter->penWidth();
}

void QmlWaveformOverviewWidget::setPartPainterPenWidth(int width)
{
    m_partPainter->setPenWidth(width);
}

QColor QmlWaveformOverviewWidget::nowLinePenColor() const
{
    return m_nowLinePainter->penColor();
}

// The now line is drawn directly in paint(), so a new colour or width needs no picture rebuilt and
// shows with the next repaint.
void QmlWaveformOverviewWidget::setNowLinePenColor(const QColor& color)
{
    m_nowLinePainter->setPenColor(color);
}

int QmlWaveformOverviewWidget::nowLinePenWidth() const
{
    return m_nowLinePainter->penWidth();
}

void QmlWaveformOverviewWidget::setNowLinePenWidth(int width)
{
    m_nowLinePainter->setPenWidth(width);
}

QColor QmlWaveformOverviewWidget::tempoAnchorsPenColor() const
{
    return m_tempoAnchorsPainter->penColor();
}

void QmlWaveformOverviewWidget::setTempoAnchorsPenColor(const QColor& color)
{
    m_tempoAnchorsPainter->setPenColor(color);
}

int QmlWaveformOverviewWidget::tempoAnchorsPenWidth() const
{
    return m_tempoAnchorsPainter->penWidth();
}

void QmlWaveformOverviewWidget::setTempoAnchorsPenWidth(int width)
{
    m_tempoAnchorsPainter->setPenWidth(width);
}

void QmlWaveformOverviewWidget::setSvgQuickCueMarker(SVGMarker* marker)
{
    // m_svgQuickCueMarker is a QPointer and reads null once its picture is destroyed, so a dead
    // picture is not touched here. The same picture set again keeps its connections.
    if (m_svgQuickCueMarker != nullptr && m_svgQuickCueMarker != marker)
        disconnect(m_svgQuickCueMarker, nullptr, this, nullptr);
    m_svgQuickCueMarker = marker;
    m_cueMarkerPainter->setQuickCueMarker(marker);
    if (marker == nullptr)
        return;
    connect(marker, &SVGMarker::dirty, this, &QmlWaveformOverviewWidget::updateInCase, Qt::UniqueConnection);
    // The layer keeps a plain pointer: a picture that goes away must leave it first.
    connect(marker, &QObject::destroyed, this, [this, marker] {
        // When destroyed() is emitted, the SVGMarker part of the object is already gone. The
        // captured pointer is therefore just compared, never followed.
        if (m_cueMarkerPainter->quickCueMarker() == marker)
            m_cueMarkerPainter->setQuickCueMarker(nullptr);
    });
}

QFont QmlWaveformOverviewWidget::quickCueMarkerFont() const
{
    return m_cueMarkerPainter->quickCueMarkerFont();
}

void QmlWaveformOverviewWidget::setQuickCueMarkerFont(const QFont& font)
{
    m_cueMarkerPainter->setQuickCueMarkerFont(font);
    updateInCase();
}

QColor QmlWaveformOverviewWidget::quickCueMarkerFontColor() const
{
    return m_cueMarkerPainter->quickCueMarkerFontColor();
}

void QmlWaveformOverviewWidget::setQuickCueMarkerFontColor(const QColor& color)
{
    m_cueMarkerPainter->setQuickCueMarkerFontColor(color);
    updateInCase();
}

// Offsets and drawing flags.

void QmlWaveformOverviewWidget::setTopOffset(float offset)
{
    if (offset == m_topOffset)
        return;
    m_topOffset = offset;
    for (Painter* layer : std::initializer_list<Painter*> {m_waveformPainter.get(), m_nowLinePainter.get(),
                                                           m_cueMarkerPainter.get(), m_loopMarkerPainter.get(),
                                                           m_tempoAnchorsPainter.get(), m_partPainter.get()}) {
        // Unscaled first: a layer takes only an offset unlike the one it draws with.
        layer->scaleOffset(1.0f);
        // With offset 2 at scale 2 a layer draws with 4. Had the scale not been taken off first, a
        // new offset of 4 would look like no change.
        layer->setTopOffset(offset);
    }
    // The pictures redrawn now are in device pixels as the last paint's are.
    scaleLayerOffsets();
    // The redraw hangs on this signal, connected in the constructor. It must stay last, or the
    // pictures would be drawn with the old offsets.
    emit topOffsetChanged();
}

void QmlWaveformOverviewWidget::setBottomOffset(float offset)
{
    if (offset == m_bottomOffset)
        return;
    m_bottomOffset = offset;
    for (Painter* layer : std::initializer_list<Painter*> {m_waveformPainter.get(), m_nowLinePainter.get(),
                                                           m_cueMarkerPainter.get(), m_loopMarkerPainter.get(),
                                                           m_tempoAnchorsPainter.get(), m_partPainter.get()}) {
        // Unscaled first: a layer takes only an offset unlike the one it draws with.
        layer->scaleOffset(1.0f);
        layer->setBottomOffset(offset);
    }
    scaleLayerOffsets();
    emit bottomOffsetChanged();
}

void QmlWaveformOverviewWidget::setDrawFlag(bool* flag, bool on)
{
    // An unchanged flag must not cost a rebuild of the marker picture. A real change repaints even
    // while playing, unlike the setters that go through updateInCase().
    if (*flag == on)
        return;
    *flag = on;
    redrawMarkers(true);
}

void QmlWaveformOverviewWidget::setDrawLoopMarker(bool on)
{
    setDrawFlag(&m_drawLoopMarker, on);
}

void QmlWaveformOverviewWidget::setDrawCueMarker(bool on)
{
    setDrawFlag(&m_drawCueMarker, on);
}

void QmlWaveformOverviewWidget::setDrawTempoAnchors(bool on)
{
    setDrawFlag(&m_drawTempoAnchors, on);
}

void QmlWaveformOverviewWidget::setDrawParts(bool on)
{
    setDrawFlag(&m_drawParts, on);
}

bool QmlWaveformOverviewWidget::drawDisplayedSpan() const
{
    return m_nowLinePainter->drawDisplayedSpan();
}

void QmlWaveformOverviewWidget::setDrawDisplayedSpan(bool on)
{
    m_nowLinePainter->setDrawDisplayedSpan(on);
    updateInCase();
}

int QmlWaveformOverviewWidget::quickCueMarkerLabelPosition() const
{
    return m_cueMarkerPainter->labelPosition();
}

void QmlWaveformOverviewWidget::setQuickCueMarkerLabelPosition(int position)
{
    if (position == m_cueMarkerPainter->labelPosition())
        return;
    m_cueMarkerPainter->setLabelPosition(position);
    emit quickCueMarkerLabelPositionChanged();
}
