// The byte FIFO as a random-access device: a parser reads whole messages and
// drops them from the front, across chunk boundaries.
#include "foundation/utils/RingBuffer.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ByteRingBufferTest_cpp {

using zemUtils::RingBuffer;

// Feeds the buffer through its two push calls and takes the data out either as a QIODevice or by
// dropping bytes from the front. The helpers build length-prefixed messages and parse them, and
// the table test runs them in sequences where the bytes left by one step are the start of the
// next. The other tests look at the chunks directly: how they are filled, shared and released.
QByteArray bytes(int n, int seed = 0)
{
    QByteArray out(n, '\0');
    // The seed shifts the start of the sequence, to 7, 14 and 21 for seeds 1, 2 and 3, so messages
    // made with different seeds differ from their first byte.
    for (int i = 0; i < n; ++i)
        out[i] = char((i * 31 + seed * 7) & 0xff);
    return out;
}

/** A message: 4-byte little-endian length, then that many bytes. */
QByteArray frame(const QByteArray& payload)
{
    char length[4];
    // Ten payload bytes make a frame of 14; an empty payload is still a message, of four bytes.
    qToLittleEndian<qint32>(payload.size(), length);
    return QByteArray(length, 4) + payload;
}

/** Reads every whole message from the buffer, leaves an incomplete tail and
    drops what it read, the way a message handler does. */
std::vector<QByteArray> parse(RingBuffer& buffer)
{
    std::vector<QByteArray> messages;
    // Unbuffered makes QIODevice read straight from the ring buffer instead of reading ahead into
    // a buffer of its own.
    EXPECT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    for (;;) {
        // Remembered before the length is read, so that an incomplete message can be put back
        // whole, its length field included.
        const qint64 start = buffer.pos();
        char length[4];
        if (buffer.read(length, 4) != 4) {
            buffer.seek(start);
            break;
        }
        const qint32 n = qFromLittleEndian<qint32>(length);
        // The length has been consumed by now, so only the payload is compared. A length of 0
        // passes and yields an empty message.
        if (buffer.bytesAvailable() < n) {
            buffer.seek(start);
            break;
        }
        messages.push_back(buffer.read(n));
    }
    // Drops everything before the read position. The seeks above must therefore come first, or the
    // start of the incomplete message would be lost.
    buffer.closeAndTruncate();
    return messages;
}

TEST(ByteRingBuffer, ParserTakesWholeMessagesAcrossChunks)
{
    const QByteArray big = bytes(70000, 1);  // larger than one chunk
    const QByteArray edge = bytes(65530, 2); // its frame ends 2 bytes past a chunk
    const QByteArray small = bytes(10, 3);
    struct Step
    {
        // Push copies from a pointer and a size, PushArray hands over the QByteArray itself as a
        // chunk, and Parse drains whole messages.
        enum Kind
        {
            Push,
            PushArray,
            Parse
        } kind;
        QByteArray data;                  // what is pushed
        std::vector<QByteArray> expected; // what a parse yields
        qint64 heldAfter;                 // size() after the step
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const QByteArray smallFrame = frame(small);
    const QByteArray bigFrame = frame(big);
    // The chunk size behind these numbers is 65536. The frame of "edge" takes 65534 bytes, so the
    // length field of the message after it lies half in one chunk and half in the next. Three
    // bytes of a further message follow, 65534 + 14 + 3 = 65551, and those three remain after the
    // parse until the other 11 arrive.
    const std::vector<Case> cases = {
        {"one message, then nothing left", {{Step::Push, smallFrame, {}, 14}, {Step::Parse, {}, {small}, 0}}},
        {"half a message waits for its rest",
         {{Step::Push, smallFrame.left(7), {}, 7},
          {Step::Parse, {}, {}, 7},
          {Step::Push, smallFrame.mid(7), {}, 14},
          {Step::Parse, {}, {small}, 0}}},
        {"a length field split over two pushes",
         {{Step::Push, smallFrame.left(2), {}, 2},
          {Step::Parse, {}, {}, 2},
          {Step::Push, smallFrame.mid(2) + smallFrame, {}, 28},
          {Step::Parse, {}, {small, small}, 0}}},
        {"a message larger than a chunk", {{Step::Push, bigFrame, {}, 70004}, {Step::Parse, {}, {big}, 0}}},
        {"messages straddling the chunk boundary",
         {{Step::Push, frame(edge), {}, 65534},
          {Step::Push, smallFrame + smallFrame.left(3), {}, 65551},
          {Step::Parse, {}, {edge, small}, 3},
          {Step::Push, smallFrame.mid(3), {}, 14},
          {Step::Parse, {}, {small}, 0}}},
        {"shared arrays as chunks, a message across three of them",
         {{Step::PushArray, smallFrame.left(5), {}, 5},
          {Step::PushArray, smallFrame.mid(5, 4), {}, 9},
          {Step::PushArray, smallFrame.mid(9) + frame(QByteArray()), {}, 18},
          {Step::Parse, {}, {small, QByteArray()}, 0}}},
        {"byte pushes after a shared array",
         {{Step::PushArray, smallFrame.left(6), {}, 6},
          {Step::Push, smallFrame.mid(6) + bigFrame.left(100), {}, 114},
          {Step::Parse, {}, {small}, 100},
          {Step::Push, bigFrame.mid(100), {}, 70004},
          {Step::Parse, {}, {big}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One buffer serves all steps of a case, since what a step leaves behind is what the next
        // one is about.
        RingBuffer buffer;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            switch (step.kind) {
            case Step::Push: buffer.push(step.data.constData(), step.data.size()); break;
            case Step::PushArray: buffer.push(step.data); break;
            case Step::Parse: {
                const std::vector<QByteArray> got = parse(buffer);
                // Must stop the test on a mismatch, because the loop below indexes both lists up
                // to the same count.
                ASSERT_EQ(got.size(), step.expected.size());
                // Compared as a bool, so a failure does not print 70000 bytes.
                for (std::size_t m = 0; m < got.size(); ++m)
                    EXPECT_TRUE(got[m] == step.expected[m]) << "message " << m << " differs";
                break;
            }
            }
            EXPECT_EQ(buffer.size(), step.heldAfter);
        }
    }
}

TEST(ByteRingBuffer, ChunksGrowInSteps)
{
    RingBuffer single;
    single.push(bytes(70000).constData(), 70000);
    ASSERT_EQ(single.internalBufferCount(), 1);
    // An empty buffer gives a push larger than a chunk one chunk of exactly that size, without
    // splitting it.
    EXPECT_EQ(single.internalBufferAt(0).capacity(), 70000);

    RingBuffer split;
    split.push(bytes(10).constData(), 10);
    split.push(bytes(70000).constData(), 70000);
    ASSERT_EQ(split.internalBufferCount(), 2);
    // The first chunk already exists here and is filled up to 65536 before a second one is
    // started, so 70010 - 65536 = 4474 bytes go into the second.
    EXPECT_EQ(split.internalBufferAt(0).size(), 65536);
    EXPECT_EQ(split.internalBufferAt(1).size(), 4474);
    EXPECT_EQ(split.size(), 70010);

    RingBuffer nothing;
    // Pushes without bytes must not leave an empty chunk behind.
    nothing.push("x", 0);
    nothing.push(QByteArray());
    EXPECT_EQ(nothing.internalBufferCount(), 0);
    EXPECT_EQ(nothing.size(), 0);
}

TEST(ByteRingBuffer, SharedArrayIsNotCopiedAndStaysUnchanged)
{
    const QByteArray mine("abc");
    RingBuffer buffer;
    buffer.push(mine);
    // The same data pointer shows that the chunk shares the caller's array.
    EXPECT_EQ(buffer.internalBufferAt(0).constData(), mine.constData());
    buffer.push("def", 3);
    // The added bytes must not be written into the shared array, which still belongs to the
    // caller.
    EXPECT_EQ(mine, QByteArray("abc"));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(buffer.readAll(), QByteArray("abcdef"));
}

TEST(ByteRingBuffer, CloseAndTruncateKeepsWhatWasNotRead)
{
    const QByteArray data = bytes(100);
    RingBuffer buffer;
    buffer.push(data.constData(), data.size());
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(buffer.read(40), data.left(40));
    buffer.closeAndTruncate();
    EXPECT_EQ(buffer.size(), 60);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Opening again starts at the first byte not yet read, here number 40 of the original data.
    EXPECT_EQ(buffer.readAll(), data.mid(40));
}

TEST(ByteRingBuffer, SeekToAChunkBoundaryReadsTheNextChunk)
{
    RingBuffer buffer;
    buffer.push(QByteArray("first"));
    buffer.push(QByteArray("second"));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // Position 5 is the end of "first" and also the start of "second"; the read has to go on in
    // the second chunk.
    ASSERT_TRUE(buffer.seek(5));
    EXPECT_EQ(buffer.read(3), QByteArray("sec"));
    ASSERT_TRUE(buffer.seek(2));
    // One read gathers bytes from both chunks: three from the first, three from the second.
    EXPECT_EQ(buffer.read(6), QByteArray("rstsec"));
    ASSERT_TRUE(buffer.seek(11));
    char c = 0;
    // At the end, 5 + 6 = 11, the read gives 0 bytes and not an error.
    EXPECT_EQ(buffer.read(&c, 1), 0);
}

TEST(ByteRingBuffer, DroppingFromTheFront)
{
    RingBuffer buffer;
    buffer.push(QByteArray("0123456789"));
    buffer.push(QByteArray("abc"));
    buffer.pop(5);
    // Dropping part of a chunk only moves an offset; the chunk stays until its last byte is gone.
    EXPECT_EQ(buffer.firstInternalBufferOffset(), 5);
    // Purely an output: the call replaces 100 with the length of the piece that lies in one block,
    // the five bytes left in the first chunk.
    int len = 100;
    const char* data = buffer.bufferData(len);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(QByteArray(data, len), QByteArray("56789"));

    buffer.pop(5); // exactly the rest of the first chunk: it goes
    EXPECT_EQ(buffer.internalBufferCount(), 1);
    EXPECT_EQ(buffer.firstInternalBufferOffset(), 0);

    buffer.push(QByteArray("def"));
    buffer.pop(1);
    // Drops the first chunk with whatever it still holds, so only the three bytes of "def" remain.
    buffer.popFirstBuffer(); // "bc" still held there
    EXPECT_EQ(buffer.size(), 3);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(buffer.readAll(), QByteArray("def"));
    buffer.close();

    buffer.clear();
    EXPECT_EQ(buffer.size(), 0);
    len = 4;
    // An empty buffer gives a null pointer and sets the length to 0, so the old 4 cannot be taken
    // for data.
    EXPECT_EQ(buffer.bufferData(len), nullptr);
    EXPECT_EQ(len, 0);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    char c = 0;
    EXPECT_EQ(buffer.read(&c, 1), 0);
}

} // namespace ByteRingBufferTest_cpp
