// The scratch wheel control's motorised platter: following it at the deck's tempo,
// nudging by its speed ratio, scratching while it is held, slowed or reversed.
#include "controls/deck/ScratchWheelControl.h"

#include <algorithm>
#include <cmath>

namespace {

// Platter messages outside this range are refused while the deck follows the platter.
constexpr float kLowestPlatterValue = 0.001f;
constexpr float kHighestPlatterValue = 0.999f;
// Messages are dropped this long after control starts or ends, or a load begins.
constexpr double kQuietSeconds = 0.5;
// Without a message for this long the platter stands still.
constexpr double kPlatterSilence = 0.1;
// A message this far before the last one is taken as a new first one.
constexpr double kClockJump = 0.1;
// Platter scratching starts below this share of the tempo and ends back inside 0.9 to
// 1.1 of it, after this delay.
constexpr float kScratchBelow = 0.2f;
constexpr float kBackNearTempoLow = 0.9f;
constexpr double kBackNearTempoHigh = 1.1;
constexpr double kStopDelay = 0.05;
// Speeds closer than this to the one sent are not sent again.
constexpr float kSpeedResolution = 0.01f;
// The tempo factor is taken as at least this much.
constexpr float kLowestTempoFactor = 0.01f;
// Without platter control, a platter value moves like a jog wheel by this much per unit.
constexpr float kPlatterAsWheel = 0.3f;

/** The platter's speed ratio for a value x: 0.25 gives -1, 0.5 standing, 0.75 play speed. */
float speedRatio(float x)
{
    return x <= 0.5f ? 1.0f - 0.5f / x : 0.5f / (1.0f - x) - 1.0f;
}

} // namespace

void ScratchWheelControl::_setTempoFactor(float speedPercent)
{
    m_tempoFactor = speedPercent * 0.01f + 1.0f;
}

void ScratchWheelControl::_setPlatterTolerance(int index)
{
    switch (index) {
    case 0: m_platterTolerance = 0.01f; break;
    case 1: m_platterTolerance = 0.02f; break;
    case 2: m_platterTolerance = 0.04f; break;
    default: m_platterTolerance = 0.08f; break;
    }
}

double ScratchWheelControl::_exactTime() const
{
    return m_engineTimer ? m_engineTimer->getExactTime() : -1.0;
}

void ScratchWheelControl::_platterControlledChanged(bool on)
{
    m_platterJustStarted = false;
    const bool was = m_platterControlled;
    if (on && m_playing) {
        _switch(m_externalPlatterRunning, true);
        m_platterControlled = true;
    } else {
        _switch(m_externalPlatterRunning, false);
        m_platterControlled = on;
        if (!on && was) {
            // Control ends.
            m_platterDeadline = -1.0;
            if (m_engineTimer)
                m_platterIgnoreUntil = _exactTime() + kQuietSeconds;
            if (m_platterScratching)
                _stopPlatterScratching();
            _deck().setControlMode(m_controlModeIndex);
            _deck().nudgeDeck(false, 1.0);
        }
        if (!m_platterControlled)
            return;
    }
    if (was)
        return;
    // Control starts.
    if (m_scratching)
        _resetScratch();
    if (m_engineTimer)
        m_platterIgnoreUntil = _exactTime() + kQuietSeconds;
    // A deck follows a platter in "Vinyl" only.
    if (m_controlModeIndex != Vinyl)
        _selectControlMode(Vinyl);
}

void ScratchWheelControl::_setExternalPlatterSpeed(float x)
{
    if (m_externalControlOn || m_platterIgnoreUntil > -1.0)
        return;
    if (!m_platterControlled) {
        // The platter acts as a jog wheel.
        _deck().nudgeDeck(false, 1.0);
        _externalScratchWheelMove(m_nudgeSensitivity / 5.0f * kPlatterAsWheel * (x - 0.5f));
        return;
    }
    if (x < kLowestPlatterValue || x > kHighestPlatterValue || !m_engineTimer)
        return;
    const double now = _exactTime();
    if (m_lastPlatterMessageTime < 1.0 || m_lastPlatterMessageTime > now + kClockJump) {
        m_lastPlatterMessageTime = now;
        return;
    }

    const float r = speedRatio(x);
    float t = m_tempoFactor;
    if (double(t) < double(kLowestTempoFactor))
        t = kLowestTempoFactor;
    // The platter's speed relative to the deck's tempo; inside the band it runs at tempo.
    float q = r / t;
    const float band = std::max(float(std::fabs(double(r))), 1.0f) * m_platterTolerance;
    if (1.0f - band < q && q < 1.0f + band)
        q = 1.0f;
    const float s = t * q;

    if (!m_platterScratching) {
        if (q < kScratchBelow || !m_playing)
            _startPlatterScratching();
    } else if (q > kBackNearTempoLow && double(q) < kBackNearTempoHigh) {
        if (!m_platterStopPending)
            m_platterStopTime = _exactTime() + (m_platterJustStarted ? 0.0 : kStopDelay);
        m_platterStopPending = true;
    } else {
        m_platterStopPending = false;
    }

    if (std::fabs(s - m_platterSpeed) > kSpeedResolution)
        m_platterSpeed = s;
    if (m_platterScratching) {
        _deck().moveDeck(double(m_platterSpeed));
    } else if (double(q) != m_lastNudgeRatio) {
        m_lastNudgeRatio = double(q);
        _deck().nudgeDeck(true, double(q));
    }
    m_lastPlatterMessageTime = now;
    m_platterDeadline = now + kPlatterSilence;
}

void ScratchWheelControl::_setExternalPlatterPhaseMove(float x)
{
    if (m_platterControlled) {
        _setExternalPlatterSpeed(x);
        return;
    }
    const float v = (x - 0.5f) * kPlatterAsWheel * 10.0f / 127.0f * m_nudgeSensitivity / 5.0f;
    _offsetPhase(double(v));
}

void ScratchWheelControl::_startPlatterScratching()
{
    if (m_externalControlOn)
        return;
    DeckWrapper& deck = _deck();
    m_platterStopPending = false;
    deck.nudgeDeck(false, 1.0);
    m_platterScratching = true;
    deck.setPlatterScratch(true);
    deck.setControlMode(Vinyl);
    deck.holdDeck(true);
    deck.suspendSynchronization();
}

void ScratchWheelControl::_stopPlatterScratching()
{
    if (m_externalControlOn)
        return;
    DeckWrapper& deck = _deck();
    m_lastNudgeRatio = -1.0;
    m_platterScratching = false;
    deck.setPlatterScratch(false);
    deck.releaseDeck();
    deck.resumeSynchronization();
    // Left in "Hybrid" whatever ControlMode says, until the next platter scratch, the end of
    // control or a load sets it again.
    deck.setControlMode(Hybrid);
    deck.nudgeDeck(true, 1.0);
}

void ScratchWheelControl::_platterTimeouts(double total)
{
    if (m_platterStopPending && total >= m_platterStopTime) {
        m_platterStopPending = false;
        _stopPlatterScratching();
    }
    if (m_platterDeadline > -1.0 && total > m_platterDeadline) {
        // No message for a while: the platter was stopped by hand.
        if (std::fabs(m_platterSpeed) > 0.001f)
            m_platterSpeed = 0.0f;
        if (!m_platterScratching)
            _startPlatterScratching();
        _deck().moveDeck(double(m_platterSpeed));
        m_platterDeadline = -1.0;
    }
    if (m_platterIgnoreUntil > -1.0 && total >= m_platterIgnoreUntil)
        m_platterIgnoreUntil = -1.0;
}

void ScratchWheelControl::_platterPlayStatus(bool playing)
{
    m_platterJustStarted = false;
    if (m_platterControlled && playing) {
        _switch(m_externalPlatterRunning, true);
        if (!m_playing)
            m_platterJustStarted = true;
    } else {
        _switch(m_externalPlatterRunning, false);
    }
    m_playing = playing;
}

void ScratchWheelControl::_platterLoadingFile()
{
    if (!m_platterControlled)
        return;
    _stopPlatterScratching();
    _deck().setControlMode(m_controlModeIndex);
    _deck().nudgeDeck(false, 1.0);
    m_platterDeadline = -1.0;
    _resetScratch();
    if (m_engineTimer)
        m_platterIgnoreUntil = _exactTime() + kQuietSeconds;
    if (m_controlModeIndex != Vinyl)
        _selectControlMode(Vinyl);
}
