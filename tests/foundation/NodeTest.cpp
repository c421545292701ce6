/*
 * Pins down how nodes link into a tree and who owns what. A parent keeps a list of raw pointers
 * and a child keeps a pointer back; construction can fill both or just the back pointer, and
 * removal or destruction undoes the link without deleting the other node. The tests own children
 * through unique_ptr, so an object's lifetime is set by the test and not by the tree. Two
 * recording subclasses override the add and remove methods to show which operations pass through
 * the parent's virtual calls. The remaining tests cover lookup by id, the empty attribute set and
 * numbered names.
 */
#include "foundation/base/Node.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace NodeTest_cpp {

using zem::INode;
using zem::Node;

// The id is set after the constructor has run, so a parent that lists the child during
// construction meets it while its id is still empty.
std::unique_ptr<Node> makeNode(INode* parent, const std::string& id, bool addToParent = true)
{
    auto node = std::make_unique<Node>(parent, addToParent);
    node->setId(id);
    return node;
}

// Copies the pointers in list order, so one comparison checks both membership and order.
std::vector<INode*> asVector(const std::list<INode*>& list)
{
    return {list.begin(), list.end()};
}

/** Records the id a child carries at the moment its parent lists it. */
class RecordingNode : public Node
{
public:
    RecordingNode()
        : Node(nullptr, false)
    {
    }
    // Reads the id before forwarding; the call comes out of the child's own constructor when that
    // was asked to list itself.
    void addChildNode(INode* child) override
    {
        seenIds.push_back(child->id());
        Node::addChildNode(child);
    }
    std::vector<std::string> seenIds;
};

// The flag decides just the listing: the unlisted node still points to root, but root cannot find
// it by id.
TEST(Node, ConstructionLinksParentAsAsked)
{
    Node root(nullptr, false);
    auto listed = makeNode(&root, "A", true);
    auto unlisted = makeNode(&root, "B", false);

    EXPECT_EQ(root.parentNode(), nullptr);
    EXPECT_EQ(listed->parentNode(), &root);
    EXPECT_EQ(unlisted->parentNode(), &root);
    EXPECT_EQ(asVector(root.childNodes("")), std::vector<INode*> {listed.get()});
    EXPECT_FALSE(root.hasChildNode("B"));
    EXPECT_EQ(Node(nullptr, false).id(), "");
}

TEST(Node, ParentSeesNewChildWithEmptyId)
{
    RecordingNode root;
    auto child = makeNode(&root, "Deck1");
    ASSERT_EQ(root.seenIds.size(), 1u);
    EXPECT_EQ(root.seenIds[0], "");
    EXPECT_EQ(child->id(), "Deck1");
}

TEST(Node, LookupsByIdScanInInsertionOrder)
{
    Node root(nullptr, false);
    auto a1 = makeNode(&root, "A");
    auto b = makeNode(&root, "B");
    auto a2 = makeNode(&root, "A");
    auto lower = makeNode(&root, "a");

    // Two children share the id "A", so the single lookup gives the earlier one and the list gives
    // both. The empty id acts as a wildcard that matches whatever is there, and is false on a node
    // without children.
    EXPECT_EQ(root.firstChildNode("A"), a1.get());
    EXPECT_EQ(asVector(root.childNodes("A")), (std::vector<INode*> {a1.get(), a2.get()}));
    EXPECT_EQ(asVector(root.childNodes("")), (std::vector<INode*> {a1.get(), b.get(), a2.get(), lower.get()}));
    EXPECT_EQ(root.firstChildNode("a"), lower.get());
    EXPECT_EQ(root.firstChildNode("C"), nullptr);
    EXPECT_TRUE(root.hasChildNode(""));
    EXPECT_FALSE(root.hasChildNode("C"));
    EXPECT_FALSE(Node(nullptr, false).hasChildNode(""));

    // Removal by id takes out the first match alone: a1 loses its parent, and a2 becomes the first
    // "A".
    EXPECT_TRUE(root.removeChildNode(std::string("A")));
    EXPECT_EQ(a1->parentNode(), nullptr);
    EXPECT_EQ(a2->parentNode(), &root);
    EXPECT_EQ(root.firstChildNode("A"), a2.get());
    EXPECT_FALSE(root.removeChildNode(std::string("C")));
}

// The output list is cleared just for the empty id. With "B" the stranger already in it stays in
// front; with "" it is gone and the full child list takes its place.
TEST(Node, GetChildNodesReplacesForEmptyIdAndAppendsOtherwise)
{
    Node root(nullptr, false);
    auto a = makeNode(&root, "A");
    auto b = makeNode(&root, "B");
    Node stranger(nullptr, false);

    std::list<INode*> out {&stranger};
    root.getChildNodes(out, "B");
    EXPECT_EQ(asVector(out), (std::vector<INode*> {&stranger, b.get()}));
    root.getChildNodes(out, "");
    EXPECT_EQ(asVector(out), (std::vector<INode*> {a.get(), b.get()}));
}

// A child of another parent is refused and keeps its own parent pointer, so a failed removal has
// no side effect.
TEST(Node, RemovingAnUnlistedChildChangesNothing)
{
    Node root(nullptr, false);
    Node other(nullptr, false);
    auto listed = makeNode(&root, "A");
    auto foreign = makeNode(&other, "X");

    EXPECT_FALSE(root.removeChildNode(foreign.get()));
    EXPECT_EQ(foreign->parentNode(), &other);
    EXPECT_EQ(root.childNodes("").size(), 1u);

    EXPECT_TRUE(root.removeChildNode(listed.get()));
    EXPECT_EQ(listed->parentNode(), nullptr);
    EXPECT_FALSE(root.hasChildNode(""));
}

// Adding a listed child again gives a second entry. The first removal already clears the parent
// pointer, yet the second still succeeds, so the parent's list decides the result and not the
// child's pointer.
TEST(Node, DuplicateEntriesAreRemovedOneAtATime)
{
    Node root(nullptr, false);
    auto child = makeNode(&root, "A");
    root.addChildNode(child.get());
    ASSERT_EQ(root.childNodes("").size(), 2u);
    EXPECT_TRUE(root.removeChildNode(child.get()));
    EXPECT_EQ(root.childNodes("").size(), 1u);
    EXPECT_EQ(child->parentNode(), nullptr);
    EXPECT_TRUE(root.removeChildNode(child.get()));
    EXPECT_FALSE(root.hasChildNode(""));
}

TEST(Node, RemoveAllOrphansEveryChild)
{
    Node root(nullptr, false);
    auto a = makeNode(&root, "A");
    auto b = makeNode(&root, "B");
    EXPECT_TRUE(root.removeAllChildNodes());
    EXPECT_FALSE(root.hasChildNode(""));
    EXPECT_EQ(a->parentNode(), nullptr);
    EXPECT_EQ(b->parentNode(), nullptr);
    // An empty list counts as success too.
    EXPECT_TRUE(root.removeAllChildNodes());
}

TEST(Node, DestructionUnlinksButDeletesNothing)
{
    auto root = makeNode(nullptr, "Root");
    auto a = makeNode(root.get(), "A");
    auto b = makeNode(root.get(), "B");
    auto grandChild = makeNode(a.get(), "G");

    b.reset();
    EXPECT_EQ(asVector(root->childNodes("")), std::vector<INode*> {a.get()});

    // The root goes first here, while a is still alive: a becomes parentless but keeps its own
    // child, so the unlinking stops one level down.
    root.reset();
    EXPECT_EQ(a->parentNode(), nullptr);
    EXPECT_EQ(a->firstChildNode("G"), grandChild.get());
    EXPECT_EQ(grandChild->parentNode(), a.get());
}

/** Records every removal that reaches its own removeChildNode override. */
class RemovalRecordingNode : public Node
{
public:
    RemovalRecordingNode()
        : Node(nullptr, false)
    {
    }
    // Declaring this override hides the base class's other removeChildNode overloads; the using
    // declaration below makes them callable again.
    bool removeChildNode(INode* child) override
    {
        removed.push_back(child);
        return Node::removeChildNode(child);
    }
    using Node::removeChildNode;
    std::vector<INode*> removed;
};

TEST(Node, RemovalsReachTheParentsOverride)
{
    RemovalRecordingNode root;
    auto a = makeNode(&root, "A");
    auto b = makeNode(&root, "B");
    auto c = makeNode(&root, "C");

    // A destroyed child leaves through the parent's override.
    INode* const gone = b.get();
    // The address was saved beforehand because b.get() is null after the reset. It is compared as
    // an address and not followed.
    b.reset();
    EXPECT_EQ(root.removed, std::vector<INode*> {gone});
    EXPECT_EQ(asVector(root.childNodes("")), (std::vector<INode*> {a.get(), c.get()}));

    // Removing all children goes through the override once per child, in order.
    root.removed.clear();
    EXPECT_TRUE(root.removeAllChildNodes());
    EXPECT_EQ(root.removed, (std::vector<INode*> {a.get(), c.get()}));
    EXPECT_EQ(a->parentNode(), nullptr);
    EXPECT_EQ(c->parentNode(), nullptr);
}

TEST(Node, SetParentNodeTouchesNoList)
{
    Node root(nullptr, false);
    Node child(nullptr, false);
    // Sets just the child's side of the link; listing it takes a separate addChildNode call.
    child.setParentNode(&root);
    EXPECT_EQ(child.parentNode(), &root);
    EXPECT_FALSE(root.hasChildNode(""));
    child.setParentNode(nullptr);
}

TEST(Node, CarriesNoAttributes)
{
    Node node(nullptr, false);
    EXPECT_TRUE(node.attributes().empty());
    EXPECT_EQ(node.attribute("x"), nullptr);
    EXPECT_FALSE(node.hasAttribute("x"));
}

// Case matters and a prefix is not enough: "Deck" does not match "Deck1".
TEST(Node, IdMatchesComparesExactBytes)
{
    Node node(nullptr, false);
    node.setId("Deck1");
    EXPECT_TRUE(zem::idMatches("Deck1")(&node));
    EXPECT_FALSE(zem::idMatches("deck1")(&node));
    EXPECT_FALSE(zem::idMatches("Deck")(&node));
}

struct NumeratedCase
{
    std::string name;
    unsigned int index;
    std::string expected;
};

class NumeratedNodeName : public ::testing::TestWithParam<NumeratedCase>
{};

TEST_P(NumeratedNodeName, AppendsIndexPlusOne)
{
    EXPECT_EQ(Node::numeratedNodeName(GetParam().name, GetParam().index), GetParam().expected);
}

// The number shown is the index plus one: 9 gives "Deck10", and an empty name leaves the bare
// number. The addition is unsigned, so UINT_MAX wraps round to 0 and gives "X0".
INSTANTIATE_TEST_SUITE_P(Cases, NumeratedNodeName,
                         ::testing::Values(NumeratedCase {"FX", 0, "FX1"},
                                           NumeratedCase {"CalibrationControl", 2, "CalibrationControl3"},
                                           NumeratedCase {"Deck", 9, "Deck10"}, NumeratedCase {"", 0, "1"},
                                           NumeratedCase {"X", UINT_MAX, "X0"}));

} // namespace NodeTest_cpp
