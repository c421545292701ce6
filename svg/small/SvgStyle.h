#pragma once
#include <QBrush>
#include <QColor>
#include <QVariant>

class QPainter;
class QString;
class QXmlStreamReader;

namespace Pellor {

class Svg;
class SvgNode;

/**
    The presentation attributes of one node of the small SVG reader (or one shared
    style of its style collection). A value the style does not hold itself is looked
    up on the node's ancestors, then in the collection's class, tag and default
    styles; apply() turns the effective values into a pen and a brush.
*/
class SvgStyle
{
public:
    /** The eight attributes, in the order they are stored and read. */
    enum Attribute
    {
        Stroke,
        StrokeWidth,
        StrokeLineCap,
        StrokeLineJoin,
        StrokeOpacity,
        Fill,
        FillOpacity,
        FillRule,
        AttributeCount
    };

    SvgStyle();

    /** Makes the value not set, so that lookups fall through to the styles behind. */
    void clearAttribute(Attribute attribute);
    /** Stores a value of the attribute's type. */
    void setAttribute(Attribute attribute, const QVariant& value);

    /**
        Links the style to its node (none for a shared style) and to the document's
        shared styles, and reads the presentation attributes of the element the
        reader stands on. Answers true.
    */
    bool fromReader(QXmlStreamReader* reader, SvgNode* node, Svg* document);

    /** Applies a CSS declaration list; false when it is malformed (what came before stays). */
    bool fromCss(const QString& declarations, Svg* document);

    /** Applies one declaration; false when the name is not one of the eight or the value is refused. */
    bool mergeCssAttribute(const QString& name, const QString& value, Svg* document);

    /** Gives the painter the pen and the brush of the effective values. */
    void apply(QPainter* painter) const;

    /**
        The effective value: the style's own, else the nearest ancestor's own, else
        (unless asked on behalf of a descendant) the id, class, tag and default styles'.
        Invalid when none has it.
    */
    QVariant _attribute(Attribute attribute, bool forDescendant) const;

    /** The effective value converted; an invalid colour, 0, 0 or no brush when there is none. */
    template <typename T>
    T attribute(Attribute attribute, bool forDescendant) const;

    /** The style's own value (invalid when not set). */
    const QVariant& ownAttribute(Attribute attribute) const { return m_attributes[attribute]; }

private:
    bool applyValue(Attribute attribute, const QString& value);
    static bool attributeFromName(const QString& name, Attribute& attribute);

    const SvgStyle* m_defaultStyle = nullptr;
    const SvgStyle* m_tagStyle = nullptr;
    const SvgStyle* m_classStyle = nullptr;
    const SvgStyle* m_idStyle = nullptr;
    const SvgNode* m_node = nullptr;
    QVariant m_attributes[AttributeCount];
};

template <>
QColor SvgStyle::attribute<QColor>(Attribute attribute, bool forDescendant) const;
template <>
float SvgStyle::attribute<float>(Attribute attribute, bool forDescendant) const;
template <>
int SvgStyle::attribute<int>(Attribute attribute, bool forDescendant) const;
template <>
QBrush SvgStyle::attribute<QBrush>(Attribute attribute, bool forDescendant) const;

} // namespace Pellor
