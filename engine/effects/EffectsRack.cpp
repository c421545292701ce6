/*
 * Holds a deck's row of effect slots and runs their units on the audio block. Writers change a
 * slot's values under that slot's write lock; the audio side takes the published values at the
 * start of a pass and pushes them into the unit. process() runs the pre-fader units in place, and
 * processSend() runs the send units and the insert units chained behind them through a bus. Tempo,
 * sync, bar phase and loop values wait behind pending flags until a pass delivers them. In default
 * mode process() runs all the units and clears those flags, otherwise processSend() clears them.
 */
#include "engine/effects/EffectsRack.h"

#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/effects/EffectFactory.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QString>
#include <QtDebug>

#include <algorithm>
#include <cstring>

namespace {

/** Slots when "/Constants/NumFX" holds no usable value. */
constexpr int kDefaultSlotCount = 5;
/** The most slots a rack takes; the passes keep per-slot records on the stack. */
constexpr int kMaxSlotCount = 32;
/** The two-state type code. */
constexpr std::int32_t kTwoStateType = 1;

/** Racks alive: the shared scratch arrays go with the last one, not while others
    may still process. */
std::atomic<int> gLiveRacks {0};

// Accepts only a text state holding a whole number: " 8 " is trimmed to 8 and "0" gives a rack
// without slots, while "33", "-1" or "abc" log a warning and give 5. A missing map or a state of
// another type gives 5 without a warning.
int slotCountFrom(StateMap* map)
{
    if (map == nullptr)
        return kDefaultSlotCount;
    const State state = map->getProperty("/Constants/NumFX")->state();
    if (state.type() != StringTranslator::TypeCode)
        return kDefaultSlotCount;
    const QString text = StringTranslator::stringFromState(state).trimmed();
    bool ok = false;
    const int count = text.toInt(&ok);
    if (!ok || count < 0 || count > kMaxSlotCount) {
        qCWarning(lcEngine).noquote() << "EffectsRack::EffectsRack: \"/Constants/NumFX\" is" << ('"' + text + '"')
                                      << "- not a slot count from 0 to" << kMaxSlotCount << "- using"
                                      << kDefaultSlotCount;
        return kDefaultSlotCount;
    }
    return count;
}

} // namespace

// ---------------------------------------------------------------------------------------
// EffectSlot

void EffectsRack::EffectSlot::updateEffect(double rackSampleRate) const
{
    Effect* unit = effect.get();
    if (unit == nullptr)
        return;
    // A state the writer prepared replaces the unit's DSP state here, so that neither the
    // re-rate nor the enable below allocates on the audio thread.
    unit->offerPreparedState(prepared.get());
    // The unit is moved to the rack's rate only when a state for exactly that rate is at hand.
    // Otherwise it keeps its old rate, and _rated() leaves it out of the passes.
    if (rackSampleRate > 0.0 && unit->getSampleRate() != rackSampleRate && prepared
        && prepared->sampleRate == rackSampleRate) {
        // Re-rating here and enabling below would rebuild twice, with only one prepared state to
        // take. Storing the rate leaves a single rebuild, the one in setEnabled().
        if (enabled && !unit->isEnabled())
            unit->storeSampleRate(rackSampleRate); // the enable below rebuilds at this rate
        else
            unit->setSampleRate(rackSampleRate);
    }
    // The values go in before setEnabled(), because switching on re-applies the parameters and
    // should find the new ones.
    unit->setParameterKnobValue(0, knobValue);
    unit->setExtraParameterValue(extraParameterValue);
    unit->setParameterButtonState(0, buttonState);
    unit->setSendMode(sendMode);
    unit->setSendLevel(sendLevel);
    unit->bypass(bypassed);
    unit->setEnabled(enabled);
    // The unit keeps only a raw pointer to the offer, so it is withdrawn before the slot's copy,
    // which owns the state, can change.
    unit->offerPreparedState(nullptr);
}

// ---------------------------------------------------------------------------------------
// Construction

EffectsRack::EffectsRack(EDeck deck, EngineListener* listener, EffectsDevice* device, LocationControl* locations)
    : m_deck(deck)
    , m_listener(listener)
    , m_device(device)
    , m_locations(locations)
{
    ++gLiveRacks;
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    const int count = slotCountFrom(map);
    // The methods below index this list without a lock of its own, so its size must stay as set
    // here.
    m_slots.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        m_slots.push_back(boost::shared_ptr<SlotExchange>(new SlotExchange));
    // Without a map the four properties stay null, which the destructor checks for, and the
    // settings keep their initial values.
    if (map == nullptr)
        return;
    m_bassEmphasisProperty = map->getProperty("/Engine/Master/DistortionBassEmphasis");
    m_roomSizeProperty = map->getProperty("/Engine/Master/ReverbRoomSize");
    m_widthProperty = map->getProperty("/Engine/Master/ReverbWidth");
    m_blockUpdatesProperty = map->getProperty("/Engine/BlockEffectUpdates");
    // Adding an observer delivers a value that is already there.
    for (Property* property :
         {m_bassEmphasisProperty.get(), m_roomSizeProperty.get(), m_widthProperty.get(), m_blockUpdatesProperty.get()})
        property->addObserver(this);
}

EffectsRack::~EffectsRack()
{
    for (Property* property :
         {m_bassEmphasisProperty.get(), m_roomSizeProperty.get(), m_widthProperty.get(), m_blockUpdatesProperty.get()})
        if (property != nullptr)
            property->removeObserver(this);
    // stateChanged() may still hold the write lock of each slot. Only the thread that took the
    // locks may give them back, so on another thread the condition is just logged.
    if (m_updatesBlocked.load()) {
        if (m_blockingThread.load() == std::this_thread::get_id()) {
            for (auto& slot : m_slots)
                slot->unlockWritePayloadAfterChange();
        } else {
            qCCritical(lcEngine).noquote()
                << "EffectsRack::~EffectsRack: destroyed while another thread blocks effect updates";
        }
    }
    if (--gLiveRacks == 0)
        Effect::releaseBuffers();
}

// ---------------------------------------------------------------------------------------
// Set-up

void EffectsRack::setSampleRate(double rate)
{
    // Stored before the slots are taken, because _takeSlot() hands this rate to updateEffect() for
    // a fresh slot. Taking slots uses the audio side of the exchange, so this must not overlap a
    // pass.
    m_sampleRate = rate;
    for (int i = 0; i < getSlotCount(); ++i) {
        bool fresh = false;
        const EffectSlot& slot = _takeSlot(i, fresh);
        if (slot.effect)
            slot.effect->setSampleRate(rate);
    }
}

void EffectsRack::setBufferSize(int n)
{
    Effect::setBufferSize(n);
    // A negative size counts as 0. With empty arrays processSend() adds nothing to the block and
    // process() asks its units for no samples.
    const std::size_t size = std::size_t(std::max(n, 0));
    for (std::vector<double>* arrays : {m_sendScratch, m_sendBus})
        for (int channel = 0; channel < 2; ++channel) {
            // Swapping with an empty vector frees the old storage; resize() alone would keep the
            // larger allocation when going from, say, 4096 to 512 samples.
            std::vector<double>().swap(arrays[channel]);
            arrays[channel].resize(size);
        }
}

void EffectsRack::setDeckSource(TimeStretchableAudioSource* source)
{
    zem::refptr<TimeStretchableAudioSource> previous(source);
    {
        std::lock_guard<std::mutex> lock(m_deckSourceMutex);
        previous.swap(m_deckSource); // the old source is let go after the lock
    }
    for (int i = 0; i < getSlotCount(); ++i)
        _write(i, [source](EffectSlot& slot) {
            if (slot.effect)
                slot.effect->setDeckSource(source);
        });
}

void EffectsRack::setSchaffelMode(bool on)
{
    for (int i = 0; i < getSlotCount(); ++i)
        _write(i, [on](EffectSlot& slot) {
            if (slot.effect)
                slot.effect->setSchaffelMode(on);
        });
}

void EffectsRack::idle()
{
    const double rate = m_sampleRate.get();
    for (auto& exchange : m_slots) {
        EffectSlot& slot = exchange->lockWritePayload();
        bool changed = false;
        if (Effect* unit = slot.effect.get()) {
            unit->idle();
            // A unit built before the rate was known, or that the audio side did not hold
            // when the rate came, gets its state for the rate here.
            if (rate > 0.0 && unit->getSampleRate() != rate && !(slot.prepared && slot.prepared->sampleRate == rate)) {
                // For example, with the rack at 48000 and the unit at 44100, a state for 48000 is
                // built and published; updateEffect() then moves the unit over. While that state
                // waits in the slot, further idle calls build no second one.
                slot.prepared = unit->prepareState(rate);
                changed = slot.prepared != nullptr;
            }
        }
        // Publishing an unchanged slot would make it fresh for the audio thread, which would push
        // all its values into the unit again for nothing.
        if (changed)
            exchange->unlockWritePayloadAfterChange();
        else
            exchange->unlockWritePayloadWithoutChange();
    }
}

// ---------------------------------------------------------------------------------------
// Slot commands

template <typename Change>
void EffectsRack::_write(int slot, Change&& change)
{
    // The scope holds the slot's write lock during the change and publishes the payload when it
    // ends. The index is not checked: slot must lie from 0 to the slot count minus 1.
    SlotExchange::WriteScope scope(*m_slots[std::size_t(slot)]);
    change(scope.payload());
}

void EffectsRack::setEffect(int slot, const juce::String& name)
{
    // An empty name or a single space clears the slot. An unknown name leaves the present unit in
    // its slot, but switched off.
    const bool empty = name.isEmpty() || name == " ";
    zem::refptr<Effect> unit;
    bool unknown = false;
    if (!empty) {
        // Built before the slot is locked: a unit's constructor reports its labels.
        const EffectType type = pellorEffectTypeForName(QString::fromUtf8(name.toRawUTF8()));
        unit = _createEffectForType(type, slot);
        unknown = !unit;
    }
    // Declared outside the locked block, so that if this is the last reference to the old unit,
    // its destructor runs after the slot is unlocked.
    zem::refptr<Effect> previous;
    {
        SlotExchange::WriteScope scope(*m_slots[std::size_t(slot)]);
        EffectSlot& values = scope.payload();
        previous = values.effect;
        // A newly loaded unit starts switched off and needs its own setEnabled() call. The state
        // is dropped with it, as it was prepared for the unit that was there before.
        values.enabled = false;
        values.prepared = nullptr;
        if (empty) {
            values.effect = nullptr;
        } else if (unit) {
            // The rack-wide bypass is copied in here. Knob, button, extra parameter and send
            // values are left as they are in the slot, so the new unit takes over the ones set for
            // its predecessor.
            values.bypassed = m_bypassed.get();
            values.effect = unit;
        }
    }
    if (unknown)
        qCDebug(lcEngine) << "void EffectsRack::setEffect(int, const juce::String &)"
                          << "Invalid effect type:" << QString::fromUtf8(name.toRawUTF8());
    if (unit)
        updatePreFaderModeUI(slot, false);
}

void EffectsRack::setParameterKnobValue(int slot, int, double value)
{
    _write(slot, [value](EffectSlot& s) { s.knobValue = value; });
}

void EffectsRack::setParameterButtonState(int slot, int, bool state)
{
    _write(slot, [state](EffectSlot& s) { s.buttonState = state; });
}

void EffectsRack::setExtraParameterValue(int slot, double value)
{
    _write(slot, [value](EffectSlot& s) { s.extraParameterValue = value; });
}

void EffectsRack::setSendLevel(int slot, double level)
{
    _write(slot, [level](EffectSlot& s) { s.sendLevel = level; });
}

void EffectsRack::setEnabled(int slot, bool on)
{
    // This is 0 until the rack has a rate. The state is then prepared at the unit's own rate,
    // which updateEffect() also leaves alone while the rack's rate is 0.
    const double rate = m_sampleRate.get();
    _write(slot, [on, rate](EffectSlot& s) {
        // Only a change from off to on prepares a state; a repeated "on" keeps the one already in
        // the slot.
        if (on && !s.enabled && s.effect) {
            // Fresh DSP state for this enable, built here rather than on the audio thread.
            s.prepared = s.effect->prepareState(rate > 0.0 ? rate : s.effect->getSampleRate());
        } else if (!on) {
            // A state left over from this enable must not serve a later one, which prepares its
            // own.
            s.prepared = nullptr;
        }
        s.enabled = on;
    });
    updatePreFaderModeUI(slot, false);
}

void EffectsRack::setSendMode(int slot, bool on)
{
    bool holdsEffect = false;
    _write(slot, [on, &holdsEffect](EffectSlot& s) {
        s.sendMode = on;
        holdsEffect = bool(s.effect);
    });
    // Starting at this slot is enough: _isEffectChained() looks at a slot and the one before it,
    // so a change here can affect this slot and the next, but no lower one.
    if (holdsEffect)
        updatePreFaderModeUI(slot, false);
}

void EffectsRack::bypass(bool b)
{
    for (int i = 0; i < getSlotCount(); ++i)
        _write(i, [b](EffectSlot& s) { s.bypassed = b; });
    // Kept for units loaded later, which get it from setEffect().
    m_bypassed = b;
}

void EffectsRack::setDefaultMode(bool on)
{
    m_defaultMode = on;
    // The mode decides for the whole rack whether units can be chained, so the report starts again
    // from slot 0.
    updatePreFaderModeUI(0, false);
}

EffectsRack::EffectSlot EffectsRack::slotValues(int slot) const
{
    return _values(slot, false);
}

// ---------------------------------------------------------------------------------------
// Which slots run where

EffectsRack::EffectSlot EffectsRack::_values(int slot, bool audioSide) const
{
    SlotExchange& exchange = *m_slots[std::size_t(slot)];
    if (audioSide)
        return exchange.readPayload();
    SlotExchange::WriteScope scope(exchange);
    // This is only a read: without the mark, the end of the scope would publish the slot and the
    // audio thread would apply it again. The return value is copied before the scope gives the
    // lock back.
    scope.markUnchanged();
    return scope.payload();
}

bool EffectsRack::_isEffectChained(int slot, bool audioSide) const
{
    if (slot < 1 || m_defaultMode.get())
        return false;
    // Only an insert unit directly behind a send unit is chained. With slot 0 in send mode and
    // slots 1 and 2 in insert mode, slot 1 is chained and slot 2 is not, because slot 1 is no send
    // unit. An empty slot in between breaks the link too.
    const EffectSlot values = _values(slot, audioSide);
    if (!values.effect || values.sendMode)
        return false;
    const EffectSlot before = _values(slot - 1, audioSide);
    return before.effect && before.sendMode;
}

bool EffectsRack::_isEffectPreFader(int slot, bool audioSide) const
{
    if (m_defaultMode.get())
        return true;
    // An empty slot counts as pre-fader: it is neither a send unit nor chained.
    const EffectSlot values = _values(slot, audioSide);
    if (values.effect && values.sendMode)
        return false;
    return !_isEffectChained(slot, audioSide);
}

void EffectsRack::updatePreFaderModeUI(int firstSlot, bool audioSide)
{
    for (int i = std::max(firstSlot, 0); i < getSlotCount(); ++i) {
        // Fetched again for each slot, since the weak pointer may have become null after the
        // previous report.
        EngineListener* listener = m_listener.get();
        if (listener == nullptr)
            return;
        // Empty slots are not reported. The flag is false only for a chained unit, so in default
        // mode it is true for each occupied slot.
        if (_values(i, audioSide).effect)
            listener->setPrefader(int(m_deck), i, !_isEffectChained(i, audioSide));
    }
}

zem::refptr<Effect> EffectsRack::_createEffectForType(EffectType type, int slot)
{
    EffectCreation creation;
    creation.deck = m_deck;
    creation.slot = slot;
    creation.sampleRate = m_sampleRate.get();
    creation.listener = m_listener.get();
    EffectsDevice* device = m_device.get();
    // Without a device the unit is built with shuffle mode off.
    creation.schaffelMode = device != nullptr && device->getSchaffelMode();
    zem::refptr<Effect> unit = EffectFactory::create(type, creation);
    if (unit) {
        // setDeckSource() swaps this pointer on its own schedule; the mutex keeps the source from
        // being replaced and released while it is handed to the new unit.
        std::lock_guard<std::mutex> lock(m_deckSourceMutex);
        unit->setDeckSource(m_deckSource.get());
    }
    return unit;
}

// ---------------------------------------------------------------------------------------
// Property changes

void EffectsRack::stateChanged(Property* property)
{
    if (property == m_bassEmphasisProperty.get()) {
        m_bassEmphasis = TwoStateTranslator::getStateFromState(property->state());
    } else if (property == m_roomSizeProperty.get() || property == m_widthProperty.get()) {
        // A property that holds no normalised float leaves the last room size and width in use.
        auto* translator = dynamic_cast<NormalizedFloatTranslator*>(property->translator());
        if (translator == nullptr)
            return;
        (property == m_roomSizeProperty.get() ? m_roomSize : m_width) = translator->value();
    } else if (property == m_blockUpdatesProperty.get()) {
        const State state = property->state();
        if (state.type() != kTwoStateType)
            return;
        const bool block = TwoStateTranslator::getStateFromState(state);
        if (block) {
            // Only the change from unblocked to blocked takes the locks, so a repeated "on" does
            // not lock the slots twice and the single unlock pass below stays balanced.
            bool expected = false;
            if (!m_updatesBlocked.compare_exchange_strong(expected, true))
                return;
            m_blockingThread.store(std::this_thread::get_id());
            // Held until the same thread turns the block off: the changes it makes meanwhile
            // are published together.
            for (auto& slot : m_slots)
                slot->lockWritePayload();
            return;
        }
        if (!m_updatesBlocked.load())
            return;
        if (m_blockingThread.load() != std::this_thread::get_id()) {
            qCCritical(lcEngine).noquote() << "EffectsRack::stateChanged: \"/Engine/BlockEffectUpdates\" turned off on"
                                           << "another thread than the one that turned it on; the slots stay blocked";
            return;
        }
        // The id is cleared before the flag. In the opposite order another thread could start a
        // block in between, and its newly stored id would be wiped here.
        m_blockingThread.store(std::thread::id());
        m_updatesBlocked.store(false);
        for (auto& slot : m_slots)
            slot->unlockWritePayloadAfterChange();
    }
}

// ---------------------------------------------------------------------------------------
// Audio thread

void EffectsRack::setTempo(double bpm)
{
    // The value is only stored, and the next pass delivers it. It stays stored after the pending
    // flag is cleared, so that a slot taken fresh later can still be given it. The sync, bar phase
    // and loop setters work the same way.
    m_tempo = bpm;
    m_tempoPending = true;
}

void EffectsRack::setSyncInfo(double nextReadPosition, double a, double b, bool playing)
{
    m_syncInfo[0] = nextReadPosition;
    m_syncInfo[1] = a;
    m_syncInfo[2] = b;
    m_syncPlaying = playing;
    m_syncPending = true;
}

void EffectsRack::setBarPhase(double phase)
{
    m_barPhase = phase;
    m_barPhasePending = true;
}

void EffectsRack::setLoopInfos(bool active, double lengthBars)
{
    m_loopActive = active;
    m_loopLength = lengthBars;
    m_loopPending = true;
}

const EffectsRack::EffectSlot& EffectsRack::_takeSlot(int slot, bool& fresh)
{
    const EffectSlot& values = m_slots[std::size_t(slot)]->takeReadPayload(fresh);
    // The setters run only when a writer has published since the last take; an unchanged slot is
    // used as it is.
    if (fresh && values.effect)
        values.updateEffect(m_sampleRate.get());
    return values;
}

void EffectsRack::updateGlobalParameters(const EffectSlot& slot, bool fresh)
{
    Effect* unit = slot.effect.get();
    if (unit == nullptr)
        return;
    // A fresh slot may hold a unit that has never seen these values, so it gets all four even when
    // none of them has changed.
    if (m_tempoPending || fresh)
        unit->setTempo(m_tempo);
    if (m_syncPending || fresh)
        unit->setSyncInfo(m_syncInfo[0], m_syncInfo[1], m_syncInfo[2], m_syncPlaying);
    if (m_barPhasePending || fresh)
        unit->setBarPhase(m_barPhase);
    if (m_loopPending || fresh)
        unit->setLoopInfos(m_loopActive, m_loopLength);
}

bool EffectsRack::_rated(const Effect& effect) const
{
    // A unit still at another rate (its state for this one is on the way from the idle
    // thread) would play at the wrong pitch or not at all: it sits out until then.
    const double rate = m_sampleRate.get();
    // A rack without a rate holds no unit back. Once it runs at 48000, a unit still at 44100 is
    // skipped.
    return rate <= 0.0 || effect.getSampleRate() == rate;
}

void EffectsRack::_applyRackSettings(Effect& effect) const
{
    effect.setRackSettings(m_bassEmphasis.get(), m_roomSize.get(), m_width.get());
}

void EffectsRack::_clearPending()
{
    m_tempoPending = m_syncPending = m_barPhasePending = m_loopPending = false;
}

void EffectsRack::process(double* left, double* right, int n)
{
    // Each slot is taken once per pass: a second take could let a writer reuse the copy
    // this pass still reads.
    const int count = std::min(getSlotCount(), kMaxSlotCount);
    const EffectSlot* taken[kMaxSlotCount];
    bool fresh[kMaxSlotCount];
    for (int i = 0; i < count; ++i)
        taken[i] = &_takeSlot(i, fresh[i]);

    const bool defaultMode = m_defaultMode.get();
    // The effect scratch arrays are shared by all racks and may have been resized through another
    // one, so the smaller of the two sizes limits a chunk.
    const int capacity = std::min(Effect::bufferSize(), int(m_sendBus[0].size()));
    for (int i = 0; i < count; ++i) {
        const EffectSlot& slot = *taken[i];
        Effect* unit = slot.effect.get();
        if (unit == nullptr)
            continue;
        if (!defaultMode) {
            // The same rule as _isEffectChained(), but applied to the payloads already taken, so
            // that both passes judge by one consistent set of values.
            const bool chained = i >= 1 && !slot.sendMode && taken[i - 1]->effect && taken[i - 1]->sendMode;
            if (slot.sendMode || chained)
                continue;
        }
        // Delivered before the check below, so a unit that is switched off still follows tempo and
        // position and is up to date when it comes on.
        updateGlobalParameters(slot, fresh[i]);
        if (!unit->hasToProcess() || !_rated(*unit))
            continue;
        _applyRackSettings(*unit);
        if (n <= capacity || capacity <= 0) {
            // With no scratch space a positive n becomes 0. The last argument is the unit's add
            // flag: in default mode send units run here too and add their output to the block, as
            // there is no separate bus.
            unit->process(left, right, capacity <= 0 ? std::min(n, 0) : n, defaultMode);
            continue;
        }
        // With n = 1200 and a capacity of 512, the unit runs on 512, 512 and then 176 samples. It
        // finishes the whole block before the next slot starts on the result.
        for (int done = 0; done < n; done += capacity)
            unit->process(left + done, right + done, std::min(capacity, n - done), defaultMode);
    }
    // Outside default mode the flags must survive this pass, because the units skipped above
    // receive the values in processSend().
    if (defaultMode)
        _clearPending();
}

void EffectsRack::processSend(double* left, double* right, int n)
{
    const int count = std::min(getSlotCount(), kMaxSlotCount);
    const EffectSlot* taken[kMaxSlotCount];
    bool fresh[kMaxSlotCount];
    for (int i = 0; i < count; ++i)
        taken[i] = &_takeSlot(i, fresh[i]);

    const bool defaultMode = m_defaultMode.get();
    bool postFader[kMaxSlotCount];
    for (int i = 0; i < count; ++i) {
        const EffectSlot& slot = *taken[i];
        if (slot.effect)
            updateGlobalParameters(slot, fresh[i]);
        const bool chained =
            !defaultMode && i >= 1 && slot.effect && !slot.sendMode && taken[i - 1]->effect && taken[i - 1]->sendMode;
        // False for each slot in default mode, since process() has already run those units. The
        // loop below then runs nothing and the block stays as it is.
        postFader[i] = !defaultMode && slot.effect && (slot.sendMode || chained);
    }

    const int capacity = std::min(Effect::bufferSize(), int(m_sendBus[0].size()));
    if (capacity > 0) {
        for (int done = 0; done < n; done += capacity) {
            const int length = std::min(capacity, n - done);
            double* l = left + done;
            double* r = right + done;
            double* busL = m_sendBus[0].data();
            double* busR = m_sendBus[1].data();
            // The bus is reused for each chunk and summed into, so what the previous chunk left
            // must be cleared.
            std::fill(busL, busL + length, 0.0);
            std::fill(busR, busR + length, 0.0);
            bool ran = false;
            for (int i = 0; i < count; ++i) {
                Effect* unit = taken[i]->effect.get();
                // postFader is tested first because it is true only for an occupied slot; unit may
                // be null otherwise.
                if (!postFader[i] || !unit->hasToProcess() || !_rated(*unit))
                    continue;
                _applyRackSettings(*unit);
                ran = true;
                if (unit->getSendMode()) {
                    double* scratchL = m_sendScratch[0].data();
                    double* scratchR = m_sendScratch[1].data();
                    // Each send unit works on its own copy of the dry chunk, so no send unit hears
                    // another one's output and the dry signal itself stays intact.
                    std::memcpy(scratchL, l, sizeof(double) * std::size_t(length));
                    std::memcpy(scratchR, r, sizeof(double) * std::size_t(length));
                    // With add off the copy is replaced by the unit's output, so only that output
                    // reaches the bus. Two units giving 0.2 and 0.1 for a sample leave 0.3 there.
                    unit->process(scratchL, scratchR, length, false);
                    for (int k = 0; k < length; ++k) {
                        busL[k] += scratchL[k];
                        busR[k] += scratchR[k];
                    }
                } else {
                    // Chained: runs on what the send units below it put on the bus.
                    unit->process(busL, busR, length, false);
                }
            }
            // The bus joins the dry signal only after the last slot, so later send units still
            // read the untouched input. If no unit ran, the bus is silent and the addition is
            // skipped.
            if (ran)
                for (int k = 0; k < length; ++k) {
                    l[k] += busL[k];
                    r[k] += busR[k];
                }
        }
    }
    // By now each occupied slot has been given the pending values, the pre-fader ones included.
    _clearPending();
}
