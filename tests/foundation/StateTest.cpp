// The value record: unset State, shared copies and deep clones.
#include "tests/foundation/support/StateTestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(State, UnsetStateHasNoPayload)
{
    const State unset;
    EXPECT_EQ(unset.type(), -1);
    EXPECT_EQ(unset.size(), 0);
    EXPECT_EQ(unset.data(), nullptr);
    EXPECT_TRUE(unset.isUnset());
}

TEST(State, ConstructionTable)
{
    const char bytes[] = {1, 2, 3};
    struct Case
    {
        const char* name;
        State state;
        int type;
        int size;
        QByteArray payload;
    } cases[] = {
        {"sized builder is zero-filled", State(4, 5), 4, 5, QByteArray(5, '\0')},
        {"no payload", State(8, 0), 8, 0, QByteArray()},
        {"negative size means no payload", State(8, -3), 8, 0, QByteArray()},
        {"copied bytes", State(14, 3, bytes), 14, 3, QByteArray(bytes, 3)},
        {"null bytes give no payload", State(14, 3, nullptr), 14, 0, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.type(), c.type);
        EXPECT_EQ(c.state.size(), c.size);
        EXPECT_EQ(bytesOf(c.state), c.payload);
        EXPECT_EQ(c.state.data() == nullptr, c.size == 0);
    }
}

TEST(State, CopiesShareAndClonesDuplicate)
{
    const State original = intState(0x01020304);
    const State copy = original; // NOLINT: the copy is what is tested
    EXPECT_EQ(copy.data(), original.data());

    const State deep = original.clone();
    EXPECT_NE(deep.data(), original.data());
    EXPECT_EQ(deep.type(), original.type());
    EXPECT_EQ(bytesOf(deep), bytesOf(original));

    const State empty = State(5, 0).clone();
    EXPECT_EQ(empty.type(), 5);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(State, PayloadIsTheLittleEndianImage)
{
    const State value = intState(0x01020304);
    EXPECT_EQ(bytesOf(value), QByteArray("\x04\x03\x02\x01", 4));
}

TEST(State, CopyTakenFromPropertyKeepsOldBytesAfterReplace)
{
    zem::refptr<StateMap> map(new StateMap(new TestFactory, nullptr, false));
    Property* property = map->getProperty("/Test/Value");
    ASSERT_TRUE(property->replace(intState(1), false));
    const State before = property->state();
    ASSERT_TRUE(property->replace(intState(2), false));
    EXPECT_EQ(intOf(before), 1);
    EXPECT_EQ(intOf(property->state()), 2);
}
