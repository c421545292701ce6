/*
 * Holds the one shared pointer, null before any dynamic initialiser runs.
 */
#include "foundation/utils/ShiftState.h"

std::atomic<ShiftState*> ShiftState::mgr_ {nullptr};

ShiftState::~ShiftState() = default;
