/*
 * Turns each engine position into one stereo sample by mixing a main reader with a row of fade
 * slots, each mixed over what the ones before it produced. At intervals the newest position is
 * checked against the ideal one, and a drift is corrected by a new fade, usually placed by _splice
 * and its waveform search. A finished fade hands its position to the main reader and the remaining
 * slots move up, so active slots stay packed at the front. Setters reach the audio side through
 * shared values, the pending offset, the detector pointer and the locked offset table.
 */
#include "engine/deck/TimeStretchReader.h"

#include "audiofiles/analysis/BeatDetector.h"
#include "audiofiles/analysis/BeatMap.h"
#include "engine/api/EngineListener.h"
#include "engine/core/EngineRandom.h"
#include "engine/deck/FadeCurve.h"
#include "foundation/files/StatePreferences.h"
#include "foundation/utils/SaturatingCast.h"
#include "foundation/utils/Utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// An engine step larger than this is a jump (scratch, seek, loop wrap), in frames.
constexpr double kJumpFrames = 300.0;
// Samples between two position checks, counted in free-slot visits.
constexpr int kCheckPeriod = 32;
// e^4 - 1: the search offsets spread exponentially over the first 20 ms.
constexpr double kSearchSpread = 53.598150033144236;

} // namespace

TimeStretchReader::TimeStretchReader(zem::refptr<DirectAccessReader> source, EngineListener* listener)
    : m_source(std::move(source))
    , m_beatMap(new BeatMap(1.0, 44100, false))
    , m_fadeCurve(FadeCurve::createInstance())
{
    const double sourceRate = m_source ? m_source->getSampleRate() : 0.0;
    m_totalLength = m_source ? m_source->getTotalLength() : 0;
    // Provisional values at the source's rate; _updateTolerableOffset() replaces both as soon as a
    // rate or speed is set or a fade starts.
    m_fadeLength = zemUtils::truncToInt(0.03 * sourceRate);
    m_tolerableOffset = zemUtils::truncToInt(0.01 * sourceRate);
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    if (map != nullptr) {
        StatePreferences constants(map, "/Constants/");
        m_speedUpFadeDuration = constants.floatValue("TimeStretchSpeedUpFadeDuration", 0.025f);
        m_speedDownFadeDuration = constants.floatValue("TimeStretchSpeedDownFadeDuration", 0.035f);
        m_jumpsPerSecond = constants.intValue("TimeStretchJumpsPerSecond", 3);
    } else {
        m_speedUpFadeDuration = double(0.025f);
        m_speedDownFadeDuration = double(0.035f);
    }
    m_searchOffsets = _buildSearchOffsets(m_sampleRate);
}

TimeStretchReader::~TimeStretchReader()
{
    FadeCurve::releaseInstance();
}

std::unique_ptr<int[]> TimeStretchReader::_buildSearchOffsets(double rate)
{
    std::unique_ptr<int[]> offsets(new int[searchCount]);
    const double window = rate * 0.02;
    // At a rate of 44100 the window is 882 frames: point 0 gives 0, point 25 gives 105 and point
    // 49 gives 812. Half the points thus fall in the first 105 frames.
    for (int k = 0; k < searchCount; ++k)
        offsets[size_t(k)] = zemUtils::truncToInt((std::exp(4.0 * k / 50.0) - 1.0) * window / kSearchSpread);
    return offsets;
}

int TimeStretchReader::getSearchOffset(int k) const
{
    return k >= 0 && k < searchCount ? m_searchOffsets[size_t(k)] : 0;
}

void TimeStretchReader::_updateTolerableOffset()
{
    const double s = m_speed;
    const double rate = m_sampleRate;
    // With the built-in 0.025 s at 44100, speed 1.25 gives a fade of 882 frames.
    m_fadeLength = s > 1.0 ? zemUtils::truncToInt(m_speedUpFadeDuration * rate / s)
                           : zemUtils::truncToInt(m_speedDownFadeDuration * rate);
    // The drift that builds up in one second is shared among the jumps allowed per second, then
    // held between 2 and 10 ms. Speed 1.015 with three jumps gives 5 ms, or 220 frames at 44100;
    // speed 1.25 hits the upper limit of 441.
    const double t = std::abs(1.0 - s) / double(std::max(m_jumpsPerSecond, 1));
    m_tolerableOffset = zemUtils::truncToInt(std::min(std::max(t, 0.002), 0.01) * rate);
}

bool TimeStretchReader::_lockTable()
{
    // One attempt without waiting, so the audio thread can give up its search rather than block.
    // Acquire here pairs with the release in _unlockTable(), which makes a swapped table visible
    // to the next holder.
    int expected = 0;
    return m_tableLock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

void TimeStretchReader::_unlockTable()
{
    m_tableLock.store(0, std::memory_order_release);
}

void TimeStretchReader::setSampleRate(double rate)
{
    m_sampleRate = rate;
    // Needs the new rate already stored, since it reads m_sampleRate.
    _updateTolerableOffset();
    std::unique_ptr<int[]> offsets = _buildSearchOffsets(rate);
    // The table is built before the lock is taken and the old one is freed after it is given back,
    // so the lock covers only the swap. Only this side waits.
    while (!_lockTable())
        Utils::msleep(1);
    m_searchOffsets.swap(offsets);
    _unlockTable();
}

void TimeStretchReader::setSpeed(double speed, int offset)
{
    offsetPlayback(offset);
    m_speed = speed;
    const double length = m_source ? double(m_source->getTotalLength()) : 0.0;
    // Length in engine frames: 441000 source frames at speed 1.25 last 352800.
    m_totalLength = zemUtils::truncToInt(length / speed);
    _updateTolerableOffset();
}

void TimeStretchReader::offsetPlayback(int offset)
{
    m_pendingOffset.fetch_add(offset, std::memory_order_relaxed);
}

void TimeStretchReader::_applyPendingOffset()
{
    if (m_pendingOffset.load(std::memory_order_relaxed) == 0)
        return;
    // The exchange takes the whole sum and zeroes it in one step, so an offset added after the
    // test above is neither lost nor applied twice. Shifting the last position cancels an equal
    // shift of the engine: with 1000 moved by 500, an engine position of 1501 counts as a step of
    // 1, not as a jump.
    const double d = double(m_pendingOffset.exchange(0, std::memory_order_relaxed));
    m_lastPosition += d;
    for (double& position : m_slotPosition)
        position += d;
}

void TimeStretchReader::setLoopPosition(int start, int end)
{
    m_loopStart = start;
    m_loopEnd = end;
}

void TimeStretchReader::setBeatMap(zem::refptr<BeatMap> map)
{
    std::lock_guard<std::mutex> guard(m_settersLock);
    m_beatMap = std::move(map);
}

void TimeStretchReader::setBeatDetector(zem::refptr<BeatDetector> detector)
{
    std::lock_guard<std::mutex> guard(m_settersLock);
    // Stored before the pointer is published, so the audio thread cannot see a detector that the
    // list does not hold. Null is published without being stored, and the grid then falls back to
    // beats of one second.
    if (detector)
        m_beatDetectors.push_back(detector);
    m_beatDetector.store(detector.get(), std::memory_order_release);
}

void TimeStretchReader::_read(double position, double& left, double& right)
{
    int unused = 0;
    m_source->readInterpolatedStereoSample(position, m_reverse, unused, left, right);
}

void TimeStretchReader::normalRead(double enginePosition, double* left, double* right)
{
    _applyPendingOffset();
    const double x = m_pitch * enginePosition;
    m_readPosition += x - m_lastPosition;
    _read(m_readPosition, *left, *right);
    m_lastPosition = x;
}

// ---- One sample ----------------------------------------------------------------------

void TimeStretchReader::readOneStereoSample(double enginePosition, double* left, double* right)
{
    if (!m_source) {
        *left = *right = 0.0;
        return;
    }
    _applyPendingOffset();
    const double x = m_pitch * enginePosition;
    // A jump becomes a fade of 1/300 s, 147 frames at 44100, to the ideal position. If the last
    // slot is taken, the whole step is added to the running positions instead.
    if (std::abs(x - m_lastPosition) > kJumpFrames && !m_slotActive[slotCount - 1]) {
        _startTransition(x, m_readPosition, double(zemUtils::truncToInt(m_speed * x)),
                         zemUtils::truncToInt(m_sampleRate / 300.0), 1);
        // Makes the step below zero, so the audio being left does not jump along with the engine.
        m_lastPosition = x;
    }

    double p = m_readPosition + x - m_lastPosition;
    double l = 0.0;
    double r = 0.0;
    _read(p, l, r);
    m_readPosition = p;

    for (int i = 0; i < slotCount;) {
        if (m_slotActive[i]) {
            bool removed = false;
            // Worked out before the call, because removing the slot clears or overwrites its start
            // and length.
            const bool completing = x > m_slotStart[i] + m_slotLength[i] + 5;
            // The returned position is that of the audio mixed last, so after the final active
            // slot p is where forward play is now heard.
            p = _transitionRead(i, x, p, l, r, removed);
            // A completed fade moved the later slots to the front, where the visit goes
            // on; a cleared one left its index free.
            if (removed && completing)
                i = 0;
            else if (!removed)
                ++i;
            continue;
        }
        if (m_activeSlots < slotCount - 1) {
            // With no fade running, a sample visits three free slots and the check comes every 11
            // samples; with one fade running it visits two, and the check comes every 17.
            if (m_checkCounter >= kCheckPeriod) {
                m_checkCounter = 0;
                // In reverse a new fade puts the new position in the main reader, so that is the
                // one to check.
                _checkPosition(x, m_reverse ? m_readPosition : p);
                if (!m_reverse)
                    break;
            } else {
                ++m_checkCounter;
            }
        }
        ++i;
    }
    // Must come last: the main reader and every slot step by x minus this value.
    m_lastPosition = x;
    *left = l;
    *right = r;
}

double TimeStretchReader::_transitionRead(int slot, double x, double p, double& left, double& right, bool& removed)
{
    removed = false;
    const double q = m_slotPosition[slot] + x - m_lastPosition;
    const double s = m_slotStart[slot];
    const int n = m_slotLength[slot];
    const double k = x - s;
    if (x >= s && x < s + n) {
        double slotLeft = 0.0;
        double slotRight = 0.0;
        _read(q, slotLeft, slotRight);
        // The outgoing gain is read from the curve backwards: it starts at (n - 1) / n and reaches
        // 0 on the last frame, while the incoming one starts at 0.
        double outgoing = m_fadeCurve->valueAt((n - 1 - k) / n * FadeCurve::size);
        double incoming = m_fadeCurve->valueAt(k / n * FadeCurve::size);
        // For two gains that add up to one, such as 0.5 and 0.5, the roots of 0.707 keep the
        // summed power at one, which suits unrelated audio. Similar audio is mixed with the plain
        // gains.
        if (m_slotEqualPower[slot] != 0) {
            outgoing = std::sqrt(outgoing);
            incoming = std::sqrt(incoming);
        }
        left = left * outgoing + slotLeft * incoming;
        right = right * outgoing + slotRight * incoming;
        m_slotPosition[slot] = q;
        return q;
    }
    if (x >= s + n) {
        _read(q, left, right);
        // Stored before the removal, which copies it into the main reader's position.
        m_slotPosition[slot] = q;
        if (x > s + n + 5) {
            _removeTransition(slot, false);
            removed = true;
        }
        return q;
    }
    if (x < s - 5) {
        // The engine went back before the fade began (reverse play).
        m_slotPosition[slot] = p;
        _removeTransition(slot, true);
        removed = true;
    }
    return p;
}

void TimeStretchReader::_clearSlot(int slot)
{
    m_slotActive[slot] = false;
    m_slotEqualPower[slot] = 0;
    m_slotStart[slot] = 0.0;
    m_slotLength[slot] = 0;
    m_slotPosition[slot] = 0.0;
}

void TimeStretchReader::_startTransition(double x, double from, double to, int length, int equalPower)
{
    // Going forward, the earlier readers keep playing the old position and the first free slot
    // takes the new one, so from is not needed. A full row in reverse also comes here, finds no
    // free slot and changes nothing.
    if (!m_reverse || m_slotActive[slotCount - 1]) {
        int slot = 0;
        while (slot < slotCount && m_slotActive[slot])
            ++slot;
        if (slot == slotCount)
            return;
        m_slotStart[slot] = x;
        m_slotLength[slot] = length;
        m_slotPosition[slot] = to;
        m_slotEqualPower[slot] = equalPower;
        m_slotActive[slot] = true;
        m_activeSlots = slot + 1;
    } else {
        // Laid out in engine positions: while the engine runs backwards the old
        // position fades out as x falls from x to x - length.
        for (int slot = slotCount - 1; slot > 0; --slot) {
            // Copied from the back to the front, so each slot is read before it is overwritten.
            m_slotActive[slot] = m_slotActive[slot - 1];
            m_slotEqualPower[slot] = m_slotEqualPower[slot - 1];
            m_slotStart[slot] = m_slotStart[slot - 1];
            m_slotLength[slot] = m_slotLength[slot - 1];
            m_slotPosition[slot] = m_slotPosition[slot - 1];
        }
        m_slotStart[0] = x - length;
        m_slotLength[0] = length;
        // The roles are swapped against forward play: the slot holds the old position and the main
        // reader jumps to the new one.
        m_slotPosition[0] = from;
        m_slotEqualPower[0] = equalPower;
        m_slotActive[0] = true;
        m_readPosition = to;
        m_activeSlots = std::min(m_activeSlots + 1, slotCount);
    }
    _updateTolerableOffset();
}

void TimeStretchReader::_removeTransition(int slot, bool clear)
{
    if (!clear) {
        // The main reader and every earlier slot are faded out: the slot takes over.
        m_readPosition = m_slotPosition[slot];
        // When slot 0 finishes, slots 1 and 2 become 0 and 1; when slot 1 finishes, slot 2 becomes
        // 0, as slot 0 has been faded out too.
        int to = 0;
        for (int from = slot + 1; from < slotCount; ++from, ++to) {
            m_slotActive[to] = m_slotActive[from];
            m_slotEqualPower[to] = m_slotEqualPower[from];
            m_slotStart[to] = m_slotStart[from];
            m_slotLength[to] = m_slotLength[from];
            m_slotPosition[to] = m_slotPosition[from];
        }
        for (; to < slotCount; ++to)
            _clearSlot(to);
    } else {
        for (int i = slot; i < slotCount; ++i)
            _clearSlot(i);
    }
    // The count stops at the first gap and everything behind it is cleared, which keeps the active
    // slots contiguous.
    m_activeSlots = 0;
    while (m_activeSlots < slotCount && m_slotActive[m_activeSlots])
        ++m_activeSlots;
    for (int i = m_activeSlots; i < slotCount; ++i)
        _clearSlot(i);
}

// ---- Position check and splices -------------------------------------------------------

void TimeStretchReader::_checkPosition(double x, double b)
{
    const double speed = m_speed;
    const double rate = m_sampleRate;
    const int fadeLength = m_fadeLength;
    const int tolerable = m_tolerableOffset;
    const int ideal = zemUtils::truncToInt(speed * x);
    const double deviation = std::abs(ideal - b);

    // More than 100 ms off, the reader fades over without a search. The target leads the ideal by
    // what that gains during the fade, so both meet at its end: at speed 1.25 and 882 frames, 220
    // frames ahead.
    if (deviation > 0.1 * rate) {
        _startTransition(x, b, double(ideal + zemUtils::truncToInt(fadeLength * (speed - 1.0))), fadeLength, 1);
        return;
    }
    if (m_reverse) {
        if (ideal - b > tolerable || b - ideal > tolerable)
            _splice(x, ideal, b, 0.9);
        return;
    }

    // The sixteenth around b is worked out again only when b leaves it. Both limits start at 0, so
    // the first check from a position at or above 0 sets them.
    if (b <= m_gridLow || b >= m_gridHigh) {
        double m = 0.5;
        double beat = rate;
        if (BeatDetector* detector = m_beatDetector.load(std::memory_order_acquire)) {
            int position = 0;
            int inBar = 0;
            double fraction = 0.125;
            detector->getNearestBeatInfo(zemUtils::truncToInt(b), position, inBar, fraction);
            const double length = detector->getBeatLength();
            if (std::isfinite(fraction) && std::isfinite(length) && length > 0.0) {
                // A fraction of 0.3125 lies 1.25 sixteenths into the beat. At speed 1 or below,
                // with a beat of 22050 frames and b at 10000, the limits become 8621 and 14134.
                m = 4.0 * fraction;
                beat = length;
            }
        }
        if (speed <= 1.0) {
            m_oddSixteenth = zemUtils::truncToInt(m) % 2 != 0;
            m -= double(zemUtils::truncToInt(m));
        } else {
            m -= double(zemUtils::truncToInt(m));
            m_oddSixteenth = zemUtils::truncToInt(m) % 2 != 0;
        }
        const double sixteenth = beat * 0.25;
        m_gridHigh = zemUtils::truncToInt((1.0 - m) * sixteenth + b);
        m_gridLow = zemUtils::truncToInt(b - sixteenth * m);
    }

    if (m_gridHigh <= fadeLength + b) {
        // The engine frames left until the ideal position reaches the end of the sixteenth. At
        // speed 1.25, with that end at 100000 and x at 79500, due is 500; a reader at 99200 needs
        // 800, so it misses by 300 and is moved to 99500, from where it arrives on time.
        const int due = zemUtils::truncToInt(double(zemUtils::truncToInt(m_gridHigh / speed)) - x);
        const int miss = std::abs(zemUtils::truncToInt(m_gridHigh - b) - due);
        const bool late = speed <= 1.0 ? miss > tolerable : miss > 0.002 * rate;
        if (late) {
            // Scores are never negative, so an acceptance of 0.0 refuses all candidates and the
            // fade goes exactly to the target.
            _splice(x, m_gridHigh - due, b, m_oddSixteenth ? 0.0 : 0.3);
            return;
        }
    }

    // Drift is left alone until the ideal position is 40 ms past the start of the sixteenth.
    if (ideal > m_gridLow + 0.04 * rate) {
        // Only the direction in which the reader drifts is tested. At speed 0.8 it gains 0.2
        // frames per engine frame and passes a tolerance of 441 after 2205 frames; above speed 1
        // it falls behind instead.
        const bool behind = speed <= 1.0 ? ideal < b - tolerable : ideal > b + tolerable;
        if (behind)
            _splice(x, ideal + zemUtils::truncToInt(fadeLength * (speed - 1.0)), b, 0.8);
    }
}

void TimeStretchReader::_splice(double x, int target, double current, double acceptance)
{
    if (m_slotActive[slotCount - 1])
        return;
    const int length = m_fadeLength;
    const int half = length / 2;
    // Forward play goes back by at most one fade length.
    if (!m_reverse && target < current - length)
        target = zemUtils::truncToInt(current - length);
    // The search compares the audio at the middle of the fade, where both sides are heard, so half
    // is added here and taken off again below.
    const int best = _findBestTransitionPosition(target + half, zemUtils::truncToInt(current) + half, acceptance);
    // An unmoved target means that no better match was accepted, so the fade uses equal power; a
    // matched one is mixed linearly.
    _startTransition(x, current, double(best - half), length, best - half == target ? 1 : 0);
}

int TimeStretchReader::_findBestTransitionPosition(int nominal, int from, double acceptance)
{
    if (m_reverse)
        return nominal;
    if (m_speed > 1.0) {
        if (m_speed > 2.0)
            return nominal;
        // Above speed 1 the candidates lie after the nominal position, otherwise before it.
        return _search(nominal, from, acceptance, true);
    }
    return _search(nominal, from, acceptance, false);
}

double TimeStretchReader::_difference(const float* from, const float* candidate)
{
    if (!_lockTable())
        return 0.0;
    const double distance = _distance(from, candidate);
    _unlockTable();
    return distance;
}

double TimeStretchReader::_distance(const float* from, const float* candidate) const
{
    double distance = 0.0;
    double scale = 0.0;
    for (int k = 0; k < searchCount; ++k) {
        const int o = m_searchOffsets[size_t(k)];
        const float a = candidate[o];
        const float b = from[o];
        distance += std::abs(double(a) - double(b));
        scale += std::max(std::abs(double(a)), std::abs(double(b)));
    }
    // Dividing by the louder sample of each pair makes the score independent of level: 0 for equal
    // runs, 2 for opposite ones such as 0.5 against -0.5. Two silent runs score 0 without a
    // division.
    return scale > 0.0 ? distance / scale : distance;
}

double TimeStretchReader::difference(const float* a, const float* b)
{
    return _difference(b, a);
}

int TimeStretchReader::_search(int nominal, int from, double acceptance, bool forward)
{
    const int window = zemUtils::truncToInt(m_sampleRate * 0.02);
    // One hold of the table for the whole search: a table swapped half-way would
    // score candidates against different offsets.
    if (!_lockTable())
        return nominal;
    // Taken from the table under the lock, so the blocks requested below cover every offset that
    // _distance() reads.
    const int span = m_searchOffsets[searchCount - 1] + 1;

    const float* fromBlock = m_source->getBufferAt(false, from, span);
    const float* candidates = fromBlock == nullptr ? nullptr
        : forward                                  ? m_source->getBufferAt(false, nominal, window + span)
                                                   : m_source->getBufferAt(false, nominal - window, window + span);
    if (candidates == nullptr) {
        _unlockTable();
        return nominal;
    }

    // The nominal position sets the score to beat, and a tie keeps it. In a backward search it
    // sits at index window of the block.
    double bestScore = _distance(fromBlock, candidates + (forward ? 0 : window));
    int best = nominal;
    // Every tenth position is tried from a random start, so repeated searches do not always test
    // the same ones. A forward search starts at least one frame on, since index 0 is already
    // scored.
    const int phase = int(EngineRandom::next() % 10) + (forward ? 1 : 0);
    for (int i = phase; i < window; i += 10) {
        const int weight = forward ? 1 + std::abs(i) / window : 1 + std::abs(window - i) / window;
        const double score = _distance(fromBlock, candidates + i) * weight;
        if (score < bestScore) {
            bestScore = score;
            best = forward ? nominal + i : nominal + i - window;
        }
    }
    _unlockTable();
    // With an acceptance of 0.3, a best score of 0.25 moves the splice and one of 0.4 leaves it at
    // the nominal position.
    return acceptance > bestScore ? best : nominal;
}
