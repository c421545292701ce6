/*
 * Chooses a back end for an audio file, hands out its tags as tidy text, and analyses its audio
 * into a tempo, beat data and a peak curve kept in a ".tqd" side file next to the song. setFile
 * comes first: it sets m_current, m_currentPath and the cache of side file texts, which tag() asks
 * before the open file. createTqd moves to a back end that delivers PCM, lets analyze fill the
 * tempo and peaks, then writes them with the tags. setFile and createTqd hold m_lock while they
 * work, whereas stopAnalyzis takes just the detector's lock, so it can interrupt a running
 * analysis. updateTqd and toM3u work from Song objects and leave the open file alone.
 */
#include "library/tags/TagReader.h"
#include "library/tags/AACTagReader.h"
#include "library/tags/FMODReaderImpl.h"
#include "library/tags/IProgressWatcher.h"
#include "library/tags/TagLibReaderImpl.h"
#include "library/tags/WMATagReader.h"
#include "library/LibraryLog.h"
#include "audiofiles/metadata/Metadata.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/state/Property.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/utils/PellorUtils.h"
#include "platform/ffmpeg/ChunkWalk.h"
#include "platform/fmod/M3uEntryReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

namespace TagReader_cpp {

// PCM is analysed in chunks of this many frames (1,023 peak blocks).
constexpr int kChunkFrames = 261888;
// One peak per this many frames.
constexpr int kPeakFrames = 256;
// What the analysis assumes when the preferences are not there (a library without an engine).
constexpr int kDefaultBpmLow = 60;
constexpr int kDefaultBpmHigh = 250;
constexpr float kDefaultVariance = 5.0f;

// The codec filePath encodes with: the locale's, as the last reader made found it.
std::atomic<QTextCodec*> filePathCodec {nullptr};

juce::File fileOf(const QString& path)
{
    // juce::File wants absolute paths.
    return juce::File(Pellor::Utils::toJuceString(QFileInfo(path).absoluteFilePath()));
}

// Reads the instance pointer without creating a manager, so it can be null. Callers test for that
// and then go without side file access.
PeakFileManagerImp* peakFiles()
{
    return Pellor::Singleton<PeakFileManagerImp>::theInstance_;
}

// Reads a preference through its translator, which holds the value in real units rather than the
// normalized range. A null map or a translator of another type gives the fallback, and the
// fraction is cut off, so 79.9 becomes 79.
int tempoLimit(StateMap* map, const char* path, int fallback)
{
    if (!map)
        return fallback;
    Translator* translator = map->getProperty(path)->translator();
    if (auto* normalized = dynamic_cast<NormalizedFloatTranslator*>(translator))
        return int(normalized->unnormalized());
    return fallback;
}

// Works like tempoLimit, but this constant is held as text, hence the other translator type and
// the conversion to float.
float gridVariance(StateMap* map)
{
    if (!map)
        return kDefaultVariance;
    if (auto* text = dynamic_cast<StringTranslator*>(map->getProperty("/Constants/BpmDetectionVariance")->translator()))
        return text->toFloat();
    return kDefaultVariance;
}

// Root mean square of m samples, summed in double precision.
double rmsOf(const float* samples, int m)
{
    double sum = 0.0;
    for (int i = 0; i < m; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return std::sqrt(sum / m);
}

// The one text form of a tempo, used for the side file and the cache alike. 127.96 becomes
// "128.0", with a point as decimal sign whatever the locale.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// What stands in for the artist of a file that names none: its name up to its last ".".
QString fileNameArtist(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

} // namespace TagReader_cpp

// joinedComment writes this between the custom fields and cacheTqd splits at it. Existing side
// files contain it, so with another divider their joined text would come back as one long comment.
const QString TagReader::commentDivider = QStringLiteral("&/%");

// The position of a name is its ID3 genre number, which cleaned uses as an index, so entries must
// not be moved, removed or inserted. The empty last entry is where genresList stops.
const char* const TagReader::genre_tab[] = {"Blues",
                                            "Classic Rock",
                                            "Country",
                                            "Dance",
                                            "Disco",
                                            "Funk",
                                            "Grunge",
                                            "Hip-Hop",
                                            "Jazz",
                                            "Metal",
                                            "New Age",
                                            "Oldies",
                                            "Other",
                                            "Pop",
                                            "R&B",
                                            "Rap",
                                            "Reggae",
                                            "Rock",
                                            "Techno",
                                            "Industrial",
                                            "Alternative",
                                            "Ska",
                                            "Death Metal",
                                            "Pranks",
                                            "Soundtrack",
                                            "Euro-Techno",
                                            "Ambient",
                                            "Trip-Hop",
                                            "Vocal",
                                            "Jazz+Funk",
                                            "Fusion",
                                            "Trance",
                                            "Classical",
                                            "Instrumental",
                                            "Acid",
                                            "House",
                                            "Game",
                                            "Sound Clip",
                                            "Gospel",
                                            "Noise",
                                            "AlternRock",
                                            "Bass",
                                            "Soul",
                                            "Punk",
                                            "Space",
                                            "Meditative",
                                            "Instrumental Pop",
                                            "Instrumental Rock",
                                            "Ethnic",
                                            "Gothic",
                                            "Darkwave",
                                            "Techno-Industrial",
                                            "Electronic",
                                            "Pop-Folk",
                                            "Eurodance",
                                            "Dream",
                                            "Southern Rock",
                                            "Comedy",
                                            "Cult",
                                            "Gangsta",
                                            "Top 40",
                                            "Christian Rap",
                                            "Pop/Funk",
                                            "Jungle",
                                            "Native American",
                                            "Cabaret",
                                            "New Wave",
                                            "Psychadelic",
                                            "Rave",
                                            "Showtunes",
                                            "Trailer",
                                            "Lo-Fi",
                                            "Tribal",
                                            "Acid Punk",
                                            "Acid Jazz",
                                            "Polka",
                                            "Retro",
                                            "Musical",
                                            "Rock & Roll",
                                            "Hard Rock",
                                            "Folk",
                                            "Folk-Rock",
                                            "National Folk",
                                            "Swing",
                                            "Fast Fusion",
                                            "Bebob",
                                            "Latin",
                                            "Revival",
                                            "Celtic",
                                            "Bluegrass",
                                            "Avantgarde",
                                            "Gothic Rock",
                                            "Progressive Rock",
                                            "Psychedelic Rock",
                                            "Symphonic Rock",
                                            "Slow Rock",
                                            "Big Band",
                                            "Chorus",
                                            "Easy Listening",
                                            "Acoustic",
                                            "Humour",
                                            "Speech",
                                            "Chanson",
                                            "Opera",
                                            "Chamber Music",
                                            "Sonata",
                                            "Symphony",
                                            "Booty Bass",
                                            "Primus",
                                            "Porn Groove",
                                            "Satire",
                                            "Slow Jam",
                                            "Club",
                                            "Tango",
                                            "Samba",
                                            "Folklore",
                                            "Ballad",
                                            "Power Ballad",
                                            "Rhythmic Soul",
                                            "Freestyle",
                                            "Duet",
                                            "Punk Rock",
                                            "Drum Solo",
                                            "A capella",
                                            "Euro-House",
                                            "Dance Hall",
                                            "Goa",
                                            "Drum & Bass",
                                            "Club-House",
                                            "Hardcore",
                                            "Terror",
                                            "Indie",
                                            "BritPop",
                                            "Negerpunk",
                                            "Polsk Punk",
                                            "Beat",
                                            "Christian Gangsta",
                                            "Heavy Metal",
                                            "Black Metal",
                                            "Crossover",
                                            "Contemporary C",
                                            "Christian Rock",
                                            "Merengue",
                                            "Salsa",
                                            "Thrash Metal",
                                            "Anime",
                                            "JPop",
                                            "SynthPop",
                                            ""};

// The upper bound 147 in cleaned is written out as a number; this check stops the build when the
// table no longer matches it.
static_assert(sizeof TagReader::genre_tab / sizeof TagReader::genre_tab[0] == 149,
              "148 genre names and the empty entry that ends them");

// The TagLib back end is made here because setFile uses m_taglib directly, while the other three
// are made on demand. The codec is also published outside the object, since filePath reads it from
// there.
TagReader::TagReader(zem::refptr<StateMap> map, QStringList nameFilters)
    : m_codec(QTextCodec::codecForLocale())
    , m_map(std::move(map))
    , m_nameFilters(std::move(nameFilters))
    , m_taglib(new TagLibReaderImpl)
{
    m_current = m_taglib;
    TagReader_cpp::filePathCodec.store(m_codec);
}

// m_current only points at one of the four owned back ends, so it is cleared and never deleted
// itself.
TagReader::~TagReader()
{
    QMutexLocker lock(&m_lock);
    m_current = nullptr;
    delete m_wma;
    delete m_aac;
    delete m_fmod;
    delete m_taglib;
    m_wma = nullptr;
    m_aac = nullptr;
    m_fmod = nullptr;
    m_taglib = nullptr;
    m_cache.clear();
}

// Made at the first request and then kept until the destructor, so one object serves all later
// files. The AAC and WMA getters below work the same way.
FMODReaderImpl* TagReader::fmodreader()
{
    if (!m_fmod)
        m_fmod = new FMODReaderImpl;
    return m_fmod;
}

AACTagReader* TagReader::aacTagReader()
{
    if (!m_aac)
        m_aac = new AACTagReader;
    return m_aac;
}

WMATagReader* TagReader::wmaTagReader()
{
    if (!m_wma)
        m_wma = new WMATagReader;
    return m_wma;
}

// Opens path for tags or, with needPCM, for decoding, and loads the side file's texts unless
// skipCache is set. Returns false for an empty path, a damaged WAV or AIFF file, or a file that no
// back end takes; m_damage is filled only in the damaged case.
bool TagReader::setFile(const QString& path, bool needPCM, bool skipCache)
{
    QMutexLocker lock(&m_lock);
    m_damage.clear();
    if (path.isEmpty())
        return false;
    // A damaged WAV or AIFF file reaches none of the back ends, whatever its extension.
    const zem::ffmpeg::ChunkWalk chunks = zem::ffmpeg::ChunkWalk::ofFile(QFile::encodeName(path).toStdString());
    if (chunks.isDamaged()) {
        qCWarning(lcLibrary).noquote() << "Not read:" << path << "is a damaged" << QLatin1String(chunks.kindName())
                                       << "file:" << QString::fromStdString(chunks.problem());
        m_damage = QStringLiteral("damaged %1 file").arg(QLatin1String(chunks.kindName()));
        return false;
    }
    // This runs before the check for an already open file, so asking for the same path again still
    // reloads the side file and picks up texts changed since.
    if (skipCache)
        m_cacheValid = false;
    else
        m_cacheValid = cacheTqd(path);

    // The open back end is kept in two cases: TagLib when only tags are wanted, and another one
    // when PCM is wanted. Otherwise the same path goes through the candidates again, for example
    // when createTqd needs PCM from a file that TagLib has open.
    if (m_current && path == m_currentPath) {
        const bool isTagLib = m_current == m_taglib;
        if (isTagLib != needPCM)
            return true;
    }
    // The order decides, as the first back end that opens the file wins. TagLib delivers no PCM,
    // so with needPCM its place holds null, which the loop passes over.
    AbstractReader* const candidates[] = {wmaTagReader(), needPCM ? nullptr : m_taglib, fmodreader(), aacTagReader()};
    for (AbstractReader* candidate : candidates) {
        if (candidate && candidate->setFile(path)) {
            m_current = candidate;
            m_currentPath = path;
            return true;
        }
    }
    return false;
}

// Fills a song whose file could not be opened so that it can still be recognised in a list: the
// file name as artist, and the reason as title when the damage text gives one.
void TagReader::nameUnreadable(Song& song, const QString& damage)
{
    song.setArtist(TagReader_cpp::fileNameArtist(song.path()));
    song.setTitle(damage.isEmpty() ? QCoreApplication::translate("TagReader", "Cannot be read")
                                   : QCoreApplication::translate("TagReader", "Cannot be read: %1").arg(damage));
}

// Leaves no current back end, so until the next successful setFile tag() can answer only from the
// cache. The back end objects themselves stay alive for reuse.
void TagReader::closeFile()
{
    if (m_currentPath.isEmpty() && !m_current)
        return;
    m_currentPath.clear();
    if (m_current)
        m_current->closeFile();
    m_current = nullptr;
}

// Takes no lock, which lets createTqd call it while holding m_lock. An unknown tag number gives a
// null text.
QString TagReader::tag(AbstractReader::Tags t)
{
    if (t < 0 || t >= AbstractReader::TagCount)
        return QString();
    QString text;
    if (m_cacheValid && !m_cache.isEmpty())
        text = m_cache.value(t);
    // The fallback works per field: a tag that is empty in the side file is looked up in the open
    // file, even when the cache is valid for other tags.
    if (text.isEmpty() && m_current)
        text = m_current->tag(t);
    return cleaned(t, text);
}

// Applied to cached texts and file texts alike, so both come out in the same form. Line breaks go
// first, "\r\n" becoming a single space, because the result is meant as one line.
QString TagReader::cleaned(AbstractReader::Tags t, QString text) const
{
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    switch (t) {
    case AbstractReader::Artist: return text.isEmpty() ? TagReader_cpp::fileNameArtist(m_currentPath) : text;
    // A stored "0" in these three fields means no value and is given as a null text.
    case AbstractReader::TrackNumber:
    case AbstractReader::Bpm:
    case AbstractReader::Year: return text == QLatin1String("0") ? QString() : text;
    case AbstractReader::Genre: {
        // Handles ID3 style genre references: "(17)" and "(17)Rock" are both cut to "17", which
        // the table turns into "Rock". Text in brackets that is no number, such as "(Live)", comes
        // out as "Live".
        if (text.startsWith(QLatin1Char('('))) {
            text.remove(0, 1);
            const int close = text.indexOf(QLatin1Char(')'));
            if (close >= 0)
                text.truncate(close);
        }
        bool number = false;
        const int n = text.toInt(&number, 10);
        if (!number)
            return text;
        // Numbers outside the table give a null text rather than the bare number; "147" is the
        // last that has a name.
        return n >= 0 && n <= 147 ? QString::fromLatin1(genre_tab[n]) : QString();
    }
    default: return text;
    }
}

// The locking entrance to doTagByName, which itself takes no lock and suits code that already
// holds m_lock.
QString TagReader::tagByName(const QString& name, int index)
{
    QMutexLocker lock(&m_lock);
    return doTagByName(name, index);
}

QString TagReader::doTagByName(const QString& name, int index)
{
    return m_current ? m_current->tagByName(name, index) : QString();
}

QStringList TagReader::tagNameList()
{
    return m_current ? m_current->tagNameList() : QStringList();
}

// Gives the side file's text as stored: no cleaning, no fallback to the open file, and no look at
// m_cacheValid. An empty cache or a number out of range gives a null text.
QString TagReader::tagFromTqd(AbstractReader::Tags t) const
{
    if (m_cache.isEmpty() || t < 0 || t >= m_cache.size())
        return QString();
    return m_cache.at(t);
}

// Fills m_cache from the song's side file and returns whether it could be read. The old texts are
// dropped first, so a failure never leaves those of the previous song behind.
bool TagReader::cacheTqd(const QString& path)
{
    m_cache.clear();
    if (path.isEmpty())
        return false;
    const QFileInfo sideFile(songPathToTqdPath(path));
    if (!sideFile.exists())
        return false;
    m_tqdTime = sideFile.lastModified();
    // Sized before reading, so that every tag has an entry and fields an older side file lacks are
    // simply empty. When reading then fails, the cache stays at full size with empty texts while
    // the result is false.
    m_cache = QVector<QString>(AbstractReader::TagCount, QString(QLatin1String("")));
    PeakFileManagerImp* manager = TagReader_cpp::peakFiles();
    Metadata metadata;
    const int version = manager ? manager->readMetadata(TagReader_cpp::fileOf(path), metadata, false) : 0;
    if (version <= 0)
        return false;
    // The number of leading fields the side file's version holds: version 5 ends with the comment,
    // version 6 adds type and bitrate, and later ones add year and publisher.
    const int held = version == 5 ? 9 : version == 6 ? 11 : 13;
    // Maps the metadata fields, in their stored order, to tag numbers. The order must match
    // EMetaData, since the loop uses the same index for both.
    static const AbstractReader::Tags tagOf[] = {
        AbstractReader::Artist,   AbstractReader::Title, AbstractReader::Album,   AbstractReader::TrackNumber,
        AbstractReader::Bpm,      AbstractReader::Key,   AbstractReader::Genre,   AbstractReader::Duration,
        AbstractReader::Comment,  AbstractReader::Type,  AbstractReader::Bitrate, AbstractReader::Year,
        AbstractReader::Publisher};
    for (int field = 0; field < held; ++field) {
        const QString text = Pellor::Utils::fromJuceString(metadata[EMetaData(field)]);
        if (field != MetaComment) {
            m_cache[tagOf[field]] = text;
            continue;
        }
        // The three custom fields share the one comment, joined by the divider.
        const int first = text.indexOf(commentDivider);
        // Splits what joinedComment joined: "a&/%b&/%c" gives a, b and c, while "a&/%&/%c" gives
        // a, an empty second field and c. Without a divider the whole text is the comment.
        if (first < 0) {
            m_cache[AbstractReader::Comment] = text;
            continue;
        }
        m_cache[AbstractReader::Comment] = text.left(first);
        const int afterFirst = first + commentDivider.size();
        const int second = text.indexOf(commentDivider, afterFirst);
        if (second < 0) {
            m_cache[AbstractReader::Custom2] = text.mid(afterFirst);
            continue;
        }
        // Anything after the second divider belongs to the third field, including further
        // dividers.
        m_cache[AbstractReader::Custom2] = text.mid(afterFirst, second - afterFirst);
        m_cache[AbstractReader::Custom3] = text.mid(second + commentDivider.size());
    }
    // Side files keep the file name where a file gave neither artist nor title, also
    // from runs that could not read its format's tags: the file is asked again then.
    if (m_cache[AbstractReader::Title].isEmpty()
        && m_cache[AbstractReader::Artist] == TagReader_cpp::fileNameArtist(path))
        m_cache[AbstractReader::Artist].clear();
    return true;
}

// Decodes the open file chunk by chunk, feeding the beat detector and storing one peak per 256
// frames. On success m_estimatedTempo, m_peaks, m_peakCount and m_totalFrames hold the result. It
// takes no lock on m_lock itself; createTqd holds it during the call.
bool TagReader::analyze(IProgressWatcher* watcher)
{
    using namespace TagReader_cpp;
    m_stop = false;
    if (!m_current || !m_current->openPCM())
        return false;
    const unsigned int bits = m_current->bitPerSample();
    unsigned int duration = m_current->duration();
    const quint64 length = m_current->length();
    // Capped because the frame count is kept, and later written, as a signed int.
    m_totalFrames = int(std::min<unsigned int>(m_current->samples(), unsigned(std::numeric_limits<int>::max())));
    const unsigned int channels = m_current->channels();
    // Audio too short to count as a millisecond still has frames to analyse, so it must not fail
    // the zero duration test below.
    if (duration == 0 && m_totalFrames > 0)
        duration = 1;
    // The buffers and the detector take one or two channels. Fewer than 8 bits per sample would
    // make bytesPerFrame zero, and the chunk loop divides by it.
    if (channels == 0 || channels > 2 || duration == 0 || bits / 8 == 0) {
        m_stop = true;
        return false;
    }
    const unsigned int bytesPerFrame = bits / 8 * channels;
    const unsigned int sampleRate = m_current->sampleRate();
    // Room for a partly filled last block: 1,000 frames give 3 + 1 = 4 peaks, the last covering
    // 232 frames. With an exact multiple, one place stays unused and m_peakCount is corrected at
    // the end.
    const int capacity = m_totalFrames / kPeakFrames + 1;
    if (watcher)
        watcher->watcherStart(float(length));

    StateMap* map = m_map.get();
    const int low = tempoLimit(map, "/Engine/Preferences/BPMLowLimit", kDefaultBpmLow);
    const int high = tempoLimit(map, "/Engine/Preferences/BPMHighLimit", kDefaultBpmHigh);
    const double variance = double(gridVariance(map));
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(duration / 1000.0, int(sampleRate), low, high));
    zem::refptr<BeatDetector> detector(new BeatDetector(double(sampleRate), m_totalFrames, variance, data));
    detector->stopRequested = false;
    {
        // stopAnalyzis may read m_beatDetector from another thread at this moment, so the pointer
        // is exchanged under the lock that it takes too.
        std::lock_guard<std::mutex> guard(m_detectorLock);
        m_analysisData = data;
        m_beatDetector = detector;
    }

    std::vector<float> left(static_cast<size_t>(kChunkFrames));
    // For mono the right buffer stays empty and rightData is null, which is how the steps below
    // tell mono from stereo.
    std::vector<float> right(channels == 2 ? size_t(kChunkFrames) : 0);
    float* const rightData = channels == 2 ? right.data() : nullptr;
    m_peaks.reset(new float[size_t(capacity)]);
    m_peakCount = capacity;
    int stored = 0;
    // Lengths and read counts are in bytes of the source format, although the samples arrive as
    // floats. For 16-bit stereo a chunk is 261,888 * 4 = 1,047,552 bytes.
    const quint64 chunkBytes = quint64(kChunkFrames) * bytesPerFrame;
    quint64 read = 0;
    bool lastGiven = false;
    do {
        if (m_stop)
            return false;
        const int want = int(std::min(length - read, chunkBytes));
        unsigned int got = 0;
        try {
            got = m_current->readPCM(left.data(), rightData, want);
        } catch (const std::exception&) {
            qCCritical(lcLibrary) << "Analyse: exception while reading PCM data from" << m_currentPath;
            return false;
        }
        // Keeps the frame count within the two buffers, whatever number the back end reports.
        got = unsigned(std::min<quint64>(got, chunkBytes));
        read += got;
        if (watcher)
            watcher->watcherProgress(float(read));
        if (got == 0)
            break;
        const int frames = int(got / bytesPerFrame);
        if (m_stop)
            return false;
        // A chunk that is not full marks the end for the detector. With 600,000 frames, two full
        // chunks are followed by one of 76,224 frames, and that one is passed as the last.
        const bool last = got < chunkBytes;
        try {
            detector->process(left.data(), rightData, frames, last);
        } catch (const std::exception&) {
            qCCritical(lcLibrary) << "Analyse: exception while analyzing PCM data from" << m_currentPath;
            return false;
        }
        lastGiven = last;
        if (m_stop)
            return false;
        // A full chunk is exactly 1,023 blocks, so no block is split between two chunks. Changing
        // kChunkFrames to something that is no multiple of kPeakFrames would put short blocks in
        // the middle of the curve.
        for (int start = 0; start < frames; start += kPeakFrames) {
            const int m = std::min(kPeakFrames, frames - start);
            // m is the true size of the block, so a short final block gets its own average instead
            // of being thinned out by missing samples. Stereo peaks are the mean of the two
            // channels' levels.
            double level = rmsOf(left.data() + start, m);
            if (rightData)
                level = (level + rmsOf(rightData + start, m)) * 0.5;
            // The capacity comes from the announced frame count; a file that delivers more frames
            // than that must not write past the array.
            if (stored < capacity)
                m_peaks[stored++] = float(level);
        }
    } while (read < length);
    // A file that ended on a whole chunk still tells the detector that it has ended.
    if (!lastGiven) {
        try {
            detector->process(left.data(), rightData, 0, true);
        } catch (const std::exception&) {
            qCCritical(lcLibrary) << "Analyse: exception while analyzing PCM data from" << m_currentPath;
            return false;
        }
        if (m_stop)
            return false;
    }
    // From here on the count covers only peaks really stored; the rest of the array was never
    // initialised and must not be written out.
    m_peakCount = stored;
    m_estimatedTempo = detector->getEstimatedBPM();
    if (watcher)
        watcher->watcherFinish();
    return true;
}

// Analyses the open file and writes its side file. The result tells whether the analysis ran to
// its end: a write that fails is reported through the manager but does not turn the result to
// false.
bool TagReader::createTqd(IProgressWatcher* watcher)
{
    using namespace TagReader_cpp;
    // TagLib cannot decode, so the same path is opened again with a back end that can, and the
    // side file's texts are reloaded on the way. This comes before the lock below because setFile
    // takes m_lock itself.
    if (m_current && m_current == m_taglib && !setFile(m_currentPath, true, false))
        return false;
    QMutexLocker lock(&m_lock);
    m_stop = false;
    bool result = analyze(watcher);
    // A stop that arrives after the last chunk still discards the analysis, so nothing is written
    // once the user has asked to stop.
    if (!result || m_stop) {
        m_stop = false;
        result = false;
    } else {
        const juce::File file = fileOf(m_currentPath);
        // tag() prefers the cached texts, so values already in the side file survive a new
        // analysis, and the audio file fills in only the empty ones.
        const auto text = [this](AbstractReader::Tags t) { return Pellor::Utils::toJuceString(tag(t)); };
        Metadata metadata;
        metadata[MetaArtist] = text(AbstractReader::Artist);
        metadata[MetaTitle] = text(AbstractReader::Title);
        metadata[MetaAlbum] = text(AbstractReader::Album);
        metadata[MetaTrackNumber] = text(AbstractReader::TrackNumber);
        // The one field taken from the analysis and not from tag(), so the new tempo replaces a
        // stored one.
        metadata[MetaBpm] = Pellor::Utils::toJuceString(oneDecimal(m_estimatedTempo));
        metadata[MetaKey] = text(AbstractReader::Key);
        metadata[MetaGenre] = text(AbstractReader::Genre);
        metadata[MetaDuration] = text(AbstractReader::Duration);
        // A new analysis keeps the custom fields the side file had.
        metadata[MetaComment] = Pellor::Utils::toJuceString(
            joinedComment(tag(AbstractReader::Comment), tag(AbstractReader::Custom2), tag(AbstractReader::Custom3)));
        metadata[MetaType] = text(AbstractReader::Type);
        metadata[MetaBitrate] = text(AbstractReader::Bitrate);
        metadata[MetaYear] = text(AbstractReader::Year);
        metadata[MetaPublisher] = text(AbstractReader::Publisher);
        PeakFileManagerImp* manager = peakFiles();
        bool kept = manager == nullptr || manager->writeMetadata(file, metadata);

        juce::MemoryOutputStream block(256);
        // The order and width of these values are the stored format: a double, then eight ints
        // (zero, frame count, zero, five cue entries of -1), 40 bytes in all. The peaks follow
        // after their size.
        block.writeDouble(m_estimatedTempo);
        block.writeInt(0);
        block.writeInt(m_totalFrames);
        block.writeInt(0);
        for (int cue = 0; cue < 5; ++cue)
            block.writeInt(-1);
        // The beat data is saved by the detector itself, apart from the block being built here.
        if (!m_beatDetector->save(m_currentPath)) {
            qCWarning(lcLibrary) << "beatDetector save failed!!";
            kept = false;
        }
        // The size is in bytes, four per float: 2,344 peaks are announced as 9,376.
        block.writeInt(m_peakCount * 4);
        for (int i = 0; i < m_peakCount; ++i)
            block.writeFloat(m_peaks[i]);

        m_peakCount = 0;
        m_cacheValid = true;
        if (manager && !manager->writeAudioData(file, block.getMemoryBlock(), m_estimatedTempo))
            kept = false;
        // Writing switched off keeps nothing on purpose; a folder that refuses it is said once.
        if (!kept && manager && manager->isWriteEnabled())
            manager->reportAnalysisNotKept(file);
        result = true;
    }
    if (!m_cache.isEmpty())
        m_cache[AbstractReader::Bpm] = oneDecimal(m_estimatedTempo);
    else if (!cacheTqd(m_currentPath) && result) {
        // No side file to read the tempo back from (its folder cannot be written): the
        // analysis still gives it, and the file the other tags.
        m_cache = QVector<QString>(AbstractReader::TagCount, QString(QLatin1String("")));
        m_cache[AbstractReader::Bpm] = oneDecimal(m_estimatedTempo);
    }
    return result;
}

// Meant to be called while createTqd runs on another thread. It must not take m_lock, which
// createTqd holds for the whole analysis, or it would wait for the very work it should end. m_stop
// ends the loop between steps, and stopRequested is the signal to the detector.
void TagReader::stopAnalyzis()
{
    m_stop = true;
    std::lock_guard<std::mutex> guard(m_detectorLock);
    if (m_beatDetector)
        m_beatDetector->stopRequested = true;
}

// Joins the three custom fields into the one stored comment. An empty second field keeps its place
// when a third follows, so "a", "" and "c" give "a&/%&/%c"; empty fields at the end add nothing,
// so "a" alone stays "a".
QString TagReader::joinedComment(const QString& custom1, const QString& custom2, const QString& custom3)
{
    QString comment = custom1;
    if (!custom2.isEmpty())
        comment += commentDivider + custom2;
    if (!custom3.isEmpty()) {
        if (custom2.isEmpty())
            comment += commentDivider;
        comment += commentDivider + custom3;
    }
    return comment;
}

// Writes the songs as an extended M3U playlist. Null songs and songs whose path cannot be written
// faithfully are left out without failing the export; false means the file could not be opened,
// written or put in place.
bool TagReader::toM3u(const QString& fileName, const QVector<SongPtr>& songs)
{
    // Written whole to a temporary file and renamed over the old playlist.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    // UTF-8 whatever the locale, and every path as a line the playlist reader reads back as exactly it.
    out.setCodec("UTF-8");
    out << "#EXTM3U\n\n";
    for (const SongPtr& song : songs) {
        if (!song)
            continue;
        const QByteArray path = song->fullPath().toUtf8();
        std::string entry;
        // A file name may hold UTF-16 that has no UTF-8 form, such as half a surrogate pair. The
        // conversion back then differs from the path, and the line would point to another file.
        if (QString::fromUtf8(path) != song->fullPath()
            || !zem::fmod::M3uEntryReader::lineForEntry(path.toStdString(), entry)) {
            qCWarning(lcLibrary) << "Song left out of the playlist export: no M3U line reads back as its path"
                                 << song->fullPath();
            continue;
        }
        const QString info =
            QStringLiteral("#EXTINF:") + song->length() + ',' + song->artist() + QStringLiteral(" - ") + song->title();
        out << QString::fromStdString(zem::fmod::M3uEntryReader::commentLine(info.toUtf8().toStdString())) << '\n';
        out << QString::fromStdString(entry) << '\n';
    }
    // The stream buffers its text, so a write error shows in the status only after the flush.
    // Cancelling then leaves the existing playlist as it was.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The order of the tests matters: force wins even without a song, and a missing side file counts
// before the tempo is looked at. A song with a side file is analysed again only when it has no
// BPM.
bool TagReader::needAnalyze(SongPtr song, bool force)
{
    if (force)
        return true;
    if (!song)
        return false;
    if (!isTqdExist(song->path()))
        return true;
    return song->bpm().isEmpty();
}

bool TagReader::isTqdExist(const QString& songPath)
{
    return QFileInfo::exists(songPathToTqdPath(songPath));
}

// The ending is added and does not replace the extension, so "a.mp3" and "a.wav" in one folder
// have separate side files.
QString TagReader::songPathToTqdPath(const QString& songPath)
{
    return songPath + QLatin1String(".tqd");
}

// Writes the song's fields as the side file's metadata, without opening the audio file or touching
// peaks and beat data. The result tells whether there was a song with a path, not how the write
// went.
bool TagReader::updateTqd(SongPtr song)
{
    if (!song || song->path().isEmpty())
        return false;
    const QString& lengthText = song->length();
    // Up to five characters are read as minutes and seconds, longer texts with hours. "3:45" is
    // stored as 225000 milliseconds and "1:12:30" as 4350000.
    const QTime time =
        QTime::fromString(lengthText, lengthText.size() > 5 ? QStringLiteral("h:m:s") : QStringLiteral("m:s"));
    // A length that reads as no time stores no duration rather than a made-up one.
    const QString duration = time.isValid()
        ? QString::number((qint64(time.hour()) * 3600 + time.minute() * 60 + time.second()) * 1000)
        : QString();
    const auto text = [](const QString& s) { return Pellor::Utils::toJuceString(s); };
    Metadata metadata;
    metadata[MetaArtist] = text(song->artist());
    metadata[MetaTitle] = text(song->title());
    metadata[MetaAlbum] = text(song->album());
    metadata[MetaTrackNumber] = text(song->track());
    metadata[MetaBpm] = text(song->bpm());
    metadata[MetaKey] = text(song->key());
    metadata[MetaGenre] = text(song->genre());
    metadata[MetaDuration] = text(duration);
    metadata[MetaComment] = text(joinedComment(song->custom1(), song->custom2(), song->custom3()));
    metadata[MetaType] = text(song->type());
    metadata[MetaBitrate] = text(song->bitrate());
    metadata[MetaYear] = text(song->year());
    metadata[MetaPublisher] = text(song->label());
    if (PeakFileManagerImp* manager = TagReader_cpp::peakFiles())
        manager->writeMetadata(TagReader_cpp::fileOf(song->path()), metadata);
    return true;
}

// The names in table order without the empty end entry, so a position in the list is also the
// genre number.
QStringList TagReader::genresList()
{
    QStringList names;
    for (int i = 0; genre_tab[i][0] != '\0'; ++i)
        names.append(QString::fromLatin1(genre_tab[i]));
    return names;
}

// The bytes live in one static buffer that the next call overwrites, so the pointer must be used
// or copied before then. Without a published codec, Qt's local 8-bit encoding is used.
const char* TagReader::filePath(const QString& path)
{
    static QByteArray buffer;
    QTextCodec* codec = TagReader_cpp::filePathCodec.load();
    buffer = codec ? codec->fromUnicode(path) : path.toLocal8Bit();
    return buffer.constData();
}
