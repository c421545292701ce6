#pragma once
// Names of the effect racks and slots that several controls (rack, slots, one-knob
// effect, snapshots) share.
#include "controls/mixer/MixerConstants.h"

#include <array>
#include <string>

namespace controls {

/** The id of a deck's effect rack node, below the mixer channel node. */
constexpr const char* kFxRackNodeId = "FXRack";
/** The stem of a slot node's id: "FX1", "FX2" ... */
constexpr const char* kFxSlotNodeStem = "FX";

/** The tuning constant that gives the number of slots per rack, read below "/Constants/". */
constexpr const char* kNumFxConstant = "NumFX";
/** Slots per rack when the constant is missing (the built-in constants say 5). */
constexpr int kDefaultNumFx = 4;

/** The number of entries of a slot's effect list. */
constexpr int kEffectCount = 14;

/** A slot's effect list: no effect, then the registered names of the offered effects.
    "Re-Order" and "Feedback" exist in the engine but are not offered. */
constexpr std::array<const char*, kEffectCount> kEffectNames = {
    "",       "Delay",   "Reverb",       "Flanger", "Phaser", "Dual-Filter", "Distortion",
    "Strobe", "Reverse", "Beat-Reverse", "Brake",   "Repeat", "Resonator",   "Compressor",
};

/** The effect list index of "Flanger", whose extra parameter rests at full. */
constexpr int kFlangerEffectIndex = 3;

/** The rack's clear trigger, which every slot of the rack observes. */
constexpr const char* kClearFxRackName = "ClearFxRack";

/** The full path of a rack property: "/Engine/Deck<deckIndex + 1>/Mixer/FXRack/<name>". */
inline std::string fxRackPropertyPath(int deckIndex, const char* name)
{
    return mixerPropertyPath(deckIndex, kFxRackNodeId) + "/" + name;
}

/** The full path of a slot property:
    "/Engine/Deck<deckIndex + 1>/Mixer/FXRack/FX<slotIndex + 1>/<name>". */
inline std::string fxSlotPropertyPath(int deckIndex, int slotIndex, const char* name)
{
    return mixerPropertyPath(deckIndex, kFxRackNodeId) + "/" + kFxSlotNodeStem + std::to_string(slotIndex + 1) + "/"
        + name;
}

} // namespace controls
