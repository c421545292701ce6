/*
 * Turns each request of a deck control into one call on the deck's channel or, for flat tempo,
 * synchronisation and some of the time-code settings, on the render device. Every command looks
 * its target up afresh through the weak device pointer, keeps it referenced until the call
 * returns, and does nothing when the lookup gives null. The play, pause, quick cue and loop
 * commands report to the watcher before that lookup, so the watcher hears them even when there is
 * no channel to act. Apart from the watcher pointer and the stored speed range, nothing here
 * changes after construction.
 */
#include "engine/api/DeckWrapper.h"

#include "engine/core/EngineLog.h"
#include "engine/deck/SignalPath.h"
#include "engine/mixer/Device.h"
#include "foundation/utils/PellorUtils.h"

#include <QtDebug>

#include <cmath>

namespace {

/** ln 2 as the pitch control has always used it: +12 semitones give 2 to within its precision. */
constexpr double ln2 = 0.69314718;

} // namespace

// deck counts from 0 and is passed on as it is, cast to EDeck where the engine wants that type.
// Log messages add 1, so index 2 is reported as deck 3.
DeckWrapper::DeckWrapper(Device* device, int deck)
    : m_device(device)
    , m_deck(deck)
{
}

DeckWrapper::~DeckWrapper() = default;

// Turns the weak pointer into a counted one. Callers must test the result and keep it in a local
// for the whole call, since the device may be released elsewhere in the meantime.
zem::refptr<Device> DeckWrapper::_device() const
{
    return zem::refptr<Device>(m_device.get());
}

void DeckWrapper::setCommandWatcher(CommandWatcher* watcher)
{
    // Release pairs with the acquire in _tell(): a command on another thread that sees the new
    // pointer also sees the watcher's finished construction. The store does not wait for commands
    // under way; one that has already loaded the old pointer still calls the old watcher after
    // this returns.
    m_watcher.store(watcher, std::memory_order_release);
}

// Runs the watcher on the calling thread, before the command goes on, so a slow watcher delays the
// command. The array behind arguments lives only until the caller's statement ends; a watcher that
// wants the values later must copy them.
void DeckWrapper::_tell(const char* command, std::initializer_list<double> arguments) const
{
    // Loaded once into a local, so the pointer tested is the pointer called even if
    // setCommandWatcher() swaps it in between.
    if (CommandWatcher* watcher = m_watcher.load(std::memory_order_acquire))
        watcher->deckCommand(m_deck, command, arguments);
}

zem::refptr<SignalPath> DeckWrapper::_signalPath() const
{
    // The local reference keeps the device alive while it is asked for the channel. It ends on
    // return; from then on the caller's reference to the channel is what counts.
    const zem::refptr<Device> device = _device();
    return zem::refptr<SignalPath>(device ? device->getSignalPath(EDeck(m_deck)) : nullptr);
}

// ---------------------------------------------------------------------------------------
// Loading and transport

void DeckWrapper::loadFile(const char* path, bool savePeakData)
{
    // Only a null pointer is stopped here. A non-null empty string passes the test and goes to the
    // channel like any other path.
    if (path == nullptr) {
        // An empty path would still unload the deck's track.
        qCWarning(lcEngine, "void DeckWrapper::loadFile(const char*, bool): no path; deck %d keeps its track",
                  m_deck + 1);
        return;
    }
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_loadFile(Pellor::Utils::juceStringFromUtf8(path), savePeakData);
}

void DeckWrapper::play()
{
    _tell("play");
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_play();
}

void DeckWrapper::pause()
{
    _tell("pause");
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_pause();
}

void DeckWrapper::seekBackward(bool start)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_seekBackward(start);
}

void DeckWrapper::seekForward(bool start)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_seekForward(start);
}

void DeckWrapper::forwardOffset(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_forwardOffset(on);
}

void DeckWrapper::backwardOffset(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_backwardOffset(on);
}

void DeckWrapper::setNextReadPosition(int position)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setNextReadPosition(position);
}

void DeckWrapper::syncDeckInstantDouble(unsigned int otherDeck)
{
    // The index changes from unsigned to the channel's int; deck indices 0 to 3 keep their value.
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_syncDeckInstantDouble(int(otherDeck));
}

// ---------------------------------------------------------------------------------------
// Jog and scratch wheel

void DeckWrapper::moveDeck(double amount)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_moveDeck(amount);
}

void DeckWrapper::nudgeDeck(bool on, double amount)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_nudgeDeck(on, amount);
}

void DeckWrapper::setPlatterScratch(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setPlatterScratch(on);
}

void DeckWrapper::holdDeck(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_holdDeck(on);
}

void DeckWrapper::releaseDeck()
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_releaseDeck();
}

void DeckWrapper::xScratchRamp(bool on, double a, double b)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_xScratchRamp(on, a, b);
}

void DeckWrapper::startNudge(bool up, bool b)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_startNudge(up, b);
}

void DeckWrapper::stopNudge()
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_stopNudge();
}

void DeckWrapper::setControlMode(int mode)
{
    // Checked while mode is still a plain int, so the cast to EControlMode below sees only values
    // in the enum's range. A mode of -1 or 3 is logged and the channel is not called.
    if (mode < ControlNormal || mode > ControlCDJ) {
        qCWarning(lcEngine, "void DeckWrapper::setControlMode(int): %d is no control mode; deck %d keeps its own", mode,
                  m_deck + 1);
        return;
    }
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setControlMode(EControlMode(mode));
}

// ---------------------------------------------------------------------------------------
// Speed and tempo

void DeckWrapper::setLock(bool lock)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setLock(lock);
}

void DeckWrapper::setPitch(double semitones)
{
    // The channel takes a frequency ratio, not semitones: 2^(semitones/12), computed as an
    // exponential. 0 gives exp(0) = 1, 12 gives exp(0.69314718), about 2, and -12 gives about 0.5.
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setPitch(std::exp(semitones * ln2 / 12.0));
}

void DeckWrapper::setSpeedRange(double range)
{
    m_speedRange = range;
}

void DeckWrapper::setSpeed(double speed, bool fromControl, bool flag)
{
    // No clamping against m_speedRange: with the range at 0.08, a speed of 1.5 still reaches the
    // channel as 1.5.
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setSpeed(speed, fromControl, flag);
}

void DeckWrapper::setTempo(double tempo)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setTempo(tempo);
}

void DeckWrapper::resetToInitialTempo()
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_resetToInitialTempo();
}

void DeckWrapper::tempoMultiplier(double factor)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_tempoMultiplier(factor);
}

void DeckWrapper::setFlatTempo(bool on)
{
    // Flat tempo is set on the device, with the deck as an argument, so the channel is not looked
    // up here.
    if (zem::refptr<Device> device = _device())
        device->zem_flattenTempo(EDeck(m_deck), on);
}

// ---------------------------------------------------------------------------------------
// Beat grid

void DeckWrapper::setTempoAndBeatPosition(double bpm, int sample, bool flag)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setTempoAndBeatPosition(bpm, sample, flag);
}

void DeckWrapper::setAnchorPosition(int from, int to)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setAnchorPosition(from, to);
}

void DeckWrapper::setToAnchorAndPosition(int sample, int to)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setToAnchorAndPosition(sample, to);
}

void DeckWrapper::setAnchor(int position, bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setAnchor(position, on);
}

void DeckWrapper::setDownBeat(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setDownBeat(on);
}

void DeckWrapper::getBeatMarkersData(int a, int b)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_getBeatMarkersData(a, b);
}

void DeckWrapper::offsetPhase(int amount)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_offsetPhase(amount);
}

void DeckWrapper::resetPhase()
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_resetPhase();
}

int DeckWrapper::getNearestBeat()
{
    const zem::refptr<SignalPath> channel = _signalPath();
    // 0 is also what a missing channel gives, so a caller cannot tell that case from a beat at
    // frame 0 by the result alone.
    return channel ? channel->zem_getNearestBeat() : 0;
}

// ---------------------------------------------------------------------------------------
// Cues and loops

void DeckWrapper::setCuePosition(bool on)
{
    // The watcher is not told of this command, nor of cueIsBlinking(); in this group its reports
    // begin with clearAssignements().
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setCuePosition(on);
}

void DeckWrapper::cueIsBlinking(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_cueIsBlinking(on);
}

void DeckWrapper::clearAssignements(bool flag)
{
    // The explicit double() is needed here and in the reports below: inside braces C++ rejects the
    // narrowing conversion from a bool or int variable to double.
    _tell("clearAssignements", {double(flag)});
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_clearAssignements(flag);
}

void DeckWrapper::quickCuePressed(int index)
{
    // The index is reported as given, before the channel sees it, so the watcher may receive one
    // that matches no quick cue.
    _tell("quickCuePressed", {double(index)});
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_quickCuePressed(index);
}

void DeckWrapper::saveQuickCue(int index, bool set)
{
    _tell("saveQuickCue", {double(index), double(set)});
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_saveQuickCue(index, set);
}

void DeckWrapper::setLoopEnabled(bool on)
{
    // Reported whether or not the loop state will change; a second setLoopEnabled(true) reaches
    // the watcher as another 1.
    _tell("setLoopEnabled", {double(on)});
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setLoopEnabled(on);
}

void DeckWrapper::dropLoopInMarker(bool quantise)
{
    _tell("dropLoopInMarker", {double(quantise)});
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_dropLoopInMarker(quantise);
}

void DeckWrapper::dropLoopOutMarker(bool smart)
{
    _tell("dropLoopOutMarker", {double(smart)});
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_dropLoopOutMarker(smart);
}

void DeckWrapper::quickLoop(double beats, bool flag, bool quantise)
{
    // Values follow the parameter order, which is how a watcher tells them apart: quickLoop(4,
    // false, true) arrives as 4, 0, 1. A change to the parameters must be made here too.
    _tell("quickLoop", {beats, double(flag), double(quantise)});
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_quickLoop(beats, flag, quantise);
}

void DeckWrapper::quickLoopBefore(double beats, bool a, bool b)
{
    // Carries its own command name with the same layout as quickLoop, so a watcher must compare
    // the name to tell the two apart.
    _tell("quickLoopBefore", {beats, double(a), double(b)});
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_quickLoopBefore(beats, a, b);
}

// ---------------------------------------------------------------------------------------
// Peak data

void DeckWrapper::savePeakFile()
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_savePeakFile();
}

bool DeckWrapper::restorePeakData()
{
    const zem::refptr<SignalPath> channel = _signalPath();
    // The null test comes first and short-circuits, so false means either that there is no channel
    // or that the channel did not restore the data.
    return channel && channel->zem_restorePeakData();
}

// ---------------------------------------------------------------------------------------
// Synchronisation and vinyl control

void DeckWrapper::suspendSynchronization()
{
    // Suspending and resuming go to the device with the plain int index, so they do not depend on
    // the channel lookup.
    if (zem::refptr<Device> device = _device())
        device->zem_suspendSynchronization(m_deck);
}

void DeckWrapper::resumeSynchronization()
{
    if (zem::refptr<Device> device = _device())
        device->zem_resumeSynchronization(m_deck);
}

void DeckWrapper::setAbsoluteTCMode(bool on)
{
    // Unlike the device-level time-code settings below, this one belongs to the channel, as does
    // setRelativeSpeedModeCorr().
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setAbsoluteTCMode(on);
}

void DeckWrapper::setTimecodeChannel(int channel)
{
    // Here channel is the caller's number, handed on unchecked, and not the deck channel that the
    // name stands for in the other commands.
    if (zem::refptr<Device> device = _device())
        device->zem_setTimecodeChannel(m_deck, channel);
}

void DeckWrapper::setDeckTimecodeControlled(bool on, bool reset)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setDeckTimecodeControlled(m_deck, on, reset);
}

void DeckWrapper::setDeckRelativeSpeedMode(bool on)
{
    // The mode itself is set on the device, while its Corr counterpart below goes to the deck's
    // channel; code that changes both reaches two objects.
    if (zem::refptr<Device> device = _device())
        device->zem_setDeckRelativeSpeedMode(m_deck, on);
}

void DeckWrapper::setRelativeSpeedModeCorr(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setRelativeSpeedModeCorr(on);
}
