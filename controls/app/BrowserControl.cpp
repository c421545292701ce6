/*
 * Builds the "Browser" node and fills it with the properties through which the browser is driven
 * and reports its state: progress, focused view, commands, stored layout, search terms and a busy
 * counter. All the work happens in the constructor, which registers the node's own properties
 * through registerProperty or the three small helpers at the end. The load triggers of the decks
 * are the exception: they live under other nodes, so they are fetched from the state map by path
 * and observed by hand. The order of the registrations matters, because it sets the order of the
 * children list.
 */
#include "controls/app/BrowserControl.h"

#include "controls/app/AppConstants.h"
#include "controls/base/ControlStates.h"
#include "controls/base/SimpleFilter.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <QStringList>

#include <limits>
#include <string>

// These five texts are the entries of the CurrentView list, so changing one changes a value that
// the property offers.
const QString kBrowserControlNoFocus = QStringLiteral("No Focus");
const QString kBrowserControlLocationView = QStringLiteral("Location");
const QString kBrowserControlFileListView = QStringLiteral("FileList");
const QString kBrowserControlSearchField = QStringLiteral("Search");
const QString kBrowserControlFilterField = QStringLiteral("Filter");

namespace {

using namespace controls;

// Sets both the size of m_loadTrackToDeck and the highest deck number looked up in the state map.
constexpr int kBrowserDeckCount = 4;
// The browser opens with the location tree focused.
constexpr int kBrowserInitialView = 1;

// Shared by the analyse and the adding progress. The format has no decimals, so 42.4 reads "42 %".
State browserPercent()
{
    return NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, -1.0f, "%.0f %%",
                                                         NormalizedFloatTranslator::Linear, 0);
}

State browserText()
{
    return StringTranslator::createInitialState(std::string(), false);
}

// Gives the plain switches the texts "Off" and "On"; ResetSearch builds its own state because its
// second text differs.
State browserSwitch()
{
    return TwoStateTranslator::createInitialState(false, false, "Off", "On");
}

} // namespace

// The map may be null as far as this constructor's own lookups go: the deck triggers are then
// skipped and their entries stay unset.
BrowserControl::BrowserControl(PellorNode* parent, StateMap* map)
    : PellorNode(parent, kBrowserNodeId, map, nullptr)
{
    // The position in this list is the view's number: 0 is "No Focus", 1 "Location", 4 "Filter".
    // kBrowserInitialView is such a position, so reordering the list would change the view the
    // browser opens with.
    const QStringList views {kBrowserControlNoFocus, kBrowserControlLocationView, kBrowserControlFileListView,
                             kBrowserControlSearchField, kBrowserControlFilterField};

    // The listed ones go into the children list in this order.
    m_browserAnalyzeProgress =
        registerProperty("BrowserAnalyzeProgress", browserPercent(), kNotObserved, kForced, kNotListed);
    // Throughout this constructor kNotObserved goes together with kNotListed: values registered
    // that way stay out of the children list.
    m_browserAnalyzeProgressInfo =
        registerProperty("BrowserAnalyzeProgressInfo", browserText(), kNotObserved, kForced, kNotListed);
    m_browserAnalyzeCancel = registerProperty("BrowserAnalyzeCancel", browserSwitch(), kObserved, kForced, kListed);
    m_browserAddingProgress =
        registerProperty("BrowserAddingProgress", browserPercent(), kNotObserved, kForced, kNotListed);
    m_browserAddingProgressInfo =
        registerProperty("BrowserAddingProgressInfo", browserText(), kNotObserved, kForced, kNotListed);
    m_browserAddingProgressVisible =
        registerProperty("BrowserAddingProgressVisible", browserSwitch(), kObserved, kForced, kListed);
    m_browserAddingCancel = registerProperty("BrowserAddingCancel", browserSwitch(), kObserved, kForced, kListed);
    m_currentView = registerProperty(
        "CurrentView", StringListTranslator::createInitialState(kBrowserInitialView, kBrowserInitialView, views),
        kObserved, kForced, kListed);

    // From here to SwitchToSnapshots each call adds a listed property, so moving a line also moves
    // the entry in the children list.
    m_moveToPreviousItem = createTriggerProperty("MoveToPreviousItem");
    m_moveToNextItem = createTriggerProperty("MoveToNextItem");
    // The one delta action among these commands; its neighbours are plain triggers.
    m_currentItemShift = createDeltaActionProperty("CurrentItemShift");
    m_enter = createTriggerProperty("Enter");
    m_selectAll = createTriggerProperty("SelectAll");
    m_jumpToCrates = createTriggerProperty("JumpToCrates");
    m_jumpToPlaylists = createTriggerProperty("JumpToPlaylists");
    m_jumpToDatabase = createTriggerProperty("JumpToDatabase");
    m_jumpToFiles = createTriggerProperty("JumpToFiles");
    m_addItemToCurrentCrate = createTriggerProperty("AddItemToCurrentCrate");
    m_addItemToCurrentPlaylist = createTriggerProperty("AddItemToCurrentPlaylist");
    m_trackPreview = createTriggerProperty("TrackPreview");
    m_create = createTriggerProperty("Create");
    m_createCrate = createTriggerProperty("CreateCrate");
    m_createPlaylist = createTriggerProperty("CreatePlaylist");
    m_rename = createTriggerProperty("Rename");
    m_delete = createTriggerProperty("Delete");
    m_analyseSong = createTriggerProperty("AnalyseSong");
    m_refreshFileListView = createTriggerProperty("RefreshFileListView");
    m_switchToSnapshots = createTriggerProperty("SwitchToSnapshots");

    // The deck controls register these later; until then they exist unset.
    m_loadTrackToDeck.resize(kBrowserDeckCount);
    if (map != nullptr) {
        for (int deck = 1; deck <= kBrowserDeckCount; ++deck) {
            // Deck numbers in paths start at 1 and the entries at 0: deck 1 gives
            // "/Engine/Deck1/Deck/LoadTrackToDeck" and fills entry 0, deck 4 fills entry 3.
            const std::string path = "/Engine/Deck" + std::to_string(deck) + "/Deck/LoadTrackToDeck";
            // The result is used at once without a null test, so the lookup must yield a property
            // even for a deck that has not registered its trigger yet.
            Property* trigger = map->getProperty(path.c_str());
            m_loadTrackToDeck[deck - 1] = trigger;
            // These properties are not registered by this node, so no kObserved flag covers them
            // and the observer has to be added explicitly.
            trigger->addObserver(this);
        }
    }

    m_snapshotsPageVisible = registerProperty("SnapshotsPageVisible", browserSwitch(), kObserved, kForced, kListed);
    // A two-state property, unlike the trigger TrackPreview above, so it can hold whether it is on
    // or off.
    m_trackPreviewState = createKeyProperty("TrackPreviewState");
    // HeaderState, SplitterState and LastCurrentLocationItem are the only properties here
    // registered as kUnforced; keep that flag when changing them.
    m_headerState =
        registerProperty("HeaderState", ByteArrayTranslator::createInitialState(), kObserved, kUnforced, kListed);
    m_splitterState =
        registerProperty("SplitterState", ByteArrayTranslator::createInitialState(), kObserved, kUnforced, kListed);
    m_lastCurrentLocationItem =
        registerProperty("LastCurrentLocationItem", browserText(), kObserved, kUnforced, kListed);
    m_resetSearch =
        registerProperty("ResetSearch", TwoStateTranslator::createInitialState(false, false, "Off", "ResetSearch"),
                         kObserved, kForced, kListed);
    m_searchTerm = registerProperty("SearchTerm", browserText(), kNotObserved, kForced, kNotListed);
    m_ignoreTerm = registerProperty("IgnoreTerm", browserText(), kNotObserved, kForced, kNotListed);
    // Starts at 0 and spans the whole int range, so the limits never cut off a count, not even one
    // that drops below zero.
    m_busy = registerProperty(
        "Busy",
        IntegerTranslator::createInitialState(0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
        kNotObserved, kForced, kNotListed);

    // Open from the start: every job may move the counter.
    m_busyFilter = new SimpleFilter;
    // The member keeps hold of the filter, and the property is handed a plain pointer to it.
    if (m_busy)
        m_busy->addFilter(m_busyFilter.get());
}

BrowserControl::~BrowserControl() = default;

// Fixes the flags for the commands, so each one is observed and listed. The result is a bare
// pointer taken from the registration and does not itself keep the property alive.
Property* BrowserControl::createTriggerProperty(const char* name)
{
    return registerProperty(name, trigger("", ""), kObserved, kForced, kListed).get();
}

// Same flags as a trigger, but with a delta action as its state.
Property* BrowserControl::createDeltaActionProperty(const char* name)
{
    return registerProperty(name, DeltaActionTranslator::createInitialState(), kObserved, kForced, kListed).get();
}

// Same flags again, with the "Off"/"On" switch as its state.
Property* BrowserControl::createKeyProperty(const char* name)
{
    return registerProperty(name, browserSwitch(), kObserved, kForced, kListed).get();
}
