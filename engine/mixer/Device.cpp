#include "engine/mixer/Device.h"

#include "engine/core/EngineLog.h"
#include "engine/core/Levels.h"
#include "engine/mixer/Cue.h"
#include "engine/mixer/Limiter.h"
#include "engine/master/Metronome.h"
#include "engine/master/Recorder.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const char* const limiterActivePath = "/Constants/LimiterActive";
const char* const synchroRefreshTimePath = "/Constants/SynchroRefreshTime";
const char* const useRMSMetersPath = "/Constants/UseRMSMeters";
const char* const timeStretchModePath = "/Engine/Master/TimeStretchMode";
const char* const meterDecayPath = "/Constants/MeterDecay";

/** The level of one channel: RMS, or the largest sample value (not magnitude) from 0. */
double meterLevel(const double* samples, int n, bool rms)
{
    if (rms) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
            sum += samples[k] * samples[k];
        return std::sqrt(sum / n);
    }
    double level = 0.0;
    for (int k = 0; k < n; ++k)
        level = std::max(level, samples[k]);
    return level;
}

/** Raises a peak hold by two levels; clears it first when the idle tick asked. */
void raiseHold(std::atomic<double>& hold, std::atomic<bool>& reset, double left, double right)
{
    double value = hold.load(std::memory_order_relaxed);
    if (reset.exchange(false, std::memory_order_acq_rel))
        value = 0.0;
    hold.store(std::max({value, left, right}), std::memory_order_relaxed);
}

/** Raises a peak hold by the block's two levels. */
void raisePeakHold(std::atomic<double>& hold, std::atomic<bool>& reset, const double* left, const double* right, int n,
                   bool rms)
{
    const double l = meterLevel(left, n, rms);
    const double r = meterLevel(right, n, rms);
    // An RMS level over no samples is no number; it leaves the hold as it is.
    if (std::isnan(l) || std::isnan(r))
        return;
    raiseHold(hold, reset, l, r);
}

void addToOutput(float* out, const double* in, int n)
{
    for (int k = 0; k < n; ++k)
        out[k] += float(in[k]);
}

bool validDeck(EDeck deck)
{
    return deck >= Deck1 && deck <= Deck4;
}

/** Blocks of a quarter MB and more (the effect units' delay and loop buffers, the decks'
    stream blocks) are mapped on their own and unmapped when freed. By default the C library
    raises that threshold to the largest block freed so far; the buffers then come from the
    heap, and each effect change, snapshot recall or re-rate left megabytes there, free but
    resident, which the next buffer of another size could not reuse. Once per process; the
    sanitizers bring their own allocator, which ignores it. */
void mapLargeBlocksOnTheirOwn()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
#endif
}

} // namespace

Device::Device(EngineListener* listener, LocationControl* locations, PellorTimer* timer)
    : Device(listener, locations, timer, &Device::createDeckSource)
{
}

Device::Device(EngineListener* listener, LocationControl* locations, PellorTimer* timer,
               SignalPath::SourceFactory createSource)
    : m_listener(listener)
    , m_timerRef(timer)
{
    mapLargeBlocksOnTheirOwn();
    m_timer = timer;
    for (int d = 0; d < deckCount; ++d) {
        m_timecodeChannel[size_t(d)] = d;
        m_sideA[size_t(d)] = d == Deck1;
        m_sideB[size_t(d)] = d == Deck2;
    }

    // The recorder and the metronome are created here, before the cue.
    m_recorder.reset(new Recorder(listener));
    m_metronome.reset(new Metronome(listener, this));
    m_cue.reset(new Cue());
    m_masterLimiter.reset(new Limiter(true, listener));
    m_cueLimiter.reset(new Limiter(false, listener));
    for (int d = 0; d < deckCount; ++d)
        m_decks[size_t(d)] = new SignalPath(EDeck(d), listener, this, locations, timer, createSource);

    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        // Each property is stored before it is observed: adding the observer delivers its value.
        m_limiterActiveProperty = map->getProperty(limiterActivePath);
        m_limiterActiveProperty->addObserver(this);
        m_synchroRefreshTimeProperty = map->getProperty(synchroRefreshTimePath);
        m_synchroRefreshTimeProperty->addObserver(this);
        if (auto* text = dynamic_cast<StringTranslator*>(m_limiterActiveProperty->translator()))
            m_limiterActive.store(text->toBool(), std::memory_order_relaxed);
        m_useRMSMetersProperty = map->getProperty(useRMSMetersPath);
        m_useRMSMetersProperty->addObserver(this);
        m_timeStretchModeProperty = map->getProperty(timeStretchModePath);
        m_timeStretchModeProperty->addObserver(this);
        m_meterDecayProperty = map->getProperty(meterDecayPath);
        m_meterDecayProperty->addObserver(this);
        if (auto* text = dynamic_cast<StringTranslator*>(m_synchroRefreshTimeProperty->translator()))
            if (const int ms = text->toInt(); ms > 0)
                m_resyncPeriod = ms * 0.001;
    }

    if (timer != nullptr)
        timer->registerReceiver(this);
}

void Device::stopLoading()
{
    for (zem::refptr<SignalPath>& deck : m_decks)
        if (deck)
            deck->stopLoading();
}

Device::~Device()
{
    // A deck still loading reports to the device (deckChanged() reads every deck): all
    // loaders stop before the first deck goes.
    stopLoading();
    if (PellorTimer* timer = m_timerRef.get())
        timer->unregisterReceiver(this);
    for (Property* property :
         {m_limiterActiveProperty.get(), m_synchroRefreshTimeProperty.get(), m_useRMSMetersProperty.get(),
          m_timeStretchModeProperty.get(), m_meterDecayProperty.get()})
        if (property != nullptr)
            property->removeObserver(this);
    for (std::vector<double>& buffer : m_buffers)
        std::vector<double>().swap(buffer);
    Limiter::freeResources();
    m_metronome.reset();
    m_cue.reset();
    m_recorder.reset();
    m_cueLimiter.reset();
    m_masterLimiter.reset();
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck = nullptr;
}

// ---------------------------------------------------------------------------------------
// Set-up

void Device::setup(double sampleRate, int blockSize)
{
    setBufferSize(blockSize);
    setOutputSampleRate(sampleRate);
    m_mainCrossfader.init(sampleRate, blockSize);
    m_pflCrossfader.init(sampleRate, blockSize);
}

void Device::setBufferSize(int n)
{
    if (n <= m_largestBlockSize)
        return;
    m_largestBlockSize = n;
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->setBufferSize(n);
    // The recorder and the metronome are sized here too.
    m_recorder->setBufferSize(n);
    m_metronome->setBufferSize(n);
    m_cue->setBufferSize(n);
    for (std::vector<double>& buffer : m_buffers)
        std::vector<double>(size_t(n)).swap(buffer);
}

void Device::setOutputSampleRate(double sampleRate)
{
    if (!(sampleRate > 0.0)) {
        qCWarning(lcEngine, "void Device::setOutputSampleRate(double): the rate %g is not above 0; ignored",
                  sampleRate);
        return;
    }
    m_masterLimiter->setSampleRate(sampleRate);
    m_cueLimiter->setSampleRate(sampleRate);
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->setOutputSampleRate(sampleRate);
    m_recorder->setSampleRate(sampleRate);
    m_metronome->setSampleRate(sampleRate);
    m_outputSampleRate = sampleRate;
}

void Device::setSourceSampleRate(EDeck deck, double sampleRate)
{
    if (SignalPath* path = getSignalPath(deck))
        path->setSourceSampleRate(sampleRate);
}

SignalPath* Device::getSignalPath(EDeck deck) const
{
    return validDeck(deck) ? m_decks[size_t(deck)].get() : nullptr;
}

// ---------------------------------------------------------------------------------------
// The audio callback

void Device::audio(float** master, float** deckOutputs, float** cue, float** deckInputs, const float** deviceInputs,
                   int frames, int& masterDeck, double& tempo, double& barPhase, double& next16Tempo,
                   double& next16Position, bool& masterNudging)
{
    // Filter tails decay through numbers too small for the processor's fast path (a
    // high-pass stops the denormal guard's offset), which made an equaliser several times
    // slower on quiet passages. Flushed to zero they are far below any sample a float output
    // can carry; the caller's mode comes back with the block.
    const juce::ScopedNoDenormals noDenormals;

    // The master-deck request and the sync bookkeeping run once per host block.
    _synchronizeBlock(frames);

    // A host block longer than the buffers is rendered in pieces of at most their size.
    const int piece = m_largestBlockSize;
    for (int done = 0; piece > 0 && done < frames; done += piece) {
        const int n = std::min(piece, frames - done);
        auto shift = [done](auto* const* pointers, int count, auto* out) {
            for (int i = 0; i < count; ++i)
                out[i] = pointers != nullptr && pointers[i] != nullptr ? pointers[i] + done : nullptr;
        };
        float* masterAt[2];
        float* cueAt[2];
        float* deckOutputsAt[2 * deckCount];
        const float* deckInputsAt[2 * deckCount];
        const float* deviceInputsAt[2 * deckCount];
        shift(master, 2, masterAt);
        shift(cue, 2, cueAt);
        shift(deckOutputs, 2 * deckCount, deckOutputsAt);
        shift(deckInputs, 2 * deckCount, deckInputsAt);
        shift(deviceInputs, 2 * deckCount, deviceInputsAt);
        _renderBlock(masterAt, deckOutputsAt, cueAt, deckInputsAt, deviceInputsAt, n);
    }

    _reportMaster(masterDeck, tempo, barPhase, next16Tempo, next16Position, masterNudging);

    const double requested = m_requestedMasterTempo.exchange(-1.0, std::memory_order_relaxed);
    if (requested != -1.0 && m_masterDeck == DeckNone)
        tempo = requested;

    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->clearCueOrOffsetWasTriggered();
}

void Device::_renderBlock(float* const* master, float* const* deckOutputs, float* const* cue,
                          const float* const* deckInputs, const float* const* deviceInputs, int n)
{
    m_cue->zero(n);

    for (int d = 0; d < deckCount; ++d) {
        double* left = _buffer(2 * d);
        double* right = _buffer(2 * d + 1);
        const float* inLeft = deckInputs[2 * d];
        const float* inRight = deckInputs[2 * d + 1];
        if (inLeft != nullptr && inRight != nullptr) {
            std::copy(inLeft, inLeft + n, left);
            std::copy(inRight, inRight + n, right);
        } else {
            std::fill(left, left + n, 0.0);
            std::fill(right, right + n, 0.0);
        }
    }
    for (int b = SideALeft; b <= SideBRight; ++b)
        std::fill(_buffer(b), _buffer(b) + n, 0.0);

    for (int d = 0; d < deckCount; ++d) {
        const int c =
            std::min(std::max(m_timecodeChannel[size_t(d)].load(std::memory_order_relaxed), 0), deckCount - 1);
        m_decks[size_t(d)]->process(_buffer(2 * d), _buffer(2 * d + 1), deviceInputs[2 * c], deviceInputs[2 * c + 1],
                                    n);
    }

    std::fill(_buffer(PhoneLeft), _buffer(PhoneLeft) + n, 0.0);
    std::fill(_buffer(PhoneRight), _buffer(PhoneRight) + n, 0.0);

    if (m_internalMixerMode.load(std::memory_order_relaxed)) {
        _mixInternally(master, cue, n);
        return;
    }

    // Separate deck outputs: each deck's left and right to its own pair.
    for (int d = 0; d < deckCount; ++d) {
        float* outLeft = deckOutputs[2 * d];
        float* outRight = deckOutputs[2 * d + 1];
        if (outLeft == nullptr || outRight == nullptr)
            continue;
        addToOutput(outLeft, _buffer(2 * d), n);
        addToOutput(outRight, _buffer(2 * d + 1), n);
    }
}

void Device::_mixInternally(float* const* master, float* const* cue, int n)
{
    double* const sideA[2] = {_buffer(SideALeft), _buffer(SideARight)};
    double* const sideB[2] = {_buffer(SideBLeft), _buffer(SideBRight)};
    double* const mix[2] = {_buffer(MasterLeft), _buffer(MasterRight)};
    double* const phones[2] = {_buffer(PhoneLeft), _buffer(PhoneRight)};

    bool feedsSide[deckCount];
    for (int d = 0; d < deckCount; ++d) {
        const bool a = m_sideA[size_t(d)].load(std::memory_order_relaxed);
        const bool b = m_sideB[size_t(d)].load(std::memory_order_relaxed);
        feedsSide[d] = a || b;
        for (int ch = 0; ch < 2; ++ch) {
            const double* in = _buffer(2 * d + ch);
            if (a)
                for (int k = 0; k < n; ++k)
                    sideA[ch][k] += in[k];
            if (b)
                for (int k = 0; k < n; ++k)
                    sideB[ch][k] += in[k];
        }
    }

    const bool shuffle = m_schaffelMode.load(std::memory_order_relaxed);
    const double rate = m_outputSampleRate;
    m_mainCrossfader.process(sideA, sideB, mix, n, std::fmod(m_crossfaderDeckBarPhase * 4.0, 1.0),
                             m_crossfaderDeckTempo / (rate * 60.0), shuffle);
    if (m_crossfaderPFL.load(std::memory_order_relaxed))
        m_pflCrossfader.process(sideA, sideB, phones, n, std::fmod(m_bestDeckBarPhase * 4.0, 1.0),
                                m_bestDeckTempo / (rate * 60.0), shuffle);

    for (int d = 0; d < deckCount; ++d)
        if (!feedsSide[d])
            for (int ch = 0; ch < 2; ++ch) {
                const double* in = _buffer(2 * d + ch);
                for (int k = 0; k < n; ++k)
                    mix[ch][k] += in[k];
            }

    // Master gain: a ramp over the block to a new volume; exactly 1.0 leaves the samples alone.
    const double masterTarget = m_masterVolumeTarget.load(std::memory_order_relaxed);
    if (masterTarget != m_masterGain || m_masterGain != 1.0) {
        applyGainRamp(mix[0], n, m_masterGain, masterTarget);
        applyGainRamp(mix[1], n, m_masterGain, masterTarget);
        m_masterGain = masterTarget;
    }

    const bool rms = m_useRMSMeters.load(std::memory_order_relaxed);
    raisePeakHold(m_masterPeakHold, m_masterPeakReset, mix[0], mix[1], n, rms);

    const bool limit = m_limiterActive.load(std::memory_order_relaxed) && getEngineQuality();
    if (limit)
        m_masterLimiter->process(mix[0], mix[1], n);

    m_recorder->process(mix[0], mix[1], n);

    const bool masterOut = master[0] != nullptr && master[1] != nullptr;
    if (masterOut) {
        addToOutput(master[0], mix[0], n);
        addToOutput(master[1], mix[1], n);
    }

    // Headphone bus: from here on the master pair holds the headphone mix.
    if (m_splitCue.load(std::memory_order_relaxed) && masterOut)
        m_cue->recordSplitMaster(master[0], master[1], n);
    const double cueMix = m_cueMix.load(std::memory_order_relaxed);
    m_cue->process(mix[0], mix[1], cueMix, n);

    if (m_metronomeOn.load(std::memory_order_relaxed))
        m_metronome->replay(mix[0], mix[1], n, cueMix);

    const double phoneTarget = m_phoneVolumeTarget.load(std::memory_order_relaxed);
    const double phoneFrom = m_phoneGain;
    const double phoneStep = phoneTarget != phoneFrom ? (phoneTarget - phoneFrom) / n : 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < n; ++k)
            phones[ch][k] = (phones[ch][k] + mix[ch][k]) * (phoneFrom + phoneStep * k);
    m_phoneGain = phoneTarget;

    raisePeakHold(m_cuePeakHold, m_cuePeakReset, phones[0], phones[1], n, rms);

    if (limit)
        m_cueLimiter->process(phones[0], phones[1], n);

    if (cue[0] != nullptr && cue[1] != nullptr) {
        addToOutput(cue[0], phones[0], n);
        addToOutput(cue[1], phones[1], n);
    }
}

void Device::_reportMaster(int& masterDeck, double& tempo, double& barPhase, double& next16Tempo,
                           double& next16Position, bool& masterNudging)
{
    masterDeck = m_masterDeck.load(std::memory_order_relaxed);
    SignalPath* path = getSignalPath(EDeck(masterDeck));
    masterNudging = path != nullptr && path->isNudgingPlatter();
    if (path == nullptr) {
        tempo = -1.0;
        return;
    }
    const bool scratching = path->isScratching();
    const bool skipping = path->isSkipping();
    if (!path->cueOrOffsetWasTriggered() && !scratching && !skipping) {
        m_masterShortLoop = false;
        tempo = path->getCurrentTempo();
        barPhase = path->getBarPhase(true, &m_masterShortLoop);
        path->getNext16TempoAndPosition(next16Tempo, next16Position);
        return;
    }
    if ((!scratching && !skipping && path->isPlaying()) || path->lineInWasTriggered()) {
        m_masterShortLoop = false;
        barPhase = path->getBarPhase(true, &m_masterShortLoop);
        tempo = -2.0;
        return;
    }
    tempo = -1.0;
}

// ---------------------------------------------------------------------------------------
// Idle work and meters

void Device::setVolume(double left, double right)
{
    raiseHold(m_masterPeakHold, m_masterPeakReset, left, right);
}

void Device::setCueVolume(double left, double right)
{
    raiseHold(m_cuePeakHold, m_cuePeakReset, left, right);
}

void Device::idle()
{
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->idle();
    // The recorder's and, while it is on, the metronome's idle work go here.
    m_recorder->idle();
    if (m_metronomeOn.load(std::memory_order_relaxed))
        m_metronome->idle();

    // Without the internal mix no block raises or resets the holds: they read silence.
    if (!internalMixerMode()) {
        m_masterPeakHold.store(0.0, std::memory_order_relaxed);
        m_cuePeakHold.store(0.0, std::memory_order_relaxed);
    }
    const double decay = m_meterDecay.load(std::memory_order_relaxed);
    auto update = [decay](std::atomic<double>& hold, std::atomic<bool>& reset, double& meter) {
        float peak = float(hold.load(std::memory_order_relaxed));
        if (peak < 1e-5f)
            peak = 0.0f;
        meter = std::max(double(peak), std::max(0.0, meter - decay));
        reset.store(true, std::memory_order_release);
    };
    update(m_masterPeakHold, m_masterPeakReset, m_masterMeter);
    zem::refptr<EngineListener> listener(m_listener.get());
    if (listener)
        listener->setMasterVolumeMeter(m_masterMeter);
    update(m_cuePeakHold, m_cuePeakReset, m_cueMeter);
    if (listener)
        listener->setCueVolumeMeter(m_cueMeter);

    m_masterLimiter->idle();
    m_cueLimiter->idle();
}

void Device::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    if (property == m_timeStretchModeProperty.get()) {
        if (auto* list = dynamic_cast<StringListTranslator*>(property->translator()))
            m_timeStretchMode.store(list->currentIdx(), std::memory_order_relaxed);
        // A deck source stretches or not from its creation on: loaded tracks are loaded
        // again into new ones (on the idle thread, where loads run).
        for (zem::refptr<SignalPath>& deck : m_decks)
            if (deck->isFullyLoaded())
                deck->loadFile(deck->getFile().getFullPathName());
        return;
    }
    auto* text = dynamic_cast<StringTranslator*>(property->translator());
    if (text == nullptr)
        return;
    if (property == m_limiterActiveProperty.get()) {
        m_limiterActive.store(text->toBool(), std::memory_order_relaxed);
    } else if (property == m_useRMSMetersProperty.get()) {
        m_useRMSMeters.store(text->toBool(), std::memory_order_relaxed);
    } else if (property == m_meterDecayProperty.get()) {
        const float decay = text->toFloat();
        if (decay >= 0.0f)
            m_meterDecay.store(decay, std::memory_order_relaxed);
        else
            qCWarning(lcEngine, "void Device::stateChanged(Property*): a negative meter decay is refused");
    }
}

// ---------------------------------------------------------------------------------------
// The deck channels' cue sends and other calls from the decks

void Device::addToCue(EDeck deck)
{
    m_cue->registerSender(deck);
}

void Device::removeFromCue(EDeck deck)
{
    m_cue->unregisterSender(deck);
}

void Device::sendToCue(EDeck deck, bool cueOn, const double* left, const double* right, int frames,
                       int missingSamplesBeforeBar, double sourceTempo, bool useMaster)
{
    if (m_crossfaderPFL.load(std::memory_order_relaxed))
        return;
    if (m_splitCue.load(std::memory_order_relaxed) && cueOn)
        m_cue->recordSplitDeck(left, right, frames);
    if (!cueOn)
        return;
    if (useMaster && m_masterTempo > 0.0) {
        missingSamplesBeforeBar = int((1.0 - m_masterBarPhase) * 4.0 * (m_outputSampleRate * 60.0 / m_masterTempo));
        sourceTempo = m_masterTempo;
    }
    m_cue->record(deck, left, right, frames, missingSamplesBeforeBar, sourceTempo);
}

void Device::suspendResumeSynchronization(bool suspended, EDeck deck)
{
    if (validDeck(deck))
        m_synchronizationSuspended[size_t(deck)].store(suspended, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Master recording

void Device::zem_enableRecording(bool on)
{
    if (on)
        m_recorder->startRecording();
    else
        m_recorder->stopRecording();
}

void Device::zem_setRecorderFileName(const juce::String& path)
{
    // A relative path would land wherever the process happens to run.
    if (path.isNotEmpty() && !juce::File::isAbsolutePath(path)) {
        qCWarning(lcEngine,
                  "void Device::zem_setRecorderFileName(const juce::String&): \"%s\" is not an absolute path; "
                  "a recording to it fails",
                  path.toRawUTF8());
        m_recorder->setOutputFile(juce::File());
        return;
    }
    m_recorder->setOutputFile(juce::File(path));
}

// ---------------------------------------------------------------------------------------
// Metronome

void Device::zem_setMetronome(bool on)
{
    m_metronomeOn.store(on, std::memory_order_relaxed);
    if (on)
        m_metronome->trigger();
    else
        m_metronome->stop();
}

void Device::zem_setMetronomeFilename(juce::String name)
{
    m_metronome->setFileName(name);
}
