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
    std::string set; // main, extra or first-30-s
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

inline std::vector<Marker> markersOf(const real_music::Analysis& analysis)
{
    std::vector<Marker> markers;
    for (size_t i = 0; i + 2 < analysis.markers.size(); i += 3)
        markers.push_back({analysis.markers[i] / analysis.sampleRate, analysis.markers[i + 1]});
    std::sort(markers.begin(), markers.end());
    return markers;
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
