#pragma once
// The quick cue and loop controls on the real engine: the play and cue harness plus the
// loop preferences and the controller's Control key, registered as their owners register
// them, and a log of the commands the decks are given, interleaved with the property
// changes a test follows.
#include "engine/api/DeckWrapper.h"
#include "tests/controls/support/PlayCueHarness.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace controlstest {

constexpr int kBeatFrames = 22050; // one beat at 120 BPM

/** The loop preferences and the Control key at the values their owners start them with. */
inline void registerQuickCueLoopNeighbours(StateMap* map)
{
    registerSwitch(map, "/Engine/Preferences/LoopOutMode", true, "16th", "Smart");
    registerSwitch(map, "/Engine/Preferences/QuickloopSize", false, "Bar", "Beat");
    registerSwitch(map, "/Engine/Preferences/QuickloopMode", false, "Cut And Grow", "Direct");
    map->registerProperty("/Engine/ControlStates/Control",
                          StringListTranslator::createInitialState(0, 0, "Released,Pressed"), true);
}

/**
    What each deck was asked to do, as "quickLoop(2, 0, 1)" (flags as 0 and 1), oldest
    first; the value changes of watched properties join the same line as "RelativeMode=1",
    so a test sees which came first.
*/
class CommandLog : public DeckWrapper::CommandWatcher, public Property::Observer
{
public:
    void deckCommand(int deck, const char* command, std::initializer_list<double> arguments) override
    {
        std::string text = std::string(command) + "(";
        bool first = true;
        for (double argument : arguments) {
            char number[40];
            std::snprintf(number, sizeof(number), "%.17g", argument);
            text += (first ? "" : ", ") + std::string(number);
            first = false;
        }
        _add(deck, text + ")");
    }

    /** Logs the value changes of deck d's property name from now on. */
    void watch(DeckControlHarness& h, int d, const std::string& name)
    {
        Property* property = h.property(d, name);
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_watched[property] = {d, name};
            m_values[property] = _value(property);
        }
        property->addObserver(this);
    }

    void stateChanged(Property* property) override
    {
        std::pair<int, std::string> watched;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            const auto found = m_watched.find(property);
            if (found == m_watched.end())
                return;
            const int value = _value(property);
            // Flag changes (editable, flashing) are not value changes.
            if (value == m_values[property])
                return;
            m_values[property] = value;
            watched = {found->second.first, found->second.second + "=" + std::to_string(value)};
        }
        _add(watched.first, watched.second);
    }

    /** Deck d's entries so far. */
    std::vector<std::string> of(int d) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> found;
        for (const auto& entry : m_entries)
            if (entry.first == d)
                found.push_back(entry.second);
        return found;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_entries.clear();
    }

private:
    static int _value(Property* property)
    {
        auto* translator = dynamic_cast<TwoStateTranslator*>(property->translator());
        return translator != nullptr && translator->state() ? 1 : 0;
    }
    void _add(int deck, std::string text)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_entries.emplace_back(deck, std::move(text));
    }

    mutable std::mutex m_lock;
    std::vector<std::pair<int, std::string>> m_entries;
    std::map<Property*, std::pair<int, std::string>> m_watched;
    std::map<Property*, int> m_values;
};

/** The play and cue harness with the loop preferences and the Control key, and every
    deck's commands logged. With completeEngine false the facade stays without device
    (and so without decks to log) until completeAndLog() is called. */
class QuickCueLoopHarness : public PlayCueHarness
{
public:
    explicit QuickCueLoopHarness(bool completeEngine = true)
        : PlayCueHarness(false, registerQuickCueLoopNeighbours)
    {
        if (completeEngine)
            completeAndLog();
    }
    ~QuickCueLoopHarness()
    {
        if (device) {
            for (int d = 0; d < 4; ++d)
                commands(d).setCommandWatcher(nullptr);
        }
    }

    /** Gives the facade its device, has every property heard once and logs the decks'
        commands from then on. */
    void completeAndLog()
    {
        complete();
        for (int d = 0; d < 4; ++d)
            commands(d).setCommandWatcher(&sent);
    }

    /** Holds or lets go the controller's Control key. */
    void holdControl(bool held) { list("/Engine/ControlStates/Control")->setCurrentIdx(held ? 1 : 0); }

    /** Deck d's loop as the engine holds it: active, in and out frames. */
    struct Loop
    {
        bool active;
        int in;
        int out;
    };
    Loop loop(int d) { return {model(d).getLoopActive(), model(d).getLoopIn(), model(d).getLoopOut()}; }

    CommandLog sent;
};

} // namespace controlstest
