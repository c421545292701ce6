// Property values, filters and observers, through a map without a peer.
#include "tests/common/LogCapture.h"
#include "foundation/state/PropertyMetaData.h"
#include "tests/foundation/support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace PropertyTest_cpp {

using namespace testsupport;

// Each test gets a fixture of its own. The map keeps outgoing messages in sent, and a
// RecordingObserver writes entries into log such as o:S:/Same for a state change or o:T:/Typed:Int
// for a new translator. Tests clear both after their preparation, because adding a filter or an
// observer leaves traces there too.
class PropertyTest : public ::testing::Test
{
protected:
    PropertyTest()
        : map(new RecordingMap(new TestFactory))
    {
    }

    // Setting an int value also gives the property its translator, without which filters are not
    // asked and changes are refused. Messages from this step are dropped, so a test sees only its
    // own. The returned pointer does not keep the property alive; the map does.
    Property* typed(const char* path, std::int32_t value = 0)
    {
        Property* property = map->getProperty(path);
        property->replace(intState(value), false);
        map->sent.clear();
        return property;
    }

    // Declared before map and so destroyed after it. Observers write here through a pointer.
    std::vector<std::string> log;
    zem::refptr<RecordingMap> map;
};

TEST_F(PropertyTest, NewPropertyIsUnsetWithoutTranslator)
{
    Property* property = map->getProperty("/Engine/Deck1/Play");
    EXPECT_TRUE(property->state().isUnset());
    EXPECT_EQ(property->translator(), nullptr);
    EXPECT_EQ(property->path(), "/Engine/Deck1/Play");
    EXPECT_EQ(property->map(), map.get());
    EXPECT_EQ(property->localFilterCount(), 0);
    EXPECT_EQ(property->remoteFilterCount(), 0);
    EXPECT_EQ(property->remoteUsageCount(), 0);
}

TEST_F(PropertyTest, PropertyWithoutTranslatorAcceptsDespiteFilters)
{
    Property* property = map->getProperty("/Untyped");
    zem::refptr<TestFilter> veto(new TestFilter(false));
    property->addFilter(veto.get());
    // The filter would refuse whatever it is asked, but without a translator the value goes in
    // unasked.
    EXPECT_TRUE(property->replace(State(77, 0), false));
    EXPECT_EQ(property->state().type(), 77);
    EXPECT_TRUE(veto->asked.empty());
}

// Every case starts at 5 and aims for 50, by replacing with 50 or by adding 45. The limits 100 and
// 10 lie on either side of that result.
TEST_F(PropertyTest, FilterVerdictsOnReplaceAndModify)
{
    struct Case
    {
        const char* name;
        bool isModify;
        std::function<bool(StateChannel::MessageType, const State&)> predicate;
        bool applied;
        std::int32_t value;
        std::vector<StateChannel::MessageType> asked;
    };
    // Judges whole values only and lets changes through. With limit 10 the change of 45 passes the
    // first question, and the refusal comes at the second, when 5 + 45 = 50 is put forward as a
    // Replace.
    const auto rejectsAbove = [](std::int32_t limit) {
        return [limit](StateChannel::MessageType type, const State& s) {
            return type != StateChannel::Replace || intOf(s) <= limit;
        };
    };
    // A modify asks twice, first about the change and then about the resulting value. A refused
    // change ends it there, so that case expects Modify alone.
    const std::vector<Case> cases = {
        {"replace accepted", false, rejectsAbove(100), true, 50, {StateChannel::Replace}},
        {"replace vetoed", false, rejectsAbove(10), false, 5, {StateChannel::Replace}},
        {"modify accepted, asked with change then value",
         true,
         rejectsAbove(100),
         true,
         50,
         {StateChannel::Modify, StateChannel::Replace}},
        {"modify vetoed on the change",
         true,
         [](StateChannel::MessageType type, const State&) { return type != StateChannel::Modify; },
         false,
         5,
         {StateChannel::Modify}},
        {"modify vetoed on the resulting value",
         true,
         rejectsAbove(10),
         false,
         5,
         {StateChannel::Modify, StateChannel::Replace}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path per case keeps the filter and value of one case out of the next.
        const std::string path = "/Filtered/" + std::to_string(index++);
        Property* property = typed(path.c_str(), 5);
        zem::refptr<TestFilter> filter(new TestFilter);
        filter->predicate = c.predicate;
        property->addFilter(filter.get());
        RecordingObserver observer(&log, "o");
        property->addObserver(&observer);
        // Adding the observer logged the current value and adding the filter sent a count message;
        // neither belongs to the verdict checked below.
        log.clear();
        map->sent.clear();
        Translator* translatorBefore = property->translator();

        // Neither call asks for an echo, so an info found in sent afterwards comes from the
        // refusal itself.
        const bool result =
            c.isModify ? property->modify(addChange(45), false) : property->replace(intState(50), false);

        EXPECT_EQ(result, c.applied);
        EXPECT_EQ(intOf(property->state()), c.value);
        EXPECT_EQ(property->translator(), translatorBefore);
        ASSERT_EQ(filter->asked.size(), c.asked.size());
        for (std::size_t i = 0; i < c.asked.size(); ++i)
            EXPECT_EQ(filter->asked[i].type, c.asked[i]);
        if (c.applied) {
            EXPECT_EQ(log, std::vector<std::string>({"o:S:" + path}));
        } else {
            EXPECT_TRUE(log.empty());
            // The asker learns the value that stands.
            const auto sent = map->valueMessages();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].kind, 'I');
            EXPECT_EQ(intOf(sent[0].state), 5);
        }
    }
}

// The second argument of replace asks for an echo, which sends the new value as an info. Without
// it, an accepted replace sends no value message.
TEST_F(PropertyTest, EchoAnnouncesTheNewValue)
{
    Property* property = typed("/Echo", 1);
    property->replace(intState(2), true);
    const auto sent = map->valueMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 'I');
    EXPECT_EQ(intOf(sent[0].state), 2);
    map->sent.clear();
    property->replace(intState(3), false);
    EXPECT_TRUE(map->valueMessages().empty());
}

// Replace does not compare values first: setting 4 over 4 twice tells the observer twice.
TEST_F(PropertyTest, EqualReplaceNotifiesAgain)
{
    Property* property = typed("/Same", 4);
    RecordingObserver observer(&log, "o");
    property->addObserver(&observer);
    log.clear();
    property->replace(intState(4), false);
    property->replace(intState(4), false);
    EXPECT_EQ(log, std::vector<std::string>({"o:S:/Same", "o:S:/Same"}));
}

TEST_F(PropertyTest, ModifyFoldsThroughTheTranslator)
{
    Property* property = typed("/Counter", 10);
    EXPECT_TRUE(property->modify(addChange(5), false));
    EXPECT_EQ(intOf(property->state()), 15);
}

// A change needs a translator to apply it, so modify returns false, logs once and leaves the state
// unset. A replace brings a whole value and needs none.
TEST_F(PropertyTest, ModifyWithoutTranslatorIsRefused)
{
    Property* property = map->getProperty("/NoTranslator");
    LogCapture capture;
    EXPECT_FALSE(property->modify(addChange(5), false));
    EXPECT_TRUE(property->state().isUnset());
    EXPECT_EQ(capture.count("No translator"), 1);
}

// The count message goes in through modify but reaches neither filters nor observers: the veto is
// not asked and the value stays 1. Only the remote count moves, from 0 to 2 and then to 1.
TEST_F(PropertyTest, FilterCountMessageOnlyMovesTheRemoteCount)
{
    Property* property = typed("/Counted", 1);
    zem::refptr<TestFilter> veto(new TestFilter(false));
    property->addFilter(veto.get());
    RecordingObserver observer(&log, "o");
    property->addObserver(&observer);
    log.clear();

    EXPECT_TRUE(property->modify(PropertyMetaData::makeChangeFilterCount(+2), false));
    EXPECT_EQ(property->remoteFilterCount(), 2);
    EXPECT_TRUE(property->modify(PropertyMetaData::makeChangeFilterCount(-1), false));
    EXPECT_EQ(property->remoteFilterCount(), 1);
    EXPECT_TRUE(property->hasRemoteFilter());
    EXPECT_TRUE(veto->asked.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(intOf(property->state()), 1);
}

// The other side's deltas move the remote count; the count stays within int32
// whatever the deltas, and a message too short to hold its delta is ignored.
TEST_F(PropertyTest, RemoteFilterCountFollowsTheDeltas)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // The steps share one property and build on each other, so their order matters. The count goes
    // 3, then 2; 2 + max is held at max; max + min is exactly -1, so nothing of the earlier excess
    // was remembered; -1 + min would leave the range and is held at min. The last two steps change
    // nothing.
    struct Step
    {
        const char* name;
        State message;
        int expected;
        int logged;
    } steps[] = {
        {"up", PropertyMetaData::makeChangeFilterCount(+3), 3, 0},
        {"down", PropertyMetaData::makeChangeFilterCount(-1), 2, 0},
        {"bounded above", PropertyMetaData::makeChangeFilterCount(kMax), kMax, 0},
        {"down from the bound", PropertyMetaData::makeChangeFilterCount(kMin), -1, 0},
        {"bounded below", PropertyMetaData::makeChangeFilterCount(kMin), kMin, 0},
        {"too short", State(PropertyMetaData::ChangeFilterCountType, 2), kMin, 1},
        {"other change ignored", addChange(5), kMin, 0},
    };
    Property* property = typed("/RemoteCount");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        LogCapture capture;
        // Called directly and not through modify, so that even an ordinary add change arrives here
        // and has to be ignored.
        property->processMetaDataModify(step.message);
        EXPECT_EQ(property->remoteFilterCount(), step.expected);
        EXPECT_EQ(capture.count("too short"), step.logged);
    }
    EXPECT_EQ(property->localFilterCount(), 0);
}

// A second addObserver for the same observer has no effect, so one replace gives one entry and a
// single removal ends the notifications.
TEST_F(PropertyTest, ObserverRegistersOnceAndLeavesOnce)
{
    Property* property = typed("/Twice");
    RecordingObserver observer(&log, "o");
    property->addObserver(&observer);
    property->addObserver(&observer);
    EXPECT_EQ(observer.observedProperties().size(), 1u);
    log.clear();
    property->replace(intState(1), false);
    EXPECT_EQ(log.size(), 1u);
    property->removeObserver(&observer);
    EXPECT_TRUE(observer.observedProperties().empty());
    property->replace(intState(2), false);
    EXPECT_EQ(log.size(), 1u);
}

// addObserver itself tells a newcomer the translator and then the state, without waiting for a
// change. An unset property has nothing to tell, so /Unset leaves no entry.
TEST_F(PropertyTest, LateObserverStartsFromTheCurrentValue)
{
    Property* typedProperty = typed("/Typed");
    Property* unset = map->getProperty("/Unset");
    RecordingObserver observer(&log, "o");
    typedProperty->addObserver(&observer);
    unset->addObserver(&observer);
    EXPECT_EQ(log, std::vector<std::string>({"o:T:/Typed:Int", "o:S:/Typed"}));
}

// Each value differs in type from the one before, so each replace has to renew the translator. It
// is announced first, so that an observer told of the state has already heard which translator
// goes with it. Where the factory makes none, null is announced.
TEST_F(PropertyTest, TypeChangeRenewsTranslatorBeforeStateChange)
{
    struct Case
    {
        State value;
        const char* translator;
    } cases[] = {
        {intState(1), "Int"},
        {textState("x"), "Text"},
        {State(16, 0), "null"},
    };
    Property* property = map->getProperty("/Changing");
    RecordingObserver observer(&log, "o");
    property->addObserver(&observer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translator);
        log.clear();
        property->replace(c.value, false);
        EXPECT_EQ(log, std::vector<std::string>({std::string("o:T:/Changing:") + c.translator, "o:S:/Changing"}));
    }
    EXPECT_EQ(property->translator(), nullptr);
}

// The flag of set covers the state only. Going from int 1 to int 2 is silent, going to text still
// announces the new translator, and text to text with the flag on announces just the state.
TEST_F(PropertyTest, SetWithoutNotifyAnnouncesOnlyTranslatorChanges)
{
    Property* property = typed("/Quiet", 1);
    RecordingObserver observer(&log, "o");
    property->addObserver(&observer);
    log.clear();
    property->set(intState(2), false);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(intOf(property->state()), 2);
    property->set(textState("t"), false);
    EXPECT_EQ(log, std::vector<std::string>({"o:T:/Quiet:Text"}));
    log.clear();
    property->set(textState("u"), true);
    EXPECT_EQ(log, std::vector<std::string>({"o:S:/Quiet"}));
}

// A filter can leave through removeFilter on the property or through its own unregister, and both
// lower the count. unregister returns false once there is nothing left to leave.
TEST_F(PropertyTest, FilterRegistrationCounts)
{
    Property* property = typed("/Filters");
    zem::refptr<TestFilter> first(new TestFilter);
    zem::refptr<TestFilter> second(new TestFilter);
    property->addFilter(first.get());
    property->addFilter(second.get());
    EXPECT_EQ(property->localFilterCount(), 2);
    EXPECT_EQ(first->property(), property);
    property->removeFilter(first.get());
    EXPECT_EQ(property->localFilterCount(), 1);
    EXPECT_TRUE(property->hasLocalFilter());
    EXPECT_TRUE(second->unregister());
    EXPECT_FALSE(second->unregister());
    EXPECT_FALSE(property->hasLocalFilter());
    EXPECT_FALSE(property->hasFilter());
    // Each addition and removal tells the other side.
    int bookkeeping = 0;
    // The condition counts as 0 or 1. Two additions and two removals make 4, as typed emptied sent
    // before the first of them.
    for (const auto& m : map->sent)
        bookkeeping += m.state.type() == PropertyMetaData::ChangeFilterCountType && m.kind == 'M';
    EXPECT_EQ(bookkeeping, 4);
    EXPECT_TRUE(map->valueMessages().empty()) << "the count message travels alone, without a base value";
}

TEST_F(PropertyTest, RemovingEachFilterLeavesNoLocalFilter)
{
    Property* property = typed("/TwoFilters");
    zem::refptr<TestFilter> first(new TestFilter);
    zem::refptr<TestFilter> second(new TestFilter);
    property->addFilter(first.get());
    property->addFilter(second.get());
    property->removeFilter(first.get());
    EXPECT_EQ(property->localFilterCount(), 1);
    EXPECT_TRUE(property->hasLocalFilter());
    property->removeFilter(second.get());
    EXPECT_EQ(property->localFilterCount(), 0);
    EXPECT_FALSE(property->hasLocalFilter());
}

TEST_F(PropertyTest, DeadFilterIsSkippedAndCleanedLater)
{
    Property* property = typed("/DeadFilter", 1);
    zem::refptr<TestFilter> veto(new TestFilter(false));
    zem::refptr<TestFilter> other(new TestFilter(true));
    property->addFilter(veto.get());
    property->addFilter(other.get());
    // The property does not keep its filters alive, so this was the last reference. The replace
    // below then depends on other alone.
    veto.reset();
    EXPECT_TRUE(property->replace(intState(2), false));
    EXPECT_EQ(property->localFilterCount(), 2) << "a dying filter does not remove itself";
    property->removeFilter(other.get());
    EXPECT_EQ(property->localFilterCount(), 1);
}

// With a deserializer attached to the map, neither the observer nor the translator hears of the
// new state, while a new translator is still made and announced. After it is detached, the replace
// by 4 is the first to reach stateChanged.
TEST_F(PropertyTest, AttachedReaderSilencesStateChangesButNotTranslatorChanges)
{
    Property* property = map->getProperty("/Restoring");
    RecordingObserver observer(&log, "o");
    property->addObserver(&observer);
    map->setStateDeSerializer(new TableDeSerializer(map.get()));
    property->replace(intState(3), false);
    // The cast gives null for another kind of translator as well as for none. The pointer is used
    // again after the second replace, which keeps the type and so the translator.
    auto* translator = dynamic_cast<IntTranslator*>(property->translator());
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(log, std::vector<std::string>({"o:T:/Restoring:Int"}));
    EXPECT_EQ(translator->stateChangedCalls, 0);
    map->setStateDeSerializer(nullptr);
    property->replace(intState(4), false);
    EXPECT_EQ(translator->stateChangedCalls, 1);
}

// Both properties outlive the observer. Its destructor has to take it off both lists, or the
// replaces below would call an object that no longer exists.
TEST_F(PropertyTest, ObserverDestructorLeavesEveryProperty)
{
    Property* a = typed("/A");
    Property* b = typed("/B");
    {
        RecordingObserver observer(&log, "o");
        a->addObserver(&observer);
        b->addObserver(&observer);
    }
    log.clear();
    a->replace(intState(1), false);
    b->replace(intState(1), false);
    EXPECT_TRUE(log.empty());
}

// The observer holds a strong reference to what it observes. Removal from the map therefore leaves
// the property alive, and the weak pointer goes null only when the observer dies at the end of the
// inner scope.
TEST_F(PropertyTest, ObserverKeepsPropertyAliveAfterRemoval)
{
    zem::weakptr<Property> weak;
    {
        RecordingObserver observer(&log, "o");
        Property* property = typed("/Kept");
        weak = property;
        property->addObserver(&observer);
        map->removeProperty("/Kept");
        ASSERT_NE(weak.get(), nullptr);
        EXPECT_FALSE(map->propertyExists("/Kept"));
    }
    EXPECT_EQ(weak.get(), nullptr);
}

// Observers may change the observer list from inside a notification: the walk
// runs over a snapshot, observers removed before their turn are skipped, and
// observers added meanwhile hear only what addObserver tells them at once.
TEST_F(PropertyTest, ObserversChangingTheListDuringNotification)
{
    Property* property = typed("/Busy");
    RecordingObserver first(&log, "first");
    RecordingObserver second(&log, "second");
    RecordingObserver third(&log, "third");
    RecordingObserver late(&log, "late");
    property->addObserver(&first);
    property->addObserver(&second);
    property->addObserver(&third);

    // Runs in the turn of first, ahead of the others. So second is gone before it is told, and
    // late hears its translator and state from addObserver but gets nothing more from the walk
    // under way.
    first.onState = [&](Property* p) {
        p->removeObserver(&second);
        p->addObserver(&late);
    };
    third.onState = [&](Property* p) { p->removeObserver(&third); };
    log.clear();
    property->replace(intState(1), false);
    EXPECT_EQ(log, std::vector<std::string>({"first:S:/Busy", "late:T:/Busy:Int", "late:S:/Busy", "third:S:/Busy"}));

    // With the hook gone, the second replace shows who is left on the list: first and late.
    first.onState = nullptr;
    log.clear();
    property->replace(intState(2), false);
    EXPECT_EQ(log, std::vector<std::string>({"first:S:/Busy", "late:S:/Busy"}));
}

// killer is added first, so victim is destroyed before its own turn. The walk must check that an
// observer is still registered before calling it, since the snapshot alone would lead to a deleted
// object.
TEST_F(PropertyTest, ObserverDeletedByAnotherDuringNotificationIsNotCalled)
{
    Property* property = typed("/Deleting");
    RecordingObserver killer(&log, "killer");
    auto* victim = new RecordingObserver(&log, "victim");
    property->addObserver(&killer);
    property->addObserver(victim);
    killer.onState = [&](Property*) {
        delete victim;
        victim = nullptr;
    };
    log.clear();
    property->replace(intState(1), false);
    EXPECT_EQ(log, std::vector<std::string>({"killer:S:/Deleting"}));
}

TEST_F(PropertyTest, PropertyOutlivingItsMapSkipsTheMap)
{
    // A strong reference, because the map that otherwise keeps the property is destroyed below.
    zem::refptr<Property> property = typed("/Orphan", 1);
    RecordingObserver observer(&log, "o");
    property->addObserver(&observer);
    zem::refptr<TestFilter> filter(new TestFilter);
    property->addFilter(filter.get());
    log.clear();
    map.reset();
    EXPECT_EQ(property->map(), nullptr);
    // An echo is asked for, but there is no map to send it. The value is still set and the
    // observer told, and 2 + 3 = 5 shows that the translator goes on working without the map.
    EXPECT_TRUE(property->replace(intState(2), true));
    EXPECT_TRUE(property->modify(addChange(3), true));
    EXPECT_EQ(intOf(property->state()), 5);
    EXPECT_EQ(log, std::vector<std::string>({"o:S:/Orphan", "o:S:/Orphan"}));
    property->removeFilter(filter.get());
    EXPECT_EQ(property->localFilterCount(), 0);
}

TEST_F(PropertyTest, RemoteUsageCounting)
{
    Property* property = map->getProperty("/Used");
    property->incRemoteUsage();
    property->incRemoteUsage();
    property->decRemoteUsage();
    EXPECT_EQ(property->remoteUsageCount(), 1);
}

// A read must give a whole value while another thread is replacing it. Every int state has 4
// bytes, so the reader checks the size.
TEST_F(PropertyTest, ValueReadsAreSafeAgainstConcurrentReplaces)
{
    zem::refptr<Property> property = typed("/Shared", 0);
    std::atomic<bool> stop {false};
    std::thread reader([&] {
        while (!stop.load()) {
            const State s = property->state();
            // Inside the lambda a failed ASSERT leaves only the reader, so the loop and the join
            // below still run.
            ASSERT_EQ(s.size(), 4);
        }
    });
    for (int i = 0; i < 20000; ++i)
        property->set(intState(i), false);
    stop = true;
    reader.join();
    EXPECT_EQ(intOf(property->state()), 19999);
}

/** Counts notifications; safe to be told on any thread. */
class CountingObserver : public Property::Observer
{
public:
    // One observer can be told by its own thread in addObserver and by the main thread in replace,
    // hence the atomic add.
    void stateChanged(Property*) override { count.fetch_add(1); }
    std::atomic<int> count {0};
};

// Observers come and go on other threads (a controller's assignments are made on its
// MIDI thread) while the value changes here: the list must stay whole, and an observer
// is told only while it is on it.
TEST_F(PropertyTest, ObserversComingAndGoingOnOtherThreadsWhileTheValueChanges)
{
    zem::refptr<Property> property = typed("/Shared", 0);
    std::atomic<bool> stop {false};
    // One per thread. The number has to match the 3 that cycled is compared with below.
    CountingObserver observers[3];
    std::atomic<int> cycled {0};
    std::vector<std::thread> threads;
    for (CountingObserver& observer : observers)
        threads.emplace_back([&] {
            bool first = true;
            do {
                property->addObserver(&observer);
                property->removeObserver(&observer);
                // Only a thread's first round counts, so cycled reaches 3 when all three have come
                // and gone, not when one has done so three times.
                if (first)
                    ++cycled;
                first = false;
            } while (!stop.load());
        });
    // On a busy machine the changes can all be made before a thread first runs: they go on
    // until each thread has come and gone once.
    for (int i = 1; i <= 20000 || cycled.load() < 3; ++i)
        property->replace(intState(i), false);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    // Summed after the joins, when no thread can add to it any more. A further replace with nobody
    // registered must leave the sum unchanged.
    int told = 0;
    for (const CountingObserver& observer : observers)
        told += observer.count.load();
    property->replace(intState(0), false);
    int toldAfter = 0;
    for (const CountingObserver& observer : observers)
        toldAfter += observer.count.load();
    EXPECT_EQ(toldAfter, told) << "every observer left";
    EXPECT_GT(told, 0) << "each one is told its current value when it comes";
}

} // namespace PropertyTest_cpp
