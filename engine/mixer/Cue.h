#pragma once
// The headphone cue bus: what the DJ pre-listens, mixed with the master for the headphones.
#include "engine/core/EngineTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>

/**
    Collects the signals of the decks whose cue is on during a block and turns the
    master pair into the headphone mix of cue and master at the end of it. In split
    mode the ears are separated: the cued decks in mono on the left, the master in mono
    on the right.

    The render device owns it, sizes it with its buffers and calls it on the audio
    thread; only registerSender() and unregisterSender() come from the threads of deck
    commands, which they may do at any time (the next block uses the new senders).
    Counts beyond the buffer size are cut to it; null arrays are ignored.
*/
class Cue
{
public:
    /** No senders, split mode off, no arrays yet. */
    Cue();
    ~Cue();
    Cue(const Cue&) = delete;
    Cue& operator=(const Cue&) = delete;

    /** Replaces the eight arrays with cleared ones of n doubles (allocates). */
    void setBufferSize(int n);
    /** The length of the arrays. */
    int getBufferSize() const { return m_bufferSize; }

    /** Clears the first n samples of the block's sends (start of every block); the
        preview pair too when its player went away. */
    void zero(int n);

    /** Deck d sends to the cue from now on (any thread). */
    void registerSender(EDeck d);
    /** Deck d stops sending to the cue (any thread). */
    void unregisterSender(EDeck d);
    /** How many decks are registered. */
    int getSenderCount() const;
    /** The lowest-numbered registered deck, DeckNone when there is none. */
    EDeck getFirstSender() const;

    /** Adds a deck's block into the cue pair; the first sender's timing (samples to its
        next downbeat, tempo) is kept. */
    void record(EDeck d, const double* l, const double* r, int n, int missingSamplesBeforeBar, double sourceTempo);
    /** Adds a cued deck's block into the split-mode deck pair. */
    void recordSplitDeck(const double* l, const double* r, int n);
    /** Copies the master output into the split-mode master pair. */
    void recordSplitMaster(const float* l, const float* r, int n);
    /** Copies the preview player's block, while one is registered. */
    void recordSplitPreview(const double* l, const double* r, int n);

    /** Separates the ears (cue left, master right) or mixes them. */
    void enableSplitMode(bool on);
    bool isSplitMode() const { return m_splitMode.load(std::memory_order_relaxed); }
    /** A preview player sends to the cue from now on. */
    void registerPreviewPlayer();
    /** The preview player is gone; its pair is cleared at the next block. */
    void unregisterPreviewPlayer();

    /** The first sender's samples to its next downbeat, as last recorded. */
    int getMissingSamplesBeforeBar() const { return m_missingSamplesBeforeBar; }
    /** The first sender's tempo, as last recorded. */
    double getSourceTempo() const { return m_sourceTempo; }

    /**
        Turns l and r, which hold the master pair, into the headphone mix. mix runs from
        0 (cue only) to 1 (master only; clamped to that range): the master stays at full
        level from the middle on while the cue fades along √(1 − mix). Two or more
        sources each reach the cue about 3 dB down, a single one at full level.
    */
    void process(double* l, double* r, double mix, int n) const;

private:
    int _limit(int n) const { return n < 0 ? 0 : n > m_bufferSize ? m_bufferSize : n; }

    std::unique_ptr<double[]> m_cueLeft;
    std::unique_ptr<double[]> m_cueRight;
    std::unique_ptr<double[]> m_previewLeft;
    std::unique_ptr<double[]> m_previewRight;
    std::unique_ptr<double[]> m_splitDeckLeft;
    std::unique_ptr<double[]> m_splitDeckRight;
    std::unique_ptr<double[]> m_splitMasterLeft;
    std::unique_ptr<double[]> m_splitMasterRight;
    int m_bufferSize = 0;

    std::atomic<std::uint32_t> m_senders {0}; // one bit per deck
    std::atomic<bool> m_splitMode {false};
    int m_missingSamplesBeforeBar = 0;
    double m_sourceTempo = 0.0;
    std::atomic<bool> m_previewPlayerRegistered {false};
    std::atomic<bool> m_clearPreview {true};
};
