#include "audiofiles/metadata/IpodAlbum.h"

void IpodAlbum::setTrack(IpodTrack* track, juce::File* file)
{
    const juce::String& number = track->getTrackNumber();
    if (! tracks.isEmpty() && number.isNotEmpty())
    {
        const int value = number.getIntValue();
        for (int i = 0; i < tracks.size(); ++i)
        {
            const IpodTrack* other = tracks.getUnchecked(i);
            if (other->getName() == track->getName() && other->getTrackNumber() == number)
                return;
            if (other->getTrackNumber().getIntValue() > value)
            {
                tracks.insert(i, track);
                files.insert(i, file);
                return;
            }
        }
    }
    tracks.add(track);
    files.add(file);
}
