/*
 * Draws a shared SVG document through a renderer of its own and restyles elements through that
 * renderer. Assigning a document emits declDocChanged, whose slot takes a share of the parsed
 * document and builds the renderer. The restyling slots first check canRestyle(), then look up a
 * node and pass a small change to restyle() or restyleQuietly(), which request the repaint and
 * emit itemChanged. Transform changes that build on the current one also pass through
 * composeTransform().
 */
#include "gui/svg/DeclarativeSvgItem.h"

#include "gui/svg/DeclarativeSvgDocument.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/render/SvgItem.h"
#include "svg/tiny/style/QSvgTransformStyle.h"

#include <QPainter>

DeclarativeSvgItem::DeclarativeSvgItem(QQuickItem* parent)
    : DevicePixelPaintedItem(parent)
{
    connect(this, &DeclarativeSvgItem::declDocChanged, this, &DeclarativeSvgItem::onDeclDocChanged);
}

DeclarativeSvgItem::~DeclarativeSvgItem()
{
    m_renderer.reset();
    m_document.reset();
}

// With null the slot returns early, so the share and the renderer stay, but paint() skips drawing
// because m_documentObject is null.
void DeclarativeSvgItem::setDoc(QObject* document)
{
    m_documentObject = document;
    emit declDocChanged(document);
}

void DeclarativeSvgItem::setToolTipReference(QObject* reference)
{
    m_toolTipReference = qobject_cast<QQuickItem*>(reference);
}

void DeclarativeSvgItem::onDeclDocChanged(QObject* document)
{
    if (document == nullptr)
        return;
    // Repeated from setDoc() because this is a public slot and can be called without it.
    m_documentObject = document;
    auto* svgDocument = qobject_cast<DeclarativeSvgDocument*>(document);
    QSharedPointer<Pellor::QSvgTinyDocument> parsed;
    // An object of another type leaves the share null. A renderer is still made, and canRestyle()
    // keeps the restyling slots away from it.
    if (svgDocument != nullptr)
        parsed = svgDocument->sharedDocument();
    // The old renderer may still point into the old document: drop it first.
    m_renderer.reset();
    m_document = parsed;
    // The renderer gets a bare pointer; m_document is the share that keeps the document alive for
    // it.
    m_renderer.reset(new Pellor::SvgItem(m_document.data()));
    update();
    emit itemChanged();
}

void DeclarativeSvgItem::paint(QPainter* painter)
{
    // m_documentObject becomes null when the SvgDocument object is destroyed, so drawing stops
    // then even though the parsed document is still held here.
    if (!m_renderer || m_documentObject == nullptr)
        return;
    m_renderer->draw(painter, QRectF(0, 0, width(), height()));
}

bool DeclarativeSvgItem::canRestyle() const
{
    return m_renderer && m_renderer->rootNode() != nullptr;
}

// Needs a document: callers check canRestyle() first, since m_document isn't tested here.
Pellor::QSvgNode* DeclarativeSvgItem::namedNode(const QString& nodeName) const
{
    return m_document->namedNode(nodeName);
}

// A missing node still emits itemChanged but requests no repaint; without a document neither
// happens. The change runs before this returns, so callers' lambdas may capture their arguments by
// reference.
void DeclarativeSvgItem::restyle(const QString& nodeName, const std::function<void(Pellor::QSvgNode*)>& change)
{
    if (!canRestyle())
        return;
    if (Pellor::QSvgNode* node = namedNode(nodeName)) {
        change(node);
        update();
    }
    emit itemChanged();
}

// Doesn't check canRestyle() itself. Callers must do so before they look up the node they pass in.
void DeclarativeSvgItem::restyleQuietly(Pellor::QSvgNode* node, const std::function<void(Pellor::QSvgNode*)>& change)
{
    if (node == nullptr)
        return;
    change(node);
    update();
    emit itemChanged();
}

void DeclarativeSvgItem::composeTransform(Pellor::QSvgNode* node, bool replaceCurrentTransform,
                                          const std::function<void(QTransform&)>& operation)
{
    restyleQuietly(node, [&](Pellor::QSvgNode* target) {
        // The identity is stored first and then read back as the current transform, so replacing
        // and adding share the code below. Translating by 10 twice moves a node by 20 when adding,
        // but by 10 when replacing.
        if (replaceCurrentTransform)
            m_renderer->setTransform(target, QTransform());
        const auto current = m_renderer->getCurrentProperty(target, Pellor::QSvgStyleProperty::Transform);
        QTransform transform = static_cast<Pellor::QSvgTransformStyle*>(current.data())->qtransform();
        // QTransform puts a new operation before those already there, so it acts in the node's own
        // coordinates: after a scale of 2, a translation by 10 moves the node by 20.
        operation(transform);
        m_renderer->setTransform(target, transform);
    });
}

void DeclarativeSvgItem::setFill(const QString& nodeName, const QColor& color)
{
    restyle(nodeName, [&](Pellor::QSvgNode* node) { m_renderer->setFill(node, color); });
}

// Callers check canRestyle(). The list gets one repaint request and one itemChanged in all, also
// when it is empty.
void DeclarativeSvgItem::fillAll(const QList<Pellor::QSvgNode*>& nodes, const QColor& color)
{
    for (Pellor::QSvgNode* node : nodes)
        m_renderer->setFill(node, color);
    update();
    emit itemChanged();
}

void DeclarativeSvgItem::setFillAll(const QColor& color)
{
    if (canRestyle())
        fillAll(m_document->nestedNodes(), color);
}

void DeclarativeSvgItem::setFillNamed(const QColor& color)
{
    if (canRestyle())
        fillAll(m_document->namedNodes(), color);
}

void DeclarativeSvgItem::setFillUnnamed(const QColor& color)
{
    if (canRestyle())
        fillAll(m_document->unnamedNodes(), color);
}

void DeclarativeSvgItem::setStrokeFill(const QString& nodeName, const QColor& color)
{
    restyle(nodeName, [&](Pellor::QSvgNode* node) { m_renderer->setStrokeFill(node, color); });
}

void DeclarativeSvgItem::setNodeTranslate(const QString& nodeName, qreal x, qreal y, bool replaceCurrentTransform)
{
    if (canRestyle())
        composeTransform(namedNode(nodeName), replaceCurrentTransform, [&](QTransform& t) { t.translate(x, y); });
}

void DeclarativeSvgItem::setTranslate(qreal x, qreal y, bool replaceCurrentTransform)
{
    // Working on the root node moves the whole picture; setRotate() and setScale() do the same.
    if (canRestyle())
        composeTransform(m_renderer->rootNode(), replaceCurrentTransform, [&](QTransform& t) { t.translate(x, y); });
}

void DeclarativeSvgItem::setNodeRotate(const QString& nodeName, qreal angle, bool replaceCurrentTransform)
{
    if (canRestyle())
        composeTransform(namedNode(nodeName), replaceCurrentTransform, [&](QTransform& t) { t.rotate(angle); });
}

void DeclarativeSvgItem::setRotate(qreal angle, bool replaceCurrentTransform)
{
    if (canRestyle())
        composeTransform(m_renderer->rootNode(), replaceCurrentTransform, [&](QTransform& t) { t.rotate(angle); });
}

void DeclarativeSvgItem::setRotateAroundPoint(const QString& nodeName, qreal angle, qreal x, qreal y,
                                              bool replaceCurrentTransform)
{
    if (!canRestyle())
        return;
    composeTransform(namedNode(nodeName), replaceCurrentTransform, [&](QTransform& t) {
        // Points go through these steps from last to first: the centre moves to the origin, the
        // turn is made, and the centre moves back. For 90 degrees around (10, 10), the point (20,
        // 10) becomes (10, 0), then (0, 10), and ends at (10, 20).
        t.translate(x, y);
        t.rotate(angle);
        t.translate(-x, -y);
    });
}

void DeclarativeSvgItem::setStrokeDashOffset(const QString& nodeName, qreal offset)
{
    // Stays silent for a missing node, unlike setStrokeFill(), which emits itemChanged even then.
    if (canRestyle())
        restyleQuietly(namedNode(nodeName),
                       [&](Pellor::QSvgNode* node) { m_renderer->setStrokeDashOffset(node, offset); });
}

void DeclarativeSvgItem::setDashOffset(qreal offset)
{
    Q_UNUSED(offset)
    emit itemChanged();
}

void DeclarativeSvgItem::setNodeScale(const QString& nodeName, qreal sx, qreal sy, bool replaceCurrentTransform)
{
    if (canRestyle())
        composeTransform(namedNode(nodeName), replaceCurrentTransform, [&](QTransform& t) { t.scale(sx, sy); });
}

void DeclarativeSvgItem::setScale(qreal sx, qreal sy, bool replaceCurrentTransform)
{
    if (canRestyle())
        composeTransform(m_renderer->rootNode(), replaceCurrentTransform, [&](QTransform& t) { t.scale(sx, sy); });
}

void DeclarativeSvgItem::setOpacity(const QString& nodeName, qreal opacity)
{
    restyle(nodeName, [&](Pellor::QSvgNode* node) { m_renderer->setOpacity(node, opacity); });
}

void DeclarativeSvgItem::setClipRect(const QString& nodeName, const QRectF& rect)
{
    restyle(nodeName, [&](Pellor::QSvgNode* node) { m_renderer->setClipRect(node, rect); });
}

void DeclarativeSvgItem::setClipRect(const QString& nodeName, qreal x, qreal y, qreal width, qreal height)
{
    setClipRect(nodeName, QRectF(x, y, width, height));
}

void DeclarativeSvgItem::setClipX(const QString& nodeName, qreal x)
{
    restyle(nodeName, [&](Pellor::QSvgNode* node) {
        QRectF clip = m_renderer->clipRect(node);
        // setLeft() keeps the right edge, so it already takes width away, and the next line takes
        // x off once more. A clip from 0 to 100 with x = 10 becomes 10 to 100, then 10 to 90.
        clip.setLeft(x);
        clip.setWidth(clip.width() - x);
        m_renderer->setClipRect(node, clip);
    });
}

void DeclarativeSvgItem::setClipY(const QString& nodeName, qreal y)
{
    restyle(nodeName, [&](Pellor::QSvgNode* node) {
        QRectF clip = m_renderer->clipRect(node);
        // Works as in setClipX(): a clip from 0 to 50 with y = 10 becomes 10 to 50, then 10 to 40.
        clip.setTop(y);
        clip.setHeight(clip.height() - y);
        m_renderer->setClipRect(node, clip);
    });
}

void DeclarativeSvgItem::setClipWidth(const QString& nodeName, qreal width)
{
    restyle(nodeName, [&](Pellor::QSvgNode* node) {
        QRectF clip = m_renderer->clipRect(node);
        // The left edge stays and the right one moves; setClipHeight() likewise keeps the top
        // edge.
        clip.setWidth(width);
        m_renderer->setClipRect(node, clip);
    });
}

void DeclarativeSvgItem::setClipHeight(const QString& nodeName, qreal height)
{
    restyle(nodeName, [&](Pellor::QSvgNode* node) {
        QRectF clip = m_renderer->clipRect(node);
        clip.setHeight(height);
        m_renderer->setClipRect(node, clip);
    });
}

void DeclarativeSvgItem::setTransform(const QString& nodeName, qreal m11, qreal m12, qreal m21, qreal m22, qreal dx,
                                      qreal dy)
{
    // Replaces the node's transform as a whole instead of composing with the current one. The six
    // values are the affine part of the matrix, with dx and dy as the translation.
    restyle(nodeName,
            [&](Pellor::QSvgNode* node) { m_renderer->setTransform(node, QTransform(m11, m12, m21, m22, dx, dy)); });
}

void DeclarativeSvgItem::resetTransform(const QString& nodeName)
{
    if (canRestyle())
        restyleQuietly(namedNode(nodeName),
                       [&](Pellor::QSvgNode* node) { m_renderer->setTransform(node, QTransform()); });
}
