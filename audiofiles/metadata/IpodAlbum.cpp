/*
 * Files tracks into an album through two parallel arrays, where index i of one belongs to index i
 * of the other.
 */
#include "audiofiles/metadata/IpodAlbum.h"

void IpodAlbum::setTrack(IpodTrack* track, juce::File* file)
{
    const juce::String& number = track->getTrackNumber();
    if (!m_tracks.isEmpty() && number.isNotEmpty()) {
        const int value = number.getIntValue();
        for (int i = 0; i < m_tracks.size(); ++i) {
            const IpodTrack* other = m_tracks.getUnchecked(i);
            if (other->getName() == track->getName() && other->getTrackNumber() == number)
                return;
            // Equal numbers are passed over, so another track 3 added to 1, 3, 5 lands before the
            // 5.
            if (other->getTrackNumber().getIntValue() > value) {
                m_tracks.insert(i, track);
                m_files.insert(i, file);
                return;
            }
        }
    }
    m_tracks.add(track);
    m_files.add(file);
}
