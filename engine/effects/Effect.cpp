/*
 * Carries what effect units share: parameter state, the send level, label reports and the mixing
 * of processed sound into a deck's signal. Each setter stores its value and calls the unit's
 * update(), and most then refresh the value label. process() cuts long blocks to the size of the
 * scratch arrays, and _processBlock fills the inputs, calls the unit's processImp and mixes the
 * result back. The scratch arrays are static, so setBufferSize has to come before any sound can be
 * processed.
 */
#include "engine/effects/Effect.h"

#include "engine/api/EngineListener.h"
#include "foundation/thread/RealTimeThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/** Room for the longest label reported from the audio thread, reserved per unit. */
constexpr std::size_t kLabelCapacity = 255;

/** The length of utf8 cut to at most limit bytes at a character boundary. */
std::size_t cutAtCharacter(const char* utf8, std::size_t length, std::size_t limit)
{
    if (length <= limit)
        return length;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to where one begins:
    // a two-byte character with a limit of 1 is dropped whole. Reading utf8[cut] stays in range
    // because the text is longer than the limit.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0u) == 0x80u)
        --cut;
    return cut;
}

} // namespace

// One set serves all units, so two of them must not process at the same time, nor may the arrays
// be resized during a block.
std::vector<double> Effect::sInputs_[2];
std::vector<double> Effect::sOutputs_[2];

Effect::Effect(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : m_sampleRate(sampleRate)
    , m_deck(deck)
    , m_slot(slot)
    , m_listener(listener)
{
    // Reserved here so that _report can fill the buffer on the audio thread without allocating.
    m_labelBuffer.reserve(kLabelCapacity);
    setParameterKnobLabel("");
    setParameterButtonLabel("");
}

Effect::~Effect() = default;

// Hooks that do nothing unless a unit overrides them, as DualMonoDelay does with setTempo and
// setSchaffelMode.
void Effect::setDeckSource(TimeStretchableAudioSource*) {}
void Effect::setTempo(double) {}
void Effect::setSyncInfo(double, double, double, bool) {}
void Effect::setBarPhase(double) {}
void Effect::setSchaffelMode(bool) {}
void Effect::idle() {}
void Effect::paramButtonClicked() {}
void Effect::setRackSettings(bool, float, float) {}

zem::refptr<Effect::PreparedState> Effect::prepareState(double) const
{
    return nullptr;
}

Effect::PreparedState* Effect::takeOfferedState()
{
    PreparedState* offered = m_offered;
    // The offer is used up even when it is refused. State built for another rate is turned down
    // before claim() is tried, and the caller then builds its own.
    m_offered = nullptr;
    if (offered == nullptr || offered->sampleRate != m_sampleRate.get() || !offered->claim())
        return nullptr;
    return offered;
}

void Effect::setParameterKnobValue(int knob, double value)
{
    // The index is set only while update() runs, so the unit can tell which knob moved. The label
    // follows because it may show a figure that update() computes, such as the filter's frequency.
    m_changingKnobIndex = knob;
    m_knobValue = value;
    update();
    m_changingKnobIndex = -1;
    updateParamValueTip();
}

void Effect::setParameterButtonState(int button, bool state)
{
    m_changingButtonIndex = button;
    m_buttonState = state;
    update();
    // Runs after update() but with the button index still set, so the hook sees the new state
    // already applied.
    paramButtonClicked();
    m_changingButtonIndex = -1;
    updateParamValueTip();
}

void Effect::setExtraParameterValue(double value)
{
    m_extraParameterValue = value;
    update();
}

void Effect::setSendMode(bool on)
{
    m_sendMode = on;
    // The prefader flag is dropped whichever way the mode is switched.
    m_prefader = false;
    update();
    m_changingKnobIndex = -1;
    updateParamValueTip();
}

void Effect::setSendLevel(double level)
{
    // This is only the target; _processBlock moves m_currentLevel towards it.
    m_sendLevel = level;
    update();
    m_changingKnobIndex = -1;
    updateParamValueTip();
}

void Effect::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    // The unit is restarted before the flag is set, so it comes on with fresh state. Switching off
    // leaves the state as it is until the next start.
    if (on) {
        restart();
        update();
    }
    m_enabled = on;
}

void Effect::reset(bool on)
{
    // Since setEnabled ignores an unchanged state, reset(true) does nothing to a unit that is
    // already on.
    setEnabled(on);
}

void Effect::bypass(bool b)
{
    m_bypassed = b;
}

juce::String Effect::pluginFilePath() const
{
    return m_pluginFilePath;
}

void Effect::setProcessWhenDisabled(bool on)
{
    m_processWhenDisabled = on;
}

bool Effect::hasToProcess() const
{
    return (m_enabled && !m_bypassed) || m_processWhenDisabled;
}

void Effect::setLoopInfos(bool active, double lengthBars)
{
    // A NaN length never equals anything, so it always counts as a change.
    if (active != m_loopActive || !(lengthBars == m_loopLength)) {
        m_loopActive = active;
        m_loopLength = lengthBars;
    }
}

void Effect::process(double* left, double* right, int n, bool add)
{
    // A block longer than the scratch arrays is run in pieces rather than overrunning them.
    const int capacity = bufferSize();
    // Without scratch arrays the count becomes 0 or less: the unit is still called and can take
    // pending settings, but no sample is touched.
    if (n <= capacity || capacity <= 0) {
        _processBlock(left, right, capacity <= 0 ? std::min(n, 0) : n, add);
        return;
    }
    // With room for 512 samples, a block of 1200 runs as 512, 512 and 176.
    for (int done = 0; done < n; done += capacity)
        _processBlock(left + done, right + done, std::min(capacity, n - done), add);
}

void Effect::_processBlock(double* left, double* right, int n, bool add)
{
    // Up to 1000 samples the step is a thousandth of the distance, so a block of 500 covers half
    // of it: from 0 towards 1 the level reaches 0.5, then 0.75. Longer blocks arrive at their end.
    // A distance under 0.001 is closed at once.
    double step = 0.0;
    const double distance = m_sendLevel - m_currentLevel;
    if (std::fabs(distance) < 0.001)
        m_currentLevel = m_sendLevel;
    else
        step = n <= 1000 ? distance * 0.001 : distance / n;

    if (!hasToProcess())
        return;

    double* inL = sInputs_[0].data();
    double* inR = sInputs_[1].data();
    double* outL = sOutputs_[0].data();
    double* outR = sOutputs_[1].data();
    const double wetGain = m_wetGain;

    // In send mode the level scales what goes into the unit, not what comes out, so an echo can
    // ring on after the send is closed.
    if (m_sendMode) {
        for (int i = 0; i < n; ++i) {
            m_currentLevel += step;
            inL[i] = m_currentLevel * left[i];
            inR[i] = right[i] * m_currentLevel;
        }
        processImp(inL, inR, outL, outR, n);
        if (m_bypassed || !m_enabled)
            return; // run only so that the unit's own state moves on
        if (add) {
            for (int i = 0; i < n; ++i) {
                left[i] += outL[i] * wetGain;
                right[i] += outR[i] * wetGain;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                left[i] = outL[i] * wetGain;
                right[i] = outR[i] * wetGain;
            }
        }
        return;
    }

    // The unit works on copies, so left and right still hold the dry signal for the mix below.
    if (n > 0) {
        std::memcpy(inL, left, sizeof(double) * std::size_t(n));
        std::memcpy(inR, right, sizeof(double) * std::size_t(n));
    }
    processImp(inL, inR, outL, outR, n);
    // A unit that runs while disabled is mixed in without its wet gain.
    const double gain = m_enabled ? wetGain : 1.0;
    if (m_bypassed)
        return;
    // The level fades between dry and wet: at 0.25 the result is three quarters input and one
    // quarter output times gain.
    for (int i = 0; i < n; ++i) {
        m_currentLevel += step;
        left[i] = (1.0 - m_currentLevel) * left[i] + m_currentLevel * gain * outL[i];
        right[i] = (1.0 - m_currentLevel) * right[i] + m_currentLevel * gain * outR[i];
    }
}

void Effect::setBufferSize(int n)
{
    const std::size_t size = std::size_t(std::max(n, 0));
    for (std::vector<double>* arrays : {sInputs_, sOutputs_})
        for (int channel = 0; channel < 2; ++channel) {
            // Swapping with an empty vector frees the old memory, and the resize then fills the
            // new array with zeros. Both steps use the heap, so this does not belong on the audio
            // thread.
            std::vector<double>().swap(arrays[channel]);
            arrays[channel].resize(size);
        }
}

void Effect::releaseBuffers()
{
    for (std::vector<double>* arrays : {sInputs_, sOutputs_})
        for (int channel = 0; channel < 2; ++channel)
            std::vector<double>().swap(arrays[channel]);
}

int Effect::bufferSize()
{
    // Gives 0 before the first setBufferSize and after releaseBuffers.
    return int(std::min(sInputs_[0].size(), sOutputs_[1].size()));
}

void Effect::setParameterKnobLabel(const char* utf8)
{
    _report(&EngineListener::setParameterKnobLabel, utf8);
}

void Effect::setParameterKnobToolTip(const char* utf8)
{
    _report(&EngineListener::setParameterKnobToolTip, utf8);
}

void Effect::setParameterKnobValueLabel(const char* utf8)
{
    _report(&EngineListener::setParameterKnobValueLabel, utf8);
}

void Effect::setParameterButtonLabel(const char* utf8)
{
    _report(&EngineListener::setParameterButtonLabel, utf8);
}

void Effect::setParameterButtonToolTip(const char* utf8)
{
    _report(&EngineListener::setParameterButtonToolTip, utf8);
}

// Common path of the five label setters, which pass the listener method to call. A unit in slot -1
// or without a listener reports nothing, and null text is sent as empty.
void Effect::_report(Report report, const char* utf8)
{
    EngineListener* target = m_listener.get();
    if (m_slot == -1 || target == nullptr)
        return;
    const char* text = utf8 != nullptr ? utf8 : "";
    const std::size_t length = std::strlen(text);
    // The audio thread reuses the reserved buffer, and the text is cut to its capacity so that
    // assign does not have to grow it. Other threads build their own string and leave the buffer
    // alone.
    if (zem::thread::RealTimeThread::isCurrent()) {
        m_labelBuffer.assign(text, cutAtCharacter(text, length, m_labelBuffer.capacity()));
        (target->*report)(int(m_deck), m_slot, m_labelBuffer);
        return;
    }
    (target->*report)(int(m_deck), m_slot, std::string(text, length));
}
