#pragma once
// The master section on the real engine, built in the engine root's order: the four deck
// controls, then the master section as the node "Master" under "/Engine" with the engine
// timer, and only then the render device and the one notification round. Its properties
// are read and written as a skin or a controller does; rendering with constant deck
// inputs shows what the crossfader does to the master output.
#include "controls/mixer/MasterControl.h"
#include "engine/api/MasterSectionWrapper.h"
#include "engine/api/MixerChannelWrapper.h"
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/Device.h"
#include "tests/controls/support/DeckControlHarness.h"
#include "tests/controls/support/MasterPropertyAccess.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace controlstest {

/** One rendered level per master channel. */
struct MasterLevels
{
    double left = 0.0;
    double right = 0.0;
};

/** The deck harness with the master section made as the engine root makes it. */
class MasterSectionHarness : public DeckControlHarness, public MasterPropertyAccess<MasterSectionHarness>
{
public:
    /** With completeEngine false the facade stays without device until complete(); with
        absoluteTime the engine clock reads that clock (see DeckControlHarness). */
    explicit MasterSectionHarness(bool completeEngine = true, const std::function<void(StateMap*)>& beforeControls = {},
                                  double (*absoluteTime)() = nullptr)
        : DeckControlHarness(false, beforeControls, absoluteTime)
    {
        master = new MasterControl(engineNode.get(), listener.get(), map.get(), timer.get());
        engineNode->addChildNode(master.get());
        if (completeEngine)
            complete();
    }

    ~MasterSectionHarness() { master = nullptr; }

    /** The facade gets a render device, without the notification round complete() adds:
        the next change of a property is the first one the controls act on. */
    void attachEngineWithoutRound()
    {
        device = new Device(listener.get(), nullptr, timer.get());
        wrapper->setDevice(device.get());
        wrapper->setup(rate, block);
        map->setStateDeSerializer(nullptr);
    }

    StateMap* masterMap() { return map.get(); }
    /** A trigger fired and let go, as a button does. */
    void fire(const std::string& name)
    {
        toggle(name, true);
        toggle(name, false);
    }
    bool editable(const std::string& name)
    {
        auto* t = dynamic_cast<ExternalControllerTranslator*>(masterProperty(name)->translator());
        return t != nullptr && t->editable();
    }
    float value(const std::string& name) { return masterTranslator<NormalizedFloatTranslator>(name)->value(); }
    void setValue(const std::string& name, float v) { masterTranslator<NormalizedFloatTranslator>(name)->setValue(v); }
    int index(const std::string& name) { return masterTranslator<StringListTranslator>(name)->currentIdx(); }
    void select(const std::string& name, int i) { masterTranslator<StringListTranslator>(name)->setCurrentIdx(i); }

    /** "Deck<d+1>Crossfader<Left|Right>". */
    static std::string side(int d, bool left)
    {
        return "Deck" + std::to_string(d + 1) + (left ? "CrossfaderLeft" : "CrossfaderRight");
    }

    const Crossfader& mainFader() const { return device->getMainCrossfader(); }
    const Crossfader& pflFader() const { return device->getPFLCrossfader(); }

    /** Every deck plays its line input, so a constant input reaches the sides unchanged. */
    void useLineInputs()
    {
        for (int d = 0; d < 4; ++d)
            wrapper->mixerChannel(d)->activateLineIn(true);
    }

    /**
        Renders frames with constant line inputs (left and right value per deck) and returns
        the master's mean level over the last block, when the fader's gains have long
        settled. The engine's own ramps take a few dozen frames; 16 blocks leave them far
        behind.
    */
    MasterLevels renderConstant(const std::array<std::array<float, 2>, 4>& inputs, int blocks = 16)
    {
        std::vector<std::vector<float>> deckInputs(8, std::vector<float>(static_cast<size_t>(block)));
        float* inputPointers[8];
        for (int d = 0; d < 4; ++d)
            for (int c = 0; c < 2; ++c) {
                std::fill(deckInputs[size_t(2 * d + c)].begin(), deckInputs[size_t(2 * d + c)].end(),
                          inputs[size_t(d)][size_t(c)]);
                inputPointers[2 * d + c] = deckInputs[size_t(2 * d + c)].data();
            }
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        for (int b = 0; b < blocks; ++b) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* out[2] = {left.data(), right.data()};
            audioBlock(out, nullptr, nullptr, inputPointers, block);
        }
        idle();
        MasterLevels levels;
        for (int i = 0; i < block; ++i) {
            levels.left += left[size_t(i)];
            levels.right += right[size_t(i)];
        }
        levels.left /= block;
        levels.right /= block;
        return levels;
    }

    zem::refptr<MasterControl> master;
};

} // namespace controlstest
