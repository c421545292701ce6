#pragma once
// A deck's waveform store filled from a generated track, and marker pictures drawn from
// small generated SVG files, for the waveform layers and the scrolling waveform.
#include "controls/waveform/WaveformSampler.h"
#include "gui/marker/SVGMarker.h"
#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/controls/support/WaveformStoreSupport.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace waveformtest {

constexpr int kRate = 44100;
/** 120 beats a minute at 44.1 kHz. */
constexpr int kBeat = 22050;

/** A click track at 120 BPM whose beats fall every 22050 samples. */
inline const SyntheticTracks::Track& clickTrack()
{
    static const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 60.0);
    return track;
}

/** The engine's level values of a track: the largest magnitude of each block of 256 samples. */
inline std::vector<float> levelValues(const SyntheticTracks::Track& track)
{
    std::vector<float> values;
    const int blocks = track.length() / WaveformSampler::samplesPerValue;
    values.reserve(size_t(blocks));
    for (int block = 0; block < blocks; ++block) {
        float largest = 0.0f;
        for (int i = 0; i < WaveformSampler::samplesPerValue; ++i)
            largest = std::max(largest, std::fabs(track.left[size_t(block * WaveformSampler::samplesPerValue + i)]));
        values.push_back(std::min(largest, 1.0f));
    }
    return values;
}

/** The track's beats as the engine's grid records, none anchored. */
inline std::vector<controlstest::GridRecord> gridOf(const std::vector<int>& beats)
{
    std::vector<controlstest::GridRecord> records;
    for (size_t i = 0; i < beats.size(); ++i)
        records.push_back({beats[i], int(i), 0});
    return records;
}

/**
    Fills a store as the engine's bridge does for a loaded track: length and rate, the
    first loadedFraction of the level values, then the grid (the track's own beats unless
    beats is given).
*/
inline void fillStore(WaveformSampler& store, const SyntheticTracks::Track& track, double loadedFraction = 1.0,
                      const std::vector<int>& beats = {})
{
    store.setMaxWaveformZoomValue(40.0f);
    store.setTrackLength(track.length());
    store.setSampleRate(track.sampleRate);
    std::vector<float> values = levelValues(track);
    values.resize(size_t(double(values.size()) * loadedFraction));
    store.addWaveformData(controlstest::waveformValues(values));
    store.setPhaseGridData(controlstest::gridData(gridOf(beats.empty() ? track.beats : beats)));
}

/** A marker picture: a filled rectangle of one colour, drawn through an SVG document and item. */
class MarkerPicture
{
public:
    MarkerPicture(int width, int height, const QColor& color, double topMargin = 0.0, double bottomMargin = 0.0)
    {
        const QString path = m_dir.filePath("marker.svg");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                                      "<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"%3\"/></svg>")
                           .arg(width)
                           .arg(height)
                           .arg(color.name())
                           .toUtf8());
        }
        file.close();
        m_document.setSource(QUrl::fromLocalFile(path));
        m_item.setSize(QSizeF(width, height));
        m_item.setDoc(&m_document);
        m_marker.setSVG(&m_item);
        m_marker.setTopMargin(topMargin);
        m_marker.setBottomMargin(bottomMargin);
    }

    SVGMarker* marker() { return &m_marker; }

private:
    QTemporaryDir m_dir;
    DeclarativeSvgDocument m_document;
    DeclarativeSvgItem m_item;
    SVGMarker m_marker;
};

/** The columns of image that hold a pixel close to color. */
inline std::vector<int> columnsWith(const QImage& image, const QColor& color, int tolerance = 40)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 128 && std::abs(pixel.red() - color.red()) < tolerance
                && std::abs(pixel.green() - color.green()) < tolerance
                && std::abs(pixel.blue() - color.blue()) < tolerance) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

} // namespace waveformtest
