/*
 * Passes the commands of the engine's users on to the render device and the sequencer, and owns
 * the per-deck, per-channel and master section command objects. setDevice() builds those objects
 * once and sets a flag last; device commands test that flag through _device() and hold a counted
 * reference while they run. Sequencer commands fetch their target through _sequencer() instead,
 * and setSequencer() may replace it at any time. With the target absent, a command does nothing
 * and a query returns a fixed fallback value.
 */
#include "engine/api/EngineWrapper.h"

#include "engine/api/DeckWrapper.h"
#include "engine/core/EngineLog.h"
#include "engine/api/MasterSectionWrapper.h"
#include "engine/api/MixerChannelWrapper.h"
#include "engine/clock/Sequencer.h"
#include "engine/deck/SignalPath.h"
#include "engine/mixer/Device.h"

#include <QtDebug>

EngineWrapper::EngineWrapper() = default;

// The command objects were built on the plain device pointer, so they go before the device
// reference is released. Each slot is set to null as its object is taken out, and the pointer for
// sequencer commands is cleared before the counted reference behind it.
EngineWrapper::~EngineWrapper()
{
    for (std::atomic<DeckWrapper*>& deck : m_decks)
        delete deck.exchange(nullptr);
    for (std::atomic<MixerChannelWrapper*>& channel : m_channels)
        delete channel.exchange(nullptr);
    delete m_masterSection.exchange(nullptr);
    m_sequencerForCommands.store(nullptr);
    m_sequencer = nullptr;
    m_device.reset();
}

// Works once: a second call is refused even with the same device. A refused null leaves the flag
// unset, so a later call with a real device still succeeds.
void EngineWrapper::setDevice(Device* device)
{
    if (m_deviceSet.load(std::memory_order_acquire)) {
        // The command objects already handed out would be left pointing at the old device.
        qCWarning(lcEngine, "void EngineWrapper::setDevice(Device*): the device is already set; refused");
        return;
    }
    if (device == nullptr) {
        qCWarning(lcEngine, "void EngineWrapper::setDevice(Device*): no device; refused");
        return;
    }
    m_device = device;
    // Each object is published with release order, matched by the acquire load in deck(), so a
    // reader gets either null or a finished object. After the first round deck(0) already returns
    // its object while hasDevice() is still false.
    for (int i = 0; i < deckCount; ++i)
        m_decks[size_t(i)].store(new DeckWrapper(device, i), std::memory_order_release);
    for (int i = 0; i < channelCount; ++i)
        m_channels[size_t(i)].store(new MixerChannelWrapper(device, i), std::memory_order_release);
    m_masterSection.store(new MasterSectionWrapper(device), std::memory_order_release);
    // Must stay the last store: whoever reads true with acquire order also sees the device
    // reference and the command objects written above.
    m_deviceSet.store(true, std::memory_order_release);
}

void EngineWrapper::setSequencer(Sequencer* sequencer)
{
    // The new one is published before the old one's last reference can go.
    const zem::refptr<Sequencer> previous = m_sequencer;
    // This drops the member's reference to the old sequencer; the local one keeps it alive until
    // the function returns, by which time the pointer for commands has moved on.
    m_sequencer = sequencer;
    m_sequencerForCommands.store(sequencer, std::memory_order_release);
}

// Null has two meanings: an index outside 0 to deckCount - 1, which is logged, or no device yet,
// which is silent. The object stays owned by the wrapper, so callers must not delete it.
DeckWrapper* EngineWrapper::deck(int i) const
{
    if (i < 0 || i >= deckCount) {
        qCWarning(lcEngine, "DeckWrapper* EngineWrapper::deck(int) const: there is no deck %d", i);
        return nullptr;
    }
    return m_decks[size_t(i)].load(std::memory_order_acquire);
}

MixerChannelWrapper* EngineWrapper::mixerChannel(int i) const
{
    if (i < 0 || i >= channelCount) {
        qCWarning(lcEngine, "MixerChannelWrapper* EngineWrapper::mixerChannel(int) const: there is no channel %d", i);
        return nullptr;
    }
    return m_channels[size_t(i)].load(std::memory_order_acquire);
}

MasterSectionWrapper* EngineWrapper::masterSection() const
{
    return m_masterSection.load(std::memory_order_acquire);
}

bool EngineWrapper::hasDevice() const
{
    // The flag is tested first because m_device is no atomic; it may be read only once the flag
    // shows that setDevice() has finished writing it.
    return m_deviceSet.load(std::memory_order_acquire) && m_device.get() != nullptr;
}

// Returns a counted reference, so the device outlives the call made on it. It is empty until
// setDevice() has finished, which is what the callers' conditions test.
zem::refptr<Device> EngineWrapper::_device() const
{
    if (!m_deviceSet.load(std::memory_order_acquire))
        return {};
    return zem::refptr<Device>(m_device.get());
}

// ---------------------------------------------------------------------------------------
// The render device

void EngineWrapper::setup(double sampleRate, int blockSize)
{
    if (zem::refptr<Device> device = _device())
        device->setup(sampleRate, blockSize);
}

// Without a device both arguments keep the values the caller gave them.
void EngineWrapper::setMasterSyncInfo(double& tempo, double& barPhase)
{
    if (zem::refptr<Device> device = _device())
        device->setMasterSyncInfo(tempo, barPhase);
}

void EngineWrapper::resyncToMaster()
{
    if (zem::refptr<Device> device = _device())
        device->resyncToMaster();
}

bool EngineWrapper::internalMixerMode() const
{
    const zem::refptr<Device> device = _device();
    return device && device->internalMixerMode();
}

double EngineWrapper::outputSampleRate() const
{
    const zem::refptr<Device> device = _device();
    // 0.0 stands for no device, so check it before dividing by the rate.
    return device ? device->getOutputSampleRate() : 0.0;
}

void EngineWrapper::idle()
{
    if (zem::refptr<Device> device = _device())
        device->idle();
}

void EngineWrapper::setMasterTempo(double tempo)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setMasterTempo(tempo);
}

void EngineWrapper::globalTempoFollowMBC(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_globalTempoFollowMBC(on);
}

void EngineWrapper::setMBCSyncInfo(double a, double b)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setMBCSyncInfo(a, b);
}

void EngineWrapper::setRelativeModeRotational(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setRelativeModeRotational(on);
}

void EngineWrapper::setSkipProtection(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setSkipProtection(on);
}

void EngineWrapper::setSchaffelMode(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setSchaffelMode(on);
}

void EngineWrapper::setSyncMode(int mode)
{
    // The range is checked before the cast to ESyncMode, both ends included: SyncTempo passes,
    // SyncTempo + 1 is logged and changes nothing, whether or not there is a device.
    if (mode < SyncBar || mode > SyncTempo) {
        qCWarning(lcEngine, "void EngineWrapper::setSyncMode(int): %d is no sync mode; the sync mode stays", mode);
        return;
    }
    if (zem::refptr<Device> device = _device())
        device->zem_setSyncMode(ESyncMode(mode));
}

void EngineWrapper::setEngineQuality(bool high)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setEngineQuality(high);
}

void EngineWrapper::useElastic(int mode)
{
    if (zem::refptr<Device> device = _device())
        device->zem_useElastic(mode);
}

// This overload with two flags goes to the device; the one with a flag and two doubles goes to the
// sequencer. The argument count alone decides which is called.
void EngineWrapper::sendMidiBeatClock(bool a, bool b)
{
    if (zem::refptr<Device> device = _device())
        device->zem_sendMidiBeatClock(a, b);
}

void EngineWrapper::enableEditAnchors(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_enableEditAnchors(on);
}

void EngineWrapper::setMidiNudgeSensitivity(int value)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setMidiNudgeSensitivity(value);
}

bool EngineWrapper::deckIsPlaying(int deck) const
{
    // The sequencer asks on the audio thread: no logging here, an unknown deck plays not.
    if (deck < Deck1 || deck > Deck4)
        return false;
    // The reference is held to the end of the function because the signal path is a plain pointer
    // obtained from the device. No device and no signal path both count as not playing.
    const zem::refptr<Device> device = _device();
    SignalPath* channel = device ? device->getSignalPath(EDeck(deck)) : nullptr;
    return channel != nullptr && channel->isPlaying();
}

// ---------------------------------------------------------------------------------------
// The sequencer

void EngineWrapper::setMidiBeatClockOutputPhaseOffset(double offset)
{
    if (Sequencer* sequencer = _sequencer())
        sequencer->setMidiBeatClockOutputPhaseOffset(offset);
}

void EngineWrapper::setMidiBeatClockInputPhaseOffset(double offset)
{
    if (Sequencer* sequencer = _sequencer())
        sequencer->setMidiBeatClockInputPhaseOffset(offset);
}

void EngineWrapper::setMBCFreeWheelMode(bool on)
{
    if (Sequencer* sequencer = _sequencer())
        sequencer->setMBCFreeWheelMode(on);
}

void EngineWrapper::setMasterDeck(int deck)
{
    // DeckNone is accepted here, unlike in deckIsPlaying(), whose range starts at Deck1.
    if (deck < DeckNone || deck > Deck4) {
        qCWarning(lcEngine, "void EngineWrapper::setMasterDeck(int): there is no deck %d; the master deck stays", deck);
        return;
    }
    if (Sequencer* sequencer = _sequencer())
        sequencer->setMasterDeck(EDeck(deck), false);
}

EDeck EngineWrapper::getMasterDeck() const
{
    Sequencer* sequencer = _sequencer();
    // DeckNone is also the answer without a sequencer, so it does not prove that one is there.
    return sequencer != nullptr ? sequencer->getMasterDeck() : DeckNone;
}

void EngineWrapper::setTempo(double tempo)
{
    if (Sequencer* sequencer = _sequencer())
        sequencer->setTempo(tempo, false);
}

double EngineWrapper::getTempo() const
{
    Sequencer* sequencer = _sequencer();
    // -1.0 marks a missing sequencer and is no usable tempo; test for it before calculating.
    return sequencer != nullptr ? sequencer->getTempo() : -1.0;
}

void EngineWrapper::sendMidiBeatClock(bool start, double a, double b)
{
    if (Sequencer* sequencer = _sequencer())
        sequencer->sendMidiBeatClock(start ? 1 : 0, a, b);
}

void EngineWrapper::sendMidiStartOnNextDownbeat()
{
    if (Sequencer* sequencer = _sequencer())
        sequencer->sendMidiBeatClock(1, -1.0, -1.0);
}

// Uses the sequencer's own stop operation; sendMidiBeatClock() with start false does not come here
// but sends a 0 through the beat clock call.
void EngineWrapper::sendMidiStop()
{
    if (Sequencer* sequencer = _sequencer())
        sequencer->sendMidiStop();
}

void EngineWrapper::stopSequencer(bool flag)
{
    if (Sequencer* sequencer = _sequencer())
        sequencer->stopSequencer(flag);
}
