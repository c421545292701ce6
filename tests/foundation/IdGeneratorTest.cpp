// Identifiers handed out, taken back and reused, with and without a limit;
// copies are independent values.
#include "foundation/utils/IdGenerator.h"

#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace IdGeneratorTest_cpp {

using Pellor::IdGenerator;
using Pellor::IdGeneratorIterator;

// Lists the taken identifiers in iteration order, which is the order they were taken in, not
// numeric order.
std::vector<int> taken(const IdGenerator& generator)
{
    std::vector<int> ids;
    IdGeneratorIterator it(generator);
    while (it.hasNext())
        ids.push_back(it.next());
    return ids;
}

TEST(IdGenerator, TakeFreeAndReserveSequences)
{
    // Each step: t = take (expecting the value), f = free, r = reserve.
    struct Step
    {
        char op;
        // For 't' this is the expected result, and 0 means that nothing could be handed out.
        int id;
    };
    struct Case
    {
        const char* name;
        int limit;
        std::vector<Step> steps;
        std::vector<int> takenAfter;
    };
    // Freed identifiers return last in, first out: after freeing 2 and then 3, the next takes give
    // 3, 2 and then the new 4. Reserving 5 in an empty generator makes 1 to 4 free, and these come
    // out ascending before 6. With limit 1, reserving 3 still works and its gap 1, 2 is handed
    // out, after which take gives 0.
    const std::vector<Case> cases = {
        {"most recently freed comes back first",
         -1,
         {{'t', 1}, {'t', 2}, {'t', 3}, {'f', 2}, {'f', 3}, {'t', 3}, {'t', 2}, {'t', 4}},
         {1, 3, 2, 4}},
        {"limit reached gives 0 until one is freed",
         2,
         {{'t', 1}, {'t', 2}, {'t', 0}, {'f', 1}, {'t', 1}, {'t', 0}},
         {2, 1}},
        {"reserve beyond the table frees the gap in order",
         -1,
         {{'r', 5}, {'t', 1}, {'t', 2}, {'t', 3}, {'t', 4}, {'t', 6}},
         {5, 1, 2, 3, 4, 6}},
        {"reserve inside the table takes a free one",
         -1,
         {{'t', 1}, {'t', 2}, {'t', 3}, {'f', 2}, {'r', 2}, {'t', 4}},
         {1, 3, 2, 4}},
        {"reserve ignores the limit, its gap is handed out", 1, {{'r', 3}, {'t', 1}, {'t', 2}, {'t', 0}}, {3, 1, 2}},
        {"limit 0 hands out nothing", 0, {{'t', 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdGenerator generator(c.limit);
        for (const Step& step : c.steps) {
            switch (step.op) {
            case 't': EXPECT_EQ(generator.take(), step.id); break;
            case 'f': generator.free(step.id); break;
            case 'r': generator.reserve(step.id); break;
            }
        }
        // An identifier that is freed and taken again moves to the end, so the first case ends as
        // 1, 3, 2, 4.
        EXPECT_EQ(taken(generator), c.takenAfter);
        EXPECT_EQ(generator.count(), int(c.takenAfter.size()));
        EXPECT_EQ(generator.limit(), c.limit);
        for (int id : c.takenAfter)
            EXPECT_FALSE(generator.isFree(id)) << id;
    }
}

TEST(IdGenerator, EmptyGenerator)
{
    IdGenerator generator;
    EXPECT_EQ(generator.count(), 0);
    EXPECT_TRUE(generator.isEmpty());
    // An identifier far beyond anything handed out counts as free.
    EXPECT_TRUE(generator.isFree(1000));
    EXPECT_TRUE(taken(generator).empty());
}

TEST(IdGenerator, ManyIdentifiersStayConsistentAcrossGrowth)
{
    IdGenerator generator;
    for (int i = 1; i <= 5000; ++i)
        ASSERT_EQ(generator.take(), i);
    // Frees the 2500 even identifiers, leaving the 2500 odd ones taken.
    for (int i = 2; i <= 5000; i += 2)
        generator.free(i);
    EXPECT_EQ(generator.count(), 2500);
    // Freed in ascending order, so they come back descending.
    EXPECT_EQ(generator.take(), 5000);
    EXPECT_EQ(generator.take(), 4998);
    const std::vector<int> ids = taken(generator);
    ASSERT_EQ(ids.size(), 2502u);
    EXPECT_EQ(ids.front(), 1);
    // The odd identifiers keep their order and fill indexes 0 to 2499. The two retaken ones follow
    // in the order they were taken, 5000 and then 4998.
    EXPECT_EQ(ids[2499], 4999);
    EXPECT_EQ(ids[2500], 5000);
    EXPECT_EQ(ids[2501], 4998);
}

TEST(IdGenerator, CopiesAreIndependentValues)
{
    IdGenerator original;
    original.take();
    original.take();
    // Both start with 1 and 2 taken. Taking 3 and freeing 1 in the copy must not show in the
    // original, whose own next identifier is still 3.
    IdGenerator copy = original;
    EXPECT_EQ(copy.take(), 3);
    copy.free(1);
    EXPECT_EQ(taken(original), (std::vector<int> {1, 2}));
    EXPECT_EQ(original.take(), 3);
    EXPECT_EQ(taken(copy), (std::vector<int> {2, 3}));

    IdGenerator assigned(5);
    assigned = copy;
    assigned.reserve(7);
    EXPECT_TRUE(copy.isFree(7));
    EXPECT_FALSE(assigned.isFree(7));
    // Assignment replaces the limit too: the 5 given at construction becomes the copy's -1,
    // meaning no limit.
    EXPECT_EQ(assigned.limit(), -1);
}

// Each refused call logs one line and leaves the generator as it was.
TEST(IdGenerator, MisuseIsRefusedWithALine)
{
    IdGenerator generator;
    generator.take();
    LogCapture log;
    generator.free(1);
    generator.free(1); // twice
    generator.free(9); // never handed out
    generator.reserve(0);
    generator.take();
    generator.reserve(1); // taken
    EXPECT_EQ(log.count("Not a taken identifier"), 2);
    EXPECT_EQ(log.count("Not a valid identifier"), 1);
    EXPECT_EQ(log.count("Identifier already taken"), 1);
    EXPECT_EQ(generator.count(), 1);
    // Had the second free(1) entered the free list again, 1 would be handed out here while still
    // taken.
    EXPECT_EQ(generator.take(), 2);
}

} // namespace IdGeneratorTest_cpp
