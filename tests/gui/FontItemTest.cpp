// A skin's font declared once with its size corrected for the screen's density, handed to
// text items by binding.
#include "gui/text/ScalableText.h"
#include "gui/text/ZemDeclarativeFont.h"
#include "tests/common/LogCapture.h"
#include "tests/gui/support/QmlSceneSupport.h"

#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace FontItemTest_cpp {

/** Items made while in scope read this physical DPI. */
class PhysicalDpi
{
public:
    explicit PhysicalDpi(qreal dpi) { ZemDeclarativeFont::setPhysicalDpiOverride(dpi); }
    ~PhysicalDpi() { ZemDeclarativeFont::setPhysicalDpiOverride(-1); }
    PhysicalDpi(const PhysicalDpi&) = delete;
    PhysicalDpi& operator=(const PhysicalDpi&) = delete;
};

TEST(FontItem, ThePointSizeIsCorrectedByTheDensityReadAtCreation)
{
    const struct
    {
        qreal dpi;
        float written;
        float factor;
        float size;
    } cases[] = {
        // A screen that reports no size: the divisor is held at 1.
        {0.0, 10.5f, 96.0f, 1008.0f},
        {0.5, 1.0f, 96.0f, 96.0f},
        {96.0, 10.5f, 1.0f, 10.5f},
        // A denser screen makes the font smaller in points, the same size to the eye.
        {120.0, 10.5f, 0.8f, 8.4f},
        {192.0, 9.5f, 0.5f, 4.75f},
        {72.0, 9.0f, 96.0f / 72.0f, 12.0f},
    };
    for (const auto& c : cases) {
        const PhysicalDpi dpi(c.dpi);
        ZemDeclarativeFont font;
        EXPECT_FLOAT_EQ(font.densityFactor(), c.factor) << c.dpi;
        font.setPointSizeF(c.written);
        // Read back is the corrected size, not the one written.
        EXPECT_FLOAT_EQ(font.getPointSizeF(), c.size) << c.dpi;
        EXPECT_FLOAT_EQ(float(font.getFont().pointSizeF()), c.size) << c.dpi;
    }

    // The factor stays what it was when the item was made.
    ZemDeclarativeFont made;
    {
        const PhysicalDpi dense(192.0);
        made.setPointSizeF(10.0f);
    }
    EXPECT_FLOAT_EQ(made.getPointSizeF(), made.densityFactor() * 10.0f);
}

TEST(FontItem, WithoutAnOverrideTheScreensPhysicalDpiCounts)
{
    ZemDeclarativeFont font;
    const qreal dpi = QGuiApplication::primaryScreen()->physicalDotsPerInchX();
    EXPECT_FLOAT_EQ(font.densityFactor(), 96.0f / std::max(1.0f, float(dpi)));
}

TEST(FontItem, EveryWriteNotifiesAlsoWhenNothingChanged)
{
    const PhysicalDpi dpi(96.0);
    ZemDeclarativeFont font;
    QSignalSpy changed(&font, &ZemDeclarativeFont::fontChanged);
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setFamily(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(font.getFamily(), QStringLiteral("DejaVu Sans"));

    font.setWeight(75);
    font.setLetterSpacing(1.5);
    font.setCapitalization(QFont::AllUppercase);
    font.setPointSizeF(12.0f);
    EXPECT_EQ(changed.count(), 6);
    const QFont value = font.getFont();
    EXPECT_EQ(value.weight(), 75);
    // Letter spacing is absolute pixels and never scaled.
    EXPECT_EQ(value.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(font.getLetterSpacing(), 1.5);
    EXPECT_EQ(font.getCapitalization(), int(QFont::AllUppercase));
    // Nothing else leaves the defaults.
    EXPECT_FALSE(value.italic());
    EXPECT_FALSE(value.underline());
}

TEST(FontItem, ValuesAFontCannotTakeAreRefusedWithOneErrorEach)
{
    const PhysicalDpi dpi(96.0);
    ZemDeclarativeFont font;
    font.setPointSizeF(11.0f);
    font.setWeight(50);
    font.setCapitalization(QFont::SmallCaps);
    QSignalSpy changed(&font, &ZemDeclarativeFont::fontChanged);
    LogCapture log;
    font.setPointSizeF(0.0f);
    font.setPointSizeF(-3.0f);
    font.setWeight(100);
    font.setWeight(-1);
    font.setCapitalization(5);
    EXPECT_EQ(log.count(QStringLiteral("ZEMFont")), 5) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.messages().size(), 5) << log.messages().join('\n').toStdString();
    EXPECT_EQ(changed.count(), 5);
    EXPECT_FLOAT_EQ(font.getPointSizeF(), 11.0f);
    EXPECT_EQ(font.getWeight(), 50);
    EXPECT_EQ(font.getCapitalization(), int(QFont::SmallCaps));
}

TEST(FontItem, ATextItemBoundToTheFontFollowsEveryWrite)
{
    const PhysicalDpi dpi(120.0);
    guitest::QmlScene scene;
    ASSERT_TRUE(scene.show(QStringLiteral(R"(
Item {
    width: 200; height: 40
    ZEMFont { id: status; objectName: "status"; weight: Font.Bold; pointSizeF: 10.5 }
    ScalableText { objectName: "text"; text: "Loading"; font: status.font }
})")));
    auto* font = scene.item<ZemDeclarativeFont>(QStringLiteral("status"));
    auto* text = scene.item<ScalableText>(QStringLiteral("text"));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_FLOAT_EQ(float(text->font().pointSizeF()), 8.4f);
    EXPECT_EQ(text->font().weight(), int(QFont::Bold));
    // The item takes no room and no input.
    EXPECT_EQ(font->width(), 0);
    EXPECT_EQ(font->height(), 0);
    EXPECT_EQ(font->acceptedMouseButtons(), Qt::NoButton);

    font->setPointSizeF(20.0f);
    EXPECT_FLOAT_EQ(float(text->font().pointSizeF()), 16.0f);
    font->setFamily(QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(text->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_NO_QML_WARNINGS(scene);
}

} // namespace FontItemTest_cpp
