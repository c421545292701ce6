#pragma once
// The master section's properties by name, as a skin or a controller reaches them. A rig
// derives from MasterPropertyAccess<Rig> and gives masterMap().
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <string>

namespace controlstest {

template <typename Rig>
class MasterPropertyAccess
{
public:
    /** "/Engine/Master/<name>". */
    Property* masterProperty(const std::string& name)
    {
        return static_cast<Rig*>(this)->masterMap()->getProperty(("/Engine/Master/" + name).c_str());
    }
    template <typename T>
    T* masterTranslator(const std::string& name)
    {
        return dynamic_cast<T*>(masterProperty(name)->translator());
    }
    bool on(const std::string& name)
    {
        auto* t = masterTranslator<TwoStateTranslator>(name);
        return t != nullptr && t->state();
    }
    void toggle(const std::string& name, bool on) { masterTranslator<TwoStateTranslator>(name)->toggle(on); }
};

} // namespace controlstest
