/*
 * Holds the beat analysis of one track and stores it in an XML side file beside the audio file.
 * Corrected beats live in two maps: a writer fills the one readers do not see, and
 * completedWritingCorrectedMap publishes it, waits until each ReadSection that may hold the old
 * one has ended, and clears that one for the next write. Loading takes the same path. The file's
 * sections are read in the order writeToXml writes them, so both sides must change together.
 * Values are stored while reading, so after a failed load a caller cannot count on the former
 * data.
 */
#include "audiofiles/analysis/BeatAnalysisData.h"

#include "foundation/files/AtomicSave.h"
#include "audiofiles/AudioFilesLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <climits>
#include <cmath>
#include <functional>
#include <thread>

namespace {

// Six significant digits are kept, so 123.456789 is stored as 123.457 and a loaded value can
// differ slightly from the one saved.
QString doubleText(double value)
{
    return QString::number(value, 'g', 6);
}

/** A number of the file, 0 when the text is no finite number. */
double parseDouble(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

/** A number of the file truncated to an int (clamped to the int range). */
int parseInt(const QString& text)
{
    // Parsing as a double lets "128.7" give 128, and the limits are tested before the cast because
    // casting a double outside the int range is undefined.
    const double value = std::trunc(parseDouble(text));
    if (value <= double(INT_MIN))
        return INT_MIN;
    if (value >= double(INT_MAX))
        return INT_MAX;
    return int(value);
}

/** Reads the next child element's text, whatever its name. */
bool readChildText(QXmlStreamReader& reader, QString& text)
{
    // False without a reader error means that the parent has no further child; callers use
    // hasError to tell this from broken XML.
    if (!reader.readNextStartElement())
        return false;
    // A child that holds elements of its own raises a reader error here, since only plain text is
    // accepted.
    text = reader.readElementText();
    return !reader.hasError();
}

/** Reads the next count children's texts in order, then leaves the element. */
bool readChildTexts(QXmlStreamReader& reader, QString* texts, int count)
{
    for (int i = 0; i < count; ++i)
        if (!readChildText(reader, texts[i]))
            return false;
    // Passes over further children and consumes the end tag, so the next readNextStartElement
    // finds the following sibling.
    reader.skipCurrentElement();
    return !reader.hasError();
}

/** Reads the children of the current element: each one named itemName hands
    the texts of its first count children to take; any other ("NumOfBeats")
    is passed over. */
bool readItems(QXmlStreamReader& reader, const QString& itemName, int count,
               const std::function<void(const QString*)>& take)
{
    // Room for three texts, so count must not be greater than 3.
    QString texts[3];
    while (reader.readNextStartElement()) {
        if (reader.name() != itemName) {
            reader.skipCurrentElement();
            continue;
        }
        // An item with too few children fails the whole section, though the items before it have
        // already been handed to take.
        if (!readChildTexts(reader, texts, count))
            return false;
        take(texts);
    }
    return !reader.hasError();
}

} // namespace

// m_readMap is a bare pointer to a map that m_correctedBeatMaps holds, so the maps must be
// constructed before it. It has to name the same map as m_readIndex, or readers through
// ReadSection and callers of getCorrectedBeatMapToRead would see different grids.
BeatAnalysisData::BeatAnalysisData(double lengthInSeconds, int sampleRate, int minBpm, int maxBpm)
    : m_rawBeatMap(new BeatMap(lengthInSeconds, sampleRate, false))
    , m_correctedBeatMaps {new BeatMap(lengthInSeconds, sampleRate, false),
                           new BeatMap(lengthInSeconds, sampleRate, false)}
    , m_readMap(m_correctedBeatMaps[0].get())
    , m_bpmMap(new BPMMap(minBpm, maxBpm))
{
}

BeatAnalysisData::~BeatAnalysisData() = default;

zem::refptr<BeatMap> BeatAnalysisData::getRawBeatMap() const
{
    return m_rawBeatMap;
}

zem::refptr<BeatMap> BeatAnalysisData::getCorrectedBeatMapToRead() const
{
    // Holding this reference does not count as reading: completedWritingCorrectedMap waits only
    // for ReadSection objects before it clears a map that is no longer published.
    return m_correctedBeatMaps[m_readIndex];
}

zem::refptr<BeatMap> BeatAnalysisData::getCorrectedBeatMapToWrite() const
{
    // The map to fill before calling completedWritingCorrectedMap; until then a ReadSection still
    // finds the other one.
    return m_correctedBeatMaps[m_writeIndex];
}

void BeatAnalysisData::completedWritingCorrectedMap()
{
    // The two indices swap roles: with 0 read and 1 written, map 1 becomes the one to read and map
    // 0 the next to write.
    m_readIndex = m_writeIndex;
    m_writeIndex = (m_writeIndex + 1) % 2;
    // This store is what publishes the grid to ReadSection. The beats must be complete before it,
    // as a reader may search them at once.
    m_readMap.store(m_correctedBeatMaps[m_readIndex].get(), std::memory_order_seq_cst);
    // A reader that found the previous grid may still be searching it.
    waitForReaders();
    BeatMap* next = m_correctedBeatMaps[m_writeIndex].get();
    // Touched only after the wait, because a reader may have been using this map until then. The
    // next writer starts with an empty, unindexed map.
    next->setIndexed(false);
    next->reset();
}

void BeatAnalysisData::waitForReaders() const
{
    // Why this suffices (every access to both atomics is sequentially consistent): a
    // reader still holding what was unpublished loaded it before the store that
    // unpublished it, so its increment came before that store and before the loads
    // here. Reading 0 means its decrement came first too, and the read-modify-writes
    // on the count carry its reads over to this thread. Readers arriving later find
    // what is published now. Sections last a few searches, so this waits microseconds.
    while (m_readers.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

BeatAnalysisData::ReadSection::ReadSection(const BeatAnalysisData& data) noexcept
    : m_data(data)
{
    // The count goes up before the pointer is loaded. The other way round, a writer could see 0 in
    // between and clear the map this reader has just picked.
    m_data.m_readers.fetch_add(1, std::memory_order_seq_cst);
    m_map = m_data.m_readMap.load(std::memory_order_seq_cst);
}

BeatAnalysisData::ReadSection::~ReadSection()
{
    // From here on the writer may clear the map, so the pointer must not be used beyond the life
    // of the section.
    m_data.m_readers.fetch_sub(1, std::memory_order_seq_cst);
}

void BeatAnalysisData::addBpmToHistogram(double bpm, double weight)
{
    m_bpmMap->addBpm(bpm, weight);
}

double BeatAnalysisData::getEstimatedBpm()
{
    return m_bpmMap->getEstimatedBPM();
}

bool BeatAnalysisData::setMinMaxBpm(int minBpm, int maxBpm)
{
    return m_bpmMap->setMinMaxBPM(minBpm, maxBpm);
}

bool BeatAnalysisData::save(QString audioPath)
{
    // load converts separators the same way, so the path stored in the file matches the one it is
    // later compared with.
    return writeToXml(QDir::fromNativeSeparators(audioPath));
}

bool BeatAnalysisData::writeToXml(QString audioPath)
{
    // The suffix is appended to the full name, so "a.wav" gets "a.wav.xml" and does not share a
    // side file with "a.mp3".
    const QString xmlPath = audioPath + QStringLiteral(".xml");
    // Written whole to a temporary file and renamed over the old one, so a
    // failed write never loses the grid edits stored before.
    QSaveFile file(xmlPath);
    if (!openSaveFile(file, Q_FUNC_INFO))
        return false;
    QXmlStreamWriter writer(&file);
    // Formatting would put white space before the root's end tag, and the two readNext calls that
    // close readFromXml would then stop short of the document's end.
    writer.setAutoFormatting(false);
    // Returns true on failure, with the temporary file already dropped, so callers need only
    // return. The flush brings out write errors that buffering would hide until the commit.
    const auto failed = [&]() {
        if (!writer.hasError() && file.flush())
            return false;
        commitSaveFile(file, false, Q_FUNC_INFO); // discards the temporary file
        return true;
    };

    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("BeatAnalysisData"));
    writer.writeAttribute(QStringLiteral("Filename"), xmlPath);
    writeBasicDataToXml(writer);
    writeBpmMapToXml(writer);
    if (failed())
        return false;
    writer.writeStartElement(QStringLiteral("RawBeatMap"));
    writeBeatMapToXml(writer, m_rawBeatMap, QStringLiteral("Position"), QStringLiteral("Energy"),
                      QStringLiteral("BeatType"));
    writer.writeEndElement();
    if (failed())
        return false;
    writer.writeStartElement(QStringLiteral("CorrectedBeatMap"));
    // Here the strength is stored under "Type" and the type under "Index". Reading goes by
    // position within a beat, so the names do not matter to it.
    writeBeatMapToXml(writer, getCorrectedBeatMapToRead(), QStringLiteral("Position"), QStringLiteral("Type"),
                      QStringLiteral("Index"));
    writer.writeEndElement();
    if (failed())
        return false;
    writer.writeEndElement();
    writer.writeEndDocument();
    if (failed())
        return false;
    return commitSaveFile(file, true, Q_FUNC_INFO);
}

void BeatAnalysisData::writeBasicDataToXml(QXmlStreamWriter& writer)
{
    // readBasicDataFromXml takes these eleven values by position. One inserted in between would
    // shift those after it, while one added at the end is skipped by the reader.
    writer.writeStartElement(QStringLiteral("BasicData"));
    writer.writeTextElement(QStringLiteral("Bpm"), doubleText(getCurrentBpm()));
    writer.writeTextElement(QStringLiteral("BpmMin"), QString::number(m_bpmMap->getMinBpm()));
    writer.writeTextElement(QStringLiteral("BpmMax"), QString::number(m_bpmMap->getMaxBpm()));
    writer.writeTextElement(QStringLiteral("DefinedTempo"), doubleText(getDefinedTempo()));
    writer.writeTextElement(QStringLiteral("InitialTempo"), doubleText(getInitialTempo()));
    writer.writeTextElement(QStringLiteral("CurrentFirstBeatPostition"),
                            QString::number(getCurrentFirstBeatPosition()));
    writer.writeTextElement(QStringLiteral("DefinedFirstBarPosition"), QString::number(getDefinedFirstBarPosition()));
    writer.writeTextElement(QStringLiteral("PhaseOffset"), doubleText(getPhaseOffset()));
    writer.writeTextElement(QStringLiteral("OriginalPhase"), QString::number(getOriginalPhase()));
    writer.writeTextElement(QStringLiteral("BeatPhaseOffset"), QString::number(getBeatPhaseOffset()));
    writer.writeTextElement(QStringLiteral("OriginalBeatPhaseOffset"), QString::number(getOriginalBeatPhaseOffset()));
    writer.writeEndElement();
}

void BeatAnalysisData::writeBpmMapToXml(QXmlStreamWriter& writer)
{
    writer.writeStartElement(QStringLiteral("BpmMap"));
    // The upper limit is left out, as getStrength answers only below it; limits of 60 and 250 give
    // 190 items.
    for (int bpm = m_bpmMap->getMinBpm(); bpm < m_bpmMap->getMaxBpm(); ++bpm) {
        double strength = 0.0;
        m_bpmMap->getStrength(bpm, strength);
        writer.writeStartElement(QStringLiteral("BpmMapItem"));
        writer.writeTextElement(QStringLiteral("Number"), QString::number(bpm));
        writer.writeTextElement(QStringLiteral("Strength"), doubleText(strength));
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

void BeatAnalysisData::writeBeatMapToXml(QXmlStreamWriter& writer, const zem::refptr<BeatMap>& map,
                                         const QString& positionName, const QString& strengthName,
                                         const QString& typeName)
{
    int written = 0;
    if (map) {
        // A position of -1 marks the end of the walk. Each round asks for the beat after the last
        // position.
        int position = -1;
        double strength = 0.0;
        int type = 0;
        // Beats at sample 0 or before are not stored.
        for (map->getNextBeat(0, &position, &strength, &type); position != -1;
             map->getNextBeat(position, &position, &strength, &type)) {
            writer.writeStartElement(QStringLiteral("Beat"));
            writer.writeTextElement(positionName, QString::number(position));
            writer.writeTextElement(strengthName, doubleText(strength));
            writer.writeTextElement(typeName, QString::number(type));
            writer.writeEndElement();
            ++written;
        }
    }
    // Written for a null map too, then as 0. readItems passes over it, so the count is information
    // only.
    writer.writeTextElement(QStringLiteral("NumOfBeats"), QString::number(written));
}

bool BeatAnalysisData::load(QString audioPath, bool keepStoredInitialTempo)
{
    qCDebug(lcAudioFiles) << Q_FUNC_INFO << "filename:" << audioPath;
    if (!readFromXml(QDir::fromNativeSeparators(audioPath)))
        return false;
    // parseDouble turns unreadable text into 0, so a damaged tempo ends up here as well as a
    // missing one.
    if (getCurrentBpm() <= 0.0) {
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "no tempo stored:" << getCurrentBpm();
        return false;
    }
    if (!keepStoredInitialTempo && getInitialTempo() <= 0.0)
        updateInitialTempo();
    // Fetched after readFromXml, which swapped the maps, so this is the grid just loaded;
    // completedWritingCorrectedMap left it unindexed when it was last cleared.
    const zem::refptr<BeatMap> map = getCorrectedBeatMapToRead();
    map->setIndexed(true);
    map->refreshBeatPosIndexed();
    return true;
}

bool BeatAnalysisData::readFromXml(QString audioPath)
{
    const QString xmlPath = audioPath + QStringLiteral(".xml");
    qCDebug(lcAudioFiles) << Q_FUNC_INFO << "filename:" << xmlPath;
    QFile file(xmlPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "cannot open:" << xmlPath;
        return false;
    }
    QXmlStreamReader reader(&file);
    const auto damaged = [&]() {
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "damaged side file:" << xmlPath << reader.errorString();
        return false;
    };
    if (!reader.readNextStartElement())
        return damaged();
    const QString correspondingFile = reader.attributes().value(QStringLiteral("Filename")).toString();
    // The path must match exactly, so a side file that was moved or renamed together with its
    // audio file is refused.
    if (correspondingFile != xmlPath) {
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "written for another file:" << correspondingFile;
        return false;
    }
    qCDebug(lcAudioFiles) << Q_FUNC_INFO << "filename:" << xmlPath;
    qCDebug(lcAudioFiles) << Q_FUNC_INFO << "correspondingFile:" << correspondingFile;

    // Sections are read by position.
    if (!reader.readNextStartElement())
        return damaged();
    // False without a reader error means missing values or an unusable tempo range, which
    // readBasicDataFromXml has already logged.
    if (!readBasicDataFromXml(reader))
        return reader.hasError() ? damaged() : false;
    if (!reader.readNextStartElement() || !readBpmMapFromXml(reader))
        return damaged();
    if (!reader.readNextStartElement() || !readBeatMapFromXml(reader, m_rawBeatMap))
        return damaged();
    // The beats go into the unpublished map, so a ReadSection keeps finding the old grid while the
    // new one is parsed.
    if (!reader.readNextStartElement() || !readBeatMapFromXml(reader, getCorrectedBeatMapToWrite()))
        return damaged();
    completedWritingCorrectedMap();

    // The root's end, then the document's end.
    reader.readNext();
    reader.readNext();
    if (reader.hasError() || reader.tokenType() != QXmlStreamReader::EndDocument)
        return damaged();
    return true;
}

bool BeatAnalysisData::readBasicDataFromXml(QXmlStreamReader& reader)
{
    QString values[11];
    for (int i = 0; i < 11; ++i) {
        if (!readChildText(reader, values[i])) {
            if (!reader.hasError())
                qCDebug(lcAudioFiles) << Q_FUNC_INFO << "BasicData holds only" << i << "values";
            return false;
        }
        if (i == 0) {
            qCDebug(lcAudioFiles) << Q_FUNC_INFO << "Bpm:" << values[0];
            // The tempo is stored as soon as it is read, even if a later value is missing. The
            // others wait until all eleven are there and the range has been checked.
            setCurrentBpm(parseDouble(values[0]));
        }
    }
    reader.skipCurrentElement();
    if (reader.hasError())
        return false;

    const int minBpm = parseInt(values[1]);
    const int maxBpm = parseInt(values[2]);
    // Tested here because setMinMaxBPM also returns false for unchanged limits, so its result
    // could not tell a bad range from an equal one.
    if (!BPMMap::isValidRange(minBpm, maxBpm)) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "unusable tempo range:" << minBpm << maxBpm;
        return false;
    }
    // Must come before the histogram is read: changing the limits clears the table, and votes
    // outside the limits are dropped.
    m_bpmMap->setMinMaxBPM(minBpm, maxBpm);
    setDefinedTempo(parseDouble(values[3]));
    m_initialTempo.store(parseDouble(values[4]), std::memory_order_relaxed);
    setCurrentFirstBeatPosition(parseInt(values[5]));
    setDefinedFirstBarPosition(parseInt(values[6]));
    setPhaseOffset(parseDouble(values[7]));
    setOriginalPhase(parseInt(values[8]));
    setBeatPhaseOffset(parseInt(values[9]));
    m_originalBeatPhaseOffset.store(parseInt(values[10]), std::memory_order_relaxed);
    return true;
}

bool BeatAnalysisData::readBpmMapFromXml(QXmlStreamReader& reader)
{
    return readItems(reader, QStringLiteral("BpmMapItem"), 2, [this](const QString* item) {
        // A whole tempo has no fraction, so the stored strength goes into its own bin undivided.
        m_bpmMap->writeSingleBpm(parseInt(item[0]), parseDouble(item[1]));
    });
}

bool BeatAnalysisData::readBeatMapFromXml(QXmlStreamReader& reader, const zem::refptr<BeatMap>& map)
{
    // Emptied first, so beats already in the map do not mix with the loaded ones.
    map->reset();
    return readItems(reader, QStringLiteral("Beat"), 3, [&map](const QString* beat) {
        map->addBeat(parseInt(beat[0]), parseDouble(beat[1]), parseInt(beat[2]));
    });
}
