#include "foundation/state/MessageHandler.h"

#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <algorithm>

MessageHandler::MessageHandler() = default;

MessageHandler::~MessageHandler()
{
    delete m_protocol;
}

void MessageHandler::setProtocol(Protocol* protocol)
{
    // The handler owns its protocol: one replaced would otherwise be lost.
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_protocol != protocol)
        delete m_protocol;
    m_protocol = protocol;
}

void MessageHandler::write(const char* data, int length)
{
    // The FIFO has no lock of its own; bytes may arrive on another thread
    // than the one that collects.
    std::lock_guard<std::mutex> locker(m_lock);
    m_bytes.push(data, length);
}

void MessageHandler::collectMessages()
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_protocol == nullptr) {
        if (m_bytes.size() > 0)
            qCDebug(lcFoundation) << Q_FUNC_INFO << "No protocol, dropping" << m_bytes.size() << "bytes";
        m_bytes.clear();
        return;
    }
    m_bytes.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const qint64 start = m_bytes.pos();
    qint64 consumed = start;
    while (!m_bytes.atEnd()) {
        QByteArray message;
        if (!m_protocol->take(&m_bytes, message))
            break;
        if (!message.isNull())
            m_messages.append(message);
        if (m_bytes.pos() <= consumed)
            break; // a protocol that consumes nothing would never get further
        consumed = m_bytes.pos();
    }
    // Bytes read by a take that answered false stay, to be read again from
    // the start of their message once the rest has arrived.
    m_bytes.close();
    m_bytes.pop(int(consumed - start));
}

QList<QByteArray> MessageHandler::takeMessages(int maxCount)
{
    std::lock_guard<std::mutex> locker(m_lock);
    const int n = maxCount < 0 ? m_messages.size() : std::min(maxCount, m_messages.size());
    if (n == m_messages.size()) {
        QList<QByteArray> all;
        all.swap(m_messages);
        return all;
    }
    QList<QByteArray> taken = m_messages.mid(0, n);
    m_messages.erase(m_messages.begin(), m_messages.begin() + n);
    return taken;
}
