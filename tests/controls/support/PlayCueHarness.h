#pragma once
// The play and cue control on the real engine: the deck control harness plus the
// properties of the master section, the preferences and the speed control that the play
// and cue control reads, registered as their owners register them, and short names for
// its buttons, lamps and displays.
#include "engine/deck/DeckEngine.h"
#include "engine/deck/ScratchDeck.h"
#include "foundation/translators/TimeTranslator.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <QStringList>

#include <functional>
#include <string>

namespace controlstest {

/** The properties of other owners that the play and cue control reads, at the values
    their owners start them with. */
inline void registerPlayCueNeighbours(StateMap* map)
{
    map->registerProperty("/Engine/Master/MasterDeck",
                          StringListTranslator::createInitialState(0, 0, "Deck A,Deck B,Deck C,Deck D,MBC"), true);
    map->registerProperty("/Engine/Master/MasterDeckSet",
                          StringListTranslator::createInitialState(0, 0, "Deck A,Deck B,Deck C,Deck D,External"), true);
    registerSwitch(map, "/Engine/Master/AutoMasterDeck", false, "Off", "On");
    registerSwitch(map, "/Engine/Preferences/QuantizeTo16th", true, "No", "Yes");
    registerSwitch(map, "/Engine/Preferences/AutoRelativeSpeed", true, "Off", "Automatic");
    registerSwitch(map, "/Engine/Preferences/SendMIDIBeatFlash", true, "Off", "On");
    registerSwitch(map, "/Engine/Preferences/TransportMode", false, "Normal", "Reverse");
    for (int d = 1; d <= 4; ++d) {
        const std::string node = "/Engine/Deck" + std::to_string(d) + "/Deck/";
        // The speed control registers these when it exists; forced, so its own win.
        map->registerProperty(node + "Speed",
                              NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -8.0f, 8.0f, 0.01f, "%.2f %%",
                                                                            NormalizedFloatTranslator::Linear, 0),
                              true);
        map->registerProperty(node + "SpeedState",
                              NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -8.0f, 8.0f, -1.0f, "%.1f %%",
                                                                            NormalizedFloatTranslator::Linear, 0),
                              true);
    }
}

/**
    The deck control harness with the play and cue control's neighbours registered before
    the controls are made. beforeControls runs after them (a test attaches its saved state
    there).
*/
class PlayCueHarness : public DeckControlHarness
{
public:
    explicit PlayCueHarness(bool completeEngine = true, const std::function<void(StateMap*)>& beforeControls = {})
        : DeckControlHarness(completeEngine, [&](StateMap* map) {
            registerPlayCueNeighbours(map);
            if (beforeControls)
                beforeControls(map);
        })
    {
    }

    Property* global(const char* path) { return map->getProperty(path); }
    void setGlobal(const char* path, bool on)
    {
        dynamic_cast<TwoStateTranslator*>(global(path)->translator())->toggle(on);
    }
    StringListTranslator* list(const char* path)
    {
        return dynamic_cast<StringListTranslator*>(global(path)->translator());
    }
    TimeTranslator* time(int d, const char* name) { return translator<TimeTranslator>(d, name); }
    NormalizedFloatTranslator* fraction(int d, const char* name)
    {
        return translator<NormalizedFloatTranslator>(d, name);
    }
    bool editable(int d, const char* name) { return translator<TwoStateTranslator>(d, name)->editable(); }
    bool flashing(int d, const char* name) { return translator<TwoStateTranslator>(d, name)->flashing(); }

    /** The speed change in percent the speed control shows. */
    void setSpeedState(int d, float percent) { fraction(d, "SpeedState")->setUnnormalized(percent); }

    /** Where deck d reads, as the engine knows it. */
    int position(int d) { return model(d).getNextReadPosition(); }
    bool playing(int d) { return device->getSignalPath(EDeck(d))->isPlaying(); }
    int cuePoint(int d) { return model(d).getCuePosition(); }
    bool cueBlinkingInEngine(int d) { return model(d).playbackCore().engine().isCueBlinking(); }
    bool relativeInEngine(int d) { return device->getSignalPath(EDeck(d))->isRelativeVinyl(); }
    bool timecodeInEngine(int d) { return device->isTimecodeControlled(EDeck(d)); }
    bool relativeSpeedInEngine(int d) { return device->isRelativeSpeedMode(EDeck(d)); }
    bool slaveInEngine(int d) { return device->getSignalPath(EDeck(d))->isSlave(); }
};

/** Counts the notifications of a property (value and flag changes alike). */
class NotificationCounter : public Property::Observer
{
public:
    explicit NotificationCounter(Property* property)
        : m_property(property)
    {
        m_property->addObserver(this);
        count = 0; // adding reports the current value once
    }
    ~NotificationCounter() override { m_property->removeObserver(this); }
    void stateChanged(Property*) override { ++count; }
    int count = 0;

private:
    zem::refptr<Property> m_property;
};

/** A generated click track written as a WAV file; returns the track (length, beats). */
inline SyntheticTracks::Track writeClickTrack(const juce::File& file, double bpm, double seconds)
{
    SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, bpm, seconds);
    EXPECT_TRUE(enginetest::writeWav(file, track.left, track.right, DeckControlHarness::rate));
    return track;
}

} // namespace controlstest
