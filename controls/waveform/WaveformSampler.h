#pragma once
// The GUI-side store of one deck's waveform: level values, their mip-map levels, the beat
// grid, tempo anchors and the cue, loop and quick-cue markers.
#include "foundation/base/refcounted.h"
#include "foundation/base/weakptr.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class WaveformViewControl;

/**
    One deck's waveform as the waveform items paint it.

    The engine's side reaches a store only through queued slot calls (the waveform bridge
    posts them by name), so a store belongs to the GUI thread and everything in it runs
    there: nothing is locked. Pointers that readers take to levels and markers stay valid
    only until the store's next slot call runs.

    Values: one level value per block of 256 track samples, in track order. Level L (slot
    L - 1 of the level table) holds the largest of 0 and each complete group of L values; a
    fold adds only the new entries of the levels it updates (the eager ones: all of them on
    short tracks, the finest and the coarsest on long ones, plus every level a read has
    asked for), so no entry is ever computed twice.

    Grid: the engine's beat grid arrives whole as 12-byte records (position, beat number,
    anchor flag; int32 each, little-endian); until it does, the store shows a grid faked at
    120 BPM. Data that holds no complete record leaves the grid in place.

    The store is shared by counted references; its registry keeps it for the life of the
    program. QML knows the type as "Sampler" but never creates one.
*/
class WaveformSampler : public QObject, public zem::refcounted
{
    Q_OBJECT
    Q_PROPERTY(int trackLength READ trackLength)
    Q_PROPERTY(int regularBeatLength READ getRegularBeatLength NOTIFY regularBeatLengthChanged)

public:
    /** The kind of a marker. */
    enum MarkerType
    {
        CueMarkerType = 0,
        QuickCueMarkerType = 1,
        LoopInMarkerType = 2,
        LoopOutMarkerType = 3,
        PhaseGridMarkerType = 4
    };

    /** What every marker has: its place in the track and where a painter last drew it. */
    struct Marker
    {
        Marker(MarkerType markerType, int markerPosition)
            : position(markerPosition)
            , type(markerType)
        {
        }
        /** Samples from the track's start. */
        int position;
        /** Horizontal position of the last drawing; -1.0 while not placed. */
        double pixelPosition = -1.0;
        MarkerType type;
    };

    /** The loop-in or loop-out marker. */
    struct LoopMarker : Marker
    {
        LoopMarker(MarkerType markerType, int markerPosition)
            : Marker(markerType, markerPosition)
        {
        }
    };

    /** One beat of the grid. */
    struct PhaseGridMarker : Marker
    {
        PhaseGridMarker(int markerPosition, int beat, bool anchor)
            : Marker(PhaseGridMarkerType, markerPosition)
            , beatNumber(beat)
            , isAnchor(anchor)
            , isDownBeat((beat & 3) == 0)
        {
        }
        /** The engine's number of the beat, a multiple of 4 on a bar's first beat; -1 for
            the guard markers before and after the grid. */
        int beatNumber;
        /** The beat is a tempo anchor. */
        bool isAnchor;
        /** The beat opens a bar. */
        bool isDownBeat;
    };

    /** The cue marker (index -1) or a quick-cue marker (index 1 to 5). */
    struct CueMarker : Marker
    {
        CueMarker(MarkerType markerType, int markerPosition, int cueIndex);
        /** 1 to 5 for a quick cue, -1 for the cue marker. */
        int index;
        /** The index as text. */
        QString label;
        /** Where the overview last drew the label; null until then. */
        QRect labelRect;
    };

    /** A coloured stretch of the track for the overview's part painter; nothing adds any. */
    struct Part
    {
        int kind = 0;
        QColor color;
        int start = 0;
        int end = 0;
    };

    using PhaseGridMarkerList = std::vector<PhaseGridMarker*>;
    using CueMarkerList = std::vector<CueMarker*>;
    using PartList = std::vector<Part*>;

    /** Samples per level value, the engine's waveform block length. */
    static constexpr int samplesPerValue = 256;
    /** The number of quick cues, each with its marker. */
    static constexpr int quickCueCount = 5;

    /** Only for the QML type: a store needs a deck, so this reports a fatal error. */
    WaveformSampler();
    /** The empty store of deck (0-based). parent is not used: the count keeps the store. */
    explicit WaveformSampler(int deck, QObject* parent = nullptr);
    /** Releases every level and marker. */
    ~WaveformSampler() override;

    /** Registers the type "Sampler" of module "Pellor" 1.0, uncreatable from QML. Once. */
    static void registerQmlType();

    /** Sets the number of finest levels every fold updates on long tracks from the view's
        longest span in seconds. */
    void setMaxWaveformZoomValue(float maxZoom);
    /** Links the registry that hears about tempo anchors; weak, so it never keeps the
        registry alive. */
    void setWaveformViewControl(WaveformViewControl* registry);

    int deckIndex() const { return m_deckIndex; }
    void setDeckIndex(int deck) { m_deckIndex = deck; }

    int trackLength() const { return m_trackLength; }
    double getSampleRate() const { return m_sampleRate; }
    /** The largest value received since the last clearing. */
    float getPeak() const { return m_peak; }

    /** True once values of a track whose length is known have been folded. */
    bool isReady() const;
    /** The fraction of the track the folded values cover, at most 1 (1 without a length). */
    double getProcessedSamples() const;
    /** Sets the number of folded values; emits newSamplesProcessed. */
    void setProcessedSamples(int count);

    /** The level of one pixel column bounded by from and to, fractions of the track length;
        0 for a column not yet received or a value outside 0 .. 1, and before the counts
        are set. Builds the level the column needs on its first read. */
    float getSampleValue(double from, double to);

    int getMostLeftSample() const { return m_mostLeftSample; }
    int getMostRightSample() const { return m_mostRightSample; }
    /** The visible window; each emits its change signal only on a change. */
    void setMostLeftSample(int sample);
    void setMostRightSample(int sample);

    /** Forgets the track: values, levels and markers. Keeps the rate, the counts, the
        window, the loop flag and the regular beat length. */
    void clearSampler();

    // Inspection of the levels, for the painters and tests.
    /** Slots of the level table (level count once a fold has run). */
    int mipMapSlotCount() const { return int(m_mipMaps.size()); }
    /** The level in slot (level slot + 1), or null when it is not built. */
    const QByteArray* mipMapLevel(int slot) const;
    /** Slots built on a read, in the order they were asked for. */
    const std::vector<int>& requestedMipMapLevels() const { return m_requestedLevels; }
    int levelCount() const { return m_levelCount; }
    int fineLevelCount() const { return m_fineLevelCount; }
    int coarseFirstLevel() const { return m_coarseFirstLevel; }
    /** The number of values of the whole track (the values held once it is loaded). */
    int valueCount() const { return m_valueCount; }
    /** The number of values folded into the levels. */
    int processedCount() const { return m_processedCount; }
    /** The number of values held. */
    int heldValueCount() const { return m_samples.size() / int(sizeof(float)); }

    // The beat grid.
    const PhaseGridMarkerList& getPhaseGridMarkers() const { return m_phaseGridMarkers; }
    int getPhaseGridMarkerCount() const { return int(m_phaseGridMarkers.size()); }
    /** The marker at index, null past the end. */
    PhaseGridMarker* getBeatMarkerAt(unsigned index) const;
    /** The beat number of the first marker; -1 without markers. */
    int getIndexOfFirstBeatMarker() const;
    int getRegularBeatLength() const { return m_regularBeatLength; }
    /** The marker at sample, or the one before it (with nearest, the closer one); the list's
        end when it is empty. */
    PhaseGridMarkerList::const_iterator getBeatMarkerAtSample(int sample, bool nearest) const;
    /** Neighbours, by identity: null past either end and for a marker not in the list. */
    PhaseGridMarker* getNextBeatMarker(PhaseGridMarker* marker) const;
    PhaseGridMarker* getPreviousBeatMarker(PhaseGridMarker* marker) const;
    /** True for a marker not in the list (the null past either end), false for every
        marker in it. */
    bool isMarkerLast(PhaseGridMarker* marker) const;
    /** Distance to the next marker rounded to 100 samples, or the regular beat length. */
    int getLengthOfBeat(PhaseGridMarker* marker) const;

    // The beat markers the scrolling view shows now.
    void clearDisplayedPhaseGridMarkers();
    void addDisplayedPhaseGridMarker(PhaseGridMarker* marker);
    void reserveMemoryDisplayedPhaseGridMarkers(int count);
    bool hasDisplayedPhaseGridMarkers() const { return !m_displayedMarkers.empty(); }
    const PhaseGridMarkerList& getDisplayedPhaseGridMarkers() const { return m_displayedMarkers; }

    // Tempo anchors.
    void addTempoAnchor(PhaseGridMarker* marker);
    void removeTempoAnchor(PhaseGridMarker* marker);
    const PhaseGridMarkerList& getTempoAnchors() const { return m_anchors; }
    int getFirstAnchorPosition() const { return m_firstAnchorPosition; }
    bool isMarkerSurroundedByAnchors(PhaseGridMarker* marker) const;
    void incrementAnchorsCount();
    void decrementAnchorsCount();
    int getAnchorsCount() const { return m_anchorCount; }
    bool hasAnchors() const { return m_anchorCount > 0; }
    bool hasExactOneAnchor() const { return m_anchorCount == 1; }

    // Cue, loop and quick-cue markers.
    CueMarker* getCueMarker() const { return m_cueMarker; }
    LoopMarker* getLoopInMarker() const { return m_loopInMarker; }
    LoopMarker* getLoopOutMarker() const { return m_loopOutMarker; }
    /** Always five markers, slot i for quick cue i + 1; position -1 while unset. */
    const CueMarkerList& getQuickCueMarkers() const { return m_quickCueMarkers; }
    bool getLoop() const { return m_loop; }
    /** Both loop markers exist and do not span exactly the whole track. */
    bool areLoopMarkersSet() const;
    const PartList& getParts() const { return m_parts; }

    // Pixel-column tests; from and to as for getSampleValue. All false without a length.
    bool isMarker(double from, double to, int position) const;
    bool isMarkerLess(double from, double to, int position) const;
    bool isMarkerBigger(double from, double to, int position) const;
    bool isSampleInRange(double from, double to, int start, int end) const;

public slots:
    void setTrackLength(int lengthInSamples);
    /** Sets the counts for the track and puts the faked grid in place; a rate <= 0 is
        ignored. */
    void setSampleRate(double sampleRate);
    /** Appends a run of values (native floats), updates the peak and folds. */
    void addWaveformData(QByteArray data);
    void fileLoaded();
    void newFile();
    void abortingFileLoading();
    void setScratchWheelMode(int mode);
    /** Scans the values not yet folded for a new peak. */
    void findPeak();
    /** Folds the values received so far into the levels it updates. */
    void createMipMap();
    /** Adds the new entries of level (1 or more) to currentSamples. */
    void appendToMipMapLevels(int level, QByteArray* currentSamples);
    /** The slot a column of timeSpan (a fraction of the track) reads; 0 without slots. */
    int calculateMipMapIndex(double timeSpan);
    /** The 0-based deck number of a property path whose second name is "Deck<n>"; -1
        otherwise. */
    int getIndexFromPath(QString path);
    void saveMipMapLevels();

    void setRegularBeatLength(int length);
    /** Replaces the grid by the records of data. */
    void setPhaseGridData(QByteArray data);
    /** Replaces the grid by count beats of beatLength samples from the track's start. */
    void createFakedPhaseGridData(int beatLength, int count);
    void setLoopInMarker(int positionInSamples);
    void setLoopOutMarker(int positionInSamples);
    void setCueMarker(int markerPosition);
    /** Moves quick cue quickCueIndex (0 to 4; others are ignored). */
    void setQuickCueMarker(int quickCueIndex, int positionInSamples);
    /** Toggles the loop flag when the loop markers make a loop. */
    void switchLoop();

signals:
    void markerPositionChanged();
    void newSamplesProcessed();
    void phaseGridMarkersLoaded();
    void newTrack();
    void newTrackLoaded();
    void tempoAnchorsChanged();
    void waveformZoomChanged(float value);
    void scratchWheelModeChanged(int value);
    void regularBeatLengthChanged();
    void fileLoadAborted();
    void mostRightSampleChanged();
    void mostLeftSampleChanged();

private:
    // The grid's and markers' half lives in WaveformSamplerGrid.cpp.
    void _clearMarkers();
    void _deleteGrid();
    void _noticeTrackHasAnchors(bool hasAnchors);
    void _appendTempoAnchor(PhaseGridMarker* marker);
    bool _isLoopWholeTrack() const;
    double _fraction(int position) const;

    int m_mostRightSample = 0;
    int m_mostLeftSample = 0;
    float m_peak = 0.0f;
    int m_deckIndex = -1;
    zem::weakptr<WaveformViewControl> m_registry;
    int m_trackLength = 0;
    double m_sampleRate = 0.0;
    int m_regularBeatLength = 0;
    bool m_loop = false;
    std::vector<std::unique_ptr<QByteArray>> m_mipMaps;
    std::vector<int> m_requestedLevels;
    int m_levelCount = 0;
    int m_fineLevelCount = 0;
    int m_coarseFirstLevel = 0;
    QByteArray m_samples;
    int m_valueCount = 0;
    int m_processedCount = 0;
    PhaseGridMarkerList m_displayedMarkers;
    PhaseGridMarkerList m_phaseGridMarkers;
    PhaseGridMarkerList m_pendingMarkers;
    PhaseGridMarkerList m_anchors;
    int m_anchorCount = 0;
    int m_expectedMarkerCount = 0;
    int m_firstAnchorPosition = -1;
    LoopMarker* m_loopInMarker = nullptr;
    LoopMarker* m_loopOutMarker = nullptr;
    CueMarker* m_cueMarker = nullptr;
    CueMarkerList m_quickCueMarkers;
    PartList m_parts;
};
