// The skins' text item in a window: its layout, eliding and implicit size, where its lines
// and its drawn area sit, what clip does, links and images of rich text, styled text, and
// glyphs drawn at the screen's resolution when the item is scaled.
#include "gui/text/ScalableText.h"
#include "gui/text/StyledText.h"
#include "tests/gui/support/QmlSceneSupport.h"

#include <QFontMetrics>
#include <QMetaProperty>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace ScalableTextTest_cpp {

/** The smallest rectangle holding every pixel that is not the background. */
QRect inkBounds(const QImage& image, QRgb background = qRgb(255, 255, 255))
{
    // Starts as a null rectangle, which QRect's union ignores, so the first differing pixel alone
    // sets the bounds. An image of plain background returns it unchanged, and isEmpty() is then
    // true.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != (background & 0xffffff))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

/** The item drawn onto white through its own paint, with margin pixels round it. */
QImage painted(ScalableText& text, int margin = 20)
{
    // The fractional part of the item's size is dropped. The margin lies on all four sides, so ink
    // that runs over the item's edges still lands in the image and can be measured.
    QImage image(int(text.width()) + 2 * margin, int(text.height()) + 2 * margin, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Puts the item's origin at (margin, margin). A caller that wants item coordinates has to
    // shift the measured bounds back by the same amount.
    painter.translate(margin, margin);
    // A direct call needs neither a window nor the scene graph, so tests built on it also run
    // where a window cannot be grabbed.
    text.paint(&painter);
    painter.end();
    return image;
}

int countColour(const QImage& image, const QRect& area, bool (*matches)(QRgb))
{
    int count = 0;
    // QRect's bottom() and right() name the last row and column inside the area, hence the <= in
    // both loops. The area may reach past the image: pixels outside it are skipped, not read.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && matches(image.pixel(x, y)))
                ++count;
    return count;
}

bool isInk(QRgb pixel)
{
    return qGray(pixel) < 160;
}

bool isRed(QRgb pixel)
{
    // Strict enough to leave out soft edges: red half blended into white is about (255, 128, 128)
    // and fails on green and blue. Counts are therefore lower than the number of pixels a red
    // glyph touches.
    return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

class ScalableTexts : public ::testing::Test
{
protected:
    // Wraps the items in a white Rectangle, the background inkBounds() assumes, and returns the
    // item whose objectName is "text", so each scene must have one. A failed load is only an
    // EXPECT here, since a function that returns a value cannot use ASSERT; the tests assert on
    // the pointer themselves.
    ScalableText* show(const QString& items, int width = 400, int height = 200, const QUrl& base = {})
    {
        // The items are filled in last. Chained arg() calls replace the lowest marker left, so a
        // percent sign followed by a digit in the items would be taken for a marker if they went
        // in earlier.
        const QString qml = QStringLiteral("Rectangle { color: \"white\"; width: %1; height: %2\n%3\n}")
                                .arg(width)
                                .arg(height)
                                .arg(items);
        // The base is what relative URLs in the scene, such as image sources, are resolved
        // against. Scenes without such URLs leave it empty.
        const bool shown = base.isEmpty() ? m_scene.show(qml) : m_scene.show(qml, base);
        EXPECT_TRUE(shown);
        return m_scene.item<ScalableText>(QStringLiteral("text"));
    }

    void SetUp() override
    {
        qRegisterMetaType<ScalableText::TextStyle>();
        qRegisterMetaType<ScalableText::HAlignment>();
        qRegisterMetaType<ScalableText::VAlignment>();
        qRegisterMetaType<ScalableText::TextFormat>();
        qRegisterMetaType<ScalableText::TextElideMode>();
    }

    // Makes an unexpected QML warning fail whichever test caused it. A test that provokes warnings
    // on purpose has to collect them with takeWarnings() before it ends.
    void TearDown() override { EXPECT_NO_QML_WARNINGS(m_scene); }

    guitest::QmlScene m_scene;
};

TEST_F(ScalableTexts, AnEmptyTextIsOneLineOfTheFontHighAndKeepsItsWidth)
{
    ScalableText* text = show(QStringLiteral("ScalableText { objectName: \"text\"; font.pixelSize: 20 }"));
    ASSERT_NE(text, nullptr);
    // Measured from the item's own font, so the expected height holds for whatever font the
    // machine supplies.
    const int line = QFontMetrics(text->font()).height();
    EXPECT_EQ(text->implicitHeight(), line);
    EXPECT_EQ(text->implicitWidth(), 0);

    text->setText(QStringLiteral("Deck A"));
    // Kept to compare with after the text is emptied: the implicit width then stays at this value,
    // whereas an item that never had a text reports 0.
    const qreal width = text->implicitWidth();
    EXPECT_GT(width, 20);
    text->setText(QString());
    EXPECT_EQ(text->implicitHeight(), line);
    EXPECT_EQ(text->implicitWidth(), width);
    EXPECT_EQ(text->paintedHeight(), line);
}

TEST_F(ScalableTexts, OnlyASingleLineWithAWidthIsElided)
{
    ScalableText* text = show(QStringLiteral("ScalableText { objectName: \"text\"; font.pixelSize: 14 }"));
    ASSERT_NE(text, nullptr);
    const QString oneLine = QStringLiteral("Artist name - a long title of a track");
    const QString twoLines = QStringLiteral("Artist name\na long title of a track");
    const struct
    {
        QString text;
        ScalableText::TextElideMode elide;
        // Whether the text is expected to be cut down to the 50 pixels of the item.
        bool elided;
    } cases[] = {
        {oneLine, ScalableText::ElideRight, true},
        {oneLine, ScalableText::ElideLeft, true},
        {oneLine, ScalableText::ElideMiddle, true},
        {oneLine, ScalableText::ElideNone, false},
        // A line break makes the text multi-line: it is never elided.
        {twoLines, ScalableText::ElideRight, false},
    };
    for (const auto& c : cases) {
        // Emptied first, so that the case's text is laid out with the new mode and width already
        // in place and nothing remains of the previous case's text.
        text->setText(QString());
        text->setElideMode(c.elide);
        text->setWidth(50);
        text->setText(c.text);
        if (c.elided) {
            // Elided in whole pixels, measured laid out and rounded up: at most one more.
            EXPECT_LE(text->paintedWidth(), 51) << c.text.toStdString() << c.elide;
            // The lower bound makes sure that some of the text survives the cut; an item that
            // painted nothing would pass the upper bound alone.
            EXPECT_GT(text->paintedWidth(), 10) << c.text.toStdString() << c.elide;
        } else {
            // Text that is not elided overflows the item and reports its full width. For the
            // two-line text this is the width of its longer line.
            EXPECT_GT(text->paintedWidth(), 50) << c.text.toStdString() << c.elide;
        }
    }

    // A wider item elides again, to the new width.
    text->setElideMode(ScalableText::ElideRight);
    text->setText(oneLine);
    // The text was already cut to 50 pixels by the line before. A painted width above 50 shows
    // that the full text was elided afresh, not the shortened one kept.
    text->setWidth(120);
    EXPECT_GT(text->paintedWidth(), 50);
    EXPECT_LE(text->paintedWidth(), 120);
}

TEST_F(ScalableTexts, ASampleStringFixesTheImplicitWidthUntilTheFontChanges)
{
    ScalableText* text = show(QStringLiteral(R"(ScalableText {
        objectName: "text"; font.pixelSize: 16; implicitWidthFromString: "88888888"; text: "128.00"
    })"));
    ASSERT_NE(text, nullptr);
    // The width the sample takes in the item's font. The comparisons below are exact, so the item
    // has to measure by the same horizontalAdvance().
    const qreal sample = QFontMetrics(text->font()).horizontalAdvance(QStringLiteral("88888888"));
    // Within this test the name hides the function painted().
    QSignalSpy painted(text, &ScalableText::paintedSizeChanged);
    // Shorter than the sample, longer, empty and of ordinary length: none of them may move the
    // width.
    for (const char* shown : {"1", "128.00 BPM and a much longer text", "", "99.5"}) {
        text->setText(QString::fromLatin1(shown));
        EXPECT_EQ(text->implicitWidth(), sample) << shown;
        EXPECT_EQ(text->paintedWidth(), sample) << shown;
        // The scene sets no width, so the item's width follows its implicit width and is fixed by
        // the sample as well.
        EXPECT_EQ(text->width(), sample) << shown;
    }
    // The signal is sent at least once although the painted width read in every round was the
    // same.
    EXPECT_GT(painted.count(), 0);

    QFont larger = text->font();
    larger.setPixelSize(30);
    // Only the font changes here. The item has to measure the stored sample again by itself,
    // without being given the string a second time.
    text->setFont(larger);
    const qreal largerSample = QFontMetrics(larger).horizontalAdvance(QStringLiteral("88888888"));
    EXPECT_GT(largerSample, sample);
    EXPECT_EQ(text->implicitWidth(), largerSample);
    EXPECT_EQ(text->paintedWidth(), largerSample);

    // An empty sample hands the width back to the layout.
    text->setImplicitWidthFromString(QString());
    // Dropping the sample lays nothing out: the item still holds "99.5", yet its implicit width is
    // 0 until the next text arrives.
    EXPECT_EQ(text->implicitWidth(), 0);
    text->setText(QStringLiteral("1"));
    EXPECT_GT(text->implicitWidth(), 0);
    // A quarter of the sample is two of its eight digits, and one digit has to fit well below
    // that. A width still taken from the sample would fail.
    EXPECT_LT(text->implicitWidth(), largerSample / 4);
}

TEST_F(ScalableTexts, AlignedLinesKeepTheirPlaceUntilTheNextLayout)
{
    ScalableText* text = show(QStringLiteral(R"(ScalableText {
        objectName: "text"; width: 200; font.pixelSize: 16
        horizontalAlignment: ScalableText.AlignRight; text: "Right\naligned lines"
    })"));
    ASSERT_NE(text, nullptr);
    const int margin = 20;
    // Shifted back by the margin, so the bounds are in item coordinates and can be compared even
    // when the painted images differ in size.
    const QRect at200 = inkBounds(painted(*text, margin)).translated(-margin, -margin);
    EXPECT_LE(at200.right(), 200);
    // A few pixels are allowed between the last glyph's ink and the item's edge at 200. Ink
    // further left would mean the longer line is not right-aligned.
    EXPECT_GE(at200.right(), 195);

    // A width change that needs no new layout leaves the lines where they were.
    text->setWidth(300);
    EXPECT_EQ(inkBounds(painted(*text, margin)).translated(-margin, -margin), at200);
    // And so does the alignment itself.
    text->setHAlign(ScalableText::AlignLeft);
    text->setHAlign(ScalableText::AlignRight);
    EXPECT_EQ(inkBounds(painted(*text, margin)).translated(-margin, -margin), at200);

    // The next layout puts them at the new edge.
    text->setText(QStringLiteral("Right\naligned lines!"));
    const QRect at300 = inkBounds(painted(*text, margin)).translated(-margin, -margin);
    EXPECT_LE(at300.right(), 300);
    EXPECT_GE(at300.right(), 295);
}

TEST_F(ScalableTexts, AStyleOnlyEnlargesTheDrawnAreaAndSoLiftsBottomAlignedText)
{
    ScalableText* text = show(QStringLiteral(R"(ScalableText {
        objectName: "text"; width: 120; height: 60; font.pixelSize: 16; text: "Cue"
    })"));
    ASSERT_NE(text, nullptr);
    const struct
    {
        ScalableText::VAlignment alignment;
        ScalableText::TextStyle style;
        // How many pixels higher the styled glyphs sit. The numbers fit a drawn area 2 pixels
        // taller: bottom alignment moves the text by all 2, centring by half of it, 1, and top
        // alignment by 0.
        int lift;
    } cases[] = {
        {ScalableText::AlignBottom, ScalableText::Outline, 2}, {ScalableText::AlignBottom, ScalableText::Raised, 2},
        {ScalableText::AlignBottom, ScalableText::Sunken, 2},  {ScalableText::AlignVCenter, ScalableText::Outline, 1},
        {ScalableText::AlignTop, ScalableText::Outline, 0},
    };
    for (const auto& c : cases) {
        text->setVAlign(c.alignment);
        // Each case starts from the unstyled picture with its own alignment; otherwise the style
        // of the case before would already have lifted the text it is compared with.
        text->setStyle(ScalableText::Normal);
        const QImage normal = painted(*text);
        text->setStyle(c.style);
        // Red occurs nowhere else in the picture, so a single outline or shadow pixel in the style
        // colour would show up in the count below.
        text->setStyleColor(QColor(Qt::red));
        const QImage styled = painted(*text);
        // Image rows grow downwards, so lifted text has the smaller top.
        EXPECT_EQ(inkBounds(styled).top(), inkBounds(normal).top() - c.lift) << c.alignment << " " << c.style;
        // No outline, no shadow: the same glyphs, moved.
        EXPECT_EQ(inkBounds(styled).height(), inkBounds(normal).height()) << c.alignment << " " << c.style;
        EXPECT_EQ(countColour(styled, styled.rect(), isRed), 0) << c.alignment << " " << c.style;
    }
}

TEST_F(ScalableTexts, TextLargerThanTheItemIsCutWhileClipIsFalse)
{
    // Clipping is seen only in the window's picture, not in a direct call of paint(), so the test
    // has to be skipped where no window can be grabbed.
    if (!guitest::QmlScene::canGrab())
        GTEST_SKIP() << "the offscreen platform cannot grab a Qt Quick window (the xvfb run of this test does)";
    ScalableText* text = show(QStringLiteral(R"(ScalableText {
        objectName: "text"; x: 60; y: 60; width: 30; height: 12
        font.pixelSize: 30; text: "WWWW"; verticalAlignment: ScalableText.AlignVCenter
    })"),
                              300, 160);
    ASSERT_NE(text, nullptr);
    // Has to match the position and size given in the scene above.
    const QRect item(60, 60, 30, 12);
    for (bool clip : {false, true}) {
        text->setClip(clip);
        const QImage shown = m_scene.grab();
        ASSERT_FALSE(shown.isNull());
        const QRect ink = inkBounds(shown);
        // contains() is false for an empty rectangle, so with clip true a window without any text
        // would otherwise pass as text that sticks out.
        ASSERT_FALSE(ink.isEmpty()) << clip;
        // With clip false the ink has to stay inside the item, and with clip true it has to reach
        // beyond it. Mind the direction: here clip set to false is what cuts the text.
        EXPECT_EQ(item.contains(ink), !clip)
            << "clip " << clip << ": ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    }
}

TEST_F(ScalableTexts, PressAndReleaseOnALinkActivateIt)
{
    // The MouseArea is declared before the text and fills the scene, so it lies beneath and
    // receives only the presses the text lets through.
    ScalableText* text = show(QStringLiteral(R"(
        MouseArea { objectName: "below"; anchors.fill: parent; property int presses: 0; onPressed: presses++ }
        ScalableText {
            objectName: "text"; font.pixelSize: 20
            text: "<a href=\"zorvane:deck/1\">Deck one</a> and more words"
        })"));
    ASSERT_NE(text, nullptr);
    QQuickItem* below = m_scene.item(QStringLiteral("below"));
    QSignalSpy links(text, &ScalableText::linkActivated);
    // The text sits at the scene's origin, so these are item and scene coordinates alike. The link
    // opens the line; the second point lies 10 pixels before the line's end, within the plain
    // words.
    const QPointF onLink(10, 10);
    const QPointF offLink(text->implicitWidth() - 10, 10);

    // In the second case the press on the link is kept from the item below, but releasing
    // elsewhere does not activate the link.
    const struct
    {
        QPointF press;
        QPointF release;
        int links;
        int pressesBelow;
    } cases[] = {
        {onLink, onLink, 1, 0},
        {onLink, offLink, 0, 0},
        // A press beside every link is not the text's: it reaches the item beneath.
        {offLink, onLink, 0, 1},
    };
    for (const auto& c : cases) {
        links.clear();
        below->setProperty("presses", 0);
        m_scene.mouse(QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton);
        m_scene.mouse(QEvent::MouseButtonRelease, c.release, Qt::LeftButton, Qt::NoButton);
        // An ASSERT, because the line below takes the first recorded signal and must not do so on
        // an empty list.
        ASSERT_EQ(links.count(), c.links) << c.press.x() << " " << c.release.x();
        if (c.links > 0) {
            EXPECT_EQ(links.first().first().toString(), QStringLiteral("zorvane:deck/1"));
        }
        EXPECT_EQ(below->property("presses").toInt(), c.pressesBelow) << c.press.x();
    }
}

TEST_F(ScalableTexts, RichTextImagesLoadAndAFailureIsReportedOnceForAllItems)
{
    QTemporaryDir dir;
    QImage red(12, 12, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("red.png"))));
    // Only the directory counts: relative sources resolve next to this file name, and no such file
    // is written.
    const QUrl base = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Scene.qml")));
    ScalableText* text = show(QStringLiteral(R"(
        ScalableText { objectName: "text"; font.pixelSize: 14; textFormat: ScalableText.RichText
                       text: "<img src=\"red.png\"> ready" }
        ScalableText { objectName: "first"; y: 40; text: "<img src=\"missing.png\"> first" }
        ScalableText { objectName: "second"; y: 80; text: "<img src=\"missing.png\"> second" })"),
                              400, 200, base);
    ASSERT_NE(text, nullptr);
    // Already 0 right after loading: local images are not left pending, so the picture can be
    // painted without waiting.
    EXPECT_EQ(text->resourcesLoading(), 0);
    const QImage image = painted(*text, 0);
    // The image has 12 x 12 = 144 red pixels; 100 leaves room for edges blended by a fractional
    // position.
    EXPECT_GE(countColour(image, image.rect(), isRed), 100);

    // Two items name the same missing image, yet one warning is expected. Taking the warnings also
    // clears them, so that the later check sees only new ones and TearDown finds none.
    QStringList warnings = m_scene.takeWarnings();
    EXPECT_EQ(warnings.filter(QStringLiteral("missing.png")).size(), 1) << warnings.join('\n').toStdString();
    EXPECT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    // New text with the same missing image: still once.
    m_scene.item<ScalableText>(QStringLiteral("first"))->setText(QStringLiteral("<img src=\"missing.png\"> again"));
    warnings = m_scene.takeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(ScalableTexts, ASetterNotifiesOnlyAChange)
{
    ScalableText* text = show(QStringLiteral("ScalableText { objectName: \"text\" }"));
    ASSERT_NE(text, nullptr);
    QFont font;
    font.setPixelSize(23);
    const struct
    {
        // Each value differs from the one a fresh item holds, so the first write counts as a
        // change.
        const char* property;
        QVariant value;
    } cases[] = {
        {"text", QStringLiteral("Master")},
        {"font", font},
        {"color", QColor(Qt::blue)},
        {"style", int(ScalableText::Sunken)},
        {"styleColor", QColor(Qt::green)},
        {"horizontalAlignment", int(ScalableText::AlignHCenter)},
        {"verticalAlignment", int(ScalableText::AlignBottom)},
        {"wrapMode", int(ScalableText::WrapAnywhere)},
        {"textFormat", int(ScalableText::StyledText)},
        {"elide", int(ScalableText::ElideMiddle)},
    };
    for (const auto& c : cases) {
        const QMetaProperty property = text->metaObject()->property(text->metaObject()->indexOfProperty(c.property));
        ASSERT_TRUE(property.hasNotifySignal()) << c.property;
        // The leading "2" is what Qt's SIGNAL() macro puts before a signature, and QSignalSpy
        // expects it in this string form.
        QSignalSpy spy(text, QByteArray("2" + property.notifySignal().methodSignature()).constData());
        ASSERT_TRUE(property.write(text, c.value)) << c.property;
        // The same value again: the setter has to recognise it and stay silent, which keeps the
        // count at 1.
        ASSERT_TRUE(property.write(text, c.value)) << c.property;
        EXPECT_EQ(spy.count(), 1) << c.property;
        EXPECT_EQ(property.read(text), c.value) << c.property;
    }

    // Between two formats without rich text the layout stays until something lays it out.
    text->setTextFormat(ScalableText::PlainText);
    text->setText(QStringLiteral("<b>Sync</b>"));
    // As plain text the tags are drawn letter by letter, so this width includes them.
    const qreal plain = text->implicitWidth();
    QSignalSpy format(text, &ScalableText::textFormatChanged);
    text->setTextFormat(ScalableText::StyledText);
    EXPECT_EQ(format.count(), 1);
    EXPECT_EQ(text->implicitWidth(), plain);
    // The loop left WrapAnywhere set, so this is a real change and lays the text out. Only now are
    // the tags read as styles, and the line becomes narrower.
    text->setWrapMode(ScalableText::NoWrap);
    EXPECT_LT(text->implicitWidth(), plain);
}

TEST_F(ScalableTexts, StyledTextIsDrawnWithItsStyles)
{
    ScalableText* text = show(QStringLiteral(R"(ScalableText {
        objectName: "text"; font.pixelSize: 20; textFormat: ScalableText.StyledText
        text: "<font color=\"#ff0000\">Red</font> &amp; black"
    })"));
    ASSERT_NE(text, nullptr);
    const QImage image = painted(*text, 0);
    const int redWidth = QFontMetrics(text->font()).horizontalAdvance(QStringLiteral("Red"));
    EXPECT_GT(countColour(image, QRect(0, 0, redWidth, image.height()), isRed), 20);
    // Begins 2 pixels past the measured word to allow for glyph overhang. The area runs beyond the
    // image's right edge, which countColour() tolerates.
    EXPECT_EQ(countColour(image, QRect(redWidth + 2, 0, image.width(), image.height()), isRed), 0);
}

TEST(StyledText, TagsBecomeFormatsAndEntitiesCharacters)
{
    QFont base;
    base.setPointSize(10);
    const struct
    {
        QString styled;
        QString text;
        // The number of format ranges. Line breaks and entities alter the text but add none, so
        // "a<br>b" has 0, while the bold and italic runs of the second case make 2.
        int ranges;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain"), 0},
        {QStringLiteral("<b>bold</b> and <i>it</i>"), QStringLiteral("bold and it"), 2},
        {QStringLiteral("a<br>b"), QStringLiteral("a\u2028b"), 0},
        {QStringLiteral("&lt;b&gt; &amp; &#65;&#x42;"), QStringLiteral("<b> & AB"), 0},
        {QStringLiteral("<p>one</p><p>two</p>"), QStringLiteral("one\u2028two\u2028"), 0},
        // Unknown tags go, their content stays; a tag left open ends with the text.
        {QStringLiteral("<blink>x</blink> <u>open"), QStringLiteral("x open"), 1},
        {QStringLiteral("a < b"), QStringLiteral("a < b"), 0},
        {QStringLiteral("5 &unknown; 6"), QStringLiteral("5 &unknown; 6"), 0},
    };
    for (const auto& c : cases) {
        const Pellor::StyledTextParse parsed = Pellor::parseStyledText(c.styled, base);
        EXPECT_EQ(parsed.text, c.text) << c.styled.toStdString();
        EXPECT_EQ(parsed.formats.size(), c.ranges) << c.styled.toStdString();
    }

    const Pellor::StyledTextParse link =
        Pellor::parseStyledText(QStringLiteral("<a href='zorvane:x'><font size=\"+1\">L</font></a>"), base);
    // Two nested tags around the same letter yield a single range that carries both the link and
    // the size.
    ASSERT_EQ(link.formats.size(), 1);
    EXPECT_EQ(link.formats[0].format.anchorHref(), QStringLiteral("zorvane:x"));
    // A size of "+1" enlarges the base font by a fifth: 10 points become 12.
    EXPECT_DOUBLE_EQ(link.formats[0].format.fontPointSize(), 12.0);
}

/** Sum of absolute grey differences over two images of one size, per pixel. */
double meanDifference(const QImage& a, const QImage& b)
{
    // Both images must have the same size, as b is read at a's coordinates, and must not be empty,
    // as the sum is divided by the pixel count. The result runs from 0 for equal images to 255 for
    // black against white.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

TEST_F(ScalableTexts, AScaledTextIsDrawnAtTheScreensResolution)
{
    if (!guitest::QmlScene::canGrab())
        GTEST_SKIP() << "the offscreen platform cannot grab a Qt Quick window (the xvfb run of this test does)";
    // The same word three times: at 12 px scaled by 2, at 24 px, and at 12 px unscaled.
    ScalableText* text = show(QStringLiteral(R"(
        ScalableText { objectName: "text"; x: 10; y: 10; scale: 2; transformOrigin: Item.TopLeft
                       font.family: "DejaVu Sans"; font.pixelSize: 12; text: "Tempo 128" }
        ScalableText { objectName: "twice"; x: 10; y: 70; font.family: "DejaVu Sans"; font.pixelSize: 24
                       text: "Tempo 128" }
        ScalableText { objectName: "small"; x: 10; y: 130; font.family: "DejaVu Sans"; font.pixelSize: 12
                       text: "Tempo 128" })"),
                              300, 170);
    ASSERT_NE(text, nullptr);
    auto* twice = m_scene.item<ScalableText>(QStringLiteral("twice"));
    const QImage shown = m_scene.grab();
    ASSERT_FALSE(shown.isNull());
    const qreal ratio = m_scene.view().effectiveDevicePixelRatio();
    // Taken from the 24 pixel item and used for the scaled one too: 12 pixels at scale 2 should
    // fill the same area. Multiplied by the ratio because the grabbed picture is in device pixels.
    const QSize area = (QSizeF(twice->width(), twice->height()) * ratio).toSize();
    const QImage scaled = shown.copy(QRect((QPointF(10, 10) * ratio).toPoint(), area));
    const QImage large = shown.copy(QRect((QPointF(10, 70) * ratio).toPoint(), area));
    // What an enlarged picture of the small text would look like.
    const QImage enlarged = shown.copy(QRect((QPointF(10, 130) * ratio).toPoint(), area / 2)).scaled(area);
    scaled.save(QStringLiteral("/tmp/zorvane-scalable-text.png"));
    shown.save(QStringLiteral("/tmp/zorvane-scalable-text-window.png"));

    // Compared where their ink begins: the glyphs, not where the lines fall.
    const QRect scaledInk = inkBounds(scaled);
    const QRect largeInk = inkBounds(large);
    const QRect enlargedInk = inkBounds(enlarged);
    ASSERT_FALSE(scaledInk.isEmpty());
    EXPECT_NEAR(scaledInk.width(), largeInk.width(), 3);
    EXPECT_NEAR(scaledInk.height(), largeInk.height(), 2);
    // meanDifference() needs equal sizes, so all three are cut to the smallest ink width and
    // height among them.
    const QSize common = scaledInk.size().boundedTo(largeInk.size()).boundedTo(enlargedInk.size());
    const QImage largeGlyphs = large.copy(QRect(largeInk.topLeft(), common));
    const double sharp = meanDifference(scaled.copy(QRect(scaledInk.topLeft(), common)), largeGlyphs);
    const double blocky = meanDifference(enlarged.copy(QRect(enlargedInk.topLeft(), common)), largeGlyphs);
    // The scaled text must differ from real 24 pixel text by less than 60% of what the enlarged
    // picture does. With a blocky value of 50, for instance, sharp has to stay below 30.
    EXPECT_LT(sharp, blocky * 0.6) << "scaled " << sharp << ", enlarged " << blocky;
}

} // namespace ScalableTextTest_cpp
