// The deck control's transport and key branches against the real engine. Two decks
// hold the same track at the same place: a button of deck 1's control must do to deck 1
// what the named command does to deck 2, down to the rendered samples. The key buttons,
// resets and lights are checked on the properties themselves.
#include "tests/controls/support/DeckControlHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace DeckCommandsTest_cpp {

using namespace controlstest;

constexpr int kStart = 2 * 44100;   // where each case starts
constexpr int kRendered = 30 * 512; // what it renders afterwards
constexpr double kTrackSeconds = 8.0;

/** A drum track with a steady 440 Hz tone over it, whose pitch the rendered zero
    crossings show; returns its length in frames. */
int writeToneAndDrums(const juce::File& file, double bpm, double seconds)
{
    SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, bpm, seconds);
    for (size_t i = 0; i < track.left.size(); ++i) {
        const float tone = float(0.4 * std::sin(2.0 * M_PI * 440.0 * double(i) / track.sampleRate));
        track.left[i] = 0.3f * track.left[i] + tone;
        track.right[i] = 0.3f * track.right[i] + tone;
    }
    EXPECT_TRUE(enginetest::writeWav(file, track.left, track.right, DeckControlHarness::rate));
    return track.length();
}

/**
    What a deck did over a case: where it is, how it plays and what it sounded like. Two
    decks given the same commands do not render the same samples: the time-stretcher
    draws on the engine's one random sequence, and after a jump each deck's streaming
    thread fills its buffer in its own time. The sound is therefore compared only where
    nothing else shows the command (the key), by its zero crossings (its pitch) within a
    few percent, on ground both decks have played before.
*/
struct Fingerprint
{
    int position = 0;
    double speed = 0.0;
    bool fastReading = false;
    double barPhase = 0.0;
    int anchors = 0;
    int crossings = 0;
};

std::ostream& operator<<(std::ostream& out, const Fingerprint& f)
{
    return out << "position " << f.position << ", speed " << f.speed << ", fast " << f.fastReading << ", phase "
               << f.barPhase << ", anchors " << f.anchors << ", crossings " << f.crossings;
}

bool near(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

testing::AssertionResult sameEffect(const Fingerprint& a, const Fingerprint& b, bool bySound)
{
    if (a.position == b.position && a.speed == b.speed && a.fastReading == b.fastReading && a.barPhase == b.barPhase
        && a.anchors == b.anchors && (!bySound || near(a.crossings, b.crossings, 0.05)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << a << "\n  differs from\n" << b;
}

class DeckCommandsTest : public ::testing::Test
{
protected:
    static constexpr int ours = 0;
    static constexpr int twin = 1;

    void SetUp() override
    {
        trackFrames = writeToneAndDrums(folder.file("track.wav"), 120.0, kTrackSeconds);
        // Registered by the preferences and play and cue controls in the program.
        registerSwitch(h.map.get(), "/Engine/Preferences/TransportMode", false, "Normal", "Reverse");
        for (int d : {ours, twin})
            registerSwitch(h.map.get(), ("/Engine/Deck" + std::to_string(d + 1) + "/Deck/RelativeMode").c_str(), false,
                           "Off", "On");
        h.device->zem_setInternalMixerMode(false);
        h.loadThroughTrackName(std::vector<int> {ours, twin}, folder.file("track.wav"));
        // Both decks' streaming buffers hold the ground every case starts on.
        restart();
        render();
    }

    void setReverse(bool on)
    {
        dynamic_cast<TwoStateTranslator*>(h.map->getProperty("/Engine/Preferences/TransportMode")->translator())
            ->toggle(on);
    }
    bool relativeMode(int d) { return h.isOn(d, "RelativeMode"); }

    /** Both decks playing from the same place, the grid phase as loaded. */
    void restart()
    {
        for (int d : {ours, twin}) {
            h.commands(d).pause();
            h.commands(d).resetPhase();
            h.commands(d).setNextReadPosition(kStart);
            h.commands(d).play();
        }
        h.idle();
    }

    /** Renders both decks' own outputs and reads what they did. */
    std::array<Fingerprint, 2> render()
    {
        std::vector<float> left(kRendered), right(kRendered);
        std::vector<std::vector<float>> decks(8, std::vector<float>(kRendered, 0.0f));
        for (int at = 0; at < kRendered; at += DeckControlHarness::block) {
            float* outputs[8];
            for (int i = 0; i < 8; ++i)
                outputs[i] = decks[size_t(i)].data() + at;
            h.audio(left.data() + at, right.data() + at, DeckControlHarness::block, outputs);
        }
        h.idle();
        std::array<Fingerprint, 2> result;
        for (int d : {ours, twin}) {
            TimeStretchableAudioSource& model = h.model(d);
            Fingerprint& f = result[size_t(d)];
            f.position = model.getNextReadPosition();
            f.speed = model.getCurrentSpeed();
            f.fastReading = model.isFastReading();
            f.barPhase = model.getBarPhase(false, nullptr);
            f.anchors = model.getAnchorCount();
            const std::vector<float>& sound = decks[size_t(2 * d)];
            for (size_t i = 1; i < sound.size(); ++i)
                if ((sound[i - 1] < 0.0f) != (sound[i] < 0.0f))
                    ++f.crossings;
        }
        return result;
    }

    TestFolder folder;
    DeckControlHarness h;
    int trackFrames = 0;
};

TEST_F(DeckCommandsTest, TheRenderedDecksTellTheCommandsApart)
{
    // The comparison below only means something if opposite commands sound different.
    struct Pair
    {
        const char* name;
        std::function<void(DeckWrapper&, bool)> command;
        bool bySound;
    };
    const Pair pairs[] = {
        {"nudge", [](DeckWrapper& d, bool up) { d.startNudge(up, false); }, false},
        {"phase nudge", [](DeckWrapper& d, bool up) { d.startNudge(up, true); }, false},
        {"offset", [](DeckWrapper& d, bool up) { up ? d.forwardOffset(false) : d.backwardOffset(false); }, false},
        {"phase offset", [](DeckWrapper& d, bool up) { up ? d.forwardOffset(true) : d.backwardOffset(true); }, false},
        {"search", [](DeckWrapper& d, bool up) { up ? d.seekForward(true) : d.seekBackward(true); }, false},
        {"key", [](DeckWrapper& d, bool up) { d.setPitch(up ? 7.0 : -7.0); }, true},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        restart();
        pair.command(h.commands(ours), true);
        pair.command(h.commands(twin), false);
        const auto f = render();
        EXPECT_FALSE(sameEffect(f[ours], f[twin], pair.bySound));
        for (int d : {ours, twin}) {
            h.commands(d).setPitch(0.0);
            h.commands(d).stopNudge();
            h.commands(d).seekForward(false);
            h.commands(d).seekBackward(false);
        }
    }
}

TEST_F(DeckCommandsTest, ButtonsDoWhatTheirCommandsDo)
{
    struct Case
    {
        const char* name;
        bool reverse;
        bool external;
        std::function<void()> press;              // on our deck's control
        std::function<void(DeckWrapper&)> expect; // on the twin deck
        std::function<void()> release;
        std::function<void(DeckWrapper&)> expectRelease;
        bool bySound = false;
    };
    auto on = [&](const char* name) { return [this, name] { h.set(ours, name, true); }; };
    auto off = [&](const char* name) { return [this, name] { h.set(ours, name, false); }; };
    auto nothing = [] {};
    auto none = [](DeckWrapper&) {};
    auto stopNudge = [](DeckWrapper& d) { d.stopNudge(); };
    const int end = trackFrames;
    const std::vector<Case> cases = {
        {"search forward", false, false, on("SeekForward"),
         [](DeckWrapper& d) {
             d.suspendSynchronization();
             d.seekForward(true);
         },
         off("SeekForward"),
         [](DeckWrapper& d) {
             d.resumeSynchronization();
             d.seekForward(false);
         }},
        {"search backward", false, false, on("SeekBackward"),
         [](DeckWrapper& d) {
             d.suspendSynchronization();
             d.seekBackward(true);
         },
         off("SeekBackward"),
         [](DeckWrapper& d) {
             d.resumeSynchronization();
             d.seekBackward(false);
         }},
        {"search under external control", false, true, on("SeekForward"), none, off("SeekForward"), none},
        {"to the start", false, false, on("SeekTrackStart"), [](DeckWrapper& d) { d.setNextReadPosition(0); }, nothing,
         none},
        {"to the start under external control", false, true, on("SeekTrackStart"), none, off("SeekTrackStart"), none},
        {"to the end, pressed", false, false, on("SeekTrackEnd"), [end](DeckWrapper& d) { d.setNextReadPosition(end); },
         nothing, none},
        {"to the end, released", false, false,
         [&] {
             h.set(ours, "SeekTrackEnd", true);
             h.commands(ours).setNextReadPosition(kStart);
             h.set(ours, "SeekTrackEnd", false);
         },
         [end](DeckWrapper& d) { d.setNextReadPosition(end); }, nothing, none},
        {"to the end under external control", false, true, on("SeekTrackEnd"), none, off("SeekTrackEnd"), none},
        {"nudge forward", false, false, on("NudgeForward"), [](DeckWrapper& d) { d.startNudge(true, false); },
         off("NudgeForward"), stopNudge},
        {"nudge forward, reverse", true, false, on("NudgeForward"), [](DeckWrapper& d) { d.startNudge(false, false); },
         off("NudgeForward"), stopNudge},
        {"nudge backward", false, false, on("NudgeBackward"), [](DeckWrapper& d) { d.startNudge(false, false); },
         off("NudgeBackward"), stopNudge},
        {"nudge backward, reverse", true, false, on("NudgeBackward"), [](DeckWrapper& d) { d.startNudge(true, false); },
         off("NudgeBackward"), stopNudge},
        {"phase nudge forward", false, false, on("NudgePhaseForward"), [](DeckWrapper& d) { d.startNudge(true, true); },
         off("NudgePhaseForward"), stopNudge},
        {"phase nudge backward, reverse", true, false, on("NudgePhaseBackward"),
         [](DeckWrapper& d) { d.startNudge(true, true); }, off("NudgePhaseBackward"), stopNudge},
        {"nudge under external control", false, true, on("NudgeBackward"),
         [](DeckWrapper& d) { d.startNudge(false, false); }, off("NudgeBackward"), stopNudge},
        {"offset forward", false, false, on("OffsetForward"), [](DeckWrapper& d) { d.forwardOffset(false); },
         off("OffsetForward"), none},
        {"offset forward, reverse", true, false, on("OffsetForward"), [](DeckWrapper& d) { d.backwardOffset(false); },
         off("OffsetForward"), none},
        {"offset backward", false, false, on("OffsetBackward"), [](DeckWrapper& d) { d.backwardOffset(false); },
         nothing, none},
        {"offset backward, reverse", true, false, on("OffsetBackward"), [](DeckWrapper& d) { d.forwardOffset(false); },
         nothing, none},
        {"phase offset forward", false, false, on("OffsetPhaseForward"), [](DeckWrapper& d) { d.forwardOffset(true); },
         off("OffsetPhaseForward"), none},
        {"phase offset backward", false, false, on("OffsetPhaseBackward"),
         [](DeckWrapper& d) { d.backwardOffset(true); }, off("OffsetPhaseBackward"), none},
        {"phase offset backward, reverse", true, false, on("OffsetPhaseBackward"),
         [](DeckWrapper& d) { d.forwardOffset(true); }, off("OffsetPhaseBackward"), none},
        {"offset under external control", false, true, on("OffsetForward"),
         [](DeckWrapper& d) { d.forwardOffset(false); }, off("OffsetForward"), none},
        {"anchor at the now line", false, false, on("AddAnchorAtNowLine"),
         [](DeckWrapper& d) { d.setToAnchorAndPosition(d.getNearestBeat(), kStart); }, nothing, none},
        {"key", false, false, [&] { h.setKey(ours, 7.0f); }, [](DeckWrapper& d) { d.setPitch(7.0); },
         [&] { h.setKey(ours, 0.0f); }, [](DeckWrapper& d) { d.setPitch(0.0); }, true},
        {"key under the key lock", false, false,
         [&] {
             h.set(ours, "KeyTempoLock", true);
             h.setKey(ours, 7.0f);
         },
         [](DeckWrapper& d) { d.setLock(true); }, off("KeyTempoLock"), [](DeckWrapper& d) { d.setLock(false); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setReverse(c.reverse);
        h.set(ours, "ExternalControl", c.external);
        // The play and cue control hands our deck to the timecode (which turns no record
        // here): the twin is put in the same timecode state.
        h.commands(twin).setDeckTimecodeControlled(h.device->isTimecodeControlled(EDeck(ours)), false);
        h.commands(twin).setAbsoluteTCMode(!h.device->getSignalPath(EDeck(ours))->isRelativeVinyl());
        restart();
        c.press();
        c.expect(h.commands(twin));
        const auto f = render();
        EXPECT_TRUE(sameEffect(f[ours], f[twin], c.bySound));
        c.release();
        c.expectRelease(h.commands(twin));
        h.render(512);
    }
    setReverse(false);
    h.set(ours, "ExternalControl", false);
}

TEST_F(DeckCommandsTest, TriggersThatActTurnThemselvesOffUnlessTheirSenderDoes)
{
    struct Case
    {
        const char* name;
        bool staysOn;
    };
    const Case cases[] = {{"SeekTrackStart", false},
                          {"SeekTrackEnd", true},
                          {"OffsetForward", true},
                          {"OffsetBackward", false},
                          {"OffsetPhaseForward", true},
                          {"AddAnchorAtNowLine", false},
                          {"SetExternalControlChannelExclusively", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.set(ours, c.name, true);
        EXPECT_EQ(h.isOn(ours, c.name), c.staysOn);
        h.set(ours, c.name, false);
    }
}

TEST_F(DeckCommandsTest, OffsetsUnderExternalControlSwitchToRelativeMode)
{
    h.set(ours, "OffsetForward", true);
    EXPECT_FALSE(relativeMode(ours)) << "not under external control";
    h.set(ours, "ExternalControl", true);
    h.set(ours, "OffsetBackward", true);
    EXPECT_TRUE(relativeMode(ours));
    EXPECT_FALSE(relativeMode(twin));

    h.set(ours, "RelativeMode", false);
    h.set(ours, "ExternalControl", false);
    h.set(ours, "TrackHasAnchors", true);
    EXPECT_TRUE(relativeMode(ours)) << "a track with anchors plays in relative mode";
}

TEST_F(DeckCommandsTest, ExternalControlTakesTheSearchButtonsAway)
{
    h.set(ours, "ExternalControl", true);
    EXPECT_FALSE(h.translator<TwoStateTranslator>(ours, "SeekForward")->editable());
    EXPECT_FALSE(h.translator<TwoStateTranslator>(ours, "SeekBackward")->editable());
    EXPECT_TRUE(h.translator<TwoStateTranslator>(twin, "SeekForward")->editable());
    h.set(ours, "ExternalControl", false);
    EXPECT_TRUE(h.translator<TwoStateTranslator>(ours, "SeekForward")->editable());
    EXPECT_TRUE(h.translator<TwoStateTranslator>(ours, "SeekBackward")->editable());
}

/** Counts the changes of a property to on. */
class OnCounter : public Property::Observer
{
public:
    void stateChanged(Property* property) override
    {
        auto* t = dynamic_cast<TwoStateTranslator*>(property->translator());
        if (t != nullptr && t->state())
            ++count;
    }
    int count = 0;
};

TEST_F(DeckCommandsTest, ExclusiveExternalControlTakesTheChannelOnceAndLetsGoOnTheNextPress)
{
    OnCounter owns;
    h.property(ours, "DeckOwnsTimeCodeChannel")->addObserver(&owns);
    h.set(ours, "SetExternalControlChannelExclusively", true);
    EXPECT_TRUE(h.isOn(ours, "ExternalControl"));
    EXPECT_EQ(owns.count, 1);
    h.set(ours, "SetExternalControlChannelExclusively", false);
    h.set(ours, "SetExternalControlChannelExclusively", true);
    EXPECT_FALSE(h.isOn(ours, "ExternalControl"));
    EXPECT_EQ(owns.count, 1);
    h.property(ours, "DeckOwnsTimeCodeChannel")->removeObserver(&owns);
}

// ---------------------------------------------------------------------------------------
// Key

TEST_F(DeckCommandsTest, KeyButtonsStepBySemitonesWithinTheRange)
{
    struct Case
    {
        float from;
        const char* press;
        const char* held; // the other button, held down meanwhile, or null
        float to;
    };
    const Case cases[] = {
        {0.0f, "IncrementKey", nullptr, 1.0f},         {3.27f, "DecrementKey", nullptr, 2.27f},
        {11.5f, "IncrementKey", nullptr, 12.0f},       {-11.5f, "DecrementKey", nullptr, -12.0f},
        {12.0f, "IncrementKey", nullptr, 12.0f},       {5.0f, "IncrementKey", "DecrementKey", 0.0f},
        {-5.0f, "DecrementKey", "IncrementKey", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.press);
        h.setKey(ours, c.from);
        if (c.held != nullptr)
            h.set(ours, c.held, true);
        h.click(ours, c.press);
        EXPECT_NEAR(h.key(ours), c.to, 1e-5);
        if (c.held != nullptr)
            h.set(ours, c.held, false);
    }
}

TEST_F(DeckCommandsTest, KeyResetsRemoveWholeSemitonesOrTheFraction)
{
    // The first integer n whose key reads just below n in single precision, if any: the
    // resets must count it as whole.
    float belowWhole = 0.0f;
    for (int n = 1; n <= 12 && belowWhole == 0.0f; ++n) {
        h.setKey(ours, float(n));
        if (h.key(ours) < float(n))
            belowWhole = h.key(ours);
    }
    struct Case
    {
        float key;
        float afterReset;
        float afterResetDecimal;
    };
    std::vector<Case> cases = {{3.27f, 0.27f, 3.0f}, {-2.5f, -0.5f, -2.0f}, {3.0f, 0.0f, 3.0f},
                               {-7.0f, 0.0f, -7.0f}, {0.4f, 0.4f, 0.0f},    {0.0f, 0.0f, 0.0f}};
    if (belowWhole != 0.0f)
        cases.push_back({belowWhole, 0.0f, belowWhole});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        h.setKey(ours, c.key);
        h.click(ours, "KeyReset"); // press and release: the second pass changes nothing more
        EXPECT_NEAR(h.key(ours), c.afterReset, 1e-5);
        h.setKey(ours, c.key);
        h.click(ours, "KeyResetDecimal");
        EXPECT_NEAR(h.key(ours), c.afterResetDecimal, 1e-5);
    }
}

TEST_F(DeckCommandsTest, PitchedLightsShowShiftsOfAHundredthAndMore)
{
    struct Case
    {
        float key;
        float reads;
        bool up;
        bool down;
    };
    const Case cases[] = {{0.004f, 0.0f, false, false},  {0.01f, 0.01f, true, false}, {-0.01f, -0.01f, false, true},
                          {-0.004f, 0.0f, false, false}, {5.5f, 5.5f, true, false},   {0.0f, 0.0f, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        h.setKey(ours, c.key);
        EXPECT_NEAR(h.key(ours), c.reads, 1e-6);
        EXPECT_EQ(h.isOn(ours, "KeyIsPitchedUp"), c.up);
        EXPECT_EQ(h.isOn(ours, "KeyIsPitchedDown"), c.down);
    }
}

TEST_F(DeckCommandsTest, TheKeyLockHoldsTheKeyAgainstEverything)
{
    h.setKey(ours, 3.0f);
    h.set(ours, "KeyTempoLock", true);
    EXPECT_TRUE(h.model(ours).getLock()) << "pitch and tempo go together";
    EXPECT_FALSE(h.isOn(ours, "KeyIsPitchedUp"));
    for (const char* name : {"Key", "IncrementKey", "DecrementKey"})
        EXPECT_FALSE(h.translator<ExternalControllerTranslator>(ours, name)->editable()) << name;

    h.setKey(ours, -4.0f);
    h.translator<NormalizedFloatTranslator>(ours, "Key")->setValue(0.9f, 0, 0);
    h.click(ours, "IncrementKey");
    h.click(ours, "KeyReset");
    h.click(ours, "KeyResetDecimal");
    EXPECT_FLOAT_EQ(h.key(ours), 3.0f);

    // A new track keeps the key while the lock holds it.
    writeDrumTrack(folder.file("second.wav"), 124.0, 4.0);
    h.loadThroughTrackName(ours, folder.file("second.wav"));
    EXPECT_FLOAT_EQ(h.key(ours), 3.0f);
    EXPECT_TRUE(h.model(ours).getLock()) << "the new track was told of the lock";

    h.set(ours, "KeyTempoLock", false);
    EXPECT_FALSE(h.model(ours).getLock());
    EXPECT_TRUE(h.isOn(ours, "KeyIsPitchedUp"));
    EXPECT_TRUE(h.translator<ExternalControllerTranslator>(ours, "Key")->editable());
    h.loadThroughTrackName(ours, folder.file("track.wav"));
    EXPECT_FLOAT_EQ(h.key(ours), 0.0f) << "a new track starts unshifted";
    EXPECT_FLOAT_EQ(h.key(twin), 0.0f);
}

} // namespace DeckCommandsTest_cpp
