#include "controls/app/PreferencesControl.h"

#include "controls/app/AppConstants.h"
#include "controls/base/ControlStates.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <limits>
#include <string>
#include <utility>

namespace {

using namespace controls;

/** A musical style and the tempo range beat detection searches for it. */
struct MusicalStyleRange
{
    const char* name;
    int low;
    int high;
};

// The MusicalStyle list, in its order; the index of an entry is its list index. "Custom"
// is the style of hand-edited limits: its range is never applied.
constexpr MusicalStyleRange kPreferenceStyles[] = {
    {"All Styles", 60, 250},
    {"Hip-Hop / Urban", 70, 118},
    {"Reggae / Dancehall", 60, 130},
    {"Trip-Hop / Downtempo", 70, 120},
    {"Electronica / Acid-Jazz", 69, 139},
    {"House / Deep-House", 110, 133},
    {"Club / NRG", 120, 145},
    {"Progressive House", 118, 140},
    {"Trance", 125, 150},
    {"Progressive Trance", 120, 144},
    {"Psy-Trance", 125, 155},
    {"Dark-Psy", 140, 180},
    {"Drum & Bass / Jungle", 150, 220},
    {"IDM / Glitch", 80, 150},
    {"Electro", 110, 140},
    {"Breakbeat", 90, 140},
    {"Dub", 60, 110},
    {"Dubstep", 60, 130},
    {"Pop / Top40", 80, 155},
    {"Rock", 90, 210},
    {"Industrial", 80, 150},
    {"Emo", 80, 150},
    {"Hardcore", 135, 230},
    {"Custom", 60, 250},
};
constexpr int kPreferenceStyleCount = int(sizeof(kPreferenceStyles) / sizeof(kPreferenceStyles[0]));
static_assert(kPreferenceStyleCount == 24, "one range per style");

constexpr const char* kPreferenceCustomStyle = "Custom";
// The whole range of beat detection: the limits' scale and the mirrors' start.
constexpr int kPreferenceTempoMinimum = 60;
constexpr int kPreferenceTempoMaximum = 250;
// The limits are whole BPM; the phase offsets and the wheel time are not quantized.
constexpr float kPreferenceWholeStep = 1.0f;
constexpr float kPreferenceNoStep = -1.0f;

/** The style list as one text: the names joined by ",", and a last "," that adds no entry. */
std::string preferenceStyleList()
{
    std::string list;
    for (const MusicalStyleRange& style : kPreferenceStyles)
        list += std::string(style.name) + ",";
    return list;
}

State preferenceList(int current, const char* entries)
{
    return StringListTranslator::createInitialState(current, current, std::string(entries));
}

State preferenceTempoLimit(float normalized)
{
    return NormalizedFloatTranslator::createInitialState(normalized, normalized, float(kPreferenceTempoMinimum),
                                                         float(kPreferenceTempoMaximum), kPreferenceWholeStep, "%.1f",
                                                         NormalizedFloatTranslator::Linear, 0);
}

State preferencePhaseOffset()
{
    // Centred: no offset, in either direction up to a bar.
    return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -1.0f, 1.0f, kPreferenceNoStep, "%.3f",
                                                         NormalizedFloatTranslator::Linear, 0);
}

/** A limit's value as whole BPM (the translator has quantized it already). */
int preferenceWholeBpm(NormalizedFloatTranslator* limit)
{
    return int(limit->unnormalized() + 0.5f);
}

} // namespace

PreferencesControl::PreferencesControl(PellorNode* parent, EngineListener* listener, StateMap* map)
    : PellorNode(parent, kPreferencesNodeId, map, listener)
    , m_lowLimitMirror(kPreferenceTempoMinimum)
    , m_highLimitMirror(kPreferenceTempoMaximum)
{
    if (listener != nullptr)
        listener->addObserver(this);
    _registerProperties();
    _seedLimitMirrors();
}

PreferencesControl::~PreferencesControl()
{
    // Waits for a notification under way on another thread: afterwards none can reach
    // this node.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

// ---------------------------------------------------------------------------------------
// Construction

void PreferencesControl::_registerProperties()
{
    struct Registration
    {
        const char* name;
        State initial;
        bool observed;
        // Listed and unforced: a saved value comes back. Otherwise forced and unlisted.
        bool persisted;
        zem::refptr<Property> PreferencesControl::*reference;
    };
    // The registration order is the order of the node's children list.
    const Registration registrations[] = {
        {"SkipProtection", twoState(false, "No", "Yes"), kObserved, true, &PreferencesControl::m_skipProtection},
        {"RelativeModeBehviour", twoState(false, "Normal", "Absolute Rotation Angle"), kObserved, true,
         &PreferencesControl::m_relativeModeBehviour},
        {"AutoRelativeSpeed", twoState(true, "Off", "Automatic"), kObserved, true,
         &PreferencesControl::m_autoRelativeSpeed},
        {"AutoSetupKnownDevices", twoState(true, "Off", "On"), kNotObserved, true,
         &PreferencesControl::m_autoSetupKnownDevices},
        {"CueExclusive", twoState(true, "No", "Yes"), kObserved, true, &PreferencesControl::m_cueExclusive},
        {"ResetSpeedOnFileLoad", twoState(true, "No", "Yes"), kObserved, true,
         &PreferencesControl::m_resetSpeedOnFileLoad},
        {"AutoGain", preferenceList(6, "Off,-1,-2,-3,-4,-5,-6,-7,-8"), kObserved, true,
         &PreferencesControl::m_autoGain},
        {"Tooltips", preferenceList(0, "Full,Adjust,Off"), kObserved, true, &PreferencesControl::m_tooltips},
        {"TransportMode", twoState(false, "Normal", "Reverse"), kObserved, true, &PreferencesControl::m_transportMode},
        {"SyncMode", preferenceList(0, "Bar,Beat,Tempo"), kObserved, true, &PreferencesControl::m_syncMode},
        {"QuantizeTo16th", twoState(true, "No", "Yes"), kObserved, true, &PreferencesControl::m_quantizeTo16th},
        {"LoopOutMode", twoState(true, "16th", "Smart"), kObserved, true, &PreferencesControl::m_loopOutMode},
        {"QuickloopSize", twoState(false, "Bar", "Beat"), kObserved, true, &PreferencesControl::m_quickloopSize},
        {"QuickloopMode", twoState(false, "Cut And Grow", "Direct"), kObserved, true,
         &PreferencesControl::m_quickloopMode},
        {"EffectsMode", twoState(false, "Default", "Chain"), kObserved, true, &PreferencesControl::m_effectsMode},
        {"SearchITunes", twoState(true, "No", "Yes"), kObserved, true, &PreferencesControl::m_searchITunes},
        {"SearchIPod", twoState(true, "No", "Yes"), kObserved, true, &PreferencesControl::m_searchIPod},
        {"WarnDeckPlaying", preferenceList(0, "Ask,Enable,Disable"), kObserved, true,
         &PreferencesControl::m_warnDeckPlaying},
        {"MusicalStyle", StringListTranslator::createInitialState(0, 0, preferenceStyleList()), kObserved, true,
         &PreferencesControl::m_musicalStyle},
        {"BPMLowLimit", preferenceTempoLimit(0.0f), kObserved, true, &PreferencesControl::m_bpmLowLimit},
        {"BPMHighLimit", preferenceTempoLimit(1.0f), kObserved, true, &PreferencesControl::m_bpmHighLimit},
        {"ResetSampleCounter", trigger("Idle", "Reset"), kObserved, false, &PreferencesControl::m_resetSampleCounter},
        {"SampleCounter",
         IntegerTranslator::createInitialState(0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
         kObserved, true, &PreferencesControl::m_sampleCounter},
        {"ScratchSensivity", preferenceList(4, "1,2,3,4,5,6,7,8,9"), kObserved, true,
         &PreferencesControl::m_scratchSensivity},
        {"NudgeSensivity", preferenceList(4, "1,2,3,4,5,6,7,8,9"), kObserved, true,
         &PreferencesControl::m_nudgeSensivity},
        {"MCOutputPhaseOffset", preferencePhaseOffset(), kObserved, true, &PreferencesControl::m_mcOutputPhaseOffset},
        {"MCInputPhaseOffset", preferencePhaseOffset(), kObserved, true, &PreferencesControl::m_mcInputPhaseOffset},
        {"MIDIStopBehaviour", twoState(false, "Stop", "Freewheel"), kObserved, true,
         &PreferencesControl::m_midiStopBehaviour},
        {"SendMIDIBeatFlash", twoState(true, "Off", "On"), kNotObserved, true,
         &PreferencesControl::m_sendMIDIBeatFlash},
        {"PlatterSpeedTolerance", preferenceList(0, "Low,Medium,High,Very High"), kNotObserved, true,
         &PreferencesControl::m_platterSpeedTolerance},
        {"WheelStoppedMovingTime",
         NormalizedFloatTranslator::createInitialState(0.05f, 0.05f, 0.0f, 1000.0f, kPreferenceNoStep, "%.2f %%",
                                                       NormalizedFloatTranslator::Linear, 0),
         kNotObserved, false, &PreferencesControl::m_wheelStoppedMovingTime},
    };
    for (const Registration& r : registrations) {
        const bool force = r.persisted ? kUnforced : kForced;
        const bool list = r.persisted ? kListed : kNotListed;
        this->*r.reference = registerProperty(r.name, r.initial, r.observed, force, list);
    }
}

void PreferencesControl::_seedLimitMirrors()
{
    // Without this the start-up round would take restored limits other than the whole
    // range for hand edits and turn a saved style into "Custom".
    if (auto* low = translatorOf<NormalizedFloatTranslator>(m_bpmLowLimit))
        m_lowLimitMirror = preferenceWholeBpm(low);
    if (auto* high = translatorOf<NormalizedFloatTranslator>(m_bpmHighLimit))
        m_highLimitMirror = preferenceWholeBpm(high);
}

// ---------------------------------------------------------------------------------------
// Property changes

void PreferencesControl::translatorChanged(Property*, Translator*) {}

void PreferencesControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    if (_pushToEngine(property))
        return;
    if (property == m_musicalStyle.get())
        _styleChosen();
    else if (property == m_bpmLowLimit.get())
        _limitEdited(m_bpmLowLimit, m_lowLimitMirror);
    else if (property == m_bpmHighLimit.get())
        _limitEdited(m_bpmHighLimit, m_highLimitMirror);
    else if (property == m_resetSampleCounter.get())
        _resetSampleCounterChanged();
    // The other preferences are their readers' business.
}

bool PreferencesControl::_pushToEngine(Property* property)
{
    // Pushed on every notification, also of an unchanged value: the start-up round and a
    // repeated setting bring an engine that was told otherwise back into line.
    using SwitchCommand = void (EngineWrapper::*)(bool);
    const std::pair<Property*, SwitchCommand> switches[] = {
        {m_skipProtection.get(), &EngineWrapper::setSkipProtection},
        {m_relativeModeBehviour.get(), &EngineWrapper::setRelativeModeRotational},
        {m_midiStopBehaviour.get(), &EngineWrapper::setMBCFreeWheelMode},
    };
    using OffsetCommand = void (EngineWrapper::*)(double);
    const std::pair<Property*, OffsetCommand> offsets[] = {
        {m_mcInputPhaseOffset.get(), &EngineWrapper::setMidiBeatClockInputPhaseOffset},
        {m_mcOutputPhaseOffset.get(), &EngineWrapper::setMidiBeatClockOutputPhaseOffset},
    };
    EngineWrapper* wrapper = engineWrapper();
    if (wrapper == nullptr)
        return false;
    for (const auto& command : switches) {
        if (property == command.first) {
            if (auto* on = dynamic_cast<TwoStateTranslator*>(property->translator()))
                (wrapper->*command.second)(on->state());
            return true;
        }
    }
    for (const auto& command : offsets) {
        if (property == command.first) {
            if (auto* offset = dynamic_cast<NormalizedFloatTranslator*>(property->translator()))
                (wrapper->*command.second)(double(offset->unnormalized()));
            return true;
        }
    }
    if (property == m_syncMode.get()) {
        // The list's order is the engine's: 0 bar, 1 beat, 2 tempo.
        if (auto* mode = translatorOf<StringListTranslator>(m_syncMode))
            wrapper->setSyncMode(mode->currentIdx());
        return true;
    }
    return false;
}

void PreferencesControl::_calcBPMRange(int index)
{
    if (index < 0 || index >= kPreferenceStyleCount)
        return;
    m_lowLimitMirror = kPreferenceStyles[index].low;
    m_highLimitMirror = kPreferenceStyles[index].high;
}

void PreferencesControl::_styleChosen()
{
    auto* style = translatorOf<StringListTranslator>(m_musicalStyle);
    if (style == nullptr)
        return;
    const int index = style->currentIdx();
    if (index == style->indexOf(kPreferenceCustomStyle))
        return;
    _calcBPMRange(index);
    // Written even when the limits hold these values already. Each write comes back as a
    // limit change equal to its mirror, which is no hand edit: the style stays.
    if (auto* low = translatorOf<NormalizedFloatTranslator>(m_bpmLowLimit))
        low->setUnnormalized(float(m_lowLimitMirror.load()));
    if (auto* high = translatorOf<NormalizedFloatTranslator>(m_bpmHighLimit))
        high->setUnnormalized(float(m_highLimitMirror.load()));
}

void PreferencesControl::_limitEdited(const zem::refptr<Property>& limit, std::atomic<int>& mirror)
{
    auto* value = translatorOf<NormalizedFloatTranslator>(limit);
    if (value == nullptr)
        return;
    const int bpm = preferenceWholeBpm(value);
    if (bpm == mirror.exchange(bpm))
        return;
    // Nothing keeps the low limit below the high one: the user's range stands as given.
    if (auto* style = translatorOf<StringListTranslator>(m_musicalStyle))
        style->setCurrentIdx(style->indexOf(kPreferenceCustomStyle));
}

void PreferencesControl::_resetSampleCounterChanged()
{
    // Only the press counts; whoever pressed lets go.
    if (!isOn(m_resetSampleCounter))
        return;
    if (auto* counter = translatorOf<IntegerTranslator>(m_sampleCounter))
        counter->setValue(0);
}
