#pragma once
#include "library/watch/DataProviderStateWatch.h"

/**
    The playlist provider's change notifier. Besides the common reports it
    tells the browser that a removal left the running session's playlist in
    place: removingSessionPlaylist() is emitted instead of removing it.
*/
class PlaylistStateWatch : public DataProviderStateWatch
{
    Q_OBJECT

public:
    explicit PlaylistStateWatch(QObject* parent = nullptr);
    ~PlaylistStateWatch() override;

signals:
    /** A removal asked for the session playlist, which stays. */
    void removingSessionPlaylist();
};
