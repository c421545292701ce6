// The skins' text field in a shown window: placement and scrolling of the text, editing
// through the keyboard, the pointer and the slots, and drawing at the screen's resolution.
#include "gui/text/ScalableTextInput.h"
#include "gui/text/ZemDeclarativeFont.h"
#include "tests/gui/support/QmlSceneSupport.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace ScalableTextInputTest_cpp {

using guitest::QmlScene;

/** Counts the emissions of one signal. */
template <class Sender, class Signal>
std::shared_ptr<int> counter(Sender* sender, Signal signal)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(sender, signal, [count] { ++*count; });
    return count;
}

// One field of a known font at a whole width; the tests set the rest.
const char* const oneField = R"qml(
Item {
    width: 400; height: 200
    property alias input: field
    ScalableTextInput {
        id: field
        x: 10; y: 10; width: 100; height: 20
        font.family: "DejaVu Sans"; font.pixelSize: 12
    }
}
)qml";

class ScalableTextInputScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.show(oneField));
        input = scene.find<ScalableTextInput>("input");
        ASSERT_NE(input, nullptr);
    }

    void TearDown() override
    {
        EXPECT_TRUE(scene.log().messages().isEmpty()) << scene.log().messages().join('\n').toStdString();
        EXPECT_NO_QML_WARNINGS(scene);
    }

    /** Gives the field the keyboard. */
    ::testing::AssertionResult focus()
    {
        input->forceActiveFocus();
        if (scene.view().activeFocusItem() != input)
            return ::testing::AssertionFailure() << "the field did not get the keyboard focus";
        return ::testing::AssertionSuccess();
    }

    /** The item x of a text position. */
    int xOf(int position) const { return qRound(input->positionToRectangle(position).x()); }

    QmlScene scene;
    ScalableTextInput* input = nullptr;
};

TEST_F(ScalableTextInputScene, TheSameTextEmitsNothingAndKeepsCursorAndSelection)
{
    input->setText("abcdef");
    input->select(1, 4);
    const auto text = counter(input, &ScalableTextInput::textChanged);
    const auto display = counter(input, &ScalableTextInput::displayTextChanged);
    const auto cursor = counter(input, &ScalableTextInput::cursorPositionChanged);
    const auto selection = counter(input, &ScalableTextInput::selectedTextChanged);

    input->setText("abcdef");
    EXPECT_EQ(*text + *display + *cursor + *selection, 0);
    EXPECT_EQ(input->selectedText(), "bcd");
    EXPECT_EQ(input->cursorPosition(), 4);

    // A new text emits, and as set from outside it puts the cursor at its end.
    input->setText("abc");
    EXPECT_EQ(*text, 1);
    EXPECT_EQ(*display, 1);
    EXPECT_EQ(input->cursorPosition(), 3);
    EXPECT_EQ(input->selectedText(), "");
}

TEST_F(ScalableTextInputScene, ANarrowTextIsPlacedByTheAlignment)
{
    // The bounding rectangle is one cursor width wider than the item: with autoScroll a
    // right-aligned text ends at its last unit, which is the item's right edge.
    const int width = 100;
    const int bw = width + 1;
    input->setText("12.5");
    const int used = qRound(input->implicitWidth());
    ASSERT_GT(used, 10);
    ASSERT_LT(used, width / 2);

    const struct
    {
        ScalableTextInput::HAlignment alignment;
        bool autoScroll;
        int start;
    } cases[] = {
        {ScalableTextInput::AlignLeft, true, 0},
        {ScalableTextInput::AlignRight, true, bw - 1 - used},
        {ScalableTextInput::AlignHCenter, true, (bw - used) / 2},
        {ScalableTextInput::AlignLeft, false, 0},
        {ScalableTextInput::AlignRight, false, width - used},
        {ScalableTextInput::AlignHCenter, false, (width - used) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "alignment " << c.alignment << ", autoScroll " << c.autoScroll);
        input->setAutoScroll(c.autoScroll);
        input->setHAlign(c.alignment);
        EXPECT_EQ(xOf(0), c.start);
        EXPECT_EQ(xOf(4), c.start + used);
        if (c.alignment == ScalableTextInput::AlignRight) {
            EXPECT_EQ(xOf(4), width);
            EXPECT_LT(input->positionToRectangle(4).right(), input->boundingRect().right() + 0.5);
        }
    }
}

TEST_F(ScalableTextInputScene, APressOnACharacterPutsTheCursorNextToIt)
{
    // Hit testing goes through the same text origin as painting, shifted or scrolled.
    input->setText("8888");
    const struct
    {
        ScalableTextInput::HAlignment alignment;
        bool autoScroll;
    } cases[] = {
        {ScalableTextInput::AlignLeft, true},    {ScalableTextInput::AlignRight, true},
        {ScalableTextInput::AlignHCenter, true}, {ScalableTextInput::AlignLeft, false},
        {ScalableTextInput::AlignRight, false},  {ScalableTextInput::AlignHCenter, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "alignment " << c.alignment << ", autoScroll " << c.autoScroll);
        input->setAutoScroll(c.autoScroll);
        input->setHAlign(c.alignment);
        for (int position = 0; position <= 4; ++position) {
            // Just inside the character next to the position (the one before it at the end,
            // which may be the item's right edge).
            const int x = position < 4 ? xOf(position) + 1 : xOf(position) - 1;
            input->setCursorPosition(position == 0 ? 4 : 0);
            scene.click(input, QPointF(x, 10));
            EXPECT_EQ(input->cursorPosition(), position);
            EXPECT_EQ(input->positionAt(x), position);
        }
    }
    EXPECT_TRUE(input->hasActiveFocus());
}

TEST_F(ScalableTextInputScene, TypingPastTheRightEdgeKeepsTheCursorAtTheEdge)
{
    input->setWidth(40);
    const int bw = 41;
    ASSERT_TRUE(focus());
    const QString digits = QStringLiteral("1234567890123");
    for (int i = 0; i < digits.size(); ++i) {
        scene.type(digits.mid(i, 1));
        ASSERT_EQ(input->text(), digits.left(i + 1));
        if (input->implicitWidth() > bw)
            EXPECT_EQ(xOf(input->cursorPosition()), bw - 1) << "after " << i + 1 << " digits";
        else
            EXPECT_EQ(xOf(0), 0) << "after " << i + 1 << " digits";
    }
    ASSERT_GT(input->implicitWidth(), bw);

    // Without a cursor item, a cursor moved by keys alone does not scroll the text.
    scene.key(Qt::Key_Home);
    EXPECT_EQ(input->cursorPosition(), 0);
    EXPECT_LT(xOf(0), 0);
    // A change of the width does.
    input->setWidth(41);
    EXPECT_EQ(xOf(0), 0);
}

TEST_F(ScalableTextInputScene, ACursorItemFollowsTheCursorAndScrollsTheText)
{
    QQmlComponent delegate(qmlEngine(input));
    delegate.setData("import QtQuick 2.0\nRectangle { objectName: \"cursor\"; width: 2; color: \"red\" }",
                     QUrl("file:///Cursor.qml"));
    input->setWidth(40);
    input->setText("1234567890123");
    input->setCursorDelegate(&delegate);
    auto* cursor = input->findChild<QQuickItem*>("cursor");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->parentItem(), input);
    EXPECT_EQ(input->boundingRect().width(), 42);
    EXPECT_EQ(cursor->height(), input->implicitHeight());
    EXPECT_EQ(qRound(cursor->x()), 40);

    ASSERT_TRUE(focus());
    scene.key(Qt::Key_Home);
    EXPECT_EQ(qRound(cursor->x()), 0);
    EXPECT_EQ(xOf(0), 0);

    input->setCursorDelegate(nullptr);
    EXPECT_EQ(input->boundingRect().width(), 41);
}

TEST_F(ScalableTextInputScene, ADelegateThatMakesNoItemIsReported)
{
    QQmlComponent delegate(qmlEngine(input));
    delegate.setData("import QtQml 2.0\nQtObject {}", QUrl("file:///Cursor.qml"));
    input->setCursorDelegate(&delegate);
    EXPECT_EQ(scene.takeWarnings().filter("Could not instantiate cursor delegate").size(), 1);
    EXPECT_EQ(input->boundingRect().width(), 101);
    scene.log().clear();
}

TEST_F(ScalableTextInputScene, SelectTakesBothDirectionsAndIgnoresPositionsOutsideTheText)
{
    const struct
    {
        int start;
        int end;
        int selectionStart;
        int selectionEnd;
        int cursor;
        const char* selected;
    } cases[] = {
        {1, 3, 1, 3, 3, "bc"},
        // Backwards: the cursor ends at the start of the selection.
        {3, 1, 1, 3, 1, "bc"},
        {0, 6, 0, 6, 6, "abcdef"},
        // Ignored: the previous selection (2 to 4) stays.
        {-1, 2, 2, 4, 4, "cd"},
        {2, -1, 2, 4, 4, "cd"},
        {2, 7, 2, 4, 4, "cd"},
        {7, 2, 2, 4, 4, "cd"},
    };
    input->setText("abcdef");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "select(" << c.start << ", " << c.end << ")");
        input->select(2, 4);
        input->select(c.start, c.end);
        EXPECT_EQ(input->selectionStart(), c.selectionStart);
        EXPECT_EQ(input->selectionEnd(), c.selectionEnd);
        EXPECT_EQ(input->cursorPosition(), c.cursor);
        EXPECT_EQ(input->selectedText(), c.selected);
    }
}

TEST_F(ScalableTextInputScene, CutDeletesTheSelectionOrTheNextCharacter)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("kept");
    input->setText("abcdef");
    input->setCursorPosition(2);
    input->cut();
    EXPECT_EQ(input->text(), "abdef");
    EXPECT_EQ(input->cursorPosition(), 2);
    EXPECT_EQ(clipboard->text(), "kept");

    input->select(1, 3);
    input->cut();
    EXPECT_EQ(input->text(), "aef");
    EXPECT_EQ(clipboard->text(), "bd");

    // A password is never copied.
    input->setEchoMode(ScalableTextInput::Password);
    input->selectAll();
    input->cut();
    EXPECT_EQ(input->text(), "");
    EXPECT_EQ(clipboard->text(), "bd");
}

TEST_F(ScalableTextInputScene, ThePasswordCharacterIsTheFirstOfTheTextWritten)
{
    input->setText("abc");
    input->setEchoMode(ScalableTextInput::Password);
    EXPECT_EQ(input->displayText(), "***");
    const auto changed = counter(input, &ScalableTextInput::passwordCharacterChanged);

    const struct
    {
        const char* written;
        const char* display;
        int emitted;
    } writes[] = {
        {"ab", "aaa", 1},
        // Emitted again though nothing changes.
        {"ab", "aaa", 2},
        // An empty text changes nothing and emits nothing.
        {"", "aaa", 2},
        {"#", "###", 3},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.written);
        input->setPasswordCharacter(w.written);
        EXPECT_EQ(input->displayText(), w.display);
        EXPECT_EQ(*changed, w.emitted);
    }
    EXPECT_EQ(input->passwordCharacter(), "#");
    EXPECT_EQ(input->text(), "abc");
}

TEST_F(ScalableTextInputScene, AMaskKeepsTheMaximumLength)
{
    const auto changed = counter(input, &ScalableTextInput::maximumLengthChanged);
    input->setText("abcdef");
    input->setMaxLength(3);
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(input->text(), "abc");

    input->setInputMask("999");
    input->setMaxLength(10);
    EXPECT_EQ(*changed, 2);
    EXPECT_EQ(input->maxLength(), 3);
}

TEST_F(ScalableTextInputScene, KeysThatLeaveTheFieldReachTheParent)
{
    // The parent's Keys handler sees Left at the start and Right at the end, but not while
    // a selection would end.
    input->setText("ab");
    ASSERT_TRUE(focus());
    int parentKeys = 0;
    auto* parent = input->parentItem();
    struct Filter : QObject
    {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress)
                ++*count;
            return false;
        }
    } filter;
    filter.count = &parentKeys;
    parent->installEventFilter(&filter);

    const struct
    {
        int cursor;
        bool selectAll;
        int key;
        int reachesParent;
    } cases[] = {
        {0, false, Qt::Key_Left, 1},      {2, false, Qt::Key_Right, 1}, {1, false, Qt::Key_Left, 0},
        {2, true, Qt::Key_Right, 0},      {1, false, Qt::Key_Up, 1},    {1, false, Qt::Key_Down, 1},
        {1, false, Qt::Key_Backspace, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " at " << c.cursor);
        input->setText("ab");
        input->setCursorPosition(c.cursor);
        if (c.selectAll)
            input->selectAll();
        parentKeys = 0;
        scene.key(c.key);
        EXPECT_EQ(parentKeys, c.reachesParent);
    }
    parent->removeEventFilter(&filter);
}

TEST_F(ScalableTextInputScene, MeasuresStayInItemUnitsWhenScaled)
{
    input->setText("88.88");
    input->select(1, 3);
    const QRect cursor = input->cursorRectangle();
    const QRectF position = input->positionToRectangle(2);
    const QSizeF implicitSize(input->implicitWidth(), input->implicitHeight());
    EXPECT_EQ(position.height(), cursor.height());

    input->setTransformOrigin(QQuickItem::TopLeft);
    for (const qreal scale : {2.0, 0.5, 1.0}) {
        SCOPED_TRACE(scale);
        input->setScale(scale);
        input->parentItem()->setScale(scale);
        EXPECT_EQ(input->cursorRectangle(), cursor);
        EXPECT_EQ(input->positionToRectangle(2), position);
        EXPECT_EQ(QSizeF(input->implicitWidth(), input->implicitHeight()), implicitSize);
        EXPECT_EQ(input->positionAt(qRound(position.x()) + 1), 2);
    }
}

// A field whose font a skin declares once and binds.
const char* const fieldWithDeclaredFont = R"qml(
Item {
    width: 400; height: 200
    property alias input: field
    property alias declared: statusFont
    ZEMFont { id: statusFont; family: "DejaVu Sans"; pointSizeF: 10 }
    ScalableTextInput { id: field; width: 300; height: 40; font: statusFont.font; text: "128.00" }
}
)qml";

TEST(ScalableTextInputFonts, AFieldFollowsTheFontItDeclaresOnce)
{
    ZemDeclarativeFont::setPhysicalDpiOverride(96);
    QmlScene scene;
    ASSERT_TRUE(scene.show(fieldWithDeclaredFont));
    ZemDeclarativeFont::setPhysicalDpiOverride(-1);
    auto* input = scene.find<ScalableTextInput>("input");
    auto* declared = scene.find<ZemDeclarativeFont>("declared");
    ASSERT_NE(input, nullptr);
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(input->font().pointSizeF(), 10);
    const QSizeF small(input->implicitWidth(), input->implicitHeight());

    const auto changed = counter(input, &ScalableTextInput::fontChanged);
    declared->setPointSizeF(20);
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(input->font().pointSizeF(), 20);
    EXPECT_NEAR(input->implicitWidth(), 2 * small.width(), 2);
    EXPECT_NEAR(input->implicitHeight(), 2 * small.height(), 2);
    EXPECT_NEAR(input->cursorRectangle().height(), input->implicitHeight(), 1);
    EXPECT_TRUE(scene.log().messages().isEmpty()) << scene.log().messages().join('\n').toStdString();
    EXPECT_NO_QML_WARNINGS(scene);
}

// Two fields of one text: one drawn at 12 pixels and scaled by 2, one drawn at 24 pixels.
const char* const scaledFields = R"qml(
Rectangle {
    width: 400; height: 200
    color: "white"
    property alias scaled: small
    property alias large: big
    property alias plain: plainSmall
    ScalableTextInput {
        id: small
        x: 10; y: 10; width: 80; height: 16
        transformOrigin: Item.TopLeft; scale: 2
        font.family: "DejaVu Sans"; font.pixelSize: 12
        text: "Tempo 128"
        selectionColor: "#2050ff"; selectedTextColor: "white"
    }
    ScalableTextInput {
        id: big
        x: 10; y: 60; width: 160; height: 32
        font.family: "DejaVu Sans"; font.pixelSize: 24
        text: "Tempo 128"
    }
    ScalableTextInput {
        id: plainSmall
        x: 10; y: 110; width: 80; height: 16
        font.family: "DejaVu Sans"; font.pixelSize: 12
        text: "Tempo 128"
    }
}
)qml";

/** The rectangle of the pixels darker than the white background. */
QRect inkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 250)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

/** Of the aligned 2 x 2 blocks with ink, the share whose four pixels differ: 0 for a
    picture enlarged by 2 after drawing. */
double shareOfMixedBlocks(const QImage& image)
{
    int inked = 0;
    int mixed = 0;
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = image.pixel(x + 1, y);
            const QRgb c = image.pixel(x, y + 1);
            const QRgb d = image.pixel(x + 1, y + 1);
            if (qGray(a) >= 250 && qGray(b) >= 250 && qGray(c) >= 250 && qGray(d) >= 250)
                continue;
            ++inked;
            if (a != b || a != c || a != d)
                ++mixed;
        }
    }
    return inked == 0 ? 0 : double(mixed) / inked;
}

TEST(ScalableTextInputPixels, AScaledFieldDrawsItsGlyphsAtTheScreensResolution)
{
    if (!QmlScene::canGrab())
        GTEST_SKIP() << "the offscreen platform cannot grab a Qt Quick window (the xvfb run of this test does)";
    QmlScene scene;
    ASSERT_TRUE(scene.show(scaledFields));
    ASSERT_EQ(scene.view().effectiveDevicePixelRatio(), 1);
    QImage frame = scene.view().grabWindow();
    ASSERT_FALSE(frame.isNull());
    frame = frame.convertToFormat(QImage::Format_RGB32);

    const QImage scaled = frame.copy(10, 10, 160, 32);
    const QImage large = frame.copy(10, 60, 160, 32);
    const QImage enlarged = frame.copy(10, 110, 80, 16).scaled(160, 32);
    // The glyphs have the size of text twice as large...
    const QRect scaledInk = inkBox(scaled);
    const QRect largeInk = inkBox(large);
    ASSERT_FALSE(scaledInk.isEmpty()) << "nothing drawn";
    EXPECT_NEAR(scaledInk.left(), largeInk.left(), 2);
    EXPECT_NEAR(scaledInk.right(), largeInk.right(), 4);
    EXPECT_NEAR(scaledInk.top(), largeInk.top(), 2);
    EXPECT_NEAR(scaledInk.bottom(), largeInk.bottom(), 2);
    // ...and are drawn from the outlines at that size, not enlarged after drawing.
    EXPECT_EQ(shareOfMixedBlocks(enlarged), 0);
    EXPECT_GT(shareOfMixedBlocks(scaled), 0.3);

    // A selection in the scaled field, for a look at it.
    auto* input = scene.find<ScalableTextInput>("scaled");
    input->select(6, 9);
    frame = scene.view().grabWindow().convertToFormat(QImage::Format_RGB32);
    const QString shot = QDir::temp().filePath("zorvane-scaled-text-input.png");
    frame.copy(0, 0, 200, 60).save(shot);
    // The highlight covers the selected digits at device resolution, and nothing before them.
    const QRgb highlight = qRgb(0x20, 0x50, 0xff);
    const int first = 10 + qRound(2 * input->positionToRectangle(6).x());
    const int last = 10 + qRound(2 * input->positionToRectangle(9).x());
    const int bottom = 10 + 2 * input->cursorRectangle().height();
    int inside = 0;
    int highlighted = 0;
    int before = 0;
    for (int y = 11; y < bottom - 1; ++y) {
        for (int x = 10; x < last - 1; ++x) {
            const bool isHighlight = frame.pixel(x, y) == highlight;
            if (x > first) {
                ++inside;
                highlighted += isHighlight ? 1 : 0;
            } else if (x < first - 1) {
                before += isHighlight ? 1 : 0;
            }
        }
    }
    EXPECT_GT(highlighted, inside / 2) << shot.toStdString();
    EXPECT_EQ(before, 0) << shot.toStdString();

    // Right-aligned, the cursor after the last character lies on the column right of the
    // item, which is drawn too, in the text colour over whatever lies below. (Just made
    // visible, the cursor is in the on phase of its blink: no event runs before the grab.)
    input->setHAlign(ScalableTextInput::AlignRight);
    input->setCursorPosition(9);
    input->setCursorVisible(true);
    frame = scene.view().grabWindow().convertToFormat(QImage::Format_RGB32);
    const int middle = 10 + input->cursorRectangle().height();
    for (const int x : {10 + 2 * 80, 10 + 2 * 80 + 1})
        EXPECT_EQ(frame.pixel(x, middle), qRgb(0, 0, 0)) << x;
    EXPECT_EQ(frame.pixel(10 + 2 * 80 + 2, middle), qRgb(255, 255, 255));
    EXPECT_TRUE(scene.log().messages().isEmpty()) << scene.log().messages().join('\n').toStdString();
    EXPECT_NO_QML_WARNINGS(scene);
}

} // namespace ScalableTextInputTest_cpp
