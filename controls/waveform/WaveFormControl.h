#pragma once
// The waveform bridge: the engine's waveform, beat-grid, marker and loading reports to the
// GUI's per-deck waveform stores, and the waveform edits made with the mouse back to the
// engine.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>

class Property;
class StateMap;
class WaveformViewControl;

namespace zem {
class Node;
}

/**
    One node, "WaveForm" under the engine root, for all four decks. It registers and
    observes no property, so it persists nothing.

    Engine to GUI: each report becomes a queued call, by slot name, on the store of the
    reported deck, which the registry hands out (and makes on first use). Byte arrays are
    deep copies, so the engine may reuse its buffers once the report returns, and the
    stores are touched only on the GUI thread, in the order the reports were raised. A
    changed beat grid (markersChanged) is fetched from the engine on the bridge's thread,
    on the next pass of its event loop: the engine reports a drifting phase once per audio
    block, delivered together on one idle tick, and all reports of one deck that arrive
    before the fetch runs share it, so a long track's grid is copied at most once per pass.
    The fetch asks for 15 beats per second of the track, from the length and sample rate
    the deck last reported, which are published together so that no fetch sees a pair from
    two tracks.

    GUI to engine: the registry's seven edit signals reach the seven slots through queued
    connections, on the bridge's (the GUI) thread. Beat-grid and anchor edits become
    commands on the deck, whose new grid comes back as markersChanged; the mouse's touch,
    scratch and phase moves and the anchor notice become writes of the deck's properties,
    which the scratch wheel and deck controls own. Deck numbers outside 0 to 3 are ignored
    there, as is a property whose owner has not registered it yet.

    Make it on the GUI thread, after the deck controls; it hears the engine until it is
    destroyed.
*/
class WaveFormControl : public QObject, public PellorNode, public EngineObserver
{
    Q_OBJECT

public:
    /** The bridge under parent (the engine root's node), reporting to registry's stores. */
    WaveFormControl(zem::Node* parent, EngineListener* listener, StateMap* map, WaveformViewControl* registry);
    ~WaveFormControl() override;
    WaveFormControl(const WaveFormControl&) = delete;
    WaveFormControl& operator=(const WaveFormControl&) = delete;

    void setwaveformInfo(int deck, int frames, double sampleRate) override;
    void sendWaveformData(int deck, const float* data, int count) override;
    void sendBeatMarkersData(int deck, const void* data, int size) override;
    void loadingFile(int deck, const char* path, bool loopActive) override;
    void fileLoaded(int deck) override;
    void abortingFileLoading(int deck) override;
    void setLoopIn(int deck, int position) override;
    void setLoopOut(int deck, int position) override;
    void setQuickCuePosition(int deck, int index, int position, bool set) override;
    void setCuePosition(int deck, int position, bool set) override;
    void markersChanged(int deck) override;

public slots:
    /** Moves the deck's beat grid by offset samples. */
    void offsetPhase(int deckIndex, int offset);
    /** Makes the beat at beatPosition a tempo anchor, or no more one. */
    void setAnchor(int deckIndex, int beatPosition, bool isAnchor);
    /** Moves the anchor at beatPosition to newPosition. */
    void setAnchorPosition(int deckIndex, int beatPosition, int newPosition);
    /** Sets the deck's TrackHasAnchors when it differs. */
    void setTrackHasAnchors(int deckIndex, bool hasAnchors);
    /** Sets the deck's MouseScratchTouch when it differs. */
    void touchScratchWheel(int deckIndex, bool pressed);
    /** Sends distance as the deck's MouseScratchOrNudge delta, 0 included. */
    void moveScratchWheel(int deckIndex, float distance);
    /** Sends intensity as the deck's MousePhaseMove delta, 0 included. */
    void phaseMoveScratchWheel(int deckIndex, float intensity);

private:
    static constexpr int kDecks = 4;

    /** Posts slot (with its Q_ARGs) to deck's store. */
    template <typename... Arguments>
    void _post(int deck, const char* slot, Arguments... arguments);
    /** Asks the engine for deck's grid, on the bridge's thread. */
    void _fetchBeatMarkers(int deck);
    /** Runs command on deck's command object while the engine lives. */
    template <typename Command>
    void _command(int deckIndex, Command command);

    zem::refptr<WaveformViewControl> m_registry;
    std::array<zem::refptr<Property>, kDecks> m_trackHasAnchors;
    std::array<zem::refptr<Property>, kDecks> m_mouseScratchTouch;
    std::array<zem::refptr<Property>, kDecks> m_mouseScratchOrNudge;
    std::array<zem::refptr<Property>, kDecks> m_mousePhaseMove;
    // Per deck, the last reported length (high half) and the grid capacity derived from it
    // and the sample rate (low half), written by the loader thread and read by the fetch.
    std::array<std::atomic<std::uint64_t>, kDecks> m_trackInfo {};
    // Per deck, whether a grid fetch is posted and has not yet run.
    std::array<std::atomic<bool>, kDecks> m_fetchPosted {};
};
