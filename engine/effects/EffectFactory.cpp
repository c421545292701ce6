/*
 * Keeps one process-wide table from effect type to creator function and answers registration,
 * creation and lookup under its mutex. Each of these entry points first makes sure that the
 * built-in units are in the table, whichever is called first.
 */
#include "engine/effects/EffectFactory.h"

#include <map>
#include <mutex>

/** The registered creators, filled with the built-in units on first use. */
struct EffectFactoryTable
{
    std::mutex mutex;
    std::map<EffectType, EffectFactory::Creator> creators;
    bool builtInsRegistered = false;

    static EffectFactoryTable& instance()
    {
        static EffectFactoryTable table;
        return table;
    }

    /** The caller holds the mutex. */
    void ensureBuiltIns()
    {
        if (builtInsRegistered)
            return;
        builtInsRegistered = true;
        // The lambda captures nothing, so it converts to the plain Adder pointer; it writes
        // without locking because the mutex is already held.
        EffectFactory::registerBuiltInEffects(
            [](EffectType type, EffectFactory::Creator creator) { instance().creators[type] = creator; });
    }
};

void EffectFactory::registerEffect(EffectType type, Creator creator)
{
    EffectFactoryTable& table = EffectFactoryTable::instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Filled first, so that a later built-in registration cannot overwrite this entry or bring
    // back a removed type.
    table.ensureBuiltIns();
    if (creator != nullptr)
        table.creators[type] = creator;
    else
        table.creators.erase(type);
}

zem::refptr<Effect> EffectFactory::create(EffectType type, const EffectCreation& creation)
{
    Creator creator = nullptr;
    {
        EffectFactoryTable& table = EffectFactoryTable::instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.ensureBuiltIns();
        auto found = table.creators.find(type);
        if (found != table.creators.end())
            creator = found->second;
    }
    // Called after the lock is released, so a slow unit constructor holds up no other caller.
    return creator != nullptr ? creator(creation) : nullptr;
}

bool EffectFactory::hasEffect(EffectType type)
{
    EffectFactoryTable& table = EffectFactoryTable::instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.ensureBuiltIns();
    return table.creators.count(type) != 0;
}
