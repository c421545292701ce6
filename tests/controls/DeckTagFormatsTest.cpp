// The title lines of a deck for a tagged file of every format: the artist and title the
// deck's properties (ArtistName, SongName, which the skin's deck shows) take when the file
// is loaded, read by the metadata cache with the side files written as in the program.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "audiofiles/metadata/Metadata.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/TaggedFormatFiles.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <gtest/gtest.h>

namespace DeckTagFormatsTest_cpp {

using namespace controlstest;

/** The file managers as the engine root makes them: before the engine, destroyed after it. */
class FileManagers
{
public:
    FileManagers()
    {
        Pellor::Singleton<FModImp>::create();
        Pellor::Singleton<PeakFileManagerImp>::create();
        Pellor::Singleton<AudioFileManagerImp>::create();
    }
    ~FileManagers()
    {
        Pellor::Singleton<AudioFileManagerImp>::destroy();
        Pellor::Singleton<PeakFileManagerImp>::destroy();
        Pellor::Singleton<FModImp>::destroy();
    }
    FileManagers(const FileManagers&) = delete;
    FileManagers& operator=(const FileManagers&) = delete;
};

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
