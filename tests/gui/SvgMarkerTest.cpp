// Marker pictures drawn into QImages: placed by their centre, with the middle band
// tiled between the margins.
#include "gui/marker/SVGMarker.h"
#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace SvgMarkerTest_cpp {

// 11 x 10: three red rows, four green, three blue.
const char* const bands = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="11" height="10">
  <rect id="top" x="0" y="0" width="11" height="3" fill="#ff0000"/>
  <rect id="middle" x="0" y="3" width="11" height="4" fill="#00ff00"/>
  <rect id="bottom" x="0" y="7" width="11" height="3" fill="#0000ff"/>
</svg>)svg";

const QRgb white = qRgb(255, 255, 255);
const QRgb red = qRgb(255, 0, 0);
const QRgb green = qRgb(0, 255, 0);
const QRgb blue = qRgb(0, 0, 255);
// Not a colour of any band, so it can only appear after restyling.
const QRgb yellow = qRgb(255, 255, 0);

// Holds the chain from file to document to item to marker, ready to draw, and reads the result
// back as single pixels, edges or whole columns.
class SvgMarkers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = m_dir.filePath("bands.svg");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bands);
        // The file object lives until the end of SetUp, so it has to be closed here for its
        // contents to be on disk when the document loads them.
        file.close();
        m_document.setSource(QUrl::fromLocalFile(path));
        m_item.setSize(QSizeF(11, 10));
        m_item.setDoc(&m_document);
        m_marker.setSVG(&m_item);
        // Margins of 3 match the red and blue rows and leave the four green ones, rows 3 to 6, as
        // the band to be tiled.
        m_marker.setTopMargin(3);
        m_marker.setBottomMargin(3);
    }

    /** The marker drawn at x over a white canvas of the height; shift moves the canvas origin. */
    QImage drawn(double x, float height, int shift = 0)
    {
        // The canvas is exactly as high as the marker, so each image row is one marker row; a
        // fractional height would be cut off.
        QImage image(140, int(height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(shift, 0);
        m_marker.draw(&painter, x, height);
        painter.end();
        return image;
    }

    /** The first column in the row that is not white, or -1. */
    static int leftEdge(const QImage& image, int row)
    {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, row) != white)
                return x;
        }
        return -1;
    }

    // The colours from top to bottom, so a whole drawing can be compared with a list of rows.
    static std::vector<QRgb> column(const QImage& image, int x)
    {
        std::vector<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            colours.push_back(image.pixel(x, y));
        return colours;
    }

    // Each member is handed a pointer to the one before it, or reads from it, and destruction in
    // reverse order takes the marker down first.
    QTemporaryDir m_dir;
    DeclarativeSvgDocument m_document;
    DeclarativeSvgItem m_item;
    SVGMarker m_marker;
};

TEST_F(SvgMarkers, AreCentredOnXWithHalvesRoundedUp)
{
    // The left edge is x - 5.5, half the width of 11, rounded with halves going up. The shift
    // brings negative positions into view: x = 3 gives -2.5, then -2, seen at column 8. Rounding
    // away from zero would give 7.
    const struct
    {
        double x;
        int shift;
        int left;
    } cases[] = {
        {100.0, 0, 95}, // 94.5
        {100.4, 0, 95}, // 94.9
        {99.9, 0, 94},  // 94.4
        {3.0, 10, 8},   // -2.5 rounds up to -2
        {2.9, 10, 7},   // -2.6
    };
    for (const auto& c : cases) {
        const QImage image = drawn(c.x, 10, c.shift);
        EXPECT_EQ(leftEdge(image, 0), c.left) << c.x;
        // Eleven columns are painted, so the last one is at left + 10 and the next is still white.
        EXPECT_EQ(image.pixel(c.left + 10, 0), red) << c.x;
        EXPECT_EQ(image.pixel(c.left + 11, 0), white) << c.x;
    }
}

TEST_F(SvgMarkers, TileTheMiddleBandBetweenTheMargins)
{
    // The middle gets the height less both margins: 12 - 6 = 6 rows, filled by the four green rows
    // and two of the next repeat. At height 4 the bottom band starts at 4 - 3 = 1 and leaves one
    // red row.
    const struct
    {
        float height;
        std::vector<QRgb> rows;
    } cases[] = {
        {10, {red, red, red, green, green, green, green, blue, blue, blue}},
        {12, {red, red, red, green, green, green, green, green, green, blue, blue, blue}},
        // Below both margins: the bottom band over the top one, no middle.
        {4, {red, blue, blue, blue}},
        {6, {red, red, red, blue, blue, blue}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(column(drawn(50, c.height), 50), c.rows) << c.height;
    // The rectangles describe the latest draw, here the last case with height 6, so reordering the
    // cases changes this expectation.
    EXPECT_EQ(m_marker.getBottomRect(), QRectF(0, 3, 11, 3));
    drawn(50, 40);
    EXPECT_EQ(m_marker.getBottomRect(), QRectF(0, 37, 11, 3));
    EXPECT_EQ(m_marker.getMiddleRect(), QRectF(0, 3, 11, 34));
    EXPECT_EQ(m_marker.getTopRect(), QRectF(0, 0, 11, 3));
}

TEST_F(SvgMarkers, LookTheSameFlippedAndScaledAsTheViewsDrawThem)
{
    // The scrolling view draws its markers with y counted upwards; a scaled painter draws
    // the bands one by one.
    const std::vector<QRgb> upright {red, red, red, green, green, green, green, green, green, blue, blue, blue};
    // The second pass draws flipped again after a scaled draw, so anything kept from one kind of
    // drawing would show up in the other.
    for (int repeat = 0; repeat < 2; ++repeat) {
        QImage flipped(100, 12, QImage::Format_ARGB32_Premultiplied);
        flipped.fill(Qt::white);
        QPainter painter(&flipped);
        // Maps y to 12 - y, so the top row lands at the bottom and the expected column is the
        // upright one reversed.
        painter.setWorldTransform(QTransform(1, 0, 0, -1, 0, 12));
        m_marker.draw(&painter, 50, 12);
        painter.end();
        EXPECT_EQ(column(flipped, 50), std::vector<QRgb>(upright.rbegin(), upright.rend())) << repeat;

        QImage scaled(200, 24, QImage::Format_ARGB32_Premultiplied);
        scaled.fill(Qt::white);
        // begin() resets the painter, so the flip does not carry over into the scaled drawing.
        painter.begin(&scaled);
        painter.scale(2, 2);
        m_marker.draw(&painter, 50, 12);
        painter.end();
        std::vector<QRgb> everyOther;
        // At scale 2 each marker row covers two image rows and x = 50 falls on column 100; taking
        // every second row gives 12 colours to compare.
        for (int y = 0; y < 24; y += 2)
            everyOther.push_back(scaled.pixel(100, y));
        EXPECT_EQ(everyOther, upright) << repeat;
    }
}

TEST_F(SvgMarkers, ARestyledPictureSignalsAndShowsAtTheNextDraw)
{
    int dirty = 0;
    QObject::connect(&m_marker, &SVGMarker::dirty, [&] { ++dirty; });
    EXPECT_EQ(drawn(50, 10).pixel(50, 0), red);

    // A new margin emits no signal but counts at the next draw. The band becomes rows 2 to 6, one
    // red and four green, and has to fill 12 - 2 - 3 = 7 rows.
    m_marker.setTopMargin(2);
    EXPECT_EQ(dirty, 0);
    // The middle band now starts on the last red row: it repeats after five rows.
    EXPECT_EQ(column(drawn(50, 12), 50),
              (std::vector<QRgb> {red, red, red, green, green, green, green, red, green, blue, blue, blue}));

    // The fill goes to the item, not the marker; the marker has to pass the change on as dirty and
    // show the new colour at the next draw.
    m_item.setFill("top", QColor(yellow));
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(drawn(50, 10).pixel(50, 0), yellow);

    // A rebound item: the old one no longer reaches the marker.
    DeclarativeSvgItem other;
    other.setSize(QSizeF(11, 10));
    other.setDoc(&m_document);
    m_marker.setSVG(&other);
    m_item.setFill("top", QColor(blue));
    // Still 1: neither binding the other item nor restyling the old one signals. The red below
    // comes from the new item, which has no overrides.
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(drawn(50, 10).pixel(50, 0), red);
}

TEST_F(SvgMarkers, DrawNothingWithoutAPicture)
{
    // Covers a marker without an item and one whose item has no document; both must leave the
    // canvas white and have a null picture.
    SVGMarker unbound;
    DeclarativeSvgItem noDocument;
    SVGMarker overNothing;
    overNothing.setSVG(&noDocument);
    for (SVGMarker* marker : {&unbound, &overNothing}) {
        QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        marker->draw(&painter, 10, 10);
        painter.end();
        EXPECT_EQ(leftEdge(image, 5), -1);
        EXPECT_TRUE(marker->picture().isNull());
    }
}

} // namespace SvgMarkerTest_cpp
