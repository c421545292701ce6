// The skins' rectangle shown at a scale of 2 in a window, its pixels read back: sizes,
// corners and borders in device pixels, cut sides; and which setters signal.
#include "gui/GuiQmlTypes.h"
#include "gui/rectangle/ScalableRectangle.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ScalableRectangleTest_cpp {

// Three plain colours far apart, so that a blended pixel at an edge equals none of them. Black is
// also what a border shows when a case gives it a width but no colour.
const QRgb background = qRgb(0, 0, 255);
const QRgb fill = qRgb(255, 255, 255);
const QRgb line = qRgb(0, 0, 0);

/** Shows one rectangle, declared by its QML properties, at (10, 10) device pixels under
    an ancestor scaled by 2. */
class ShownRectangle
{
public:
    explicit ShownRectangle(const QString& properties)
    {
        // The QML text below uses the registered type, so this has to come before the component is
        // compiled.
        Pellor::registerGuiQmlTypes();
        m_window.setColor(QColor(background));
        m_window.resize(200, 120);
        QQmlComponent component(&m_engine);
        // The offset of 5 doubles to 10 device pixels under the scaled parent. The case's
        // properties come last inside the rectangle, after its colour.
        component.setData(
            QStringLiteral("import QtQuick 2.0\nimport Pellor 1.0\n"
                           "Item { scale: 2; transformOrigin: Item.TopLeft\n"
                           "  ScalableRectangle { objectName: \"rectangle\"; x: 5; y: 5; color: \"white\";"
                           " %1 } }\n")
                .arg(properties)
                .toUtf8(),
            QUrl());
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_NE(m_root, nullptr) << component.errorString().toStdString();
        // On a failed load the window is never shown and the rectangle pointer stays null, which
        // the tests check before they read pixels.
        if (m_root == nullptr)
            return;
        // This sets only the visual parent. The unique pointer still owns the root and, through
        // it, the rectangle.
        m_root->setParentItem(m_window.contentItem());
        m_rectangle = m_root->findChild<ScalableRectangle*>(QStringLiteral("rectangle"));
        m_window.show();
        // A grab needs a window that is on screen, so the constructor returns only after the wait
        // for exposure has ended.
        EXPECT_TRUE(testsupport::processEventsUntil([this] { return m_window.isExposed(); }));
    }

    /** The window's pixels, cut to the rectangle's area and one pixel around it. */
    QImage pixels()
    {
        const QImage frame = m_window.grabWindow();
        // The cut starts at (9, 9), so the rectangle's corner at (10, 10) becomes (1, 1). It runs
        // on to the frame's right and bottom edges, 191 x 111 pixels of a 200 x 120 frame, which
        // lets a test read column 161 beside the enlarged rectangle.
        return frame.copy(9, 9, frame.width() - 9, frame.height() - 9);
    }

    // There is no fixture here, so the destructor does the check for messages. It runs before the
    // members are destroyed and covers loading, showing and grabbing.
    ~ShownRectangle() { EXPECT_TRUE(m_log.messages().isEmpty()) << m_log.messages().join('\n').toStdString(); }

    ScalableRectangle* rectangle() const { return m_rectangle; }

private:
    // Declared first, so it captures before the engine exists. The root comes after the window and
    // the engine and is therefore destroyed before both.
    LogCapture m_log;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    ScalableRectangle* m_rectangle = nullptr;
};

bool canGrab()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}
// This has to be a macro, because the skip returns from the function it is written in; inside a
// helper it would leave only the helper and the test would go on.
#define SKIP_WITHOUT_WINDOWS()                                                                                         \
    if (!canGrab())                                                                                                    \
    GTEST_SKIP() << "the offscreen platform cannot grab a Qt Quick window (the xvfb run of this test does)"

/** The run of one colour from an edge, along a row or a column of the image. */
int run(const QImage& image, QPoint from, QPoint step, QRgb colour)
{
    // The count is 0 when the first pixel already has another colour. The bounds are tested before
    // the pixel is read, so a run may end at the image's edge. The step must not be zero, or a
    // matching pixel would be counted forever.
    int count = 0;
    for (QPoint p = from; image.valid(p) && image.pixel(p) == colour; p += step)
        ++count;
    return count;
}

std::string name(QRgb colour)
{
    // Turns the colour into its hex text, so a failed check prints something readable. The text
    // has no alpha, so only red, green and blue are compared.
    return QColor(colour).name().toStdString();
}

TEST(ScalableRectangle, SizesAndBordersAreInDevicePixels)
{
    SKIP_WITHOUT_WINDOWS();
    // The image starts one pixel before the rectangle: (1, 1) is its top left corner.
    const struct
    {
        // The border's width is in device pixels unless descaleBorder is on, which multiplies it
        // by the scale: a width of 2 gives 2, or 4 with the flag. The last case sets only a border
        // colour and still gets a border one pixel wide.
        const char* properties;
        QSize size;
        int borderWidth;
    } cases[] = {
        {"width: 10; height: 5", {20, 10}, 0},
        {"width: 10; height: 5; border.width: 1", {20, 10}, 1},
        {"width: 10; height: 5; border.width: 1; descaleBorder: true", {20, 10}, 2},
        {"width: 10; height: 5; border.width: 2", {20, 10}, 2},
        {"width: 10; height: 5; border.width: 2; descaleBorder: true", {20, 10}, 4},
        {"width: 30; height: 12; border.color: \"black\"", {60, 24}, 1},
    };
    for (const auto& c : cases) {
        ShownRectangle shown(QString::fromLatin1(c.properties));
        ASSERT_NE(shown.rectangle(), nullptr) << c.properties;
        const QImage image = shown.pixels();
        // The rectangle covers rows 1 to its height, so a height of 10 gives row 6. With the
        // widest border, 4 pixels, the fill is left with rows 5 and 6, so this row still crosses
        // it.
        const int midRow = 1 + c.size.height() / 2;
        const int midColumn = 1 + c.size.width() / 2;
        // Without a border the outermost pixels already show the fill.
        const QRgb edge = c.borderWidth > 0 ? line : fill;
        // The pixels just outside the left, right and bottom edges must be background and those
        // just inside must not be. Together they fix the size exactly: for a width of 20, column
        // 20 belongs to the rectangle and column 21 does not.
        EXPECT_EQ(name(image.pixel(0, midRow)), name(background)) << c.properties;
        EXPECT_EQ(name(image.pixel(c.size.width() + 1, midRow)), name(background)) << c.properties;
        EXPECT_EQ(name(image.pixel(midColumn, c.size.height() + 1)), name(background)) << c.properties;
        EXPECT_EQ(name(image.pixel(1, midRow)), name(edge)) << c.properties;
        EXPECT_EQ(name(image.pixel(c.size.width(), midRow)), name(edge)) << c.properties;
        EXPECT_EQ(name(image.pixel(midColumn, c.size.height())), name(edge)) << c.properties;

        // Each run starts at an outer edge and goes inwards, so it measures the border's thickness
        // on that side. For a case without a border it is 0.
        EXPECT_EQ(run(image, {1, midRow}, {1, 0}, line), c.borderWidth) << c.properties << " left";
        EXPECT_EQ(run(image, {c.size.width(), midRow}, {-1, 0}, line), c.borderWidth) << c.properties << " right";
        EXPECT_EQ(run(image, {midColumn, 1}, {0, 1}, line), c.borderWidth) << c.properties << " top";
        EXPECT_EQ(run(image, {midColumn, c.size.height()}, {0, -1}, line), c.borderWidth) << c.properties << " bottom";
        // What remains between the borders has to be fill without a gap: 20 - 2 * 2 = 16 pixels
        // for a border of 2.
        EXPECT_EQ(run(image, {1 + c.borderWidth, midRow}, {1, 0}, fill), c.size.width() - 2 * c.borderWidth)
            << c.properties;
    }
}

/** Where the fill starts in each of the first rows of the top left corner. */
std::vector<int> cornerProfile(const QImage& image, int rows)
{
    // Counts the background pixels from the rectangle's left edge, so a blended pixel on the curve
    // already ends the run. Entry 0 belongs to image row 1, the rectangle's first row.
    std::vector<int> starts;
    for (int y = 1; y <= rows; ++y)
        starts.push_back(run(image, {1, y}, {1, 0}, background));
    return starts;
}

TEST(ScalableRectangle, CornersFollowTheScale)
{
    SKIP_WITHOUT_WINDOWS();
    const struct
    {
        const char* properties;
        int deviceRadius;
    } cases[] = {
        {"width: 40; height: 20; radius: 4", 8},
        {"width: 40; height: 20; radius: 2", 4},
        {"width: 40; height: 20; radius: 8", 16},
    };
    for (const auto& c : cases) {
        ShownRectangle shown(QString::fromLatin1(c.properties));
        ASSERT_NE(shown.rectangle(), nullptr) << c.properties;
        const QImage image = shown.pixels();
        const int r = c.deviceRadius;
        // Two rows more than the radius, to see that the straight side begins right below the
        // corner.
        const std::vector<int> starts = cornerProfile(image, r + 2);
        for (int y = 0; y < r; ++y) {
            // The pixel whose centre lies on the quarter circle.
            const double dy = r - (y + 0.5);
            // For a radius of 8 the first row has its centre 7.5 above the circle's centre, so the
            // edge is at 8 - sqrt(64 - 56.25), about 5.2. The tolerance of one pixel allows for
            // blending, so 5 or 6 background pixels pass.
            const double circle = r - std::sqrt(r * r - dy * dy);
            EXPECT_NEAR(starts[size_t(y)], circle, 1.0) << c.properties << " row " << y;
        }
        EXPECT_EQ(starts[size_t(r)], 0) << c.properties;
        EXPECT_EQ(starts[size_t(r + 1)], 0) << c.properties;
        // The other corners are the same.
        const int w = 80;
        // All cases are 40 x 20 in QML and thus 80 x 40 here. The largest radius, 16, is below
        // half the height, so the corners do not meet.
        const int h = 40;
        EXPECT_EQ(name(image.pixel(w, 1)), name(background)) << c.properties;
        EXPECT_EQ(name(image.pixel(1, h)), name(background)) << c.properties;
        EXPECT_EQ(name(image.pixel(w, h)), name(background)) << c.properties;
        EXPECT_EQ(name(image.pixel(w / 2, h / 2)), name(fill)) << c.properties;
    }
}

TEST(ScalableRectangle, CutSidesDrawSquareCorners)
{
    SKIP_WITHOUT_WINDOWS();
    // 80 x 40 device pixels; the corners have a radius of 10 where they are round.
    const char* const base = "width: 40; height: 20; border.width: 1; ";
    // These are positions in the cut image, where the rectangle covers columns 1 to 80 and rows 1
    // to 40.
    const QPoint topLeft(1, 1);
    const QPoint topRight(80, 1);
    const QPoint bottomLeft(1, 40);
    const QPoint bottomRight(80, 40);
    const QPoint topMiddle(40, 1);
    const QPoint middle(40, 20);
    const struct
    {
        const char* properties;
        // Each case lists its own points with their colours. The border of the base properties
        // shows at the top middle when no side is cut, and when left and right are both cut; in
        // the cases with one side cut that point has the fill.
        std::vector<std::pair<QPoint, QRgb>> pixels;
    } cases[] = {
        // Rounded on the left only, filled with the colour alone.
        {"radius: 5; cutRight: true",
         {{topLeft, background},
          {bottomLeft, background},
          {topRight, fill},
          {bottomRight, fill},
          {topMiddle, fill},
          {middle, fill}}},
        {"radius: 5; cutLeft: true",
         {{topLeft, fill}, {bottomLeft, fill}, {topRight, background}, {bottomRight, background}, {topMiddle, fill}}},
        // Both sides cut: a plain rectangle with its border.
        {"radius: 5; cutLeft: true; cutRight: true",
         {{topLeft, line},
          {bottomLeft, line},
          {topRight, line},
          {bottomRight, line},
          {topMiddle, line},
          {middle, fill}}},
        // Top cut alone: the corners of the bottom stay round.
        {"radius: 5; cutTop: true",
         {{topLeft, fill}, {topRight, fill}, {bottomLeft, background}, {bottomRight, background}, {topMiddle, fill}}},
        // No radius: the path has no rounding, and draws no border.
        {"cutTop: true", {{topLeft, fill}, {bottomRight, fill}, {topMiddle, fill}}},
        {"radius: 5",
         {{topLeft, background},
          {topRight, background},
          {bottomLeft, background},
          {bottomRight, background},
          {topMiddle, line}}},
    };
    for (const auto& c : cases) {
        ShownRectangle shown(QString::fromLatin1(base) + QString::fromLatin1(c.properties));
        ASSERT_NE(shown.rectangle(), nullptr) << c.properties;
        const QImage image = shown.pixels();
        for (const auto& [point, colour] : c.pixels) {
            // The corner points are background where the corner is round, since a radius of 10
            // leaves the outermost pixel uncovered.
            EXPECT_EQ(name(image.pixel(point)), name(colour))
                << c.properties << " at " << point.x() << "," << point.y();
        }
    }
}

TEST(ScalableRectangle, AGradientFillsFromTopToBottom)
{
    SKIP_WITHOUT_WINDOWS();
    const struct
    {
        const char* properties;
        bool gradient;
    } cases[] = {
        {"gradient: Gradient { GradientStop { position: 0; color: \"red\" } GradientStop { position: 1; color: "
         "\"lime\" } }",
         true},
        {"radius: 5; cutLeft: true; cutRight: true; border.width: 1; gradient: Gradient { GradientStop { position: 0; "
         "color: \"red\" } GradientStop { position: 1; color: \"lime\" } }",
         true},
        // The shape with one side cut ignores the gradient.
        {"radius: 5; cutRight: true; gradient: Gradient { GradientStop { position: 0; color: \"red\" } GradientStop "
         "{ position: 1; color: \"lime\" } }",
         false},
        // A gradient without stops fills with the colour.
        {"gradient: Gradient {}", false},
    };
    for (const auto& c : cases) {
        ShownRectangle shown(QStringLiteral("width: 40; height: 20; ") + QString::fromLatin1(c.properties));
        ASSERT_NE(shown.rectangle(), nullptr) << c.properties;
        const QImage image = shown.pixels();
        // Row 3 lies inside a border of one pixel. Its centre is 2.5 / 40, about 6 percent, down
        // the gradient, so red is near 239 and green near 16. Row 38 mirrors this at the bottom,
        // and the limits of 200 and 50 leave room for rounding.
        const QRgb top = image.pixel(40, 3);
        const QRgb bottom = image.pixel(40, 38);
        if (c.gradient) {
            EXPECT_GT(qRed(top), 200) << c.properties;
            EXPECT_LT(qGreen(top), 50) << c.properties;
            EXPECT_LT(qRed(bottom), 50) << c.properties;
            EXPECT_GT(qGreen(bottom), 200) << c.properties;
        } else {
            // Where the gradient does not apply, both rows must be exactly the white set in the
            // QML text.
            EXPECT_EQ(name(top), name(fill)) << c.properties;
            EXPECT_EQ(name(bottom), name(fill)) << c.properties;
        }
    }
}

TEST(ScalableRectangle, ChangesReachTheScreen)
{
    SKIP_WITHOUT_WINDOWS();
    // The top left transform origin keeps the corner at (1, 1) when the last steps scale the
    // rectangle itself, so it grows only to the right and down.
    ShownRectangle shown(
        QStringLiteral("width: 40; height: 20; radius: 5; border.width: 1; transformOrigin: Item.TopLeft"));
    ScalableRectangle* rectangle = shown.rectangle();
    ASSERT_NE(rectangle, nullptr);
    // The functions in the table capture nothing and can still use these two colours, because they
    // are constants known at compile time.
    const QRgb red = qRgb(255, 0, 0);
    const QRgb green = qRgb(0, 255, 0);
    // The steps add up on one rectangle. Cutting the right side squares its corner and hides the
    // border, a radius of 0 brings the border back, and the radius of 5 hides it again. With the
    // left side cut too, the border returns in the red set earlier. Scaling doubles the 80 columns
    // to 160, with a border still one device pixel wide: 159 is fill, 160 border and 161
    // background.
    const struct
    {
        const char* step;
        void (*change)(ScalableRectangle&);
        QPoint at;
        QRgb colour;
    } steps[] = {
        {"round", [](ScalableRectangle&) {}, {80, 1}, background},
        {"right side cut", [](ScalableRectangle& r) { r.setCutRight(true); }, {80, 1}, fill},
        {"cut without radius", [](ScalableRectangle& r) { r.setRadius(0); }, {80, 1}, line},
        {"border colour", [](ScalableRectangle& r) { r.border()->setColor(QColor(red)); }, {80, 1}, red},
        {"radius back", [](ScalableRectangle& r) { r.setRadius(5); }, {80, 1}, fill},
        {"colour", [](ScalableRectangle& r) { r.setColor(QColor(green)); }, {80, 1}, green},
        {"left side cut too", [](ScalableRectangle& r) { r.setCutLeft(true); }, {80, 1}, red},
        // The same rectangle at twice the scale covers twice the pixels.
        {"scaled", [](ScalableRectangle& r) { r.setScale(2); }, {159, 40}, green},
        {"scaled, its edge", [](ScalableRectangle&) {}, {160, 40}, red},
        {"scaled, beyond it", [](ScalableRectangle&) {}, {161, 40}, background},
    };
    for (const auto& s : steps) {
        s.change(*rectangle);
        // Grabs a new frame for each step, so a setter that does not ask for a repaint leaves the
        // old pixel and fails here.
        EXPECT_EQ(name(shown.pixels().pixel(s.at)), name(s.colour)) << s.step;
    }
}

TEST(ScalableRectangle, SettersSignalAsSkinsExpect)
{
    // This needs no window and no pixels, so the test also runs on the offscreen platform.
    ScalableRectangle rectangle;
    // The counters are never reset, so the numbers in the table are totals up to and including
    // each step.
    int cutting = 0;
    int descale = 0;
    int toolTip = 0;
    QObject::connect(&rectangle, &ScalableRectangle::cuttingChanged, [&] { ++cutting; });
    QObject::connect(&rectangle, &ScalableRectangle::descaleBorderChanged, [&] { ++descale; });
    QObject::connect(&rectangle, &ScalableRectangle::toolTipTextChanged, [&] { ++toolTip; });

    const struct
    {
        const char* step;
        // The cut setters signal only for a new value and share one signal, so the left and bottom
        // sides add up to 2. Setting descaleBorder signals even when the value stays the same,
        // which is why its total goes to 1 on the first call with false. The tool tip signals only
        // for a new text.
        void (*change)(ScalableRectangle&);
        int cutting;
        int descale;
        int toolTip;
    } steps[] = {
        {"cutLeft as it is", [](ScalableRectangle& r) { r.setCutLeft(false); }, 0, 0, 0},
        {"cutLeft on", [](ScalableRectangle& r) { r.setCutLeft(true); }, 1, 0, 0},
        {"cutLeft on again", [](ScalableRectangle& r) { r.setCutLeft(true); }, 1, 0, 0},
        {"cutBottom on", [](ScalableRectangle& r) { r.setCutBottom(true); }, 2, 0, 0},
        {"descaleBorder as it is", [](ScalableRectangle& r) { r.setDescaleBorder(false); }, 2, 1, 0},
        {"descaleBorder on", [](ScalableRectangle& r) { r.setDescaleBorder(true); }, 2, 2, 0},
        {"tool tip", [](ScalableRectangle& r) { r.setToolTipText(QStringLiteral("Gain")); }, 2, 2, 1},
        {"same tool tip", [](ScalableRectangle& r) { r.setToolTipText(QStringLiteral("Gain")); }, 2, 2, 1},
    };
    for (const auto& s : steps) {
        s.change(rectangle);
        // All three totals are checked after each step, so a setter that raises another property's
        // signal is noticed too.
        EXPECT_EQ(cutting, s.cutting) << s.step;
        EXPECT_EQ(descale, s.descale) << s.step;
        EXPECT_EQ(toolTip, s.toolTip) << s.step;
    }
    EXPECT_EQ(rectangle.getToolTipText(), QStringLiteral("Gain"));
}

} // namespace ScalableRectangleTest_cpp
