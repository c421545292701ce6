// The tempo a DJ counts, on real recordings: thirty-second cuts of freely licensed
// game music (electronic, rock, metal, tracker modules) and drum machine demo songs
// played by recorded drum kits (R&B, a swung groove, electro), decoded as the
// program decodes them and analysed in the full tempo range. Each cut's tempo and
// how it was established are in tests/fixtures/music/README.md.
#include "audiofiles/analysis/BeatDetector.h"
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace TempoRealMusicTest_cpp {

class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

juce::File musicFixture(const std::string& name)
{
    const char* source = std::getenv("ZORVANE_SOURCE_DIR");
    return juce::File(juce::String(source ? source : "."))
        .getChildFile("tests/fixtures/music")
        .getChildFile(juce::String(name));
}

/** The tempo the analysis finds for the file in the full range, -1 when it cannot be read. */
double analyseFile(const juce::File& file)
{
    FModAudioFormat format;
    std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(file));
    if (!reader || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return -1.0;
    constexpr int block = 4096;
    reader->setMaxReadingBufferSize(block);
    const int length = int(reader->lengthInSamples);
    const double rate = reader->sampleRate;
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(length / rate, int(rate), 60, 250));
    zem::refptr<BeatDetector> detector(new BeatDetector(rate, length, 5.0, data));
    juce::AudioBuffer<float> buffer(2, block);
    for (int at = 0; at < length; at += block) {
        const int count = std::min(block, length - at);
        if (!reader->read(&buffer, 0, count, at, true, true))
            return -1.0;
        detector->process(buffer.getReadPointer(0), buffer.getReadPointer(1), count, at + count >= length);
    }
    return detector->getEstimatedBPM();
}

struct Recording
{
    const char* file;
    double bpm;
};

void PrintTo(const Recording& r, std::ostream* out)
{
    *out << r.file << " at " << r.bpm;
}

// The cuts' tempi are known to about a percent (see the README); a wrong octave or
// a triplet relative lies far outside that.
constexpr double tolerance = 0.02;

const Recording recordings[] = {
    {"nexuiz-beast-of-insanity.ogg", 140.0},
    {"nexuiz-desert3.ogg", 138.0},
    {"nexuiz-digital-pursuit.ogg", 120.0},
    {"nexuiz-infight.ogg", 140.0},
    {"nexuiz-neuronal-diving.ogg", 130.0},
    {"nexuiz-northern-lights.ogg", 105.0},
    {"nexuiz-sixtyfour.ogg", 127.0},
    {"nexuiz-sixtyfour-revisited.ogg", 127.0},
    {"nexuiz-subcities.ogg", 135.0},
    {"nexuiz-thru-the-mirror.ogg", 120.0},
    {"fof-escape-from-chaosland.ogg", 135.0},
    {"fof-metal-madness.ogg", 150.0},
    {"fof-war-of-freedom.ogg", 140.0},
    {"fof-armygeddon.ogg", 170.0},
    {"fof-chaos-god.ogg", 170.0},
    {"fof-mutilated-mime.ogg", 180.0},
    // Read as 4/5 and 4/3 of their tempo before the family was chosen by the onsets.
    {"fof-internal-degeneration.ogg", 190.0},
    {"nexuiz-chaos-fog.ogg", 141.0},
    // Humanized drum kits: R&B at 98, swung eighths (whose triplets fall on the
    // sixteenths of 150), and an electro groove that read half.
    {"h2-georgy-porgy.ogg", 98.0},
    {"h2-jazzy.ogg", 100.0},
    {"h2-tr808-demo.ogg", 125.0},
    {"mod-high-score.ogg", 125.0},
    {"mod-over-theme.ogg", 125.0},
    {"mod-gardien-go.ogg", 150.0},
    {"mod-area2-game.ogg", 150.0},
};

class RealMusic : public ::testing::TestWithParam<Recording>
{
protected:
    LogCapture log;
};

TEST_P(RealMusic, ReportsTheCountedTempo)
{
    const Recording r = GetParam();
    const juce::File file = musicFixture(r.file);
    ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
    const double found = analyseFile(file);
    EXPECT_NEAR(found, r.bpm, tolerance * r.bpm);
}

INSTANTIATE_TEST_SUITE_P(Cuts, RealMusic, ::testing::ValuesIn(recordings), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace TempoRealMusicTest_cpp
