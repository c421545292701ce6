/*
 * Keeps the defaulted constructor and destructor out of the header.
 */
#include "engine/core/EngineWrapper.h"

EngineWrapper::EngineWrapper() = default;

EngineWrapper::~EngineWrapper() = default;
