// The widget style of the browser's widgets, drawn into images: scroll bars, menu items with
// the skin's check mark, header sections with their dots and sort triangle, tool tips in the
// scheme's colours and font, and the skin pictures rendered once per pass of the event loop.
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/style/PellorStyle.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/FreshHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace PellorStyleTest_cpp {

// The test colours are far apart, so a pixel tells which picture or role it came from. The
// inverted check mark is the check mark with each channel taken from 255: 0x20, 0xC0, 0x40 become
// 0xDF, 0x3F, 0xBF. Change the two together, and the fill in kCheckmarkSvg with them.
const QColor kTriangleColor(255, 0, 0);
const QColor kCheckColor(0x20, 0xC0, 0x40);
const QColor kInvertedCheckColor(0xDF, 0x3F, 0xBF);
const QColor kTipBackground(0x30, 0x50, 0xA0);
const QColor kTipText(0xFF, 0xE0, 0x00);

// A triangle pointing down, so a flip shows; a check mark that fills its square with one colour.
const char* const kTriangleSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\" "
                                 "viewBox=\"0 0 12 12\"><path d=\"M0 0 L12 0 L6 12 Z\" fill=\"#FF0000\"/></svg>";
const char* const kCheckmarkSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" "
                                  "viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\" fill=\"#20C040\"/></svg>";

void writeFile(const QString& path, const char* text)
{
    // QFile creates a file but not its folders, so the path is made first. A failed ASSERT_TRUE
    // returns from this function only and the caller runs on; it also needs the function to return
    // void.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

/** Whether color lies nearer to near than to far. */
bool closerTo(const QColor& color, const QColor& near, const QColor& far)
{
    // The distance is the sum of the three channel differences, with alpha left out. Two equal
    // distances give false, so a colour halfway between counts as not closer.
    const auto distance = [&](const QColor& other) {
        return qAbs(color.red() - other.red()) + qAbs(color.green() - other.green())
            + qAbs(color.blue() - other.blue());
    };
    return distance(near) < distance(far);
}

/** An image of size filled with one colour, with a painter on it. */
struct Canvas
{
    explicit Canvas(const QSize& size, const QColor& fill = Qt::black)
        : image(size, QImage::Format_ARGB32)
    {
        // A new QImage holds undefined pixels, so the fill comes before the painter and gives the
        // tests a known background.
        image.fill(fill);
        painter = std::make_unique<QPainter>(&image);
    }
    QImage done()
    {
        // The painter must let go of the image before it is handed out. It is inactive afterwards,
        // so a Canvas is drawn on first and asked for its image once, at the end.
        painter->end();
        return image;
    }
    // Declared before the painter so that it is destroyed after it: a QPainter must not outlive
    // the device it paints on.
    QImage image;
    std::unique_ptr<QPainter> painter;
};

/** A user who never ran the program, a skins root whose "Default" skin holds the two
    pictures, the scheme's tool-tip properties and the style over a fresh map. */
class WidgetStyle : public ::testing::Test
{
protected:
    // The skins folder, both pictures, the scheme and the scale factor are in place before the
    // style is constructed. No skin is selected here, so a test that needs the pictures calls
    // selectSkin() or changeSkin() itself.
    WidgetStyle()
    {
        qputenv("PELLOR_GUI_SKINS_DIRECTORY", m_skins.path().toUtf8());
        writeFile(svgFolder() + QStringLiteral("/Triangle.svg"), kTriangleSvg);
        writeFile(svgFolder() + QStringLiteral("/Checkmark.svg"), kCheckmarkSvg);
        setScheme("/Scheme/ToolTip/Background", kTipBackground.name());
        setScheme("/Scheme/ToolTip/Font", kTipText.name());
        // The text form of a QFont: family, point size 20, no pixel size, and further on the
        // weight 75. The tool tip test checks the 20 and the 75, so they change together.
        setScheme("/Scheme/Fonts/ToolTip_mac", QStringLiteral("DejaVu Sans,20,-1,5,75,0,0,0,0,0"));
        pellorStyleSetScaleFactor(1.0);
        root = std::make_unique<PellorScriptRoot>(map.get(), nullptr, nullptr);
        style = std::make_unique<PellorStyle>(root.get());
    }
    ~WidgetStyle() override
    {
        // The members would be destroyed only after this body, so the style and then the root it
        // was made from go first by hand. Otherwise the style would still be alive while the scale
        // factor and the environment variable are put back. Both are process-wide and would carry
        // over into the next test.
        style.reset();
        root.reset();
        pellorStyleSetScaleFactor(0.0);
        qunsetenv("PELLOR_GUI_SKINS_DIRECTORY");
    }

    QString svgFolder() const { return m_skins.path() + QStringLiteral("/Default/Svg"); }

    void setScheme(const char* path, const QString& value)
    {
        map->registerProperty(path, StringTranslator::createInitialState(value.toStdString(), false), true);
    }

    /** Changes "/GUI/SelectSkin" as the main window does when the user picks a skin. */
    void changeSkin()
    {
        // Odd changes select index 1, "Other", and even ones index 0, "Default", so each call is a
        // real change of value. Only the "Default" folder is written, yet tests that change the
        // skin once still expect its pictures. The first call registers the property and later
        // ones replace its state.
        ++m_skinChanges;
        const State state =
            StringListTranslator::createInitialState(m_skinChanges % 2, 0, std::string("Default,Other"));
        if (m_skinChanges == 1)
            map->registerProperty("/GUI/SelectSkin", state, true);
        else
            map->getProperty("/GUI/SelectSkin")->replace(state, true);
    }

    /** A skin change, and the event loop until its pictures are there. */
    void selectSkin()
    {
        changeSkin();
        // The condition is already true once a check mark exists, so this waits properly only for
        // the style's first rendering; tests of later changes wait on something else. A failure
        // here leaves this helper, not the calling test.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return !style->checkMark().isNull(); }));
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The fresh home comes before everything else, and the factory before the map that is
    // built from it.
    controlstest::FreshHome m_home;
    QTemporaryDir m_skins;
    int m_skinChanges = 0;
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    std::unique_ptr<PellorScriptRoot> root;
    std::unique_ptr<PellorStyle> style;
};

// The bar is 200 pixels long over a range of 0 to 100, so pixel results are easy to work out. With
// a page step of 100 the handle takes 200 * 100 / (100 + 100) = 100 pixels. The value and the
// slider position are kept equal, as in a bar that is not being dragged.
QStyleOptionSlider horizontalBar(int pageStep, int position)
{
    QStyleOptionSlider bar;
    bar.rect = QRect(0, 0, 200, 17);
    bar.orientation = Qt::Horizontal;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.pageStep = pageStep;
    bar.sliderPosition = position;
    bar.sliderValue = position;
    bar.direction = Qt::LeftToRight;
    return bar;
}

TEST_F(WidgetStyle, ScrollBarHandleLengthFollowsThePageStepAndTheScaledMinimum)
{
    // The handle is the bar's length times pageStep / (maximum - minimum + pageStep), but not
    // below the minimum. For 0 to 1000 with a page of 4000 that is 200 * 4000 / 5000 = 160; for a
    // page of 1 it is 200 / 101, about 2, which is raised to 24. In the last case the range plus
    // the page no longer fits an int; the plain ratio would be a third of the bar, 66 pixels, but
    // 24 is expected.
    struct Case
    {
        double scale;
        int minimum;
        int maximum;
        int pageStep;
        int handle;
    };
    const Case cases[] = {
        {1.0, 0, 100, 100, 100}, // half the range visible: half the bar
        {1.0, 0, 100, 1, 24},    // a tiny page: the slider minimum
        {2.0, 0, 100, 1, 48},    // the minimum grows with the display's scale
        {1.0, 0, 0, 10, 200},    // nothing to scroll: the whole bar
        {1.0, 0, 1000, 4000, 160},
        {1.0, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF, 24}, // a range too large to divide: the minimum
    };
    for (const Case& c : cases) {
        pellorStyleSetScaleFactor(c.scale);
        // A new style is made after the scale is set, because the fixture's own style was
        // constructed at scale 1.0. The case thus measures a style that has known its scale from
        // the start.
        PellorStyle scaled(root.get());
        QStyleOptionSlider bar = horizontalBar(c.pageStep, c.minimum);
        bar.minimum = c.minimum;
        bar.maximum = c.maximum;
        const QRect slider = scaled.subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider);
        EXPECT_EQ(slider.width(), c.handle) << c.scale << " " << c.maximum << " " << c.pageStep;
        EXPECT_EQ(slider.height(), 17);
    }
}

TEST_F(WidgetStyle, ScrollBarPartsSplitTheBarWithoutArrowButtons)
{
    // With a page step of 100 the handle is 100 pixels long and has 100 pixels to travel over a
    // range of 100, so the position equals the handle's offset: 50 puts it at x 50. Right to left
    // mirrors it, so position 0 lies at x 100. A page part with no room left keeps its place with
    // a length of 0.
    struct Case
    {
        Qt::Orientation orientation;
        Qt::LayoutDirection direction;
        int position;
        QStyle::SubControl part;
        QRect expected;
    };
    const Case cases[] = {
        {Qt::Horizontal, Qt::LeftToRight, 0, QStyle::SC_ScrollBarSlider, QRect(0, 0, 100, 17)},
        {Qt::Horizontal, Qt::LeftToRight, 0, QStyle::SC_ScrollBarAddPage, QRect(100, 0, 100, 17)},
        {Qt::Horizontal, Qt::LeftToRight, 0, QStyle::SC_ScrollBarSubPage, QRect(0, 0, 0, 17)},
        {Qt::Horizontal, Qt::LeftToRight, 50, QStyle::SC_ScrollBarSlider, QRect(50, 0, 100, 17)},
        {Qt::Horizontal, Qt::LeftToRight, 100, QStyle::SC_ScrollBarSlider, QRect(100, 0, 100, 17)},
        {Qt::Horizontal, Qt::LeftToRight, 100, QStyle::SC_ScrollBarSubPage, QRect(0, 0, 100, 17)},
        {Qt::Horizontal, Qt::LeftToRight, 30, QStyle::SC_ScrollBarGroove, QRect(0, 0, 200, 17)},
        {Qt::Horizontal, Qt::RightToLeft, 0, QStyle::SC_ScrollBarSlider, QRect(100, 0, 100, 17)},
        {Qt::Vertical, Qt::LeftToRight, 100, QStyle::SC_ScrollBarSlider, QRect(0, 100, 200, 100)},
        {Qt::Vertical, Qt::LeftToRight, 100, QStyle::SC_ScrollBarAddPage, QRect(0, 200, 200, 0)},
    };
    for (const Case& c : cases) {
        QStyleOptionSlider bar = horizontalBar(100, c.position);
        bar.orientation = c.orientation;
        bar.direction = c.direction;
        // The vertical bar is made 200 pixels high as well, so the same sums hold along y.
        if (c.orientation == Qt::Vertical)
            bar.rect = QRect(0, 0, 200, 200);
        EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &bar, c.part), c.expected)
            << c.orientation << " " << c.direction << " " << c.position << " " << c.part;
    }
    // The arrows have no area, so a click there hits nothing.
    for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        // The page of 10 gives 200 * 10 / 110, about 18, which is raised to the minimum of 24.
        // That leaves 176 pixels of travel, and position 40 of 100 puts the handle at 70.
        QStyleOptionSlider bar = horizontalBar(10, 40);
        const QRect rect = style->subControlRect(QStyle::CC_ScrollBar, &bar, arrow);
        EXPECT_TRUE(rect.isEmpty()) << arrow;
        // QRect counts its bottom right corner as inside, so a corner at (-1, -1) with the top
        // left at (0, 0) means a width and height of 0. The comparison pins the place too, which
        // isEmpty() alone would not.
        EXPECT_EQ(rect, QRect(QPoint(0, 0), QPoint(-1, -1))) << arrow;
        // Handle x 70 to 93: left of it is the page before, right to the end the page after.
        EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &bar, QPoint(1, 8)), QStyle::SC_ScrollBarSubPage);
        EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &bar, QPoint(198, 8)),
                  QStyle::SC_ScrollBarAddPage);
    }
}

TEST_F(WidgetStyle, ScrollBarDrawsAPillHandleWithADotOnTheGroove)
{
    struct Case
    {
        QStyle::SubControls active;
        QColor handle;
    };
    // Each role has its own colour, so a part drawn with the wrong one shows up. The groove and
    // the dot are expected in Base and the handle in Button; Window should appear at none of the
    // pixels tested.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(10, 10, 10));
    palette.setColor(QPalette::Button, QColor(90, 100, 110));
    palette.setColor(QPalette::Base, QColor(30, 40, 50));
    // Only the slider itself being active brightens the handle. With the page area active instead,
    // the handle keeps its plain colour.
    const Case cases[] = {
        {QStyle::SC_None, QColor(90, 100, 110)},
        {QStyle::SC_ScrollBarSlider, QColor(90, 100, 110).lighter(150)}, // hovered or pressed
        {QStyle::SC_ScrollBarAddPage, QColor(90, 100, 110)},
    };
    for (const Case& c : cases) {
        QStyleOptionSlider bar = horizontalBar(100, 0);
        bar.palette = palette;
        bar.activeSubControls = c.active;
        Canvas canvas(QSize(200, 17));
        style->drawComplexControl(QStyle::CC_ScrollBar, &bar, canvas.painter.get());
        const QImage image = canvas.done();
        // Handle x 0..99: the pill from x 2 to 97, y 4 to 12; its dot at (49, 8).
        EXPECT_EQ(image.pixelColor(20, 8), c.handle) << c.active;
        // Edges of round shapes blend with what lies behind them, so the dot's pixels are compared
        // by closeness. Exact colours are asked for only in flat areas.
        EXPECT_TRUE(closerTo(image.pixelColor(49, 8), QColor(30, 40, 50), c.handle)) << "the dot";
        EXPECT_TRUE(closerTo(image.pixelColor(48, 7), QColor(30, 40, 50), c.handle)) << "the dot";
        EXPECT_EQ(image.pixelColor(150, 8), QColor(30, 40, 50)) << "the groove";
        EXPECT_EQ(image.pixelColor(20, 2), QColor(30, 40, 50)) << "above the pill";
        // The pill's ends are round: its corner shows the groove more than the handle.
        EXPECT_TRUE(closerTo(image.pixelColor(2, 4), QColor(30, 40, 50), c.handle)) << c.active;
    }
}

TEST_F(WidgetStyle, MetricsAndHintsOfTheBrowserWidgets)
{
    // These are the values at scale factor 1.0, which the fixture sets. The slider minimum of 24
    // is the one the handle length test runs into, and 7 is the width a polished splitter reports.
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent), 17);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarSliderMin), 24);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_SplitterWidth), 7);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_MenuPanelWidth), 1);
    EXPECT_EQ(style->styleHint(QStyle::SH_EtchDisabledText), 0);
}

TEST_F(WidgetStyle, CheckedMenuItemsShowTheSkinsCheckMark)
{
    // The style has no pictures until a skin change has been handled by the event loop; without
    // this call the checked items would have no mark to show.
    selectSkin();
    struct Case
    {
        bool checked;
        bool selected;
        const QColor* mark; // null: no picture
    };
    // A selected item shows the mark in the skin's own colour and an unselected one shows it
    // inverted. An unchecked item must show neither.
    const Case cases[] = {
        {true, true, &kCheckColor},
        {true, false, &kInvertedCheckColor},
        {false, true, nullptr},
        {false, false, nullptr},
    };
    for (const Case& c : cases) {
        QStyleOptionMenuItem item;
        item.rect = QRect(0, 0, 200, 22);
        item.text = QStringLiteral("Sort by BPM");
        item.menuItemType = QStyleOptionMenuItem::Normal;
        item.checkType = QStyleOptionMenuItem::NonExclusive;
        item.checked = c.checked;
        item.state = QStyle::State_Enabled | (c.selected ? QStyle::State_Selected : QStyle::State_None);
        item.maxIconWidth = 20;
        Canvas canvas(QSize(200, 22));
        style->drawControl(QStyle::CE_MenuItem, &item, canvas.painter.get());
        const QImage image = canvas.done();
        // The picture: x 4 to 13, y 6 to 15.
        const QColor centre = image.pixelColor(9, 11);
        if (c.mark != nullptr) {
            EXPECT_EQ(centre, *c.mark) << c.checked << c.selected;
            // The two opposite corners prove the mark's full 10 by 10 size and its place, which
            // the centre alone could not. It is centred in the row: (22 - 10) / 2 = 6 is its top.
            EXPECT_EQ(image.pixelColor(4, 6), *c.mark) << c.checked << c.selected;
            EXPECT_EQ(image.pixelColor(13, 15), *c.mark) << c.checked << c.selected;
        } else {
            EXPECT_NE(centre, kCheckColor) << c.checked << c.selected;
            EXPECT_NE(centre, kInvertedCheckColor) << c.checked << c.selected;
        }
    }
}

TEST_F(WidgetStyle, HeaderDelimiterDotsFollowTheWidgetsProperties)
{
    struct Case
    {
        QVariant left;  // "_pellor_DrawLeftHeaderDelimiter"; invalid: not set
        QVariant right; // "_pellor_DrawRightHeaderDelimiter"
        QStyleOptionHeader::SectionPosition position;
        bool withWidget;
        bool leftDot;
        bool rightDot;
    };
    // The properties govern only the outer edges of the whole header: the left of the first
    // section, the right of the last, and both of a single one. Inner edges have their dot
    // whatever the properties say, as the Middle case shows. A left property that is not set
    // counts as false, while with no widget to ask both dots are drawn.
    const Case cases[] = {
        {false, QVariant(), QStyleOptionHeader::Beginning, true, false, true},
        {true, QVariant(), QStyleOptionHeader::Beginning, true, true, true},
        {QVariant(), QVariant(), QStyleOptionHeader::Beginning, true, false, true},
        {false, false, QStyleOptionHeader::Middle, true, true, true},
        {QVariant(), false, QStyleOptionHeader::End, true, true, false},
        {QVariant(), true, QStyleOptionHeader::End, true, true, true},
        {false, false, QStyleOptionHeader::OnlyOneSection, true, false, false},
        {true, true, QStyleOptionHeader::OnlyOneSection, true, true, true},
        {QVariant(), QVariant(), QStyleOptionHeader::OnlyOneSection, false, true, true},
    };
    const QColor base(200, 200, 200);
    const QColor dot(20, 20, 120);
    for (const Case& c : cases) {
        QWidget header;
        if (c.left.isValid())
            header.setProperty("_pellor_DrawLeftHeaderDelimiter", c.left);
        if (c.right.isValid())
            header.setProperty("_pellor_DrawRightHeaderDelimiter", c.right);
        QStyleOptionHeader section;
        section.rect = QRect(10, 10, 100, 21);
        section.position = c.position;
        section.palette.setColor(QPalette::Base, base);
        section.palette.setColor(QPalette::Window, QColor(60, 60, 60));
        section.palette.setColor(QPalette::WindowText, dot);
        Canvas canvas(QSize(130, 40));
        style->drawControl(QStyle::CE_HeaderSection, &section, canvas.painter.get(), c.withWidget ? &header : nullptr);
        const QImage image = canvas.done();
        // The section covers y 10 to 30 and x 10 to 109, so its middle row is 20 and the dots are
        // looked for in columns 10 and 109. Column 60 checks that the area between them is plain
        // Base.
        const int cy = 20;
        EXPECT_EQ(image.pixelColor(60, cy), base);
        EXPECT_EQ(image.pixelColor(10, cy) == dot, c.leftDot) << c.left.toString().toStdString() << " " << c.position;
        EXPECT_EQ(image.pixelColor(109, cy) == dot, c.rightDot)
            << c.right.toString().toStdString() << " " << c.position;
    }
}

/** Per row, the number of triangle-coloured pixels; rows without any are left out. */
std::vector<int> triangleRows(const QImage& image)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            // The limits leave some slack for smoothed edges: a pixel that is mostly red still
            // counts, while a faint one does not. A row near the tip can therefore be missing from
            // the result.
            count += color.red() > 200 && color.green() < 60 && color.blue() < 60 ? 1 : 0;
        }
        if (count > 0)
            rows.push_back(count);
    }
    return rows;
}

QImage drawHeader(PellorStyle& style, QStyleOptionHeader::SortIndicator indicator)
{
    QStyleOptionHeader header;
    header.rect = QRect(20, 20, 120, 24);
    header.sortIndicator = indicator;
    header.position = QStyleOptionHeader::Middle;
    header.orientation = Qt::Horizontal;
    header.state |= QStyle::State_Horizontal;
    header.text = QStringLiteral("BPM");
    // The image is larger than the header's rectangle on every side, so red drawn outside the
    // section would be counted too.
    Canvas canvas(QSize(180, 80));
    style.drawControl(QStyle::CE_Header, &header, canvas.painter.get());
    return canvas.done();
}

TEST_F(WidgetStyle, SortUpDrawsTheTriangleFlippedAgainstSortDown)
{
    selectSkin();
    const std::vector<int> down = triangleRows(drawHeader(*style, QStyleOptionHeader::SortDown));
    const std::vector<int> up = triangleRows(drawHeader(*style, QStyleOptionHeader::SortUp));
    // This guards the checks below: front() and back() need a vector that is not empty, and two
    // empty results would compare as equal flips. Eight rather than twelve allows for thin rows
    // near the tip that triangleRows() leaves out.
    ASSERT_GE(down.size(), 8u);
    EXPECT_GT(down.front(), down.back()) << "the picture as it is: pointing down";
    // A picture flipped top to bottom has the same row counts in reverse order, so up must equal
    // down read from its end.
    EXPECT_EQ(up, std::vector<int>(down.rbegin(), down.rend()));
    EXPECT_TRUE(triangleRows(drawHeader(*style, QStyleOptionHeader::None)).empty());
}

TEST_F(WidgetStyle, AHeaderTitleTooWideForItsSectionStaysInsideItAndClearOfTheSortArrow)
{
    selectSkin();
    const QColor canvas(90, 90, 90);
    const QColor base(20, 20, 20);
    struct Case
    {
        const char* what;
        QStyleOptionHeader::SortIndicator indicator;
        int width;
    };
    const Case cases[] = {
        {"sorted, its title wider than its room", QStyleOptionHeader::SortDown, 60},
        {"sorted, narrow", QStyleOptionHeader::SortDown, 34},
        {"sorted the other way", QStyleOptionHeader::SortUp, 40},
        {"not sorted, narrower than its title", QStyleOptionHeader::None, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStyleOptionHeader header;
        header.rect = QRect(60, 10, c.width, 24);
        header.sortIndicator = c.indicator;
        header.position = QStyleOptionHeader::Middle;
        header.orientation = Qt::Horizontal;
        header.state |= QStyle::State_Horizontal;
        header.text = QStringLiteral("TRACK #");
        header.palette.setColor(QPalette::Base, base);
        header.palette.setColor(QPalette::ButtonText, Qt::white);
        header.palette.setColor(QPalette::WindowText, Qt::white);
        // The option's metrics and the painter's font below describe the same font. If they
        // differed, a title could be measured at one width and drawn at another, and the check of
        // its room would mean little.
        header.fontMetrics = QFontMetrics(QFont(QStringLiteral("DejaVu Sans"), 12, QFont::Bold));
        Canvas drawn(QSize(200, 44), canvas);
        drawn.painter->setFont(QFont(QStringLiteral("DejaVu Sans"), 12, QFont::Bold));
        style->drawControl(QStyle::CE_Header, &header, drawn.painter.get());
        const QImage image = drawn.done();
        // The delimiter dots reach two pixels past the section's edges; nothing else may.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Outside the section everything must still have the canvas colour. ASSERT ends
                // the test at the first stray pixel, where EXPECT could report thousands.
                if (x < header.rect.left() - 2 || x > header.rect.right() + 2) {
                    ASSERT_EQ(image.pixelColor(x, y), canvas) << "ink at " << x << ", " << y;
                }
            }
        }
        // Within the section the title's white stays in the title's room: it is neither cut at
        // the section's edge nor drawn beside or under the arrow.
        const QRect room = style->subElementRect(QStyle::SE_HeaderLabel, &header, nullptr);
        // The label's room comes from the style itself, so the test holds the drawing to the
        // style's own layout. Three columns at each edge are skipped because the delimiter dots
        // are drawn there in WindowText, which is white here like the title.
        for (int y = header.rect.top(); y <= header.rect.bottom(); ++y) {
            for (int x = header.rect.left() + 3; x <= header.rect.right() - 3; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (x < room.left() || x > room.right()) {
                    // All three channels must be bright to count as title ink. That leaves out the
                    // dark base of 20 and the red arrow, whose green and blue are low.
                    EXPECT_FALSE(pixel.red() > 150 && pixel.green() > 150 && pixel.blue() > 150)
                        << "title ink at " << x << ", " << y;
                }
            }
        }
        image.save(QStringLiteral("/tmp/zorvane-header-%1.png").arg(c.width));
    }
}

TEST_F(WidgetStyle, SkinChangesInOnePassRenderThePicturesOnce)
{
    // With the picture gone, each rendering logs one failure to load it, which makes the number of
    // renderings countable.
    QFile::remove(svgFolder() + QStringLiteral("/Triangle.svg"));
    LogCapture log;
    changeSkin();
    changeSkin();
    // Two changes lead back to index 0, so the value ends at "Default" although the skin did
    // change in between.
    EXPECT_EQ(map->getProperty("/GUI/SelectSkin")->translator()->string(), QStringLiteral("Default"));
    EXPECT_EQ(log.count(QStringLiteral("Failed to load SVG from:")), 0) << "nothing rendered before the loop runs";
    EXPECT_TRUE(style->checkMark().isNull());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !style->checkMark().isNull(); }));
    // One more pass gives a second rendering the chance to run, if one were still queued; the
    // count after it must stay at 1.
    QCoreApplication::processEvents();
    const QString triangle = svgFolder() + QStringLiteral("/Triangle.svg");
    EXPECT_EQ(log.count(QStringLiteral("Failed to load SVG from: \"%1\"").arg(triangle)), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Failed to load SVG from:")), 1);
    // The log text contains the full signature of the rendering method, so a change to its name,
    // parameters or return type must be made here as well.
    EXPECT_TRUE(log.contains(QStringLiteral("QPixmap PellorStyle::renderSvg(const QString &, const QSize &)")));
    // A missing picture draws nothing where it would be.
    EXPECT_TRUE(style->triangle().isNull());
    EXPECT_TRUE(triangleRows(drawHeader(*style, QStyleOptionHeader::SortDown)).empty());

    // A later change renders the skin's pictures anew.
    writeFile(triangle, kTriangleSvg);
    changeSkin();
    // The check mark is already there from the earlier rendering, so the wait is for the triangle,
    // which was null until now.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !style->triangle().isNull(); }));
    EXPECT_EQ(style->triangle().size(), QSize(12, 12));
    EXPECT_FALSE(triangleRows(drawHeader(*style, QStyleOptionHeader::SortDown)).empty());
}

TEST_F(WidgetStyle, ASkinChangeOnAnotherThreadRendersOnTheStylesThread)
{
    // The first change, which registers the property, is made and rendered on this thread, so the
    // other thread only replaces the state of an existing property.
    changeSkin();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !style->checkMark().isNull(); }));
    // Without its file the check mark turns null at the next rendering. This makes the moment of
    // that rendering visible: the old mark stays until the pictures are made again.
    QFile::remove(svgFolder() + QStringLiteral("/Checkmark.svg"));
    std::thread changer([&] { changeSkin(); });
    // The thread is joined before any check, so its change is complete. This thread has run no
    // events meanwhile, so a rendering queued for it cannot have happened yet.
    changer.join();
    EXPECT_FALSE(style->checkMark().isNull()) << "nothing rendered on the changing thread";
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return style->checkMark().isNull(); }));
}

TEST_F(WidgetStyle, TheInvertedCheckMarkKeepsTheAlpha)
{
    // This replaces the fixture's full square by one whose left half, x 0 to 4, is filled and
    // whose right half is transparent. It is written before the skin is selected, as the file is
    // read when the pictures are rendered.
    writeFile(svgFolder() + QStringLiteral("/Checkmark.svg"),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
              "<rect width=\"5\" height=\"10\" fill=\"#20C040\"/></svg>");
    selectSkin();
    const QImage mark = style->checkMark().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage inverted = style->invertedCheckMark().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(mark.size(), QSize(10, 10));
    ASSERT_EQ(inverted.size(), QSize(10, 10));
    EXPECT_EQ(inverted.pixelColor(2, 5), kInvertedCheckColor);
    EXPECT_EQ(qAlpha(inverted.pixel(8, 5)), 0) << "transparent stays transparent";
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const QRgb pixel = mark.pixel(x, y);
            EXPECT_EQ(qAlpha(inverted.pixel(x, y)), qAlpha(pixel)) << x << "," << y;
            // Only opaque pixels are compared exactly, since partly transparent ones can be
            // rounded when a pixmap stores its colours multiplied by alpha. The mask flips the
            // three colour bytes and leaves alpha alone: 0xFF20C040 becomes 0xFFDF3FBF.
            if (qAlpha(pixel) == 255) {
                EXPECT_EQ(inverted.pixel(x, y), pixel ^ 0x00FFFFFFu) << x << "," << y;
            }
        }
    }
}

TEST_F(WidgetStyle, ProgressBarsFillTheirShareInTheHighlightColour)
{
    struct Case
    {
        int minimum;
        int maximum;
        int progress;
        int filled;
    };
    // The filled width is 200 * progress / (maximum - minimum), so 33 of 100 gives 66 pixels. A
    // range of 0 to 0 has nothing to divide by and is expected to fill nothing.
    const Case cases[] = {{0, 100, 50, 100}, {0, 100, 100, 200}, {0, 100, 0, 0}, {0, 0, 0, 0}, {0, 100, 33, 66}};
    const QColor highlight(250, 120, 0);
    for (const Case& c : cases) {
        QStyleOptionProgressBar bar;
        bar.rect = QRect(0, 0, 200, 10);
        bar.minimum = c.minimum;
        bar.maximum = c.maximum;
        bar.progress = c.progress;
        bar.palette.setColor(QPalette::Highlight, highlight);
        Canvas canvas(QSize(200, 10));
        // The groove is drawn first and the contents over it, as the contents would otherwise be
        // covered.
        style->drawControl(QStyle::CE_ProgressBarGroove, &bar, canvas.painter.get());
        style->drawControl(QStyle::CE_ProgressBarContents, &bar, canvas.painter.get());
        const QImage image = canvas.done();
        int filled = 0;
        // The bound is tested before the pixel, so a full bar stops at 200 without reading past
        // the image. This counts the unbroken run from the left edge; the check of the last column
        // then finds any fill at the far end.
        while (filled < 200 && image.pixelColor(filled, 5) == highlight)
            ++filled;
        EXPECT_EQ(filled, c.filled) << c.maximum << " " << c.progress;
        EXPECT_EQ(image.pixelColor(199, 5) == highlight, c.filled == 200);
    }
}

TEST_F(WidgetStyle, AToolTipIsARoundedRectangleInTheSchemesColoursAndFont)
{
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QToolTip::showText(owner.mapToGlobal(QPoint(20, 20)), QStringLiteral("MMMM Tempo"), &owner);
    QWidget* tip = nullptr;
    // Qt's tool tip widget is a private class, so it cannot be named in code. It is found among
    // the top-level widgets by its class name.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QTipLabel") == 0)
            tip = widget;
    }
    ASSERT_NE(tip, nullptr);
    tip->setStyle(style.get());
    // The style brings a larger font to a tip that is already laid out, so its size is worked out
    // again before it is grabbed.
    tip->adjustSize();
    EXPECT_EQ(tip->font().pointSize(), 20);
    EXPECT_EQ(tip->font().weight(), 75);
    const QImage image = tip->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // setStyle() does not take ownership, and Qt may keep the tip after this test. It goes back to
    // the application's style here, before the fixture destroys the one it was using.
    tip->setStyle(nullptr);
    QToolTip::hideText();
    ASSERT_GT(image.width(), 20);
    // One pixel in from the middle of an edge lies inside the rounded shape but clear of the text,
    // so the plain background is expected there.
    EXPECT_EQ(image.pixelColor(1, image.height() / 2), kTipBackground);
    EXPECT_EQ(image.pixelColor(image.width() / 2, 1), kTipBackground);
    EXPECT_NE(image.pixelColor(0, 0), kTipBackground) << "a rounded corner";
    int text = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Only pixels of exactly the text colour count. Smoothed glyph edges blend with the
        // background and are left out, which is why the text is long and the limit low.
        for (int x = 0; x < image.width(); ++x)
            text += image.pixelColor(x, y) == kTipText ? 1 : 0;
    }
    EXPECT_GT(text, 20) << "the text in the scheme's colour";
}

TEST_F(WidgetStyle, PolishMakesScrollBarsAndSplitterHandlesHover)
{
    QSplitter splitter;
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    QScrollBar bar(Qt::Vertical);
    QWidget plain;
    for (QWidget* widget : {static_cast<QWidget*>(&splitter), static_cast<QWidget*>(&bar), &plain}) {
        widget->setStyle(style.get());
        // Qt polishes a widget when it is first shown. These are never shown, so polishing is
        // asked for by hand.
        widget->ensurePolished(); // as when shown
    }
    EXPECT_TRUE(bar.testAttribute(Qt::WA_Hover));
    // Handle 1 is the one between the two widgets; Qt keeps handle 0 hidden. The loop gives the
    // style to the splitter and not to its handles directly, so this also checks that the handle
    // is reached through the splitter.
    EXPECT_TRUE(splitter.handle(1)->testAttribute(Qt::WA_Hover));
    EXPECT_EQ(splitter.handleWidth(), 7);
    EXPECT_FALSE(plain.testAttribute(Qt::WA_Hover));
}

/** The main window makes the style and keeps it; registering the skin selection renders the
    pictures of the skin it finds. */
TEST_F(WidgetStyle, TheMainWindowMakesTheStyleForTheBrowser)
{
    map->registerProperty("/Client/Quit", TwoStateTranslator::createInitialState(false, false, "", ""), true);
    map->registerProperty("/Engine/SaveState", ActionTriggerTranslator::createInitialState(false, false, "", ""), true);
    auto gui = std::make_unique<PellorGUI>(nullptr, map.get(), nullptr, nullptr);
    // This is a second style beside the fixture's own, working on the same map. The test never
    // calls changeSkin(), so its pictures can come only from what init() sets off.
    PellorStyle* made = gui->pellorStyle();
    ASSERT_NE(made, nullptr);
    // Constructing the window renders nothing yet. The pictures arrive after init(), once the
    // event loop has run.
    EXPECT_TRUE(made->checkMark().isNull());
    gui->init();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !made->checkMark().isNull(); }));
    EXPECT_EQ(made->checkMark().size(), QSize(10, 10));
    EXPECT_EQ(made->triangle().size(), QSize(12, 12));
    EXPECT_NE(static_cast<QStyle*>(made), QApplication::style()) << "not the application's style";
}

} // namespace PellorStyleTest_cpp

int main(int argc, char** argv)
{
    // Widgets, tool tips and pixmaps need a QApplication, so the tests run under the widgets kind
    // of application.
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
