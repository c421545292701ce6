#pragma once
// Names and numbers the snapshot nodes, their modules, their files and the snapshot list
// share.

namespace controls {

// ----- Nodes

/** The id of the snapshot list control below "/Engine". */
constexpr const char* kSnapshotsNodeId = "Snapshots";
/** The id of the node below the list control whose children are the listed snapshots. */
constexpr const char* kSnapshotListNodeId = "List";
/** The id of the snapshot that holds the values found at start-up. */
constexpr const char* kInitialStateSnapshotId = "InitialState";

// ----- Modules

/** Module kinds: the row of a module's apply stack. */
enum SnapshotModuleKind
{
    kKeyModule = 0,
    kEqKillsModule = 1,
    kEqKnobsModule = 2,
    kGainModule = 3,
    kVolumeModule = 4,
    kFxModule = 5,
    kCrossfaderModule = 6,
};
/** The number of module kinds (rows of the apply stacks). */
constexpr int kSnapshotModuleKinds = 7;
/** The decks a snapshot reaches (columns of the apply stacks); the master module is column 0. */
constexpr int kSnapshotDecks = 4;
/** The modules of one deck, kinds kKeyModule to kFxModule. */
constexpr int kSnapshotModulesPerDeck = 6;

/** A module's state, and the entries of a group's status list. */
enum SnapshotModuleState
{
    kModuleOff = 0,      ///< status only: the group's enable button is off
    kModuleReleased = 1, ///< "On": enabled, not applied
    kModuleActive = 2,   ///< applied and uppermost in its stack
    kModuleOver = 3,     ///< applied but covered by a later snapshot
};
/** The entries of a group's status list. */
constexpr const char* kSnapshotStatusEntries = "Off,On,Active,Over";

/** The change type of a value a snapshot applies. */
constexpr int kSnapshotChangeType = 4;

/** Effect slots a snapshot binds when "/Constants/NumFX" is missing or out of range. */
constexpr int kSnapshotDefaultNumFx = 4;
/** The most effect slots per deck a snapshot binds (the engine's racks take no more). */
constexpr int kSnapshotMaxNumFx = 32;

// ----- A snapshot's own properties

constexpr const char* kSnapshotSwap = "Swap";
/** The deck buttons, decks 1 to 4. */
constexpr const char* kSnapshotDeckButtons[kSnapshotDecks] = {"DeckA", "DeckB", "DeckC", "DeckD"};
/** The stem of the deck-source lists: "DeckSource1" to "DeckSource4". */
constexpr const char* kSnapshotDeckSourceStem = "DeckSource";
/** The entries of a deck-source list: entry 0 is none, entry n deck n. */
constexpr const char* kSnapshotDeckSourceEntries = "No Deck,Deck A,Deck B,Deck C,Deck D";
constexpr const char* kSnapshotFileName = "FileName";
constexpr const char* kSnapshotFileMissing = "FileMissing";
constexpr const char* kSnapshotActiveState = "ActiveState";
constexpr const char* kSnapshotName = "Name";
constexpr const char* kSnapshotDefaultName = "New Snapshot";
constexpr const char* kSnapshotLatch = "Latch";
constexpr const char* kSnapshotActive = "Active";
constexpr const char* kSnapshotLearn = "Learn";

/** A module group's enable button and status list. */
struct SnapshotGroupNames
{
    const char* enable;
    const char* status;
    SnapshotModuleKind kind;
};
/** The groups in the snapshot's group order. */
constexpr SnapshotGroupNames kSnapshotGroups[kSnapshotModuleKinds] = {
    {"Key", "KeyState", kKeyModule},
    {"EqKills", "EqKillsState", kEqKillsModule},
    {"EqKnobs", "EqKnobsState", kEqKnobsModule},
    {"FX", "FXState", kFxModule},
    {"Gain", "GainState", kGainModule},
    {"Volume", "VolumeState", kVolumeModule},
    {"Crossfader", "CrossfaderState", kCrossfaderModule},
};

// ----- Properties of other parts

/** Where a snapshot asks the assignment learner to learn its apply button. */
constexpr const char* kSnapshotLearnTargetPath = "/Engine/AssignmentLearner/LearnSnapShot";
/** Changed when the program quits; the snapshots then mark their learned assignments. */
constexpr const char* kSnapshotQuitPath = "/Engine/Quit";
/** On while a snapshot writes effect values: the racks then publish them together. */
constexpr const char* kBlockEffectUpdatesPath = "/Engine/BlockEffectUpdates";
/** The tuning constants' folder and the slot count read from it. */
constexpr const char* kConstantsPrefix = "/Constants/";

// ----- Files

/** The version of the snapshot files the program writes and accepts. */
constexpr const char* kSnapshotFileVersion = "1.0.0";
constexpr const char* kSnapshotRootElement = "Snapshot";
constexpr const char* kSnapshotRevAttribute = "rev";
constexpr const char* kSnapshotValueElement = "snap";
constexpr const char* kSnapshotEnableElement = "enable";
constexpr const char* kSnapshotNameAttribute = "name";
constexpr const char* kSnapshotValueAttribute = "value";

} // namespace controls
