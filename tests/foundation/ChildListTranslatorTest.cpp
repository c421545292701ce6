// The child list: its payload, reads and changes through the translator, the
// child factory that follows complete lists, and damaged payloads.
#include "foundation/translators/CLTUtils.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/foundation/support/StateTestSupport.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace ChildListTranslatorTest_cpp {

using namespace translatortest;
using CLT = ChildListTranslator;

// Checks the list at three levels. Static helpers build and read payloads, with expected bytes put
// together here by hand; the translator turns calls into add and remove messages that are folded
// into the held list; and the child factory, a local filter on the property, compares an incoming
// list with the standing one and asks for children to be removed or created. The fixture records
// sent messages and the factory records its calls, so tests can check order as well as results.
QByteArray entry(const QByteArray& name, const QByteArray& type)
{
    // Both lengths count the closing zero byte. A null type is written as length 0 with nothing
    // behind it, so "A" without a type takes 4 + 2 + 4 = 10 bytes and "A" with "Node" takes 15.
    QByteArray out = le<std::int32_t>(name.size() + 1) + name + '\0';
    if (type.isNull())
        return out + le<std::int32_t>(0);
    return out + le<std::int32_t>(type.size() + 1) + type + '\0';
}

State listOf(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    // The count stands in front of the entries; an empty vector gives just the four bytes of a
    // zero count.
    QByteArray bytes = le<std::int32_t>(std::int32_t(entries.size()));
    for (const auto& e : entries)
        bytes += entry(e.first, e.second);
    return stateOf(5, bytes);
}

/** A map that records what goes to the other side, so sent messages can be read. */
class ChildListTest : public RecordingTranslatorFixture<CLT>
{
protected:
    ChildListTest()
        : RecordingTranslatorFixture("/List/")
    {
    }
};

/** Records what the factory is asked to make and remove, in one event log. */
class RecordingFactory : public CLT::ChildFactory
{
public:
    RecordingFactory(Property* list, bool failOnUnset)
        : ChildFactory(list, failOnUnset)
    {
    }

    bool checkStateOperation(StateChannel::MessageType type, const State& state) override
    {
        // Recorded before the base class does its work, because that work may call createChild and
        // removeChild and, through onCreate, start another check.
        checks.push_back(type);
        return ChildFactory::checkStateOperation(type, state);
    }
    State createChild(const char* name, const char* type) override
    {
        // Creations and removals go into the same list, which is what lets a test check their
        // order against each other.
        events.push_back(std::string("create:") + name + ":" + type);
        // A hook that runs in the middle of the filter's check, for tests that read or change the
        // list from there.
        if (onCreate)
            onCreate(name);
        return made;
    }
    bool removeChild(const char* name) override
    {
        events.push_back(std::string("remove:") + name);
        return true;
    }
    // Opens the base class's creation step to tests, so that it can be run without changing a
    // list.
    bool create(const char* name, const char* type) { return _createChild(name, type); }

    std::vector<StateChannel::MessageType> checks;
    std::vector<std::string> events;
    std::function<void(const char*)> onCreate;
    // What createChild hands back; it stays unset unless a test fills it.
    State made;
};

/** A factory that keeps the defaults of the base. */
class PlainFactory : public CLT::ChildFactory
{
public:
    using ChildFactory::ChildFactory;
    // Overridden only to return an unset State; removeChild is left to the base class.
    State createChild(const char*, const char*) override { return State(); }
};

// ---------------------------------------------------------------------------
// Payload

TEST(ChildListLayout, InitialStates)
{
    EXPECT_EQ(bytesOf(CLT::createInitialState()), le<std::int32_t>(0));
    EXPECT_EQ(CLT::createInitialState().type(), 5);

    // Lists made from names alone write a type of four zero bytes. An entry is then 4 + 6 + 4 + 4
    // = 18 bytes, and two of them with the count make 40.
    const State decks = CLT::createInitialState(QStringList {"Deck1", "Deck2"});
    ASSERT_EQ(decks.size(), 40);
    const QByteArray deckEntry =
        le<std::int32_t>(6) + QByteArray("Deck1", 6) + le<std::int32_t>(4) + QByteArray(4, '\0');
    EXPECT_EQ(bytesOf(decks).mid(0, 22), le<std::int32_t>(2) + deckEntry);
    EXPECT_STREQ(CLTUtils::childAt(1, decks), "Deck2");
    // The four zero bytes read as an empty text, the same as an entry with no type at all.
    EXPECT_STREQ(CLTUtils::childTypeAt(1, decks), "");

    const QString name = QString::fromUtf8("Plattenspieler Ü");
    const State umlaut = CLT::createInitialState(QStringList {name});
    // Lengths are counted in UTF-8 bytes, not characters: this name has 16 characters but 17
    // bytes. The 13 are the name's length field and zero byte, 4 + 1, and the eight bytes of the
    // type.
    EXPECT_EQ(umlaut.size(), 4 + name.toUtf8().size() + 13);
    EXPECT_EQ(QString::fromUtf8(CLTUtils::childAt(0, umlaut)), name);
}

TEST(ChildListLayout, ChangeMessages)
{
    struct Case
    {
        const char* name;
        State message;
        QByteArray payload;
    };
    // An add message puts both lengths first and the two texts after them, unlike a list entry,
    // where the type's length follows the name. A null type has length 0, while an empty one has
    // length 1 for its zero byte. A remove message is just the index.
    const std::vector<Case> cases = {
        {"NameAndType", CLTUtils::makeAddChild("FX1", "Node"),
         le<std::int32_t>(4) + le<std::int32_t>(5) + QByteArray("FX1", 4) + QByteArray("Node", 5)},
        {"NoType", CLTUtils::makeAddChild("Volume", nullptr),
         le<std::int32_t>(7) + le<std::int32_t>(0) + QByteArray("Volume", 7)},
        {"EmptyType", CLTUtils::makeAddChild("A", ""),
         le<std::int32_t>(2) + le<std::int32_t>(1) + QByteArray("A\0\0", 3)},
        {"Nothing", CLTUtils::makeAddChild(nullptr, nullptr), le<std::int32_t>(0) + le<std::int32_t>(0)},
        {"Remove", CLTUtils::makeRemoveChild(3), le<std::int32_t>(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesOf(c.message), c.payload);
    }
    EXPECT_EQ(CLTUtils::makeAddChild("x", nullptr).type(), 1033);
    EXPECT_EQ(CLTUtils::makeRemoveChild(0).type(), 1034);
}

TEST(ChildListLayout, ReadersStayInRange)
{
    const State list = listOf({{"A", "Node"}, {"B", QByteArray()}, {"C", "Property"}});
    struct Case
    {
        int index;
        const char* name;
        const char* type;
    };
    // A null pointer means that there is no such child. A child without a type gives an empty text
    // instead, so the two can be told apart.
    const std::vector<Case> cases = {
        {-1, nullptr, nullptr}, {0, "A", "Node"}, {1, "B", ""}, {2, "C", "Property"}, {3, nullptr, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const char* name = CLTUtils::childAt(c.index, list);
        const char* type = CLTUtils::childTypeAt(c.index, list);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(type, nullptr);
        } else {
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(type, c.type);
        }
    }
    // A payload of zero bytes is read as an empty list, although it lacks even the count.
    EXPECT_EQ(CLTUtils::childAt(0, State(5, 0)), nullptr);
    EXPECT_EQ(CLTUtils::childAt(0, CLT::createInitialState()), nullptr);

    // Starts behind the count. Each call returns a name and moves the cursor over the whole entry,
    // type included, so after the third it stands exactly at the end.
    char* cursor = const_cast<char*>(list.data()) + 4;
    EXPECT_STREQ(CLTUtils::next(cursor), "A");
    EXPECT_STREQ(CLTUtils::next(cursor), "B");
    EXPECT_STREQ(CLTUtils::next(cursor), "C");
    EXPECT_EQ(cursor, list.data() + list.size());
}

// Mended: a damaged payload is read as the empty list, never past its end.
TEST(ChildListLayout, DamagedPayloadsReadAsEmpty)
{
    const QByteArray good = bytesOf(listOf({{"A", "Node"}}));
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Each case breaks one rule of the layout: a count that fits the entries, lengths that are not
    // negative and stay inside the payload, and a zero byte where the length says a name ends. A
    // length of 0x7fffffff would overflow an int if it were simply added to a position, so it has
    // to be compared with the bytes that are left.
    const std::vector<Case> cases = {
        {"ShorterThanCount", QByteArray("\x01\x00", 2)},
        {"NegativeCount", le<std::int32_t>(-1)},
        {"CountTooLarge", le<std::int32_t>(2) + good.mid(4)},
        {"NameRunsPastEnd", le<std::int32_t>(1) + le<std::int32_t>(100) + "A"},
        {"HugeNameLength", le<std::int32_t>(1) + le<std::int32_t>(0x7fffffff) + "A"},
        {"NegativeNameLength", le<std::int32_t>(1) + le<std::int32_t>(-5) + le<std::int32_t>(0)},
        {"NegativeTypeLength", le<std::int32_t>(1) + le<std::int32_t>(2) + QByteArray("A", 2) + le<std::int32_t>(-1)},
        {"TypeRunsPastEnd", good.left(good.size() - 1)},
        {"NameWithoutNul", le<std::int32_t>(1) + le<std::int32_t>(2) + "AB" + le<std::int32_t>(0)},
        {"TypeLengthMissing", le<std::int32_t>(1) + le<std::int32_t>(2) + QByteArray("A", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy of exactly these bytes, so a reader running past them is caught by sanitizers.
        const State damaged = stateOf(5, c.bytes);
        LogCapture log;
        std::vector<CLTUtils::Entry> entries;
        EXPECT_FALSE(CLTUtils::readEntries(damaged, entries));
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(CLTUtils::childAt(0, damaged), nullptr);
        // One message from readEntries and one from childAt: each reader checks the payload for
        // itself.
        EXPECT_EQ(log.count("Damaged child list"), 2);
    }
    // The undamaged bytes must still be accepted, or a reader that refuses everything would pass
    // the cases above.
    std::vector<CLTUtils::Entry> entries;
    EXPECT_TRUE(CLTUtils::readEntries(stateOf(5, good), entries));
    EXPECT_EQ(entries.size(), 1u);
}

// ---------------------------------------------------------------------------
// Reads and changes through the translator

TEST_F(ChildListTest, ReadsOfTheCurrentList)
{
    CLT* t = hold(listOf({{"Deck1", "Node"}, {"Volume", QByteArray()}}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->numChildren(), 2);
    EXPECT_STREQ(t->childAt(0), "Deck1");
    EXPECT_STREQ(t->childTypeAt(0), "Node");
    EXPECT_STREQ(t->childTypeAt(1), "");
    EXPECT_EQ(t->childAt(2), nullptr);
    EXPECT_EQ(t->childAt(-1), nullptr);
    EXPECT_TRUE(t->hasChild("Volume"));
    // Names are compared with regard to case.
    EXPECT_FALSE(t->hasChild("volume"));
    EXPECT_EQ(t->children(), QStringList({"Deck1", "Volume"}));
    EXPECT_EQ(qmlRead(t, "numChildren").toInt(), 2);
    EXPECT_EQ(qmlRead(t, "numEntries").toInt(), 2);
    EXPECT_EQ(qmlRead(t, "children").toStringList(), t->children());
    EXPECT_EQ(qmlRead(t, "entries").toStringList(), t->children());

    CLT* empty = hold(State(5, 0));
    EXPECT_EQ(empty->numChildren(), 0);
    EXPECT_TRUE(empty->children().isEmpty());
}

TEST_F(ChildListTest, AddingAppends)
{
    CLT* t = hold(CLT::createInitialState());
    int countSignals = 0;
    QObject::connect(t, &CLT::numChildrenChanged, [&countSignals] { ++countSignals; });

    t->addChild("Volume", nullptr);
    EXPECT_EQ(countSignals, 2); // the property's notification and the explicit one
    t->addChild("FX1", "Node");
    t->addChild("Volume", "Property"); // no duplicate check
    // Each add is sent as a change message of its own, not as the whole new list.
    ASSERT_EQ(modifies().size(), 3u);
    EXPECT_EQ(modifies()[0].type(), 1033);
    EXPECT_EQ(t->numChildren(), 3);
    EXPECT_STREQ(t->childTypeAt(0), "");
    EXPECT_STREQ(t->childTypeAt(1), "Node");
    EXPECT_EQ(bytesOf(property->state()),
              bytesOf(listOf({{"Volume", QByteArray()}, {"FX1", "Node"}, {"Volume", "Property"}})));

    const QString name = QString::fromUtf8("Süße Töne");
    // The name goes in as UTF-8, and children() must decode it the same way.
    t->addChild(name.toUtf8().constData(), nullptr);
    EXPECT_EQ(t->children().last(), name);
}

TEST_F(ChildListTest, RemovingByIndexAndByName)
{
    CLT* t = hold(listOf({{"A", "Node"}, {"B", QByteArray()}, {"A", "Property"}, {"C", QByteArray()}}));
    QStringList removed;
    QObject::connect(t, &CLT::childRemoved, [&removed](const QString& id) { removed.append(id); });

    // Indexes outside the list are dropped before anything is sent.
    t->removeChild(5);
    t->removeChild(-1);
    EXPECT_TRUE(modifies().empty());

    t->removeChild("A");
    EXPECT_EQ(t->children(), QStringList({"B", "C"}));
    // Removing by name takes out every entry with that name and emits the signal once for each.
    EXPECT_EQ(removed, QStringList({"A", "A"}));
    ASSERT_EQ(modifies().size(), 2u);
    EXPECT_EQ(bytesOf(modifies()[0]), le<std::int32_t>(0));
    // The index belongs to the list as it stands after the first removal: the second "A" was at 2
    // and has moved to 1.
    EXPECT_EQ(bytesOf(modifies()[1]), le<std::int32_t>(1));

    // Called by name through Qt's meta-object system, which is how QML reaches it.
    EXPECT_TRUE(QMetaObject::invokeMethod(t, "removeChild", Q_ARG(QString, "C")));
    t->removeChild(0);
    EXPECT_EQ(bytesOf(property->state()), le<std::int32_t>(0));
    EXPECT_EQ(removed, QStringList({"A", "A", "C", "B"}));
    t->removeChild("missing");
}

TEST_F(ChildListTest, FoldingLeavesTheCurrentPayload)
{
    CLT* t = hold(CLT::createInitialState());
    const State two = listOf({{"A", QByteArray()}, {"B", "Node"}});
    const QByteArray before = bytesOf(two);
    struct Case
    {
        const char* name;
        State current;
        State change;
        QByteArray result;
    };
    // Five of the nine changes leave the list as it was: an index past the end, a foreign code, a
    // name length of 10 with two bytes behind it, a name without its zero byte, and a remove
    // message too short for an index. An unset or empty current value counts as an empty list, so
    // the first add works on it.
    const std::vector<Case> cases = {
        {"AddToEmptyPayload", State(5, 0), CLTUtils::makeAddChild("X", nullptr),
         bytesOf(listOf({{"X", QByteArray()}}))},
        {"AddToUnset", State(), CLTUtils::makeAddChild("X", "T"), bytesOf(listOf({{"X", "T"}}))},
        {"RemoveFirst", two, CLTUtils::makeRemoveChild(0), bytesOf(listOf({{"B", "Node"}}))},
        {"RemoveLast", two, CLTUtils::makeRemoveChild(1), bytesOf(listOf({{"A", QByteArray()}}))},
        {"RemoveOutOfRange", two, CLTUtils::makeRemoveChild(2), before},
        {"OtherCode", two, State(1001, 12), before},
        {"DamagedAdd", two, stateOf(1033, le<std::int32_t>(10) + le<std::int32_t>(0) + "AB"), before},
        {"AddWithoutNul", two, stateOf(1033, le<std::int32_t>(2) + le<std::int32_t>(0) + "AB"), before},
        {"ShortRemove", two, State(1034, 2), before},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State next = t->modifyState(c.current, c.change);
        EXPECT_EQ(next.type(), 5);
        EXPECT_EQ(bytesOf(next), c.result);
    }
    // Several cases share this State, so folding must build a new payload and leave the old one as
    // it is.
    EXPECT_EQ(bytesOf(two), before);
    // Three messages for five changes without effect: a change that does nothing is not
    // necessarily logged.
    EXPECT_EQ(log.count("refused"), 3);
}

// Bytes behind the last entry belong to no entry: a changed list must not
// append after them, where no reader would find the new entry.
TEST_F(ChildListTest, BytesBehindTheLastEntryAreNotCarriedOver)
{
    const QByteArray oneEntry = bytesOf(listOf({{"A", QByteArray()}}));
    const QByteArray trailing("\x07\x00\x00", 3);
    CLT* t = hold(stateOf(5, oneEntry + trailing));
    ASSERT_EQ(t->children(), QStringList {"A"});

    t->addChild("B", "Node");
    EXPECT_EQ(t->children(), QStringList({"A", "B"}));
    // The result equals a list built from scratch, so the three loose bytes are gone and the new
    // entry follows directly after "A".
    EXPECT_EQ(bytesOf(property->state()), bytesOf(listOf({{"A", QByteArray()}, {"B", "Node"}})));

    // Removal is a separate path and must drop the loose bytes as well.
    CLT* other = hold(stateOf(5, bytesOf(listOf({{"A", QByteArray()}, {"B", QByteArray()}})) + trailing));
    other->removeChild(0);
    EXPECT_EQ(bytesOf(property->state()), bytesOf(listOf({{"B", QByteArray()}})));
}

TEST_F(ChildListTest, TypeCodeDecidesTheTranslator)
{
    hold(CLT::createInitialState());
    EXPECT_NE(dynamic_cast<CLT*>(property->translator()), nullptr);
    // A new type code makes the property change its translator, so a plain pointer to the old one
    // must not be used after this.
    property->replace(State(7, 1, ""), false);
    EXPECT_EQ(dynamic_cast<CLT*>(property->translator()), nullptr);
    EXPECT_NE(property->translator(), nullptr);
    property->replace(State(16, 0), false);
    // There is no translator for type 16, so callers have to expect a null pointer.
    EXPECT_EQ(property->translator(), nullptr);
}

TEST_F(ChildListTest, WrongTypeGivesNeutralResults)
{
    FatalErrorsRefused refused;
    Property* text = map->getProperty("/Text");
    text->replace(State(7, 1, ""), false);
    // Made by hand on a text property, because the property itself would choose another translator
    // for type 7.
    zem::refptr<CLT> t(new CLT(text));
    LogCapture log;
    // The neutral values differ from those of a real list: -1 instead of 0 children, and an empty
    // text where an index out of range gives a null pointer.
    EXPECT_EQ(t->numChildren(), -1);
    EXPECT_STREQ(t->childAt(0), "");
    EXPECT_STREQ(t->childTypeAt(0), "");
    EXPECT_FALSE(t->hasChild("x"));
    EXPECT_TRUE(t->children().isEmpty());
    t->removeChild("x");
    t->removeChild(0);
    // One message for each of the seven calls above.
    EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 7);
    EXPECT_TRUE(modifies().empty());

    log.clear();
    zem::refptr<CLT> orphan(new CLT);
    EXPECT_TRUE(log.contains("WARNING: A SURPRISINGLY FATAL ERROR OCCURRED"));
}

TEST_F(ChildListTest, DamagedCurrentListRefusesChanges)
{
    // The count promises three entries, but only one follows.
    CLT* t = hold(stateOf(5, le<std::int32_t>(3) + entry("A", QByteArray())));
    LogCapture log;
    EXPECT_EQ(t->numChildren(), 0);
    t->addChild("B", nullptr);
    // Still the count and the one ten-byte entry: adding to a damaged list would give it a new
    // payload with the old entries lost, so the change is refused.
    EXPECT_EQ(property->state().size(), 4 + 10);
    EXPECT_GE(log.count("Damaged child list"), 2);
}

// ---------------------------------------------------------------------------
// Child factory

TEST_F(ChildListTest, FactoryCreatesOnceForAnAdd)
{
    CLT* t = hold(CLT::createInitialState(), "/Snapshots/List");
    zem::refptr<RecordingFactory> factory(new RecordingFactory(property, false));
    // Constructing the factory already installs it as the property's filter; no further call is
    // needed.
    EXPECT_TRUE(property->hasLocalFilter());

    t->addChild("Snap1", "Snapshot");
    // An add reaches the filter twice, first as the change and then as the complete list that
    // results. The child must still be created only once.
    EXPECT_EQ(factory->checks, (std::vector<StateChannel::MessageType> {StateChannel::Modify, StateChannel::Replace}));
    EXPECT_EQ(factory->events, std::vector<std::string> {"create:Snap1:Snapshot"});
    EXPECT_EQ(t->children(), QStringList {"Snap1"});

    // Takes the factory off the property, so the next add passes without a new event.
    factory->removeFilter();
    EXPECT_FALSE(property->hasLocalFilter());
    t->addChild("Snap2", nullptr);
    EXPECT_EQ(factory->events.size(), 1u);
}

TEST_F(ChildListTest, FactoryRemovesBeforeItCreates)
{
    hold(listOf({{"Old", QByteArray()}, {"Kept", QByteArray()}}));
    zem::refptr<RecordingFactory> factory(new RecordingFactory(property, false));
    // The created objects find the new list already standing.
    QStringList seenByCreate;
    factory->onCreate = [this, &seenByCreate](const char*) {
        seenByCreate = dynamic_cast<CLT*>(property->translator())->children();
    };

    EXPECT_TRUE(property->replace(listOf({{"Kept", QByteArray()}, {"New", "Node"}, {"Newer", QByteArray()}}), true));
    // "Kept" stands in both lists and causes no event. The new children follow in the order of the
    // list, and one without a type is passed on with an empty text.
    EXPECT_EQ(factory->events, (std::vector<std::string> {"remove:Old", "create:New:Node", "create:Newer:"}));
    EXPECT_EQ(seenByCreate, QStringList({"Kept", "New", "Newer"}));
    factory->removeFilter();
}

TEST_F(ChildListTest, FactoryRefusesTheSameListInsideItsOwnCheck)
{
    hold(CLT::createInitialState());
    zem::refptr<RecordingFactory> factory(new RecordingFactory(property, false));
    const State list = listOf({{"A", QByteArray()}});
    // Starts at -1, so a hook that never ran cannot be mistaken for a refusal, which gives 0.
    int innerResult = -1;
    // Sets the same list again while the outer replace is still being checked. Without the
    // refusal, the nested check would ask for "A" a second time.
    factory->onCreate = [this, &list, &innerResult](const char*) { innerResult = property->replace(list, false); };

    EXPECT_TRUE(property->replace(list, false));
    EXPECT_EQ(innerResult, 0);
    EXPECT_EQ(factory->events, std::vector<std::string> {"create:A:"});

    // Once the outer check is over, the same list is checked again as usual.
    EXPECT_TRUE(property->replace(list, false));
    factory->removeFilter();
}

TEST_F(ChildListTest, FactoryRefusesDamagedLists)
{
    hold(listOf({{"A", QByteArray()}}));
    zem::refptr<RecordingFactory> factory(new RecordingFactory(property, false));
    LogCapture log;
    // The readers treat a damaged list as empty. If the factory did so too, it would remove "A",
    // so it must refuse the list before it compares anything.
    EXPECT_FALSE(property->replace(stateOf(5, le<std::int32_t>(2)), false));
    EXPECT_TRUE(factory->events.empty());
    EXPECT_EQ(dynamic_cast<CLT*>(property->translator())->children(), QStringList {"A"});
    EXPECT_EQ(log.count("Damaged child list"), 1);
    factory->removeFilter();
}

TEST_F(ChildListTest, CreateChildGivesTheValueToItsProperty)
{
    hold(CLT::createInitialState(), "/Snapshots/List");
    struct Case
    {
        bool failOnUnset;
        State made;
        bool result;
    };
    // An unset value from createChild is a failure only when the factory was built with
    // failOnUnset. A set value succeeds in either mode that is tried with it and ends up in the
    // child's property.
    const std::vector<Case> cases = {
        {false, State(), true},
        {true, State(), false},
        {true, CLT::createInitialState(), true},
    };
    for (const Case& c : cases) {
        zem::refptr<RecordingFactory> factory(new RecordingFactory(property, c.failOnUnset));
        factory->made = c.made;
        EXPECT_EQ(factory->create("Snap", "Snapshot"), c.result);
        factory->removeFilter();
    }
    // The child's path is the path of the list with the child's name added.
    EXPECT_TRUE(map->propertyExists("/Snapshots/List/Snap"));
    EXPECT_EQ(map->getProperty("/Snapshots/List/Snap")->state().type(), 5);
}

TEST_F(ChildListTest, DefaultRemoveChildAccepts)
{
    hold(listOf({{"A", QByteArray()}}));
    zem::refptr<PlainFactory> factory(new PlainFactory(property, false));
    EXPECT_TRUE(factory->removeChild("A"));
    // Emptying the list requires the removal of "A", so this passes only because the base class's
    // removeChild agrees.
    EXPECT_TRUE(property->replace(CLT::createInitialState(), false));
    factory->removeFilter();
    EXPECT_FALSE(property->hasLocalFilter());
}

} // namespace ChildListTranslatorTest_cpp
