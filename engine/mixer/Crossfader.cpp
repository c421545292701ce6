/*
 * Routes two stereo buses through one of twelve interchangeable algorithms and keeps a running
 * beat phase for them. Setters store a value in an atomic and then raise a bit in a shared mask;
 * process() takes the whole mask at the start of a block, brings the algorithm up to date and
 * renders with it. The current slot and the beat phase are therefore plain members. The algorithms
 * need init() with a non-zero rate and block size, which also puts the fader's levels back.
 */
#include "engine/mixer/Crossfader.h"

#include "engine/core/EngineLog.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_BeatCut.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_Duck.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_FastBass.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_Halo.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_HighLow.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_Mid.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_MultiDuck.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_Standard.h"
#include "engine/mixer/crossfader/Crossfader_Algorithm_Vocoder.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// The sharpest curve; the single-precision value is what the fader law was tuned with.
constexpr double kMaxCurve = double(0.97f);

// Brings infinities into range as well; setCrossfade() has turned NaN away before.
double clampLevel(double level)
{
    return std::min(1.0, std::max(0.0, level));
}

} // namespace

Crossfader::Crossfader()
{
    auto standard = std::make_unique<Crossfader_Algorithm_Standard>();
    // A borrowed pointer, taken before the move empties the local one: the curve goes to this slot
    // alone, through a call the common interface does not have.
    m_standard = standard.get();
    m_algorithms[0] = std::move(standard);
    m_algorithms[1] = std::make_unique<Crossfader_Algorithm_HighLow>();
    m_algorithms[2] = std::make_unique<Crossfader_Algorithm_Mid>();
    m_algorithms[3] = std::make_unique<Crossfader_Algorithm_Vocoder>(true);
    m_algorithms[4] = std::make_unique<Crossfader_Algorithm_Vocoder>(false);
    m_algorithms[5] = std::make_unique<Crossfader_Algorithm_BeatCut>(0);
    m_algorithms[6] = std::make_unique<Crossfader_Algorithm_BeatCut>(1);
    m_algorithms[7] = std::make_unique<Crossfader_Algorithm_BeatCut>(2);
    m_algorithms[8] = std::make_unique<Crossfader_Algorithm_Duck>();
    m_algorithms[9] = std::make_unique<Crossfader_Algorithm_MultiDuck>();
    m_algorithms[10] = std::make_unique<Crossfader_Algorithm_Halo>();
    m_algorithms[11] = std::make_unique<Crossfader_Algorithm_FastBass>();
}

Crossfader::~Crossfader() = default;

void Crossfader::init(double sampleRate, int blockSize)
{
    if (sampleRate == 0.0 || blockSize == 0)
        return;
    for (const std::unique_ptr<Algorithm>& algorithm : m_algorithms)
        algorithm->init(sampleRate, blockSize);
    // Several algorithms leave init set for levels (1, 1): the fader is elsewhere.
    Algorithm& current = *m_algorithms[size_t(m_currentSlot)];
    // The inversion takes effect only at the next setCrossfade, so it has to come first.
    current.setCrossfaderAlgorithmInverted(m_inverted.load(std::memory_order_relaxed));
    current.setCrossfade(getFadeA(), getFadeB(), true);
}

void Crossfader::setAlgorithm(int slot)
{
    // Compared with the requested slot, as the current one belongs to the audio thread. Going from
    // 0 to 3 and back to 0 between blocks passes this test twice and leaves the slot bit set.
    if (slot < 0 || slot >= slotCount || slot == m_requestedSlot.load(std::memory_order_relaxed))
        return;
    m_requestedSlot.store(slot, std::memory_order_relaxed);
    _request(PendingSlot);
}

void Crossfader::setCrossfade(double levelA, double levelB)
{
    if (std::isnan(levelA) || std::isnan(levelB)) {
        qCWarning(lcEngine, "void Crossfader::setCrossfade(double, double): a side level is not a number; ignored");
        return;
    }
    m_levelA.store(clampLevel(levelA), std::memory_order_relaxed);
    m_levelB.store(clampLevel(levelB), std::memory_order_relaxed);
    // The bit is raised after both stores. Should a block catch the new A with the old B, this
    // request makes the next block apply the full pair.
    _request(PendingLevels);
}

void Crossfader::setCrossfaderAlgorithmInverted(bool inverted)
{
    m_inverted.store(inverted, std::memory_order_relaxed);
    _request(PendingInverted);
}

void Crossfader::setCurve(double curve)
{
    if (std::isnan(curve)) {
        qCWarning(lcEngine, "void Crossfader::setCurve(double): the curve is not a number; ignored");
        return;
    }
    m_curve.store(curve, std::memory_order_relaxed);
    _request(PendingCurve);
}

void Crossfader::_applyCurve(double curve)
{
    const double c = std::min(curve, kMaxCurve);
    const double slope = c < 0.5 ? 2.0 : 1.0 / (1.0 - c);
    const double rootMix = c <= 0.5 ? 1.0 - 2.0 * c : 0.0;
    m_standard->setShape(slope, rootMix);
}

void Crossfader::_applyPending()
{
    // Takes and clears all requests in one step, so one arriving meanwhile stays for the next
    // block. Acquire pairs with the release in _request(), which makes the values stored before
    // the bit visible here.
    const std::uint32_t pending = m_pending.exchange(0, std::memory_order_acquire);
    if (pending == 0)
        return;
    const double levelA = getFadeA();
    const double levelB = getFadeB();
    const bool inverted = m_inverted.load(std::memory_order_relaxed);
    // The shape comes before the levels, so that a setCrossfade further down already finds the new
    // curve.
    if ((pending & PendingCurve) != 0)
        _applyCurve(m_curve.load(std::memory_order_relaxed));

    // A switch requested since the last block applies the levels at once, even when the
    // requests end on the slot that was current: switching away and back between two
    // blocks must not turn the jump into a glide.
    if ((pending & (PendingSlot | PendingInverted)) != 0) {
        const int slot = m_requestedSlot.load(std::memory_order_relaxed);
        Algorithm& next = *m_algorithms[size_t(slot)];
        // Only the algorithm in use is told of an inversion, so one coming in may hold an outdated
        // flag and is given the present one at every switch.
        next.setCrossfaderAlgorithmInverted(inverted);
        next.setCrossfade(levelA, levelB, true);
        m_currentSlot = slot;
        return;
    }
    // Reached only without a switch, whose immediate setCrossfade has already used the same
    // levels; here the gains glide.
    if ((pending & PendingLevels) != 0)
        m_algorithms[size_t(m_currentSlot)]->setCrossfade(levelA, levelB, false);
}

void Crossfader::process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                         double beatStep, bool shuffle)
{
    // Runs before the checks, so requests are taken up even by an empty block; the beat phase does
    // not move in that case.
    _applyPending();
    if (n <= 0 || a == nullptr || b == nullptr || out == nullptr || a[0] == nullptr || a[1] == nullptr
        || b[0] == nullptr || b[1] == nullptr || out[0] == nullptr || out[1] == nullptr)
        return;
    if (beatPhase >= 0.0) {
        m_beatPhase = beatPhase;
        m_beatStep = beatStep;
    }
    m_algorithms[size_t(m_currentSlot)]->process(a, b, out, n, m_beatPhase, beatStep, shuffle);
    // Kept within one beat so that a long run without phase updates keeps its precision.
    m_beatPhase += n * beatStep;
    // Drops whole beats: phase 0.9 with 512 samples at 0.0005 beats each reaches 1.156 and goes on
    // from 0.156.
    if (m_beatPhase >= 1.0)
        m_beatPhase -= std::floor(m_beatPhase);
    // An infinite or NaN step would otherwise stay in the phase for every later block that brings
    // none of its own.
    if (!std::isfinite(m_beatPhase))
        m_beatPhase = 0.0;
}
