#pragma once
#include "svg/small/SvgNode.h"
#include "svg/small/SvgStyle.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

class QGradient;
class QXmlStreamReader;

namespace Pellor {

class Svg;

/**
    The shared styles of one small SVG document that node styles fall back on (a
    default style, one per node type, one per class name), and the reader of the
    CSS style sheets that write into them.
*/
class SvgStyleCollection
{
public:
    SvgStyleCollection();
    ~SvgStyleCollection();
    SvgStyleCollection(const SvgStyleCollection&) = delete;
    SvgStyleCollection& operator=(const SvgStyleCollection&) = delete;

    SvgStyle* tagStyle(SvgNode::TagType type) { return &m_tagStyles[type]; }
    SvgStyle* defaultStyle() { return &m_defaultStyle; }
    /** The style of the class name, made on first use; none for an empty name. */
    SvgStyle* classStyle(const QString& name);
    /** Styles by id are not kept: always none. */
    SvgStyle* idStyle(const QString& id);
    /** Gradients are not kept: always none. */
    QGradient* gradientFromId(const QString& id);
    /** Gradients are not read: does nothing. */
    void parseGradient(QXmlStreamReader* reader);

    /** Applies the text of the style element the reader stands on, leaving it on the first end tag. */
    void parseStyleSheet(QXmlStreamReader* reader, Svg* document);
    /** Applies each block of a style sheet to the style its selector names. */
    void parseCss(const QString& text, Svg* document);
    /** The closed blocks of a style sheet as (selector word, declarations). */
    QList<QPair<QString, QString>> parseCssBlocks(const QString& text, Svg* document);
    /** The style a selector names (a tag name or a class), or none. */
    SvgStyle* styleFromString(const QString& selector);
    /** Applies one block; false when the selector names no style or the declarations are malformed. */
    bool parseCssBlock(const QString& selector, const QString& declarations, Svg* document);

private:
    void createDefaultStyles();

    SvgStyle m_tagStyles[SvgNode::Text + 1];
    SvgStyle m_defaultStyle;
    QMap<QString, SvgStyle*> m_classStyles;
};

} // namespace Pellor
