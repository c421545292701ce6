// The track loader: the order of what it tells the deck model and the listener, the
// level values it computes or restores from the side file, the beat-analysis chunks,
// the side file it writes, the tempo announcement, sampler mode, refusals, a stop on
// the way, audio-CD copies, and the playback reads that follow.
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineObserver.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/TrackLoaderOwner.h"
#include "foundation/thread/RealTimeThread.h"
#include "platform/audiocd/AudioCDDrives.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace TrackLoaderTest_cpp {

using namespace enginetest;

// Leaves a short last span: 39 * 256 = 9984, so span 39 holds only 16 frames and the track has 40
// levels, not 39. Several expected numbers below (40 levels, chunks of 2560 and 2320 frames,
// progress 0.768) follow from this value.
constexpr int kFrames = 10000;
constexpr int kSpan = 256;
// 65510 / 6551 = 10 levels per analysis chunk: 2560 frames.
constexpr const char* kTenLevelDivisor = "6551";

/** One log for the deck model's and the listener's calls, in the order they happen. */
class CallLog
{
public:
    // Text and thread id are stored under one lock, so entry i of one list belongs to entry i of
    // the other even when the loader runs on its own thread. The notify wakes waitFor.
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(call);
        m_threads.push_back(QThread::currentThreadId());
        m_changed.notify_all();
    }
    // Returns a copy, so a test can walk the list without the lock while a loader thread is still
    // adding to it.
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    std::vector<Qt::HANDLE> threads() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }
    // Searches the snapshot from calls() and takes no lock itself; holding m_lock here would
    // deadlock, as std::mutex is not recursive. The match is anchored at the start:
    // "abortingFileLoading()" does not find the listener's call, which starts with "listener.".
    bool contains(const std::string& prefix) const
    {
        for (const std::string& call : calls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    /** Waits until a call starting with prefix arrived. */
    void waitFor(const std::string& prefix)
    {
        // The condition runs over the whole list, so a call that came before the wait also counts.
        // There is no timeout: wait only for a call that the load is certain to make.
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] {
            for (const std::string& call : m_calls)
                if (call.compare(0, prefix.size(), prefix) == 0)
                    return true;
            return false;
        });
    }
    // Empties the log alone. The sample and level vectors in RecordingOwner go on growing and need
    // their own clear().
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
        m_threads.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::vector<Qt::HANDLE> m_threads;
};

// Stream formatting drops trailing zeros, so 44100.0 becomes "44100" and 0.256 stays "0.256";
// std::to_string would give six decimals and break the expected texts.
std::string number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

/** The deck model's fields of the peak block. */
struct OwnerFields
{
    double tempo = 0.0;
    // With the tempo this makes 8 + 8 * 4 = 40 bytes in the stream, the offset at which the level
    // count follows.
    int values[8] = {};
    // Exact comparison is right here, because the tempo goes through the stream as a binary double
    // and not as text.
    bool operator==(const OwnerFields& o) const
    {
        return tempo == o.tempo && std::memcmp(values, o.values, sizeof(values)) == 0;
    }
};

/** A deck model that writes down what the loader tells it. */
class RecordingOwner : public TrackLoaderOwner
{
public:
    explicit RecordingOwner(CallLog& log)
        : m_log(log)
    {
    }

    // The fields from here on are the knobs and records of a test: set the first ones before the
    // load, read the vectors after it.
    int deck = 0;
    double currentTempo = 128.0;
    // When false, savePeakData() writes nothing and reports failure.
    bool saveResult = true;
    // When false, restorePeakData() still consumes its 40 bytes but reports failure.
    bool restoreResult = true;
    // The eight ints all differ and one is negative, so a swapped, shifted or sign-losing field
    // shows up when restored is compared with saved.
    OwnerFields saved {128.0, {100, 200, 300, 1, 2, 3, -1, 5}};
    OwnerFields restored;
    // The three vectors collect across chunks and across loads. A test that loads twice and checks
    // one of them must clear it in between.
    std::vector<float> analysedLeft;
    std::vector<float> analysedRight;
    std::vector<float> levelsSent;

    // Not logged, so the expected call lists do not depend on how often the loader asks for the
    // deck.
    int getDeck() const override { return deck; }
    void setGranularity(int frames) override { m_log.add("setGranularity(" + std::to_string(frames) + ")"); }
    void setNextReadPosition(int frame) override { m_log.add("setNextReadPosition(" + std::to_string(frame) + ")"); }
    void fileLoading(const juce::File& file) override
    {
        m_log.add("fileLoading(" + file.getFileName().toStdString() + ")");
    }
    void setWaveformInfo(int frames, double rate) override
    {
        m_log.add("setWaveformInfo(" + std::to_string(frames) + ", " + number(rate) + ")");
    }
    void setSourceSampleRate(double rate) override { m_log.add("setSourceSampleRate(" + number(rate) + ")"); }
    void loopAll() override { m_log.add("loopAll()"); }
    void abortingFileLoading() override { m_log.add("abortingFileLoading()"); }
    // A null right pointer stands for a mono track and leaves analysedRight alone. The samples are
    // copied before the call is logged, so a thread woken by the log finds them in place.
    void analyzeSamples(const float* left, const float* right, int frames, bool last) override
    {
        analysedLeft.insert(analysedLeft.end(), left, left + frames);
        if (right != nullptr)
            analysedRight.insert(analysedRight.end(), right, right + frames);
        m_log.add("analyzeSamples(" + std::to_string(frames) + (right ? ", stereo, " : ", mono, ")
                  + (last ? "last)" : "more)"));
    }
    void sendWaveformData(juce::MemoryOutputStream& levels) override
    {
        // Four bytes per float, so the logged number counts levels, not bytes.
        const int count = int(levels.getDataSize() / 4);
        // The false makes the stream read the loader's memory in place, without a copy; it is used
        // only during this call.
        juce::MemoryInputStream in(levels.getData(), levels.getDataSize(), false);
        for (int i = 0; i < count; ++i)
            levelsSent.push_back(in.readFloat());
        m_log.add("sendWaveformData(" + std::to_string(count) + ")");
    }
    void getBeatMarkersData(int unused, int maxValues) override
    {
        m_log.add("getBeatMarkersData(" + std::to_string(unused) + ", " + std::to_string(maxValues) + ")");
    }
    // Writes the tempo, then the eight ints. restorePeakData() and the tests that read or build a
    // block by hand rely on this order.
    bool savePeakData(juce::OutputStream* out) override
    {
        m_log.add("savePeakData()");
        if (!saveResult)
            return false;
        out->writeDouble(saved.tempo);
        for (int v : saved.values)
            out->writeInt(v);
        return true;
    }
    bool restorePeakData(juce::InputStream* in) override
    {
        m_log.add("restorePeakData()");
        // Reads before looking at restoreResult, so the stream stands at the level count whichever
        // answer is given.
        restored.tempo = in->readDouble();
        for (int& v : restored.values)
            v = in->readInt();
        return restoreResult;
    }
    // Differs from the default currentTempo of 128, so the announced text shows which of the two
    // was used. Like getDeck(), it leaves no entry in the log.
    double getAverageTempo() override { return 126.5; }
    // Logged because it marks the end of an ordinary load: the tempo it returns goes into the
    // announcement that follows.
    double getCurrentTempo() override
    {
        m_log.add("getCurrentTempo()");
        return currentTempo;
    }
    void setOriginalTempo(double bpm) override { m_log.add("setOriginalTempo(" + number(bpm) + ")"); }
    void setTempo(double bpm) override { m_log.add("setTempo(" + number(bpm) + ")"); }
    void setFirstBarPosition(int frame) override { m_log.add("setFirstBarPosition(" + std::to_string(frame) + ")"); }

private:
    // A reference to the log that LoaderObserver also writes to, which is what puts both sides'
    // calls into one order. The log must outlive this object.
    CallLog& m_log;
};

/** The listener's side of the load, into the same log. */
class LoaderObserver : public EngineObserver
{
public:
    explicit LoaderObserver(CallLog& log)
        : m_log(log)
    {
    }
    // The "listener." prefix keeps these entries apart from the deck model's, which matters for
    // abortingFileLoading, a name both sides have.
    void fileLoaded(int deck) override { m_log.add("listener.fileLoaded(" + std::to_string(deck) + ")"); }
    void resetQuickCues(int deck) override { m_log.add("listener.resetQuickCues(" + std::to_string(deck) + ")"); }
    void abortingFileLoading(int deck) override
    {
        m_log.add("listener.abortingFileLoading(" + std::to_string(deck) + ")");
    }
    void setProgressValueWhileAnalysing(double progress) override
    {
        m_log.add("listener.progress(" + number(progress) + ")");
    }

private:
    CallLog& m_log;
};

/** Hears the tempo announcement, the load's last step. */
class AnnouncementWatcher : public Property::Observer
{
public:
    // Runs on whichever thread sets the property, so the count is kept under the lock.
    void stateChanged(Property*) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    /** Waits for the announcement after the ones counted so far. */
    void waitForNext(int seen)
    {
        // Comparing with a count taken before the load began means that an announcement made
        // before the wait starts is not missed. Like CallLog::waitFor, it has no timeout.
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_count > seen; });
    }
    // Take this before starting a threaded load and hand it to waitForNext(); taken afterwards, it
    // might already include the awaited announcement.
    int count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

/** Span j of the track holds constant values: left (j % 8 + 1) / 16, right (j % 4) / 8;
    binary fractions, so every level is exact. */
float spanLeft(int span)
{
    // Runs from 0.0625 in span 0 to 0.5 in span 7 and starts again at span 8. It is never zero, so
    // silence cannot pass for a left sample.
    return float(span % 8 + 1) / 16.0f;
}
float spanRight(int span)
{
    // Zero in every fourth span, 0.375 at most. The single-frame playback checks use frames 5000
    // and 7000, in spans 19 and 27, where the right value is 0.375 and so differs from silence
    // too.
    return float(span % 4) / 8.0f;
}

// An empty right vector stands for a mono track.
struct TestTrack
{
    std::vector<float> left;
    std::vector<float> right;
};

TestTrack makeTrack(int frames, bool stereo = true)
{
    TestTrack track;
    for (int i = 0; i < frames; ++i) {
        // Integer division picks the span: frames 0 to 255 are span 0, frame 256 starts span 1.
        track.left.push_back(spanLeft(i / kSpan));
        if (stereo)
            track.right.push_back(spanRight(i / kSpan));
    }
    return track;
}

/** The level of each span: the mean of the channels' RMS, or the left RMS for mono. */
std::vector<float> expectedLevels(int frames, bool stereo = true)
{
    std::vector<float> levels;
    // The condition also admits a partial last span: span 39 starts at 9984, below 10000, so 40
    // levels result. As samples are constant within a span, the RMS equals the value, even over 16
    // frames. Span 3 in stereo gives (0.25 + 0.375) / 2 = 0.3125.
    for (int span = 0; span * kSpan < frames; ++span)
        levels.push_back(stereo ? (spanLeft(span) + spanRight(span)) * 0.5f : spanLeft(span));
    return levels;
}

std::vector<float> floatsOf(const juce::MemoryBlock& block)
{
    // Whole floats only; the division drops up to three odd bytes at the end of a block.
    std::vector<float> values(block.getSize() / 4);
    std::memcpy(values.data(), block.getData(), values.size() * 4);
    return values;
}

std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Fixture that joins a recording deck model, listener and announcement watcher to a real loader
// working on WAV files in a test folder.
class TrackLoaderTest : public ::testing::Test
{
protected:
    TrackLoaderTest()
        : m_map(makeStateMap())
        , m_listener(new EngineListener(m_map.get()))
        , m_device(new FakeDevice(true))
        , m_owner(m_log)
        , m_observer(m_log)
    {
        // Must equal kSpan: the expected levels and chunk sizes are worked out from that constant,
        // not from the property.
        setText(m_map.get(), "/Constants/WaveformDisplaySampling", "256");
        setText(m_map.get(), "/Constants/PeakFileVersionNumber", "11");
        setText(m_map.get(), "/Constants/SliceLoadingDivisor", kTenLevelDivisor);
        // Emptied before the watcher is attached below, so this change is not counted as an
        // announcement.
        setText(m_map.get(), "/Engine/Master/ChangedMetaDataFile", "");
        setSwitch(m_map.get(), "/Engine/ReadMetaData", true);
        setSwitch(m_map.get(), "/Engine/WriteMetaData", true);
        m_listener->addObserver(&m_observer);
        m_map->getProperty("/Engine/Master/ChangedMetaDataFile")->addObserver(&m_announcements);
        m_track = writeTrack("track.wav", makeTrack(kFrames));
    }

    // A failed write is reported but does not end the test, as a function with a return value
    // cannot use ASSERT.
    juce::File writeTrack(const QString& name, const TestTrack& track)
    {
        const juce::File file = m_folder.file(name);
        EXPECT_TRUE(writeWav(file, track.left, track.right));
        return file;
    }

    zem::refptr<DirectAccessSource> makeLoader()
    {
        // The loader gets plain pointers to the fixture's members; tests keep loaders in local
        // variables, which go before the fixture does.
        return zem::refptr<DirectAccessSource>(new DirectAccessSource(&m_owner, m_listener.get(), m_device.get()));
    }

    /** Loads on the calling thread; returns when the load is complete. */
    zem::refptr<DirectAccessSource> loadNow(const juce::File& file, bool sampler = false, double tempo = -1.0)
    {
        zem::refptr<DirectAccessSource> loader = makeLoader();
        // The false asks for a load on the calling thread and the 0 is the start position. A tempo
        // of -1 means none is given; sampler mode then works one out from the length.
        loader->loadFile(file, sampler, tempo, false, 0);
        return loader;
    }

    static juce::File sideFileOf(const juce::File& file)
    {
        return juce::File(PeakFileManagerImp::getPeakFileName(file));
    }

    /** The calls that make up a full analysis of the test track, chunk by chunk. */
    std::vector<std::string> analysisCalls() const
    {
        std::vector<std::string> calls;
        // Chunks of 10 levels * 256 frames start at 0, 2560, 5120 and 7680. The last has 2320
        // frames, and rounding up, (2320 + 255) / 256, still makes it 10 levels.
        for (int first = 0; first < kFrames; first += 2560) {
            const int frames = std::min(2560, kFrames - first);
            calls.push_back("sendWaveformData(" + std::to_string((frames + kSpan - 1) / kSpan) + ")");
            calls.push_back("analyzeSamples(" + std::to_string(frames) + ", stereo, "
                            + (first + frames == kFrames ? "last)" : "more)"));
            // Progress is the chunk's first frame over the length: 0, 0.256, 0.512, 0.768. It
            // never reaches 1.
            calls.push_back("listener.progress(" + number(double(first) / kFrames) + ")");
        }
        return calls;
    }

    static std::vector<std::string> openingCalls(const char* name)
    {
        // Valid only for a 10000-frame, 44100 Hz track started at position 0 with a span of 256.
        return {"setGranularity(256)",           "setNextReadPosition(0)",     "fileLoading(" + std::string(name) + ")",
                "setWaveformInfo(10000, 44100)", "setSourceSampleRate(44100)", "loopAll()"};
    }

    TestFolder m_folder;
    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<FakeDevice> m_device;
    // Declared before m_owner and m_observer, which are built with a reference to it; members are
    // constructed in declaration order and destroyed in reverse.
    CallLog m_log;
    RecordingOwner m_owner;
    LoaderObserver m_observer;
    AnnouncementWatcher m_announcements;
    juce::File m_track;
};

TEST_F(TrackLoaderTest, AnalysesATrackWithoutSideFileChunkByChunk)
{
    zem::refptr<DirectAccessSource> loader = loadNow(m_track);

    std::vector<std::string> expected = openingCalls("track.wav");
    // Belongs to the analysis path; a successful restore makes no such call.
    expected.push_back("listener.resetQuickCues(0)");
    for (const std::string& call : analysisCalls())
        expected.push_back(call);
    // Ten beats of room per second, three ints each: int(10000 / 44100 * 30) = 6.
    for (const char* call :
         {"getBeatMarkersData(0, 6)", "savePeakData()", "listener.fileLoaded(0)", "getCurrentTempo()"})
        expected.push_back(call);
    // Comparing whole lists checks the order and also that no further call was made.
    EXPECT_EQ(m_log.calls(), expected);

    EXPECT_TRUE(loader->isFullyLoaded());
    EXPECT_EQ(loader->getTotalLength(), kFrames);
    EXPECT_EQ(loader->getSampleRate(), 44100.0);
    EXPECT_EQ(floatsOf(loader->getLevelData()), expectedLevels(kFrames));
    EXPECT_EQ(m_owner.levelsSent, expectedLevels(kFrames));
    const TestTrack track = makeTrack(kFrames);
    EXPECT_EQ(m_owner.analysedLeft, track.left);
    EXPECT_EQ(m_owner.analysedRight, track.right);
    // The text is tempo, slash, full path. Since the path starts with a slash itself, two stand in
    // a row.
    EXPECT_EQ(textOf(m_map.get(), "/Engine/Master/ChangedMetaDataFile").toStdString(), "128/" + pathOf(m_track));

    // The side file: the deck model's part, then the level count and the levels.
    int version = 0;
    // Reads through the file manager, which hands back the stored block and reports the version
    // separately.
    const juce::MemoryBlock block = PeakFileManagerImp().readAudioData(m_track, version);
    EXPECT_EQ(version, 11);
    juce::MemoryInputStream in(block, false);
    OwnerFields fields;
    fields.tempo = in.readDouble();
    for (int& v : fields.values)
        v = in.readInt();
    EXPECT_EQ(fields, m_owner.saved);
    // The count is in bytes, not levels: 40 levels make 160.
    const int bytes = in.readInt();
    EXPECT_EQ(bytes, int(expectedLevels(kFrames).size() * 4));
    // Nothing may follow the levels, so what is left after the count is exactly those 160 bytes.
    EXPECT_EQ(in.getNumBytesRemaining(), bytes);
}

TEST_F(TrackLoaderTest, MonoTrackLevelsAreTheLeftChannelAlone)
{
    const juce::File mono = writeTrack("mono.wav", makeTrack(kFrames, false));
    zem::refptr<DirectAccessSource> loader = loadNow(mono);
    EXPECT_EQ(floatsOf(loader->getLevelData()), expectedLevels(kFrames, false));
    EXPECT_TRUE(m_log.contains("analyzeSamples(2560, mono, more)"));
    // The mono case reaches the deck model as a null right pointer, not as a copy of the left
    // channel or as zeros.
    EXPECT_TRUE(m_owner.analysedRight.empty());
}

TEST_F(TrackLoaderTest, RestoresFromTheSideFileWithoutAnalysing)
{
    // The first load analyses the track and leaves the side file that the second one reads.
    loadNow(m_track);
    m_log.clear();
    m_owner.levelsSent.clear();

    zem::refptr<DirectAccessSource> loader = loadNow(m_track);
    std::vector<std::string> expected = openingCalls("track.wav");
    // The restored levels arrive in one call of 40 rather than four of 10, and there is no cue
    // reset, progress or save.
    for (const char* call : {"restorePeakData()", "sendWaveformData(40)", "getBeatMarkersData(0, 6)",
                             "listener.fileLoaded(0)", "getCurrentTempo()"})
        expected.push_back(call);
    EXPECT_EQ(m_log.calls(), expected);
    EXPECT_EQ(m_owner.restored, m_owner.saved);
    EXPECT_EQ(m_owner.levelsSent, expectedLevels(kFrames));
    EXPECT_EQ(floatsOf(loader->getLevelData()), expectedLevels(kFrames));
    EXPECT_TRUE(loader->isFullyLoaded());
}

TEST_F(TrackLoaderTest, SwitchesDecideWhetherTheSideFileIsReadAndWritten)
{
    struct Case
    {
        const char* what;
        bool read;
        bool write;
        bool sideFileBefore;
        bool analysed;
        bool sideFileAfter;
    };
    const Case cases[] = {
        {"reading off forces the analysis", false, true, true, true, true},
        {"writing off writes nothing", true, false, false, true, false},
        {"both off leave an old side file as it was", false, false, true, true, true},
        {"both on restore", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const juce::File side = sideFileOf(m_track);
        // Each case starts without a side file; where one is needed, a load with both switches on
        // makes it.
        side.deleteFile();
        if (c.sideFileBefore)
            loadNow(m_track);
        const juce::int64 sizeBefore = side.getSize();
        const juce::Time timeBefore = side.getLastModificationTime();
        // Drops the entries of the preparing load, which would otherwise count as analysis in the
        // checks below.
        m_log.clear();
        setSwitch(m_map.get(), "/Engine/ReadMetaData", c.read);
        setSwitch(m_map.get(), "/Engine/WriteMetaData", c.write);

        loadNow(m_track);
        EXPECT_EQ(m_log.contains("analyzeSamples("), c.analysed);
        EXPECT_EQ(m_log.contains("restorePeakData()"), !c.analysed);
        EXPECT_EQ(side.existsAsFile(), c.sideFileAfter);
        // Existence alone would not show a rewrite, so size and time are compared as well, where a
        // file was there and writing is off.
        if (c.sideFileBefore && !c.write) {
            EXPECT_EQ(side.getSize(), sizeBefore);
            EXPECT_EQ(side.getLastModificationTime(), timeBefore);
        }
        // Back on for the next case, whose preparing load needs writing enabled.
        setSwitch(m_map.get(), "/Engine/ReadMetaData", true);
        setSwitch(m_map.get(), "/Engine/WriteMetaData", true);
    }
}

TEST_F(TrackLoaderTest, DamagedLevelCountMeansAnalysisNotAHugeLoop)
{
    struct Case
    {
        const char* what;
        // In bytes. A count above the 8 bytes left is refused, while 4 is accepted and yields one
        // level, the second float being ignored.
        int count;
        bool restored;
    };
    // After the deck model's 40 bytes come the count and 8 bytes of levels.
    const Case cases[] = {
        {"negative", -4, false},           {"more than is left", 12, false}, {"far more than is left", INT_MAX, false},
        {"exactly what is left", 8, true}, {"less than is left", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        juce::MemoryOutputStream block;
        // Same layout as savePeakData(): a double and eight ints, so the deck model's part
        // restores well and only the count decides the outcome.
        block.writeDouble(120.0);
        for (int i = 0; i < 8; ++i)
            block.writeInt(i);
        block.writeInt(c.count);
        block.writeFloat(0.25f);
        block.writeFloat(0.5f);
        sideFileOf(m_track).deleteFile();
        // Going through the manager gives the file a valid outer form, as the two restored cases
        // confirm.
        ASSERT_TRUE(PeakFileManagerImp().writeAudioData(m_track, block.getMemoryBlock(), 120.0));
        m_log.clear();
        m_owner.levelsSent.clear();

        // Must exist before the load, so that the message is caught. It is created anew for each
        // case, so the count is per load.
        JuceLogCapture log;
        zem::refptr<DirectAccessSource> loader = loadNow(m_track);
        // Progress is reported only by the analysis, so its absence shows that the side file was
        // used.
        EXPECT_EQ(m_log.contains("listener.progress("), !c.restored);
        EXPECT_EQ(log.count("Damaged level data in the side file of " + m_track.getFullPathName()), c.restored ? 0 : 1);
        if (c.restored) {
            const std::vector<float> levels =
                c.count == 8 ? std::vector<float> {0.25f, 0.5f} : std::vector<float> {0.25f};
            EXPECT_EQ(m_owner.levelsSent, levels);
        } else {
            EXPECT_EQ(floatsOf(loader->getLevelData()), expectedLevels(kFrames));
        }
    }
}

TEST_F(TrackLoaderTest, OwnerThatCannotRestoreOrSaveItsPart)
{
    // Made while the deck model still saves and restores, so a complete side file is there for the
    // second load to fail on.
    loadNow(m_track);
    m_owner.restoreResult = false;
    m_owner.saveResult = false;
    m_log.clear();
    const juce::File side = sideFileOf(m_track);
    const juce::int64 size = side.getSize();
    loadNow(m_track);
    // The restore failed, so the track is analysed, and nothing is saved for it.
    EXPECT_TRUE(m_log.contains("restorePeakData()"));
    EXPECT_TRUE(m_log.contains("listener.resetQuickCues(0)"));
    EXPECT_TRUE(m_log.contains("listener.fileLoaded(0)"));
    // A failed save must leave the earlier file in place, neither emptied nor cut short.
    EXPECT_EQ(side.getSize(), size);
}

TEST_F(TrackLoaderTest, SamplerModeTakesTheTempoFromTheLength)
{
    // 65510 / 64 = 1023 levels, or 261888 frames per chunk, so the 88200-frame sample is analysed
    // in one go.
    setText(m_map.get(), "/Constants/SliceLoadingDivisor", "64");
    // 88200 frames at 44100 Hz last two seconds; four beats in that time make 120 beats per
    // minute.
    const juce::File sample = writeTrack("click.wav", makeTrack(88200));
    struct Case
    {
        const char* what;
        double tempo;
        std::vector<std::string> ending;
    };
    const Case cases[] = {
        {"four beats in two seconds",
         -1.0,
         {"getCurrentTempo()", "setOriginalTempo(120)", "setTempo(120)", "setFirstBarPosition(0)", "loopAll()",
          "savePeakData()"}},
        {"a given tempo",
         100.0,
         {"getCurrentTempo()", "setOriginalTempo(100)", "setTempo(100)", "setFirstBarPosition(0)", "loopAll()",
          "savePeakData()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second case would restore the first one's side file and set no tempo.
        sideFileOf(sample).deleteFile();
        m_log.clear();
        loadNow(sample, true, c.tempo);
        const std::vector<std::string> calls = m_log.calls();
        // An ASSERT, because the subtraction below would step before the beginning of a shorter
        // list.
        ASSERT_GE(calls.size(), c.ending.size());
        // Only the tail is compared. The save comes last here, after tempo, first bar and loop are
        // set, whereas a deck track is saved before fileLoaded.
        EXPECT_EQ(std::vector<std::string>(calls.end() - long(c.ending.size()), calls.end()), c.ending);
        // A sample is not a deck track: no load is announced for it.
        EXPECT_FALSE(m_log.contains("listener.fileLoaded("));
    }
    // Restored from its side file, the sample keeps what it had.
    m_log.clear();
    // Uses the side file left by the last case. The tempo is not worked out again, so a value kept
    // there is not overwritten.
    loadNow(sample, true, -1.0);
    EXPECT_TRUE(m_log.contains("restorePeakData()"));
    EXPECT_FALSE(m_log.contains("setTempo("));
}

TEST_F(TrackLoaderTest, DeckModelWithoutDeckLoadsSilently)
{
    // With deck -1 the cue reset still reaches the listener, carrying -1, but the end of the load
    // is not reported.
    m_owner.deck = -1;
    loadNow(m_track);
    EXPECT_TRUE(m_log.contains("listener.resetQuickCues(-1)"));
    EXPECT_FALSE(m_log.contains("listener.fileLoaded("));
}

TEST_F(TrackLoaderTest, RefusedFilesAbortTheLoad)
{
    struct Case
    {
        const char* what;
        QString name;
        const char* bytes;
        // The whole expected log. The first two files are refused before anything is set up; the
        // third gets as far as the granularity and fails when it is opened for decoding.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"not an audio file", "notes.txt", "hello", {"abortingFileLoading()"}},
        {"a hidden resource fork", "._track.wav", "RIFF", {"abortingFileLoading()"}},
        {"an audio file no decoder reads",
         "broken.wav",
         "not a wave file at all",
         {"setGranularity(256)", "abortingFileLoading()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const juce::File file = m_folder.file(c.name);
        ASSERT_TRUE(file.replaceWithText(c.bytes));
        m_log.clear();
        JuceLogCapture log;
        zem::refptr<DirectAccessSource> loader = loadNow(file);
        EXPECT_EQ(m_log.calls(), c.calls);
        EXPECT_FALSE(loader->isFullyLoaded());
        // Starting from 1.0 shows that the read really writes silence after a refused load and
        // does not just leave its outputs alone.
        double left = 1.0;
        double right = 1.0;
        int unused = 0;
        loader->readInterpolatedStereoSample(10.0, false, unused, left, right);
        EXPECT_EQ(left, 0.0);
        EXPECT_EQ(right, 0.0);
    }
}

TEST_F(TrackLoaderTest, TempoAnnouncementKeepsThePathAsItIs)
{
    struct Case
    {
        const char* what;
        QString name;
        double tempo;
        const char* tempoText;
    };
    // Text built with chained QString::arg calls would take a %1 inside the path as a place for a
    // later argument. These names catch that; the tempos are exact in binary, so their texts are
    // short.
    const Case cases[] = {
        {"a path holding a placeholder", "take %1 mix.wav", 128.0, "128"},
        {"two placeholders", "%2 and %1.wav", 127.5, "127.5"},
        {"an ordinary path", "a.wav", 99.25, "99.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const juce::File file = writeTrack(c.name, makeTrack(kFrames));
        m_owner.currentTempo = c.tempo;
        loadNow(file);
        // The full path starts with a slash: two in a row after the tempo.
        EXPECT_EQ(textOf(m_map.get(), "/Engine/Master/ChangedMetaDataFile").toStdString(),
                  std::string(c.tempoText) + "/" + pathOf(file));
        // Confirms the assumption behind the double slash; it holds for paths that begin at a root
        // slash, not with a drive letter.
        EXPECT_EQ(pathOf(file)[0], '/');
    }
}

TEST_F(TrackLoaderTest, ThreadedLoadRunsOnItsOwnThread)
{
    zem::refptr<DirectAccessSource> loader = makeLoader();
    // Counted before the load starts, so an announcement made before the wait still ends it.
    const int seen = m_announcements.count();
    loader->loadFile(m_track, false, -1.0, true, 4410);
    // The announcement follows the last logged call, so waiting for it, and not for fileLoaded,
    // lets the log be complete.
    m_announcements.waitForNext(seen);
    loader->stop();

    EXPECT_TRUE(m_log.contains("setNextReadPosition(4410)"));
    EXPECT_TRUE(m_log.contains("listener.fileLoaded(0)"));
    // Even the first calls, such as setGranularity, must come from the loader's thread and not
    // from within loadFile(). The two checks above make sure that the list is not empty.
    for (Qt::HANDLE thread : m_log.threads())
        EXPECT_NE(thread, QThread::currentThreadId());
    EXPECT_EQ(floatsOf(loader->getLevelData()), expectedLevels(kFrames));
}

TEST_F(TrackLoaderTest, StopDuringTheAnalysisReportsNothing)
{
    // Low quality: the loader rests 300 ms between steps, where the stop finds it.
    m_device->setEngineQuality(false);
    {
        // The inner block releases the loader before the checks below, so anything it reported or
        // saved while being destroyed would be seen too.
        zem::refptr<DirectAccessSource> loader = makeLoader();
        loader->loadFile(m_track, false, -1.0, true, 0);
        // This progress call closes the first chunk's work. The closing bracket in the prefix
        // keeps 0.256 and later values from matching.
        m_log.waitFor("listener.progress(0)");
        loader->stop();
        EXPECT_FALSE(loader->isFullyLoaded());
    }
    EXPECT_FALSE(m_log.contains("listener.fileLoaded("));
    EXPECT_FALSE(m_log.contains("abortingFileLoading()"));
    // 0.768 belongs to the fourth and last chunk; its absence shows that the analysis did not run
    // to its end.
    EXPECT_FALSE(m_log.contains("listener.progress(0.768)"));
    EXPECT_FALSE(sideFileOf(m_track).existsAsFile());
}

TEST_F(TrackLoaderTest, PlaybackReadsTheLoadedTrack)
{
    zem::refptr<DirectAccessSource> loader = makeLoader();
    double left = 1.0;
    double right = 1.0;
    int unused = 0;
    // Before any load a read gives silence and a buffer request gives null, so callers have to
    // check the pointer.
    loader->readInterpolatedStereoSample(10.0, false, unused, left, right);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(loader->getBufferAt(false, 0, 10), nullptr);

    loader->loadFile(m_track, false, -1.0, false, 0);
    const TestTrack track = makeTrack(kFrames);
    // A finished load does not mean that the frames are resident, so the read is repeated until
    // they arrive. Frame 5000 holds 0.25 and 0.375, neither of which silence could imitate.
    waitUntil([&] {
        loader->readInterpolatedStereoSample(5000.0, false, unused, left, right);
        return left == double(track.left[5000]) && right == double(track.right[5000]);
    });
    const float* window = nullptr;
    // Null means not ready yet. True selects the right channel, and the window crosses the span
    // border at frame 2048, where the value drops from 0.375 to 0, so a shifted window would show.
    waitUntil([&] { return (window = loader->getBufferAt(true, 2000, 300)) != nullptr; });
    EXPECT_EQ(std::vector<float>(window, window + 300),
              std::vector<float>(track.right.begin() + 2000, track.right.begin() + 2300));
    loader->createSpecialBufferAt(3000, LocationCue);
    EXPECT_TRUE(loader->getCachedStream());

    // The reads the audio thread makes, resident or not, allocate nothing.
    zem::thread::RealTimeThread::Scope realTime;
    // The step of 97.5 hits whole and half positions, and the loop runs 50000 frames past the end,
    // so interpolation and out-of-range reads are covered. The values are not checked here, only
    // that no read allocates.
    EXPECT_NO_ALLOCATION({
        for (double position = 0.0; position < kFrames + 50000.0; position += 97.5)
            loader->readInterpolatedStereoSample(position, false, unused, left, right);
        loader->getBufferAt(false, 2000, 300);
        loader->getBufferAt(false, 9000, 300);
    });
}

TEST_F(TrackLoaderTest, AudioCDTrackIsCopiedToARawFileWhilePlaying)
{
    zem::audiocd::AudioCDDisc disc;
    disc.driveName = "Fake Drive";
    // An ordinary folder plays the disc; registering it as a mount point below makes a file inside
    // it count as a CD track.
    disc.mountPoint = m_folder.file("cd");
    disc.mountPoint.createDirectory();
    disc.trackStarts = {0};
    zem::audiocd::AudioCDDrives::insert(disc);
    const juce::File onDisc = disc.mountPoint.getChildFile("Track 01.wav");
    const TestTrack track = makeTrack(kFrames);
    ASSERT_TRUE(writeWav(onDisc, track.left, track.right));

    zem::refptr<DirectAccessSource> loader = loadNow(onDisc);
    // The drive list is shared by the whole process, so it is emptied as soon as the load is done;
    // the checks that follow work without the disc.
    zem::audiocd::AudioCDDrives::removeAll();

    const juce::File raw = loader->getRawFile();
    ASSERT_TRUE(raw.existsAsFile());
    EXPECT_TRUE(raw.getFileName().endsWith(".raw"));
    // Two interleaved 32-bit floats per frame: 10000 * 8 = 80000 bytes, with no header.
    EXPECT_EQ(raw.getSize(), juce::int64(kFrames) * 8);
    juce::FileInputStream in(raw);
    bool same = true;
    // The && evaluates left before right, which matches the interleaving, and the loop stops at
    // the first difference.
    for (int i = 0; i < kFrames && same; ++i)
        same = in.readFloat() == track.left[size_t(i)] && in.readFloat() == track.right[size_t(i)];
    EXPECT_TRUE(same);

    // The ten-level divisor does not apply here: the whole track is analysed in a single chunk,
    // with the copy already complete.
    EXPECT_TRUE(m_log.contains("analyzeSamples(10000, stereo, last)"));
    EXPECT_TRUE(m_log.contains("listener.fileLoaded(0)"));
    // Unlike an ordinary track, a CD track sets no read position and neither saves a side file nor
    // leaves one behind.
    EXPECT_FALSE(m_log.contains("setNextReadPosition("));
    EXPECT_FALSE(m_log.contains("savePeakData()"));
    EXPECT_FALSE(sideFileOf(onDisc).existsAsFile());
    EXPECT_EQ(floatsOf(loader->getLevelData()), expectedLevels(kFrames));

    double left = 0.0;
    double right = 0.0;
    int unused = 0;
    waitUntil([&] {
        loader->readInterpolatedStereoSample(7000.0, false, unused, left, right);
        return left == double(track.left[7000]) && right == double(track.right[7000]);
    });

    // The raw copy belongs to the loader and is deleted on unload.
    loader->unload(true);
    EXPECT_FALSE(raw.existsAsFile());
    EXPECT_FALSE(loader->isFullyLoaded());
}

TEST_F(TrackLoaderTest, UnloadSavesTheSideFileOfAFullyLoadedTrack)
{
    zem::refptr<DirectAccessSource> loader = loadNow(m_track);
    // Removes the file that the load itself saved, so one found afterwards can only come from
    // unload().
    sideFileOf(m_track).deleteFile();
    loader->unload(false);
    EXPECT_FALSE(sideFileOf(m_track).existsAsFile());

    // The new load finishes before the assignment releases the first loader, and the side file is
    // deleted after both. Keep this order, so that the file checked below is the work of
    // unload(true).
    loader = loadNow(m_track);
    sideFileOf(m_track).deleteFile();
    loader->unload(true);
    EXPECT_TRUE(sideFileOf(m_track).existsAsFile());
    EXPECT_EQ(loader->getFile(), juce::File());
}

TEST_F(TrackLoaderTest, ConstantsFollowTheirProperties)
{
    setText(m_map.get(), "/Constants/WaveformDisplaySampling", "512");
    setText(m_map.get(), "/Constants/PeakFileVersionNumber", "9");
    zem::refptr<DirectAccessSource> loader = makeLoader();
    // The version is already known before any file is loaded.
    EXPECT_EQ(loader->getTqdVersion(), 9);
    loader->loadFile(m_track, false, -1.0, false, 0);
    EXPECT_EQ(m_log.calls().front(), "setGranularity(512)");
    // Rounded up: (10000 + 511) / 512 = 20 levels, or 80 bytes.
    EXPECT_EQ(loader->getLevelData().getSize(), size_t((kFrames + 511) / 512 * 4));
    // Nonsense values fall back to the built-in ones.
    setText(m_map.get(), "/Constants/WaveformDisplaySampling", "0");
    setText(m_map.get(), "/Constants/SliceLoadingDivisor", "0");
    m_log.clear();
    // The earlier load in this test left a side file; without the analysis there would be no
    // analyzeSamples call to check.
    sideFileOf(m_track).deleteFile();
    loader = loadNow(m_track);
    EXPECT_EQ(m_log.calls().front(), "setGranularity(256)");
    // A single chunk means that the built-in divisor allows at least 40 levels of 256 frames,
    // which rules out both the zero and the fixture's ten-level value.
    EXPECT_TRUE(m_log.contains("analyzeSamples(10000, stereo, last)"));
}

} // namespace TrackLoaderTest_cpp
