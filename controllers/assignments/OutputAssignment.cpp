/*
 * Keeps an output assignment attached to the property whose value it shows. The settings record
 * names a source path and a deck switch mode; together they decide whether the source itself is
 * observed or the sibling of it that belongs to the deck chosen by the left or right switch. A
 * settings change arrives in stateChanged, which leaves the old properties, resolves the new ones
 * and watches the selected one. A moved deck switch goes through followDeckSwitch instead. Old
 * properties must be left before their references are replaced, because unwatching works from
 * those references.
 */
#include "controllers/assignments/OutputAssignment.h"

#include "controllers/devices/ControllerDevice.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/ExternalTimeControllerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"

#include <utility>

namespace {

constexpr const char* kOutputLeftDeckSwitchPath = "/Engine/ControllerDevicesControl/DeckSwitchLeft";
constexpr const char* kOutputRightDeckSwitchPath = "/Engine/ControllerDevicesControl/DeckSwitchRight";
constexpr int kOutputFollowsLeft = 1;
constexpr int kOutputFollowsRight = 2;
constexpr int kOutputDeckCount = 4;

// Deck indices count from 0 while paths count from 1: index 0 is "/Deck1". An index from a switch
// may lie outside the four decks, so it is tested before m_decks is accessed.
bool outputDeckInRange(int deck)
{
    return deck >= 0 && deck < kOutputDeckCount;
}

} // namespace

void OutputAssignment::Source::take(Translator* t)
{
    // Does the casts once, so the getters can hand out stored pointers. A cast that does not fit
    // gives null, and a null translator empties all the views.
    translator = t;
    value = dynamic_cast<ExternalControllerTranslator*>(t);
    time = dynamic_cast<ExternalTimeControllerTranslator*>(t);
    text = dynamic_cast<StringTranslator*>(t);
}

void OutputAssignment::Source::clear()
{
    // The views go before the property, as releasing the property may free the translator they
    // point to.
    take(nullptr);
    property = nullptr;
}

OutputAssignment::OutputAssignment(int deviceIndex, int assignmentIndex, QString name, StateMap* map,
                                   ControllerDevice* device, PellorTimer* timer)
    : Assignment(deviceIndex, assignmentIndex, std::move(name), map, device)
    , m_pellorTimer(timer)
{
    if (map == nullptr)
        return;
    m_deckSwitchLeft = map->getProperty(kOutputLeftDeckSwitchPath);
    m_deckSwitchRight = map->getProperty(kOutputRightDeckSwitchPath);
    // Both members are assigned before either is observed, since watching delivers the current
    // value at once and stateChanged compares the property with both. The switches stay observed
    // in every mode, which keeps the deck indices current.
    m_deckSwitchLeft->addObserver(this);
    m_deckSwitchRight->addObserver(this);
}

OutputAssignment::~OutputAssignment()
{
    // Leave before the references go: a property released here may be freed at once.
    leaveSources();
    // Calls removeObserver directly because unwatch deliberately skips the deck switches.
    for (Property* deckSwitch : {m_deckSwitchLeft.get(), m_deckSwitchRight.get()}) {
        if (deckSwitch != nullptr)
            deckSwitch->removeObserver(this);
    }
    m_source.clear();
    for (Source& deck : m_decks)
        deck.clear();
    m_deckSwitchLeft = nullptr;
    m_deckSwitchRight = nullptr;
    m_outputInterface = nullptr;
    m_recordTranslator = nullptr;
    m_pellorTimer = nullptr;
}

Property* OutputAssignment::deckSourceProperty(int deck) const
{
    return outputDeckInRange(deck) ? m_decks[deck].property.get() : nullptr;
}

int OutputAssignment::deckSwitchIndex(Property* deckSwitch, int fallback)
{
    auto* list = deckSwitch != nullptr ? dynamic_cast<StringListTranslator*>(deckSwitch->translator()) : nullptr;
    // A switch without a string list translator has no position to read, so the caller's fallback
    // stands.
    return list != nullptr ? list->currentIdx() : fallback;
}

void OutputAssignment::translatorChanged(Property* property, Translator* translator)
{
    Assignment::translatorChanged(property, translator);
    if (property == nullptr)
        return;
    Translator* current = property->translator();
    if (property == settingsProperty()) {
        m_recordTranslator = current;
        // Null when the translator does not offer the interface; stateChanged then ignores the
        // settings and setSourcePath does nothing.
        m_outputInterface = dynamic_cast<OutputAssignmentTranslatorInterface*>(current);
    }
    // The views follow their property's translator, so none outlives it.
    if (property == m_source.property.get())
        m_source.take(current);
    // Does not stop at the first match: for a source on "/Deck2" the source and the sibling at
    // index 1 come from the same path, and both sets of views need the new translator.
    for (Source& deck : m_decks) {
        if (property == deck.property.get())
            deck.take(current);
    }
}

void OutputAssignment::stateChanged(Property* property)
{
    Assignment::stateChanged(property);
    if (property == nullptr)
        return;
    if (property == settingsProperty()) {
        if (m_outputInterface == nullptr)
            return;
        const QString path = m_outputInterface->path();
        // An empty path does not count as a new one, so the previous source stays in place.
        const bool newPath = path != m_sourcePath && !path.isEmpty();
        if (newPath) {
            // The old properties are still reachable here; after _setSourcePath their references
            // are gone and they could no longer be unwatched.
            leaveSources();
            m_appliedDeckSwitchMode = -1;
            const QString oldPath = m_sourcePath;
            _setSourcePath(path);
            // The first path an assignment receives is not reported to the device, only a later
            // replacement.
            if (!oldPath.isEmpty() && controllerDevice() != nullptr)
                controllerDevice()->assignmentPathChanged();
        }
        const int mode = m_outputInterface->autoDeckSwitch();
        // A change to another setting, such as the pulse length, ends here, so the source is not
        // watched anew and its value is not delivered again.
        if (mode == m_appliedDeckSwitchMode && !newPath)
            return;
        m_appliedDeckSwitchMode = mode;
        // Needed for a change of mode alone, where the leave above did not run.
        leaveSources();
        PellorTimer* timer = m_pellorTimer.get();
        // Called before watch in each branch, so the proxy is in place when watching delivers the
        // value. A deck of -1 goes with mode 0, where no deck is followed.
        auto chooseProxy = [&](int deck) {
            if (timer != nullptr)
                setBeatFlashProxy(timer->getBeatAndTempoSyncedStateProxy(m_sourcePath, deck));
        };
        // Watching delivers the current value at once, so the control shows the new source.
        if (mode == kOutputFollowsRight) {
            const int deck = rightDeckIndex();
            chooseProxy(deck);
            if (outputDeckInRange(deck))
                watch(m_decks[deck].property.get());
        } else if (mode == kOutputFollowsLeft) {
            const int deck = leftDeckIndex();
            chooseProxy(deck);
            if (outputDeckInRange(deck))
                watch(m_decks[deck].property.get());
        } else if (mode == 0) {
            chooseProxy(-1);
            watch(m_source.property.get());
        }
        return;
    }
    if (property == m_deckSwitchLeft.get())
        followDeckSwitch(kOutputFollowsLeft, property);
    if (property == m_deckSwitchRight.get())
        followDeckSwitch(kOutputFollowsRight, property);
}

void OutputAssignment::followDeckSwitch(int side, Property* property)
{
    std::atomic<int>& index = side == kOutputFollowsLeft ? m_leftDeckIndex : m_rightDeckIndex;
    const int old = index.load(std::memory_order_relaxed);
    // The old index serves as the fallback, so a switch without a readable position keeps its
    // deck.
    const int deck = deckSwitchIndex(property, old);
    index.store(deck, std::memory_order_relaxed);
    // The index is stored even if the other side or no side is followed, so a later change of mode
    // starts from the right deck.
    if (getAutoDeckSwitch() != side)
        return;
    // When the switch moves from index 0 to 2, the "/Deck1" sibling is dropped and the "/Deck3"
    // sibling watched; an index outside 0 to 3 leaves nothing watched.
    if (outputDeckInRange(old))
        unwatch(m_decks[old].property.get());
    if (outputDeckInRange(deck))
        watch(m_decks[deck].property.get());
    synchronizeState();
}

void OutputAssignment::_setSourcePath(const QString& path)
{
    // The caller must have left the old sources already. Without a map the path is stored but no
    // property is resolved.
    m_sourcePath = path;
    StateMap* map = stateMap();
    if (map == nullptr)
        return;

    m_source.property = map->getProperty(path.toUtf8().constData());
    m_source.take(m_source.property->translator());

    // A deck switch is named "/DeckSwitch...": it has no per-deck siblings.
    const int at = path.indexOf(QLatin1String("/Deck"));
    const bool perDeck = at > 0 && path.indexOf(QLatin1String("DeckSwitch"), 1) < 0;
    for (int deck = 0; deck < kOutputDeckCount; ++deck) {
        Source& sibling = m_decks[deck];
        if (!perDeck) {
            // Drops siblings of an earlier path, which would otherwise still be followed.
            sibling.clear();
            continue;
        }
        QString deckPath = path;
        // Replaces six characters, "/Deck" and one digit: "/Engine/Deck3/Gain" has at = 7 and
        // yields "/Engine/Deck1/Gain" to "/Engine/Deck4/Gain".
        deckPath.replace(at, 6, QStringLiteral("/Deck%1").arg(deck + 1));
        sibling.property = map->getProperty(deckPath.toUtf8().constData());
        sibling.take(sibling.property->translator());
    }
    refreshDeckIndices();
}

void OutputAssignment::refreshDeckIndices()
{
    // Until the switches have a readable position, left means the first deck and right the second.
    m_leftDeckIndex.store(deckSwitchIndex(m_deckSwitchLeft.get(), 0), std::memory_order_relaxed);
    m_rightDeckIndex.store(deckSwitchIndex(m_deckSwitchRight.get(), 1), std::memory_order_relaxed);
}

void OutputAssignment::watch(Property* property)
{
    if (property != nullptr)
        property->addObserver(this);
}

void OutputAssignment::unwatch(Property* property)
{
    // The record and the deck switches stay watched whatever the source names.
    if (property == nullptr || property == settingsProperty() || isDeckSwitch(property))
        return;
    property->removeObserver(this);
}

void OutputAssignment::leaveSources()
{
    // Covers both decks and the plain source whatever the mode, so the caller need not know which
    // was watched. It relies on the indices still naming the decks that were.
    const int right = rightDeckIndex();
    const int left = leftDeckIndex();
    if (outputDeckInRange(right))
        unwatch(m_decks[right].property.get());
    if (outputDeckInRange(left))
        unwatch(m_decks[left].property.get());
    unwatch(m_source.property.get());
}

const OutputAssignment::Source* OutputAssignment::selectedSource()
{
    const int mode = getAutoDeckSwitch();
    if (mode == 0)
        return &m_source;
    const int deck = mode == kOutputFollowsLeft ? leftDeckIndex() : rightDeckIndex();
    // Null for a deck out of range; the three getters below pass that on as null.
    return outputDeckInRange(deck) ? &m_decks[deck] : nullptr;
}

ExternalControllerTranslator* OutputAssignment::getTranslator()
{
    const Source* source = selectedSource();
    return source != nullptr ? source->value : nullptr;
}

ExternalTimeControllerTranslator* OutputAssignment::getTimeTranslator()
{
    const Source* source = selectedSource();
    return source != nullptr ? source->time : nullptr;
}

StringTranslator* OutputAssignment::getStringTranslator()
{
    const Source* source = selectedSource();
    return source != nullptr ? source->text : nullptr;
}

void OutputAssignment::setSourcePath(const char* utf8Path)
{
    // Only sends the path to the record. m_sourcePath changes when the record's new state reaches
    // stateChanged, so getSourcePath returns the applied path. A null text is sent as an empty
    // path.
    if (m_outputInterface != nullptr)
        m_outputInterface->setPath(QString::fromUtf8(utf8Path != nullptr ? utf8Path : ""));
}

QString OutputAssignment::getSourcePath()
{
    return m_sourcePath;
}

void OutputAssignment::synchronizeState()
{
    refreshDeckIndices();
    const int mode = getAutoDeckSwitch();
    if (mode == 0) {
        // A source without a value translator, such as a plain text, is reported as a full 1.0
        // that does not flash.
        if (ExternalControllerTranslator* value = m_source.value)
            valueSetDirectly(value->value(), value->flashing());
        else
            valueSetDirectly(1.0f, false);
        return;
    }
    if (mode != kOutputFollowsLeft && mode != kOutputFollowsRight)
        return;
    const int deck = mode == kOutputFollowsLeft ? leftDeckIndex() : rightDeckIndex();
    Property* followed = deckSourceProperty(deck);
    // Reached for a deck out of range or a source without deck siblings; no value is passed on
    // then.
    if (followed == nullptr)
        return;
    if (auto* value = dynamic_cast<ExternalControllerTranslator*>(followed->translator()))
        valueSetDirectly(value->value(), value->flashing());
    else
        valueSetDirectly(1.0f, false);
}

// The three value hooks do nothing here, so this class by itself follows a source without putting
// out a value.
void OutputAssignment::valueSetDirectly(float, bool) {}

void OutputAssignment::valueSetRelatively(bool, float, bool) {}

void OutputAssignment::valueSetToDefault(float, bool) {}
