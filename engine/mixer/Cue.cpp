/*
 * Keeps the headphone cue for one block in four stereo pairs and folds it into the master pair in
 * place. A block starts with zero(), since the cue and split-deck pairs are summed into; the decks
 * then add their signals, the split master is copied in, and process() reads the result. The
 * sender bits and mode flags are atomics with relaxed order, so they carry their own value and
 * order no other data. Sample counts pass through _limit(), which keeps the loops inside the
 * arrays.
 */
#include "engine/mixer/Cue.h"

#include "foundation/utils/SharedUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool isDeck(EDeck d)
{
    return d >= Deck1 && d <= Deck4;
}

std::unique_ptr<double[]> clearedArray(int n)
{
    return std::unique_ptr<double[]>(new double[size_t(n)]());
}

void clear(double* p, int n)
{
    std::memset(p, 0, sizeof(double) * size_t(n));
}

} // namespace

Cue::Cue() = default;
Cue::~Cue() = default;

void Cue::setBufferSize(int n)
{
    n = std::max(0, n);
    for (std::unique_ptr<double[]>* array : {&m_cueLeft, &m_cueRight, &m_previewLeft, &m_previewRight, &m_splitDeckLeft,
                                             &m_splitDeckRight, &m_splitMasterLeft, &m_splitMasterRight}) {
        // The old array is freed before the new one is allocated, so the two are not held at once.
        array->reset();
        *array = clearedArray(n);
    }
    m_bufferSize = n;
    m_clearPreview.store(false, std::memory_order_relaxed);
}

void Cue::zero(int n)
{
    // Before the first setBufferSize() the limit is 0, so the return below keeps the null arrays
    // away from memset.
    n = _limit(n);
    if (n == 0)
        return;
    clear(m_cueLeft.get(), n);
    clear(m_cueRight.get(), n);
    clear(m_splitDeckLeft.get(), n);
    clear(m_splitDeckRight.get(), n);
    clear(m_splitMasterLeft.get(), n);
    clear(m_splitMasterRight.get(), n);
    // The exchange takes the request, so one unregistering causes one clear. An empty block
    // returns earlier and leaves the request pending.
    if (m_clearPreview.exchange(false, std::memory_order_relaxed)) {
        clear(m_previewLeft.get(), n);
        clear(m_previewRight.get(), n);
    }
}

void Cue::registerSender(EDeck d)
{
    // The range check keeps DeckNone out of the shift. The atomic read-modify-write keeps decks
    // registering at the same moment from losing each other's bit.
    if (isDeck(d))
        m_senders.fetch_or(1u << unsigned(d), std::memory_order_relaxed);
}

void Cue::unregisterSender(EDeck d)
{
    if (isDeck(d))
        m_senders.fetch_and(~(1u << unsigned(d)), std::memory_order_relaxed);
}

int Cue::getSenderCount() const
{
    const std::uint32_t senders = m_senders.load(std::memory_order_relaxed);
    int count = 0;
    for (int d = Deck1; d <= Deck4; ++d)
        count += (senders >> d) & 1u;
    return count;
}

EDeck Cue::getFirstSender() const
{
    const std::uint32_t senders = m_senders.load(std::memory_order_relaxed);
    for (int d = Deck1; d <= Deck4; ++d)
        if ((senders >> d) & 1u)
            return EDeck(d);
    return DeckNone;
}

void Cue::record(EDeck d, const double* l, const double* r, int n, int missingSamplesBeforeBar, double sourceTempo)
{
    n = _limit(n);
    if (l == nullptr || r == nullptr)
        return;
    for (int i = 0; i < n; ++i) {
        m_cueLeft[i] += l[i];
        m_cueRight[i] += r[i];
    }
    // Audio from all callers is summed, but only the lowest-numbered sender sets the timing. If it
    // records nothing, the earlier values stay.
    if (d == getFirstSender()) {
        m_missingSamplesBeforeBar = missingSamplesBeforeBar;
        m_sourceTempo = sourceTempo;
    }
}

void Cue::recordSplitDeck(const double* l, const double* r, int n)
{
    n = _limit(n);
    if (l == nullptr || r == nullptr)
        return;
    for (int i = 0; i < n; ++i) {
        m_splitDeckLeft[i] += l[i];
        m_splitDeckRight[i] += r[i];
    }
}

void Cue::recordSplitMaster(const float* l, const float* r, int n)
{
    n = _limit(n);
    if (l == nullptr || r == nullptr)
        return;
    for (int i = 0; i < n; ++i) {
        // Assigned, not added: a second call in a block replaces the first.
        m_splitMasterLeft[i] = double(l[i]);
        m_splitMasterRight[i] = double(r[i]);
    }
}

void Cue::recordSplitPreview(const double* l, const double* r, int n)
{
    n = _limit(n);
    if (l == nullptr || r == nullptr || !m_previewPlayerRegistered.load(std::memory_order_relaxed))
        return;
    std::copy(l, l + n, m_previewLeft.get());
    std::copy(r, r + n, m_previewRight.get());
}

void Cue::enableSplitMode(bool on)
{
    m_splitMode.store(on, std::memory_order_relaxed);
}

void Cue::registerPreviewPlayer()
{
    m_previewPlayerRegistered.store(true, std::memory_order_relaxed);
}

void Cue::unregisterPreviewPlayer()
{
    m_previewPlayerRegistered.store(false, std::memory_order_relaxed);
    // Only a flag is set here; the samples are left to zero(), which runs with the block.
    m_clearPreview.store(true, std::memory_order_relaxed);
}

void Cue::process(double* l, double* r, double mix, int n) const
{
    n = _limit(n);
    if (l == nullptr || r == nullptr)
        return;
    // Outside 0 to 1 the law has no meaning; a value that is not a number plays the cue.
    mix = std::isnan(mix) ? 0.0 : std::min(1.0, std::max(0.0, mix));
    // At mix 0.75 the cue gain is √0.25 = 0.5, and g is 0.5 too.
    const double cueGain = std::sqrt(1.0 - mix);
    const double g = 1.0 - cueGain;

    if (m_splitMode.load(std::memory_order_relaxed)) {
        for (int i = 0; i < n; ++i) {
            // Halving the sum of both channels keeps identical left and right at their original
            // level in mono.
            l[i] = (m_splitDeckLeft[i] + m_splitDeckRight[i]) * 0.5 * (1.0 - g) + m_previewLeft[i] * g;
            r[i] = (m_splitMasterLeft[i] + m_splitMasterRight[i]) * 0.5 * g + m_previewRight[i] * g;
        }
        return;
    }

    // The master's rise is squeezed into the lower half of mix: 0.375 gives a = 0.75 and a master
    // gain of 1 − √0.25 = 0.5; from 0.5 on the gain is 1.
    const double a = mix >= 0.5 ? 1.0 : 2.0 * mix;
    const double masterGain = 1.0 - std::sqrt(1.0 - a);
    const int senders = getSenderCount();
    const bool preview = m_previewPlayerRegistered.load(std::memory_order_relaxed);
    // A registered preview player counts as a source, so one deck plus a preview already lowers
    // the level.
    const bool singleSource = (senders == 1 && !preview) || (senders == 0 && preview);
    const double level = singleSource ? 1.0 : dBtoDouble(-3.0);
    const double c = level * cueGain;
    for (int i = 0; i < n; ++i) {
        l[i] = l[i] * masterGain + m_cueLeft[i] * c;
        r[i] = r[i] * masterGain + m_cueRight[i] * c;
    }
}
