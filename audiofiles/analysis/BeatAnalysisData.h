#pragma once
#include "audiofiles/analysis/BPMMap.h"
#include "audiofiles/analysis/BeatMap.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <memory>

class QXmlStreamReader;
class QXmlStreamWriter;

/**
    Everything the analysis knows about one track: the raw onsets, the beat grid
    (double-buffered, so a new grid can be built while the old one is read), the
    tempo histogram and the tempo and phase values the user may override.

    It is stored next to the audio file as "<audio path>.xml", root element
    "BeatAnalysisData"; loading it back spares the analysis.
*/
class BeatAnalysisData : public zem::refcounted
{
public:
    /** Creates empty maps with one-second buckets and an empty histogram. */
    BeatAnalysisData(double lengthInSeconds, int sampleRate, int minBpm, int maxBpm);
    ~BeatAnalysisData() override;

    /** The detector's onsets (strength = energy, type = band flags). */
    zem::refptr<BeatMap> getRawBeatMap() const;
    /** The current grid. */
    zem::refptr<BeatMap> getCorrectedBeatMapToRead() const;
    /** The map the next grid is built in. */
    zem::refptr<BeatMap> getCorrectedBeatMapToWrite() const;
    /** Makes the written map current and empties the other one for the next grid. */
    void completedWritingCorrectedMap();

    /** One harmonic tempo vote into the histogram. */
    void addBpmToHistogram(double bpm, double weight);
    /** The histogram's tempo estimate. */
    double getEstimatedBpm();
    /** New histogram limits (clears it); false when refused or unchanged. */
    bool setMinMaxBpm(int minBpm, int maxBpm);
    /** The histogram, for inspection. */
    const BPMMap& bpmMap() const { return *m_bpmMap; }

    double getCurrentBpm() const { return m_currentBpm; }
    void setCurrentBpm(double bpm) { m_currentBpm = bpm; }
    double getDefinedTempo() const { return m_definedTempo; }
    void setDefinedTempo(double bpm) { m_definedTempo = bpm; }
    /** A defined tempo counts only while it is above 0. */
    bool isDefinedTempoSet() const { return m_definedTempo > 0.0; }
    double getInitialTempo() const { return m_initialTempo; }
    /** The initial tempo becomes the current BPM. */
    void updateInitialTempo() { m_initialTempo = m_currentBpm; }
    int getCurrentFirstBeatPosition() const { return m_currentFirstBeatPosition; }
    void setCurrentFirstBeatPosition(int position) { m_currentFirstBeatPosition = position; }
    int getDefinedFirstBarPosition() const { return m_definedFirstBarPosition; }
    void setDefinedFirstBarPosition(int position) { m_definedFirstBarPosition = position; }
    /** A defined first bar counts while it is 0 or more. */
    bool isDefinedFirstBarPositionSet() const { return m_definedFirstBarPosition >= 0; }
    void resetDefinedFirstBarPosition() { m_definedFirstBarPosition = -1; }
    double getPhaseOffset() const { return m_phaseOffset; }
    void setPhaseOffset(double beats) { m_phaseOffset = beats; }
    int getOriginalPhase() const { return m_originalPhase; }
    void setOriginalPhase(int position) { m_originalPhase = position; }
    int getBeatPhaseOffset() const { return m_beatPhaseOffset; }
    void setBeatPhaseOffset(int offset) { m_beatPhaseOffset = offset; }
    /** Keeps a copy of the beat phase offset to restore later. */
    void holdBeatPhaseOffset() { m_originalBeatPhaseOffset = m_beatPhaseOffset; }
    /** Restores the beat phase offset from the held copy. */
    void resetBeatPhaseOffset() { m_beatPhaseOffset = m_originalBeatPhaseOffset; }
    int getOriginalBeatPhaseOffset() const { return m_originalBeatPhaseOffset; }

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
    int m_readIndex = 0;
    int m_writeIndex = 1;
    std::unique_ptr<BPMMap> m_bpmMap;
    double m_currentBpm = -1.0;
    double m_definedTempo = 0.0;
    double m_initialTempo = 0.0;
    int m_currentFirstBeatPosition = 0;
    int m_definedFirstBarPosition = -1;
    double m_phaseOffset = 0.0;
    int m_originalPhase = 0;
    int m_beatPhaseOffset = 0;
    int m_originalBeatPhaseOffset = 0;
};
