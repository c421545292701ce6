/*
 * Records the deck into a loop and repeats a slice of it whose length follows knob and tempo.
 * While the effect is off, audio since the last grid point gathers in a pre-buffer; _capture()
 * copies it to the head of the loop, so the repeat begins on the grid even when switched on late.
 * processImp() then moves from Starting through Repeating, and setEnabled(false) leads through
 * Resuming back to Inactive, with a short fade at both ends. One lock word guards the buffers and
 * positions between re-rating, capture and audio processing.
 */
#include "engine/effects/Repeat.h"

#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/utils/Utils.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kLn2 = 0.6931471805599453;
/** 1.202 as the single-precision constant it was tuned as. */
constexpr double kKnobSlope = 1.2020000219345093;
/** The most frames a loop buffer holds, whatever the constants say. */
constexpr double kMaximumLoopFrames = 134217728.0;
/** Ranges the constants must lie in; other values are refused with a log line. */
constexpr double kLargestLoopSize = 16.0;
constexpr double kLargestMinimumSize = 65536.0;
constexpr double kLargestStartSync = 1024.0;

using effectunits::usableRate;

/** 1 ms in frames, never less than one frame (the fades divide by it). */
double fadeFramesFor(double rate)
{
    // 44100 Hz gives 44.1 frames, so a fade that counts whole frames takes 45 of them.
    return usableRate(rate) ? std::max(1.0, rate / 1000.0) : 1.0;
}

/** x reduced by length while greater than it; a value equal to the length stays. */
double wrapDown(double x, double length)
{
    // The negated test also catches a NaN length.
    if (!(length > 0.0) || !std::isfinite(x))
        return 0.0;
    if (x > length) {
        x -= length;
        if (x > length) {
            // Gives what repeated subtraction would. With length 100, 250 ends at 50, while 300
            // ends at 100 because an exact multiple stays at the length.
            x = std::fmod(x, length);
            if (x == 0.0)
                x = length;
        }
    }
    return x;
}

/** The frame at a position; the position equal to the capacity is the first frame. */
std::int32_t frameAt(double position, std::int32_t capacity)
{
    // Negative and NaN positions read frame 0, so the index stays inside the buffer.
    if (!(position >= 0.0) || !std::isfinite(position))
        return 0;
    std::int64_t frame = std::int64_t(position);
    if (frame >= capacity)
        frame %= capacity;
    return std::int32_t(frame);
}

} // namespace

// ---------------------------------------------------------------------------------------

Repeat::Buffers::Buffers(double rate, double maximumLoopSize)
    : PreparedState(rate)
{
    // An unusable rate counts as 0 and ends in one-frame buffers.
    const double frames = usableRate(rate) ? rate : 0.0;
    // The rings are indexed modulo their length: never an empty one.
    loopCapacity =
        std::int32_t(std::max(1.0, std::min(std::trunc(16.0 * frames * maximumLoopSize), kMaximumLoopFrames)));
    // One second of audio, which limits how much a capture can bring along.
    preBufferCapacity = std::int32_t(std::max(1.0, std::min(std::trunc(frames), kMaximumLoopFrames)));
    // Sixteen seconds per bar of loop size hold the largest loop down to 15 BPM, where a four-beat
    // bar lasts 16 seconds. At 44100 Hz and size 2 that is 1411200 frames per channel.
    for (auto& channel : loop)
        channel.assign(std::size_t(loopCapacity), 0.0);
    for (auto& channel : preBuffer)
        channel.assign(std::size_t(preBufferCapacity), 0.0);
}

// ---------------------------------------------------------------------------------------

Repeat::Repeat(EDeck deck, int slot, double sampleRate, EngineListener* listener, bool shuffle)
    : Effect(deck, slot, sampleRate, listener)
    , m_shuffle(shuffle)
{
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_gainProperty = map->getProperty("/Constants/AdditionalGainRepeat");
        m_maxSizeProperty = map->getProperty("/Constants/RepeatMaxLoopSize");
        m_minSizeProperty = map->getProperty("/Constants/RepeatMinLoopSize");
        m_startSyncProperty = map->getProperty("/Constants/RepeatLoopStartSync");
        for (Property* property :
             {m_gainProperty.get(), m_maxSizeProperty.get(), m_minSizeProperty.get(), m_startSyncProperty.get()})
            property->addObserver(this);
    }
    // The constants' values count from their next change on.
    m_maximumLoopSize = 2.0;
    m_minimumLoopSize = 256.0;
    m_loopStartSync = 16.0;
    setWetGain(1.0);
    m_wetGainPending = false;

    // No buffers exist yet, so this goes through _rerate(), which allocates them and runs
    // update().
    setSampleRate(sampleRate);
    // The pre-buffer has to fill, and the fade back to the input has to run, while the effect is
    // off.
    setProcessWhenDisabled(true);

    setParameterKnobLabel("Size");
    setParameterKnobToolTip("Size");
    setParameterButtonLabel("Capture");
    setParameterButtonToolTip("Capture");
    updateParamValueTip();
}

Repeat::~Repeat()
{
    effectunits::stopObserving(this, {&m_gainProperty, &m_maxSizeProperty, &m_minSizeProperty, &m_startSyncProperty});
}

void Repeat::stateChanged(Property* property)
{
    double value = 0.0;
    if (property == nullptr)
        return;
    if (property == m_gainProperty.get()) {
        if (effectunits::readGainConstant(property, "Repeat", value)) {
            // Only stored here; _applyPending() hands it to the base at the next processed block.
            m_pendingWetGain = value;
            m_wetGainPending = true;
        }
        return;
    }
    if (!effectunits::readConstantText(property, value))
        return;
    if (property == m_maxSizeProperty.get()) {
        // Written as a negated range so that a NaN is refused as well.
        if (!(value > 0.0 && value <= kLargestLoopSize)) {
            qCWarning(lcEngine).noquote()
                << "Repeat: \"/Constants/RepeatMaxLoopSize\" is" << value << "- not above 0 and at most"
                << kLargestLoopSize << "bars; kept" << m_maximumLoopSize.get();
            return;
        }
        // The buffers keep their size until the next rebuild; until then _computeLoopLengths()
        // limits the lengths to the capacity in use.
        m_maximumLoopSize = value;
    } else if (property == m_minSizeProperty.get()) {
        if (!(value > 0.0 && value <= kLargestMinimumSize)) {
            qCWarning(lcEngine).noquote()
                << "Repeat: \"/Constants/RepeatMinLoopSize\" is" << value << "- not above 0 and at most"
                << kLargestMinimumSize << "; kept" << m_minimumLoopSize.get();
            return;
        }
        m_minimumLoopSize = value;
    } else if (property == m_startSyncProperty.get()) {
        if (!(value > 0.0 && value <= kLargestStartSync)) {
            qCWarning(lcEngine).noquote()
                << "Repeat: \"/Constants/RepeatLoopStartSync\" is" << value << "- not above 0 and at most"
                << kLargestStartSync << "; kept" << m_loopStartSync.get();
            return;
        }
        m_loopStartSync = value;
    }
}

// ---------------------------------------------------------------------------------------
// The lock word: writers wait for it, the audio thread only tries it.

bool Repeat::_tryLock()
{
    // compare_exchange writes the value it found into this variable on failure, so it must be set
    // afresh for each attempt.
    std::int32_t expected = 0;
    return m_lock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

void Repeat::_lock()
{
    // Sleeps between attempts, so this must not be reached from the audio thread; _rerate() calls
    // it only on its other path.
    while (!_tryLock())
        Utils::msleep(1);
}

void Repeat::_unlock()
{
    // The release pairs with the acquire in _tryLock(), so the next holder sees the buffers and
    // positions written under the lock.
    m_lock.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------

void Repeat::setSampleRate(double rate)
{
    // The same rate keeps the loop that plays; the buffers already fit it.
    if (m_buffers && rate == m_allocatedRate.get()) {
        storeSampleRate(rate);
        return;
    }
    _rerate(rate);
}

void Repeat::restart()
{
    // The rack may store a new rate right before an enable: the buffers follow it here.
    if (getSampleRate() != m_allocatedRate.get())
        _rerate(getSampleRate());
}

void Repeat::_rerate(double rate)
{
    zem::refptr<Buffers> buffers;
    if (zem::thread::RealTimeThread::isCurrent()) {
        // The audio thread never waits: busy means someone else is re-rating.
        if (!_tryLock())
            return;
        storeSampleRate(rate);
        buffers = static_cast<Buffers*>(takeOfferedState());
        if (!buffers)
            buffers = new Buffers(rate, m_maximumLoopSize.get()); // set-up only
    } else {
        // Built before the lock is taken, so that the audio thread passes only briefly.
        buffers = new Buffers(rate, m_maximumLoopSize.get());
        _lock();
        storeSampleRate(rate);
    }
    // On the other threads the old arrays are freed when this function ends, which is after
    // _unlock(), so the audio thread does not wait for it.
    buffers.swap(m_buffers); // the old buffers go with `buffers`: retired on the audio thread
    m_allocatedRate = rate;
    // The capacities are those of the arrays in use, never computed apart from them.
    m_loopCapacity = m_buffers->loopCapacity;
    m_preBufferCapacity = m_buffers->preBufferCapacity;

    // Provisional lengths; update() below replaces them with ones derived from knob and tempo.
    m_loopLength = m_maximumLoopLength = double(m_preBufferCapacity);
    m_wrapFadeLength = m_fadeLength = fadeFramesFor(rate);
    m_preBufferWriteIndex = 0;
    m_wrapFadeTarget = 0.0;
    m_wrapFadeActive = false;
    // The new loop is silent and recording starts again at its first frame, so nothing of the old
    // loop is carried over.
    m_writePosition = m_readPosition = m_loopPosition = 0.0;
    update();
    _unlock();
}

zem::refptr<Effect::PreparedState> Repeat::prepareState(double rate) const
{
    // restart() keeps the buffers when the rate matches, so there is nothing to prepare.
    if (rate == m_allocatedRate.get())
        return nullptr;
    return zem::refptr<PreparedState>(new Buffers(rate, m_maximumLoopSize.get()));
}

void Repeat::setEnabled(bool on)
{
    Effect::setEnabled(on);
    // Only a real change from off to on captures; enabling twice leaves the playing loop alone.
    if (on && !m_enabledMemory) {
        _capture();
        update();
    } else if (!on && m_enabledMemory) {
        // -1 marks that no tempo is captured, so the first setTempo() after the next enable
        // becomes the reference.
        m_capturedTempo = -1.0;
        m_playRate = 1.0;
        m_fadeCounter = 0.0;
        m_fadeLength = fadeFramesFor(getSampleRate());
        // The loop keeps playing under the fade; processImp() reaches Inactive when the fade is
        // done.
        m_state = Resuming;
    }
    m_enabledMemory = on;
}

void Repeat::paramButtonClicked()
{
    // A new capture needs the effect on and the button pressed in; releasing the button changes
    // nothing.
    if (!isEnabled() || !getButtonState())
        return;
    m_playRate = 1.0;
    // The new recording is made at the present tempo, so that tempo becomes its reference and the
    // play rate returns to 1.
    m_capturedTempo = m_tempo;
    _capture();
    update();
}

void Repeat::_capture()
{
    if (!_tryLock())
        return; // a re-rate holds the buffers
    m_playRate = 1.0;
    Buffers& buffers = *m_buffers;
    // The copy must fit both arrays, and the write index tells how many frames are valid since the
    // last grid point.
    const std::int32_t count = std::min({m_preBufferWriteIndex, m_loopCapacity, m_preBufferCapacity});
    if (count > 0)
        for (int channel = 0; channel < 2; ++channel)
            std::memcpy(buffers.loop[channel].data(), buffers.preBuffer[channel].data(),
                        sizeof(double) * std::size_t(count));
    // With 1000 frames copied, recording continues at frame 1000 and reading starts there too.
    // Since _loopEngine() records a block before reading it, the output follows the input until
    // the loop length is reached.
    m_writePosition = m_readPosition = m_loopPosition = double(count);
    m_preBufferWriteIndex = 0;
    m_fadeCounter = 0.0;
    m_fadeLength = fadeFramesFor(getSampleRate());
    m_state = Starting;
    _unlock();
}

void Repeat::setTempo(double bpm)
{
    if (!isEnabled())
        return;
    // A stopped or unusable tempo becomes 0.1, which keeps the divisions by tempo finite.
    if (!(bpm > 0.0) || !std::isfinite(bpm))
        bpm = 0.1;
    if (bpm == m_tempo && m_capturedTempo != -1.0)
        return;
    if (m_capturedTempo == -1.0)
        m_capturedTempo = bpm;
    m_tempo = bpm;
    // The speed follows the tempo only once a whole maximum loop is recorded, because m_playRate
    // also moves the write position. A loop captured at 120 BPM then plays at 1.05 when the deck
    // goes to 126.
    if (m_writePosition >= m_maximumLoopLength)
        m_playRate = bpm / m_capturedTempo;
    // Lengths count frames of the recording, so they depend on the tempo at capture; the play rate
    // accounts for later changes.
    _computeLoopLengths(m_capturedTempo);
}

void Repeat::setBarPhase(double phase)
{
    if (!isEnabled() || !std::isfinite(phase))
        return;
    m_barPhase = phase;
    const double sync = m_loopStartSync.get();
    const double grid = sync * phase;
    // The fraction is the way covered since the last grid point: with 16 points per bar, a phase
    // of 0.3 gives 4.8 and so 0.8.
    m_syncPhase = grid - std::trunc(grid);
    const double rate = getSampleRate();
    // Grid points per frame, taking four beats to the bar. At 120 BPM, 44100 Hz and 16 points, a
    // step is 4 / 22050, or one point every 5512.5 frames.
    m_syncStep = usableRate(rate) ? sync * 0.25 / ((60.0 / m_tempo) * rate) : 0.0;
}

void Repeat::setSchaffelMode(bool on)
{
    // The flag leaves the recalculation to the next processed block, where _applyPending() does it
    // under the lock.
    m_shuffle = on;
    m_updatePending = true;
}

// Turns the knob into a fraction of the loop, its text and the lengths in frames. It takes no lock
// itself, because _rerate() and processImp() reach it while holding the lock, which cannot be
// taken twice.
void Repeat::update()
{
    const double knob = std::isfinite(getKnobValue()) ? std::max(0.0, std::min(1.0, getKnobValue())) : 0.0;
    const double maximum = m_maximumLoopSize.get();
    const double minimum = m_minimumLoopSize.get();
    // The number of times the loop can be halved: with the starting constants, 256 * 2 * 4 = 2048
    // gives 11.
    const double halvings = std::trunc(std::log(minimum * maximum * 4.0) / kLn2);
    // Up to 0.62 the knob steps through whole halvings; above it the exponent moves smoothly. With
    // 11 halvings, 0.5 gives exponent 5 and f = 32, shown as 1/16 at a maximum of 2 bars, while a
    // full turn gives 11 and f = 2048.
    const double exponent = knob > 0.62 ? (knob * kKnobSlope - 0.202) * halvings : std::trunc(knob * halvings);
    const double f = std::max(1.0, std::trunc(std::pow(2.0, exponent)));

    m_valueText = EffectLabelText();
    if (m_shuffle.load() && f / maximum >= 4.0) {
        // A triplet is two thirds of the plain length: f = 8 gives 1/12 instead of 1/8 and, at a
        // maximum of 2, reads 1/4T.
        m_noteFraction = 1.0 / (3.0 * f * 0.5);
        m_valueText.append("1/").whole(f / maximum).append("T");
    } else {
        m_noteFraction = 1.0 / f;
        if (f >= maximum)
            m_valueText.append("1/").whole(f / maximum);
        else
            m_valueText.whole(maximum / f).append(" bars");
    }
    _computeLoopLengths(m_capturedTempo == -1.0 ? m_tempo : m_capturedTempo);
}

void Repeat::_computeLoopLengths(double referenceTempo)
{
    const double rate = usableRate(getSampleRate()) ? getSampleRate() : 0.0;
    const double capacity = double(m_loopCapacity);
    const double beat = 60.0 / referenceTempo;
    // At least one frame each: the loop engine reduces positions by these lengths.
    m_loopLength = std::max(1.0, std::min(capacity, std::floor(8.0 * beat * m_noteFraction * rate)));
    // For 2 bars at the same tempo and rate this gives 176400 frames.
    m_maximumLoopLength = std::max(1.0, std::min(capacity, beat * 4.0 * m_maximumLoopSize.get() * rate));
}

void Repeat::updateParamValueTip()
{
    setParameterKnobValueLabel(m_valueText.text());
}

void Repeat::_applyPending()
{
    // The exchange clears the flag before the value is read, so a change arriving in between is
    // picked up by the next block.
    if (m_wetGainPending.exchange(false))
        setWetGain(m_pendingWetGain.load());
    if (m_updatePending.exchange(false)) {
        update();
        updateParamValueTip();
    }
}

// ---------------------------------------------------------------------------------------
// Audio thread

void Repeat::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    // Input and output must be separate buffers: the fades below still read the input after
    // _loopEngine() has written the output.
    if (n <= 0)
        return;
    if (!_tryLock()) {
        // A re-rate holds the buffers: this block passes unchanged.
        std::memcpy(outL, inL, sizeof(double) * std::size_t(n));
        std::memcpy(outR, inR, sizeof(double) * std::size_t(n));
        return;
    }
    _applyPending();

    // The pre-buffer always holds the audio since the last grid point.
    Buffers& buffers = *m_buffers;
    double* preL = buffers.preBuffer[0].data();
    double* preR = buffers.preBuffer[1].data();
    for (int i = 0; i < n; ++i) {
        m_syncPhase += m_syncStep;
        if (m_syncPhase >= 1.0) {
            // Reset before the frame is stored, so the first frame of a new grid step lands at
            // index 0.
            m_preBufferWriteIndex = 0;
            m_syncPhase -= 1.0;
        }
        preL[m_preBufferWriteIndex] = inL[i];
        preR[m_preBufferWriteIndex] = inR[i];
        // If no grid point comes within the capacity, writing starts over at the front and a
        // capture takes just the frames since then.
        if (++m_preBufferWriteIndex >= m_preBufferCapacity)
            m_preBufferWriteIndex = 0;
    }

    switch (m_state) {
    case Starting: {
        _loopEngine(inL, inR, outL, outR, n);
        for (int i = 0; i < n; ++i) {
            // From this frame on the output already holds the plain loop, so the rest of the block
            // stays as it is.
            if (m_fadeCounter >= m_fadeLength) {
                m_state = Repeating;
                break;
            }
            const double f = m_fadeCounter / m_fadeLength;
            outL[i] = inL[i] * (1.0 - f) + outL[i] * f;
            outR[i] = inR[i] * (1.0 - f) + outR[i] * f;
            m_fadeCounter += 1.0;
        }
        // Catches a fade that ends exactly with the block, where the check inside the loop is not
        // reached again.
        if (m_fadeCounter >= m_fadeLength)
            m_state = Repeating;
        break;
    }
    case Repeating: _loopEngine(inL, inR, outL, outR, n); break;
    case Resuming: {
        _loopEngine(inL, inR, outL, outR, n);
        int i = 0;
        // The index outlives the loop because the frames after the fade must be overwritten with
        // the input below.
        for (; i < n && m_fadeCounter < m_fadeLength; ++i) {
            const double f = m_fadeCounter / m_fadeLength;
            outL[i] = outL[i] * (1.0 - f) + inL[i] * f;
            outR[i] = outR[i] * (1.0 - f) + inR[i] * f;
            m_fadeCounter += 1.0;
        }
        if (m_fadeCounter >= m_fadeLength) {
            m_state = Inactive;
            for (; i < n; ++i) {
                outL[i] = inL[i];
                outR[i] = inR[i];
            }
        }
        break;
    }
    case Inactive:
    default:
        std::memcpy(outL, inL, sizeof(double) * std::size_t(n));
        std::memcpy(outR, inR, sizeof(double) * std::size_t(n));
        break;
    }
    _unlock();
}

// Records the input while there is room, then plays the loop. m_loopPosition counts through the
// maximum loop, and its remainder by m_loopLength is where reading should be. When m_readPosition
// is elsewhere, at the loop's end or after a length change, the engine crossfades to that place
// instead of jumping.
void Repeat::_loopEngine(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    Buffers& buffers = *m_buffers;
    double* loopL = buffers.loop[0].data();
    double* loopR = buffers.loop[1].data();
    const std::int32_t capacity = m_loopCapacity;
    const double k = double(capacity);

    // Record until the buffer is full; then recording stops until the next capture.
    for (int i = 0; i < n && m_writePosition < k; ++i) {
        const std::int32_t frame = frameAt(m_writePosition, capacity);
        loopL[frame] = inL[i];
        loopR[frame] = inR[i];
        m_writePosition += m_playRate;
    }

    // update() or a tempo change may have altered the lengths since the last block, so positions
    // are brought back into range before use.
    m_readPosition = wrapDown(m_readPosition, k);
    m_wrapFadeTarget = wrapDown(m_wrapFadeTarget, k);
    m_maximumLoopLength = std::min(m_maximumLoopLength, k);
    m_loopLength = std::min(m_loopLength, k);
    m_loopPosition = wrapDown(m_loopPosition, m_maximumLoopLength);
    if (m_wrapFadeTarget < 0.0)
        m_wrapFadeTarget = 0.0;

    for (int i = 0; i < n; ++i) {
        if (m_wrapFadeActive) {
            const double f = m_wrapFadeCounter / m_wrapFadeLength;
            // During the fade the old position reads on past the loop's end while the target plays
            // from the start, both at the same rate.
            const std::int32_t from = frameAt(m_readPosition, capacity);
            const std::int32_t to = frameAt(m_wrapFadeTarget, capacity);
            outL[i] = loopL[from] * (1.0 - f) + loopL[to] * f;
            outR[i] = loopR[from] * (1.0 - f) + loopR[to] * f;
            m_readPosition = wrapDown(m_readPosition + m_playRate, k);
            m_wrapFadeTarget = wrapDown(m_wrapFadeTarget + m_playRate, k);
            // Keeps counting during the fade, so that the read position agrees with it again once
            // the fade is over.
            m_loopPosition = wrapDown(m_loopPosition + m_playRate, m_maximumLoopLength);
            m_wrapFadeCounter += m_playRate;
            if (m_wrapFadeCounter >= m_wrapFadeLength) {
                // Reading goes on from where the target has arrived, not from where it began, so
                // no frame is played twice.
                m_readPosition = m_wrapFadeTarget;
                m_wrapFadeActive = false;
            }
        } else {
            const std::int32_t from = frameAt(m_readPosition, capacity);
            outL[i] = loopL[from];
            outR[i] = loopR[from];
            m_readPosition = wrapDown(m_readPosition + m_playRate, k);
            // Wrapping at the maximum length restarts the slices together and drops rounding
            // error: 32 slices of 5512 frames fall 16 short of 176400.
            m_loopPosition = wrapDown(m_loopPosition + m_playRate, m_maximumLoopLength);
            const double x = wrapDown(m_loopPosition, m_loopLength);
            // With a loop of 5512 frames, position 5512 still counts as inside; at 5513 the
            // remainder is 1, the two differ and a fade towards frame 1 begins.
            if (m_readPosition != x) {
                m_wrapFadeActive = true;
                m_wrapFadeTarget = x < 0.0 ? 0.0 : x;
                m_wrapFadeCounter = 0.0;
            }
        }
    }
}
