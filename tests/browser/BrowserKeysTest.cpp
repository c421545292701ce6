// The browser driven by remote control: the "/Engine/Browser" triggers and the decks' load
// triggers as a key assignment or a controller presses them, seen in the keys the panes
// receive, the current view and the decks' track names. In an X server (the .xvfb entry).
#include "browser/tree/PellorBrowserModel.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "library/items/Folder.h"
#include "tests/browser/support/BrowserItemRig.h"

#include <QKeyEvent>
#include <QTreeView>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace BrowserKeysTest_cpp {

using browseritemtest::BrowserItemRig;
using browseritemtest::kPatienceMs;

/** The arrow keys a pane receives, with the modifiers they carry. */
class KeyRecorder : public QObject
{
public:
    // Keeps the modifiers beside the key, so a test can tell a plain Up from a Shift+Up.
    struct Key
    {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // An event filter sees an event before the pane does. Returning false passes it on, so the
    // pane still acts on every key recorded here. Presses of any key are kept, not just arrows,
    // and releases are dropped.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            keys.push_back({key->key(), key->modifiers()});
        }
        return false;
    }
    // Compares the key alone: a Down with Shift counts the same as a plain one. Tests that care
    // about modifiers read keys directly.
    int count(int key) const
    {
        int n = 0;
        for (const Key& k : keys)
            n += k.key == key ? 1 : 0;
        return n;
    }
    std::vector<Key> keys;
};

class BrowserKeys : public ::testing::Test
{
protected:
    // A skip or a failed assertion in here also keeps the test body from running, so the tests can
    // take a started rig and installed recorders for granted.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
        ASSERT_TRUE(rig.startReady());
        // Installed only after the start, so keys sent while the rig comes up are not recorded and
        // each test begins with empty lists.
        rig.widget()->locationTreeView()->installEventFilter(&locationKeys);
        rig.widget()->fileListTreeView()->installEventFilter(&fileListKeys);
    }

    // Called on the GUI thread, where the tests expect the keys at once, without processing events
    // in between.
    void shift(float delta)
    {
        rig.translator<DeltaActionTranslator>("/Engine/Browser/CurrentItemShift")->setValue(delta, 0, 0);
    }
    /** Lets the cursor shift's second pass: waits until it has forgotten what it held. */
    bool shiftForgotten()
    {
        // Waits for exactly zero, because a leftover fraction has to be dropped as a whole. After
        // three turns of 0.4, for example, it waits for the remaining 0.2 to go.
        return testsupport::processEventsUntil([this] { return rig.item()->shiftAccumulator() == 0.0f; }, kPatienceMs);
    }
    /** Replaces the current view as a skin's binding does; whether the change was taken. */
    bool replaceCurrentView(int index)
    {
        // The entries are read back from the property and handed in again, so the new state
        // differs from the old one in its index and not in its list of views.
        const QStringList entries =
            rig.translator<StringListTranslator>("/Engine/Browser/CurrentView")->getQStringList();
        return rig.property("/Engine/Browser/CurrentView")
            ->replace(StringListTranslator::createInitialState(index, 1, entries), false);
    }

    // Declared before the recorders and so destroyed after them. Qt drops a destroyed filter from
    // the objects it watched, so the panes are not left with a dangling one.
    BrowserItemRig rig;
    KeyRecorder locationKeys;
    KeyRecorder fileListKeys;
};

TEST_F(BrowserKeys, MoveToNextItemReachesOnlyThePaneThatHasTheKeyboard)
{
    const struct
    {
        int view;
        int locationDowns;
        int fileListDowns;
    } cases[] = {
        {0, 0, 0}, // No Focus
        {3, 0, 0}, // Search
        {4, 0, 0}, // Filter
        {1, 1, 0}, // Location
        {2, 0, 1}, // FileList
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        // Cleared before the view changes, so a key sent by the change itself would be counted
        // too.
        locationKeys.keys.clear();
        fileListKeys.keys.clear();
        rig.setCurrentView(c.view);
        ASSERT_EQ(rig.item()->currentViewIndex(), c.view);
        // The test runs no events between the change of view and this press: an empty file list
        // gives the keyboard back on the next turn, and the FileList case would then miss its
        // pane.
        rig.press("/Engine/Browser/MoveToNextItem");
        EXPECT_EQ(locationKeys.count(Qt::Key_Down), c.locationDowns);
        EXPECT_EQ(fileListKeys.count(Qt::Key_Down), c.fileListDowns);
        // Catches what the two counts cannot: any key other than Down, in either pane. For
        // Location the total must be 1 + 0 = 1.
        EXPECT_EQ(locationKeys.keys.size() + fileListKeys.keys.size(), size_t(c.locationDowns + c.fileListDowns));
    }
}

TEST_F(BrowserKeys, AHeldShiftExtendsTheFileListSelectionButNotTheLocationCursor)
{
    // Index 1 is the held state. It stays set for both presses, so the difference in modifiers
    // comes from the pane alone.
    rig.translator<StringListTranslator>("/Engine/ControlStates/Shift")->setCurrentIdx(1);
    rig.setCurrentView(2);
    rig.press("/Engine/Browser/MoveToPreviousItem");
    rig.setCurrentView(1);
    rig.press("/Engine/Browser/MoveToPreviousItem");
    // Stops the test unless there is exactly one key, since the next lines read element 0.
    ASSERT_EQ(fileListKeys.keys.size(), 1u);
    EXPECT_EQ(fileListKeys.keys[0].key, int(Qt::Key_Up));
    EXPECT_EQ(fileListKeys.keys[0].modifiers, Qt::ShiftModifier);
    ASSERT_EQ(locationKeys.keys.size(), 1u);
    EXPECT_EQ(locationKeys.keys[0].modifiers, Qt::NoModifier);
}

TEST_F(BrowserKeys, APressAndReleaseOnAControllerThreadActOnceOnTheGuiThread)
{
    rig.setCurrentView(1);
    auto* next = rig.translator<TwoStateTranslator>("/Engine/Browser/MoveToNextItem");
    auto* shiftBy = rig.translator<DeltaActionTranslator>("/Engine/Browser/CurrentItemShift");
    // A button pressed and let go, and an encoder turned twice, before the GUI thread looks.
    std::thread controller([&] {
        // The press should give one Down and the release none.
        next->toggle(true);
        next->toggle(false);
        shiftBy->setValue(-0.75f, 0, 0);
        shiftBy->setValue(-0.5f, 0, 0);
    });
    // Joining blocks the GUI thread without running its events, so all four calls are over before
    // it can act on the first of them.
    controller.join();
    EXPECT_TRUE(locationKeys.keys.empty()) << "nothing acts on the controller's thread";
    EXPECT_TRUE(testsupport::processEventsUntil(
        [this] { return locationKeys.count(Qt::Key_Down) == 1 && locationKeys.count(Qt::Key_Up) == 1; }, kPatienceMs));
    // The turns add up to -0.75 - 0.5 = -1.25: one whole step up, with -0.25 held. It is read as
    // soon as the keys arrive, before the held part is forgotten.
    EXPECT_FLOAT_EQ(rig.item()->shiftAccumulator(), -0.25f);
}

TEST_F(BrowserKeys, CurrentItemShiftMovesWholeStepsAndForgetsWhatASecondDoesNotCompleteDown)
{
    rig.setCurrentView(1);
    // Three small turns within a second: one row, after the third.
    shift(0.4f);
    // 0.4 + 0.4 = 0.8 is still short of a step. The third turn makes 1.2, which gives one Down and
    // leaves 0.2.
    shift(0.4f);
    EXPECT_EQ(locationKeys.count(Qt::Key_Down), 0);
    shift(0.4f);
    EXPECT_EQ(locationKeys.count(Qt::Key_Down), 1);
    ASSERT_TRUE(shiftForgotten());

    // The same turns each a second apart: nothing.
    locationKeys.keys.clear();
    for (int turn = 0; turn < 3; ++turn) {
        shift(0.4f);
        // Each 0.4 is gone before the next arrives, so the sum never gets past 0.4.
        ASSERT_TRUE(shiftForgotten());
    }
    EXPECT_TRUE(locationKeys.keys.empty());

    // A big turn back: two rows up, half a step kept for the next turn.
    shift(-2.5f);
    // Steps are cut towards zero: -2.5 gives two Ups, not three, and keeps -0.5.
    EXPECT_EQ(locationKeys.count(Qt::Key_Up), 2);
    EXPECT_FLOAT_EQ(rig.item()->shiftAccumulator(), -0.5f);
    // The kept -0.5 and this -0.5 make -1.0, which completes the third Up.
    shift(-0.5f);
    EXPECT_EQ(locationKeys.count(Qt::Key_Up), 3);
}

TEST_F(BrowserKeys, AReplacedCurrentViewNamingNoPaneOrAnEmptyFileListIsRefused)
{
    // Index 2 names a real pane and is refused for its empty list, so the emptiness is checked
    // first.
    ASSERT_EQ(rig.widget()->audioDataModel()->rowCount(), 0);
    const struct
    {
        int index;
        bool taken;
    } cases[] = {{5, false}, {-1, false}, {2, false}, {3, true}, {0, true}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Every case starts from Location, so a refused index must leave 1 behind, whatever the
        // case before it did.
        rig.setCurrentView(1);
        EXPECT_EQ(replaceCurrentView(c.index), c.taken);
        EXPECT_EQ(rig.currentView(), c.taken ? c.index : 1);
    }
}

TEST_F(BrowserKeys, AnEmptyFileListChosenThroughTheListGivesTheKeyboardBackToTheLocations)
{
    ASSERT_EQ(rig.widget()->audioDataModel()->rowCount(), 0);
    rig.setCurrentView(2);
    // Unlike a replaced state, a change made this way is taken first and corrected later, so this
    // must be read before any events run.
    EXPECT_EQ(rig.item()->currentViewIndex(), 2) << "the change passes";
    EXPECT_TRUE(testsupport::processEventsUntil([this] { return rig.currentView() == 1; }, kPatienceMs))
        << "and falls back on the next turn";
    EXPECT_EQ(rig.item()->currentViewIndex(), 1);
}

TEST_F(BrowserKeys, ALoadTriggerPutsTheCurrentSongOnItsDeckOnlyFromTheFileList)
{
    const struct
    {
        const char* what;
        int view;
        bool found;
        const char* deck3;
    } cases[] = {
        {"the file list has the keyboard", 2, true, "/x/a.mp3"},
        {"the location tree has the keyboard", 1, true, ""},
        {"the song's file is missing", 2, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves its song on deck 3. Without this reset the two cases that expect
        // an empty name would find it there.
        rig.translator<StringTranslator>("/Engine/Deck3/Deck/TrackName")->setString(QString());
        HashedMediaList rows;
        rows.append(browseritemtest::songRow(QStringLiteral("/x/a.mp3"), QString(), c.found));
        rig.showRows(rows);
        rig.setCurrentView(c.view);
        rig.press("/Engine/Deck3/Deck/LoadTrackToDeck");
        EXPECT_EQ(rig.translator<StringTranslator>("/Engine/Deck3/Deck/TrackName")->string(), QLatin1String(c.deck3));
        // Deck 3 is the one loaded; the trigger must not reach its neighbours.
        for (int other : {1, 2, 4}) {
            const std::string path = "/Engine/Deck" + std::to_string(other) + "/Deck/TrackName";
            EXPECT_TRUE(rig.translator<StringTranslator>(path.c_str())->string().isEmpty()) << "deck " << other;
        }
    }
}

TEST_F(BrowserKeys, SwitchToSnapshotsTwiceReturnsToTheLocationOrItsNearestRemainingAncestor)
{
    PellorBrowserModel* model = rig.widget()->browserModel();
    QTreeView* locations = rig.widget()->locationTreeView();
    // A persistent index follows its row while others are added and removed, where a plain
    // QModelIndex may go stale.
    const QPersistentModelIndex crates = model->indexForProviderType(QStringLiteral("/Crates/"));
    ASSERT_TRUE(crates.isValid());
    // A crate with a sub-crate, as the tree shows them once read.
    const auto addNode = [&](const QModelIndex& parent, const QString& path) {
        MediaItem* parentNode = model->itemFromIndex(parent);
        model->addMediaItem(parent, {new MediaItem(FolderPtr(new Folder(path)), SongPtr(), nullptr, parentNode)});
        // The new node is looked up as the last child of its parent, so this relies on the model
        // appending it.
        return QPersistentModelIndex(model->index(model->rowCount(parent) - 1, 0, parent));
    };

    const struct
    {
        const char* what;
        // 0: the sub-crate stays, 1: it goes, 2: its crate goes too.
        int removedLevels;
    } cases[] = {
        {"the sub-crate is still there", 0},
        {"the sub-crate was removed meanwhile", 1},
        {"the crate was removed meanwhile", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that an earlier case did not remove stay in the tree, so the checks below compare
        // indexes, not paths.
        const QPersistentModelIndex house = addNode(crates, QStringLiteral("/Crates/House"));
        const QPersistentModelIndex deep = addNode(house, QStringLiteral("/Crates/House/Deep"));
        ASSERT_TRUE(deep.isValid());
        // Indexed by the number of levels removed: 0 gives the sub-crate, 1 its crate, 2 the
        // crates root. The chosen entry is thus the deepest one still in the tree.
        const QPersistentModelIndex back[] = {deep, house, crates};
        // This is the place to return to, so it is set before the first press moves the tree away.
        locations->setCurrentIndex(deep);
        rig.setCurrentView(2);

        rig.press("/Engine/Browser/SwitchToSnapshots");
        EXPECT_EQ(locations->currentIndex(), model->indexForProviderType(QStringLiteral("/Snapshots/")));
        EXPECT_EQ(rig.currentView(), 1) << "the location tree takes the keyboard";

        // Removed from the bottom up: the third case takes out the sub-crate here and then its
        // crate below.
        if (c.removedLevels >= 1) {
            ASSERT_TRUE(model->removeRows(deep.row(), 1, house));
        }
        if (c.removedLevels >= 2) {
            ASSERT_TRUE(model->removeRows(house.row(), 1, crates));
        }
        rig.press("/Engine/Browser/SwitchToSnapshots");
        const QModelIndex expected = back[c.removedLevels];
        EXPECT_EQ(locations->currentIndex(), expected);
        // Qt keeps the current index and the selection apart, so both are checked: exactly one row
        // selected, and the same one.
        EXPECT_EQ(locations->selectionModel()->selectedRows(), QModelIndexList {expected});
    }
}

} // namespace BrowserKeysTest_cpp
