// The tempo side of the speed control: the BPM display, tap tempo, the tempo multiplier,
// tempo reset, the typed-in tempo and flat tempo.
#include "controls/base/ControlStates.h"
#include "controls/deck/SpeedControl.h"

#include "engine/api/DeckWrapper.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <cmath>

namespace {

using namespace controls;

// The factors of the TempoMultiplier entries, "*1/4" to "*4".
constexpr double kMultipliers[] = {0.25, 1.0 / 3.5, 1.0 / 3.0, 0.4, 0.5, 1.0 / 1.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
constexpr int kMultiplierCount = int(sizeof(kMultipliers) / sizeof(kMultipliers[0]));

// A multiplied tempo above this is not sent.
constexpr double kFastestMultipliedTempo = 599.0;
// Tapped and typed tempos are taken strictly between these.
constexpr double kSlowestTappedTempo = 20.0;
constexpr double kFastestTappedTempo = 400.0;

constexpr float kShownBpmTolerance = 0.001f;
constexpr float kSmallestShownBpm = 0.0001f;

bool isTappedTempo(double tempo)
{
    return tempo > kSlowestTappedTempo && tempo < kFastestTappedTempo;
}

/** The entry whose factor is factor; the neutral one when there is none. */
int multiplierIndex(double factor)
{
    for (int i = 0; i < kMultiplierCount; ++i)
        if (kMultipliers[i] == factor)
            return i;
    return SpeedControl::kNeutralMultiplier;
}

} // namespace

bool SpeedControl::_tempoBranch(Property* property)
{
    if (property == m_currentBpm.get()) {
        if (auto* currentBpm = translatorOf<NormalizedFloatTranslator>(m_currentBpm)) {
            const float shown = currentBpm->unnormalized();
            if (shown != m_currentBpmValue)
                m_currentBpmValue = shown;
        }
    } else if (property == m_tempoMultiplier.get()) {
        _tempoMultiplierChanged();
    } else if (property == m_tapTempo.get()) {
        _tapTempoChanged();
    } else if (property == m_resetTempo.get()) {
        _resetTempoChanged();
    } else if (property == m_setOriginalTempo.get()) {
        _setOriginalTempoChanged();
    } else if (property == m_anchorEditMode.get()) {
        m_anchorEditModeOn = isOn(m_anchorEditMode);
    } else if (property == m_trackHasAnchors.get()) {
        m_trackHasAnchorsOn = isOn(m_trackHasAnchors);
        _setFlatTempoEditable();
    } else if (property == m_flattenTempo.get()) {
        _flattenTempoChanged();
    } else {
        return false;
    }
    return true;
}

void SpeedControl::_tempoMultiplierChanged()
{
    auto* multiplier = translatorOf<StringListTranslator>(m_tempoMultiplier);
    if (multiplier == nullptr)
        return;
    const int index = multiplier->currentIdx();
    if (m_loadState != 2) {
        // Nothing to multiply: the selector springs back.
        if (index != kNeutralMultiplier)
            multiplier->setCurrentIdx(kNeutralMultiplier);
        return;
    }
    if (index < 0 || index >= kMultiplierCount)
        return;
    const double factor = kMultipliers[index];
    if (factor == m_selectedMultiplier)
        return;
    // The engine's tempo already holds the applied multiplier.
    const double relative = factor / m_appliedMultiplier;
    if (m_tempo * relative > kFastestMultipliedTempo || m_averageTempo * relative > kFastestMultipliedTempo) {
        // Too fast: nothing is sent, and the selector shows again what is in force.
        multiplier->setCurrentIdx(multiplierIndex(m_selectedMultiplier));
        return;
    }
    m_multiplierPending = true;
    m_selectedMultiplier = factor;
    if (DeckWrapper* deck = _deck())
        deck->setTempoAndBeatPosition(relative * m_tempo, 0, true);
}

void SpeedControl::_tapTempoChanged()
{
    if (m_stopped)
        return;
    if (m_anchorEditModeOn && m_loadState == 2) {
        // While anchors are edited the tap button sets one at the now line.
        if (auto* addAnchor = translatorOf<TwoStateTranslator>(m_addAnchorAtNowLine))
            addAnchor->toggle(true);
        return;
    }
    auto* tapTempo = translatorOf<TwoStateTranslator>(m_tapTempo);
    if (tapTempo == nullptr || !tapTempo->state())
        return;
    if (m_trackHasAnchorsOn && m_loadState == 2)
        return;
    bool started = false;
    const double estimate = m_tempoTap->tap(&started);
    if (started) {
        if (DeckWrapper* deck = _deck())
            deck->setDownBeat(true);
    }
    if (estimate > 0.0)
        tapping(estimate, 0, false);
    // The trigger is ready for the next tap.
    tapTempo->toggle(false);
}

void SpeedControl::_resetTempoChanged()
{
    auto* resetTempo = translatorOf<TwoStateTranslator>(m_resetTempo);
    if (m_loadState != 2 || resetTempo == nullptr || !resetTempo->state())
        return;
    m_holdBpm = false;
    m_tempoTap->reset();
    _resetTempo();
    resetTempo->toggle(false);
}

void SpeedControl::_setOriginalTempoChanged()
{
    if (m_loadState != 2)
        return;
    auto* text = translatorOf<StringTranslator>(m_setOriginalTempo);
    if (text == nullptr)
        return;
    const float tempo = text->toFloat();
    if (isTappedTempo(tempo)) {
        tapping(tempo, -1, true);
        // A typed tempo is the track's own from now on: the library shows it at once, not
        // only once the track leaves the deck.
        const double ratio = m_speedRatio;
        if (ratio > 0.0 && _deck() != nullptr)
            _announceTrackTempo(tempo / ratio);
        return;
    }
    // Refused (no number, or out of range): the tempo stays, and the display shows it.
    m_holdBpm = false;
    _setCurrentBPM(true);
}

void SpeedControl::_flattenTempoChanged()
{
    const bool on = isOn(m_flattenTempo);
    DeckWrapper* deck = _deck();
    if (deck != nullptr)
        deck->setFlatTempo(on);
    if (on != m_flattenTempoOn) {
        m_flattenTempoOn = on;
        auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed);
        const double ratio = speed != nullptr ? double(speed->unnormalized()) * 0.01 + 1.0 : m_speedRatio.get();
        m_speedRatio = ratio;
        if (deck != nullptr)
            deck->setSpeed(ratio, true, false);
    }
    _setFlatTempoEditable();
    _setCurrentBPM(false);
}

void SpeedControl::_setFlatTempoEditable()
{
    m_flatTempoActive = false;
    const bool editable = m_trackHasAnchorsOn && !m_bpmLabelMode && (!m_syncOn || m_masterDeckIndex == m_deckIndex);
    if (editable)
        m_flatTempoActive = m_flattenTempoOn.get();
    if (auto* flatten = translatorOf<TwoStateTranslator>(m_flattenTempo))
        flatten->setEditable(editable);
}

void SpeedControl::_setCurrentBPM(bool force)
{
    if (m_holdBpm)
        return;
    float bpm = 0.0f;
    if (m_flatTempoActive && !m_anchorEditModeOn && m_averageTempo > 0.0f)
        bpm = float(m_averageTempo * m_normalSpeed);
    else if (m_averageTempo > 0.0f)
        bpm = m_tempo * m_displaySpeed;
    else
        return;
    m_currentBpmValue = bpm;
    if (!(std::fabs(m_lastShownBpm - bpm) > kShownBpmTolerance) && !force)
        return;
    auto* currentBpm = translatorOf<NormalizedFloatTranslator>(m_currentBpm);
    if (currentBpm == nullptr)
        return;
    currentBpm->setUnnormalized(bpm < kSmallestShownBpm ? 0.0f : bpm);
    // The value the display now holds, rounded to its step; its own branch took it too.
    m_lastShownBpm = currentBpm->unnormalized();
}

void SpeedControl::_resetTempo()
{
    if (m_bpmLabelMode)
        return;
    if (auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed))
        speed->setValue(0.5f, 0, 0);
    m_selectedMultiplier = 1.0;
    m_appliedMultiplier = 1.0;
    if (auto* multiplier = translatorOf<StringListTranslator>(m_tempoMultiplier))
        multiplier->setCurrentIdx(kNeutralMultiplier);
    m_multiplierPending = false;
    if (DeckWrapper* deck = _deck()) {
        deck->resetToInitialTempo();
        deck->resetPhase();
        deck->setSpeed(m_speedRatio, true, true);
    }
}

void SpeedControl::tapping(double tempo, int beatPosition, bool isFinal)
{
    if (!isTappedTempo(tempo)) {
        // A failed or absurd tempo: back to the track's own. A sequence that ends so also
        // ends the estimates shown meanwhile, or the display would keep one for good.
        if (isFinal)
            m_holdBpm = false;
        _resetTempo();
        if (isFinal)
            _setCurrentBPM(true);
        return;
    }
    if (!isFinal) {
        m_holdBpm = true;
        if (auto* currentBpm = translatorOf<NormalizedFloatTranslator>(m_currentBpm))
            currentBpm->setUnnormalized(float(tempo));
        return;
    }
    m_holdBpm = false;
    m_appliedMultiplier = 1.0;
    if (auto* multiplier = translatorOf<StringListTranslator>(m_tempoMultiplier))
        multiplier->setCurrentIdx(kNeutralMultiplier);
    m_multiplierPending = true;
    const double ratio = m_speedRatio;
    if (ratio > 0.0) {
        if (DeckWrapper* deck = _deck())
            deck->setTempoAndBeatPosition(tempo / ratio, beatPosition, true);
    }
}

void SpeedControl::setTempo(int deck, double tempo, bool, double averageTempo)
{
    if (deck != m_deckIndex)
        return;
    m_tempo = float(tempo);
    m_averageTempo = float(averageTempo);
    _setCurrentBPM(false);
    if (m_multiplierPending && !m_platterControlled && tempo > 0.0) {
        m_multiplierPending = false;
        m_appliedMultiplier = m_selectedMultiplier.get();
    }
}

void SpeedControl::enableBPMLabel(int deck, bool on)
{
    if (deck != m_deckIndex)
        return;
    const bool changed = on != m_bpmLabelMode;
    m_bpmLabelMode = on;
    if (changed) {
        _setSpeedSliderEditable();
        _setFlatTempoEditable();
    }
}
