// The two list models skins use: a flattened tree over a source that hands out its children only
// when asked, and the audio files of a real folder. Both are watched by Qt's model tester, driven
// from C++ and from a QML ListView in a real engine, as a skin would; a QML warning fails a test.
#include "browser/qml/BrowserItemsModel.h"
#include "browser/qml/PseudoTreeModel.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

namespace QmlListModelsTest_cpp {

// The source below and PseudoTreeModel share these numbers: the tests read the tree with the same
// constants that LazyTree::data() switches on. The roleNames() check in the first test ties
// UserRole + 1 to "name" and UserRole + 5 to "highlighted", so a renumbering has to change both
// ends.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kHighlightedRole = Qt::UserRole + 5;
/** A role the tree model does not know: it must reach the source as it is. */
constexpr int kSkinRole = Qt::UserRole + 20;

/**
    A tree that hands out the children of a node only through fetchMore, at once or from the event
    loop, as the location tree does; rows can be added, removed and moved as a provider's would be.
*/
class LazyTree : public QAbstractItemModel
{
public:
    // Immediate inserts the rows inside the fetchMore() call itself, so the caller sees them on
    // return. Deferred inserts them from a zero timer, so the caller gets back a node that is
    // still empty and must cope with rowsInserted later.
    enum class Delivery
    {
        Immediate,
        Deferred
    };

    // Nodes live on the heap behind unique_ptr, so their addresses stay the same when a vector
    // grows or a node moves from pending to children. Model indexes carry these addresses as
    // internal pointers, which is why nodes must not be stored by value.
    struct Node
    {
        QString name;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        /** Children not delivered yet: they come with the next fetchMore. */
        std::vector<std::unique_ptr<Node>> pending;
        // Set by the first fetchMore() and not reset afterwards, so a node is delivered at most
        // once. While a deferred delivery is under way it also keeps canFetchMore() false.
        bool requested = false;
        int fetches = 0;
    };

    // No insert signals are needed here, as nothing can be connected to the model yet. Top-level
    // nodes are delivered from the start; everything deeper waits in pending, so a reader that
    // skips fetchMore() sees three rows and no more.
    explicit LazyTree(Delivery delivery)
        : m_delivery(delivery)
    {
        // Music: House (Deep, Tech), Techno; Crates: Warmup, Peak; Desktop: nothing.
        Node* music = addDelivered(&m_root, "Music");
        Node* house = addPending(music, "House");
        addPending(house, "Deep");
        addPending(house, "Tech");
        addPending(music, "Techno");
        Node* crates = addDelivered(&m_root, "Crates");
        addPending(crates, "Warmup");
        addPending(crates, "Peak");
        addDelivered(&m_root, "Desktop");
    }

    /** True when every fetch asked for has been delivered. */
    bool delivered() const { return m_outstanding == 0; }

    /** The node at a path of names ("Music/House"); the root for an empty path. */
    Node* node(const QString& path)
    {
        // The walk goes through delivered children alone: "Music/House" gives nullptr until Music
        // has been fetched. An empty path splits into no parts, so the loop is skipped and the
        // root comes back.
        Node* current = &m_root;
        for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            Node* next = nullptr;
            for (const auto& child : current->children)
                if (child->name == name)
                    next = child.get();
            if (next == nullptr)
                return nullptr;
            current = next;
        }
        return current;
    }

    QModelIndex indexOf(Node* n) const
    {
        // The root has no index of its own in Qt's model convention; the invalid index stands for
        // it. The check also keeps rowOf() away from the root, whose parent pointer is null.
        if (n == nullptr || n == &m_root)
            return QModelIndex();
        return createIndex(rowOf(n), 0, n);
    }

    /** A delivered child at a row of a delivered node, announced as a provider would. */
    void insertChild(const QString& parentPath, int row, const QString& name)
    {
        // The path must lead to a delivered node and row must lie between 0 and its child count.
        // Listeners of beginInsertRows() still have to see the old count, so the vector changes
        // only between the two calls.
        Node* parent = node(parentPath);
        beginInsertRows(indexOf(parent), row, row);
        auto child = std::make_unique<Node>();
        child->name = name;
        child->parent = parent;
        parent->children.insert(parent->children.begin() + row, std::move(child));
        endInsertRows();
    }

    void removeChild(const QString& parentPath, int row)
    {
        // Erasing the unique_ptr destroys the node with everything under it, delivered or pending.
        // It happens after beginRemoveRows(), so a listener can still read the rows that are about
        // to go, and pointers to them must not be used after this call.
        Node* parent = node(parentPath);
        beginRemoveRows(indexOf(parent), row, row);
        parent->children.erase(parent->children.begin() + row);
        endRemoveRows();
    }

    /** Moves a top-level row to the end. */
    void moveTopRowToEnd(int row)
    {
        // Qt counts the destination in the list as it is before the move: with three rows, moving
        // row 0 to the end means destination 3. The row must not be the last one already, since Qt
        // refuses a move whose destination is the row itself or the one after it.
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), int(m_root.children.size()));
        // Taking the pointer out first leaves an empty slot, so the erase destroys no node and
        // indexes that point to the moved node stay usable.
        auto moved = std::move(m_root.children[size_t(row)]);
        m_root.children.erase(m_root.children.begin() + row);
        m_root.children.push_back(std::move(moved));
        endMoveRows();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        const Node* p = nodeOf(parent);
        if (column != 0 || row < 0 || row >= int(p->children.size()))
            return QModelIndex();
        return createIndex(row, 0, p->children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid())
            return QModelIndex();
        return indexOf(static_cast<Node*>(child.internalPointer())->parent);
    }
    // Counts delivered children only, so a node with pending ones reports 0 rows while
    // hasChildren() says true. By Qt's convention only column 0 has children, hence 0 for an index
    // in another column.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.column() > 0 ? 0 : int(nodeOf(parent)->children.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
    // Pending children count too. Without them a closed node could not show that it can be opened,
    // and nobody would have a reason to fetch it.
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override
    {
        const Node* p = nodeOf(parent);
        return !p->children.empty() || !p->pending.empty();
    }
    bool canFetchMore(const QModelIndex& parent) const override
    {
        const Node* p = nodeOf(parent);
        return !p->pending.empty() && !p->requested;
    }
    void fetchMore(const QModelIndex& parent) override
    {
        Node* p = nodeOf(parent);
        if (p->pending.empty() || p->requested)
            return;
        // Marked before delivery, so a second fetchMore() that comes before the timer fires, or
        // from a listener during the insertion, returns early and the same children are not queued
        // twice.
        p->requested = true;
        if (m_delivery == Delivery::Immediate) {
            deliver(p);
        } else {
            ++m_outstanding;
            // With this as context object the timer is dropped if the tree is destroyed first. The
            // lambda holds a plain node pointer, so neither the node nor one of its ancestors may
            // be removed while delivered() is false.
            QTimer::singleShot(0, this, [this, p] {
                --m_outstanding;
                deliver(p);
            });
        }
    }
    // Level, opened, hasChildren and iconPath (UserRole + 2, 3, 4 and 6) get an invalid value
    // here. When a test reads something valid for them from the tree model, that value cannot have
    // come from this function.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const Node* n = nodeOf(index);
        switch (role) {
        case Qt::DisplayRole:
        case kNameRole: return n->name;
        case kHighlightedRole: return n->name == QLatin1String("Crates");
        case kSkinRole: return n->name.toUpper();
        default: return QVariant();
        }
    }

private:
    Node* nodeOf(const QModelIndex& index) const
    {
        // The const_cast lets const readers such as rowCount() and the modifying fetchMore() share
        // one lookup; an invalid index means the root, as in indexOf().
        return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&m_root);
    }
    // A linear search on each call, so the row is right after inserts, removals and moves without
    // being stored in the node. A node still in pending is not found and gives -1; the root must
    // not be passed.
    int rowOf(const Node* n) const
    {
        const auto& siblings = n->parent->children;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == n)
                return int(i);
        return -1;
    }
    static Node* addDelivered(Node* parent, const char* name)
    {
        parent->children.push_back(std::make_unique<Node>());
        parent->children.back()->name = QString::fromUtf8(name);
        parent->children.back()->parent = parent;
        return parent->children.back().get();
    }
    // The parent is set already while the node waits, so delivery needs to do no more than move
    // the pointer. Because the whole tree is built in advance, House can have pending children of
    // its own before it is delivered itself.
    static Node* addPending(Node* parent, const char* name)
    {
        parent->pending.push_back(std::make_unique<Node>());
        parent->pending.back()->name = QString::fromUtf8(name);
        parent->pending.back()->parent = parent;
        return parent->pending.back().get();
    }
    void deliver(Node* p)
    {
        // New rows go behind the children already there. If Crates has one known child and two
        // pending, first is 1 and the announced range is 1 to 2. There must be at least one
        // pending child, or the range would end before it starts; fetchMore() checks that.
        const int first = int(p->children.size());
        beginInsertRows(indexOf(p), first, first + int(p->pending.size()) - 1);
        for (auto& child : p->pending)
            p->children.push_back(std::move(child));
        // Cleared before endInsertRows(), because listeners run inside that call and may ask
        // canFetchMore() or hasChildren() at once.
        p->pending.clear();
        ++p->fetches;
        endInsertRows();
    }

    Delivery m_delivery;
    Node m_root;
    // Deferred deliveries still waiting for the event loop. Immediate ones are not counted, so
    // delivered() is true at any time for such a source.
    int m_outstanding = 0;
};

/** The rows as a DJ reads them: indented by level, "+" after an opened node. */
QStringList shownRows(const QAbstractItemModel& model)
{
    // The level becomes that many leading spaces: an opened node "House" at level 1 reads "
    // House+", and its child "Deep" at level 2 reads "  Deep". One string per row lets a single
    // comparison check order, depth and opened state together.
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        rows << QString(model.data(index, Qt::UserRole + 2).toInt(), QLatin1Char(' '))
                + model.data(index, kNameRole).toString()
                + (model.data(index, Qt::UserRole + 3).toBool() ? QStringLiteral("+") : QString());
    }
    return rows;
}

/** The warnings and worse of a log, but for Qt's own chatter that has nothing to do with the models. */
QStringList problems(const LogCapture& log)
{
    // Some Qt platform plugins warn that they do not support propagateSizeHints() when a window is
    // shown or resized. Other lines are kept, including those the model tester writes.
    QStringList found;
    for (const QString& line : log.messages())
        if (!line.contains(QLatin1String("propagateSizeHints")))
            found << line;
    return found;
}

/** A tree model over a lazy source, watched by Qt's model tester for the whole test. */
class TreeRig
{
public:
    // In Warning mode the tester logs a broken model rule instead of aborting. Such a breach
    // therefore fails a test only through its check of problems(rig.log), which a new test should
    // end with as well.
    explicit TreeRig(LazyTree::Delivery delivery = LazyTree::Delivery::Immediate)
        : source(delivery)
        , tree(&source, QModelIndex(), nullptr)
        , tester(&tree, QAbstractItemModelTester::FailureReportingMode::Warning)
    {
    }

    /** Opens or closes a row, waiting for deferred children to arrive. */
    void toggle(int row)
    {
        // The row number is the one in the flattened list at this moment. With an immediate source
        // the wait ends at once; with a deferred one it runs the event loop until the timer has
        // delivered the children.
        tree.onNodeStateChanged(row);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return source.delivered(); }));
    }

    // The order of these members matters: the log is made first and destroyed last, so it covers
    // the building and the end of the others, and the tester goes before the tree it watches, the
    // tree before its source.
    LogCapture log;
    LazyTree source;
    PseudoTreeModel tree;
    QAbstractItemModelTester tester;
};

// The roles are written as plain numbers next to their names on purpose: skins use the names, C++
// readers the numbers, and the test fails if the two drift apart.
TEST(PseudoTreeModel, listsTheTopLevelAsClosedRowsOfLevelZero)
{
    TreeRig rig;
    ASSERT_EQ(rig.tree.rowCount(), 3);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music", "Crates", "Desktop"}));
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = rig.tree.index(row);
        EXPECT_EQ(rig.tree.data(index, Qt::UserRole + 2), QVariant(0)) << row;
        EXPECT_EQ(rig.tree.data(index, Qt::UserRole + 3), QVariant(false)) << row;
        EXPECT_EQ(rig.tree.data(index, Qt::UserRole + 6), QVariant(QStringLiteral("image://browser/directory"))) << row;
    }
    // The source answers for names, highlights, children and every role a skin asks for by number.
    EXPECT_EQ(rig.tree.data(rig.tree.index(1), kHighlightedRole), QVariant(true));
    EXPECT_EQ(rig.tree.data(rig.tree.index(0), kHighlightedRole), QVariant(false));
    EXPECT_EQ(rig.tree.data(rig.tree.index(0), Qt::UserRole + 4), QVariant(true));
    EXPECT_EQ(rig.tree.data(rig.tree.index(2), Qt::UserRole + 4), QVariant(false));
    EXPECT_EQ(rig.tree.data(rig.tree.index(2), kSkinRole), QVariant(QStringLiteral("DESKTOP")));
    // Row 3 is one past the end; index() and data() have to answer with something invalid instead
    // of reading beyond the rows.
    EXPECT_FALSE(rig.tree.data(rig.tree.index(3), kNameRole).isValid());

    const QHash<int, QByteArray> names = rig.tree.roleNames();
    EXPECT_EQ(names.value(Qt::UserRole + 1), "name");
    EXPECT_EQ(names.value(Qt::UserRole + 2), "level");
    EXPECT_EQ(names.value(Qt::UserRole + 3), "opened");
    EXPECT_EQ(names.value(Qt::UserRole + 4), "hasChildren");
    EXPECT_EQ(names.value(Qt::UserRole + 5), "highlighted");
    EXPECT_EQ(names.value(Qt::UserRole + 6), "iconPath");
    EXPECT_TRUE(problems(rig.log).isEmpty()) << problems(rig.log).join('\n').toStdString();
}

// Each TEST_P of this fixture runs once per delivery mode. The expected rows are the same for
// both, so the tree model may not depend on children being there when fetchMore() returns.
class PseudoTreeModelDelivery : public ::testing::TestWithParam<LazyTree::Delivery>
{};

TEST_P(PseudoTreeModelDelivery, openingARowFetchesItsChildrenBelowIt)
{
    TreeRig rig(GetParam());
    rig.toggle(1);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music", "Crates+", " Warmup", " Peak", "Desktop"}));
    EXPECT_EQ(rig.source.node("Crates")->fetches, 1);
    EXPECT_EQ(rig.tree.data(rig.tree.index(2), Qt::UserRole + 2), QVariant(1));
    EXPECT_TRUE(problems(rig.log).isEmpty()) << problems(rig.log).join('\n').toStdString();
}

TEST_P(PseudoTreeModelDelivery, closingAndReopeningRestoresTheSubTrees)
{
    // Opening Music at row 0 inserts House and Techno as rows 1 and 2 and pushes Crates to row 3,
    // so the second toggle(1) meets House, not Crates.
    TreeRig rig(GetParam());
    rig.toggle(0); // Music
    rig.toggle(1); // House
    const QStringList open {"Music+", " House+", "  Deep", "  Tech", " Techno", "Crates", "Desktop"};
    ASSERT_EQ(shownRows(rig.tree), open);

    // Closing removes exactly the rows of greater level that follow.
    rig.toggle(1);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music+", " House", " Techno", "Crates", "Desktop"}));
    rig.toggle(1);
    EXPECT_EQ(shownRows(rig.tree), open);

    // Music is closed while House is open, which takes four rows away: House, Deep, Tech and
    // Techno. One toggle must bring all four back, so House has to keep its opened state while it
    // is not listed.
    rig.toggle(0);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music", "Crates", "Desktop"}));
    rig.toggle(0);
    EXPECT_EQ(shownRows(rig.tree), open);
    // What was delivered once is not asked for again.
    EXPECT_EQ(rig.source.node("Music")->fetches, 1);
    EXPECT_EQ(rig.source.node("Music/House")->fetches, 1);
    EXPECT_TRUE(problems(rig.log).isEmpty()) << problems(rig.log).join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, PseudoTreeModelDelivery,
                         ::testing::Values(LazyTree::Delivery::Immediate, LazyTree::Delivery::Deferred));

// The row counts among the source parent's children, not in the flattened list. In the second case
// row 1 of Music comes behind House, Deep and Tech and so lands at list row 4; at the top level
// row 1 lands at list row 5.
struct InsertCase
{
    const char* what;
    const char* parent;
    int row;
    QStringList expected;
};

// GoogleTest finds this function through the namespace of its argument and prints the case's
// description when a test fails; without it the parameter would show up as raw bytes.
void PrintTo(const InsertCase& c, std::ostream* os)
{
    *os << c.what;
}

class PseudoTreeModelInsert : public ::testing::TestWithParam<InsertCase>
{};

TEST_P(PseudoTreeModelInsert, newChildrenLandInsideTheirParentsSubTree)
{
    const InsertCase& c = GetParam();
    TreeRig rig;
    // Both toggles are needed for the setup: they open the rows, and they also deliver House to
    // the source, without which the path "Music/House" would not resolve.
    rig.toggle(0); // Music
    rig.toggle(1); // House
    rig.source.insertChild(QString::fromUtf8(c.parent), c.row, QStringLiteral("New"));
    EXPECT_EQ(shownRows(rig.tree), c.expected) << c.what;
    EXPECT_TRUE(problems(rig.log).isEmpty()) << problems(rig.log).join('\n').toStdString();
}

// The cases are named by position, "case0" and so on, because GoogleTest allows no spaces or
// punctuation in such names and the descriptions have both. A case put in the middle renames those
// after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PseudoTreeModelInsert,
    ::testing::Values(InsertCase {"first child of an opened row",
                                  "Music",
                                  0,
                                  {"Music+", " New", " House+", "  Deep", "  Tech", " Techno", "Crates", "Desktop"}},
                      InsertCase {"after an opened sibling's sub-tree",
                                  "Music",
                                  1,
                                  {"Music+", " House+", "  Deep", "  Tech", " New", " Techno", "Crates", "Desktop"}},
                      InsertCase {"last child, before the rows of lower level",
                                  "Music",
                                  2,
                                  {"Music+", " House+", "  Deep", "  Tech", " Techno", " New", "Crates", "Desktop"}},
                      InsertCase {"deepest level, at its end",
                                  "Music/House",
                                  2,
                                  {"Music+", " House+", "  Deep", "  Tech", "  New", " Techno", "Crates", "Desktop"}},
                      InsertCase {"top level behind an opened sub-tree",
                                  "",
                                  1,
                                  {"Music+", " House+", "  Deep", "  Tech", " Techno", "New", "Crates", "Desktop"}},
                      InsertCase {"top level at the end",
                                  "",
                                  3,
                                  {"Music+", " House+", "  Deep", "  Tech", " Techno", "Crates", "Desktop", "New"}},
                      InsertCase {"under a closed row: learned, not shown",
                                  "Desktop",
                                  0,
                                  {"Music+", " House+", "  Deep", "  Tech", " Techno", "Crates", "Desktop"}}),
    [](const ::testing::TestParamInfo<InsertCase>& info) { return "case" + std::to_string(info.index); });

TEST(PseudoTreeModel, childrenLearnedWhileClosedShowOnOpening)
{
    TreeRig rig;
    // Desktop has nothing pending, so this row is known to the source without a fetch. The count
    // stays at 3 because its parent is closed; opening it must then show the child although no
    // delivery takes place.
    rig.source.insertChild(QStringLiteral("Desktop"), 0, QStringLiteral("Mix.mp3"));
    EXPECT_EQ(rig.tree.rowCount(), 3);
    rig.toggle(2);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music", "Crates", "Desktop+", " Mix.mp3"}));
    // Known children and those still to come both show, once each.
    rig.source.insertChild(QStringLiteral("Crates"), 0, QStringLiteral("Old"));
    // Here both ways meet: Old is there already, while Warmup and Peak arrive through fetchMore()
    // during the opening. Taking the existing children again after the delivery would list them
    // twice. Old stays first, since delivered rows are appended.
    rig.toggle(1);
    EXPECT_EQ(shownRows(rig.tree),
              QStringList({"Music", "Crates+", " Old", " Warmup", " Peak", "Desktop+", " Mix.mp3"}));
    EXPECT_TRUE(problems(rig.log).isEmpty()) << problems(rig.log).join('\n').toStdString();
}

TEST(PseudoTreeModel, removedSourceRowsLeaveWithTheirSubTrees)
{
    TreeRig rig;
    rig.toggle(0); // Music
    rig.toggle(1); // House
    rig.source.removeChild(QStringLiteral("Music"), 0);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music+", " Techno", "Crates", "Desktop"}));
    // Closing and reopening Music rebuilds its part of the list from what the tree model
    // remembers, so a House kept there after its removal would turn up again.
    rig.toggle(0);
    rig.toggle(0);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music+", " Techno", "Crates", "Desktop"}));
    // Source row 2 of the top level is Desktop, which stands at list row 3 because of Techno.
    // Taking the source row for a list row would remove Crates instead.
    rig.source.removeChild(QString(), 2);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music+", " Techno", "Crates"}));
    EXPECT_TRUE(problems(rig.log).isEmpty()) << problems(rig.log).join('\n').toStdString();
}

TEST(PseudoTreeModel, changesUnderANodeNotListedAreRefusedWithAWarning)
{
    TreeRig rig;
    rig.toggle(0); // Music
    rig.toggle(1); // House
    rig.toggle(0); // Music closed: House and its children are not listed any more
    // Each step starts with an empty log, so the last check of exactly one message concerns the
    // removal alone. problems() is not used here, as the warnings are the expected result.
    rig.log.clear();
    rig.source.insertChild(QStringLiteral("Music/House"), 0, QStringLiteral("Acid"));
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music", "Crates", "Desktop"}));
    EXPECT_EQ(rig.log.count("PseudoTreeModel::onRowsRemoved(). Can't find item with such index:"), 1);
    rig.log.clear();
    rig.source.removeChild(QStringLiteral("Music/House"), 0);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music", "Crates", "Desktop"}));
    EXPECT_EQ(rig.log.count("PseudoTreeModel::onRowsRemoved(). Can't find item with such index:"), 1);
    EXPECT_EQ(rig.log.messages().size(), 1) << rig.log.messages().join('\n').toStdString();
}

// The expected report would itself count as a problem, so the log is searched for it instead of
// being checked for emptiness. A move changes no row count, hence still 3.
TEST(PseudoTreeModel, sourceMovesAreReportedAndNotFollowed)
{
    TreeRig rig;
    rig.source.moveTopRowToEnd(0);
    EXPECT_EQ(rig.log.count("PseudoTreeModel::onRowsMoved()"), 1);
    EXPECT_EQ(rig.tree.rowCount(), 3);
}

TEST(PseudoTreeModel, currentRowIsHandedOutAsItsItem)
{
    TreeRig rig;
    QSignalSpy spy(&rig.tree, &PseudoTreeModel::currentIndexChanged);
    // These are the nearest values on either side of the valid rows 0 to 2. Both slots must ignore
    // them: no signal is sent and no row opens.
    for (int outside : {-1, 3}) {
        rig.tree.onCurrentIndexChanged(outside);
        rig.tree.onNodeStateChanged(outside);
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(shownRows(rig.tree), QStringList({"Music", "Crates", "Desktop"}));
    rig.tree.onCurrentIndexChanged(2);
    ASSERT_EQ(spy.count(), 1);
    const auto item = spy.at(0).at(0).value<PseudoTreeModelItemPtr>();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data(kNameRole), QVariant(QStringLiteral("Desktop")));
    EXPECT_EQ(item->level(), 0);
}

TEST(PseudoTreeModel, aSourceThatGoesAwayLeavesNothingBehind)
{
    LogCapture log;
    auto source = std::make_unique<LazyTree>(LazyTree::Delivery::Immediate);
    PseudoTreeModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Warning);
    // The spy is connected before the source is set, so the final count of 2 is made up of setting
    // the source and losing it. Five rows come from three top-level nodes plus House and Techno
    // under the opened Music.
    QSignalSpy changed(&tree, &PseudoTreeModel::sourceModelChanged);
    tree.setSourceModel(source.get());
    tree.onNodeStateChanged(0);
    ASSERT_EQ(tree.rowCount(), 5);
    QSignalSpy current(&tree, &PseudoTreeModel::currentIndexChanged);
    tree.onCurrentIndexChanged(1);
    // This holds a shared item for House beyond the life of the source. Its later calls would
    // reach a deleted model if the item kept a plain index or pointer without noticing the loss.
    const auto kept = current.at(0).at(0).value<PseudoTreeModelItemPtr>();

    source.reset();
    EXPECT_EQ(tree.rowCount(), 0);
    EXPECT_EQ(tree.sourceModel(), nullptr);
    EXPECT_EQ(changed.count(), 2);
    // An item still held elsewhere answers nothing instead of reading the deleted source.
    EXPECT_FALSE(kept->data(kNameRole).isValid());
    EXPECT_FALSE(kept->hasChildren());
    EXPECT_TRUE(problems(log).isEmpty()) << problems(log).join('\n').toStdString();
}

TEST(PseudoTreeModel, anotherSourceReplacesTheTree)
{
    LogCapture log;
    LazyTree first(LazyTree::Delivery::Immediate);
    LazyTree second(LazyTree::Delivery::Immediate);
    // Without Music the second source differs from the first, so the expected two rows cannot be
    // left over from the first. Music is opened before the switch so that child rows have to be
    // cleared as well.
    second.removeChild(QString(), 0);
    PseudoTreeModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(tree.rowCount(), 0);
    tree.setSourceModel(&first);
    tree.onNodeStateChanged(0);
    tree.setSourceModel(&second);
    EXPECT_EQ(shownRows(tree), QStringList({"Crates", "Desktop"}));
    // The first source speaks to nobody now.
    first.insertChild(QString(), 0, QStringLiteral("Stale"));
    EXPECT_EQ(tree.rowCount(), 2);
    tree.setSourceModel(nullptr);
    EXPECT_EQ(tree.rowCount(), 0);
    EXPECT_TRUE(problems(log).isEmpty()) << problems(log).join('\n').toStdString();
}

/** A folder of files of every kind a music folder holds. */
class MusicFolder
{
public:
    MusicFolder()
    {
        // Ten names with mixed-case endings, so matching must ignore case. Other tests wait for a
        // row count of 10, and the QML test expects 10, 11 and again 10, so a name added here
        // changes those numbers too.
        const QStringList shown {"a.mp3", "B.WAV", "c.Aiff", "d.wma", "e.FLAC",
                                 "f.ogg", "g.oga", "h.aac",  "i.m4a", "j.Mp4"};
        // Near misses: an audio ending followed by another one, the bare word without a dot, one
        // letter too many, ".aif" beside the listed ".aiff", and a name that starts with a dot.
        const QStringList hidden {"a.mp3.tqd", "a.mp3.xml", "cover.jpg", "notes.txt",
                                  "mp3",       "k.mp3x",    "l.aif",     ".m.mp3"};
        for (const QString& name : shown + hidden)
            write(name);
        // Sub-folders never show, even when named like audio files, nor do the files in them.
        QDir(m_dir.path()).mkpath(QStringLiteral("Live.mp3"));
        write(QStringLiteral("Live.mp3/n.mp3"));
        m_shown = shown;
        // The default sort is case-sensitive and puts "B.WAV" before "a.mp3". namesOf() sorts the
        // same way, so the lists compare equal without relying on the model's own order.
        m_shown.sort();
    }

    QString path() const { return m_dir.path(); }
    QStringList shown() const { return m_shown; }
    // Files get the same four bytes whatever their ending, so nothing but the name can decide
    // whether one is listed. ASSERT_TRUE returns from the function, which is allowed in one
    // returning void but not in a constructor, so the constructor calls this instead.
    void write(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("RIFF");
    }

private:
    QTemporaryDir m_dir;
    QStringList m_shown;
};

QStringList namesOf(const QAbstractItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row, 0), Qt::DisplayRole).toString();
    names.sort();
    return names;
}

TEST(BrowserItemsModel, listsOnlyTheAudioFilesOfTheFolder)
{
    LogCapture log;
    MusicFolder folder;
    BrowserItemsModel files;
    QAbstractItemModelTester tester(&files, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(files.rowCount(), 0);
    QSignalSpy pathChanged(&files, &BrowserItemsModel::pathChanged);
    files.setPath(folder.path());
    EXPECT_EQ(files.path(), folder.path());
    EXPECT_EQ(pathChanged.count(), 1);
    // The rows may arrive from the event loop after setPath() has returned, so the test waits for
    // the full set of names and not for a first row.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return namesOf(files) == folder.shown(); }))
        << namesOf(files).join(' ').toStdString();

    EXPECT_TRUE(problems(log).isEmpty()) << problems(log).join('\n').toStdString();
}

TEST(BrowserItemsModel, aPathThatIsNoFolderListsNothing)
{
    MusicFolder folder;
    BrowserItemsModel files;
    QAbstractItemModelTester tester(&files, QAbstractItemModelTester::FailureReportingMode::Warning);
    files.setPath(folder.path());
    // The folder is loaded before the bad paths are tried; otherwise 0 rows would prove nothing.
    // Three kinds follow: a path that does not exist, a file, and an empty string.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return files.rowCount() == 10; }));
    for (const QString& bad : {QDir(folder.path()).filePath(QStringLiteral("missing")),
                               QDir(folder.path()).filePath(QStringLiteral("a.mp3")), QString()}) {
        // A fresh capture per path, so each must give exactly one message. That also catches a
        // warning from the model tester when the rows are dropped.
        LogCapture log;
        files.setPath(bad);
        EXPECT_EQ(files.rowCount(), 0) << bad.toStdString();
        EXPECT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
        EXPECT_EQ(log.count("BrowserItemsModel::setPath(const QString&)"), 1);
    }
}

TEST(BrowserItemsModel, anotherFolderReplacesTheFirst)
{
    MusicFolder first;
    QTemporaryDir second;
    QFile other(QDir(second.path()).filePath(QStringLiteral("Other.flac")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    BrowserItemsModel files;
    QAbstractItemModelTester tester(&files, QAbstractItemModelTester::FailureReportingMode::Warning);
    files.setPath(first.path());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return files.rowCount() == 10; }));
    files.setPath(second.path());
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return namesOf(files) == QStringList {"Other.flac"}; }))
        << namesOf(files).join(' ').toStdString();
}

TEST(BrowserItemsModel, dataByRoleName)
{
    MusicFolder folder;
    BrowserItemsModel files;
    files.setPath(folder.path());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return files.rowCount() == 10; }));
    struct Case
    {
        int row;
        const char* role;
        QVariant expected;
    };
    // "index" answers with the row and "index2" with twice the row, so row 3 gives 6. An unknown
    // role gives an invalid value. The "display" case takes its expectation from the model itself,
    // because the order of the files is not fixed here.
    const std::vector<Case> cases {
        {3, "index", 3},
        {3, "index2", 6},
        {0, "index2", 0},
        {3, "nonexistent", QVariant()},
        {3, "display", files.data(files.index(3, 0), Qt::DisplayRole)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files.dataByRoleName(c.row, QString::fromUtf8(c.role)), c.expected) << c.row << " " << c.role;
    // Two empty values would satisfy the "display" case above, so this makes sure that a real file
    // name came back.
    EXPECT_TRUE(folder.shown().contains(files.dataByRoleName(3, QStringLiteral("display")).toString()));
}

/** The two model types in "Pellor" 1.0, as the shell registers them. */
void registerTypes()
{
    // QML registrations hold for the whole process while several Skin objects are made in it, so
    // call_once keeps a second one from registering the types again.
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<PseudoTreeModel>("Pellor", 1, 0, "PseudoTreeModel");
        qmlRegisterType<BrowserItemsModel>("Pellor", 1, 0, "BrowserItemsModel");
    });
}

/** A skin fragment in a real window, its QML warnings and the rest of the log kept. */
class Skin
{
public:
    Skin()
    {
        registerTypes();
        // The engine would otherwise write its warnings to the message log as well, and m_log
        // would report them a second time beside the ones collected from the signal.
        m_view.engine()->setOutputWarningsToStandardError(false);
        QObject::connect(m_view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                m_warnings << warning.toString();
        });
    }

    // Properties have to be set before show(), since the bindings of the fragment are evaluated
    // while it is created.
    QQmlContext* context() { return m_view.rootContext(); }

    bool show(const QByteArray& qml)
    {
        QQmlComponent component(m_view.engine());
        component.setData("import QtQuick 2.12\nimport Pellor 1.0\n" + qml,
                          QUrl(QStringLiteral("file:///skin/List.qml")));
        m_root = qobject_cast<QQuickItem*>(component.create(m_view.rootContext()));
        if (m_root == nullptr) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        // The two parents do different work: the parent item puts the list into the window's
        // scene, and the QObject parent owns it, so it is deleted with the view's content.
        m_root->setParentItem(m_view.contentItem());
        m_root->setParent(m_view.contentItem());
        // The window takes the size of the list, whose top left corner is at 0, 0, so positions
        // given to click() are list positions as well.
        m_view.resize(int(m_root->width()), int(m_root->height()));
        m_view.show();
        return testsupport::processEventsUntil([this] { return m_view.isExposed(); });
    }

    QQuickItem* root() const { return m_root; }

    /** The list's rows as its delegates show them, once the list has count rows. */
    QStringList rows(int count)
    {
        QStringList shown;
        // A ListView creates its delegates some time after the model changes. rowText() gives ""
        // for a row without one, so the wait ends only when the count fits and each row has a
        // text. The rows must fit into the view: at 20 high, 400 hold 20 of them.
        const bool listed = testsupport::processEventsUntil([&] {
            shown.clear();
            QVariant text;
            for (int row = 0; row < count; ++row) {
                QMetaObject::invokeMethod(m_root, "rowText", Q_RETURN_ARG(QVariant, text), Q_ARG(QVariant, row));
                shown << text.toString();
            }
            return m_root->property("count").toInt() == count && !shown.contains(QString());
        });
        // The texts of the last attempt are still returned after a failure, so the caller's
        // comparison prints what was on screen.
        if (!listed)
            ADD_FAILURE() << "the list shows " << m_root->property("count").toInt() << " rows, not " << count;
        return shown;
    }

    void click(const QPointF& at)
    {
        // A MouseArea reports a click only after a press and a release. The buttons argument is
        // the state after the event, so the release passes NoButton.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, at, m_view.mapToGlobal(at.toPoint()), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&m_view, &event);
        }
    }

    // The qualified name is needed because this member hides the free function of the same name.
    QStringList problems() const { return m_warnings + QmlListModelsTest_cpp::problems(m_log); }

private:
    // Declared before the view so that it also catches what the view logs while it is built and
    // torn down.
    LogCapture m_log;
    QQuickView m_view;
    QQuickItem* m_root = nullptr;
    QStringList m_warnings;
};

TEST(QmlListModels, aSkinOpensAndClosesTreeRowsByClicking)
{
    // The source comes before the skin and so outlives the QML tree model that reads it.
    LazyTree source(LazyTree::Delivery::Deferred);
    Skin skin;
    skin.context()->setContextProperty(QStringLiteral("locations"), &source);
    ASSERT_TRUE(skin.show(R"(
ListView {
    id: list
    width: 300; height: 400
    model: PseudoTreeModel { id: tree; sourceModel: locations }
    property string picked
    Connections { target: tree; function onCurrentIndexChanged(item) { list.picked = "row" } }
    function rowText(row) { var item = list.itemAtIndex(row); return item ? item.text : "" }
    delegate: Text {
        height: 20
        x: level * 16
        text: (opened ? "-" : hasChildren ? "+" : " ") + name + " " + iconPath
        MouseArea { anchors.fill: parent; onClicked: { tree.onCurrentIndexChanged(index); tree.onNodeStateChanged(index) } }
    }
})"));
    // Each row begins with "-" when opened, "+" when closed with children and a space when it has
    // none. The level moves the delegate sideways and is not part of the text.
    const QString icon = QStringLiteral(" image://browser/directory");
    EXPECT_EQ(skin.rows(3), QStringList({"+Music" + icon, "+Crates" + icon, " Desktop" + icon}));

    // Rows are 20 high, so y = 30 hits row 1 and y = 10 row 0. The same point means another row
    // once something above it has opened.
    skin.click({20, 30}); // Crates
    EXPECT_EQ(skin.rows(5),
              QStringList({"+Music" + icon, "-Crates" + icon, " Warmup" + icon, " Peak" + icon, " Desktop" + icon}));
    EXPECT_EQ(skin.root()->property("picked").toString(), QStringLiteral("row"));
    skin.click({20, 10}); // Music
    EXPECT_EQ(skin.rows(7).mid(0, 3), QStringList({"-Music" + icon, "+House" + icon, " Techno" + icon}));
    // Row 1 is House now, as Crates has moved to row 3. Its delegate starts at x = 16, one level
    // in, so the click goes further right than for the top level.
    skin.click({40, 30}); // House
    EXPECT_EQ(skin.rows(9).mid(0, 5),
              QStringList({"-Music" + icon, "-House" + icon, " Deep" + icon, " Tech" + icon, " Techno" + icon}));
    skin.click({20, 10}); // Music closed
    // Closing Music hides House, Deep, Tech and Techno, from 9 rows to 5, while Crates stays open.
    // The next click brings back 9 rows because House is still remembered as open.
    EXPECT_EQ(skin.rows(5).mid(0, 2), QStringList({"+Music" + icon, "-Crates" + icon}));
    skin.click({20, 10}); // and opened again, House still open
    EXPECT_EQ(skin.rows(9).mid(0, 3), QStringList({"-Music" + icon, "-House" + icon, " Deep" + icon}));
    EXPECT_TRUE(skin.problems().isEmpty()) << skin.problems().join('\n').toStdString();
}

TEST(QmlListModels, aSkinListsTheAudioFilesOfAFolder)
{
    MusicFolder folder;
    Skin skin;
    skin.context()->setContextProperty(QStringLiteral("folderPath"), folder.path());
    ASSERT_TRUE(skin.show(R"(
ListView {
    id: list
    width: 300; height: 400
    model: BrowserItemsModel { id: files; path: folderPath }
    property var doubled: files.dataByRoleName(3, "index2")
    function rowText(row) { var item = list.itemAtIndex(row); return item ? item.text : "" }
    delegate: Text { height: 20; text: display }
})"));
    // Sorted before the comparison, since folder.shown() is sorted and the list keeps the order of
    // its model.
    QStringList rows = skin.rows(10);
    rows.sort();
    EXPECT_EQ(rows, folder.shown());
    EXPECT_EQ(skin.root()->property("doubled").toInt(), 6);

    // A file written or deleted while the folder is shown comes and goes in the list.
    folder.write(QStringLiteral("z.mp3"));
    // Nothing tells the model about the new file; it has to notice the change in the folder while
    // rows() runs the event loop. The count goes from 10 to 11, and back to 10 after a.mp3 is
    // deleted.
    rows = skin.rows(11);
    EXPECT_TRUE(rows.contains(QStringLiteral("z.mp3"))) << rows.join(' ').toStdString();
    QFile::remove(QDir(folder.path()).filePath(QStringLiteral("a.mp3")));
    rows = skin.rows(10);
    EXPECT_FALSE(rows.contains(QStringLiteral("a.mp3"))) << rows.join(' ').toStdString();
    EXPECT_TRUE(skin.problems().isEmpty()) << skin.problems().join('\n').toStdString();
}

} // namespace QmlListModelsTest_cpp

// Widgets, windows and the QML engine need an application object before the first test runs, so
// the tests are started through runGuiTests() and its result becomes the exit code.
int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
