/*
 * Holds one loaded document and passes queries, settings and drawing on to it. The document
 * pointer, the repaint timer and the frame rate live in the private data. A null pointer is the
 * normal state before a load and after a failed one: questions about the document then get a fixed
 * empty answer, and drawing does nothing.
 */
#include "svg/tiny/render/QSvgRenderer.h"

#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/render/QSvgRendererPrivate.h"
#include "svg/tiny/SvgLog.h"

#include <QTimer>
#include <QXmlStreamReader>

namespace Pellor {

QSvgRenderer::QSvgRenderer(QObject* parent)
    : QObject(parent)
    , d(new QSvgRendererPrivate)
{
}

QSvgRenderer::QSvgRenderer(const QString& fileName, QObject* parent)
    : QSvgRenderer(parent)
{
    // The result is dropped here, so isValid() is how a caller learns that the load failed.
    load(fileName);
}

QSvgRenderer::QSvgRenderer(const QByteArray& contents, QObject* parent)
    : QSvgRenderer(parent)
{
    load(contents);
}

QSvgRenderer::QSvgRenderer(QXmlStreamReader* contents, QObject* parent)
    : QSvgRenderer(parent)
{
    load(contents);
}

// Defaulted here because unique_ptr needs the complete private class to delete it, and the header
// only declares that class.
QSvgRenderer::~QSvgRenderer() = default;

bool QSvgRenderer::isValid() const
{
    return d->render != nullptr;
}

QSize QSvgRenderer::defaultSize() const
{
    return d->render != nullptr ? d->render->size() : QSize(-1, -1);
}

QRect QSvgRenderer::viewBox() const
{
    if (d->render == nullptr)
        return QRect();
    // Each of the four numbers is rounded by itself, so the right edge can shift: x 0.6 and width
    // 10.6 give 1 and 11, an edge at 12 instead of 11.2.
    const QRectF box = d->render->viewBox();
    return QRect(qRound(box.x()), qRound(box.y()), qRound(box.width()), qRound(box.height()));
}

QRectF QSvgRenderer::viewBoxF() const
{
    return d->render != nullptr ? d->render->viewBox() : QRectF();
}

void QSvgRenderer::setViewBox(const QRect& viewbox)
{
    if (d->render != nullptr)
        d->render->setViewBox(QRectF(viewbox.x(), viewbox.y(), viewbox.width(), viewbox.height()));
}

void QSvgRenderer::setViewBox(const QRectF& viewbox)
{
    if (d->render != nullptr)
        d->render->setViewBox(viewbox);
}

bool QSvgRenderer::animated() const
{
    return d->render != nullptr && d->render->animated();
}

int QSvgRenderer::framesPerSecond() const
{
    return d->fps;
}

void QSvgRenderer::setFramesPerSecond(int num)
{
    // Zero passes, and makes the next load leave the timer stopped even for an animated document.
    if (num < 0) {
        qCWarning(lcSvg, "QSvgRenderer::setFramesPerSecond: Cannot set negative value %d", num);
        return;
    }
    d->fps = num;
}

int QSvgRenderer::currentFrame() const
{
    return d->render != nullptr ? d->render->currentFrame() : 0;
}

void QSvgRenderer::setCurrentFrame(int frame)
{
    if (d->render != nullptr)
        d->render->setCurrentFrame(frame);
}

int QSvgRenderer::animationDuration() const
{
    return d->render != nullptr ? d->render->animationDuration() : 0;
}

QRectF QSvgRenderer::boundsOnElement(const QString& id) const
{
    return d->render != nullptr ? d->render->boundsOnElement(id) : QRectF();
}

bool QSvgRenderer::elementExists(const QString& id) const
{
    return d->render != nullptr && d->render->elementExists(id);
}

QTransform QSvgRenderer::matrixForElement(const QString& id) const
{
    return d->render != nullptr ? d->render->matrixForElement(id) : QTransform();
}

template <class Source>
bool QSvgRenderer::loadDocument(const Source& source)
{
    // The old document goes before the new one is read, so a failed load leaves none held.
    // Clearing the pointer keeps it from dangling while the source is parsed.
    delete d->render;
    d->render = nullptr;
    d->render = QSvgTinyDocument::load(source);

    if (d->render != nullptr && d->render->animated() && d->fps > 0) {
        // The timer is made and connected once; connecting again at each load would emit the
        // signal several times per tick. The interval is in whole milliseconds, so 30 frames per
        // second gives 1000 / 30 = 33.
        if (d->timer == nullptr) {
            d->timer = new QTimer(this);
            connect(d->timer, &QTimer::timeout, this, &QSvgRenderer::repaintNeeded);
        } else {
            d->timer->stop();
        }
        d->timer->start(1000 / d->fps);
    } else if (d->timer != nullptr) {
        d->timer->stop();
    }

    // Emitted after a failed load too, since the document drawn before is gone.
    emit repaintNeeded();
    return d->render != nullptr;
}

bool QSvgRenderer::load(const QString& filename)
{
    return loadDocument(filename);
}

bool QSvgRenderer::load(const QByteArray& contents)
{
    return loadDocument(contents);
}

bool QSvgRenderer::load(QXmlStreamReader* contents)
{
    return loadDocument(contents);
}

void QSvgRenderer::render(QPainter* p)
{
    if (d->render != nullptr)
        d->render->draw(p);
}

void QSvgRenderer::render(QPainter* p, const QRectF& bounds)
{
    if (d->render != nullptr)
        d->render->draw(p, bounds);
}

void QSvgRenderer::render(QPainter* p, const QString& elementId, const QRectF& bounds)
{
    if (d->render != nullptr)
        d->render->draw(p, elementId, bounds);
}

} // namespace Pellor
