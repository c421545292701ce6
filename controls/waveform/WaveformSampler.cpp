// The values and their levels; the grid and the markers are in WaveformSamplerGrid.cpp.
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"

#include "foundation/base/FatalError.h"

#include <QCoreApplication>
#include <QtQml>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

/** Levels from this many on make a long track, whose folds skip the middle levels. */
constexpr int kLongTrackLevels = 50;
/** Below the coarsest level, the number of further coarse levels every fold updates. */
constexpr int kCoarseLevels = 20;

const float* valuesOf(const QByteArray& array)
{
    return reinterpret_cast<const float*>(array.constData());
}

int entriesOf(const QByteArray& array)
{
    return array.size() / int(sizeof(float));
}

/** trunc(x) clamped to lowest .. highest; NaN gives lowest. Keeps double-to-int
    conversions defined whatever the caller passes. */
int truncClamped(double x, int lowest, int highest)
{
    if (!(x > double(lowest)))
        return lowest;
    if (x >= double(highest))
        return highest;
    return int(x);
}

} // namespace

WaveformSampler::CueMarker::CueMarker(MarkerType markerType, int markerPosition, int cueIndex)
    : Marker(markerType, markerPosition)
    , index(cueIndex)
    , label(QStringLiteral("%1").arg(cueIndex))
{
}

WaveformSampler::WaveformSampler()
    : WaveformSampler(-1, nullptr)
{
    // Only QML would make a store without a deck, and one it made would never be filled.
    Pellor::fatalError(QCoreApplication::translate("FatalWarning", "FATAL ERROR!!!"));
}

WaveformSampler::WaveformSampler(int deck, QObject*)
    : QObject(nullptr)
    , m_deckIndex(deck)
{
    for (int i = 0; i < quickCueCount; ++i)
        m_quickCueMarkers.push_back(new CueMarker(QuickCueMarkerType, -1, i + 1));
}

WaveformSampler::~WaveformSampler()
{
    _clearMarkers();
    for (CueMarker* marker : m_quickCueMarkers)
        delete marker;
    m_quickCueMarkers.clear();
}

void WaveformSampler::registerQmlType()
{
    static std::atomic<bool> registered {false};
    if (registered.exchange(true))
        return;
    qmlRegisterUncreatableType<WaveformSampler>(
        "Pellor", 1, 0, "Sampler", QStringLiteral("A waveform store belongs to a deck; ask the script root for it"));
}

void WaveformSampler::setMaxWaveformZoomValue(float maxZoom)
{
    m_fineLevelCount = truncClamped(2.0 * std::ceil(double(maxZoom) * 0.425), 0, std::numeric_limits<int>::max());
}

void WaveformSampler::setWaveformViewControl(WaveformViewControl* registry)
{
    m_registry = registry;
}

bool WaveformSampler::isReady() const
{
    return !m_samples.isEmpty() && m_processedCount > 0 && m_trackLength > 0;
}

double WaveformSampler::getProcessedSamples() const
{
    const float fraction = float(m_processedCount) * float(samplesPerValue) / float(m_trackLength);
    if (!std::isfinite(fraction))
        return 1.0;
    return std::min(double(fraction), 1.0);
}

void WaveformSampler::setProcessedSamples(int count)
{
    m_processedCount = count;
    emit newSamplesProcessed();
}

float WaveformSampler::getSampleValue(double from, double to)
{
    // No slots before the counts of a track are set: there is no level to read.
    if (m_mipMaps.empty())
        return 0.0f;
    const double width = to - from;
    const int slot = calculateMipMapIndex(width);
    const int nominalEntries =
        truncClamped(std::floor(double(m_valueCount) / double(slot + 1) + 0.5), 0, std::numeric_limits<int>::max());
    std::unique_ptr<QByteArray>& level = m_mipMaps[size_t(slot)];
    if (!level) {
        level = std::make_unique<QByteArray>();
        appendToMipMapLevels(slot + 1, level.get());
        m_requestedLevels.push_back(slot);
    }
    // Snapped down to a multiple of its width, a column reads the same entry while the
    // view scrolls by less than a column.
    const double columnStart = from - std::fmod(from, width);
    if (std::isnan(columnStart))
        return 0.0f;
    const int entry =
        std::max(0, std::min(truncClamped(columnStart * nominalEntries, 0, nominalEntries), nominalEntries - 1));
    if (entry >= entriesOf(*level))
        return 0.0f;
    const float value = valuesOf(*level)[entry];
    return value >= 0.0f && value <= 1.0f ? value : 0.0f;
}

void WaveformSampler::setMostLeftSample(int sample)
{
    if (sample == m_mostLeftSample)
        return;
    m_mostLeftSample = sample;
    emit mostLeftSampleChanged();
}

void WaveformSampler::setMostRightSample(int sample)
{
    if (sample == m_mostRightSample)
        return;
    m_mostRightSample = sample;
    emit mostRightSampleChanged();
}

void WaveformSampler::clearSampler()
{
    m_samples.clear();
    m_requestedLevels.clear();
    m_mipMaps.clear();
    _clearMarkers();
    for (CueMarker* marker : m_quickCueMarkers)
        delete marker;
    m_quickCueMarkers.clear();
    for (int i = 0; i < quickCueCount; ++i)
        m_quickCueMarkers.push_back(new CueMarker(QuickCueMarkerType, -1, i + 1));
    m_peak = 0.0f;
    m_processedCount = 0;
    m_anchorCount = 0;
    m_trackLength = 0;
}

const QByteArray* WaveformSampler::mipMapLevel(int slot) const
{
    if (slot < 0 || slot >= int(m_mipMaps.size()))
        return nullptr;
    return m_mipMaps[size_t(slot)].get();
}

void WaveformSampler::setTrackLength(int lengthInSamples)
{
    m_trackLength = lengthInSamples;
}

void WaveformSampler::setSampleRate(double sampleRate)
{
    // A rate of 0 would make every count below infinite.
    if (!(sampleRate > 0.0))
        return;
    m_sampleRate = sampleRate;
    const double length = double(m_trackLength);
    const int valueCount = truncClamped(length / samplesPerValue, 0, std::numeric_limits<int>::max());
    // A level longer than the track holds no entry; the bound keeps a rate far below any
    // audio rate from asking for millions of empty slots.
    m_levelCount = truncClamped(length / sampleRate, 0, std::max(valueCount, 1));
    if (m_levelCount <= 0)
        m_levelCount = 1;
    m_coarseFirstLevel = std::max(m_levelCount - kCoarseLevels, 0);
    m_valueCount = valueCount;

    // One beat at 120 BPM.
    const int beatLength = truncClamped(sampleRate * 60.0 / 120.0, 0, std::numeric_limits<int>::max());
    const int beatCount = beatLength > 0 ? truncClamped(length / beatLength, 0, std::numeric_limits<int>::max()) : 0;
    createFakedPhaseGridData(beatLength, beatCount);
}

void WaveformSampler::addWaveformData(QByteArray data)
{
    m_samples.append(data);
    // The peak scan starts at the fraction of the track folded so far, which appending
    // does not change.
    findPeak();
    createMipMap();
}

void WaveformSampler::fileLoaded()
{
    m_valueCount = heldValueCount();
    emit newTrackLoaded();
}

void WaveformSampler::newFile()
{
    clearSampler();
    emit newTrack();
}

void WaveformSampler::abortingFileLoading()
{
    clearSampler();
    emit fileLoadAborted();
}

void WaveformSampler::setScratchWheelMode(int mode)
{
    emit scratchWheelModeChanged(mode);
}

void WaveformSampler::findPeak()
{
    const double processed = getProcessedSamples();
    const int held = heldValueCount();
    const float* values = valuesOf(m_samples);
    for (int i = truncClamped(held * processed, 0, held); i < held; ++i) {
        if (values[i] > m_peak)
            m_peak = values[i];
    }
}

void WaveformSampler::createMipMap()
{
    int fineLast = m_levelCount;
    int coarseFirst = 1;
    if (m_levelCount >= kLongTrackLevels) {
        fineLast = std::min(m_fineLevelCount, m_levelCount);
        coarseFirst = m_coarseFirstLevel;
    }
    m_mipMaps.resize(size_t(std::max(m_levelCount, 0)));

    const auto update = [this](int level) {
        std::unique_ptr<QByteArray>& slot = m_mipMaps[size_t(level - 1)];
        if (!slot)
            slot = std::make_unique<QByteArray>();
        appendToMipMapLevels(level, slot.get());
    };
    for (int level = 1; level <= fineLast; ++level)
        update(level);
    for (int level = std::max(coarseFirst, 1); level <= m_levelCount; ++level)
        update(level);
    for (const int slot : m_requestedLevels) {
        if (slot < int(m_mipMaps.size()))
            appendToMipMapLevels(slot + 1, m_mipMaps[size_t(slot)].get());
    }

    m_processedCount = heldValueCount();
    emit newSamplesProcessed();
}

void WaveformSampler::appendToMipMapLevels(int level, QByteArray* currentSamples)
{
    if (currentSamples == nullptr || level < 1)
        return;
    const int held = heldValueCount();
    const int target = held / level;
    const int have = entriesOf(*currentSamples);
    currentSamples->resize(target * int(sizeof(float)));
    if (have >= target)
        return;
    const float* values = valuesOf(m_samples);
    float* entries = reinterpret_cast<float*>(currentSamples->data());
    for (int entry = have; entry < target; ++entry) {
        // NaN never compares greater, so it never becomes the maximum.
        float largest = 0.0f;
        const float* group = values + size_t(entry) * size_t(level);
        for (int i = 0; i < level; ++i) {
            if (group[i] > largest)
                largest = group[i];
        }
        entries[entry] = largest;
    }
}

int WaveformSampler::calculateMipMapIndex(double timeSpan)
{
    if (m_mipMaps.empty())
        return 0;
    return truncClamped(double(m_valueCount) * timeSpan, 0, int(m_mipMaps.size()) - 1);
}

int WaveformSampler::getIndexFromPath(QString path)
{
    QString name = path.section(QLatin1Char('/'), 2, 2);
    name.remove(QStringLiteral("Deck"), Qt::CaseInsensitive);
    bool read = false;
    const int number = name.toInt(&read, 10);
    return read && number > 0 ? number - 1 : -1;
}

void WaveformSampler::saveMipMapLevels() {}
