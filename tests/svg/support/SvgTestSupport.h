#pragma once
// Building SVG trees in code and comparing what they draw with Qt's own SVG
// renderer (the oracle) drawing the same document written as SVG text.
#include "svg/tiny/nodes/QSvgStructureNode.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace SvgTest {

/** Owns a document built or loaded by a test. */
using Document = std::unique_ptr<Pellor::QSvgTinyDocument>;

/** Colours the drawing tests paint with and look for. */
const QColor red(255, 0, 0);
const QColor green(0, 128, 0);
const QColor blue(0, 0, 255);

/** A document of the given size whose view box is (0, 0, width, height). */
Pellor::QSvgTinyDocument* newDocument(int width, int height);
/** The same with an explicit view box. */
Pellor::QSvgTinyDocument* newDocument(int width, int height, const QRectF& viewBox);

/** Constructs a node under the structure parent and attaches it under the id. */
template <class Node, class... Args>
Node* add(Pellor::QSvgStructureNode* parent, const QString& id, Args&&... args)
{
    auto* node = new Node(parent, std::forward<Args>(args)...);
    node->setNodeId(id);
    parent->addChild(node, id);
    return node;
}

/** Gives the node a fill of the colour. */
Pellor::QSvgFillStyle* fill(Pellor::QSvgNode* node, const QColor& color);
/** Gives the node a stroke of the colour and width. */
Pellor::QSvgStrokeStyle* stroke(Pellor::QSvgNode* node, const QColor& color, double width);
/** Gives the node a transform. */
void transform(Pellor::QSvgNode* node, const QTransform& matrix);

/** A white image of the size. */
QImage blankImage(const QSize& size);

/** A path's element types and points, rounded to 1/1000, so that two readings compare as text. */
QString describePath(const QPainterPath& path);
/** A white image of the size with the painting done on it. */
QImage paint(const QSize& size, const std::function<void(QPainter*)>& draw);
/** Our document drawn onto a white image of the size (its view box stretched onto it). */
QImage drawOurs(Pellor::QSvgTinyDocument* document, const QSize& size);
/** Qt's renderer drawing the SVG text onto a white image of the size. */
QImage drawOracle(const QByteArray& svg, const QSize& size);

/** How two images differ. */
struct Difference
{
    int maxChannel = 0;
    /** Pixels whose channels differ by more than the tolerance. */
    int pixelsOver = 0;
    int pixels = 0;
    std::string describe() const;
};
Difference compare(const QImage& a, const QImage& b, int tolerance);

/** Whether the images look alike: at most 1 % of pixels (antialiased edges) beyond the tolerance. */
bool alike(const QImage& a, const QImage& b, int tolerance = 24);

/** The colour of a pixel. */
QColor at(const QImage& image, int x, int y);
/** Whether two colours differ by at most the tolerance in each channel. */
bool near(const QColor& a, const QColor& b, int tolerance = 8);

/** The bounding rectangle of the pixels that are not white; null when there are none. */
QRect inkBounds(const QImage& image);

/** Saves the image under the test temporary folder for a person to look at; returns the path. */
QString keep(const QImage& image, const QString& name);

} // namespace SvgTest
