#pragma once
#include "foundation/state/MessageHandler.h"

namespace Pellor {

/**
    A framing with a fixed 12-byte header: two 32-bit words carried through
    unread, then the 32-bit little-endian payload length N. The message is the
    whole frame, header included.
*/
class MessageHandlerWaveformProtocol : public MessageHandler::Protocol
{
public:
    bool take(QIODevice* device, QByteArray& out) override;
};

} // namespace Pellor
