#pragma once
// The deck controls on the real engine, as DeckControlHarness builds them, with what the
// scratch wheel control reads of the preferences and the master section, a frozen
// wall clock (the engine time is only what was rendered) and the same track on two decks:
// "ours", driven through the wheel, mouse and platter properties, and a "twin" that gets
// engine commands directly or nothing at all, to compare with.
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace controlstest {

/** The wall clock stands still: the engine time between blocks is exactly what the blocks
    rendered, whenever the test looks at it. */
inline double frozenClock()
{
    return 0.0;
}

/** The preferences and master properties the scratch wheel control reads, as their owners
    register them. */
inline void registerWheelPreferences(StateMap* map)
{
    const std::string sensitivities = "1,2,3,4,5,6,7,8,9";
    map->registerProperty("/Engine/Preferences/ScratchSensivity",
                          StringListTranslator::createInitialState(4, 4, sensitivities), false);
    map->registerProperty("/Engine/Preferences/NudgeSensivity",
                          StringListTranslator::createInitialState(4, 4, sensitivities), false);
    map->registerProperty("/Engine/Preferences/PlatterSpeedTolerance",
                          StringListTranslator::createInitialState(0, 0, std::string("Low,Medium,High,Very High")),
                          false);
    map->registerProperty("/Engine/Preferences/WheelStoppedMovingTime",
                          NormalizedFloatTranslator::createInitialState(0.05f, 0.05f, 0.0f, 1000.0f, -1.0f, "%.2f %%",
                                                                        NormalizedFloatTranslator::Linear, 0),
                          true);
    // 10 seconds on show.
    const float zoom = 9.0f / 39.0f;
    map->registerProperty("/Engine/Master/WaveformZoom",
                          NormalizedFloatTranslator::createInitialState(zoom, zoom, 1.0f, 40.0f, -1.0f, "%.1f s",
                                                                        NormalizedFloatTranslator::Linear, 0),
                          true);
    enginetest::setText(map, "/Constants/WheelRampUpTime", "60");
}

/**
    Two decks holding the same track, both standing at start; the engine time is past the
    first second (platter messages before it only record their time). Renders in blocks of
    512 frames with an idle tick after every third block (35 ms), as the engine root does
    every 40 ms.
*/
class ScratchWheelHarness
{
public:
    static constexpr int ours = 0;
    static constexpr int twin = 1;
    static constexpr int start = 2 * 44100;
    static constexpr int blocksPerTick = 3;

    ScratchWheelHarness()
        : h(true, registerWheelPreferences, &frozenClock)
    {
        writeDrumTrack(folder.file("track.wav"), 120.0, 8.0);
        h.loadThroughTrackName(std::vector<int> {ours, twin}, folder.file("track.wav"));
        render(44100);
        standAt(start);
    }

    /** Both decks paused at position, the wheels and platters let go. */
    void standAt(int position)
    {
        for (int d : {ours, twin}) {
            h.commands(d).pause();
            h.commands(d).setNextReadPosition(position);
        }
        h.idle();
    }
    /** Both decks playing from position. */
    void playFrom(int position)
    {
        for (int d : {ours, twin}) {
            h.commands(d).pause();
            h.commands(d).setNextReadPosition(position);
            h.commands(d).play();
        }
        h.idle();
    }

    /** Renders frames (rounded up to whole blocks), ticking as the engine root does. */
    void render(int frames)
    {
        std::vector<float> left(DeckControlHarness::block), right(DeckControlHarness::block);
        for (int done = 0; done < frames; done += DeckControlHarness::block) {
            h.audio(left.data(), right.data(), DeckControlHarness::block);
            if (++m_blocks % blocksPerTick == 0)
                h.idle();
        }
    }
    void renderSeconds(double seconds) { render(int(seconds * DeckControlHarness::rate)); }

    /** Renders blocks, calling each before every block (when given), and returns how far
        deck d moved per frame. */
    double speed(int d, int blocks, const std::function<void()>& each = {})
    {
        const int from = position(d);
        for (int b = 0; b < blocks; ++b) {
            if (each)
                each();
            render(DeckControlHarness::block);
        }
        return double(position(d) - from) / (blocks * DeckControlHarness::block);
    }

    int position(int d) { return h.model(d).getNextReadPosition(); }
    bool held(int d) { return h.model(d).isScratching(); }
    int engineMode(int d) { return int(h.device->getSignalPath(EDeck(d))->getControlMode()); }
    int firstBar(int d) { return h.model(d).getFirstBarPosition(); }

    void move(int d, const char* name, float delta)
    {
        h.translator<DeltaActionTranslator>(d, name)->setValue(delta, 0, 0);
    }
    void wheel(float delta, int d = ours) { move(d, "ExternalScratchWheelMove", delta); }
    void touch(bool on, int d = ours) { h.set(d, "ExternalScratchWheelTouch", on); }
    void mouseDown(bool on, int d = ours) { h.set(d, "MouseScratchTouch", on); }
    void drag(float delta, int d = ours) { move(d, "MouseScratchOrNudge", delta); }
    void mode(int index, int d = ours) { h.translator<StringListTranslator>(d, "ControlMode")->setCurrentIdx(index); }
    int modeIndex(int d = ours) { return h.translator<StringListTranslator>(d, "ControlMode")->currentIdx(); }
    void platter(float x, const char* name = "ExternalPlatterSpeed", int d = ours)
    {
        h.translator<NormalizedFloatTranslator>(d, name)->setValue(x, 0, 0);
    }
    void preference(const char* path, int index)
    {
        dynamic_cast<StringListTranslator*>(h.map->getProperty(path)->translator())->setCurrentIdx(index);
    }
    void sensitivities(int scratch, int nudge)
    {
        preference("/Engine/Preferences/ScratchSensivity", scratch - 1);
        preference("/Engine/Preferences/NudgeSensivity", nudge - 1);
    }
    void stoppedMovingTime(float milliseconds)
    {
        dynamic_cast<NormalizedFloatTranslator*>(
            h.map->getProperty("/Engine/Preferences/WheelStoppedMovingTime")->translator())
            ->setUnnormalized(milliseconds);
    }
    /** The engine time, in seconds. */
    double now() { return h.timer->getExactTime(); }

    TestFolder folder;
    DeckControlHarness h;

private:
    int m_blocks = 0;
};

} // namespace controlstest
