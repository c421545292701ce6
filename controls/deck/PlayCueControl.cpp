/*
 * Turns one deck's transport properties into engine commands and the engine's reports back into
 * property values. A property write reaches its handler through stateChanged; the handler usually
 * compares it with an atomic copy, updates the copy and then commands the deck or the master
 * section. Reports of play status take the opposite path and update the copy before the property,
 * so the write is not echoed as a new command. The cue button builds on this: a press on a stopped
 * deck starts a preview, a press on a playing deck stops it and returns to the cue point, and
 * later position reports confirm the jump. Because handlers run inside the writes that trigger
 * them, flags must be set before the write that reads them.
 */
#include "controls/base/ControlStates.h"
#include "controls/deck/PlayCueControl.h"

#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/api/MasterSectionWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace controls;

// MasterDeck's entry for the incoming MIDI beat clock, and MasterDeckSet's for "External".
constexpr int kMidiClockMaster = 4;
// Deck indexes run from 0 to 3, so 4 can never be mistaken for a deck when it is compared with
// m_deckIndex.
constexpr int kExternalMaster = 4;

// The cue lamp's modes as last sent.
constexpr int kLampUnknown = -1;
constexpr int kLampOff = 0;
constexpr int kLampSteady = 1;
constexpr int kLampBlinking = 2;

State fraction(float maximum)
{
    return NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, maximum, -1.0f, "%.2f %%",
                                                         NormalizedFloatTranslator::Linear, 0);
}

} // namespace

PlayCueControl::PlayCueControl(zem::Node* parent, EngineListener* listener, StateMap* map, int deckIndex)
    : PellorNode(parent, std::string(), map, listener)
    , m_deckIndex(deckIndex)
{
    if (listener != nullptr)
        listener->addObserver(this);
    // Own properties come first, then the foreign ones, and the reset last, so that nothing heard
    // during registration survives in the working state.
    _registerProperties();
    _fetchForeignProperties();
    // Registering reported the current values at once; whatever they did (nothing while
    // the engine is being built) the control starts afresh.
    _resetWorkingState();
    if (auto* play = translatorOf<TwoStateTranslator>(m_play))
        play->setEditable(true);
    if (auto* relativeMode = translatorOf<TwoStateTranslator>(m_relativeMode))
        relativeMode->setEditable(false);
}

PlayCueControl::~PlayCueControl()
{
    // The listener is asked for again and may be null; without this step it would keep a pointer
    // to a destroyed observer.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

// ---------------------------------------------------------------------------------------
// Construction

void PlayCueControl::_registerProperties()
{
    m_play = registerProperty("Play", twoState(false, "Pause", "Play"), kObserved, kForced, kListed);
    m_cueAction = registerProperty(
        "CueAction", ActionHoldTranslator::createInitialState(false, false, "Button Released", "Button Pressed"),
        kObserved, kForced, kNotListed);
    m_setCuePoint =
        registerProperty("SetCuePoint", trigger("Button Released", "Button Pressed"), kObserved, kForced, kNotListed);
    m_cueLEDState = registerProperty("CueLEDState", twoState(false, "Off", "On"), kObserved, kForced, kNotListed);
    m_relativeMode = registerProperty("RelativeMode", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
    m_sync = registerProperty("Sync", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    m_syncLEDState = registerProperty("SyncLEDState", twoState(false, "Off", "On"), kNotObserved, kForced, kNotListed);
    m_deckIsMaster = registerProperty("DeckIsMaster", twoState(false, "Off", "On"), kNotObserved, kForced, kListed);
    if (StateMap* map = stateMap()) {
        // A preference belonging to the whole engine, looked up rather than registered: this
        // control only follows it.
        m_quantizeTo16th = map->getProperty("/Engine/Preferences/QuantizeTo16th");
        m_quantizeTo16th->addObserver(this);
    }
    m_songPosition = registerProperty("SongPosition", fraction(1.0f), kNotObserved, kForced, kNotListed);
    m_setSongPosition = registerProperty("SetSongPosition", fraction(1.0f), kObserved, kForced, kNotListed);
    m_phase = registerProperty("Phase", fraction(4.0f), kObserved, kForced, kListed);
    m_onBeat = registerProperty("OnBeat", trigger("Off Beat", "On Beat"), kObserved, kForced, kListed);
    m_stealExternalControl =
        registerProperty("StealExternalControl", trigger("Off", "On"), kObserved, kForced, kNotListed);
    m_relativeSpeedMode =
        registerProperty("RelativeSpeedMode", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    if (auto* relativeSpeedMode = translatorOf<TwoStateTranslator>(m_relativeSpeedMode))
        relativeSpeedMode->setEditable(false);
    if (StateMap* map = stateMap()) {
        m_autoRelativeSpeed = map->getProperty("/Engine/Preferences/AutoRelativeSpeed");
        m_autoRelativeSpeed->addObserver(this);
    }
    m_setDeckToSyncMaster =
        registerProperty("SetDeckToSyncMaster", trigger("No Action", "Trigger Action"), kObserved, kForced, kListed);
    m_elapsedTime =
        registerProperty("ElapsedTime", TimeTranslator::createInitialState(true), kNotObserved, kForced, kNotListed);
    m_remainingTime =
        registerProperty("RemainingTime", TimeTranslator::createInitialState(true), kNotObserved, kForced, kNotListed);
}

void PlayCueControl::_fetchForeignProperties()
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    // The control has an empty id and so shares the deck control's path. The names below therefore
    // resolve to properties beside its own, such as "/Engine/Deck<n>/Deck/Unload".
    const std::string node = path();
    m_masterDeck = map->getProperty("/Engine/Master/MasterDeck");
    m_masterDeck->addObserver(this);
    m_masterDeckSet = map->getProperty("/Engine/Master/MasterDeckSet");
    m_masterDeckSet->addObserver(this);
    m_unload = map->getProperty((node + "/Unload").c_str());
    m_unload->addObserver(this);
    m_trackHasAnchors = map->getProperty((node + "/TrackHasAnchors").c_str());
    m_trackHasAnchors->addObserver(this);
    m_speed = map->getProperty((node + "/Speed").c_str());
    m_speedState = map->getProperty((node + "/SpeedState").c_str());
    m_speedState->addObserver(this);
    m_autoMasterDeck = map->getProperty("/Engine/Master/AutoMasterDeck");
    m_autoMasterDeck->addObserver(this);
    m_externalControl = map->getProperty((node + "/ExternalControl").c_str());
    m_externalControl->addObserver(this);
    m_sendMIDIBeatFlash = map->getProperty("/Engine/Preferences/SendMIDIBeatFlash");
    m_sendMIDIBeatFlash->addObserver(this);
}

void PlayCueControl::_resetWorkingState()
{
    m_playState = false;
    m_cueHeld = false;
    m_syncState = false;
    m_quantize = true;
    m_masterDeckIndex = 0;
    m_autoMaster = false;
    m_trackLoaded = false;
    m_trackLoading = false;
    m_trackLength = 0;
    m_sampleRate = 44100.0;
    // Both positions start at the same value, so _atCuePoint() holds until the engine reports one
    // of them. A cue press before that neither stores a cue point nor jumps.
    m_cuePosition = -1.0;
    m_playPosition = -1.0;
    m_cuePreview = false;
    m_keepPlayingOnRelease = false;
    m_forcedPlayChange = false;
    m_cueBlinking = false;
    // Matches none of the real modes, so the first call of _setCueLEDStatus() sends the lamp
    // state, even if that is off.
    m_cueLampMode = kLampUnknown;
    m_jumpPending = false;
    m_cueJustSet = false;
    m_speedRatio = 1.0f;
    m_lastBeatFraction = 0.0f;
    m_beatFlash = false;
    m_externalControlOn = false;
    m_relativeModeOn = false;
    m_relativeModeTouched = false;
    m_relativeModeSetAutomatically = false;
    m_relativeSpeedModeOn = false;
    m_automaticRelativeSpeed = false;
    m_vinylSpeed = 0.0;
    m_trackHasAnchorsOn = false;
}

// ---------------------------------------------------------------------------------------
// Property changes

DeckWrapper* PlayCueControl::_deck() const
{
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->deck(m_deckIndex) : nullptr;
}

void PlayCueControl::stateChanged(Property* property)
{
    // A refused change must not reach the handlers, but it is still offered to the settling step,
    // which looks out for RelativeMode's restored value. Accepted changes are matched by property
    // identity; plain settings just refresh their atomic copy.
    if (!acceptsChange(property)) {
        _settleRestoredRelativeMode(property);
        return;
    }
    if (property == m_play.get())
        _playChanged();
    else if (property == m_cueAction.get())
        _cueActionChanged();
    else if (property == m_setCuePoint.get())
        _setCuePointChanged();
    else if (property == m_setSongPosition.get())
        _setSongPositionChanged();
    else if (property == m_sync.get())
        _syncChanged();
    else if (property == m_setDeckToSyncMaster.get())
        _setDeckToSyncMasterChanged();
    else if (property == m_autoMasterDeck.get())
        m_autoMaster = isOn(translatorOf<TwoStateTranslator>(m_autoMasterDeck));
    else if (property == m_quantizeTo16th.get())
        m_quantize = isOn(translatorOf<TwoStateTranslator>(m_quantizeTo16th));
    else if (property == m_relativeMode.get())
        _relativeModeChanged();
    else if (property == m_masterDeck.get())
        _masterDeckChanged();
    else if (property == m_trackHasAnchors.get())
        _trackHasAnchorsChanged();
    else if (property == m_speedState.get())
        _speedStateChanged();
    else if (property == m_externalControl.get())
        _externalControlChanged();
    else if (property == m_stealExternalControl.get())
        _stealExternalControlChanged();
    else if (property == m_relativeSpeedMode.get())
        _relativeSpeedModeChanged();
    else if (property == m_autoRelativeSpeed.get())
        m_automaticRelativeSpeed = isOn(translatorOf<TwoStateTranslator>(m_autoRelativeSpeed));
    else if (property == m_unload.get())
        _unloadChanged();
    else if (property == m_sendMIDIBeatFlash.get())
        m_beatFlash = isOn(translatorOf<TwoStateTranslator>(m_sendMIDIBeatFlash));
}

// Writing off notifies this control again from inside the handler. The trigger handlers therefore
// begin by returning when the trigger is not on, which ends the recursion after one step.
void PlayCueControl::_release(const zem::refptr<Property>& trigger)
{
    if (auto* button = translatorOf<TwoStateTranslator>(trigger))
        button->toggle(false);
}

// This control observes Play, so _playChanged() runs inside this call. Whatever that handler
// reads, such as m_playState or m_forcedPlayChange, must be set beforehand.
void PlayCueControl::_setPlay(bool on)
{
    if (auto* play = translatorOf<TwoStateTranslator>(m_play))
        play->toggle(on);
}

void PlayCueControl::_playChanged()
{
    const bool play = isOn(translatorOf<TwoStateTranslator>(m_play));
    // An unchanged value is normally the echo of an engine report and needs no command. The forced
    // flag lets a stop through even when the copy already says stopped, so the deck still gets its
    // pause.
    if (play == m_playState && !m_forcedPlayChange)
        return;
    // A press while a track is loading is accepted, and so is one under external control, where
    // the record drives the deck.
    if (play && !m_externalControlOn && !m_trackLoaded && !m_trackLoading) {
        // A deck without a track has nothing to play: the button goes back off rather
        // than show a deck playing silence.
        _setPlay(false);
        return;
    }
    // The copy must change before the transition, which may write Play on again. That nested call
    // has to find the copy at false, or it would take the new value for an echo and not restart
    // the deck.
    m_playState = play;
    _playTransition(play);
    m_forcedPlayChange = false;
    _setCueLEDStatus();
}

void PlayCueControl::_playTransition(bool play)
{
    // The timecode record starts and stops the deck.
    if (m_externalControlOn)
        return;
    DeckWrapper* deck = _deck();
    if (play) {
        if (deck != nullptr)
            deck->play();
        // With the cue held, the preview flag survives Play being turned on, so letting go of the
        // cue can still return the deck to the cue point.
        if (!m_cueHeld)
            m_cuePreview = false;
        return;
    }
    if (deck != nullptr)
        deck->pause();
    if (m_cueHeld && m_cuePreview) {
        // Play pressed during a preview: the deck goes on playing when the cue is let go.
        m_cuePreview = false;
        // Trace: a preview runs and the engine's report has turned Play on, so pressing Play turns
        // it off and leads here. Play is written on again, which restarts the deck, and the coming
        // cue release finds this flag and leaves the deck playing.
        m_keepPlayingOnRelease = true;
        _setPlay(true);
    }
}

void PlayCueControl::_cueActionChanged()
{
    const bool press = isOn(translatorOf<TwoStateTranslator>(m_cueAction));
    // A repeated value is dropped, so one physical press or release is acted on once.
    if (press == m_cueHeld)
        return;
    // Must be set before _cueChanged(). On a release that ends a preview, Play is written off, and
    // _playTransition() would restart the deck if it still saw the cue as held.
    m_cueHeld = press;
    _cueChanged(press);
}

void PlayCueControl::_cueChanged(bool press)
{
    // Read and cleared in one step on both press and release, so a leftover from an earlier press
    // cannot affect this one.
    const bool keepPlaying = m_keepPlayingOnRelease.exchange(false);
    // Under external control the record decides whether the deck runs, so the matching release
    // must not stop it or jump again, unless a preview is still flagged.
    if (m_externalControlOn && press)
        m_keepPlayingOnRelease = true;
    DeckWrapper* deck = _deck();

    if (press && !m_playState) {
        // m_cueJustSet and m_jumpPending cover the gap until the engine reports back. Without them
        // a quick second press would judge by an outdated position and store or jump again.
        if (!_atCuePoint() && !m_cueJustSet && !m_jumpPending) {
            // The lamp decides what the press means. Blinking stands for a loaded deck paused away
            // from its cue point without external control; in the other cases the deck goes to the
            // existing cue point.
            if (m_cueBlinking) {
                // Paused away from the cue point: the cue point moves here.
                m_cueJustSet = true;
                // Example: paused at 50000 with the cue at 10000, the copy becomes 50000 at once
                // and the preview starts from there. The deck is told whether to quantize, and its
                // own report in setCuePosition() then replaces this value.
                m_cuePosition = m_playPosition.load();
                if (deck != nullptr)
                    deck->setCuePosition(m_quantize);
            } else {
                m_jumpPending = true;
                // A jump holds against the record only in relative mode, so the mode is switched
                // on before the jump.
                if (m_externalControlOn && !m_relativeModeOn)
                    _setRelativeMode(true);
                _jumpToCue();
            }
        }
        // Reached whether the cue point was stored, jumped to or already under the play position:
        // a press on a stopped deck previews while the button is held.
        _startCueing();
        return;
    }
    if (press) {
        // A preview is already running, so there is nothing to stop or to start.
        if (m_cuePreview)
            return;
        // Raised before the stop and the jump, and cleared by the deck's next position report.
        m_jumpPending = true;
        _stopPlaying(true);
        if (m_externalControlOn && !m_relativeModeOn)
            _setRelativeMode(true);
        _jumpToCue();
        return;
    }
    if (m_cuePreview) {
        // The preview flag stays until the position report shows the deck at the cue point.
        _stopCueing();
        return;
    }
    // Either Play was pressed during the preview or the press came under external control: the
    // deck is left as it is.
    if (keepPlaying)
        return;
    // The press found the deck playing, or a report at the cue point has already cleared the
    // preview flag. Stopping and jumping again brings the deck to rest on the cue point in both
    // cases.
    m_jumpPending = true;
    _stopPlaying(true);
    _jumpToCue();
    _setCueLEDStatus();
}

void PlayCueControl::_setCuePointChanged()
{
    if (!isOn(translatorOf<TwoStateTranslator>(m_setCuePoint)))
        return;
    // Unlike the cue button this works while playing and leaves m_cuePosition alone; the copy
    // follows when the engine reports the new cue point.
    if (DeckWrapper* deck = _deck())
        deck->setCuePosition(m_quantize);
    _release(m_setCuePoint);
}

void PlayCueControl::_syncChanged()
{
    const bool sync = isOn(translatorOf<TwoStateTranslator>(m_sync));
    if (sync == m_syncState)
        return;
    // The copy is updated even without an engine, because _setSyncLEDState() below reads it.
    m_syncState = sync;
    EngineWrapper* wrapper = engineWrapper();
    if (MasterSectionWrapper* master = wrapper != nullptr ? wrapper->masterSection() : nullptr)
        master->setDeckSynchronized(EDeck(m_deckIndex), sync);
    _setSyncLEDState();
}

void PlayCueControl::_setDeckToSyncMasterChanged()
{
    // Asks through MasterDeckSet only; m_masterDeckIndex moves when MasterDeck reports the
    // outcome. Example for deck 2: with deck 0 as master the request is 2, with deck 2 itself as
    // master it is 4.
    if (!isOn(translatorOf<TwoStateTranslator>(m_setDeckToSyncMaster)))
        return;
    // A second press on the master deck hands mastership away.
    if (auto* request = translatorOf<StringListTranslator>(m_masterDeckSet))
        request->setCurrentIdx(m_masterDeckIndex == m_deckIndex ? kExternalMaster : m_deckIndex);
    _release(m_setDeckToSyncMaster);
}

void PlayCueControl::_masterDeckChanged()
{
    auto* masterDeck = translatorOf<StringListTranslator>(m_masterDeck);
    if (masterDeck == nullptr)
        return;
    // Stored first, because the lamp update below compares it with the deck index. The MIDI
    // clock's entry, 4, equals no deck, so every deck then shows itself as not master.
    m_masterDeckIndex = int(masterDeck->unnormalized());
    _updateRelativeModes();
    _setSyncLEDState();
}

void PlayCueControl::_unloadChanged()
{
    if (!isOn(translatorOf<TwoStateTranslator>(m_unload)))
        return;
    // The deck control releases the trigger. The cue lamp follows the next report.
    m_trackLength = 0;
    m_trackLoaded = false;
    m_trackLoading = false;
    _switchTimeDisplaysOff();
    auto* elapsed = translatorOf<TimeTranslator>(m_elapsedTime);
    // The elapsed display stands for both: _setTimeDisplaysFlashing() switches the two together.
    if (elapsed != nullptr && elapsed->flashing())
        _setTimeDisplaysFlashing(false);
}

// ---------------------------------------------------------------------------------------
// Named steps

void PlayCueControl::_startPlaying()
{
    if (m_externalControlOn)
        return;
    // Commands the deck directly and leaves Play untouched; Play turns on when the engine's play
    // status arrives.
    if (DeckWrapper* deck = _deck())
        deck->play();
}

// The flag goes up before the deck starts, so a play report arriving at once already finds a
// preview. It is also set under external control, where no play command is sent.
void PlayCueControl::_startCueing()
{
    m_cuePreview = true;
    _startPlaying();
}

void PlayCueControl::_stopPlaying(bool force)
{
    if (m_externalControlOn)
        return;
    // _playChanged() reads this inside the write below and clears it after the transition, so it
    // has to be set first.
    if (force)
        m_forcedPlayChange = true;
    _setPlay(false);
    m_keepPlayingOnRelease = false;
}

// Jumps before stopping, and leaves m_cuePreview set so that the lamp stays off until a position
// report shows the deck at the cue point. Under external control only the jump takes effect.
void PlayCueControl::_stopCueing()
{
    m_jumpPending = true;
    _jumpToCue();
    _stopPlaying(true);
}

void PlayCueControl::_jumpToCue()
{
    // Callers that wait for the jump set m_jumpPending before coming here: the report that clears
    // it may arrive on another thread, and setting it afterwards could leave it stuck.
    if (DeckWrapper* deck = _deck())
        deck->setNextReadPosition(int(m_cuePosition.load()));
}

bool PlayCueControl::_atCuePoint() const
{
    // The difference is cut to whole samples. With the cue at 44100, a play position of 44101
    // still counts as at the cue point and 44102 does not.
    const long long distance = std::llabs((long long)(m_playPosition.load() - m_cuePosition.load()));
    return distance <= 1;
}

void PlayCueControl::_setCueLEDStatus()
{
    // The controller thread and the idle tick both come here: the mode and the lamp change
    // together, or a late caller could leave the lamp on with the mode saying off.
    const std::lock_guard<std::recursive_mutex> guard(m_cueLampLock);
    // Cleared on every pass and set again in the blinking case alone, so a cue press cannot store
    // a point on the strength of an old lamp state.
    m_cueBlinking = false;
    // A preview counts as not standing even before the engine has reported the deck as playing.
    const bool standing = m_trackLoaded && !m_playState && !m_cuePreview;
    const bool atCue = _atCuePoint();
    auto* lamp = translatorOf<TwoStateTranslator>(m_cueLEDState);
    DeckWrapper* deck = _deck();
    if (standing && !atCue && !m_externalControlOn) {
        // Blinking: a cue press stores a new cue point here.
        m_cueBlinking = true;
        // Position reports lead here again and again; exchanging the mode means the lamp and the
        // deck are told only when it changes. m_cueBlinking is set above this return so that it is
        // right on the repeated passes too.
        if (m_cueLampMode.exchange(kLampBlinking) == kLampBlinking)
            return;
        if (lamp != nullptr)
            lamp->setFlashing(true);
        if (deck != nullptr)
            deck->cueIsBlinking(true);
        if (lamp != nullptr)
            lamp->toggle(true);
    } else if (standing && atCue) {
        // Steady applies under external control as well; only blinking is ruled out there.
        if (m_cueLampMode.exchange(kLampSteady) == kLampSteady)
            return;
        if (lamp != nullptr) {
            lamp->setFlashing(false);
            lamp->toggle(true);
        }
        if (deck != nullptr)
            deck->cueIsBlinking(false);
    } else {
        // Lamp off: no track, playing, previewing, or standing away from the cue point under
        // external control, where a press would jump instead of storing a cue point.
        if (m_cueLampMode.exchange(kLampOff) == kLampOff)
            return;
        if (lamp != nullptr) {
            lamp->setFlashing(false);
            lamp->toggle(false);
        }
        if (deck != nullptr)
            deck->cueIsBlinking(false);
    }
}

void PlayCueControl::_setSyncLEDState()
{
    // Three displays result: flashing for the master, steady for a synced deck that is not master,
    // dark for neither. The master flashes whether or not its own Sync is on.
    const bool master = m_masterDeckIndex == m_deckIndex;
    if (auto* isMaster = translatorOf<TwoStateTranslator>(m_deckIsMaster))
        isMaster->toggle(master);
    if (auto* lamp = translatorOf<TwoStateTranslator>(m_syncLEDState)) {
        lamp->setFlashing(master);
        lamp->toggle(m_syncState || master);
    }
}

// ---------------------------------------------------------------------------------------
// Engine notifications

void PlayCueControl::playStatus(int deck, bool playing)
{
    if (!_ownDeck(deck))
        return;
    if (playing != m_playState) {
        // The copy first: the Play handler then finds nothing to send back.
        m_playState = playing;
        // During a cue preview this is what turns Play on, since the preview started the deck
        // without writing the property.
        _setPlay(playing);
    }
    _setCueLEDStatus();
}

void PlayCueControl::setCuePosition(int deck, int position, bool)
{
    if (!_ownDeck(deck))
        return;
    // The engine's position replaces the one the cue press assumed, which may differ when the cue
    // was quantized.
    m_cuePosition = double(position);
    _setCueLEDStatus();
    // Cleared only after the copy is right, so a cue press in between does not store the point a
    // second time.
    m_cueJustSet = false;
}

void PlayCueControl::endOfFile(int deck)
{
    if (!_ownDeck(deck) || !m_playState || m_externalControlOn)
        return;
    // No forced flag is needed: m_playState is known to be true, so the handler sees a real change
    // and pauses the deck.
    _setPlay(false);
    m_keepPlayingOnRelease = false;
}

void PlayCueControl::midiStopReceived()
{
    // A stop from the MIDI clock concerns only decks that follow it: the clock must be master and
    // this deck synced.
    if (m_masterDeckIndex == kMidiClockMaster && m_syncState && !m_externalControlOn)
        _stopPlaying(true);
}

void PlayCueControl::loadingFile(int deck, const char*, bool)
{
    if (!_ownDeck(deck))
        return;
    // Play pressed from now on is kept, although the new track is not there yet. m_trackLoaded
    // keeps its value until loading ends or is aborted.
    m_trackLoading = true;
    if (m_masterDeckIndex == m_deckIndex && !m_autoMaster) {
        // A master deck that loads a new track gives up mastership. The lead goes back to the
        // automatic choice, where the mixer allows one: left with no deck, the synced decks
        // would follow the old track's tempo for good while the decks beside them play on.
        if (auto* masterDeck = translatorOf<StringListTranslator>(m_masterDeck))
            masterDeck->setCurrentIdx(kMidiClockMaster);
        // Follows the change of master, whose notification updates m_masterDeckIndex, so the sync
        // lamp is worked out without this deck as master.
        if (auto* sync = translatorOf<TwoStateTranslator>(m_sync))
            sync->toggle(false);
        if (auto* automatic = translatorOf<TwoStateTranslator>(m_autoMasterDeck); automatic && automatic->editable())
            automatic->toggle(true);
    }
    // Only a relative mode marked as set automatically is taken back; otherwise it outlasts the
    // load. Relative speed mode ends with the old track in either case.
    if (m_relativeModeSetAutomatically)
        _setRelativeMode(false);
    if (m_relativeSpeedModeOn)
        _setRelativeSpeedMode(false);
}

void PlayCueControl::fileLoaded(int deck)
{
    if (!_ownDeck(deck))
        return;
    // Set before the displays are written, because _setTimeDisplays() returns at once without a
    // loaded track. It does the same while the track length is still 0.
    m_trackLoaded = true;
    m_trackLoading = false;
    _setCueLEDStatus();
    _setTimeDisplays(0);
}

void PlayCueControl::abortingFileLoading(int deck)
{
    if (!_ownDeck(deck))
        return;
    _switchTimeDisplaysOff();
    // An aborted load leaves the deck without a track, so a Play press goes back off and the cue
    // lamp goes dark.
    m_trackLoaded = false;
    m_trackLoading = false;
    _setCueLEDStatus();
}
