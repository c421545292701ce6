// libFuzzer harness: a peer's byte stream cut into messages by a message
// handler (regular or waveform framing), arriving in pieces, then parsed by a
// state channel. The regular framing is checked against a plain reading of
// the stream: a refused frame is skipped whole, never read as further frames.
#include "tests/fuzz/FuzzHarness.h"

#include "foundation/state/MessageHandler.h"
#include "foundation/state/MessageHandlerRegularProtocol.h"
#include "foundation/state/MessageHandlerWaveformProtocol.h"
#include "foundation/state/StateChannel.h"

#include <QtEndian>

#include <cstdlib>

namespace {

/** Reads every part of every message it is given, and answers requests. */
class TouchingChannel : public StateChannel
{
public:
    explicit TouchingChannel(PipeWriterInterface* writer)
        : StateChannel(writer)
    {
    }
    bool stateReplace(const char* path, const State& state) override { return touch(path, state); }
    bool stateModify(const char* path, const State& state) override { return touch(path, state); }
    void stateRequest(const char* path, State& out) override
    {
        if (path[0] == 'a')
            out = State(1, 4, "\x01\x02\x03\x04");
    }
    void stateInfo(const char* path, const State& state) override { touch(path, state); }

    unsigned sum = 0;

private:
    bool touch(const char* path, const State& state)
    {
        for (const char* p = path; *p != '\0'; ++p)
            sum += unsigned(*p);
        for (int i = 0; i < state.size(); ++i)
            sum += unsigned(state.data()[i]);
        return true;
    }
};

class NullWriter : public PipeWriterInterface
{
public:
    void write(const char*, int length) override { written += length; }
    long long written = 0;
};

/** The regular framing's messages, read straight from the whole stream. */
QList<QByteArray> expectedRegular(const QByteArray& stream)
{
    QList<QByteArray> out;
    qint64 at = 0;
    while (stream.size() - at >= 4) {
        const quint32 length = qFromLittleEndian<quint32>(stream.constData() + at);
        at += 4;
        if (length > Pellor::MessageHandlerRegularProtocol::MaximumLength) {
            at += length;
            continue;
        }
        if (stream.size() - at < qint64(length))
            break;
        out.append(stream.mid(int(at), int(length)));
        at += length;
    }
    return out;
}

QByteArray le(qint32 v)
{
    char b[4];
    qToLittleEndian<qint32>(v, b);
    return QByteArray(b, 4);
}

QByteArray frame(qint32 type, const QByteArray& path, qint32 stateType, const QByteArray& data)
{
    const QByteArray body = le(type) + le(path.size()) + path + le(stateType) + le(data.size()) + data;
    return le(body.size()) + body;
}

void seeds(const QString& folder)
{
    // First byte: bit 0 the framing, the rest the size of the pieces.
    const QByteArray frames = frame(1, "/Engine/Deck1/Play", 1, QByteArray("\x01\0", 2))
        + frame(2, "/m", 1012, QByteArray(4, '\x05')) + le(10) + le(3) + le(2) + "ab"
        + frame(4, "/i", 22, QByteArray(300, 'q'));
    fuzzharness::writeSeed(folder, "regular", QByteArray(1, '\x10') + frames);
    fuzzharness::writeSeed(folder, "regular_bytewise", QByteArray(1, '\x02') + frames);
    const QByteArray injected = frame(1, "/x", 1, "bad");
    QByteArray oversize = le(70000);
    while (oversize.size() < 200)
        oversize += injected;
    fuzzharness::writeSeed(folder, "oversize", QByteArray(1, '\x40') + oversize + frames);
    const QByteArray waveform = le(1) + le(2) + le(3) + "abc" + le(5) + le(6) + le(-1) + le(7) + le(8) + le(0);
    fuzzharness::writeSeed(folder, "waveform", QByteArray(1, '\x11') + waveform);
}

void run(const QByteArray& input)
{
    if (input.isEmpty())
        return;
    const bool waveform = (input.at(0) & 1) != 0;
    const int piece = 1 + ((unsigned char)input.at(0) >> 1) * 7;
    const QByteArray stream = input.mid(1);

    MessageHandler handler;
    if (waveform)
        handler.setProtocol(new Pellor::MessageHandlerWaveformProtocol);
    else
        handler.setProtocol(new Pellor::MessageHandlerRegularProtocol);
    NullWriter writer;
    TouchingChannel channel(&writer);

    QList<QByteArray> messages;
    for (int offset = 0; offset < stream.size(); offset += piece) {
        handler.write(stream.constData() + offset, std::min(piece, stream.size() - offset));
        handler.collectMessages();
        const QList<QByteArray> taken = handler.takeMessages(2);
        messages += taken;
    }
    handler.collectMessages();
    messages += handler.takeMessages(-1);

    if (!waveform && messages != expectedRegular(stream))
        std::abort(); // a frame was cut where the stream does not put one

    // The messages, as the channel parses them.
    MessageHandler parser;
    parser.setProtocol(new Pellor::MessageHandlerRegularProtocol);
    for (const QByteArray& message : messages)
        parser.write((le(message.size()) + message).constData(), message.size() + 4);
    parser.collectMessages();
    channel.processMessageHandler(&parser, -1);
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
