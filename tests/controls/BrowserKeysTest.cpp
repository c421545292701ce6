// The browser's remote-control keys: the node the engine root builds before the deck
// controls, what it holds on a fresh start, what a restart brings back from the engine
// state file and what it leaves behind, and the values the browser's jobs write.
#include "controls/app/AppConstants.h"
#include "controls/app/BrowserControl.h"
#include "controls/base/PellorNode.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/controls/support/FreshHome.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <climits>
#include <string>
#include <vector>

namespace BrowserKeysTest_cpp {

// Shared by save() and the reader in BrowserStart, so that a saved file and the start that reads
// it agree on the version.
const QString engineStateVersion = QStringLiteral("1.0.0");

/**
    One start of the engine as far as the browser node goes: the saved engine state (when
    there is a file) attached, "/Engine" and its node "Browser" built, then the state file
    detached and every property heard once.
*/
class BrowserStart
{
public:
    // With an empty path no reader is made and the start is a fresh one. With a path the reader
    // must be on the map before "/Engine" and the browser are constructed, as the nodes register
    // their properties while being built.
    explicit BrowserStart(const QString& stateFile = QString())
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        if (!stateFile.isEmpty()) {
            reader = new StateDeSerializer(stateFile, map.get(), engineStateVersion, QString(), QString(), true);
            // Records whether the reader really hung itself on the map. Without this a file that
            // was not taken up would look like a fresh start, and the checks for values at rest
            // would pass for the wrong reason.
            attached = map->stateDeSerializer() == reader.get();
        }
        engine = new PellorNode(nullptr, "Engine", map.get(), nullptr);
        browser = new BrowserControl(engine.get(), map.get());
        engine->addChildNode(browser.get());
        // From here on the map has no reader, though the member still holds a reference to it.
        // Values a test sets later are therefore not mixed with the saved ones.
        map->setStateDeSerializer(nullptr);
        map->updateObservers();
    }

    // The joined path is a temporary that lives until the end of the full expression, long enough
    // for the lookup that takes its c_str().
    Property* property(const char* name) { return map->getProperty((std::string("/Engine/Browser/") + name).c_str()); }
    // Gives null when the property has no translator or one of another kind. Loops over the table
    // use this to pick out the two-state keys; the direct uses rely on the kind being right.
    template <typename T>
    T* translator(const char* name)
    {
        return dynamic_cast<T*>(property(name)->translator());
    }
    // The marker keeps a property without a translator apart from one whose text is empty, as many
    // rows of the table expect "".
    QString text(const char* name)
    {
        Translator* t = property(name)->translator();
        return t != nullptr ? t->string() : QStringLiteral("<no translator>");
    }
    // A missing list reads as empty here, which the fresh-start test still notices because it
    // compares with the thirty saved names.
    QStringList children()
    {
        auto* list = dynamic_cast<ChildListTranslator*>(map->getProperty("/Engine/Browser/children")->translator());
        return list != nullptr ? list->children() : QStringList();
    }

    /** Saves the engine's subtree as the engine root does. */
    bool save(const QString& file)
    {
        zem::refptr<StateSerializer> writer(new StateSerializer(map.get()));
        return writer->saveToFile(file, {QStringLiteral("/Engine/")}, engineStateVersion, nullptr);
    }

    // The map is declared first and so released last, after the browser, the engine node and the
    // reader that were made with it.
    zem::refptr<StateMap> map;
    zem::refptr<StateDeSerializer> reader;
    bool attached = false;
    zem::refptr<PellorNode> engine;
    zem::refptr<BrowserControl> browser;
};

// How a property fares across a restart. NotSaved ones are absent from both the child list and the
// file; SavedNotRestored ones are named in both yet start at rest again; SavedAndRestored ones
// bring their value back.
enum Saved
{
    NotSaved,
    SavedNotRestored,
    SavedAndRestored
};

// One row of the expected table, which drives the fresh-start test, the check of the written file
// and the check after a restart. A property added to the node needs a row here, in its place in
// the registration order.
struct BrowserProperty
{
    const char* name;
    // Compared with the number the property's State gives as its type().
    int type;
    Saved saved;
    /** The text on a fresh start; null where the kind shows no text of its own. */
    const char* text;
};

// Every property of the node, in registration order.
const std::vector<BrowserProperty> browserProperties {
    {"BrowserAnalyzeProgress", 0, NotSaved, "0 %"},
    {"BrowserAnalyzeProgressInfo", 7, NotSaved, ""},
    {"BrowserAnalyzeCancel", 1, SavedNotRestored, "Off"},
    {"BrowserAddingProgress", 0, NotSaved, "0 %"},
    {"BrowserAddingProgressInfo", 7, NotSaved, ""},
    {"BrowserAddingProgressVisible", 1, SavedNotRestored, "Off"},
    {"BrowserAddingCancel", 1, SavedNotRestored, "Off"},
    {"CurrentView", 4, SavedNotRestored, "Location"},
    {"MoveToPreviousItem", 3, SavedNotRestored, ""},
    {"MoveToNextItem", 3, SavedNotRestored, ""},
    {"CurrentItemShift", 6, SavedNotRestored, nullptr},
    {"Enter", 3, SavedNotRestored, ""},
    {"SelectAll", 3, SavedNotRestored, ""},
    {"JumpToCrates", 3, SavedNotRestored, ""},
    {"JumpToPlaylists", 3, SavedNotRestored, ""},
    {"JumpToDatabase", 3, SavedNotRestored, ""},
    {"JumpToFiles", 3, SavedNotRestored, ""},
    {"AddItemToCurrentCrate", 3, SavedNotRestored, ""},
    {"AddItemToCurrentPlaylist", 3, SavedNotRestored, ""},
    {"TrackPreview", 3, SavedNotRestored, ""},
    {"Create", 3, SavedNotRestored, ""},
    {"CreateCrate", 3, SavedNotRestored, ""},
    {"CreatePlaylist", 3, SavedNotRestored, ""},
    {"Rename", 3, SavedNotRestored, ""},
    {"Delete", 3, SavedNotRestored, ""},
    {"AnalyseSong", 3, SavedNotRestored, ""},
    {"RefreshFileListView", 3, SavedNotRestored, ""},
    {"SwitchToSnapshots", 3, SavedNotRestored, ""},
    {"SnapshotsPageVisible", 1, SavedNotRestored, "Off"},
    {"TrackPreviewState", 1, SavedNotRestored, "Off"},
    {"HeaderState", 14, SavedAndRestored, nullptr},
    {"SplitterState", 14, SavedAndRestored, nullptr},
    {"LastCurrentLocationItem", 7, SavedAndRestored, ""},
    {"ResetSearch", 1, SavedNotRestored, "Off"},
    {"SearchTerm", 7, NotSaved, ""},
    {"IgnoreTerm", 7, NotSaved, ""},
    {"Busy", 9, NotSaved, "0"},
};

// Deck 1 gives "/Engine/Deck1/Deck/LoadTrackToDeck". The triggers lie under the decks, outside the
// browser node's own path.
std::string loadTriggerPath(int deck)
{
    return "/Engine/Deck" + std::to_string(deck) + "/Deck/LoadTrackToDeck";
}

TEST(BrowserKeysTest, AFreshStartHoldsEveryKeyAtRestWithTheLocationTreeFocused)
{
    controlstest::FreshHome account;
    BrowserStart s;

    // Guards the table itself: a row added or dropped by accident stops the test before the loop
    // can pass over a shortened list.
    ASSERT_EQ(browserProperties.size(), 37u);
    QStringList listed;
    for (const BrowserProperty& expected : browserProperties) {
        SCOPED_TRACE(expected.name);
        const std::string path = std::string("/Engine/Browser/") + expected.name;
        // Checked before the state is read, so a missing property ends the test here, with its
        // name in the trace.
        ASSERT_TRUE(s.map->propertyExists(path.c_str()));
        EXPECT_EQ(s.property(expected.name)->state().type(), expected.type);
        if (expected.text != nullptr) {
            EXPECT_EQ(s.text(expected.name), QString::fromUtf8(expected.text));
        }
        // The kind is found by the cast, not by the type column, so it also covers action keys
        // such as "Enter", which the restart test toggles through the same translator class.
        if (auto* key = s.translator<TwoStateTranslator>(expected.name)) {
            EXPECT_FALSE(key->state());
        }
        if (expected.saved != NotSaved)
            listed << expected.name;
    }
    // Only the saved ones are children, in registration order: the order of a fresh file.
    EXPECT_EQ(s.children(), listed);

    auto* view = s.translator<StringListTranslator>("CurrentView");
    ASSERT_NE(view, nullptr);
    // Compared twice: with the constants the browser code uses, and below with the literal texts,
    // so that a changed constant is noticed as well.
    EXPECT_EQ(view->getQStringList(),
              (QStringList {kBrowserControlNoFocus, kBrowserControlLocationView, kBrowserControlFileListView,
                            kBrowserControlSearchField, kBrowserControlFilterField}));
    EXPECT_EQ(view->getQStringList(), (QStringList {"No Focus", "Location", "FileList", "Search", "Filter"}));
    // The index counts from zero, so 1 is "Location", the text the table expects for CurrentView.
    EXPECT_EQ(view->currentIdx(), 1);
    EXPECT_EQ(s.translator<IntegerTranslator>("Busy")->value(), 0);
    EXPECT_EQ(s.translator<DeltaActionTranslator>("CurrentItemShift")->value(), 0.0f);
    EXPECT_TRUE(s.translator<ByteArrayTranslator>("HeaderState")->getByteArray().isEmpty());
    EXPECT_TRUE(s.translator<ByteArrayTranslator>("SplitterState")->getByteArray().isEmpty());
    auto* progress = s.translator<NormalizedFloatTranslator>("BrowserAnalyzeProgress");
    EXPECT_EQ(progress->minimum(), 0.0f);
    EXPECT_EQ(progress->maximum(), 100.0f);
}

TEST(BrowserKeysTest, ARestartBringsBackTheLayoutAndStartsEverythingElseAfresh)
{
    controlstest::FreshHome account;
    const QString file = controlstest::engineStateFile();
    // The length is given because the bytes contain zeros: without it the array would end at the
    // first zero and be empty. One zero, one 0x01, thirteen characters of text and one 0xFF make
    // 16; the splitter's eight letters and two bytes make 10. The layouts must survive the file as
    // raw binary.
    const QByteArray header("\x00\x01header layout\xff", 16);
    const QByteArray splitter("splitter\x00\x02", 10);
    {
        // The scope ends the first start, with its map, before the second begins; the file is the
        // only thing that passes between them.
        BrowserStart first;
        EXPECT_FALSE(QFile::exists(file)) << "a fresh account has no engine state";
        // What the browser, the library and a controller leave behind when the program ends.
        first.translator<ByteArrayTranslator>("HeaderState")->setByteArray(header);
        first.translator<ByteArrayTranslator>("SplitterState")->setByteArray(splitter);
        first.translator<StringTranslator>("LastCurrentLocationItem")->setString(QStringLiteral("Crates/Warm up"));
        // Index 2 is "FileList", which differs from the "Location" of a fresh start, so a focus
        // wrongly restored would show.
        first.translator<StringListTranslator>("CurrentView")->setCurrentIdx(2);
        ASSERT_EQ(first.text("CurrentView"), "FileList");
        for (const char* key : {"TrackPreviewState", "SnapshotsPageVisible", "BrowserAddingProgressVisible",
                                "BrowserAnalyzeCancel", "BrowserAddingCancel", "ResetSearch", "Enter"})
            first.translator<TwoStateTranslator>(key)->toggle(true);
        // The values from here to the counter belong to properties that are not saved. Each is
        // moved away from rest, so that finding it at rest later means something.
        first.translator<StringTranslator>("SearchTerm")->setString(QStringLiteral("deep"));
        first.translator<StringTranslator>("IgnoreTerm")->setString(QStringLiteral("remix"));
        first.translator<StringTranslator>("BrowserAddingProgressInfo")->setString(QStringLiteral("Adding"));
        // Given on the 0 to 100 scale of the property, not as a fraction, and so different from
        // the "0 %" at rest.
        first.translator<NormalizedFloatTranslator>("BrowserAnalyzeProgress")->setUnnormalized(40.0f);
        first.translator<IntegerTranslator>("Busy")->setValue(3);
        ASSERT_TRUE(first.save(file));
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray xml = saved.readAll();
    // The quotes around the name matter: "Create" is also the beginning of "CreateCrate", and
    // "BrowserAnalyzeProgress" that of "BrowserAnalyzeProgressInfo". Comparing two booleans checks
    // both directions, saved names present and unsaved ones absent.
    for (const BrowserProperty& expected : browserProperties)
        EXPECT_EQ(xml.contains(QByteArray("\"") + expected.name + "\""), expected.saved != NotSaved) << expected.name;

    BrowserStart second(file);
    // Stops here if the reader was not attached, since the checks for values at rest below would
    // hold just as well for a start without a file.
    ASSERT_TRUE(second.attached) << "the engine state file was read";
    EXPECT_EQ(second.translator<ByteArrayTranslator>("HeaderState")->getByteArray(), header);
    EXPECT_EQ(second.translator<ByteArrayTranslator>("SplitterState")->getByteArray(), splitter);
    EXPECT_EQ(second.text("LastCurrentLocationItem"), "Crates/Warm up");
    EXPECT_EQ(second.text("CurrentView"), "Location") << "the focus starts on the location tree again";
    for (const BrowserProperty& expected : browserProperties) {
        // The layouts and the last location were checked by value above; the rest, whether written
        // to the file or not, must look like a fresh start.
        if (expected.saved == SavedAndRestored)
            continue;
        if (expected.text != nullptr) {
            EXPECT_EQ(second.text(expected.name), QString::fromUtf8(expected.text)) << expected.name;
        }
        if (auto* key = second.translator<TwoStateTranslator>(expected.name)) {
            EXPECT_FALSE(key->state()) << expected.name;
        }
    }
    EXPECT_EQ(second.translator<IntegerTranslator>("Busy")->value(), 0);
    // A temporary start without a file supplies the expected list. The second start both read a
    // list and registered the same names, so a name added again would make the two differ.
    EXPECT_EQ(second.children(), BrowserStart().children()) << "one entry per saved property, none twice";
}

TEST(BrowserKeysTest, TheDecksLoadTriggersWaitUnsetForTheDeckControlsAndPressingOneChangesNothingHere)
{
    BrowserStart s;
    for (int deck = 1; deck <= 4; ++deck) {
        SCOPED_TRACE(deck);
        // Nothing has registered a trigger in this test so far, so the property being there comes
        // from building the browser node. It is a bare place in the map, without value or
        // translator.
        ASSERT_TRUE(s.map->propertyExists(loadTriggerPath(deck).c_str()));
        Property* trigger = s.map->getProperty(loadTriggerPath(deck).c_str());
        EXPECT_EQ(trigger->state().type(), State::Unset);
        EXPECT_EQ(trigger->translator(), nullptr);
    }
    // Copies of the states in table order, so that index i in the last loop pairs the same
    // property before and after the presses.
    std::vector<State> before;
    for (const BrowserProperty& p : browserProperties)
        before.push_back(s.property(p.name)->state());

    // The deck controls register their triggers later, forced and unlisted.
    for (int deck = 1; deck <= 4; ++deck)
        s.map->registerProperty(loadTriggerPath(deck),
                                ActionTriggerTranslator::createInitialState(false, false, "", "Load"), true);
    // The presses begin only after all four triggers are registered. Each is fetched again by its
    // path, and must now carry the translator it lacked before.
    for (int deck = 1; deck <= 4; ++deck) {
        SCOPED_TRACE(deck);
        Property* trigger = s.map->getProperty(loadTriggerPath(deck).c_str());
        auto* load = dynamic_cast<ActionTriggerTranslator*>(trigger->translator());
        ASSERT_NE(load, nullptr);
        // Pressed and released like a key; the text is read while it is held.
        load->toggle(true);
        EXPECT_EQ(load->string(), "Load");
        load->toggle(false);
    }
    for (size_t i = 0; i < browserProperties.size(); ++i) {
        // Read again from the property after registering and pressing, so a browser property that
        // reacted to a load trigger would show up here under its name.
        const State now = s.property(browserProperties[i].name)->state();
        EXPECT_EQ(now.data(), before[i].data()) << browserProperties[i].name << " is the same value, untouched";
    }
}

TEST(BrowserKeysTest, ResetSearchReadsItsOwnTextWhenOn)
{
    BrowserStart s;
    auto* reset = s.translator<TwoStateTranslator>("ResetSearch");
    ASSERT_NE(reset, nullptr);
    // The off text comes first and the on text second, the order in which toggle(false) and
    // toggle(true) show them below.
    EXPECT_EQ(reset->getQStringList(), (QStringList {"Off", "ResetSearch"}));
    reset->toggle(true);
    EXPECT_EQ(s.text("ResetSearch"), "ResetSearch");
    reset->toggle(false);
    EXPECT_EQ(s.text("ResetSearch"), "Off");
}

TEST(BrowserKeysTest, BusyCountsAnyIntegerAndItsFilterRefusesNothing)
{
    BrowserStart s;
    Property* busy = s.property("Busy");
    auto* counter = s.translator<IntegerTranslator>("Busy");
    ASSERT_NE(counter, nullptr);
    // The property does have a filter of its own, so the acceptance seen below is that filter's
    // answer, not the lack of one.
    EXPECT_TRUE(busy->hasLocalFilter());
    // Jobs end out of order: the counter may dip below zero.
    for (int value : {1, 2, 1, 0, -1, INT_MIN, INT_MAX, 0}) {
        // Each value must read back unchanged. A counter held at zero would fail at -1, and a
        // narrower range at INT_MIN or INT_MAX.
        counter->setValue(value);
        EXPECT_EQ(counter->value(), value);
    }
    // Another thread's job writes the value whole, as a replace through the map.
    const State seven = IntegerTranslator::createInitialState(7, INT_MIN, INT_MAX);
    // The translator fetched before the replace must show the new value: code that keeps the
    // pointer goes on reading the right count after a write through the map.
    EXPECT_TRUE(s.map->stateReplace("/Engine/Browser/Busy", seven));
    EXPECT_EQ(counter->value(), 7);
    // Asks the filter directly, once for each channel, with the value the property already holds;
    // an unchanged value has to be accepted too.
    EXPECT_TRUE(busy->filter(StateChannel::Replace, seven));
    EXPECT_TRUE(busy->filter(StateChannel::Modify, seven));
}

} // namespace BrowserKeysTest_cpp
