// Vinyl control of a deck channel: the mode switches, the idle reports, skip and needle
// detection with their protection timers, and the time-code position helpers.
#include "engine/core/EngineLog.h"
#include "engine/deck/SignalPath.h"
#include "engine/deck/TimeStretchableAudioSource.h"

#include <QDebug>

#include <cmath>

namespace {

constexpr int skipDistance = 156; // time-code units that make a position jump a skip

} // namespace

// ---------------------------------------------------------------------------------------
// Speeds

double SignalPath::_currentSpeed(SignalPathSource* source) const
{
    if (m_vinylControlMode.load(std::memory_order_relaxed))
        return m_freeWheeling.load(std::memory_order_relaxed) ? m_freeWheelSpeed
                                                              : m_measuredVinylSpeed.load(std::memory_order_relaxed);
    TimeStretchableAudioSource* deck = source != nullptr ? source->getTimeStretchableAudioSource() : nullptr;
    return deck != nullptr ? deck->getCurrentSpeed() : 1.0;
}

double SignalPath::getSpeed() const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source ? _currentSpeed(source) : 1.0;
}

void SignalPath::_setNormalSpeed(SignalPathSource* source, double speed)
{
    m_normalSpeed.store(speed, std::memory_order_relaxed);
    source->setSpeedNotLocally(speed);
}

// ---------------------------------------------------------------------------------------
// Mode switches

void SignalPath::setVinylControlMode(bool on, bool force, bool relativeSpeedMode)
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source)
        return;
    TimeStretchableAudioSource* deck = source->getTimeStretchableAudioSource();
    if (force || on != m_vinylControlMode.load(std::memory_order_relaxed)) {
        if (on) {
            m_smoothedVinylSpeed.store(m_normalSpeed.load(std::memory_order_relaxed), std::memory_order_relaxed);
            m_vinylControlMode.store(true, std::memory_order_relaxed);
            if (deck != nullptr)
                deck->startTimeCodeControl();
        } else {
            double speed = _currentSpeed(source);
            const double smoothed = m_smoothedVinylSpeed.load(std::memory_order_relaxed);
            if (_isPlaying(source) && std::abs(smoothed - speed) < 0.01)
                speed = smoothed;
            m_vinylControlMode.store(false, std::memory_order_relaxed);
            if (deck != nullptr)
                deck->stopTimeCodeControl();
            if (speed > 0.2 && _isPlaying(source)) {
                _setNormalSpeed(source, speed);
                source->setSpeed(speed * m_tempoRatio, false, true, false);
                if (m_masterDeck.load(std::memory_order_relaxed))
                    _setNormalSpeed(source, speed * m_tempoRatio);
            }
            if (m_freeWheeling.load(std::memory_order_relaxed))
                _endFreeWheeling();
        }
    }
    if (m_relativeSpeedMode.load(std::memory_order_relaxed) && !relativeSpeedMode) {
        m_relativeSpeedMode.store(false, std::memory_order_relaxed);
        m_correctionR1 = m_referenceSpeedA = m_referenceSpeedB = 1.0;
    }
    m_relativeSpeedMode.store(relativeSpeedMode, std::memory_order_relaxed);
    setControlMode(m_controlMode);
}

void SignalPath::setRelativeVynilControl(bool relative)
{
    if (relative == m_relativeVinyl.load(std::memory_order_relaxed))
        return;
    if (!relative) {
        const BlockSource held(*this);
        SignalPathSource* const source = held.get();
        if (!source)
            return;
        // Anchors are placed against the track's own tempo: an absolute needle must not
        // carry a sync correction into the edit.
        ChannelDevice* device = m_device.get();
        if (device != nullptr && device->getEditAnchorMode())
            _dropTempoCorrection(source);
    }
    m_relativeVinyl.store(relative, std::memory_order_relaxed);
    if (zem::refptr<EngineListener> listener = m_listener.get())
        listener->setRelativeVinylMode(m_deck, relative);
}

void SignalPath::setControlMode(EControlMode mode)
{
    m_controlMode = mode;
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source)
        return;
    if (m_vinylControlMode.load(std::memory_order_relaxed) && m_freeWheeling.load(std::memory_order_relaxed))
        _endFreeWheeling();
    source->setControlMode(mode);
}

void SignalPath::zem_setControlMode(EControlMode mode)
{
    if (mode != m_controlMode)
        setControlMode(mode);
}

void SignalPath::zem_setRelativeSpeedModeCorr(bool on)
{
    if (on && m_relativeSpeedMode.load(std::memory_order_relaxed) && m_relativeVinyl.load(std::memory_order_relaxed)) {
        m_correctionWindow = 4.0;
        m_correctionX1 = m_correctionX2 = 0.0;
        m_correctionCounter = 0;
        m_referenceSpeedA = 1.0;
        const BlockSource held(*this);
        SignalPathSource* const source = held.get();
        TimeStretchableAudioSource* deck = source != nullptr ? source->getTimeStretchableAudioSource() : nullptr;
        m_referenceSpeedB = deck != nullptr ? deck->getCurrentSpeed() : 1.0;
        return;
    }
    m_correctionWindow = 0.0;
    m_correctionR1 = m_referenceSpeedA = m_referenceSpeedB = 1.0;
    m_correctionX2 = 0.0;
    m_correctionCounter = 0;
}

void SignalPath::deactivateRelativeSpeed()
{
    m_correctionWindow = 0.0;
    if (zem::refptr<EngineListener> listener = m_listener.get())
        listener->relativeSpeedMeasurementFailed(m_deck);
    m_relativeSpeedMode.store(false, std::memory_order_relaxed);
    m_correctionR1 = 1.0;
    m_referenceSpeedB = 1.0;
}

bool SignalPath::constantSpeed(double speed, double x) const
{
    if (speed <= 0.0)
        return false;
    const double c = m_referenceSpeedB / m_referenceSpeedA;
    if (x < 0.5)
        return speed >= 0.94 * c;
    const double upper = x < 2.0 ? 1.1 : 1.05;
    return speed >= 0.95 * c && speed <= upper * c;
}

// ---------------------------------------------------------------------------------------
// Free-wheeling

void SignalPath::_endFreeWheeling()
{
    m_freeWheeling.store(false, std::memory_order_relaxed);
    if (zem::refptr<EngineListener> listener = m_listener.get())
        listener->setFreewheel(m_deck, false);
    stopFreeWheelTimer();
}

void SignalPath::stopFreeWheelTimer()
{
    if (m_freeWheelDeadline > -1.0) {
        if (m_timerRef)
            m_timerRef->unregisterReceiver(this);
        m_freeWheelDeadline = -1.0;
    }
}

void SignalPath::timeUpdate(double totalTime, double, PellorTimer*)
{
    if (m_freeWheelDeadline > -1.0 && totalTime > m_freeWheelDeadline)
        _endFreeWheeling();
}

// ---------------------------------------------------------------------------------------
// Idle reports

void SignalPath::_vinylIdle(SignalPathSource* source)
{
    if (!m_vinylControlMode.load(std::memory_order_relaxed))
        return;
    zem::refptr<EngineListener> listener(m_listener.get());
    const double measured = m_measuredVinylSpeed.load(std::memory_order_relaxed);
    const bool freeWheeling = m_freeWheeling.load(std::memory_order_relaxed);
    if (m_wantsTimeCodeInfo && listener)
        listener->timecodeInfo(m_timeCodeChannel, measured, m_timeCodePosition, m_secondTimeCodeValue);

    const double reported = freeWheeling ? m_freeWheelSpeed : measured;
    if (reported != m_lastReportedVinylSpeed) {
        m_lastReportedVinylSpeed = reported;
        if (listener)
            listener->setVinylSpeed(m_deck, std::abs(reported));
    }

    if (measured > 0.1) {
        if (!source->isScratching())
            m_averagedVinylSpeed.store(0.8 * m_averagedVinylSpeed.load(std::memory_order_relaxed) + 0.2 * measured,
                                       std::memory_order_relaxed);
        double smoothed = m_smoothedVinylSpeed.load(std::memory_order_relaxed);
        smoothed -= double(m_speedSmoothing.load(std::memory_order_relaxed)) * (smoothed - measured);
        m_smoothedVinylSpeed.store(smoothed, std::memory_order_relaxed);
        if (listener)
            listener->setVinylSpeed(m_deck, nullptr, std::abs(freeWheeling ? m_freeWheelSpeed : smoothed),
                                    m_normalSpeed.load(std::memory_order_relaxed));
    } else {
        m_smoothedVinylSpeed.store(1.0, std::memory_order_relaxed);
    }
}

// ---------------------------------------------------------------------------------------
// Skip detection

void SignalPath::_skipEnd()
{
    if (m_waitingForStableSignal) {
        m_waitingForStableSignal = false;
        setRelativeVynilControl(m_relativeBeforeSkip);
    } else if (m_measuredVinylSpeed.load(std::memory_order_relaxed) != 0.0) {
        const double d = std::trunc(std::abs(m_skipPosition - m_timeCodePosition));
        m_skipSuspected = false;
        m_skipConfirmed = d >= skipDistance;
        m_waitingForStableSignal = d < skipDistance;
    } else {
        m_skipConfirmed = false;
        m_skipSuspected = false;
    }
}

void SignalPath::skipDetected()
{
    _skipEnd();
}

void SignalPath::skipDetection(double speed, double position)
{
    if (m_slowSkipAverage == -1.0 || m_windowedSkipAverage == -1.0) {
        m_slowSkipAverage = speed;
        m_windowedSkipAverage = speed;
    }
    m_slowSkipAverage = 0.999 * m_slowSkipAverage + 0.001 * speed;
    if (speed > 0.75 && speed < 1.25)
        m_windowedSkipAverage = 0.999 * m_windowedSkipAverage + 0.001 * speed;

    const double measured = m_measuredVinylSpeed.load(std::memory_order_relaxed);
    if (!m_waitingForStableSignal) {
        const double jump = std::trunc(std::abs(m_timeCodePosition - position));
        const bool suspected = std::abs(speed - measured) > 0.75 || jump >= skipDistance;
        bool skip = false;
        if (suspected) {
            const bool scratching = isScratching();
            skip = measured == 0.0 || (m_slowSkipAverage > 0.8 && measured < 0.2) || jump > skipDistance - 1
                || (speed < -0.1 && measured > 0.1 && !scratching) || (speed > 0.1 && measured < -0.1 && !scratching);
        }
        if (skip) {
            m_skipTimer->disarm();
            m_skipTimer->arm(false);
            m_skipSuspected = true;
            m_speedAtSkip = m_windowedSkipAverage;
            m_skipPosition = position;
            m_relativeBeforeSkip = m_relativeVinyl.load(std::memory_order_relaxed);
            m_relativeVinyl.store(true, std::memory_order_relaxed);
            return;
        }
    }
    if (m_waitingForStableSignal && measured != 0.0) {
        m_skipTimer->disarm();
        m_waitingForStableSignal = false;
        m_slowSkipAverage = speed;
        m_skipSuspected = false;
        setRelativeVynilControl(m_relativeBeforeSkip);
    }
    if (m_skipConfirmed) {
        m_skipSuspected = false;
        m_skipConfirmed = false;
        m_relativeVinyl.store(true, std::memory_order_relaxed);
        if (zem::refptr<EngineListener> listener = m_listener.get())
            listener->skipProtection(m_deck);
    }
}

// ---------------------------------------------------------------------------------------
// Needle detection

void SignalPath::needleUpDetection(double quality, double)
{
    if (quality >= 0.75)
        m_needleCounter = 0;
    else if (quality > 0.5)
        m_needleCounter += 1;
    else if (quality > 0.25)
        m_needleCounter += 2;
    else if (quality > 0.05)
        m_needleCounter += 4;

    if (!m_needleUp && quality == 0.0 && m_needleCounter <= 9) {
        m_needleTimer->arm(true);
        m_needleUp = true;
    } else if (quality != 0.0 && m_needleUp) {
        m_needleTimer->disarm();
        m_needleUp = false;
        if (zem::refptr<EngineListener> listener = m_listener.get())
            listener->setNeedleState(m_deck, true);
    }
}

void SignalPath::needleDown()
{
    if (!m_needleUp)
        return;
    m_needleTimer->disarm();
    m_needleUp = false;
    if (zem::refptr<EngineListener> listener = m_listener.get())
        listener->setNeedleState(m_deck, true);
}

void SignalPath::needleUp()
{
    if (!m_needleUp)
        return;
    m_needleTimer->disarm();
    if (zem::refptr<EngineListener> listener = m_listener.get())
        listener->setNeedleState(m_deck, false);
}

void SignalPath::_needleTimerExpired()
{
    if (!m_needleUp)
        return;
    m_needleTimer->disarm();
    if (zem::refptr<EngineListener> listener = m_listener.get())
        listener->setNeedleState(m_deck, false);
}

// ---------------------------------------------------------------------------------------
// Time-code positions

double SignalPath::correctTimeCodePosition(bool, double position, bool& outOfRange)
{
    const double range = m_longTimeCode ? 131071.0 : 65535.0;
    const double low = m_longTimeCode ? 128000.0 : 62500.0;
    const int leadIn = m_leadIn + (m_longTimeCode ? 2 : 1);
    outOfRange = false;
    if (!std::isfinite(position)) {
        // No count of wraps fits an infinite position: out of range rather than a hang.
        outOfRange = true;
        return 0.0 - 155.0 * leadIn;
    }
    double p = position;
    if (position > range) {
        m_timeCodeWrapped = true;
        // Subtracting the range one step at a time would take long for a far position.
        p = position - range * std::floor(position / range);
        if (p == 0.0)
            p = range;
        while (p > range)
            p -= range;
    } else if (position < low) {
        m_timeCodeWrapped = false;
    }
    if (m_timeCodeWrapped && position < range) {
        outOfRange = true;
        p = 0.0;
    }
    return p - 155.0 * leadIn;
}

void SignalPath::__testTimeCodeSignal_setTimeCode(double position, double speed)
{
    const double p = position / 86.1328125 * 44100.0;
    if (std::abs(p - m_testPosition) > 100.0 || m_testPosition < 0.0) {
        qCDebug(lcEngine) << "FakeEng abs crr: " << (p - m_testPosition) << "time: " << m_testSampleCount;
        m_testPosition = p;
        m_testSampleCount = 0;
    }
    m_testSpeed = speed;
}

int SignalPath::__testTimeCodeSignal_timePasses(int samples)
{
    m_testPosition += double(samples) * m_testSpeed;
    m_testSampleCount += samples;
    return samples;
}
