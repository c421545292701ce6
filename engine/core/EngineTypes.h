#pragma once
// Small value types shared by the engine's interfaces.

/** A deck by index: 0 to 3 for decks 1 to 4, DeckNone for no deck. */
enum EDeck
{
    DeckNone = -1,
    Deck1 = 0,
    Deck2 = 1,
    Deck3 = 2,
    Deck4 = 3
};

/** True for the index of one of the four decks. */
inline bool isDeck(int deck)
{
    return deck >= Deck1 && deck <= Deck4;
}

/** How decks follow the master: tempo and bar position, tempo and beat position, or
    tempo alone. */
enum ESyncMode
{
    SyncBar = 0,
    SyncBeat = 1,
    SyncTempo = 2
};

/** A deck's control mode: normal, CDJ scratch with cue repeat, CDJ scratch without. */
enum EControlMode
{
    ControlNormal = 0,
    ControlCDJRepeat = 1,
    ControlCDJ = 2
};

/** The places of a track whose surroundings the streaming buffer keeps resident. */
enum ELocationKind
{
    LocationTrackStart = 0,
    LocationLoopIn = 1,
    LocationLoopOut = 2,
    LocationCue = 3,
    LocationQuickCue1 = 4,
    LocationQuickCue2 = 5,
    LocationQuickCue3 = 6,
    LocationQuickCue4 = 7,
    LocationQuickCue5 = 8
};
