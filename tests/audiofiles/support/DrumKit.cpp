// The kits' sounds. Compiled with optimisation, unlike the tests (see the folder's
// CMakeLists): the tables make thousands of tracks, and unoptimised, mixing the hits
// took longer than analysing the tracks.
#include "tests/audiofiles/support/DrumKit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace drum_kit {

/** A silent stereo track of the given length for a kit to play into. */
Track silence(double seconds, int sampleRate)
{
    Track track;
    track.sampleRate = sampleRate;
    track.left.assign(size_t(seconds * sampleRate), 0.0f);
    track.right = track.left;
    return track;
}

namespace {

/** The hit in tests/fixtures/drumkits/<kit>/<name>.wav; throws when it cannot be read. */
Sample loadSample(const char* kit, const char* name)
{
    const char* source = std::getenv("ZORVANE_SOURCE_DIR");
    const juce::File file = juce::File(juce::String(source ? source : "."))
                                .getChildFile("tests/fixtures/drumkits")
                                .getChildFile(kit)
                                .getChildFile(juce::String(name) + ".wav");
    // The format's reader takes a missing stream for a valid one.
    std::unique_ptr<juce::FileInputStream> stream = file.createInputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(stream ? wav.createReaderFor(stream.release(), true) : nullptr);
    if (!reader || int(reader->sampleRate) != sampleFileRate || reader->numChannels != 1)
        throw std::runtime_error("no mono 44.1 kHz drum sound at " + file.getFullPathName().toStdString());
    juce::AudioBuffer<float> buffer(1, int(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return Sample(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
}

} // namespace

/** A recorded kit's hits. */
struct Recorded
{
    Sample kick;
    Sample snare;
    /** Layered with the snare on the backbeat where the kit has one. */
    Sample clap;
    Sample hat;
    Sample openHat;
    Sample crash;
    /** A side stick or a clave: the kit's short click. */
    Sample click;
    /** The cymbal or bell that keeps time: a ride, or the drum machine's cowbell. */
    Sample ride;
    /** A high tom, or the drum machine's conga. */
    Sample tom;
};

/** The hits of a recorded kit, read once. */
const Recorded& recorded(Kind kind)
{
    static const Recorded rock {
        loadSample("GMRockKit", "kick"),      loadSample("GMRockKit", "snare"),   Sample(),
        loadSample("GMRockKit", "hat"),       loadSample("GMRockKit", "openhat"), loadSample("GMRockKit", "crash"),
        loadSample("GMRockKit", "sidestick"), loadSample("GMRockKit", "ride"),    loadSample("GMRockKit", "tom")};
    static const Recorded machine {
        loadSample("TR808EmulationKit", "kick"),    loadSample("TR808EmulationKit", "snare"),
        loadSample("TR808EmulationKit", "clap"),    loadSample("TR808EmulationKit", "hat"),
        loadSample("TR808EmulationKit", "openhat"), loadSample("TR808EmulationKit", "crash"),
        loadSample("TR808EmulationKit", "clave"),   loadSample("TR808EmulationKit", "cowbell"),
        loadSample("TR808EmulationKit", "conga")};
    return kind == Kind::Recorded808 ? machine : rock;
}

namespace {

/** A two-pole band-pass (the audio EQ cookbook's, peak gain 1) for coloured noise. */
class BandPass
{
public:
    BandPass(double centre, double q, int sampleRate)
    {
        const double w = 2.0 * M_PI * centre / sampleRate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        m_b0 = alpha / a0;
        m_a1 = -2.0 * std::cos(w) / a0;
        m_a2 = (1.0 - alpha) / a0;
    }

    double next(double in)
    {
        const double out = m_b0 * in - m_b0 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        m_x2 = m_x1;
        m_x1 = in;
        m_y2 = m_y1;
        m_y1 = out;
        return out;
    }

private:
    double m_b0, m_a1, m_a2;
    double m_x1 = 0.0, m_x2 = 0.0, m_y1 = 0.0, m_y2 = 0.0;
};

/** Noise falling by about 3 dB an octave (three one-pole filters summed), darker than
    the white noise of the other snares. */
class PinkNoise
{
public:
    double next(double white)
    {
        m_b0 = 0.99765 * m_b0 + white * 0.0990460;
        m_b1 = 0.96300 * m_b1 + white * 0.2965164;
        m_b2 = 0.57000 * m_b2 + white * 1.0526913;
        return (m_b0 + m_b1 + m_b2 + white * 0.1848) * 0.25;
    }

private:
    double m_b0 = 0.0, m_b1 = 0.0, m_b2 = 0.0;
};

/** Noise with its lows taken out (a first difference), at a level, decaying: a hi-hat or a cymbal. */
auto brightNoise(double level, double decay)
{
    return [level, decay, previous = 0.0](double t, Noise& noise) mutable {
        const double white = noise.next();
        const double value = white - previous;
        previous = white;
        return level * value * std::exp(-t / decay);
    };
}

/** Six square waves at the unrelated pitches of a drum machine's cymbals, through a
    band-pass and with their lows taken out, at a level, decaying: a metallic hat or
    cymbal rather than a noise. */
auto squareMetal(double level, double decay, double centre, int sampleRate)
{
    return [level, decay, band = BandPass(centre, 1.2, sampleRate), previous = 0.0](double t, Noise&) mutable {
        static constexpr double pitches[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
        double sum = 0.0;
        for (double pitch : pitches)
            sum += std::fmod(pitch * t, 1.0) < 0.5 ? 1.0 : -1.0;
        const double banded = band.next(sum / 6.0);
        const double value = banded - previous;
        previous = banded;
        return level * value * std::exp(-t / decay);
    };
}

} // namespace

template <typename Sound>
void Kit::once(Part part, double at, double seconds, double velocity, Sound sound)
{
    const int length = int(seconds * m_track.sampleRate);
    Sample& rendered = m_rendered[{part, length, 0.0, 0.0}];
    if (rendered.empty()) {
        rendered.resize(size_t(length));
        for (int n = 0; n < length; ++n)
            rendered[size_t(n)] = float(sound(double(n) / m_track.sampleRate, m_noise));
    }
    play(at, rendered, velocity);
}

template <typename Sound>
void Kit::pure(Part part, double at, double seconds, double velocity, Sound sound, double pitch)
{
    const int length = int(seconds * m_track.sampleRate);
    Sample& rendered = m_rendered[{part, length, seconds, pitch}];
    if (rendered.empty()) {
        rendered.resize(size_t(length));
        for (int n = 0; n < length; ++n)
            rendered[size_t(n)] = float(sound(double(n) / m_track.sampleRate));
    }
    play(at, rendered, velocity);
}

template <typename Sound>
void Kit::add(double at, double seconds, double velocity, Sound sound)
{
    const long long start = std::llround(at);
    const long long length = (long long)(seconds * m_track.sampleRate);
    const long long size = (long long)m_track.left.size();
    float* left = m_track.left.data();
    float* right = m_track.right.data();
    // Every sample is rendered, also those outside the track, so that the noise goes on the same.
    for (long long n = 0; n < length; ++n) {
        const float value = float(velocity * sound(double(n) / m_track.sampleRate, m_noise));
        const long long i = start + n;
        if (i >= 0 && i < size) {
            left[i] += value;
            right[i] += value;
        }
    }
}

void Kit::play(double at, const Sample& sample, double level)
{
    const long long start = std::llround(at);
    const long long from = std::max(0LL, -start);
    const long long to = std::min((long long)sample.size(), (long long)m_track.left.size() - start);
    float* left = m_track.left.data();
    float* right = m_track.right.data();
    const float* source = sample.data();
    for (long long n = from; n < to; ++n) {
        const float value = float(level * source[n]);
        left[start + n] += value;
        right[start + n] += value;
    }
}

void Kit::kick(double at, double velocity)
{
    switch (m_kind) {
    case Kind::Project:
        // A decaying low sine burst.
        pure(Part::Kick, at, 0.3, velocity,
             [](double t) { return 0.9 * std::sin(2.0 * M_PI * 60.0 * t) * std::exp(-t / 0.08); });
        break;
    case Kind::RecordedRock:
    case Kind::Recorded808: play(at, m_recorded->kick, velocity); break;
    case Kind::DeepSynth:
        // Falls from 120 Hz to 45 Hz and rings for most of a second: little to hear above the bass.
        once(Part::Kick, at, 0.9, velocity, [this, phase = 0.0](double t, Noise&) mutable {
            phase += 2.0 * M_PI * (45.0 + 75.0 * std::exp(-t / 0.03)) / m_track.sampleRate;
            return 0.95 * std::sin(phase) * std::exp(-t / 0.28);
        });
        break;
    case Kind::TightSynth:
        // A 250 Hz chirp down to 90 Hz, gone in a tenth of a second, with a click on top.
        once(Part::Kick, at, 0.18, velocity, [this, phase = 0.0](double t, Noise& noise) mutable {
            phase += 2.0 * M_PI * (90.0 + 160.0 * std::exp(-t / 0.006)) / m_track.sampleRate;
            const double click = t < 0.0015 ? 0.3 * noise.next() * (1.0 - t / 0.0015) : 0.0;
            return 0.9 * std::sin(phase) * std::exp(-t / 0.035) + click;
        });
        break;
    case Kind::SquareSynth:
        // 65 Hz, falling there from 130 Hz within a few milliseconds, with a millisecond of a
        // 4 kHz square on top.
        once(Part::Kick, at, 0.3, velocity, [this, phase = 0.0](double t, Noise&) mutable {
            phase += 2.0 * M_PI * (65.0 + 65.0 * std::exp(-t / 0.004)) / m_track.sampleRate;
            const double click = t < 0.001 ? (std::fmod(4000.0 * t, 1.0) < 0.5 ? 0.4 : -0.4) : 0.0;
            return 0.9 * std::sin(phase) * std::exp(-t / 0.07) + click;
        });
        break;
    }
}

void Kit::hat(double at, double velocity)
{
    switch (m_kind) {
    case Kind::Project:
        // A short noise burst.
        add(at, 0.03, velocity, [](double t, Noise& noise) { return 0.25 * noise.next() * std::exp(-t / 0.008); });
        break;
    case Kind::RecordedRock: play(at, m_recorded->hat, 0.3 * velocity); break;
    case Kind::Recorded808: play(at, m_recorded->hat, 0.35 * velocity); break;
    case Kind::DeepSynth: once(Part::Hat, at, 0.1, velocity, brightNoise(0.12, 0.025)); break;
    case Kind::TightSynth:
        // A second difference leaves only the highest noise.
        once(Part::Hat, at, 0.02, velocity, [x1 = 0.0, x2 = 0.0](double t, Noise& noise) mutable {
            const double white = noise.next();
            const double value = white - 2.0 * x1 + x2;
            x2 = x1;
            x1 = white;
            return 0.35 * 0.5 * value * std::exp(-t / 0.0035);
        });
        break;
    case Kind::SquareSynth:
        once(Part::Hat, at, 0.08, velocity, squareMetal(1.3, 0.018, 9000.0, m_track.sampleRate));
        break;
    }
}

void Kit::openHat(double at, double velocity)
{
    switch (m_kind) {
    case Kind::Project:
        // A long noise burst, brighter than the closed hat.
        add(at, 0.2, velocity, [previous = 0.0](double t, Noise& noise) mutable {
            const double white = noise.next();
            const double bright = white - previous;
            previous = white;
            return 0.2 * bright * std::exp(-t / 0.06);
        });
        break;
    case Kind::RecordedRock:
    case Kind::Recorded808: play(at, m_recorded->openHat, 0.3 * velocity); break;
    case Kind::DeepSynth: once(Part::OpenHat, at, 0.6, velocity, brightNoise(0.12, 0.18)); break;
    case Kind::TightSynth: once(Part::OpenHat, at, 0.12, velocity, brightNoise(0.3, 0.035)); break;
    case Kind::SquareSynth:
        once(Part::OpenHat, at, 0.5, velocity, squareMetal(1.0, 0.13, 8000.0, m_track.sampleRate));
        break;
    }
}

void Kit::snare(double at, double velocity)
{
    switch (m_kind) {
    case Kind::Project:
        // A noise burst with a tone under it.
        add(at, 0.15, velocity, [](double t, Noise& noise) {
            return (0.4 * noise.next() + 0.3 * std::sin(2.0 * M_PI * 190.0 * t)) * std::exp(-t / 0.04);
        });
        break;
    case Kind::RecordedRock: play(at, m_recorded->snare, 0.75 * velocity); break;
    case Kind::Recorded808:
        play(at, m_recorded->snare, 0.4 * velocity);
        play(at, m_recorded->clap, 0.6 * velocity);
        break;
    case Kind::DeepSynth:
        // Pink noise over a low body, ringing three times as long as the project's.
        once(Part::Snare, at, 0.35, velocity, [pink = PinkNoise()](double t, Noise& noise) mutable {
            return (0.6 * pink.next(noise.next()) + 0.2 * std::sin(2.0 * M_PI * 160.0 * t)) * std::exp(-t / 0.1);
        });
        break;
    case Kind::TightSynth:
        // A clap: three quick bursts of band-passed noise, then a short tail.
        once(Part::Snare, at, 0.3, velocity,
             [band = BandPass(1200.0, 1.5, m_track.sampleRate)](double t, Noise& noise) mutable {
                 constexpr double burst = 0.009;
                 const double envelope = t < 3.0 * burst ? std::exp(-std::fmod(t, burst) / 0.003)
                                                         : 0.7 * std::exp(-(t - 3.0 * burst) / 0.07);
                 return 1.6 * band.next(noise.next()) * envelope;
             });
        break;
    case Kind::SquareSynth:
        // Mostly noise, wide around 4 kHz and ringing a tenth of a second, over a body
        // falling to 200 Hz that is gone sooner.
        once(Part::Snare, at, 0.3, velocity,
             [this, band = BandPass(4000.0, 0.7, m_track.sampleRate), phase = 0.0](double t, Noise& noise) mutable {
                 phase += 2.0 * M_PI * (200.0 + 40.0 * std::exp(-t / 0.01)) / m_track.sampleRate;
                 return 0.3 * std::sin(phase) * std::exp(-t / 0.03)
                     + 0.8 * band.next(noise.next()) * std::exp(-t / 0.1);
             });
        break;
    }
}

void Kit::bass(double at, double seconds, double velocity)
{
    const auto fade = [seconds](double t) { return std::min({1.0, t / 0.005, (seconds - t) / 0.005}); };
    switch (m_kind) {
    case Kind::Project:
        // A low tone.
        pure(Part::Bass, at, seconds, velocity,
             [fade](double t) { return 0.5 * fade(t) * std::sin(2.0 * M_PI * 45.0 * t); });
        break;
    case Kind::RecordedRock:
        // A picked bass on A: its overtones fade faster than the fundamental.
        once(Part::Bass, at, seconds, velocity, [fade](double t, Noise&) {
            double sum = 0.0;
            for (int n = 1; n <= 8; ++n)
                sum += std::sin(2.0 * M_PI * 55.0 * n * t) / std::pow(n, 1.5) * std::exp(-t * n / 0.6);
            return 0.35 * fade(t) * sum;
        });
        break;
    case Kind::Recorded808:
        // A sine on G driven into saturation.
        once(Part::Bass, at, seconds, velocity, [fade](double t, Noise&) {
            return 0.5 * fade(t) * std::tanh(1.8 * std::sin(2.0 * M_PI * 49.0 * t)) / std::tanh(1.8);
        });
        break;
    case Kind::DeepSynth:
        // A sub bass on E, louder than the kick's tail.
        once(Part::Bass, at, seconds, velocity, [fade](double t, Noise&) {
            return 0.6 * fade(t) * (std::sin(2.0 * M_PI * 41.2 * t) + 0.15 * std::sin(2.0 * M_PI * 82.4 * t));
        });
        break;
    case Kind::TightSynth:
        // A plucked saw-like bass on A, fading within the note.
        once(Part::Bass, at, seconds, velocity, [fade](double t, Noise&) {
            double sum = 0.0;
            for (int n = 1; n <= 6; ++n)
                sum += std::sin(2.0 * M_PI * 55.0 * n * t) / n;
            return 0.3 * fade(t) * sum * std::exp(-t / 0.12);
        });
        break;
    case Kind::SquareSynth:
        // A pulse on D (a quarter of each period high) under two low-pass poles whose
        // cutoff closes from 1.5 kHz to 250 Hz over the first tenth of a second.
        once(Part::Bass, at, seconds, velocity, [this, fade, low1 = 0.0, low2 = 0.0](double t, Noise&) mutable {
            const double pulse = std::fmod(73.42 * t, 1.0) < 0.25 ? 1.0 : -0.33;
            const double cutoff = 250.0 + 1250.0 * std::exp(-t / 0.04);
            const double k = 1.0 - std::exp(-2.0 * M_PI * cutoff / m_track.sampleRate);
            low1 += k * (pulse - low1);
            low2 += k * (low1 - low2);
            return 0.5 * fade(t) * low2;
        });
        break;
    }
}

void Kit::crash(double at, double velocity)
{
    switch (m_kind) {
    case Kind::Project:
        // A loud, bright noise that rings for a second.
        add(at, 1.2, velocity, [previous = 0.0](double t, Noise& noise) mutable {
            const double white = noise.next();
            const double bright = white - 0.5 * previous;
            previous = white;
            return 0.5 * bright * std::exp(-t / 0.35);
        });
        break;
    case Kind::RecordedRock: play(at, m_recorded->crash, 0.4 * velocity); break;
    case Kind::Recorded808: play(at, m_recorded->crash, 0.35 * velocity); break;
    case Kind::DeepSynth: once(Part::Crash, at, 2.5, velocity, brightNoise(0.3, 0.7)); break;
    case Kind::TightSynth: once(Part::Crash, at, 0.8, velocity, brightNoise(0.45, 0.2)); break;
    case Kind::SquareSynth:
        // The hats' squares lower in the band, with a wash of noise over them.
        once(Part::Crash, at, 1.6, velocity,
             [metal = squareMetal(0.8, 0.5, 6000.0, m_track.sampleRate), wash = brightNoise(0.25, 0.4)](
                 double t, Noise& noise) mutable { return metal(t, noise) + wash(t, noise); });
        break;
    }
}

void Kit::ride(double at, double velocity)
{
    switch (m_kind) {
    case Kind::Project:
        // Bright noise over a bell's ping.
        once(Part::Ride, at, 0.8, velocity, [wash = brightNoise(0.12, 0.25)](double t, Noise& noise) mutable {
            return wash(t, noise) + 0.12 * std::sin(2.0 * M_PI * 3100.0 * t) * std::exp(-t / 0.2);
        });
        break;
    case Kind::RecordedRock: play(at, m_recorded->ride, 0.35 * velocity); break;
    case Kind::Recorded808: play(at, m_recorded->ride, 0.3 * velocity); break;
    case Kind::DeepSynth:
        // A dark, long ride.
        once(Part::Ride, at, 1.5, velocity, [wash = brightNoise(0.08, 0.6)](double t, Noise& noise) mutable {
            return wash(t, noise) + 0.08 * std::sin(2.0 * M_PI * 2200.0 * t) * std::exp(-t / 0.5);
        });
        break;
    case Kind::TightSynth:
        // A short ping.
        once(Part::Ride, at, 0.3, velocity, [wash = brightNoise(0.2, 0.06)](double t, Noise& noise) mutable {
            return wash(t, noise) + 0.2 * std::sin(2.0 * M_PI * 4700.0 * t) * std::exp(-t / 0.08);
        });
        break;
    case Kind::SquareSynth:
        once(Part::Ride, at, 0.9, velocity,
             [metal = squareMetal(0.5, 0.3, 7000.0, m_track.sampleRate)](double t, Noise& noise) mutable {
                 return metal(t, noise) + 0.1 * std::sin(2.0 * M_PI * 2600.0 * t) * std::exp(-t / 0.25);
             });
        break;
    }
}

void Kit::tom(double at, double velocity)
{
    switch (m_kind) {
    case Kind::Project:
        once(Part::Tom, at, 0.3, velocity,
             [](double t, Noise&) { return 0.6 * std::sin(2.0 * M_PI * 150.0 * t) * std::exp(-t / 0.09); });
        break;
    case Kind::RecordedRock:
    case Kind::Recorded808: play(at, m_recorded->tom, 0.6 * velocity); break;
    case Kind::DeepSynth:
        once(Part::Tom, at, 0.6, velocity, [this, phase = 0.0](double t, Noise&) mutable {
            phase += 2.0 * M_PI * (100.0 + 40.0 * std::exp(-t / 0.05)) / m_track.sampleRate;
            return 0.7 * std::sin(phase) * std::exp(-t / 0.2);
        });
        break;
    case Kind::TightSynth:
        once(Part::Tom, at, 0.15, velocity, [this, phase = 0.0](double t, Noise&) mutable {
            phase += 2.0 * M_PI * (200.0 + 100.0 * std::exp(-t / 0.01)) / m_track.sampleRate;
            return 0.6 * std::sin(phase) * std::exp(-t / 0.04);
        });
        break;
    case Kind::SquareSynth:
        once(Part::Tom, at, 0.4, velocity, [this, phase = 0.0](double t, Noise& noise) mutable {
            phase += 2.0 * M_PI * (140.0 + 40.0 * std::exp(-t / 0.02)) / m_track.sampleRate;
            const double attack = t < 0.004 ? 0.3 * noise.next() : 0.0;
            return 0.6 * std::sin(phase) * std::exp(-t / 0.12) + attack;
        });
        break;
    }
}

void Kit::clap(double at, double velocity)
{
    add(at, 0.12, velocity, [previous = 0.0](double t, Noise& noise) mutable {
        const double white = noise.next();
        const double bright = white - 0.7 * previous;
        previous = white;
        const double burst = std::fmod(t, 0.009);
        const double envelope = t < 0.027 ? std::exp(-burst / 0.002) : 0.6 * std::exp(-(t - 0.027) / 0.03);
        return 0.45 * bright * envelope;
    });
}

void Kit::note(double at, double seconds, double frequency, double velocity)
{
    pure(
        Part::Note, at, seconds, velocity,
        [seconds, frequency](double t) {
            const double fade = std::min({1.0, t / 0.01, (seconds - t) / 0.01});
            double sound = 0.0;
            for (int harmonic = 1; harmonic <= 4; ++harmonic)
                sound += std::sin(2.0 * M_PI * harmonic * frequency * t) / harmonic;
            return 0.08 * fade * sound;
        },
        frequency);
}

void Kit::click(double at, double velocity)
{
    switch (m_kind) {
    case Kind::Project:
        // Two milliseconds of decaying noise.
        add(at, 0.002, velocity, [](double t, Noise& noise) { return 0.9 * noise.next() * (1.0 - t / 0.002); });
        break;
    case Kind::RecordedRock:
    case Kind::Recorded808: play(at, m_recorded->click, 0.7 * velocity); break;
    case Kind::DeepSynth:
        // A 1 kHz beep.
        once(Part::Click, at, 0.015, velocity, [](double t, Noise&) {
            return 0.5 * std::min(1.0, t / 0.001) * std::sin(2.0 * M_PI * 1000.0 * t) * std::exp(-t / 0.006);
        });
        break;
    case Kind::TightSynth:
        // A wood block.
        once(Part::Click, at, 0.008, velocity,
             [](double t, Noise&) { return 0.7 * std::sin(2.0 * M_PI * 2500.0 * t) * std::exp(-t / 0.002); });
        break;
    case Kind::SquareSynth:
        // A rim shot: two tones a few milliseconds long.
        once(Part::Click, at, 0.02, velocity, [](double t, Noise&) {
            return 0.5 * (std::sin(2.0 * M_PI * 1700.0 * t) + 0.6 * std::sin(2.0 * M_PI * 820.0 * t))
                * std::exp(-t / 0.003);
        });
        break;
    }
}

} // namespace drum_kit
