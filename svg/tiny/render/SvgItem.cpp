/*
 * Keeps a list of style overrides per node and swaps them into the document's nodes for the length
 * of one draw. Setters fetch or make a property, change it and enter it in the override lists,
 * which last between draws. Drawing saves what the nodes hold, puts the overrides in, paints, and
 * gives the nodes their own properties back. The saved lists are filled only between applying and
 * reverting, and so also tell whether overrides are in place.
 */
#include "svg/tiny/render/SvgItem.h"

#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/style/QSvgStyle.h"

#include <QPainter>

namespace Pellor {

namespace {

// What the node itself holds of that kind (not what it inherits).
SvgItem::PropertyList ownProperties(QSvgNode* node, QSvgStyleProperty::Type type)
{
    const QSvgStyle& style = node->style();
    SvgItem::PropertyList list;
    QSvgStyleProperty* own = nullptr;
    switch (type) {
    case QSvgStyleProperty::Quality: own = style.quality; break;
    case QSvgStyleProperty::Fill: own = style.fill; break;
    case QSvgStyleProperty::ViewportFill: own = style.viewportFill; break;
    case QSvgStyleProperty::Font: own = style.font; break;
    case QSvgStyleProperty::Stroke: own = style.stroke; break;
    case QSvgStyleProperty::SolidColor: own = style.solidColor; break;
    case QSvgStyleProperty::Gradient: own = style.gradient; break;
    case QSvgStyleProperty::Transform: own = style.transform; break;
    // The one kind a node holds as a list; the others have a single slot, so their result has one
    // entry or none.
    case QSvgStyleProperty::AnimateTransform:
        for (const auto& animation : style.animateTransforms)
            list.append(animation.data());
        return list;
    case QSvgStyleProperty::AnimateColor: own = style.animateColor; break;
    case QSvgStyleProperty::Opacity: own = style.opacity; break;
    case QSvgStyleProperty::CompOp: own = style.compop; break;
    case QSvgStyleProperty::ClipRect: own = style.clipRect; break;
    }
    if (own != nullptr)
        list.append(own);
    return list;
}

// The cast is unchecked, so the class must match the kind asked of getCurrentProperty(), which
// hands back that kind or null.
template <class Property>
Property* as(const QSvgRefCounter<QSvgStyleProperty>& property)
{
    return static_cast<Property*>(property.data());
}

} // namespace

SvgItem::SvgItem(QSvgTinyDocument* document)
    : m_document(document)
{
}

SvgItem::~SvgItem() = default;

QSvgNode* SvgItem::rootNode() const
{
    return m_document;
}

QSvgRefCounter<QSvgStyleProperty> SvgItem::getCurrentProperty(QSvgNode* node, QSvgStyleProperty::Type type) const
{
    if (node == nullptr)
        return nullptr;

    // value() adds no entry for an unknown node. The first entry of the kind wins, which is why
    // repeated setter calls keep changing one property instead of piling up new ones.
    for (const auto& property : m_styleProperties.value(node)) {
        if (property->type() == type)
            return property;
    }

    switch (type) {
    case QSvgStyleProperty::Fill: return new QSvgFillStyle;
    case QSvgStyleProperty::ViewportFill: return new QSvgViewportFillStyle(QBrush());
    case QSvgStyleProperty::Stroke: {
        // Starts from the stroke in force, so that a colour override keeps the width.
        auto* current = static_cast<QSvgStrokeStyle*>(node->styleProperty(QSvgStyleProperty::Stroke));
        return current != nullptr ? new QSvgStrokeStyle(current) : new QSvgStrokeStyle;
    }
    case QSvgStyleProperty::SolidColor: return new QSvgSolidColorStyle(QColor());
    case QSvgStyleProperty::Gradient: return new QSvgGradientStyle(new QGradient);
    case QSvgStyleProperty::Transform: {
        // Seeded with the transform in force, so that reading the property before any override
        // exists shows the node's present matrix; setTransform() overwrites it whole.
        auto* current = static_cast<QSvgTransformStyle*>(node->styleProperty(QSvgStyleProperty::Transform));
        return new QSvgTransformStyle(current != nullptr ? current->qtransform() : QTransform());
    }
    case QSvgStyleProperty::AnimateTransform: return new QSvgAnimateTransform;
    case QSvgStyleProperty::AnimateColor: return new QSvgAnimateColor;
    case QSvgStyleProperty::Opacity: return new QSvgOpacityStyle(0);
    case QSvgStyleProperty::CompOp: return new QSvgCompOpStyle(QPainter::CompositionMode_SourceOver);
    case QSvgStyleProperty::ClipRect: return new QSvgClipRectStyle;
    case QSvgStyleProperty::Quality:
    case QSvgStyleProperty::Font: break;
    }
    return nullptr;
}

void SvgItem::appendStyleProperty(QSvgNode* node, QSvgStyleProperty* property)
{
    if (node == nullptr || property == nullptr)
        return;
    PropertyList& list = m_styleProperties[node];
    // Compares objects, not kinds: a setter can pass back the property it fetched without entering
    // it twice, while a second object of the same kind is kept as another entry.
    for (const auto& entry : list) {
        if (entry.data() == property)
            return;
    }
    list.append(property);
}

void SvgItem::setFill(QSvgNode* node, const QColor& color)
{
    // The other setters that take effect follow the same steps. On a first call the new property
    // is entered at the end; on later calls the entered one has already been changed in place and
    // the last step does nothing. No method removes an override, so it lasts as long as the item.
    const auto property = getCurrentProperty(node, QSvgStyleProperty::Fill);
    if (property == nullptr)
        return;
    as<QSvgFillStyle>(property)->setBrush(QBrush(color));
    appendStyleProperty(node, property);
}

void SvgItem::setViewPortFill(QSvgNode* node, Qt::GlobalColor color)
{
    const auto property = getCurrentProperty(node, QSvgStyleProperty::ViewportFill);
    if (property == nullptr)
        return;
    as<QSvgViewportFillStyle>(property)->setBrush(QBrush(color));
    appendStyleProperty(node, property);
}

void SvgItem::setStrokeFill(QSvgNode* node, const QColor& color)
{
    setStrokeBrush(node, QBrush(color));
}

void SvgItem::setStrokeBrush(QSvgNode* node, const QBrush& brush)
{
    // Brush and dash offset share this one stroke property, so setting one keeps the other. The
    // node's stroke is copied only when the override is first made.
    const auto property = getCurrentProperty(node, QSvgStyleProperty::Stroke);
    if (property == nullptr)
        return;
    as<QSvgStrokeStyle>(property)->setStroke(brush);
    appendStyleProperty(node, property);
}

void SvgItem::setStrokeDashOffset(QSvgNode* node, double offset)
{
    const auto property = getCurrentProperty(node, QSvgStyleProperty::Stroke);
    if (property == nullptr)
        return;
    as<QSvgStrokeStyle>(property)->setDashOffset(offset);
    appendStyleProperty(node, property);
}

void SvgItem::setTransform(QSvgNode* node, const QTransform& transform)
{
    const auto property = getCurrentProperty(node, QSvgStyleProperty::Transform);
    if (property == nullptr)
        return;
    as<QSvgTransformStyle>(property)->setTransform(transform);
    appendStyleProperty(node, property);
}

void SvgItem::setOpacity(QSvgNode* node, double opacity)
{
    const auto property = getCurrentProperty(node, QSvgStyleProperty::Opacity);
    if (property == nullptr)
        return;
    as<QSvgOpacityStyle>(property)->setOpacity(opacity);
    appendStyleProperty(node, property);
}

void SvgItem::setClipRect(QSvgNode* node, const QRectF& rect)
{
    const auto property = getCurrentProperty(node, QSvgStyleProperty::ClipRect);
    if (property == nullptr)
        return;
    as<QSvgClipRectStyle>(property)->setRect(rect);
    appendStyleProperty(node, property);
}

QRectF SvgItem::clipRect(QSvgNode* node) const
{
    const auto property = getCurrentProperty(node, QSvgStyleProperty::ClipRect);
    // Without an override this reads a fresh property that is then dropped, so asking never
    // creates an override.
    return property != nullptr ? as<QSvgClipRectStyle>(property)->rect() : QRectF();
}

void SvgItem::setStrokeDashArray(QSvgNode*, const QVector<double>&) {}

void SvgItem::setStrokeDashArrayNone(QSvgNode*) {}

// Has no effect, unlike setStrokeDashOffset().
void SvgItem::setDashOffset(QSvgNode*, double) {}

void SvgItem::setStrokeLineCap(QSvgNode*, Qt::PenCapStyle) {}

void SvgItem::setStrokeLineJoin(QSvgNode*, Qt::PenJoinStyle) {}

void SvgItem::setStrokeMiterLimit(QSvgNode*, double) {}

void SvgItem::setStrokeOpacity(QSvgNode*, double) {}

void SvgItem::setStrokeWidth(QSvgNode*, double) {}

void SvgItem::applyStyleProperties()
{
    // Applied twice in a row, the overrides would be remembered as the nodes' own.
    if (!m_savedStyleProperties.isEmpty())
        revertStyleProperties();
    m_addedStyleProperties.clear();
    for (auto it = m_styleProperties.cbegin(); it != m_styleProperties.cend(); ++it) {
        QSvgNode* node = it.key();
        // The entry is made even when the node holds nothing of its own, because
        // revertStyleProperties() walks these keys: a node without a fill gets an empty list here,
        // and its fill override is still taken out.
        PropertyList& saved = m_savedStyleProperties[node];
        PropertyList& added = m_addedStyleProperties[node];
        saved.clear();

        // What the node itself holds is remembered before any override of its kind goes in.
        QList<QSvgStyleProperty::Type> kinds;
        for (const auto& property : it.value()) {
            const QSvgStyleProperty::Type type = property->type();
            // Each kind is saved once: two transform animations entered over a node with two of
            // its own must save two, not four.
            if (kinds.contains(type))
                continue;
            kinds.append(type);
            const PropertyList own = ownProperties(node, type);
            if (own.isEmpty())
                added.append(property);
            else
                saved.append(own);
        }
        for (const auto& property : it.value())
            node->appendStyleProperty(property, QString());
    }
}

void SvgItem::revertStyleProperties()
{
    // The kinds to empty are read from the overrides as they stand now, so no new kind may be
    // entered between apply and revert: the node's own property of that kind would be removed
    // without having been saved.
    for (auto it = m_savedStyleProperties.cbegin(); it != m_savedStyleProperties.cend(); ++it) {
        QSvgNode* node = it.key();
        // Every overridden kind is emptied, then the node's own properties go back in their order.
        for (const auto& property : m_styleProperties.value(node))
            node->removeStyleProperty(property->type());
        for (const auto& property : it.value())
            node->appendStyleProperty(property, QString());
    }
    // Emptied so that a second revert does nothing and the next apply sees no overrides in place.
    m_savedStyleProperties.clear();
    m_addedStyleProperties.clear();
}

void SvgItem::draw(QPainter* painter, const QRectF& target)
{
    if (m_document == nullptr)
        return;
    m_document->startClockIfNull();
    if (m_document->displayMode() == QSvgNode::NoneMode)
        return;

    // Both early returns come before this, so that each save() meets its restore().
    painter->save();
    m_document->mapSourceToTarget(painter, target);
    QSvgTinyDocument::setDefaultDrawingState(painter, 20);

    // From here until the revert the overrides sit in the shared nodes, so draws of one document
    // must not overlap, even from different items. They go in before the document's own style is
    // applied, or overrides on the root node would be missed.
    applyStyleProperties();
    QSvgExtraStates& states = m_document->extraStates();
    m_document->applyStyle(painter, states);
    for (QSvgNode* child : m_document->renderers()) {
        if (child->shouldDraw())
            child->draw(painter, states);
    }
    // Reverted while the overrides are still in place, so that the painter and
    // the document's states end as they began.
    m_document->revertStyle(painter, states);
    revertStyleProperties();
    painter->restore();
}

} // namespace Pellor
