// Drawing a skin-sized SVG document of 1000 nodes into a 512 x 512 image:
// our tree with 20 per-node overrides (the way the SVG items draw) against
// Qt's own SVG renderer drawing the same document from its text.
#include "svg/tiny/nodes/QSvgCircle.h"
#include "svg/tiny/nodes/QSvgG.h"
#include "svg/tiny/nodes/QSvgLine.h"
#include "svg/tiny/nodes/QSvgPath.h"
#include "svg/tiny/nodes/QSvgPolygon.h"
#include "svg/tiny/nodes/QSvgRect.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/render/SvgItem.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace Pellor;

const int groupCount = 50;
const int shapesPerGroup = 19; // 50 groups + 950 shapes = 1000 nodes
const int imageSize = 512;

/** The same document twice: built as our tree and written as SVG text. */
struct TestDocument
{
    std::unique_ptr<QSvgTinyDocument> tree;
    QByteArray text;
    // Raw pointers to the nodes handed to tree, which this struct does not free itself. Group g is
    // groups[g], and its shape s is shapes[g * shapesPerGroup + s].
    QList<QSvgNode*> groups;
    QList<QSvgNode*> shapes;
};

QString colorName(int i)
{
    // Steps of 37 degrees share no factor with 360, so a hue comes back only after 360 indices: 9
    // gives 333, 10 gives 370 % 360 = 10. Tree and text both take their colours from this name, so
    // they get the same rounded RGB value.
    return QColor::fromHsv((i * 37) % 360, 200, 220).name();
}

void addFill(QSvgNode* node, const QColor& color, double opacity = 1.0)
{
    auto* fill = new QSvgFillStyle;
    fill->setBrush(QBrush(color));
    // Full opacity is left unset, so such a fill carries no opacity property, just as its element
    // in the text has no fill-opacity.
    if (opacity < 1.0)
        fill->setFillOpacity(opacity);
    node->appendStyleProperty(fill, QString());
}

void addStroke(QSvgNode* node, const QColor& color, double width)
{
    auto* stroke = new QSvgStrokeStyle;
    stroke->setStroke(QBrush(color));
    stroke->setWidth(width);
    node->appendStyleProperty(stroke, QString());
}

// Each node is made twice side by side, once as an object and once as an SVG element. A change to
// geometry, colour or width must go into both halves, or the two renderers no longer draw the same
// picture and both the timing and differingShare() lose their meaning.
TestDocument makeDocument()
{
    TestDocument doc;
    doc.tree.reset(new QSvgTinyDocument);
    doc.tree->setWidth(imageSize, false);
    doc.tree->setHeight(imageSize, false);
    doc.tree->setViewBox(QRectF(0, 0, imageSize, imageSize));
    QString svg = QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">")
                      .arg(imageSize);

    for (int g = 0; g < groupCount; ++g) {
        // Groups stand in ten columns and five rows, the row coming from integer division: g = 23
        // gives gx = 3 * 50 + 6 = 156 and gy = 2 * 100 + 6 = 206.
        const double gx = (g % 10) * 50.0 + 6;
        const double gy = (g / 10) * 100.0 + 6;
        auto* group = new QSvgG(doc.tree.get());
        group->appendStyleProperty(new QSvgTransformStyle(QTransform::fromTranslate(gx, gy)), QString());
        // Set on the group for the shapes that bring no fill of their own, the rectangles and
        // polygons below.
        addFill(group, QColor(colorName(g)));
        doc.tree->addChild(group, QString("g%1").arg(g));
        doc.groups.append(group);
        svg += QString("<g id=\"g%1\" transform=\"translate(%2,%3)\" fill=\"%4\">")
                   .arg(g)
                   .arg(gx)
                   .arg(gy)
                   .arg(colorName(g));

        for (int s = 0; s < shapesPerGroup; ++s) {
            const QString id = QString("s%1_%2").arg(g).arg(s);
            // Four shapes to a row, in the group's own coordinates. The last one, s = 18, lands at
            // x = 20, y = 72; with shapes at most 9 wide and 15 high the group spans 39 by 87,
            // before strokes, and so stays inside its 50 by 100 cell.
            const double x = (s % 4) * 10.0;
            const double y = (s / 4) * 18.0;
            // The running number of the shape in the document, the same as its index in
            // doc.shapes.
            const QString color = colorName(g * shapesPerGroup + s);
            QSvgNode* node = nullptr;
            // With 19 shapes a group gets four each of rectangles, circles, paths and lines, and
            // three polygons.
            switch (s % 5) {
            case 0:
                node = new QSvgRect(group, QRectF(x, y, 9, 15));
                addStroke(node, Qt::black, 1);
                svg += QString("<rect id=\"%1\" x=\"%2\" y=\"%3\" width=\"9\" height=\"15\" stroke=\"#000000\" "
                               "stroke-width=\"1\"/>")
                           .arg(id)
                           .arg(x)
                           .arg(y);
                break;
            case 1:
                // The node takes the circle's bounding box while SVG wants centre and radius,
                // hence the 4.5 added to x and y in the text.
                node = new QSvgCircle(group, QRectF(x, y, 9, 9));
                addFill(node, QColor(color), 0.7);
                svg += QString("<circle id=\"%1\" cx=\"%2\" cy=\"%3\" r=\"4.5\" fill=\"%4\" fill-opacity=\"0.7\"/>")
                           .arg(id)
                           .arg(x + 4.5)
                           .arg(y + 4.5)
                           .arg(color);
                break;
            case 2: {
                QPainterPath path;
                path.moveTo(x, y + 15);
                path.cubicTo(x + 3, y, x + 6, y, x + 9, y + 15);
                path.closeSubpath();
                node = new QSvgPath(group, path);
                addFill(node, QColor(color));
                addStroke(node, QColor(colorName(s)), 0.5);
                // Each arg() replaces every copy of the lowest marker still present, so the values
                // must follow the order of the numbers; %3 and %5 each serve two points of the
                // curve.
                svg += QString("<path id=\"%1\" d=\"M%2,%3 C%4,%5 %6,%5 %7,%3 Z\" fill=\"%8\" stroke=\"%9\" "
                               "stroke-width=\"0.5\"/>")
                           .arg(id)
                           .arg(x)
                           .arg(y + 15)
                           .arg(x + 3)
                           .arg(y)
                           .arg(x + 6)
                           .arg(x + 9)
                           .arg(color)
                           .arg(colorName(s));
                break;
            }
            case 3:
                node = new QSvgLine(group, QLineF(x, y, x + 9, y + 15));
                addStroke(node, QColor(color), 2);
                svg += QString("<line id=\"%1\" x1=\"%2\" y1=\"%3\" x2=\"%4\" y2=\"%5\" stroke=\"%6\" "
                               "stroke-width=\"2\"/>")
                           .arg(id)
                           .arg(x)
                           .arg(y)
                           .arg(x + 9)
                           .arg(y + 15)
                           .arg(color);
                break;
            default:
                node = new QSvgPolygon(group, QPolygonF({{x, y + 15}, {x + 4.5, y}, {x + 9, y + 15}}));
                // Applies to the polygon as a whole, unlike the circle's fill-opacity, so both
                // kinds of transparency are drawn.
                node->appendStyleProperty(new QSvgOpacityStyle(0.8), QString());
                svg += QString("<polygon id=\"%1\" points=\"%2,%3 %4,%5 %6,%3\" opacity=\"0.8\"/>")
                           .arg(id)
                           .arg(x)
                           .arg(y + 15)
                           .arg(x + 4.5)
                           .arg(y)
                           .arg(x + 9);
                break;
            }
            node->setNodeId(id);
            group->addChild(node, id);
            // Appending in creation order is what makes the fixed indices in addOverrides() point
            // at known shapes.
            doc.shapes.append(node);
        }
        svg += "</g>";
    }
    svg += "</svg>";
    doc.text = svg.toUtf8();
    return doc;
}

/** 20 overrides spread over the document, as a skin restyles knobs and meters. */
void addOverrides(SvgItem& item, const TestDocument& doc)
{
    // Shapes 0, 97, 194 up to 873, below the 950 there are. The indices here are tied to
    // groupCount and shapesPerGroup: at() asserts on one out of range, so smaller counts need new
    // steps.
    for (int i = 0; i < 10; ++i)
        item.setFill(doc.shapes.at(i * 97), QColor(255, 0, 0));
    // Groups 0, 9, 18, 27 and 36; group 7 below is not among them, and the shape indices do not
    // overlap either, so the 20 overrides hit 20 different nodes.
    for (int i = 0; i < 5; ++i)
        item.setOpacity(doc.groups.at(i * 9), 0.5);
    for (int i = 0; i < 3; ++i)
        item.setTransform(doc.shapes.at(i * 301 + 5), QTransform::fromTranslate(1, 1));
    item.setStrokeFill(doc.shapes.at(400), QColor(0, 0, 255));
    item.setClipRect(doc.groups.at(7), QRectF(0, 0, 30, 60));
}

void BM_SvgItemWithOverrides(benchmark::State& state)
{
    TestDocument doc = makeDocument();
    // The item is given a bare pointer to the tree, so doc is declared first and outlives it.
    SvgItem item(doc.tree.get());
    addOverrides(item, doc);
    QImage image(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    // Building the document and setting the overrides happen before the loop; an iteration is one
    // clear and one full draw.
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item.draw(&painter, QRectF(0, 0, imageSize, imageSize));
    }
}
BENCHMARK(BM_SvgItemWithOverrides)->Unit(benchmark::kMillisecond);

// The same tree drawn directly, without SvgItem and its overrides, which gives a base to judge
// their cost against.
void BM_DocumentPlain(benchmark::State& state)
{
    TestDocument doc = makeDocument();
    QImage image(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        doc.tree->draw(&painter);
    }
}
BENCHMARK(BM_DocumentPlain)->Unit(benchmark::kMillisecond);

void BM_QtSvgRenderer(benchmark::State& state)
{
    const TestDocument doc = makeDocument();
    ::QSvgRenderer renderer(doc.text);
    // Returning before the loop leaves this run marked as failed. RatioReporter skips failed runs,
    // and since both ratios have this benchmark as their peer, neither line is then printed.
    if (!renderer.isValid()) {
        state.SkipWithError("Qt's renderer could not read the document");
        return;
    }
    QImage image(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    // The text was parsed when the renderer was made, so only drawing is timed here.
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
    }
}
BENCHMARK(BM_QtSvgRenderer)->Unit(benchmark::kMillisecond);

/** Share of pixels that differ by more than a little: both sides must draw the same picture. */
double differingShare()
{
    // The plain tree is compared, not an SvgItem, because the overrides change the picture on
    // purpose.
    const TestDocument doc = makeDocument();
    QImage ours(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    QImage theirs(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    // An opaque white ground under both, so that translucent shapes are blended with the same
    // colour before the comparison.
    ours.fill(Qt::white);
    theirs.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&ours);
        doc.tree->draw(&painter);
    }
    {
        ::QSvgRenderer renderer(doc.text);
        QPainter painter(&theirs);
        renderer.render(&painter);
    }
    int differing = 0;
    for (int y = 0; y < imageSize; ++y) {
        for (int x = 0; x < imageSize; ++x) {
            const QRgb a = ours.pixel(x, y);
            const QRgb b = theirs.pixel(x, y);
            // A channel may be off by 24 of 255, which leaves room for differences in edge
            // smoothing; 25 in any one channel counts the pixel, once however many channels
            // differ.
            if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24
                || std::abs(qBlue(a) - qBlue(b)) > 24)
                ++differing;
        }
    }
    // A fraction of all 262,144 pixels, from 0 to 1: 2,621 differing pixels give about 0.01, which
    // main() prints as 1.00 %.
    return static_cast<double>(differing) / (imageSize * imageSize);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Initialize() takes the flags it knows out of argv, so whatever remains after the program's
    // name is a mistyped or foreign argument and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Printed ahead of the timings as a check on them; a high share does not stop the run, so the
    // reader has to judge whether the ratios compare like with like.
    std::printf("pixels drawn differently by the two renderers: %.2f %%\n", 100 * differingShare());
    benchsupport::RatioReporter reporter(
        {{"BM_SvgItemWithOverrides", "BM_QtSvgRenderer", "SvgItemWithOverrides / QSvgRenderer draw time ratio"},
         {"BM_DocumentPlain", "BM_QtSvgRenderer", "DocumentPlain / QSvgRenderer draw time ratio"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
