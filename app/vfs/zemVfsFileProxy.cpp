#include "app/vfs/zemVfsFileProxy.h"

#include "app/vfs/zemVfsFile.h"

#include <algorithm>

zemVfsFileProxy::zemVfsFileProxy(const zemVfsFile* container, qint64 contentOffset, qint64 contentSize)
    : m_container(container)
    , m_contentOffset(contentOffset == -1 ? 0 : contentOffset)
    , m_contentSize(contentSize == -1 ? 0 : contentSize)
{
}

zemVfsFileProxy::~zemVfsFileProxy() = default;

bool zemVfsFileProxy::open()
{
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(m_container->sourceFileName());
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    // The container may have been cut since its index was read: a range it no longer
    // holds is refused rather than read short.
    if (m_contentSize < 0 || m_contentOffset < 0 || m_contentOffset + m_contentSize > m_file.size()) {
        m_file.close();
        return false;
    }
    return m_file.seek(m_contentOffset);
}

bool zemVfsFileProxy::seek(qint64 pos)
{
    if (pos < 0 || pos > m_contentSize)
        return false;
    return m_file.seek(m_contentOffset + pos);
}

qint64 zemVfsFileProxy::read(char* data, qint64 maxlen)
{
    if (!m_file.isOpen() || maxlen < 0)
        return -1;
    const qint64 start = pos();
    const qint64 count = std::min(maxlen, m_contentSize - start);
    if (start < 0 || count <= 0)
        return 0;
    const qint64 got = m_file.read(data, count);
    if (got > 0 && m_container->isHidden()) {
        // The key position follows the position in the stored file, so reads may start anywhere.
        const QByteArray& key = m_container->contentKey();
        const qint64 keyLength = key.size();
        for (qint64 i = 0; i < got; ++i)
            data[i] = static_cast<char>(data[i] ^ key.at(static_cast<int>((start + i) % keyLength)));
    }
    return got;
}

qint64 zemVfsFileProxy::pos() const
{
    return m_file.pos() - m_contentOffset;
}

bool zemVfsFileProxy::close()
{
    m_file.close();
    return true;
}
