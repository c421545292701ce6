#pragma once
// Names of a deck's mixer channel that other controls (master section, snapshots) reach
// by path.
#include <string>

namespace controls {

/** The id of a deck's mixer channel node, below the deck node "Deck<n>". */
constexpr const char* kMixerNodeId = "Mixer";

/** The full path of a mixer channel property: "/Engine/Deck<deckIndex + 1>/Mixer/<name>". */
inline std::string mixerPropertyPath(int deckIndex, const char* name)
{
    return "/Engine/Deck" + std::to_string(deckIndex + 1) + "/" + kMixerNodeId + "/" + name;
}

} // namespace controls
