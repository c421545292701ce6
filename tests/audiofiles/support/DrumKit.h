#pragma once
// The drum kit the tempo and beat-grid tests build their grooves from: each sound is
// added into a track at a sample position, so a groove's true beats are known exactly.
#include "tests/common/SyntheticTracks.h"

#include <algorithm>
#include <cmath>

namespace drum_kit {

using SyntheticTracks::Noise;
using SyntheticTracks::Track;

/** A silent stereo track of the given length for a kit to play into. */
inline Track silence(double seconds, int sampleRate)
{
    Track track;
    track.sampleRate = sampleRate;
    track.left.assign(size_t(seconds * sampleRate), 0.0f);
    track.right = track.left;
    return track;
}

/** The drum and bass sounds, each added at a sample position. */
class Kit
{
public:
    explicit Kit(Track& track)
        : m_track(track)
    {
    }

    /** A decaying low sine burst. */
    void kick(double at)
    {
        add(at, 0.3, [](double t, Noise&) { return 0.9 * std::sin(2.0 * M_PI * 60.0 * t) * std::exp(-t / 0.08); });
    }
    /** A short noise burst. */
    void hat(double at)
    {
        add(at, 0.03, [](double t, Noise& noise) { return 0.25 * noise.next() * std::exp(-t / 0.008); });
    }
    /** A long noise burst, brighter than the closed hat. */
    void openHat(double at)
    {
        add(at, 0.2, [previous = 0.0](double t, Noise& noise) mutable {
            const double white = noise.next();
            const double bright = white - previous;
            previous = white;
            return 0.2 * bright * std::exp(-t / 0.06);
        });
    }
    /** A noise burst with a tone under it. */
    void snare(double at)
    {
        add(at, 0.15, [](double t, Noise& noise) {
            return (0.4 * noise.next() + 0.3 * std::sin(2.0 * M_PI * 190.0 * t)) * std::exp(-t / 0.04);
        });
    }
    /** A low tone of the given length, with short fades so it starts without a click. */
    void bass(double at, double seconds)
    {
        add(at, seconds, [seconds](double t, Noise&) {
            const double fade = std::min({1.0, t / 0.005, (seconds - t) / 0.005});
            return 0.5 * fade * std::sin(2.0 * M_PI * 45.0 * t);
        });
    }
    /** A held note of the given pitch and length: a few harmonics, fading in and
        out over 10 ms. */
    void note(double at, double seconds, double frequency)
    {
        add(at, seconds, [seconds, frequency](double t, Noise&) {
            const double fade = std::min({1.0, t / 0.01, (seconds - t) / 0.01});
            double sound = 0.0;
            for (int harmonic = 1; harmonic <= 4; ++harmonic)
                sound += std::sin(2.0 * M_PI * harmonic * frequency * t) / harmonic;
            return 0.08 * fade * sound;
        });
    }
    /** A crash cymbal: a loud, bright noise that rings for a second. */
    void crash(double at)
    {
        add(at, 1.2, [previous = 0.0](double t, Noise& noise) mutable {
            const double white = noise.next();
            const double bright = white - 0.5 * previous;
            previous = white;
            return 0.5 * bright * std::exp(-t / 0.35);
        });
    }
    /** A hand clap: three quick bursts of bright noise a few milliseconds apart, then a short tail. */
    void clap(double at)
    {
        add(at, 0.12, [previous = 0.0](double t, Noise& noise) mutable {
            const double white = noise.next();
            const double bright = white - 0.7 * previous;
            previous = white;
            const double burst = std::fmod(t, 0.009);
            const double envelope = t < 0.027 ? std::exp(-burst / 0.002) : 0.6 * std::exp(-(t - 0.027) / 0.03);
            return 0.45 * bright * envelope;
        });
    }
    /** A short click: two milliseconds of decaying noise. */
    void click(double at)
    {
        add(at, 0.002, [](double t, Noise& noise) { return 0.9 * noise.next() * (1.0 - t / 0.002); });
    }

private:
    template <typename Sound>
    void add(double at, double seconds, Sound sound)
    {
        const long long start = std::llround(at);
        const int length = int(seconds * m_track.sampleRate);
        for (int n = 0; n < length; ++n)
            SyntheticTracks::detail::addSample(m_track, start + n,
                                               float(sound(double(n) / m_track.sampleRate, m_noise)));
    }

    Track& m_track;
    Noise m_noise;
};

} // namespace drum_kit
