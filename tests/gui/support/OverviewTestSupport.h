#pragma once
// Stores of an even loudness for the overview's tests, and what a picture of it shows.
#include "controls/waveform/WaveformSampler.h"
#include "tests/controls/support/WaveformStoreSupport.h"

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <vector>

namespace overviewtest {

/** About 20 s at 44.1 kHz, whole blocks of 256 samples: the loaded fraction reaches 1. */
constexpr int kLength = 256 * 3500;

/**
    Fills a store as the engine's bridge does for a track of length samples whose every
    block has the same level, up to loadedFraction of the track.
*/
inline void fillEven(WaveformSampler& store, int length = kLength, float level = 0.5f, double loadedFraction = 1.0)
{
    store.setMaxWaveformZoomValue(40.0f);
    store.setTrackLength(length);
    store.setSampleRate(44100.0);
    const std::vector<float> values(size_t(double(length / WaveformSampler::samplesPerValue) * loadedFraction), level);
    store.addWaveformData(controlstest::waveformValues(values));
}

/** The rest of the track's values, after fillEven with a fraction. */
inline void loadRest(WaveformSampler& store, float level = 0.5f)
{
    const int missing = store.trackLength() / WaveformSampler::samplesPerValue - store.heldValueCount();
    store.addWaveformData(controlstest::waveformValues(std::vector<float>(size_t(missing), level)));
}

inline bool isColor(const QColor& pixel, const QColor& color, int tolerance = 40)
{
    return pixel.alpha() > 128 && std::abs(pixel.red() - color.red()) < tolerance
        && std::abs(pixel.green() - color.green()) < tolerance && std::abs(pixel.blue() - color.blue()) < tolerance;
}

/** The rows of column x that show color. */
inline std::vector<int> rowsWith(const QImage& image, int x, const QColor& color)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (isColor(image.pixelColor(x, y), color))
            rows.push_back(y);
    }
    return rows;
}

/** The columns of row y that show color. */
inline std::vector<int> columnsInRow(const QImage& image, int y, const QColor& color)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        if (isColor(image.pixelColor(x, y), color))
            columns.push_back(x);
    }
    return columns;
}

/** True when no pixel of image is drawn. */
inline bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
        }
    }
    return true;
}

/** A transparent picture of the canvas size to paint a layer into. */
inline QImage canvasImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace overviewtest
