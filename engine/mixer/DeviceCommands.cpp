// The master section's commands: they store a value that the next block reads and pass
// it on to the crossfaders, the cue bus or the deck channels, on the commanding thread.
#include "engine/mixer/Device.h"

#include "engine/core/EngineLog.h"
#include "engine/core/Levels.h"
#include "engine/mixer/Cue.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

/** Device-input pairs a deck can read: one per deck. */
bool isChannel(int channel)
{
    // The vinyl settings sit in arrays of deckCount entries indexed by channel, so this bound also
    // guards those accesses.
    return channel >= 0 && channel < Device::deckCount;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Crossfaders

void Device::zem_crossFade(double x)
{
    // A level that usableLevel() turns down changes nothing: the stored position and both
    // crossfaders keep their last values.
    if (!usableLevel(x, "void Device::zem_crossFade(double)"))
        return;
    // Stored even while a side is held open, because zem_stopCrossfaderTransform() works out the
    // levels again from this position.
    m_crossfaderPosition.store(x, std::memory_order_relaxed);
    // The two sides are complementary unless one is held: x = 0.25 gives a = 0.75 and b = 0.25,
    // and with the left side held a = 1.0 and b = 0.25.
    const double a = m_transformLeft.load(std::memory_order_relaxed) ? 1.0 : 1.0 - x;
    const double b = m_transformRight.load(std::memory_order_relaxed) ? 1.0 : x;
    _applyCrossfade(x, a, b);
}

void Device::zem_startCrossfaderTransform(bool left)
{
    // Exactly one of the two flags is set, so starting a transform on one side releases the other.
    // With the fader at 0.3, left gives a = 1.0 and b = 0.3, right gives a = 0.7 and b = 1.0.
    m_transformLeft.store(left, std::memory_order_relaxed);
    m_transformRight.store(!left, std::memory_order_relaxed);
    const double x = m_crossfaderPosition.load(std::memory_order_relaxed);
    _applyCrossfade(x, left ? 1.0 : 1.0 - x, left ? x : 1.0);
}

void Device::zem_stopCrossfaderTransform()
{
    // Both flags must be down before the next zem_crossFade(), which would otherwise go on holding
    // a side. The levels are then taken from the stored position, so the held side drops back
    // without the fader moving.
    m_transformLeft.store(false, std::memory_order_relaxed);
    m_transformRight.store(false, std::memory_order_relaxed);
    const double x = m_crossfaderPosition.load(std::memory_order_relaxed);
    _applyCrossfade(x, 1.0 - x, x);
}

void Device::_applyCrossfade(double x, double a, double b)
{
    // While the fader only previews in the headphones, the master mix stays where it was.
    m_pflCrossfader.setCrossfade(a, b);
    // m_mainCrossfaderPosition moves together with the main crossfader, so during a preview it can
    // differ from m_crossfaderPosition, which follows each accepted fader move.
    if (!m_crossfaderPFL.load(std::memory_order_relaxed)) {
        m_mainCrossfader.setCrossfade(a, b);
        m_mainCrossfaderPosition.store(x, std::memory_order_relaxed);
    }
}

void Device::zem_setCrossFaderCurve(double curve)
{
    // Unlike the algorithm, the curve goes to both crossfaders whether or not the PFL mode is on.
    m_crossfaderCurve.store(curve, std::memory_order_relaxed);
    m_mainCrossfader.setCurve(curve);
    m_pflCrossfader.setCurve(curve);
}

void Device::zem_setCrossfaderAlgorithm(int algorithm)
{
    // Only one crossfader takes the algorithm at once. The stored copy lets
    // zem_setCrossFaderPFL(false) hand the main crossfader a choice made during the preview.
    m_algorithm.store(algorithm, std::memory_order_relaxed);
    (m_crossfaderPFL.load(std::memory_order_relaxed) ? m_pflCrossfader : m_mainCrossfader).setAlgorithm(algorithm);
}

void Device::zem_setCrossfaderAlgorithmInverted(bool inverted)
{
    // Kept for the same reason as the algorithm: while PFL is on, the main crossfader gets the new
    // value only when the preview ends.
    m_algorithmInverted.store(inverted, std::memory_order_relaxed);
    (m_crossfaderPFL.load(std::memory_order_relaxed) ? m_pflCrossfader : m_mainCrossfader)
        .setCrossfaderAlgorithmInverted(inverted);
}

void Device::zem_setCrossFaderPFL(bool on)
{
    m_crossfaderPFL.store(on, std::memory_order_relaxed);
    // Leaving the preview brings the main crossfader up to date with the algorithm and the
    // inversion chosen meanwhile. Switching the preview on changes neither crossfader by itself.
    if (!on) {
        m_mainCrossfader.setAlgorithm(m_algorithm.load(std::memory_order_relaxed));
        m_mainCrossfader.setCrossfaderAlgorithmInverted(m_algorithmInverted.load(std::memory_order_relaxed));
    }
}

void Device::zem_setCrossfaderInputLeft(EDeck deck, bool on)
{
    // The deck number indexes an array, so it is checked first; DeckNone would turn into a huge
    // size_t.
    if (!isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_setCrossfaderInputLeft(EDeck, bool): no deck %d; ignored", int(deck));
        return;
    }
    // The sides are independent flags: a deck can be on A, on B, on both or on neither.
    // _calcDeckAudibleTime() counts a deck on neither side as unaffected by the crossfader and
    // looks at A first when both are set.
    m_sideA[size_t(deck)].store(on, std::memory_order_relaxed);
}

void Device::zem_setCrossfaderInputRight(EDeck deck, bool on)
{
    if (!isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_setCrossfaderInputRight(EDeck, bool): no deck %d; ignored", int(deck));
        return;
    }
    m_sideB[size_t(deck)].store(on, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Levels and headphones

void Device::zem_setMasterVolume(double volume)
{
    // A rejected volume leaves the previous target in force.
    if (usableLevel(volume, "void Device::zem_setMasterVolume(double)"))
        m_masterVolumeTarget.store(volume, std::memory_order_relaxed);
}

void Device::zem_setPhoneVolume(double volume)
{
    if (usableLevel(volume, "void Device::zem_setPhoneVolume(double)"))
        m_phoneVolumeTarget.store(volume, std::memory_order_relaxed);
}

void Device::zem_setCueMix(double mix)
{
    m_cueMix.store(mix, std::memory_order_relaxed);
}

void Device::zem_enableSplitCueMode(bool on)
{
    // The device keeps its own copy of the mode next to the one handed to the cue bus, so both
    // have to be set together.
    m_splitCue.store(on, std::memory_order_relaxed);
    m_cue->enableSplitMode(on);
}

void Device::zem_setInternalMixerMode(bool on)
{
    m_internalMixerMode.store(on, std::memory_order_relaxed);
    // Peaks held from the internal mix are dropped when that mix is switched off, so they do not
    // carry over into the other mode.
    if (!on && m_listener) {
        m_cuePeakHold.store(0.0, std::memory_order_relaxed);
        m_masterPeakHold.store(0.0, std::memory_order_relaxed);
    }
}

void Device::zem_setEngineQuality(bool on)
{
    m_engineQuality.store(on, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Timecode and vinyl

int Device::getTimecodeChannel(EDeck deck) const
{
    // Channel 0 is a real channel, so "no such deck" is reported as -1.
    return isDeck(deck) ? m_timecodeChannel[size_t(deck)].load(std::memory_order_relaxed) : -1;
}

bool Device::isTimecodeControlled(EDeck deck) const
{
    // The deck test comes first and short-circuits, which keeps an invalid deck from indexing the
    // array.
    return isDeck(deck) && m_timecodeControlled[size_t(deck)].load(std::memory_order_relaxed);
}

bool Device::isRelativeSpeedMode(EDeck deck) const
{
    return isDeck(deck) && m_relativeSpeedMode[size_t(deck)].load(std::memory_order_relaxed);
}

void Device::zem_setTimecodeChannel(int deck, int channel)
{
    // Both numbers are used as indices below: the deck into the channel table and m_decks, the
    // channel into the vinyl settings.
    if (!isDeck(deck) || !isChannel(channel)) {
        qCWarning(lcEngine, "void Device::zem_setTimecodeChannel(int, int): deck %d, channel %d out of range; ignored",
                  deck, channel);
        return;
    }
    // The vinyl setters look decks up in this table, so from here on a change to the new channel's
    // settings reaches this deck too.
    m_timecodeChannel[size_t(deck)].store(channel, std::memory_order_relaxed);
    SignalPath& path = *m_decks[size_t(deck)];
    // Generation, threshold and lead-in belong to the channel, not to the deck: a deck moved from
    // channel 0 to channel 2 takes the values stored for 2. They are handed over before the
    // channel itself is switched.
    path.zem_setVinylGeneration(m_vinylGeneration[size_t(channel)].load(std::memory_order_relaxed));
    path.zem_setVinylThreshold(m_vinylThreshold[size_t(channel)].load(std::memory_order_relaxed));
    path.zem_setLeadIn(m_leadIn[size_t(channel)].load(std::memory_order_relaxed));
    path.setTimecodeChannel(channel);
}

void Device::zem_setDeckTimecodeControlled(int deck, bool on, bool reset)
{
    if (!isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_setDeckTimecodeControlled(int, bool, bool): no deck %d; ignored", deck);
        return;
    }
    m_timecodeControlled[size_t(deck)].store(on, std::memory_order_relaxed);
    SignalPath& path = *m_decks[size_t(deck)];
    // The reset comes before the mode is set, so the mode and the timecode request below are what
    // the deck ends up with.
    if (reset)
        path.resetParameters();
    // The relative mode comes from the stored flag, so it may be chosen before or after timecode
    // control is switched on.
    path.setVinylControlMode(on, false, m_relativeSpeedMode[size_t(deck)].load(std::memory_order_relaxed));
    path.wantsTimeCodeInfo(on);
}

void Device::zem_setDeckRelativeSpeedMode(int deck, bool on)
{
    if (!isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_setDeckRelativeSpeedMode(int, bool): no deck %d; ignored", deck);
        return;
    }
    // The counterpart of zem_setDeckTimecodeControlled(): this one changes the relative flag and
    // repeats the stored timecode flag, because the channel takes both in one call.
    m_relativeSpeedMode[size_t(deck)].store(on, std::memory_order_relaxed);
    m_decks[size_t(deck)]->setVinylControlMode(m_timecodeControlled[size_t(deck)].load(std::memory_order_relaxed),
                                               false, on);
}

void Device::zem_setVinylGeneration(int channel, int value)
{
    if (!isChannel(channel)) {
        qCWarning(lcEngine, "void Device::zem_setVinylGeneration(int, int): no channel %d; ignored", channel);
        return;
    }
    // Stored even if no deck reads the channel now; zem_setTimecodeChannel() passes it on when one
    // does. Several decks may share a channel, so the loop does not stop at the first match.
    m_vinylGeneration[size_t(channel)].store(value, std::memory_order_relaxed);
    for (int d = 0; d < deckCount; ++d)
        if (m_timecodeChannel[size_t(d)].load(std::memory_order_relaxed) == channel)
            m_decks[size_t(d)]->zem_setVinylGeneration(value);
}

void Device::zem_setVinylThreshold(int channel, int value)
{
    if (!isChannel(channel)) {
        qCWarning(lcEngine, "void Device::zem_setVinylThreshold(int, int): no channel %d; ignored", channel);
        return;
    }
    // The value is kept per channel and sent at once to the decks reading that channel; the others
    // keep the threshold of their own channel.
    m_vinylThreshold[size_t(channel)].store(value, std::memory_order_relaxed);
    for (int d = 0; d < deckCount; ++d)
        if (m_timecodeChannel[size_t(d)].load(std::memory_order_relaxed) == channel)
            m_decks[size_t(d)]->zem_setVinylThreshold(value);
}

void Device::zem_setLeadIn(int channel, int value)
{
    if (!isChannel(channel)) {
        qCWarning(lcEngine, "void Device::zem_setLeadIn(int, int): no channel %d; ignored", channel);
        return;
    }
    // Same scheme as the generation and the threshold. A new setting per channel needs all three
    // parts: the array, this loop and the hand-over in zem_setTimecodeChannel().
    m_leadIn[size_t(channel)].store(value, std::memory_order_relaxed);
    for (int d = 0; d < deckCount; ++d)
        if (m_timecodeChannel[size_t(d)].load(std::memory_order_relaxed) == channel)
            m_decks[size_t(d)]->zem_setLeadIn(value);
}

void Device::zem_setRelativeModeRotational(bool on)
{
    // The device keeps no copy of this setting; it lives in the deck channels alone.
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->setRelativeModeRotational(on);
}

void Device::zem_setSkipProtection(bool on)
{
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->setSkipProtection(on);
}

void Device::setRelativeVinylMode(EDeck deck, bool on)
{
    // The listener is held weakly and may be gone, so the pointer is fetched once and tested.
    if (EngineListener* listener = m_listener.get())
        listener->setRelativeVinylMode(deck, on);
    // getSignalPath() gives null for a deck outside 0..3; the listener has been told by then, but
    // no channel changes.
    if (SignalPath* path = getSignalPath(deck))
        path->setRelativeVynilControl(on);
}

// ---------------------------------------------------------------------------------------
// Tempo and grid

void Device::zem_setMasterTempo(double tempo)
{
    // m_masterTempo is a plain double that the audio thread works with, so a command leaves its
    // wish in an atomic instead of writing there.
    m_requestedMasterTempo.store(tempo, std::memory_order_relaxed);
}

void Device::zem_enableEditAnchors(bool on)
{
    // Set before the channels are called, so a channel that asks getEditAnchorMode() from within
    // these calls gets the new mode. synchronizeIfNeeded() reads the same flag and leaves out the
    // correction to a deck's own tempo.
    m_editAnchors.store(on, std::memory_order_relaxed);
    if (on)
        for (zem::refptr<SignalPath>& deck : m_decks)
            deck->editModeChanged(true);
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->refreshFlagSyncedToOwnBpm();
}

void Device::zem_setSchaffelMode(bool on)
{
    // Kept for getSchaffelMode() as well as pushed to the channels, so both ways of learning the
    // mode agree.
    m_schaffelMode.store(on, std::memory_order_relaxed);
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->setSchaffelMode(on);
}

void Device::zem_setMidiNudgeSensitivity(int sensitivity)
{
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->setMidiNudgeSensitivity(sensitivity);
}

void Device::zem_globalTempoFollowMBC(bool on)
{
    m_followMidiBeatClock.store(on, std::memory_order_relaxed);
    // Following starts from zeroed sync values, not from those of an earlier run, until
    // zem_setMBCSyncInfo() brings new ones. Switching off leaves them alone.
    if (on)
        for (std::atomic<double>& value : m_midiBeatClockSyncInfo)
            value.store(0.0, std::memory_order_relaxed);
}

void Device::zem_setMBCSyncInfo(double a, double b)
{
    m_midiBeatClockSyncInfo[0].store(a, std::memory_order_relaxed);
    m_midiBeatClockSyncInfo[1].store(b, std::memory_order_relaxed);
}

void Device::zem_sendMidiBeatClock(bool a, bool b)
{
    m_sendMidiBeatClock[0].store(a, std::memory_order_relaxed);
    m_sendMidiBeatClock[1].store(b, std::memory_order_relaxed);
}

void Device::zem_useElastic(int) {}
