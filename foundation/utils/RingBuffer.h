#pragma once
#include <QByteArray>
#include <QIODevice>

namespace zemUtils {

class RingBufferPrivate;

/**
    An in-memory byte FIFO that is also a random-access QIODevice.

    Writers append at the end; a reader opens the device, reads through the
    held bytes as far as it can use them (a parser reads whole messages and
    stops), closes it and drops what it consumed from the front. The bytes lie
    in a list of chunks, so appending never moves held data and dropping frees
    whole chunks. No lock inside: the owner serialises writers and the reader.
*/
class RingBuffer : public QIODevice
{
    Q_OBJECT

public:
    explicit RingBuffer(QObject* parent = nullptr);
    ~RingBuffer() override;

    /** Appends len bytes (nothing for len 0); the read position does not move. */
    void push(const char* data, int len);
    /** Appends data as a chunk of its own, shared, not copied (an empty array is ignored). */
    void push(const QByteArray& data);

    /** Drops the n oldest bytes (n at most size()) and rewinds the read position to 0. */
    void pop(int n);
    /** Closes the device and drops what the reader consumed (the bytes before its position). */
    void closeAndTruncate();
    /** Drops the oldest chunk whole, with whatever it still held. */
    void popFirstBuffer();
    /** Drops everything. */
    void clear();

    /** The oldest held bytes that lie in one piece; len is lowered to their
        count. Null (len 0) when nothing is held. */
    const char* bufferData(int& len) const;
    /** The number of chunks. */
    int internalBufferCount() const;
    /** Chunk i, 0 being the oldest; it must exist. */
    QByteArray internalBufferAt(int i) const;
    /** Bytes at the start of the oldest chunk that were dropped already. */
    qint64 firstInternalBufferOffset() const;

    bool isSequential() const override;
    /** Opening for reading starts at the oldest byte held. */
    bool open(OpenMode mode) override;
    qint64 size() const override;
    /** pos must not exceed size(). */
    bool seek(qint64 pos) override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    /** Always appends at the end, wherever the read position stands. */
    qint64 writeData(const char* data, qint64 len) override;

private:
    RingBufferPrivate* d;
};

} // namespace zemUtils
