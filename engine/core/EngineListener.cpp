/*
 * Passes notifications on to the registered observers and keeps the observer calls off the audio
 * thread. Each notification method gives _notify two lambdas: one writes the arguments into a
 * queue record, the other calls an observer directly. On the audio thread the record is queued,
 * and deliverDeferredNotifications, run by the attached timer, later drains the queue through
 * _replay; on other threads the observers are called at once. Observer lists are replaced whole
 * rather than changed in place, so walking one takes no lock. The slots a method writes and those
 * its case in _replay reads must match.
 */
#include "engine/core/EngineListener.h"

#include "engine/core/EngineWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"

#include <QtDebug>

#include <algorithm>

// Starts with an empty list rather than none, so a walk can use the pointer it loads without a
// null check.
EngineListener::EngineListener(StateMap* map)
    : m_currentObservers(new ObserverList)
    , m_stateMap(map)
{
    // m_currentObservers owns the list, while m_observers is the plain pointer that walks read
    // without the lock. The two are set to the same list here and again in
    // EngineListener::_publish.
    m_observers.store(m_currentObservers.get());
}

// The current list and the replaced ones still kept are freed with the members, so no walk may be
// running by then.
EngineListener::~EngineListener() = default;

// Copies the current list, appends to the copy and publishes it, so walks under way keep reading
// the old one. Duplicates are not filtered: an observer added twice is called twice for each
// notification. The list holds plain pointers and owns no observer, and they are called without a
// null check, so null must not be passed.
void EngineListener::addObserver(EngineObserver* observer)
{
    // The lock only orders writers against each other; walks never take it. An observer may
    // therefore add or remove observers from inside a callback without blocking on the walk that
    // called it.
    std::lock_guard<std::mutex> lock(m_observersLock);
    ObserverList list = *m_currentObservers;
    list.push_back(observer);
    _publish(std::move(list));
}

// Takes out the first matching entry only, so an observer added twice needs two removals. A walk
// that already loaded the old list goes on with that list; walks begun after the new list is
// stored use the new one.
void EngineListener::removeObserver(EngineObserver* observer)
{
    std::lock_guard<std::mutex> lock(m_observersLock);
    ObserverList list = *m_currentObservers;
    auto it = std::find(list.begin(), list.end(), observer);
    // An unknown observer leaves the published list as it is, with no needless replacement.
    if (it == list.end())
        return;
    list.erase(it);
    _publish(std::move(list));
}

// Makes list the current one and retires the one before it. The caller holds m_observersLock,
// which guards m_currentObservers and m_replacedObservers. Both the stores here and the counting
// in ObserverWalk use the default sequentially consistent order, and the check at the end relies
// on that.
void EngineListener::_publish(ObserverList list)
{
    std::unique_ptr<const ObserverList> next(new ObserverList(std::move(list)));
    // The new list has to be visible before m_walks is read below. Were the count read first, a
    // walk could start after the check, still load the old pointer and be left with a freed list.
    m_observers.store(next.get());
    // Lets _notify see on the audio thread whether anyone is listening, without starting a walk or
    // touching the list.
    m_observerCount.store(next->size());
    // The old list has to be moved away before the next assignment, which would otherwise delete
    // it while a walk may still be reading it. When walks are counted, it stays here until a later
    // add or remove finds none.
    m_replacedObservers.push_back(std::move(m_currentObservers));
    m_currentObservers = std::move(next);
    // A walk that holds a replaced list counted itself before the store above; with no
    // walk counted now, none does.
    if (m_walks.load() == 0)
        m_replacedObservers.clear();
}

// Keeps one observer list alive for as long as this object exists. The list it hands out does not
// change, even when observers are added or removed meanwhile.
EngineListener::ObserverWalk::ObserverWalk(const EngineListener& owner)
    : m_owner(owner)
{
    // Counting comes before loading. In the other order a writer could replace the list between
    // the two steps, find the count at 0 and free the list this walk has just picked up.
    m_owner.m_walks.fetch_add(1);
    m_list = m_owner.m_observers.load();
}

// Only lowers the count; replaced lists are not freed here. That is left to the next _publish that
// sees a count of 0, so ending a walk needs neither the lock nor a deallocation.
EngineListener::ObserverWalk::~ObserverWalk()
{
    m_owner.m_walks.fetch_sub(1);
}

void EngineListener::setEngineWrapper(EngineWrapper* wrapper)
{
    m_wrapper = wrapper;
}

EngineWrapper* EngineListener::engineWrapper() const
{
    return m_wrapper.get();
}

StateMap* EngineListener::stateMap() const
{
    return m_stateMap.get();
}

// Muting discards notifications rather than holding them back: _notify drops new ones, and records
// already queued are dropped when they are delivered. Nothing is replayed after unmuting.
void EngineListener::setMuted(bool muted)
{
    // Relaxed is enough because the flag stands alone: no other data is handed over by setting it.
    m_muted.store(muted, std::memory_order_relaxed);
}

bool EngineListener::isMuted() const
{
    return _muted();
}

// The timer's updates drive the delivery of queued notifications. Without a timer, records raised
// on the audio thread wait until deliverDeferredNotifications is called some other way, and once
// the queue is full further ones are dropped.
void EngineListener::attachTimer(PellorTimer* timer)
{
    m_delivery.attach(timer);
}

// Drains the queue on the calling thread, which must be the queue's single consumer. An observer
// must not call this from within a replayed callback: a record is popped only after its observers
// return, so the nested call would find the same record at the front and replay it again.
void EngineListener::deliverDeferredNotifications()
{
    // Observers must not run on the audio thread, so a call from there does nothing and the
    // records stay queued for the next one.
    if (zem::thread::RealTimeThread::isCurrent())
        return;
    // The mute flag is read again for each record, so muting halfway through a delivery silences
    // the rest. Muted records are still popped, which frees their cells for the producers.
    m_deferred.consumeAll([this](const DeferredNotification& record) {
        if (!_muted())
            _replay(record);
    });
    // Drops are only counted where they happen, since the audio thread should not stop to write a
    // log. Taking the count also resets it, so each drop is reported once: 3 drops before this
    // call give one warning with 3, and the next call warns only about newer ones.
    if (const std::size_t dropped = m_deferred.takeDroppedCount())
        qWarning().noquote() << Q_FUNC_INFO << dropped
                             << "notification(s) raised on the audio thread were dropped: the queue of"
                             << m_deferred.capacity() << "was full or the arguments did not fit";
}

EngineListener::DeferredDelivery::~DeferredDelivery() = default;

// Moves the registration from the previous timer to the new one, so that one timer at most drives
// the delivery. Null just detaches. Passing the timer already in use removes and adds its
// registration, leaving a single one.
void EngineListener::DeferredDelivery::attach(PellorTimer* timer)
{
    // The previous timer has to be told before m_timer is overwritten, as this is the pointer used
    // to reach it.
    if (PellorTimer* previous = m_timer.get())
        previous->unregisterReceiver(this);
    m_timer = timer;
    if (timer != nullptr)
        timer->registerReceiver(this);
}

// The times passed in are ignored: an update is just the occasion to empty the queue. The
// observers run on whatever thread the timer calls from.
void EngineListener::DeferredDelivery::timeUpdate(double, double, PellorTimer*)
{
    m_owner.deliverDeferredNotifications();
}

// The common path of the notification methods. Exactly one of the two lambdas is used: fill on the
// audio thread, call elsewhere. Both run before this returns, so they can capture the arguments by
// reference. Direct calls do not wait for the queue, so a notification from another thread can
// reach the observers before an older one still queued.
template <typename Fill, typename Call>
void EngineListener::_notify(Notification kind, Fill&& fill, Call&& call)
{
    // Muted notifications are dropped before the queue is touched, so they use no cells and do not
    // count as dropped records.
    if (_muted())
        return;
    // With no observers the record is not even queued, so an observer added later does not hear of
    // it. Records that are queued go to the observers registered when they are replayed, not to
    // those present now.
    if (zem::thread::RealTimeThread::isCurrent()) {
        // Observers write properties and touch Qt objects: not on the audio thread.
        if (m_observerCount.load(std::memory_order_relaxed) != 0)
            m_deferred.push(kind, std::forward<Fill>(fill));
        // The result of push is not needed here: a full queue or a refusing fill is already
        // counted by the queue and reported at the next delivery.
        return;
    }
    // The walk must outlive the loop, because its count is what keeps the list from being freed by
    // an observer that removes itself in its callback.
    const ObserverWalk walk(*this);
    for (EngineObserver* observer : walk.observers())
        call(observer);
}

// Shows the layout the methods below share: integers, flags and enums go to ints, real numbers to
// doubles, each numbered from 0 in argument order. Here masterDeck and beat are ints 0 and 1,
// tempo and barPhase doubles 0 and 1. Changing an index means changing the matching case in
// _replay too.
void EngineListener::setMasterSyncInfo(int masterDeck, int beat, double tempo, double barPhase)
{
    _notify(
        Notification::SetMasterSyncInfo,
        [&](DeferredNotification& r) {
            r.ints[0] = masterDeck;
            r.ints[1] = beat;
            r.doubles[0] = tempo;
            r.doubles[1] = barPhase;
            return true;
        },
        [&](EngineObserver* o) { o->setMasterSyncInfo(masterDeck, beat, tempo, barPhase); });
}

// Flags are stored as 0 or 1 in an integer slot and turned back into bool by a comparison with 0
// on replay.
void EngineListener::setRelativeVinylMode(int deck, bool on)
{
    _notify(
        Notification::SetRelativeVinylMode,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = on;
            return true;
        },
        [&](EngineObserver* o) { o->setRelativeVinylMode(deck, on); });
}

void EngineListener::relativeSpeedMeasurementFailed(int deck)
{
    _notify(
        Notification::RelativeSpeedMeasurementFailed,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->relativeSpeedMeasurementFailed(deck); });
}

void EngineListener::setVinylSpeed(int deck, double speed)
{
    _notify(
        Notification::SetVinylSpeed,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.doubles[0] = speed;
            return true;
        },
        [&](EngineObserver* o) { o->setVinylSpeed(deck, speed); });
}

// Has a kind of its own, because replay chooses the overload by the kind alone. Only the address
// in source is stored, not what it points to, so whatever an observer reads through it must still
// exist when the record is replayed.
void EngineListener::setVinylSpeed(int deck, void* source, double speed, double normalSpeed)
{
    _notify(
        Notification::SetVinylSpeedWithSource,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.pointer = source;
            r.doubles[0] = speed;
            r.doubles[1] = normalSpeed;
            return true;
        },
        [&](EngineObserver* o) { o->setVinylSpeed(deck, source, speed, normalSpeed); });
}

void EngineListener::setNeedleState(int deck, bool down)
{
    _notify(
        Notification::SetNeedleState,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = down;
            return true;
        },
        [&](EngineObserver* o) { o->setNeedleState(deck, down); });
}

// The two kinds of slot are counted separately although the arguments alternate: setSpeed(2, 1.5,
// true, 0.25) gives ints 2 and 1, and doubles 1.5 and 0.25.
void EngineListener::setSpeed(int deck, double speed, bool flag, double value)
{
    _notify(
        Notification::SetSpeed,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.doubles[0] = speed;
            r.ints[1] = flag;
            r.doubles[1] = value;
            return true;
        },
        [&](EngineObserver* o) { o->setSpeed(deck, speed, flag, value); });
}

// Uses the same slots as setSpeed; only the kind tells the two records apart.
void EngineListener::setTempo(int deck, double tempo, bool flag, double value)
{
    _notify(
        Notification::SetTempo,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.doubles[0] = tempo;
            r.ints[1] = flag;
            r.doubles[1] = value;
            return true;
        },
        [&](EngineObserver* o) { o->setTempo(deck, tempo, flag, value); });
}

void EngineListener::setFreewheel(int deck, bool on)
{
    _notify(
        Notification::SetFreewheel,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = on;
            return true;
        },
        [&](EngineObserver* o) { o->setFreewheel(deck, on); });
}

void EngineListener::skipProtection(int deck)
{
    _notify(
        Notification::SkipProtection,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->skipProtection(deck); });
}

void EngineListener::endOfFile(int deck)
{
    _notify(
        Notification::EndOfFile,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->endOfFile(deck); });
}

void EngineListener::enableBPMLabel(int deck, bool lineIn)
{
    _notify(
        Notification::EnableBPMLabel,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = lineIn;
            return true;
        },
        [&](EngineObserver* o) { o->enableBPMLabel(deck, lineIn); });
}

void EngineListener::setNextReadPosition(int deck, int position, double barPhase, double beatLength)
{
    _notify(
        Notification::SetNextReadPosition,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = position;
            r.doubles[0] = barPhase;
            r.doubles[1] = beatLength;
            return true;
        },
        [&](EngineObserver* o) { o->setNextReadPosition(deck, position, barPhase, beatLength); });
}

void EngineListener::setwaveformInfo(int deck, int frames, double sampleRate)
{
    _notify(
        Notification::SetwaveformInfo,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = frames;
            r.doubles[0] = sampleRate;
            return true;
        },
        [&](EngineObserver* o) { o->setwaveformInfo(deck, frames, sampleRate); });
}

// The samples have to be copied into the record, since the caller's buffer may be gone by the time
// of replay. With 4-byte floats, a count of 256 asks for 1024 bytes. If setBytes refuses, the
// whole notification is skipped and counted as dropped.
void EngineListener::sendWaveformData(int deck, const float* data, int count)
{
    _notify(
        Notification::SendWaveformData,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            // A negative count is raised to 0 before the conversion to an unsigned size, where -1
            // would become a huge number.
            return r.setBytes(data, std::size_t(std::max(count, 0)) * sizeof(float));
        },
        [&](EngineObserver* o) { o->sendWaveformData(deck, data, count); });
}

// Sizes are in bytes here, not elements, so replay hands the payload size on undivided. A negative
// size is treated as 0 when queued, while a direct call passes it on unchanged.
void EngineListener::sendBeatMarkersData(int deck, const void* data, int size)
{
    _notify(
        Notification::SendBeatMarkersData,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return r.setBytes(data, std::size_t(std::max(size, 0)));
        },
        [&](EngineObserver* o) { o->sendBeatMarkersData(deck, data, size); });
}

// The path text goes into the record's payload, leaving the integer slots for the deck and the
// flag. Observers called from the queue get a pointer to that stored text, not the caller's
// pointer.
void EngineListener::loadingFile(int deck, const char* path, bool loopActive)
{
    _notify(
        Notification::LoadingFile,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = loopActive;
            return r.setText(path);
        },
        [&](EngineObserver* o) { o->loadingFile(deck, path, loopActive); });
}

void EngineListener::pendingAnalyse(int deck)
{
    _notify(
        Notification::PendingAnalyse,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->pendingAnalyse(deck); });
}

void EngineListener::fileAnalyzed(const char* path)
{
    _notify(
        Notification::FileAnalyzed,
        [&](DeferredNotification& r) {
            return r.setText(path);
        },
        [&](EngineObserver* o) { o->fileAnalyzed(path); });
}

void EngineListener::fileLoaded(int deck)
{
    _notify(
        Notification::FileLoaded,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->fileLoaded(deck); });
}

void EngineListener::abortingFileLoading(int deck)
{
    _notify(
        Notification::AbortingFileLoading,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->abortingFileLoading(deck); });
}

void EngineListener::setLoopIn(int deck, int position)
{
    _notify(
        Notification::SetLoopIn,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = position;
            return true;
        },
        [&](EngineObserver* o) { o->setLoopIn(deck, position); });
}

void EngineListener::setLoopOut(int deck, int position)
{
    _notify(
        Notification::SetLoopOut,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = position;
            return true;
        },
        [&](EngineObserver* o) { o->setLoopOut(deck, position); });
}

void EngineListener::quickLoopAborted(int deck)
{
    _notify(
        Notification::QuickLoopAborted,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->quickLoopAborted(deck); });
}

// Uses four integer slots, more than the other notifications, so the record's ints must keep room
// for at least four.
void EngineListener::setQuickCuePosition(int deck, int index, int position, bool set)
{
    _notify(
        Notification::SetQuickCuePosition,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = index;
            r.ints[2] = position;
            r.ints[3] = set;
            return true;
        },
        [&](EngineObserver* o) { o->setQuickCuePosition(deck, index, position, set); });
}

void EngineListener::resetQuickCues(int deck)
{
    _notify(
        Notification::ResetQuickCues,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->resetQuickCues(deck); });
}

void EngineListener::setCuePosition(int deck, int position, bool set)
{
    _notify(
        Notification::SetCuePosition,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = position;
            r.ints[2] = set;
            return true;
        },
        [&](EngineObserver* o) { o->setCuePosition(deck, position, set); });
}

void EngineListener::waitingForDownbeat(bool waiting)
{
    _notify(
        Notification::WaitingForDownbeat,
        [&](DeferredNotification& r) {
            r.ints[0] = waiting;
            return true;
        },
        [&](EngineObserver* o) { o->waitingForDownbeat(waiting); });
}

void EngineListener::playStatus(int deck, bool playing)
{
    _notify(
        Notification::PlayStatus,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = playing;
            return true;
        },
        [&](EngineObserver* o) { o->playStatus(deck, playing); });
}

void EngineListener::setVolumeClipped(int deck, bool clipped)
{
    _notify(
        Notification::SetVolumeClipped,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = clipped;
            return true;
        },
        [&](EngineObserver* o) { o->setVolumeClipped(deck, clipped); });
}

// Readings are not merged: two raised between deliveries take two records, and the observers get
// both, oldest first.
void EngineListener::setDeckVolumeMeter(int deck, double level)
{
    _notify(
        Notification::SetDeckVolumeMeter,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.doubles[0] = level;
            return true;
        },
        [&](EngineObserver* o) { o->setDeckVolumeMeter(deck, level); });
}

void EngineListener::setPrefader(int deck, int slot, bool on)
{
    _notify(
        Notification::SetPrefader,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = slot;
            r.ints[2] = on;
            return true;
        },
        [&](EngineObserver* o) { o->setPrefader(deck, slot, on); });
}

void EngineListener::setExtraParamValue(int deck, int slot, double value)
{
    _notify(
        Notification::SetExtraParamValue,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = slot;
            r.doubles[0] = value;
            return true;
        },
        [&](EngineObserver* o) { o->setExtraParamValue(deck, slot, value); });
}

// The characters are copied into the record's fixed payload, so queueing needs no std::string and
// no allocation on the audio thread. The length is passed along, so it need not be found by
// searching for a terminator. The other knob and button text methods work the same way.
void EngineListener::setParameterKnobLabel(int deck, int slot, const std::string& text)
{
    _notify(
        Notification::SetParameterKnobLabel,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = slot;
            return r.setText(text.data(), text.size());
        },
        [&](EngineObserver* o) { o->setParameterKnobLabel(deck, slot, text); });
}

void EngineListener::setParameterKnobToolTip(int deck, int slot, const std::string& text)
{
    _notify(
        Notification::SetParameterKnobToolTip,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = slot;
            return r.setText(text.data(), text.size());
        },
        [&](EngineObserver* o) { o->setParameterKnobToolTip(deck, slot, text); });
}

void EngineListener::setParameterKnobValueLabel(int deck, int slot, const std::string& text)
{
    _notify(
        Notification::SetParameterKnobValueLabel,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = slot;
            return r.setText(text.data(), text.size());
        },
        [&](EngineObserver* o) { o->setParameterKnobValueLabel(deck, slot, text); });
}

void EngineListener::setParameterButtonLabel(int deck, int slot, const std::string& text)
{
    _notify(
        Notification::SetParameterButtonLabel,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = slot;
            return r.setText(text.data(), text.size());
        },
        [&](EngineObserver* o) { o->setParameterButtonLabel(deck, slot, text); });
}

void EngineListener::setParameterButtonToolTip(int deck, int slot, const std::string& text)
{
    _notify(
        Notification::SetParameterButtonToolTip,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = slot;
            return r.setText(text.data(), text.size());
        },
        [&](EngineObserver* o) { o->setParameterButtonToolTip(deck, slot, text); });
}

void EngineListener::setMasterVolumeMeter(double level)
{
    _notify(
        Notification::SetMasterVolumeMeter,
        [&](DeferredNotification& r) {
            r.doubles[0] = level;
            return true;
        },
        [&](EngineObserver* o) { o->setMasterVolumeMeter(level); });
}

void EngineListener::setCueVolumeMeter(double level)
{
    _notify(
        Notification::SetCueVolumeMeter,
        [&](DeferredNotification& r) {
            r.doubles[0] = level;
            return true;
        },
        [&](EngineObserver* o) { o->setCueVolumeMeter(level); });
}

void EngineListener::setMasterLimiterActive(bool active)
{
    _notify(
        Notification::SetMasterLimiterActive,
        [&](DeferredNotification& r) {
            r.ints[0] = active;
            return true;
        },
        [&](EngineObserver* o) { o->setMasterLimiterActive(active); });
}

void EngineListener::setCueLimiterActive(bool active)
{
    _notify(
        Notification::SetCueLimiterActive,
        [&](DeferredNotification& r) {
            r.ints[0] = active;
            return true;
        },
        [&](EngineObserver* o) { o->setCueLimiterActive(active); });
}

// There are no arguments to store, as the kind says everything. The lambda must still return true,
// because push would otherwise mark the record as skipped and count it as dropped.
void EngineListener::abortingRecording()
{
    _notify(
        Notification::AbortingRecording,
        [&](DeferredNotification&) {
            return true;
        },
        [&](EngineObserver* o) { o->abortingRecording(); });
}

// The unsigned count travels through a signed 32-bit slot and is cast back on replay. Large values
// survive: 3000000000 is stored as -1294967296 and comes back as 3000000000.
void EngineListener::recordedSamples(unsigned int frames)
{
    _notify(
        Notification::RecordedSamples,
        [&](DeferredNotification& r) {
            r.ints[0] = std::int32_t(frames);
            return true;
        },
        [&](EngineObserver* o) { o->recordedSamples(frames); });
}

void EngineListener::setGranularity(int granularity)
{
    _notify(
        Notification::SetGranularity,
        [&](DeferredNotification& r) {
            r.ints[0] = granularity;
            return true;
        },
        [&](EngineObserver* o) { o->setGranularity(granularity); });
}

void EngineListener::synchroChange(int deck, bool a, bool b)
{
    _notify(
        Notification::SynchroChange,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.ints[1] = a;
            r.ints[2] = b;
            return true;
        },
        [&](EngineObserver* o) { o->synchroChange(deck, a, b); });
}

void EngineListener::setSyncMode(int mode)
{
    _notify(
        Notification::SetSyncMode,
        [&](DeferredNotification& r) {
            r.ints[0] = mode;
            return true;
        },
        [&](EngineObserver* o) { o->setSyncMode(mode); });
}

void EngineListener::sendSequencerSyncInfo(double a, double b)
{
    _notify(
        Notification::SendSequencerSyncInfo,
        [&](DeferredNotification& r) {
            r.doubles[0] = a;
            r.doubles[1] = b;
            return true;
        },
        [&](EngineObserver* o) { o->sendSequencerSyncInfo(a, b); });
}

void EngineListener::quitPanel()
{
    _notify(
        Notification::QuitPanel,
        [&](DeferredNotification&) {
            return true;
        },
        [&](EngineObserver* o) { o->quitPanel(); });
}

void EngineListener::setMasterTempo(double tempo)
{
    _notify(
        Notification::SetMasterTempo,
        [&](DeferredNotification& r) {
            r.doubles[0] = tempo;
            return true;
        },
        [&](EngineObserver* o) { o->setMasterTempo(tempo); });
}

// The message comes without a length, so midiMessageLength works it out from the bytes, and that
// many are copied into the record. The bytes are thus read on the calling thread, while the
// caller's buffer still exists.
void EngineListener::sendMidiMessage(int port, const unsigned char* bytes)
{
    _notify(
        Notification::SendMidiMessage,
        [&](DeferredNotification& r) {
            r.ints[0] = port;
            return r.setBytes(bytes, midiMessageLength(bytes));
        },
        [&](EngineObserver* o) { o->sendMidiMessage(port, bytes); });
}

// Fills three real-number slots, the most of these notifications, so the record's doubles must
// hold at least three.
void EngineListener::timecodeInfo(int channel, double speed, double position, double value)
{
    _notify(
        Notification::TimecodeInfo,
        [&](DeferredNotification& r) {
            r.ints[0] = channel;
            r.doubles[0] = speed;
            r.doubles[1] = position;
            r.doubles[2] = value;
            return true;
        },
        [&](EngineObserver* o) { o->timecodeInfo(channel, speed, position, value); });
}

void EngineListener::midiStopReceived()
{
    _notify(
        Notification::MidiStopReceived,
        [&](DeferredNotification&) {
            return true;
        },
        [&](EngineObserver* o) { o->midiStopReceived(); });
}

void EngineListener::setProgressValueWhileAnalysing(double progress)
{
    _notify(
        Notification::SetProgressValueWhileAnalysing,
        [&](DeferredNotification& r) {
            r.doubles[0] = progress;
            return true;
        },
        [&](EngineObserver* o) { o->setProgressValueWhileAnalysing(progress); });
}

void EngineListener::markersChanged(int deck)
{
    _notify(
        Notification::MarkersChanged,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            return true;
        },
        [&](EngineObserver* o) { o->markersChanged(deck); });
}

// The enum is kept as a 32-bit integer and cast back to EDeck on replay, so its values have to fit
// that range.
void EngineListener::setMasterDeck(EDeck deck)
{
    _notify(
        Notification::SetMasterDeck,
        [&](DeferredNotification& r) {
            r.ints[0] = std::int32_t(deck);
            return true;
        },
        [&](EngineObserver* o) { o->setMasterDeck(deck); });
}

// The float is widened to a double slot and narrowed again on replay. Every float has an exact
// double, so the observers get the same value as in a direct call.
void EngineListener::notifyAutoTransition(int deck, float value)
{
    _notify(
        Notification::NotifyAutoTransition,
        [&](DeferredNotification& r) {
            r.ints[0] = deck;
            r.doubles[0] = value;
            return true;
        },
        [&](EngineObserver* o) { o->notifyAutoTransition(deck, value); });
}
// Turns a queued record back into the observer call its kind stands for. A case may read only the
// slots its method fills: push does not clear ints and doubles, so the others still hold values
// from an earlier use of the cell. There is no default branch, so a new kind without a case here
// would be consumed and reach nobody.
void EngineListener::_replay(const DeferredNotification& r)
{
    // Each record gets a walk of its own, so an observer added or removed while one record is
    // replayed takes effect from the next record on.
    const ObserverWalk walk(*this);
    const ObserverList& observers = walk.observers();
    switch (r.kind) {
    // consumeAll already passes over skipped records without handing them out; the case is here so
    // that the switch names this kind too.
    case Notification::Skipped:
        break;
    case Notification::SetMasterSyncInfo:
        for (EngineObserver* o : observers)
            o->setMasterSyncInfo(r.ints[0], r.ints[1], r.doubles[0], r.doubles[1]);
        break;
    case Notification::SetRelativeVinylMode:
        for (EngineObserver* o : observers)
            o->setRelativeVinylMode(r.ints[0], r.ints[1] != 0);
        break;
    case Notification::RelativeSpeedMeasurementFailed:
        for (EngineObserver* o : observers)
            o->relativeSpeedMeasurementFailed(r.ints[0]);
        break;
    case Notification::SetVinylSpeed:
        for (EngineObserver* o : observers)
            o->setVinylSpeed(r.ints[0], r.doubles[0]);
        break;
    // Calls the four-argument overload, with the stored address passed on as it was given.
    case Notification::SetVinylSpeedWithSource:
        for (EngineObserver* o : observers)
            o->setVinylSpeed(r.ints[0], r.pointer, r.doubles[0], r.doubles[1]);
        break;
    case Notification::SetNeedleState:
        for (EngineObserver* o : observers)
            o->setNeedleState(r.ints[0], r.ints[1] != 0);
        break;
    case Notification::SetSpeed:
        for (EngineObserver* o : observers)
            o->setSpeed(r.ints[0], r.doubles[0], r.ints[1] != 0, r.doubles[1]);
        break;
    case Notification::SetTempo:
        for (EngineObserver* o : observers)
            o->setTempo(r.ints[0], r.doubles[0], r.ints[1] != 0, r.doubles[1]);
        break;
    case Notification::SetFreewheel:
        for (EngineObserver* o : observers)
            o->setFreewheel(r.ints[0], r.ints[1] != 0);
        break;
    case Notification::SkipProtection:
        for (EngineObserver* o : observers)
            o->skipProtection(r.ints[0]);
        break;
    case Notification::EndOfFile:
        for (EngineObserver* o : observers)
            o->endOfFile(r.ints[0]);
        break;
    case Notification::EnableBPMLabel:
        for (EngineObserver* o : observers)
            o->enableBPMLabel(r.ints[0], r.ints[1] != 0);
        break;
    case Notification::SetNextReadPosition:
        for (EngineObserver* o : observers)
            o->setNextReadPosition(r.ints[0], r.ints[1], r.doubles[0], r.doubles[1]);
        break;
    case Notification::SetwaveformInfo:
        for (EngineObserver* o : observers)
            o->setwaveformInfo(r.ints[0], r.ints[1], r.doubles[0]);
        break;
    // Turns the stored byte count back into a number of floats: 1024 bytes of 4-byte floats give
    // 256. The data lies in the queue's cell, which is reused after this record is popped, so an
    // observer that needs it later must copy it.
    case Notification::SendWaveformData:
        for (EngineObserver* o : observers)
            o->sendWaveformData(r.ints[0], r.floats(), int(r.payloadSize / sizeof(float)));
        break;
    case Notification::SendBeatMarkersData:
        for (EngineObserver* o : observers)
            o->sendBeatMarkersData(r.ints[0], r.bytes(), int(r.payloadSize));
        break;
    // The text pointer leads into the record and holds only during the call, just like the
    // waveform data above.
    case Notification::LoadingFile:
        for (EngineObserver* o : observers)
            o->loadingFile(r.ints[0], r.text(), r.ints[1] != 0);
        break;
    case Notification::PendingAnalyse:
        for (EngineObserver* o : observers)
            o->pendingAnalyse(r.ints[0]);
        break;
    case Notification::FileAnalyzed:
        for (EngineObserver* o : observers)
            o->fileAnalyzed(r.text());
        break;
    case Notification::FileLoaded:
        for (EngineObserver* o : observers)
            o->fileLoaded(r.ints[0]);
        break;
    case Notification::AbortingFileLoading:
        for (EngineObserver* o : observers)
            o->abortingFileLoading(r.ints[0]);
        break;
    case Notification::SetLoopIn:
        for (EngineObserver* o : observers)
            o->setLoopIn(r.ints[0], r.ints[1]);
        break;
    case Notification::SetLoopOut:
        for (EngineObserver* o : observers)
            o->setLoopOut(r.ints[0], r.ints[1]);
        break;
    case Notification::QuickLoopAborted:
        for (EngineObserver* o : observers)
            o->quickLoopAborted(r.ints[0]);
        break;
    case Notification::SetQuickCuePosition:
        for (EngineObserver* o : observers)
            o->setQuickCuePosition(r.ints[0], r.ints[1], r.ints[2], r.ints[3] != 0);
        break;
    case Notification::ResetQuickCues:
        for (EngineObserver* o : observers)
            o->resetQuickCues(r.ints[0]);
        break;
    case Notification::SetCuePosition:
        for (EngineObserver* o : observers)
            o->setCuePosition(r.ints[0], r.ints[1], r.ints[2] != 0);
        break;
    case Notification::WaitingForDownbeat:
        for (EngineObserver* o : observers)
            o->waitingForDownbeat(r.ints[0] != 0);
        break;
    case Notification::PlayStatus:
        for (EngineObserver* o : observers)
            o->playStatus(r.ints[0], r.ints[1] != 0);
        break;
    case Notification::SetVolumeClipped:
        for (EngineObserver* o : observers)
            o->setVolumeClipped(r.ints[0], r.ints[1] != 0);
        break;
    case Notification::SetDeckVolumeMeter:
        for (EngineObserver* o : observers)
            o->setDeckVolumeMeter(r.ints[0], r.doubles[0]);
        break;
    case Notification::SetPrefader:
        for (EngineObserver* o : observers)
            o->setPrefader(r.ints[0], r.ints[1], r.ints[2] != 0);
        break;
    case Notification::SetExtraParamValue:
        for (EngineObserver* o : observers)
            o->setExtraParamValue(r.ints[0], r.ints[1], r.doubles[0]);
        break;
    // The braces give text a scope of its own; without them the later case labels would jump past
    // its initialization, which C++ does not allow.
    case Notification::SetParameterKnobLabel: {
        // A std::string must not be built from a null pointer, so an empty literal stands in when
        // the record has no text; the payload size has to be 0 then. Giving the size keeps any
        // zero characters within the text. The string is built once and shared by all observers of
        // this record.
        const std::string text(r.text() ? r.text() : "", r.payloadSize);
        for (EngineObserver* o : observers)
            o->setParameterKnobLabel(r.ints[0], r.ints[1], text);
        break;
    }
    case Notification::SetParameterKnobToolTip: {
        const std::string text(r.text() ? r.text() : "", r.payloadSize);
        for (EngineObserver* o : observers)
            o->setParameterKnobToolTip(r.ints[0], r.ints[1], text);
        break;
    }
    case Notification::SetParameterKnobValueLabel: {
        const std::string text(r.text() ? r.text() : "", r.payloadSize);
        for (EngineObserver* o : observers)
            o->setParameterKnobValueLabel(r.ints[0], r.ints[1], text);
        break;
    }
    case Notification::SetParameterButtonLabel: {
        const std::string text(r.text() ? r.text() : "", r.payloadSize);
        for (EngineObserver* o : observers)
            o->setParameterButtonLabel(r.ints[0], r.ints[1], text);
        break;
    }
    // As with the other label and tooltip cases, the stored characters become a std::string again
    // because the observer's method takes one.
    case Notification::SetParameterButtonToolTip: {
        const std::string text(r.text() ? r.text() : "", r.payloadSize);
        for (EngineObserver* o : observers)
            o->setParameterButtonToolTip(r.ints[0], r.ints[1], text);
        break;
    }
    case Notification::SetMasterVolumeMeter:
        for (EngineObserver* o : observers)
            o->setMasterVolumeMeter(r.doubles[0]);
        break;
    case Notification::SetCueVolumeMeter:
        for (EngineObserver* o : observers)
            o->setCueVolumeMeter(r.doubles[0]);
        break;
    case Notification::SetMasterLimiterActive:
        for (EngineObserver* o : observers)
            o->setMasterLimiterActive(r.ints[0] != 0);
        break;
    case Notification::SetCueLimiterActive:
        for (EngineObserver* o : observers)
            o->setCueLimiterActive(r.ints[0] != 0);
        break;
    case Notification::AbortingRecording:
        for (EngineObserver* o : observers)
            o->abortingRecording();
        break;
    case Notification::SetGranularity:
        for (EngineObserver* o : observers)
            o->setGranularity(r.ints[0]);
        break;
    case Notification::SynchroChange:
        for (EngineObserver* o : observers)
            o->synchroChange(r.ints[0], r.ints[1] != 0, r.ints[2] != 0);
        break;
    case Notification::SetSyncMode:
        for (EngineObserver* o : observers)
            o->setSyncMode(r.ints[0]);
        break;
    case Notification::SendSequencerSyncInfo:
        for (EngineObserver* o : observers)
            o->sendSequencerSyncInfo(r.doubles[0], r.doubles[1]);
        break;
    case Notification::QuitPanel:
        for (EngineObserver* o : observers)
            o->quitPanel();
        break;
    case Notification::SetMasterTempo:
        for (EngineObserver* o : observers)
            o->setMasterTempo(r.doubles[0]);
        break;
    // The payload size is not passed on, since the observer's method has no parameter for it. As
    // in a direct call, an observer has to tell the length from the message itself.
    case Notification::SendMidiMessage:
        for (EngineObserver* o : observers)
            o->sendMidiMessage(r.ints[0], static_cast<const unsigned char*>(r.bytes()));
        break;
    case Notification::MidiStopReceived:
        for (EngineObserver* o : observers)
            o->midiStopReceived();
        break;
    case Notification::TimecodeInfo:
        for (EngineObserver* o : observers)
            o->timecodeInfo(r.ints[0], r.doubles[0], r.doubles[1], r.doubles[2]);
        break;
    case Notification::SetProgressValueWhileAnalysing:
        for (EngineObserver* o : observers)
            o->setProgressValueWhileAnalysing(r.doubles[0]);
        break;
    case Notification::MarkersChanged:
        for (EngineObserver* o : observers)
            o->markersChanged(r.ints[0]);
        break;
    // Undoes the signed storage of the count, so values above the signed 32-bit range arrive as
    // they were raised.
    case Notification::RecordedSamples:
        for (EngineObserver* o : observers)
            o->recordedSamples(static_cast<unsigned int>(r.ints[0]));
        break;
    case Notification::SetMasterDeck:
        for (EngineObserver* o : observers)
            o->setMasterDeck(static_cast<EDeck>(r.ints[0]));
        break;
    // Narrowing is exact here, because the slot was filled from a float.
    case Notification::NotifyAutoTransition:
        for (EngineObserver* o : observers)
            o->notifyAutoTransition(r.ints[0], float(r.doubles[0]));
        break;    }
}
