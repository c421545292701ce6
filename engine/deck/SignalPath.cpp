/*
 * Renders one deck through its mixer channel while allowing the deck source to be swapped between
 * blocks. process() pins the published source with a BlockSource and passes pieces that fit the
 * work arrays to _processBlock(), which stores a level that idle() later turns into the meter
 * value. resetDeckSource() publishes a new source and parks the old one in m_retiredSources until
 * m_readers is seen at zero. Settings come in through stateChanged(), several of them as atomics
 * shared with the audio block. setBufferSize() has to run before the first block, because the work
 * arrays start out empty.
 */
#include "engine/deck/SignalPath.h"

#include "engine/core/Levels.h"
#include "engine/deck/SignalPathSource.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <algorithm>
#include <cmath>

namespace {

/** The observed settings, in the order they are observed. */
const char* const observedPaths[] = {"/Engine/Master/HighEqFrequency",
                                     "/Engine/Master/HighKillAttenuation",
                                     "/Engine/Master/MediumKillAttenuation",
                                     "/Engine/Master/LowEqFrequency",
                                     "/Engine/Master/LowKillAttenuation",
                                     "/Constants/UseRMSMeters",
                                     "/Constants/MeterDecay",
                                     "/Constants/SkipProtectionTime",
                                     "/Constants/VinylCutoffSharpness",
                                     "/Constants/ExternalControlSpeedSmoothing",
                                     "/Constants/FreeWheelTimeout"};

// About -600 dB relative to full scale, so inaudible, yet large enough to keep filter states
// behind the gain stage out of the subnormal range, where many processors calculate far more
// slowly.
constexpr double denormalGuard = 1e-30;

} // namespace

SignalPath::SignalPath(EDeck deck, EngineListener* listener, ChannelDevice* device, LocationControl* locations,
                       PellorTimer* timer, SourceFactory createSource)
    : m_timerRef(timer)
    , m_createSource(std::move(createSource))
    , m_deck(deck)
{
    m_timer = timer;
    m_equalizer.reset(new Equalizer());
    m_rack.reset(new EffectsRack(deck, listener, device, locations));
    m_listener = listener;
    m_device = device;
    // Uses the built-in 0.8 at this point, since the settings are observed further down;
    // stateChanged() passes a configured duration on with setDuration().
    m_skipTimer.reset(new SkipProtectionTimer(this, timer, m_skipProtectionTime.load(std::memory_order_relaxed)));
    m_needleTimer.reset(new SkipProtectionTimer(this, timer, 0.4));

    // Needs the rack to exist, because the reset hands it the new source. The output rate is still
    // 0.0 here, so the first source learns the real one from setOutputSampleRate().
    resetDeckSource(true);

    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    if (map == nullptr)
        return;
    // Must match observedPaths entry by entry, as the loop pairs the two by index. A new setting
    // needs a place in both arrays, a higher loop bound and an entry in the destructor's list.
    zem::refptr<Property>* observed[] = {
        &m_highEqFrequency,      &m_highKillAttenuation,    &m_mediumKillAttenuation,   &m_lowEqFrequency,
        &m_lowKillAttenuation,   &m_useRMSMetersProperty,   &m_meterDecayProperty,      &m_skipProtectionTimeProperty,
        &m_vinylCutoffSharpness, &m_speedSmoothingProperty, &m_freeWheelTimeoutProperty};
    for (int i = 0; i < 11; ++i) {
        *observed[i] = map->getProperty(observedPaths[i]);
        (*observed[i])->addObserver(this);
    }
}

void SignalPath::stopLoading()
{
    // Each link may be missing: no source, a source without a stretchable model, or a model
    // without a loader. All three cases are skipped.
    auto stop = [](const zem::refptr<SignalPathSource>& source) {
        if (TimeStretchableAudioSource* model = source ? source->getTimeStretchableAudioSource() : nullptr)
            if (DirectAccessSource* loader = model->loader())
                loader->stop();
    };
    stop(m_deckSource);
    for (const zem::refptr<SignalPathSource>& retired : m_retiredSources)
        stop(retired);
}

SignalPath::~SignalPath()
{
    if (m_deckSource)
        m_deckSource->stop();
    // Unpublished before the owning references go, so the atomic pointer does not outlive the
    // object it points to.
    m_published.store(nullptr, std::memory_order_seq_cst);
    m_deckSource.reset();
    m_retiredSources.clear();
    m_skipTimer.reset();
    m_needleTimer.reset();
    // Observers leave before the equaliser is destroyed, because stateChanged() dereferences
    // m_equalizer without a test. Entries are null when the constructor found no StateMap.
    for (Property* property :
         {m_highEqFrequency.get(), m_highKillAttenuation.get(), m_mediumKillAttenuation.get(), m_lowEqFrequency.get(),
          m_lowKillAttenuation.get(), m_useRMSMetersProperty.get(), m_meterDecayProperty.get(),
          m_skipProtectionTimeProperty.get(), m_vinylCutoffSharpness.get(), m_speedSmoothingProperty.get(),
          m_freeWheelTimeoutProperty.get()})
        if (property != nullptr)
            property->removeObserver(this);
    m_rack.reset();
    m_equalizer.reset();
}

// ---------------------------------------------------------------------------------------
// The deck source

void SignalPath::resetDeckSource(bool savePeakData)
{
    // The save choice has to be set while the old source is still referenced, since dropping its
    // last reference is what unloads it.
    if (m_deckSource) {
        m_deckSource->setSavePeaksOnUnload(savePeakData);
        m_deckSource->stopUIFeedback();
    }
    // Stays null without a factory. The channel then publishes null, process() returns early and
    // the queries give their fallback values.
    zem::refptr<SignalPathSource> fresh;
    if (m_createSource) {
        ChannelDevice* device = m_device.get();
        const bool timeStretch = device != nullptr && device->getTimeStretchMode() > 0;
        fresh = m_createSource(m_outputSampleRate, m_deck, timeStretch, m_listener.get(), device);
    }

    // The old source stays referenced here until no block or reader can still hold it, so
    // its last reference (which unloads it) never goes on the audio thread.
    if (m_deckSource)
        m_retiredSources.push_back(m_deckSource);
    // Ownership comes first and publication second, so a reader that loads the new pointer finds a
    // source already referenced. Blocks still working on the old pointer are covered by the
    // retired list.
    m_deckSource = fresh;
    m_published.store(fresh.get(), std::memory_order_seq_cst);

    // Forced, because the mode flag itself has not changed and an unforced call would treat the
    // fresh source as already switched.
    setVinylControlMode(m_vinylControlMode.load(std::memory_order_relaxed), true,
                        m_relativeSpeedMode.load(std::memory_order_relaxed));
    m_rack->setDeckSource(fresh ? fresh->getTimeStretchableAudioSource() : nullptr);
    if (fresh) {
        setControlMode(m_controlMode);
        fresh->setMidiNudgeSensitivity(m_midiNudgeSensitivity);
    }
    // The correction came from synchronising the previous source; 1.0 means none.
    m_tempoRatio = 1.0;
    // If a block is running at this moment the list is kept, and idle() tries again on its next
    // pass.
    _releaseRetiredSources();
}

// Releases all retired sources together or none. With one block in progress m_readers is 1 and the
// list waits; at 0 the sources are dropped on the calling thread, which is why this must not be
// called from the audio block.
void SignalPath::_releaseRetiredSources()
{
    if (m_retiredSources.empty())
        return;
    // No reader now means none holds a retired source: every later one loads the current.
    if (m_readers.load(std::memory_order_seq_cst) == 0)
        m_retiredSources.clear();
}

zem::refptr<SignalPathSource> SignalPath::getDeckSource() const
{
    // The hold covers the gap between loading the raw pointer and taking a counted reference.
    // Without it the idle thread could release the source in between.
    const BlockSource held(*this);
    return zem::refptr<SignalPathSource>(held.get());
}

zem::refptr<SignalPathSource> SignalPath::_source() const
{
    return getDeckSource();
}

// ---------------------------------------------------------------------------------------
// Audio block

void SignalPath::process(double* left, double* right, const float* inputLeft, const float* inputRight, int frames)
{
    // Held across all pieces of the block, so a replacement made meanwhile takes effect with the
    // next block and not halfway through this one.
    const BlockSource held(*this);
    SignalPathSource* source = held.get();
    // The buffers are left as they arrived and the stored level keeps its last value.
    if (source == nullptr)
        return;
    // An empty block still goes through, so the rack receives its timing and the level becomes 0.
    // With a buffer size of 512, a block of 1200 frames is cut into 512, 512 and 176.
    if (frames <= m_bufferSize || frames <= 0) {
        _processBlock(source, left, right, inputLeft, inputRight, frames);
        return;
    }
    // Longer than the work arrays: in pieces that fit.
    for (int done = 0; done < frames; done += m_bufferSize) {
        // With a size of 0 the loop would never advance.
        if (m_bufferSize <= 0)
            return;
        const int n = std::min(m_bufferSize, frames - done);
        _processBlock(source, left + done, right + done, inputLeft != nullptr ? inputLeft + done : nullptr,
                      inputRight != nullptr ? inputRight + done : nullptr, n);
    }
}

void SignalPath::_processBlock(SignalPathSource* source, double* left, double* right, const float* inputLeft,
                               const float* inputRight, int frames)
{
    // Read once, so that the render choice below and the flag passed to the cue send agree within
    // a block.
    const bool lineIn = m_lineInActive.load(std::memory_order_relaxed);
    const bool vinyl = m_vinylControlMode.load(std::memory_order_relaxed);

    // Position and timing information for the rack.
    const int position = source->getNextReadPosition();
    const int samplesToDownBeat = source->getNextDownBeatPosition() - position;
    _applyRackTempo(source);

    const double phase = source->getBarPhase(false, nullptr);
    // The phase is scaled to four beats per bar. With phase 0.6 and previous beat 14, beats is
    // 2.4, the bar's first beat is 14 - 2 = 12 and the position passed on is 14.4.
    const double beats = 4.0 * phase;
    const double barFirstBeat = double(source->getPreviousBeatAbsoluteIndex(position)) - std::floor(beats);
    m_rack->setSyncInfo(double(position), barFirstBeat + beats, barFirstBeat, _isPlaying(source));

    int loopIn = 0, loopOut = 0;
    source->getLoopPosition(loopIn, loopOut);
    const bool inLoop = source->getLoopActive() && loopIn <= position && position <= loopOut;
    const double beatLength = source->getCurrentBeatLength(nullptr);
    // Loop length in bars of four beats: 88200 frames at 22050 frames per beat give 1.0. A beat
    // length of 0, as without a tempo, gives 0 instead of a division by zero.
    const double loopBars = beatLength > 0.0 ? double(loopOut - loopIn) / (4.0 * beatLength) : 0.0;
    m_rack->setLoopInfos(inLoop, loopBars);
    m_rack->setBarPhase(_barPhase(source));

    // Render.
    if (lineIn) {
        // The deck renders into scratch arrays to keep its position moving, while left and right
        // keep the channel input. The arrays hold m_bufferSize frames, a limit process() has
        // already enforced.
        if (frames > 0)
            source->process(m_lineInLeft.data(), m_lineInRight.data(), frames);
    } else if (!vinyl) {
        m_vinylSilenceApplied = false;
        source->process(left, right, frames);
    } else if (inputLeft != nullptr && inputRight != nullptr) {
        m_vinylSilenceApplied = false;
    } else {
        // The speed reset is made once per silent stretch, not per block. The other vinyl and
        // normal branches clear the flag, so the next stretch applies it again.
        if (!m_vinylSilenceApplied) {
            source->setSpeed(1.0, false, true, false);
            if (m_masterDeck.load(std::memory_order_relaxed))
                _setNormalSpeed(source, 1.0);
            m_vinylSilenceApplied = true;
        }
        // A negative frame count would otherwise produce a reversed range.
        std::fill(left, left + std::max(frames, 0), 0.0);
        std::fill(right, right + std::max(frames, 0), 0.0);
    }

    // Gain.
    const double targetGain = m_targetGain.load(std::memory_order_relaxed);
    // Both channels ramp from the same starting gain, so m_appliedGain may change only after the
    // second call. When a long block is cut up, the ramp is complete after the first piece.
    applyGainRamp(left, frames, m_appliedGain, targetGain);
    applyGainRamp(right, frames, m_appliedGain, targetGain);
    for (int i = 0; i < frames; ++i) {
        left[i] += denormalGuard;
        right[i] += denormalGuard;
    }
    m_appliedGain = targetGain;

    // Decides where the equaliser sits: after the rack in default mode, before it otherwise.
    // Reading the mode once guarantees that the equaliser runs exactly once, even if the mode is
    // switched during the block.
    const bool rackDefault = m_rack->defaultMode();
    if (!rackDefault)
        m_equalizer->process(left, right, frames);

    // The rack works on copies so the send level can blend its output with the dry signal.
    if (frames > 0) {
        std::copy(left, left + frames, m_rackLeft.data());
        std::copy(right, right + frames, m_rackRight.data());
        m_rack->process(m_rackLeft.data(), m_rackRight.data(), frames);
    }
    // At 0.25 the output is 0.75 of the dry signal plus 0.25 of the rack's; at the initial 1.0 it
    // is the rack's output alone.
    const double send = m_rackSendLevel.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i) {
        left[i] = (1.0 - send) * left[i] + send * m_rackLeft[size_t(i)];
        right[i] = (1.0 - send) * right[i] + send * m_rackRight[size_t(i)];
    }

    if (rackDefault)
        m_equalizer->process(left, right, frames);

    // Placed ahead of the channel volume, so a closed fader does not silence the headphones.
    if (ChannelDevice* device = m_device.get())
        device->sendToCue(m_deck, m_cueSelected.load(std::memory_order_relaxed), left, right, frames, samplesToDownBeat,
                          _currentTempo(source), lineIn);

    // Channel volume.
    const double volume = m_channelVolume.load(std::memory_order_relaxed);
    // A changed volume is ramped across the block to avoid a step in the signal. A steady one is
    // applied with equal end points, and exactly 1.0 costs nothing.
    if (m_appliedVolume != volume) {
        applyGainRamp(left, frames, m_appliedVolume, volume);
        applyGainRamp(right, frames, m_appliedVolume, volume);
        m_appliedVolume = volume;
    } else if (volume != 1.0) {
        applyGainRamp(left, frames, volume, volume);
        applyGainRamp(right, frames, volume, volume);
    }

    // Level of the right channel: its largest value (not magnitude), or its RMS.
    double level = 0.0;
    if (m_useRMSMeters.load(std::memory_order_relaxed)) {
        double sum = 0.0;
        for (int i = 0; i < frames; ++i)
            sum += right[i] * right[i];
        level = frames > 0 ? std::sqrt(sum / double(frames)) : 0.0;
    } else {
        for (int i = 0; i < frames; ++i)
            level = std::max(level, right[i]);
    }
    // Measured after the volume, so the meter follows the fader. Each piece of a long block
    // overwrites the value, leaving that of the last piece for idle().
    m_blockLevel.store(level, std::memory_order_relaxed);

    if (!rackDefault)
        m_rack->processSend(left, right, frames);
}

// Keeps a scratched record from dragging the rack's tempo along. Under vinyl control a measured
// speed of 1.05 uses the current tempo, and 0.87 with an average of 0.95 uses the averaged tempo.
// At 0.5 nothing is set and the rack keeps its previous tempo.
void SignalPath::_applyRackTempo(SignalPathSource* source)
{
    const double measured = m_measuredVinylSpeed.load(std::memory_order_relaxed);
    const double averaged = m_averagedVinylSpeed.load(std::memory_order_relaxed);
    if (m_lineInActive.load(std::memory_order_relaxed) || !m_vinylControlMode.load(std::memory_order_relaxed)
        || (measured >= 0.9 && measured <= 1.1))
        m_rack->setTempo(_currentTempo(source));
    else if (measured > 0.85 && measured < 1.15 && averaged > 0.9 && averaged < 1.1)
        m_rack->setTempo(_currentTempoAverage(source));
}

// ---------------------------------------------------------------------------------------
// Idle work

void SignalPath::idle()
{
    // The local reference keeps this source alive to the end of the pass, even if one of the calls
    // below replaces the deck source.
    zem::refptr<SignalPathSource> source = m_deckSource;
    _releaseRetiredSources();
    if (!source)
        return;
    source->idle();
    updateTimingInfo();
    updatePlayInfo();
    m_rack->idle();

    zem::refptr<EngineListener> listener(m_listener.get());
    const float level = float(m_blockLevel.load(std::memory_order_relaxed));
    double value = 0.0;
    if (level >= 1e-5f) {
        if (listener)
            listener->setVolumeClipped(m_deck, level > 1.0f);
        // Rounds to hundredths and caps at 1.0: a level of 0.456 becomes 0.46, and 1.3 becomes
        // 1.0.
        value = std::floor((level > 1.0f ? 100.0 : 100.0 * double(level)) + 0.5) / 100.0;
    }
    // The meter rises at once but falls by at most one decay step per idle pass: from 0.80 with a
    // decay of 0.025 and a level of 0.10 it goes to 0.775.
    m_meterValue = std::max(value, std::max(0.0, m_meterValue - m_meterDecay.load(std::memory_order_relaxed)));
    if (listener)
        listener->setDeckVolumeMeter(m_deck, m_meterValue);
    _vinylIdle(source.get());
}

void SignalPath::updateTimingInfo()
{
    zem::refptr<SignalPathSource> source = m_deckSource;
    if (!source || m_deck == DeckNone)
        return;
    if (m_lineInActive.load(std::memory_order_relaxed))
        source->updateTimingInfo(getAverageTempo(), getCurrentTempo());
    else
        source->updateTimingInfo(source->getAverageTempo(), -1.0);
}

void SignalPath::updatePlayInfo()
{
    // Only changes are reported, and the status is recorded even if the listener has gone. As the
    // record starts at false, a deck that has not yet played reports nothing.
    if (m_deck == DeckNone || !m_deckSource)
        return;
    const bool playing = _isPlaying(m_deckSource.get());
    if (playing == m_lastReportedPlayStatus)
        return;
    m_lastReportedPlayStatus = playing;
    zem::refptr<EngineListener> listener(m_listener.get());
    if (listener)
        listener->playStatus(m_deck, playing);
}

// ---------------------------------------------------------------------------------------
// Settings

double SignalPath::_unnormalized(Property* property) const
{
    // Another translator type yields 0.0, which is no usable frequency, so stateChanged() checks
    // the type before it calls this.
    auto* translator = dynamic_cast<NormalizedFloatTranslator*>(property->translator());
    return translator != nullptr ? double(translator->unnormalized()) : 0.0;
}

// Routes a changed setting to the member it belongs to. A value behind an unexpected translator
// type is ignored and the earlier one stays. The kill attenuations and the vinyl cutoff match no
// branch, so their changes have no effect here.
void SignalPath::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    if (property == m_highEqFrequency.get() || property == m_lowEqFrequency.get()) {
        // Only the first value is taken: the crossovers are start-up settings.
        const bool high = property == m_highEqFrequency.get();
        bool& applied = high ? m_highCrossoverApplied : m_lowCrossoverApplied;
        // Returns without setting the flag when the translator does not fit, so a later usable
        // value can still be taken.
        if (applied || dynamic_cast<NormalizedFloatTranslator*>(property->translator()) == nullptr)
            return;
        applied = true;
        if (high)
            m_equalizer->setHighFrequency(_unnormalized(property));
        else
            m_equalizer->setLowFrequency(_unnormalized(property));
        return;
    }
    auto* text = dynamic_cast<StringTranslator*>(property->translator());
    if (text == nullptr)
        return;
    if (property == m_useRMSMetersProperty.get())
        m_useRMSMeters.store(text->toBool(), std::memory_order_relaxed);
    else if (property == m_meterDecayProperty.get())
        m_meterDecay.store(double(text->toFloat()), std::memory_order_relaxed);
    else if (property == m_skipProtectionTimeProperty.get()) {
        m_skipProtectionTime.store(double(text->toFloat()), std::memory_order_relaxed);
        // The destructor drops the timers before it removes the observers, so a change arriving
        // between the two finds no timer.
        if (m_skipTimer)
            m_skipTimer->setDuration(double(text->toFloat()));
    } else if (property == m_speedSmoothingProperty.get())
        m_speedSmoothing.store(text->toFloat(), std::memory_order_relaxed);
    else if (property == m_freeWheelTimeoutProperty.get())
        m_freeWheelTimeout.store(text->toInt(), std::memory_order_relaxed);
}

void SignalPath::setBufferSize(int frames)
{
    // Any other size reallocates, a smaller one included, and leaves the arrays zeroed. process()
    // uses their storage directly, so the two must not overlap.
    if (frames == m_bufferSize || frames < 0)
        return;
    m_bufferSize = frames;
    m_rack->setBufferSize(frames);
    for (std::vector<double>* array : {&m_lineInLeft, &m_lineInRight, &m_rackLeft, &m_rackRight})
        std::vector<double>(size_t(frames)).swap(*array);
}

void SignalPath::setOutputSampleRate(double rate)
{
    // Without a deck source the rate is not even stored. Once stored, it is also given to every
    // source that resetDeckSource() creates.
    if (rate == m_outputSampleRate || !m_deckSource)
        return;
    m_outputSampleRate = rate;
    m_deckSource->setOutputSampleRate(rate);
    m_equalizer->setSampleRate(rate);
    m_rack->setSampleRate(rate);
}

void SignalPath::setSourceSampleRate(double rate)
{
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get())
        source->setSourceSampleRate(rate);
}

// ---------------------------------------------------------------------------------------
// Queries

bool SignalPath::isScratching() const
{
    // The queries load the published pointer once and test that copy. Loading it a second time
    // after the test could return a different source, or null.
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source && source->isScratching();
}

bool SignalPath::wasScratching() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source && source->wasScratching();
}

bool SignalPath::isNudgingPlatter() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source && source->isNudgingPlatter();
}

bool SignalPath::hasUsableTempoForSync() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source && source->hasUsableTempoForSync();
}

bool SignalPath::isFullyLoaded() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source && source->isFullyLoaded();
}

bool SignalPath::isFastReading() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source && source->isFastReading();
}

int SignalPath::getNextReadPosition() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    // -1 marks a missing source, since 0 is a real position.
    return source ? source->getNextReadPosition() : -1;
}

juce::File SignalPath::getFile() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source ? source->getFile() : juce::File();
}

double SignalPath::getDetectedTempo() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source ? source->getDetectedTempo() : -1.0;
}

int SignalPath::getAnchorCount() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source ? source->getAnchorCount() : 0;
}

// Under vinyl control the record decides: it must turn forwards faster than 0.2 or be
// free-wheeling, and the position must lie before the end. A speed of 0.1 or -1.0 alone therefore
// counts as stopped. The caller has to keep the source held.
bool SignalPath::_isPlaying(SignalPathSource* source) const
{
    if (m_vinylControlMode.load(std::memory_order_relaxed)) {
        const bool turning = m_measuredVinylSpeed.load(std::memory_order_relaxed) > 0.2
            || m_freeWheeling.load(std::memory_order_relaxed);
        return turning && source->getNextReadPosition() < source->getTotalLength();
    }
    return source->isPlaying();
}

bool SignalPath::isPlaying() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source && _isPlaying(source);
}

double SignalPath::getCurrentPositionInSeconds() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    // Written as a negated comparison so that a NaN rate is rejected along with 0.0, the value
    // before any rate is set.
    if (!source || m_lineInActive.load(std::memory_order_relaxed) || !(m_outputSampleRate > 0.0))
        return -1.0;
    // 441000 frames at 44100 Hz are 10 seconds of track, shown as 8 at speed 1.25.
    return double(source->getNextReadPosition()) / m_outputSampleRate / _timeScale(source);
}

double SignalPath::getRemainingTime() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source || m_lineInActive.load(std::memory_order_relaxed) || !(m_outputSampleRate > 0.0))
        return -1.0;
    const int total = source->getTotalLength();
    // An empty source has length 0 and reports no time left, whatever its read position.
    const double left = total > 0 ? double(total - source->getNextReadPosition()) : 0.0;
    return left / m_outputSampleRate / _timeScale(source);
}

double SignalPath::_timeScale(SignalPathSource* source) const
{
    // Track time runs at the deck's speed; a deck held at (or near) speed 0, or a reversed
    // needle, must not turn the display into infinity or a negative time.
    const double speed = std::abs(_currentSpeed(source));
    return std::isfinite(speed) && speed > 1e-3 ? speed : 1.0;
}

bool SignalPath::cueOrOffsetWasTriggered() const
{
    // Line-in hides the flag without clearing it, so an uncleared trigger shows again once line-in
    // is off.
    return !m_lineInActive.load(std::memory_order_relaxed) && m_cueOrOffsetTriggered.load(std::memory_order_relaxed);
}

void SignalPath::clearCueOrOffsetWasTriggered()
{
    // Resets the line-in trigger as well, so callers must read both flags before clearing.
    m_cueOrOffsetTriggered.store(false, std::memory_order_relaxed);
    m_lineInTriggered.store(false, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Forwarded settings

void SignalPath::setSchaffelMode(bool on)
{
    m_rack->setSchaffelMode(on);
}

void SignalPath::setMidiNudgeSensitivity(int sensitivity)
{
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get()) {
        // Remembered so that resetDeckSource() can pass it to the next source; without a current
        // source the new value is dropped.
        m_midiNudgeSensitivity = sensitivity;
        source->setMidiNudgeSensitivity(sensitivity);
    }
}

void SignalPath::setRelativeModeRotational(bool rotational)
{
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get()) {
        m_relativeModeRotational.store(rotational, std::memory_order_relaxed);
        source->setRelativeModeRotational(rotational);
    }
}

void SignalPath::setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid)
{
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get())
        source->setOtherDeckTimeInfo(barPhase, otherBpm, valid);
}

void SignalPath::setMinMaxBPM(int minBpm, int maxBpm)
{
    // The channel keeps no copy of the limits, so resetDeckSource() has none to hand to a fresh
    // source.
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get())
        source->setMinMaxBPM(minBpm, maxBpm);
}

void SignalPath::resetParameters()
{
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get())
        source->resetParameters();
}

void SignalPath::saveQuickCueAtPosition(int index, int frame)
{
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get())
        source->saveQuickCueAtPosition(index, frame);
}

void SignalPath::clearQuickCues()
{
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get())
        source->clearAssignements(true);
}

void SignalPath::setRMSVolume(double, double level)
{
    // Shares its storage with the level _processBlock() writes, so the value lasts until the next
    // rendered block. idle() reads it for the meter; the first argument is ignored.
    m_blockLevel.store(level, std::memory_order_relaxed);
}
