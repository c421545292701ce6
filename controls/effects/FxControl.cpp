#include "controls/effects/FxControl.h"

#include "controls/base/ControlStates.h"
#include "controls/effects/EffectConstants.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/api/MixerChannelWrapper.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

using namespace controls;

// A snapshot's recall brings its own slot values; only the preset's Enable applies then.
constexpr int kFxSnapshotRecall = 4;

// A first delay tap waits this long for the second; longer intervals are cut to it.
constexpr double kFxTapWindowSeconds = 1.0;
constexpr double kFxTapNotArmed = -1.0;

/** What choosing an effect does to the slot's other controls. */
struct FxSlotPreset
{
    const char* name;
    bool latches;
    bool tapDelay;
    bool editable;
    bool enable;
    float mix;
    bool send;
    float knob;
    float extra;
};

// First match wins; a name not listed gets kFxOtherPreset and keeps the button's mode.
constexpr FxSlotPreset kFxSlotPresets[] = {
    {"Delay", false, true, true, true, 0.0f, true, 0.0f, 0.0f},
    {"Reverb", true, false, true, true, 0.0f, true, 0.0f, 0.0f},
    {"Flanger", true, false, true, true, 0.0f, false, 0.0f, 1.0f},
    {"Phaser", true, false, true, true, 0.0f, false, 0.0f, 0.0f},
    {"Dual-Filter", true, false, true, true, 0.0f, false, 0.5f, 0.0f},
    {"Distortion", true, false, true, true, 0.0f, false, 0.0f, 0.0f},
    {"Strobe", true, false, true, true, 0.0f, false, 0.0f, 0.0f},
    {"Reverse", false, false, false, true, 0.0f, false, 0.0f, 0.0f},
    {"Beat-Reverse", true, false, true, true, 0.0f, false, 0.0f, 0.0f},
    {"Brake", true, false, true, true, 1.0f, false, 0.05f, 0.0f},
    {"Repeat", false, false, true, false, 0.0f, false, 0.0f, 0.0f},
    {"Resonator", true, false, true, true, 0.0f, false, 0.0f, 0.0f},
    {"Compressor", true, false, true, true, 0.0f, false, 0.0f, 0.0f},
};
constexpr FxSlotPreset kFxOtherPreset = {"", false, false, true, true, 0.0f, false, 0.0f, 0.0f};

const FxSlotPreset* fxPresetFor(const QByteArray& name, bool& listed)
{
    for (const FxSlotPreset& preset : kFxSlotPresets) {
        if (name == preset.name) {
            listed = true;
            return &preset;
        }
    }
    listed = false;
    return &kFxOtherPreset;
}

State fxPercentKnob(float value)
{
    return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 100.0f, -1.0f, "%.2f %%",
                                                         NormalizedFloatTranslator::Linear, 0);
}

State fxText()
{
    return StringTranslator::createInitialState(std::string(), false);
}

/** Whether the caller runs on the application object's thread, where effect choices are
    handled; without an application there is only one thread that counts. */
bool fxOnMainThread()
{
    QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

void fxSetKnob(const zem::refptr<Property>& property, float value)
{
    if (auto* knob = dynamic_cast<NormalizedFloatTranslator*>(property ? property->translator() : nullptr))
        knob->setValue(value, 0, 0);
}

void fxSetSwitch(const zem::refptr<Property>& property, bool on)
{
    if (auto* button = dynamic_cast<TwoStateTranslator*>(property ? property->translator() : nullptr))
        button->toggle(on);
}

void fxSetText(const zem::refptr<Property>& property, const QString& text)
{
    if (auto* string = dynamic_cast<StringTranslator*>(property ? property->translator() : nullptr))
        string->setString(text);
}

/** Changes the editable flag only where it differs: each change is a notification to every
    view of the property. */
void fxSetEditable(const zem::refptr<Property>& property, bool editable)
{
    auto* control = dynamic_cast<ExternalControllerTranslator*>(property ? property->translator() : nullptr);
    if (control != nullptr && control->editable() != editable)
        control->setEditable(editable);
}

} // namespace

FxControl::FxControl(PellorNode* rack, int deckIndex, int slotIndex, EngineListener* listener, StateMap* map,
                     PellorTimer* timer)
    : PellorNode(rack, zem::Node::numeratedNodeName(kFxSlotNodeStem, unsigned(slotIndex)), map, listener)
    , m_deckIndex(deckIndex)
    , m_slotIndex(slotIndex)
    , m_timerRef(timer)
{
    m_timer = timer;
    if (listener != nullptr)
        listener->addObserver(this);
    _registerProperties();
    if (map != nullptr && rack != nullptr) {
        m_clearFxRack = map->getProperty((rack->path() + "/" + kClearFxRackName).c_str());
        m_clearFxRack->addObserver(this);
    }
}

FxControl::~FxControl()
{
    // Waits for a report under way on another thread: afterwards none can reach this slot.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

// ---------------------------------------------------------------------------------------
// Construction

void FxControl::_registerProperties()
{
    QStringList effects;
    for (const char* name : kEffectNames)
        effects << QString::fromUtf8(name);
    m_effect = registerProperty("Effect", StringListTranslator::createInitialState(0, 0, effects), kObserved, kUnforced,
                                kListed);
    // A restored slot's effect decides where its extra parameter starts.
    if (auto* list = translatorOf<StringListTranslator>(m_effect))
        m_effectIndex = list->currentIdx();
    m_enable = registerProperty("Enable", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
    m_mix = registerProperty("Mix", fxPercentKnob(0.0f), kObserved, kUnforced, kListed);
    m_sendMode = registerProperty("SendMode", twoState(false, "Insert", "Send"), kObserved, kUnforced, kListed);
    m_chained =
        registerProperty("Chained", twoState(false, "Not Chained", "Chained"), kNotObserved, kForced, kNotListed);
    m_paramKnob = registerProperty("ParamKnob", fxPercentKnob(0.0f), kObserved, kUnforced, kListed);
    m_paramButton = registerProperty("ParamButton", holdAction("Off", "On"), kObserved, kUnforced, kNotListed);
    m_paramButtonShift = registerProperty("ParamButtonShift", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_paramButtonState =
        registerProperty("ParamButtonState", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
    m_extraParameter =
        registerProperty("ExtraParameter", fxPercentKnob(m_effectIndex == kFlangerEffectIndex ? 1.0f : 0.0f), kObserved,
                         kForced, kNotListed);
    m_paramKnobValue = registerProperty("ParamKnobValue", fxText(), kObserved, kForced, kListed);
    m_paramKnobLabel = registerProperty("ParamKnobLabel", fxText(), kObserved, kForced, kListed);
    m_paramKnobToolTip = registerProperty("ParamKnobToolTip", fxText(), kObserved, kForced, kListed);
    m_paramButtonLabel = registerProperty("ParamButtonLabel", fxText(), kObserved, kForced, kListed);
    m_paramButtonToolTip = registerProperty("ParamButtonToolTip", fxText(), kObserved, kForced, kListed);
}

// ---------------------------------------------------------------------------------------
// Property changes

MixerChannelWrapper* FxControl::_channel() const
{
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->mixerChannel(m_deckIndex) : nullptr;
}

void FxControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    MixerChannelWrapper* channel = _channel();
    if (channel == nullptr)
        return;
    if (_commandBranch(property, *channel))
        return;
    if (property == m_clearFxRack.get()) {
        if (isOn(m_clearFxRack))
            if (auto* list = translatorOf<StringListTranslator>(m_effect))
                list->setCurrentIdx(0);
    } else if (property == m_effect.get()) {
        _effectChanged(property, *channel);
    } else if (property == m_paramButton.get()) {
        _buttonChanged(isOn(m_paramButton));
    } else if (property == m_paramButtonShift.get()) {
        _shiftChanged(isOn(m_paramButtonShift));
    }
    // Chained and the texts are the engine's to write: nothing to command.
}

bool FxControl::_commandBranch(Property* property, MixerChannelWrapper& channel)
{
    if (property == m_enable.get()) {
        channel.setEnableEffect(m_slotIndex, isOn(m_enable));
    } else if (property == m_sendMode.get()) {
        channel.setEffectSendMode(m_slotIndex, isOn(m_sendMode));
    } else if (property == m_paramButtonState.get()) {
        // The delay's button measures the delay time: its state goes out through the shift.
        if (!m_tapDelayMode)
            channel.setEffectParameterButtonState(m_slotIndex, 0, isOn(m_paramButtonState));
    } else {
        using KnobCommand = void (*)(MixerChannelWrapper&, int, double);
        const std::pair<Property*, KnobCommand> knobs[] = {
            {m_mix.get(), [](MixerChannelWrapper& c, int slot, double v) { c.setEffectSendLevel(slot, v); }},
            {m_paramKnob.get(),
             [](MixerChannelWrapper& c, int slot, double v) { c.setEffectParameterKnobValue(slot, 0, v); }},
            {m_extraParameter.get(),
             [](MixerChannelWrapper& c, int slot, double v) { c.setEffectExtraParameterValue(slot, v); }},
        };
        for (const auto& knob : knobs) {
            if (property != knob.first)
                continue;
            if (auto* position = dynamic_cast<NormalizedFloatTranslator*>(property->translator()))
                knob.second(channel, m_slotIndex, double(position->value()));
            return true;
        }
        return false;
    }
    return true;
}

void FxControl::_effectChanged(Property* property, MixerChannelWrapper& channel)
{
    if (!fxOnMainThread() && m_timerRef) {
        // Presets and editable flags are the GUI's business: handled where the GUI runs.
        zem::weakptr<FxControl> self(this);
        zem::refptr<Property> changed(property);
        m_timerRef->scheduleCallForIdleThread([self, changed] {
            if (FxControl* slot = self.get())
                slot->stateChanged(changed.get());
        });
        return;
    }
    auto* list = translatorOf<StringListTranslator>(m_effect);
    if (list == nullptr)
        return;
    const QString name = list->string();
    const bool snapshotRecall = list->lastChangeType() == kFxSnapshotRecall;
    // Sent for every choice, the same one included: the engine builds a fresh unit.
    channel.setEffect(m_slotIndex, name.toUtf8().constData());
    if (name.isEmpty()) {
        _emptySlot();
    } else {
        _applyPreset(name, snapshotRecall);
        m_effectIndex = list->currentIdx();
    }
    // The first choice heard is the restored one, whatever it names: a slot that starts
    // empty gets the presets of the first effect the user picks.
    m_restorePending = false;
}

void FxControl::_emptySlot()
{
    fxSetSwitch(m_enable, false);
    fxSetKnob(m_mix, 0.0f);
    fxSetSwitch(m_sendMode, false);
    fxSetKnob(m_paramKnob, 0.0f);
    for (const zem::refptr<Property>* control : {&m_enable, &m_mix, &m_sendMode, &m_paramKnob, &m_paramButton})
        fxSetEditable(*control, false);
    // The value text stays: the next effect reports its own.
    for (const zem::refptr<Property>* text :
         {&m_paramKnobLabel, &m_paramKnobToolTip, &m_paramButtonLabel, &m_paramButtonToolTip})
        fxSetText(*text, QString());
    m_effectIndex = 0;
}

void FxControl::_applyPreset(const QString& name, bool snapshotRecall)
{
    const QByteArray utf8 = name.toUtf8();
    bool listed = false;
    const FxSlotPreset& preset = *fxPresetFor(utf8, listed);
    if (listed)
        m_buttonLatches = preset.latches;
    m_tapDelayMode = preset.tapDelay;

    for (const zem::refptr<Property>* control : {&m_enable, &m_mix, &m_sendMode, &m_paramKnob})
        fxSetEditable(*control, preset.editable);
    fxSetEditable(m_paramButton, true);

    if (m_restorePending) {
        // The restored values stay; a held button cannot be held across a restart.
        if (!m_buttonLatches || utf8 == "Brake" || utf8 == "Reverse")
            fxSetSwitch(m_paramButton, false);
        return;
    }
    fxSetSwitch(m_enable, preset.enable);
    if (snapshotRecall)
        return;
    fxSetKnob(m_mix, preset.mix);
    fxSetSwitch(m_sendMode, preset.send);
    if (auto* knob = translatorOf<NormalizedFloatTranslator>(m_paramKnob))
        knob->setDefaultValue(preset.knob);
    fxSetKnob(m_paramKnob, preset.knob);
    fxSetSwitch(m_paramButtonState, false);
    fxSetKnob(m_extraParameter, preset.extra);
}

void FxControl::_buttonChanged(bool pressed)
{
    if (m_buttonLatches) {
        if (pressed)
            if (auto* state = translatorOf<TwoStateTranslator>(m_paramButtonState))
                state->toggle(!state->state());
        return;
    }
    if (m_tapDelayMode && pressed)
        tapDelay();
    fxSetSwitch(m_paramButtonState, pressed);
}

void FxControl::_shiftChanged(bool pressed)
{
    if (m_lastShiftState.exchange(pressed) == pressed)
        return;
    // Straight to the engine: in tap-delay mode the button state itself sends nothing.
    if (MixerChannelWrapper* channel = _channel())
        channel->setEffectParameterButtonState(m_slotIndex, 0, pressed);
    fxSetSwitch(m_paramButtonState, pressed);
}

// ---------------------------------------------------------------------------------------
// Delay tap

void FxControl::tapDelay()
{
    if (!m_timerRef)
        return;
    const double now = m_timerRef->getExactTime();
    const double firstTap = m_firstTapTime.exchange(kFxTapNotArmed);
    if (firstTap >= 0.0) {
        // The receiver stays registered until the first tap's deadline and leaves then.
        const double interval = std::min(now - firstTap, kFxTapWindowSeconds);
        if (MixerChannelWrapper* channel = _channel())
            channel->setEffectExtraParameterValue(m_slotIndex, interval == 0.0 ? 1.0 : interval * 1000.0);
        return;
    }
    // The deadline before the first tap: a tick that sees the tap also sees its deadline.
    m_tapDeadline.store(now + kFxTapWindowSeconds);
    m_firstTapTime.store(now);
    m_timerRef->registerReceiver(this);
}

void FxControl::timeUpdate(double totalTime, double, PellorTimer* timer)
{
    double deadline = m_tapDeadline.load();
    if (totalTime < deadline)
        return;
    // Drops a first tap whose second one is overdue; a tap armed since has a later
    // deadline and stays.
    double firstTap = m_firstTapTime.load();
    while (firstTap >= 0.0 && firstTap + kFxTapWindowSeconds <= totalTime
           && !m_firstTapTime.compare_exchange_weak(firstTap, kFxTapNotArmed)) {}
    // A tap that re-armed meanwhile moved the deadline on: it keeps the registration.
    if (m_tapDeadline.compare_exchange_strong(deadline, kFxTapNotArmed) && timer != nullptr)
        timer->unregisterReceiver(this);
}

// ---------------------------------------------------------------------------------------
// Engine reports

void FxControl::setPrefader(int deck, int slot, bool prefader)
{
    if (deck != m_deckIndex || slot != m_slotIndex)
        return;
    // Chained exactly when the slot does not run before the fader.
    fxSetSwitch(m_chained, !prefader);
}

void FxControl::setExtraParamValue(int, int, double)
{
    // The extra parameter is the slot's to set: the unit's report changes nothing here.
}

void FxControl::_writeText(int deck, int slot, const zem::refptr<Property>& property, const std::string& text)
{
    if (deck != m_deckIndex || slot != m_slotIndex)
        return;
    fxSetText(property, QString::fromUtf8(text.data(), int(text.size())));
}

void FxControl::setParameterKnobLabel(int deck, int slot, const std::string& text)
{
    _writeText(deck, slot, m_paramKnobLabel, text);
}

void FxControl::setParameterKnobToolTip(int deck, int slot, const std::string& text)
{
    _writeText(deck, slot, m_paramKnobToolTip, text);
}

void FxControl::setParameterKnobValueLabel(int deck, int slot, const std::string& text)
{
    _writeText(deck, slot, m_paramKnobValue, text);
}

void FxControl::setParameterButtonLabel(int deck, int slot, const std::string& text)
{
    _writeText(deck, slot, m_paramButtonLabel, text);
}

void FxControl::setParameterButtonToolTip(int deck, int slot, const std::string& text)
{
    _writeText(deck, slot, m_paramButtonToolTip, text);
}
