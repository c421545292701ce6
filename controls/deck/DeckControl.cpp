/*
 * Ties one deck's properties to its engine deck in both directions. A property change enters
 * through stateChanged(), which handles the track name and unload itself, offers the rest to the
 * transport and key branches, and passes what neither takes to the instant double. Engine
 * notifications come back as property writes and as atomics that hold the latest values; several
 * go to the instant double for every deck before the check for the own deck. Construction runs in
 * a fixed order: helper objects and sub-controls first, then own properties, then properties
 * looked up by path.
 */
#include "controls/base/ControlStates.h"
#include "controls/deck/DeckControl.h"

#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "controls/base/SimpleFilter.h"
#include "controls/deck/InstantDouble.h"
#include "controls/deck/LoopControl.h"
#include "controls/deck/PlayCueControl.h"
#include "controls/deck/QuickCueControl.h"
#include "controls/deck/ScratchWheelControl.h"
#include "controls/deck/SpeedControl.h"
#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/state/RealTimeThreadStateMap.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/PellorUtils.h"
#include "foundation/utils/SharedUtils.h"

#include <QStringList>

#include <climits>
#include <cmath>

namespace {

using namespace controls;

// The displayed platter turns once every 1.8 seconds of track time.
constexpr double kPlatterTurnSeconds = 1.8;

// The control input each deck starts on (decks 1 to 4: inputs 3, 1, 2, 4).
constexpr int kDefaultTimecodeChannel[4] = {2, 0, 1, 3};
// The instant-double target each deck starts with, as an entry of its own list
// (decks 1 to 4: D, C, B, A).
constexpr int kDefaultDoubleTarget[4] = {2, 1, 1, 0};

/** "Control Input 1" to "Control Input 4". */
std::string timecodeChannelEntries()
{
    // A position is the input counted from 0 while the text counts from 1, so position 2 reads
    // "Control Input 3".
    QStringList entries;
    for (int input = 1; input <= 4; ++input)
        entries << QString("Control Input %1").arg(input);
    return entries.join(',').toStdString();
}

/** The letters of the other three decks, in deck order. */
std::string doubleTargetEntries(unsigned ownDeck)
{
    // Leaving out the own deck means a position is not a deck index: deck index 2 gets "A,B,D",
    // where position 1 is B but position 2 is D. Anything that turns a position back into a deck
    // has to skip the own deck in the same way.
    std::string entries;
    for (unsigned deck = 0; deck < 4; ++deck) {
        if (deck == ownDeck)
            continue;
        if (!entries.empty())
            entries += ',';
        entries += char('A' + deck);
    }
    return entries;
}

} // namespace

DeckControl::DeckControl(PellorNode* parent, unsigned deckIndex, EngineListener* listener, StateMap* map,
                         PellorTimer* timer)
    : PellorNode(parent, "Deck", map, listener)
    , m_deckIndex(deckIndex)
    , m_timer(timer)
    , m_realTimeMap(dynamic_cast<RealTimeThreadStateMap*>(map))
{
    if (listener != nullptr)
        listener->addObserver(this);
    // Made before the registrations below, because stateChanged() passes changes on to it without
    // a null check.
    m_instantDouble = std::make_unique<InstantDouble>(*this, timer);
    // Has to exist before _registerProperties() attaches it to Key. The deck's own reference keeps
    // it alive, since the property holds its filters weakly.
    m_keyFilter = new SimpleFilter;
    _createSubControls();
    _registerProperties();
    _fetchForeignProperties();
    _registerInstantDoubleProperties();
    _fetchInstantDoubleProperties();
    // The modulo keeps the table lookup within its four entries. For deck index 0 the default
    // position 2 in "B,C,D" selects D.
    m_doubleInstanceTarget =
        registerProperty("DoubleInstanceTarget",
                         StringListTranslator::createInitialState(kDefaultDoubleTarget[m_deckIndex % 4],
                                                                  kDefaultDoubleTarget[m_deckIndex % 4],
                                                                  doubleTargetEntries(m_deckIndex)),
                         kObserved, kUnforced, kListed);
}

DeckControl::~DeckControl()
{
    // Leaving the listener comes first, so that the engine stops notifying this control before its
    // members go.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
    // Taken off while both the property and the filter still exist; the test of m_key mirrors the
    // one made before addFilter().
    if (m_key && m_keyFilter)
        m_keyFilter->unregister();
    // The members let go of the properties, the filter, the sub-controls, the map and the
    // timer before the node's own teardown takes the properties out of the map.
}

// ---------------------------------------------------------------------------------------
// Construction

void DeckControl::_createSubControls()
{
    // The speed, scratch wheel, play and cue, quick cue and loop controls are made here,
    // in that order, with an empty id: they share this node's path and children list,
    // join the listener after this control and register their properties before it.
    m_speed = new SpeedControl(this, engineListener(), stateMap(), int(m_deckIndex), m_timer.get());
    m_scratchWheel = new ScratchWheelControl(this, engineListener(), stateMap(), m_deckIndex, m_timer.get());
    m_playCue = new PlayCueControl(this, engineListener(), stateMap(), int(m_deckIndex));
    m_quickCue = new QuickCueControl(this, engineListener(), stateMap(), m_deckIndex);
    m_loop = new LoopControl(this, engineListener(), stateMap(), int(m_deckIndex));
}

// The values that engine callbacks write (ArtistName, SongName, ClockAngle, TrackPosition,
// FreeWheelMode) are registered kNotObserved: they are output, not commands to this node. The
// stored pointers matter beyond access, because stateChanged() recognises a property by comparing
// against them.
void DeckControl::_registerProperties()
{
    m_buttonFlashState =
        registerProperty("ButtonFlashState", twoState(false, "Off", "On"), kNotObserved, kForced, kNotListed);
    // Both a display and a command: writing an audio file's path here loads it, and writing an
    // empty text unloads the deck.
    m_trackName =
        registerProperty("TrackName", StringTranslator::createInitialState("", true), kObserved, kForced, kListed);
    m_artistName = registerProperty("ArtistName", StringTranslator::createInitialState("", false), kNotObserved,
                                    kForced, kNotListed);
    m_songName = registerProperty("SongName", StringTranslator::createInitialState("", false), kNotObserved, kForced,
                                  kNotListed);
    m_loadTrackToDeck = registerProperty("LoadTrackToDeck", trigger("", "Load"), kNotObserved, kForced, kNotListed);
    m_unload = registerProperty("Unload", trigger("", "Unload"), kObserved, kForced, kNotListed);
    m_externalControl =
        registerProperty("ExternalControl", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
    // Null when the map passed to the constructor is of another kind or null; the marking is then
    // simply skipped.
    if (m_realTimeMap)
        m_realTimeMap->setPropertyRealTimeCritical(m_externalControl.get());
    m_setExternalControlChannelExclusively = registerProperty(
        "SetExternalControlChannelExclusively", trigger("Idle", "Action"), kObserved, kForced, kNotListed);
    if (m_realTimeMap)
        m_realTimeMap->setPropertyRealTimeCritical(m_setExternalControlChannelExclusively.get());
    m_deckOwnsTimeCodeChannel =
        registerProperty("DeckOwnsTimeCodeChannel", trigger("Idle", "Action"), kNotObserved, kForced, kNotListed);
    // One position fills both leading arguments of the initial state, as for DoubleInstanceTarget.
    const int channel = kDefaultTimecodeChannel[m_deckIndex % 4];
    m_timecodeChannel = registerProperty(
        "TimecodeChannel", StringListTranslator::createInitialState(channel, channel, timecodeChannelEntries()),
        kObserved, kUnforced, kListed);

    m_seekForward = registerProperty("SeekForward", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_seekBackward = registerProperty("SeekBackward", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_seekTrackEnd = registerProperty("SeekTrackEnd", trigger("Off", "On"), kObserved, kForced, kNotListed);
    m_seekTrackStart = registerProperty("SeekTrackStart", trigger("Off", "On"), kObserved, kForced, kNotListed);
    m_nudgeForward = registerProperty("NudgeForward", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_nudgeBackward = registerProperty("NudgeBackward", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_nudgePhaseForward =
        registerProperty("NudgePhaseForward", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_nudgePhaseBackward =
        registerProperty("NudgePhaseBackward", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_offsetForward =
        registerProperty("OffsetForward", trigger("Button Down", "Button Released"), kObserved, kForced, kNotListed);
    m_offsetBackward =
        registerProperty("OffsetBackward", trigger("Button Down", "Button Released"), kObserved, kForced, kNotListed);
    m_offsetPhaseForward = registerProperty("OffsetPhaseForward", trigger("Button Down", "Button Released"), kObserved,
                                            kForced, kNotListed);
    m_offsetPhaseBackward = registerProperty("OffsetPhaseBackward", trigger("Button Down", "Button Released"),
                                             kObserved, kForced, kNotListed);

    m_showClock = registerProperty("ShowClock", twoState(false, "Hide", "Show"), kObserved, kUnforced, kListed);
    // Holds a fraction of a turn from 0 to 1 rather than degrees, matching what
    // setNextReadPosition() computes.
    m_clockAngle = registerProperty("ClockAngle",
                                    NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.01f, "%.2f",
                                                                                  NormalizedFloatTranslator::Linear, 0),
                                    kNotObserved, kForced, kNotListed);
    // The full int range matches the type of the engine's position, so no reported position,
    // negative ones included, falls outside it.
    m_trackPosition = registerProperty("TrackPosition", IntegerTranslator::createInitialState(0, INT_MIN, INT_MAX),
                                       kNotObserved, kForced, kNotListed);
    m_freeWheelMode =
        registerProperty("FreeWheelMode", twoState(false, "Off", "On"), kNotObserved, kForced, kNotListed);

    m_keyTempoLock = registerProperty("KeyTempoLock", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
    m_trackHasAnchors =
        registerProperty("TrackHasAnchors", twoState(false, "Off", "On"), kObserved, kForced, kNotListed);
    m_addAnchorAtNowLine =
        registerProperty("AddAnchorAtNowLine", trigger("Do", "Do not"), kObserved, kForced, kNotListed);
    // The initial 0.5 is normalized: on the linear range it stands for -12 + 0.5 * 24 = 0, the
    // same value loadingFile() sets unnormalized at each load.
    m_key = registerProperty("Key",
                             NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.01f, "%.2f",
                                                                           NormalizedFloatTranslator::Linear, 0),
                             kObserved, kForced, kListed);
    if (m_key)
        m_key->addFilter(m_keyFilter.get());
    m_incrementKey = registerProperty("IncrementKey", holdAction("Button Released", "Button Pressed"), kObserved,
                                      kForced, kNotListed);
    m_decrementKey = registerProperty("DecrementKey", holdAction("Button Released", "Button Pressed"), kObserved,
                                      kForced, kNotListed);
    m_keyIsPitchedUp = registerProperty("KeyIsPitchedUp", twoState(false, "Off", "On"), kNotObserved, kForced, kListed);
    m_keyIsPitchedDown =
        registerProperty("KeyIsPitchedDown", twoState(false, "Off", "On"), kNotObserved, kForced, kListed);
    m_keyReset =
        registerProperty("KeyReset", trigger("Button Down", "Button Released"), kObserved, kForced, kNotListed);
    m_keyResetDecimal =
        registerProperty("KeyResetDecimal", trigger("Button Down", "Button Released"), kObserved, kForced, kNotListed);
}

// Looks up properties this class does not register itself and observes them, so their changes
// arrive in stateChanged() like those of its own. It runs after _createSubControls(), whose
// controls register under the same path.
void DeckControl::_fetchForeignProperties()
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    const std::string node = path();
    m_relativeMode = map->getProperty((node + "/RelativeMode").c_str());
    m_relativeMode->addObserver(this);
    m_play = map->getProperty((node + "/Play").c_str());
    m_play->addObserver(this);
    m_masterDeck = map->getProperty("/Engine/Master/MasterDeck");
    m_masterDeck->addObserver(this);
    m_transportMode = map->getProperty("/Engine/Preferences/TransportMode");
    m_transportMode->addObserver(this);
}

void DeckControl::_registerInstantDoubleProperties()
{
    m_doubleInstance = registerProperty("DoubleInstance", trigger("", ""), kObserved, kForced, kListed);
    if (auto* doubleInstance = translatorOf<TwoStateTranslator>(m_doubleInstance))
        doubleInstance->setEditable(false);
    m_instantDoubling =
        registerProperty("InstantDoubling", twoState(false, "No", "Yes"), kNotObserved, kForced, kNotListed);
}

void DeckControl::_fetchInstantDoubleProperties()
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    m_instantDoublingAvailable = map->getProperty("/Engine/Master/InstantDoublingAvailable");
    m_instantDoublingAvailable->addObserver(this);
    m_pellorMode = map->getProperty("/Engine/Master/PellorMode");
    m_pellorMode->addObserver(this);
    // Fetched for reading only: unlike the two above, it gets no observer here.
    m_autoGain = map->getProperty("/Engine/Preferences/AutoGain");
}

// ---------------------------------------------------------------------------------------
// Property changes

DeckWrapper* DeckControl::_deck() const
{
    // Looked up afresh on every call, so no deck pointer is kept that could go stale. The result
    // is null without an engine wrapper, and callers have to test it.
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->deck(int(m_deckIndex)) : nullptr;
}

void DeckControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    // The chain ends at the first taker: _keyBranch() is not even called once _transportBranch()
    // returns true. A new property needs a branch ahead of the last line, or its changes end up in
    // the instant double.
    if (property == m_trackName.get())
        _trackNameChanged();
    else if (property == m_unload.get())
        _unloadChanged();
    else if (!_transportBranch(property) && !_keyBranch(property))
        m_instantDouble->stateChanged(property);
}

// Weighs the new text against m_loadedTrackPath, the path last passed to the engine. With "a.wav"
// loaded, a text that isAudioFile() rejects is replaced by "a.wav" again, "b.wav" is loaded as
// another track, and a repeated "a.wav" is loaded with otherTrack false.
void DeckControl::_trackNameChanged()
{
    // This is the notification of the control's own restoring write; going on would load the
    // current track a second time.
    if (m_restoringTrackName)
        return;
    auto* trackName = translatorOf<StringTranslator>(m_trackName);
    if (trackName == nullptr)
        return;
    const std::string text = trackName->string().toStdString();
    if (m_restoreHeldBack) {
        // Cleared at the first notification whatever its text, so at most one is skipped and a
        // different text is handled normally below.
        m_restoreHeldBack = false;
        // The path written back while a filter held it: the track it names is loaded.
        if (text == m_loadedTrackPath)
            return;
    }
    if (text.empty()) {
        // With nothing loaded, an empty name asks for nothing, and the engine gets no unload
        // command.
        if (m_loadedTrackPath.empty())
            return;
        // An empty path is the unload command, sent through the same call as a load.
        _loadFile(std::string(), true);
        m_loadedTrackPath.clear();
        _clearTrackTexts();
        return;
    }
    if (!isAudioFile(text)) {
        _restoreTrackName();
        return;
    }
    // Worked out before m_loadedTrackPath is overwritten, after which the two would always be
    // equal.
    const bool otherTrack = text != m_loadedTrackPath;
    _loadFile(text, otherTrack);
    // Recorded at the request, without waiting for fileLoaded(); this is the path a later rejected
    // text is replaced with.
    m_loadedTrackPath = text;
}

void DeckControl::_restoreTrackName()
{
    auto* trackName = translatorOf<StringTranslator>(m_trackName);
    if (trackName == nullptr)
        return;
    // The flag covers the synchronous write only: a filter may refuse or hold the write,
    // and then no notification of it comes now.
    m_restoringTrackName = true;
    trackName->setString(QString::fromStdString(m_loadedTrackPath));
    m_restoringTrackName = false;
    // Reading the text back shows whether the write took effect. If it still differs, the path may
    // be notified later, when m_restoringTrackName is already false again, and this second flag
    // lets _trackNameChanged() recognise it.
    m_restoreHeldBack = trackName->string().toStdString() != m_loadedTrackPath;
}

void DeckControl::_unloadChanged()
{
    auto* unload = translatorOf<TwoStateTranslator>(m_unload);
    // Only the press acts. Setting the trigger back below may notify again, and that call ends
    // here because the state is then false.
    if (unload == nullptr || !unload->state())
        return;
    unload->toggle(false);
    // Unloading goes through the track name, so _trackNameChanged() sends the command, forgets the
    // path and clears the texts in one place, just as when the name is emptied directly.
    if (auto* trackName = translatorOf<StringTranslator>(m_trackName))
        trackName->setString(QString());
}

void DeckControl::_loadFile(const std::string& path, bool otherTrack)
{
    if (DeckWrapper* deck = _deck())
        deck->loadFile(path.c_str(), otherTrack);
}

void DeckControl::_clearTrackTexts()
{
    if (auto* artist = translatorOf<StringTranslator>(m_artistName))
        artist->setString(QString());
    if (auto* song = translatorOf<StringTranslator>(m_songName))
        song->setString(QString());
}

// ---------------------------------------------------------------------------------------
// Engine notifications

void DeckControl::playStatus(int deck, bool playing)
{
    // Stored before the hand-over, so anything the instant double reads from this control during
    // the call is already current.
    if (deck == int(m_deckIndex))
        m_ownDeckPlaying.store(playing, std::memory_order_relaxed);
    m_instantDouble->playStatus(deck, playing);
}

void DeckControl::setFreewheel(int deck, bool on)
{
    if (deck != int(m_deckIndex))
        return;
    if (auto* freeWheel = translatorOf<TwoStateTranslator>(m_freeWheelMode))
        freeWheel->toggle(on);
}

void DeckControl::setNextReadPosition(int deck, int position, double, double)
{
    // The instant double hears of every deck's progress, so this call has to stay ahead of the
    // check below.
    m_instantDouble->setNextReadPosition(deck);
    if (deck != int(m_deckIndex))
        return;
    m_lastReadPosition.store(position, std::memory_order_relaxed);
    if (auto* trackPosition = translatorOf<IntegerTranslator>(m_trackPosition))
        trackPosition->setValue(position);
    const double sampleRate = m_sampleRate.load(std::memory_order_relaxed);
    // A rate of zero or less would make the division meaningless; the clock then keeps its last
    // angle while the position still updates.
    if (sampleRate > 0.0) {
        if (auto* clockAngle = translatorOf<NormalizedFloatTranslator>(m_clockAngle)) {
            // At 44100 Hz, position 119070 is 2.7 s; the remainder after one full turn is 0.9 s,
            // and 0.9 / 1.8 gives 0.5, half a turn.
            const double turn = std::fmod(position / sampleRate, kPlatterTurnSeconds) / kPlatterTurnSeconds;
            clockAngle->setValue(float(turn), 0, 0);
        }
    }
}

void DeckControl::setwaveformInfo(int deck, int frames, double sampleRate)
{
    if (deck != int(m_deckIndex))
        return;
    // Length and rate are separate relaxed stores, so a reader on another thread must not rely on
    // both belonging to the same track.
    m_trackLength.store(frames, std::memory_order_relaxed);
    m_sampleRate.store(sampleRate, std::memory_order_relaxed);
}

void DeckControl::loadingFile(int deck, const char* path, bool)
{
    m_instantDouble->loadingFile(deck);
    if (deck != int(m_deckIndex))
        return;
    // The lock is sent at every load of this deck, taken from the cached flag rather than from the
    // KeyTempoLock property.
    if (DeckWrapper* commands = _deck())
        commands->setLock(m_keyTempoLockOn.load(std::memory_order_relaxed));
    // Refused by the key filter while the key lock holds the key.
    if (auto* key = translatorOf<NormalizedFloatTranslator>(m_key))
        key->setUnnormalized(0.0f);

    // The lock and the key reset above apply even without a path; only the tag lookup below needs
    // one.
    if (path == nullptr)
        return;
    const juce::File file(Pellor::Utils::juceStringFromUtf8(path));
    AudioFileManagerImp* files = Pellor::Singleton<AudioFileManagerImp>::theInstance_;
    // Without the file manager or an existing file, the artist and song texts stay as they are.
    if (files == nullptr || !file.existsAsFile())
        return;
    const Metadata metadata = files->getMetaDataForFile(file);
    // The raw UTF-8 pointer is used up within the same expression, while the string it points into
    // is still alive.
    if (auto* artist = translatorOf<StringTranslator>(m_artistName))
        artist->setString(metadata[MetaArtist].toRawUTF8());
    if (auto* song = translatorOf<StringTranslator>(m_songName))
        song->setString(metadata[MetaTitle].toRawUTF8());
}

void DeckControl::fileLoaded(int deck)
{
    // Tracks every deck, not just the own one; the range check keeps an unexpected deck number
    // from indexing outside the array.
    if (deck >= 0 && deck < 4)
        m_deckHasTrack[size_t(deck)].store(true, std::memory_order_relaxed);
    m_instantDouble->fileLoaded(deck);
}

void DeckControl::abortingFileLoading(int deck)
{
    // An aborted load counts as no track on that deck, whatever fileLoaded() recorded before.
    if (deck >= 0 && deck < 4)
        m_deckHasTrack[size_t(deck)].store(false, std::memory_order_relaxed);
    m_instantDouble->abortingFileLoading(deck);
    // Only the own deck's texts are cleared, since this node shows no others. m_loadedTrackPath is
    // left alone here.
    if (deck == int(m_deckIndex))
        _clearTrackTexts();
}
