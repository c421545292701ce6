#pragma once
#include "svg/tiny/style/QSvgStyle.h"
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace Pellor {

class QSvgExtraStates;
class QSvgFillStyleProperty;
class QSvgTinyDocument;

/**
    Base of every node of an SVG document tree. A node carries its own style
    bundle, a parent (not owned), the requirements the switch element tests,
    a visible flag, an id and class, and a display mode.
*/
class QSvgNode
{
public:
    /** The node kinds, one per element. */
    enum Type
    {
        DocumentType = 0,
        GroupType = 1,
        DefsType = 2,
        SwitchType = 3,
        AnimationType = 4,
        ArcType = 5,
        CircleType = 6,
        EllipseType = 7,
        ImageType = 8,
        LineType = 9,
        PathType = 10,
        PolygonType = 11,
        PolylineType = 12,
        RectType = 13,
        TextType = 14,
        TextAreaType = 15,
        TspanType = 16,
        UseType = 17,
        VideoType = 18
    };

    /** The CSS display keywords in their order; only NoneMode has an effect: such a node is not drawn. */
    enum DisplayMode
    {
        InlineMode = 0,
        BlockMode = 1,
        ListItemMode = 2,
        RunInMode = 3,
        CompactMode = 4,
        MarkerMode = 5,
        TableMode = 6,
        InlineTableMode = 7,
        TableRowGroupMode = 8,
        TableHeaderGroupMode = 9,
        TableFooterGroupMode = 10,
        TableRowMode = 11,
        TableColumnGroupMode = 12,
        TableColumnMode = 13,
        TableCellMode = 14,
        TableCaptionMode = 15,
        NoneMode = 16,
        InheritMode = 17
    };

    explicit QSvgNode(QSvgNode* parent = nullptr);
    virtual ~QSvgNode();

    QSvgNode(const QSvgNode&) = delete;
    QSvgNode& operator=(const QSvgNode&) = delete;

    /** Draws the node with its style applied. */
    virtual void draw(QPainter* painter, QSvgExtraStates& states) = 0;
    virtual Type type() const = 0;
    /** The node's extent in the painter's device coordinates; empty by default. */
    virtual QRectF bounds(QPainter* painter, QSvgExtraStates& states) const;
    /** The node's bounds on the painter with its own style applied. */
    virtual QRectF transformedBounds(QPainter* painter, QSvgExtraStates& states) const;

    /**
        The node's bounds with its own transform and the strokes and fonts it
        inherits, without its ancestors' transforms. Computed once and kept.
    */
    QRectF transformedBounds() const;

    QSvgNode* parent() const { return m_parent; }
    /** The nearest node, this one first, that is a document; null when there is none. */
    QSvgTinyDocument* document() const;

    /** The property of that kind that governs this node: its own or the nearest ancestor's. */
    QSvgStyleProperty* styleProperty(QSvgStyleProperty::Type type) const;
    /** The document's paint registered under the id ("#" in front ignored), or null. */
    QSvgFillStyleProperty* styleProperty(const QString& id) const;

    /** Puts the property into this node's bundle, replacing its kind (animate transforms add up). */
    void appendStyleProperty(QSvgStyleProperty* property, const QString& id);
    /** Empties this node's slot of that kind (all animate transforms for that kind). */
    void removeStyleProperty(QSvgStyleProperty::Type type);

    /** The node's own bundle. */
    QSvgStyle& style() { return m_style; }
    const QSvgStyle& style() const { return m_style; }

    void applyStyle(QPainter* painter, QSvgExtraStates& states) const;
    void revertStyle(QPainter* painter, QSvgExtraStates& states) const;

    /** Showing a node also shows its hidden ancestors; hiding changes only the node. */
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }

    void setNodeId(const QString& id) { m_id = id; }
    QString nodeId() const { return m_id; }
    void setXmlClass(const QString& xmlClass) { m_class = xmlClass; }
    QString xmlClass() const { return m_class; }

    void setDisplayMode(DisplayMode mode) { m_displayMode = mode; }
    DisplayMode displayMode() const { return m_displayMode; }

    void setRequiredFeatures(const QStringList& list) { m_requiredFeatures = list; }
    QStringList requiredFeatures() const { return m_requiredFeatures; }
    void setRequiredExtensions(const QStringList& list) { m_requiredExtensions = list; }
    QStringList requiredExtensions() const { return m_requiredExtensions; }
    void setRequiredLanguages(const QStringList& list) { m_requiredLanguages = list; }
    QStringList requiredLanguages() const { return m_requiredLanguages; }
    void setRequiredFormats(const QStringList& list) { m_requiredFormats = list; }
    QStringList requiredFormats() const { return m_requiredFormats; }
    void setRequiredFonts(const QStringList& list) { m_requiredFonts = list; }
    QStringList requiredFonts() const { return m_requiredFonts; }

    /** The width the painter's pen adds to a shape's bounds: 0 for no pen, no brush or a cosmetic pen. */
    static double strokeWidth(QPainter* painter);

    /** Whether whoever draws this node's parent draws it: visible and not displayed as none. */
    bool shouldDraw() const { return m_visible && m_displayMode != NoneMode; }

private:
    // Applying a style writes the properties' saved values, not the node: measuring stays const.
    mutable QSvgStyle m_style;
    QSvgNode* m_parent;

    QStringList m_requiredFeatures;
    QStringList m_requiredExtensions;
    QStringList m_requiredLanguages;
    QStringList m_requiredFormats;
    QStringList m_requiredFonts;

    bool m_visible = true;
    QString m_id;
    QString m_class;
    DisplayMode m_displayMode = BlockMode;

    mutable QRectF m_cachedBounds;
};

} // namespace Pellor
