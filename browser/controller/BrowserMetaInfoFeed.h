#pragma once
#include "library/items/Song.h"

#include <QObject>
#include <QTimer>

class DataSpider;

/**
    Hands the file list's songs to the tag spider a slice per turn of the event loop: the
    spider copies the songs it is given on the caller's thread, and a whole library at once
    would hold up the interface for many frames. The browser controller feeds it each page the
    file list brings and clears it when another list replaces that one. GUI thread.
*/
class BrowserMetaInfoFeed : public QObject
{
public:
    /** Songs handed to the spider per turn of the event loop: copying them costs the GUI thread about a millisecond. */
    static constexpr int kSlice = 2048;

    /** A feed of spider (not owned; null hands nothing over). */
    explicit BrowserMetaInfoFeed(DataSpider* spider, QObject* parent = nullptr);

    /** Queues songs behind those still waiting and hands a slice over at once. */
    void add(const SongsVector& songs);
    /** Forgets the songs not handed over yet. */
    void clear();
    /** The songs still waiting for their turn. */
    int waiting() const { return m_pending.size() - m_next; }

private:
    void feed();

    DataSpider* m_spider;
    SongsVector m_pending;
    int m_next = 0;
    QTimer m_timer;
};
