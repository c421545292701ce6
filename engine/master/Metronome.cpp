#include "engine/master/Metronome.h"

#include "engine/clock/BarPhase.h"
#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "engine/sources/DecoderChoice.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "foundation/utils/SharedUtils.h"

#include <QtDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace {

constexpr double kVolume = 1.0;
constexpr double kSpeed = 1.0;
constexpr bool kMasterSync = true;
constexpr double kDownbeatTune = 1.5;
constexpr double kBeatTune = 1.0;
// A block-start phase this close to where the beats were followed to is the same
// motion going on (a sixty-fourth of a bar); farther away the master jumped.
constexpr double kSameMotion = 1.0 / 64.0;

/** A phase difference taken the short way round the bar, in [-0.5, 0.5). */
double shortestPhaseStep(double difference)
{
    return wrapPhase(difference + 0.5) - 0.5;
}

/** The quarter of the bar a phase in [0, 1) lies in, 0 to 3. */
int quarterOf(double phase)
{
    return std::min(int(std::floor(4.0 * phase)), 3);
}

} // namespace

Metronome::Metronome(EngineListener* listener, DeckDevice* device)
    : m_listener(listener)
    , m_device(device)
{
    resetSource();
}

Metronome::~Metronome()
{
    stop();
    std::lock_guard<std::mutex> lock(m_commandLock);
    m_file = juce::File();
    m_source = nullptr;
}

void Metronome::resetSource()
{
    m_source = new TimeStretchableAudioSource(m_sampleRate, DeckNone, false, m_listener.get(), m_device.get());
}

void Metronome::setFileName(const juce::String& name)
{
    std::lock_guard<std::mutex> lock(m_commandLock);
    m_fileName = name;
}

juce::File Metronome::getFile() const
{
    std::lock_guard<std::mutex> lock(m_commandLock);
    return m_file;
}

void Metronome::trigger()
{
    std::lock_guard<std::mutex> lock(m_commandLock);
    // Only the first start loads: a later name does not replace the click.
    if (m_file == juce::File()) {
        // juce::File takes absolute paths only.
        if (m_fileName.isEmpty())
            _reportUnusable(Q_FUNC_INFO, m_fileName, "no click sample is named");
        else if (!juce::File::isAbsolutePath(m_fileName))
            _reportUnusable(Q_FUNC_INFO, m_fileName, "the click sample's path is not absolute");
        else
            _loadFile(juce::File(m_fileName));
    }
    m_resetRequested.store(true, std::memory_order_release);
    m_playing.store(true, std::memory_order_release);
    // A click still loading is armed when its load settles.
    if (m_source && isLoaded()) {
        m_source->jumpToPlaybackPosition(0, false);
        m_source->start();
    }
}

void Metronome::stop()
{
    std::lock_guard<std::mutex> lock(m_commandLock);
    m_playing.store(false, std::memory_order_release);
    m_resetRequested.store(true, std::memory_order_release);
    if (m_source && isLoaded()) {
        m_source->jumpToPlaybackPosition(0, false);
        m_source->stop();
    }
}

void Metronome::loadFile(const juce::File& file)
{
    std::lock_guard<std::mutex> lock(m_commandLock);
    _loadFile(file);
}

void Metronome::_loadFile(const juce::File& file)
{
    const char* const where = "void Metronome::loadFile(const juce::File&)";
    m_file = file;
    // Refused here with a line of our own: the deck model has no deck to tell.
    if (!file.existsAsFile()) {
        _reportUnusable(where, file.getFullPathName(), "there is no click sample at this path");
        return;
    }
    if (!isAudioFile(file)) {
        _reportUnusable(where, file.getFullPathName(), "the click sample is not an audio file");
        return;
    }
    // A sample that does not decode is refused here, where it can still be said (the
    // decoder choice names what it could not open); the deck model's own load would
    // only leave the click silent.
    {
        const std::unique_ptr<PellorAudioFormatReader> reader(createSourceForAudioFile(file));
        if (reader == nullptr)
            return;
        if (!(reader->sampleRate > 0.0) || reader->lengthInSamples <= 0) {
            _reportUnusable(where, file.getFullPathName(), "the click sample holds no audio");
            return;
        }
    }
    if (m_source) {
        m_source->loadFile(file, true, -1.0, true, 0);
        m_loading = true;
    }
}

void Metronome::_reportUnusable(const char* where, const juce::String& name, const char* why)
{
    // Once per name: switching on again does not repeat it.
    if (m_reported && m_reportedName == name)
        return;
    m_reported = true;
    m_reportedName = name;
    qCWarning(lcEngine, "%s: %s (\"%s\"); the metronome stays silent", where, why, name.toRawUTF8());
}

void Metronome::setLoopMode(bool on)
{
    m_loopMode.store(on, std::memory_order_relaxed);
    if (m_source) {
        m_source->setLoopActive(on, true, false);
        m_source->setLock(false);
    }
    checkSpeedAndTempoState();
}

void Metronome::checkSpeedAndTempoState()
{
    TimeStretchableAudioSource* source = m_source.get();
    if (source == nullptr)
        return;
    const double detected = source->getDetectedTempo();
    if (m_loopMode.load(std::memory_order_relaxed) && kMasterSync) {
        source->setTempo(detected / kSpeed);
        return;
    }
    if (source->getAverageTempo() != detected)
        source->setTempo(detected);
    if (source->getCurrentSpeed() != kSpeed)
        source->setSpeed(kSpeed, false, false, false);
}

void Metronome::setBufferSize(int n)
{
    if (n <= 0)
        return;
    std::vector<double>(size_t(n), 0.0).swap(m_clickLeft);
    std::vector<double>(size_t(n), 0.0).swap(m_clickRight);
}

void Metronome::setSampleRate(double sampleRate)
{
    if (!(sampleRate > 0.0))
        return;
    m_sampleRate = sampleRate;
    if (m_source)
        m_source->setOutputSampleRate(sampleRate);
}

void Metronome::idle()
{
    if (m_source == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_commandLock);
        // The loader writes the click's length, tempo and grid until its very end. Once
        // the levels are complete only a moment of that is left: the join waits it out,
        // and from then on the audio thread may read them.
        if (m_loading && m_source->isFullyLoaded()) {
            m_source->stopLoadingFile();
            m_loading = false;
            setLoopMode(m_loopMode.load(std::memory_order_relaxed));
            if (isPlaying()) {
                m_source->jumpToPlaybackPosition(0, false);
                m_source->start();
            }
            m_loaded.store(true, std::memory_order_release);
        }
    }
    if (isPlaying() && isLoaded())
        m_source->idle();
}

// ---------------------------------------------------------------------------------------
// Audio thread

void Metronome::_takeResetRequest()
{
    if (!m_resetRequested.exchange(false, std::memory_order_acq_rel))
        return;
    m_lastBarPhase = -1.0;
    m_fired = false;
    m_blockValid = false;
    m_previousBlockPhase = -1.0;
}

void Metronome::syncToMaster(double tempo, double barPhase, ESyncMode)
{
    _takeResetRequest();
    const int elapsed = m_samplesSinceSync;
    m_samplesSinceSync = 0;
    m_blockValid = false;
    m_phasePerSample = 0.0;

    TimeStretchableAudioSource* source = m_source.get();
    if (source == nullptr || !isLoaded()) {
        m_previousBlockPhase = -1.0;
        return;
    }
    checkSpeedAndTempoState();
    // Nothing loaded (yet, or a sample that did not decode) clicks as little as a
    // sample without a tempo.
    if (source->getAverageTempo() == 0.0 || source->getTotalLength() <= 0 || !(barPhase >= 0.0)
        || !std::isfinite(barPhase)) {
        m_previousBlockPhase = -1.0;
        return;
    }
    const double phase = wrapPhase(barPhase);
    const int quarter = quarterOf(phase);

    // The pace of the phase over the last block foresees this one's beats, as long as
    // it agrees with the master tempo; a jump or a stop is no pace to follow.
    const double previous = m_previousBlockPhase;
    m_previousBlockPhase = phase;
    if (previous >= 0.0 && elapsed > 0 && tempo > 0.0 && std::isfinite(tempo) && m_sampleRate > 0.0) {
        const double measured = shortestPhaseStep(phase - previous) / elapsed;
        const double nominal = tempo / (240.0 * m_sampleRate);
        if (measured >= 0.5 * nominal && measured <= 2.0 * nominal)
            m_phasePerSample = measured;
    }

    const double covered = m_lastBarPhase;
    if (covered < 0.0) {
        // The first phase after switching on only seeds.
        _cover(phase, quarter);
    } else if (std::fabs(shortestPhaseStep(phase - covered)) <= kSameMotion) {
        // A beat the foresight missed clicks now; a phase a little behind what was
        // followed already is not crossed again.
        if (shortestPhaseStep(phase - covered) > 0.0) {
            if (quarter != m_coveredQuarter)
                _startClick(quarter == 0);
            _cover(phase, quarter);
        }
    } else {
        if ((covered > 0.75 && phase < 0.25) || (covered < 0.25 && phase > 0.75)) {
            _startClick(true);
        } else {
            for (const double line : {0.25, 0.5, 0.75}) {
                if ((covered > line && phase < line) || (covered < line && phase > line)) {
                    _startClick(false);
                    break;
                }
            }
        }
        _cover(phase, quarter);
    }
    m_blockPhase = phase;
    m_blockValid = true;
}

void Metronome::_cover(double phase, int quarter)
{
    m_lastBarPhase = phase;
    m_coveredQuarter = quarter;
}

double Metronome::_foreseenPhase(int sample) const
{
    return m_blockPhase + m_phasePerSample * sample;
}

int Metronome::_coveredQuarterCount() const
{
    // The covered quarter counted from the bar the block starts in (-1 is the last
    // quarter of the bar before): the whole multiple of four nearest the covered phase.
    const double covered = 4.0 * (m_blockPhase + shortestPhaseStep(m_lastBarPhase - m_blockPhase));
    return m_coveredQuarter + 4 * int(std::floor((covered - m_coveredQuarter) / 4.0 + 0.5));
}

bool Metronome::_nextForeseenClick(int from, int to, int& at, int& quarter) const
{
    if (!m_blockValid || !(m_phasePerSample > 0.0) || m_lastBarPhase < 0.0 || from >= to)
        return false;
    const int covered = _coveredQuarterCount();
    // The first sample whose phase lies in a later quarter: estimated, then settled by
    // the very test the end of the block uses to move the covered phase on.
    auto beyond = [&](int sample) { return int(std::floor(4.0 * _foreseenPhase(sample))) > covered; };
    const double estimate = std::ceil(((covered + 1) * 0.25 - m_blockPhase) / m_phasePerSample);
    int sample = int(std::min(std::max(estimate, double(from)), double(to)));
    while (sample > from && beyond(sample - 1))
        --sample;
    while (sample < to && !beyond(sample))
        ++sample;
    if (sample >= to)
        return false;
    at = sample;
    quarter = covered + 1;
    return true;
}

void Metronome::replay(double* l, double* r, int n, double cueMix)
{
    _takeResetRequest();
    if (n <= 0 || l == nullptr || r == nullptr)
        return;
    const int from = m_samplesSinceSync;
    if (from > INT_MAX - n) {
        // A block that never ends (no sync for hours): nothing left to foresee.
        m_blockValid = false;
        m_samplesSinceSync = 0;
    } else {
        m_samplesSinceSync = from + n;
    }
    if (!m_playing.load(std::memory_order_acquire) || !m_source)
        return;

    double gain = 1.0 - cueMix;
    if (gain > 0.5)
        gain = 1.0;
    gain = std::isfinite(gain) ? std::max(gain, 0.0) : 0.0;

    int start = 0;
    int at = 0;
    int quarter = 0;
    while (_nextForeseenClick(from + start, from + n, at, quarter)) {
        const int until = at - from;
        _render(l + start, r + start, until - start, gain);
        const int inBar = ((quarter % 4) + 4) % 4;
        _startClick(inBar == 0);
        _cover(inBar * 0.25, inBar);
        start = until;
    }
    _render(l + start, r + start, n - start, gain);

    // The beats up to the last sample's phase are followed now.
    if (m_blockValid && m_phasePerSample > 0.0 && m_lastBarPhase >= 0.0) {
        const double last = _foreseenPhase(from + n - 1);
        if (last - m_blockPhase > shortestPhaseStep(m_lastBarPhase - m_blockPhase))
            _cover(wrapPhase(last), ((int(std::floor(4.0 * last)) % 4) + 4) % 4);
    }
}

void Metronome::_startClick(bool downbeat)
{
    TimeStretchableAudioSource* source = m_source.get();
    if (source == nullptr)
        return;
    source->setTune(downbeat ? kDownbeatTune : kBeatTune);
    source->jumpToPlaybackPosition(0, false);
    source->start();
    m_fired = true;
}

void Metronome::_render(double* l, double* r, int n, double gain)
{
    TimeStretchableAudioSource* source = m_source.get();
    // A click that has ended stays silent until the next beat starts it again.
    if (!m_fired || n <= 0 || source == nullptr || !source->isPlaying())
        return;
    const int capacity = int(m_clickLeft.size());
    for (int done = 0; done < n && capacity > 0;) {
        // The click plays to its very end, also when that falls within the block: a
        // click shorter than a block would otherwise never sound.
        const int remaining = source->getTotalLength() - source->getNextReadPosition();
        if (remaining <= 0) {
            source->setPitch(1.0);
            source->stop();
            return;
        }
        const int count = std::min({n - done, capacity, remaining});
        source->process(m_clickLeft.data(), m_clickRight.data(), count);
        for (int i = 0; i < count; ++i) {
            l[done + i] += kVolume * m_clickLeft[size_t(i)] * gain;
            r[done + i] += kVolume * m_clickRight[size_t(i)] * gain;
        }
        done += count;
    }
}
