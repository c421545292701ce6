// Parsing and drawing the SVG test files (tests/fixtures/svg): our parser and
// renderer against Qt's own SVG renderer loading and drawing the same texts.
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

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
    static const QList<QByteArray> files = [] {
        QList<QByteArray> texts;
        const QDir folder(QStringLiteral(ZORVANE_SOURCE_DIR "/tests/fixtures/svg"));
        for (const QString& name : folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                texts.append(file.readAll());
        }
        return texts;
    }();
    return files;
}

void BM_OursParse(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QByteArray& text : testFiles()) {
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
            benchmark::DoNotOptimize(renderer.isValid());
        }
    }
}
BENCHMARK(BM_QtParse)->Unit(benchmark::kMicrosecond);

void BM_OursParseAndDraw(benchmark::State& state)
{
    QImage image(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const QByteArray& text : testFiles()) {
            std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(text));
            image.fill(Qt::white);
            QPainter painter(&image);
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
            image.fill(Qt::white);
            QPainter painter(&image);
            renderer.render(&painter, QRectF(0, 0, imageSize, imageSize));
        }
    }
}
BENCHMARK(BM_QtParseAndDraw)->Unit(benchmark::kMicrosecond);

/** Prints the usual table, then our times over Qt's. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        ratio("BM_OursParse", "BM_QtParse", "parse");
        ratio("BM_OursParseAndDraw", "BM_QtParseAndDraw", "parse and draw");
    }

private:
    void ratio(const char* ours, const char* qt, const char* what)
    {
        const auto a = m_times.find(ours);
        const auto b = m_times.find(qt);
        if (a != m_times.end() && b != m_times.end() && b->second > 0)
            std::printf("ours / QSvgRenderer %s time ratio: %.3f\n", what, a->second / b->second);
    }

    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Both readers warn about the test files' deliberate faults; the table is what matters here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::printf("%d test files\n", testFiles().size());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
