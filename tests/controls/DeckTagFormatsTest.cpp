// The title lines of a deck for a tagged file of every format: the artist and title the
// deck's properties (ArtistName, SongName, which the skin's deck shows) take when the file
// is loaded, read by the metadata cache with the side files written as in the program.
// And the sound such a file plays: WAV and AIFF files of odd but whole chunks play all of
// it, and a WAV decoded by the FMOD layer plays from its first frame.
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "audiofiles/metadata/Metadata.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "engine/sources/DecoderChoice.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/common/TaggedFormatFiles.h"
#include "tests/controls/support/DeckControlHarness.h"
#include "tests/controls/support/FileManagers.h"

#include <gtest/gtest.h>

#include <QDataStream>

#include <cmath>
#include <memory>
#include <utility>

namespace DeckTagFormatsTest_cpp {

using namespace controlstest;

class DeckTagFormatsTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return folder.path() + "/" + name; }

    FileManagers managers;
    TestFolder folder;
};

TEST_F(DeckTagFormatsTest, EveryFormatsTitleAndArtistReachTheDecksTitleLines)
{
    DeckControlHarness h;
    for (const taggedfiles::Format& format : taggedfiles::formats()) {
        SCOPED_TRACE(format.label);
        ASSERT_TRUE(format.make(path(format.fileName)));
        h.loadThroughTrackName(1, folder.file(format.fileName));
        EXPECT_EQ(h.text(1, "SongName"), QLatin1String(taggedfiles::texts().title));
        EXPECT_EQ(h.text(1, "ArtistName"), QLatin1String(taggedfiles::texts().artist));
    }
}

TEST_F(DeckTagFormatsTest, WavAndAiffFilesOfOddButWholeChunksPlayTheirWholeSound)
{
    DeckControlHarness h;
    for (const taggedfiles::Format& format : taggedfiles::oddChunkFormats()) {
        SCOPED_TRACE(format.label);
        ASSERT_TRUE(format.make(path(format.fileName)));
        JuceLogCapture log;
        h.loadThroughTrackName(1, folder.file(format.fileName));
        EXPECT_EQ(log.count("Couldn't"), 0) << log.text();
        EXPECT_EQ(h.model(1).getTotalLength(), format.frames);
        // The tone from its first frame to its last, nothing of the chunks around it.
        DirectAccessSource* loader = h.model(1).loader();
        ASSERT_NE(loader, nullptr);
        enginetest::waitUntilFirstBlockDecoded(*loader);
        for (int frame : {0, 1, 1000, format.frames - 1}) {
            double left = 0.0;
            double right = 0.0;
            int unused = 0;
            loader->readInterpolatedStereoSample(double(frame), false, unused, left, right);
            const double tone = std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * frame / 44100.0)) / 32768.0;
            EXPECT_NEAR(left, tone, 1e-6) << "frame " << frame;
            EXPECT_NEAR(right, tone, 1e-6) << "frame " << frame;
        }
    }
}

/** A second of a 440 Hz tone as a WAV of 64-bit float samples, which JUCE's reader refuses. */
QByteArray doubleFloatWav()
{
    const taggedfiles::ChunkBytes riff(false);
    QByteArray format;
    for (quint32 field : {0x00020003u, 44100u, 44100u * 16, 0x00400010u})
        format += riff.number(field);
    QByteArray sound;
    QDataStream out(&sound, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    for (int i = 0; i < 44100; ++i)
        out << 0.5 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0) << -0.25 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0);
    return riff.file("RIFF", "WAVE", riff.chunk("fmt ", format) + riff.chunk("data", sound));
}

TEST_F(DeckTagFormatsTest, AWavTheFmodLayerDecodesPlaysItsFirstSecond)
{
    // The loader decodes the first second itself, from the reader it measures the track
    // with; JUCE's reader refuses these, the FMOD layer reads them.
    ASSERT_TRUE(taggedfiles::copyFixture("stereo.mp3", path("an-mp3-under-a-wav-name.wav")));
    ASSERT_TRUE(taggedfiles::writeBytes(path("double-floats.wav"), doubleFloatWav()));
    DeckControlHarness h;
    for (const char* name : {"an-mp3-under-a-wav-name.wav", "double-floats.wav"}) {
        SCOPED_TRACE(name);
        h.loadThroughTrackName(1, folder.file(name));
        std::unique_ptr<PellorAudioFormatReader> reader(createSourceForAudioFile(folder.file(name)));
        ASSERT_NE(dynamic_cast<FModAudioFormatReader*>(reader.get()), nullptr);
        reader->setMaxReadingBufferSize(44100);
        juce::AudioBuffer<float> decoded(2, 44100);
        reader->read(&decoded, 0, 44100, 0, true, true);
        DirectAccessSource* loader = h.model(1).loader();
        ASSERT_NE(loader, nullptr);
        int heard = 0;
        for (int frame = 0; frame < 44100; frame += 441) {
            double left = 0.0;
            double right = 0.0;
            int unused = 0;
            loader->readInterpolatedStereoSample(double(frame), false, unused, left, right);
            ASSERT_EQ(float(left), decoded.getSample(0, frame)) << "frame " << frame;
            ASSERT_EQ(float(right), decoded.getSample(1, frame)) << "frame " << frame;
            heard += left != 0.0 ? 1 : 0;
        }
        EXPECT_GT(heard, 50) << "the first second is the track's, not silence";
    }
}

TEST_F(DeckTagFormatsTest, ASideFileThatKeptOnlyTheFileNameGivesWayToTheFilesTags)
{
    // What an older run stored for a file whose tags it could not read: the file name as
    // the artist, no title. Loading the file now shows its tags and mends the side file.
    const taggedfiles::Format mp3 = taggedfiles::formats()[0];
    ASSERT_EQ(QLatin1String(mp3.fileName), QLatin1String("tagged.mp3"));
    const juce::File file = folder.file(mp3.fileName);
    ASSERT_TRUE(mp3.make(path(mp3.fileName)));
    PeakFileManagerImp& sideFiles = *Pellor::Singleton<PeakFileManagerImp>::theInstance_;
    Metadata old;
    old[MetaArtist] = "tagged";
    old[MetaDuration] = "500";
    ASSERT_TRUE(sideFiles.writeMetadata(file, old));

    // A file without tags keeps its name; an artist given by the user stays.
    const juce::File untagged = folder.file("Untagged Song.wav");
    ASSERT_TRUE(taggedfiles::writeToneWav(path("Untagged Song.wav")));
    Metadata plain;
    plain[MetaArtist] = "Untagged Song";
    ASSERT_TRUE(sideFiles.writeMetadata(untagged, plain));
    const juce::File edited = folder.file("edited.mp3");
    ASSERT_TRUE(mp3.make(path("edited.mp3")));
    Metadata mine;
    mine[MetaArtist] = "Someone Else";
    ASSERT_TRUE(sideFiles.writeMetadata(edited, mine));

    DeckControlHarness h;
    h.loadThroughTrackName(0, file);
    EXPECT_EQ(h.text(0, "SongName"), QLatin1String(taggedfiles::texts().title));
    EXPECT_EQ(h.text(0, "ArtistName"), QLatin1String(taggedfiles::texts().artist));
    Metadata stored;
    ASSERT_GT(sideFiles.readMetadata(file, stored, false), 0);
    EXPECT_EQ(stored[MetaArtist], juce::String(taggedfiles::texts().artist));
    EXPECT_EQ(stored[MetaTitle], juce::String(taggedfiles::texts().title));

    h.loadThroughTrackName(0, untagged);
    EXPECT_EQ(h.text(0, "ArtistName"), "Untagged Song");
    EXPECT_EQ(h.text(0, "SongName"), "");

    h.loadThroughTrackName(0, edited);
    EXPECT_EQ(h.text(0, "ArtistName"), "Someone Else");
}

} // namespace DeckTagFormatsTest_cpp
