#pragma once
// Small WAV, RF64 and AIFF files built chunk by chunk, honest or lying in their
// headers, and a table of damaged ones that every loader must survive.
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace damagedfiles {

/** Bytes of a chunk or a whole file. */
using Bytes = juce::MemoryBlock;

inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.append(part.getData(), part.getSize());
    return all;
}

/** A 32-bit little-endian number. */
inline Bytes littleEndian(juce::uint32 value)
{
    juce::MemoryOutputStream out;
    out.writeInt(int(value));
    return out.getMemoryBlock();
}

/** A RIFF-style chunk: id, little-endian size (the body's unless stated), body, pad byte. */
inline Bytes chunk(const char* id, const Bytes& body, juce::int64 statedSize = -1)
{
    juce::MemoryOutputStream out;
    out.write(id, 4);
    out.writeInt(int(juce::uint32(statedSize >= 0 ? statedSize : juce::int64(body.getSize()))));
    out.write(body.getData(), body.getSize());
    if (body.getSize() % 2 == 1)
        out.writeByte(0);
    return out.getMemoryBlock();
}

/** An AIFF chunk: as chunk() with a big-endian size. */
inline Bytes aiffChunk(const char* id, const Bytes& body, juce::int64 statedSize = -1)
{
    juce::MemoryOutputStream out;
    out.write(id, 4);
    out.writeIntBigEndian(int(juce::uint32(statedSize >= 0 ? statedSize : juce::int64(body.getSize()))));
    out.write(body.getData(), body.getSize());
    if (body.getSize() % 2 == 1)
        out.writeByte(0);
    return out.getMemoryBlock();
}

/** A WAV format chunk's body (16 bytes): channels and bits as stored, 16 bits each. */
inline Bytes formatBody(int format, int channels, juce::uint32 rate, int bits)
{
    juce::MemoryOutputStream out;
    out.writeShort(short(format));
    out.writeShort(short(channels));
    out.writeInt(int(rate));
    const juce::int64 frameBytes = juce::int64(juce::uint16(channels)) * juce::uint16(bits) / 8;
    out.writeInt(int(juce::uint32(juce::int64(rate) * frameBytes)));
    out.writeShort(short(frameBytes));
    out.writeShort(short(bits));
    return out.getMemoryBlock();
}

/** A RIFF WAVE file of the given chunks; riffSize -1 states the true size. */
inline Bytes riff(const Bytes& chunks, juce::int64 riffSize = -1)
{
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    out.writeInt(int(juce::uint32(riffSize >= 0 ? riffSize : juce::int64(4 + chunks.getSize()))));
    out.write("WAVE", 4);
    out.write(chunks.getData(), chunks.getSize());
    return out.getMemoryBlock();
}

/** An RF64 WAVE file: its ds64 chunk states the data size, then the given chunks. */
inline Bytes rf64(const Bytes& chunks, juce::int64 dataSize)
{
    juce::MemoryOutputStream ds64;
    ds64.writeInt64(juce::int64(4 + 36 + chunks.getSize()));
    ds64.writeInt64(dataSize);
    ds64.writeInt64(0);
    ds64.writeInt(0);
    juce::MemoryOutputStream out;
    out.write("RF64", 4);
    out.writeInt(-1);
    out.write("WAVE", 4);
    const Bytes table = chunk("ds64", ds64.getMemoryBlock());
    out.write(table.getData(), table.getSize());
    out.write(chunks.getData(), chunks.getSize());
    return out.getMemoryBlock();
}

/** A sample rate as the 80-bit extended float AIFF stores. */
inline Bytes extendedRate(double rate)
{
    juce::MemoryOutputStream out;
    int exponent = 0;
    const double mantissa = std::frexp(rate, &exponent); // rate = mantissa * 2^exponent, 0.5 <= mantissa < 1
    out.writeShortBigEndian(short(16383 + exponent - 1));
    const juce::uint64 bits = juce::uint64(std::ldexp(mantissa, 64));
    out.writeInt64BigEndian(juce::int64(bits));
    return out.getMemoryBlock();
}

/** An AIFF COMM chunk's body; a compression type makes it AIFF-C's. */
inline Bytes commBody(int channels, juce::uint32 frames, int bits, double rate, const char* compression = nullptr)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian(short(channels));
    out.writeIntBigEndian(int(frames));
    out.writeShortBigEndian(short(bits));
    const Bytes extended = extendedRate(rate);
    out.write(extended.getData(), extended.getSize());
    if (compression != nullptr) {
        out.write(compression, 4);
        out.writeByte(0); // an empty name
        out.writeByte(0);
    }
    return out.getMemoryBlock();
}

/** An AIFF SSND chunk's body: offset and block size 0, then the sound. */
inline Bytes ssndBody(const Bytes& sound)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian(0);
    out.writeIntBigEndian(0);
    out.write(sound.getData(), sound.getSize());
    return out.getMemoryBlock();
}

/** A FORM file of the given chunks (AIFF, or AIFC with a version chunk first). */
inline Bytes form(const Bytes& chunks, bool aifc = false)
{
    juce::MemoryOutputStream out;
    out.write("FORM", 4);
    // AIFF-C's one version: its timestamp, 0xA2805140.
    const juce::uint8 stamp[4] = {0xA2, 0x80, 0x51, 0x40};
    const Bytes version = aifc ? aiffChunk("FVER", Bytes(stamp, 4)) : Bytes();
    out.writeIntBigEndian(int(4 + version.getSize() + chunks.getSize()));
    out.write(aifc ? "AIFC" : "AIFF", 4);
    out.write(version.getData(), version.getSize());
    out.write(chunks.getData(), chunks.getSize());
    return out.getMemoryBlock();
}

/** Frames of 16-bit little-endian PCM: sample i of channel c is 1000 * (c + 1) + i. */
inline Bytes pcm16(int frames, int channels, bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const short v = short(1000 * (c + 1) + i);
            bigEndian ? out.writeShortBigEndian(v) : out.writeShort(v);
        }
    return out.getMemoryBlock();
}

/** Stereo 32-bit float frames, the same value on both channels. */
inline Bytes floats(const std::vector<float>& values, bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    for (float v : values)
        for (int c = 0; c < 2; ++c)
            bigEndian ? out.writeFloatBigEndian(v) : out.writeFloat(v);
    return out.getMemoryBlock();
}

/** Float samples no decoder may pass on as they are, between ordinary ones. */
inline std::vector<float> hostileFloats(int frames)
{
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              3e38f,
                              -3e38f,
                              5.0f};
    std::vector<float> values;
    for (int i = 0; i < frames; ++i)
        values.push_back(i % 7 == 3 ? specials[(i / 7) % 6] : 0.5f * float(std::sin(0.05 * i)));
    return values;
}

/** A WAV LIST chunk's body of cue labels: "adtl", then `labels` labels that state a
    size of 0, shorter than their own identifier field. */
inline Bytes labelList(int labels)
{
    juce::MemoryOutputStream list;
    list.write("adtl", 4);
    for (int i = 0; i < labels; ++i) {
        list.write("labl", 4);
        list.writeInt(0);
    }
    return list.getMemoryBlock();
}

/** count AIFF chunks of the given id that state a size of 0. */
inline Bytes emptyChunks(const char* id, int count)
{
    Bytes all;
    for (int i = 0; i < count; ++i) {
        const Bytes one = aiffChunk(id, Bytes());
        all.append(one.getData(), one.getSize());
    }
    return all;
}

/** An AIFF SSND chunk's body whose offset field puts the sound that many bytes on. */
inline Bytes ssndBodyAt(juce::uint32 offset, const Bytes& sound)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian(int(offset));
    out.writeIntBigEndian(0);
    out.write(sound.getData(), sound.getSize());
    return out.getMemoryBlock();
}

/** Stereo 64-bit big-endian float frames, the same value on both channels. */
inline Bytes doublesBigEndian(const std::vector<double>& values)
{
    juce::MemoryOutputStream out;
    for (double v : values)
        for (int c = 0; c < 2; ++c)
            out.writeDoubleBigEndian(v);
    return out.getMemoryBlock();
}

/** A chunk of odd size (chunk() or aiffChunk()) without the pad byte that should follow it. */
inline Bytes withoutPad(Bytes oddChunk)
{
    oddChunk.setSize(oddChunk.getSize() - 1);
    return oddChunk;
}

/** count WAV chunks of the given id that state a size of 0. */
inline Bytes emptyWavChunks(const char* id, int count)
{
    Bytes all;
    const Bytes one = chunk(id, Bytes());
    for (int i = 0; i < count; ++i)
        all.append(one.getData(), one.getSize());
    return all;
}

/** What a damaged file does to a loader. */
enum class Outcome
{
    Refused, ///< the load is aborted with one logged line
    Plays    ///< it loads and plays `frames` frames
};

/** One file of the table. */
struct DamagedFile
{
    std::string name;      ///< what is wrong with it, also its file name
    const char* extension; ///< ".wav" or ".aif"
    Bytes bytes;
    Outcome outcome;
    int frames;           ///< the frames it plays (Outcome::Plays)
    bool hostile = false; ///< its samples are hostileFloats(frames)
};

/** Names a file in test output. */
inline void PrintTo(const DamagedFile& file, std::ostream* out)
{
    *out << file.name << file.extension;
}

/**
    Headers a few dozen bytes long that lie about channels, rate, sample size or data
    size, chunks that run past the end of the file or stand in the wrong order, and
    float samples that are not numbers or far beyond full scale.
*/
inline std::vector<DamagedFile> damagedFiles()
{
    const Bytes six = pcm16(6, 2);
    const Bytes format = chunk("fmt ", formatBody(1, 2, 44100, 16));
    const juce::int64 gigabytes = 1400000000;
    std::vector<DamagedFile> files;
    auto wav = [&](std::string name, Bytes bytes, Outcome outcome, int frames = 0) {
        files.push_back({std::move(name), ".wav", std::move(bytes), outcome, frames});
    };
    auto aif = [&](std::string name, Bytes bytes, Outcome outcome, int frames = 0) {
        files.push_back({std::move(name), ".aif", std::move(bytes), outcome, frames});
    };

    // Channel counts far beyond any track: believed, they size frames and buffers.
    wav("wav-3000-channels", riff(join({chunk("fmt ", formatBody(1, 3000, 44100, 16)), chunk("data", six)})),
        Outcome::Refused);
    wav("wav-300-channels", riff(join({chunk("fmt ", formatBody(1, 300, 44100, 16)), chunk("data", pcm16(10, 300))})),
        Outcome::Refused);
    wav("rf64-32768-channels",
        rf64(join({chunk("fmt ", formatBody(1, 32768, 44100, 16)), chunk("data", six, 0xFFFFFFFF)}), 24),
        Outcome::Refused);
    wav("rf64-65535-channels-32-bit",
        rf64(join({chunk("fmt ", formatBody(1, 65535, 44100, 32)), chunk("data", six, 0xFFFFFFFF)}), 24),
        Outcome::Refused);
    aif("aiff-3000-channels",
        form(join({aiffChunk("COMM", commBody(3000, 6, 16, 44100)), aiffChunk("SSND", ssndBody(six))})),
        Outcome::Refused);
    aif("aiff-negative-channels",
        form(join({aiffChunk("COMM", commBody(-2, 6, 16, 44100)), aiffChunk("SSND", ssndBody(six))})),
        Outcome::Refused);

    // Rates and sample sizes no decoder reads.
    wav("wav-0-hz", riff(join({chunk("fmt ", formatBody(1, 2, 0, 16)), chunk("data", six)})), Outcome::Refused);
    wav("wav-4294967295-hz", riff(join({chunk("fmt ", formatBody(1, 2, 0xFFFFFFFF, 16)), chunk("data", six)})),
        Outcome::Refused);
    wav("wav-10-mhz", riff(join({chunk("fmt ", formatBody(1, 2, 10000000, 16)), chunk("data", six)})),
        Outcome::Refused);
    aif("aiff-500-mhz",
        form(join({aiffChunk("COMM", commBody(2, 6, 16, 500000000.0)), aiffChunk("SSND", ssndBody(six))})),
        Outcome::Refused);
    // AIFF pads 12-bit samples to 16 bits: JUCE refuses them, FFmpeg reads them.
    aif("aiff-12-bit", form(join({aiffChunk("COMM", commBody(2, 6, 12, 44100)), aiffChunk("SSND", ssndBody(six))})),
        Outcome::Plays, 6);
    // 24 bytes of 16-byte frames: one whole frame, too short for the FMOD layer to play.
    aif("aiff-64-bit-float",
        form(join({aiffChunk("COMM", commBody(2, 6, 64, 44100, "fl64")), aiffChunk("SSND", ssndBody(six))}), true),
        Outcome::Refused);

    // Data sizes far beyond the file: the track is what the bytes hold.
    wav("wav-claims-1.4-gb", riff(join({format, chunk("data", six, gigabytes)})), Outcome::Plays, 6);
    wav("rf64-claims-1.4-gb", rf64(join({format, chunk("data", six, 0xFFFFFFFF)}), gigabytes), Outcome::Plays, 6);
    aif("aiff-claims-1.4-gb",
        form(join({aiffChunk("COMM", commBody(2, 350000000, 16, 44100)),
                   aiffChunk("SSND", ssndBody(pcm16(6, 2, true)), gigabytes)})),
        Outcome::Plays, 6);
    wav("rf64-negative-data-size", rf64(join({format, chunk("data", six, 0xFFFFFFFF)}), -24), Outcome::Refused);

    // Chunks JUCE's reader allocates or walks by their stated size, running past the end.
    wav("wav-bext-claims-4-gb", riff(join({format, chunk("bext", Bytes(16, true), 0xFFFFFFF0), chunk("data", six)})),
        Outcome::Refused);
    wav("wav-bext-claims-1-gb", riff(join({format, chunk("bext", Bytes(16, true), 0x40000000), chunk("data", six)})),
        Outcome::Refused);
    // After the whole sound, damaged category chunks are cut from the readers' view.
    aif("aiff-categories-shorter-than-their-fields",
        form(join({aiffChunk("COMM", commBody(2, 6, 16, 44100)), aiffChunk("SSND", ssndBody(pcm16(6, 2, true))),
                   emptyChunks("cate", 64)})),
        Outcome::Plays, 6);
    wav("wav-labels-shorter-than-their-fields", riff(join({format, chunk("LIST", labelList(64)), chunk("data", six)})),
        Outcome::Plays, 6);

    // Chunks FFmpeg allocates or JUCE reads by what they claim, found by fuzzing the decoders:
    // a list claiming 2 GB whose first entry claims 0.9 GB (FFmpeg allocated it at every
    // open), and a category chunk holding one letter of a 50-byte field (JUCE read past it).
    wav("wav-list-claims-2-gb",
        riff(join({format,
                   chunk("LIST", join({Bytes("INFOIART", 8), littleEndian(0x38000000), Bytes(12, true)}), 0x80000000),
                   chunk("data", six)})),
        Outcome::Refused);
    aif("aiff-category-of-one-letter",
        form(join({aiffChunk("COMM", commBody(2, 6, 16, 44100)), aiffChunk("SSND", ssndBody(pcm16(6, 2, true))),
                   aiffChunk("cate", Bytes("\0\0\0\0A", 5))})),
        Outcome::Plays, 6);
    aif("aiff-category-of-one-letter-before-the-sound",
        form(join({aiffChunk("COMM", commBody(2, 6, 16, 44100)), aiffChunk("cate", Bytes("\0\0\0\0A", 5)),
                   aiffChunk("SSND", ssndBody(pcm16(6, 2, true)))})),
        Outcome::Refused);

    // After the whole sound, a chunk the end of the file cuts short, as an interrupted copy
    // leaves it: the sound plays, and no reader is shown the chunk.
    wav("wav-data-then-list-past-the-end", riff(join({format, chunk("data", six), chunk("LIST", labelList(0), 4000)})),
        Outcome::Plays, 6);
    wav("wav-empty-xml-then-bext-claims-4-gb",
        riff(join({format, chunk("data", six), chunk("axml", Bytes()), chunk("bext", Bytes(16, true), 0xFFFFFFF0)})),
        Outcome::Plays, 6);

    // Chunks in an order JUCE's readers do not expect (AIFF allows COMM after the sound).
    wav("wav-data-before-format", riff(join({chunk("data", six), format})), Outcome::Plays, 6);
    aif("aiff-sound-before-comm",
        form(join({aiffChunk("SSND", ssndBody(six)), aiffChunk("COMM", commBody(2, 6, 16, 44100))})), Outcome::Plays,
        6);
    aif("aiff-without-sound", form(aiffChunk("COMM", commBody(2, 6, 16, 44100))), Outcome::Refused);

    // A chunk of odd size written without its pad byte: every reader loses the chunk list there.
    wav("wav-list-without-its-pad-byte",
        riff(join({format, withoutPad(chunk("LIST", Bytes("INFOx", 5))), chunk("data", six)})), Outcome::Refused);

    // Sound of no length: an RF64 whose ds64 chunk gives it 0 bytes, an AIFF whose offset
    // puts it past the end of its chunk.
    wav("rf64-ds64-gives-no-sound", rf64(join({format, chunk("data", six, 0xFFFFFFFF)}), 0), Outcome::Refused);
    aif("aiff-sound-offset-past-its-end",
        form(join({aiffChunk("COMM", commBody(2, 6, 16, 44100)), aiffChunk("SSND", ssndBodyAt(1000, six))})),
        Outcome::Refused);

    // A COMM chunk that claims 2^32-1 frames (27 hours): the track is what the bytes hold.
    aif("aiff-claims-4294967295-frames",
        form(join(
            {aiffChunk("COMM", commBody(2, 0xFFFFFFFF, 16, 44100)), aiffChunk("SSND", ssndBody(pcm16(6, 2, true)))})),
        Outcome::Plays, 6);

    // A legal WAV of more chunks than any music file holds for its size (TagLib keeps a
    // record of each).
    wav("wav-5000-empty-chunks", riff(join({format, emptyWavChunks("JUNK", 5000), chunk("data", six)})),
        Outcome::Refused);

    // AIFF-C sound JUCE's reader refuses and FFmpeg reads: A-law, mu-law, IMA4 (two blocks of
    // 64 frames, COMM counting the blocks), 64-bit floats; and a compression nothing reads.
    juce::uint8 eightBit[12];
    for (int i = 0; i < 12; ++i)
        eightBit[i] = juce::uint8(0xD0 + i);
    aif("aifc-a-law",
        form(join({aiffChunk("COMM", commBody(2, 6, 16, 44100, "alaw")),
                   aiffChunk("SSND", ssndBody(Bytes(eightBit, 12)))}),
             true),
        Outcome::Plays, 6);
    aif("aifc-mu-law",
        form(join({aiffChunk("COMM", commBody(2, 6, 16, 44100, "ulaw")),
                   aiffChunk("SSND", ssndBody(Bytes(eightBit, 12)))}),
             true),
        Outcome::Plays, 6);
    aif("aifc-ima4",
        form(
            join({aiffChunk("COMM", commBody(2, 2, 16, 44100, "ima4")), aiffChunk("SSND", ssndBody(Bytes(136, true)))}),
            true),
        Outcome::Plays, 128);
    aif("aifc-64-bit-float",
        form(join({aiffChunk("COMM", commBody(2, 6, 64, 44100, "fl64")),
                   aiffChunk("SSND", ssndBody(doublesBigEndian({0.0, 0.25, -0.25, 0.5, -0.5, 1.0})))}),
             true),
        Outcome::Plays, 6);
    // A copy cut inside its seventh frame: the decoders are shown the six whole ones.
    aif("aifc-64-bit-float-cut-inside-a-frame",
        form(join({aiffChunk("COMM", commBody(2, 7, 64, 44100, "fl64")),
                   aiffChunk("SSND",
                             ssndBody(join({doublesBigEndian({0.0, 0.25, -0.25, 0.5, -0.5, 1.0}), Bytes(8, true)})))}),
             true),
        Outcome::Plays, 6);
    aif("aifc-unknown-compression",
        form(join({aiffChunk("COMM", commBody(2, 6, 16, 44100, "XYZ1")), aiffChunk("SSND", ssndBody(six))}), true),
        Outcome::Refused);

    // Float samples that are not numbers, infinite or far beyond full scale.
    const int hostileFrames = 4096;
    const std::vector<float> hostile = hostileFloats(hostileFrames);
    wav("wav-float-not-finite",
        riff(join({chunk("fmt ", formatBody(3, 2, 44100, 32)), chunk("data", floats(hostile))})), Outcome::Plays,
        hostileFrames);
    files.back().hostile = true;
    aif("aifc-float-not-finite",
        form(join({aiffChunk("COMM", commBody(2, juce::uint32(hostileFrames), 32, 44100, "fl32")),
                   aiffChunk("SSND", ssndBody(floats(hostile, true)))}),
             true),
        Outcome::Plays, hostileFrames);
    files.back().hostile = true;
    return files;
}

/** The bytes of the table's file of that name; empty when the table has none. */
inline Bytes tableFile(const std::string& name)
{
    for (const DamagedFile& file : damagedFiles())
        if (file.name == name)
            return file.bytes;
    return {};
}

/** A file the decoders' fuzz harness found (tests/fuzz/regressions/decoders/), without the byte
    that chose its extension. */
inline Bytes foundByFuzzing(const char* name)
{
    const char* root = std::getenv("ZORVANE_SOURCE_DIR");
    const juce::File file = juce::File(juce::String::fromUTF8(root ? root : "."))
                                .getChildFile("tests/fuzz/regressions/decoders")
                                .getChildFile(name);
    Bytes bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() == 0)
        return {};
    return Bytes(static_cast<const char*>(bytes.getData()) + 1, bytes.getSize() - 1);
}

} // namespace damagedfiles
