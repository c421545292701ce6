#pragma once
#include "audiofiles/metadata/IpodListItem.h"
#include "audiofiles/metadata/IpodPlayListItem.h"

#include <juce_core/juce_core.h>

/** One playlist of an iPod's database with its track references in file order. */
class IpodPlayList : public IpodListItem
{
public:
    void setName(const juce::String& s) { m_name = s; }
    const juce::String& getName() const { return m_name; }

    /** Appends a reference; the playlist owns it from now on. */
    void addTrackRef(IpodPlayListItem* item) { m_items.add(item); }
    /** The references in file order. */
    const juce::OwnedArray<IpodPlayListItem>& getTracksRef() const { return m_items; }

private:
    juce::String m_name;
    juce::OwnedArray<IpodPlayListItem> m_items;
};
