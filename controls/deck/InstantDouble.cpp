#include "controls/deck/InstantDouble.h"

#include "controls/base/ControlStates.h"
#include "controls/base/ControlsLog.h"
#include "controls/deck/DeckControl.h"
#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineWrapper.h"
#include "engine/core/EngineTypes.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

namespace {

using controls::isOn;

// Copied before the play state is settled: the speed and tempo settings the sync and the
// start rely on, the loop switch and the channel gain.
constexpr const char* kSettings[] = {"Deck/FlattenTempo", "Deck/TempoMultiplier", "Deck/SpeedRange", "Deck/Speed",
                                     "Deck/Loop",         "Mixer/EqGain"};
constexpr const char* kKey[] = {"Deck/KeyTempoLock", "Deck/Key"};
// The loop lamps come last: the loop switch copied before would otherwise darken them.
constexpr const char* kLoopLamps[] = {"Deck/CurrentLoopFactor1", "Deck/CurrentLoopFactor2", "Deck/CurrentLoopFactor4",
                                      "Deck/CurrentLoopFactor8", "Deck/SetLoop1State",      "Deck/SetLoop2State",
                                      "Deck/SetLoop4State",      "Deck/SetLoop8State"};

std::string deckPrefix(int deck)
{
    return "/Engine/Deck" + std::to_string(deck + 1) + "/";
}

template <typename T>
T* translatorOf(const zem::refptr<Property>& property)
{
    return property ? dynamic_cast<T*>(property->translator()) : nullptr;
}

} // namespace

InstantDouble::InstantDouble(DeckControl& control, PellorTimer* timer)
    : m_control(control)
    , m_ownDeck(int(control.deckIndex()))
{
    if (timer != nullptr) {
        m_timer = timer;
        timer->registerReceiver(this);
    }
}

// The base unregisters from the timer.
InstantDouble::~InstantDouble() = default;

// ---------------------------------------------------------------------------------------
// Property changes

bool InstantDouble::stateChanged(Property* property)
{
    if (property == m_control.m_doubleInstance.get())
        _doubleInstanceChanged();
    else if (property == m_control.m_doubleInstanceTarget.get())
        _updateInstantDoubleEditable();
    else if (property == m_control.m_instantDoublingAvailable.get()) {
        // Without its owner's State the flag says nothing: doubling stays possible.
        if (auto* available = translatorOf<TwoStateTranslator>(m_control.m_instantDoublingAvailable))
            m_doublingAvailable = available->state();
        _updateInstantDoubleEditable();
    } else if (property == m_control.m_masterDeck.get()) {
        if (auto* masterDeck = translatorOf<StringListTranslator>(m_control.m_masterDeck))
            m_masterDeckIndex = int(masterDeck->unnormalized());
    } else if (property == m_control.m_pellorMode.get())
        _pellorModeChanged();
    else
        return false;
    return true;
}

int InstantDouble::_sourceOf(int listIndex) const
{
    return listIndex >= m_ownDeck ? listIndex + 1 : listIndex;
}

void InstantDouble::_updateInstantDoubleEditable()
{
    auto* target = translatorOf<StringListTranslator>(m_control.m_doubleInstanceTarget);
    auto* doubleInstance = translatorOf<TwoStateTranslator>(m_control.m_doubleInstance);
    if (target == nullptr || doubleInstance == nullptr)
        return;
    const int source = _sourceOf(target->currentIdx());
    if (!isDeck(source))
        return;
    doubleInstance->setEditable(m_control.m_deckHasTrack[size_t(source)].load(std::memory_order_relaxed)
                                && m_doublingAvailable.load());
}

void InstantDouble::_pellorModeChanged()
{
    auto* mode = translatorOf<TwoStateTranslator>(m_control.m_pellorMode);
    auto* target = translatorOf<StringListTranslator>(m_control.m_doubleInstanceTarget);
    // With two decks the partner deck, the list's default, is the only sensible source.
    if (mode == nullptr || mode->state() || target == nullptr)
        return;
    const int defaultIndex = target->defaultIndex();
    if (target->currentIdx() != defaultIndex)
        target->setCurrentIdx(defaultIndex);
}

void InstantDouble::_doubleInstanceChanged()
{
    auto* doubleInstance = translatorOf<TwoStateTranslator>(m_control.m_doubleInstance);
    auto* target = translatorOf<StringListTranslator>(m_control.m_doubleInstanceTarget);
    // Off is the release, or the doubling's own reset.
    if (doubleInstance == nullptr || target == nullptr || !doubleInstance->state())
        return;
    // One doubling at a time: a second one would save AutoGain as the first left it
    // ("Off") and give that back at its end, losing the user's setting.
    int idle = Idle;
    if (!m_doublingAvailable.load() || !m_phase.compare_exchange_strong(idle, Starting)) {
        doubleInstance->toggle(false);
        return;
    }
    const int source = _sourceOf(target->currentIdx());
    if (!isDeck(source)) {
        doubleInstance->toggle(false);
        m_phase = Idle;
        return;
    }
    m_source = source;
    _setAvailable(false);
    doubleInstance->toggle(false);

    const zem::refptr<Property> sourceTrackName = _deckProperty(source, "Deck/TrackName");
    auto* sourceName = translatorOf<StringTranslator>(sourceTrackName);
    const QString track = sourceName != nullptr ? sourceName->string() : QString();
    if (track.isEmpty()) {
        m_phase = Idle;
        _setAvailable(true);
        return;
    }
    const zem::refptr<EngineWrapper> engine = _engine();
    if (DeckWrapper* sourceDeck = _deck(engine, source))
        sourceDeck->savePeakFile();

    // The track the target loads is levelled already: AutoGain would change its level.
    if (auto* autoGain = translatorOf<StringListTranslator>(m_control.m_autoGain)) {
        m_savedAutoGainIndex = autoGain->currentIdx();
        autoGain->setCurrentIdx(0);
    }

    auto* ownTrackName = translatorOf<StringTranslator>(m_control.m_trackName);
    const bool sameTrack = ownTrackName != nullptr && ownTrackName->string() == track;
    // Set before the load is asked for: the loader may report it done at once.
    m_phase = sameTrack ? Copying : WaitingForLoad;
    _setInstantDoubling(true);
    if (sameTrack) {
        _sameTrack();
        return;
    }
    if (auto* play = translatorOf<TwoStateTranslator>(m_control.m_play)) {
        if (play->state())
            play->toggle(false);
    }
    if (ownTrackName != nullptr)
        ownTrackName->setString(track);
}

void InstantDouble::_sameTrack()
{
    const zem::refptr<EngineWrapper> engine = _engine();
    if (DeckWrapper* deck = _deck(engine, m_ownDeck)) {
        if (!deck->restorePeakData())
            qCDebug(lcControls) << "Instant double was not able to restore the peak data";
        deck->setLock(m_control.m_keyTempoLockOn.load(std::memory_order_relaxed));
    }
    if (auto* key = translatorOf<NormalizedFloatTranslator>(m_control.m_key))
        key->setUnnormalized(0.0f);
    _updateInstantDoubleEditable();
    instantDouble();
}

// ---------------------------------------------------------------------------------------
// The copy

void InstantDouble::instantDouble()
{
    const int source = m_source.load();
    if (!isDeck(source))
        return;
    for (const char* name : kSettings)
        _copy(source, name);
    _restoreAutoGain();

    const bool ownExternalControl = m_control.m_externalControlOn.load(std::memory_order_relaxed);
    if (ownExternalControl) {
        if (auto* relativeMode = translatorOf<TwoStateTranslator>(m_control.m_relativeMode))
            relativeMode->toggle(true);
    }

    const zem::refptr<EngineWrapper> engine = _engine();
    DeckWrapper* ownDeck = _deck(engine, m_ownDeck);
    const bool sourcePlays = isOn(_deckProperty(source, "Deck/Play"));
    if (sourcePlays) {
        if (ownDeck != nullptr) {
            ownDeck->syncDeckInstantDouble(unsigned(source));
            ownDeck->play();
        }
    } else if (!isOn(_deckProperty(source, "Deck/ExternalControl"))) {
        // A record under the source's needle holds its position: that one is left alone.
        if (auto* play = translatorOf<TwoStateTranslator>(m_control.m_play)) {
            if (play->state())
                play->toggle(false);
        }
        auto* position = translatorOf<IntegerTranslator>(_deckProperty(source, "Deck/TrackPosition"));
        if (ownDeck != nullptr && position != nullptr)
            ownDeck->setNextReadPosition(position->value());
    }

    for (const char* name : kKey)
        _copy(source, name);

    if (!ownExternalControl) {
        const bool sync = isOn(_deckProperty(source, "Deck/Sync")) || m_masterDeckIndex.load() == source;
        if (auto* ownSync = translatorOf<TwoStateTranslator>(_deckProperty(m_ownDeck, "Deck/Sync")))
            ownSync->toggle(sync);
    }

    for (const char* name : kLoopLamps)
        _copy(source, name);

    if (sourcePlays) {
        // The target only starts playing with its next block: it takes the source's
        // position once more when it reports that it plays.
        m_doublingSyncSource = source;
        m_syncWaited = 0.0;
        m_phase = WaitingForSync;
        return;
    }
    _finish();
}

bool InstantDouble::_endSyncWait(bool sync)
{
    int waiting = WaitingForSync;
    if (!m_phase.compare_exchange_strong(waiting, Ending))
        return false;
    const int source = m_doublingSyncSource.exchange(-1);
    m_syncWaited = -1.0;
    if (sync) {
        const zem::refptr<EngineWrapper> engine = _engine();
        if (DeckWrapper* ownDeck = _deck(engine, m_ownDeck); ownDeck != nullptr && isDeck(source))
            ownDeck->syncDeckInstantDouble(unsigned(source));
    }
    _finish();
    return true;
}

void InstantDouble::_finish()
{
    // In this order: a new doubling may start once the deck is idle and doubling is
    // available again, and it switches InstantDoubling on itself.
    _setInstantDoubling(false);
    m_phase = Idle;
    _setAvailable(true);
}

// ---------------------------------------------------------------------------------------
// Engine notifications and ticks

void InstantDouble::playStatus(int deck, bool playing)
{
    if (deck != m_ownDeck || !playing || m_phase.load() != WaitingForSync)
        return;
    const int source = m_doublingSyncSource.load();
    // A source with beat data ends the wait with its own report.
    if (isDeck(source) && !m_reportsPosition[size_t(source)].load())
        _endSyncWait(true);
}

void InstantDouble::setNextReadPosition(int deck)
{
    if (!isDeck(deck))
        return;
    m_reportsPosition[size_t(deck)] = true;
    if (m_phase.load() == WaitingForSync && deck == m_doublingSyncSource.load()
        && m_control.m_ownDeckPlaying.load(std::memory_order_relaxed))
        _endSyncWait(true);
}

void InstantDouble::loadingFile(int deck)
{
    if (!isDeck(deck))
        return;
    m_reportsPosition[size_t(deck)] = false;
    // Another track on either deck: there is nothing left to synchronise.
    if (m_phase.load() == WaitingForSync && (deck == m_ownDeck || deck == m_doublingSyncSource.load()))
        _endSyncWait(false);
}

void InstantDouble::fileLoaded(int deck)
{
    if (!isDeck(deck))
        return;
    _updateInstantDoubleEditable();
    int waiting = WaitingForLoad;
    if (deck == m_ownDeck && m_phase.compare_exchange_strong(waiting, Copying))
        instantDouble();
}

void InstantDouble::abortingFileLoading(int deck)
{
    if (!isDeck(deck))
        return;
    _updateInstantDoubleEditable();
    if (deck != m_ownDeck)
        return;
    int waiting = WaitingForLoad;
    if (m_phase.compare_exchange_strong(waiting, Ending)) {
        _restoreAutoGain();
        _finish();
    } else if (!_endSyncWait(false) && m_phase.load() == Idle)
        _setInstantDoubling(false);
}

void InstantDouble::timeUpdate(double, double delta, PellorTimer*)
{
    if (m_phase.load() != WaitingForSync)
        return;
    const double waited = m_syncWaited.load();
    if (waited < 0.0)
        return;
    // Nothing reported in time (the source stopped, or the target never started).
    if (waited + delta >= syncTimeout)
        _endSyncWait(false);
    else
        m_syncWaited = waited + delta;
}

// ---------------------------------------------------------------------------------------
// Helpers

void InstantDouble::_setAvailable(bool on)
{
    if (auto* available = translatorOf<TwoStateTranslator>(m_control.m_instantDoublingAvailable))
        available->toggle(on);
}

void InstantDouble::_setInstantDoubling(bool on)
{
    if (auto* doubling = translatorOf<TwoStateTranslator>(m_control.m_instantDoubling))
        doubling->toggle(on);
}

void InstantDouble::_restoreAutoGain()
{
    auto* autoGain = translatorOf<StringListTranslator>(m_control.m_autoGain);
    const int saved = m_savedAutoGainIndex.load();
    if (autoGain != nullptr && autoGain->currentIdx() != saved)
        autoGain->setCurrentIdx(saved);
}

zem::refptr<EngineWrapper> InstantDouble::_engine() const
{
    return zem::refptr<EngineWrapper>(m_control.engineWrapper());
}

DeckWrapper* InstantDouble::_deck(const zem::refptr<EngineWrapper>& engine, int deck)
{
    return engine && isDeck(deck) ? engine->deck(deck) : nullptr;
}

zem::refptr<Property> InstantDouble::_deckProperty(int deck, const char* name) const
{
    StateMap* map = m_control.stateMap();
    const std::string path = deckPrefix(deck) + name;
    if (map == nullptr || !map->propertyExists(path.c_str()))
        return nullptr;
    return zem::refptr<Property>(map->getProperty(path.c_str()));
}

void InstantDouble::_copy(int source, const char* name)
{
    StateMap* map = m_control.stateMap();
    const std::string from = deckPrefix(source) + name;
    if (map == nullptr || !map->propertyExists(from.c_str()))
        return;
    const zem::refptr<Property> original(map->getProperty(from.c_str()));
    // Fetched by someone but never given a value by its owner: nothing to copy.
    const zem::refptr<Translator> translator(original->translator());
    if (!translator)
        return;
    State value = original->state().clone();
    // The copy is this control's own change. The source's value remembers the source's
    // last change, which may be a flag switch (the speed slider made non-editable by
    // sync): the target's control would take the copy for one and ignore it.
    if (dynamic_cast<ExternalControllerTranslator*>(translator.get()) != nullptr
        && value.size() >= PayloadFields::ControllerHeaderSize)
        PayloadFields::clearControllerSituation(value);
    const zem::refptr<Property> copy(map->getProperty((deckPrefix(m_ownDeck) + name).c_str()));
    copy->replace(value, true);
}
