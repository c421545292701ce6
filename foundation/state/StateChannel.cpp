/*
 * Turns property messages into byte frames for a pipe writer, and received bytes back into calls
 * on the four receivers. A send lays out the type, the path and, except for a request, the state
 * in the calling thread's buffer, then hands the frame over in one write. On the way in, process()
 * lets each handler collect its input and then parses what it gives up, checking every field
 * against the bytes that remain before a receiver runs. Parsing starts at the message type, so the
 * length field must already be gone from the messages a handler delivers.
 */
#include "foundation/state/StateChannel.h"

#include "foundation/base/FoundationLog.h"

#include <QThreadStorage>
#include <QtDebug>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Each thread frames into a buffer of its own, so frames of concurrent senders
// never mix and a frame is built without allocation once the buffer has grown.
QThreadStorage<QByteArray*> gMessageWriterBufferThreadStorage;

constexpr std::int32_t kMaxPathLength = 65535;
constexpr std::uint32_t kMaxStateSize = 1048576;

/** Builds one frame in the calling thread's buffer, after a 4-byte length field. */
class MessageWriter
{
public:
    // expectedSize leaves out the length field, hence the extra 4. The buffer only grows here, so
    // after a long frame it stays larger than a short one needs.
    explicit MessageWriter(int expectedSize)
    {
        if (!gMessageWriterBufferThreadStorage.hasLocalData())
            gMessageWriterBufferThreadStorage.setLocalData(new QByteArray);
        m_buffer = gMessageWriterBufferThreadStorage.localData();
        if (m_buffer->size() < expectedSize + 4)
            m_buffer->resize(expectedSize + 4);
        m_buffer->detach();
    }

    void appendInt(std::int32_t value)
    {
        char bytes[4];
        qToLittleEndian<std::int32_t>(value, bytes);
        append(bytes, 4);
    }

    // Positions count from behind the length field, so the first appended byte lands at index 4. A
    // null path or payload comes with length 0 and returns early, which keeps the null pointer
    // away from memcpy.
    void append(const char* data, int length)
    {
        if (length <= 0)
            return;
        if (m_buffer->size() < 4 + m_written + length)
            m_buffer->resize(4 + m_written + length);
        std::memcpy(m_buffer->data() + 4 + m_written, data, static_cast<std::size_t>(length));
        m_written += length;
    }

    /** Stores the length field and hands the whole frame to writer. */
    void flush(PipeWriterInterface* writer)
    {
        char* start = m_buffer->data();
        qToLittleEndian<std::uint32_t>(static_cast<std::uint32_t>(m_written), start);
        // The size comes from m_written, not from the buffer, which may still hold the tail of a
        // longer frame. The next frame on this thread overwrites these bytes, so a writer has to
        // take them before it returns or sends again.
        writer->write(start, m_written + 4);
    }

private:
    QByteArray* m_buffer = nullptr;
    int m_written = 0;
};

/** Reads little-endian fields from one message without passing its end. */
class MessageReader
{
public:
    explicit MessageReader(const QByteArray& message)
        : m_data(message.constData())
        , m_remaining(message.size())
    {
    }

    bool readInt(std::int32_t& value)
    {
        if (m_remaining < 4)
            return false;
        value = qFromLittleEndian<std::int32_t>(m_data);
        skip(4);
        return true;
    }

    // Length 0 succeeds without touching out, which may then be null, as it is for a State without
    // payload.
    bool readBytes(char* out, std::int32_t length)
    {
        if (length < 0 || m_remaining < length)
            return false;
        if (length > 0)
            std::memcpy(out, m_data, static_cast<std::size_t>(length));
        skip(length);
        return true;
    }

private:
    void skip(int length)
    {
        m_data += length;
        m_remaining -= length;
    }

    const char* m_data;
    int m_remaining;
};

} // namespace

StateChannel::StateChannel(PipeWriterInterface* writer)
    : m_pipeWriter(writer)
{
}

StateChannel::~StateChannel() = default;

void StateChannel::setPipeWriter(PipeWriterInterface* writer)
{
    m_pipeWriter = writer;
}

void StateChannel::setMessageHandlers(const QList<MessageHandler*>& handlers)
{
    m_handlers = handlers;
}

void StateChannel::send(MessageType type, const char* path, const State& state)
{
    if (m_pipeWriter == nullptr) {
        // Without a peer a replace is decided here, by the receiver and its filters.
        if (type == Replace)
            stateReplace(path, state);
        return;
    }

    const std::size_t pathBytes = path != nullptr ? std::strlen(path) : 0;
    const bool request = type == Request;
    // The length field and the buffer sizes are 32-bit: a larger frame cannot be built.
    const std::uint64_t frameBytes = 4 + std::uint64_t(pathBytes) + (request ? 8 : 16 + std::uint64_t(state.size()));
    // For the path "a/b" and a 4-byte payload the sum is 4 + 3 + 16 + 4 = 27, and the length field
    // will hold 23. The 16 covers the type, path length, state type and state size; adding in 64
    // bits keeps the sum from wrapping before this test.
    if (frameBytes > std::uint64_t(std::numeric_limits<int>::max())) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Message too large to frame, bytes:" << frameBytes;
        return;
    }
    const int pathLength = static_cast<int>(pathBytes);
    MessageWriter writer(int(frameBytes) - 4);
    writer.appendInt(type);
    writer.appendInt(pathLength);
    writer.append(path, pathLength);
    // A request frame ends after its path; the parser answers it before it would read a state type
    // and size.
    if (!request) {
        writer.appendInt(state.type());
        writer.appendInt(state.size());
        writer.append(state.data(), state.size());
    }
    writer.flush(m_pipeWriter);
}

void StateChannel::sendStateReplace(const char* path, const State& state)
{
    send(Replace, path, state);
}

void StateChannel::sendStateModify(const char* path, const State& change)
{
    send(Modify, path, change);
}

void StateChannel::sendStateInfo(const char* path, const State& state)
{
    send(Info, path, state);
}

void StateChannel::sendStateRequest(const char* path)
{
    send(Request, path, State());
}

int StateChannel::process()
{
    // Works on a copy of the list, because a receiver called below may replace m_handlers during
    // the loop.
    const QList<MessageHandler*> handlers = m_handlers;
    int taken = 0;
    for (MessageHandler* handler : handlers) {
        handler->collectMessages();
        taken += processMessageHandler(handler, -1);
    }
    return taken;
}

int StateChannel::processMessageHandler(MessageHandler* handler, int maxCount)
{
    if (handler == nullptr)
        return 0;
    const QList<QByteArray> messages = handler->takeMessages(maxCount);
    std::vector<char> path;
    for (const QByteArray& message : messages) {
        MessageReader reader(message);
        std::int32_t type = 0;
        if (!reader.readInt(type)) {
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Error reading message type";
            continue;
        }
        if (type < Replace || type > Info)
            continue;

        std::int32_t pathLength = 0;
        if (!reader.readInt(pathLength) || pathLength < 0 || pathLength > kMaxPathLength) {
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Error reading path length:" << type;
            continue;
        }
        // The extra zero byte ends the path as a C string: a path of 3 bytes takes 4, and an empty
        // path is a lone zero.
        path.assign(static_cast<std::size_t>(pathLength) + 1, '\0');
        if (!reader.readBytes(path.data(), pathLength)) {
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Error reading path";
            continue;
        }

        if (type == Request) {
            State reply;
            stateRequest(path.data(), reply);
            if (!reply.isUnset())
                send(Info, path.data(), reply);
            continue;
        }

        std::int32_t stateType = 0;
        if (!reader.readInt(stateType)) {
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Error reading State::_type";
            continue;
        }
        std::int32_t stateSize = 0;
        // The unsigned comparison also rejects negative sizes: -1 becomes 4294967295. Exactly
        // 1048576 still passes.
        if (!reader.readInt(stateSize) || static_cast<std::uint32_t>(stateSize) > kMaxStateSize) {
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Error reading State::_size";
            continue;
        }
        // Each message gets a fresh State, since a receiver may keep it and share its payload;
        // reusing one would rewrite stored values.
        State state(stateType, stateSize);
        if (!reader.readBytes(state.writableData(), stateSize)) {
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Error reading State::_data";
            continue;
        }

        switch (type) {
        case Replace: stateReplace(path.data(), state); break;
        case Modify: stateModify(path.data(), state); break;
        default: stateInfo(path.data(), state); break;
        }
    }
    return messages.size();
}

void StateChannel::invalidateThreadStorageBuffer()
{
    // setLocalData deletes the previous buffer.
    if (gMessageWriterBufferThreadStorage.hasLocalData())
        gMessageWriterBufferThreadStorage.setLocalData(nullptr);
}
