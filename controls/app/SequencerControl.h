#pragma once
// The sequencer's node in the property tree.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"

/**
    The node "/Engine/Sequencer". It owns no property and hears nothing: it only holds the
    sequencer's place in the tree, so that saved states and skins that name it find a node.
*/
class SequencerControl : public PellorNode, public EngineObserver
{
public:
    /** The node "Sequencer" under parent (not added to it); it does not join listener. */
    SequencerControl(PellorNode* parent, EngineListener* listener, StateMap* map);
    ~SequencerControl() override;

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;
};
