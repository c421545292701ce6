#pragma once
// The system object of our FMOD-shaped decoding layer: opens sounds as streams.
#include "platform/fmod/FmodTypes.h"

namespace zem {
namespace fmod {

class FmodSound;

/**
    Opens files as decoding streams. Nothing is ever played: the only output this
    layer knows is OutputNoSoundNrt. One system serves any number of threads, each
    owning its own sounds.
*/
class FmodSystem
{
public:
    FmodSystem(const FmodSystem&) = delete;
    FmodSystem& operator=(const FmodSystem&) = delete;

    /** Chooses the output; only the no-sound outputs are accepted. */
    Result setOutput(OutputType output);
    /** Makes the system ready for createStream. */
    Result init(int maxChannels, unsigned int flags, void* driverData);
    /**
        Opens the file at the UTF-8 path as a stream of PCM. With ModeAccurateTime the
        length is exact and seeks land on the exact frame. On success *sound is a new
        sound that the caller releases. An ".m3u" path opens as a playlist (FmodSound).
    */
    Result createStream(const char* path, unsigned int mode, void* extraInfo, FmodSound** sound);
    /** Ends the system's readiness; sounds still open stay readable. */
    Result close();
    /** Closes and deletes the system. */
    Result release();

private:
    friend Result createSystem(FmodSystem** system);
    FmodSystem() = default;
    ~FmodSystem() = default;

    OutputType m_output = OutputAutodetect;
    bool m_initialised = false;
};

/** Creates a new system in *system. */
Result createSystem(FmodSystem** system);

/** How much of the decoding library's own diagnostics reaches stderr. */
void setDebugLevel(unsigned int level);

} // namespace fmod
} // namespace zem
