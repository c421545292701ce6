#pragma once
// One deck's speed and tempo properties on the deck harness, read and written as a skin
// or a controller does, and what the engine did with them.
#include "tests/controls/support/DeckControlHarness.h"

#include <cstdio>
#include <string>
#include <vector>

namespace controlstest {

/** An absolute clock that stands still: the engine time then moves only with the
    rendered blocks, and a tap reads exactly the time rendered so far. */
inline double stillClock()
{
    return 0.0;
}

/** The properties of other owners the speed control reads (master section, preferences,
    play and cue), registered as those owners register them, unless one already did. */
inline void registerSpeedControlNeighbours(StateMap* map)
{
    const auto missing = [map](const std::string& path) {
        return map->getProperty(path.c_str())->translator() == nullptr;
    };
    if (missing("/Engine/Master/MasterDeck"))
        map->registerProperty("/Engine/Master/MasterDeck",
                              StringListTranslator::createInitialState(0, 0, "Deck A,Deck B,Deck C,Deck D,MBC"), true);
    if (missing("/Engine/Master/AnchorEditMode"))
        registerSwitch(map, "/Engine/Master/AnchorEditMode", false, "Off", "On");
    if (missing("/Engine/Preferences/ResetSpeedOnFileLoad"))
        registerSwitch(map, "/Engine/Preferences/ResetSpeedOnFileLoad", true, "Off", "On");
    if (missing("/Engine/Preferences/TransportMode"))
        registerSwitch(map, "/Engine/Preferences/TransportMode", false, "Normal", "Reverse");
    for (int d = 1; d <= 4; ++d) {
        const std::string deck = "/Engine/Deck" + std::to_string(d) + "/Deck/";
        if (missing(deck + "Sync"))
            registerSwitch(map, (deck + "Sync").c_str(), false, "Off", "On");
        if (missing(deck + "RelativeMode"))
            registerSwitch(map, (deck + "RelativeMode").c_str(), false, "Off", "On");
    }
}

/** A speed report of the engine, as the observer wrote it down. */
struct SpeedReport
{
    double speed = 0.0;
    bool ownCommand = false;
    double normalSpeed = 0.0;
};

/** The speed and tempo side of deck d. */
class SpeedDeck
{
public:
    SpeedDeck(DeckControlHarness& harness, int deck)
        : h(harness)
        , d(deck)
    {
    }

    NormalizedFloatTranslator* number(const char* name) { return h.translator<NormalizedFloatTranslator>(d, name); }
    StringListTranslator* list(const char* name) { return h.translator<StringListTranslator>(d, name); }

    void setRange(int index) { list("SpeedRange")->setCurrentIdx(index); }
    QString range() { return list("SpeedRange")->string(); }
    void setSlider(float value) { number("Speed")->setValue(value, 0, 0); }
    float slider() { return number("Speed")->value(); }
    float sliderPercent() { return number("Speed")->unnormalized(); }
    /** SpeedState: the deck's speed change shown, in percent. */
    float shownPercent() { return number("SpeedState")->unnormalized(); }
    float motorSpeed() { return number("ExternalPlatterMotorSpeed")->value(); }
    float bpm() { return number("CurrentBPM")->unnormalized(); }
    void setMultiplier(int index) { list("TempoMultiplier")->setCurrentIdx(index); }
    QString multiplier() { return list("TempoMultiplier")->string(); }
    void typeTempo(const QString& text) { h.translator<StringTranslator>(d, "SetOriginalTempo")->setString(text); }
    /** A press of the tap button. */
    void tap() { h.set(d, "TapTempo", true); }
    bool editable(const char* name) { return h.translator<ExternalControllerTranslator>(d, name)->editable(); }

    double engineSpeed() { return h.model(d).getCurrentSpeed(); }
    double trackTempo() { return h.model(d).getCurrentTempo(); }

    /** The deck's speed reports since the observer was last cleared, oldest first. */
    std::vector<SpeedReport> speedReports()
    {
        std::vector<SpeedReport> reports;
        for (const std::string& call : h.observer.calls("setSpeed(" + std::to_string(d) + ",")) {
            SpeedReport report;
            char flag[8] = {};
            if (std::sscanf(call.c_str(), "setSpeed(%*d, %lf, %7[a-z], %lf)", &report.speed, flag, &report.normalSpeed)
                == 3) {
                report.ownCommand = std::string(flag) == "true";
                reports.push_back(report);
            }
        }
        return reports;
    }
    /** How many of those the control commanded (the engine's own-command flag set). */
    int speedCommands()
    {
        int count = 0;
        for (const SpeedReport& report : speedReports())
            count += report.ownCommand ? 1 : 0;
        return count;
    }

    DeckControlHarness& h;
    const int d;
};

} // namespace controlstest
