#include "foundation/state/MessageHandlerRegularProtocol.h"

#include "foundation/base/FoundationLog.h"

#include <QIODevice>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>

namespace Pellor {

namespace {

/** Throws away up to skip bytes that are there; true when any were. */
bool skipAvailable(QIODevice* device, qint64& skip)
{
    const qint64 n = std::min(skip, device->bytesAvailable());
    if (n <= 0)
        return false;
    const qint64 skipped = device->skip(n);
    if (skipped <= 0)
        return false;
    skip -= skipped;
    return true;
}

} // namespace

bool MessageHandlerRegularProtocol::take(QIODevice* device, QByteArray& out)
{
    if (m_skip > 0)
        return skipAvailable(device, m_skip);

    char field[4];
    if (device->read(field, 4) != 4)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(field);
    if (length > MaximumLength) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Received invalid message size in regular protocol:" << qint32(length);
        // The frame's own bytes go too: read as frames they would be whatever a peer put there.
        m_skip = length;
        skipAvailable(device, m_skip);
        return true;
    }
    if (device->bytesAvailable() < qint64(length))
        return false;
    out.resize(int(length));
    if (length > 0 && device->read(out.data(), length) != qint64(length)) {
        out = QByteArray();
        return false;
    }
    return true;
}

} // namespace Pellor
