#pragma once
// The drum kits the tempo and beat-grid tests build their grooves from: each sound is
// added into a track at a sample position, so a groove's true beats are known exactly.
// The grooves are played with several kits whose sounds differ (the kick's pitch and
// length, the backbeat's noise, the hats' length and level, the bass), so that a rule
// the analysis learns holds for drums, not for one kit.
#include "tests/common/SyntheticTracks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

/** The kits a groove can be played with. */
enum class Kind
{
    /** The project's own kit: a 60 Hz sine kick, a noise snare over a tone, short hats. */
    Project,
    /** A recorded acoustic rock kit (Hydrogen's GMRockKit) under a picked bass. */
    RecordedRock,
    /** A recorded drum machine (Hydrogen's TR808EmulationKit): a long booming kick, a
        snare and clap on the backbeat, under a saturated sine bass. */
    Recorded808,
    /** A deep 45 Hz kick ringing for most of a second, a pink-ish snare, long quiet
        hats and a sub bass. */
    DeepSynth,
    /** A tight 90 Hz kick with a click, a band-passed clap of three bursts, very short
        loud hats and a plucked bass. */
    TightSynth,
};

inline const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Project: return "Project";
    case Kind::RecordedRock: return "RecordedRock";
    case Kind::Recorded808: return "Recorded808";
    case Kind::DeepSynth: return "DeepSynth";
    case Kind::TightSynth: return "TightSynth";
    }
    return "";
}

inline const std::vector<Kind>& allKinds()
{
    static const std::vector<Kind> kinds {Kind::Project, Kind::RecordedRock, Kind::Recorded808, Kind::DeepSynth,
                                          Kind::TightSynth};
    return kinds;
}

/** One recorded hit, mono at 44.1 kHz. */
using Sample = std::vector<float>;

/** The rate the recorded hits were stored at. */
constexpr int sampleFileRate = 44100;

/** The hit in tests/fixtures/drumkits/<kit>/<name>.wav; throws when it cannot be read. */
inline Sample loadSample(const char* kit, const char* name)
{
    const char* source = std::getenv("ZORVANE_SOURCE_DIR");
    const juce::File file = juce::File(juce::String(source ? source : "."))
                                .getChildFile("tests/fixtures/drumkits")
                                .getChildFile(kit)
                                .getChildFile(juce::String(name) + ".wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (!reader || int(reader->sampleRate) != sampleFileRate || reader->numChannels != 1)
        throw std::runtime_error("no mono 44.1 kHz drum sound at " + file.getFullPathName().toStdString());
    juce::AudioBuffer<float> buffer(1, int(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return Sample(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
}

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
};

/** The hits of a recorded kit, read once. */
inline const Recorded& recorded(Kind kind)
{
    static const Recorded rock {
        loadSample("GMRockKit", "kick"),     loadSample("GMRockKit", "snare"),   Sample(),
        loadSample("GMRockKit", "hat"),      loadSample("GMRockKit", "openhat"), loadSample("GMRockKit", "crash"),
        loadSample("GMRockKit", "sidestick")};
    static const Recorded machine {loadSample("TR808EmulationKit", "kick"),    loadSample("TR808EmulationKit", "snare"),
                                   loadSample("TR808EmulationKit", "clap"),    loadSample("TR808EmulationKit", "hat"),
                                   loadSample("TR808EmulationKit", "openhat"), loadSample("TR808EmulationKit", "crash"),
                                   loadSample("TR808EmulationKit", "clave")};
    return kind == Kind::Recorded808 ? machine : rock;
}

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
inline auto brightNoise(double level, double decay)
{
    return [level, decay, previous = 0.0](double t, Noise& noise) mutable {
        const double white = noise.next();
        const double value = white - previous;
        previous = white;
        return level * value * std::exp(-t / decay);
    };
}

/** The drum and bass sounds of one kit, each added at a sample position. */
class Kit
{
public:
    explicit Kit(Track& track, Kind kind = Kind::Project)
        : m_track(track)
        , m_kind(kind)
        , m_recorded(kind == Kind::RecordedRock || kind == Kind::Recorded808 ? &recorded(kind) : nullptr)
    {
        if (m_recorded != nullptr && track.sampleRate != sampleFileRate)
            throw std::runtime_error("the recorded kits play at 44.1 kHz only");
    }

    void kick(double at)
    {
        switch (m_kind) {
        case Kind::Project:
            // A decaying low sine burst.
            add(at, 0.3, [](double t, Noise&) { return 0.9 * std::sin(2.0 * M_PI * 60.0 * t) * std::exp(-t / 0.08); });
            break;
        case Kind::RecordedRock:
        case Kind::Recorded808: play(at, m_recorded->kick, 1.0); break;
        case Kind::DeepSynth:
            // Falls from 120 Hz to 45 Hz and rings for most of a second: little to hear above the bass.
            once(Part::Kick, at, 0.9, [this, phase = 0.0](double t, Noise&) mutable {
                phase += 2.0 * M_PI * (45.0 + 75.0 * std::exp(-t / 0.03)) / m_track.sampleRate;
                return 0.95 * std::sin(phase) * std::exp(-t / 0.28);
            });
            break;
        case Kind::TightSynth:
            // A 250 Hz chirp down to 90 Hz, gone in a tenth of a second, with a click on top.
            once(Part::Kick, at, 0.18, [this, phase = 0.0](double t, Noise& noise) mutable {
                phase += 2.0 * M_PI * (90.0 + 160.0 * std::exp(-t / 0.006)) / m_track.sampleRate;
                const double click = t < 0.0015 ? 0.3 * noise.next() * (1.0 - t / 0.0015) : 0.0;
                return 0.9 * std::sin(phase) * std::exp(-t / 0.035) + click;
            });
            break;
        }
    }

    /** A closed hi-hat. */
    void hat(double at)
    {
        switch (m_kind) {
        case Kind::Project:
            // A short noise burst.
            add(at, 0.03, [](double t, Noise& noise) { return 0.25 * noise.next() * std::exp(-t / 0.008); });
            break;
        case Kind::RecordedRock: play(at, m_recorded->hat, 0.3); break;
        case Kind::Recorded808: play(at, m_recorded->hat, 0.35); break;
        case Kind::DeepSynth: once(Part::Hat, at, 0.1, brightNoise(0.12, 0.025)); break;
        case Kind::TightSynth:
            // A second difference leaves only the highest noise.
            once(Part::Hat, at, 0.02, [x1 = 0.0, x2 = 0.0](double t, Noise& noise) mutable {
                const double white = noise.next();
                const double value = white - 2.0 * x1 + x2;
                x2 = x1;
                x1 = white;
                return 0.35 * 0.5 * value * std::exp(-t / 0.0035);
            });
            break;
        }
    }

    void openHat(double at)
    {
        switch (m_kind) {
        case Kind::Project:
            // A long noise burst, brighter than the closed hat.
            add(at, 0.2, [previous = 0.0](double t, Noise& noise) mutable {
                const double white = noise.next();
                const double bright = white - previous;
                previous = white;
                return 0.2 * bright * std::exp(-t / 0.06);
            });
            break;
        case Kind::RecordedRock:
        case Kind::Recorded808: play(at, m_recorded->openHat, 0.3); break;
        case Kind::DeepSynth: once(Part::OpenHat, at, 0.6, brightNoise(0.12, 0.18)); break;
        case Kind::TightSynth: once(Part::OpenHat, at, 0.12, brightNoise(0.3, 0.035)); break;
        }
    }

    /** The backbeat: a snare, a clap or both. */
    void snare(double at)
    {
        switch (m_kind) {
        case Kind::Project:
            // A noise burst with a tone under it.
            add(at, 0.15, [](double t, Noise& noise) {
                return (0.4 * noise.next() + 0.3 * std::sin(2.0 * M_PI * 190.0 * t)) * std::exp(-t / 0.04);
            });
            break;
        case Kind::RecordedRock: play(at, m_recorded->snare, 0.75); break;
        case Kind::Recorded808:
            play(at, m_recorded->snare, 0.4);
            play(at, m_recorded->clap, 0.6);
            break;
        case Kind::DeepSynth:
            // Pink noise over a low body, ringing three times as long as the project's.
            once(Part::Snare, at, 0.35, [pink = PinkNoise()](double t, Noise& noise) mutable {
                return (0.6 * pink.next(noise.next()) + 0.2 * std::sin(2.0 * M_PI * 160.0 * t)) * std::exp(-t / 0.1);
            });
            break;
        case Kind::TightSynth:
            // A clap: three quick bursts of band-passed noise, then a short tail.
            once(Part::Snare, at, 0.3,
                 [band = BandPass(1200.0, 1.5, m_track.sampleRate)](double t, Noise& noise) mutable {
                     constexpr double burst = 0.009;
                     const double envelope = t < 3.0 * burst ? std::exp(-std::fmod(t, burst) / 0.003)
                                                             : 0.7 * std::exp(-(t - 3.0 * burst) / 0.07);
                     return 1.6 * band.next(noise.next()) * envelope;
                 });
            break;
        }
    }

    /** A bass note of the given length, with short fades so it starts without a click. */
    void bass(double at, double seconds)
    {
        const auto fade = [seconds](double t) { return std::min({1.0, t / 0.005, (seconds - t) / 0.005}); };
        switch (m_kind) {
        case Kind::Project:
            // A low tone.
            add(at, seconds, [fade](double t, Noise&) { return 0.5 * fade(t) * std::sin(2.0 * M_PI * 45.0 * t); });
            break;
        case Kind::RecordedRock:
            // A picked bass on A: its overtones fade faster than the fundamental.
            once(Part::Bass, at, seconds, [fade](double t, Noise&) {
                double sum = 0.0;
                for (int n = 1; n <= 8; ++n)
                    sum += std::sin(2.0 * M_PI * 55.0 * n * t) / std::pow(n, 1.5) * std::exp(-t * n / 0.6);
                return 0.35 * fade(t) * sum;
            });
            break;
        case Kind::Recorded808:
            // A sine on G driven into saturation.
            once(Part::Bass, at, seconds, [fade](double t, Noise&) {
                return 0.5 * fade(t) * std::tanh(1.8 * std::sin(2.0 * M_PI * 49.0 * t)) / std::tanh(1.8);
            });
            break;
        case Kind::DeepSynth:
            // A sub bass on E, louder than the kick's tail.
            once(Part::Bass, at, seconds, [fade](double t, Noise&) {
                return 0.6 * fade(t) * (std::sin(2.0 * M_PI * 41.2 * t) + 0.15 * std::sin(2.0 * M_PI * 82.4 * t));
            });
            break;
        case Kind::TightSynth:
            // A plucked saw-like bass on A, fading within the note.
            once(Part::Bass, at, seconds, [fade](double t, Noise&) {
                double sum = 0.0;
                for (int n = 1; n <= 6; ++n)
                    sum += std::sin(2.0 * M_PI * 55.0 * n * t) / n;
                return 0.3 * fade(t) * sum * std::exp(-t / 0.12);
            });
            break;
        }
    }

    /** A crash cymbal. */
    void crash(double at)
    {
        switch (m_kind) {
        case Kind::Project:
            // A loud, bright noise that rings for a second.
            add(at, 1.2, [previous = 0.0](double t, Noise& noise) mutable {
                const double white = noise.next();
                const double bright = white - 0.5 * previous;
                previous = white;
                return 0.5 * bright * std::exp(-t / 0.35);
            });
            break;
        case Kind::RecordedRock: play(at, m_recorded->crash, 0.4); break;
        case Kind::Recorded808: play(at, m_recorded->crash, 0.35); break;
        case Kind::DeepSynth: once(Part::Crash, at, 2.5, brightNoise(0.3, 0.7)); break;
        case Kind::TightSynth: once(Part::Crash, at, 0.8, brightNoise(0.45, 0.2)); break;
        }
    }

    /** A hand clap beside the kit's snare: three quick bursts of bright noise a few
        milliseconds apart, then a short tail (the same in every kit). */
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

    /** A held note of the given pitch and length: a few harmonics, fading in and
        out over 10 ms (the same in every kit). */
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

    /** A short click, a metronome's. */
    void click(double at)
    {
        switch (m_kind) {
        case Kind::Project:
            // Two milliseconds of decaying noise.
            add(at, 0.002, [](double t, Noise& noise) { return 0.9 * noise.next() * (1.0 - t / 0.002); });
            break;
        case Kind::RecordedRock:
        case Kind::Recorded808: play(at, m_recorded->click, 0.7); break;
        case Kind::DeepSynth:
            // A 1 kHz beep.
            once(Part::Click, at, 0.015, [](double t, Noise&) {
                return 0.5 * std::min(1.0, t / 0.001) * std::sin(2.0 * M_PI * 1000.0 * t) * std::exp(-t / 0.006);
            });
            break;
        case Kind::TightSynth:
            // A wood block.
            once(Part::Click, at, 0.008,
                 [](double t, Noise&) { return 0.7 * std::sin(2.0 * M_PI * 2500.0 * t) * std::exp(-t / 0.002); });
            break;
        }
    }

private:
    /** The sounds a kit plays. */
    enum class Part
    {
        Kick,
        Hat,
        OpenHat,
        Snare,
        Bass,
        Crash,
        Click,
    };

    /** Adds the sound, rendered the first time a part is played at this length and
        replayed after, as a drum machine replays its samples: a track then costs
        little more to make than the project kit's, whose every hit is rendered anew. */
    template <typename Sound>
    void once(Part part, double at, double seconds, Sound sound)
    {
        const int length = int(seconds * m_track.sampleRate);
        Sample& rendered = m_rendered[{part, length}];
        if (rendered.empty()) {
            rendered.resize(size_t(length));
            for (int n = 0; n < length; ++n)
                rendered[size_t(n)] = float(sound(double(n) / m_track.sampleRate, m_noise));
        }
        play(at, rendered, 1.0);
    }

    template <typename Sound>
    void add(double at, double seconds, Sound sound)
    {
        const long long start = std::llround(at);
        const int length = int(seconds * m_track.sampleRate);
        for (int n = 0; n < length; ++n)
            SyntheticTracks::detail::addSample(m_track, start + n,
                                               float(sound(double(n) / m_track.sampleRate, m_noise)));
    }

    void play(double at, const Sample& sample, double level)
    {
        const long long start = std::llround(at);
        for (size_t n = 0; n < sample.size(); ++n)
            SyntheticTracks::detail::addSample(m_track, start + (long long)n, float(level * sample[n]));
    }

    Track& m_track;
    Kind m_kind;
    const Recorded* m_recorded;
    std::map<std::pair<Part, int>, Sample> m_rendered;
    Noise m_noise;
};

} // namespace drum_kit
