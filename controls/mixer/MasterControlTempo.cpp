// The master section's master deck, master tempo and sync: the phase-alignment meters,
// the master-deck choice, the tempo buttons and tap tempo, MIDI clock start and stop.
#include "controls/base/ControlStates.h"
#include "controls/mixer/MasterControl.h"

#include "engine/api/EngineWrapper.h"
#include "engine/api/MasterSectionWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace controls;

// "MBC" in the master deck, "External" in the user's choice: no deck leads.
constexpr int kMasterDeckByClock = 4;
constexpr int kMasterLastDeckIndex = 3;
// The clock input's first entry, "None".
constexpr int kMasterNoClockInput = 0;

// Each report moves an alignment meter this far towards its new target.
constexpr float kMasterAlignmentSmoothing = 0.2f;

// A tempo this close to the engine's last report is the report coming back, not a change.
constexpr double kMasterTempoEcho = double(0.001f);

// A held tempo button steps again after a second, then every 50 ms.
constexpr double kMasterTempoFirstRepeat = 1.0;
constexpr double kMasterTempoRepeatInterval = 0.05;
constexpr double kMasterTempoButtonUp = -1.0;

// Tapped tempos outside this open range are no tempo.
constexpr double kMasterTapSlowest = 10.0;
constexpr double kMasterTapFastest = 400.0;

State tempoSectionFloat(float value, float minimum, float maximum, float step, const char* format)
{
    return NormalizedFloatTranslator::createInitialState(value, value, minimum, maximum, step, format,
                                                         NormalizedFloatTranslator::Linear, 0);
}

State tempoSectionList(const char* a, const char* b, const char* c, const char* d, const char* e)
{
    return StringListTranslator::createInitialState(0, 0, QString("%1,%2,%3,%4,%5").arg(a, b, c, d, e).toStdString());
}

std::string tempoSectionDeckPhasePath(int deck)
{
    return "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/Phase";
}

bool isTempoSectionDeck(int index)
{
    return index >= 0 && index <= kMasterLastDeckIndex;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Registration

void MasterControl::_fetchDeckTempoProperties(int deck)
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    m_deckPhaseProperty[size_t(deck)] = map->getProperty(tempoSectionDeckPhasePath(deck).c_str());
    m_deckPhaseProperty[size_t(deck)]->addObserver(this);
}

void MasterControl::_registerPhaseAlignmentProperties()
{
    m_phaseAlignmentDeck12 =
        registerProperty("PhaseAlignmentDeck12", tempoSectionFloat(0.5f, 0.0f, 1.0f, -1.0f, "%.2f %%"), kNotObserved,
                         kForced, kNotListed);
    m_phaseAlignmentDeck34 =
        registerProperty("PhaseAlignmentDeck34", tempoSectionFloat(0.5f, 0.0f, 1.0f, -1.0f, "%.2f %%"), kNotObserved,
                         kForced, kNotListed);
    m_phaseAlignmentDeckSwitch =
        registerProperty("PhaseAlignmentDeckSwitch", tempoSectionFloat(0.5f, 0.0f, 1.0f, -1.0f, "%.2f %%"),
                         kNotObserved, kForced, kNotListed);

    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    // The controller layer gives them their States after this control exists.
    m_deckSwitchLeft = map->getProperty("/Engine/ControllerDevicesControl/DeckSwitchLeft");
    m_deckSwitchLeft->addObserver(this);
    m_deckSwitchRight = map->getProperty("/Engine/ControllerDevicesControl/DeckSwitchRight");
    m_deckSwitchRight->addObserver(this);
}

void MasterControl::_registerMasterDeckAndTempoProperties()
{
    m_masterDeck = registerProperty("MasterDeck", tempoSectionList("Deck A", "Deck B", "Deck C", "Deck D", "MBC"),
                                    kObserved, kForced, kListed);
    m_masterDeckSet =
        registerProperty("MasterDeckSet", tempoSectionList("Deck A", "Deck B", "Deck C", "Deck D", "External"),
                         kObserved, kForced, kListed);
    m_autoMasterDeck = registerProperty("AutoMasterDeck", twoState(true, "Off", "On"), kObserved, kForced, kListed);
    m_masterPhase =
        registerProperty("MasterPhase", tempoSectionList("Off", "1", "2", "3", "4"), kNotObserved, kForced, kNotListed);
    m_sendMidiDownBeat =
        registerProperty("SendMidiDownBeat", trigger("Idle", "Action"), kObserved, kForced, kNotListed);
    m_sendMidiStop = registerProperty("SendMidiStop", trigger("Idle", "Action"), kObserved, kForced, kNotListed);
    m_waitingForDownbeat =
        registerProperty("WaitingForDownbeat", twoState(false, "Off", "On"), kObserved, kForced, kNotListed);
    m_anchorEditMode = registerProperty("AnchorEditMode", twoState(false, "Off", "On"), kObserved, kForced, kNotListed);
    m_drawPhaseGrid = registerProperty("DrawPhaseGrid", twoState(true, "Off", "On"), kObserved, kUnforced, kListed);
    m_waveformZoom = registerProperty("WaveformZoom", tempoSectionFloat(0.23076923f, 1.0f, 40.0f, -1.0f, "%.1f s"),
                                      kObserved, kUnforced, kListed);
    m_masterTempo = registerProperty("MasterTempo", tempoSectionFloat(0.2631578f, 20.0f, 400.0f, 0.01f, "%.2f"),
                                     kObserved, kUnforced, kListed);
    m_tapMasterTempo = registerProperty("TapMasterTempo", trigger("Idle", "Tapped"), kObserved, kForced, kNotListed);
    m_incrementMasterTempo =
        registerProperty("IncrementMasterTempo", holdAction("Idle", "Held"), kObserved, kForced, kNotListed);
    m_decrementMasterTempo =
        registerProperty("DecrementMasterTempo", holdAction("Idle", "Held"), kObserved, kForced, kNotListed);
    m_pellorRunning = registerProperty("PellorRunning", tempoSectionFloat(1.0f, 1.0f, 1.0f, -1.0f, "%.2f %%"),
                                       kObserved, kForced, kNotListed);
    // Neutral targets for controller assignments; nothing here writes them.
    m_blankNumber = registerProperty("BlankNumber", tempoSectionFloat(0.0f, -99999.0f, 0.0f, -1.0f, "%.2f"),
                                     kNotObserved, kForced, kNotListed);
    m_blankText = registerProperty("BlankText", StringTranslator::createInitialState(std::string(), false),
                                   kNotObserved, kForced, kNotListed);
    m_blankTime =
        registerProperty("BlankTime", TimeTranslator::createInitialState(false), kNotObserved, kForced, kNotListed);
    m_noOperation = registerProperty("NoOperation", twoState(false, "-", "-"), kNotObserved, kForced, kNotListed);
}

void MasterControl::_fetchClockInputAndMixerMode()
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    m_clockInput = map->getProperty("/Engine/ControllerDevicesControl/MCInDevices");
    m_clockInput->addObserver(this);
    m_mixerMode = map->getProperty("/Engine/MixerMode");
    m_mixerMode->addObserver(this);
}

// ---------------------------------------------------------------------------------------
// Changes

bool MasterControl::_tempoBranch(Property* property)
{
    for (int deck = 0; deck < 4; ++deck) {
        if (property == m_deckPhaseProperty[size_t(deck)].get()) {
            _deckPhaseChanged(deck);
            return true;
        }
    }
    if (property == m_deckSwitchLeft.get() || property == m_deckSwitchRight.get()) {
        auto* list = dynamic_cast<StringListTranslator*>(property->translator());
        if (list == nullptr)
            return true;
        if (property == m_deckSwitchLeft.get())
            m_deckSwitchLeftIndex = list->currentIdx();
        else
            m_deckSwitchRightIndex = list->currentIdx();
    } else if (property == m_masterDeck.get())
        _masterDeckChanged();
    else if (property == m_masterDeckSet.get())
        _masterDeckSetChanged();
    else if (property == m_autoMasterDeck.get())
        _autoMasterDeckChanged();
    else if (property == m_clockInput.get())
        _clockInputChanged();
    else if (property == m_mixerMode.get())
        _mixerModeChanged();
    else if (property == m_masterTempo.get())
        _masterTempoChanged();
    else if (property == m_incrementMasterTempo.get())
        _tempoButtonChanged(true);
    else if (property == m_decrementMasterTempo.get())
        _tempoButtonChanged(false);
    else if (property == m_tapMasterTempo.get()) {
        if (isOn(m_tapMasterTempo))
            _tapMasterTempo();
    } else if (property == m_sendMidiDownBeat.get()) {
        if (!isOn(m_sendMidiDownBeat))
            return true;
        if (EngineWrapper* wrapper = engineWrapper())
            wrapper->sendMidiStartOnNextDownbeat();
        if (auto* waiting = translatorOf<TwoStateTranslator>(m_waitingForDownbeat))
            waiting->toggle(true);
    } else if (property == m_sendMidiStop.get()) {
        if (!isOn(m_sendMidiStop))
            return true;
        if (EngineWrapper* wrapper = engineWrapper())
            wrapper->sendMidiStop();
        if (auto* waiting = translatorOf<TwoStateTranslator>(m_waitingForDownbeat))
            waiting->toggle(false);
    } else if (property == m_anchorEditMode.get()) {
        if (EngineWrapper* wrapper = engineWrapper())
            wrapper->enableEditAnchors(isOn(m_anchorEditMode));
    } else if (property == m_waitingForDownbeat.get() || property == m_drawPhaseGrid.get()
               || property == m_waveformZoom.get() || property == m_pellorRunning.get()) {
        // Read by the GUI, the waveform controls and controller assignments.
    } else
        return false;
    return true;
}

void MasterControl::_deckPhaseChanged(int deck)
{
    auto* phase = translatorOf<NormalizedFloatTranslator>(m_deckPhaseProperty[size_t(deck)]);
    if (phase == nullptr)
        return;
    m_deckPhase[size_t(deck)] = phase->unnormalized();

    // A pair is recomputed when its higher-numbered deck reports, once the lower one has.
    if (deck == 0 || deck == 1)
        m_pairReady12 = deck == 1;
    else
        m_pairReady34 = deck == 3;
    const int left = m_deckSwitchLeftIndex;
    const int right = m_deckSwitchRightIndex;
    if (left > right) {
        if (deck == left)
            m_pairReadySwitch = true;
        if (deck == right)
            m_pairReadySwitch = false;
    } else {
        if (deck == left)
            m_pairReadySwitch = false;
        if (deck == right)
            m_pairReadySwitch = true;
    }
    _recalcBeatAlignment(deck);
}

void MasterControl::_recalcBeatAlignment(int deck)
{
    const auto smooth = [this](SharedValue<float>& alignment, const zem::refptr<Property>& meter, int leftDeck,
                               int rightDeck) {
        const float target = _phaseDiff(m_deckPhase[size_t(rightDeck)] - m_deckPhase[size_t(leftDeck)]);
        const float previous = alignment;
        const float next = previous + (target - previous) * kMasterAlignmentSmoothing;
        alignment = next;
        if (auto* translator = translatorOf<NormalizedFloatTranslator>(meter))
            translator->setValue(next, 0, 0);
    };
    if (deck <= 1 && m_pairReady12)
        smooth(m_alignment12, m_phaseAlignmentDeck12, 0, 1);
    if (deck >= 2 && m_pairReady34)
        smooth(m_alignment34, m_phaseAlignmentDeck34, 2, 3);
    const int left = m_deckSwitchLeftIndex;
    const int right = m_deckSwitchRightIndex;
    // A switch the controller layer has not set yet names no deck: no switched pair.
    if ((deck == left || deck == right) && m_pairReadySwitch && isTempoSectionDeck(left) && isTempoSectionDeck(right))
        smooth(m_alignmentSwitch, m_phaseAlignmentDeckSwitch, left, right);
}

float MasterControl::_phaseDiff(float difference)
{
    // The difference as a share of the bar, the shorter way round.
    float x = difference * 0.25f;
    if (x > 0.5f)
        x -= 1.0f;
    else if (x < -0.5f)
        x += 1.0f;
    // Steeper near 0: the meter shows small misalignments clearly and saturates from
    // about 0.3 of a beat on.
    const float magnitude = float(std::pow(double(std::fabs(x)), 0.8));
    float s = x >= 0.0f ? magnitude : -magnitude;
    s *= 4.0f;
    s = std::min(std::max(-0.5f, s), 0.5f);
    return s + 0.5f;
}

void MasterControl::_masterDeckChanged()
{
    auto* list = translatorOf<StringListTranslator>(m_masterDeck);
    if (list == nullptr)
        return;
    const int index = int(list->unnormalized());
    // Also the engine's own report coming back: it is already applied there.
    if (index == m_masterDeckIndex)
        return;
    m_masterDeckIndex = index;
    const int deck = isTempoSectionDeck(index) ? index : int(DeckNone);
    if (MasterSectionWrapper* master = _masterSection())
        master->setMasterDeck(EDeck(deck));
    if (EngineWrapper* wrapper = engineWrapper())
        wrapper->setMasterDeck(deck);
    _setMasterTempoEditable();
}

void MasterControl::_masterDeckSetChanged()
{
    if (m_ignoreNextMasterDeckSet) {
        m_ignoreNextMasterDeckSet = false;
        return;
    }
    auto* choice = translatorOf<StringListTranslator>(m_masterDeckSet);
    if (choice == nullptr)
        return;
    const int index = choice->currentIdx();
    // The user's choice overrides the engine's and, for a deck, an external clock.
    if (auto* automatic = translatorOf<TwoStateTranslator>(m_autoMasterDeck))
        automatic->toggle(false);
    if (auto* master = translatorOf<StringListTranslator>(m_masterDeck))
        master->setCurrentIdx(index);
    if (index <= kMasterLastDeckIndex) {
        if (auto* clockInput = translatorOf<StringListTranslator>(m_clockInput))
            clockInput->setCurrentIdx(kMasterNoClockInput);
    }
}

void MasterControl::_autoMasterDeckChanged()
{
    const bool on = isOn(m_autoMasterDeck);
    m_autoMasterDeckOn = on;
    if (MasterSectionWrapper* master = _masterSection())
        master->setAutoMasterDeck(on);
    if (!on)
        return;
    if (auto* clockInput = translatorOf<StringListTranslator>(m_clockInput))
        clockInput->setCurrentIdx(kMasterNoClockInput);
}

void MasterControl::_clockInputChanged()
{
    auto* clockInput = translatorOf<StringListTranslator>(m_clockInput);
    if (clockInput == nullptr || clockInput->currentIdx() <= kMasterNoClockInput)
        return;
    // An external clock leads: no deck, and no automatic choice of one.
    if (auto* master = translatorOf<StringListTranslator>(m_masterDeck))
        master->setCurrentIdx(kMasterDeckByClock);
    if (auto* automatic = translatorOf<TwoStateTranslator>(m_autoMasterDeck))
        automatic->toggle(false);
}

void MasterControl::_mixerModeChanged()
{
    auto* mode = translatorOf<TwoStateTranslator>(m_mixerMode);
    auto* automatic = translatorOf<TwoStateTranslator>(m_autoMasterDeck);
    if (mode == nullptr || automatic == nullptr)
        return;
    // Mixed outside, the engine hears no levels to choose a master deck by.
    if (!mode->state()) {
        automatic->toggle(false);
        automatic->setEditable(false);
    } else
        automatic->setEditable(true);
}

void MasterControl::_masterTempoChanged()
{
    auto* tempo = translatorOf<NormalizedFloatTranslator>(m_masterTempo);
    if (tempo == nullptr)
        return;
    const double bpm = double(tempo->unnormalized());
    if (std::fabs(bpm - m_engineTempo) > kMasterTempoEcho) {
        if (EngineWrapper* wrapper = engineWrapper())
            wrapper->setTempo(bpm);
    }
    if (!m_masterTempoSeen) {
        m_masterTempoSeen = true;
        _setMasterTempoEditable();
    }
}

void MasterControl::_setMasterTempoEditable()
{
    if (!m_masterTempoSeen)
        return;
    // The tempo is the user's only while no deck leads.
    const bool editable = m_masterDeckIndex > kMasterLastDeckIndex;
    if (auto* tempo = translatorOf<NormalizedFloatTranslator>(m_masterTempo))
        tempo->setEditable(editable);
    if (auto* increment = translatorOf<TwoStateTranslator>(m_incrementMasterTempo))
        increment->setEditable(editable);
    if (auto* decrement = translatorOf<TwoStateTranslator>(m_decrementMasterTempo))
        decrement->setEditable(editable);
}

void MasterControl::_incDecMasterTempo(float step)
{
    auto* tempo = translatorOf<NormalizedFloatTranslator>(m_masterTempo);
    if (tempo == nullptr)
        return;
    // Whole BPM: the first step from 119.6 lands on 121. The range clamps the result.
    const float rounded = std::trunc(tempo->unnormalized() + 0.5f);
    tempo->setUnnormalized(rounded + std::trunc(step));
}

std::atomic<double>& MasterControl::_tempoButtonDeadline(bool increment)
{
    return increment ? m_incrementDeadline : m_decrementDeadline;
}

void MasterControl::_tempoButtonChanged(bool increment)
{
    const zem::refptr<Property>& button = increment ? m_incrementMasterTempo : m_decrementMasterTempo;
    std::atomic<double>& deadline = _tempoButtonDeadline(increment);
    PellorTimer* timer = m_timerRef.get();
    if (isOn(button)) {
        _incDecMasterTempo(increment ? 1.0f : -1.0f);
        if (timer == nullptr)
            return;
        // The deadline first: a release of the other button that finds none set would
        // otherwise take the control off the timer after this registration.
        deadline.store(timer->getExactTime() + kMasterTempoFirstRepeat);
        timer->registerReceiver(this);
        return;
    }
    deadline.store(kMasterTempoButtonUp);
    // The other button, still held, keeps repeating: the ticks stop only once both are up.
    if (timer == nullptr || m_incrementDeadline.load() != kMasterTempoButtonUp
        || m_decrementDeadline.load() != kMasterTempoButtonUp)
        return;
    timer->unregisterReceiver(this);
    // A press on another thread in between registered before this removal: again after it.
    if (m_incrementDeadline.load() != kMasterTempoButtonUp || m_decrementDeadline.load() != kMasterTempoButtonUp)
        timer->registerReceiver(this);
}

void MasterControl::timeUpdate(double totalTime, double, PellorTimer*)
{
    const auto repeat = [this, totalTime](std::atomic<double>& deadline, float step) {
        double due = deadline.load();
        if (!(due > kMasterTempoButtonUp) || totalTime < due)
            return;
        // A release meanwhile wins: its deadline stays cleared and no step is made.
        if (deadline.compare_exchange_strong(due, totalTime + kMasterTempoRepeatInterval))
            _incDecMasterTempo(step);
    };
    repeat(m_decrementDeadline, -1.0f);
    repeat(m_incrementDeadline, 1.0f);
}

void MasterControl::_tapMasterTempo()
{
    if (m_tempoTap)
        _setMasterTempoFromTap(m_tempoTap->tap(nullptr));
}

void MasterControl::_setMasterTempoFromTap(double tempo)
{
    // The tap tempo's -1 (no estimate yet) falls outside too.
    if (!(tempo > kMasterTapSlowest && tempo < kMasterTapFastest))
        return;
    if (auto* masterTempo = translatorOf<NormalizedFloatTranslator>(m_masterTempo))
        masterTempo->setUnnormalized(float(tempo));
}

// ---------------------------------------------------------------------------------------
// Reports of the tap tempo and of the engine

void MasterControl::tapping(double tempo, int, bool isFinal)
{
    if (isFinal)
        _setMasterTempoFromTap(tempo);
}

void MasterControl::setMasterTempo(double tempo)
{
    // Kept first: the change below compares against it and sends back only what the
    // tempo's 0.01 grid moved.
    m_engineTempo = tempo;
    if (auto* masterTempo = translatorOf<NormalizedFloatTranslator>(m_masterTempo))
        masterTempo->setUnnormalized(float(tempo));
}

void MasterControl::setMasterDeck(EDeck deck)
{
    const int index = isTempoSectionDeck(int(deck)) ? int(deck) : kMasterDeckByClock;
    // Kept first: the change below then finds the engine already there.
    m_masterDeckIndex = index;
    if (auto* master = translatorOf<StringListTranslator>(m_masterDeck))
        master->setCurrentIdx(index);
    _setMasterTempoEditable();
}

void MasterControl::setMasterSyncInfo(int, int beat, double, double)
{
    if (beat == m_lastMasterBeat)
        return;
    m_lastMasterBeat = beat;
    if (auto* phase = translatorOf<StringListTranslator>(m_masterPhase))
        phase->setCurrentIdx(beat + 1);
}

void MasterControl::waitingForDownbeat(bool waiting)
{
    if (auto* waitingForDownbeat = translatorOf<TwoStateTranslator>(m_waitingForDownbeat))
        waitingForDownbeat->toggle(waiting);
}
