// Key-lock time stretching: the fade curve and the search offsets, the fade length and
// tolerated drift at each speed, quick fades on engine jumps, and on a synthetic tone
// the heard frequency staying put while the tempo changes, with no step larger than a
// cross-fade makes. The per-sample path allocates nothing and draws its random numbers
// from the engine's own generator.
#include "engine/api/EngineListener.h"
#include "engine/core/EngineRandom.h"
#include "engine/sources/DirectAccessReader.h"
#include "engine/deck/FadeCurve.h"
#include "engine/deck/TimeStretchReader.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace TimeStretchReaderTest_cpp {

using namespace enginetest;

constexpr double kRate = 44100.0;

/** A decoded track in memory, read the way the streaming buffer reads: linear
    interpolation in single precision, silence outside the track. */
class MemorySource : public DirectAccessReader, public zem::refcounted
{
public:
    MemorySource(std::vector<float> left, std::vector<float> right, double rate = kRate)
        : m_left(std::move(left))
        , m_right(std::move(right))
        , m_rate(rate)
    {
    }

    int getTotalLength() const override { return int(m_left.size()); }
    double getSampleRate() const override { return m_rate; }

    void readInterpolatedStereoSample(double position, bool, int&, double& left, double& right) override
    {
        const int size = int(m_left.size());
        if (!(position >= 0.0) || position >= double(size - 1)) {
            left = right = 0.0;
            return;
        }
        const int i = int(position);
        const float t = float(position - i);
        left = double(m_left[size_t(i)] * (1.0f - t) + m_left[size_t(i + 1)] * t);
        right = double(m_right[size_t(i)] * (1.0f - t) + m_right[size_t(i + 1)] * t);
    }

    const float* getBufferAt(bool rightChannel, int frame, int count) override
    {
        m_bufferRequests.fetch_add(1);
        if (!m_resident || frame < 0 || frame + count > int(m_left.size()))
            return nullptr;
        return (rightChannel ? m_right : m_left).data() + frame;
    }

    /** Whether getBufferAt() hands out anything (a cold streaming buffer does not). */
    void setResident(bool resident) { m_resident = resident; }
    int bufferRequests() const { return m_bufferRequests.load(); }

private:
    std::vector<float> m_left;
    std::vector<float> m_right;
    double m_rate;
    bool m_resident = true;
    std::atomic<int> m_bufferRequests {0};
};

zem::refptr<MemorySource> tone(double frequency, double seconds, float amplitude = 0.5f)
{
    std::vector<float> left;
    std::vector<float> right;
    const int frames = int(seconds * kRate);
    for (int i = 0; i < frames; ++i) {
        const double phase = 2.0 * M_PI * frequency * i / kRate;
        left.push_back(float(amplitude * std::sin(phase)));
        right.push_back(float(amplitude * std::cos(phase)));
    }
    return zem::refptr<MemorySource>(new MemorySource(std::move(left), std::move(right)));
}

zem::refptr<MemorySource> ramp(int frames)
{
    std::vector<float> left;
    std::vector<float> right;
    for (int i = 0; i < frames; ++i) {
        left.push_back(float(i));
        right.push_back(-float(i));
    }
    return zem::refptr<MemorySource>(new MemorySource(std::move(left), std::move(right)));
}

/** The tuning constants as the built-in constants file has them. */
struct Constants
{
    Constants()
        : map(makeStateMap())
        , listener(new EngineListener(map.get()))
    {
        setText(map.get(), "/Constants/TimeStretchSpeedUpFadeDuration", "0.025");
        setText(map.get(), "/Constants/TimeStretchSpeedDownFadeDuration", "0.035");
        setText(map.get(), "/Constants/TimeStretchJumpsPerSecond", "15");
    }
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
};

/** What the reader played: its output and where its main reader ended. */
struct Played
{
    std::vector<double> left;
    double readPosition = 0.0;
    int maxActiveSlots = 0;
};

/** Plays the engine positions first, first + 1, ... for `samples` output samples. */
Played play(TimeStretchReader& reader, int samples, double first = 0.0)
{
    Played played;
    for (int n = 0; n < samples; ++n) {
        double left = 0.0;
        double right = 0.0;
        reader.readOneStereoSample(first + n, &left, &right);
        played.left.push_back(left);
        played.maxActiveSlots = std::max(played.maxActiveSlots, reader.getActiveSlots());
    }
    played.readPosition = reader.getReadPosition();
    return played;
}

/** Plays 200 samples up to and including the engine position `to`: the reader's first
    sample is a jump from 0 whose quick fade is over by then. */
void settle(TimeStretchReader& reader, double to, bool reverse = false)
{
    double left = 0.0;
    double right = 0.0;
    for (int n = 199; n >= 0; --n)
        reader.readOneStereoSample(reverse ? to + n : to - n, &left, &right);
}

/** The frequency of a signal from its rising zero crossings (interpolated). */
double frequencyOf(const std::vector<double>& signal, size_t from)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0.0 && signal[i] >= 0.0) {
            const double at = double(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double largestStep(const std::vector<double>& signal, size_t from)
{
    double largest = 0.0;
    for (size_t i = from + 1; i < signal.size(); ++i)
        largest = std::max(largest, std::abs(signal[i] - signal[i - 1]));
    return largest;
}

TEST(TimeStretchReaderTest, FadeCurveTable)
{
    const FadeCurve* curve = FadeCurve::createInstance();
    const double pi = 3.1415926535;
    EXPECT_EQ(curve->value(0), 0.0);
    EXPECT_EQ(curve->value(1), 0.5 - 0.5 * std::cos(pi / 1024.0));
    EXPECT_EQ(curve->value(512), 0.5 - 0.5 * std::cos(pi * 512 / 1024.0));
    EXPECT_EQ(curve->value(1022), 0.5 - 0.5 * std::cos(pi * 1022 / 1024.0));
    EXPECT_EQ(curve->value(1023), 1.0);

    struct Case
    {
        const char* what;
        double index;
        double value;
    };
    const Case cases[] = {
        {"below the table", -3.0, 0.0},
        {"not a number", std::nan(""), 0.0},
        {"the last point", 1023.0, 1.0},
        {"beyond the table", 5000.0, 1.0},
        {"between two points", 100.25, curve->value(100) + 0.25 * (curve->value(101) - curve->value(100))},
        {"just before the last point", 1022.5, 0.5 * (curve->value(1022) + 1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(curve->valueAt(c.index), c.value);
    }
    // Shared: a second user gets the same table.
    EXPECT_EQ(FadeCurve::createInstance(), curve);
    FadeCurve::releaseInstance();
    FadeCurve::releaseInstance();
}

TEST(TimeStretchReaderTest, SearchOffsetsSpreadOverTwentyMilliseconds)
{
    TimeStretchReader reader(ramp(1000), nullptr);
    const int first[] = {0, 1, 2, 4, 6, 8, 10, 12, 14, 17, 20};
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(reader.getSearchOffset(k), first[k]) << k;
    const int last[] = {635, 690, 749, 812};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(reader.getSearchOffset(46 + k), last[k]) << 46 + k;
    for (int k = 1; k < TimeStretchReader::searchCount; ++k)
        EXPECT_GE(reader.getSearchOffset(k), reader.getSearchOffset(k - 1));

    // A track at another rate gets its own table: still 20 ms.
    reader.setSampleRate(96000.0);
    EXPECT_EQ(reader.getSearchOffset(0), 0);
    EXPECT_EQ(reader.getSearchOffset(49), int((std::exp(4.0 * 49 / 50) - 1.0) * 1920.0 / 53.598150033144236));
    EXPECT_GT(reader.getSearchOffset(49), 1700);
}

TEST(TimeStretchReaderTest, FadeLengthAndToleratedDrift)
{
    struct Case
    {
        const char* what;
        bool constants;
        double speed;
        int fadeLength;
        int tolerableOffset;
    };
    const Case cases[] = {
        // 0.025 s / 1.1 at 44.1 kHz; drift of min(max(0.1 / 15, 0.002), 0.01) s.
        {"speeding up by 10 %", true, 1.1, 1002, 294},
        {"normal speed tolerates 2 ms", true, 1.0, 1543, 88},
        {"double speed tolerates at most 10 ms", true, 2.0, 551, 441},
        {"half speed", true, 0.5, 1543, 441},
        {"built-in three jumps per second", false, 1.1, 1002, 441},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Constants constants;
        TimeStretchReader reader(ramp(1000), c.constants ? constants.listener.get() : nullptr);
        reader.setSampleRate(kRate);
        reader.setSpeed(c.speed, 0);
        EXPECT_EQ(reader.getFadeLength(), c.fadeLength);
        EXPECT_EQ(reader.getTolerableOffset(), c.tolerableOffset);
        EXPECT_EQ(reader.getTotalLength(), int(1000 / c.speed));
    }
}

TEST(TimeStretchReaderTest, NormalSpeedNeverSplices)
{
    Constants constants;
    zem::refptr<MemorySource> source = ramp(50000);
    TimeStretchReader reader(source, constants.listener.get());
    reader.setSampleRate(kRate);
    const Played played = play(reader, 40000, 1.0);
    EXPECT_EQ(played.maxActiveSlots, 0);
    for (size_t n = 0; n < played.left.size(); ++n)
        ASSERT_EQ(played.left[n], double(n + 1)) << n;
    EXPECT_EQ(source->bufferRequests(), 0);
}

TEST(TimeStretchReaderTest, EngineJumpsGetAQuickFade)
{
    struct Case
    {
        const char* what;
        double jump;
        bool fades;
    };
    for (const Case& c : {Case {"301 frames", 301.0, true}, Case {"300 frames", 300.0, false},
                          Case {"backwards 301 frames", -301.0, true}}) {
        SCOPED_TRACE(c.what);
        TimeStretchReader reader(ramp(50000), nullptr);
        reader.setSampleRate(kRate);
        const double settled = 20000.0;
        settle(reader, settled);
        EXPECT_EQ(reader.getActiveSlots(), 0);
        double left = 0.0;
        double right = 0.0;
        const double x = settled + c.jump;
        reader.readOneStereoSample(x, &left, &right);
        EXPECT_EQ(reader.getActiveSlots(), c.fades ? 1 : 0);
        if (!c.fades)
            continue;
        // 44100 / 300 = 147 frames, equal power: the old place goes on from where it
        // was while the new one comes in.
        const double k = 73.0;
        play(reader, 72, x + 1.0);
        reader.readOneStereoSample(x + k, &left, &right);
        const FadeCurve* curve = FadeCurve::createInstance();
        const double expected = (settled + k) * std::sqrt(curve->valueAt((146.0 - k) / 147.0 * 1024.0))
            + (x + k) * std::sqrt(curve->valueAt(k / 147.0 * 1024.0));
        FadeCurve::releaseInstance();
        EXPECT_NEAR(left, expected, 0.01);
        // Done after the fade and five frames more; the new place carries on.
        play(reader, 80, x + k + 1.0);
        EXPECT_EQ(reader.getActiveSlots(), 0);
        EXPECT_DOUBLE_EQ(reader.getReadPosition(), x + 153.0);
    }
}

TEST(TimeStretchReaderTest, FarFromTheIdealSplicesWithoutSearch)
{
    Constants constants;
    zem::refptr<MemorySource> source = ramp(200000);
    TimeStretchReader reader(source, constants.listener.get());
    reader.setSampleRate(kRate);
    settle(reader, 50000.0);
    // The tempo halves at once: the ideal lies 25000 frames behind, far over 100 ms.
    reader.setSpeed(0.5, 0);
    const Played played = play(reader, 40, 50001.0);
    EXPECT_EQ(played.maxActiveSlots, 1);
    EXPECT_EQ(source->bufferRequests(), 0);
}

class ToneTest : public ::testing::TestWithParam<double>
{};

TEST_P(ToneTest, KeepsThePitchWhileTheTempoChanges)
{
    const double speed = GetParam();
    Constants constants;
    zem::refptr<MemorySource> source = tone(440.0, 12.0);
    TimeStretchReader reader(source, constants.listener.get());
    reader.setSampleRate(kRate);
    reader.setSpeed(speed, 0);
    const int samples = int(5.0 * kRate);
    const Played played = play(reader, samples);

    // The source runs at the stretch ratio while the pitch stays at 440 Hz.
    EXPECT_NEAR(played.readPosition / (samples - 1), speed, 0.01);
    EXPECT_NEAR(frequencyOf(played.left, 4410), 440.0, 440.0 * 0.005);
    EXPECT_GE(played.maxActiveSlots, 1);
    EXPECT_GT(source->bufferRequests(), 0);
    // The tone alone moves at most 2 pi 440 / 44100 * 0.5 = 0.031 per sample; a cut
    // without a cross-fade would jump by up to 1.
    EXPECT_LT(largestStep(played.left, 1), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ToneTest, ::testing::Values(1.08, 0.92, 1.5, 0.75));

TEST(TimeStretchReaderTest, WithoutResidentAudioSplicesUseTheirNominalTargets)
{
    Constants constants;
    zem::refptr<MemorySource> source = tone(440.0, 6.0);
    source->setResident(false);
    TimeStretchReader reader(source, constants.listener.get());
    reader.setSampleRate(kRate);
    reader.setSpeed(1.08, 0);
    const int samples = int(4.0 * kRate);
    const Played played = play(reader, samples);
    EXPECT_GT(source->bufferRequests(), 0);
    EXPECT_NEAR(played.readPosition / (samples - 1), 1.08, 0.01);
    EXPECT_NEAR(frequencyOf(played.left, 4410), 440.0, 440.0 * 0.005);
    EXPECT_LT(largestStep(played.left, 1), 0.05);
}

TEST(TimeStretchReaderTest, ReversePlayJumpsTheMainReaderAtOnce)
{
    TimeStretchReader reader(ramp(100000), nullptr);
    reader.setSampleRate(kRate);
    reader.setSpeed(1.25, 0);
    reader.setReverse(true);
    settle(reader, 39800.0, true);
    EXPECT_EQ(reader.getActiveSlots(), 0);
    const double before = reader.getReadPosition();

    double left = 0.0;
    double right = 0.0;
    reader.readOneStereoSample(20000.0, &left, &right);
    // The main reader is at the new place at once; the old place, laid out over the
    // engine positions below, still sounds in full and fades out as the engine falls.
    EXPECT_DOUBLE_EQ(reader.getReadPosition(), 25000.0);
    EXPECT_EQ(reader.getActiveSlots(), 1);
    EXPECT_DOUBLE_EQ(left, before);
    for (int n = 1; n <= 153; ++n)
        reader.readOneStereoSample(20000.0 - n, &left, &right);
    EXPECT_EQ(reader.getActiveSlots(), 0);
    EXPECT_DOUBLE_EQ(left, 25000.0 - 153.0);
}

TEST(TimeStretchReaderTest, OffsetMovesEveryReaderWithTheEngine)
{
    TimeStretchReader reader(ramp(100000), nullptr);
    reader.setSampleRate(kRate);
    settle(reader, 10000.0);
    const double before = reader.getReadPosition();
    // The deck shifts the engine position by 5000 and the reader with it: no jump.
    reader.offsetPlayback(5000);
    double left = 0.0;
    double right = 0.0;
    reader.readOneStereoSample(15001.0, &left, &right);
    EXPECT_EQ(reader.getActiveSlots(), 0);
    EXPECT_DOUBLE_EQ(reader.getReadPosition(), before + 1.0);
}

TEST(TimeStretchReaderTest, RandomPhaseComesFromTheEngineGenerator)
{
    EngineRandom::seed(1);
    const std::int32_t firstDraw = EngineRandom::next();
    EngineRandom::seed(1);
    Constants constants;
    zem::refptr<MemorySource> source = tone(440.0, 4.0);
    TimeStretchReader reader(source, constants.listener.get());
    reader.setSampleRate(kRate);
    reader.setSpeed(0.92, 0);
    play(reader, int(3.0 * kRate));
    EXPECT_NE(EngineRandom::next(), firstDraw);
}

TEST(TimeStretchReaderTest, PerSamplePathAllocatesNothing)
{
    Constants constants;
    zem::refptr<MemorySource> source = tone(440.0, 6.0);
    TimeStretchReader reader(source, constants.listener.get());
    reader.setSampleRate(kRate);
    reader.setSpeed(1.08, 0);
    zem::thread::RealTimeThread::Scope realTime;
    EXPECT_NO_ALLOCATION({
        double left = 0.0;
        double right = 0.0;
        for (int n = 0; n < int(2.0 * kRate); ++n)
            reader.readOneStereoSample(n, &left, &right);
        // A nudge changes the speed on the audio thread.
        reader.setSpeed(0.95, 12);
        reader.setReverse(true);
        for (int n = int(2.0 * kRate); n > int(1.5 * kRate); --n)
            reader.readOneStereoSample(n, &left, &right);
    });
    EXPECT_GT(source->bufferRequests(), 0);
}

TEST(TimeStretchReaderTest, SampleRateChangesWhileTheAudioThreadSearches)
{
    Constants constants;
    zem::refptr<MemorySource> source = tone(440.0, 6.0);
    TimeStretchReader reader(source, constants.listener.get());
    reader.setSampleRate(kRate);
    reader.setSpeed(0.92, 0);
    std::atomic<bool> done {false};
    std::thread loader([&] {
        for (int i = 0; i < 50 && !done.load(); ++i)
            reader.setSampleRate(i % 2 == 0 ? 48000.0 : kRate);
    });
    const Played played = play(reader, int(4.0 * kRate));
    done = true;
    loader.join();
    EXPECT_LT(largestStep(played.left, 1), 0.2);
}

} // namespace TimeStretchReaderTest_cpp
