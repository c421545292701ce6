/*
 * Keeps queued songs in one list with a read position and passes slices to the spider, the first
 * at once and the later ones from a zero-interval timer.
 */
#include "browser/controller/BrowserMetaInfoFeed.h"
#include "library/spider/DataSpider.h"
#include "library/spider/SpiderJob.h"

BrowserMetaInfoFeed::BrowserMetaInfoFeed(DataSpider* spider, QObject* parent)
    : QObject(parent)
    , m_spider(spider)
{
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { feed(); });
}

void BrowserMetaInfoFeed::add(const SongsVector& songs)
{
    m_pending += songs;
    feed();
}

void BrowserMetaInfoFeed::clear()
{
    m_timer.stop();
    m_pending.clear();
    m_next = 0;
}

void BrowserMetaInfoFeed::feed()
{
    // With 5000 songs the slices are 2048, 2048 and 904; clear() then stops the timer.
    const int count = qMin(kSlice, m_pending.size() - m_next);
    if (count > 0 && m_spider != nullptr)
        m_spider->getMetaInfo(m_pending.mid(m_next, count), false, nullptr, SpiderJob::PriorityNormal, false);
    m_next += count;
    if (m_next >= m_pending.size())
        clear();
    else if (!m_timer.isActive())
        m_timer.start();
}
