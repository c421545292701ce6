// The bar meter painted into QImages at a device scale: the lit length comes from the
// meter picture and the rest from the background picture, the grid lies over both, and
// the pictures are made again when the scale or a picture changes.
#include "gui/meter/ScalableSVGMeter.h"
#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ScalableSVGMeterTest_cpp {

const char* const solid = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
  <rect id="body" x="0" y="0" width="10" height="10" fill="%1"/>
</svg>)svg";

class Meters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        load(m_backgroundDocument, "background.svg", "#0000ff");
        load(m_meterDocument, "meter.svg", "#ff0000");
        m_backgroundItem.setSize(QSizeF(10, 10));
        m_backgroundItem.setDoc(&m_backgroundDocument);
        m_meterItem.setSize(QSizeF(10, 10));
        m_meterItem.setDoc(&m_meterDocument);
        m_meter.setBackGroundSVG(&m_backgroundItem);
        m_meter.setMeterSVG(&m_meterItem);
        m_meter.setGridSize(0);
    }

    void load(DeclarativeSvgDocument& document, const char* file, const char* colour)
    {
        const QString path = m_dir.filePath(QLatin1String(file));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QString::fromLatin1(solid).arg(QLatin1String(colour)).toUtf8());
        out.close();
        document.setSource(QUrl::fromLocalFile(path));
    }

    /** One frame of the meter at the scale, as the scene graph paints it. */
    QImage paint(double scale = 1)
    {
        QImage image(int(std::ceil(m_meter.width() * scale)), int(std::ceil(m_meter.height() * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        m_meter.paint(&painter);
        painter.end();
        return image;
    }

    /** The pixels along the bar through its middle, one letter each: m for the meter
        picture, b for the background, g for grid, . for nothing. */
    static std::string along(const QImage& image, bool horizontal)
    {
        std::string letters;
        const int length = horizontal ? image.width() : image.height();
        for (int i = 0; i < length; ++i) {
            const QRgb pixel = horizontal ? image.pixel(i, image.height() / 2) : image.pixel(image.width() / 2, i);
            if (pixel == qRgb(255, 0, 0))
                letters += 'm';
            else if (pixel == qRgb(0, 0, 255))
                letters += 'b';
            else if (pixel == qRgb(0, 0, 0))
                letters += 'g';
            else if (qAlpha(pixel) == 0)
                letters += '.';
            else
                letters += '?';
        }
        return letters;
    }

    static std::string runs(std::initializer_list<std::pair<char, int>> parts)
    {
        std::string letters;
        for (const auto& [letter, count] : parts)
            letters += std::string(size_t(count), letter);
        return letters;
    }

    QTemporaryDir m_dir;
    DeclarativeSvgDocument m_backgroundDocument;
    DeclarativeSvgDocument m_meterDocument;
    DeclarativeSvgItem m_backgroundItem;
    DeclarativeSvgItem m_meterItem;
    ScalableSVGMeter m_meter;
};

TEST_F(Meters, CopyTheLitLengthFromTheMeterPicture)
{
    const struct
    {
        QSizeF size;
        bool inverted;
        float value;
        double scale;
        std::string bar; // left to right, top to bottom
    } cases[] = {
        {{100, 10}, false, 0.25f, 1, runs({{'m', 25}, {'b', 75}})},
        {{100, 10}, true, 0.25f, 1, runs({{'b', 75}, {'m', 25}})},
        {{10, 100}, false, 0.25f, 1, runs({{'b', 75}, {'m', 25}})},
        {{10, 100}, true, 0.25f, 1, runs({{'m', 25}, {'b', 75}})},
        {{100, 10}, false, 0.0f, 1, runs({{'b', 100}})},
        {{100, 10}, false, 1.0f, 1, runs({{'m', 100}})},
        {{10, 100}, false, 1.0f, 1, runs({{'m', 100}})},
        // 100 device pixels from 50 units at a scale of 2.
        {{50, 5}, false, 0.25f, 2, runs({{'m', 25}, {'b', 75}})},
        // Rounded to the nearest pixel: 33.3 and 66.7.
        {{100, 10}, false, 1.0f / 3, 1, runs({{'m', 33}, {'b', 67}})},
        // Not clamped: beyond the ends the pictures are cut.
        {{100, 10}, false, 1.5f, 1, runs({{'m', 100}})},
        {{100, 10}, false, -0.5f, 1, runs({{'b', 100}})},
    };
    for (const auto& c : cases) {
        m_meter.setSize(c.size);
        m_meter.setInverted(c.inverted);
        m_meter.setValue(c.value);
        const bool horizontal = c.size.width() >= c.size.height();
        EXPECT_EQ(along(paint(c.scale), horizontal), c.bar)
            << c.size.width() << "x" << c.size.height() << " inverted " << c.inverted << " value " << c.value;
    }
}

TEST_F(Meters, LayTheGridOverBothPictures)
{
    m_meter.setSize(QSizeF(20, 6));
    m_meter.setGridColor(Qt::black);
    m_meter.setGridSize(2);
    m_meter.setGridDist(3);
    m_meter.setValue(0.5f);
    // Lines of two pixels at 0, 5, 10, 15 and 20 cover the pixels before and at each.
    EXPECT_EQ(along(paint(), true), "gmmmggmmmggbbbggbbbg");

    m_meter.setSize(QSizeF(6, 20));
    m_meter.setValue(0.5f);
    EXPECT_EQ(along(paint(), false), "gbbbggbbbggmmmggmmmg");

    // No lines without a width or a distance.
    m_meter.setSize(QSizeF(20, 6));
    m_meter.setGridSize(0);
    EXPECT_EQ(along(paint(), true), runs({{'m', 10}, {'b', 10}}));
    m_meter.setGridSize(2);
    m_meter.setGridDist(0);
    EXPECT_EQ(along(paint(), true), runs({{'m', 10}, {'b', 10}}));
}

TEST_F(Meters, SignalTheDrawnLengthOnly)
{
    int changes = 0;
    QObject::connect(&m_meter, &ScalableSVGMeter::valueChanged, [&] { ++changes; });
    m_meter.setSize(QSizeF(100, 10));
    // Before the first paint the meter's length on the screen is unknown.
    m_meter.setValue(0.25f);
    EXPECT_EQ(changes, 0);
    EXPECT_FLOAT_EQ(m_meter.value(), 0.25f);
    paint();

    const struct
    {
        float value;
        int changes;
    } steps[] = {
        {0.25f, 1}, {0.251f, 1}, {0.254f, 1}, {0.256f, 2}, {0.26f, 2}, {0.0f, 3}, {0.004f, 3},
    };
    for (const auto& s : steps) {
        m_meter.setValue(s.value);
        EXPECT_EQ(changes, s.changes) << s.value;
    }
}

TEST_F(Meters, RebuildThePicturesForANewScaleOrPicture)
{
    m_meter.setSize(QSizeF(50, 5));
    m_meter.setValue(0.5f);
    EXPECT_EQ(along(paint(1), true), runs({{'m', 25}, {'b', 25}}));
    EXPECT_EQ(along(paint(2), true), runs({{'m', 50}, {'b', 50}}));
    EXPECT_EQ(along(paint(3), true), runs({{'m', 75}, {'b', 75}}));

    // A restyled picture reaches the meter.
    m_backgroundItem.setFill(QStringLiteral("body"), QColor(0, 0, 0));
    EXPECT_EQ(along(paint(3), true), runs({{'m', 75}, {'g', 75}}));
}

TEST_F(Meters, DrawNothingWithoutPictures)
{
    ScalableSVGMeter meter;
    meter.setSize(QSizeF(40, 10));
    meter.setValue(0.5f);
    QImage image(40, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    meter.paint(&painter);
    painter.end();
    EXPECT_EQ(along(image, true), std::string(40, '.'));

    int colourChanges = 0;
    QObject::connect(&meter, &ScalableSVGMeter::meterColorChanged, [&] { ++colourChanges; });
    meter.setMinColor(Qt::green);
    EXPECT_EQ(colourChanges, 0);
    meter.setMinColor(Qt::blue);
    meter.setMaxColor(Qt::white);
    EXPECT_EQ(colourChanges, 2);
}

} // namespace ScalableSVGMeterTest_cpp
