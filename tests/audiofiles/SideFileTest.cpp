// Side files (".tqd"): their exact bytes, versions old and new, the two switches, and
// writes that fail without harming the old file.
#include "audiofiles/sidefiles/LockedFile.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/JuceLogCapture.h"

#include <QString>

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace SideFileTest_cpp {

// Builds side-file bytes the way the format defines them.
struct SideBytes
{
    // Calls append in the order they are chained, so a chain reads like the file: version, flag,
    // strings, block. JUCE writes integers little-endian and ends each string with a zero byte, so
    // version(11) gives 0b 00 00 00.
    juce::MemoryOutputStream out;
    SideBytes& version(int v)
    {
        out.writeInt(v);
        return *this;
    }
    SideBytes& flag(bool b)
    {
        out.writeByte(b ? 1 : 0);
        return *this;
    }
    // No count is written: a reader has to know from the version how many strings follow. A test
    // that passes too few therefore builds a cut file.
    SideBytes& strings(std::initializer_list<const char*> texts)
    {
        for (const char* t : texts)
            out.writeString(juce::String::fromUTF8(t));
        return *this;
    }
    SideBytes& raw(const juce::MemoryBlock& block)
    {
        out.write(block.getData(), block.getSize());
        return *this;
    }
    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};

// A block of 52 bytes: a double (8), nine ints (36) and two floats (8). The tests compare it byte
// for byte and never interpret it, so what matters is that it returns unchanged.
juce::MemoryBlock peakBlock()
{
    juce::MemoryOutputStream out;
    out.writeDouble(127.5);
    for (int v : {0, 441000, 1000, -1, 5, -1, -1, -1, 8})
        out.writeInt(v);
    for (float level : {0.25f, 0.5f})
        out.writeFloat(level);
    return out.getMemoryBlock();
}

// Fills the thirteen stored fields in enum order, then MetaFile, the fourteenth, which must not
// reach the side file. The first text holds a two-byte UTF-8 character, so a wrong conversion
// shows up in the byte comparison.
Metadata sampleRecord()
{
    Metadata m;
    const char* texts[] = {"Artiste \xc3\xa9", "Title",   "Album", "7",   "128.0", "Am",   "House",
                           "180000",           "Comment", "MP3",   "320", "2011",  "Label"};
    for (int i = 0; i < 13; ++i)
        m[EMetaData(i)] = juce::String::fromUTF8(texts[i]);
    m[MetaFile] = "/not/stored.mp3";
    return m;
}

class SideFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary name is used for a folder. The audio file is only a path from which the
        // side file's name is made: no test creates it, and if it existed strayFiles would report
        // it.
        ASSERT_TRUE(m_dir.getFile().createDirectory());
        audio = m_dir.getFile().getChildFile("a.mp3");
        side = juce::File(PeakFileManagerImp::getPeakFileName(audio));
    }
    // Recursive, because a folder that still holds files cannot be removed by a plain delete.
    void TearDown() override { m_dir.getFile().deleteRecursively(); }

    // Gives an empty block when there is no side file, so tests that expect deletion check
    // side.exists() instead.
    juce::MemoryBlock sideContent() const
    {
        juce::MemoryBlock data;
        side.loadFileAsData(data);
        return data;
    }
    // Everything in the folder besides the side file: temporary and lock files must not stay.
    juce::StringArray strayFiles() const
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator(m_dir.getFile(), false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile() != side)
                names.add(entry.getFile().getFileName());
        return names;
    }

    PeakFileManagerImp manager;
    juce::File audio;
    juce::File side;

private:
    juce::TemporaryFile m_dir;
};

TEST(SideFileNames, SideAndLockFileAppendTheirExtensions)
{
    EXPECT_EQ(PeakFileManagerImp::getPeakFileName(juce::File("/Music/a.mp3")), "/Music/a.mp3.tqd");
    EXPECT_EQ(PeakFileManagerImp::getPeakFileName(juce::String("/Music/a.mp3")), "/Music/a.mp3.tqd");
    EXPECT_EQ(getLockFileName(juce::File("/Music/a.mp3.tqd")), "/Music/a.mp3.tqd.lck");
}

TEST_F(SideFileTest, WritingMetadataCreatesTheExactBytesAndLeavesNothingElse)
{
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    // The path in MetaFile is missing here on purpose: the bytes end after the thirteenth string,
    // and without a peak block nothing follows.
    const auto expected = SideBytes()
                              .version(11)
                              .flag(true)
                              .strings({"Artiste \xc3\xa9", "Title", "Album", "7", "128.0", "Am", "House", "180000",
                                        "Comment", "MP3", "320", "2011", "Label"})
                              .block();
    EXPECT_EQ(sideContent(), expected);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().joinIntoString(", ");
}

TEST_F(SideFileTest, ReadingGivesBackTheRecordWrittenWithoutFileAndPlayedFlag)
{
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    Metadata read;
    // Both values are set before the read to tell two behaviours apart: MetaFile is left as the
    // caller had it, while the played flag is reset to false.
    read[MetaFile] = "kept";
    read.setPlayed(true);
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    Metadata expected = sampleRecord();
    expected[MetaFile] = "kept";
    EXPECT_EQ(read, expected);
    EXPECT_FALSE(read.isPlayed());
    EXPECT_TRUE(strayFiles().isEmpty());
}

TEST_F(SideFileTest, OlderVersionsReadTheirStringCounts)
{
    struct Case
    {
        int version;
        int strings;
    };
    // Version 5 stores nine strings, version 6 eleven, and versions 7 and 10 the full thirteen.
    for (const Case& c : {Case {5, 9}, Case {6, 11}, Case {7, 13}, Case {10, 13}}) {
        SideBytes bytes;
        bytes.version(c.version).flag(true);
        for (int i = 0; i < c.strings; ++i)
            bytes.strings({juce::String("f" + juce::String(i)).toRawUTF8()});
        bytes.raw(peakBlock());
        ASSERT_TRUE(side.replaceWithData(bytes.block().getData(), bytes.block().getSize()));
        Metadata read;
        // The marker separates a field that was not read from one read as empty. For version 5,
        // fields 9 to 12 must still hold it afterwards.
        for (int i = 0; i < MetaFieldCount; ++i)
            read[EMetaData(i)] = "untouched";
        ASSERT_EQ(manager.readMetadata(audio, read, false), c.version);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(read[EMetaData(i)], i < c.strings ? "f" + juce::String(i) : juce::String("untouched"))
                << "version " << c.version << " field " << i;
        int version = 0;
        // The block starts right after the strings, so this passes only if the reader skips
        // exactly as many as the version has. One too many or too few would shift every byte of
        // the block.
        EXPECT_EQ(manager.readAudioData(audio, version), peakBlock()) << c.version;
        EXPECT_EQ(version, c.version);
    }
}

TEST_F(SideFileTest, RewritingMetadataOfAVersionFiveFileKeepsItsPeakBlock)
{
    SideBytes old;
    // Nine strings become thirteen, so the block moves to another offset and has to be copied as a
    // unit, not left in place.
    old.version(5).flag(true).strings({"a", "b", "c", "d", "e", "f", "g", "h", "i"}).raw(peakBlock());
    ASSERT_TRUE(side.replaceWithData(old.block().getData(), old.block().getSize()));
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    const juce::MemoryBlock content = sideContent();
    const juce::MemoryBlock block = peakBlock();
    // Guards the pointer arithmetic below: with content shorter than the block, the subtraction
    // would point before the buffer.
    ASSERT_GT(content.getSize(), block.getSize());
    // Compares just the last 52 bytes, which is where the block ends up whatever the length of the
    // strings before it.
    EXPECT_EQ(juce::MemoryBlock(static_cast<const char*>(content.getData()) + content.getSize() - block.getSize(),
                                block.getSize()),
              block);
    Metadata read;
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    EXPECT_EQ(read[MetaPublisher], "Label");
}

TEST_F(SideFileTest, PeakBlockIsWrittenAfterTheMetadataWithTheNewTempo)
{
    // Without metadata: the flag 0, no strings, the block.
    ASSERT_TRUE(manager.writeAudioData(audio, peakBlock(), 128.0));
    // The flag stays 0, as no metadata was ever written: storing a block must not make up an empty
    // record.
    EXPECT_EQ(sideContent(), SideBytes().version(11).flag(false).raw(peakBlock()).block());

    // With metadata: kept, the tempo written with one decimal.
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    // A tempo of -1.0 is written like any other, as "-1.0". It is neither skipped nor replaced by
    // the tempo already in the file.
    for (double bpm : {128.0, -1.0}) {
        ASSERT_TRUE(manager.writeAudioData(audio, peakBlock(), bpm));
        Metadata read;
        EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
        EXPECT_EQ(read[MetaBpm], bpm > 0 ? "128.0" : "-1.0");
        EXPECT_EQ(read[MetaTitle], "Title");
        int version = 0;
        EXPECT_EQ(manager.readAudioData(audio, version), peakBlock());
    }
    EXPECT_TRUE(strayFiles().isEmpty());
}

TEST_F(SideFileTest, TheTempoIsRoundedAsTheLibraryRoundsIt)
{
    // The library keeps an analysis's tempo rounded half up; the side file must say the same,
    // also where a tempo lies exactly halfway between two tenths.
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    // 228.25 and 128.25 are exact in binary, so they are true ties: rounding half to even would
    // give 228.2 and 128.2. 99.95 checks the carry into the whole part, and 120.04 that rounding
    // down still works.
    const std::pair<double, const char*> cases[] = {
        {228.25, "228.3"}, {128.25, "128.3"}, {127.75, "127.8"}, {99.95, "100.0"}, {120.04, "120.0"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(manager.writeAudioData(audio, peakBlock(), c.first));
        Metadata read;
        EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
        EXPECT_EQ(read[MetaBpm], juce::String(c.second)) << c.first;
        // Ties the stored text to Qt's own one-decimal formatting, so the two cannot drift apart
        // even if the table above is edited.
        EXPECT_EQ(read[MetaBpm].toRawUTF8(), QString::number(c.first, 'f', 1).toStdString()) << c.first;
    }
}

TEST_F(SideFileTest, RewritingThePeakBlockUpgradesOlderFilesFieldByField)
{
    // Versions 5 and 6 lack the last fields: they come back empty, and the tempo field
    // (the fifth string) takes the new tempo with one decimal.
    struct Case
    {
        int version;
        int strings;
    };
    for (const Case& c : {Case {5, 9}, Case {6, 11}, Case {7, 13}, Case {11, 13}}) {
        SideBytes old;
        old.version(c.version).flag(true);
        for (int i = 0; i < c.strings; ++i)
            old.strings({juce::String("f" + juce::String(i)).toRawUTF8()});
        // Nine bytes without the terminating zero. They differ from peakBlock(), so any remains of
        // the old block would break the comparison.
        old.raw(juce::MemoryBlock("old block", 9));
        ASSERT_TRUE(side.replaceWithData(old.block().getData(), old.block().getSize()));
        ASSERT_TRUE(manager.writeAudioData(audio, peakBlock(), 127.96));
        SideBytes expected;
        expected.version(11).flag(true);
        for (int i = 0; i < 13; ++i) {
            // For version 5 this gives "f0" to "f3", "128.0", "f5" to "f8" and four empty strings.
            // The tempo 127.96 rounds to 128.0 and replaces "f4".
            const juce::String text =
                i == MetaBpm ? juce::String("128.0") : (i < c.strings ? "f" + juce::String(i) : juce::String());
            expected.strings({text.toRawUTF8()});
        }
        expected.raw(peakBlock());
        EXPECT_EQ(sideContent(), expected.block()) << "version " << c.version;
    }
    EXPECT_TRUE(strayFiles().isEmpty());
}

TEST_F(SideFileTest, FlagsAndVersionsAsTheReaderTakesThem)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock content;
        int metadataResult; // readMetadata
        bool titleRead;     // the second string reached the record
        bool blockRead;     // readAudioData gives peakBlock()
        bool deleted;
    };
    // The first content is split into two literals because A is a hex digit: joined, "\x02A" would
    // be read as one escape. Its five bytes are the flag 2, then "A" and "T" with their zeros. The
    // "version only" file ends before its flag, which then reads as 0, meaning no metadata, and
    // the file is kept. Version 12 is read with the thirteen strings of version 11, while a
    // negative version makes the reader delete the file.
    const Case cases[] = {
        {"any nonzero flag is true",
         SideBytes()
             .version(11)
             .raw(juce::MemoryBlock("\x02"
                                    "A\0T\0",
                                    5))
             .block(),
         11, true, false, false},
        {"no metadata", SideBytes().version(11).flag(false).raw(peakBlock()).block(), 0, false, true, false},
        {"version only", SideBytes().version(11).block(), 0, false, false, false},
        {"later version",
         SideBytes()
             .version(12)
             .flag(true)
             .strings({"A", "T", "", "", "", "", "", "", "", "", "", "", ""})
             .raw(peakBlock())
             .block(),
         12, true, true, false},
        {"negative version", SideBytes().version(-1).flag(true).strings({"A", "T"}).block(), 0, false, false, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(side.replaceWithData(c.content.getData(), c.content.getSize())) << c.what;
        Metadata read;
        // The second string is the title, so this one field shows whether the strings reached the
        // record.
        read[MetaTitle] = "untouched";
        EXPECT_EQ(manager.readMetadata(audio, read, false), c.metadataResult) << c.what;
        EXPECT_EQ(read[MetaTitle], c.titleRead ? "T" : "untouched") << c.what;
        // Once readMetadata has deleted the file there is no block left to look for.
        if (!c.deleted) {
            int version = 0;
            const juce::MemoryBlock block = manager.readAudioData(audio, version);
            EXPECT_EQ(block == peakBlock(), c.blockRead) << c.what;
        }
        EXPECT_EQ(side.exists(), !c.deleted) << c.what;
    }
}

TEST_F(SideFileTest, RewritingMetadataOfARefusedVersionKeepsNothingOfIt)
{
    // Version 4 is one below the oldest accepted version. Unlike the version 5 file above, its
    // block is not carried over, since the place where it starts is not known for a refused
    // version.
    const juce::MemoryBlock old = SideBytes().version(4).flag(true).strings({"a"}).raw(peakBlock()).block();
    ASSERT_TRUE(side.replaceWithData(old.getData(), old.getSize()));
    ASSERT_TRUE(manager.writeMetadata(audio, Metadata()));
    SideBytes expected;
    // The flag is true even though every field is empty: it records that metadata was written, not
    // that it holds text. The whole file is 4 + 1 + 13 = 18 bytes.
    expected.version(11).flag(true);
    for (int i = 0; i < 13; ++i)
        expected.strings({""});
    EXPECT_EQ(sideContent(), expected.block());
}

TEST_F(SideFileTest, WritersOnSeveralThreadsLeaveOneWholeFile)
{
    // Every write holds the lock and replaces the file whole: whatever the order, the
    // result is one complete side file and nothing else in the folder.
    std::vector<std::thread> writers;
    // The parity of t + i mixes the two kinds of write: threads 0 and 2 begin with metadata and
    // thread 1 with the block, five metadata and four block writes in all.
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < 3; ++i) {
                if ((t + i) % 2 == 0)
                    EXPECT_TRUE(manager.writeMetadata(audio, sampleRecord()));
                else
                    EXPECT_TRUE(manager.writeAudioData(audio, peakBlock(), 128.0));
                Metadata read;
                const int version = manager.readMetadata(audio, read, false);
                // 0 is allowed because a block may be written before any metadata exists. Anything
                // else but 11 would mean that a reader saw a partly written file.
                EXPECT_TRUE(version == 0 || version == 11);
            }
        });
    // All threads must end before the final checks, which expect that no lock or temporary file is
    // in use any more.
    for (auto& writer : writers)
        writer.join();
    Metadata read;
    // Both parts must be present whichever write came last, because each kind of write keeps the
    // other's part. Had two writes overlapped, one could have put back an older state and lost a
    // part.
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    EXPECT_EQ(read[MetaTitle], "Title");
    int version = 0;
    EXPECT_EQ(manager.readAudioData(audio, version), peakBlock());
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().joinIntoString(", ");
}

TEST_F(SideFileTest, RefusedVersionsAreDeletedByTheirReader)
{
    // Three ways to have no usable version: no bytes at all, a version that is too old, and the
    // first two bytes of an 11. The last is too short for a whole int, which JUCE then reads as 0.
    for (const juce::MemoryBlock& content :
         {juce::MemoryBlock(), SideBytes().version(4).flag(true).block(), juce::MemoryBlock("\x0b\x00", 2)}) {
        // (JUCE deletes a file replaced by no data, so an empty one is created.)
        ASSERT_TRUE(content.isEmpty() ? side.create().wasOk()
                                      : side.replaceWithData(content.getData(), content.getSize()));
        ASSERT_TRUE(side.existsAsFile());
        // Created anew for each content, so that comparing the whole list also proves that the
        // message came just once.
        JuceLogCapture log;
        Metadata read;
        EXPECT_EQ(manager.readMetadata(audio, read, false), 0);
        EXPECT_EQ(
            log.messages(),
            juce::StringArray("Incorrect Peak file version number, trying to delete it: " + side.getFullPathName()));
        EXPECT_FALSE(side.exists());
    }
    // Starts at a value no read has produced here, so that a reader which sets the version to 0
    // when the file is missing would be noticed.
    int version = 11;
    EXPECT_TRUE(manager.readAudioData(audio, version).isEmpty());
    EXPECT_EQ(version, 11) << "left unchanged without a side file";
}

TEST_F(SideFileTest, FileCutInsideItsStringsReadsTheMissingOnesEmpty)
{
    juce::MemoryBlock bytes = SideBytes().version(11).flag(true).strings({"Artist", "Title"}).block();
    // Three bytes with no closing zero: the third string stops at the end of the file and still
    // counts as "Alb".
    bytes.append("Alb", 3);
    ASSERT_TRUE(side.replaceWithData(bytes.getData(), bytes.getSize()));
    Metadata read;
    // An old value that must be overwritten. Version 11 has thirteen strings, so those cut off are
    // read as empty; a field that an older version does not have is left alone instead.
    read[MetaGenre] = "old";
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    EXPECT_EQ(read[MetaArtist], "Artist");
    EXPECT_EQ(read[MetaAlbum], "Alb");
    EXPECT_EQ(read[MetaGenre], "");
    int version = 0;
    // The strings have used up every byte, so the block is empty rather than made of leftover
    // text.
    EXPECT_TRUE(manager.readAudioData(audio, version).isEmpty());
}

TEST_F(SideFileTest, ReadSwitchOffHidesMetadataButNotThePeakBlock)
{
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    ASSERT_TRUE(manager.writeAudioData(audio, peakBlock(), 120.0));
    manager.setReadEnabled(false);
    Metadata read;
    EXPECT_EQ(manager.readMetadata(audio, read, false), 0);
    // With reading off, the call returns 0 before it changes the record, as for a file without
    // metadata.
    EXPECT_EQ(read, Metadata());
    int version = 0;
    EXPECT_EQ(manager.readAudioData(audio, version), peakBlock());
    // Rewriting the block keeps the metadata even while reading it is off.
    ASSERT_TRUE(manager.writeAudioData(audio, peakBlock(), 100.0));
    manager.setReadEnabled(true);
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    EXPECT_EQ(read[MetaArtist], sampleRecord()[MetaArtist]);
    // The tempo comes from the write made while reading was off, and the artist from before it. A
    // writer that obeyed the read switch would have taken the file for one without metadata and
    // dropped the artist.
    EXPECT_EQ(read[MetaBpm], "100.0");
}

TEST_F(SideFileTest, WriteSwitchOffTouchesNothing)
{
    // With no side file yet, a refused write must not create one. The second half repeats the
    // check with an existing file, which has to keep its bytes.
    manager.setWriteEnabled(false);
    EXPECT_FALSE(manager.writeMetadata(audio, sampleRecord()));
    EXPECT_FALSE(manager.writeAudioData(audio, peakBlock(), 1.0));
    EXPECT_FALSE(side.exists());
    manager.setWriteEnabled(true);
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    const juce::MemoryBlock before = sideContent();
    manager.setWriteEnabled(false);
    // Deleting changes the disk too, so it obeys the write switch: the file is still there for the
    // comparison below and goes only once writing is on again.
    manager.deletePeakFile(audio);
    EXPECT_FALSE(manager.writeMetadata(audio, Metadata()));
    EXPECT_EQ(sideContent(), before);
    manager.setWriteEnabled(true);
    manager.deletePeakFile(audio);
    EXPECT_FALSE(side.exists());
    EXPECT_TRUE(strayFiles().isEmpty());
}

TEST_F(SideFileTest, FailedWriteLeavesTheOldSideFileIntact)
{
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    const juce::MemoryBlock before = sideContent();
    // The disk "fills up": no file of this process may grow past a few bytes.
    Metadata big = sampleRecord();
    // With 100000 characters in one field the record cannot fit under the limit of 64 bytes, so
    // the write has to fail partway.
    big[MetaComment] = juce::String::repeatedString("x", 100000);
    bool written;
    {
        testsupport::FileSizeLimit limit(64);
        // Without a working limit the write would succeed and the test would blame the manager, so
        // it stops here instead.
        ASSERT_TRUE(limit.active());
        JuceLogCapture log;
        written = manager.writeMetadata(audio, big);
        EXPECT_EQ(log.count("Cannot write side file"), 1);
    }
    // Checked after the block has ended the limit, which applies to the whole process and not just
    // to the manager.
    EXPECT_FALSE(written);
    // The old bytes survive because the new content is not written over them: the side file is
    // replaced only by a complete one.
    EXPECT_EQ(sideContent(), before);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().joinIntoString(", ");
}

TEST_F(SideFileTest, WithoutTheLockNothingIsWritten)
{
    ASSERT_TRUE(manager.writeMetadata(audio, sampleRecord()));
    const juce::MemoryBlock before = sideContent();
    // A lock that can neither be taken nor removed: a non-empty folder in its place.
    const juce::File blocker(getLockFileName(side));
    ASSERT_TRUE(blocker.getChildFile("inside").create());
    // Dated back ten seconds so that the lock counts as stale. This must come after creating the
    // entry inside, because adding an entry sets the folder's modification time to now.
    ASSERT_TRUE(blocker.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds(10)));
    JuceLogCapture log;
    EXPECT_FALSE(manager.writeMetadata(audio, Metadata()));
    EXPECT_FALSE(manager.writeAudioData(audio, peakBlock(), 1.0));
    EXPECT_EQ(sideContent(), before);
    // One message for each of the two writes: both find the stale lock, fail to remove it and give
    // up, and neither writes without it.
    EXPECT_EQ(log.count("Stale lock file: " + getLockFileName(side)), 2);
    EXPECT_EQ(log.count("Unable to delete it, ignoring..."), 2);
    blocker.deleteRecursively();
}

} // namespace SideFileTest_cpp
