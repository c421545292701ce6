/*
 * Builds small SVG documents in code, draws them onto white images and measures the pixels. A test
 * makes a document, hangs styles on its nodes with fill(), stroke() and transform(), and draws it
 * through paint(), either directly or by way of drawOurs(). drawOracle() gives Qt's picture of the
 * same drawing from SVG text. The images then go to compare() or alike() as a whole, or to at(),
 * near() and inkBounds() for single spots and extents.
 */
#include "tests/svg/support/SvgTestSupport.h"

#include "svg/tiny/style/QSvgFillStyle.h"
#include "svg/tiny/style/QSvgStrokeStyle.h"
#include "svg/tiny/style/QSvgTransformStyle.h"

#include <QDir>

#include <cmath>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace SvgTest {

using namespace Pellor;

QSvgTinyDocument* newDocument(int width, int height)
{
    // With the view box equal to the size, one document unit is one pixel when drawn at that size.
    return newDocument(width, height, QRectF(0, 0, width, height));
}

QSvgTinyDocument* newDocument(int width, int height, const QRectF& viewBox)
{
    // The caller owns the returned document and normally puts it straight into a Document.
    auto* document = new QSvgTinyDocument;
    document->setWidth(width, false);
    document->setHeight(height, false);
    document->setViewBox(viewBox);
    return document;
}

QSvgFillStyle* fill(QSvgNode* node, const QColor& color)
{
    auto* style = new QSvgFillStyle;
    style->setBrush(QBrush(color));
    node->appendStyleProperty(style, QString());
    // Returned so that a test can set more on it, such as a fill opacity.
    return style;
}

QSvgStrokeStyle* stroke(QSvgNode* node, const QColor& color, double width)
{
    auto* style = new QSvgStrokeStyle;
    style->setStroke(QBrush(color));
    style->setWidth(width);
    node->appendStyleProperty(style, QString());
    return style;
}

void transform(QSvgNode* node, const QTransform& matrix)
{
    node->appendStyleProperty(new QSvgTransformStyle(matrix), QString());
}

QImage blankImage(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the fill is needed for a defined background.
    image.fill(Qt::white);
    return image;
}

QImage paint(const QSize& size, const std::function<void(QPainter*)>& draw)
{
    QImage image = blankImage(size);
    QPainter painter(&image);
    draw(&painter);
    // Painting must be finished before the image is handed out.
    painter.end();
    return image;
}

QImage drawOurs(QSvgTinyDocument* document, const QSize& size)
{
    return paint(size, [document](QPainter* painter) { document->draw(painter); });
}

QImage drawOracle(const QByteArray& svg, const QSize& size)
{
    QImage image = blankImage(size);
    ::QSvgRenderer renderer(svg);
    QPainter painter(&image);
    // Without a target rectangle, render() fits the drawing to the painter's whole viewport, here
    // the full image.
    renderer.render(&painter);
    painter.end();
    return image;
}

std::string Difference::describe() const
{
    std::ostringstream out;
    out << "max channel difference " << maxChannel << ", " << pixelsOver << " of " << pixels
        << " pixels beyond the tolerance";
    return out.str();
}

Difference compare(const QImage& a, const QImage& b, int tolerance)
{
    Difference difference;
    // Images of different sizes count as wholly different: 100 by 100 against 50 by 50 gives 10000
    // of 10000, whatever the tolerance.
    if (a.size() != b.size()) {
        difference.maxChannel = 255;
        difference.pixelsOver = difference.pixels = std::max(a.width() * a.height(), b.width() * b.height());
        return difference;
    }
    // Both are brought to one unpremultiplied 32-bit format, so that each scan line can be read as
    // QRgb values.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    difference.pixels = x.width() * x.height();
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            // The largest of the four channel differences stands for the pixel, so a pixel counts
            // at most once.
            const int d = std::max(
                {std::abs(qRed(p[column]) - qRed(q[column])), std::abs(qGreen(p[column]) - qGreen(q[column])),
                 std::abs(qBlue(p[column]) - qBlue(q[column])), std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
            difference.maxChannel = std::max(difference.maxChannel, d);
            // A difference equal to the tolerance still passes; with 0, any change counts.
            if (d > tolerance)
                ++difference.pixelsOver;
        }
    }
    return difference;
}

bool alike(const QImage& a, const QImage& b, int tolerance)
{
    const Difference difference = compare(a, b, tolerance);
    // Multiplying avoids integer division: of 10000 pixels, 100 beyond the tolerance pass and 101
    // do not.
    return difference.pixelsOver * 100 <= difference.pixels;
}

QColor at(const QImage& image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QRect inkBounds(const QImage& image)
{
    // Starts null, and uniting a null rectangle with another gives the other, so the first inked
    // pixel sets the bounds.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops alpha. Anything short of pure white counts, even a faint antialiased
            // edge.
            if ((image.pixel(x, y) & 0xffffff) != 0xffffff)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QString keep(const QImage& image, const QString& name)
{
    QString folder = qEnvironmentVariable("ZORVANE_TEST_TMP");
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // Saving does not create folders, so the path has to exist first.
    QDir().mkpath(folder + "/svg");
    const QString path = folder + "/svg/" + name + ".png";
    image.save(path);
    return path;
}

QString describePath(const QPainterPath& path)
{
    QString out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // A cubic curve takes three elements, so it reads as one C followed by two d entries.
        const char kind = e.isMoveTo() ? 'M' : e.isLineTo() ? 'L' : e.isCurveTo() ? 'C' : 'd';
        out += QString("%1%2,%3 ").arg(kind).arg(std::round(e.x * 1000) / 1000).arg(std::round(e.y * 1000) / 1000);
    }
    // Removes the space left after the last element.
    return out.trimmed();
}

} // namespace SvgTest
