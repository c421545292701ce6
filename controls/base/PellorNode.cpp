#include "controls/base/PellorNode.h"

#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "foundation/base/Node.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/Translator.h"

namespace {

// Change types up to 4 carry values (code, increment, decrement, default); the ones
// above only switch how a value is shown.
constexpr int kLastValueChangeType = 4;

} // namespace

PellorNode::PellorNode(zem::Node* parent, std::string id, StateMap* map, EngineListener* listener)
    : RefcountedStateNode(parent, id, map)
    , m_listener(listener)
{
    if (EngineListener* live = m_listener.get())
        m_wrapper = live->engineWrapper();
}

PellorNode::~PellorNode()
{
    // RefcountedStateNode then turns weak pointers to the node null, before StateNode
    // takes the node's properties out of the map.
    m_listener.reset();
    m_wrapper.reset();
}

void PellorNode::setEngineListener(EngineListener* listener)
{
    m_listener = listener;
}

EngineListener* PellorNode::engineListener() const
{
    return m_listener.get();
}

EngineWrapper* PellorNode::engineWrapper() const
{
    return m_wrapper.get();
}

bool PellorNode::enginePresent() const
{
    const EngineWrapper* wrapper = m_wrapper.get();
    return wrapper != nullptr && wrapper->hasDevice();
}

bool PellorNode::acceptsChange(Property* property) const
{
    if (property == nullptr || !enginePresent())
        return false;
    const zem::refptr<Translator> translator(property->translator());
    auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
    return controller == nullptr || controller->lastChangeType() <= kLastValueChangeType;
}
