/*
 * Gives the SVG nodes their shared behaviour: style storage and inheritance, bounds, visibility
 * and the way up to the document. Parent links carry most of it, since property lookup, document()
 * and the cached bounds all walk towards the root. Applying a style changes the painter and the
 * extra states, so each applyStyle() needs a matching revertStyle() with the same two objects, in
 * reverse order when nested.
 */
#include "svg/tiny/nodes/QSvgNode.h"

#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/style/QSvgExtraStates.h"
#include "svg/tiny/SvgLog.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QVector>

namespace Pellor {

QSvgNode::QSvgNode(QSvgNode* parent)
    : m_parent(parent)
{
}

QSvgNode::~QSvgNode() = default;

QRectF QSvgNode::bounds(QPainter*, QSvgExtraStates&) const
{
    // The answer for node types that do not override this; being empty, it is never taken as a
    // cached result below.
    return QRectF(0, 0, 0, 0);
}

QRectF QSvgNode::transformedBounds(QPainter* painter, QSvgExtraStates& states) const
{
    // The style goes on first because bounds() implementations read the pen and transform from the
    // painter.
    applyStyle(painter, states);
    const QRectF rect = bounds(painter, states);
    revertStyle(painter, states);
    return rect;
}

QRectF QSvgNode::transformedBounds() const
{
    // An empty rectangle counts as not yet computed, so a node without extent is measured again on
    // each call. A filled cache is returned as it is, even if a style has changed since.
    if (!m_cachedBounds.isEmpty())
        return m_cachedBounds;

    // A painter needs a device to work on; one pixel is enough, as the image only serves for
    // measuring.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    QSvgExtraStates states;
    // With no brush the pen counts as zero width in strokeWidth() until a style supplies a stroke.
    // The miter limit of 4 is SVG's default.
    QPen pen(Qt::NoBrush, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(4);
    painter.setPen(pen);

    // Prepending puts the outermost ancestor first, so that nearer ones are applied later and
    // override it.
    QVector<QSvgNode*> ancestors;
    for (QSvgNode* node = m_parent; node != nullptr; node = node->m_parent)
        ancestors.prepend(node);
    for (QSvgNode* node : ancestors)
        node->applyStyle(&painter, states);

    // The ancestors' strokes and fonts count, their transforms do not.
    painter.setWorldTransform(QTransform());
    // The node's own transform is applied inside this call, after the reset, and so does count.
    m_cachedBounds = transformedBounds(&painter, states);

    // Reverted only to leave the scratch painter balanced (a clip saves its state).
    for (int i = ancestors.size() - 1; i >= 0; --i)
        ancestors.at(i)->revertStyle(&painter, states);
    return m_cachedBounds;
}

QSvgTinyDocument* QSvgNode::document() const
{
    for (const QSvgNode* node = this; node != nullptr; node = node->m_parent) {
        // The cast relies on type() alone: only a QSvgTinyDocument may report DocumentType.
        if (node->type() == DocumentType)
            return static_cast<QSvgTinyDocument*>(const_cast<QSvgNode*>(node));
    }
    return nullptr;
}

// Finds the property on the nearest node that has one, starting with this node itself and going up
// to the root. The pointer stays owned by the style it was found in, so replacing or removing the
// property there can end its life.
QSvgStyleProperty* QSvgNode::styleProperty(QSvgStyleProperty::Type type) const
{
    // The viewport fill is not inherited.
    if (type == QSvgStyleProperty::ViewportFill)
        return m_style.viewportFill.data();

    for (const QSvgNode* node = this; node != nullptr; node = node->m_parent) {
        const QSvgStyle& style = node->m_style;
        switch (type) {
        case QSvgStyleProperty::Quality:
            if (style.quality)
                return style.quality;
            break;
        case QSvgStyleProperty::Fill:
            if (style.fill)
                return style.fill;
            break;
        case QSvgStyleProperty::Font:
            if (style.font)
                return style.font;
            break;
        case QSvgStyleProperty::Stroke:
            if (style.stroke)
                return style.stroke;
            break;
        case QSvgStyleProperty::SolidColor:
            if (style.solidColor)
                return style.solidColor;
            break;
        case QSvgStyleProperty::Gradient:
            if (style.gradient)
                return style.gradient;
            break;
        case QSvgStyleProperty::Transform:
            if (style.transform)
                return style.transform;
            break;
        case QSvgStyleProperty::AnimateTransform:
            // Only the first of the node's transform animations is returned, although a node may
            // hold several.
            if (!style.animateTransforms.isEmpty())
                return style.animateTransforms.first();
            break;
        case QSvgStyleProperty::AnimateColor:
            if (style.animateColor)
                return style.animateColor;
            break;
        case QSvgStyleProperty::Opacity:
            if (style.opacity)
                return style.opacity;
            break;
        case QSvgStyleProperty::CompOp:
            if (style.compop)
                return style.compop;
            break;
        case QSvgStyleProperty::ClipRect:
            if (style.clipRect)
                return style.clipRect;
            break;
        default: return nullptr;
        }
    }
    return nullptr;
}

// Looks up a fill style that the document registered by name; "#a" and "a" find the same one. None
// is returned when the node has no document above it.
QSvgFillStyleProperty* QSvgNode::styleProperty(const QString& id) const
{
    QString name = id;
    if (name.startsWith(QLatin1Char('#')))
        name.remove(0, 1);
    QSvgTinyDocument* doc = document();
    return doc != nullptr ? doc->namedStyle(name) : nullptr;
}

// Stores the property in the slot its type() names, replacing what was there; transform animations
// are collected instead. The casts trust type(), so it must match the real class. The id matters
// only for solid colours and gradients.
void QSvgNode::appendStyleProperty(QSvgStyleProperty* property, const QString& id)
{
    if (property == nullptr)
        return;
    switch (property->type()) {
    case QSvgStyleProperty::Quality: m_style.quality = static_cast<QSvgQualityStyle*>(property); break;
    case QSvgStyleProperty::Fill: m_style.fill = static_cast<QSvgFillStyle*>(property); break;
    case QSvgStyleProperty::ViewportFill: m_style.viewportFill = static_cast<QSvgViewportFillStyle*>(property); break;
    case QSvgStyleProperty::Font: m_style.font = static_cast<QSvgFontStyle*>(property); break;
    case QSvgStyleProperty::Stroke: m_style.stroke = static_cast<QSvgStrokeStyle*>(property); break;
    case QSvgStyleProperty::SolidColor:
    case QSvgStyleProperty::Gradient: {
        if (property->type() == QSvgStyleProperty::SolidColor)
            m_style.solidColor = static_cast<QSvgSolidColorStyle*>(property);
        else
            m_style.gradient = static_cast<QSvgGradientStyle*>(property);
        // Named colours and gradients are also registered with the document so that other nodes
        // can refer to them. This needs the node to be linked to its document already, and an id
        // without the leading hash, since the lookup strips it.
        QSvgTinyDocument* doc = document();
        if (doc != nullptr && !id.isEmpty())
            doc->addNamedStyle(id, static_cast<QSvgFillStyleProperty*>(property));
        break;
    }
    case QSvgStyleProperty::Transform: m_style.transform = static_cast<QSvgTransformStyle*>(property); break;
    case QSvgStyleProperty::AnimateTransform:
        m_style.animateTransforms.append(static_cast<QSvgAnimateTransform*>(property));
        break;
    case QSvgStyleProperty::AnimateColor: m_style.animateColor = static_cast<QSvgAnimateColor*>(property); break;
    case QSvgStyleProperty::Opacity: m_style.opacity = static_cast<QSvgOpacityStyle*>(property); break;
    case QSvgStyleProperty::CompOp: m_style.compop = static_cast<QSvgCompOpStyle*>(property); break;
    case QSvgStyleProperty::ClipRect: m_style.clipRect = static_cast<QSvgClipRectStyle*>(property); break;
    default: qCDebug(lcSvg, "QSvgNode: Trying to append unknown property!"); break;
    }
}

// Clears this node's own slot only, so a lookup then falls through to the ancestors. Transform
// animations are all dropped together, and a name registered with the document stays.
void QSvgNode::removeStyleProperty(QSvgStyleProperty::Type type)
{
    switch (type) {
    case QSvgStyleProperty::Quality: m_style.quality = nullptr; break;
    case QSvgStyleProperty::Fill: m_style.fill = nullptr; break;
    case QSvgStyleProperty::ViewportFill: m_style.viewportFill = nullptr; break;
    case QSvgStyleProperty::Font: m_style.font = nullptr; break;
    case QSvgStyleProperty::Stroke: m_style.stroke = nullptr; break;
    case QSvgStyleProperty::SolidColor: m_style.solidColor = nullptr; break;
    case QSvgStyleProperty::Gradient: m_style.gradient = nullptr; break;
    case QSvgStyleProperty::Transform: m_style.transform = nullptr; break;
    case QSvgStyleProperty::AnimateTransform: m_style.animateTransforms.clear(); break;
    case QSvgStyleProperty::AnimateColor: m_style.animateColor = nullptr; break;
    case QSvgStyleProperty::Opacity: m_style.opacity = nullptr; break;
    case QSvgStyleProperty::CompOp: m_style.compop = nullptr; break;
    case QSvgStyleProperty::ClipRect: m_style.clipRect = nullptr; break;
    default: break;
    }
}

void QSvgNode::applyStyle(QPainter* painter, QSvgExtraStates& states) const
{
    m_style.apply(painter, this, states);
}

void QSvgNode::revertStyle(QPainter* painter, QSvgExtraStates& states) const
{
    m_style.revert(painter, states);
}

void QSvgNode::setVisible(bool visible)
{
    // Showing a node also shows its hidden ancestors, going up until it meets a parent that is
    // already visible. Hiding changes this node alone.
    if (visible && m_parent != nullptr && !m_parent->isVisible())
        m_parent->setVisible(true);
    m_visible = visible;
}

// Answers the pen width in the coordinates before the painter's transform, or 0 when the pen
// paints nothing. A cosmetic pen also gives 0, because its width does not scale with the
// transform.
double QSvgNode::strokeWidth(QPainter* painter)
{
    const QPen& pen = painter->pen();
    if (pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush || pen.isCosmetic())
        return 0;
    return pen.widthF();
}

} // namespace Pellor
