#pragma once
// The toolbar's node in the property tree.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"

/**
    The node "/Engine/ToolBar". It owns no property and hears nothing: it only holds the
    toolbar's place in the tree, so that saved states and skins that name it find a node.
*/
class ToolBarControl : public PellorNode, public EngineObserver
{
public:
    /** The node "ToolBar" under parent (not added to it); it does not join listener. */
    ToolBarControl(PellorNode* parent, EngineListener* listener, StateMap* map);
    ~ToolBarControl() override;

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;
};
