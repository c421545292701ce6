// The value record: unset State, shared copies and deep clones.
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/foundation/support/StateTestSupport.h"
#include "foundation/base/RetireList.h"

#include <gtest/gtest.h>

#include <utility>

namespace StateTest_cpp {

using namespace testsupport;

TEST(State, UnsetStateHasNoPayload)
{
    const State unset;
    // The type -1 marks an unset state. That differs from a state with a type but no bytes, such
    // as State(8, 0), which has a null data pointer too.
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
        // The data pointer is null exactly when the size is 0, whichever way the state came to be
        // empty: size 0, a negative size, or null source bytes with size 3.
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

    // Cloning a state without payload has nothing to copy but must keep the type, so the result is
    // type 5 and not unset.
    const State empty = State(5, 0).clone();
    EXPECT_EQ(empty.type(), 5);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(State, PayloadIsTheLittleEndianImage)
{
    const State value = intState(0x01020304);
    // The lowest byte comes first in memory: 0x01020304 is stored as 04 03 02 01. Saved files
    // carry these bytes as they are.
    EXPECT_EQ(bytesOf(value), QByteArray("\x04\x03\x02\x01", 4));
}

TEST(State, CopyTakenFromPropertyKeepsOldBytesAfterReplace)
{
    zem::refptr<StateMap> map(new StateMap(new TestFactory, nullptr, false));
    Property* property = map->getProperty("/Test/Value");
    ASSERT_TRUE(property->replace(intState(1), false));
    // This copy shares its bytes with the property. replace() must therefore give the property a
    // new state and not write into the shared bytes, or the copy would change from 1 to 2.
    const State before = property->state();
    ASSERT_TRUE(property->replace(intState(2), false));
    EXPECT_EQ(intOf(before), 1);
    EXPECT_EQ(intOf(property->state()), 2);
}

TEST(State, APayloadCostsOneAllocationAndCopiesNone)
{
    const char bytes[40] = {7};
    struct Case
    {
        const char* name;
        std::size_t allocations;
        // A function pointer is stored instead of a finished State, so that the payload is
        // allocated inside the counted scope and not while the table is built.
        State (*make)(const char*);
    } cases[] = {
        {"sized builder", 1, [](const char*) { return State(4, 100); }},
        {"copied bytes", 1, [](const char* b) { return State(14, 40, b); }},
        {"no payload", 0, [](const char*) { return State(8, 0); }},
        {"unset", 0, [](const char*) { return State(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocationCounter::Scope counting;
        {
            // The inner block destroys all the holders before finish() is called, so the release
            // of the shared block is counted too.
            State made = c.make(bytes);
            State copy = made;
            State assigned;
            assigned = copy;
            State moved = std::move(copy);
            EXPECT_EQ(moved.data(), made.data());
            EXPECT_EQ(assigned.data(), made.data());
        }
        const AllocationCounter::Counts counts = counting.finish();
        EXPECT_EQ(counts.allocations, c.allocations);
        EXPECT_EQ(counts.frees, c.allocations) << "the last holder frees the one block";
    }

    const State source(14, 40, bytes);
    AllocationCounter::Scope counting;
    const State deep = source.clone();
    // The count is taken before bytesOf() runs, because the byte arrays made there would add
    // allocations of their own.
    EXPECT_EQ(counting.finish().allocations, 1u);
    EXPECT_EQ(bytesOf(deep), bytesOf(source));
}

TEST(State, MovedFromStateIsUnsetAndAssignmentKeepsSharedBytesAlive)
{
    State a = intState(5);
    State b = std::move(a);
    EXPECT_TRUE(a.isUnset()); // NOLINT: the moved-from state is part of the contract
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(intOf(b), 5);

    State c = b;
    c = c; // NOLINT: self-assignment keeps the payload
    EXPECT_EQ(intOf(c), 5);
    b = intState(6); // the old bytes live on in c
    EXPECT_EQ(intOf(c), 5);
    EXPECT_EQ(intOf(b), 6);
    // c gives up its hold on the payload with 5 and takes over the one with 6.
    c = std::move(b);
    EXPECT_EQ(intOf(c), 6);
}

TEST(State, LastHolderOnTheRealTimeThreadIsFreedAtTheIdleDrain)
{
    // Empties the list of what earlier tests retired, so that the 1 returned further down counts
    // just this payload.
    zem::RetireList::releaseRetired();
    State shared = textState("a payload the audio thread drops");
    State elsewhere = shared;
    const auto counts = testsupport::runOnRealTimeThread([&] {
        shared = State();    // not the last holder: nothing to free
        elsewhere = State(); // the last holder: the bytes are retired
    });
    // The real-time thread must neither allocate nor free. Dropping the last holder there puts the
    // bytes on the retire list, and releaseRetired() frees them later on this thread.
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";

    AllocationCounter::Scope counting;
    EXPECT_EQ(zem::RetireList::releaseRetired(), 1u);
    EXPECT_EQ(counting.finish().frees, 1u);
}

} // namespace StateTest_cpp
