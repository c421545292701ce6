#pragma once
// Sets of real cuts whose sources declare their tempo and beats (the development and
// check sets of tests/fixtures/music), and how the analysis' markers lie on them.
#include "tests/audiofiles/support/RealMusicAnalysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace declared_beats {

struct DeclaredBeat
{
    double seconds;
    int beatInBar; // 1 to 4
};

struct Cut
{
    std::string file;
    double bpm = 0.0;
    std::string style;
    std::string set;           // main, extra or first-30-s
    double startSeconds = 0.0; // where the cut starts in the whole piece
    std::vector<DeclaredBeat> beats;
    bool barDeclared = false;
};

inline std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

/** The cut's declared beats and whether its bar start is declared (the trackers'
    bars are assumed); beats/<cut>.tsv. */
inline void readBeats(Cut& cut)
{
    const std::string stem = cut.file.substr(0, cut.file.rfind('.'));
    std::ifstream in(real_music::musicFixture("beats/" + stem + ".tsv").getFullPathName().toStdString());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) {
            if (line.find("Bar start: declared") != std::string::npos)
                cut.barDeclared = true;
            continue;
        }
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() >= 2)
            cut.beats.push_back({std::stod(fields[0]), std::stoi(fields[1])});
    }
}

/** The cuts a set's table (development-set.tsv, check-set.tsv) lists, with their beats. */
inline std::vector<Cut> readCuts(const std::string& table)
{
    std::vector<Cut> cuts;
    std::ifstream in(real_music::musicFixture(table).getFullPathName().toStdString());
    std::string line;
    std::map<std::string, size_t> column;
    if (std::getline(in, line)) {
        const std::vector<std::string> names = splitTabs(line);
        for (size_t i = 0; i < names.size(); ++i)
            column[names[i]] = i;
    }
    for (const char* needed : {"file", "bpm", "style", "set"}) {
        if (!column.count(needed))
            return {};
    }
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() <= std::max({column["file"], column["bpm"], column["style"], column["set"]}))
            continue;
        Cut cut;
        cut.file = fields[column["file"]];
        cut.bpm = std::stod(fields[column["bpm"]]);
        cut.style = fields[column["style"]];
        cut.set = fields[column["set"]];
        if (column.count("start_s") && column["start_s"] < fields.size())
            cut.startSeconds = std::stod(fields[column["start_s"]]);
        readBeats(cut);
        cuts.push_back(cut);
    }
    return cuts;
}

// The declared tempi are exact; a wrong octave (50 or 100 %) or a triplet
// relative (33 %) lies far outside 2 %.
constexpr double tempoTolerance = 0.02;
// The source's beat times and the audio's onsets agree within a few ms (the
// sets' audio checks); a marker further than this from the beat is heard off
// it when a cue or loop snaps there.
constexpr double onTheBeatMs = 10.0;

/** Whether the cut's own audio sits on its declared beats: within 10 ms of them over the
    cut by the sets' audio checks (tests/fixtures/music/README.md). Where it does not, a
    grid on the audio may lie further than 10 ms from them; it lies within the 40 ms below. */
inline bool audioOnTheBeats(const Cut& cut)
{
    static const std::set<std::string> offTheBeats = {
        "mid-freedoom1-D_E1M4.ogg",              // +47.9 ms, the onsets scatter by up to 100 ms
        "mid-freedoom1-D_E1M9.ogg",              // +26.4 ms here, +3 ms elsewhere in the piece
        "first-lmms-Thomasso-AxeFromThe80s.ogg", // -10.9 ms, a quiet intro with few sharp onsets
        "mid-openmsx-tttheme2.ogg",              // -14.1 ms, played early of its grid
        // Within 4 ms for 20 s, then 29 ms early in the last 10 s, which hold most of the
        // stronger beats: -26.6 ms over the cut.
        "mid-openmsx-ttsong_iii_imuh3.ogg",
    };
    return offTheBeats.count(cut.file) == 0;
}

// Markers of a cut whose audio sits off its beats by up to about 30 ms are held this near
// them instead: half a beat out (161 ms at 186 BPM, 333 at 90) lies far outside it.
constexpr double nearTheBeatMs = 40.0;

/** How the analysis reads a cut against what its source declares. */
struct Reading
{
    double bpm = 0.0;
    bool tempoRight = false;
    double medianMs = 0.0;
    bool onTheBeat = false;
    int misnumbered = 0;
    int matched = 0;
    bool barsRight = false;
};

/** A marker as the deck draws it: seconds from the cut's start and its index (bars start at multiples of 4). */
using Marker = std::pair<double, int>;

/** A tempo and the markers, sorted. */
struct Grid
{
    double bpm = 0.0;
    std::vector<Marker> markers;
};

inline std::vector<Marker> markersOf(const real_music::Analysis& analysis)
{
    std::vector<Marker> markers;
    for (size_t i = 0; i + 2 < analysis.markers.size(); i += 3)
        markers.push_back({analysis.markers[i] / analysis.sampleRate, analysis.markers[i + 1]});
    std::sort(markers.begin(), markers.end());
    return markers;
}

inline Grid gridOf(const real_music::Analysis& analysis)
{
    return {analysis.bpm, markersOf(analysis)};
}

/** The markers against the cut's declared beats, those seconds earlier than the cut
    plays them (an analysis that starts later into the cut). */
inline Reading grade(const Cut& cut, double bpm, const std::vector<Marker>& markers, double seconds = 0.0)
{
    Reading reading;
    reading.bpm = bpm;
    reading.tempoRight = std::abs(bpm - cut.bpm) <= tempoTolerance * cut.bpm;
    if (markers.empty())
        return reading;
    const double beat = 60.0 / cut.bpm;
    std::vector<double> distances;
    for (const DeclaredBeat& declared : cut.beats) {
        const double at = declared.seconds - seconds;
        if (at < 0.0)
            continue;
        const auto after = std::lower_bound(markers.begin(), markers.end(), std::make_pair(at, INT_MIN));
        auto nearest = after;
        if (after == markers.end() || (after != markers.begin() && at - std::prev(after)->first < after->first - at))
            nearest = std::prev(after);
        const double distance = std::abs(nearest->first - at);
        distances.push_back(distance * 1000.0);
        // A marker numbers this beat when it lies within a quarter of it.
        if (distance < beat / 4.0) {
            ++reading.matched;
            if ((nearest->second % 4 == 0) != (declared.beatInBar == 1))
                ++reading.misnumbered;
        }
    }
    if (distances.empty())
        return reading;
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    reading.medianMs = distances[distances.size() / 2];
    reading.onTheBeat = reading.tempoRight && reading.medianMs <= onTheBeatMs;
    reading.barsRight = reading.onTheBeat && reading.misnumbered == 0;
    return reading;
}

/** Whether two readings of one piece agree, the second starting seconds later than the
    first: tempo within 2 %, markers a median within 10 ms of each other, bar starts alike. */
struct Agreement
{
    bool tempo = false;
    bool phase = false;
    bool bars = false;
    double medianMs = 0.0; // between the second's markers and the first's nearest
    int barsAmiss = 0;
    int barsMatched = 0;
};

inline Agreement agree(const Grid& a, const Grid& b, double seconds)
{
    Agreement agreement;
    if (!(a.bpm > 0.0) || !(b.bpm > 0.0))
        return agreement;
    agreement.tempo = std::abs(a.bpm - b.bpm) <= tempoTolerance * a.bpm;
    if (!agreement.tempo || a.markers.empty())
        return agreement;
    const double beat = 60.0 / a.bpm;
    std::vector<double> distances;
    // The first bars of a later start have little before them to go on: both are
    // read from two beats into the later start, to the end of the earlier one.
    for (const Marker& marker : b.markers) {
        const double at = marker.first + seconds;
        if (marker.first < 2.0 * beat || at > a.markers.back().first)
            continue;
        const auto after = std::lower_bound(a.markers.begin(), a.markers.end(), std::make_pair(at, INT_MIN));
        auto nearest = after;
        if (after == a.markers.end()
            || (after != a.markers.begin() && at - std::prev(after)->first < after->first - at))
            nearest = std::prev(after);
        const double distance = std::abs(nearest->first - at);
        distances.push_back(distance * 1000.0);
        if (distance < beat / 4.0) {
            ++agreement.barsMatched;
            if ((nearest->second % 4 == 0) != (marker.second % 4 == 0))
                ++agreement.barsAmiss;
        }
    }
    if (distances.empty())
        return agreement;
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    agreement.medianMs = distances[distances.size() / 2];
    agreement.phase = agreement.medianMs <= onTheBeatMs;
    agreement.bars = agreement.phase && agreement.barsAmiss * 10 <= agreement.barsMatched;
    return agreement;
}

/** The family a cut's style belongs to, for the counts by style. */
inline std::string family(const std::string& style)
{
    for (const char* name : {"house", "techno", "trance", "electro", "drum and bass", "hip-hop", "metal", "funk",
                             "latin", "chiptune", "electronic"}) {
        if (style.find(name) != std::string::npos)
            return name;
    }
    if (style.find("rock") != std::string::npos)
        return "rock";
    for (const char* name : {"shuffle", "dance", "pop"}) {
        if (style.find(name) != std::string::npos)
            return name;
    }
    return style;
}

} // namespace declared_beats
