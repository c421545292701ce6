#pragma once
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "library/watch/DataProviderStateWatch.h"

#include <QSharedPointer>
#include <QString>

#include <mutex>

class QFileSystemWatcher;
class iTunesLibraryReader;

/**
    Follows the iTunes folder ("/Engine/Locations/ITunesPath") and the library
    file in it: reads the file with a fresh iTunesLibraryReader whenever the
    folder or the file changes, and reports a read that found playlists or a
    damaged file as dataUpdated(LocationChanged, "/iTunes/").

    The watch lives on the GUI thread; a change of the folder made on another
    thread is taken over to it. Readers are shared: a provider call holds the
    reader it asked for until it returns, so a reader replaced meanwhile is
    freed by whichever side lets it go last.
*/
class iTunesStateWatch : public DataProviderStateWatch, public Property::Observer
{
    Q_OBJECT

public:
    iTunesStateWatch();
    /** Stops observing, stops the current read and lets the reader go. */
    ~iTunesStateWatch() override;

    /** Takes the busy counter and observes the iTunes folder; a null map does nothing. */
    void attachProperties(StateMap* map) override;

    /** The library file being followed; empty when the folder holds none. */
    QString path() const;
    /** The current reader, held for the caller; null before the folder first gave a value. */
    QSharedPointer<iTunesLibraryReader> reader() const;

    /** Sets the library file; a new path, or the first one, starts a read. */
    void setITunesPath(const QString& path);
    /** Replaces the reader by a new one over the current path and starts it. */
    void rereadConfig();

public slots:
    /** The iTunes folder changed: picks the library file in it. Runs on the watch's thread. */
    void stateChanged(Property* property) override;
    /** The current reader finished: watches its file again and reports what it found. */
    void libraryReaded();
    /** The library file changed on disk: reads it again. */
    void fileChanged(const QString& path);

private:
    /** Watches the library file, and nothing else. */
    void watchLibraryFile();

    QString m_path;
    QFileSystemWatcher* m_fileWatcher;
    zem::refptr<Property> m_iTunesPath;
    zem::refptr<Property> m_busy;
    QSharedPointer<iTunesLibraryReader> m_reader;
    /** Counts readers made, so a finish reported by a replaced reader is not taken for the current one's. */
    quint64 m_generation = 0;
    /** Guards m_reader against provider calls on other threads. */
    mutable std::mutex m_readerMutex;
};
