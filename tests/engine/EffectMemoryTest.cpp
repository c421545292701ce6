// A DJ who keeps changing effects: the units replaced on a playing deck give their buffers
// back to the system once they are released, so the process does not grow with every change.
// The delay and loop buffers of the units are hundreds of KB to MBs; the C library's default
// raises its threshold for mapping blocks of their own to the largest block freed so far, after
// which such buffers come from the heap and stay there, free but resident, when released.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/EffectsRack.h"
#include "engine/mixer/Device.h"
#include "foundation/base/RetireList.h"
#include "foundation/utils/EffectNames.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace EffectMemoryTest_cpp {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EFFECT_MEMORY_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define EFFECT_MEMORY_TEST_SANITIZED 1
#endif
#endif
#ifdef EFFECT_MEMORY_TEST_SANITIZED
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

constexpr int kFrames = 512;

/** The render device as the engine root builds it, rendered block by block by the test. */
struct RenderDevice
{
    RenderDevice()
    {
        enginetest::registerMasterProperties(map.get());
        device = new Device(listener.get(), nullptr, timer.get());
        device->setup(44100.0, kFrames);
        for (std::vector<float>& channel : channels)
            channel.assign(kFrames, 0.0f);
    }
    ~RenderDevice()
    {
        device = nullptr;
        zem::RetireList::releaseRetired();
    }

    void block()
    {
        float* master[2] = {channels[0].data(), channels[1].data()};
        float* cue[2] = {channels[2].data(), channels[3].data()};
        float* none[8] = {};
        const float* inputs[8] = {};
        int masterDeck = -1;
        double tempo = 120.0, barPhase = 0.0, next16Tempo = -1.0, next16Position = -1.0;
        bool nudging = false;
        device->audio(master, none, cue, none, inputs, kFrames, masterDeck, tempo, barPhase, next16Tempo,
                      next16Position, nudging);
    }

    /** Chooses the effect in slot 0 of deck 1 and lets the engine take it and release the one it replaced. */
    void choose(EffectType type)
    {
        device->getSignalPath(Deck1)->getEffectsRack().setEffect(
            0, juce::String::fromUTF8(pellorNameForEffectType(type).toUtf8().constData()));
        for (int i = 0; i < 4; ++i) {
            block();
            device->idle();
            timer->process();
        }
        zem::RetireList::releaseRetired();
    }

    zem::refptr<StateMap> map {enginetest::makeStateMap()};
    zem::refptr<EngineListener> listener {new EngineListener(map.get())};
    zem::refptr<PellorTimer> timer {new PellorTimer(map.get())};
    zem::refptr<Device> device;
    std::vector<float> channels[4];
};

/** Bytes the allocator holds free rather than giving them back. */
long long keptFree()
{
    return (long long)(mallinfo2().fordblks);
}

TEST(EffectMemoryTest, ReplacedUnitsGiveTheirBuffersBack)
{
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps memory its own way";
    RenderDevice engine;
    // Every unit once, so that whatever is made once for the process is made.
    for (EffectType type = 1; type <= 15; ++type)
        engine.choose(type);
    engine.choose(0);

    const long long before = keptFree();
    for (int round = 0; round < 3; ++round)
        for (EffectType type = 1; type <= 15; ++type) {
            engine.choose(type);
            engine.choose(0);
            const long long kept = keptFree() - before;
            EXPECT_LT(kept, 512 * 1024) << "after " << pellorNameForEffectType(type).toStdString() << " was released ("
                                        << kept / 1024 << " KB more held free)";
            if (kept >= 512 * 1024)
                return;
        }
}

} // namespace EffectMemoryTest_cpp
