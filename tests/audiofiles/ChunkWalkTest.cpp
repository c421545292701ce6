// The chunk walk that every reader of a WAV or AIFF file waits for: chunks that run past
// the end of the file are refused, except the sound itself (cut copies, streaming
// writers) and a chunk after the whole sound, which readers then do not see; an AIFF
// category chunk whose fields JUCE's reader would read past (after the sound, cut from
// view); a chunk list that stops making sense, named where it does; sound of no length;
// more chunks than a file of its size holds. And the frames the sound holds.
#include "platform/ffmpeg/ChunkWalk.h"
#include "tests/common/DamagedAudioFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace ChunkWalkTest_cpp {

using namespace damagedfiles;
using zem::ffmpeg::ChunkWalk;

// Lets the walk read a file held in memory, so each case can be built and damaged byte by byte
// without touching the disk. The walk sees it through size() and read() alone, as it would see any
// other source.
class MemorySource : public ChunkWalk::Source
{
public:
    // Keeps a reference to the block rather than a copy, so a temporary passed here would be gone
    // before the first read.
    explicit MemorySource(const Bytes& bytes)
        : m_bytes(bytes)
    {
    }
    // The true length of the bytes, whatever the headers inside them claim. The cases rest on the
    // difference between the two.
    int64_t size() override { return int64_t(m_bytes.getSize()); }
    // Copies what is there and returns how many bytes that was, so a read that crosses the end
    // comes back short instead of failing. Asked for 12 bytes at offset 60 of a 68-byte file, it
    // copies 8 and returns 8.
    int64_t read(int64_t offset, uint8_t* dest, int64_t count) override
    {
        // An offset past the end makes size() - offset negative. The outer max turns that into 0,
        // which matters because a negative count cast to size_t would become a huge copy.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size() - offset));
        // With nothing to copy, dest is left untouched and no pointer past the block is formed.
        if (n > 0)
            std::memcpy(dest, static_cast<const char*>(m_bytes.getData()) + offset, size_t(n));
        // The caller has to go by this count and not by the one it asked for, since the bytes of
        // dest beyond it are not written.
        return n;
    }

private:
    // Not owned: the block has to outlive the source. In walk() it does, as the caller's block
    // outlasts the local source.
    const Bytes& m_bytes;
};

// Runs the walk over a block in memory; both table tests go through here, while the last test
// opens real files with ofFile().
ChunkWalk walk(const Bytes& bytes)
{
    // The source ends with this function, before the caller asks the walk anything, so the answers
    // the tests read afterwards have to come from the returned walk itself.
    MemorySource source(bytes);
    return ChunkWalk::of(source);
}

/** A RIFX chunk: as chunk() with a big-endian size. */
Bytes rifxChunk(const char* id, const Bytes& body, juce::int64 statedSize = -1)
{
    // AIFF states its chunk sizes big-endian too, so its builder serves here unchanged. A
    // statedSize of -1 is handed on as it is; another value is what the header claims, whatever
    // the body's real length.
    return aiffChunk(id, body, statedSize);
}

// Wraps finished chunks in a RIFX header, the big-endian counterpart of RIFF. The chunks have to
// come from rifxChunk(), or their sizes would be read in the wrong byte order.
Bytes rifx(const Bytes& chunks)
{
    juce::MemoryOutputStream out;
    out.write("RIFX", 4);
    // The stated size counts the form name and the chunks but not the 8 bytes of "RIFF"-style
    // header before them. A 24-byte format chunk and a 32-byte data chunk give 4 + 56 = 60 in a
    // file of 68 bytes.
    out.writeIntBigEndian(int(4 + chunks.getSize()));
    out.write("WAVE", 4);
    out.write(chunks.getData(), chunks.getSize());
    return out.getMemoryBlock();
}

/** An AIFF category chunk's body: the 4-byte head, then each field zero-padded to its width. */
Bytes categories(std::initializer_list<std::pair<const char*, int>> fields)
{
    // The body's length is 4 plus the sum of the widths, whatever the names: widths of 50, 118 and
    // 50 give 222 bytes. That keeps the fields where a reader stepping by fixed widths looks for
    // them.
    juce::MemoryOutputStream out;
    // The head is four zero bytes, so its byte order makes no difference.
    out.writeInt(0);
    for (const auto& field : fields) {
        const int length = int(std::strlen(field.first));
        // A name longer than its field is cut to the width, and the padding loop below then adds
        // nothing. "Beats" in a field of 50 is 5 letters and 45 zeros; an empty name is zeros
        // throughout.
        out.write(field.first, size_t(std::min(length, field.second)));
        for (int i = length; i < field.second; ++i)
            out.writeByte(0);
    }
    return out.getMemoryBlock();
}

// Builds one entry of an INFO list, such as a title or an artist.
Bytes info(const char* id, const char* text)
{
    // The + 1 takes in the terminating zero, which decides whether the entry's size is odd: "Odd"
    // makes 4 bytes, "Four" makes 5 and so needs a pad byte after it.
    return chunk(id, Bytes(text, std::strlen(text) + 1));
}

// Builds each file of the table in memory, walks it, and checks either that the refusal holds the
// expected words or that the readers are left exactly the expected part of the file.
TEST(ChunkWalk, RefusesChunksThatRunPastTheEndOfTheFileButTheSoundAndWhatFollowsIt)
{
    // Two channels of 16 bits, so a frame is 4 bytes. The chunk takes 8 + 16 = 24 bytes; placed
    // first, after the 12-byte file header, it puts the next chunk at byte 36, the place many of
    // the expected messages name.
    const Bytes format = chunk("fmt ", formatBody(1, 2, 44100, 16));
    // Six frames of 4 bytes, 24 bytes in all. A plain WAV of this format and sound is 12 + 24 + 8
    // + 24 = 68 bytes long.
    const Bytes sound = pcm16(6, 2);
    // A list with one entry of even size and one of odd size, so the entry sizes alone do not add
    // up to the list's length: the pad byte has to be counted as well.
    const Bytes tags = chunk("LIST", join({Bytes("INFO", 4), info("INAM", "Odd"), info("IART", "Four")}));
    // The COMM body is 18 bytes, the chunk 26, so what follows it in a plain AIFF starts at byte
    // 12 + 26 = 38.
    const Bytes comm = aiffChunk("COMM", commBody(2, 6, 16, 44100));
    // The 24 bytes of sound follow 8 bytes of offset and block size. After COMM the chunk
    // therefore runs from byte 38 to 38 + 8 + 32 = 78, the end named in the sound offset cases.
    const Bytes ssnd = aiffChunk("SSND", ssndBody(pcm16(6, 2, true)));
    // A 2-GB list that holds an entry claiming most of a gigabyte, as fuzzing found it.
    const Bytes hugeList =
        chunk("LIST", join({Bytes("INFOIART", 8), littleEndian(0x38000000), Bytes(12, true)}), 0x80000000);
    // Cutting 5 of the 68 bytes leaves 19 bytes of sound: four whole frames of 4 and 3 bytes over.
    // Those 3 are what the case expects to be kept from the readers, as half a frame is no sound
    // to them.
    Bytes cutData = riff(join({format, chunk("data", sound)}));
    cutData.setSize(cutData.getSize() - 5);

    struct Case
    {
        // Shown by SCOPED_TRACE when a check fails; the cases share one loop, so nothing else
        // tells which of them it was.
        const char* what;
        Bytes bytes;
        // Checked for refused files too: a damaged WAV is still known as a WAV. None is for bytes
        // that are neither WAV nor AIFF, and those cases expect no problem to be reported.
        ChunkWalk::Kind kind;
        const char* problem;       ///< a part of the refusal, or null for none
        // Counts headers and pad bytes as well as bodies. A category chunk of 5 bytes after the
        // sound hides 8 + 5 + 1 = 14 bytes. It plays no part where a problem is expected.
        juce::int64 readableShort; ///< bytes cut off the end for the readers
    };
    const juce::int64 none = 0;
    // A byte position in an expected message follows from the order of the chunks, so a chunk
    // added or moved in a case shifts it. In the RF64 files the ds64 chunk takes 36 bytes before
    // the format, which puts the chunk after the format at 12 + 36 + 24 = 72. The 40068 bytes of
    // the crowded WAV are 12 + 24 + 5000 * 8 + 32.
    const Case cases[] = {
        {"a plain WAV", riff(join({format, chunk("data", sound)})), ChunkWalk::Kind::Wave, nullptr, none},
        {"INFO entries of odd sizes with their pad bytes before the data",
         riff(join({format, tags, chunk("data", sound)})), ChunkWalk::Kind::Wave, nullptr, none},
        {"an odd-sized chunk after the data, its pad byte cut off",
         [&] {
             // The 7-byte body gets a pad byte, which makes the file 68 + 8 + 7 + 1 = 84 bytes
             // long.
             Bytes b = riff(join({format, chunk("data", sound), chunk("id3 ", Bytes(7, true))}));
             // Takes off the pad byte alone. The chunk's own 7 bytes are all there, so the file
             // counts neither as damaged nor as cut short.
             b.setSize(b.getSize() - 1);
             return b;
         }(),
         ChunkWalk::Kind::Wave, nullptr, none},
        {"a streaming writer's data size of 0, its sound looking like a list of 2 GB",
         riff(join({format, chunk("data", Bytes(), 0), hugeList}), 0), ChunkWalk::Kind::Wave, nullptr, none},
        {"a streaming writer's sizes of 0xFFFFFFFF",
         riff(join({format, tags, chunk("data", join({sound, hugeList}), 0xFFFFFFFF)}), 0xFFFFFFFF),
         ChunkWalk::Kind::Wave, nullptr, none},
        {"a cut download: the data claims 1.4 GB", riff(join({format, chunk("data", sound, 1400000000)})),
         ChunkWalk::Kind::Wave, nullptr, none},
        {"a copy cut inside the data: readers see its whole frames", cutData, ChunkWalk::Kind::Wave, nullptr, 3},
        {"AIFF-C of 64-bit floats cut inside a frame",
         form(join({aiffChunk("COMM", commBody(2, 6, 64, 44100, "fl64")), aiffChunk("SSND", ssndBody(sound))}), true),
         ChunkWalk::Kind::Aiff, nullptr, 8},
        {"a copy cut inside a list after the whole sound",
         riff(join({format, tags, chunk("data", sound), chunk("LIST", Bytes("INFOISFT", 8), 4000)})),
         ChunkWalk::Kind::Wave, nullptr, 16},
        {"a copy cut inside a chunk header after the sound",
         join({riff(join({format, chunk("data", sound)})), Bytes("id3 ", 4)}), ChunkWalk::Kind::Wave, nullptr, 4},
        {"a list that claims 2 GB before the data", riff(join({format, hugeList, chunk("data", sound)})),
         ChunkWalk::Kind::Wave, "its LIST chunk at byte 36 claims 2147483648 bytes", none},
        {"a list that claims 2 GB before the format", riff(join({hugeList, format, chunk("data", sound)})),
         ChunkWalk::Kind::Wave, "its LIST chunk at byte 12 claims", none},
        {"a chunk cut short after data that came without a format",
         riff(join({chunk("data", sound), chunk("bext", Bytes(16, true), 0x40000000)})), ChunkWalk::Kind::Wave,
         "its bext chunk at byte 44 claims 1073741824 bytes", none},
        {"a format chunk cut short", [&] {
             // The format is the last chunk here and no sound comes before it, so the allowance
             // for a chunk cut short after the whole sound does not apply.
             Bytes b = riff(format);
             // Leaves 12 of the 16 bytes the chunk claims, hence the "4 more" in the message.
             b.setSize(b.getSize() - 4);
             return b;
         }(),
         ChunkWalk::Kind::Wave, "its fmt  chunk at byte 12 claims 16 bytes, 4 more", none},
        {"RF64 whose ds64 gives the data more than the file holds",
         rf64(join({format, chunk("data", sound, 0xFFFFFFFF)}), 1400000000), ChunkWalk::Kind::Wave, nullptr, none},
        {"RF64 whose ds64 gives the data its size, then a list of 2 GB cut short",
         rf64(join({format, chunk("data", sound, 0xFFFFFFFF), hugeList}), juce::int64(sound.getSize())),
         ChunkWalk::Kind::Wave, nullptr, juce::int64(hugeList.getSize())},
        {"RF64 with a list of 2 GB before the data",
         rf64(join({format, hugeList, chunk("data", sound, 0xFFFFFFFF)}), juce::int64(sound.getSize())),
         ChunkWalk::Kind::Wave, "its LIST chunk at byte 72", none},
        {"big-endian RIFX", rifx(join({rifxChunk("fmt ", formatBody(1, 2, 44100, 16)), rifxChunk("data", sound)})),
         ChunkWalk::Kind::Wave, nullptr, none},
        {"big-endian RIFX with a list that claims 2 GB",
         rifx(join({rifxChunk("fmt ", formatBody(1, 2, 44100, 16)), rifxChunk("LIST", Bytes("INFO", 4), 0x80000000),
                    rifxChunk("data", sound)})),
         ChunkWalk::Kind::Wave, "its LIST chunk at byte 36 claims 2147483648 bytes", none},
        {"a plain AIFF", form(join({comm, ssnd})), ChunkWalk::Kind::Aiff, nullptr, none},
        {"AIFF-C with an ID3 chunk and an odd name with its pad byte",
         form(join({aiffChunk("COMM", commBody(2, 6, 16, 44100, "sowt")), aiffChunk("NAME", Bytes("Odd", 3)),
                    aiffChunk("ID3 ", Bytes(11, true)), ssnd}),
              true),
         ChunkWalk::Kind::Aiff, nullptr, none},
        {"AIFF whose sound claims 1.4 GB",
         form(join({comm, aiffChunk("SSND", ssndBody(pcm16(6, 2, true)), 1400000000)})), ChunkWalk::Kind::Aiff,
         nullptr, none},
        {"AIFF whose name claims 2 GB before the sound",
         form(join({comm, aiffChunk("NAME", Bytes("Song", 4), 0x80000000), ssnd})), ChunkWalk::Kind::Aiff,
         "its NAME chunk at byte 38 claims 2147483648 bytes", none},
        {"AIFF cut inside its ID3 chunk after the sound",
         form(join({comm, ssnd, aiffChunk("ID3 ", Bytes(10, true), 300)})), ChunkWalk::Kind::Aiff, nullptr, 18},
        // After the whole sound a damaged category chunk is cut from the readers' view, as a
        // chunk the end of the file cuts short; before it, the file is damaged.
        {"a category chunk of one letter after the sound, as fuzzing found it",
         form(join({comm, ssnd, aiffChunk("cate", Bytes("\0\0\0\0A", 5))})), ChunkWalk::Kind::Aiff, nullptr, 14},
        {"a category chunk shorter than its head after the sound",
         form(join({comm, ssnd, aiffChunk("cate", Bytes(3, true))})), ChunkWalk::Kind::Aiff, nullptr, 12},
        {"a category whose last field is cut after two letters, then a name",
         form(join({comm, ssnd, aiffChunk("cate", join({categories({{"Beats", 50}}), Bytes("Ab", 2)})),
                    aiffChunk("NAME", Bytes("Song", 4))})),
         ChunkWalk::Kind::Aiff, nullptr, 8 + 56 + 8 + 4},
        {"a category chunk of one letter before the sound",
         form(join({comm, aiffChunk("cate", Bytes("\0\0\0\0A", 5)), ssnd})), ChunkWalk::Kind::Aiff,
         "its cate chunk at byte 38 ends inside a category field", none},
        {"a category chunk of one letter before the COMM chunk",
         form(join({aiffChunk("cate", Bytes("\0\0\0\0A", 5)), ssnd, comm})), ChunkWalk::Kind::Aiff,
         "its cate chunk at byte 12 ends inside a category field", none},
        // A chunk of odd size without its pad byte: the next header is read a byte late.
        {"a list of odd size without its pad byte before the data",
         riff(join({format, withoutPad(chunk("LIST", Bytes("INFOx", 5))), chunk("data", sound)})), ChunkWalk::Kind::Wave,
         "its chunk list stops making sense at byte 50, after its LIST chunk at byte 36, whose pad byte is missing",
         none},
        {"an AIFF name of odd size without its pad byte before COMM",
         form(join({aiffChunk("FVER", Bytes(4, true)), withoutPad(aiffChunk("NAME", Bytes("Odd", 3))), comm, ssnd})),
         ChunkWalk::Kind::Aiff,
         "its chunk list stops making sense at byte 36, after its NAME chunk at byte 24, whose pad byte is missing",
         none},
        {"bytes that name no chunk, claiming 2 GB",
         riff(join({chunk("\x01\x02\x03\x04", Bytes(4, true), 0x80000000), format, chunk("data", sound)})),
         ChunkWalk::Kind::Wave, "its chunk list stops making sense at byte 12", none},
        {"a name of odd size without its pad byte after the whole sound",
         riff(join({format, chunk("data", sound), withoutPad(chunk("LIST", Bytes("INFOx", 5))),
                    chunk("id3 ", Bytes(200, true))})),
         // The readers see the file up to the place a byte after the list where it stops
         // making sense: all of the ID3 chunk but its first byte is cut.
         ChunkWalk::Kind::Wave, nullptr, 8 + 200 - 1},
        // Sound of no length, which every reader would open as a track of none.
        {"RF64 whose ds64 gives the data 0 bytes", rf64(join({format, chunk("data", sound, 0xFFFFFFFF)}), 0),
         ChunkWalk::Kind::Wave, "its data chunk at byte 72 holds no sound: its ds64 chunk gives it 0 bytes", none},
        {"RF64 whose ds64 gives the data less than a frame", rf64(join({format, chunk("data", sound, 0xFFFFFFFF)}), 3),
         ChunkWalk::Kind::Wave, "its data chunk at byte 72 holds 3 bytes of sound, less than one frame of 4", none},
        {"a data chunk of 2 bytes for 4-byte frames", riff(join({format, chunk("data", Bytes(2, true))})),
         ChunkWalk::Kind::Wave, "its data chunk at byte 36 holds 2 bytes of sound, less than one frame of 4", none},
        // A streaming writer's file may not hold sound yet: readers open it as empty.
        {"a streaming writer's data size of 0 and nothing after it", riff(join({format, chunk("data", Bytes(), 0)})),
         ChunkWalk::Kind::Wave, nullptr, none},
        {"AIFF whose sound offset lies past the end of its chunk",
         form(join({comm, aiffChunk("SSND", ssndBodyAt(1000, pcm16(6, 2, true)))})), ChunkWalk::Kind::Aiff,
         "its SSND chunk at byte 38 holds no sound: its offset puts the sound at byte 1054, and the chunk ends at byte 78",
         none},
        {"AIFF whose sound offset lies past the end of the file",
         form(join({comm, aiffChunk("SSND", ssndBodyAt(0x7FFFFFF0, pcm16(6, 2, true)), 1400000000)})),
         ChunkWalk::Kind::Aiff, "its SSND chunk at byte 38 holds no sound", none},
        {"AIFF whose sound offset leaves it 2 bytes",
         form(join({comm, aiffChunk("SSND", ssndBodyAt(22, pcm16(6, 2, true)))})), ChunkWalk::Kind::Aiff,
         "its SSND chunk at byte 38 holds 2 bytes of sound, less than one frame of 4", none},
        {"AIFF whose SSND is too short for its offset field", form(join({comm, aiffChunk("SSND", Bytes(4, true))})),
         ChunkWalk::Kind::Aiff, "its SSND chunk at byte 38 holds no sound", none},
        // More chunks than any music file holds for its size.
        {"1000 empty chunks before the data", riff(join({format, emptyWavChunks("JUNK", 1000), chunk("data", sound)})),
         ChunkWalk::Kind::Wave, nullptr, none},
        {"5000 empty chunks before the data", riff(join({format, emptyWavChunks("JUNK", 5000), chunk("data", sound)})),
         ChunkWalk::Kind::Wave, "it holds more than 1024 chunks in its 40068 bytes", none},
        {"5000 empty chunks after the data", riff(join({format, chunk("data", sound), emptyWavChunks("JUNK", 5000)})),
         ChunkWalk::Kind::Wave, "it holds more than 1024 chunks", none},
        {"5000 empty chunks behind a streaming writer's data size of 0, as TagLib walks them",
         riff(join({format, chunk("data", Bytes(), 0), emptyWavChunks("JUNK", 5000)}), 0), ChunkWalk::Kind::Wave,
         "it holds more than 1024 chunks", none},
        {"a streaming writer's data size of 0 before 40 KB of silence",
         riff(join({format, chunk("data", Bytes(40000, true), 0)}), 0), ChunkWalk::Kind::Wave, nullptr, none},
        {"5000 empty AIFF chunks", form(join({comm, ssnd, emptyChunks("COMT", 5000)})), ChunkWalk::Kind::Aiff,
         "it holds more than 1024 chunks", none},
        {"categories of an Apple Loop: a field, a genre, an empty field",
         form(join({comm, ssnd, aiffChunk("cate", categories({{"Beats", 50}, {"Electronic/Dance", 118}, {"", 50}}))})),
         ChunkWalk::Kind::Aiff, nullptr, none},
        {"a field after an empty one, found 118 bytes on",
         form(join({comm, ssnd, aiffChunk("cate", categories({{"Drums", 50}, {"", 118}, {"Kits", 50}}))})),
         ChunkWalk::Kind::Aiff, nullptr, none},
        {"text", Bytes("hello, this is no sound", 23), ChunkWalk::Kind::None, nullptr, none},
        {"RIFF of another form", [&] {
             // The list would be refused in a WAV, so expecting no problem shows that the form
             // name is looked at before any chunk is judged.
             Bytes b = riff(hugeList);
             // The form name sits at bytes 8 to 11, after "RIFF" and the size. Overwriting it in
             // place leaves the length and the sizes as they were.
             std::memcpy(static_cast<char*>(b.getData()) + 8, "AVI ", 4);
             return b;
         }(),
         ChunkWalk::Kind::None, nullptr, none},
        {"a file of 8 bytes", Bytes("RIFF\0\0\0\0", 8), ChunkWalk::Kind::None, nullptr, none},
    };
    // A failed EXPECT does not end the loop, so one run shows all the cases that differ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChunkWalk chunks = walk(c.bytes);
        EXPECT_EQ(chunks.kind(), c.kind);
        // The whole length, even where the readers are to see less of it; readableSize() below is
        // the shortened one.
        EXPECT_EQ(chunks.fileSize(), juce::int64(c.bytes.getSize()));
        if (c.problem == nullptr) {
            EXPECT_FALSE(chunks.isDamaged()) << chunks.problem();
            // For the copy cut inside the data this is 63 - 3 = 60 bytes: the 44 bytes before the
            // sound and four frames.
            EXPECT_EQ(chunks.readableSize(), juce::int64(c.bytes.getSize()) - c.readableShort);
            // Cut short means that something is hidden from the readers. A data chunk that merely
            // claims more than the file holds, with whole frames up to the end, is not.
            EXPECT_EQ(chunks.isCutShort(), c.readableShort > 0);
        } else {
            // A file is either damaged or cut short for its readers in this table, and for a
            // damaged one nothing is expected of readableSize().
            EXPECT_TRUE(chunks.isDamaged());
            // Looks for a part of the text, so the cases do not depend on how the rest of the
            // message is worded.
            EXPECT_NE(chunks.problem().find(c.problem), std::string::npos) << chunks.problem();
        }
    }
}

// What a track's length is taken from: the frames the sound holds, whatever a header claims.
TEST(ChunkWalk, CountsTheFramesTheSoundHolds)
{
    // Frames of 4 bytes again, so the 24 bytes of sound below make six.
    const Bytes format = chunk("fmt ", formatBody(1, 2, 44100, 16));
    const Bytes sound = pcm16(6, 2);
    const Bytes soundBigEndian = pcm16(6, 2, true);
    // Varies what the count depends on: the compression, the frames and bits COMM states, and the
    // bytes really there. A compression also makes the file AIFF-C, as plain AIFF has no field for
    // one; null gives plain AIFF.
    auto aiff = [](const char* compression, juce::uint32 frames, int bits, const Bytes& samples) {
        return form(join({aiffChunk("COMM", commBody(2, frames, bits, 44100, compression)),
                          aiffChunk("SSND", ssndBody(samples))}),
                    compression != nullptr);
    };
    struct Case
    {
        const char* what;
        Bytes bytes;
        // -1 where the walk gives no count, be it a compression it does not measure or a file
        // without sound. That is not damage: these files are expected to pass as well.
        juce::int64 frames;
    };
    // In AIFF the smaller of COMM's count and what the bytes hold wins: a claim of 4 gives 4, a
    // claim of 2^32-1 gives the 6 that 24 bytes hold. The bytes per sample follow the storage, not
    // always the stated bits: A-law takes 1 although COMM says 16, so 12 bytes in two channels are
    // 6 frames. IMA4 packs 64 frames into 34 bytes per channel, so 136 bytes are 136 / 68 = 2
    // blocks, or 128 frames.
    const Case cases[] = {
        {"a plain WAV", riff(join({format, chunk("data", sound)})), 6},
        {"a WAV cut inside a frame",
         [&] {
             Bytes b = riff(join({format, chunk("data", sound)}));
             // 21 bytes of sound are left, five whole frames and one byte, and the part of a frame
             // is not counted.
             b.setSize(b.getSize() - 3);
             return b;
         }(),
         5},
        {"a WAV whose data claims 1.4 GB", riff(join({format, chunk("data", sound, 1400000000)})), 6},
        {"a streaming writer's data size of 0", riff(join({format, chunk("data", sound, 0)}), 0), 6},
        {"RF64", rf64(join({format, chunk("data", sound, 0xFFFFFFFF)}), 24), 6},
        {"24-bit mono", riff(join({chunk("fmt ", formatBody(1, 1, 48000, 24)), chunk("data", Bytes(30, true))})), 10},
        {"float", riff(join({chunk("fmt ", formatBody(3, 2, 44100, 32)), chunk("data", floats({0.5f, -0.5f}))})), 2},
        {"MP3 in a WAV: frames the walk does not count",
         riff(join({chunk("fmt ", formatBody(0x55, 2, 44100, 0)), chunk("data", sound)})), -1},
        {"AIFF", aiff(nullptr, 6, 16, soundBigEndian), 6},
        {"AIFF whose COMM claims 2^32-1 frames", aiff(nullptr, 0xFFFFFFFF, 16, soundBigEndian), 6},
        {"AIFF whose COMM claims fewer frames than it holds", aiff(nullptr, 4, 16, soundBigEndian), 4},
        {"AIFF whose sound claims 1.4 GB",
         form(join({aiffChunk("COMM", commBody(2, 350000000, 16, 44100)),
                    aiffChunk("SSND", ssndBody(soundBigEndian), 1400000000)})),
         6},
        {"AIFF with COMM after the sound",
         form(join({aiffChunk("SSND", ssndBody(soundBigEndian)), aiffChunk("COMM", commBody(2, 6, 16, 44100))})), 6},
        {"12-bit AIFF, its samples padded to 16 bits", aiff(nullptr, 6, 12, soundBigEndian), 6},
        {"AIFF-C A-law", aiff("alaw", 6, 16, Bytes(12, true)), 6},
        {"AIFF-C mu-law", aiff("ulaw", 6, 16, Bytes(12, true)), 6},
        {"AIFF-C 64-bit floats", aiff("fl64", 6, 64, Bytes(96, true)), 6},
        {"AIFF-C IMA4: two blocks of 64 frames", aiff("ima4", 2, 16, Bytes(136, true)), 128},
        {"AIFF-C of a compression the walk does not know", aiff("XYZ1", 6, 16, soundBigEndian), -1},
        {"AIFF without sound", form(aiffChunk("COMM", commBody(2, 6, 16, 44100))), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChunkWalk chunks = walk(c.bytes);
        // Checked first, because a count from a refused file would say nothing about how frames
        // are counted.
        EXPECT_FALSE(chunks.isDamaged()) << chunks.problem();
        EXPECT_EQ(chunks.soundFrames(), c.frames);
    }
}

// The same walk on real paths, where the bytes come from the disk and opening the file can itself
// go wrong.
TEST(ChunkWalk, ReadsFilesByPathAndNeverWaitsForAPipe)
{
    // JUCE deletes the file when this object goes out of scope, also when an ASSERT leaves the
    // test early.
    juce::TemporaryFile temporary(".wav");
    const juce::File file = temporary.getFile();
    // The list claims 2 GB and holds 4 bytes, so isDamaged() can only turn true if the walk went
    // past the header to the chunks on disk.
    const Bytes bytes =
        riff(join({chunk("fmt ", formatBody(1, 2, 44100, 16)), chunk("LIST", Bytes("INFO", 4), 0x80000000)}));
    // An ASSERT, since without the file every check after it would fail for the wrong reason.
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    const std::string path = file.getFullPathName().toStdString();
    // The "file:" form is how FFmpeg writes a local file as a URL; both spellings have to lead to
    // the same file.
    for (const std::string& name : {path, "file:" + path}) {
        const ChunkWalk chunks = ChunkWalk::ofFile(name);
        EXPECT_EQ(chunks.kind(), ChunkWalk::Kind::Wave) << name;
        EXPECT_TRUE(chunks.isDamaged()) << name;
        EXPECT_STREQ(chunks.kindName(), "WAV");
    }
    // A path that does not open gives a walk of no kind, the same answer as for bytes that are not
    // sound.
    EXPECT_EQ(ChunkWalk::ofFile(path + ".missing").kind(), ChunkWalk::Kind::None);

    // The temporary file object knows nothing of this second path, so the pipe has to be unlinked
    // by hand at the end.
    const std::string pipe = path + ".fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a walk that opened it that way would hang the test instead of failing it.
    const ChunkWalk fromPipe = ChunkWalk::ofFile(pipe);
    EXPECT_EQ(fromPipe.kind(), ChunkWalk::Kind::None);
    // A pipe is left unjudged, not refused: no kind and no problem.
    EXPECT_FALSE(fromPipe.isDamaged());
    ::unlink(pipe.c_str());
}

} // namespace ChunkWalkTest_cpp
