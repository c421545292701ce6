/*
 * Connects a controller input to the property it drives and picks which deck's translator receives
 * the input. The path and range setters write only into the settings record; when the record
 * changes, stateChanged reconnects the destination and refreshes the atomic range copies that the
 * getters read. translatorChanged keeps the held translators in step with their properties, and
 * followDeckSwitch moves the input from one deck to another. The Alt and deck switch properties
 * are observed from construction to destruction, while the observed destination and its deck
 * siblings change with the path.
 */
#include "controllers/assignments/InputAssignment.h"

#include "controllers/assignments/InputAssignmentTranslatorInterface.h"
#include "controllers/devices/ControllerDevice.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/Translator.h"

#include <utility>

namespace {

constexpr const char* kInputAltStatePath = "/Engine/ControlStates/Alt";
constexpr const char* kInputLeftDeckSwitchPath = "/Engine/ControllerDevicesControl/DeckSwitchLeft";
constexpr const char* kInputRightDeckSwitchPath = "/Engine/ControllerDevicesControl/DeckSwitchRight";
constexpr int kInputFollowsLeft = 1;
constexpr int kInputFollowsRight = 2;
constexpr int kInputDeckCount = 4;

} // namespace

void InputAssignment::Target::set(Translator* t)
{
    // Both views are replaced together, so controller is null whenever the translator is null or
    // of another kind, and callers need to test only that one pointer.
    translator = t;
    controller = dynamic_cast<ExternalControllerTranslator*>(t);
}

InputAssignment::InputAssignment(int deviceIndex, int assignmentIndex, QString name, StateMap* map,
                                 ControllerDevice* device)
    : Assignment(deviceIndex, assignmentIndex, std::move(name), map, device)
    , m_assignmentNumber(assignmentIndex)
{
    // Without a map the watched properties stay null; the destructor and the comparisons in
    // isOwnWatch both allow for that.
    if (map == nullptr)
        return;
    m_altProperty = map->getProperty(kInputAltStatePath);
    m_altTranslator = dynamic_cast<StringListTranslator*>(m_altProperty->translator());
    m_deckSwitchLeft = map->getProperty(kInputLeftDeckSwitchPath);
    m_deckSwitchRight = map->getProperty(kInputRightDeckSwitchPath);
    m_altProperty->addObserver(this);
    m_deckSwitchLeft->addObserver(this);
    m_deckSwitchRight->addObserver(this);
}

InputAssignment::~InputAssignment()
{
    // This has to run before the watched properties are cleared, because isOwnWatch compares
    // against them. A destination that is also a deck switch is skipped here and left to the loop
    // below.
    leaveDestination();
    for (Property* watched : {m_altProperty.get(), m_deckSwitchLeft.get(), m_deckSwitchRight.get()}) {
        if (watched != nullptr)
            watched->removeObserver(this);
    }
    m_destinationProperty = nullptr;
    for (auto& deck : m_deckProperties)
        deck = nullptr;
    m_altTranslator = nullptr;
    m_altProperty = nullptr;
    m_deckSwitchLeft = nullptr;
    m_deckSwitchRight = nullptr;
}

bool InputAssignment::isOwnWatch(Property* property) const
{
    // A destination may be one of the properties the assignment watches for its own
    // sake (a deck switch driven by a button); leaving the destination keeps those.
    return property == settingsProperty() || property == m_altProperty.get() || property == m_deckSwitchLeft.get()
        || property == m_deckSwitchRight.get();
}

// Only the observing ends here; the pointers keep their old properties. That is why
// _setDestinationPath calls this before it overwrites them, and why the destructor clears them
// itself.
void InputAssignment::leaveDestination()
{
    if (m_destinationProperty && !isOwnWatch(m_destinationProperty.get()))
        m_destinationProperty->removeObserver(this);
    for (auto& deck : m_deckProperties) {
        if (deck && !isOwnWatch(deck.get()))
            deck->removeObserver(this);
    }
}

void InputAssignment::translatorChanged(Property* property, Translator* translator)
{
    Assignment::translatorChanged(property, translator);
    if (property == nullptr)
        return;
    Translator* current = property->translator();
    if (property == settingsProperty()) {
        m_settingsTranslator = current;
        m_settings = dynamic_cast<InputAssignmentTranslatorInterface*>(current);
    }
    // The last used translator follows its property too, so that a release after the
    // property's kind changed reaches the translator that now serves it.
    auto renew = [&](Target& target) {
        // The comparison needs the translator the target held until now, so it runs before the
        // target is replaced. If the property is both the destination and a deck sibling, the
        // first renew already moves the last used pair on, and the second finds nothing left to
        // move.
        if (m_lastUsed.translator && m_lastUsed.translator == target.translator)
            m_lastUsed.set(current);
        target.set(current);
    };
    if (property == m_destinationProperty.get()) {
        renew(m_destination);
        refreshSpan();
    }
    for (int deck = 0; deck < kInputDeckCount; ++deck) {
        if (property == m_deckProperties[deck].get())
            renew(m_decks[deck]);
    }
    if (property == m_altProperty.get())
        m_altTranslator = dynamic_cast<StringListTranslator*>(current);
}

void InputAssignment::stateChanged(Property* property)
{
    Assignment::stateChanged(property);
    if (property == nullptr)
        return;
    if (property == settingsProperty()) {
        if (m_settings == nullptr)
            return;
        const QString path = m_settings->path();
        // An empty path in the record leaves the present connection in place. An unchanged path is
        // skipped too, so a mere range edit neither reconnects nor resets the soft take-over.
        if (path != m_destinationPath && !path.isEmpty()) {
            const QString oldPath = m_destinationPath;
            // The old target has to be fetched now, because _setDestinationPath replaces the slots
            // selectedTarget answers from.
            if (ExternalControllerTranslator* old = selectedTarget().controller)
                old->resetSoftTakeOver();
            _setDestinationPath(path);
            // The device hears only of a change from one path to another; a first connection has
            // no old path and is not reported here.
            if (!oldPath.isEmpty() && controllerDevice() != nullptr)
                controllerDevice()->assignmentPathChanged();
        }
        m_rangeMax.store(m_settings->rangeMax(), std::memory_order_relaxed);
        m_rangeMin.store(m_settings->rangeMin(), std::memory_order_relaxed);
        return;
    }
    // Index 0 counts as released and any higher index as held; without a list translator Alt
    // counts as released.
    if (property == m_altProperty.get())
        m_altActive.store(m_altTranslator && m_altTranslator->currentIdx() > 0, std::memory_order_relaxed);
    if (property == m_deckSwitchLeft.get())
        followDeckSwitch(kInputFollowsLeft, property);
    if (property == m_deckSwitchRight.get())
        followDeckSwitch(kInputFollowsRight, property);
}

// Example with the auto deck switch on Left and reset on: the switch goes from index 0 to 2 while
// deck 1 stands at 0.8. The 0.8 is remembered, deck 1 is set to its default, the index becomes 2,
// and deck 3 receives 0.8. selectedTarget answers from the stored index, so the old deck must be
// handled before the store and the new one after it.
void InputAssignment::followDeckSwitch(int side, Property* property)
{
    auto* list = dynamic_cast<StringListTranslator*>(property->translator());
    if (list == nullptr)
        return;
    const int deck = list->currentIdx();
    std::atomic<int>& index = side == kInputFollowsLeft ? m_leftDeckIndex : m_rightDeckIndex;
    if (deck == index.load(std::memory_order_relaxed))
        return;
    // A switch the input does not follow is still recorded, so the index is current if the
    // assignment is later set to that side.
    if (getAutoDeckSwitch() != side) {
        index.store(deck, std::memory_order_relaxed);
        return;
    }
    // The hand-over looks the decks up without moving the last used translator: a
    // button held across the switch still lets go of the deck it pressed.
    const bool reset = m_resetOnDeckSwitch.load(std::memory_order_relaxed);
    // -1 means there is nothing to carry; it stays when reset is off or the old target has no
    // controller view.
    float carried = -1.0f;
    if (ExternalControllerTranslator* from = selectedTarget().controller) {
        from->resetSoftTakeOver();
        if (reset) {
            carried = from->value();
            from->setValueToDefault();
        }
    }
    index.store(deck, std::memory_order_relaxed);
    if (ExternalControllerTranslator* to = selectedTarget().controller) {
        to->resetSoftTakeOver();
        if (reset && carried > -1.0f)
            to->setValue(carried, 1, 0);
    }
}

const InputAssignment::Target& InputAssignment::selectedTarget()
{
    const int side = getAutoDeckSwitch();
    if (side == 0)
        return m_destination;
    const int deck = deckIndex(side);
    // The index comes straight from the switch's list, so it is checked against the four slots
    // before use.
    if (deck >= 0 && deck < kInputDeckCount && m_decks[deck].controller != nullptr)
        return m_decks[deck];
    return m_destination;
}

ExternalControllerTranslator* InputAssignment::getTranslator(bool last)
{
    if (getAutoDeckSwitch() == 0)
        return m_destination.controller;
    // Only the calls that pass this point write the last used pair, so it is null until a first
    // press. With the auto deck switch off the pair is neither read nor written.
    if (last)
        return m_lastUsed.controller;
    const Target& selected = selectedTarget();
    m_lastUsed.translator = selected.translator;
    m_lastUsed.controller = selected.controller;
    return selected.controller;
}

// Any side other than Left reads the right switch, so a caller has to rule out 0 first, as
// selectedTarget does.
int InputAssignment::deckIndex(int side) const
{
    return side == kInputFollowsLeft ? m_leftDeckIndex.load(std::memory_order_relaxed)
                                     : m_rightDeckIndex.load(std::memory_order_relaxed);
}

QString InputAssignment::getDestinationPath()
{
    return m_destinationPath;
}

void InputAssignment::setDestinationPath(QString path)
{
    if (m_settings != nullptr)
        m_settings->setPath(path);
}

void InputAssignment::setRangeMax(float value)
{
    if (m_settings != nullptr)
        m_settings->setRangeMax(value);
}

float InputAssignment::getRangeMax()
{
    return m_rangeMax.load(std::memory_order_relaxed);
}

void InputAssignment::setRangeMin(float value)
{
    if (m_settings != nullptr)
        m_settings->setRangeMin(value);
}

float InputAssignment::getRangeMin()
{
    return m_rangeMin.load(std::memory_order_relaxed);
}

void InputAssignment::setResetOnDeckSwitch(bool on)
{
    if (m_settings != nullptr)
        m_settings->setResetOnDeckSwitch(on);
}

bool InputAssignment::getResetOnDeckSwitch()
{
    return m_resetOnDeckSwitch.load(std::memory_order_relaxed);
}

void InputAssignment::setMinMaxRangeToFull()
{
    // With the auto deck switch on, asking with false also makes the selected deck the last used
    // one.
    auto* fader = dynamic_cast<NormalizedFloatTranslator*>(getTranslator(false));
    if (fader == nullptr)
        return;
    const float maximum = fader->maximum();
    const float minimum = fader->minimum();
    setRangeMax(maximum);
    setRangeMin(minimum);
}

// Bounds of -1 and 1 give a span of 2 and a minimum of -1. The values describe the destination
// named by the path, not the deck currently selected.
void InputAssignment::refreshSpan()
{
    auto* fader = dynamic_cast<NormalizedFloatTranslator*>(m_destination.translator.get());
    m_destinationSpan.store(fader != nullptr ? fader->maximum() - fader->minimum() : 1.0f, std::memory_order_relaxed);
    m_destinationMinimum.store(fader != nullptr ? fader->minimum() : 0.0f, std::memory_order_relaxed);
}

void InputAssignment::_setDestinationPath(QString path)
{
    leaveDestination();
    m_destinationPath = QString();
    StateMap* map = stateMap();
    if (map == nullptr)
        return;

    m_destinationProperty = map->getProperty(path.toUtf8().constData());
    m_destination.set(m_destinationProperty->translator());

    // In "/Engine/Deck2/Volume" the match is at 7, and the six characters "/Deck2" are exchanged
    // for "/Deck1" to "/Deck4". A path to a deck switch also contains "/Deck", and without the
    // second test "/DeckSwitchLeft" would turn into "/Deck1witchLeft".
    const int at = path.indexOf(QLatin1String("/Deck"));
    const bool followsDecks = at > 0 && path.indexOf(QLatin1String("DeckSwitch"), 1) < 0;
    for (int deck = 0; deck < kInputDeckCount; ++deck) {
        if (followsDecks) {
            QString deckPath = path;
            deckPath.replace(at, 6, QStringLiteral("/Deck%1").arg(deck + 1));
            m_deckProperties[deck] = map->getProperty(deckPath.toUtf8().constData());
            m_decks[deck].set(m_deckProperties[deck]->translator());
        } else {
            m_deckProperties[deck] = nullptr;
            m_decks[deck].clear();
        }
    }

    auto currentDeck = [](Property* deckSwitch, int fallback) {
        auto* list = deckSwitch != nullptr ? dynamic_cast<StringListTranslator*>(deckSwitch->translator()) : nullptr;
        return list != nullptr ? list->currentIdx() : fallback;
    };
    // The constructor leaves both indices at 0, so the switches are read here; a switch without a
    // list translator counts as deck 1 on the left and deck 2 on the right.
    m_leftDeckIndex.store(currentDeck(m_deckSwitchLeft.get(), 0), std::memory_order_relaxed);
    m_rightDeckIndex.store(currentDeck(m_deckSwitchRight.get(), 1), std::memory_order_relaxed);

    // Path, targets, deck indices and span are all in place before the observers are added, so a
    // notification that arrives from then on finds a complete connection.
    m_destinationPath = path;
    refreshSpan();
    // Watching the deck siblings too keeps their translators current.
    m_destinationProperty->addObserver(this);
    for (auto& deck : m_deckProperties) {
        if (deck)
            deck->addObserver(this);
    }
}

ExternalControllerTranslator* InputAssignment::destinationController()
{
    Property* destination = getConnectedProperty();
    return destination != nullptr ? dynamic_cast<ExternalControllerTranslator*>(destination->translator()) : nullptr;
}

void InputAssignment::markDestinationLabelLost()
{
    if (!tellExpression() || getDestinationPath().isEmpty())
        return;
    if (ExternalControllerTranslator* destination = destinationController()) {
        const QString label = destination->learnedExpression();
        // A label "A" becomes "!! A". An empty label, or one already saying "Unassigned" as
        // tellUnassigned leaves it, stays as it is.
        if (!label.isEmpty() && !label.contains(QLatin1String("Unassigned")))
            destination->setLearnedExpression(QStringLiteral("!! ") + label);
    }
}
