// State nodes: paths, child lists, registration against an attached state
// reader, observation, children, reset and destruction.
#include "foundation/translators/ChildListTranslator.h"
#include "tests/common/LogCapture.h"
#include "foundation/state/RefcountedStateNode.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/state/StateNode.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/foundation/support/StateTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace StateNodeTest_cpp {

using testsupport::intOf;
using testsupport::intState;

/** A node that records what it hears and when it is reset. */
class RecordingNode : public StateNode
{
public:
    // The list behind resets belongs to the caller and must outlive the node. Several nodes can
    // share one, which makes the order between them visible; null turns the recording off.
    RecordingNode(zem::INode* parent, const std::string& id, StateMap* map, bool addToParent = true,
                  std::vector<std::string>* resets = nullptr)
        : StateNode(parent, id, map, addToParent)
        , m_resets(resets)
    {
    }
    void stateChanged(Property* property) override { heard.push_back(property->path()); }
    void resetNode() override
    {
        // Records before calling the base class, whose reset goes on to the children. A parent
        // therefore stands ahead of its children in the list.
        if (m_resets != nullptr)
            m_resets->push_back(path());
        StateNode::resetNode();
    }
    std::vector<std::string> heard;

private:
    std::vector<std::string>* m_resets;
};

/** A factory that makes the real child-list translator as well as the test's own. */
class ListFactory : public testsupport::TestFactory
{
public:
    // The type of the property's current state decides. The real translator is needed because a
    // node keeps its child names through it, and the tests read them back the same way.
    Translator* createTranslator(Property* property) override
    {
        if (property->state().type() == ChildListTranslator::TypeCode)
            return new ChildListTranslator(property);
        return TestFactory::createTranslator(property);
    }
};

class StateNodeTest : public ::testing::Test
{
protected:
    StateNodeTest()
        : map(new StateMap(new ListFactory, nullptr, true))
    {
    }

    /** The child names listed at path + "/children". */
    QStringList listed(const std::string& nodePath)
    {
        // The lookup creates the property if it is absent, and the cast gives null when there is
        // no translator or one of another kind. So this can be called for a node that has no list.
        auto* list =
            dynamic_cast<ChildListTranslator*>(map->getProperty((nodePath + "/children").c_str())->translator());
        // The marker keeps a missing list apart from an empty one; an empty result would let a
        // check for "no children" pass by mistake.
        return list != nullptr ? list->children() : QStringList {"<no list>"};
    }
    QString typeOf(const std::string& nodePath, int index)
    {
        auto* list =
            dynamic_cast<ChildListTranslator*>(map->getProperty((nodePath + "/children").c_str())->translator());
        return list != nullptr ? QString(list->childTypeAt(index)) : QString("<no list>");
    }

    /** Attaches a reader holding saved values. */
    testsupport::TableDeSerializer* attachReader(const QMap<QString, State>& saved)
    {
        // The returned pointer takes no reference of its own. A test that wants to see what the
        // reader was asked should look while the reader is still attached.
        auto* reader = new testsupport::TableDeSerializer(map.get());
        reader->saved = saved;
        map->setStateDeSerializer(reader);
        return reader;
    }

    zem::refptr<StateMap> map;
};

// ---------------------------------------------------------------------------
// Paths and the child list

TEST(StateNodePaths, FromTheIdsOfTheAncestors)
{
    // The nodes are locals declared from the top down, so they are destroyed from the bottom up
    // and no child outlives its parent. A null map is enough here, since paths come from the ids
    // alone.
    StateNode root(nullptr, "", nullptr, false);
    StateNode engine(&root, "Engine", nullptr, true);
    // A node with an empty id adds neither a name nor a slash, so it has the same path as its
    // parent and Deck1 follows directly after Engine.
    StateNode anonymous(&engine, "", nullptr, true);
    StateNode deck(&anonymous, "Deck1", nullptr, true);
    // Not a StateNode, yet its id is still part of the path of the node below it: the walk up the
    // parents covers every kind of node.
    zem::Node plain(&deck, true);
    plain.setId("Plain");
    StateNode below(&plain, "Below", nullptr, true);

    struct Case
    {
        StateNode* node;
        std::string path;
    };
    for (const Case& c : {Case {&root, ""}, Case {&engine, "/Engine"}, Case {&anonymous, "/Engine"},
                          Case {&deck, "/Engine/Deck1"}, Case {&below, "/Engine/Deck1/Plain/Below"}})
        EXPECT_EQ(c.node->path(), c.path);

    // Renames an ancestor after the paths were read once; a stored path in deck would still begin
    // with "/Engine".
    engine.setId("Mixer");
    EXPECT_EQ(deck.path(), "/Mixer/Deck1"); // computed on every call
}

// The constructor already writes the list, so others can read it before a child is added.
TEST_F(StateNodeTest, ChildListExistsFromConstruction)
{
    StateNode engine(nullptr, "Engine", map.get(), false);
    ASSERT_TRUE(map->propertyExists("/Engine/children"));
    const State list = map->getProperty("/Engine/children")->state();
    EXPECT_EQ(list.type(), 5);
    // Four bytes hold just the count, which is 0, with no entries after it.
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(engine.stateMap(), map.get());
}

// The last constructor argument decides whether the parent takes the node as a child. Without it
// the node still knows its parent and builds its path from it, but the parent neither finds nor
// lists it.
TEST_F(StateNodeTest, JoiningTheParent)
{
    StateNode engine(nullptr, "Engine", map.get(), false);
    StateNode deck1(&engine, "Deck1", map.get(), true);
    StateNode deck2(&engine, "Deck2", map.get(), false);

    EXPECT_EQ(engine.firstChildNode("Deck1"), &deck1);
    EXPECT_EQ(deck1.parentNode(), &engine);
    EXPECT_EQ(engine.firstChildNode("Deck2"), nullptr);
    EXPECT_EQ(deck2.parentNode(), &engine);
    EXPECT_EQ(listed("/Engine"), QStringList {"Deck1"});
    // The type text given to a child that joins through its constructor.
    EXPECT_EQ(typeOf("/Engine", 0), "Node");
    EXPECT_EQ(deck2.path(), "/Engine/Deck2");
}

// Children may be added with a type text or with the default one. An id that is already taken is
// refused, and the quiet argument only decides whether this is logged.
TEST_F(StateNodeTest, AddingChildrenWithTypesAndTakenIds)
{
    StateNode engine(nullptr, "Engine", map.get(), false);
    StateNode a(nullptr, "A", nullptr, false);
    StateNode b(nullptr, "B", nullptr, false);
    // Shares its id with a but is a different object, so the checks below can tell which of the
    // two the parent kept.
    StateNode otherA(nullptr, "A", nullptr, false);

    engine.addChildNode(&a, std::string("Effect"), 0);
    engine.addChildNode(&b, 1);
    EXPECT_EQ(listed("/Engine"), QStringList({"A", "B"}));
    EXPECT_EQ(typeOf("/Engine", 0), "Effect");
    EXPECT_EQ(typeOf("/Engine", 1), "Node");

    struct Case
    {
        int quiet;
        int warnings;
    };
    for (const Case& c : {Case {0, 1}, Case {3, 0}}) {
        // Built anew in each round, so a warning from the first case is not counted in the second.
        LogCapture log;
        engine.addChildNode(&otherA, std::string("Node"), c.quiet);
        EXPECT_EQ(log.count("already is a Child of"), c.warnings);
        if (c.warnings > 0) {
            const QString line = log.messages().first();
            // The message starts with the full signature of the method that wrote it, so changing
            // the parameters of addChildNode changes this text too.
            EXPECT_TRUE(line.startsWith("virtual void StateNode::addChildNode(zem::INode *, std::string, int)"))
                << line.toStdString();
            EXPECT_TRUE(line.contains("\"A\"") && line.contains("\"Engine\"")) << line.toStdString();
        }
        // The first node keeps its place in both cases; the silent one differs only in the log.
        EXPECT_EQ(engine.firstChildNode("A"), &a);
        EXPECT_EQ(engine.childNodes("A").size(), 1u);
    }
    // Takes a and b out of the parent while all the nodes are still alive.
    engine.removeAllChildNodes();
}

TEST_F(StateNodeTest, RemovingChildren)
{
    StateNode engine(nullptr, "Engine", map.get(), false);
    StateNode deck(&engine, "Deck1", map.get(), true);
    StateNode stranger(nullptr, "Ghost", nullptr, false);
    // Writes the name straight into the list, which gives the list an entry for which the parent
    // has no child node.
    dynamic_cast<ChildListTranslator*>(map->getProperty("/Engine/children")->translator())->addChild("Ghost", "Node");

    // Not a child, but its entries still go.
    EXPECT_FALSE(engine.removeChild(&stranger));
    EXPECT_EQ(listed("/Engine"), QStringList {"Deck1"});

    // Removing only unlinks: deck is a local of the test and stays usable, now without a parent.
    EXPECT_TRUE(engine.removeChildNode(&deck));
    EXPECT_EQ(deck.parentNode(), nullptr);
    EXPECT_TRUE(listed("/Engine").isEmpty());
    EXPECT_FALSE(engine.hasChildNode(""));
}

// ---------------------------------------------------------------------------
// Registration

TEST_F(StateNodeTest, RegistrationAgainstAnAttachedReader)
{
    StateNode deck(nullptr, "Deck1", map.get(), false);
    attachReader({{"/Deck1/Listed", intState(42)},
                  {"/Deck1/Unlisted", intState(43)},
                  {"/Deck1/Forced", intState(44)},
                  {"/Deck1", intState(45)}});
    struct Case
    {
        std::string name;
        bool force, listAsChild;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"Listed", false, true, 42},   // the saved value stands
        {"Unlisted", false, false, 1}, // not saved with the node: always the initial value
        {"Forced", true, true, 1},     {"Absent", false, true, 1}, {"", false, true, 45}, // the node's own path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags after the initial value are observe, force and list as child. The empty name
        // in the last case stands for the node's own path, without a trailing slash.
        zem::refptr<Property> property = deck.registerProperty(c.name, intState(1), false, c.force, c.listAsChild);
        ASSERT_TRUE(property);
        EXPECT_EQ(property->path(), c.name.empty() ? "/Deck1" : "/Deck1/" + c.name);
        EXPECT_EQ(intOf(property->state()), c.value);
    }
    map->setStateDeSerializer(nullptr);
    // The names appear in the order of registration. Unlisted is left out, and the node's own path
    // is entered under an empty name.
    EXPECT_EQ(listed("/Deck1"), QStringList({"Listed", "Forced", "Absent", ""}));
    // A property is listed with an empty type text, whereas a child node carries one such as
    // "Node".
    EXPECT_EQ(typeOf("/Deck1", 0), "");
}

// Registering again is harmless for a property in use: the value changed to 9 in the meantime
// stays, and the name is not entered a second time.
TEST_F(StateNodeTest, RegistrationKeepsAnExistingValueOfTheSameType)
{
    StateNode deck(nullptr, "Deck1", map.get(), false);
    deck.registerProperty("Pitch", intState(5), false, false, true)->replace(intState(9), false);
    EXPECT_EQ(intOf(deck.registerProperty("Pitch", intState(5), false, false, true)->state()), 9);
    EXPECT_EQ(listed("/Deck1"), QStringList {"Pitch"}); // listed once
    // This 9 is the type code of the test's integer state, not the value 9 set above.
    EXPECT_EQ(map->getProperty("/Deck1/Pitch")->state().type(), 9);
}

// The combined form packs the three choices into bits: 1 observes, 2 forces the initial value and
// 4 lists the property as a child. So 5 = 1 + 4 observes and lists.
TEST_F(StateNodeTest, RegistrationFlags)
{
    RecordingNode deck(nullptr, "Deck1", map.get(), false);
    // Both properties already hold 7, so the results show the force bit at work: Five keeps the 7
    // and Two falls back to 1.
    map->getProperty("/Deck1/Five")->replace(intState(7), false);
    map->getProperty("/Deck1/Two")->replace(intState(7), false);
    struct Case
    {
        const char* name;
        int flags;
        std::int32_t value;
        bool observed, listedAsChild;
    };
    const std::vector<Case> cases = {
        {"Five", 5, 7, true, true},     // observe and list, no force: the existing value stays
        {"Two", 2, 1, false, false},    // force only
        {"One", 1 | 8, 1, true, false}, // unknown bits are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An observer is told the value as soon as it is added, so with an empty list beforehand,
        // an entry after the registration proves that the node observes.
        deck.heard.clear();
        zem::refptr<Property> property = deck.registerProperty(c.name, intState(1), c.flags);
        EXPECT_EQ(intOf(property->state()), c.value);
        EXPECT_EQ(!deck.heard.empty(), c.observed);
        EXPECT_EQ(listed("/Deck1").contains(c.name), c.listedAsChild);
    }
}

// A node may be built without a map. Calls that return something then report null or false, and
// the last two, which return nothing, only have to come back without touching a map.
TEST(StateNodeWithoutMap, RegistersNothing)
{
    StateNode node(nullptr, "Lonely", nullptr, false);
    EXPECT_FALSE(node.registerProperty("X", intState(1), 7));
    EXPECT_FALSE(node.restoreFromState(true, nullptr));
    EXPECT_FALSE(node.restorePropertyState("/Lonely/X"));
    node.removeProperty("X");
    node.forceStateChanged(true);
}

// The same rule as for the map alone, seen from nodes: silent while the reader is attached, then
// one notice per observed property. Each node hears only about its own.
TEST_F(StateNodeTest, StartUpRestoreAnnouncesOnceAfterDetaching)
{
    attachReader({{"/Engine/Deck1/Play", intState(1)}, {"/Engine/Volume", intState(80)}});
    RecordingNode engine(nullptr, "Engine", map.get(), false);
    RecordingNode deck(&engine, "Deck1", map.get(), true);
    engine.registerProperty("Volume", intState(50), true, false, true);
    deck.registerProperty("Play", intState(0), true, false, true);
    // No value is saved for Speed, so it keeps the initial 3, yet it is announced like the
    // restored ones.
    deck.registerProperty("Speed", intState(3), true, false, true);
    // New observers hear the value at once; while the reader is attached, changes stay silent.
    engine.heard.clear();
    deck.heard.clear();
    // Changed after the saved 80 was taken over; the later value must survive the final update.
    map->getProperty("/Engine/Volume")->replace(intState(81), false);
    EXPECT_TRUE(engine.heard.empty());

    // The reader has to be detached before updateObservers, or the changes would still count as
    // part of the restore.
    map->setStateDeSerializer(nullptr);
    map->updateObservers();
    EXPECT_EQ(engine.heard, std::vector<std::string> {"/Engine/Volume"});
    EXPECT_EQ(deck.heard, (std::vector<std::string> {"/Engine/Deck1/Play", "/Engine/Deck1/Speed"}));
    EXPECT_EQ(intOf(map->getProperty("/Engine/Volume")->state()), 81);
    EXPECT_EQ(intOf(map->getProperty("/Engine/Deck1/Play")->state()), 1);
    EXPECT_EQ(intOf(map->getProperty("/Engine/Deck1/Speed")->state()), 3);
}

TEST_F(StateNodeTest, RestoringOnePropertyFromTheReader)
{
    StateNode deck(nullptr, "Deck1", map.get(), false);
    deck.registerProperty("Loop", intState(0), false, false, true);
    EXPECT_FALSE(deck.restorePropertyState("/Deck1/Loop")); // no reader
    // Attached after the registration, which therefore used the initial 0. Only the explicit
    // restore below can bring in the 16.
    testsupport::TableDeSerializer* reader = attachReader({{"/Deck1/Loop", intState(16)}});
    EXPECT_TRUE(deck.restorePropertyState("/Deck1/Loop"));
    EXPECT_FALSE(deck.restorePropertyState("/Deck1/Missing"));
    // The reader is asked even for a path it does not know. The first attempt is missing from the
    // list because no reader was attached then.
    EXPECT_EQ(reader->asked, QStringList({"/Deck1/Loop", "/Deck1/Missing"}));
    map->setStateDeSerializer(nullptr);
    EXPECT_EQ(intOf(map->getProperty("/Deck1/Loop")->state()), 16);
}

TEST(StateNodeRestore, WholeNodeFromAnAttachedReader)
{
    // Uses a map of its own with the real factory, since the restore works on real two-state
    // values rather than the test's types.
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    StateNode deck(nullptr, "Deck1", map.get(), false);
    // The 4 lists the property as a child without observing or forcing it, which makes it part of
    // what the node saves and restores.
    zem::refptr<Property> play =
        deck.registerProperty("Play", TwoStateTranslator::createInitialState(false, false, "Off", "On"), 4);
    deck.registerProperty("Sync", TwoStateTranslator::createInitialState(false, false, "Off", "On"), 4);

    // The saved file knows Play (switched on) but not Sync.
    const State saved = TwoStateTranslator::createInitialState(true, false, "Off", "On");
    // The saved value is the raw bytes of the state in base64, placed in a subset named after the
    // node. Sync has no entry.
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QString("<StateXML rev=\"1.0.0\"><subset name=\"Deck1\" type=\"\">"
                                            "<state name=\"Play\" type=\"1\" size=\"144\"><![CDATA[%1]]></state>"
                                            "</subset></StateXML>")
                                        .arg(QString::fromLatin1(QByteArray(saved.data(), saved.size()).toBase64()))));

    // A filter on Play sees whether the node is restoring when the saved value arrives.
    testsupport::TestFilter filter;
    // The filter lives on the stack. This extra reference keeps its count above zero, so it is not
    // deleted when the property releases it.
    filter.addRef();
    std::vector<bool> restoringSeen;
    // Notes for each value offered to Play whether the node says it is restoring, and accepts the
    // value so that the restore goes through.
    filter.predicate = [&deck, &restoringSeen](StateChannel::MessageType, const State&) {
        restoringSeen.push_back(deck.isRestoring());
        return true;
    };
    play->addFilter(&filter);

    EXPECT_FALSE(deck.restoreFromState(false, nullptr));
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(play->state())) << "nothing changes without a reader";
    EXPECT_TRUE(restoringSeen.empty());
    // Creating the reader with the map is enough to attach it: no other call does so before the
    // restore succeeds, while detaching is done by hand below.
    zem::refptr<StateDeSerializer> reader(new StateDeSerializer(document, map.get(), "/"));
    EXPECT_TRUE(deck.restoreFromState(false, nullptr));
    // The flag has to fall again at the end, or later changes would be taken for part of a
    // restore.
    EXPECT_FALSE(deck.isRestoring());
    map->setStateDeSerializer(nullptr);

    EXPECT_TRUE(TwoStateTranslator::getStateFromState(play->state()));
    // The saved value and the reset that follows it both arrive while the node restores.
    EXPECT_FALSE(restoringSeen.empty());
    EXPECT_EQ(std::count(restoringSeen.begin(), restoringSeen.end(), false), 0);
    auto* list = dynamic_cast<ChildListTranslator*>(map->getProperty("/Deck1/children")->translator());
    ASSERT_NE(list, nullptr);
    // After the restore the list holds what the file knew. Sync drops out of it, though the map
    // still has the property.
    EXPECT_EQ(list->children(), QStringList {"Play"});
    EXPECT_TRUE(map->propertyExists("/Deck1/Sync")); // the map keeps it
    // The filter goes out of scope before play does, so the property must give it up first.
    play->removeFilter(&filter);
}

// Removing a property from a node only takes its name off the child list. The map keeps the
// property, and the node goes on hearing its changes.
TEST_F(StateNodeTest, RemovingAProperty)
{
    RecordingNode deck(nullptr, "Deck1", map.get(), false);
    zem::refptr<Property> cue = deck.registerProperty("Cue", intState(1), true, false, true);
    deck.registerProperty("Loop", intState(1), false, false, true);
    deck.removeProperty("Cue");
    EXPECT_EQ(listed("/Deck1"), QStringList {"Loop"});
    EXPECT_TRUE(map->propertyExists("/Deck1/Cue"));
    deck.heard.clear();
    cue->replace(intState(2), false);
    EXPECT_EQ(deck.heard, std::vector<std::string> {"/Deck1/Cue"}); // still observed
}

// The argument chooses who is told. With false the node itself gets stateChanged for each property
// on its child list, observed or not; with true the observers of those properties are told
// instead.
TEST_F(StateNodeTest, ForcingStateChanges)
{
    RecordingNode deck(nullptr, "Deck1", map.get(), false);
    // The two differ only in whether the node observes them: A is not observed by it, B is. The
    // outside observer added below watches A alone.
    deck.registerProperty("A", intState(1), false, false, true);
    deck.registerProperty("B", intState(1), true, false, true);
    std::vector<std::string> log;
    testsupport::RecordingObserver observer(&log, "o");
    map->getProperty("/Deck1/A")->addObserver(&observer);
    // Adding the observer has already produced a notice, which must not be mistaken for one from
    // the forced change.
    log.clear();
    deck.heard.clear();

    deck.forceStateChanged(false);
    EXPECT_EQ(deck.heard, (std::vector<std::string> {"/Deck1/A", "/Deck1/B"}));
    EXPECT_TRUE(log.empty());

    deck.heard.clear();
    deck.forceStateChanged(true);
    EXPECT_EQ(deck.heard, std::vector<std::string> {"/Deck1/B"}); // only what it observes
    EXPECT_EQ(log, std::vector<std::string> {"o:S:/Deck1/A"});
}

// The reset goes depth first: a node, then its first child with everything below it, then the next
// child. FX1 is therefore reset before Deck2.
TEST_F(StateNodeTest, ResetReachesEveryChildInOrder)
{
    std::vector<std::string> resets;
    RecordingNode engine(nullptr, "Engine", map.get(), false, &resets);
    RecordingNode deck1(&engine, "Deck1", map.get(), true, &resets);
    RecordingNode deck2(&engine, "Deck2", map.get(), true, &resets);
    RecordingNode fx(&deck1, "FX1", map.get(), true, &resets);
    engine.resetNode();
    EXPECT_EQ(resets, (std::vector<std::string> {"/Engine", "/Engine/Deck1", "/Engine/Deck1/FX1", "/Engine/Deck2"}));
}

// ---------------------------------------------------------------------------
// Destruction

TEST_F(StateNodeTest, DestructionTakesTheNodeOutOfMapAndParent)
{
    StateNode engine(nullptr, "Engine", map.get(), false);
    // Held by a pointer so that it can be destroyed in the middle of the test, while its parent,
    // its child and one of its properties live on.
    auto deck = std::make_unique<RecordingNode>(&engine, "Deck1", map.get());
    StateNode fx(deck.get(), "FX1", map.get(), true);
    // This reference keeps the property alive after the map has dropped it, so that its observers
    // can still be checked at the end.
    zem::refptr<Property> play = deck->registerProperty("Play", intState(0), true, false, true);
    deck->registerProperty("Speed", intState(0), false, false, false);

    deck.reset();
    // Speed was registered without being listed, and it goes as well: the node clears out what it
    // registered, not just what its child list names.
    for (const char* path : {"/Engine/Deck1/Play", "/Engine/Deck1/Speed", "/Engine/Deck1/children"})
        EXPECT_FALSE(map->propertyExists(path)) << path;
    EXPECT_TRUE(listed("/Engine").isEmpty());
    EXPECT_FALSE(engine.hasChildNode(""));
    // The child is not destroyed with its parent, only detached; otherwise it would keep a pointer
    // to a node that is gone.
    EXPECT_EQ(fx.parentNode(), nullptr);
    // If the node were still registered as an observer, this change would call into destroyed
    // memory.
    play->replace(intState(1), false); // the destroyed node no longer observes it
}

TEST_F(StateNodeTest, CountedNodes)
{
    StateNode engine(nullptr, "Engine", map.get(), false);
    // The constructor sets the parent but does not join it, so the path is right before the node
    // can be found or listed. Joining is a separate call.
    zem::refptr<RefcountedStateNode> deck(new RefcountedStateNode(&engine, "Deck1", map.get()));
    EXPECT_EQ(engine.firstChildNode("Deck1"), nullptr);
    EXPECT_EQ(deck->path(), "/Engine/Deck1");
    engine.addChildNode(deck.get());
    EXPECT_EQ(listed("/Engine"), QStringList {"Deck1"});

    zem::weakptr<RefcountedStateNode> weak(deck.get());
    deck->registerProperty("Play", intState(0), 4);
    // Gives up the only counted reference. Being a child of engine does not keep the node alive,
    // so it is destroyed here and cleans up like any other node.
    deck.reset();
    // The weak pointer turns null on destruction, which is how the test knows that the node is
    // really gone.
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(map->propertyExists("/Engine/Deck1/Play"));
    EXPECT_TRUE(listed("/Engine").isEmpty());
}

} // namespace StateNodeTest_cpp
