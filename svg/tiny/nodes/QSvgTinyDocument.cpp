/*
 * Loads an SVG document, keeps the tables that find its nodes, fonts and paints, and draws it or
 * one of its elements. The three loaders go through parse() and delete the document again when the
 * reader reports an error. Both full draws start the clock, map a source rectangle onto a target,
 * set the default pen and brush, then apply styles around the nodes and revert them, sharing the
 * one m_states. The view box is worked out on demand from the content and feeds size(), the scale
 * factors and the mapping.
 */
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include "svg/tiny/nodes/QSvgFont.h"
#include "svg/tiny/parser/QSvgHandler.h"
#include "svg/tiny/style/QSvgFillStyleProperty.h"
#include "svg/tiny/SvgLog.h"

#include <QDebug>
#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>
#include <cmath>

namespace Pellor {

namespace {

// Prepending while walking up puts the root first: for a path in a group of the document the
// result is document, group. The node itself is left out.
QVector<QSvgNode*> ancestorsOf(const QSvgNode* node)
{
    QVector<QSvgNode*> ancestors;
    for (QSvgNode* parent = node->parent(); parent != nullptr; parent = parent->parent())
        ancestors.prepend(parent);
    return ancestors;
}

} // namespace

QSvgTinyDocument::QSvgTinyDocument()
    : QSvgStructureNode(nullptr)
{
}

// The tables go first, then the base deletes the tree.
QSvgTinyDocument::~QSvgTinyDocument() = default;

QSvgTinyDocument* QSvgTinyDocument::parse(QXmlStreamReader& reader, bool untilSvgEnd)
{
    // The handler has done its reading once it is constructed. The document outlives it, so the
    // duration it gathered is copied before it goes.
    QSvgHandler handler(&reader, untilSvgEnd);
    QSvgTinyDocument* document = handler.document();
    if (document != nullptr)
        document->setAnimationDuration(handler.animationDuration());
    return document;
}

// Takes ownership: the node is deleted with the document, so it must not also be a child in the
// tree, which would delete it a second time.
void QSvgTinyDocument::adoptDetachedNode(QSvgNode* node)
{
    m_detachedNodes.emplace_back(node);
}

void QSvgTinyDocument::keepStyleProperty(QSvgStyleProperty* property)
{
    // The list holds a counted reference of its own, so the property survives when its other
    // holders let go.
    m_keptStyles.append(QSvgRefCounter<QSvgStyleProperty>(property));
}

QSvgTinyDocument* QSvgTinyDocument::load(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QFile::ReadOnly)) {
        qCWarning(lcSvg, "Cannot open file '%s', because: %s", qPrintable(fileName), qPrintable(file.errorString()));
        return nullptr;
    }
    QXmlStreamReader reader(&file);
    QSvgTinyDocument* document = parse(reader, false);
    // A reader error discards the document even if one was built. Deleting a null pointer does
    // nothing, so both failures can share this path.
    if (document == nullptr || reader.hasError()) {
        qCWarning(lcSvg, "Cannot read file '%s', because: %s (line %d)", qPrintable(fileName),
                  qPrintable(reader.errorString()), static_cast<int>(reader.lineNumber()));
        delete document;
        return nullptr;
    }
    return document;
}

QSvgTinyDocument* QSvgTinyDocument::load(const QByteArray& contents)
{
    QXmlStreamReader reader(contents);
    QSvgTinyDocument* document = parse(reader, false);
    if (document == nullptr || reader.hasError()) {
        delete document;
        return nullptr;
    }
    return document;
}

QSvgTinyDocument* QSvgTinyDocument::load(QXmlStreamReader* contents)
{
    if (contents == nullptr)
        return nullptr;
    QSvgTinyDocument* document = parse(*contents, true);
    if (document == nullptr || contents->hasError()) {
        delete document;
        return nullptr;
    }
    return document;
}

QSvgNode::Type QSvgTinyDocument::type() const
{
    return DocumentType;
}

// A running clock is left alone. Starting it also clears the shift, so a shift stored while the
// clock stands still is lost at the next draw.
void QSvgTinyDocument::startClockIfNull()
{
    if (!m_time.isValid()) {
        m_time.start();
        m_timeShift = 0;
    }
}

void QSvgTinyDocument::setDefaultDrawingState(QPainter* painter, double miterLimit)
{
    // A pen without a brush paints no outline until a style sets a stroke, while shapes fill
    // black, as SVG's initial values ask. Both draws pass SVG's initial miter limit of 4, which
    // differs from Qt's default.
    QPen pen(Qt::NoBrush, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(miterLimit);
    painter->setPen(pen);
    painter->setBrush(Qt::black);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
}

void QSvgTinyDocument::draw(QPainter* painter)
{
    draw(painter, QRectF());
}

void QSvgTinyDocument::draw(QPainter* painter, QSvgExtraStates&)
{
    draw(painter, QRectF());
}

void QSvgTinyDocument::draw(QPainter* painter, const QRectF& bounds)
{
    // The clock starts before the display test, so animation time runs even while the document is
    // hidden.
    startClockIfNull();
    if (displayMode() == NoneMode)
        return;

    // The transform, pen, brush and hints set below last until restore(), which hands the painter
    // back as the caller had it.
    painter->save();
    mapSourceToTarget(painter, bounds);
    setDefaultDrawingState(painter, 4);
    applyStyle(painter, m_states);
    for (QSvgNode* child : m_renderers) {
        if (child->shouldDraw())
            child->draw(painter, m_states);
    }
    revertStyle(painter, m_states);
    painter->restore();
}

void QSvgTinyDocument::draw(QPainter* painter, const QString& id, const QRectF& bounds)
{
    QSvgNode* node = scopeNode(id);
    if (node == nullptr) {
        qCDebug(lcSvg, "Couldn't find node %s. Skipping rendering.", qPrintable(id));
        return;
    }
    startClockIfNull();
    if (node->displayMode() == NoneMode)
        return;

    painter->save();
    // The source is the element's bounds with its own transform included, so the element alone
    // fills the target. If those bounds are null, the mapping uses the view box instead.
    mapSourceToTarget(painter, bounds, node->transformedBounds());
    const QTransform mapped = painter->worldTransform();
    setDefaultDrawingState(painter, 4);

    // Styles go on from the document inwards, so what a nearer ancestor sets replaces what an
    // outer one set.
    const QVector<QSvgNode*> ancestors = ancestorsOf(node);
    for (QSvgNode* ancestor : ancestors)
        ancestor->applyStyle(painter, m_states);

    // The ancestors' strokes, fills and fonts stay in force; their transforms must not move the element.
    const QTransform reached = painter->worldTransform();
    painter->setWorldTransform(mapped);
    node->draw(painter, m_states);
    // The reverts must start from the matrix that applying the ancestors left, and they run
    // innermost first to undo the changes in reverse.
    painter->setWorldTransform(reached);

    for (int i = ancestors.size() - 1; i >= 0; --i)
        ancestors.at(i)->revertStyle(painter, m_states);
    painter->restore();
}

void QSvgTinyDocument::mapSourceToTarget(QPainter* painter, const QRectF& targetRect, const QRectF& sourceRect)
{
    QRectF target = targetRect;
    // A target without width and height means the whole device. If there is no device, or it has
    // no extent either, the target takes the source's size or, without a source, that of the
    // document.
    if (target.isNull()) {
        QPaintDevice* device = painter->device();
        const QRectF deviceRect(0, 0, device != nullptr ? device->width() : 0,
                                device != nullptr ? device->height() : 0);
        if (deviceRect.isNull()) {
            if (sourceRect.isNull())
                target = QRectF(QPointF(0, 0), QSizeF(size()));
            else
                target = QRectF(QPointF(0, 0), sourceRect.size());
        } else {
            target = deviceRect;
        }
    }

    QRectF source = sourceRect;
    if (source.isNull())
        source = viewBox();

    if (source != target && !source.isNull()) {
        // A source without extent on one axis keeps that axis unscaled.
        const double sx = source.width() != 0 ? target.width() / source.width() : 1.0;
        const double sy = source.height() != 0 ? target.height() / source.height() : 1.0;
        // The painter scales points first and then moves them, although translate() is called
        // first. A source at (10, 20) sized 100 x 50 and a target at (0, 0) sized 200 x 200 give
        // factors 2 and 4; the scaled source starts at (20, 80), so the shift is (-20, -80).
        const QRectF mapped = QTransform::fromScale(sx, sy).mapRect(source);
        painter->translate(target.x() - mapped.x(), target.y() - mapped.y());
        painter->scale(sx, sy);
    }
}

void QSvgTinyDocument::setWidth(int length, bool relative)
{
    m_size.setWidth(length);
    m_widthPercent = relative;
}

void QSvgTinyDocument::setHeight(int length, bool relative)
{
    m_size.setHeight(length);
    m_heightPercent = relative;
}

QRectF QSvgTinyDocument::viewBox() const
{
    // A nested call during the computation gets the still null box instead of recursing without
    // end. Content with null bounds is never cached, so it is measured again on each call.
    if (m_viewBox.isNull() && !m_computingViewBox) {
        m_computingViewBox = true;
        m_viewBox = transformedBounds();
        m_computingViewBox = false;
    }
    return m_viewBox;
}

QSize QSvgTinyDocument::size() const
{
    // Both dimensions have to be set: with a width of 100 and the height still at -1, both come
    // from the view box.
    if (m_size.width() >= 1 && m_size.height() >= 1)
        return m_size;
    const QRectF box = viewBox();
    // Content far outside int range (or not finite) would overflow the rounding.
    auto rounded = [](double length) {
        if (!std::isfinite(length))
            return 0;
        return qRound(qBound(double(-INT_MAX), length, double(INT_MAX)));
    };
    return QSize(rounded(box.width()), rounded(box.height()));
}

double QSvgTinyDocument::widthScaleFactor() const
{
    const int width = size().width();
    // A view box 200 wide at a width of 100 gives 2. The test keeps a width that rounded to 0 from
    // becoming a divisor.
    return width != 0 ? viewBox().width() / width : 1.0;
}

double QSvgTinyDocument::heightScaleFactor() const
{
    const int height = size().height();
    return height != 0 ? viewBox().height() / height : 1.0;
}

void QSvgTinyDocument::addSvgFont(QSvgFont* font)
{
    if (font != nullptr)
        m_fonts.insert(font->familyName(), font);
}

QSvgFont* QSvgTinyDocument::svgFont(const QString& family) const
{
    // The pointer stays valid because the table keeps its own reference; callers must not delete
    // it.
    return m_fonts.value(family).data();
}

void QSvgTinyDocument::addNamedNode(const QString& id, QSvgNode* node)
{
    // The table holds a bare pointer and owns nothing, so the node has to live as long as lookups
    // can reach it.
    m_namedNodes.insert(id, node);
}

QSvgNode* QSvgTinyDocument::namedNode(const QString& id) const
{
    return m_namedNodes.value(id, nullptr);
}

void QSvgTinyDocument::addUnnamedNode(QSvgNode* node)
{
    m_unnamedNodes.append(node);
}

QList<QSvgNode*> QSvgTinyDocument::namedNodes() const
{
    // The hash gives its values in no particular order, so callers cannot rely on document order
    // here or in nestedNodes().
    return m_namedNodes.values();
}

QList<QSvgNode*> QSvgTinyDocument::unnamedNodes() const
{
    return m_unnamedNodes;
}

QList<QSvgNode*> QSvgTinyDocument::nestedNodes() const
{
    return namedNodes() + m_unnamedNodes;
}

void QSvgTinyDocument::addNamedStyle(const QString& id, QSvgFillStyleProperty* style)
{
    m_namedStyles.insert(id, style);
}

QSvgFillStyleProperty* QSvgTinyDocument::namedStyle(const QString& id) const
{
    return m_namedStyles.value(id).data();
}

QRectF QSvgTinyDocument::boundsOnElement(const QString& id) const
{
    const QSvgNode* node = scopeNode(id);
    if (node == nullptr)
        node = this;
    return node->transformedBounds();
}

bool QSvgTinyDocument::elementExists(const QString& id) const
{
    return scopeNode(id) != nullptr;
}

QTransform QSvgTinyDocument::matrixForElement(const QString& id) const
{
    const QSvgNode* node = scopeNode(id);
    if (node == nullptr) {
        qCDebug(lcSvg, "Couldn't find node %s. Skipping rendering.", qPrintable(id));
        return QTransform();
    }
    QTransform result;
    // Walking outwards and multiplying on the right applies the nearest transform first. With a
    // parent that moves by (10, 0) and a grandparent that scales by 2, the point (1, 0) goes to
    // (11, 0) and then to (22, 0).
    for (const QSvgNode* ancestor = node->parent(); ancestor != nullptr; ancestor = ancestor->parent()) {
        if (ancestor->style().transform)
            result *= ancestor->style().transform->qtransform();
    }
    return result;
}

void QSvgTinyDocument::restartAnimation()
{
    // Unlike startClockIfNull(), this also restarts a clock that is running.
    m_time.start();
    m_timeShift = 0;
}

double QSvgTinyDocument::currentElapsed() const
{
    if (!m_time.isValid())
        return 0;
    return static_cast<double>(m_time.elapsed() - m_timeShift);
}

int QSvgTinyDocument::currentFrame() const
{
    // The duration is a divisor below, so a document without one stays at frame 0.
    if (m_animationDuration == 0)
        return 0;
    const double duration = m_animationDuration;
    const double fraction = std::min(currentElapsed() / duration, 1.0);
    return static_cast<int>(fraction * (m_fps * duration));
}

void QSvgTinyDocument::setCurrentFrame(int frame)
{
    const double frames = static_cast<double>(m_fps) * m_animationDuration;
    // With a zero rate or duration there is nothing to divide by, and the request is ignored.
    if (frames == 0)
        return;
    const double target = m_animationDuration * (frame / frames) * 1000;
    startClockIfNull();
    m_timeShift += static_cast<qint64>(target - currentElapsed());
}

} // namespace Pellor
