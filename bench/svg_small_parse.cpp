// Loading and drawing the small SVG reader's test files
// (tests/fixtures/svg/small): the small reader against Qt's own SVG renderer
// loading and drawing the same files.
#include "svg/small/Svg.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Both drawing benchmarks use this as image side and as target size, so the two readers fill the
// same area.
const int imageSize = 256;

/** Every test file's path. */
const QStringList& testFiles()
{
    // The folder is listed once, on the first call. main() makes that call to print the count, so
    // the listing falls outside the timed loops. Sorting by name keeps the order the same from run
    // to run.
    static const QStringList files = [] {
        QStringList paths;
        const QDir folder(QStringLiteral(ZORVANE_SOURCE_DIR "/tests/fixtures/svg/small"));
        for (const QString& name : folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
            paths.append(folder.filePath(name));
        return paths;
    }();
    return files;
}

// One iteration loads the whole set, so the reported time is for all files together, not per file.
// The Svg is made afresh for each path, so its construction and destruction are timed too.
void BM_SmallParse(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& path : testFiles()) {
            Pellor::Svg svg;
            // Consuming the result keeps the compiler from treating the load as unused work.
            benchmark::DoNotOptimize(svg.load(path));
        }
    }
}
BENCHMARK(BM_SmallParse)->Unit(benchmark::kMicrosecond);

// QSvgRenderer loads in its constructor; isValid() merely supplies a result to consume.
void BM_QtParse(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& path : testFiles()) {
            ::QSvgRenderer renderer(path);
            benchmark::DoNotOptimize(renderer.isValid());
        }
    }
}
BENCHMARK(BM_QtParse)->Unit(benchmark::kMicrosecond);

void BM_SmallParseAndDraw(benchmark::State& state)
{
    // Allocated before the loop so that the timing covers loading, filling and painting but not
    // the image's allocation.
    QImage image(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const QString& path : testFiles()) {
            Pellor::Svg svg;
            svg.load(path);
            image.fill(Qt::white);
            // The painter ends with each pass, before the next fill and the next painter on the
            // same image; an image takes one active painter at a time.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter, QSizeF(imageSize, imageSize));
        }
    }
}
BENCHMARK(BM_SmallParseAndDraw)->Unit(benchmark::kMicrosecond);

void BM_QtParseAndDraw(benchmark::State& state)
{
    QImage image(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const QString& path : testFiles()) {
            ::QSvgRenderer renderer(path);
            image.fill(Qt::white);
            QPainter painter(&image);
            renderer.render(&painter, QRectF(0, 0, imageSize, imageSize));
        }
    }
}
BENCHMARK(BM_QtParseAndDraw)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // This must come before the application object, whose constructor picks the platform plugin. A
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The small reader writes a debug line per transform and view box; the table is what matters here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // A count of 0 shows at once that the folder was not found or holds no SVG files.
    std::printf("%d test files\n", testFiles().size());
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter(
        {{"BM_SmallParse", "BM_QtParse", "small reader / QSvgRenderer load time ratio"},
         {"BM_SmallParseAndDraw", "BM_QtParseAndDraw", "small reader / QSvgRenderer load and draw time ratio"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
