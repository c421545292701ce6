#pragma once
#include "svg/small/SvgStyle.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTransform>

class QPainter;
class QXmlStreamReader;

namespace Pellor {

class Svg;

/**
    One element of a small SVG document: "g" and every element the reader has no
    class of its own for. Owns its children; its parent is the node of the
    enclosing element, fixed when the node is made.
*/
class SvgNode : public QObject
{
    Q_OBJECT

public:
    /** Node types, as the CSS tag selectors name them. */
    enum TagType
    {
        G = 0,
        Path = 1,
        Circle = 2,
        Ellipse = 3,
        Line = 4,
        Polygon = 5,
        Polyline = 6,
        Rect = 7,
        Text = 8
    };

    SvgNode(SvgNode* parent, const QString& id);
    ~SvgNode() override;

    /** Reads the element the reader stands on: class, presentation attributes, transform. */
    virtual void fromReader(QXmlStreamReader* reader, Svg* document);
    /** Draws the node's own geometry with the painter as it is set up. */
    virtual void _render(QPainter* painter);
    /** Draws the node and its subtree under its transform and style. */
    virtual void render(QPainter* painter);

    TagType type() const { return m_type; }
    const QString& classId() const { return m_classId; }
    const QString& id() const { return m_id; }
    SvgNode* parent() const { return m_parent; }
    SvgStyle* style() { return &m_style; }
    const SvgStyle* style() const { return &m_style; }
    const QTransform& transform() const { return m_transform; }
    const QList<SvgNode*>& children() const { return m_children; }

    /** Appends an owned child (null is ignored); the child's parent is not changed. */
    void addChild(SvgNode* child);

    /** The first child with the id; with deep set, each child's own children are asked too. */
    SvgNode* childById(const QString& id, bool deep) const;

    /** Applies a transform list ("translate(10,20) rotate(45)") to the node's transform. */
    void parseTransform(const QString& text, Svg* document);
    /** Applies one transform function; unknown names and argument counts change nothing. */
    void applyTransform(const QString& name, QList<QString> args, Svg* document);

    /** The type of an element name, case ignored; false (type unchanged) for other names. */
    static bool tagStringToType(const QString& name, TagType& type);

protected:
    void setType(TagType type) { m_type = type; }

private:
    QList<SvgNode*> m_children;
    SvgNode* m_parent;
    SvgStyle m_style;
    QString m_id;
    QString m_classId;
    QTransform m_transform;
    TagType m_type = G;
};

} // namespace Pellor
