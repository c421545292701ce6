// The renderer object: what it reports and draws without a document, failed
// loads, the frame rate and its meta-object interface.
#include "svg/tiny/render/QSvgRenderer.h"
#include "tests/common/LogCapture.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QMetaObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace QSvgRendererTest_cpp {

using Pellor::QSvgRenderer;

TEST(QSvgRenderer, WithoutADocumentItReportsNothingAndDrawsNothing)
{
    QSvgRenderer renderer;
    EXPECT_FALSE(renderer.isValid());
    // The size without a document is (-1, -1), which Qt treats as invalid, while the rectangles
    // are null; callers have to test the two differently.
    EXPECT_EQ(renderer.defaultSize(), QSize(-1, -1));
    EXPECT_TRUE(renderer.viewBoxF().isNull());
    EXPECT_TRUE(renderer.viewBox().isEmpty());
    EXPECT_EQ(renderer.viewBox().topLeft(), QPoint(0, 0));
    EXPECT_FALSE(renderer.animated());
    EXPECT_TRUE(renderer.boundsOnElement("x").isNull());
    EXPECT_FALSE(renderer.elementExists("x"));
    EXPECT_TRUE(renderer.matrixForElement("x").isIdentity());
    EXPECT_EQ(renderer.animationDuration(), 0);
    EXPECT_EQ(renderer.currentFrame(), 0);
    // Both setters must do nothing harmful without a document; the three kinds of render call
    // below run after them.
    renderer.setViewBox(QRectF(0, 0, 5, 5));
    renderer.setCurrentFrame(3);

    QImage image = SvgTest::blankImage(QSize(16, 16));
    QPainter painter(&image);
    renderer.render(&painter);
    renderer.render(&painter, QRectF(0, 0, 8, 8));
    renderer.render(&painter, "id");
    // The painter has to be finished before the image is examined.
    painter.end();
    EXPECT_TRUE(SvgTest::inkBounds(image).isNull());
}

TEST(QSvgRenderer, AFailedLoadWarnsAnnouncesARepaintAndHoldsNothing)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/missing.svg";
    QSvgRenderer renderer;
    int repaints = 0;
    // The sender emits in this thread, so the counter is up to date as soon as load returns.
    QObject::connect(&renderer, &QSvgRenderer::repaintNeeded, [&repaints] { ++repaints; });
    LogCapture log;
    EXPECT_FALSE(renderer.load(path));
    // The expected text stops after "because: " since the reason that follows comes from the
    // system.
    EXPECT_EQ(log.count(QString("Cannot open file '%1', because: ").arg(path)), 1);
    EXPECT_EQ(repaints, 1);
    EXPECT_FALSE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(-1, -1));

    // Content that cannot be parsed announces a repaint too, just as the missing file did, so the
    // count reaches 2.
    EXPECT_FALSE(renderer.load(QByteArray("<html/>")));
    EXPECT_EQ(repaints, 2);
    QSvgRenderer constructed(path);
    EXPECT_FALSE(constructed.isValid());
}

TEST(QSvgRenderer, ANegativeFrameRateIsRefused)
{
    QSvgRenderer renderer;
    EXPECT_EQ(renderer.framesPerSecond(), 30);
    LogCapture log;
    // The refused value leaves the default of 30 in place. Zero, tested below, is the lowest rate
    // accepted.
    renderer.setFramesPerSecond(-1);
    EXPECT_TRUE(log.contains("QSvgRenderer::setFramesPerSecond: Cannot set negative value -1"));
    EXPECT_EQ(renderer.framesPerSecond(), 30);
    renderer.setFramesPerSecond(0);
    EXPECT_EQ(renderer.framesPerSecond(), 0);
}

TEST(QSvgRenderer, ItsSlotsAndPropertiesAreReachableByName)
{
    QSvgRenderer renderer;
    const QMetaObject* meta = renderer.metaObject();
    // indexOfSlot compares normalised signatures: no blanks, no const and no reference signs. An
    // overload with a default argument has an entry for each form, with and without it.
    for (const char* slot :
         {"load(QString)", "load(QByteArray)", "load(QXmlStreamReader*)", "render(QPainter*)",
          "render(QPainter*,QRectF)", "render(QPainter*,QString,QRectF)", "render(QPainter*,QString)"})
        EXPECT_GE(meta->indexOfSlot(slot), 0) << slot;
    EXPECT_GE(meta->indexOfSignal("repaintNeeded()"), 0);

    // setProperty returns true only for a property declared in the class; a misspelt name would
    // become a dynamic property and return false.
    EXPECT_TRUE(renderer.setProperty("framesPerSecond", 12));
    EXPECT_EQ(renderer.framesPerSecond(), 12);
    EXPECT_EQ(renderer.property("currentFrame").toInt(), 0);
    EXPECT_TRUE(renderer.property("viewBox").toRectF().isNull());

    // Starts as true so that a call that fails to find the method, and so leaves the variable
    // alone, fails the test as well.
    bool loaded = true;
    QMetaObject::invokeMethod(&renderer, "load", Q_RETURN_ARG(bool, loaded), Q_ARG(QString, QString("/nonexistent")));
    EXPECT_FALSE(loaded);
}

} // namespace QSvgRendererTest_cpp
