#pragma once
#include "audiofiles/metadata/IpodListItem.h"

/** A playlist's reference to a track; its id is the track's id. */
class IpodPlayListItem : public IpodListItem
{
public:
    /** The item's position as the database orders it. */
    void setOrder(int newOrder) { m_order = newOrder; }
    int getOrder() const { return m_order; }

private:
    int m_order = 0;
};
