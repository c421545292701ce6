/*
 * Carries waveform reports from the engine to each deck's sampler, and the user's edits back to
 * the engine. Reports go out through _post() as queued calls, so the sampler handles them later;
 * edits arrive over queued connections and become either deck commands through _command() or
 * writes to deck properties. The beat grid takes a round trip: markersChanged() queues a fetch,
 * the fetch asks the engine, and the answer returns through sendBeatMarkersData(). That trip needs
 * the frame count and capacity that setwaveformInfo() stored beforehand.
 */
#include "controls/waveform/WaveFormControl.h"

#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/core/EngineTypes.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QByteArray>
#include <QMetaObject>

#include <climits>
#include <string>

namespace {

/** Slots of the grid table the engine may fill for a track: three per beat, 15 beats a
    second, in the order the engine's own request computes them; 0 to INT_MAX. */
int gridCapacity(int frames, double sampleRate)
{
    // For 13,230,000 frames at 44,100 Hz (300 seconds) this gives 450, then 4,500, then 13,500
    // slots. The result is truncated, so the same factors in another order could round to just
    // below a whole number and lose a slot.
    const double capacity = double(frames) * 1.5 / sampleRate * 10.0 * 3.0;
    // Written as a negated comparison so that a NaN also ends here, as do zero and negative frame
    // counts.
    if (!(capacity > 0.0))
        return 0;
    // The limit is tested before the cast, because converting a double beyond the range of int is
    // undefined.
    return capacity >= double(INT_MAX) ? INT_MAX : int(capacity);
}

std::uint64_t packTrackInfo(int frames, int capacity)
{
    // Both numbers share one word so that a single atomic load always yields a matching pair.
    // Frames 2 and capacity 3 become 0x0000000200000003. Going through uint32_t first keeps a
    // negative capacity from spreading sign bits over the frames half.
    return (std::uint64_t(std::uint32_t(frames)) << 32) | std::uint32_t(capacity);
}

int framesOf(std::uint64_t info)
{
    // A negative frame count comes back negative, so the callers' "<= 0" tests still catch it.
    return int(std::int32_t(std::uint32_t(info >> 32)));
}

int capacityOf(std::uint64_t info)
{
    return int(std::int32_t(std::uint32_t(info)));
}

/** bytes copied into a new array; nothing for a null or negative size (which QByteArray
    would read as a zero-terminated text). */
QByteArray copyBytes(const void* data, qint64 size)
{
    // The upper limit keeps the cast to int below from wrapping.
    if (data == nullptr || size <= 0 || size > INT_MAX)
        return QByteArray();
    // This constructor makes a deep copy, which the queued call needs: it runs after the engine's
    // buffer may have been reused.
    return QByteArray(static_cast<const char*>(data), int(size));
}

} // namespace

WaveFormControl::WaveFormControl(zem::Node* parent, EngineListener* listener, StateMap* map,
                                 WaveformViewControl* registry)
    : PellorNode(parent, "WaveForm", map, listener)
    , m_registry(registry)
{
    if (EngineListener* live = engineListener())
        live->addObserver(this);
    for (int d = 0; d < kDecks; ++d) {
        // Deck indexes start at 0 and the paths at 1: index 0 reads "/Engine/Deck1/Deck/".
        const std::string node = "/Engine/Deck" + std::to_string(d + 1) + "/Deck/";
        m_trackHasAnchors[size_t(d)] = map->getProperty((node + "TrackHasAnchors").c_str());
        m_mouseScratchTouch[size_t(d)] = map->getProperty((node + "MouseScratchTouch").c_str());
        m_mouseScratchOrNudge[size_t(d)] = map->getProperty((node + "MouseScratchOrNudge").c_str());
        m_mousePhaseMove[size_t(d)] = map->getProperty((node + "MousePhaseMove").c_str());
    }
    if (m_registry) {
        WaveformViewControl* edits = m_registry.get();
        // Queued, like the connections below: the slot runs from this object's event loop and not
        // inside the view's emit, and Qt drops calls still waiting when this object is destroyed.
        connect(edits, &WaveformViewControl::offsetPhaseChanged, this, &WaveFormControl::offsetPhase,
                Qt::QueuedConnection);
        connect(edits, &WaveformViewControl::setAnchorChanged, this, &WaveFormControl::setAnchor, Qt::QueuedConnection);
        connect(edits, &WaveformViewControl::setAnchorPositionChanged, this, &WaveFormControl::setAnchorPosition,
                Qt::QueuedConnection);
        connect(edits, &WaveformViewControl::setTrackHasAnchorsChanged, this, &WaveFormControl::setTrackHasAnchors,
                Qt::QueuedConnection);
        connect(edits, &WaveformViewControl::touchScratchWheelChanged, this, &WaveFormControl::touchScratchWheel,
                Qt::QueuedConnection);
        connect(edits, &WaveformViewControl::moveScratchWheelChanged, this, &WaveFormControl::moveScratchWheel,
                Qt::QueuedConnection);
        connect(edits, &WaveformViewControl::phaseMoveScratchWheelChanged, this,
                &WaveFormControl::phaseMoveScratchWheel, Qt::QueuedConnection);
    }
}

WaveFormControl::~WaveFormControl()
{
    // Ends the observation begun in the constructor, so that the listener does not call a
    // destroyed control.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

// ---- Engine to GUI ------------------------------------------------------------------------------

template <typename... Arguments>
void WaveFormControl::_post(int deck, const char* slot, Arguments... arguments)
{
    // Slots are found by name at run time, so a renamed slot or a changed argument type in the
    // sampler still compiles but no longer arrives. Qt copies the arguments while queuing, so
    // temporaries in Q_ARG are enough.
    if (!m_registry)
        return;
    // A failed call (no such slot) is Qt's to warn about; the report is not repeated.
    QMetaObject::invokeMethod(m_registry->getSampler(deck), slot, Qt::QueuedConnection, arguments...);
}

void WaveFormControl::setwaveformInfo(int deck, int frames, double sampleRate)
{
    // A rate that is no positive number would make every count of the track infinite.
    if (!(sampleRate > 0.0))
        return;
    // Stored with release order to pair with the acquire loads in markersChanged() and
    // _fetchBeatMarkers(). The deck test guards the array index only.
    if (isDeck(deck))
        m_trackInfo[size_t(deck)].store(packTrackInfo(frames, gridCapacity(frames, sampleRate)),
                                        std::memory_order_release);
    _post(deck, "setTrackLength", Q_ARG(int, frames));
    _post(deck, "setSampleRate", Q_ARG(double, sampleRate));
}

void WaveFormControl::sendWaveformData(int deck, const float* data, int count)
{
    // The size is worked out in 64 bits: 600,000,000 floats make 2,400,000,000 bytes, which
    // copyBytes() turns into an empty array where an int would have overflowed.
    _post(deck, "addWaveformData", Q_ARG(QByteArray, copyBytes(data, qint64(count) * qint64(sizeof(float)))));
}

void WaveFormControl::sendBeatMarkersData(int deck, const void* data, int size)
{
    // Here size already counts bytes, unlike the float count above.
    _post(deck, "setPhaseGridData", Q_ARG(QByteArray, copyBytes(data, size)));
}

void WaveFormControl::loadingFile(int deck, const char*, bool)
{
    _post(deck, "newFile");
}

void WaveFormControl::fileLoaded(int deck)
{
    _post(deck, "fileLoaded");
}

void WaveFormControl::abortingFileLoading(int deck)
{
    _post(deck, "abortingFileLoading");
}

void WaveFormControl::setLoopIn(int deck, int position)
{
    _post(deck, "setLoopInMarker", Q_ARG(int, position));
}

void WaveFormControl::setLoopOut(int deck, int position)
{
    _post(deck, "setLoopOutMarker", Q_ARG(int, position));
}

void WaveFormControl::setQuickCuePosition(int deck, int index, int position, bool)
{
    _post(deck, "setQuickCueMarker", Q_ARG(int, index), Q_ARG(int, position));
}

void WaveFormControl::setCuePosition(int deck, int position, bool)
{
    _post(deck, "setCueMarker", Q_ARG(int, position));
}

void WaveFormControl::markersChanged(int deck)
{
    // Without a positive frame count there is no grid to size, so no fetch is queued.
    if (!isDeck(deck) || framesOf(m_trackInfo[size_t(deck)].load(std::memory_order_acquire)) <= 0)
        return;
    // Repeats before the fetch runs are answered by it: it reads the grid as it is then.
    if (m_fetchPosted[size_t(deck)].exchange(true, std::memory_order_acq_rel))
        return;
    // With this as the context object, Qt discards the call if the control is destroyed first, so
    // the captured pointer is valid whenever the lambda runs. Five reports in a row before it runs
    // lead to one fetch.
    QMetaObject::invokeMethod(
        this, [this, deck] { _fetchBeatMarkers(deck); }, Qt::QueuedConnection);
}

void WaveFormControl::_fetchBeatMarkers(int deck)
{
    // Cleared first, so a change reported while the engine fills the grid posts another
    // fetch rather than being lost.
    m_fetchPosted[size_t(deck)].store(false, std::memory_order_release);
    // Read again and not passed along from markersChanged(), since another track may have been
    // announced while the fetch waited.
    const std::uint64_t info = m_trackInfo[size_t(deck)].load(std::memory_order_acquire);
    if (framesOf(info) <= 0)
        return;
    // The engine answers with sendBeatMarkersData before this call returns.
    _command(deck, [&](DeckWrapper& commands) { commands.getBeatMarkersData(0, capacityOf(info)); });
}

// ---- GUI to engine ------------------------------------------------------------------------------

template <typename Command>
void WaveFormControl::_command(int deckIndex, Command command)
{
    // Runs the command before returning, so callers may capture their arguments by reference. When
    // the deck index is invalid or a link on the way to the deck is missing, the command is
    // dropped silently.
    if (!isDeck(deckIndex))
        return;
    EngineListener* listener = engineListener();
    if (listener == nullptr)
        return;
    // The counted reference keeps the wrapper alive until the command has finished.
    const zem::refptr<EngineWrapper> wrapper(listener->engineWrapper());
    if (!wrapper)
        return;
    if (DeckWrapper* deck = wrapper->deck(deckIndex))
        command(*deck);
}

void WaveFormControl::offsetPhase(int deckIndex, int offset)
{
    _command(deckIndex, [&](DeckWrapper& deck) { deck.offsetPhase(offset); });
}

void WaveFormControl::setAnchor(int deckIndex, int beatPosition, bool isAnchor)
{
    _command(deckIndex, [&](DeckWrapper& deck) { deck.setAnchor(beatPosition, isAnchor); });
}

void WaveFormControl::setAnchorPosition(int deckIndex, int beatPosition, int newPosition)
{
    _command(deckIndex, [&](DeckWrapper& deck) { deck.setAnchorPosition(beatPosition, newPosition); });
}

void WaveFormControl::setTrackHasAnchors(int deckIndex, bool hasAnchors)
{
    if (!isDeck(deckIndex))
        return;
    const zem::refptr<Property>& property = m_trackHasAnchors[size_t(deckIndex)];
    // Holds the translator for the whole read and write, even if the property is given another one
    // meanwhile.
    const zem::refptr<Translator> translator(property->translator());
    auto* twoState = dynamic_cast<TwoStateTranslator*>(translator.get());
    // Toggles only on a real difference, so a repeated edit does not write the property again.
    if (twoState != nullptr && twoState->state() != hasAnchors)
        twoState->toggle(hasAnchors);
}

void WaveFormControl::touchScratchWheel(int deckIndex, bool pressed)
{
    // These property writes do not pass through _command(), so they check the deck index
    // themselves before using it on the arrays.
    if (!isDeck(deckIndex))
        return;
    const zem::refptr<Property>& property = m_mouseScratchTouch[size_t(deckIndex)];
    const zem::refptr<Translator> translator(property->translator());
    auto* twoState = dynamic_cast<TwoStateTranslator*>(translator.get());
    if (twoState != nullptr && twoState->state() != pressed)
        twoState->setValue(pressed ? 1.0f : 0.0f, 0, 0);
}

void WaveFormControl::moveScratchWheel(int deckIndex, float distance)
{
    if (!isDeck(deckIndex))
        return;
    const zem::refptr<Translator> translator(m_mouseScratchOrNudge[size_t(deckIndex)]->translator());
    // Nothing is compared with an earlier value, unlike the two-state writes above: two equal
    // distances in a row are two separate moves, and both are passed on.
    if (auto* delta = dynamic_cast<DeltaActionTranslator*>(translator.get()))
        delta->setValue(distance, 0, 0);
}

void WaveFormControl::phaseMoveScratchWheel(int deckIndex, float intensity)
{
    if (!isDeck(deckIndex))
        return;
    const zem::refptr<Translator> translator(m_mousePhaseMove[size_t(deckIndex)]->translator());
    // As with the distance, each intensity is forwarded even when it repeats; a translator of
    // another kind, or none, drops it.
    if (auto* delta = dynamic_cast<DeltaActionTranslator*>(translator.get()))
        delta->setValue(intensity, 0, 0);
}
