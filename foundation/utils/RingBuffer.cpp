/*
 * Keeps bytes in a list of chunks and serves them both as a queue and as a seekable device. Pushes
 * fill the last chunk or add new ones; pops remove whole chunks and record a partly dropped first
 * chunk in firstChunkOffset. After each operation size equals the sum of the chunk sizes less that
 * offset, and no empty chunk stays in the list, so size 0 means no chunks. Reads use a cursor that
 * locate() computes and read() advances, and each drop sets it back to the oldest byte.
 */
#include "foundation/utils/RingBuffer.h"

#include "foundation/base/FoundationLog.h"

#include <QList>
#include <QtDebug>

#include <algorithm>
#include <cstring>

namespace zemUtils {

namespace {

constexpr int kMinimumChunkCapacity = 65536;

} // namespace

/** The data and the work behind RingBuffer. */
class RingBufferPrivate
{
public:
    explicit RingBufferPrivate(RingBuffer* owner)
        : q(owner)
    {
    }

    /** Finds the chunk and the offset inside it of read position p. */
    void locate(qint64 p)
    {
        readPosition = p;
        currentChunk = -1;
        chunkOffset = 0;
        if (size == 0)
            return;
        // Positions count from the oldest held byte, so the dropped part of the first chunk is
        // added. With chunks of 10 and 20 bytes and 4 dropped, position 8 becomes offset 12 and
        // lands in chunk 1 at offset 2. A position equal to size matches no chunk and leaves
        // currentChunk at -1.
        qint64 offset = p + firstChunkOffset;
        for (int i = 0; i < chunks.size(); ++i) {
            const qint64 length = chunks.at(i).size();
            if (offset < length) {
                currentChunk = i;
                chunkOffset = offset;
                return;
            }
            offset -= length;
        }
    }

    void push(const char* data, int len)
    {
        if (len <= 0)
            return;
        int remaining = len;
        while (remaining > 0) {
            // A chunk shared with a pusher's array counts as full: filling it
            // would copy the held bytes into a new array.
            if (chunks.isEmpty() || !chunks.last().isDetached() || chunks.last().size() >= chunks.last().capacity()) {
                QByteArray chunk;
                // A large push gets one chunk that holds all of the rest, while small pushes share
                // a chunk of at least 64 KiB. If the last chunk has 10 bytes of room, a push of
                // 100 puts 10 there and 90 in a new one.
                chunk.reserve(std::max(remaining, kMinimumChunkCapacity));
                chunks.append(chunk);
            }
            QByteArray& last = chunks.last();
            const int room = last.capacity() - last.size();
            const int n = std::min(room, remaining);
            last.append(data, n); // into reserved room: no reallocation
            data += n;
            remaining -= n;
        }
        size += len;
    }

    void push(const QByteArray& data)
    {
        // An empty chunk would break the rule that size 0 means no chunks, on which bufferData()
        // and popFirstBuffer() rely.
        if (data.isEmpty())
            return;
        chunks.append(data);
        size += data.size();
    }

    void pop(qint64 n)
    {
        // An excessive or negative count is logged and clamped, so size cannot go below 0.
        if (n < 0 || n > size) {
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Cannot drop" << n << "of" << size << "bytes";
            n = std::max<qint64>(0, std::min(n, size));
        }
        qint64 remaining = n;
        while (remaining > 0 && !chunks.isEmpty()) {
            // With chunks of 10 and 20 bytes and 4 dropped, pop(8) takes the 6 bytes left in the
            // first chunk and removes it, then moves the offset to 2 in the next; size falls from
            // 26 to 18.
            const qint64 held = chunks.first().size() - firstChunkOffset;
            const qint64 take = std::min(held, remaining);
            if (take == held) {
                chunks.removeFirst();
                firstChunkOffset = 0;
            } else {
                firstChunkOffset += take;
            }
            remaining -= take;
        }
        size -= n;
        locate(0);
    }

    void popFirstBuffer()
    {
        if (size == 0)
            return;
        // The bytes dropped earlier have already been taken off size, so only the rest of the
        // chunk is subtracted.
        size -= chunks.first().size() - firstChunkOffset;
        chunks.removeFirst();
        firstChunkOffset = 0;
        locate(0);
    }

    void clear()
    {
        chunks.clear();
        size = 0;
        firstChunkOffset = 0;
        locate(0);
    }

    qint64 read(char* data, qint64 maxSize)
    {
        if (currentChunk < 0 || maxSize <= 0 || readPosition >= size)
            return 0;
        qint64 copied = 0;
        while (copied < maxSize && currentChunk >= 0) {
            const QByteArray& chunk = chunks.at(currentChunk);
            const qint64 n = std::min(chunk.size() - chunkOffset, maxSize - copied);
            std::memcpy(data + copied, chunk.constData() + chunkOffset, std::size_t(n));
            copied += n;
            readPosition += n;
            chunkOffset += n;
            // The cursor moves on as soon as a chunk is used up, so chunkOffset always lies inside
            // the current chunk; after the last chunk it becomes -1, which ends the loop.
            if (chunkOffset >= chunk.size()) {
                chunkOffset = 0;
                if (++currentChunk >= chunks.size())
                    currentChunk = -1;
            }
        }
        return copied;
    }

    RingBuffer* q;
    QList<QByteArray> chunks;
    qint64 readPosition = 0;
    qint64 size = 0;
    int currentChunk = -1;
    qint64 chunkOffset = 0;
    qint64 firstChunkOffset = 0;
};

RingBuffer::RingBuffer(QObject* parent)
    : QIODevice(parent)
    , d(new RingBufferPrivate(this))
{
}

RingBuffer::~RingBuffer()
{
    delete d;
}

void RingBuffer::push(const char* data, int len)
{
    d->push(data, len);
}

void RingBuffer::push(const QByteArray& data)
{
    d->push(data);
}

void RingBuffer::pop(int n)
{
    d->pop(n);
}

void RingBuffer::closeAndTruncate()
{
    // The device's own position: with buffered reading the chunk cursor runs ahead of it.
    const qint64 consumed = isOpen() ? pos() : 0;
    close();
    d->pop(consumed);
}

void RingBuffer::popFirstBuffer()
{
    d->popFirstBuffer();
}

void RingBuffer::clear()
{
    d->clear();
}

const char* RingBuffer::bufferData(int& len) const
{
    if (d->size == 0) {
        len = 0;
        return nullptr;
    }
    const QByteArray& first = d->chunks.first();
    const int contiguous = int(first.size() - d->firstChunkOffset);
    // len comes in as the most the caller wants: with a first chunk of 10 bytes, 4 of them
    // dropped, 100 is lowered to 6. The pointer leads into the chunk itself, so it holds only
    // until the buffer changes.
    len = std::min(len, contiguous);
    return first.constData() + d->firstChunkOffset;
}

int RingBuffer::internalBufferCount() const
{
    return d->chunks.size();
}

QByteArray RingBuffer::internalBufferAt(int i) const
{
    return d->chunks.at(i);
}

qint64 RingBuffer::firstInternalBufferOffset() const
{
    return d->firstChunkOffset;
}

bool RingBuffer::isSequential() const
{
    // Makes QIODevice treat the buffer as random-access, working with size(), seek() and pos().
    return false;
}

bool RingBuffer::open(OpenMode mode)
{
    // A push does not move the cursor, which still stands at -1 if the buffer was empty at the
    // last locate(). Opening places it on the bytes that have arrived since.
    if (mode & QIODevice::ReadOnly)
        d->locate(0);
    return QIODevice::open(mode);
}

qint64 RingBuffer::size() const
{
    return d->size;
}

bool RingBuffer::seek(qint64 pos)
{
    if (pos < 0 || pos > d->size) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Position outside the held bytes:" << pos << d->size;
        return false;
    }
    // Two positions have to agree: the base class keeps the device's position and its read-ahead
    // buffer, and locate() moves the chunk cursor that readData() uses.
    QIODevice::seek(pos);
    d->locate(pos);
    return true;
}

qint64 RingBuffer::bytesAvailable() const
{
    return QIODevice::bytesAvailable();
}

qint64 RingBuffer::readData(char* data, qint64 maxSize)
{
    return d->read(data, maxSize);
}

qint64 RingBuffer::writeData(const char* data, qint64 len)
{
    d->push(data, int(len));
    return len;
}

} // namespace zemUtils
