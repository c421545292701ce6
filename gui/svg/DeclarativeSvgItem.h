#pragma once
// An SVG picture of a skin, restyled element by element from QML.
#include "gui/DevicePixelPaintedItem.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QTransform>

#include <functional>

namespace Pellor {
class QSvgNode;
class QSvgTinyDocument;
class SvgItem;
} // namespace Pellor

/**
    Draws the document of an SvgDocument (QML "SvgItem") stretched over the item, with
    restyling of single elements by id: fill, stroke colour and dash offset, opacity,
    transform and clip. The restyling lives in the item's own renderer, so several items
    over one document restyle apart and the parsed document never changes; assigning
    `document` (even the same one) makes a new renderer and so drops every restyling.
    The item holds a share of the parsed document it was bound to: a new source of the
    SvgDocument reaches the item only when `document` is assigned again. GUI thread only.
*/
class DeclarativeSvgItem : public DevicePixelPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QObject* document READ declDoc WRITE setDoc NOTIFY declDocChanged)
    Q_PROPERTY(QObject* toolTipReference READ toolTipReference WRITE setToolTipReference)

public:
    explicit DeclarativeSvgItem(QQuickItem* parent = nullptr);
    ~DeclarativeSvgItem() override;

    QObject* declDoc() const { return m_documentObject; }
    /** Stores the object (an SvgDocument) and emits declDocChanged with it. */
    void setDoc(QObject* document);

    QObject* toolTipReference() const { return m_toolTipReference; }
    /** Keeps the object when it is an item, else null. */
    void setToolTipReference(QObject* reference);

    /** The parsed document the item draws (null when none). */
    Pellor::QSvgTinyDocument* svgDocument() const { return m_document.data(); }
    /** The renderer holding the restyling (null before a document is first assigned). */
    Pellor::SvgItem* renderer() const { return m_renderer.data(); }

    void paint(QPainter* painter) override;

signals:
    void declDocChanged(QObject* document);
    /** After every restyling and after a new renderer is made. */
    void itemChanged();

public slots:
    void onDeclDocChanged(QObject* document);
    void setFill(const QString& nodeName, const QColor& color);
    void setFillAll(const QColor& color);
    void setFillNamed(const QColor& color);
    void setFillUnnamed(const QColor& color);
    void setStrokeFill(const QString& nodeName, const QColor& color);
    void setNodeTranslate(const QString& nodeName, qreal x, qreal y, bool replaceCurrentTransform);
    void setTranslate(qreal x, qreal y, bool replaceCurrentTransform);
    void setNodeRotate(const QString& nodeName, qreal angle, bool replaceCurrentTransform);
    void setRotate(qreal angle, bool replaceCurrentTransform);
    void setRotateAroundPoint(const QString& nodeName, qreal angle, qreal x, qreal y, bool replaceCurrentTransform);
    void setStrokeDashOffset(const QString& nodeName, qreal offset);
    /** Changes nothing; emits itemChanged. */
    void setDashOffset(qreal offset);
    void setNodeScale(const QString& nodeName, qreal sx, qreal sy, bool replaceCurrentTransform);
    void setScale(qreal sx, qreal sy, bool replaceCurrentTransform);
    void setOpacity(const QString& nodeName, qreal opacity);
    /** Clip rectangles are in document coordinates. */
    void setClipRect(const QString& nodeName, const QRectF& rect);
    void setClipRect(const QString& nodeName, qreal x, qreal y, qreal width, qreal height);
    /** Moves the left edge to x, and the right edge left by x. */
    void setClipX(const QString& nodeName, qreal x);
    /** Moves the top edge to y, and the bottom edge up by y. */
    void setClipY(const QString& nodeName, qreal y);
    void setClipWidth(const QString& nodeName, qreal width);
    void setClipHeight(const QString& nodeName, qreal height);
    void setTransform(const QString& nodeName, qreal m11, qreal m12, qreal m21, qreal m22, qreal dx, qreal dy);
    /** Identity, discarding the element's own transform from the file too. */
    void resetTransform(const QString& nodeName);

private:
    /** True when there is a renderer over a parsed document. */
    bool canRestyle() const;
    Pellor::QSvgNode* namedNode(const QString& nodeName) const;
    /** The frame of the slots that always signal: the change when the node exists. */
    void restyle(const QString& nodeName, const std::function<void(Pellor::QSvgNode*)>& change);
    /** The frame of the slots that stay silent for a missing node. */
    void restyleQuietly(Pellor::QSvgNode* node, const std::function<void(Pellor::QSvgNode*)>& change);
    /** Applies an operation to the node's current transform, after an identity when replacing. */
    void composeTransform(Pellor::QSvgNode* node, bool replaceCurrentTransform,
                          const std::function<void(QTransform&)>& operation);
    void fillAll(const QList<Pellor::QSvgNode*>& nodes, const QColor& color);

    QPointer<QObject> m_documentObject;
    // The renderer points into the document: it goes first.
    QSharedPointer<Pellor::QSvgTinyDocument> m_document;
    QSharedPointer<Pellor::SvgItem> m_renderer;
    QPointer<QQuickItem> m_toolTipReference;
};
