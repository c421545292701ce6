#pragma once
#include "foundation/state/MessageHandler.h"

namespace Pellor {

/**
    The receiving half of the state frame: a 32-bit little-endian length, then
    that many bytes, which are the message. Frames longer than 65,536 bytes are
    refused and skipped whole, including payload bytes still to arrive, so that
    a bad frame's payload is never read as further frames.
*/
class MessageHandlerRegularProtocol : public MessageHandler::Protocol
{
public:
    /** The largest length field accepted. */
    static constexpr quint32 MaximumLength = 65536;

    bool take(QIODevice* device, QByteArray& out) override;

private:
    // Bytes of a refused frame that are still to be thrown away.
    qint64 m_skip = 0;
};

} // namespace Pellor
