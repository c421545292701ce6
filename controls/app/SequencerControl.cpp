/*
 * Builds the sequencer's tree node, leaving all work to PellorNode.
 */
#include "controls/app/SequencerControl.h"

#include "controls/app/AppConstants.h"

SequencerControl::SequencerControl(PellorNode* parent, EngineListener* listener, StateMap* map)
    : PellorNode(parent, controls::kSequencerNodeId, map, listener)
{
}

// No removeObserver() is needed, because the constructor never joins listener.
SequencerControl::~SequencerControl() = default;

void SequencerControl::translatorChanged(Property*, Translator*) {}

void SequencerControl::stateChanged(Property*) {}
