#pragma once
// The registry of the per-deck waveform stores, and the road by which waveform edits made
// with the mouse leave the GUI.
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/state/StateMap.h"

#include <QMap>
#include <QObject>

#include <mutex>

class WaveformSampler;

/**
    Holds one WaveformSampler per deck number and hands the same store to everyone who
    asks for that number: the QML context object, the waveform items and the waveform
    bridge, which fills the stores from the engine's threads.

    A store runs only on the GUI thread (the bridge reaches it by queued calls), so it must
    belong to that thread whoever asks for it first. The registry is made on the GUI thread
    and makes the stores of decks 0 to 3 there at once; a store for another number asked
    for from another thread is handed over to the registry's thread before anyone gets it.
    The look-up takes a lock, since the engine's loader thread, the idle thread and the GUI
    thread ask at the same time. Each store keeps the longest waveform zoom that
    "/Engine/Master/WaveformZoom" allows when the store is made (40 s while that property
    has no translator).

    QML receives the stores as plain pointers from a slot, and would take a parentless
    object it is given that way as its own to collect: every store is marked as owned by
    C++, so only the registry's counted reference decides its life.

    The seven edit entry points emit the signal of the same name with "Changed" appended,
    with the arguments unchanged, and do nothing else; the bridge hears them through
    queued connections. Call them on the GUI thread.
*/
class WaveformViewControl : public QObject, public zem::refcounted
{
    Q_OBJECT

public:
    /** The registry of the stores, which reads the waveform zoom from map; call on the GUI
        thread: the stores of decks 0 to 3 are made here. */
    explicit WaveformViewControl(StateMap* map);
    /** Releases the stores; weak links to the registry read null from then on. */
    ~WaveformViewControl() override;
    WaveformViewControl(const WaveformViewControl&) = delete;
    WaveformViewControl& operator=(const WaveformViewControl&) = delete;

    /** The store of deck (any number), made on the first request; it belongs to the
        registry's thread and stays valid while the registry lives. Any thread. */
    WaveformSampler* getSampler(int deck);

    /** The object handed to stores made from now on as their parent argument. Hides
        QObject::setParent: the registry's own parent does not change. */
    void setParent(QObject* parent);

    /** The user drags deck deckIndex's beat grid by offset samples. */
    void offsetPhase(int deckIndex, int offset);
    /** A double click makes the beat at beatPosition an anchor, or no more one. */
    void setAnchor(int deckIndex, int beatPosition, bool isAnchor);
    /** The user drags the anchor at beatPosition to newPosition. */
    void setAnchorPosition(int deckIndex, int beatPosition, int newPosition);
    /** The deck's store found tempo anchors in its grid, or lost its last one. */
    void setTrackHasAnchors(int deckIndex, bool hasAnchors);
    /** The mouse takes hold of the deck (true) or lets go. */
    void touchScratchWheel(int deckIndex, bool pressed);
    /** The mouse scratches the deck by distance. */
    void moveScratchWheel(int deckIndex, float distance);
    /** The deck's phase moves by intensity. */
    void phaseMoveScratchWheel(int deckIndex, float intensity);

signals:
    void offsetPhaseChanged(int deckIndex, int offset);
    void setAnchorChanged(int deckIndex, int beatPosition, bool isAnchor);
    void setAnchorPositionChanged(int deckIndex, int beatPosition, int newPosition);
    void setTrackHasAnchorsChanged(int deckIndex, bool hasAnchors);
    void touchScratchWheelChanged(int deckIndex, bool pressed);
    void moveScratchWheelChanged(int deckIndex, float distance);
    void phaseMoveScratchWheelChanged(int deckIndex, float intensity);

private:
    /** A new store for deck, on the registry's thread; under m_lock. */
    zem::refptr<WaveformSampler> _makeSampler(int deck);
    /** The longest span of the waveform view, in seconds. */
    float _maxWaveformZoom() const;

    zem::refptr<StateMap> m_stateMap;
    std::mutex m_lock;
    QMap<int, zem::refptr<WaveformSampler>> m_samplers;
    QObject* m_samplerParent = nullptr;
};
