// Painted items draw in pixels of the screen: a scaled item (or one under a scaled
// ancestor) gets a texture of its scaled size and a painter that carries the scale.
#include "gui/DevicePixelPaintedItem.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <vector>

namespace DevicePixelPaintedItemTest_cpp {

/** Records the painter's scale at each paint. */
class ScaleRecorder : public DevicePixelPaintedItem
{
public:
    using DevicePixelPaintedItem::DevicePixelPaintedItem;

    void paint(QPainter* painter) override
    {
        const QTransform transform = painter->combinedTransform();
        scales.push_back(QSizeF(transform.m11(), transform.m22()));
    }

    std::vector<QSizeF> scales;
};

TEST(DevicePixelPaintedItem, TheTextureAndThePainterFollowTheSceneScale)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform cannot grab a Qt Quick window (the xvfb run of this test does)";
    QQuickWindow window;
    window.resize(400, 300);
    auto* parent = new QQuickItem(window.contentItem());
    parent->setTransformOrigin(QQuickItem::TopLeft);
    auto* item = new ScaleRecorder(parent);
    item->setTransformOrigin(QQuickItem::TopLeft);
    item->setSize(QSizeF(40, 20));
    window.show();
    while (!window.isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qreal ratio = window.effectiveDevicePixelRatio();

    const struct
    {
        qreal parentScale;
        qreal itemScale;
        qreal scale;
    } cases[] = {
        {1, 1, 1},
        {1, 2, 2},
        // An ancestor's scale changes no property of the item: the paint still sees it.
        {3, 1, 3},
        {2, 1.5, 3},
        {1, 1, 1},
    };
    for (const auto& c : cases) {
        // The ancestor last: its change reaches the item by no signal.
        item->setScale(c.itemScale);
        parent->setScale(c.parentScale);
        item->update();
        item->scales.clear();
        ASSERT_FALSE(window.grabWindow().isNull());
        ASSERT_FALSE(item->scales.empty()) << c.scale;
        EXPECT_EQ(item->textureSize(), QSize(qRound(40 * c.scale), qRound(20 * c.scale))) << c.scale;
        EXPECT_DOUBLE_EQ(item->scales.back().width(), c.scale * ratio) << c.scale;
        EXPECT_DOUBLE_EQ(item->scales.back().height(), c.scale * ratio) << c.scale;
    }
}

/** Counts its paints. */
class PaintCounter : public DevicePixelPaintedItem
{
public:
    using DevicePixelPaintedItem::DevicePixelPaintedItem;

    void paint(QPainter*) override { ++paints; }

    int paints = 0;
};

TEST(DevicePixelPaintedItem, AHiddenItemPaintsOnlyOnceItShowsAgain)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform cannot grab a Qt Quick window (the xvfb run of this test does)";
    QQuickWindow window;
    window.resize(200, 100);
    auto* parent = new QQuickItem(window.contentItem());
    auto* item = new PaintCounter(parent);
    item->setSize(QSizeF(40, 20));
    window.show();
    while (!window.isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(window.grabWindow().isNull());
    ASSERT_GE(item->paints, 1);

    // Hidden by its own visibility or by an ancestor's.
    for (QQuickItem* hidden : {static_cast<QQuickItem*>(item), parent}) {
        hidden->setVisible(false);
        item->paints = 0;
        item->update();
        ASSERT_FALSE(window.grabWindow().isNull());
        EXPECT_EQ(item->paints, 0);
        // Shown again, it brings the repaint it missed.
        hidden->setVisible(true);
        ASSERT_FALSE(window.grabWindow().isNull());
        EXPECT_EQ(item->paints, 1);
    }
}

TEST(DevicePixelPaintedItem, OutsideASceneTheScaleIsOne)
{
    ScaleRecorder item;
    item.setScale(4);
    item.setSize(QSizeF(10, 10));
    EXPECT_EQ(item.sceneScale(), QSizeF(1, 1));
}

} // namespace DevicePixelPaintedItemTest_cpp
