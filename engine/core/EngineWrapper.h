#pragma once
// The engine's command interface, as far as the notification side needs it.
#include "foundation/base/refcounted.h"

/**
    The one entry through which everything outside the engine commands it. The
    EngineListener carries it to every engine part and control object; the commands
    arrive with the render device.
*/
class EngineWrapper : public zem::refcounted
{
public:
    EngineWrapper();
    ~EngineWrapper() override;
    EngineWrapper(const EngineWrapper&) = delete;
    EngineWrapper& operator=(const EngineWrapper&) = delete;
};
