#pragma once
#include "svg/tiny/parser/QSvgHandler.h"

#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>

namespace Pellor {

class QSvgNode;
class QSvgStyleSelector;

/**
    The presentation attributes of one element: its own attributes merged
    over the declarations of its "style" attribute, plus its id. Absent
    attributes are empty.
*/
struct QSvgAttributes
{
    QSvgAttributes(const QXmlStreamAttributes& xmlAttributes, QSvgHandler* handler);

    QString id;

    QString color;
    QString colorOpacity;
    QString fill;
    QString fillRule;
    QString fillOpacity;
    QString stroke;
    QString strokeDashArray;
    QString strokeDashOffset;
    QString strokeLineCap;
    QString strokeLineJoin;
    QString strokeMiterLimit;
    QString strokeOpacity;
    QString strokeWidth;
    QString vectorEffect;
    QString fontFamily;
    QString fontSize;
    QString fontStyle;
    QString fontWeight;
    QString fontVariant;
    QString textAnchor;
    QString transform;
    QString visibility;
    QString opacity;
    QString compOp;
    QString display;
    QString offset;
    QString stopColor;
    QString stopOpacity;

    QVector<QSvgCssAttribute> cssAttributes;

private:
    void assign(const QString& name, const QString& value);
};

/** The element's "id", or its "xml:id" when "id" is empty. */
QString someId(const QXmlStreamAttributes& attributes);

/** Sets the node's requirement lists, id and class from the element's attributes. */
void parseCoreNode(QSvgNode* node, const QXmlStreamAttributes& attributes);

/** The style-sheet declarations that match the node, as attributes. */
QXmlStreamAttributes cssAttributesForNode(QSvgNode* node, QSvgStyleSelector* selector);

/** Applies the style-sheet rules that match the node. */
void cssStyleLookup(QSvgNode* node, QSvgHandler* handler, QSvgStyleSelector* selector);

} // namespace Pellor
