#pragma once
// A deck's waveform store as the bridge fills it: level values and beat-grid records as
// the engine packs them, and a log of the signals the store emits.
#include "controls/waveform/WaveformSampler.h"

#include <QByteArray>
#include <QObject>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace controlstest {

/** Level values as the engine sends them: native 32-bit floats. */
inline QByteArray waveformValues(const std::vector<float>& values)
{
    QByteArray bytes(int(values.size() * sizeof(float)), Qt::Uninitialized);
    if (!values.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/** One beat of the engine's grid. */
struct GridRecord
{
    std::int32_t position;
    std::int32_t beatNumber;
    std::int32_t anchorFlag;
};

/** Beat-grid records as the engine packs them: three little-endian int32 each. */
inline QByteArray gridData(const std::vector<GridRecord>& records)
{
    QByteArray bytes(int(records.size() * 12), Qt::Uninitialized);
    char* out = bytes.data();
    for (const GridRecord& record : records) {
        qToLittleEndian<std::int32_t>(record.position, out);
        qToLittleEndian<std::int32_t>(record.beatNumber, out + 4);
        qToLittleEndian<std::int32_t>(record.anchorFlag, out + 8);
        out += 12;
    }
    return bytes;
}

/** The positions of a store's beat-grid markers, in list order. */
inline std::vector<int> markerPositions(const WaveformSampler& store)
{
    std::vector<int> positions;
    for (const WaveformSampler::PhaseGridMarker* marker : store.getPhaseGridMarkers())
        positions.push_back(marker->position);
    return positions;
}

/** The signals a store emits, by name, in order; the scratch wheel mode as "mode=<n>". */
class StoreSignals
{
public:
    explicit StoreSignals(WaveformSampler* store)
    {
        const auto log = [this](const char* name) { return [this, name] { names.emplace_back(name); }; };
        QObject::connect(store, &WaveformSampler::markerPositionChanged, &m_context, log("markerPositionChanged"));
        QObject::connect(store, &WaveformSampler::newSamplesProcessed, &m_context, log("newSamplesProcessed"));
        QObject::connect(store, &WaveformSampler::phaseGridMarkersLoaded, &m_context, log("phaseGridMarkersLoaded"));
        QObject::connect(store, &WaveformSampler::newTrack, &m_context, log("newTrack"));
        QObject::connect(store, &WaveformSampler::newTrackLoaded, &m_context, log("newTrackLoaded"));
        QObject::connect(store, &WaveformSampler::tempoAnchorsChanged, &m_context, log("tempoAnchorsChanged"));
        QObject::connect(store, &WaveformSampler::waveformZoomChanged, &m_context,
                         [this](float) { names.emplace_back("waveformZoomChanged"); });
        QObject::connect(store, &WaveformSampler::scratchWheelModeChanged, &m_context,
                         [this](int mode) { names.push_back("mode=" + std::to_string(mode)); });
        QObject::connect(store, &WaveformSampler::regularBeatLengthChanged, &m_context,
                         log("regularBeatLengthChanged"));
        QObject::connect(store, &WaveformSampler::fileLoadAborted, &m_context, log("fileLoadAborted"));
        QObject::connect(store, &WaveformSampler::mostRightSampleChanged, &m_context, log("mostRightSampleChanged"));
        QObject::connect(store, &WaveformSampler::mostLeftSampleChanged, &m_context, log("mostLeftSampleChanged"));
    }

    std::vector<std::string> names;

private:
    // Disconnects the log when it goes, whatever the store does afterwards.
    QObject m_context;
};

} // namespace controlstest
