#pragma once
#include "library/watch/DataProviderStateWatch.h"

#include <QString>

/**
    The playlist provider's change notifier. Besides the common reports it
    tells the browser that a removal left the running session's playlist in
    place: removingSessionPlaylist() is emitted instead of removing it, and that a
    playlist's file could not follow its playlist (playlistFileNotMoved()).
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
    /**
        A playlist's M3U file could not be renamed or moved from one path to the other; the
        file stays where it was. Emitted on the thread that tried (a pool worker for removals).
    */
    void playlistFileNotMoved(QString from, QString to);
};
