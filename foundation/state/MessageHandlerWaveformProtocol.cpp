/*
 * Cuts frames with a 12-byte header out of a stream, one per take(). It keeps no state between
 * calls, so an incomplete frame is read again from its header.
 */
#include "foundation/state/MessageHandlerWaveformProtocol.h"

#include "foundation/base/FoundationLog.h"

#include <QIODevice>
#include <QtDebug>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace Pellor {

namespace {

constexpr int kHeaderSize = 12;

} // namespace

bool MessageHandlerWaveformProtocol::take(QIODevice* device, QByteArray& out)
{
    char header[kHeaderSize];
    if (device->read(header, kHeaderSize) != kHeaderSize)
        return false;
    const qint32 length = qFromLittleEndian<qint32>(header + 8);
    // A frame that could not be held in one array counts as damaged too.
    if (length < 0 || length > std::numeric_limits<int>::max() - kHeaderSize) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Received invalid message size in waveform protocol:" << length;
        return true;
    }
    // collectMessages() pops only what successful takes consumed, so the header read above comes
    // back next time.
    if (device->bytesAvailable() < length)
        return false;
    // A length of 20 gives 32 bytes, with the payload from offset 12.
    out.resize(length + kHeaderSize);
    std::memcpy(out.data(), header, kHeaderSize);
    if (length > 0 && device->read(out.data() + kHeaderSize, length) != length) {
        out = QByteArray();
        return false;
    }
    return true;
}

} // namespace Pellor
