// Lookup, registration with and without saved values, routing of local and
// remote messages, start-up notification order, subtree copies, statistics.
#include "tests/common/LogCapture.h"
#include "foundation/state/PropertyMetaData.h"
#include "tests/foundation/support/StateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace StateMapTest_cpp {

using namespace testsupport;

/** Collects the frames a channel writes. */
class FrameSink : public PipeWriterInterface
{
public:
    // QByteArray(data, length) makes its own copy, so a recorded frame stays readable after the
    // channel reuses or frees its buffer.
    void write(const char* data, int length) override { frames.append(QByteArray(data, length)); }
    // Reads the type as a little-endian 32-bit integer at byte offset 4. A frame shorter than 8
    // bytes fails the size check first, so its missing type field is not read and it adds 0.
    int countOfType(int type) const
    {
        int n = 0;
        for (const QByteArray& f : frames)
            n += f.size() >= 8 && qFromLittleEndian<std::int32_t>(f.constData() + 4) == type;
        return n;
    }
    QList<QByteArray> frames;
};

/** A child-list payload (type 5) naming the given children, without type texts. */
State childList(const std::vector<std::string>& names)
{
    // Layout: a 32-bit count, then for each name a length, the bytes and a type length. Two
    // one-letter names take 4 + 2 * (4 + 2 + 4) = 24 bytes; the damaged-list test cuts into
    // exactly this layout.
    QByteArray bytes;
    const auto appendInt = [&bytes](std::int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    appendInt(std::int32_t(names.size()));
    for (const std::string& name : names) {
        // The length includes the terminating zero, so "Gain" is written as 5 followed by five
        // bytes. The append below must use the same size, or the next integer would be read from
        // the wrong place.
        appendInt(std::int32_t(name.size() + 1));
        bytes.append(name.c_str(), int(name.size() + 1));
        // A type length of 0 with no bytes after it stands for the absent type text.
        appendInt(0);
    }
    return State(5, bytes.size(), bytes.constData());
}

class StateMapTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so properties, filters and sent messages of
    // one test cannot reach another.
    StateMapTest()
        : map(new RecordingMap(new TestFactory))
    {
    }

    std::vector<std::string> log;
    zem::refptr<RecordingMap> map;
};

// propertyExists only asks, while getProperty creates the property on its first call. The second
// lookup must return the same object and must not send another request to the other side.
TEST_F(StateMapTest, LookupCreatesOnceAndRequestsOnce)
{
    FrameSink sink;
    map->setPipeWriter(&sink);
    EXPECT_FALSE(map->propertyExists("/New/Path"));
    Property* first = map->getProperty("/New/Path");
    Property* second = map->getProperty("/New/Path");
    EXPECT_EQ(first, second);
    EXPECT_TRUE(map->propertyExists("/New/Path"));
    EXPECT_EQ(sink.countOfType(StateChannel::Request), 1);
    // The sink is a local of this test and is destroyed before the fixture's map, so the map has
    // to let go of the pointer here.
    map->setPipeWriter(nullptr);
}

TEST_F(StateMapTest, ThreadsLookingUpAndAddingPathsAtOnceShareOneProperty)
{
    // Deck loaders read preferences while controller threads and the main thread add
    // properties: every path still names one property, whoever created it.
    constexpr int threads = 6;
    constexpr int paths = 300;
    // Holds the workers back until all of them have been started, so that their lookups really
    // overlap.
    std::atomic<bool> go {false};
    // Sized completely before the threads start. Each worker writes only to its own row, so the
    // table needs no lock, and it is read after the joins.
    std::vector<std::vector<Property*>> seen(threads, std::vector<Property*>(paths, nullptr));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < paths; ++i) {
                // Even threads walk the paths upwards and odd ones downwards: at i = 0 they ask
                // for P0 and P299. Either direction can therefore be the one that creates a path
                // the other finds later.
                const int k = (t % 2 == 0) ? i : paths - 1 - i;
                const std::string path = "/Shared/P" + std::to_string(k);
                seen[size_t(t)][size_t(k)] = map->getProperty(path.c_str());
                // Paths private to one thread make the map grow while others are looking up shared
                // ones: 6 * 300 = 1800 additions besides the 300 shared properties.
                map->getProperty(("/Own" + std::to_string(t) + "/P" + std::to_string(i)).c_str());
                EXPECT_TRUE(map->propertyExists(path.c_str()));
            }
        });
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    // Row 0 is the reference, so t starts at 1. A different pointer in another row would mean that
    // two properties were created for one path.
    for (int k = 0; k < paths; ++k)
        for (int t = 1; t < threads; ++t)
            ASSERT_EQ(seen[size_t(t)][size_t(k)], seen[0][size_t(k)]) << k;
    for (int t = 0; t < threads; ++t)
        EXPECT_TRUE(map->propertyExists(("/Own" + std::to_string(t) + "/P" + std::to_string(paths - 1)).c_str()));
}

// Covers who wins when a property is registered: the initial value 1, the saved value 99 or the
// present value 42. The three numbers differ, so the result tells which source was used.
TEST_F(StateMapTest, RegistrationTable)
{
    struct Case
    {
        const char* name;
        bool saved;  // the attached reader holds a value for the path
        bool preset; // the property already holds a value of the initial's type
        bool force;
        std::int32_t expected;
    } cases[] = {
        {"plain registration takes the initial value", false, false, false, 1},
        {"saved value stands", true, false, false, 99},
        {"forced registration overrides the saved value", true, false, true, 1},
        {"existing value of the same type stands", false, true, false, 42},
        {"forced registration overrides the existing value", false, true, true, 1},
    };
    // Gives each case a path of its own, "/Registered/0" and so on, since a value left by an
    // earlier case would count as an existing one.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/Registered/" + std::to_string(index++);
        zem::refptr<TableDeSerializer> reader(new TableDeSerializer(map.get()));
        if (c.saved)
            reader->saved.insert(QString::fromStdString(path), intState(99));
        // Set before the reader is attached, so the value is already in place when the
        // registration looks at the property.
        if (c.preset)
            map->getProperty(path.c_str())->replace(intState(42), false);
        // The reader is attached for the registration alone. Detaching it right afterwards keeps
        // it from influencing the lookups in the checks or the next case.
        map->setStateDeSerializer(reader.get());
        zem::refptr<Property> property = map->registerProperty(path, intState(1), c.force);
        map->setStateDeSerializer(nullptr);
        EXPECT_EQ(property.get(), map->getProperty(path.c_str()));
        EXPECT_EQ(intOf(property->state()), c.expected);
        EXPECT_NE(dynamic_cast<IntTranslator*>(property->translator()), nullptr);
    }
}

// A second registration of the same type keeps the first value, 5 rather than 6. One of another
// type replaces the value even without force, and the translator must follow the new type.
TEST_F(StateMapTest, RegistrationWithAnotherTypeReplacesValueAndTranslator)
{
    zem::refptr<Property> property = map->registerProperty("/Twice", intState(5), false);
    map->registerProperty("/Twice", intState(6), false);
    EXPECT_EQ(intOf(property->state()), 5);
    map->registerProperty("/Twice", textState("now text"), false);
    EXPECT_EQ(property->state().type(), TextType);
    EXPECT_NE(dynamic_cast<TextTranslator*>(property->translator()), nullptr);
}

// A registration with another type would normally replace the value, as the test above shows, but
// it still has to pass the property's filters. Once the veto is gone, the accepted value is
// announced to the other side.
TEST_F(StateMapTest, RegistrationEchoesAndRespectsVeto)
{
    Property* property = map->getProperty("/Guarded");
    property->replace(intState(7), false);
    zem::refptr<TestFilter> veto(new TestFilter(false));
    property->addFilter(veto.get());
    map->sent.clear();
    map->registerProperty("/Guarded", textState("rejected"), false);
    EXPECT_EQ(intOf(property->state()), 7);
    veto->unregister();
    // Drops whatever the rejected attempt sent, so that the count below belongs to the accepted
    // registration alone.
    map->sent.clear();
    map->registerProperty("/Guarded", textState("accepted"), false);
    const auto sent = map->valueMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 'I');
    EXPECT_EQ(sent[0].state.type(), TextType);
}

// Saved values are found by their UTF-8 path, so non-ASCII paths keep them.
TEST_F(StateMapTest, SavedValuesOfNonAsciiPathsAreFound)
{
    const std::string path = u8"/Engine/Préférences/Ordner/Größe";
    zem::refptr<TableDeSerializer> reader(new TableDeSerializer(map.get()));
    reader->saved.insert(QString::fromUtf8(path.c_str()), intState(314));
    map->setStateDeSerializer(reader.get());
    zem::refptr<Property> property = map->registerProperty(path, intState(0), false);
    // Returns true when the attached reader has a value for the path; the same call after
    // detaching returns false.
    EXPECT_TRUE(map->parsePropertyState(path));
    map->setStateDeSerializer(nullptr);
    EXPECT_EQ(intOf(property->state()), 314);
    // Must stop the test when the list is empty, because first() may not be called on an empty
    // list.
    ASSERT_FALSE(reader->asked.isEmpty());
    EXPECT_EQ(reader->asked.first(), QString::fromUtf8(path.c_str()));
    EXPECT_FALSE(map->parsePropertyState(path)) << "no reader attached";
}

// While a reader is attached, changes are not announced. After it is detached, updateObservers
// makes up for this with one notice per property, sorted by path and independent of the order of
// registration.
TEST_F(StateMapTest, StartUpRestoreNotifiesOncePerPropertyInByteOrder)
{
    // Byte-wise order: upper case before lower case, multi-byte UTF-8 last.
    const std::vector<std::string> registrationOrder = {u8"/é", "/ab", "/a/b", "/a", "/B"};
    // 'B' (0x42) sorts before 'a' (0x61), and '/' (0x2F) before 'b' (0x62), which puts "/a/b"
    // ahead of "/ab". The first UTF-8 byte of é is 0xC3, above all ASCII characters.
    const std::vector<std::string> byteOrder = {"/B", "/a", "/a/b", "/ab", u8"/é"};

    zem::refptr<TableDeSerializer> reader(new TableDeSerializer(map.get()));
    reader->saved.insert("/a", intState(10));
    map->setStateDeSerializer(reader.get());
    RecordingObserver observer(&log, "o");
    for (const std::string& path : registrationOrder) {
        zem::refptr<Property> property = map->registerProperty(path, intState(1), false);
        property->addObserver(&observer);
    }
    // Changes a value during the restore. Neither the saved 10 nor a second notice may come out of
    // this: the observer gets one message for "/a" later and the value stays 11.
    map->getProperty("/a")->replace(intState(11), false);
    // Keeps only the value notices, marked ":S:", and removes the entries marked ":T:", so that
    // the count below is one per registered property.
    log.erase(
        std::remove_if(log.begin(), log.end(), [](const std::string& e) { return e.find(":T:") != std::string::npos; }),
        log.end());
    // addObserver told each observer the current value at once; nothing else was announced.
    EXPECT_EQ(log.size(), registrationOrder.size());
    log.clear();

    // Detach first, then update: the collected notices are expected only after both steps, in this
    // order.
    map->setStateDeSerializer(nullptr);
    map->updateObservers();
    std::vector<std::string> expected;
    for (const std::string& path : byteOrder)
        expected.push_back("o:S:" + path);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(intOf(map->getProperty("/a")->state()), 11);
}

// Two sort orders meet here: properties come in path order, "/x" before "/y", and the observers of
// one property in the order in which they were added.
TEST_F(StateMapTest, StartUpRestoreNotifiesEachObserverOfEachObservedProperty)
{
    zem::refptr<TableDeSerializer> reader(new TableDeSerializer(map.get()));
    map->setStateDeSerializer(reader.get());
    RecordingObserver first(&log, "a");
    RecordingObserver second(&log, "b");
    zem::refptr<Property> y = map->registerProperty("/y", intState(1), false);
    zem::refptr<Property> x = map->registerProperty("/x", intState(1), false);
    // The observer named "b" is added before "a", so the expected "b", "a" for "/y" cannot come
    // from sorting by name.
    y->addObserver(&second);
    y->addObserver(&first);
    x->addObserver(&first);
    // Removes the notices that addObserver gave at once, leaving only those made by
    // updateObservers.
    log.clear();

    map->setStateDeSerializer(nullptr);
    map->updateObservers();
    EXPECT_EQ(log, std::vector<std::string>({"a:S:/x", "b:S:/y", "a:S:/y"}));
}

// Follows a value set through the translator. A local filter decides first; if the other side has
// filters and they are in use, the replace is sent there as 'R' instead of being applied here;
// otherwise the value is set and announced as 'I'.
TEST_F(StateMapTest, LocalReplaceRouting)
{
    struct Case
    {
        const char* name;
        // Has an effect only together with localFilter, since the filter is built for each case
        // but added only when that flag is set.
        bool localVeto; // a local filter that vetoes (none when false)
        bool localFilter;
        int remoteFilters;
        bool useRemoteFilter;
        std::int32_t expected;
        std::string sent; // kinds of value messages sent to the other side
    } cases[] = {
        {"no filter: set and announce", false, false, 0, true, 2, "I"},
        {"accepting local filter: set and announce", false, true, 0, true, 2, "I"},
        {"vetoing local filter: nothing happens", true, true, 0, true, 1, ""},
        // Without a peer the remote replace loops back and is applied by the receiver.
        {"remote filter only: decided by the other side", false, false, 1, true, 2, "R"},
        {"remote filter not used: value left, new value announced", false, false, 1, false, 1, "I"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/Routed/" + std::to_string(index++);
        Property* property = map->getProperty(path.c_str());
        // Starting from 1, an expected value of 1 means the replace of 2 was not applied here. It
        // also gives the property the translator that the send below goes through.
        property->replace(intState(1), false);
        zem::refptr<TestFilter> filter(new TestFilter(!c.localVeto));
        if (c.localFilter)
            property->addFilter(filter.get());
        // Plays the part of the other side reporting how many filters it has. The count arrives as
        // a modify message with a special change, not as a value.
        if (c.remoteFilters != 0)
            map->stateModify(path.c_str(), PropertyMetaData::makeChangeFilterCount(c.remoteFilters));
        map->setUseRemoteFilter(c.useRemoteFilter);
        // The setup above may have sent messages of its own; only those of the replace are to be
        // compared.
        map->sent.clear();

        property->translator()->sendStateReplace(intState(2));

        EXPECT_EQ(intOf(property->state()), c.expected);
        std::string kinds;
        for (const auto& m : map->valueMessages())
            kinds += m.kind;
        EXPECT_EQ(kinds, c.sent);
        map->setUseRemoteFilter(true);
    }
}

// A modify sends only a change, so the receiver must already know the base value. The test walks
// one property from 10 to 18 through the states that decide what is sent and whether the change is
// applied.
TEST_F(StateMapTest, LocalModifyRouting)
{
    Property* property = map->getProperty("/Modified");
    property->replace(intState(10), false);
    map->sent.clear();

    // Nobody on the other side uses it yet: the base value goes first.
    property->translator()->sendStateModify(addChange(5));
    // The order matters: the other side needs the 10 before it can apply the +5, so the info has
    // to come before the modify.
    auto sent = map->valueMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, 'I');
    EXPECT_EQ(intOf(sent[0].state), 10);
    EXPECT_EQ(sent[1].kind, 'M');
    EXPECT_EQ(intOf(property->state()), 15);

    // Once the other side asked for it, only the change travels.
    State out;
    // Stands for a request from the other side. It is answered with the current value in out and
    // also marks the property as used there, which is why the next modify needs no base value.
    map->stateRequest("/Modified", out);
    EXPECT_EQ(intOf(out), 15);
    map->sent.clear();
    property->translator()->sendStateModify(addChange(1));
    sent = map->valueMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 'M');
    EXPECT_EQ(intOf(property->state()), 16);

    // A remote filter decides on the other side: nothing changes here.
    map->stateModify("/Modified", PropertyMetaData::makeChangeFilterCount(1));
    property->translator()->sendStateModify(addChange(1));
    EXPECT_EQ(intOf(property->state()), 16);

    // A local veto on the change or on the resulting value stops everything.
    map->stateModify("/Modified", PropertyMetaData::makeChangeFilterCount(-1));
    zem::refptr<TestFilter> filter(new TestFilter);
    // The filter is asked once about the change and once about the result. This predicate lets the
    // change pass and limits the result: 16 + 100 = 116 is refused, 16 + 2 = 18 is accepted.
    filter->predicate = [](StateChannel::MessageType type, const State& s) {
        return type == StateChannel::Modify || intOf(s) < 20;
    };
    property->addFilter(filter.get());
    map->sent.clear();
    property->translator()->sendStateModify(addChange(100));
    EXPECT_EQ(intOf(property->state()), 16);
    property->translator()->sendStateModify(addChange(2));
    EXPECT_EQ(intOf(property->state()), 18);
}

// The filter is asked about the change before anything is sent. Since no one on the other side
// uses the property yet, a later check would already have let the base value out.
TEST_F(StateMapTest, LocalModifyVetoedOnTheChangeSendsNothing)
{
    Property* property = map->getProperty("/VetoedModify");
    property->replace(intState(10), false);
    zem::refptr<TestFilter> filter(new TestFilter);
    filter->predicate = [](StateChannel::MessageType type, const State&) { return type != StateChannel::Modify; };
    property->addFilter(filter.get());
    map->sent.clear();

    property->translator()->sendStateModify(addChange(5));

    EXPECT_EQ(intOf(property->state()), 10);
    EXPECT_TRUE(map->sent.empty()) << "not even the base value goes out";
}

// Messages arriving from the other side differ in rights: an info is applied even against a
// vetoing filter, while replace and modify need the filter's consent and report the outcome in
// their return value.
TEST_F(StateMapTest, Receivers)
{
    // Info: counts one remote use on an unset property and is applied without filters.
    map->stateInfo("/Info", intState(3));
    Property* property = map->getProperty("/Info");
    EXPECT_EQ(intOf(property->state()), 3);
    EXPECT_EQ(property->remoteUsageCount(), 1);
    zem::refptr<TestFilter> veto(new TestFilter(false));
    property->addFilter(veto.get());
    // The property is already set, so this second info changes the value but does not count as
    // another remote use.
    map->stateInfo("/Info", intState(4));
    EXPECT_EQ(intOf(property->state()), 4);
    EXPECT_EQ(property->remoteUsageCount(), 1);

    // Replace and modify from the other side pass the filters and echo with a local one.
    map->sent.clear();
    EXPECT_FALSE(map->stateReplace("/Info", intState(5)));
    EXPECT_FALSE(map->stateModify("/Info", addChange(5)));
    // Switches the same filter to accepting, so the two calls below differ from the refused ones
    // only in the verdict.
    veto->verdict = true;
    EXPECT_TRUE(map->stateReplace("/Info", intState(6)));
    EXPECT_TRUE(map->stateModify("/Info", addChange(1)));
    EXPECT_EQ(intOf(property->state()), 7);
    std::string kinds;
    for (const auto& m : map->valueMessages())
        kinds += m.kind;
    // Each of the four calls answers with an info, refused or not, so the sender learns the
    // outcome in both cases. The value ends at 6 + 1 = 7.
    EXPECT_EQ(kinds, "IIII") << "two infos for the vetoes, two echoes";
}

// Removal takes the property out of the map but does not destroy it while someone holds a
// reference.
TEST_F(StateMapTest, RemovedPropertyLivesForItsHolders)
{
    zem::refptr<Property> held = map->getProperty("/Removed");
    held->replace(intState(8), false);
    map->removeProperty("/Removed");
    EXPECT_FALSE(map->propertyExists("/Removed"));
    EXPECT_EQ(intOf(held->state()), 8);
    // This lookup creates a new property under the old path. The held one is still alive, so the
    // addresses are bound to differ.
    EXPECT_NE(map->getProperty("/Removed"), held.get());
    // The lookup above put the path back into the map; a dying notice for it must remove it again.
    map->sendStateDying("/Removed");
    EXPECT_FALSE(map->propertyExists("/Removed"));
}

// The copy follows the lists stored at "/children" and descends into a child that has a list of
// its own, as Sub does. The last argument names children to leave out.
TEST_F(StateMapTest, CloneStateHierarchyCopiesValues)
{
    map->getProperty("/Src/children")->replace(childList({"Gain", "Skip", "Sub"}), false);
    map->getProperty("/Src/Gain")->replace(intState(5), false);
    map->getProperty("/Src/Skip")->replace(intState(6), false);
    map->getProperty("/Src/Sub/children")->replace(childList({"Level"}), false);
    map->getProperty("/Src/Sub/Level")->replace(intState(7), false);

    map->cloneStateHierarchy("/Src", "/Dst", {"Skip"});

    EXPECT_EQ(intOf(map->getProperty("/Dst/Gain")->state()), 5);
    EXPECT_EQ(intOf(map->getProperty("/Dst/Sub/Level")->state()), 7);
    // Asked with propertyExists, because getProperty would create the very path that must be
    // absent.
    EXPECT_FALSE(map->propertyExists("/Dst/Skip"));
    const State source = map->getProperty("/Src/Gain")->state();
    const State copy = map->getProperty("/Dst/Gain")->state();
    EXPECT_NE(source.data(), copy.data()) << "values are copied, not shared";
    map->getProperty("/Dst/Gain")->replace(intState(50), false);
    EXPECT_EQ(intOf(map->getProperty("/Src/Gain")->state()), 5);

    // A source without a child list gives nothing to walk, so no target property appears.
    map->cloneStateHierarchy("/Nowhere", "/Dst2", {});
    EXPECT_FALSE(map->propertyExists("/Dst2/Gain"));
}

// Only a child list names children: an empty list or a value of another type copies nothing.
TEST_F(StateMapTest, CloneStateHierarchyCopiesNothingWithoutListedChildren)
{
    struct Case
    {
        const char* source;
        // The cases differ in how the list is empty: no bytes at all, a count of 0 in four bytes,
        // and a value whose type is not 5. None of them counts as damage, so nothing is logged.
        State list;
    } cases[] = {
        {"/EmptyList", State(5, 0)},
        {"/CountZero", childList({})},
        {"/NotAList", intState(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string source = c.source;
        map->getProperty((source + "/children").c_str())->replace(c.list, false);
        // A real value below the source that no list names. Finding it in the copy would mean that
        // the copy searches paths instead of reading the list.
        map->getProperty((source + "/A").c_str())->replace(intState(4), false);
        LogCapture capture;
        map->cloneStateHierarchy(source, source + "Copy", {});
        EXPECT_FALSE(map->propertyExists((source + "Copy/A").c_str()));
        EXPECT_TRUE(capture.messages().isEmpty());
    }
}

// A damaged list is refused whole: nothing below it is copied.
TEST_F(StateMapTest, CloneStateHierarchyRefusesDamagedChildList)
{
    State list = childList({"A", "B"});
    // Cuts 24 bytes down to 21, which leaves one byte of B's four-byte type length. The entry for
    // A is still complete, so its absence from the copy shows that the list is checked as a whole
    // before copying.
    State truncated(5, list.size() - 3, list.data());
    map->getProperty("/Broken/children")->replace(truncated, false);
    map->getProperty("/Broken/A")->replace(intState(1), false);
    LogCapture capture;
    map->cloneStateHierarchy("/Broken", "/Copy", {});
    EXPECT_FALSE(map->propertyExists("/Copy/A"));
    EXPECT_FALSE(map->propertyExists("/Copy/B"));
    EXPECT_EQ(capture.count("Damaged child list"), 1);
}

// The report goes to the folder stored under "ApplicationPath" and names, sorted by path, the
// properties that have no translator.
TEST_F(StateMapTest, DumpStatisticsListsPropertiesWithoutTranslator)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Points the user's settings into the temporary folder, where the platform keeps native
    // settings in files, so the test does not touch real ones. It must come before the QSettings
    // object below is created.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path() + "/settings");
    QSettings().setValue("ApplicationPath", folder.path() + "/");

    // The three properties cover the cases: never given a value, given a type the factory knows,
    // and given a type for which no translator is made. The first and last belong in the report.
    map->getProperty("/Stats/LookedUp");
    map->getProperty("/Stats/Typed")->replace(intState(1), false);
    map->getProperty("/Stats/Odd")->replace(State(16, 0), false);
    map->dumpStatistics();

    QFile file(folder.path() + "/StateMapStatistics.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the whole file, so any change to the wording, tabs or line breaks of the report has
    // to be made here as well.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              "Properties without a translor:\n\n\t/Stats/LookedUp\n\t/Stats/Odd\n"
              "Properties without a translor END");
    // The stored path names a folder that is deleted with this test, so the key must not remain
    // for later tests.
    QSettings().remove("ApplicationPath");
}

// The report is optional output: when its file cannot be opened, the call neither logs anything
// nor creates the folder.
TEST_F(StateMapTest, DumpStatisticsIntoAMissingFolderWritesNothingSilently)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path() + "/settings");
    const QString missing = folder.path() + "/missing/";
    QSettings().setValue("ApplicationPath", missing);

    map->getProperty("/Stats/LookedUp");
    LogCapture capture;
    map->dumpStatistics();
    EXPECT_TRUE(capture.messages().isEmpty());
    EXPECT_FALSE(QFile::exists(missing + "StateMapStatistics.txt"));
    EXPECT_FALSE(QDir(missing).exists());
    QSettings().remove("ApplicationPath");
}

TEST_F(StateMapTest, InitialStatesAndThreadCapture)
{
    EXPECT_TRUE(map->createInitialState(2).isUnset());
    EXPECT_TRUE(map->notifyTranslatorsOnStateChange());
    // Called twice on purpose: capturing again from the same thread must leave the id as it is.
    map->captureIdleThreadId();
    map->captureIdleThreadId();
    EXPECT_EQ(map->idleThreadId(), QThread::currentThreadId());
    EXPECT_TRUE(map->isIdleThread(QThread::currentThreadId()));
    map->captureRTThreadId();
    EXPECT_EQ(map->rtThreadId(), QThread::currentThreadId());
    // Only has to return; this test has queued no changes, so there is no result to compare.
    map->sendQueuedStateChanges();
}

} // namespace StateMapTest_cpp
