// The skins' tempo field in a shown window: the signals its pointer gestures and keys give,
// and the tempo numbers it takes.
#include "gui/text/TempoTextEdit.h"
#include "tests/gui/support/QmlSceneSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace TempoTextEditTest_cpp {

using guitest::QmlScene;

// The tests rely on this layout: the alias has the name the fixture passes to find(), the point
// (5, 5) lies inside the 80 by 20 field, and the text is six characters long.
const char* const tempoField = R"qml(
Item {
    width: 400; height: 200
    property alias tempo: field
    PellorTempoTextEdit {
        id: field
        x: 10; y: 10; width: 80; height: 20
        text: "128.00"
    }
}
)qml";

// Signal names land in one list in the order emitted, so a test checks order and number together.
class TempoTextEditScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.show(tempoField));
        tempo = scene.find<TempoTextEdit>("tempo");
        // A fatal failure in SetUp keeps the test body from running, so the tests use the pointer
        // without checking it.
        ASSERT_NE(tempo, nullptr);
        // The outer lambda builds one slot per signal. It keeps just the pointer to the name,
        // which is enough because the names are string literals.
        const auto record = [this](const char* name) { return [this, name] { emitted << name; }; };
        QObject::connect(tempo, &TempoTextEdit::tap, record("tap"));
        QObject::connect(tempo, &TempoTextEdit::reset, record("reset"));
        QObject::connect(tempo, &TempoTextEdit::edit, record("edit"));
        QObject::connect(tempo, &TempoTextEdit::endEdit, record("endEdit"));
        QObject::connect(tempo, &TempoTextEdit::learn, record("learn"));
        QObject::connect(tempo, &ScalableTextInput::accepted, record("accepted"));
    }

    void TearDown() override
    {
        // Runs after each test body, so a stray log message fails a test whose own checks all
        // passed.
        EXPECT_TRUE(scene.log().messages().isEmpty()) << scene.log().messages().join('\n').toStdString();
        EXPECT_NO_QML_WARNINGS(scene);
    }

    /** The recorded signals so far, joined, and forgotten. */
    std::string taken()
    {
        // An empty list gives "", which is how the tests check that nothing was emitted.
        const std::string joined = emitted.join(' ').toStdString();
        emitted.clear();
        return joined;
    }

    // The held buttons include the one going down; for a release they leave out the one going up.
    void press(Qt::MouseButton button, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
    {
        scene.mouse(QEvent::MouseButtonPress, tempo, QPointF(5, 5), button, held, modifiers);
    }

    void release(Qt::MouseButton button, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
    {
        scene.mouse(QEvent::MouseButtonRelease, tempo, QPointF(5, 5), button, held, modifiers);
    }

    QmlScene scene;
    TempoTextEdit* tempo = nullptr;
    QStringList emitted;
};

TEST_F(TempoTextEditScene, PressesBecomeLearnResetOrTap)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers control = Qt::ControlModifier;
    const struct
    {
        const char* name;
        Qt::MouseButton first;
        // A second button pressed while the first is held (NoButton: none).
        Qt::MouseButton second;
        Qt::KeyboardModifiers modifiers;
        // The signals of the whole row in press order. Releases add none: left then right is two
        // presses and gives "tap tap".
        const char* emitted;
    } cases[] = {
        {"left", Qt::LeftButton, Qt::NoButton, none, "tap"},
        {"left with Shift", Qt::LeftButton, Qt::NoButton, shift, "reset"},
        {"right", Qt::RightButton, Qt::NoButton, none, "learn"},
        {"right with Shift", Qt::RightButton, Qt::NoButton, shift, "learn"},
        {"right with Control", Qt::RightButton, Qt::NoButton, control, "learn"},
        {"left with Control", Qt::LeftButton, Qt::NoButton, control, "learn"},
        {"left with Shift and Control", Qt::LeftButton, Qt::NoButton, shift | control, "reset"},
        {"left with Alt and Control", Qt::LeftButton, Qt::NoButton, control | Qt::AltModifier, "tap"},
        // Both buttons held: the second press is neither button alone.
        {"left, then right", Qt::LeftButton, Qt::RightButton, none, "tap tap"},
        {"right, then left", Qt::RightButton, Qt::LeftButton, none, "learn tap"},
        {"left, then right with Shift", Qt::LeftButton, Qt::RightButton, shift, "reset reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        press(c.first, c.first, c.modifiers);
        if (c.second != Qt::NoButton) {
            press(c.second, c.first | c.second, c.modifiers);
            release(c.second, c.first, c.modifiers);
        }
        release(c.first, Qt::NoButton, c.modifiers);
        // Reading the signals also clears them, so the next row starts from an empty list.
        EXPECT_EQ(taken(), c.emitted);
    }
    // A press neither focuses the field nor moves its cursor.
    EXPECT_FALSE(tempo->hasActiveFocus());
    // Position 6 is the end of "128.00"; a press at x = 5 that placed the cursor would have moved
    // it towards the start.
    EXPECT_EQ(tempo->cursorPosition(), 6);
}

TEST_F(TempoTextEditScene, AShiftDoubleClickStartsOneEditUntilItIsFinished)
{
    const QPointF at(5, 5);
    scene.doubleClick(tempo, at);
    // The press before the double click taps, and so does the double click itself.
    EXPECT_EQ(taken(), "tap tap tap");

    // With Shift the third signal is edit instead of tap. Repeated while that edit is pending, the
    // double click gives the two resets alone.
    scene.doubleClick(tempo, at, Qt::ShiftModifier);
    EXPECT_EQ(taken(), "reset reset edit");
    scene.doubleClick(tempo, at, Qt::ShiftModifier);
    EXPECT_EQ(taken(), "reset reset");
    EXPECT_TRUE(tempo->selectedText().isEmpty());

    // Keys reach the field only when the skin focuses it.
    tempo->forceActiveFocus();
    ASSERT_EQ(scene.view().activeFocusItem(), tempo);
    scene.key(Qt::Key_Return);
    EXPECT_EQ(taken(), "endEdit");
    scene.doubleClick(tempo, at, Qt::ShiftModifier);
    EXPECT_EQ(taken(), "reset reset edit");
    // The keypad's Enter is a key code of its own, so it is checked apart from Return.
    scene.key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(taken(), "endEdit");

    // Without a pending edit, Return does nothing, not even the field's accepted().
    scene.key(Qt::Key_Return);
    tempo->finishEdit();
    EXPECT_EQ(taken(), "");

    scene.doubleClick(tempo, at, Qt::ShiftModifier);
    tempo->finishEdit();
    // The first call ended the edit, so this one finds none pending and a single endEdit is
    // recorded.
    tempo->finishEdit();
    EXPECT_EQ(taken(), "reset reset edit endEdit");
}

TEST_F(TempoTextEditScene, TypingTakesTempoNumbers)
{
    // Both 20 and 400 are still acceptable. Numbers outside stay in the text but are not
    // acceptable, a third decimal is dropped, and the letter in "12a" leaves 12, which is too low.
    const struct
    {
        const char* typed;
        const char* text;
        bool acceptable;
    } cases[] = {
        {"120.5", "120.5", true}, {"20", "20", true},        {"400", "400", true},      {"401", "401", false},
        {"19", "19", false},      {"19.99", "19.99", false}, {"98.765", "98.76", true}, {"12a", "12", false},
    };
    tempo->forceActiveFocus();
    ASSERT_EQ(scene.view().activeFocusItem(), tempo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Without this, typing 400 after 20 would give 20400.
        tempo->setText("");
        scene.type(c.typed);
        EXPECT_EQ(tempo->text(), c.text);
        EXPECT_EQ(tempo->hasAcceptableInput(), c.acceptable);
    }
}

TEST_F(TempoTextEditScene, TheSkinsFlagsEmitOnlyOnChange)
{
    int editing = 0;
    int shift = 0;
    QObject::connect(tempo, &TempoTextEdit::editingChanged, [&editing] { ++editing; });
    QObject::connect(tempo, &TempoTextEdit::shiftStateChanged, [&shift] { ++shift; });
    // The first false and the second true change nothing; the first true and the last false do,
    // which makes two signals for each flag.
    for (const bool value : {false, true, true, false}) {
        tempo->setEditing(value);
        tempo->setShiftState(value);
    }
    EXPECT_EQ(editing, 2);
    EXPECT_EQ(shift, 2);
    // The flags are the skin's: they start no edit.
    tempo->setEditing(true);
    // A pending edit comes from the double click with Shift, not from the flag, so there is
    // nothing to finish.
    tempo->finishEdit();
    EXPECT_EQ(taken(), "");
}

} // namespace TempoTextEditTest_cpp
