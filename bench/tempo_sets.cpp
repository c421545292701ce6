// The tempo and beat grid on the sets of real cuts whose sources declare their beats
// (tests/fixtures/music: the development set and the check set), as counts by set
// and by style: tempo within 2 %, markers a median within 10 ms of the declared
// beats, bars numbered from the declared one. With --starts N each cut is also
// analysed from N starts half a beat apart, and the counts say on how many cuts
// tempo, phase and bars agree across the starts. With aubio's beat tracker
// installed, --peer grades it on the same cuts with the same script (tempo from its
// median beat spacing, markers on its beats), for the ratio of the two.
//
//   bench_tempo_sets [--sets dev,check] [--starts N] [--jobs N] [--only TEXT] [--peer] [--quiet]
//
// Run it from the source tree or with ZORVANE_SOURCE_DIR set.
#include "audiofiles/decoding/FModImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/DeclaredBeats.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using declared_beats::Cut;
using declared_beats::Grid;
using declared_beats::Reading;

/** aubio's beats on the cut: tempo from the median spacing, markers numbered from the first. */
Grid peer(const real_music::Pcm& pcm, const QString& program, const QString& folder, const std::string& name)
{
    Grid result;
    const QString path = folder + "/" + QString::fromStdString(name) + ".wav";
    {
        // The end of this block destroys the writer, which completes the WAV header and closes the
        // file. Without it aubio could open a file that is still unfinished.
        juce::File file(path.toStdString());
        std::unique_ptr<juce::FileOutputStream> stream(file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), pcm.rate, 1, 16, {}, 0));
        if (!writer)
            return result;
        // The writer owns the stream once it has been created, so the pointer is let go to avoid
        // deleting it twice. When no writer was made, the early return above leaves the stream to
        // its unique_ptr.
        stream.release();
        const float* channels[] = {pcm.left.data()};
        writer->writeFromFloatArrays(channels, 1, int(pcm.left.size()));
    }
    QProcess process;
    process.start(program, {"-i", path});
    // There is no time limit: the worker blocks until aubio ends, so the output read next is
    // complete.
    process.waitForFinished(-1);
    std::vector<double> beats;
    // Lines that are not a number are skipped, among them the empty piece after the last newline.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double at = line.trimmed().toDouble(&ok);
        if (ok)
            beats.push_back(at);
    }
    QFile::remove(path);
    // A spacing needs two beats; with fewer, the caller grades a grid that has no markers.
    if (beats.size() < 2)
        return result;
    std::vector<double> spacings;
    for (size_t i = 1; i < beats.size(); ++i)
        spacings.push_back(beats[i] - beats[i - 1]);
    // Only the middle element has to be in its sorted place. Beats at 0.0, 0.5, 1.0 and 1.6 s give
    // spacings 0.5, 0.5 and 0.6; index 1 holds 0.5, so the tempo is 120. For an even count this
    // takes the upper of the two middle values.
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    result.bpm = 60.0 / spacings[spacings.size() / 2];
    for (size_t i = 0; i < beats.size(); ++i)
        result.markers.push_back({beats[i], int(i)});
    return result;
}

// One cut with its results. The main thread fills in the cut and the two checked flags, one worker
// writes the rest, and the main thread reads it again after the join. A cut that cannot be decoded
// keeps its defaults and still counts as a cut in the tables.
struct Row
{
    Cut cut;
    std::string setName;
    Reading reading;
    bool checked = false;     // markers held to the declared beats
    bool barsChecked = false; // bars held to the declared ones
    // Stays 0 when the audio could not be decoded, which keeps the cut out of the agreement
    // counts.
    int starts = 0;
    int startsAgreeing = 0; // starts whose tempo and phase agree with the first
    int barsAgreeing = 0;   // of those, with the bars alike too
    bool peerRan = false;
    Reading peerReading;
};

// Totals for one table line. The fields ending in Of are the denominators, since not every cut can
// be judged on every question.
struct Count
{
    int cuts = 0, tempo = 0, markers = 0, markersOf = 0, bars = 0, barsOf = 0, agree = 0, agreeOf = 0, barsAgree = 0;
    int peerTempo = 0, peerMarkers = 0;
};

// Each question is asked of fewer cuts than the one before. A checked cut with the right tempo but
// markers off the beat raises cuts, tempo and markersOf, yet leaves barsOf alone, so a wrong phase
// is not counted again as a bar failure.
void add(Count& count, const Row& row)
{
    ++count.cuts;
    count.tempo += row.reading.tempoRight;
    count.markersOf += row.checked && row.reading.tempoRight;
    count.markers += row.checked && row.reading.onTheBeat;
    count.barsOf += row.barsChecked && row.reading.onTheBeat;
    count.bars += row.barsChecked && row.reading.barsRight;
    // A cut agrees only if all its later starts match the first: with --starts 4, startsAgreeing
    // must reach 3. A single start has nothing to compare with and is left out.
    if (row.starts > 1) {
        ++count.agreeOf;
        count.agree += row.startsAgreeing == row.starts - 1;
        count.barsAgree += row.barsAgreeing == row.starts - 1;
    }
    // No bars are counted for the peer, because its markers are simply numbered from its first
    // beat.
    count.peerTempo += row.peerRan && row.peerReading.tempoRight;
    count.peerMarkers += row.peerRan && row.checked && row.peerReading.onTheBeat;
}

void print(const std::string& name, const Count& c, bool starts, bool peer)
{
    std::printf("  %-22s tempo %2d of %2d, on the beat %2d of %2d, bars from one %2d of %2d", name.c_str(), c.tempo,
                c.cuts, c.markers, c.markersOf, c.bars, c.barsOf);
    if (starts)
        std::printf(", starts agree %2d of %2d (bars %2d)", c.agree, c.agreeOf, c.barsAgree);
    if (peer)
        std::printf(" | aubio tempo %2d, on the beat %2d", c.peerTempo, c.peerMarkers);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> sets = {"dev", "check"};
    int starts = 1;
    // hardware_concurrency() may return 0 when the number is unknown, so at least one worker is
    // ensured.
    int jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    std::string only;
    bool runPeer = false;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as the option's value and moves i past it, so the loop does
        // not read it as an option. At the end of the line it gives an empty string, which atoi
        // turns into 0 and the max() calls below into 1.
        const auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--sets") {
            sets.clear();
            std::string list = next();
            // Splits at commas. For "dev,check" the first pass finds the comma at 3 and adds
            // "dev"; the second finds none, stops at the length 9 and adds "check"; at is then 10
            // and the loop ends.
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                sets.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (arg == "--starts") {
            starts = std::max(1, std::atoi(next().c_str()));
        } else if (arg == "--jobs") {
            jobs = std::max(1, std::atoi(next().c_str()));
        } else if (arg == "--only") {
            only = next();
        } else if (arg == "--peer") {
            runPeer = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--sets dev,check] [--starts N] [--jobs N] [--only TEXT] [--peer] [--quiet]\n",
                         argv[0]);
            return 2;
        }
    }
    QString aubio;
    if (runPeer) {
        aubio = QStandardPaths::findExecutable("aubiotrack");
        if (aubio.isEmpty()) {
            std::printf("aubiotrack is not installed: no peer\n");
            // A missing aubio is not an error: the run goes on and the tables leave out its
            // columns.
            runPeer = false;
        }
    }
    QTemporaryDir scratch;
    // Created before the workers start and destroyed after they have been joined, so it outlives
    // every decode.
    Pellor::Singleton<FModImp>::create();

    std::vector<Row> rows;
    for (const std::string& set : sets) {
        const std::string table = set == "check" ? "check-set.tsv" : "development-set.tsv";
        for (const Cut& cut : declared_beats::readCuts(table)) {
            if (!only.empty() && cut.file.find(only) == std::string::npos)
                continue;
            Row row;
            row.cut = cut;
            // The set name comes first, followed by a space; the table by style relies on this to
            // cut it off again.
            row.setName = set + " " + cut.set;
            row.checked = declared_beats::audioOnTheBeats(cut) && !cut.beats.empty();
            row.barsChecked = row.checked && cut.barDeclared;
            rows.push_back(row);
        }
    }
    // From here on rows must not grow or shrink, since the workers hold references into it.
    if (rows.empty()) {
        std::fprintf(stderr, "no cuts found (run from the source tree or set ZORVANE_SOURCE_DIR)\n");
        return 1;
    }

    std::atomic<size_t> next {0};
    std::mutex printing;
    const auto started = std::chrono::steady_clock::now();
    const auto work = [&]() {
        // The shared counter hands each index to exactly one worker, so rows need no lock, and a
        // worker that gets short cuts simply takes more of them. Each worker stops at the first
        // index past the end.
        for (size_t i = next++; i < rows.size(); i = next++) {
            Row& row = rows[i];
            const real_music::Pcm pcm = real_music::decodeFile(real_music::musicFixture(row.cut.file));
            if (pcm.left.empty())
                continue;
            // The analysis from the very beginning is both the one graded and the reference for
            // the later starts.
            const Grid first = declared_beats::gridOf(real_music::analysePcm(pcm));
            row.reading = declared_beats::grade(row.cut, first.bpm, first.markers);
            row.starts = starts;
            const double halfBeat = 30.0 / row.cut.bpm;
            for (int s = 1; s < starts; ++s) {
                // A beat lasts 60 / bpm seconds, hence 30 for half. At 120 BPM that is 0.25 s, so
                // start 3 at 44100 Hz skips 33075 samples. Odd starts fall half a beat off the
                // grid of the first, even ones a whole number of beats.
                const int offset = int(std::lround(s * halfBeat * pcm.rate));
                const Grid later = declared_beats::gridOf(real_music::analysePcm(pcm, offset));
                const declared_beats::Agreement agreement = declared_beats::agree(first, later, offset / pcm.rate);
                row.startsAgreeing += agreement.tempo && agreement.phase;
                row.barsAgreeing += agreement.bars;
            }
            if (runPeer) {
                const Grid theirs = peer(pcm, aubio, scratch.path(), row.cut.file);
                row.peerRan = true;
                row.peerReading = declared_beats::grade(row.cut, theirs.bpm, theirs.markers);
            }
            if (!quiet) {
                // A cut's line is built by several printf calls, so the lock is held through all
                // of them to keep workers from mixing their output. Lines appear in the order the
                // cuts finish, not in table order.
                const std::lock_guard<std::mutex> hold(printing);
                std::printf("%-46s %-12s %6.1f %-5s %6.1f ms %s%s %2d/%2d misnumbered", row.cut.file.c_str(),
                            row.setName.c_str(), row.reading.bpm,
                            row.reading.tempoRight ? "ok" : (row.cut.bpm > 0 ? "WRONG" : ""), row.reading.medianMs,
                            !row.checked ? "(unchecked) " : "", row.reading.onTheBeat ? "on" : "OFF",
                            row.reading.misnumbered, row.reading.matched);
                if (starts > 1)
                    std::printf("  starts %d/%d bars %d/%d", row.startsAgreeing, starts - 1, row.barsAgreeing,
                                starts - 1);
                if (row.peerRan)
                    std::printf("  | aubio %6.1f %s %5.1f ms", row.peerReading.bpm,
                                row.peerReading.tempoRight ? "ok" : "WRONG", row.peerReading.medianMs);
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();

    // The counts are added up after the join, on one thread. A new key starts from a zeroed Count,
    // and the map prints its lines sorted by name.
    std::map<std::string, Count> bySet;
    std::map<std::string, Count> byFamily;
    for (const Row& row : rows) {
        add(bySet[row.setName], row);
        // The key keeps the part of setName before the first space, so the same style in dev and
        // in check gets two separate lines.
        add(byFamily[row.setName.substr(0, row.setName.find(' ')) + " " + declared_beats::family(row.cut.style)], row);
    }
    std::printf("By set:\n");
    for (const auto& [name, count] : bySet)
        print(name, count, starts > 1, runPeer);
    std::printf("By style:\n");
    for (const auto& [name, count] : byFamily)
        print(name, count, starts > 1, runPeer);
    // Wall time since just before the workers started, so it depends on --jobs and includes any
    // aubio runs.
    std::printf("%.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    Pellor::Singleton<FModImp>::destroy();
    return 0;
}
