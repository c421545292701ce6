#pragma once
#include "svg/tiny/nodes/QSvgStructureNode.h"
#include "svg/tiny/style/QSvgExtraStates.h"
#include "svg/tiny/style/QSvgRefCounter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSize>
#include <QTransform>

#include <memory>
#include <vector>

class QByteArray;
class QXmlStreamReader;

namespace Pellor {

class QSvgFillStyleProperty;
class QSvgFont;

/**
    One parsed SVG Tiny document: the root of its node tree (which it owns),
    the registries that find nodes, SVG fonts and paints again by id, its
    size and view box, and the clock of its animations. Draws itself, or one
    element found by id, with its view box mapped into a target rectangle.
*/
class QSvgTinyDocument : public QSvgStructureNode
{
public:
    QSvgTinyDocument();
    ~QSvgTinyDocument() override;

    /** Reads a document from a file; the caller owns it. Null, with a warning, when it cannot be read. */
    static QSvgTinyDocument* load(const QString& fileName);
    /** Reads a document from SVG text; the caller owns it. Null when it cannot be read. */
    static QSvgTinyDocument* load(const QByteArray& contents);
    /** Reads a document from a reader the caller keeps; the caller owns the document. Null on failure. */
    static QSvgTinyDocument* load(QXmlStreamReader* contents);

    Type type() const override;

    /** Draws the whole document onto the painter device's rectangle. */
    void draw(QPainter* painter);
    /** Draws the whole document with its view box stretched onto the bounds (a null rectangle: the device). */
    void draw(QPainter* painter, const QRectF& bounds);
    /** Draws the element registered under the id, its own bounds stretched onto the given ones. */
    void draw(QPainter* painter, const QString& id, const QRectF& bounds = QRectF());
    /** Draws the whole document; the given states are not used (the document keeps its own). */
    void draw(QPainter* painter, QSvgExtraStates& states) override;

    /** Changes the painter's transform so that the source lands on the target, each axis on its own. */
    void mapSourceToTarget(QPainter* painter, const QRectF& targetRect, const QRectF& sourceRect = QRectF());

    void setWidth(int length, bool relative);
    void setHeight(int length, bool relative);
    bool widthPercent() const { return m_widthPercent; }
    bool heightPercent() const { return m_heightPercent; }

    void setViewBox(const QRectF& rect) { m_viewBox = rect; }
    /** The view box; the bounds of the content, computed once, when none was set. */
    QRectF viewBox() const;
    /** The size in pixels; the view box's size rounded when no full size was set. */
    QSize size() const;
    /** View-box units per size pixel, horizontally and vertically (1 for an empty size). */
    double widthScaleFactor() const;
    double heightScaleFactor() const;

    /** Stores the font under its family name, replacing an earlier one. */
    void addSvgFont(QSvgFont* font);
    QSvgFont* svgFont(const QString& family) const;

    /** Stores the node under the id; a later node of the same id takes the entry. */
    void addNamedNode(const QString& id, QSvgNode* node);
    QSvgNode* namedNode(const QString& id) const;
    void addUnnamedNode(QSvgNode* node);
    QList<QSvgNode*> namedNodes() const;
    QList<QSvgNode*> unnamedNodes() const;
    /** The named nodes followed by the unnamed ones. */
    QList<QSvgNode*> nestedNodes() const;

    /** Stores a paint (solid colour, gradient) under the id, replacing an earlier one. */
    void addNamedStyle(const QString& id, QSvgFillStyleProperty* style);
    QSvgFillStyleProperty* namedStyle(const QString& id) const;

    /** The bounds of the element, or of the whole document when no node has the id. */
    QRectF boundsOnElement(const QString& id) const;
    bool elementExists(const QString& id) const;
    /** The product of the element's ancestors' own transforms (not its own). */
    QTransform matrixForElement(const QString& id) const;

    bool animated() const { return m_animated; }
    void setAnimated(bool animated) { m_animated = animated; }
    int animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(int milliseconds) { m_animationDuration = milliseconds; }
    void restartAnimation();
    /** Starts the animation clock unless it runs already (every draw does this). */
    void startClockIfNull();
    int currentFrame() const;
    void setCurrentFrame(int frame);
    void setFramesPerSecond(int fps) { m_fps = fps; }
    int framesPerSecond() const { return m_fps; }
    /** Milliseconds on the animation clock; 0 before the first draw. */
    double currentElapsed() const;

    /** The drawing state every draw of this document uses. */
    QSvgExtraStates& extraStates() { return m_states; }

    /** Sets the pen, brush and render hints a draw starts from. */
    static void setDefaultDrawingState(QPainter* painter, double miterLimit);

    /** Keeps a node that is in no tree (built under a parent that takes no children) as long as the document. */
    void adoptDetachedNode(QSvgNode* node);
    /** Keeps a style property alive as long as the document (fills and strokes point at paints without owning them). */
    void keepStyleProperty(QSvgStyleProperty* property);

private:
    // untilSvgEnd: stop at the first closing "svg" tag (a reader the caller keeps).
    static QSvgTinyDocument* parse(QXmlStreamReader& reader, bool untilSvgEnd);

    std::vector<std::unique_ptr<QSvgNode>> m_detachedNodes;
    QList<QSvgRefCounter<QSvgStyleProperty>> m_keptStyles;

    QList<QSvgNode*> m_unnamedNodes;
    QSize m_size {-1, -1};
    bool m_widthPercent = false;
    bool m_heightPercent = false;
    mutable QRectF m_viewBox;
    QHash<QString, QSvgRefCounter<QSvgFont>> m_fonts;
    QHash<QString, QSvgNode*> m_namedNodes;
    QHash<QString, QSvgRefCounter<QSvgFillStyleProperty>> m_namedStyles;
    QElapsedTimer m_time;
    // Milliseconds by which the clock's start was moved later (setCurrentFrame).
    qint64 m_timeShift = 0;
    bool m_animated = false;
    int m_animationDuration = 0;
    int m_fps = 30;
    QSvgExtraStates m_states;
    // Guards the view box computation, which applies styles that may ask for it again.
    mutable bool m_computingViewBox = false;
};

} // namespace Pellor
