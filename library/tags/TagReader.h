#pragma once
// The music library's one entry to what lies inside a music file: its tags (side file
// first), its beat and tempo analysis, and the side files that keep both.
#include "library/items/Song.h"
#include "library/tags/AbstractReader.h"
#include "audiofiles/analysis/BeatAnalysisData.h"
#include "audiofiles/analysis/BeatDetector.h"
#include "foundation/base/refptr.h"
#include "foundation/state/StateMap.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <boost/shared_array.hpp>

#include <atomic>
#include <mutex>
#include <vector>

class AACTagReader;
class FMODReaderImpl;
class IProgressWatcher;
class QTextCodec;
class TagLibReaderImpl;
class WMATagReader;

/**
    Opens a song in the first back end that takes it (WMA, TagLib, FMOD, AudioToolbox,
    in that order; TagLib is skipped when PCM is needed), answers its tags cleaned,
    first from the song's ".tqd" side file and only then from the file, analyses it
    for tempo and peaks and writes the side files.

    Needs the process's PeakFileManagerImp and FModImp (Pellor::Singleton) for side
    files and for decoding; without them tags come from TagLib alone.

    Threads: one thread at a time uses a reader (its owner's). stopAnalyzis may come
    from any thread while createTqd runs. The static helpers touch no reader.
*/
class TagReader
{
public:
    /** The text that joins the three custom comment fields in the side file's one comment. */
    static const QString commentDivider;
    /** The ID3v1 genre names with the Winamp extensions, 0 to 147, then an empty entry. */
    static const char* const genre_tab[];

    /** Keeps the map (for the analysis limits) and the name filters; the TagLib back end is current. */
    TagReader(zem::refptr<StateMap> map, QStringList nameFilters);
    virtual ~TagReader();
    TagReader(const TagReader&) = delete;
    TagReader& operator=(const TagReader&) = delete;

    /**
        Opens the file in the first back end that accepts it, reading the side file
        first unless skipCache. The same path and need again keeps the file open. False
        (the current file stays) when none accepts it or the path is empty, and, with one
        logged line, for a damaged WAV or AIFF file (zem::ffmpeg::ChunkWalk), which no back
        end is given.
    */
    virtual bool setFile(const QString& path, bool needPCM, bool skipCache);
    /** Closes the current back end and forgets the current path. */
    virtual void closeFile();
    /** What the last setFile found wrong with a damaged file ("damaged WAV file"); empty after any other call. */
    const QString& damage() const { return m_damage; }
    /**
        Fills a song whose file no back end opens, so that its row is never empty: its
        file's name as the artist (as an untagged file is named) and, as the title, that it
        cannot be read, with why when damage (damage()) says.
    */
    static void nameUnreadable(Song& song, const QString& damage);
    /** One cleaned tag of the current song: the side file's, else the file's. */
    virtual QString tag(AbstractReader::Tags tag);
    /** Under the reader lock, the current back end's tagByName (playlist entries "FILE"). */
    virtual QString tagByName(const QString& name, int index);
    /** tagByName without the lock. */
    QString doTagByName(const QString& name, int index);
    /** The current back end's tag names: empty. */
    virtual QStringList tagNameList();
    /** The cached side-file tag; a null text when the cache is empty. */
    QString tagFromTqd(AbstractReader::Tags tag) const;
    /** Reads the song's side file into the tag cache; false without a side file holding metadata. */
    bool cacheTqd(const QString& path);

    /** Beat analysis of the open file; true when it ran to the end. */
    bool analyze(IProgressWatcher* watcher);
    /** Analyses the open file and writes its side files (".tqd" and ".xml"); false on a stop or failure. */
    bool createTqd(IProgressWatcher* watcher);
    /** Asks a running analysis to stop; any thread. */
    void stopAnalyzis();

    /** Writes an extended M3U playlist of the songs; false when the file cannot be opened. */
    virtual bool toM3u(const QString& fileName, const QVector<SongPtr>& songs);

    /** The back ends, created on first use. */
    FMODReaderImpl* fmodreader();
    AACTagReader* aacTagReader();
    WMATagReader* wmaTagReader();

    /** The tempo of the last finished analysis, 0 before any. */
    double estimatedTempo() const { return m_estimatedTempo; }
    /** The peaks of the last analysis (one per 256 frames) until createTqd has written them. */
    int peakCount() const { return m_peakCount; }
    /** The path the current back end has open; empty when none. */
    const QString& currentPath() const { return m_currentPath; }

    /** Whether the song is to be analysed: forced, no side file, or no BPM. */
    static bool needAnalyze(SongPtr song, bool force);
    /** Whether the song's side file exists. */
    static bool isTqdExist(const QString& songPath);
    /** The side file of a song: its path with ".tqd" appended. */
    static QString songPathToTqdPath(const QString& songPath);
    /** Writes the song's tags into its side file, keeping the peak block; false for a null or pathless song. */
    static bool updateTqd(SongPtr song);
    /** The 148 genre names in order. */
    static QStringList genresList();
    /** The path in the locale's 8-bit encoding; valid until the next call. */
    static const char* filePath(const QString& path);

private:
    QString cleaned(AbstractReader::Tags tag, QString text) const;
    /** The three custom comment fields joined as the side file keeps them. */
    static QString joinedComment(const QString& custom1, const QString& custom2, const QString& custom3);

    QString m_currentPath;
    QString m_damage;
    QDateTime m_tqdTime;
    QTextCodec* m_codec = nullptr;
    QMutex m_lock;
    bool m_cacheValid = false;
    std::atomic<bool> m_stop {false};
    zem::refptr<StateMap> m_map;
    QStringList m_nameFilters;
    TagLibReaderImpl* m_taglib = nullptr;
    FMODReaderImpl* m_fmod = nullptr;
    AACTagReader* m_aac = nullptr;
    WMATagReader* m_wma = nullptr;
    AbstractReader* m_current = nullptr;
    QVector<QString> m_cache;
    double m_estimatedTempo = 0.0;
    // The detector of the running analysis, reached by stopAnalyzis from other threads.
    std::mutex m_detectorLock;
    zem::refptr<BeatDetector> m_beatDetector;
    zem::refptr<BeatAnalysisData> m_analysisData;
    boost::shared_array<float> m_peaks;
    int m_peakCount = 0;
    int m_totalFrames = 0;
};
