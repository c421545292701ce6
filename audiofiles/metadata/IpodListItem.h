#pragma once

/**
    Something listed in the iPod's database by a numeric id: a track, a playlist
    or a playlist's reference to a track.
*/
class IpodListItem
{
public:
    IpodListItem() = default;
    virtual ~IpodListItem() = default;

    /** Sets the id the database gives this item. */
    void setID(int newId) { m_id = newId; }
    /** The id the database gives this item; -1 until read. */
    int getID() const { return m_id; }

private:
    int m_id = -1;
};
