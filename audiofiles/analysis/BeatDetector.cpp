#include "audiofiles/analysis/BeatDetector.h"

#include "audiofiles/analysis/BeatGridFollow.h"
#include "audiofiles/analysis/OnsetPeriodicity.h"
#include "audiofiles/analysis/Tempogram.h"

#include "foundation/utils/SaturatingCast.h"
#include "audiofiles/AudioFilesLog.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

enum Band
{
    Bass = 0,
    Middle = 1,
    High = 2
};

const int bandFlags[3] = {BeatMap::TYPE_BASS, BeatMap::TYPE_MEDIUM, BeatMap::TYPE_HIGH};
// Weight of each band's onset energy in a beat's strength.
const double bandWeights[3] = {2.0, 0.5, 1.0};
// Candidates this many chunks after the pending beat merge into it.
const int mergeChunks = 24;
const double voteWindowSeconds = 4.0;
const double voteWeight = 4.0;
// The first grid is built after this much audio, and in the named styles again
// after every such stretch.
const double rebuildSeconds = 30.0;
// Every grid build reads the whole track so far, so builds at a fixed interval
// cost as the square of the track's length. In the full range each later build
// waits until the audio has grown by this factor (1, 2, 4 minutes...): the
// builds before the last together cost no more than the last one, and a deck
// that shows the grid while the track loads still sees it sharpen early on.
const long long rebuildGrowth = 2;
// The widest tempo range the preferences offer ("All Styles").
const int fullRangeMinimum = 60;
const int fullRangeMaximum = 250;
const int allBands = BeatMap::TYPE_BASS | BeatMap::TYPE_MEDIUM | BeatMap::TYPE_HIGH;

} // namespace

/** A grid query's view: a read section of the data and the walker found inside it. */
class BeatDetector::Reader
{
public:
    explicit Reader(const BeatDetector& detector) noexcept
        : m_section(*detector.m_data)
        , grid {detector.m_publishedWalker.load(std::memory_order_seq_cst), &m_section.correctedMap()}
    {
    }

private:
    BeatAnalysisData::ReadSection m_section;

public:
    const Grid grid;
};

BeatDetector::BeatDetector(double sampleRate, int lengthInSamples, double variance, zem::refptr<BeatAnalysisData> data)
    : m_data(data)
    , m_chunkSize(std::max(1, zemUtils::truncToInt(sampleRate / 200.0)))
    , m_sampleRate(sampleRate)
    , m_trackLength(lengthInSamples)
    , m_decay(0.9772372209558107)
    , m_variance(variance)
    , m_nextEstimate(zemUtils::truncToInt(sampleRate * rebuildSeconds))
    , m_left(size_t(m_chunkSize), 0.0f)
    , m_right(size_t(m_chunkSize), 0.0f)
    , m_onsetHistogram(data ? data->bpmMap().getMinBpm() : fullRangeMinimum,
                       data ? data->bpmMap().getMaxBpm() : fullRangeMaximum)
    , m_gridFit(sampleRate, m_chunkSize, lengthInSamples)
{
    if (!m_data) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "no analysis data given; using an empty one";
        m_data = new BeatAnalysisData(lengthInSamples / std::max(1.0, sampleRate),
                                      std::max(1, zemUtils::truncToInt(sampleRate)), 60, 250);
    }
    if (m_trackLength > 0)
        m_tempoEnvelope.reserve(size_t(m_trackLength / m_chunkSize) + 1);
    //                                          upper   lower  order level rise  window floor
    m_bands[Bass] =
        std::make_unique<BeatDetectorLine>(sampleRate, 200.0, 0.0, 2, 1.2, 1.5, m_chunkSize, 4, m_decay, 0.01);
    m_bands[Middle] =
        std::make_unique<BeatDetectorLine>(sampleRate, 4000.0, 250.0, 1, 1.5, 1.8, m_chunkSize, 4, m_decay, 0.01);
    m_bands[High] =
        std::make_unique<BeatDetectorLine>(sampleRate, 0.0, 6000.0, 1, 1.2, 1.3, m_chunkSize, 4, m_decay, 0.0001);
    for (int band = 0; band < 3; ++band) {
        for (int slot = 0; slot < 2; ++slot) {
            m_onsetPosition[band][slot] = -1;
            m_onsetEnergy[band][slot] = 0.0;
        }
    }
}

BeatDetector::~BeatDetector() = default;

zem::refptr<BeatWalker> BeatDetector::walker() const
{
    const WriteLock lock(m_writeLock);
    return m_walker;
}

void BeatDetector::publishWalker(zem::refptr<BeatWalker> walker)
{
    const zem::refptr<BeatWalker> replaced = m_walker;
    m_walker = walker;
    m_publishedWalker.store(walker.get(), std::memory_order_seq_cst);
    if (replaced)
        m_data->waitForReaders();
}

namespace {

// Far above any level a decoder gives (full scale is 1): a sample this loud or
// louder is damage, not sound.
constexpr float loudestSample = 64.0f;

/** The sample as the bands may hear it. A damaged one (past any level a
    decoder gives, a NaN or an infinity) is silence: kept at its loudest, a
    burst of them would outweigh every hit of the track in the onsets and
    the grid fitted to them, and a NaN would stay in the filters' state and
    silence the rest of the track. */
float audible(float sample)
{
    // A NaN fails the test.
    return std::fabs(sample) < loudestSample ? sample : 0.0f;
}

} // namespace

void BeatDetector::process(const float* left, const float* right, int count, bool last)
{
    if (stopRequested.load(std::memory_order_relaxed))
        return;
    if (left == nullptr && count > 0) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "no samples given for a block of" << count;
        count = 0;
    }
    // A mono source is read as the same channel on both sides.
    const float* other = right != nullptr ? right : left;
    // A chunk at a time: a stop waits for one chunk at most, and the copy runs
    // without a check per sample.
    for (int i = 0; i < count;) {
        if (stopRequested.load(std::memory_order_relaxed))
            return;
        const int take = std::min(count - i, m_chunkSize - m_fill);
        float* const toLeft = m_left.data() + m_fill;
        float* const toRight = m_right.data() + m_fill;
        for (int k = 0; k < take; ++k) {
            toLeft[k] = audible(left[i + k]);
            toRight[k] = audible(other[i + k]);
        }
        i += take;
        m_fill += take;
        if (m_fill == m_chunkSize) {
            m_fill = 0;
            // Taken per chunk, so an edit from another thread waits for one chunk at most.
            const WriteLock lock(m_writeLock);
            chunkStep();
            m_processed += m_chunkSize;
        }
    }
    const WriteLock lock(m_writeLock);
    postProcess(last);
}

void BeatDetector::chunkStep()
{
    const int current = m_slot;
    for (int band = 0; band < 3; ++band) {
        m_onsetPosition[band][current] = -1;
        m_onsetEnergy[band][current] = 0.0;
        int position = -1;
        double energy = 0.0;
        if (m_bands[band]->nextBeat(m_left.data(), m_right.data(), &position, &energy)) {
            m_onsetPosition[band][current] = position;
            m_onsetEnergy[band][current] = energy;
        }
    }
    const double energies[BeatGridFit::BandCount] = {m_bands[Bass]->lastEnergy(), m_bands[Middle]->lastEnergy(),
                                                     m_bands[High]->lastEnergy()};
    m_gridFit.addChunk(energies);
    m_tempoEnvelope.addChunk(energies);
    m_gridFit.addSamples(m_left.data(), m_right.data(), m_chunkSize);
    m_slot = 1 - m_slot;
    const int previous = m_slot;
    if (m_onsetPosition[Bass][previous] == -1 && m_onsetPosition[Middle][previous] == -1
        && m_onsetPosition[High][previous] == -1)
        return;

    // The previous chunk's onsets make the candidate; the current chunk's add to it.
    double strength = 0.0;
    int types = 0;
    for (int slot : {previous, current}) {
        for (int band = 0; band < 3; ++band) {
            if (m_onsetPosition[band][slot] == -1)
                continue;
            strength += bandWeights[band] * m_onsetEnergy[band][slot];
            types |= bandFlags[band];
        }
    }
    int position = m_onsetPosition[High][previous];
    if (position == -1)
        position = m_onsetPosition[Middle][previous];
    if (position == -1)
        position = m_onsetPosition[Bass][previous];

    if (m_pendingPosition != -1 && (long long)position - m_pendingPosition <= (long long)mergeChunks * m_chunkSize) {
        if (strength > 8.0 * m_pendingStrength)
            m_pendingPosition = position;
        m_pendingStrength = std::max(m_pendingStrength, strength);
        m_pendingTypes |= types;
        return;
    }
    if (m_pendingPosition != -1)
        beatDetected(m_pendingPosition, m_pendingStrength, m_pendingTypes);
    m_pendingPosition = position;
    m_pendingStrength = strength;
    m_pendingTypes = types;
}

void BeatDetector::beatDetected(int position, double strength, int types)
{
    const zem::refptr<BeatMap> raw = m_data->getRawBeatMap();
    raw->addBeat(position, strength, types);
    const double window = voteWindowSeconds * m_sampleRate;
    if (fullTempoRange()) {
        int earlier = -1;
        for (raw->getPreviousBeat(position, &earlier, nullptr, nullptr);
             earlier != -1 && double(position) - earlier < window;
             raw->getPreviousBeat(earlier, &earlier, nullptr, nullptr))
            m_onsetHistogram.addBpm(m_sampleRate * 60.0 / (double(position) - earlier), voteWeight);
    }
    if (!(types & BeatMap::TYPE_BASS))
        return;
    // Every interval to a bass beat of the last four seconds votes its tempo.
    int earlier = -1;
    for (raw->getPreviousBassBeat(position, &earlier, nullptr, nullptr);
         earlier != -1 && double(position) - earlier < window;
         raw->getPreviousBassBeat(earlier, &earlier, nullptr, nullptr))
        m_data->addBpmToHistogram(m_sampleRate * 60.0 / (double(position) - earlier), voteWeight);
}

bool BeatDetector::fullTempoRange() const
{
    const BPMMap& histogram = m_data->bpmMap();
    return histogram.getMinBpm() <= fullRangeMinimum && histogram.getMaxBpm() >= fullRangeMaximum;
}

double BeatDetector::histogramEstimate()
{
    return m_familyFromOnsets ? m_onsetHistogram.getEstimatedBPM() : m_data->getEstimatedBpm();
}

double BeatDetector::chooseTempo()
{
    m_pulseTypes = BeatMap::TYPE_BASS;
    m_familyFromOnsets = false;
    m_octave = 1.0;
    if (!fullTempoRange())
        return histogramEstimate();
    const std::vector<BeatMap::Beat> beats = m_data->getRawBeatMap()->beats();
    std::vector<BeatMap::Beat> kicks;
    for (const BeatMap::Beat& beat : beats)
        if (beat.type & BeatMap::TYPE_BASS)
            kicks.push_back(beat);
    // Clicks and other tracks without a bass line are timed by the onsets of every band.
    if (!beats.empty() && kicks.size() * 10 < beats.size())
        return chooseTempoFromAllOnsets();

    // The bass line times the track and the grid walks on it. Only a bass line
    // that marks few of its own beats, under onsets that are mostly elsewhere and
    // name another tempo family, leaves the family to the intervals between all
    // onsets: its gaps vote for fractions of the tempo. Hats alone never do, as
    // their sixteenths vote for every family.
    const double bassEstimate = m_data->getEstimatedBpm();
    const double onsetEstimate = m_onsetHistogram.getEstimatedBPM();
    m_familyFromOnsets = kicks.size() * 2 < beats.size() && bassEstimate > 0.0 && onsetEstimate > 0.0
        && !sameFamily(bassEstimate, onsetEstimate)
        && OnsetPeriodicity(kicks, m_sampleRate, bassEstimate).regular() < 0.7;
    const double base = histogramEstimate();
    if (!(base > 0.0))
        return base;
    return tempogramTempo(base);
}

double BeatDetector::tempogramTempo(double base)
{
    // The histogram knows a family of tempi, not which of its members a DJ
    // counts: one score over the whole track's band onsets names the member and
    // the octave alike.
    const std::vector<float>* bands[Tempogram::BandCount] = {&m_tempoEnvelope.onsets(0), &m_tempoEnvelope.onsets(1),
                                                             &m_tempoEnvelope.onsets(2)};
    if (m_tempogramWorkspace.packed[0].capacity() == 0 && m_chunkSize > 0 && m_trackLength > 0)
        m_tempogramWorkspace.reserve(size_t(m_trackLength / m_chunkSize) + 1, m_chunkSize / m_sampleRate);
    const Tempogram tempogram(bands, m_chunkSize / m_sampleRate, &m_tempogramWorkspace);
    const double tempo = tempogram.tempo(m_data->bpmMap().getMinBpm(), m_data->bpmMap().getMaxBpm());
    if (!(tempo > 0.0))
        return base;
    m_octave = tempo / base;
    return tempo;
}

bool BeatDetector::sameFamily(double a, double b)
{
    // Octaves apart, within the histogram's resolution.
    const double octaves = std::log2(a / b);
    return std::abs(octaves - std::round(octaves)) < 0.02;
}

double BeatDetector::chooseTempoFromAllOnsets()
{
    m_pulseTypes = allBands;
    m_familyFromOnsets = true;
    const double base = histogramEstimate();
    if (!(base > 0.0))
        return base;
    return tempogramTempo(base);
}

void BeatDetector::postProcess(bool last)
{
    if (m_processed <= m_nextEstimate && !last) {
        // Between grid builds the octave chosen at the last one stays.
        if (m_tempoMultiplier == 2.0)
            m_data->setCurrentBpm(2.0 * m_octave * histogramEstimate());
        else if (m_tempoMultiplier == 0.5)
            m_data->setCurrentBpm(0.5 * m_octave * histogramEstimate());
        return;
    }
    if (last && m_pendingPosition != -1) {
        beatDetected(m_pendingPosition, m_pendingStrength, m_pendingTypes);
        m_pendingPosition = -1;
        m_pendingStrength = 0.0;
        m_pendingTypes = 0;
    }
    const double estimate = chooseTempo();
    m_data->setOriginalPhase(0);
    m_data->setCurrentFirstBeatPosition(0);
    // The full range's last fit finds the whole track's beat from whatever tempo
    // the build before handed it, to the last bit or so. The named styles' walker
    // starts from that tempo and keeps what it gives, so its grid hangs on every
    // build before: fewer builds would move it.
    if (fullTempoRange())
        m_nextEstimate = std::max(m_nextEstimate + 1, m_nextEstimate * rebuildGrowth);
    else
        m_nextEstimate += zemUtils::truncToInt(rebuildSeconds * m_sampleRate);
    // A first walker is shown to the queries once its first grid is current.
    zem::refptr<BeatWalker> first;
    if (!m_walker)
        first = m_walker = new BeatWalker(m_data, m_sampleRate, m_trackLength, m_variance);
    m_walker->setPulseTypes(m_pulseTypes);
    m_walker->buildCorrectedMap(estimate, m_processed < m_trackLength / 2);
    if (fullTempoRange())
        fitGridToTheTrack();
    if (m_tempoMultiplier == 2.0 || m_tempoMultiplier == 0.5) {
        // Scaling renumbers the grid; the downbeat found above stays the
        // downbeat, so bars (and a later return to the normal tempo) stay on
        // the beats and do not move to the inserted off-beats.
        const int downbeat = firstDownbeat();
        if (m_tempoMultiplier == 2.0)
            m_walker->doubleTempo(zemUtils::truncToInt(60.0 / (m_data->getCurrentBpm() * 2.0) * m_sampleRate));
        else
            m_walker->halveTempo();
        keepDownbeat(downbeat);
    }
    findFirstBeat();
    if (first)
        m_publishedWalker.store(first.get(), std::memory_order_seq_cst);
    m_data->updateInitialTempo();
}

void BeatDetector::fitGridToTheTrack()
{
    std::vector<BeatGridFit::Onset> onsets;
    for (const BeatMap::Beat& beat : m_data->getRawBeatMap()->beats())
        onsets.push_back({beat.position, beat.strength, (beat.type & BeatMap::TYPE_BASS) != 0});
    const long long hint = firstDownbeat();
    const BeatGridFit::Grid grid = m_gridFit.fit(m_data->getCurrentBpm(), onsets, hint);
    if (!grid.valid)
        return;
    // Music played by people may move its tempo; where the straight grid drifts
    // off its onsets the grid follows them, and the tempo is the one most of
    // its beats are played at.
    const beat_grid_follow::Beats followed =
        beat_grid_follow::follow(m_gridFit, grid, onsets, m_sampleRate, m_trackLength, hint);
    if (followed.positions.size() >= 2) {
        std::vector<int> positions;
        for (double position : followed.positions)
            positions.push_back(zemUtils::truncToInt(position));
        m_walker->setBeats(positions, 4, followed.bpm);
        m_data->setBeatPhaseOffset(followed.firstBarBeat);
        m_data->holdBeatPhaseOffset();
        m_data->setOriginalPhase(positions.front());
        return;
    }
    // The grid starts at the first beat, which takes index 4; the beat phase
    // offset names the beat that starts the bars. A bar start handed over as
    // the grid's position would lose the first beat where its whole beats,
    // truncated to the sample, fall short of the map's own beat length.
    m_walker->setTempoAndBeatPosition(m_sampleRate * 60.0 / grid.beatLength, zemUtils::truncToInt(grid.firstBeat));
    m_data->setBeatPhaseOffset(grid.firstBarBeat);
    m_data->holdBeatPhaseOffset();
    int first = -1;
    m_walker->getNextBeat(INT_MIN, &first, nullptr, nullptr);
    if (first != -1)
        m_data->setOriginalPhase(first);
}

void BeatDetector::findFirstBeat()
{
    int onset = -1;
    m_data->getRawBeatMap()->getNextBeat(INT_MIN, &onset, nullptr, nullptr);
    // An onset is found up to a chunk or so after the sound starts.
    const double length = getCurrentBeatLength();
    long long from = onset == -1 ? 0 : onset;
    if (onset != -1 && length > 0.0 && length < 1e9)
        from -= (long long)(length / 4.0);
    int position = -1;
    int index = 0;
    for (m_walker->getNextBeat(zemUtils::clampToInt(from - 1), &position, &index, nullptr); position != -1;
         m_walker->getNextBeat(position, &position, &index, nullptr)) {
        if (barPhase(index) == 0) {
            m_data->setCurrentFirstBeatPosition(position);
            return;
        }
    }
}

// --- Tempo values ------------------------------------------------------------

double BeatDetector::getEstimatedBPM() const
{
    return m_data->isDefinedTempoSet() ? m_data->getDefinedTempo() : m_data->getCurrentBpm();
}

double BeatDetector::getDetectedTempo() const
{
    return m_data->getCurrentBpm();
}

double BeatDetector::getInitialDetectedTempo() const
{
    return m_data->getInitialTempo();
}

int BeatDetector::getEstimatedFirstBeatPosition() const
{
    return m_data->getCurrentFirstBeatPosition();
}

double BeatDetector::getBeatLength() const
{
    return m_sampleRate * 60.0 / getEstimatedBPM();
}

double BeatDetector::getCurrentBeatLength() const
{
    return m_sampleRate * 60.0 / m_data->getCurrentBpm();
}

bool BeatDetector::plainGridMode(const Grid& grid) const
{
    return m_data->isDefinedTempoSet() || grid.walker == nullptr;
}

int BeatDetector::phaseShift() const
{
    return zemUtils::truncToInt(getCurrentBeatLength() * m_data->getPhaseOffset());
}

int BeatDetector::barPhase(int index) const
{
    return (index + 4 - m_data->getBeatPhaseOffset()) % 4;
}

int BeatDetector::firstDownbeat() const
{
    int position = -1;
    int index = 0;
    for (m_walker->getNextBeat(INT_MIN, &position, &index, nullptr); position != -1;
         m_walker->getNextBeat(position, &position, &index, nullptr))
        if (barPhase(index) == 0)
            return position;
    return -1;
}

void BeatDetector::keepDownbeat(int position)
{
    if (position == -1)
        return;
    int nearest = 0;
    int index = 0;
    double fraction = 0.0;
    m_walker->getNearestBeatInfo(position, nearest, index, fraction);
    m_data->setBeatPhaseOffset(((index % 4) + 4) % 4);
    m_data->holdBeatPhaseOffset();
}

int BeatDetector::plainGridStart() const
{
    return m_data->isDefinedFirstBarPositionSet() ? m_data->getDefinedFirstBarPosition()
                                                  : m_data->getCurrentFirstBeatPosition();
}

void BeatDetector::walkerBeatNear(const Grid& grid, int x, int& position, int& beatInBar, double& fraction) const
{
    int index = 0;
    if (m_data->isDefinedFirstBarPositionSet()) {
        const int shift = zemUtils::truncToInt(getBeatLength() * m_data->getPhaseOffset());
        grid.walker->nearestBeatInfo(*grid.map, zemUtils::clampToInt((long long)x - shift), position, index, fraction);
        position = zemUtils::clampToInt((long long)position + shift);
    } else {
        grid.walker->nearestBeatInfo(*grid.map, x, position, index, fraction);
    }
    beatInBar = barPhase(index);
}

double BeatDetector::getTempoAt(int x, bool* valid)
{
    const Reader reader(*this);
    return tempoAt(reader.grid, x, valid);
}

double BeatDetector::tempoAt(const Grid& grid, int x, bool* valid) const
{
    if (m_data->isDefinedTempoSet())
        return m_data->getDefinedTempo();
    const BeatMap* map = grid.walker != nullptr ? grid.map : nullptr;
    const bool anchored = map != nullptr && map->getAnchorCount(false) >= 1;
    const double current = m_data->getCurrentBpm();
    double local = current;
    double average = current;
    if (current <= 0.0 && valid)
        *valid = false;
    if (map != nullptr) {
        int previous = -1;
        map->getPreviousBeat(zemUtils::clampToInt((long long)x - phaseShift()), &previous, nullptr, nullptr);
        if (previous != -1) {
            int next = -1;
            map->getNextBeat(previous, &next, nullptr, nullptr);
            if (next != -1) {
                local = 60.0 / ((double(next) - previous) / m_sampleRate);
                if (anchored)
                    return local;
                // The mean tempo over four beats.
                int fourth = next;
                for (int i = 0; i < 3 && fourth != -1; ++i)
                    map->getNextBeat(fourth, &fourth, nullptr, nullptr);
                if (fourth != -1 && fourth > previous)
                    average = 60.0 / ((double(fourth) - previous) * 0.25 / m_sampleRate);
            } else {
                int before = -1;
                map->getPreviousBeat(previous, &before, nullptr, nullptr);
                local = before != -1 ? 60.0 / ((double(previous) - before) / m_sampleRate) : current;
                if (anchored)
                    return local;
            }
        }
    }
    if (anchored)
        return local;
    if (local / average > 1.01 || average / local > 1.01)
        return local;
    if (average / current > 1.01 || current / average > 1.01)
        return average;
    return current;
}

double BeatDetector::getBeatLengthAt(int x, bool* valid)
{
    const double tempo = getTempoAt(x, valid);
    if (valid == nullptr || *valid)
        return m_sampleRate * 60.0 / tempo;
    return m_sampleRate * 0.5;
}

void BeatDetector::setTempo(double) {}

void BeatDetector::setTempoForSampler(double bpm)
{
    const WriteLock lock(m_writeLock);
    m_data->setDefinedTempo(bpm);
}

void BeatDetector::setOriginalTempo(double bpm)
{
    const WriteLock lock(m_writeLock);
    m_data->setCurrentBpm(bpm);
    if (m_walker) {
        m_data->setBeatPhaseOffset(0);
        m_data->setPhaseOffset(0.0);
        m_data->resetDefinedFirstBarPosition();
        m_walker->setTempoAndBeatPosition(bpm, 0);
        refreshTempoAverage();
    }
    m_data->updateInitialTempo();
}

void BeatDetector::setTempoAndBeatPosition(double bpm, int position)
{
    const WriteLock lock(m_writeLock);
    m_data->setCurrentBpm(bpm);
    if (!m_walker)
        return;
    if (position != -1) {
        m_data->setBeatPhaseOffset(0);
        m_data->setPhaseOffset(0.0);
        m_data->resetDefinedFirstBarPosition();
    }
    m_walker->setTempoAndBeatPosition(bpm, position);
    refreshTempoAverage();
}

bool BeatDetector::fitTempoToTrack(double bpm)
{
    const WriteLock lock(m_writeLock);
    if (!m_walker || !(bpm > 0.0) || !std::isfinite(bpm) || m_processed + m_chunkSize < m_trackLength)
        return false;
    // A bar, a phase or anchors the user placed by hand stay where they are.
    if (m_data->isDefinedFirstBarPositionSet() || m_data->getPhaseOffset() != 0.0
        || m_walker->getAnchorCount(false) > 0)
        return false;
    std::vector<BeatGridFit::Onset> onsets;
    for (const BeatMap::Beat& beat : m_data->getRawBeatMap()->beats())
        onsets.push_back({beat.position, beat.strength, (beat.type & BeatMap::TYPE_BASS) != 0});
    const BeatGridFit::Grid grid = m_gridFit.fit(bpm, onsets, firstDownbeat(), true);
    if (!grid.valid)
        return false;
    m_data->setCurrentBpm(bpm);
    m_data->setPhaseOffset(0.0);
    m_data->resetDefinedFirstBarPosition();
    // The grid starts at the first beat, index 4; the beat phase offset names the bar's first beat.
    m_walker->setTempoAndBeatPosition(bpm, zemUtils::truncToInt(grid.firstBeat));
    m_data->setBeatPhaseOffset(grid.firstBarBeat);
    m_data->holdBeatPhaseOffset();
    refreshTempoAverage();
    return true;
}

void BeatDetector::resetToInitialTempo()
{
    const WriteLock lock(m_writeLock);
    setTempoAndBeatPosition(m_data->getInitialTempo(), getFirstBarPosition());
}

void BeatDetector::doubleTempo()
{
    const WriteLock lock(m_writeLock);
    const int firstBar = getFirstBarPosition();
    if (m_data->isDefinedTempoSet()) {
        m_data->setDefinedTempo(2.0 * m_data->getDefinedTempo());
        return;
    }
    const int halfBeat = zemUtils::truncToInt(60.0 / (m_data->getCurrentBpm() * 2.0) * m_sampleRate);
    if (!m_walker || halfBeat <= 0)
        return;
    m_walker->doubleTempo(halfBeat);
    setFirstBarPosition(int(firstBar % (4LL * halfBeat)));
}

void BeatDetector::halveTempo()
{
    const WriteLock lock(m_writeLock);
    if (m_data->isDefinedTempoSet()) {
        m_data->setDefinedTempo(m_data->getDefinedTempo() / 2.0);
        return;
    }
    if (!m_walker)
        return;
    // The first bar is read while the beat phase offset still fits the grid's
    // numbering; the halved grid keeps that beat.
    const int firstBar = getFirstBarPosition();
    m_walker->halveTempo();
    setFirstBarPosition(firstBar);
}

void BeatDetector::setTempoMultiplier(double m)
{
    const WriteLock lock(m_writeLock);
    const double current = m_tempoMultiplier;
    if (m == -1.0) {
        if (current == 2.0)
            halveTempo();
        else if (current == 0.5)
            doubleTempo();
        m_tempoMultiplier = 1.0;
        return;
    }
    const double ratio = m / current;
    if (ratio == 4.0) {
        doubleTempo();
        doubleTempo();
    } else if (ratio == 2.0) {
        doubleTempo();
    } else if (ratio == 0.5) {
        halveTempo();
    } else if (ratio == 0.25) {
        halveTempo();
        halveTempo();
    }
    m_tempoMultiplier = m;
}

bool BeatDetector::setMinMaxBPM(int minBpm, int maxBpm)
{
    const WriteLock lock(m_writeLock);
    return m_data->setMinMaxBpm(minBpm, maxBpm);
}

// --- Positions -----------------------------------------------------------------

int BeatDetector::getFirstBarPosition()
{
    const Reader reader(*this);
    return firstBarPosition(reader.grid);
}

int BeatDetector::firstBarPosition(const Grid& grid) const
{
    if (m_data->isDefinedFirstBarPositionSet())
        return m_data->getDefinedFirstBarPosition();
    if (grid.walker != nullptr) {
        int at = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            int position = 0;
            int index = 0;
            double fraction = 0.0;
            grid.walker->nearestBeatInfo(*grid.map, at, position, index, fraction);
            if (barPhase(index) == 0)
                return position;
            at = zemUtils::truncToInt(position + getBeatLength());
        }
    }
    return m_data->getCurrentFirstBeatPosition();
}

void BeatDetector::setFirstBarPosition(int position)
{
    const WriteLock lock(m_writeLock);
    if (position == -1) {
        m_data->resetDefinedFirstBarPosition();
        m_data->resetBeatPhaseOffset();
        return;
    }
    const int bar = zemUtils::truncToInt(getCurrentBeatLength() * 4.0);
    if (bar > 0) {
        position %= bar;
        if (position < 0)
            position += bar;
    }
    m_data->setDefinedFirstBarPosition(position);
    if (m_walker) {
        int nearest = 0;
        int index = 0;
        double fraction = 0.0;
        m_walker->getNearestBeatInfo(position, nearest, index, fraction);
        m_data->setBeatPhaseOffset(index % 4);
        m_data->setPhaseOffset(nearest > position ? fraction - 1.0 : fraction);
    }
}

void BeatDetector::getPreviousBeatInfo(int x, int& position, int& beatInBar, double& fraction)
{
    position = 0;
    beatInBar = 0;
    fraction = 0.0;
    if (m_data->getCurrentBpm() < 0.0 || x >= m_trackLength)
        return;
    const Reader reader(*this);
    const Grid& grid = reader.grid;
    const double length = getBeatLength();
    if (plainGridMode(grid)) {
        if (!(length >= 1.0) || !std::isfinite(length))
            return;
        const int first = plainGridStart();
        if (first < x) {
            const long long k = (long long)std::trunc((double(x) - first) / length);
            position = zemUtils::clampToInt(first + (long long)std::trunc(double(k) * length));
            beatInBar = int(k % 4);
            fraction = (double(x) - position) / length;
        } else {
            // Before the first beat: the grid goes on backward in whole beats.
            long long at = first;
            stepBackBefore(x, zemUtils::truncToInt(length), at, beatInBar);
            position = zemUtils::clampToInt(at);
        }
        return;
    }

    walkerBeatNear(grid, x, position, beatInBar, fraction);
    int firstBeat = -1;
    grid.map->getNextBeat(INT_MIN, &firstBeat, nullptr, nullptr);
    const int shift = phaseShift();
    long long at = position;
    while (at >= x) {
        const int step = zemUtils::truncToInt(60.0 / tempoAt(grid, zemUtils::clampToInt(at), nullptr) * m_sampleRate);
        if (step <= 0)
            break;
        if (firstBeat == -1 || at - shift <= firstBeat) {
            // Before the grid the tempo is the track's: the rest in one go.
            stepBackBefore(x, step, at, beatInBar);
            break;
        }
        at -= step;
        beatInBar = (beatInBar + 3) % 4;
    }
    position = zemUtils::clampToInt(at);
}

void BeatDetector::stepBackBefore(int x, int step, long long& at, int& beatInBar)
{
    // Counted at once, so a far position never loops long or leaves the range.
    if (at < x || step <= 0)
        return;
    const long long steps = (at - x) / step + 1;
    at -= steps * step;
    beatInBar = int(((beatInBar - steps) % 4 + 4) % 4);
}

void BeatDetector::getNearestBeatInfo(int x, int& position, int& beatInBar, double& fraction)
{
    position = 0;
    beatInBar = 0;
    fraction = 0.0;
    if (m_data->getCurrentBpm() < 0.0)
        return;
    x = std::max(0, std::min(x, m_trackLength));
    const Reader reader(*this);
    const double length = getBeatLength();
    if (plainGridMode(reader.grid)) {
        if (!(length >= 1.0) || !std::isfinite(length))
            return;
        const int first = plainGridStart();
        if (x <= first) {
            position = first;
            return;
        }
        const long long k = std::min<long long>(INT_MAX, (long long)std::trunc((double(x) - first) / length));
        const long long previous = (long long)std::trunc(first + double(k) * length);
        const long long next = first + (long long)std::trunc(double(k + 1) * length);
        long long number;
        if (x - previous < next - x) {
            position = zemUtils::clampToInt(previous);
            number = k;
        } else {
            position = zemUtils::clampToInt(next);
            number = k + 1;
        }
        beatInBar = int(number % 4);
        fraction = (double(x) - previous) / length;
        return;
    }
    walkerBeatNear(reader.grid, x, position, beatInBar, fraction);
}

int BeatDetector::getPreviousBeatAbsoluteIndex(int x)
{
    const Reader reader(*this);
    const Grid& grid = reader.grid;
    if (grid.walker == nullptr)
        return 0;
    const double tempo = tempoAt(grid, x, nullptr);
    const int shifted = zemUtils::clampToInt(
        (long long)x - zemUtils::truncToInt(60.0 / tempo * m_sampleRate * m_data->getPhaseOffset()));
    int position = -1;
    int index = 0;
    int result = 0;
    grid.map->getPreviousBeat(shifted, &position, nullptr, &index);
    if (position != -1) {
        result = index;
    } else {
        grid.map->getNextBeat(shifted, &position, nullptr, &index);
        result = position != -1 ? index - 1 : 0;
    }
    return result + (4 - m_data->getBeatPhaseOffset()) % 4;
}

int BeatDetector::convertAbsolutePositionToGridPosition(double seconds)
{
    const int uniform = zemUtils::truncToInt(m_sampleRate * seconds);
    const Reader reader(*this);
    const Grid& grid = reader.grid;
    if (grid.walker == nullptr)
        return uniform;
    int first = -1;
    grid.map->getBeatPosition(0, &first);
    if (first == -1 || first / m_sampleRate > seconds)
        return uniform;
    const double current = m_data->getCurrentBpm();
    const double beatLength = getCurrentBeatLength();
    const double phase = m_data->getPhaseOffset();
    const int k = zemUtils::truncToInt((seconds - first / m_sampleRate) * current / 60.0);
    int beat = -1;
    int nextBeat = -1;
    grid.map->getBeatPosition(k, &beat);
    if (k < INT_MAX)
        grid.map->getBeatPosition(k + 1, &nextBeat);
    if (beat == -1)
        return uniform;
    const double span = nextBeat > beat ? double(nextBeat - beat) : beatLength;
    return zemUtils::truncToInt(
        beat + beatLength * phase
        + std::trunc(span) * ((uniform - (first + k * beatLength + beatLength * phase)) / beatLength) + 0.5);
}

void BeatDetector::getBeatPosition(int index, int& position)
{
    const Reader reader(*this);
    if (reader.grid.walker != nullptr)
        reader.grid.map->getBeatPosition(index, &position);
}

int BeatDetector::fillBeatTable(int* table, int capacity, int* count)
{
    if (count)
        *count = 0;
    const Reader reader(*this);
    if (reader.grid.walker == nullptr)
        return 0;
    const int written = reader.grid.map->fillBeatTable(table, capacity, count);
    const int shift = phaseShift();
    const int indexShift = (4 - m_data->getBeatPhaseOffset()) % 4;
    for (int i = 0; i < written; ++i) {
        table[3 * i] += shift;
        table[3 * i + 1] += indexShift;
    }
    return written;
}

int BeatDetector::getBeatPhaseOffset() const
{
    return m_data->getBeatPhaseOffset();
}

void BeatDetector::setBeatPhaseOffset(int offset)
{
    const WriteLock lock(m_writeLock);
    m_data->setBeatPhaseOffset(offset);
}

void BeatDetector::resetBeatPhaseOffset()
{
    const WriteLock lock(m_writeLock);
    m_data->resetBeatPhaseOffset();
}

// --- Anchors and index -------------------------------------------------------------

int BeatDetector::getAnchorCount()
{
    const Reader reader(*this);
    return reader.grid.walker != nullptr ? reader.grid.map->getAnchorCount(false) : 0;
}

void BeatDetector::setAnchor(int x, bool on)
{
    const WriteLock lock(m_writeLock);
    // Without a grid there is nothing to pin.
    if (!m_walker)
        return;
    if (m_walker->getAnchorCount(false) > 0) {
        m_walker->setAnchor(zemUtils::clampToInt((long long)x - phaseShift()), on);
        return;
    }
    // The first anchor folds the phase offset into the grid itself.
    m_walker->shiftMapPosition(getCurrentBeatLength() * m_data->getPhaseOffset());
    m_data->setPhaseOffset(0.0);
    m_walker->setAnchor(x, on);
}

void BeatDetector::setAnchorPosition(int from, int to)
{
    const WriteLock lock(m_writeLock);
    if (m_walker) {
        const int shift = phaseShift();
        m_walker->setAnchorPosition(zemUtils::clampToInt((long long)from - shift),
                                    std::max(0, zemUtils::clampToInt((long long)to - shift)));
    }
    refreshTempoAverage();
}

void BeatDetector::offsetIndex(int n)
{
    const WriteLock lock(m_writeLock);
    if (m_walker)
        m_walker->offsetIndex(n);
}

// --- Side file ---------------------------------------------------------------------

bool BeatDetector::save(QString audioPath)
{
    const WriteLock lock(m_writeLock);
    return m_data->save(audioPath);
}

bool BeatDetector::load(QString audioPath, bool keepStoredInitialTempo)
{
    const WriteLock lock(m_writeLock);
    if (!m_data->load(audioPath, keepStoredInitialTempo))
        return false;
    publishWalker(new BeatWalker(m_data, m_sampleRate, m_trackLength, m_variance));
    if (m_walker->getAnchorCount(true) > 0) {
        m_walker->shiftMapPosition(getCurrentBeatLength() * m_data->getPhaseOffset());
        m_data->setPhaseOffset(0.0);
    }
    refreshTempoAverage();
    return true;
}

void BeatDetector::refreshTempoAverage()
{
    const WriteLock lock(m_writeLock);
    if (!m_walker)
        return;
    double sum = 0.0;
    int pairs = 0;
    int anchors = 0;
    int previous = -1;
    m_walker->getNextBeat(INT_MIN, &previous, nullptr, nullptr);
    while (previous != -1) {
        int next = -1;
        double strength = 0.0;
        m_walker->getNextBeat(previous, &next, nullptr, &strength);
        if (next == -1)
            break;
        sum += 60.0 / ((double(next) - previous) / m_sampleRate);
        ++pairs;
        if (strength == -1.0)
            ++anchors;
        previous = next;
    }
    if (pairs == 0)
        return;
    const double mean = sum / pairs;
    const double current = m_data->getCurrentBpm();
    if (current != 0.0)
        m_data->setPhaseOffset(m_data->getPhaseOffset() * mean / current);
    m_data->setCurrentBpm(mean);
    if (anchors != m_walker->getAnchorCount(false))
        m_walker->getAnchorCount(true);
}
