#pragma once
// Builds effect units by type.
#include "engine/core/EngineTypes.h"
#include "engine/effects/Effect.h"
#include "foundation/base/refptr.h"
#include "foundation/utils/EffectNames.h"

/** What a unit is built with: the rack's deck, the slot, the rack's sample rate, the
    listener (null when gone) and the device's shuffle mode (for the units that take it). */
struct EffectCreation
{
    EDeck deck = DeckNone;
    int slot = -1;
    double sampleRate = 0.0;
    EngineListener* listener = nullptr;
    bool schaffelMode = false;
};

/**
    The table from effect type (the ids of foundation/utils/EffectNames.h) to the
    function that builds that unit. The built-in units are registered on first use
    (registerBuiltInEffects, EffectFactoryBuiltIns.cpp); a registration for a type
    replaces the one before, so tests can put their own units in place.

    Writer threads only (it takes a lock).
*/
class EffectFactory
{
public:
    using Creator = zem::refptr<Effect> (*)(const EffectCreation& creation);

    /** Registers creator for type (null removes the type). */
    static void registerEffect(EffectType type, Creator creator);
    /** Builds a unit of type, or null when no unit is registered for it. */
    static zem::refptr<Effect> create(EffectType type, const EffectCreation& creation);
    /** Whether a unit is registered for type. */
    static bool hasEffect(EffectType type);

private:
    using Adder = void (*)(EffectType type, Creator creator);
    /** Registers the units the program ships through add; runs once, under the table's lock. */
    static void registerBuiltInEffects(Adder add);
    friend struct EffectFactoryTable;
};

/** Builds a unit class U from the creation record: U(deck, slot, rate, listener). */
template <typename U>
zem::refptr<Effect> createEffectUnit(const EffectCreation& c)
{
    return zem::refptr<Effect>(new U(c.deck, c.slot, c.sampleRate, c.listener));
}

/** Builds a unit class U that also takes the device's shuffle mode. */
template <typename U>
zem::refptr<Effect> createEffectUnitWithSchaffelMode(const EffectCreation& c)
{
    return zem::refptr<Effect>(new U(c.deck, c.slot, c.sampleRate, c.listener, c.schaffelMode));
}
