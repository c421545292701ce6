// The mapping editor's row record (type 19): its bytes, what the translator the factory
// makes for it reads back, and that nothing but a whole new record changes it.
#include "controllers/assignments/AssignmentInfoTranslator.h"
#include "foundation/state/Property.h"
#include "foundation/translators/StringTranslator.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVariant>

#include <cstdint>
#include <cstring>

namespace AssignmentInfoTranslatorTest_cpp {

using Info = AssignmentInfoTranslator;
using controllerstest::AssignmentRig;

// Copies the bytes out rather than casting the pointer, so the offset need not be aligned for T.
// The caller must keep offset plus sizeof(T) within the record.
template <typename T>
T fieldAt(const State& state, int offset)
{
    T value;
    std::memcpy(&value, state.data() + offset, sizeof(T));
    return value;
}

class AssignmentInfoRecord : public ::testing::Test
{
protected:
    /** A row property holding state, and its translator as the factory made it. */
    Info* row(const State& state)
    {
        // Each call reuses the same property. The translator is fetched after the replace because
        // the factory chooses it by the record's type; the cast gives null if it made another
        // kind.
        Property* property = rig.property("/Engine/AssignmentOperator/AssignmentInfo0");
        property->replace(state, true);
        return dynamic_cast<Info*>(property->translator());
    }

    AssignmentRig rig;
};

TEST_F(AssignmentInfoRecord, FieldsReadBackAsWritten)
{
    struct Case
    {
        QString path;
        int assignmentIndex;
        int deviceIndex;
        int type;
        int flags;
        int readType;
        QString pathToAssignment;
    };
    // Here bytes and characters differ: the text is 20 UTF-16 units but 25 bytes in UTF-8, since
    // the last three symbols take 2, 3 and 4 bytes.
    const QString nonAscii = QStringLiteral("Deck1 - Tempo \u00b1 \u66f2 \U0001F3B5");
    const Case cases[] = {
        {"Deck2 - PFL", 500000, 1, 0, 0x9, 0, "/Engine/Device1/Assignment500000"},
        {"Unassigned", 500001, 3, 1, 0x82, 1, "/Engine/Device3/Assignment500001"},
        {"Shift", 2, 0, 2, 0x41, 2, "/Engine/Device0/Assignment2"},
        // A headline: every index -1, so the one-byte fields read 255.
        {"Engine", -1, -1, -1, 0x1000 | 0x4000, 255, "/Engine/Device255/Assignment-1"},
        {"New Input Assignments", -1, -1, -1, 0x801000, 255, "/Engine/Device255/Assignment-1"},
        {nonAscii, 7, 2, 2, 0x45, 2, "/Engine/Device2/Assignment7"},
        {"", 0, 0, 0, 0, 0, "/Engine/Device0/Assignment0"},
    };
    for (const Case& c : cases) {
        const State record = Info::createInitialState(c.path, c.assignmentIndex, c.deviceIndex, c.type, c.flags);
        const QByteArray utf8 = c.path.toUtf8();
        ASSERT_EQ(record.type(), 19);
        // The text starts at byte 16 and ends with a NUL, which gives 17 bytes besides the text.
        // "Shift" makes a record of 22 bytes.
        EXPECT_EQ(record.size(), 17 + utf8.size()) << c.path.toStdString();
        EXPECT_EQ(fieldAt<std::int32_t>(record, Info::TextLengthOffset), utf8.size()) << "bytes, not characters";
        EXPECT_EQ(fieldAt<std::uint16_t>(record, 2), 0) << "padding";
        // Compares one byte more than the text, so the closing NUL is checked too.
        EXPECT_EQ(QByteArray(record.data() + 16, utf8.size() + 1), utf8 + QByteArray(1, '\0'));
        EXPECT_EQ(Info::layoutProblem(record), nullptr);

        Info* info = row(record);
        ASSERT_NE(info, nullptr) << "the factory makes the row translator for type 19";
        EXPECT_EQ(info->path(), c.path);
        EXPECT_EQ(info->type(), c.readType);
        EXPECT_EQ(info->flags(), c.flags);
        EXPECT_EQ(info->pathToAssignment(), c.pathToAssignment);
        // QML reads the same through the properties.
        const QObject* object = info;
        // Read through a QObject pointer, because the translator's own property() without
        // arguments hides QObject's lookup by name. An undeclared name would give an invalid
        // QVariant here, not a build error.
        EXPECT_EQ(object->property("path").toString(), c.path);
        EXPECT_EQ(object->property("type").toInt(), c.readType);
        EXPECT_EQ(object->property("flags").toInt(), c.flags);
        EXPECT_EQ(object->property("pathToAssignment").toString(), c.pathToAssignment);
    }
}

TEST_F(AssignmentInfoRecord, TextEndsAtItsStoredLength)
{
    // A text whose stored length stops short of its NUL reads only that far.
    State record = Info::createInitialState("Deck1 - Play", 4, 1, 0, 0x5);
    // The record keeps its full size and all 11 bytes of "Deck1 - Play"; only the stored length
    // drops to 5, so the reader has to go by the length and not by the NUL.
    const std::int32_t shorter = 5;
    std::memcpy(record.writableData() + Info::TextLengthOffset, &shorter, 4);
    EXPECT_EQ(row(record)->path(), QStringLiteral("Deck1"));
}

TEST_F(AssignmentInfoRecord, DamagedRecordReadsAsAnEmptyRowWithOneLine)
{
    struct Case
    {
        const char* name;
        std::int32_t length;
        int size;
    };
    const Case cases[] = {
        {"length beyond the payload", 40, 17 + 4},
        {"negative length", -1, 17 + 4},
        {"shorter than the fixed fields", 0, 12},
    };
    for (const Case& c : cases) {
        State record(19, c.size);
        // Fills the record with non-zero bytes, so the zero flags and empty texts expected below
        // cannot simply be what the record holds.
        std::memset(record.writableData(), 0x01, std::size_t(c.size));
        // The 12-byte record ends before the 16 bytes of fixed fields do, so no length is written
        // into it.
        if (c.size >= 16)
            std::memcpy(record.writableData() + Info::TextLengthOffset, &c.length, 4);
        EXPECT_NE(Info::layoutProblem(record), nullptr) << c.name;
        Info* info = row(record);
        ASSERT_NE(info, nullptr) << c.name;
        // Capturing starts after the row is installed, so only the three reads below are counted,
        // with one line for each.
        LogCapture log;
        EXPECT_EQ(info->path(), QString()) << c.name;
        EXPECT_EQ(info->pathToAssignment(), QString()) << c.name;
        EXPECT_EQ(info->flags(), 0) << c.name;
        EXPECT_EQ(log.count("Assignment row read as empty"), 3) << c.name;
    }
}

TEST_F(AssignmentInfoRecord, ChangeMessagesLeaveTheRecordAndReplacementsSignal)
{
    Info* info = row(Info::createInitialState("Deck2 - PFL", 500000, 1, 0, 0x9));
    ASSERT_NE(info, nullptr);
    int changes = 0;
    // The lambda holds a reference to the local counter, so the signal must not fire after this
    // test has returned.
    QObject::connect(info, &Info::changed, [&changes] { ++changes; });
    Property* property = info->property();
    const State before = property->state();

    // A stray change message (here a text one) folds into the unchanged record.
    property->modify(StringTranslator::createInitialState("Deck1 - Play", false), true);
    const State after = property->state();
    EXPECT_EQ(after.type(), 19);
    EXPECT_EQ(QByteArray(after.data(), after.size()), QByteArray(before.data(), before.size()));
    EXPECT_EQ(info->path(), QStringLiteral("Deck2 - PFL"));

    // The base is taken after the stray message, so the test does not depend on whether that
    // message signalled. The replacement must then signal exactly once.
    const int beforeReplace = changes;
    property->replace(Info::createInitialState("Deck1 - Play", 500001, 1, 0, 0x5), true);
    EXPECT_EQ(changes, beforeReplace + 1);
    EXPECT_EQ(info->path(), QStringLiteral("Deck1 - Play"));
    EXPECT_EQ(info->pathToAssignment(), QStringLiteral("/Engine/Device1/Assignment500001"));
}

} // namespace AssignmentInfoTranslatorTest_cpp
