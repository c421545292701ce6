#pragma once
#include <QString>
#include <QXmlStreamAttributes>

namespace Pellor {

class QSvgHandler;
class QSvgNode;
class QSvgStyleProperty;

/** Makes a node of the tree for one element, or null. */
typedef QSvgNode* (*FactoryMethod)(QSvgNode*, const QXmlStreamAttributes&, QSvgHandler*);
/** Reads an element that makes no node; false when it cannot be used. */
typedef bool (*ParseMethod)(QSvgNode*, const QXmlStreamAttributes&, QSvgHandler*);
/** Makes a paint server or font for one element, or null. */
typedef QSvgStyleProperty* (*StyleFactoryMethod)(QSvgNode*, const QXmlStreamAttributes&, QSvgHandler*);
/** Reads an element into the open paint server or font; false when it is of the wrong kind. */
typedef bool (*StyleParseMethod)(QSvgStyleProperty*, const QXmlStreamAttributes&, QSvgHandler*);

/** The builder of a structure element (svg, g, defs, switch), or null. */
FactoryMethod findGroupFactory(const QString& name);
/** The builder of a graphics element, or null. */
FactoryMethod findGraphicsFactory(const QString& name);
/** The parser of an element that makes no node, or null. */
ParseMethod findUtilFactory(const QString& name);
/** The builder of a paint server or font element, or null. */
StyleFactoryMethod findStyleFactoryMethod(const QString& name);
/** The parser of an element read into the open paint server or font, or null. */
StyleParseMethod findStyleUtilFactoryMethod(const QString& name);
/** Whether the node is a structure element (svg, g, defs, switch) that holds children. */
bool isStructure(const QSvgNode* node);

} // namespace Pellor
