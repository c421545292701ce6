#pragma once
// The crossfader: blends the two crossfader buses with one of twelve algorithms.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class Crossfader_Algorithm_Standard;

/**
    Blends side A and side B (each a stereo pair of double arrays) into one stereo
    output with the algorithm in the selected slot: 0 standard, 1 high/low sweep, 2 mid
    band, 3 and 4 vocoder (four- and two-pole bands), 5 to 7 beat cut (cut types 0 to
    2), 8 duck, 9 band duck, 10 mid/side halo, 11 fast bass swap.

    The setters may be called from any thread, at any time: they only record the
    request in atomics, and process() applies what was requested since the last block
    before it renders, so the algorithms themselves are touched by the audio thread
    alone. Any switch of slot or inversion requested between two blocks puts the slot
    current at the next block at the fader's levels at once, also when the switches end
    on the slot that was current before them. init() runs on the audio thread too (the
    device's set-up), or before audio starts.
*/
class Crossfader
{
public:
    /** One way of blending the sides. Called by the crossfader only; never allocates. */
    class Algorithm
    {
    public:
        virtual ~Algorithm() = default;
        /** Computes the rate-dependent coefficients and clears the filter state. */
        virtual void init(double sampleRate, int blockSize) = 0;
        /** Computes the target gains from the two side levels (0 to 1); with immediate
            set, the running gains jump to them. */
        virtual void setCrossfade(double levelA, double levelB, bool immediate) = 0;
        /** Records the inversion request (swap of sides A and B); it takes effect at
            the next setCrossfade. */
        virtual void setCrossfaderAlgorithmInverted(bool inverted) = 0;
        /** Writes n samples of both output channels from the two input pairs (index 0
            left, 1 right); the outputs are distinct from the inputs. beatPhase is the
            position within the beat (0 to 1), beatStep beats per sample. */
        virtual void process(const double* const* a, const double* const* b, double* const* out, int n,
                             double beatPhase, double beatStep, bool shuffle) = 0;
    };

    /** Number of algorithm slots. */
    static constexpr int slotCount = 12;

    /** Creates the twelve algorithms; slot 0, levels 0.5 and 0.5, no inversion. */
    Crossfader();
    ~Crossfader();
    Crossfader(const Crossfader&) = delete;
    Crossfader& operator=(const Crossfader&) = delete;

    /** Initialises every algorithm for the rate and largest block; a zero rate or block
        size does nothing. Re-applies the current levels to the current algorithm, so the
        fader position holds across a new set-up. Not while process() runs. */
    void init(double sampleRate, int blockSize);

    /** Selects a slot (0 to 11); the new algorithm starts at the current levels
        without gliding. A slot out of range, or the one already selected, does
        nothing. */
    void setAlgorithm(int slot);
    /** The slot last selected. */
    int getAlgorithm() const { return m_requestedSlot.load(std::memory_order_relaxed); }

    /** New side levels (0 to 1; clamped); the current algorithm glides to them. */
    void setCrossfade(double levelA, double levelB);
    /** Swaps the roles of the sides in the algorithms that honour it, at once. */
    void setCrossfaderAlgorithmInverted(bool inverted);
    /** Shapes the standard law (slot 0, whichever slot is current): 0 constant power,
        0.5 linear with full level from the middle on, up to 0.97 an ever sharper cut. */
    void setCurve(double curve);

    /** The side levels last given. */
    double getFadeA() const { return m_levelA.load(std::memory_order_relaxed); }
    double getFadeB() const { return m_levelB.load(std::memory_order_relaxed); }

    /**
        Renders one block into out (audio thread). With beatPhase ≥ 0 the stored beat
        phase and step become the arguments; with beatPhase < 0 the beat runs on from
        the stored phase. The stored phase then advances by n × beatStep.
    */
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle);

private:
    enum Pending : std::uint32_t
    {
        PendingLevels = 1u << 0,
        PendingSlot = 1u << 1,
        PendingInverted = 1u << 2,
        PendingCurve = 1u << 3
    };

    void _request(Pending what) { m_pending.fetch_or(what, std::memory_order_release); }
    void _applyPending();
    void _applyCurve(double curve);

    std::array<std::unique_ptr<Algorithm>, slotCount> m_algorithms;
    Crossfader_Algorithm_Standard* m_standard = nullptr;

    // Requests from the command threads.
    std::atomic<int> m_requestedSlot {0};
    std::atomic<double> m_levelA {0.5};
    std::atomic<double> m_levelB {0.5};
    std::atomic<bool> m_inverted {false};
    std::atomic<double> m_curve {0.5};
    std::atomic<std::uint32_t> m_pending {0};

    // The audio thread's own state.
    int m_currentSlot = 0;
    double m_beatPhase = 0.0;
    double m_beatStep = 0.0;
};
