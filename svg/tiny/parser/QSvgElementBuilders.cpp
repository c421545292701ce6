/*
 * Turns one SVG element name into a function pointer, and that function turns the element's
 * attributes into a tree node, a paint server, a font or an animation. The find functions search
 * small static tables, and the handler calls what they return with the enclosing node, the
 * attributes and itself. Node builders only construct: the caller hangs the result in the tree or
 * deletes it, and a null result means no node. Parsers that make no node act on the parent or the
 * handler instead, for example by appending an animation to the parent. State that outlives a call
 * sits in the handler (current colour, style mode, animation end) or in the document (fonts,
 * animated flag).
 */
#include "svg/tiny/parser/QSvgElementBuilders.h"

#include "svg/tiny/nodes/QSvgCircle.h"
#include "svg/tiny/nodes/QSvgDefs.h"
#include "svg/tiny/nodes/QSvgEllipse.h"
#include "svg/tiny/nodes/QSvgFont.h"
#include "svg/tiny/nodes/QSvgG.h"
#include "svg/tiny/nodes/QSvgImage.h"
#include "svg/tiny/nodes/QSvgLine.h"
#include "svg/tiny/nodes/QSvgPath.h"
#include "svg/tiny/nodes/QSvgPolygon.h"
#include "svg/tiny/nodes/QSvgPolyline.h"
#include "svg/tiny/nodes/QSvgRect.h"
#include "svg/tiny/nodes/QSvgSwitch.h"
#include "svg/tiny/nodes/QSvgText.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/nodes/QSvgTspan.h"
#include "svg/tiny/nodes/QSvgUse.h"
#include "svg/tiny/parser/QSvgAttributes.h"
#include "svg/tiny/parser/QSvgHandler.h"
#include "svg/tiny/parser/QSvgPathData.h"
#include "svg/tiny/parser/QSvgStyleContent.h"
#include "svg/tiny/parser/QSvgValues.h"
#include "svg/tiny/style/QSvgAnimateColor.h"
#include "svg/tiny/style/QSvgAnimateTransform.h"
#include "svg/tiny/style/QSvgFontStyle.h"
#include "svg/tiny/style/QSvgGradientStyle.h"
#include "svg/tiny/style/QSvgSolidColorStyle.h"
#include "svg/tiny/SvgLog.h"

#include <QDebug>
#include <QImage>

#include <cmath>
#include <limits>

namespace Pellor {

namespace {

// A missing attribute gives a null string, while one written as empty gives an empty string.
// createUseNode depends on that difference; the other callers test isEmpty(), which treats both
// alike.
QString text(const QXmlStreamAttributes& attributes, const char* name)
{
    return attributes.value(QLatin1String(name)).toString();
}

double number(const QXmlStreamAttributes& attributes, const char* name)
{
    return toDouble(text(attributes, name));
}

// Casts to int with out-of-range and non-finite values held at the limits (0 for NaN).
int toInt(double value)
{
    // Infinity and NaN must be sorted out first, because converting them to int is undefined
    // behaviour in C++.
    if (!std::isfinite(value))
        return std::isnan(value) ? 0 : (value > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min());
    // The limits are compared as doubles before the cast, since casting an out-of-range double is
    // undefined too. A value of 4e9 comes back as 2147483647.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // The fraction is cut off towards zero, not rounded: 10.7 gives 10 and -2.7 gives -2.
    return int(value);
}

// Compares just the six affine entries, so a projective part would go unnoticed. The small
// tolerance keeps rounding noise from a composed matrix from counting as a real transform.
// parseBaseGradient uses it to decide whether an inherited matrix is worth setting.
bool isIdentity(const QTransform& m)
{
    const double eps = 1e-12;
    return std::abs(m.m11() - 1) <= eps && std::abs(m.m12()) <= eps && std::abs(m.m21()) <= eps
        && std::abs(m.m22() - 1) <= eps && std::abs(m.dx()) <= eps && std::abs(m.dy()) <= eps;
}

// Builds the document node without a parent. The first one made becomes the handler's document.
// Its size is stored as whole numbers, while the view box keeps the fractions, so both are worked
// out here from the same parsed lengths.
QSvgNode* createSvgNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    Q_UNUSED(parent);
    auto* node = new QSvgTinyDocument;
    const QString widthStr = text(attributes, "width");
    const QString heightStr = text(attributes, "height");
    const QString viewBoxStr = text(attributes, "viewBox");

    // Written by each parseLength call below and read again when the view box is derived from the
    // size, so the calls and that later test belong together.
    QSvgLengthType type = QSvgLengthType::Px;
    double width = 0;
    if (!widthStr.isEmpty()) {
        width = parseLength(widthStr, type, handler);
        // Point sizes skip the pixel conversion here and are scaled only for the view box further
        // down.
        if (type != QSvgLengthType::Pt)
            width = toPixels(width, type);
        // The flag tells the node whether the whole number is a percentage or an absolute size. An
        // absent width leaves the node's own default in place.
        node->setWidth(toInt(width), type == QSvgLengthType::Percent);
    }
    double height = 0;
    if (!heightStr.isEmpty()) {
        height = parseLength(heightStr, type, handler);
        if (type != QSvgLengthType::Pt)
            height = toPixels(height, type);
        node->setHeight(toInt(height), type == QSvgLengthType::Percent);
    }

    QStringList viewBoxValues;
    if (!viewBoxStr.isEmpty()) {
        QString box = viewBoxStr;
        // All separators are turned into commas so that one split handles every mix of them. "0 0,
        // 100 50" becomes "0,0,,100,50", and skipping empty parts leaves exactly four values.
        box.replace(QLatin1Char(' '), QLatin1Char(','));
        box.replace(QLatin1Char('\r'), QLatin1Char(','));
        box.replace(QLatin1Char('\n'), QLatin1Char(','));
        box.replace(QLatin1Char('\t'), QLatin1Char(','));
        viewBoxValues = box.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // Only exactly four values count as a view box. Any other number of them falls back to the
    // document's size, and if either side of that is zero too, no view box is set.
    if (viewBoxValues.count() == 4) {
        QSvgLengthType lt;
        const double x = parseLength(viewBoxValues.at(0).trimmed(), lt, handler);
        const double y = parseLength(viewBoxValues.at(1).trimmed(), lt, handler);
        const double w = parseLength(viewBoxValues.at(2).trimmed(), lt, handler);
        const double h = parseLength(viewBoxValues.at(3).trimmed(), lt, handler);
        node->setViewBox(QRectF(x, y, w, h));
    } else if (width != 0 && height != 0) {
        // The 1.25 factor applies to the view box alone. A parsed size of 80 by 40 in points is
        // stored on the node as 80 by 40 but gives a view box of 100 by 50.
        if (type == QSvgLengthType::Pt) {
            width *= 1.25;
            height *= 1.25;
        }
        node->setViewBox(QRectF(0, 0, width, height));
    }
    handler->setDefaultCoordinateSystem(QSvgLengthType::Px);
    return node;
}

QSvgNode* createGNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*)
{
    return new QSvgG(parent);
}

QSvgNode* createDefsNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*)
{
    return new QSvgDefs(parent);
}

QSvgNode* createSwitchNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*)
{
    return new QSvgSwitch(parent);
}

// Returning null for a name that is in the table makes the element known but undrawn: the handler
// creates no node for it and gives no warning.
QSvgNode* createAnimationNode(QSvgNode*, const QXmlStreamAttributes&, QSvgHandler*)
{
    return nullptr;
}

QSvgNode* createVideoNode(QSvgNode*, const QXmlStreamAttributes&, QSvgHandler*)
{
    return nullptr;
}

// The node takes a bounding rectangle, not a centre and radius. With cx 50, cy 40 and r 10 the
// rectangle starts at (40, 30) and is 20 by 20.
QSvgNode* createCircleNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    const double cx = number(attributes, "cx");
    const double cy = number(attributes, "cy");
    const double r = number(attributes, "r");
    return new QSvgCircle(parent, QRectF(cx - r, cy - r, 2 * r, 2 * r));
}

// Same bounding rectangle as for the circle, but with a separate radius for each axis: cx 50, cy
// 40, rx 20 and ry 10 give a start of (30, 30) and a size of 40 by 20.
QSvgNode* createEllipseNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    const double cx = number(attributes, "cx");
    const double cy = number(attributes, "cy");
    const double rx = number(attributes, "rx");
    const double ry = number(attributes, "ry");
    return new QSvgEllipse(parent, QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry));
}

QSvgNode* createLineNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    return new QSvgLine(
        parent,
        QLineF(number(attributes, "x1"), number(attributes, "y1"), number(attributes, "x2"), number(attributes, "y2")));
}

// Shared by polyline and polygon, which differ only in the node they make. Numbers are taken in
// pairs.
QPolygonF pointsOf(const QXmlStreamAttributes& attributes)
{
    const QString pointsStr = text(attributes, "points");
    // This pointer reaches into pointsStr, and parseNumbersList moves it along, so the string has
    // to stay alive and unchanged until the numbers are read.
    const QChar* s = pointsStr.constData();
    const QVector<double> points = parseNumbersList(s);
    QPolygonF poly;
    poly.reserve(points.size() / 2);
    // The test on i + 1 drops a trailing x that has no y and keeps the index in range: five
    // numbers give two points, and an empty list gives an empty polygon.
    for (int i = 0; i + 1 < points.size(); i += 2)
        poly << QPointF(points.at(i), points.at(i + 1));
    return poly;
}

QSvgNode* createPolylineNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    return new QSvgPolyline(parent, pointsOf(attributes));
}

QSvgNode* createPolygonNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    return new QSvgPolygon(parent, pointsOf(attributes));
}

QSvgNode* createPathNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    QPainterPath qpath;
    // QPainterPath starts out with the odd-even rule, whereas the initial fill rule in SVG is
    // nonzero, which Qt calls winding. Without this line, overlapping subpaths drawn in the same
    // direction would show holes.
    qpath.setFillRule(Qt::WindingFill);
    parsePathDataFast(attributes.value(QLatin1String("d")), qpath);
    return new QSvgPath(parent, qpath);
}

// Converts corner radii from user units into the percentages of half a side that QSvgRect is
// given. The raw strings of rx and ry are kept next to their numbers because an absent radius and
// a radius of zero are treated differently.
QSvgNode* createRectNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    const QString rx = text(attributes, "rx");
    const QString ry = text(attributes, "ry");
    const double nx = number(attributes, "x");
    const double ny = number(attributes, "y");
    const double nwidth = parsePixelLength(text(attributes, "width"), handler);
    const double nheight = parsePixelLength(text(attributes, "height"), handler);
    double nrx = toDouble(rx);
    double nry = toDouble(ry);

    // A radius cannot exceed half its side, so on a width of 100 an rx of 80 becomes 50, which is
    // 100 percent.
    if (nrx > nwidth / 2)
        nrx = nwidth / 2;
    if (nry > nheight / 2)
        nry = nheight / 2;

    // If just one radius is given, it serves for both axes. The strings are tested and not the
    // numbers, so an explicit "0" stays zero and is not replaced by the other radius.
    if (!rx.isEmpty() && ry.isEmpty())
        nry = nrx;
    else if (!ry.isEmpty() && rx.isEmpty())
        nrx = nry;

    // A zero size has no corner percentages.
    const int cornerX = nwidth != 0 ? toInt(nrx * 100 / (nwidth / 2)) : 0;
    // The percentage is relative to half the side: a radius of 20 on a side of 100 gives 20 * 100
    // / 50 = 40. The zero test avoids a division by zero.
    const int cornerY = nheight != 0 ? toInt(nry * 100 / (nheight / 2)) : 0;
    return new QSvgRect(parent, QRectF(nx, ny, nwidth, nheight), cornerX, cornerY);
}

// parseLength needs somewhere to write the unit, but it is not used here: the numbers go to the
// node as they come. The characters inside the element are added later by the handler.
QSvgNode* createTextNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    QSvgLengthType type;
    const double nx = parseLength(text(attributes, "x"), type, handler);
    const double ny = parseLength(text(attributes, "y"), type, handler);
    return new QSvgText(parent, QPointF(nx, ny));
}

QSvgNode* createTextAreaNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    // The cast holds because createTextNode returns a QSvgText on every path. If that function
    // ever returns another type or null, this one has to change with it.
    auto* node = static_cast<QSvgText*>(createTextNode(parent, attributes, handler));
    QSvgLengthType type;
    const double width = parseLength(text(attributes, "width"), type, handler);
    const double height = parseLength(text(attributes, "height"), type, handler);
    node->setTextArea(QSizeF(width, height));
    return node;
}

// A span carries no attributes of its own here. The handler adds it to a text parent, or deletes
// it if the parent is of another kind.
QSvgNode* createTspanNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*)
{
    return new QSvgTspan(parent);
}

// Resolves the reference at once, while the document is still being read, so the target has to
// have a node already: an element that comes later in the document cannot be found yet.
QSvgNode* createUseNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    // The first character, the '#' of a local reference, is cut off without being checked, so
    // "#shape" is looked up as "shape". The plain href attribute is read only when xlink:href
    // yields nothing.
    QString linkId = text(attributes, "xlink:href").remove(0, 1);
    if (linkId.isEmpty())
        linkId = text(attributes, "href").remove(0, 1);
    QSvgNode* link = nullptr;
    // Only structure nodes offer scopeNode, and the cast is valid only after this test. With any
    // other parent, link stays null and the element is dropped with the warning below.
    if (isStructure(parent))
        link = static_cast<QSvgStructureNode*>(parent)->scopeNode(linkId);
    if (link == nullptr) {
        qCWarning(lcSvg, "link %s hasn't been detected!", qPrintable(linkId));
        return nullptr;
    }
    // A target that holds the use itself would draw itself without end.
    for (QSvgNode* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent()) {
        if (ancestor == link) {
            qCWarning(lcSvg, "link %s refers to an element that contains it", qPrintable(linkId));
            return nullptr;
        }
    }
    QPointF pt;
    const QString xStr = text(attributes, "x");
    const QString yStr = text(attributes, "y");
    // One attribute is enough to set a position. When both are absent, pt keeps its default of (0,
    // 0).
    if (!xStr.isNull() || !yStr.isNull())
        pt = QPointF(parsePixelLength(xStr, handler), parsePixelLength(yStr, handler));
    return new QSvgUse(pt, parent, link);
}

// Loads the picture while parsing, either from data embedded in the attribute or from a file path.
// An image that cannot be decoded yields null, so no empty node reaches the tree.
QSvgNode* createImageNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    const double nx = number(attributes, "x");
    const double ny = number(attributes, "y");
    const double nwidth = parsePixelLength(text(attributes, "width"), handler);
    const double nheight = parsePixelLength(text(attributes, "height"), handler);
    const QString filename = text(attributes, "xlink:href").trimmed();

    QImage image;
    if (filename.startsWith(QLatin1String("data"))) {
        // The search runs from the end, and 7 is the length of "base64,", so decoding begins
        // directly after the comma. Without the marker, the image stays null and is rejected
        // below.
        const int idx = filename.lastIndexOf(QLatin1String("base64,"));
        if (idx != -1) {
            const QByteArray data = QByteArray::fromBase64(filename.mid(idx + 7).toLatin1());
            image = QImage::fromData(data);
        } else {
            qCDebug(lcSvg, "QSvgHandler::createImageNode: Unrecognized inline image format!");
        }
    } else if (!filename.isEmpty()) {
        image = QImage(filename);
    }

    if (image.isNull()) {
        qCDebug(lcSvg) << "couldn't create image from " << filename;
        return nullptr;
    }
    // Qt's raster painting works fastest with premultiplied alpha, so the conversion is paid for
    // once here and not at each drawing.
    if (image.format() == QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // The target rectangle is made of whole numbers, and toInt keeps huge sizes within the range
    // of int.
    return new QSvgImage(parent, image, QRect(toInt(nx), toInt(ny), toInt(nwidth), toInt(nheight)));
}

// Paint servers, fonts and animations.

void parseBaseGradient(QSvgNode* node, const QXmlStreamAttributes& attributes, QSvgGradientStyle* gradProp,
                       QSvgHandler* handler)
{
    const QString link = text(attributes, "xlink:href");
    const QString trans = text(attributes, "gradientTransform");
    const QString spread = text(attributes, "spreadMethod");
    const QString units = text(attributes, "gradientUnits");
    const QString colorStr = text(attributes, "color");
    const QString colorOpacityStr = text(attributes, "color-opacity");

    QColor color;
    if (resolveColor(colorStr, color, handler)) {
        setAlphaFromOpacity(color, QStringRef(&colorOpacityStr));
        // Replaces the current colour for this element only. startElement has raised the count on
        // the top colour, and popColor takes that back before the new colour is pushed with a
        // count of one. With a count of 3 on the outer colour, it drops to 2, and endElement then
        // removes the new entry. Pushing without the pop would leave the outer count one too high
        // for good.
        handler->popColor();
        handler->pushColor(color);
    }

    QTransform matrix;
    QGradient* grad = gradProp->qgradient();
    if (!link.isEmpty()) {
        // A link that already names a known gradient is used now. Otherwise the name is stored as
        // a stop link together with the document, so that it can be looked up later.
        QSvgStyleProperty* prop = node->styleProperty(link);
        if (prop && prop->type() == QSvgStyleProperty::Gradient) {
            auto* inherited = static_cast<QSvgGradientStyle*>(prop);
            // If the linked gradient is itself still waiting for its stops, its own link is passed
            // on, so this gradient points at the same source and does not copy stops that are not
            // there yet.
            if (!inherited->stopLink().isEmpty()) {
                gradProp->setStopLink(inherited->stopLink(), handler->document());
            } else {
                grad->setStops(inherited->qgradient()->stops());
                // The flag travels with the stops, so the copy reports the same state as the
                // gradient it came from.
                gradProp->setGradientStopsSet(inherited->gradientStopsSet());
            }
            matrix = inherited->qmatrix();
        } else {
            gradProp->setStopLink(link, handler->document());
        }
    }

    // The element's own transform replaces the inherited one; the two are not multiplied.
    // QStringRef only points at trans, which therefore has to outlive the call.
    if (!trans.isEmpty()) {
        gradProp->setMatrix(parseTransformationMatrix(QStringRef(&trans)));
    } else if (!isIdentity(matrix)) {
        gradProp->setMatrix(matrix);
    }

    // An absent or unknown spread method leaves the gradient as constructed, and QGradient pads by
    // default.
    if (spread == QLatin1String("pad"))
        grad->setSpread(QGradient::PadSpread);
    else if (spread == QLatin1String("reflect"))
        grad->setSpread(QGradient::ReflectSpread);
    else if (spread == QLatin1String("repeat"))
        grad->setSpread(QGradient::RepeatSpread);

    // The bounding box is the default in SVG but not in Qt, so a missing attribute has to be
    // turned into the mode explicitly. Any other value, such as userSpaceOnUse, keeps QGradient's
    // logical coordinates.
    if (units.isEmpty() || units == QLatin1String("objectBoundingBox"))
        grad->setCoordinateMode(QGradient::ObjectBoundingMode);
}

QSvgStyleProperty* createLinearGradientNode(QSvgNode* node, const QXmlStreamAttributes& attributes,
                                            QSvgHandler* handler)
{
    const QString x1 = text(attributes, "x1");
    const QString y1 = text(attributes, "y1");
    const QString x2 = text(attributes, "x2");
    const QString y2 = text(attributes, "y2");
    // Each missing coordinate gets its own default. Together they run from (0, 0) to (1, 0), which
    // is left to right across the bounding box.
    const double nx1 = x1.isEmpty() ? 0.0 : parseFractionLength(x1, handler);
    const double ny1 = y1.isEmpty() ? 0.0 : parseFractionLength(y1, handler);
    const double nx2 = x2.isEmpty() ? 1.0 : parseFractionLength(x2, handler);
    const double ny2 = y2.isEmpty() ? 0.0 : parseFractionLength(y2, handler);

    auto* grad = new QLinearGradient(nx1, ny1, nx2, ny2);
    // Colour and alpha are interpolated independently of each other, not in premultiplied form.
    // The radial gradient below is set up the same way.
    grad->setInterpolationMode(QGradient::ComponentInterpolation);
    auto* prop = new QSvgGradientStyle(grad);
    parseBaseGradient(node, attributes, prop, handler);
    return prop;
}

QSvgStyleProperty* createRadialGradientNode(QSvgNode* node, const QXmlStreamAttributes& attributes,
                                            QSvgHandler* handler)
{
    const QString cx = text(attributes, "cx");
    const QString cy = text(attributes, "cy");
    const QString r = text(attributes, "r");
    const QString fx = text(attributes, "fx");
    const QString fy = text(attributes, "fy");
    // The defaults centre the circle in the bounding box with a radius of half its size. The focal
    // point falls back to the centre already parsed, so ncx and ncy have to be computed before nfx
    // and nfy.
    const double ncx = cx.isEmpty() ? 0.5 : toDouble(cx);
    const double ncy = cy.isEmpty() ? 0.5 : toDouble(cy);
    const double nr = r.isEmpty() ? 0.5 : toDouble(r);
    const double nfx = fx.isEmpty() ? ncx : toDouble(fx);
    const double nfy = fy.isEmpty() ? ncy : toDouble(fy);

    auto* grad = new QRadialGradient(ncx, ncy, nr, nfx, nfy);
    grad->setInterpolationMode(QGradient::ComponentInterpolation);
    auto* prop = new QSvgGradientStyle(grad);
    parseBaseGradient(node, attributes, prop, handler);
    return prop;
}

// An unresolvable colour gives null, which the handler reports. solid-opacity takes precedence,
// and the plain opacity attribute is consulted only if it is empty.
QSvgStyleProperty* createSolidColorNode(QSvgNode*, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    const QString solidColorStr = text(attributes, "solid-color");
    QString solidOpacityStr = text(attributes, "solid-opacity");
    if (solidOpacityStr.isEmpty())
        solidOpacityStr = text(attributes, "opacity");
    QColor color;
    if (!resolveColor(solidColorStr, color, handler))
        return nullptr;
    setAlphaFromOpacity(color, QStringRef(&solidOpacityStr));
    return new QSvgSolidColorStyle(color);
}

// Needs an enclosing document, because the font style is tied to it and the font is registered
// there. The font is filed under the element's id, which also serves as its family name here.
QSvgStyleProperty* createFontNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    const double horizAdvX = number(attributes, "horiz-adv-x");
    const QString myId = someId(attributes);

    // Climbs to the nearest document node, which with nested svg elements is the inner one. A
    // parent chain without a document ends the search with null, before anything is allocated.
    QSvgNode* doc = parent;
    while (doc && doc->type() != QSvgNode::DocumentType)
        doc = doc->parent();
    if (doc == nullptr)
        return nullptr;
    auto* document = static_cast<QSvgTinyDocument*>(doc);

    auto* font = new QSvgFont(horizAdvX);
    font->setFamilyName(myId);
    auto* style = new QSvgFontStyle(font, document);
    // The first font registered under a name stays. A later one with the same id, or one without
    // an id, does not get into the document's table.
    if (!font->familyName().isEmpty() && document->svgFont(font->familyName()) == nullptr)
        document->addSvgFont(font);
    return style;
}

// Gives the start and the end in milliseconds, where the end is the start plus the duration and
// not the duration itself. begin="1s" with dur="2s" gives 1000 and 3000.
void parseClockValues(const QXmlStreamAttributes& attributes, int* begin, int* end)
{
    QString beginStr = text(attributes, "begin").trimmed();
    QString durStr = text(attributes, "dur").trimmed();
    int ms = 1000;
    // "ms" has to be tested before "s", because a text ending in "ms" ends in "s" as well and
    // would otherwise be cut to a number followed by "m".
    if (beginStr.endsWith(QLatin1String("ms"))) {
        beginStr.chop(2);
        ms = 1;
    } else if (beginStr.endsWith(QLatin1String("s"))) {
        beginStr.chop(1);
    }
    if (durStr.endsWith(QLatin1String("ms"))) {
        durStr.chop(2);
        ms = 1;
    } else if (durStr.endsWith(QLatin1String("s"))) {
        durStr.chop(1);
        ms = 1000;
    }
    // The begin unit was fixed before the duration's suffix was read.
    int beginUnit = text(attributes, "begin").trimmed().endsWith(QLatin1String("ms")) ? 1 : 1000;
    *begin = toInt(toDouble(beginStr) * beginUnit);
    *end = toInt(double(toInt(toDouble(durStr) * ms)) + *begin);
}

// The value -1 stands for endless repetition, and an absent attribute means the animation runs
// once. Fractions such as "2.5" are kept.
double repeatCountOf(const QString& repeatStr)
{
    if (repeatStr == QLatin1String("indefinite"))
        return -1;
    if (repeatStr.isEmpty())
        return 1;
    return toDouble(repeatStr);
}

// Sets what every animation element reads alike and hangs the animation on its parent.
template <class Animation>
void attachAnimation(QSvgNode* parent, Animation* anim, const QXmlStreamAttributes& attributes, QSvgHandler* handler,
                     int begin, int end)
{
    // The parent must not be null here; both callers check that first. The settings are complete
    // before the animation is handed to the parent.
    anim->setFreeze(text(attributes, "fill") == QLatin1String("freeze"));
    anim->setRepeatCount(repeatCountOf(text(attributes, "repeatCount")));
    parent->appendStyleProperty(anim, someId(attributes));
    // Marks the document as animated and then reports the period to the handler, which keeps the
    // latest end of all animations.
    if (QSvgTinyDocument* doc = parent->document())
        doc->setAnimated(true);
    handler->setAnimPeriod(begin, end);
}

// A values list takes precedence over from and to. An animation of any attribute other than fill
// is passed on with false as the first argument of setArgs.
bool parseAnimateColorNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    if (parent == nullptr)
        return false;
    const QString fromStr = text(attributes, "from");
    const QString toStr = text(attributes, "to");
    const QString valuesStr = text(attributes, "values");
    const QString targetStr = text(attributes, "attributeName");

    QList<QColor> colors;
    if (valuesStr.isEmpty()) {
        QColor startColor;
        QColor endColor;
        // Both colours are appended whether or not they resolve, so the list always has two
        // entries. One that fails stays as resolveColor left it.
        resolveColor(fromStr, startColor, handler);
        resolveColor(toStr, endColor, handler);
        colors << startColor << endColor;
    } else {
        const QStringList parts = valuesStr.split(QLatin1Char(';'));
        for (const QString& part : parts) {
            QColor color;
            resolveColor(part, color, handler);
            colors << color;
        }
    }

    int begin = 0;
    int end = 0;
    parseClockValues(attributes, &begin, &end);

    auto* anim = new QSvgAnimateColor(begin, end, 0);
    anim->setArgs(targetStr == QLatin1String("fill"), colors);
    attachAnimation(parent, anim, attributes, handler, begin, end);
    return true;
}

// Appends the numbers found at s and pads them with zeros to at least three, so that shorter
// argument lists still fill a whole step. "10 20" becomes 10, 20, 0. The pointer is passed by
// reference, so the caller continues where parsing stopped.
void parseNumberTriplet(QVector<double>& values, const QChar*& s)
{
    const QVector<double> list = parseNumbersList(s);
    values << list;
    for (int i = 3 - list.size(); i > 0; --i)
        values.append(0.0);
}

// Brings every way of writing the animation into one flat list in steps of three numbers. Each
// return of false comes before the animation object is created, so a rejected element leaves
// nothing to free.
bool parseAnimateTransformNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    if (parent == nullptr)
        return false;
    const QString typeStr = text(attributes, "type");
    const QString values = text(attributes, "values");
    const QString fromStr = text(attributes, "from");
    const QString toStr = text(attributes, "to");
    const QString byStr = text(attributes, "by");
    const QString addtv = text(attributes, "additive");

    QSvgAnimateTransform::Additive additive = QSvgAnimateTransform::Replace;
    if (addtv == QLatin1String("sum"))
        additive = QSvgAnimateTransform::Sum;

    QVector<double> vals;
    if (!values.isEmpty()) {
        const QChar* s = values.constData();
        const QChar* end = s + values.size();
        while (s < end) {
            parseNumberTriplet(vals, s);
            if (s >= end)
                break;
            // Steps over the separator at which number parsing stopped. It also guarantees
            // progress when no number could be read. "0 10;20 30" ends up as 0, 10, 0, 20, 30, 0.
            ++s;
        }
    } else {
        const QChar* s;
        if (fromStr.isEmpty()) {
            if (byStr.isEmpty())
                return false;
            // With by alone, the animation runs from nothing to the offset and is added to the
            // existing transform, whatever the additive attribute says. by="10 5" gives 0, 0, 0,
            // 10, 5, 0.
            additive = QSvgAnimateTransform::Sum;
            vals.append(0.0);
            vals.append(0.0);
            vals.append(0.0);
            s = byStr.constData();
            parseNumberTriplet(vals, s);
        } else if (!toStr.isEmpty()) {
            s = fromStr.constData();
            parseNumberTriplet(vals, s);
            s = toStr.constData();
            parseNumberTriplet(vals, s);
        } else if (!byStr.isEmpty()) {
            s = fromStr.constData();
            parseNumberTriplet(vals, s);
            s = byStr.constData();
            parseNumberTriplet(vals, s);
            // Turns the offset into an end value by adding the start triplet three places earlier.
            // from="5" with by="10" gives 5, 0, 0 followed by 15, 0, 0.
            for (int i = vals.size() - 3; i < vals.size(); ++i)
                vals[i] += vals[i - 3];
        } else {
            return false;
        }
    }

    int begin = 0;
    int end = 0;
    parseClockValues(attributes, &begin, &end);

    QSvgAnimateTransform::TransformType type = QSvgAnimateTransform::Empty;
    if (typeStr == QLatin1String("translate"))
        type = QSvgAnimateTransform::Translate;
    else if (typeStr == QLatin1String("scale"))
        type = QSvgAnimateTransform::Scale;
    else if (typeStr == QLatin1String("rotate"))
        type = QSvgAnimateTransform::Rotate;
    else if (typeStr == QLatin1String("skewX"))
        type = QSvgAnimateTransform::SkewX;
    else if (typeStr == QLatin1String("skewY"))
        type = QSvgAnimateTransform::SkewY;
    else
        return false;

    auto* anim = new QSvgAnimateTransform(begin, end, 0);
    anim->setArgs(type, additive, vals);
    attachAnimation(parent, anim, attributes, handler, begin, end);
    return true;
}

// Switches the handler into style mode, in which character data goes to the style sheet until the
// closing tag is reached. Only an explicit text/css type does so, in any letter case. Other types
// are accepted without a warning and their content is not read as CSS.
bool parseStyleNode(QSvgNode*, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    const QString type = text(attributes, "type").toLower();
    if (type == QLatin1String("text/css"))
        handler->setInStyle(true);
    return true;
}

// A line break makes sense only directly inside a text area. The type test also justifies the
// cast, since text areas are built as QSvgText.
bool parseTbreakNode(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*)
{
    if (parent == nullptr || parent->type() != QSvgNode::TextAreaType)
        return false;
    static_cast<QSvgText*>(parent)->addTspan(QSvgText::LINEBREAK);
    return true;
}

// Accepts an element without doing anything. This is not the same as leaving the name out of the
// table: the handler ignores character data directly inside unknown elements, whereas the text
// inside an "a" still reaches the text node around it.
bool parseNothing(QSvgNode*, const QXmlStreamAttributes&, QSvgHandler*)
{
    return true;
}

template <typename Method>
struct Entry
{
    const char* name;
    Method method;
};

// A linear search that compares the first character before the whole name, so most entries are
// dismissed cheaply. Matching is case-sensitive. The array size is deduced, which lets a table
// grow without a count to maintain.
template <typename Method, int N>
Method lookUp(const Entry<Method> (&table)[N], const QString& name)
{
    // The first character is read next, so an empty name has to leave here.
    if (name.isEmpty())
        return nullptr;
    const ushort first = name.at(0).unicode();
    for (const Entry<Method>& entry : table) {
        if (ushort(entry.name[0]) == first && name == QLatin1String(entry.name))
            return entry.method;
    }
    return nullptr;
}

} // namespace

// Every builder in this table must return a node, because startElement asserts on the result and
// then uses it without a null test.
FactoryMethod findGroupFactory(const QString& name)
{
    static const Entry<FactoryMethod> table[] = {
        {"svg", createSvgNode}, {"switch", createSwitchNode}, {"g", createGNode}, {"defs", createDefsNode}};
    return lookUp(table, name);
}

// Unlike the group builders, these may return null. The handler then makes no node and treats the
// element as known.
FactoryMethod findGraphicsFactory(const QString& name)
{
    static const Entry<FactoryMethod> table[] = {{"animation", createAnimationNode},
                                                 {"circle", createCircleNode},
                                                 {"ellipse", createEllipseNode},
                                                 {"image", createImageNode},
                                                 {"line", createLineNode},
                                                 {"path", createPathNode},
                                                 {"polygon", createPolygonNode},
                                                 {"polyline", createPolylineNode},
                                                 {"rect", createRectNode},
                                                 {"text", createTextNode},
                                                 {"textArea", createTextAreaNode},
                                                 {"tspan", createTspanNode},
                                                 {"use", createUseNode},
                                                 {"video", createVideoNode}};
    return lookUp(table, name);
}

// No name in this table occurs in the other ones, so the order in which the handler asks the find
// functions does not matter. A name added to two tables would make it matter.
ParseMethod findUtilFactory(const QString& name)
{
    static const Entry<ParseMethod> table[] = {{"a", parseNothing},
                                               {"animate", parseNothing},
                                               {"animateColor", parseAnimateColorNode},
                                               {"animateMotion", parseNothing},
                                               {"animateTransform", parseAnimateTransformNode},
                                               {"audio", parseNothing},
                                               {"desc", parseNothing},
                                               {"discard", parseNothing},
                                               {"foreignObject", parseNothing},
                                               {"handler", parseNothing},
                                               {"hkern", parseNothing},
                                               {"metadata", parseNothing},
                                               {"mpath", parseNothing},
                                               {"prefetch", parseNothing},
                                               {"script", parseNothing},
                                               {"set", parseNothing},
                                               {"style", parseStyleNode},
                                               {"tbreak", parseTbreakNode},
                                               {"title", parseNothing}};
    return lookUp(table, name);
}

// What these builders return becomes the handler's open style property, which the parsers from
// findStyleUtilFactoryMethod then fill.
StyleFactoryMethod findStyleFactoryMethod(const QString& name)
{
    static const Entry<StyleFactoryMethod> table[] = {{"font", createFontNode},
                                                      {"linearGradient", createLinearGradientNode},
                                                      {"radialGradient", createRadialGradientNode},
                                                      {"solidColor", createSolidColorNode}};
    return lookUp(table, name);
}

// These parsers write into the property passed as their first argument, so the handler calls them
// only while a paint server or font is open.
StyleParseMethod findStyleUtilFactoryMethod(const QString& name)
{
    static const Entry<StyleParseMethod> table[] = {{"font-face", parseFontFaceNode},
                                                    {"font-face-name", parseFontFaceNameNode},
                                                    {"font-face-src", parseFontFaceSrcNode},
                                                    {"font-face-uri", parseFontFaceUriNode},
                                                    {"glyph", parseGlyphNode},
                                                    {"missing-glyph", parseMissingGlyphNode},
                                                    {"stop", parseStopNode}};
    return lookUp(table, name);
}

// Guards the casts to QSvgStructureNode here and in the handler, so a type may be listed only if
// its class derives from that one. Null gives false, which spares callers a separate test for a
// missing parent or document.
bool isStructure(const QSvgNode* node)
{
    if (node == nullptr)
        return false;
    const QSvgNode::Type type = node->type();
    return type == QSvgNode::DocumentType || type == QSvgNode::GroupType || type == QSvgNode::DefsType
        || type == QSvgNode::SwitchType;
}

} // namespace Pellor
