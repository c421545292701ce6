#pragma once
// The drum kits the tempo and beat-grid tests build their grooves from: each sound is
// added into a track at a sample position, so a groove's true beats are known exactly.
// The grooves are played with several kits whose sounds differ (the kick's pitch and
// length, the backbeat's noise, the hats' length, level and make, the bass), so that a
// rule the analysis learns holds for drums, not for one kit. Every hit takes a velocity,
// the share of its full level a drummer gives it.
#include "tests/common/SyntheticTracks.h"

#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace drum_kit {

using SyntheticTracks::Noise;
using SyntheticTracks::Track;

/** A silent stereo track of the given length for a kit to play into. */
Track silence(double seconds, int sampleRate);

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
    /** A short 65 Hz kick with a click, a noisy snare over a 200 Hz body, metallic hats
        and cymbals of six square waves, a pulse bass under a closing filter. */
    SquareSynth,
};

inline const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Project: return "Project";
    case Kind::RecordedRock: return "RecordedRock";
    case Kind::Recorded808: return "Recorded808";
    case Kind::DeepSynth: return "DeepSynth";
    case Kind::TightSynth: return "TightSynth";
    case Kind::SquareSynth: return "SquareSynth";
    }
    return "";
}

inline const std::vector<Kind>& allKinds()
{
    static const std::vector<Kind> kinds {Kind::Project,   Kind::RecordedRock, Kind::Recorded808,
                                          Kind::DeepSynth, Kind::TightSynth,   Kind::SquareSynth};
    return kinds;
}

/** One recorded hit, mono at 44.1 kHz. */
using Sample = std::vector<float>;

/** The rate the recorded hits were stored at. */
constexpr int sampleFileRate = 44100;

struct Recorded;

/** The hits of a recorded kit (RecordedRock or Recorded808), read once; throws when one
    cannot be read. */
const Recorded& recorded(Kind kind);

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

    void kick(double at, double velocity = 1.0);

    /** A closed hi-hat. */
    void hat(double at, double velocity = 1.0);

    void openHat(double at, double velocity = 1.0);

    /** The backbeat: a snare, a clap or both. */
    void snare(double at, double velocity = 1.0);

    /** A bass note of the given length, with short fades so it starts without a click. */
    void bass(double at, double seconds, double velocity = 1.0);

    /** A crash cymbal. */
    void crash(double at, double velocity = 1.0);

    /** The cymbal or bell that keeps time on the beats: a ride, or a cowbell. */
    void ride(double at, double velocity = 1.0);

    /** A high tom or a conga. */
    void tom(double at, double velocity = 1.0);

    /** A hand clap beside the kit's snare: three quick bursts of bright noise a few
        milliseconds apart, then a short tail (the same in every kit). */
    void clap(double at, double velocity = 1.0);

    /** A held note of the given pitch and length: a few harmonics, fading in and
        out over 10 ms (the same in every kit). */
    void note(double at, double seconds, double frequency, double velocity = 1.0);

    /** A short click, a metronome's, or a side stick. */
    void click(double at, double velocity = 1.0);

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
        Ride,
        Tom,
        Note,
    };

    /** Adds the sound, rendered the first time a part is played at this length and
        replayed after, as a drum machine replays its samples: a track then costs
        little more to make than the project kit's, whose every hit is rendered anew. */
    template <typename Sound>
    void once(Part part, double at, double seconds, double velocity, Sound sound);

    /** A sound that draws no noise (the same at every hit) is rendered once for each
        length and pitch and replayed: the same samples as rendering it anew each time. */
    template <typename Sound>
    void pure(Part part, double at, double seconds, double velocity, Sound sound, double pitch = 0.0);

    /** Renders the sound anew at each hit: it draws on the kit's noise from where the last hit left it. */
    template <typename Sound>
    void add(double at, double seconds, double velocity, Sound sound);

    void play(double at, const Sample& sample, double level);

    Track& m_track;
    Kind m_kind;
    const Recorded* m_recorded;
    // By part and length, and for a pure sound also by its exact length and pitch.
    std::map<std::tuple<Part, int, double, double>, Sample> m_rendered;
    Noise m_noise;
};

} // namespace drum_kit
