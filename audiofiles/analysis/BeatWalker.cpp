/*
 * Turns the raw onsets of a track into a beat grid and then serves edits and lookups on that grid.
 * The builder reads m_rawMap, gathers runs into the write half of m_data, reduces them to one
 * phase family, fills and extends it, then switches it in and reloads m_currentMap. Edits take the
 * same route from write half to reload, starting from a copy, while lookups read m_currentMap.
 * Search windows are scaled by the current BPM held in m_data, so setting the tempo midway changes
 * what later steps accept as a beat.
 */
#include "audiofiles/analysis/BeatWalker.h"

#include "foundation/utils/SaturatingCast.h"
#include "audiofiles/AudioFilesLog.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

using Beat = BeatMap::Beat;

// Based on floor, so the result lies in [0, 1) for negative input too: -0.25 gives 0.75.
double fractionOf(double value)
{
    return value - std::floor(value);
}

} // namespace

// Both map pointers are taken once here; m_currentMap is replaced only at the end of a build or
// edit made through this object.
BeatWalker::BeatWalker(zem::refptr<BeatAnalysisData> data, double sampleRate, int trackLength, double variance)
    : m_sampleRate(sampleRate)
    , m_trackLength(trackLength)
    , m_variance(variance)
    , m_rawMap(data ? data->getRawBeatMap() : zem::refptr<BeatMap>())
    , m_currentMap(data ? data->getCorrectedBeatMapToRead() : zem::refptr<BeatMap>())
    , m_data(data)
{
}

BeatWalker::~BeatWalker() = default;

// For example, 44100 Hz at 120 BPM gives 22050 samples. A BPM of zero gives no finite length,
// which buildCorrectedMap checks before it uses the value.
double BeatWalker::getBeatLength() const
{
    return m_sampleRate * 60.0 / m_data->getCurrentBpm();
}

// The variance is a percentage of a beat: 10 with a beat of 22050 samples allows 2205 samples
// either way.
double BeatWalker::tolerance() const
{
    return m_variance * 0.01 * getBeatLength();
}

// Tells whether count onsets follow position, each about one beat after the one before. Every hit
// restarts the search from the real onset, so small drift does not add up. For a beat of 22050,
// variance 10 and position 0, the window runs from about 19845 up to but not including 24255. A
// strict search fails on the first onset that comes too early, while a loose one skips it.
bool BeatWalker::hasNextAlignedBeats(int position, int count, bool strict)
{
    const double length = getBeatLength();
    const int low = zemUtils::truncToInt(position + (1.0 - m_variance / 100.0) * length);
    const int high = zemUtils::truncToInt(position + (1.0 + m_variance / 100.0) * length);
    int onset = -1;
    // The scan ends before hi; an onset there counts as inside when reached.
    for (m_rawMap->getNextBeatOfType(position + 1, m_pulseTypes, &onset, nullptr, nullptr); onset != -1 && onset < high;
         m_rawMap->getNextBeatOfType(onset, m_pulseTypes, &onset, nullptr, nullptr)) {
        const bool inside = onset >= low;
        if (count < 2) {
            // The last link of the chain: a loose search passes over onsets before the window, a
            // strict one is decided by the first onset it meets.
            if (strict || inside)
                return inside;
        } else {
            if (strict && !inside)
                return false;
            // If the chain breaks further on, the loop tries the next onset in the window before
            // giving up.
            if (inside && hasNextAlignedBeats(onset, count - 1, strict))
                return true;
        }
    }
    return false;
}

// Returns a compromise rather than the onset itself, which damps the jitter of single hits: with
// the beat predicted at 22050 and an onset at 22450, the result is 22250. Gives -1 when no onset
// in the window qualifies.
int BeatWalker::findNextBeat(int position, int depth)
{
    const double length = getBeatLength();
    const int low = zemUtils::truncToInt(position + (1.0 - m_variance / 100.0) * length);
    const int high = zemUtils::truncToInt(position + (1.0 + m_variance / 100.0) * length);
    const int predicted = zemUtils::truncToInt(position + length);
    int onset = -1;
    for (m_rawMap->getNextBeatOfType(position + 1, m_pulseTypes, &onset, nullptr, nullptr); onset != -1 && onset < high;
         m_rawMap->getNextBeatOfType(onset, m_pulseTypes, &onset, nullptr, nullptr)) {
        if (onset < low)
            continue;
        // Halfway between the onset and the predicted beat.
        const int middle = zemUtils::truncToInt(onset / 2.0 + predicted / 2.0);
        // A positive depth demands that many further beats, searched from the midpoint and not
        // from the onset; at 0 the first onset in the window is enough.
        if (depth <= 0 || findNextBeat(middle, depth - 1) != -1)
            return middle;
    }
    return -1;
}

// Mirror image of findNextBeat. Onsets are met from near to far, so those above high are still too
// close and are skipped, and reaching low ends the scan.
int BeatWalker::findPreviousBeat(int position, int depth)
{
    const double length = getBeatLength();
    const int low = zemUtils::truncToInt(position - (1.0 + m_variance / 100.0) * length);
    const int high = zemUtils::truncToInt(position - (1.0 - m_variance / 100.0) * length);
    const int predicted = zemUtils::truncToInt(position - length);
    int onset = -1;
    for (m_rawMap->getPreviousBeatOfType(position - 1, m_pulseTypes, &onset, nullptr, nullptr);
         onset != -1 && onset > low; m_rawMap->getPreviousBeatOfType(onset, m_pulseTypes, &onset, nullptr, nullptr)) {
        if (onset > high)
            continue;
        const int middle = zemUtils::truncToInt(onset / 2.0 + predicted / 2.0);
        if (depth <= 0 || findPreviousBeat(middle, depth - 1) != -1)
            return middle;
    }
    return -1;
}

// Where several onsets lie in the window, the earliest wins, not the nearest: around 22050 with a
// tolerance of 2205, onsets at 20000 and 22060 give 20000.
int BeatWalker::onsetNear(int position)
{
    const double t = tolerance();
    const int low = zemUtils::truncToInt(position - t);
    const int high = zemUtils::truncToInt(position + t);
    int onset = -1;
    m_rawMap->getNextBeatOfType(low, m_pulseTypes, &onset, nullptr, nullptr);
    return onset < high ? onset : -1;
}

// Falls back to position itself, so callers can add the result to a grid without checking for -1.
int BeatWalker::findActualBeat(int position)
{
    const int onset = onsetNear(position);
    return onset != -1 ? onset : position;
}

bool BeatWalker::isActualBeat(int position)
{
    return onsetNear(position) != -1;
}

// Gathers all beats in phase with the one nearest to position into that beat's group. While a grid
// is being built, type holds the group number, and strength 0 marks a beat as already claimed.
void BeatWalker::harmonizeGroup(zem::refptr<BeatMap> map, int position)
{
    int nearest = -1;
    int group = 0;
    map->getNearestBeat(position, &nearest, nullptr, &group);
    if (nearest == -1)
        return;
    // Backward the phase may drift a little more than forward.
    harmonizePass(*map, nearest, group, false, 0.08, 0.92);
    // The backward pass has by now claimed the starting beat, so this pass steps over it but still
    // measures from it.
    harmonizePass(*map, nearest, group, true, 0.05, 0.95);
}

// Walks away from nearest and measures each unclaimed beat against the last one that joined, so
// the chain can follow a slowly drifting tempo. With a beat of 22050 and the chain at 0, a beat at
// 44500 is 2.018 beats away; its fraction 0.018 is below 0.05, so it joins. One at 33075 has
// fraction 0.5 and joins only if its type is already the group's.
void BeatWalker::harmonizePass(BeatMap& map, int nearest, int group, bool forward, double below, double above)
{
    const double length = getBeatLength();
    long long reference = nearest;
    int at = nearest;
    double strength = 0.0;
    int type = 0;
    map.getNearestBeat(nearest, nullptr, &strength, &type);
    while (at != -1) {
        // Beats in phase with the chain, or of the same run, join the group.
        if (strength > 0.0) {
            const double fraction = fractionOf((forward ? at - reference : reference - at) / length);
            if (type == group || fraction < below || fraction > above) {
                // Strength and type are changed by replacing the beat at the same position, so the
                // walk can go on from at.
                map.removeBeat(at);
                map.addBeat(at, 0.0, group);
                reference = at;
            }
        }
        if (forward)
            map.getNextBeat(at, &at, &strength, &type);
        else
            map.getPreviousBeat(at, &at, &strength, &type);
    }
}

// Splits the grid into phase families, starting with the one around start, and leaves only the
// largest. A negative start means no run was found, and the map is left alone.
void BeatWalker::fixTimeGrid(zem::refptr<BeatMap> map, int start)
{
    if (start < 0)
        return;
    harmonizeGroup(map, start);
    int nearest = -1;
    map->getNearestBeat(start, &nearest, nullptr, nullptr);
    if (nearest == -1)
        return;
    int at = -1;
    double strength = 0.0;
    // Strength is read afresh at each step, so beats claimed by an earlier harmonizeGroup call
    // come back as 0 and do not found a family of their own.
    for (map->getPreviousBeat(nearest, &at, &strength, nullptr); at != -1;
         map->getPreviousBeat(at, &at, &strength, nullptr))
        if (strength != 0.0)
            harmonizeGroup(map, at);
    for (map->getNextBeat(nearest, &at, &strength, nullptr); at != -1; map->getNextBeat(at, &at, &strength, nullptr))
        if (strength != 0.0)
            harmonizeGroup(map, at);

    // Keep the family with the most beats (the first one on a tie).
    const std::vector<Beat> beats = map->beats();
    int largestType = -1;
    for (const Beat& beat : beats)
        largestType = std::max(largestType, beat.type);
    if (largestType < 0)
        return;
    std::vector<int> counts(size_t(largestType) + 1, 0);
    for (const Beat& beat : beats)
        if (beat.type >= 0)
            ++counts[size_t(beat.type)];
    // The index into counts is the group number: types 0, 0, 1, 1, 1 give counts 2 and 3, so group
    // 1 is kept.
    const int kept = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    for (const Beat& beat : beats)
        if (beat.type != kept)
            map->removeBeat(beat.position);
}

void BeatWalker::averageFilter(zem::refptr<BeatMap> map)
{
    smooth(*map);
}

// Moves each inner beat to half its own position plus a quarter of each neighbour's; the first and
// last beats stay put. The earlier neighbour is already smoothed: beats at 0, 24000 and 44000 move
// the middle one to 11000 + 12000 = 23000. Strength and type travel with the beat, so its
// numbering survives.
void BeatWalker::smooth(BeatMap& map)
{
    int previous = -1;
    map.getNextBeat(INT_MIN, &previous, nullptr, nullptr);
    if (previous == -1)
        return;
    int current = -1;
    double strength = 0.0;
    int type = 0;
    map.getNextBeat(previous, &current, &strength, &type);
    while (current != -1) {
        int next = -1;
        double nextStrength = 0.0;
        int nextType = 0;
        // The following beat must be looked up before current is removed and put back elsewhere.
        map.getNextBeat(current, &next, &nextStrength, &nextType);
        if (next == -1)
            break;
        const long long smoothed = ((long long)previous + next) / 4 + current / 2;
        map.removeBeat(current);
        map.addBeat(int(smoothed), strength, type);
        previous = int(smoothed);
        current = next;
        strength = nextStrength;
        type = nextType;
    }
}

// Collects runs, keeps one phase family, fills gaps, extends to both ends, numbers and smooths, in
// that order. If no run is found, the grid simply starts at sample 0 and advances by the beat
// length, snapping to onsets on the way.
void BeatWalker::buildCorrectedMap(double estimatedBpm, bool early)
{
    const zem::refptr<BeatMap> grid = m_data->getCorrectedBeatMapToWrite();
    // Measured against the estimate: at 120, a current BPM of 118 is 1.7 % off and gets replaced,
    // while 119 is 0.8 % off and stays.
    if (!early)
        early = std::fabs(estimatedBpm - m_data->getCurrentBpm()) / estimatedBpm > 0.01;
    if (early)
        m_data->setCurrentBpm(estimatedBpm);
    if (!grid)
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "corrected map is 0";
    if (m_data->getCurrentBpm() == 0.0)
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "currentBpm is 0";
    if (!m_rawMap)
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "originalMap_  is 0";
    double length = getBeatLength();
    // Without a map, or without a tempo that gives a beat of at least one
    // sample, there is nothing to build.
    if (!grid || !m_rawMap || !(m_data->getCurrentBpm() > 0.0) || !(length >= 1.0) || !std::isfinite(length))
        return;
    const int wholeLength = zemUtils::truncToInt(length);
    // A side file that broke off while its grid was read may have left beats here.
    grid->setIndexed(false);
    grid->reset();

    // Runs of bass onsets one beat apart.
    int runNumber = 0;
    int bestCount = 0;
    int bestStart = -1;
    int cursor = 0;
    for (;;) {
        int position = -1;
        int type = 0;
        m_rawMap->getNextBeat(cursor, &position, nullptr, &type);
        if (position == -1)
            break;
        cursor = position;
        // A run starts only where two more onsets follow in step; otherwise the search moves on by
        // a single onset.
        if (!(type & m_pulseTypes) || !hasNextAlignedBeats(position, 2, false))
            continue;
        int q = position;
        int count = 0;
        // The second test looks one beat further, so a single missing onset does not end the run.
        // With onsets at 22050 and 66150, findNextBeat fails at 22050, and the beat at 44100 is
        // placed by plain prediction.
        while (hasNextAlignedBeats(q, 1, false) || hasNextAlignedBeats(q + wholeLength, 1, false)) {
            grid->addBeat(q, 1.0, runNumber);
            ++count;
            const int next = findNextBeat(q, 0);
            q = next != -1 ? next : zemUtils::truncToInt(q + length);
        }
        // The earlier run wins a tie. Every run holds at least one beat, because the entry test
        // implies the loop's first test, so bestStart is set as soon as any run exists.
        if (count > bestCount) {
            bestCount = count;
            bestStart = position;
        }
        ++runNumber;
        // Resumes behind the run, so its onsets do not start another one, and never moves
        // backward.
        cursor = std::max(cursor, q);
    }

    fixTimeGrid(grid, bestStart);

    // Gap filling.
    const std::vector<Beat> found = grid->beats();
    int counted = 0;
    long long last = 0;
    if (!found.empty()) {
        const int first = found.front().position;
        for (size_t i = 0; i < found.size(); ++i) {
            const int here = found[i].position;
            // Less than one and a half beats apart counts as neighbouring; anything wider is a gap
            // to fill.
            if (i == 0 || here - last < 1.5 * length) {
                ++counted;
                last = here;
                continue;
            }
            // The gap in beats, rounded, less one: a gap of 66150 at 22050 is 3 beats, so 2 are
            // missing.
            const int missing = zemUtils::truncToInt((here - last) / length - 1.0 + 0.5);
            if (missing > 0) {
                // Leaves one nominal beat before here and spreads the rest evenly. A gap of 70560
                // with 2 missing beats puts them 24255 and 48510 after last, with 22050 left; each
                // then snaps to a nearby onset.
                for (int k = 1; k <= missing; ++k)
                    grid->addBeat(
                        findActualBeat(zemUtils::truncToInt(last + std::trunc(k * (here - last - length) / missing))),
                        1.0, 0);
                // Inserted beats count too, so that counted - 1 is the number of intervals between
                // first and last.
                counted += missing + 1;
            }
            last = here;
        }
        // From 16 intervals on, the measured average replaces the nominal length: 17 beats over
        // 352000 samples give 22000. The extensions below step by it, and the new BPM also sets
        // their snapping tolerance.
        if (counted >= 17 && last > first) {
            length = double(last - first) / (counted - 1);
            m_data->setCurrentBpm(m_sampleRate * 60.0 / length);
        }

        // Extension backward to the start.
        for (double t = first - length; t >= 0.0; t -= length)
            grid->addBeat(findActualBeat(zemUtils::truncToInt(t)), 1.0, 0);
    }

    // Extension forward to the end.
    for (double u = found.empty() ? 0.0 : last + length; u >= 0.0 && u < m_trackLength; u += length)
        grid->addBeat(findActualBeat(zemUtils::truncToInt(u)), 1.0, 0);

    // Numbering; the first beat on a bass onset is taken as the downbeat.
    std::vector<Beat> beats = grid->beats();
    int downbeat = -1;
    // From here on type holds the beat's index in the grid instead of its group number.
    for (size_t k = 0; k < beats.size(); ++k) {
        grid->removeBeat(beats[k].position);
        grid->addBeat(beats[k].position, beats[k].strength, int(k));
        if (downbeat == -1 && isActualBeat(beats[k].position))
            downbeat = int(k);
    }
    if (!beats.empty()) {
        // Stays valid after the smoothing below, which never moves the first beat; the same holds
        // for the average tempo, since the last beat is fixed as well.
        m_data->setOriginalPhase(beats.front().position);
        const size_t count = beats.size();
        if (count >= 201)
            m_data->setCurrentBpm(m_sampleRate * 60.0
                                  / (double(beats.back().position - beats.front().position) / double(count - 1)));
    }
    if (downbeat != -1) {
        // The downbeat's place within a bar of four: index 6 gives 2.
        m_data->setBeatPhaseOffset(downbeat % 4);
        m_data->holdBeatPhaseOffset();
    }

    for (int pass = 0; pass < 10; ++pass)
        smooth(*grid);

    grid->setIndexed(true);
    grid->refreshBeatPosIndexed();
    // The switch has to come before the reload, or m_currentMap would not pick up the new grid.
    m_data->completedWritingCorrectedMap();
    m_currentMap = m_data->getCorrectedBeatMapToRead();
}

// Without a current map the edit is never called, so whatever it would have set in the caller
// keeps its initial value.
template <typename Edit>
void BeatWalker::editCurrentMap(Edit&& edit)
{
    if (!m_currentMap)
        return;
    // The current map stays as it is for the readers still searching it.
    const zem::refptr<BeatMap> next = m_data->getCorrectedBeatMapToWrite();
    // The write half may hold another grid, so it is overwritten in full before the edit.
    next->assign(*m_currentMap);
    edit(*next);
    m_data->completedWritingCorrectedMap();
    m_currentMap = m_data->getCorrectedBeatMapToRead();
}

void BeatWalker::setAnchor(int position, bool on)
{
    editCurrentMap([&](BeatMap& map) { map.setAnchor(position, on); });
}

void BeatWalker::setAnchorPosition(int from, int to)
{
    const double length = getBeatLength();
    int correction = 0;
    editCurrentMap([&](BeatMap& map) { correction = map.setAnchorPosition(from, to, length); });
    if (m_currentMap)
        m_data->setBeatPhaseOffset((correction + m_data->getBeatPhaseOffset()) % 4);
}

void BeatWalker::shiftMapPosition(double samples)
{
    editCurrentMap([&](BeatMap& map) { map.shiftMapPosition(samples); });
}

void BeatWalker::offsetIndex(int offset)
{
    editCurrentMap([&](BeatMap& map) { map.offsetIndex(offset); });
}

int BeatWalker::getAnchorCount(bool recount)
{
    return m_currentMap ? m_currentMap->getAnchorCount(recount) : 0;
}

int BeatWalker::fillBeatTable(int* table, int capacity, int* count)
{
    return m_currentMap ? m_currentMap->fillBeatTable(table, capacity, count) : 0;
}

// Without a map, position keeps the caller's value.
void BeatWalker::getBeatPosition(int index, int& position)
{
    if (m_currentMap)
        m_currentMap->getBeatPosition(index, &position);
}

// The BPM is stored even when there is no current map to edit; setBeats does the same.
void BeatWalker::setTempoAndBeatPosition(double bpm, int position)
{
    editCurrentMap([&](BeatMap& map) { map.setTempoAndBeatPosition(bpm, position); });
    m_data->setCurrentBpm(bpm);
}

void BeatWalker::setBeats(const std::vector<int>& positions, int firstIndex, double bpm)
{
    editCurrentMap([&](BeatMap& map) { map.setBeats(positions, firstIndex); });
    m_data->setCurrentBpm(bpm);
}

// Which half survives depends on the bar phase: with phase 1, beats 1, 3 and 5 stay and are
// renumbered 0, 1 and 2.
void BeatWalker::halveTempo()
{
    // Checked here as well as in editCurrentMap, because the tempo must not be halved when no grid
    // was thinned out.
    if (!m_currentMap)
        return;
    const int phase = m_data->getBeatPhaseOffset();
    editCurrentMap([&](BeatMap& map) {
        map.setIndexed(false);
        const std::vector<Beat> beats = map.beats();
        for (const Beat& beat : beats)
            map.removeBeat(beat.position);
        int index = 0;
        for (const Beat& beat : beats)
            if (((beat.type + phase) & 1) == 0)
                map.addBeat(beat.position, beat.strength, index++);
        map.setIndexed(true);
        map.refreshBeatPosIndexed();
    });
    m_data->setCurrentBpm(m_data->getCurrentBpm() / 2.0);
}

// Rebuilds the grid with new indices. Beats at 22050 and 44100 with a half beat of 11025 become
// 11025, 22050, 33075 and 44100, numbered 0 to 3. A first beat at or before halfBeatLength gets no
// beat in front and takes index 0.
void BeatWalker::doubleTempo(int halfBeatLength)
{
    if (!m_currentMap)
        return;
    editCurrentMap([&](BeatMap& map) {
        map.setIndexed(false);
        const std::vector<Beat> beats = map.beats();
        for (const Beat& beat : beats)
            map.removeBeat(beat.position);
        if (!beats.empty()) {
            int index = 0;
            const Beat& first = beats.front();
            if (first.position > halfBeatLength) {
                // A new, plain beat half a beat before the first one.
                map.addBeat(first.position - halfBeatLength, 0.0, index);
                ++index;
            }
            map.addBeat(first.position, first.strength, index);
            for (size_t i = 0; i + 1 < beats.size(); ++i) {
                const Beat& next = beats[i + 1];
                // Summed in 64 bits, since two late positions together could exceed an int.
                const int middle = int(((long long)beats[i].position + next.position) / 2);
                map.addBeat(middle, next.strength, ++index);
                map.addBeat(next.position, next.strength, ++index);
            }
        }
        map.setIndexed(true);
        map.refreshBeatPosIndexed();
    });
    m_data->setCurrentBpm(m_data->getCurrentBpm() * 2.0);
}

// Without a map the answer still lies ahead of x, so a caller stepping from beat to beat keeps
// advancing; getPreviousBeatPosition mirrors this.
int BeatWalker::getNextBeatPosition(int x)
{
    return m_currentMap ? m_currentMap->getNextBeatPosition(x) : x + 10000;
}

int BeatWalker::getPreviousBeatPosition(int x)
{
    return m_currentMap ? m_currentMap->getPreviousBeatPosition(x) : x - 10000;
}

// Without a map only position is set, to -1; index and strength stay untouched, so check position
// first. The map's own call takes strength before index.
void BeatWalker::getNextBeat(int x, int* position, int* index, double* strength)
{
    if (m_currentMap)
        m_currentMap->getNextBeat(x, position, strength, index);
    else if (position)
        *position = -1;
}

void BeatWalker::getPreviousBeat(int x, int* position, int* index, double* strength)
{
    if (m_currentMap)
        m_currentMap->getPreviousBeat(x, position, strength, index);
    else if (position)
        *position = -1;
}

void BeatWalker::getNearestBeatInfo(int x, int& position, int& index, double& fraction)
{
    if (m_currentMap) {
        nearestBeatInfo(*m_currentMap, x, position, index, fraction);
        return;
    }
    position = m_data->getOriginalPhase();
    index = 0;
    fraction = (double(x) - position) / getBeatLength();
    if (fraction < 0.0)
        fraction += 1.0;
}

// Reads the grid only from the map passed in, not from m_currentMap; phase and tempo come from
// m_data.
void BeatWalker::nearestBeatInfo(const BeatMap& map, int x, int& position, int& index, double& fraction) const
{
    int nearest = -1;
    int type = 0;
    map.getNearestBeat(x, &nearest, nullptr, &type);
    if (nearest == -1) {
        position = m_data->getOriginalPhase();
        index = 0;
    } else {
        position = nearest;
        index = type;
    }
    // A nearest beat ahead of x gives a negative distance, turned into progress through the beat
    // leading up to it: x 4410 samples before a beat of 22050 gives -0.2, hence 0.8, while index
    // remains that of the later beat.
    fraction = (double(x) - position) / getBeatLength();
    if (fraction < 0.0)
        fraction += 1.0;
}
