#pragma once
#include "svg/tiny/style/QSvgRefCounter.h"
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QTransform>
#include <QVector>

class QPainter;

namespace Pellor {

class QSvgNode;
class QSvgTinyDocument;

/**
    Draws one SVG document with run-time style overrides on single nodes (a
    fill, a stroke colour, a dash offset, an opacity, a transform, a clip
    rectangle). The overrides live here, not in the document: for the length
    of one draw they take the place of the nodes' own properties of the same
    kinds, and afterwards the nodes hold exactly what they held before. Several
    items may draw the same document with different overrides.
*/
class SvgItem : public QObject
{
    Q_OBJECT

public:
    using PropertyList = QList<QSvgRefCounter<QSvgStyleProperty>>;

    /** An item over the document (not owned; it must outlive the item). */
    explicit SvgItem(QSvgTinyDocument* document);
    ~SvgItem() override;

    /** The document as a node, for overrides on the whole drawing. */
    QSvgNode* rootNode() const;

    /**
        The node's override of that kind; when there is none yet, a new property of that
        kind that is not entered (null for a null node and for the kinds that cannot be made).
    */
    QSvgRefCounter<QSvgStyleProperty> getCurrentProperty(QSvgNode* node, QSvgStyleProperty::Type type) const;

    /** Enters the property into the node's overrides, once. */
    void appendStyleProperty(QSvgNode* node, QSvgStyleProperty* property);

    void setFill(QSvgNode* node, const QColor& color);
    void setViewPortFill(QSvgNode* node, Qt::GlobalColor color);
    void setStrokeFill(QSvgNode* node, const QColor& color);
    void setStrokeBrush(QSvgNode* node, const QBrush& brush);
    void setStrokeDashOffset(QSvgNode* node, double offset);
    /** Replaces (does not combine with) the node's transform while it draws. */
    void setTransform(QSvgNode* node, const QTransform& transform);
    void setOpacity(QSvgNode* node, double opacity);
    /** A clip in document size units (the pixels of the document's width and height). */
    void setClipRect(QSvgNode* node, const QRectF& rect);
    /** The node's clip override, or a null rectangle. */
    QRectF clipRect(QSvgNode* node) const;

    // Accepted and ignored: these stroke overrides are not offered.
    void setStrokeDashArray(QSvgNode* node, const QVector<double>& dashes);
    void setStrokeDashArrayNone(QSvgNode* node);
    void setDashOffset(QSvgNode* node, double offset);
    void setStrokeLineCap(QSvgNode* node, Qt::PenCapStyle cap);
    void setStrokeLineJoin(QSvgNode* node, Qt::PenJoinStyle join);
    void setStrokeMiterLimit(QSvgNode* node, double limit);
    void setStrokeOpacity(QSvgNode* node, double opacity);
    void setStrokeWidth(QSvgNode* node, double width);

    /** Puts the overrides into the nodes, remembering what the nodes held. */
    void applyStyleProperties();
    /** Gives the nodes back what they held before applyStyleProperties(). */
    void revertStyleProperties();

    /** Draws the document with the overrides, its view box stretched onto the target. */
    void draw(QPainter* painter, const QRectF& target);

private:
    QHash<QSvgNode*, PropertyList> m_styleProperties;
    QHash<QSvgNode*, PropertyList> m_savedStyleProperties;
    QHash<QSvgNode*, PropertyList> m_addedStyleProperties;
    QSvgTinyDocument* m_document;
};

} // namespace Pellor
