// libFuzzer harness: SVG files read and drawn by the small SVG reader.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/SvgSmallTarget.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Collects SVG fixtures from two folders, adds three handwritten pictures, and passes fuzzed bytes
// to the small reader's target with the scratch folder.
void seeds(const QString& folder)
{
    // The listing does not go into subfolders, so the small folder has to be named itself.
    for (const char* sub : {"/tests/fixtures/svg", "/tests/fixtures/svg/small"}) {
        const QDir fixtures(QStringLiteral(ZORVANE_SOURCE_DIR) + QLatin1String(sub));
        for (const QFileInfo& info : fixtures.entryInfoList({QStringLiteral("*.svg")}, QDir::Files)) {
            QFile file(info.filePath());
            // The folder name in front keeps equal file names apart: a.svg would become svg-a.svg
            // and small-a.svg.
            if (file.open(QIODevice::ReadOnly))
                fuzzharness::writeSeed(folder, fixtures.dirName() + QLatin1Char('-') + info.fileName(), file.readAll());
        }
    }
    // The parts the fixtures use little: style sheets, use chains, paths, transforms.
    fuzzharness::writeSeed(folder, QStringLiteral("styles.svg"),
                           "<svg viewBox='0 0 8 8'><style>rect {fill:red} .a {stroke:blue; stroke-width:2}"
                           " g rect {fill-opacity:0.5}</style><defs><style>.b{fill:none}</style><circle id='c' r='2'/>"
                           "</defs><rect class='a' width='4' height='4' fill-rule='evenodd'/></svg>");
    // The first drawn use points to u, which is itself a use of r, so two references must be
    // followed to reach the rectangle.
    fuzzharness::writeSeed(folder, QStringLiteral("use.svg"),
                           "<svg xmlns:xlink='http://www.w3.org/1999/xlink'><defs><rect id='r' width='2' height='2'/>"
                           "<use id='u' xlink:href='#r'/></defs><use xlink:href='#u' transform='rotate(30,1,1)'/>"
                           "<use xlink:href='#r' transform='scale(2) translate(1,1)'/></svg>");
    // Numbers and commands stand with and without separators, and T and S take their first control
    // point from the curve before. After Z the current point is back at 0,0, so m1 1 starts at 1,1
    // and l2 2 leads to 3,3.
    fuzzharness::writeSeed(folder, QStringLiteral("paths.svg"),
                           "<svg><path d='M0,0L10 10H5V2Q1 1 2 2T4 4C1 1 2 2 3 3S5 5 6 6Z m1 1 l2 2 h1 v1 q1 1 2 2 "
                           "t1 1 c1 1 2 2 3 3 s1 1 2 2 z A 1 1 0 0 1 2 2' stroke='#123456' stroke-width='1.5'/></svg>");
}

void run(const QByteArray& bytes)
{
    fuzztargets::runSvgSmall(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
