#pragma once
// Whether the analysis reads a generated groove the same wherever the track starts and
// however long it is: the same groove cut at starts half a beat apart, and played for
// the length of a whole track, must give the same tempo, markers on the same places and
// bars numbered alike. Each reading is placed on the groove's true beats, so readings of
// two tracks of one groove (a minute of it and the whole track) compare too.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/audiofiles/support/DrumKit.h"
#include "tests/common/SyntheticTracks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace invariance {

/** Where a sample position lies counted in the groove's true beats (positions in order,
    at least two): 2.5 is half-way from the third beat to the fourth. Past the ends the
    first and the last beat's lengths go on. */
inline double inBeats(const std::vector<double>& beats, double position)
{
    const size_t count = beats.size();
    size_t k = size_t(std::upper_bound(beats.begin(), beats.end(), position) - beats.begin());
    k = std::clamp(k, size_t(1), count - 1) - 1;
    return double(k) + (position - beats[k]) / (beats[k + 1] - beats[k]);
}

/** A grid the analysis read: its tempo and its markers, each counted in the groove's true
    beats, with its index (bars start at multiples of 4). */
struct Reading
{
    double bpm = 0.0;
    std::vector<std::pair<double, int>> markers;
    /** The true beats the analysed stretch covers. */
    double first = 0.0;
    double last = 0.0;
};

/** The reading of a detector that analysed count samples of a track from `from` on, whose
    true beats lie at the given sample positions of the track. */
inline Reading read(BeatDetector& detector, const std::vector<double>& beats, double from, double count, int rate)
{
    Reading reading;
    reading.bpm = detector.getEstimatedBPM();
    reading.first = inBeats(beats, from);
    reading.last = inBeats(beats, from + count);
    // Room for a marker at every beat of the fastest tempo read.
    std::vector<int> table(size_t(3 * (int(count / rate * 260.0 / 60.0) + 64)));
    int written = 0;
    detector.fillBeatTable(table.data(), int(table.size()), &written);
    for (int i = 0; i < written; ++i)
        reading.markers.push_back({inBeats(beats, from + table[size_t(3 * i)]), table[size_t(3 * i + 1)]});
    std::sort(reading.markers.begin(), reading.markers.end());
    return reading;
}

/** The kit that plays a row as a whole track: one kit a row, picked by the row's name, so
    that the kits take turns and the whole tracks spread evenly over a table's shards
    (which take every n-th case). */
inline drum_kit::Kind wholeTrackKit(const std::string& row)
{
    std::uint32_t hash = 2166136261u;
    for (char c : row)
        hash = (hash ^ std::uint8_t(c)) * 16777619u;
    const std::vector<drum_kit::Kind>& kinds = drum_kit::allKinds();
    return kinds[hash % kinds.size()];
}

/** A track and its true beats' sample positions. */
struct Repeated
{
    SyntheticTracks::Track track;
    std::vector<double> beats;
};

/** The track made at least `seconds` long by playing its bars from the fifth on again and
    again (as many as a multiple of four bars allows, before its last whole bar): its start
    as it was, the repeats, then its last bar and what follows as it ended. The track's
    true beats (every fourth from the first a bar start) go on with the repeats. Written
    into `out`, whose memory a caller that repeats many tracks keeps: fresh memory of that
    size costs more to fault in than the copy. */
inline void repeatBars(const SyntheticTracks::Track& track, const std::vector<double>& beats, double seconds,
                       Repeated& out)
{
    out.track.sampleRate = track.sampleRate;
    out.track.left.clear();
    out.track.right.clear();
    out.beats.clear();
    const size_t bars = beats.size() / 4;
    const size_t loopBars = bars > 5 ? 4 * ((bars - 5) / 4) : 0;
    if (loopBars == 0) {
        out.track.left = track.left;
        out.track.right = track.right;
        out.beats = beats;
        return;
    }
    const size_t from = 16;
    const size_t to = from + 4 * loopBars;
    const long long loopStart = std::llround(beats[from]);
    const long long loopEnd = std::llround(beats[to]);
    const long long loop = loopEnd - loopStart;
    const long long wanted = (long long)(seconds * track.sampleRate);
    long long repeats = 0;
    while ((long long)track.left.size() + repeats * loop < wanted)
        ++repeats;
    const auto copy = [&](long long a, long long b) {
        out.track.left.insert(out.track.left.end(), track.left.begin() + a, track.left.begin() + b);
        out.track.right.insert(out.track.right.end(), track.right.begin() + a, track.right.begin() + b);
    };
    out.track.left.reserve(size_t((long long)track.left.size() + repeats * loop));
    out.track.right.reserve(out.track.left.capacity());
    copy(0, loopEnd);
    for (long long r = 0; r < repeats; ++r)
        copy(loopStart, loopEnd);
    copy(loopEnd, (long long)track.left.size());
    out.beats.assign(beats.begin(), beats.begin() + long(to));
    for (long long r = 0; r < repeats; ++r)
        for (size_t k = from; k < to; ++k)
            out.beats.push_back(beats[k] + double((r + 1) * loop));
    for (size_t k = to; k < beats.size(); ++k)
        out.beats.push_back(beats[k] + double(repeats * loop));
}

/** Whether one reading agrees with another, and if not, how it differs. */
struct Verdict
{
    bool agrees = true;
    std::string what;
};

/** The smallest shift of the bar numbering, in the reading's beats, that a groove which
    repeats itself every `period` true beats cannot tell from none: the shifts of whole
    periods, taken modulo the bar of four. */
inline int barShiftTold(double period, double readingBeat)
{
    for (int m = 1; m <= 4; ++m) {
        const double shift = m * period / readingBeat;
        if (std::abs(shift - std::round(shift)) < 0.01)
            return std::gcd(int(std::lround(shift)) % 4, 4);
    }
    return 1;
}

/** Whether `other` agrees with `reference` over the true beats both cover (less a beat at
    each end): the same tempo within 1 % (a relative lies 20 % or more away), markers on
    the same places (their median distance within an eighth of a beat: a sixteenth or half
    a beat off is a different phase), and the bars numbered alike as far as a groove that
    repeats every `period` beats (1, 2 or 4) tells them apart. */
inline Verdict compare(const Reading& reference, const Reading& other, double trueBpm, int period)
{
    Verdict verdict;
    std::ostringstream what;
    what << std::fixed << std::setprecision(1);
    if (reference.markers.empty() || other.markers.empty()) {
        verdict.agrees = false;
        verdict.what = "no markers";
        return verdict;
    }
    if (std::abs(other.bpm - reference.bpm) > 0.01 * reference.bpm) {
        what << "reads " << other.bpm << " where the other reads " << reference.bpm;
        verdict.agrees = false;
        verdict.what = what.str();
        return verdict;
    }
    const double from = std::max(reference.first, other.first) + 1.0;
    const double to = std::min(reference.last, other.last) - 1.0;
    // A beat of the reading, counted in true beats: a marker matches another within a quarter of it.
    const double readingBeat = trueBpm / reference.bpm;
    std::vector<double> offsets;
    std::vector<int> shifts;
    for (const auto& [place, index] : other.markers) {
        if (place < from || place > to)
            continue;
        auto after = std::lower_bound(reference.markers.begin(), reference.markers.end(), std::make_pair(place, 0));
        auto nearest = after;
        if (after == reference.markers.end()
            || (after != reference.markers.begin() && place - std::prev(after)->first < after->first - place))
            nearest = std::prev(after);
        const double offset = place - nearest->first;
        offsets.push_back(offset);
        if (std::abs(offset) <= 0.25 * readingBeat)
            shifts.push_back((((nearest->second - index) % 4) + 4) % 4);
    }
    if (offsets.empty()) {
        verdict.agrees = false;
        verdict.what = "no markers where both lie";
        return verdict;
    }
    std::vector<double> distances(offsets.size());
    std::transform(offsets.begin(), offsets.end(), distances.begin(), [](double o) { return std::abs(o); });
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    if (distances[distances.size() / 2] > 0.125 * readingBeat) {
        std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
        what << std::setprecision(2) << "markers " << offsets[offsets.size() / 2] << " beats off the other's";
        verdict.agrees = false;
        verdict.what = what.str();
        return verdict;
    }
    const int told = barShiftTold(period, readingBeat);
    const int amiss = int(std::count_if(shifts.begin(), shifts.end(), [told](int shift) { return shift % told != 0; }));
    if (amiss > 0) {
        std::vector<int> byShift(4, 0);
        for (int shift : shifts)
            ++byShift[size_t(shift)];
        const int usual = int(std::max_element(byShift.begin(), byShift.end()) - byShift.begin());
        what << "bars " << usual << " beats off the other's (" << amiss << " of " << shifts.size() << " markers)";
        verdict.agrees = false;
        verdict.what = what.str();
    }
    return verdict;
}

} // namespace invariance
