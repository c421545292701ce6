// The channel's loopback without a peer, the frames it writes with one, and
// the parsing of frames that come back.
#include "tests/common/LogCapture.h"
#include "foundation/state/StateChannel.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace StateChannelTest_cpp {

/** Records every call of the four receivers; answers requests for "/known". */
class RecordingChannel : public StateChannel
{
public:
    // Without an argument the channel has no writer, which is the loopback case; a test can still
    // set one later with setPipeWriter.
    explicit RecordingChannel(PipeWriterInterface* writer = nullptr)
        : StateChannel(writer)
    {
    }
    // The kind is 'R' for replace, 'M' for modify, 'Q' for request and 'I' for info. The path is
    // copied into a string, so a record stays valid after the caller's path buffer is gone.
    struct Call
    {
        char kind;
        std::string path;
        State state;
    };
    bool stateReplace(const char* path, const State& state) override
    {
        calls.push_back({'R', path, state});
        return true;
    }
    bool stateModify(const char* path, const State& change) override
    {
        calls.push_back({'M', path, change});
        return true;
    }
    void stateRequest(const char* path, State& out) override
    {
        // A request carries no state, so an empty one is recorded. For any path but "/known" the
        // out parameter stays as it came in, which the channel takes as "no answer".
        calls.push_back({'Q', path, State()});
        if (std::string(path) == "/known")
            out = State(9, 4, "\x2a\0\0\0");
    }
    void stateInfo(const char* path, const State& state) override { calls.push_back({'I', path, state}); }
    std::vector<Call> calls;
};

/** Collects frames; thread-safe so several senders can share it. */
class FrameSink : public PipeWriterInterface
{
public:
    // The bytes are copied into the QByteArray, so the caller may reuse its buffer as soon as
    // write returns. The lock covers only the append; tests read frames without it and must do so
    // when no sender is running.
    void write(const char* data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.append(QByteArray(data, length));
    }
    std::mutex mutex;
    QList<QByteArray> frames;
};

/** Hands out prepared messages (frames without their length field). */
class QueueHandler : public MessageHandler
{
public:
    void collectMessages() override { ++collected; }
    // A negative maxCount takes everything. Messages leave from the front and the rest stay queued
    // in order, so with three queued, a call with 2 returns the first two and the next call gets
    // the third.
    QList<QByteArray> takeMessages(int maxCount) override
    {
        const int n = maxCount < 0 ? messages.size() : std::min(maxCount, messages.size());
        QList<QByteArray> out = messages.mid(0, n);
        messages = messages.mid(n);
        return out;
    }
    /** Queues a written frame as the regular protocol would cut it out. */
    void receiveFrame(const QByteArray& frame) { messages.append(frame.mid(4)); }
    QList<QByteArray> messages;
    int collected = 0;
};

// Builds the expected bytes independently of the channel, as four bytes with the lowest first on
// any host: le(10) is 0a 00 00 00.
QByteArray le(std::int32_t v)
{
    char bytes[4];
    qToLittleEndian<std::int32_t>(v, bytes);
    return QByteArray(bytes, 4);
}

// The announced size and the data are separate arguments, so a test can make them disagree. The
// path length is always correct here; tests that need a wrong one put the bytes together by hand.
QByteArray message(std::int32_t type, const QByteArray& path, std::int32_t stateType, std::int32_t size,
                   const QByteArray& data)
{
    return le(type) + le(path.size()) + path + le(stateType) + le(size) + data;
}

TEST(StateChannel, WithoutWriterOnlyReplacesLoopBack)
{
    RecordingChannel channel;
    const State state(7, 3, "ab");
    channel.sendStateReplace("/p", state);
    channel.sendStateModify("/p", state);
    channel.sendStateInfo("/p", state);
    channel.sendStateRequest("/p");
    // Four sends give one call: a replace comes back to the channel's own stateReplace, while
    // modify, info and request go nowhere without a writer.
    ASSERT_EQ(channel.calls.size(), 1u);
    EXPECT_EQ(channel.calls[0].kind, 'R');
    EXPECT_EQ(channel.calls[0].path, "/p");
    // Compares the pointers, not the bytes: the state that loops back shares its data with the one
    // that was sent.
    EXPECT_EQ(channel.calls[0].state.data(), state.data());
    EXPECT_EQ(channel.process(), 0);
}

// Each frame starts with a length that does not count its own four bytes. The 3-byte replace on
// "/ab" gives 4 for the type, 4 for the path length, 3 for the path, 4 for the state type, 4 for
// the size and 3 for the data, so 22. A request ends after its path: 4 + 4 + 2 = 10 for "/a".
TEST(StateChannel, FrameLayouts)
{
    struct Case
    {
        const char* name;
        StateChannel::MessageType type;
        const char* path;
        State state;
        QByteArray frame;
    } cases[] = {
        {"request of a 2-byte path", StateChannel::Request, "/a", State(), le(10) + le(3) + le(2) + "/a"},
        {"replace of a 3-byte state on a 3-byte path", StateChannel::Replace, "/ab", State(14, 3, "xyz"),
         le(22) + le(1) + le(3) + "/ab" + le(14) + le(3) + "xyz"},
        {"info without payload", StateChannel::Info, "/ab", State(8, 0),
         le(19) + le(4) + le(3) + "/ab" + le(8) + le(0)},
        {"modify with a negative type code", StateChannel::Modify, "/", State(-10, 0),
         le(17) + le(2) + le(1) + "/" + le(-10) + le(0)},
    };
    RecordingChannel channel;
    FrameSink sink;
    channel.setPipeWriter(&sink); // set after construction: frames leave from now on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.frames.clear();
        channel.send(c.type, c.path, c.state);
        ASSERT_EQ(sink.frames.size(), 1);
        // Compared as hex so that a mismatch can be read in the test output, as the frames contain
        // zero bytes.
        EXPECT_EQ(sink.frames[0].toHex(), c.frame.toHex());
    }
    // With a writer set, even the replace no longer loops back to the sender.
    EXPECT_TRUE(channel.calls.empty());
}

TEST(StateChannel, FramesRoundTripToAnotherChannel)
{
    FrameSink sink;
    RecordingChannel sender(&sink);
    const State big(22, 5000, std::string(5000, 'q').c_str());
    // The payload ends in a zero byte, so its length has to come from the size argument and not
    // from a string terminator.
    sender.sendStateReplace("/Engine/Deck1/Play", State(1, 2, "\x01\x00"));
    sender.sendStateModify("/m", State(1012, 4, "\x05\0\0\0"));
    sender.sendStateInfo("/i", big);
    sender.sendStateRequest("/r");

    // The receiver has no writer: reading messages depends only on the handlers it is given.
    RecordingChannel receiver;
    QueueHandler handler;
    for (const QByteArray& frame : sink.frames)
        handler.receiveFrame(frame);
    receiver.setMessageHandlers({&handler});
    EXPECT_EQ(receiver.process(), 4);
    // One process call asks the handler to collect once, however many messages it then takes from
    // it.
    EXPECT_EQ(handler.collected, 1);
    ASSERT_EQ(receiver.calls.size(), 4u);
    EXPECT_EQ(receiver.calls[0].kind, 'R');
    EXPECT_EQ(receiver.calls[0].path, "/Engine/Deck1/Play");
    // Both sides name the length 2, because a comparison as C strings would stop at the zero byte
    // and miss a lost second byte.
    EXPECT_EQ(QByteArray(receiver.calls[0].state.data(), 2), QByteArray("\x01\x00", 2));
    EXPECT_EQ(receiver.calls[1].kind, 'M');
    EXPECT_EQ(receiver.calls[1].state.type(), 1012);
    EXPECT_EQ(receiver.calls[2].kind, 'I');
    EXPECT_EQ(receiver.calls[2].state.size(), 5000);
    EXPECT_EQ(std::memcmp(receiver.calls[2].state.data(), big.data(), 5000), 0);
    EXPECT_EQ(receiver.calls[3].kind, 'Q');
    EXPECT_EQ(receiver.calls[3].path, "/r");
}

TEST(StateChannel, AnsweredRequestSendsOneInfoBack)
{
    FrameSink sink;
    RecordingChannel channel(&sink);
    QueueHandler handler;
    // Both are requests, type 3, written without the length field, since a handler delivers
    // messages with it already removed.
    handler.messages = {le(3) + le(6) + "/known", le(3) + le(8) + "/unknown"};
    // Both requests count as handled although only one gets an answer; the result is the number of
    // messages taken, not of replies.
    EXPECT_EQ(channel.processMessageHandler(&handler, -1), 2);
    ASSERT_EQ(sink.frames.size(), 1);
    // The reply is an info, type 4, on the requested path. Its length is 4 + 4 + 6 for type, path
    // length and "/known", then 4 + 4 + 4 for state type, size and data, so 26.
    EXPECT_EQ(sink.frames[0], le(26) + le(4) + le(6) + "/known" + le(9) + le(4) + QByteArray("\x2a\0\0\0", 4));
}

// Limits are tested on both sides: a path may have 65535 bytes but not 65536, a state 1048576 but
// not 1048577. The oversized states come without data, yet the log must name State::_size, so the
// size is refused before any data is looked for. An unknown message type is dropped without a log
// line.
TEST(StateChannel, DamagedMessagesAreDroppedWithOneLine)
{
    const QByteArray longPath(65535, 'p');
    struct Case
    {
        const char* name;
        QByteArray message;
        const char* logged; // null: dropped silently, or accepted when calls is 1
        std::size_t calls;
    } cases[] = {
        {"three bytes", QByteArray("\x01\x00\x00", 3), "Error reading message type", 0},
        {"unknown message type", le(7) + le(0), nullptr, 0},
        {"negative path length", le(1) + le(-1), "Error reading path length: 1", 0},
        {"path length 65536", le(4) + le(65536), "Error reading path length: 4", 0},
        {"path length 65535 accepted", message(1, longPath, 1, 0, QByteArray()), nullptr, 1},
        {"path shorter than announced", le(1) + le(10) + "/abc", "Error reading path", 0},
        {"missing state type", le(1) + le(2) + "/a", "Error reading State::_type", 0},
        {"missing state size", le(1) + le(2) + "/a" + le(5), "Error reading State::_size", 0},
        {"state size 1048577", message(1, "/a", 5, 1048577, QByteArray()), "Error reading State::_size", 0},
        {"negative state size", message(1, "/a", 5, -1, QByteArray()), "Error reading State::_size", 0},
        {"state size 1048576 accepted", message(2, "/a", 5, 1048576, QByteArray(1048576, 'z')), nullptr, 1},
        {"data shorter than announced", message(4, "/a", 5, 8, "abc"), "Error reading State::_data", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel, handler and log for each case keep the calls and log lines of one message
        // from counting for the next.
        RecordingChannel channel;
        QueueHandler handler;
        handler.messages = {c.message};
        LogCapture log;
        // A damaged message counts as taken too, so it leaves the queue and is not read again.
        EXPECT_EQ(channel.processMessageHandler(&handler, -1), 1);
        EXPECT_EQ(channel.calls.size(), c.calls);
        if (c.logged != nullptr) {
            // Has to be an ASSERT, since first() below must not be called on an empty list.
            ASSERT_EQ(log.messages().size(), 1);
            EXPECT_TRUE(log.messages().first().contains(c.logged)) << log.messages().first().toStdString();
            EXPECT_TRUE(log.messages().first().contains("StateChannel::processMessageHandler"));
        } else {
            EXPECT_TRUE(log.messages().isEmpty());
        }
    }
}

TEST(StateChannel, TakesAtMostMaxCountMessages)
{
    RecordingChannel channel;
    QueueHandler handler;
    for (int i = 0; i < 3; ++i)
        handler.messages.append(message(4, "/x", 8, 0, QByteArray()));
    // Zero takes nothing, unlike the negative count used in other tests, which takes all.
    EXPECT_EQ(channel.processMessageHandler(&handler, 0), 0);
    EXPECT_EQ(channel.processMessageHandler(&handler, 2), 2);
    // Five are allowed but only one is left, so the result is what was taken and not the limit.
    EXPECT_EQ(channel.processMessageHandler(&handler, 5), 1);
    EXPECT_EQ(channel.calls.size(), 3u);
}

TEST(StateChannel, ConcurrentSendersWriteWholeFrames)
{
    FrameSink sink;
    RecordingChannel channel(&sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value because it changes while the threads run; the
        // channel is shared by reference and outlives them, as they are joined below.
        threads.emplace_back([&channel, t] {
            const std::string path = "/thread/" + std::to_string(t);
            for (int i = 0; i < 500; ++i) {
                // Lengths run from 1 to 300 and change with each send, so long and short frames
                // follow each other. Every byte is the thread's own letter, 'c' for thread 2, so
                // bytes mixed in from another sender show up.
                const std::string payload(std::size_t(1 + (i * 7 + t) % 300), char('a' + t));
                channel.sendStateInfo(path.c_str(), State(14, int(payload.size()), payload.data()));
            }
            // Called on the sending thread itself, after its last send.
            StateChannel::invalidateThreadStorageBuffer();
        });
    }
    // All threads must have ended before sink.frames is read, since the checks below do not take
    // its mutex.
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with 500 sends each; a lost or split frame would change the count.
    ASSERT_EQ(sink.frames.size(), 2000);
    for (const QByteArray& frame : sink.frames) {
        const std::int32_t length = qFromLittleEndian<std::int32_t>(frame.constData());
        // A frame whose length field disagrees with its real size was cut or joined with another.
        ASSERT_EQ(length + 4, frame.size());
        const std::int32_t pathLength = qFromLittleEndian<std::int32_t>(frame.constData() + 8);
        // The path starts at byte 12 and ends in the thread's digit. For "/thread/2", with 9
        // characters, the digit is at byte 20, the state size at 25 and the data from 29 on, where
        // every byte has to be 'c'.
        const char owner = frame.at(12 + pathLength - 1);
        const std::int32_t size = qFromLittleEndian<std::int32_t>(frame.constData() + 16 + pathLength);
        ASSERT_EQ(frame.mid(20 + pathLength), QByteArray(size, char('a' + (owner - '0'))));
    }
}

} // namespace StateChannelTest_cpp
