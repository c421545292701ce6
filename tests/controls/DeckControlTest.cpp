// The deck control on the real engine: what TrackName and Unload load, the artist and
// title a tagged file shows, the play position and platter angle the idle tick reports,
// the control inputs the decks start on, and a refused write-back of TrackName that must
// neither swallow the next request nor reload the playing track.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <gtest/gtest.h>

#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <QDir>
#include <QFile>

#include <mutex>
#include <thread>

namespace DeckControlTest_cpp {

using namespace controlstest;

class DeckControlTest : public ::testing::Test
{
protected:
    /** A generated track in the test's folder; its path as the browser writes it. */
    QString track(const QString& name, double bpm = 120.0, double seconds = 4.0)
    {
        const juce::File file = folder.file(name);
        writeDrumTrack(file, bpm, seconds);
        return QString::fromStdString(file.getFullPathName().toStdString());
    }

    TestFolder folder;
    DeckControlHarness h;
};

TEST_F(DeckControlTest, TrackNameLoadsAudioFilesAndWritesEverythingElseBack)
{
    JuceLogCapture log;
    // Each write in turn, the text TrackName then shows, and the "other track" flag of the
    // load it causes (-1: nothing is loaded). The paths name no file: the engine reports
    // each load it was asked for as a missing file.
    struct Case
    {
        const char* written;
        const char* shown;
        int otherTrack;
    };
    const Case cases[] = {
        {"/m/a.MP3", "/m/a.MP3", 1},    // the extension in any case
        {"/m/a.txt", "/m/a.MP3", -1},   // no audio file: the loaded path comes back
        {"/m/._b.mp3", "/m/a.MP3", -1}, // a resource fork of another system
        {"/m/c.wma", "/m/a.MP3", -1},
        {"/m/a.MP3", "/m/a.MP3", 0}, // the same path again reloads it
        {"/m/d.flac", "/m/d.flac", 1},
        {"", "", 1},          // unloads
        {"", "", -1},         // nothing loaded: nothing to unload
        {"/m/e.txt", "", -1}, // back to no track
    };
    size_t loads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        h.writeTrackName(0, QString::fromUtf8(c.written));
        EXPECT_EQ(h.text(0, "TrackName"), QString::fromUtf8(c.shown));
        const std::vector<bool> flags = h.unloadFlags.of(0);
        if (c.otherTrack < 0) {
            EXPECT_EQ(flags.size(), loads) << "nothing was loaded";
        } else {
            ASSERT_EQ(flags.size(), ++loads);
            EXPECT_EQ(flags.back(), c.otherTrack == 1);
            if (*c.written != '\0') {
                EXPECT_EQ(log.count(juce::String("Couldn't load ") + c.written), c.otherTrack == 1 ? 1 : 2);
            }
        }
    }
    EXPECT_TRUE(h.unloadFlags.of(1).empty()) << "deck 2 was not touched";
}

TEST_F(DeckControlTest, UnloadEmptiesTheDeckAndItsTexts)
{
    writeDrumTrack(folder.file("loaded.wav"), 120.0, 4.0);
    h.loadThroughTrackName(0, folder.file("loaded.wav"));
    h.translator<StringTranslator>(0, "ArtistName")->setString("Someone");
    h.translator<StringTranslator>(0, "SongName")->setString("Something");
    ASSERT_EQ(h.model(0).getFile(), folder.file("loaded.wav"));
    const size_t loads = h.unloadFlags.of(0).size();

    h.set(0, "Unload", true);
    EXPECT_FALSE(h.isOn(0, "Unload")) << "the trigger turns itself off";
    EXPECT_EQ(h.text(0, "TrackName"), "");
    ASSERT_EQ(h.unloadFlags.of(0).size(), loads + 1);
    EXPECT_TRUE(h.unloadFlags.of(0).back());
    EXPECT_EQ(h.model(0).getFile(), juce::File());
    EXPECT_EQ(h.text(0, "ArtistName"), "");
    EXPECT_EQ(h.text(0, "SongName"), "");
}

TEST_F(DeckControlTest, AFailedLoadClearsTheTextsOfItsOwnDeckOnly)
{
    for (int d : {0, 1}) {
        h.translator<StringTranslator>(d, "ArtistName")->setString("Artist");
        h.translator<StringTranslator>(d, "SongName")->setString("Title");
    }
    h.writeTrackName(1, "/nowhere/missing.wav");
    EXPECT_EQ(h.text(1, "ArtistName"), "");
    EXPECT_EQ(h.text(1, "SongName"), "");
    EXPECT_EQ(h.text(0, "ArtistName"), "Artist");
    EXPECT_EQ(h.text(0, "SongName"), "Title");
}

TEST_F(DeckControlTest, PositionAndPlatterAngleFollowThePlayPosition)
{
    writeDrumTrack(folder.file("clock.wav"), 120.0, 4.0);
    h.loadThroughTrackName(0, folder.file("clock.wav"));
    // The platter turns once every 1.8 s of track time.
    struct Case
    {
        int position;
        float angle;
    };
    const Case cases[] = {{39690, 0.5f}, {119070, 0.5f}, {79380, 0.0f}, {19845, 0.25f}, {0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        h.commands(0).setNextReadPosition(c.position);
        h.idle();
        EXPECT_EQ(h.translator<IntegerTranslator>(0, "TrackPosition")->value(), c.position);
        EXPECT_FLOAT_EQ(h.translator<NormalizedFloatTranslator>(0, "ClockAngle")->value(), c.angle);
        EXPECT_EQ(h.translator<IntegerTranslator>(1, "TrackPosition")->value(), 0) << "deck 2 has no track";
    }
}

TEST_F(DeckControlTest, DecksStartOnTheirOwnControlInputsAndDoubleTargets)
{
    const int inputs[4] = {2, 0, 1, 3};
    const char* targets[4] = {"D", "C", "B", "A"};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        auto* channel = h.translator<StringListTranslator>(d, "TimecodeChannel");
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->currentIdx(), inputs[d]);
        EXPECT_EQ(channel->string(), QString("Control Input %1").arg(inputs[d] + 1));
        EXPECT_EQ(h.device->getTimecodeChannel(EDeck(d)), inputs[d]) << "the engine heard it at start-up";
        EXPECT_EQ(h.translator<StringListTranslator>(d, "DoubleInstanceTarget")->string(), targets[d]);
    }
    h.translator<StringListTranslator>(0, "TimecodeChannel")->setCurrentIdx(3);
    EXPECT_EQ(h.device->getTimecodeChannel(Deck1), 3);
}

/** A confirmation filter on TrackName: while armed it holds back every write of `held`,
    as the shell holds a load on a playing deck; with echo it then re-announces the
    standing value, as a property does when a filter refuses a change. */
class HoldingFilter : public Property::Filter
{
public:
    bool checkStateOperation(StateChannel::MessageType type, const State& state) override
    {
        if (!armed || type != StateChannel::Replace || StringTranslator::stringFromState(state) != held)
            return true;
        ++holds;
        if (echo && property() != nullptr)
            property()->notifyStateChange();
        return false;
    }

    bool armed = false;
    bool echo = false;
    QString held;
    int holds = 0;
};

TEST_F(DeckControlTest, ARefusedWriteBackNeitherSwallowsTheNextRequestNorReloadsTheTrack)
{
    const QString playing = track("playing.wav");
    const QString next = track("next.wav");
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "the refusal is announced" : "the refusal is silent");
        h.loadThroughTrackName(0, folder.file("playing.wav"));
        zem::refptr<HoldingFilter> filter(new HoldingFilter);
        filter->held = playing;
        filter->echo = echo;
        h.property(0, "TrackName")->addFilter(filter.get());
        const size_t loads = h.unloadFlags.of(0).size();

        filter->armed = true;
        h.writeTrackName(0, "/m/notes.txt");
        EXPECT_EQ(filter->holds, 1) << "the path was written back, and held";
        EXPECT_EQ(h.text(0, "TrackName"), "/m/notes.txt");
        EXPECT_EQ(h.unloadFlags.of(0).size(), loads) << "nothing loads meanwhile";

        // The user agrees: the held write goes through.
        filter->armed = false;
        h.writeTrackName(0, playing);
        EXPECT_EQ(h.text(0, "TrackName"), playing);
        EXPECT_EQ(h.unloadFlags.of(0).size(), loads) << "the playing track is not loaded again";

        h.writeTrackName(0, next);
        ASSERT_EQ(h.unloadFlags.of(0).size(), loads + 1) << "the next request is not swallowed";
        EXPECT_TRUE(h.unloadFlags.of(0).back());
        waitUntil([&] {
            h.idle();
            return h.model(0).getFile() == folder.file("next.wav");
        });
        filter->unregister();
    }
}

/** The thread of the last change of the properties it observes. */
class ThreadOfChange : public Property::Observer
{
public:
    void stateChanged(Property*) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_thread = std::this_thread::get_id();
    }
    std::thread::id thread() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_thread;
    }

private:
    mutable std::mutex m_lock;
    std::thread::id m_thread;
};

TEST(DeckControlTagsTest, ArtistAndTitleComeFromTheTags)
{
    // The engine root makes the file managers before the engine and destroys them after it.
    Pellor::Singleton<FModImp>::create();
    Pellor::Singleton<AudioFileManagerImp>::create();
    {
        TestFolder folder;
        const QString path = folder.path() + "/tagged.ogg";
        ASSERT_TRUE(QFile::copy(
            QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + "/tests/fixtures/audio/stereo.ogg", path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        {
            TagLib::Ogg::Vorbis::File file(QFile::encodeName(path).constData());
            file.tag()->addField("ARTIST", TagLib::String("Åsa ♫", TagLib::String::UTF8));
            file.tag()->addField("TITLE", "Night Train");
            ASSERT_TRUE(file.save());
        }
        DeckControlHarness h;
        ThreadOfChange shown;
        h.property(2, "ArtistName")->addObserver(&shown);
        h.loadThroughTrackName(2, folder.file("tagged.ogg"));
        EXPECT_EQ(h.text(2, "ArtistName"), QString::fromUtf8("Åsa ♫"));
        EXPECT_NE(shown.thread(), std::this_thread::get_id()) << "written on the deck's loading thread";
        EXPECT_EQ(h.text(2, "SongName"), "Night Train");
        EXPECT_EQ(h.text(0, "ArtistName"), "") << "only the loading deck shows them";

        h.set(2, "Unload", true);
        EXPECT_EQ(h.text(2, "ArtistName"), "");
        EXPECT_EQ(h.text(2, "SongName"), "");
    }
    Pellor::Singleton<AudioFileManagerImp>::destroy();
    Pellor::Singleton<FModImp>::destroy();
}

} // namespace DeckControlTest_cpp
