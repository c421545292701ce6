#pragma once
#include "audiofiles/analysis/BPMMap.h"
#include "audiofiles/analysis/BeatMap.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <atomic>
#include <memory>

class QXmlStreamReader;
class QXmlStreamWriter;

/**
    Everything the analysis knows about one track: the raw onsets, the beat grid
    (double-buffered, so a new grid can be built while the old one is read), the
    tempo histogram and the tempo and phase values the user may override.

    It is stored next to the audio file as "<audio path>.xml", root element
    "BeatAnalysisData"; loading it back spares the analysis.

    Threads: one thread at a time builds or edits the grid and reads the side
    file (the beat detector serialises them). The current corrected map is read
    from any thread, the audio thread among them, inside a ReadSection: a map
    stays unchanged while it is current, and the map that stops being current is
    emptied only after every reader that may still hold it has left. The tempo
    and phase values are read and written whole from any thread; nothing orders
    them against one another or against the grid.
*/
class BeatAnalysisData : public zem::refcounted
{
public:
    /**
        A reader of the current grid. While one lives, the corrected map it
        found (and a walker a detector published along with it) is neither
        emptied nor freed, however often the grid is rebuilt or edited meanwhile.
        Any thread: lock-free, allocates nothing. Sections may nest; a thread
        inside one must not build or edit the grid (it would wait for itself).
    */
    class ReadSection
    {
    public:
        explicit ReadSection(const BeatAnalysisData& data) noexcept;
        ~ReadSection();
        ReadSection(const ReadSection&) = delete;
        ReadSection& operator=(const ReadSection&) = delete;

        /** The current corrected map as the section found it. */
        const BeatMap& correctedMap() const noexcept { return *m_map; }

    private:
        const BeatAnalysisData& m_data;
        const BeatMap* m_map;
    };

    /** Creates empty maps with one-second buckets and an empty histogram. */
    BeatAnalysisData(double lengthInSeconds, int sampleRate, int minBpm, int maxBpm);
    ~BeatAnalysisData() override;

    /** The detector's onsets (strength = energy, type = band flags). */
    zem::refptr<BeatMap> getRawBeatMap() const;
    /** The current grid (the writing thread's view; readers on other threads use a ReadSection). */
    zem::refptr<BeatMap> getCorrectedBeatMapToRead() const;
    /** The map the next grid is built in. */
    zem::refptr<BeatMap> getCorrectedBeatMapToWrite() const;
    /** Makes the written map current and empties the other one for the next grid,
        once no ReadSection can still be reading it. */
    void completedWritingCorrectedMap();
    /** Returns once no ReadSection is open. Writing threads only, outside any section:
        what they stopped publishing before the call is no longer read after it. */
    void waitForReaders() const;

    /** One harmonic tempo vote into the histogram. */
    void addBpmToHistogram(double bpm, double weight);
    /** The histogram's tempo estimate. */
    double getEstimatedBpm();
    /** New histogram limits (clears it); false when refused or unchanged. */
    bool setMinMaxBpm(int minBpm, int maxBpm);
    /** The histogram, for inspection. */
    const BPMMap& bpmMap() const { return *m_bpmMap; }

    double getCurrentBpm() const { return m_currentBpm.load(std::memory_order_relaxed); }
    void setCurrentBpm(double bpm) { m_currentBpm.store(bpm, std::memory_order_relaxed); }
    double getDefinedTempo() const { return m_definedTempo.load(std::memory_order_relaxed); }
    void setDefinedTempo(double bpm) { m_definedTempo.store(bpm, std::memory_order_relaxed); }
    /** A defined tempo counts only while it is above 0. */
    bool isDefinedTempoSet() const { return getDefinedTempo() > 0.0; }
    double getInitialTempo() const { return m_initialTempo.load(std::memory_order_relaxed); }
    /** The initial tempo becomes the current BPM. */
    void updateInitialTempo() { m_initialTempo.store(getCurrentBpm(), std::memory_order_relaxed); }
    int getCurrentFirstBeatPosition() const { return m_currentFirstBeatPosition.load(std::memory_order_relaxed); }
    void setCurrentFirstBeatPosition(int position)
    {
        m_currentFirstBeatPosition.store(position, std::memory_order_relaxed);
    }
    int getDefinedFirstBarPosition() const { return m_definedFirstBarPosition.load(std::memory_order_relaxed); }
    void setDefinedFirstBarPosition(int position)
    {
        m_definedFirstBarPosition.store(position, std::memory_order_relaxed);
    }
    /** A defined first bar counts while it is 0 or more. */
    bool isDefinedFirstBarPositionSet() const { return getDefinedFirstBarPosition() >= 0; }
    void resetDefinedFirstBarPosition() { setDefinedFirstBarPosition(-1); }
    double getPhaseOffset() const { return m_phaseOffset.load(std::memory_order_relaxed); }
    void setPhaseOffset(double beats) { m_phaseOffset.store(beats, std::memory_order_relaxed); }
    int getOriginalPhase() const { return m_originalPhase.load(std::memory_order_relaxed); }
    void setOriginalPhase(int position) { m_originalPhase.store(position, std::memory_order_relaxed); }
    int getBeatPhaseOffset() const { return m_beatPhaseOffset.load(std::memory_order_relaxed); }
    void setBeatPhaseOffset(int offset) { m_beatPhaseOffset.store(offset, std::memory_order_relaxed); }
    /** Keeps a copy of the beat phase offset to restore later. */
    void holdBeatPhaseOffset() { m_originalBeatPhaseOffset.store(getBeatPhaseOffset(), std::memory_order_relaxed); }
    /** Restores the beat phase offset from the held copy. */
    void resetBeatPhaseOffset() { setBeatPhaseOffset(getOriginalBeatPhaseOffset()); }
    int getOriginalBeatPhaseOffset() const { return m_originalBeatPhaseOffset.load(std::memory_order_relaxed); }

    /** Writes the side file of audioPath; true on success. A failed write
        leaves any older side file as it was. */
    bool save(QString audioPath);
    /** Writes "<audioPath>.xml" through a temporary file; true on success. */
    bool writeToXml(QString audioPath);
    /** Reads the side file of audioPath and makes its grid current; false for a
        missing, foreign, damaged or tempo-less file. */
    bool load(QString audioPath, bool keepStoredInitialTempo);
    /** Parses "<audioPath>.xml" into this object; true when the whole document was read. */
    bool readFromXml(QString audioPath);

    void writeBasicDataToXml(QXmlStreamWriter& writer);
    void writeBpmMapToXml(QXmlStreamWriter& writer);
    void writeBeatMapToXml(QXmlStreamWriter& writer, const zem::refptr<BeatMap>& map, const QString& positionName,
                           const QString& strengthName, const QString& typeName);
    bool readBasicDataFromXml(QXmlStreamReader& reader);
    bool readBpmMapFromXml(QXmlStreamReader& reader);
    bool readBeatMapFromXml(QXmlStreamReader& reader, const zem::refptr<BeatMap>& map);

private:
    zem::refptr<BeatMap> m_rawBeatMap;
    zem::refptr<BeatMap> m_correctedBeatMaps[2];
    // Which map is current and which is written next: the writing thread's.
    int m_readIndex = 0;
    int m_writeIndex = 1;
    // The current map as ReadSections find it; m_readers counts open sections.
    std::atomic<const BeatMap*> m_readMap;
    mutable std::atomic<int> m_readers {0};
    std::unique_ptr<BPMMap> m_bpmMap;
    // Read whole from any thread, each on its own.
    std::atomic<double> m_currentBpm {-1.0};
    std::atomic<double> m_definedTempo {0.0};
    std::atomic<double> m_initialTempo {0.0};
    std::atomic<int> m_currentFirstBeatPosition {0};
    std::atomic<int> m_definedFirstBarPosition {-1};
    std::atomic<double> m_phaseOffset {0.0};
    std::atomic<int> m_originalPhase {0};
    std::atomic<int> m_beatPhaseOffset {0};
    std::atomic<int> m_originalBeatPhaseOffset {0};
};
