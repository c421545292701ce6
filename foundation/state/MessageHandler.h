#pragma once
#include "foundation/utils/RingBuffer.h"

#include <QByteArray>
#include <QList>

#include <mutex>

class QIODevice;

/**
    The receiving end of one incoming byte stream of a state channel.

    Received bytes wait in a byte FIFO until the handler's Protocol can cut
    whole messages out of them; the whole messages wait in a list until a
    reader takes them (StateChannel::processMessageHandler). write(),
    collectMessages() and takeMessages() exclude each other, so bytes may
    arrive on one thread while another collects.
*/
class MessageHandler
{
public:
    /** Cuts one message at a time out of a byte stream. */
    class Protocol
    {
    public:
        virtual ~Protocol() = default;
        /**
            Reads one message from device into out. False: not enough bytes
            yet (whatever was read is not consumed). True: bytes were consumed,
            and out is the message, or stays null when they were thrown away.
        */
        virtual bool take(QIODevice* device, QByteArray& out) = 0;
    };

    MessageHandler();
    virtual ~MessageHandler();
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    /** Installs the framing; the handler owns it from then on (and deletes
        the one it replaces). */
    void setProtocol(Protocol* protocol);

    /** Appends received bytes. */
    void write(const char* data, int length);
    /** Cuts every whole message out of the bytes received so far; an
        incomplete tail stays for the next call. */
    virtual void collectMessages();
    /** Removes and returns the oldest maxCount waiting messages (-1: all). */
    virtual QList<QByteArray> takeMessages(int maxCount);

private:
    Protocol* m_protocol = nullptr;
    std::mutex m_lock;
    zemUtils::RingBuffer m_bytes;
    QList<QByteArray> m_messages;
};
