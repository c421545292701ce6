// Frames written by one channel, cut out of a byte stream by a message handler
// and parsed by another channel: split and joined frames, refused frames
// whose payload must never be read as frames, and the waveform framing.
#include "foundation/state/MessageHandler.h"
#include "foundation/state/MessageHandlerRegularProtocol.h"
#include "foundation/state/MessageHandlerWaveformProtocol.h"
#include "foundation/state/StateChannel.h"

#include "tests/common/LogCapture.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace MessageHandlerTest_cpp {

/** Records every receiver call as "<kind> <path> <type> <payload>". */
class RecordingChannel : public StateChannel
{
public:
    explicit RecordingChannel(PipeWriterInterface* writer = nullptr)
        : StateChannel(writer)
    {
    }
    // Returns true as an accepting receiver would; the recorded line is what the tests compare.
    bool stateReplace(const char* path, const State& state) override
    {
        record('R', path, state);
        return true;
    }
    bool stateModify(const char* path, const State& change) override
    {
        record('M', path, change);
        return true;
    }
    // A request carries no payload, so just the path is recorded and the State argument is left
    // untouched.
    void stateRequest(const char* path, State&) override { calls.push_back(std::string("Q ") + path); }
    void stateInfo(const char* path, const State& state) override { record('I', path, state); }

    void record(char kind, const char* path, const State& state)
    {
        // The payload is copied by its size rather than up to a terminator, so embedded and
        // trailing zero bytes show up in the comparison. A state without data becomes an empty
        // payload.
        calls.push_back(std::string(1, kind) + " " + path + " " + std::to_string(state.type()) + " "
                        + std::string(state.data() != nullptr ? state.data() : "", std::size_t(state.size())));
    }
    std::vector<std::string> calls;
};

/** Collects the written frames as one byte stream. */
class StreamSink : public PipeWriterInterface
{
public:
    // Appending drops the borders between writes, so a reader has to find the frames from their
    // length fields alone.
    void write(const char* data, int length) override { stream.append(data, length); }
    QByteArray stream;
};

// Encodes one frame field as four bytes, lowest first, whatever the byte order of the host: le(1)
// gives 01 00 00 00.
QByteArray le(qint32 v)
{
    char b[4];
    qToLittleEndian<qint32>(v, b);
    return QByteArray(b, 4);
}

/** The frames of four messages, as a peer would send them. */
QByteArray peerStream()
{
    StreamSink sink;
    RecordingChannel peer(&sink);
    // Size 3 counts the terminator of "on", which is why the expected call ends in a zero byte.
    // The 5000-byte payload below is sent without one.
    peer.sendStateReplace("/Engine/Deck1/Play", State(1, 3, "on"));
    peer.sendStateModify("/m", State(1012, 2, "+"));
    peer.sendStateInfo("/big", State(22, 5000, std::string(5000, 'q').c_str()));
    peer.sendStateRequest("/r");
    return sink.stream;
}

// What a receiver must record for peerStream(), in sending order. Change both together, since
// several tests compare against this list and count its entries.
const std::vector<std::string> kPeerCalls = {
    "R /Engine/Deck1/Play 1 on" + std::string(1, '\0'),
    "M /m 1012 +" + std::string(1, '\0'),
    "I /big 22 " + std::string(5000, 'q'),
    "Q /r",
};

// The caller owns the returned handler; the tests put it straight into a unique_ptr.
MessageHandler* regularHandler()
{
    auto* handler = new MessageHandler;
    handler->setProtocol(new Pellor::MessageHandlerRegularProtocol);
    return handler;
}

/** Feeds stream into handler in pieces of the given sizes (the rest in one
    piece), collecting and parsing after each piece. */
void feed(RecordingChannel& channel, MessageHandler& handler, const QByteArray& stream, const std::vector<int>& pieces)
{
    int offset = 0;
    for (int piece : pieces) {
        // A piece list may ask for more than the stream holds: surplus pieces are skipped here,
        // and the one that overruns the end is shortened below.
        if (offset >= stream.size())
            break;
        const int n = std::min(piece, stream.size() - offset);
        handler.write(stream.constData() + offset, n);
        offset += n;
        // Collecting cuts the complete frames out of the buffered bytes, and the channel then
        // parses those. Doing both after each piece exercises the state in which part of a frame
        // is still waiting.
        handler.collectMessages();
        channel.processMessageHandler(&handler, -1);
    }
    // With an empty piece list this is the only write, which is how a case delivers the whole
    // stream at once.
    if (offset < stream.size()) {
        handler.write(stream.constData() + offset, stream.size() - offset);
        handler.collectMessages();
        channel.processMessageHandler(&handler, -1);
    }
}

TEST(MessageHandler, FramesRoundTripSplitAndJoined)
{
    const QByteArray stream = peerStream();
    struct Case
    {
        const char* name;
        std::vector<int> pieces;
    };
    // One entry per byte, so the length field, path and payload of each frame are cut at every
    // possible position.
    std::vector<int> byteByByte(std::size_t(stream.size()), 1);
    const std::vector<Case> cases = {
        {"all frames joined in one write", {}},
        {"one byte at a time", byteByByte},
        {"split inside the length field", {2, 3, 1000}},
        {"split inside the path and the payload", {20, 30, 2500, 17}},
        {"a frame and a half, then the rest", {45, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MessageHandler> handler(regularHandler());
        RecordingChannel receiver;
        LogCapture log;
        feed(receiver, *handler, stream, c.pieces);
        EXPECT_EQ(receiver.calls, kPeerCalls);
        // An incomplete frame is a normal state and must not be logged as damage.
        EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join("\n").toStdString();
    }
}

TEST(MessageHandler, ProcessCollectsEveryHandlerInOrder)
{
    const QByteArray stream = peerStream();
    std::unique_ptr<MessageHandler> first(regularHandler());
    std::unique_ptr<MessageHandler> second(regularHandler());
    first->write(stream.constData(), stream.size());
    // These 30 bytes end inside the first frame, so the second handler has nothing to deliver in
    // the first round.
    second->write(stream.constData(), 30); // half the first frame
    RecordingChannel receiver;
    // The channel gets plain pointers; the handlers are declared before it and therefore outlive
    // it.
    receiver.setMessageHandlers({first.get(), second.get()});
    // The count is the number of messages handled: four from the first handler and none from the
    // second.
    EXPECT_EQ(receiver.process(), 4);
    // The remainder completes the frame begun earlier, so the earlier 30 bytes must have been kept
    // between the two process() calls.
    second->write(stream.constData() + 30, stream.size() - 30);
    EXPECT_EQ(receiver.process(), 4);
    std::vector<std::string> twice = kPeerCalls;
    twice.insert(twice.end(), kPeerCalls.begin(), kPeerCalls.end());
    EXPECT_EQ(receiver.calls, twice);
}

TEST(MessageHandler, RefusedFramePayloadIsNeverReadAsFrames)
{
    // An oversize frame whose payload is made of valid frames: reading them
    // would let a peer inject messages past the size check.
    const QByteArray injected = le(16 + 2 + 3) + le(1) + le(2) + "/x" + le(1) + le(3) + "bad";
    QByteArray payload;
    // 2800 copies of 25 bytes give exactly 70000, which is above the 65536 that the damaged-frame
    // test uses as the largest accepted length.
    while (payload.size() < 70000)
        payload += injected;
    // The declared length is truthful, so a handler can skip exactly this payload and find the
    // good frame behind it.
    const QByteArray oversize = le(payload.size()) + payload;
    const QByteArray good = le(16 + 2 + 2) + le(4) + le(2) + "/g" + le(7) + le(2) + "ok";
    const QByteArray stream = good + oversize + good;

    struct Case
    {
        const char* name;
        std::vector<int> pieces;
    };
    // The good frame is 24 bytes long. A first piece of 30 therefore ends two payload bytes into
    // the oversize frame, and one of 24 + 4 ends right after its length field, when the frame must
    // be refused with none of its payload present yet.
    const std::vector<Case> cases = {
        {"whole stream at once", {}},
        {"payload arriving in pieces", {30, 5000, 5000, 20000, 7}},
        {"only the length field, then the rest", {24 + 4, 100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MessageHandler> handler(regularHandler());
        RecordingChannel receiver;
        LogCapture log;
        feed(receiver, *handler, stream, c.pieces);
        EXPECT_EQ(receiver.calls, (std::vector<std::string> {"I /g 7 ok", "I /g 7 ok"}));
        // One refused frame gives one warning, even when its payload arrives over several writes.
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(
            log.contains("Received invalid message size in regular protocol: " + QString::number(payload.size())));
        EXPECT_TRUE(log.contains("MessageHandlerRegularProtocol::take"));
    }
}

TEST(MessageHandler, DamagedFramesAreDroppedWhole)
{
    const QByteArray good = le(16 + 2 + 2) + le(4) + le(2) + "/g" + le(7) + le(2) + "ok";
    struct Case
    {
        const char* name;
        QByteArray frame;
        const char* logged;
    };
    // The length field is correct in each row and the damage sits inside the body. For example, 20
    // covers type, path length, "/a", state type, state size and "ab", while the state size claims
    // 50 bytes where 2 remain. In the unknown-type row, 28 is the type plus a complete 24-byte
    // frame that must not be delivered.
    const std::vector<Case> cases = {
        {"empty frame", le(0), "Error reading message type"},
        {"path longer than the frame", le(12) + le(1) + le(100) + "/abc", "Error reading path"},
        {"state size past the frame", le(20) + le(4) + le(2) + "/a" + le(5) + le(50) + "ab",
         "Error reading State::_data"},
        {"unknown type, frames inside its body",
         le(28) + le(9) + le(16 + 2 + 2) + le(4) + le(2) + "/x" + le(7) + le(2) + "no", nullptr},
        {"largest accepted frame, damaged", le(65536) + le(4) + le(-5) + QByteArray(65528, 'z'),
         "Error reading path length: 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MessageHandler> handler(regularHandler());
        RecordingChannel receiver;
        LogCapture log;
        // The good frame behind the damaged one shows that the handler is still aligned on frame
        // borders.
        const QByteArray stream = c.frame + good;
        // Cutting the damaged frame in half also checks that it is judged once, after it is
        // complete.
        feed(receiver, *handler, stream, {c.frame.size() / 2});
        EXPECT_EQ(receiver.calls, std::vector<std::string> {"I /g 7 ok"});
        // An unknown type is dropped silently, so a null entry means that no log line is expected.
        if (c.logged != nullptr) {
            ASSERT_EQ(log.messages().size(), 1);
            EXPECT_TRUE(log.contains(c.logged)) << log.messages().first().toStdString();
        } else {
            EXPECT_TRUE(log.messages().isEmpty());
        }
    }
}

TEST(MessageHandler, TakeMessagesHandsOutTheOldestFirst)
{
    std::unique_ptr<MessageHandler> handler(regularHandler());
    for (char c : {'a', 'b', 'c'}) {
        // A one-byte body is no valid message, but collecting only cuts by length and does not
        // parse. The length field is stripped from what is handed out.
        const QByteArray frame = le(1) + QByteArray(1, c);
        handler->write(frame.constData(), frame.size());
    }
    handler->collectMessages();
    // Zero takes nothing and leaves the queue intact, a limit above the number waiting returns
    // what is there, and -1 means no limit.
    EXPECT_TRUE(handler->takeMessages(0).isEmpty());
    EXPECT_EQ(handler->takeMessages(1), QList<QByteArray> {"a"});
    EXPECT_EQ(handler->takeMessages(5), (QList<QByteArray> {"b", "c"}));
    EXPECT_TRUE(handler->takeMessages(-1).isEmpty());
    // A drained handler must go on accepting frames, and two equal ones must both be kept.
    const QByteArray frame = le(1) + "d";
    handler->write(frame.constData(), frame.size());
    handler->write(frame.constData(), frame.size());
    handler->collectMessages();
    EXPECT_EQ(handler->takeMessages(-1), (QList<QByteArray> {"d", "d"}));
}

TEST(MessageHandler, BytesMayArriveWhileAnotherThreadCollects)
{
    const QByteArray stream = peerStream();
    std::unique_ptr<MessageHandler> handler(regularHandler());
    constexpr int Rounds = 200;
    std::atomic<bool> written {false};
    std::thread writer([&] {
        for (int i = 0; i < Rounds; ++i) {
            // Pieces of 97 bytes ignore frame borders, so the collecting thread regularly meets
            // unfinished frames.
            for (int offset = 0; offset < stream.size(); offset += 97)
                handler->write(stream.constData() + offset, std::min(97, stream.size() - offset));
        }
        written = true;
    });
    RecordingChannel receiver;
    // Collecting and parsing stay on this thread, so the receiver's call list needs no lock; the
    // handler is what both threads share.
    while (!written.load()) {
        handler->collectMessages();
        receiver.processMessageHandler(handler.get(), -1);
        std::this_thread::yield();
    }
    // Join before the first ASSERT: a failing one returns from the test, and destroying a thread
    // that is still joinable terminates the process.
    writer.join();
    // Bytes written after the loop's last collection are still waiting, so one more pass is needed
    // once the writer has finished.
    handler->collectMessages();
    receiver.processMessageHandler(handler.get(), -1);
    const std::size_t expected = kPeerCalls.size() * Rounds;
    ASSERT_EQ(receiver.calls.size(), expected);
    // Each round repeats the same four calls, so the index modulo four names the expected one; any
    // loss, duplicate or reordering shows up at its position.
    for (std::size_t i = 0; i < expected; ++i)
        ASSERT_EQ(receiver.calls[i], kPeerCalls[i % kPeerCalls.size()]) << i;
}

TEST(MessageHandler, WaveformFramesCarryTheirHeader)
{
    std::unique_ptr<MessageHandler> handler(new MessageHandler);
    handler->setProtocol(new Pellor::MessageHandlerWaveformProtocol);
    // A waveform frame has a 12-byte header whose third field is the payload size. Unlike the
    // regular protocol, the header stays part of the message handed out.
    const QByteArray first = le(11) + le(22) + le(3) + "abc";
    const QByteArray empty = le(1) + le(2) + le(0);
    const QByteArray negative = le(5) + le(6) + le(-1);
    // The negative size is followed by an empty frame, which is read correctly only if exactly the
    // 12 header bytes of the refused one are dropped. The last 14 bytes are a header and two of
    // three payload bytes.
    const QByteArray stream = first + negative + empty + first.left(14);

    LogCapture log;
    handler->write(stream.constData(), stream.size());
    handler->collectMessages();
    EXPECT_EQ(handler->takeMessages(-1), (QList<QByteArray> {first, empty}));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.contains("Received invalid message size in waveform protocol: -1"));

    // The missing last byte completes the frame left over from the first write.
    handler->write(first.constData() + 14, first.size() - 14);
    handler->collectMessages();
    EXPECT_EQ(handler->takeMessages(-1), QList<QByteArray> {first});
}

} // namespace MessageHandlerTest_cpp
