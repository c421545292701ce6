// The engine clock's beat-synchronised flash states.
#include "engine/clock/BarPhase.h"
#include "engine/core/BeatAndTempoSyncedStateProxy.h"
#include "engine/core/PellorTimer.h"

#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <cmath>
#include <string>

namespace {

const char* const globalFlashStatePath = "/Engine/Master/GlobalButtonFlashState";
constexpr double kIdleDeckTempo = 120.0;

// Decks count from 0 in the code but from 1 in the paths, so deckPath(0, "Play") gives
// "/Engine/Deck1/Deck/Play".
std::string deckPath(int index, const char* name)
{
    return "/Engine/Deck" + std::to_string(index + 1) + "/Deck/" + name;
}

// Gives null both for a missing property and for one whose translator has another type;
// stateChanged then keeps the value it stored last.
ExternalControllerTranslator* controllerTranslator(Property* property)
{
    return property != nullptr ? dynamic_cast<ExternalControllerTranslator*>(property->translator()) : nullptr;
}

} // namespace

PellorTimer::BeatAndTempoSyncedStateProxy::BeatAndTempoSyncedStateProxy(int index, PellorTimer* timer)
    : m_index(index)
    , m_timer(timer)
{
}

// A holder may outlast the timer. Once the pointer reads null the answer is true, as in the first
// half of a beat.
bool PellorTimer::BeatAndTempoSyncedStateProxy::getState() const
{
    const PellorTimer* timer = m_timer.get();
    return timer == nullptr || timer->getBeatAndTempoSyncedToggleState(m_index);
}

void PellorTimer::_setupFlashStates()
{
    StateMap* map = m_stateMap.get();
    for (int i = 0; i < deckFlashStateCount; ++i) {
        // The starting values come first, so that a deck property that already holds a
        // value, and reports it when observed, is not overridden by them.
        m_deckTempo[size_t(i)].store(kIdleDeckTempo, std::memory_order_relaxed);
        m_freePhase[size_t(i)].store(0.0, std::memory_order_relaxed);
        m_deckPlaying[size_t(i)].store(false, std::memory_order_relaxed);
        if (map != nullptr) {
            // The member is filled before addObserver, because stateChanged recognises a property
            // by comparing it with these members and a value may be reported during the
            // registration itself.
            auto observe = [&](zem::refptr<Property>& property, const char* name) {
                property = map->getProperty(deckPath(i, name).c_str());
                property->addObserver(this);
            };
            observe(m_tempoProperties[size_t(i)], "CurrentBPM");
            observe(m_playProperties[size_t(i)], "Play");
            observe(m_phaseProperties[size_t(i)], "Phase");
            // stateChanged has no branch for this property; the pointer is kept for
            // _publishFlashStates to write through.
            observe(m_flashProperties[size_t(i)], "ButtonFlashState");
        }
        // Holders keep the proxies they were given: a repeated set-up keeps them too.
        if (!m_flashStateProxies[size_t(i)])
            m_flashStateProxies[size_t(i)].reset(new BeatAndTempoSyncedStateProxy(i, this));
    }

    if (map != nullptr) {
        m_globalFlashProperty = map->getProperty(globalFlashStatePath);
        // Unlike the decks' flash properties, the global one gets its two-state value right here,
        // which gives _publishFlashStates a translator to toggle.
        m_globalFlashProperty->set(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
    }
    if (!m_flashStateProxies[globalFlashStateIndex])
        m_flashStateProxies[globalFlashStateIndex].reset(new BeatAndTempoSyncedStateProxy(globalFlashStateIndex, this));
    m_globalPhase.store(0.0, std::memory_order_relaxed);
}

void PellorTimer::stateChanged(Property* property)
{
    // Without this test a null argument would match the empty deck members left by a set-up that
    // had no state map.
    if (property == nullptr)
        return;
    for (int i = 0; i < deckFlashStateCount; ++i) {
        const size_t at = size_t(i);
        if (property == m_tempoProperties[at].get()) {
            if (ExternalControllerTranslator* translator = controllerTranslator(property)) {
                // The tempo is read unnormalized, in the beats per minute that _advanceFlashStates
                // expects, while play and phase are read through value().
                const double tempo = translator->unnormalized();
                // A tempo that is no number would stop the deck's phase for good.
                m_deckTempo[at].store(std::isfinite(tempo) ? tempo : 0.0, std::memory_order_relaxed);
            }
            return;
        }
        if (property == m_playProperties[at].get()) {
            if (ExternalControllerTranslator* translator = controllerTranslator(property))
                m_deckPlaying[at].store(translator->value() > 0.5f, std::memory_order_relaxed);
            return;
        }
        if (property == m_phaseProperties[at].get()) {
            if (ExternalControllerTranslator* translator = controllerTranslator(property)) {
                const double phase = translator->value();
                m_deckPhase[at].store(std::isfinite(phase) ? phase : 0.0, std::memory_order_relaxed);
            }
            return;
        }
    }
}

bool PellorTimer::getBeatAndTempoSyncedToggleState(int index) const
{
    double x = 0.0;
    // The unsigned comparison sends negative indexes, like those past the decks, to the global
    // phase.
    if (unsigned(index) < unsigned(deckFlashStateCount)) {
        const size_t at = size_t(index);
        if (m_deckPlaying[at].load(std::memory_order_relaxed))
            x = std::fmod(4.0 * m_deckPhase[at].load(std::memory_order_relaxed), 1.0);
        else
            x = m_freePhase[at].load(std::memory_order_relaxed);
    } else {
        x = m_globalPhase.load(std::memory_order_relaxed);
    }
    return x <= 0.5;
}

// An empty path, or one that names no deck, gives the global proxy. In a deck path a valid index
// wins over the number: "/Engine/Deck2/" gives proxy 1 with index -1, but proxy 0 with index 0.
PellorTimer::BeatAndTempoSyncedStateProxy* PellorTimer::getBeatAndTempoSyncedStateProxy(const QString& path,
                                                                                        int index) const
{
    BeatAndTempoSyncedStateProxy* global = m_flashStateProxies[globalFlashStateIndex].get();
    if (path.isEmpty())
        return global;
    for (int n = 1; n <= deckFlashStateCount; ++n) {
        if (path.indexOf(QStringLiteral("Deck") + QString::number(n)) > 0) {
            const bool deckGiven = unsigned(index) < unsigned(deckFlashStateCount);
            return m_flashStateProxies[size_t(deckGiven ? index : n - 1)].get();
        }
    }
    return global;
}

void PellorTimer::_advanceFlashStates(double delta)
{
    // One bad step must not leave the phases without a number for good.
    if (!std::isfinite(delta))
        return;
    const double minutes = delta / 60.0;
    for (int i = 0; i < deckFlashStateCount; ++i) {
        const size_t at = size_t(i);
        // The free phase rests while the deck plays, since the toggle state then comes from the
        // reported phase; it goes on from the same value once the deck stops.
        if (m_deckPlaying[at].load(std::memory_order_relaxed))
            continue;
        // delta is in seconds: at 120 beats per minute a step of 0.5 gives 120 * 0.5 / 60 = 1
        // beat.
        const double beats = m_deckTempo[at].load(std::memory_order_relaxed) * minutes;
        m_freePhase[at].store(wrapPhase(m_freePhase[at].load(std::memory_order_relaxed) + beats),
                              std::memory_order_relaxed);
    }
    // No tempo takes part here: the global phase advances by delta itself, one unit per second,
    // whether decks play or not.
    m_globalPhase.store(wrapPhase(m_globalPhase.load(std::memory_order_relaxed) + delta), std::memory_order_relaxed);
}

void PellorTimer::_publishFlashStates()
{
    for (int index = 0; index <= globalFlashStateIndex; ++index) {
        Property* property =
            index < deckFlashStateCount ? m_flashProperties[size_t(index)].get() : m_globalFlashProperty.get();
        // A deck's flash property gets its two-state value when the deck controls
        // register it; until then there is nothing to write into.
        auto* translator = property != nullptr ? dynamic_cast<TwoStateTranslator*>(property->translator()) : nullptr;
        if (translator == nullptr)
            continue;
        const bool state = getBeatAndTempoSyncedToggleState(index);
        // Toggling is limited to real changes, so a call between two flash edges writes nothing.
        if (translator->state() != state)
            translator->toggle(state);
    }
}
