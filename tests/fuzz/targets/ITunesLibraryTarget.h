#pragma once
// Fuzz target: an iTunes library file as the library watch reads one: a reader reads it on
// its own thread to the end, then every playlist it lists is asked for its songs.
#include "library/itunes/iTunesLibraryReader.h"
#include "library/providers/IDataProvider.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QDir>

#include <chrono>
#include <future>
#include <memory>

namespace fuzztargets {

/** What reading an iTunes library file ended with. */
struct ITunesLibraryOutcome
{
    int state = iTunesLibraryReader::NotRead;
    int playlists = 0;
    int songs = 0;
    /** The read ended, well formed or not (a file that exists is never "missing", and
        nothing stopped it); every listed playlist answers with songs of the root. */
    bool consistent = true;
};

/** Writes bytes as folder's "iTunes Library.xml" and reads it as above. */
inline ITunesLibraryOutcome runITunesLibrary(const QByteArray& bytes, const QString& folder)
{
    ITunesLibraryOutcome outcome;
    const QString path = QDir(folder).filePath(QStringLiteral("iTunes Library.xml"));
    if (!writeFile(path, bytes))
        return outcome;

    iTunesLibraryReader reader(path, zem::refptr<Property>());
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    QObject::connect(&reader, &iTunesLibraryReader::finishedReadingLibrary, [finished]() { finished->set_value(); });
    reader.startThread(-2);
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        outcome.consistent = false;
        return outcome; // the destructor stops the read
    }
    reader.stopThread(-1);
    outcome.state = reader.state();
    outcome.consistent = outcome.state == iTunesLibraryReader::Read || outcome.state == iTunesLibraryReader::Corrupt;

    QVector<FolderPtr> playlists;
    outcome.consistent = reader.readPlaylists(playlists) && outcome.consistent;
    outcome.playlists = playlists.size();
    outcome.consistent = outcome.consistent && reader.hasPlaylists() == !playlists.isEmpty();
    for (const FolderPtr& playlist : playlists) {
        SongsVector songs;
        const bool read = reader.readSongs(songs, playlist->folderPath(), SongPtr(), 100);
        outcome.consistent =
            outcome.consistent && read && playlist->providerName() == QLatin1String(ITUNES_DATA_PROVIDER_TYPE);
        for (const SongPtr& song : songs)
            outcome.consistent = outcome.consistent && song->provider() == QLatin1String(ITUNES_DATA_PROVIDER_TYPE);
        outcome.songs += songs.size();
    }
    return outcome;
}

} // namespace fuzztargets
