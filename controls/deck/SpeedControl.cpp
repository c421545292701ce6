/*
 * Keeps one deck's tempo slider, the speed shown, the slider's range and the platter motor in step
 * with the engine, in both directions. A moved slider arrives in stateChanged() and becomes a deck
 * command in _speedChanged(); the engine's reports arrive in setSpeed() and go to the displays
 * without being commanded back. m_sliderGuard separates the two: while it is set, a write to the
 * slider is not a command. Sync, the master deck and external control decide whether the slider is
 * editable, and the load reports reset or reapply the speed for a new track.
 */
#include "controls/base/ControlStates.h"
#include "controls/deck/SpeedControl.h"

#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/core/PellorTimer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

using namespace controls;

// Index 1 is the 8% range, which matches the -8 to 8 that Speed and SpeedState are registered
// with. Change them together.
constexpr int kDefaultSpeedRange = 1;
// The last valid index of both range tables. _getSpeedRange() and the widening loop rely on it to
// stay inside them.
constexpr int kWidestSpeedRange = 5;
// The slider and the speeds of its ranges, in index order.
constexpr const char* kSpeedRangeLabels[] = {"4%", "8%", "10%", "20%", "50%", "100%"};
// Shares of play speed, in the order of the labels: 0.08 gives a slider from -8 to 8 percent.
constexpr double kSpeedRangeFractions[] = {0.04, 0.08, 0.1, 0.2, 0.5, 1.0};

// "*1" stands at index 6. loadingFile() selects kNeutralMultiplier together with factors of 1.0,
// so that constant has to name this entry.
constexpr const char* kMultiplierLabels[] = {"*1/4", "*1/3.5", "*1/3", "*1/2.5", "*1/2", "*1/1.5", "*1",
                                             "*1.5", "*2",     "*2.5", "*3",     "*3.5", "*4"};

// Below this speed ratio the deck stands: taps mean nothing then.
constexpr double kStoppedRatio = 0.00001;
// A motorised platter turns at half the speed ratio, at most at full speed.
constexpr double kPlatterMotorScale = 0.5;
// Half of this ratio is 1.0, the top of the motor's normalized value.
constexpr double kFastestPlatterRatio = 2.0;

// Starts in the middle of its range: 0 percent for a symmetric one, 0.5 for one from 0 to 1.
State percentage(float minimum, float maximum, float step, const char* format)
{
    return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, minimum, maximum, step, format,
                                                         NormalizedFloatTranslator::Linear, 0);
}

QString speedRangeEntries()
{
    // All markers are filled in one pass, so the percent signs within the labels are not taken for
    // markers. A further range needs a marker here as well as its table entries.
    return QString("%1,%2,%3,%4,%5,%6")
        .arg(kSpeedRangeLabels[0], kSpeedRangeLabels[1], kSpeedRangeLabels[2], kSpeedRangeLabels[3],
             kSpeedRangeLabels[4], kSpeedRangeLabels[5]);
}

/** The multiplier labels, each followed by a comma: the reader makes no empty last entry. */
QString multiplierEntries()
{
    QString entries;
    for (const char* label : kMultiplierLabels)
        entries += QString("%1,").arg(label);
    return entries;
}

} // namespace

SpeedControl::SpeedControl(zem::Node* parent, EngineListener* listener, StateMap* map, int deckIndex,
                           PellorTimer* timer)
    : PellorNode(parent, std::string(), map, listener)
    , m_deckIndex(deckIndex)
{
    if (listener != nullptr)
        listener->addObserver(this);
    m_tempoTap = std::make_unique<TempoTap>(timer, this);
    _registerProperties();
    _fetchForeignProperties();
}

SpeedControl::~SpeedControl()
{
    // Engine reports are ended first, before the members they use are destroyed.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
    // No closing report may reach a control that is going.
    m_tempoTap.reset();
}

double SpeedControl::_getSpeedRange(int index)
{
    // An index outside the table falls back to the default: -1 or 6 gives 0.08.
    if (index < 0 || index > kWidestSpeedRange)
        index = kDefaultSpeedRange;
    return kSpeedRangeFractions[index];
}

// ---------------------------------------------------------------------------------------
// Construction

void SpeedControl::_registerProperties()
{
    m_speed = registerProperty("Speed", percentage(-8.0f, 8.0f, 0.01f, "%.2f %%"), kObserved, kForced, kListed);
    m_speedState =
        registerProperty("SpeedState", percentage(-8.0f, 8.0f, -1.0f, "%.1f %%"), kObserved, kForced, kNotListed);
    m_speedNeutral =
        registerProperty("SpeedNeutral", twoState(false, "Not Neutral", "Neutral"), kNotObserved, kForced, kNotListed);
    // The initial 0.5 is play speed, since the motor gets half the speed ratio.
    m_externalPlatterMotorSpeed = registerProperty(
        "ExternalPlatterMotorSpeed", percentage(0.0f, 1.0f, -1.0f, "%.1f %%"), kNotObserved, kForced, kNotListed);
    m_externalPlatterControlled =
        registerProperty("ExternalPlatterControlled", twoState(false, "Off", "On"), kObserved, kForced, kNotListed);
    m_speedRange = registerProperty("SpeedRange",
                                    StringListTranslator::createInitialState(kDefaultSpeedRange, kDefaultSpeedRange,
                                                                             speedRangeEntries().toStdString()),
                                    kObserved, kUnforced, kListed);
    m_currentBpm = registerProperty("CurrentBPM",
                                    NormalizedFloatTranslator::createInitialState(
                                        0.0f, 0.0f, 0.0f, 500.0f, 0.01f, "%.1f", NormalizedFloatTranslator::Linear, 0),
                                    kObserved, kForced, kListed);
    m_tapTempo = registerProperty("TapTempo", trigger("Idle", "Tapped"), kObserved, kForced, kNotListed);
    m_songLoaded =
        registerProperty("SongLoaded", twoState(false, "No Song", "Song Loaded"), kNotObserved, kForced, kNotListed);
    m_tempoMultiplier = registerProperty("TempoMultiplier",
                                         StringListTranslator::createInitialState(
                                             kNeutralMultiplier, kNeutralMultiplier, multiplierEntries().toStdString()),
                                         kObserved, kForced, kListed);
    m_resetTempo = registerProperty("ResetTempo", trigger("Idle", "Action"), kObserved, kForced, kNotListed);
    m_setOriginalTempo = registerProperty("SetOriginalTempo", StringTranslator::createInitialState("", false),
                                          kObserved, kForced, kNotListed);
}

void SpeedControl::_fetchForeignProperties()
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    const std::string node = path();
    m_externalControl = map->getProperty((node + "/ExternalControl").c_str());
    m_externalControl->addObserver(this);
    m_anchorEditMode = map->getProperty("/Engine/Master/AnchorEditMode");
    m_anchorEditMode->addObserver(this);
    m_trackHasAnchors = map->getProperty((node + "/TrackHasAnchors").c_str());
    m_trackHasAnchors->addObserver(this);
    m_sync = map->getProperty((node + "/Sync").c_str());
    m_sync->addObserver(this);
    // An own property registered among the foreign ones, so it does not exist when there is no
    // state map. It starts switched on.
    m_flattenTempo = registerProperty("FlattenTempo", twoState(true, "Off", "On"), kObserved, kForced, kListed);
    m_masterDeck = map->getProperty("/Engine/Master/MasterDeck");
    m_masterDeck->addObserver(this);
    m_instantDoubling = map->getProperty((node + "/InstantDoubling").c_str());
    m_instantDoubling->addObserver(this);
    m_resetSpeedOnFileLoad = map->getProperty("/Engine/Preferences/ResetSpeedOnFileLoad");
    m_resetSpeedOnFileLoad->addObserver(this);
    // These last two get no observer, so their changes are not heard through this lookup.
    // _announceTrackTempo() writes the second one.
    m_addAnchorAtNowLine = map->getProperty((node + "/AddAnchorAtNowLine").c_str());
    m_changedMetaDataFile = map->getProperty("/Engine/Master/ChangedMetaDataFile");
}

// ---------------------------------------------------------------------------------------
// Property changes

DeckWrapper* SpeedControl::_deck() const
{
    // Asked for at each use and null while there is no engine, so callers have to test the result.
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->deck(m_deckIndex) : nullptr;
}

void SpeedControl::translatorChanged(Property*, Translator*) {}

void SpeedControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    // The tempo branch sees just the properties that the speed branch did not claim.
    if (!_speedBranch(property))
        _tempoBranch(property);
}

// Returns true once the property is one of its own, even if the handler then had nothing to do.
bool SpeedControl::_speedBranch(Property* property)
{
    if (property == m_speed.get()) {
        _speedChanged();
    } else if (property == m_speedRange.get()) {
        _speedRangeChanged();
    } else if (property == m_externalPlatterControlled.get()) {
        m_platterControlled = isOn(m_externalPlatterControlled);
    } else if (property == m_externalControl.get()) {
        _externalControlChanged();
    } else if (property == m_sync.get()) {
        // Sync and the master deck both decide about the lock, so a change of either works out the
        // editable state again from the stored flags.
        m_syncOn = isOn(m_sync);
        _setSpeedSliderEditable();
        _setFlatTempoEditable();
    } else if (property == m_masterDeck.get()) {
        if (auto* masterDeck = translatorOf<StringListTranslator>(m_masterDeck))
            m_masterDeckIndex = int(masterDeck->unnormalized());
        _setSpeedSliderEditable();
        _setFlatTempoEditable();
    } else if (property == m_instantDoubling.get()) {
        m_instantDoublingOn = isOn(m_instantDoubling);
    } else if (property == m_resetSpeedOnFileLoad.get()) {
        m_resetSpeedOnLoad = isOn(m_resetSpeedOnFileLoad);
    } else {
        return false;
    }
    return true;
}

void SpeedControl::_speedChanged()
{
    // Under external control the timecode sets the speed, and a guarded write repeats a speed the
    // deck already has. Neither may become a command.
    if (m_externalControlOn || m_sliderGuard)
        return;
    auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed);
    if (speed == nullptr)
        return;
    const float value = speed->value();
    // Single precision, as the value is kept: 0.499 itself is not neutral.
    const bool neutral = value > 0.499f && value < 0.5001f;
    if (auto* speedNeutral = translatorOf<TwoStateTranslator>(m_speedNeutral)) {
        // Toggled on a real change only, so that observers are not told the same state with every
        // small slider move.
        if (speedNeutral->state() != neutral)
            speedNeutral->toggle(neutral);
    }
    // Percent to ratio: 4 gives 1.04, and -100 gives 0, which counts as stopped.
    const double ratio = double(speed->unnormalized()) * 0.01 + 1.0;
    m_speedRatio = ratio;
    m_stopped = ratio < kStoppedRatio;
    // The normalized value can be passed on as it is because _speedRangeChanged() gives both
    // properties the same range.
    if (auto* speedState = translatorOf<NormalizedFloatTranslator>(m_speedState))
        speedState->setValue(value, 0, 0);
    if (DeckWrapper* deck = _deck())
        deck->setSpeed(ratio, true, false);
    _setPlatterMotorSpeed(ratio);
}

void SpeedControl::_setPlatterMotorSpeed(double ratio)
{
    auto* motor = translatorOf<NormalizedFloatTranslator>(m_externalPlatterMotorSpeed);
    if (motor == nullptr)
        return;
    // Limited at both ends: ratio 1.0 gives 0.5, 3.0 is cut to 2.0 and gives 1.0, and a negative
    // ratio gives 0.
    const double limited = std::min(ratio, kFastestPlatterRatio);
    motor->setValue(limited < 0.0 ? 0.0f : float(limited * kPlatterMotorScale), 0, 0);
}

void SpeedControl::_speedRangeChanged()
{
    // The range stored for a moment while the state is saved is not the slider's.
    if (m_savingState)
        return;
    auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed);
    auto* speedRange = translatorOf<StringListTranslator>(m_speedRange);
    if (speed == nullptr || speedRange == nullptr)
        return;
    // Keeps the range that was chosen, not one widened by an engine report, so that
    // setSavingState() can store the chosen one.
    if (!m_widening)
        m_chosenSpeedRange = int(speedRange->unnormalized());
    // Read before setRange(), because the same slider position means another percentage
    // afterwards: 0.75 is 4 percent in the 8% range but 5 percent in the 10% range.
    const float percent = speed->unnormalized();
    const float range = float(_getSpeedRange(int(speedRange->unnormalized())) * 100.0);
    // Both keep their percentages. Only the slider's value set after the new range is
    // commanded, not its old position read in the new range on the way; the speed shown
    // stays when the slider is held (a range widened by an engine report).
    const bool guarded = m_sliderGuard;
    m_sliderGuard = true;
    speed->setRange(-range, range);
    m_sliderGuard = guarded;
    if (auto* speedState = translatorOf<NormalizedFloatTranslator>(m_speedState)) {
        // The speed shown can differ from the slider's, so its percentage is carried over
        // separately.
        const float shown = speedState->unnormalized();
        speedState->setRange(-range, range);
        speedState->setUnnormalized(shown);
    }
    speed->setUnnormalized(percent);
}

void SpeedControl::_externalControlChanged()
{
    const bool wasOn = m_externalControlOn;
    const bool on = isOn(m_externalControl);
    // Stored before setSpeed() is called below, which would otherwise still take its external
    // control path.
    m_externalControlOn = on;
    _setSpeedSliderEditable();
    if (!wasOn || on)
        return;
    // Back from the timecode: the displays show the slider's speed again; the engine is
    // not told, as it was never told otherwise.
    auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed);
    if (speed == nullptr)
        return;
    // Goes through the same path as an engine report, so the range is widened and the displays are
    // set by the same rules.
    const float ratio = speed->unnormalized() * 0.01f + 1.0f;
    setSpeed(m_deckIndex, ratio, false, ratio);
}

void SpeedControl::_setSpeedSliderEditable()
{
    auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed);
    bool editable = false;
    if (m_bpmLabelMode) {
        // In this mode the slider rests at play speed and stays locked. The write sets no guard of
        // its own, so moving the slider back here can also command the deck.
        if (speed != nullptr)
            speed->setValue(0.5f, 0, 0);
    } else {
        // Sync locks the decks that follow: with sync on and master deck 0, deck 1 is locked while
        // deck 0 stays editable.
        editable = !m_externalControlOn && (!m_syncOn || m_masterDeckIndex == m_deckIndex);
    }
    if (speed != nullptr)
        speed->setEditable(editable);
    if (auto* tapTempo = translatorOf<TwoStateTranslator>(m_tapTempo))
        tapTempo->setEditable(editable);
    if (auto* currentBpm = translatorOf<NormalizedFloatTranslator>(m_currentBpm))
        currentBpm->setEditable(editable);
    // Done on the step from locked to editable only; later calls leave the slider where the user
    // put it.
    if (editable && !m_sliderEditable && speed != nullptr) {
        // Unlocked: the slider jumps to the speed last shown, which the deck already has.
        if (auto* speedState = translatorOf<NormalizedFloatTranslator>(m_speedState)) {
            m_sliderGuard = true;
            speed->setValue(speedState->value(), 0, 0);
            m_sliderGuard = false;
        }
    }
    // Updated after the test for that step, which needs the old value, and before
    // _followSpeedShown(), which needs the new one.
    m_sliderEditable = editable;
    _followSpeedShown();
}

void SpeedControl::_followSpeedShown()
{
    // Locked by sync, the slider shows the speed the deck follows the master at, as a
    // motorised fader would; the deck has that speed already, so nothing is commanded.
    if (m_sliderEditable || !m_syncOn || m_externalControlOn || m_bpmLabelMode)
        return;
    auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed);
    auto* speedState = translatorOf<NormalizedFloatTranslator>(m_speedState);
    if (speed == nullptr || speedState == nullptr || speed->value() == speedState->value())
        return;
    // The earlier guard is put back instead of cleared, since a caller may already hold it.
    const bool guarded = m_sliderGuard;
    m_sliderGuard = true;
    speed->setValue(speedState->value(), 0, 0);
    m_sliderGuard = guarded;
}

// ---------------------------------------------------------------------------------------
// Engine notifications

void SpeedControl::setSpeed(int deck, double speed, bool ownCommand, double normalSpeed)
{
    if (deck != m_deckIndex)
        return;
    double display = speed;
    if (m_externalControlOn) {
        // Without a track, or below a tenth of play speed, play speed is shown: 0.05 or a reversed
        // record shows 0 percent, while 0.9 shows -10 percent.
        display = m_loadState > 0 ? speed : 1.0;
        if (display < 0.1)
            display = 1.0;
    } else if (m_bpmLabelMode && !(m_flatTempoActive && !m_anchorEditModeOn)) {
        display = 1.0;
    }
    const float displaySpeed = float(display);
    m_displaySpeed = displaySpeed;
    m_normalSpeed = normalSpeed;
    // Comes before the return below, so the BPM also follows speeds this control commanded itself.
    _setCurrentBPM(false);
    // For an own command _speedChanged() has already set the speed shown and the motor.
    if (ownCommand)
        return;
    // What follows uses this report's values: the widened range's own notifications may
    // bring newer ones meanwhile.
    _widenSpeedRange(displaySpeed);
    if (m_loadState > 0) {
        // Set after the widening, so the range already has room for it: a report of 1.12 in the 8%
        // range first widens to 20% and then shows 12 percent.
        if (auto* speedState = translatorOf<NormalizedFloatTranslator>(m_speedState))
            speedState->setUnnormalized((displaySpeed - 1.0f) * 100.0f);
        _followSpeedShown();
    }
    // The motor follows the normal speed, not the one displayed. The ratio kept here is also what
    // loadingFile() may command for the next track.
    if (m_platterControlled && normalSpeed != m_speedRatio) {
        m_speedRatio = normalSpeed;
        _setPlatterMotorSpeed(normalSpeed);
    }
}

void SpeedControl::_widenSpeedRange(float displaySpeed)
{
    auto* speedRange = translatorOf<StringListTranslator>(m_speedRange);
    if (speedRange == nullptr)
        return;
    int index = int(speedRange->unnormalized());
    const float deviation = std::fabs(displaySpeed - 1.0f);
    // Widens only, never narrows. Written as a negated comparison, it also returns for a speed
    // that is not a number.
    if (!(deviation > _getSpeedRange(index)) || index > kWidestSpeedRange - 1)
        return;
    // From index 1, a deviation of 0.12 passes 10% and stops at 20%, index 3. A deviation of 1.5
    // ends at the widest range, though that does not cover it.
    do
        ++index;
    while (deviation > _getSpeedRange(index) && index < kWidestSpeedRange);
    // The deck keeps the speed it reported: the slider's range widens around its
    // percentage, and that is not commanded back.
    const bool guarded = m_sliderGuard;
    m_sliderGuard = true;
    m_widening = true;
    speedRange->setCurrentIdx(index);
    m_widening = false;
    m_sliderGuard = guarded;
}

void SpeedControl::setSavingState(bool saving)
{
    auto* speedRange = translatorOf<StringListTranslator>(m_speedRange);
    if (speedRange == nullptr)
        return;
    if (saving) {
        const int shown = speedRange->currentIdx();
        const int chosen = m_chosenSpeedRange;
        // A second start must not overwrite the widened index remembered by the first. With
        // nothing chosen, or nothing widened, there is nothing to swap.
        if (m_savingState || chosen < 0 || chosen == shown)
            return;
        m_widenedSpeedRange = shown;
        // Set before the index changes, so that _speedRangeChanged() ignores the swap. With 1
        // chosen and 3 shown, 1 is there to be stored and 3 comes back afterwards.
        m_savingState = true;
        speedRange->setCurrentIdx(chosen);
    } else if (m_savingState) {
        speedRange->setCurrentIdx(m_widenedSpeedRange);
        // Cleared after the index is back, for the same reason: the way back must not touch the
        // slider either.
        m_savingState = false;
    }
}

void SpeedControl::setVinylSpeed(int deck, void*, double speed, double normalSpeed)
{
    // Timecode speeds count under external control only, and are treated as reports that this
    // control did not cause.
    if (m_externalControlOn)
        setSpeed(deck, speed, false, normalSpeed);
}

void SpeedControl::loadingFile(int deck, const char* path, bool)
{
    if (deck != m_deckIndex)
        return;
    {
        std::lock_guard<std::mutex> lock(m_trackPathMutex);
        // A null path is kept as an empty one, which makes _announceTrackTempo() do nothing.
        m_trackPath = path != nullptr ? QString::fromUtf8(path) : QString();
    }
    m_appliedMultiplier = 1.0;
    m_selectedMultiplier = 1.0;
    if (auto* multiplier = translatorOf<StringListTranslator>(m_tempoMultiplier))
        multiplier->setCurrentIdx(kNeutralMultiplier);
    m_multiplierPending = true;
    // A track doubled from another deck keeps its speed even when the preference asks for a reset.
    if (!m_instantDoublingOn && m_resetSpeedOnLoad) {
        if (auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed))
            speed->setValue(0.5f, 0, 0);
        m_displaySpeed = 1.0f;
    } else if (!m_externalControlOn) {
        // The new track starts at normal speed: it is given the speed the slider shows.
        if (DeckWrapper* commands = _deck())
            commands->setSpeed(m_speedRatio, true, false);
    }
    // Used up by this load, so the next one follows the preference unless the property reports a
    // change again.
    m_instantDoublingOn = false;
    // 1 from the start of a load, 2 once loaded, 0 after an abort. setSpeed() asks for more than
    // 0, so the displays already follow during loading.
    m_loadState = 1;
    if (auto* songLoaded = translatorOf<TwoStateTranslator>(m_songLoaded))
        songLoaded->toggle(true);
}

void SpeedControl::fileLoaded(int deck)
{
    if (deck == m_deckIndex)
        m_loadState = 2;
}

void SpeedControl::abortingFileLoading(int deck)
{
    if (deck != m_deckIndex)
        return;
    {
        std::lock_guard<std::mutex> lock(m_trackPathMutex);
        m_trackPath.clear();
    }
    m_loadState = 0;
    if (auto* songLoaded = translatorOf<TwoStateTranslator>(m_songLoaded))
        songLoaded->toggle(false);
}

void SpeedControl::_announceTrackTempo(double tempo)
{
    // The path is copied under the lock and the message set after it is released, so observers of
    // the message do not run with the mutex held. A tempo of 128.5 and the path "/a/b.mp3" give
    // "128.5//a/b.mp3".
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_trackPathMutex);
        path = m_trackPath;
    }
    auto* message = translatorOf<StringTranslator>(m_changedMetaDataFile);
    if (path.isEmpty() || message == nullptr)
        return;
    // The loader's form: tempo, "/", then the absolute path with its own leading "/". Joined,
    // not substituted, since a path may itself hold "%1".
    message->setString(QStringLiteral("%1").arg(tempo, 0, 'g', -1) + QLatin1Char('/') + path);
}
