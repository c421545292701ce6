#pragma once
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "library/watch/FSStateWatch.h"
#include <QString>
#include <atomic>
#include <mutex>

class StateMap;

/**
    The state watch of the music and desktop providers: an FSStateWatch that
    also follows the music folder preference "/Engine/Locations/MusicPath" and
    reports each new non-empty value as status 3 with "/Music/" + the folder.
*/
class MusicStateWatch : public FSStateWatch, public Property::Observer
{
    Q_OBJECT

public:
    /** Starts with the platform's standard music folder. */
    MusicStateWatch();
    ~MusicStateWatch() override;

    /** Observes "/Engine/Locations/MusicPath" of map (made when missing); a value already set is reported at once. */
    void attachProperties(StateMap* map) override;
    /** Takes a new non-empty music folder from the property and reports it. */
    void stateChanged(Property* property) override;

    /** The music folder: the standard one until the preference gives a non-empty one. Safe from any thread. */
    QString musicPath() const;
    /**
        Makes the watch follow the sub-folders of the music folder itself, from now on and
        after every change of the preference (the music provider asks; the desktop's does not).
    */
    void followMusicFolder();

private:
    mutable std::mutex m_mutex;
    QString m_musicPath;
    zem::refptr<Property> m_musicPathProperty;
    std::atomic<bool> m_followsMusicFolder {false};
};
