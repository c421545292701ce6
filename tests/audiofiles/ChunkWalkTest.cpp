// The chunk walk that every reader of a WAV or AIFF file waits for: chunks that run past
// the end of the file are refused, except the sound itself (cut copies, streaming
// writers) and a chunk after the whole sound, which readers then do not see; and an AIFF
// category chunk whose fields JUCE's reader would read past.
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

class MemorySource : public ChunkWalk::Source
{
public:
    explicit MemorySource(const Bytes& bytes)
        : m_bytes(bytes)
    {
    }
    int64_t size() override { return int64_t(m_bytes.getSize()); }
    int64_t read(int64_t offset, uint8_t* dest, int64_t count) override
    {
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size() - offset));
        if (n > 0)
            std::memcpy(dest, static_cast<const char*>(m_bytes.getData()) + offset, size_t(n));
        return n;
    }

private:
    const Bytes& m_bytes;
};

ChunkWalk walk(const Bytes& bytes)
{
    MemorySource source(bytes);
    return ChunkWalk::of(source);
}

/** A RIFX chunk: as chunk() with a big-endian size. */
Bytes rifxChunk(const char* id, const Bytes& body, juce::int64 statedSize = -1)
{
    return aiffChunk(id, body, statedSize);
}

Bytes rifx(const Bytes& chunks)
{
    juce::MemoryOutputStream out;
    out.write("RIFX", 4);
    out.writeIntBigEndian(int(4 + chunks.getSize()));
    out.write("WAVE", 4);
    out.write(chunks.getData(), chunks.getSize());
    return out.getMemoryBlock();
}

/** An AIFF category chunk's body: the 4-byte head, then each field zero-padded to its width. */
Bytes categories(std::initializer_list<std::pair<const char*, int>> fields)
{
    juce::MemoryOutputStream out;
    out.writeInt(0);
    for (const auto& field : fields) {
        const int length = int(std::strlen(field.first));
        out.write(field.first, size_t(std::min(length, field.second)));
        for (int i = length; i < field.second; ++i)
            out.writeByte(0);
    }
    return out.getMemoryBlock();
}

Bytes info(const char* id, const char* text)
{
    return chunk(id, Bytes(text, std::strlen(text) + 1));
}

TEST(ChunkWalk, RefusesChunksThatRunPastTheEndOfTheFileButTheSoundAndWhatFollowsIt)
{
    const Bytes format = chunk("fmt ", formatBody(1, 2, 44100, 16));
    const Bytes sound = pcm16(6, 2);
    const Bytes tags = chunk("LIST", join({Bytes("INFO", 4), info("INAM", "Odd"), info("IART", "Four")}));
    const Bytes comm = aiffChunk("COMM", commBody(2, 6, 16, 44100));
    const Bytes ssnd = aiffChunk("SSND", ssndBody(pcm16(6, 2, true)));
    // A 2-GB list that holds an entry claiming most of a gigabyte, as fuzzing found it.
    const Bytes hugeList =
        chunk("LIST", join({Bytes("INFOIART", 8), littleEndian(0x38000000), Bytes(12, true)}), 0x80000000);
    Bytes cutData = riff(join({format, chunk("data", sound)}));
    cutData.setSize(cutData.getSize() - 5);

    struct Case
    {
        const char* what;
        Bytes bytes;
        ChunkWalk::Kind kind;
        const char* problem;       ///< a part of the refusal, or null for none
        juce::int64 readableShort; ///< bytes cut off the end for the readers
    };
    const juce::int64 none = 0;
    const Case cases[] = {
        {"a plain WAV", riff(join({format, chunk("data", sound)})), ChunkWalk::Kind::Wave, nullptr, none},
        {"INFO entries of odd sizes with their pad bytes before the data",
         riff(join({format, tags, chunk("data", sound)})), ChunkWalk::Kind::Wave, nullptr, none},
        {"an odd-sized chunk after the data, its pad byte cut off",
         [&] {
             Bytes b = riff(join({format, chunk("data", sound), chunk("id3 ", Bytes(7, true))}));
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
        {"a copy cut inside the data", cutData, ChunkWalk::Kind::Wave, nullptr, none},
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
             Bytes b = riff(format);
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
        {"a category chunk of one letter, as fuzzing found it",
         form(join({comm, ssnd, aiffChunk("cate", Bytes("\0\0\0\0A", 5))})), ChunkWalk::Kind::Aiff,
         "its cate chunk at byte 78 ends inside a category field", none},
        {"a category chunk shorter than its head", form(join({comm, ssnd, aiffChunk("cate", Bytes(3, true))})),
         ChunkWalk::Kind::Aiff, "its cate chunk at byte 78", none},
        {"a category whose last field is cut after two letters",
         form(join({comm, ssnd, aiffChunk("cate", join({categories({{"Beats", 50}}), Bytes("Ab", 2)}))})),
         ChunkWalk::Kind::Aiff, "its cate chunk at byte 78", none},
        {"categories of an Apple Loop: a field, a genre, an empty field",
         form(join({comm, ssnd, aiffChunk("cate", categories({{"Beats", 50}, {"Electronic/Dance", 118}, {"", 50}}))})),
         ChunkWalk::Kind::Aiff, nullptr, none},
        {"a field after an empty one, found 118 bytes on",
         form(join({comm, ssnd, aiffChunk("cate", categories({{"Drums", 50}, {"", 118}, {"Kits", 50}}))})),
         ChunkWalk::Kind::Aiff, nullptr, none},
        {"text", Bytes("hello, this is no sound", 23), ChunkWalk::Kind::None, nullptr, none},
        {"RIFF of another form", [&] {
             Bytes b = riff(hugeList);
             std::memcpy(static_cast<char*>(b.getData()) + 8, "AVI ", 4);
             return b;
         }(),
         ChunkWalk::Kind::None, nullptr, none},
        {"a file of 8 bytes", Bytes("RIFF\0\0\0\0", 8), ChunkWalk::Kind::None, nullptr, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChunkWalk chunks = walk(c.bytes);
        EXPECT_EQ(chunks.kind(), c.kind);
        EXPECT_EQ(chunks.fileSize(), juce::int64(c.bytes.getSize()));
        if (c.problem == nullptr) {
            EXPECT_FALSE(chunks.isDamaged()) << chunks.problem();
            EXPECT_EQ(chunks.readableSize(), juce::int64(c.bytes.getSize()) - c.readableShort);
            EXPECT_EQ(chunks.isCutShort(), c.readableShort > 0);
        } else {
            EXPECT_TRUE(chunks.isDamaged());
            EXPECT_NE(chunks.problem().find(c.problem), std::string::npos) << chunks.problem();
        }
    }
}

TEST(ChunkWalk, ReadsFilesByPathAndNeverWaitsForAPipe)
{
    juce::TemporaryFile temporary(".wav");
    const juce::File file = temporary.getFile();
    const Bytes bytes =
        riff(join({chunk("fmt ", formatBody(1, 2, 44100, 16)), chunk("LIST", Bytes("INFO", 4), 0x80000000)}));
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    const std::string path = file.getFullPathName().toStdString();
    for (const std::string& name : {path, "file:" + path}) {
        const ChunkWalk chunks = ChunkWalk::ofFile(name);
        EXPECT_EQ(chunks.kind(), ChunkWalk::Kind::Wave) << name;
        EXPECT_TRUE(chunks.isDamaged()) << name;
        EXPECT_STREQ(chunks.kindName(), "WAV");
    }
    EXPECT_EQ(ChunkWalk::ofFile(path + ".missing").kind(), ChunkWalk::Kind::None);

    const std::string pipe = path + ".fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const ChunkWalk fromPipe = ChunkWalk::ofFile(pipe);
    EXPECT_EQ(fromPipe.kind(), ChunkWalk::Kind::None);
    EXPECT_FALSE(fromPipe.isDamaged());
    ::unlink(pipe.c_str());
}

} // namespace ChunkWalkTest_cpp
