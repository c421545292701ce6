#pragma once
// The drum tracks a whole program's benchmark loads onto its decks, written as WAV files.
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace benchsupport {

/** Writes a drum track at 124, 126, 128 and 122 BPM to each of (at most four) paths, in a child
    process, so that the generated samples leave no trace in this process's allocator: the
    figures are the program's own. */
inline bool writeDeckTracks(const std::vector<std::string>& paths, double seconds, double sampleRate)
{
    const pid_t child = fork();
    if (child == 0) {
        const double tempi[] = {124.0, 126.0, 128.0, 122.0};
        for (size_t d = 0; d < paths.size() && d < std::size(tempi); ++d) {
            const SyntheticTracks::Track track =
                SyntheticTracks::generate(SyntheticTracks::Kind::Drums, tempi[d], seconds);
            if (!enginetest::writeWav(juce::File(juce::String::fromUTF8(paths[d].c_str())), track.left, track.right,
                                      sampleRate))
                _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace benchsupport
