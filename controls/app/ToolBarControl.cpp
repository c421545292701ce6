/*
 * Gives the toolbar a tree node with empty handlers.
 */
#include "controls/app/ToolBarControl.h"

#include "controls/app/AppConstants.h"

// listener only supplies the base's weak links to the engine.
ToolBarControl::ToolBarControl(PellorNode* parent, EngineListener* listener, StateMap* map)
    : PellorNode(parent, controls::kToolBarNodeId, map, listener)
{
}

ToolBarControl::~ToolBarControl() = default;

void ToolBarControl::translatorChanged(Property*, Translator*) {}

void ToolBarControl::stateChanged(Property*) {}
