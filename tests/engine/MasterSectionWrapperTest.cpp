// The master section's command object on a render device: each mixing command gives the
// same master and headphone signals as the device's own command with the same values,
// the master deck, sync, recorder, metronome and calibration commands reach their
// targets, and commands after the device has gone do nothing.
#include "engine/api/MasterSectionWrapper.h"
#include "engine/deck/SignalPath.h"
#include "engine/master/Metronome.h"
#include "engine/master/Recorder.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/StubDeckSource.h"
#include "tests/engine/support/WavReadBack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace MasterSectionWrapperTest_cpp {

using namespace enginetest;

// Shared by the tone decks and the render device: ToneSource works out its step per frame from
// this rate, so a device running at another rate would shift the pitches.
constexpr double sampleRate = 44100.0;
constexpr int bufferSize = 512;

/** Each deck plays a sine of its own pitch and level, and plays for the master choice. */
class ToneSource : public StubDeckSource
{
public:
    explicit ToneSource(EDeck deck)
        : m_deck(deck)
    {
    }
    // Overwrites the buffers rather than adding to them. An index of 0 gives 220 Hz at level 0.1
    // and an index of 2 gives 660 Hz at 0.2, so a change in the share of one deck shows in the
    // mix. The right channel is half the left, so swapped or merged channels show as well.
    void process(double* left, double* right, int frames) override
    {
        const double step = 2.0 * M_PI * (220.0 * (m_deck + 1)) / sampleRate;
        for (int i = 0; i < frames; ++i, ++m_cursor) {
            left[i] = (0.1 + 0.05 * m_deck) * std::sin(step * double(m_cursor));
            right[i] = 0.5 * left[i];
        }
    }

private:
    EDeck m_deck;
    // Frames played so far. It runs on from block to block, so the sine has no jump at a block
    // edge, and it starts at 0 in each new source, so separate renders line up sample for sample.
    long m_cursor = 0;
};

// Matches the source factory that OfflineRender takes. Only the deck matters here; the step of the
// tone comes from the constant above, not from the rate passed in.
zem::refptr<SignalPathSource> makeTone(double, EDeck deck, bool, EngineListener*, ChannelDevice*)
{
    return zem::refptr<SignalPathSource>(new ToneSource(deck));
}

/** A render device of tone decks, with the limiter off so that the mix stays linear. */
struct ToneRender : OfflineRender
{
    ToneRender()
        : OfflineRender(sampleRate, bufferSize, &makeTone)
    {
        // The base class has built the property map by the time this body runs, and the setting is
        // in place before a test renders its first block.
        setText(map.get(), "/Constants/LimiterActive", "False");
    }
};

/** Whether two renders gave the same master and headphone signals, sample for sample. */
::testing::AssertionResult sameSignals(const OfflineRender& a, const OfflineRender& b)
{
    // The samples are compared exactly, with no tolerance, since both renders should do the same
    // arithmetic. The length is taken from the first render, so both must have rendered the same
    // number of frames. Two empty renders count as the same.
    const std::vector<float>* pairs[][2] = {{&a.master.left, &b.master.left},
                                            {&a.master.right, &b.master.right},
                                            {&a.cue.left, &b.cue.left},
                                            {&a.cue.right, &b.cue.right}};
    // In the same order as the pairs above, since one index picks both.
    const char* names[] = {"master left", "master right", "cue left", "cue right"};
    for (int p = 0; p < 4; ++p)
        for (size_t k = 0; k < pairs[p][0]->size(); ++k)
            if ((*pairs[p][0])[k] != (*pairs[p][1])[k])
                return ::testing::AssertionFailure() << names[p] << " differs at frame " << k << ": "
                                                     << (*pairs[p][0])[k] << " vs " << (*pairs[p][1])[k];
    return ::testing::AssertionSuccess();
}

// Renders each case three times: through the wrapper, through the device's own commands, and
// without the command under test. The first two must match exactly. The third must differ, or a
// wrapper command and a device command that both did nothing would pass unnoticed.
TEST(MasterSectionWrapperTest, MixingCommandsSoundAsTheDevicesOwnCommandsWithTheSameValues)
{
    struct Case
    {
        const char* name;
        // What the wrapper is given, and what the device is given for the same effect.
        std::function<void(MasterSectionWrapper&)> command;
        std::function<void(Device&)> direct;
        // The same without the command under test: it must sound different.
        std::function<void(Device&)> without;
    };
    // The baseline for commands that can be heard from the device's initial state. The other cases
    // need some setup first, and their baseline repeats that setup.
    const auto nothing = [](Device&) {};
    const Case cases[] = {
        {"crossFade", [](MasterSectionWrapper& w) { w.crossFade(0.2); }, [](Device& d) { d.zem_crossFade(0.2); },
         nothing},
        {"setCrossFaderCurve", [](MasterSectionWrapper& w) { w.setCrossFaderCurve(0.0); },
         [](Device& d) { d.zem_setCrossFaderCurve(0.0); }, nothing},
        {"setCrossfaderAlgorithm", [](MasterSectionWrapper& w) { w.setCrossfaderAlgorithm(1); },
         [](Device& d) { d.zem_setCrossfaderAlgorithm(1); }, nothing},
        {"setCrossfaderAlgorithmInverted",
         [](MasterSectionWrapper& w) {
             // The inversion is tried with algorithm 1 and the fader off its initial place. The
             // baseline below makes the same two settings, so only the inversion can account for
             // the difference.
             w.setCrossfaderAlgorithm(1);
             w.setCrossfaderAlgorithmInverted(true);
             w.crossFade(0.2);
         },
         [](Device& d) {
             d.zem_setCrossfaderAlgorithm(1);
             d.zem_setCrossfaderAlgorithmInverted(true);
             d.zem_crossFade(0.2);
         },
         [](Device& d) {
             d.zem_setCrossfaderAlgorithm(1);
             d.zem_crossFade(0.2);
         }},
        {"setCrossFaderPFL",
         [](MasterSectionWrapper& w) {
             w.setCrossFaderPFL(true);
             w.crossFade(0.0);
         },
         [](Device& d) {
             d.zem_setCrossFaderPFL(true);
             d.zem_crossFade(0.0);
         },
         [](Device& d) { d.zem_crossFade(0.0); }},
        {"startCrossfaderTransform",
         [](MasterSectionWrapper& w) {
             w.crossFade(0.9);
             w.startCrossfaderTransform(true);
         },
         [](Device& d) {
             d.zem_crossFade(0.9);
             d.zem_startCrossfaderTransform(true);
         },
         [](Device& d) { d.zem_crossFade(0.9); }},
        {"stopCrossfaderTransform",
         [](MasterSectionWrapper& w) {
             // Here the baseline is a transform that is still running, not an untouched device:
             // what has to be heard is that the stop ended it.
             w.crossFade(0.9);
             w.startCrossfaderTransform(true);
             w.stopCrossfaderTransform();
         },
         [](Device& d) {
             d.zem_crossFade(0.9);
             d.zem_startCrossfaderTransform(true);
             d.zem_stopCrossfaderTransform();
         },
         [](Device& d) {
             d.zem_crossFade(0.9);
             d.zem_startCrossfaderTransform(true);
         }},
        {"setCrossfaderInputLeft",
         [](MasterSectionWrapper& w) {
             // The fader goes to one end, 1.0, for the left assignment and to the other, 0.0, for
             // the right one below, so that moving deck 3 to that side changes the mix.
             w.crossFade(1.0);
             w.setCrossfaderInputLeft(Deck3, true);
         },
         [](Device& d) {
             d.zem_crossFade(1.0);
             d.zem_setCrossfaderInputLeft(Deck3, true);
         },
         [](Device& d) { d.zem_crossFade(1.0); }},
        {"setCrossfaderInputRight",
         [](MasterSectionWrapper& w) {
             w.crossFade(0.0);
             w.setCrossfaderInputRight(Deck3, true);
         },
         [](Device& d) {
             d.zem_crossFade(0.0);
             d.zem_setCrossfaderInputRight(Deck3, true);
         },
         [](Device& d) { d.zem_crossFade(0.0); }},
        {"setMasterVolume", [](MasterSectionWrapper& w) { w.setMasterVolume(0.4); },
         [](Device& d) { d.zem_setMasterVolume(0.4); }, nothing},
        {"setPhoneVolume", [](MasterSectionWrapper& w) { w.setPhoneVolume(0.4); },
         [](Device& d) { d.zem_setPhoneVolume(0.4); }, nothing},
        {"setCueMix", [](MasterSectionWrapper& w) { w.setCueMix(0.6); }, [](Device& d) { d.zem_setCueMix(0.6); },
         nothing},
        {"enableSplitCueMode",
         [](MasterSectionWrapper& w) {
             // The baseline has the same cue mix of 0.5, so the difference comes from the split
             // alone and not from the master entering the headphones.
             w.setCueMix(0.5);
             w.enableSplitCueMode(true);
         },
         [](Device& d) {
             d.zem_setCueMix(0.5);
             d.zem_enableSplitCueMode(true);
         },
         [](Device& d) { d.zem_setCueMix(0.5); }},
        {"setInternalMixerMode", [](MasterSectionWrapper& w) { w.setInternalMixerMode(false); },
         [](Device& d) { d.zem_setInternalMixerMode(false); }, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New devices for each case, so no fader, volume or transform carries over from the case
        // before.
        ToneRender wrapped;
        ToneRender direct;
        ToneRender without;
        // Deck 2 is cued, so that the headphone commands have something to mix.
        for (ToneRender* r : {&wrapped, &direct, &without})
            r->device->getSignalPath(Deck2)->zem_cueSelect(true);
        MasterSectionWrapper wrapper(wrapped.device.get());
        c.command(wrapper);
        c.direct(*direct.device);
        c.without(*without.device);
        // All three render the same 6 * 512 = 3072 frames, as sameSignals compares them index by
        // index.
        for (ToneRender* r : {&wrapped, &direct, &without})
            r->render(6 * bufferSize, bufferSize);
        EXPECT_TRUE(sameSignals(wrapped, direct));
        // Also fails if nothing was rendered at all, since empty signals count as the same.
        EXPECT_FALSE(sameSignals(wrapped, without)) << "the command changed nothing one can hear";
    }
}

TEST(MasterSectionWrapperTest, MasterDeckAndSyncCommandsReachTheDevice)
{
    ToneRender r;
    MasterSectionWrapper wrapper(r.device.get());
    wrapper.setMasterDeck(Deck2);
    // Each command is followed by at least one rendered block before the device is asked, so the
    // test does not require a change to show before then.
    r.render(bufferSize, bufferSize);
    EXPECT_EQ(r.device->getMasterDeck(), Deck2);

    // Deck 4 stays synchronized to the end of the test. That rules it out as master in the last
    // step, where deck 3 is expected.
    wrapper.setDeckSynchronized(Deck4, true);
    r.render(bufferSize, bufferSize);
    EXPECT_TRUE(r.device->getSignalPath(Deck4)->isSlave());
    // A deck that was not named must stay free.
    EXPECT_FALSE(r.device->getSignalPath(Deck3)->isSlave());

    // Clears the master chosen by hand, so the automatic choice below starts from none and cannot
    // pass by keeping an old one.
    wrapper.setMasterDeck(DeckNone);
    r.render(bufferSize, bufferSize);
    EXPECT_EQ(r.device->getMasterDeck(), DeckNone);

    // Every deck has been audible as long as the others: each later deck beats the
    // truncated score of the one before, so the last that follows no one wins, deck 3.
    wrapper.setAutoMasterDeck(true);
    r.render(4 * bufferSize, bufferSize);
    EXPECT_EQ(r.device->getMasterDeck(), Deck3);
}

TEST(MasterSectionWrapperTest, CalibrationCommandsReachTheDecksReadingThatInputChannel)
{
    ToneRender r;
    MasterSectionWrapper wrapper(r.device.get());
    // Decks 1 and 3 both read input channel 2 from here on; deck 2 keeps channel 1.
    r.device->zem_setTimecodeChannel(Deck1, 2);
    // The first argument is the input channel, not the deck, so one call has to reach both decks
    // that read channel 2. The three values differ, so mixed-up settings would show.
    wrapper.setVinylGeneration(2, 5);
    wrapper.setVinylThreshold(2, 7);
    wrapper.setLeadIn(2, 3);
    for (EDeck d : {Deck1, Deck2, Deck3, Deck4}) {
        SCOPED_TRACE(testing::Message() << "deck " << d + 1);
        SignalPath& channel = *r.device->getSignalPath(d);
        const bool reads2 = d == Deck1 || d == Deck3;
        // Decks on other channels must keep their initial values, 1 here and 0 for the threshold.
        EXPECT_EQ(channel.getVinylGeneration(), reads2 ? 5 : 1);
        EXPECT_EQ(channel.getVinylThreshold(), reads2 ? 7 : 0);
        // The lead-in shifts corrected time-code positions by 155 per step.
        bool outOfRange = false;
        // A lead-in of 3 gives 10000 - 155 * 4 = 9380, and the untouched 0 gives 10000 - 155 =
        // 9845. These are whole numbers that a double holds exactly, so an exact comparison works.
        EXPECT_EQ(channel.correctTimeCodePosition(false, 10000.0, outOfRange),
                  10000.0 - 155.0 * ((reads2 ? 3 : 0) + 1));
    }
}

TEST(MasterSectionWrapperTest, TheRecorderWritesTheMasterToTheFileNamedInUtf8)
{
    TestFolder folder;
    // The dash and the accented letters lie outside ASCII, so a name read in another encoding
    // would lead to a different file and the read-back would fail.
    const juce::File file = folder.file(QString::fromUtf8("mix – été.wav"));
    ToneRender r;
    MasterSectionWrapper wrapper(r.device.get());
    wrapper.setRecorderFileName(file.getFullPathName().toRawUTF8());
    wrapper.enableRecording(true);
    // Recording counts as on from the command itself, before the file is open.
    EXPECT_TRUE(r.device->getRecorder()->isRecording());
    r.device->idle(); // the idle tick opens the file
    r.render(8 * bufferSize, bufferSize);
    // No idle tick follows before the file is read back, so it must be complete without one.
    wrapper.enableRecording(false);
    EXPECT_FALSE(r.device->getRecorder()->isRecording());

    const ReadBack recorded = readWithJuce(file);
    ASSERT_TRUE(recorded.ok()) << recorded.error;
    // 8 blocks of 512 make 4096 frames: what was rendered between on and off, with no block lost
    // at either end.
    EXPECT_EQ(recorded.frames(), 8 * bufferSize);

    // Created only now, so the count covers just the call with a null name, which must be reported
    // once and not crash.
    LogCapture log;
    wrapper.setRecorderFileName(nullptr);
    EXPECT_EQ(log.count("MasterSectionWrapper::setRecorderFileName"), 1);
}

TEST(MasterSectionWrapperTest, TheMetronomeLoadsTheNamedClickWhenSwitchedOn)
{
    TestFolder folder;
    const juce::File click = folder.file("click.wav");
    const SyntheticTracks::Track sample = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 0.5);
    ASSERT_TRUE(writeWav(click, sample.left, sample.right, sampleRate));
    ToneRender r;
    MasterSectionWrapper wrapper(r.device.get());
    // The name has to come before the first start: as MetronomeTest shows, a name given later does
    // not change the click.
    wrapper.setMetronomFilename(click.getFullPathName());
    wrapper.setMetronome(true);
    // Only the state and the chosen file are checked, so there is no need to wait for the sample
    // to load or to render a block.
    EXPECT_TRUE(r.device->getMetronome()->isPlaying());
    EXPECT_EQ(r.device->getMetronome()->getFile(), click);
    wrapper.setMetronome(false);
    EXPECT_FALSE(r.device->getMetronome()->isPlaying());
}

TEST(MasterSectionWrapperTest, CommandsAfterTheDeviceHasGoneDoNothing)
{
    ToneRender r;
    MasterSectionWrapper wrapper(r.device.get());
    // The wrapper was given a bare pointer and outlives the device here, so each call below has to
    // notice that its target is gone.
    r.device = nullptr;
    wrapper.setInternalMixerMode(false);
    wrapper.setCrossfaderAlgorithm(2);
    wrapper.setCrossfaderAlgorithmInverted(true);
    wrapper.setCrossFaderPFL(true);
    wrapper.crossFade(0.1);
    wrapper.setCrossFaderCurve(0.1);
    wrapper.startCrossfaderTransform(true);
    wrapper.stopCrossfaderTransform();
    wrapper.setCrossfaderInputLeft(Deck3, true);
    wrapper.setCrossfaderInputRight(Deck3, true);
    wrapper.setMasterVolume(0.1);
    wrapper.setPhoneVolume(0.1);
    wrapper.setCueMix(0.1);
    wrapper.enableSplitCueMode(true);
    wrapper.setMetronome(true);
    wrapper.setDeckSynchronized(Deck2, true);
    wrapper.setMasterDeck(Deck2);
    wrapper.setAutoMasterDeck(true);
    wrapper.setRecorderFileName("/tmp/never.wav");
    wrapper.enableRecording(true);
    wrapper.setVinylGeneration(1, 2);
    wrapper.setVinylThreshold(1, 2);
    wrapper.setLeadIn(1, 2);
    wrapper.setMetronomFilename("/tmp/never-click.wav");
    // The calls have no results to check; getting this far without a crash is the test.
    SUCCEED() << "nothing reached a device that no longer exists";
}

} // namespace MasterSectionWrapperTest_cpp
