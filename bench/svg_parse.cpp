// Parsing and drawing the SVG test files (tests/fixtures/svg): our parser and
// renderer against Qt's own SVG renderer loading and drawing the same texts.
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace Pellor;

const int imageSize = 256;

/** Every test file's text. */
const QList<QByteArray>& testFiles()
{
    // Filled on the first call and kept for the process. main() makes that call when it prints the
    // count, so the benchmarks do not time the disk.
    static const QList<QByteArray> files = [] {
        QList<QByteArray> texts;
        const QDir folder(QStringLiteral(ZORVANE_SOURCE_DIR "/tests/fixtures/svg"));
        for (const QString& name : folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            // A file that cannot be opened is left out, so the count printed by main() is of the
            // texts really read.
            if (file.open(QIODevice::ReadOnly))
                texts.append(file.readAll());
        }
        return texts;
    }();
    return files;
}

void BM_OursParse(benchmark::State& state)
{
    // One iteration goes through the whole set, so the reported time is for all files together and
    // shifts when a fixture is added.
    for (auto _ : state) {
        for (const QByteArray& text : testFiles()) {
            // The document is destroyed at the end of each pass, so the time covers freeing the
            // tree as well as building it.
            std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(text));
            benchmark::DoNotOptimize(document.get());
        }
    }
}
BENCHMARK(BM_OursParse)->Unit(benchmark::kMicrosecond);

void BM_QtParse(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QByteArray& text : testFiles()) {
            ::QSvgRenderer renderer(text);
            // Using the result keeps the optimiser from dropping it; the renderer's destruction is
            // timed too, as on our side.
            benchmark::DoNotOptimize(renderer.isValid());
        }
    }
}
BENCHMARK(BM_QtParse)->Unit(benchmark::kMicrosecond);

void BM_OursParseAndDraw(benchmark::State& state)
{
    // Made once outside the loop, so allocating the image is not part of the time.
    QImage image(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const QByteArray& text : testFiles()) {
            std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(text));
            image.fill(Qt::white);
            QPainter painter(&image);
            // A text our parser rejects gives null; filling the image and opening the painter are
            // still timed for it, only the drawing is missing.
            if (document)
                document->draw(&painter, QRectF(0, 0, imageSize, imageSize));
        }
    }
}
BENCHMARK(BM_OursParseAndDraw)->Unit(benchmark::kMicrosecond);

void BM_QtParseAndDraw(benchmark::State& state)
{
    QImage image(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const QByteArray& text : testFiles()) {
            ::QSvgRenderer renderer(text);
            // The same fill, image format and target rectangle as in BM_OursParseAndDraw; a change
            // to one of them belongs in both, or the ratio compares unequal work.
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
    // Has to come before the QGuiApplication, which picks its platform plugin while being
    // constructed. A value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Both readers warn about the test files' deliberate faults; the table is what matters here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::printf("%d test files\n", testFiles().size());
    benchmark::Initialize(&argc, argv);
    // The first two strings must equal the registered benchmark names. The reporter drops a ratio
    // without a word when either side has no time, for instance when a filter left it out.
    benchsupport::RatioReporter reporter(
        {{"BM_OursParse", "BM_QtParse", "ours / QSvgRenderer parse time ratio"},
         {"BM_OursParseAndDraw", "BM_QtParseAndDraw", "ours / QSvgRenderer parse and draw time ratio"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
