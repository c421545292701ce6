#pragma once
// Instant double on the real engine: the deck control harness with the properties of the
// master section, the preferences, the mixer channels and the loop lamps that a doubling
// reads and writes, registered as their owners register them, on an engine clock that
// moves only with the rendered frames; and short names for what a test looks at.
#include "foundation/translators/ExternalControllerTranslator.h"
#include "tests/controls/support/PlayCueHarness.h"
#include "tests/controls/support/SpeedControlHarness.h"

#include <QStringList>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace controlstest {

/** AutoGain's entries: "Off" then "-1" to "-8". */
constexpr int kAutoGainStart = 6;

/** The neighbours' properties at the values their owners start them with. The loop lamps
    belong to the loop control, which registers its own over these when it exists. */
inline void registerInstantDoubleNeighbours(StateMap* map)
{
    registerPlayCueNeighbours(map);
    registerSpeedControlNeighbours(map);
    // A doubling hands the source's cues and tempo on through the track's side file.
    enginetest::setSwitch(map, "/Engine/ReadMetaData", true);
    enginetest::setSwitch(map, "/Engine/WriteMetaData", true);
    registerSwitch(map, "/Engine/Master/InstantDoublingAvailable", true, "Off", "On");
    registerSwitch(map, "/Engine/Master/PellorMode", false, "Two Decks", "Four Decks");
    map->registerProperty(
        "/Engine/Preferences/AutoGain",
        StringListTranslator::createInitialState(kAutoGainStart, kAutoGainStart, "Off,-1,-2,-3,-4,-5,-6,-7,-8"), false);
    for (int d = 1; d <= 4; ++d) {
        const std::string deck = "/Engine/Deck" + std::to_string(d) + "/";
        map->registerProperty(deck + "Mixer/EqGain",
                              NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.1f, "%.1f dB",
                                                                            NormalizedFloatTranslator::Linear, 0),
                              true);
        QStringList lamps {"Loop"};
        for (int n : {1, 2, 4, 8})
            lamps << QString("SetLoop%1State").arg(n) << QString("CurrentLoopFactor%1").arg(n);
        for (const QString& lamp : lamps)
            registerSwitch(map, (deck + "Deck/" + lamp.toStdString()).c_str(), false, "Off", "On");
    }
}

/** The values a property takes, in order, each change once (flag changes left out). */
class ValueLog : public Property::Observer
{
public:
    explicit ValueLog(Property* property)
        : m_property(property)
    {
        m_property->addObserver(this);
        const std::lock_guard<std::mutex> guard(m_lock);
        m_values.clear(); // adding reports the current value
    }
    ~ValueLog() override { m_property->removeObserver(this); }

    void stateChanged(Property* property) override
    {
        auto* value = dynamic_cast<ExternalControllerTranslator*>(property->translator());
        if (value == nullptr)
            return;
        const float now = value->unnormalized();
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_values.empty() || m_values.back() != now)
            m_values.push_back(now);
    }

    std::vector<float> values() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_values;
    }

private:
    zem::refptr<Property> m_property;
    mutable std::mutex m_lock;
    std::vector<float> m_values;
};

/**
    The deck control harness with the doubling's neighbours registered before the controls
    are made (beforeControls runs after them). The engine clock stands still between
    rendered blocks, so a time-out is reached by rendering, never by waiting.
*/
class InstantDoubleHarness : public DeckControlHarness
{
public:
    explicit InstantDoubleHarness(const std::function<void(StateMap*)>& beforeControls = {})
        : DeckControlHarness(
            true,
            [&](StateMap* map) {
                registerInstantDoubleNeighbours(map);
                if (beforeControls)
                    beforeControls(map);
            },
            &stillClock)
    {
    }

    Property* global(const char* path) { return map->getProperty(path); }
    template <typename T>
    T* globalTranslator(const char* path)
    {
        return dynamic_cast<T*>(global(path)->translator());
    }

    /** "/Engine/Master/InstantDoublingAvailable". */
    bool available()
    {
        auto* flag = globalTranslator<TwoStateTranslator>("/Engine/Master/InstantDoublingAvailable");
        return flag != nullptr && flag->state();
    }
    int autoGain() { return globalTranslator<StringListTranslator>("/Engine/Preferences/AutoGain")->currentIdx(); }
    void setAutoGain(int index)
    {
        globalTranslator<StringListTranslator>("/Engine/Preferences/AutoGain")->setCurrentIdx(index);
    }
    void setMasterDeck(int deck)
    {
        globalTranslator<StringListTranslator>("/Engine/Master/MasterDeck")->setCurrentIdx(deck);
    }
    void setFourDecks(bool on) { globalTranslator<TwoStateTranslator>("/Engine/Master/PellorMode")->toggle(on); }

    /** Deck d's source choice, an entry of its list of the other three decks. */
    StringListTranslator* target(int d) { return translator<StringListTranslator>(d, "DoubleInstanceTarget"); }
    /** A press of deck d's DoubleInstance, as a skin or a controller sends it; the
        notifications heard so far are forgotten, so waitForLoad() waits for this one's. */
    void doubleOnto(int d)
    {
        observer.clear();
        set(d, "DoubleInstance", true);
    }
    bool doubleEditable(int d) { return translator<TwoStateTranslator>(d, "DoubleInstance")->editable(); }
    bool doubling(int d) { return isOn(d, "InstantDoubling"); }

    NormalizedFloatTranslator* number(int d, const char* name)
    {
        return translator<NormalizedFloatTranslator>(d, name);
    }
    NormalizedFloatTranslator* eqGain(int d)
    {
        return dynamic_cast<NormalizedFloatTranslator*>(
            map->getProperty(("/Engine/Deck" + std::to_string(d + 1) + "/Mixer/EqGain").c_str())->translator());
    }
    StringListTranslator* list(int d, const char* name) { return translator<StringListTranslator>(d, name); }
    int trackPosition(int d) { return translator<IntegerTranslator>(d, "TrackPosition")->value(); }

    /** Where deck d reads and whether it plays, as the engine knows it. */
    int position(int d) { return model(d).getNextReadPosition(); }
    bool playing(int d) { return device->getSignalPath(EDeck(d))->isPlaying(); }

    /** Ticks (without rendering) until deck d has loaded and analysed a track its
        TrackName asked for. */
    void waitForLoad(int d)
    {
        waitUntil([&] {
            idle();
            return notified("fileLoaded", d) && model(d).isFullyLoaded();
        });
    }

    /** Renders blocks of 4 x 512 frames, ticking after each, until done() or at most
        maxTicks; returns the ticks rendered. */
    int renderUntil(const std::function<bool()>& done, int maxTicks)
    {
        int ticks = 0;
        while (!done() && ticks < maxTicks) {
            render(4 * block);
            ++ticks;
        }
        return ticks;
    }

    /** Renders frames in blocks (no tick) into the deck outputs of decks a and b (left
        channels), starting at silence. */
    void renderDecks(int frames, int a, int b, std::vector<float>& outA, std::vector<float>& outB)
    {
        std::vector<float> left(block), right(block);
        std::vector<std::vector<float>> deckOut(8, std::vector<float>(block));
        for (int done = 0; done < frames; done += block) {
            const int n = std::min(block, frames - done);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* outputs[8];
            for (size_t i = 0; i < 8; ++i) {
                std::fill(deckOut[i].begin(), deckOut[i].end(), 0.0f);
                outputs[i] = deckOut[i].data();
            }
            audio(left.data(), right.data(), n, outputs);
            outA.insert(outA.end(), deckOut[size_t(2 * a)].begin(), deckOut[size_t(2 * a)].begin() + n);
            outB.insert(outB.end(), deckOut[size_t(2 * b)].begin(), deckOut[size_t(2 * b)].begin() + n);
        }
    }
};

} // namespace controlstest
