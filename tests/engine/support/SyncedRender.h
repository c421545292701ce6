#pragma once
// Drives the render device's synchronisation the way the engine root does, around an
// offline render: the sequencer's tempo and bar phase into setMasterSyncInfo before each
// block, the master's report back into the sequencer after it, and the engine clock's
// idle ticks (the periodic resync and the idle work) every 40 ms of rendered time.
#include "engine/sources/DirectAccessSource.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/OfflineRender.h"

#include <algorithm>
#include <cmath>

namespace enginetest {

/**
    A stand-in for the engine root and its sequencer: a free-running bar clock at the
    sequencer tempo, which takes the master deck's tempo and bar phase whenever the
    audio callback reports them.
*/
class SyncedRender
{
public:
    static constexpr double idleTickSeconds = 0.04;

    explicit SyncedRender(OfflineRender& render)
        : r(render)
    {
    }

    /** One host block of frames through setMasterSyncInfo, the audio callback and the
        sequencer, with an idle tick when one is due (idle ticks off: never). */
    void block(int frames, int at = 0)
    {
        double tempo = sequencerTempo;
        double phase = sequencerPhase;
        r.device->setMasterSyncInfo(tempo, phase);
        if (tempo != lastMasterTempo) {
            lastMasterTempo = tempo;
            r.device->resyncToMaster();
            sequencerTempo = tempo;
        }
        r.block(frames, at, deckOutputs);
        const double seconds = frames / r.rate;
        sequencerPhase = std::fmod(sequencerPhase + seconds * sequencerTempo / 240.0, 1.0);
        if (r.report.tempo > 0.0)
            sequencerTempo = r.report.tempo;
        if (r.report.tempo > 0.0 || r.report.tempo == -2.0)
            sequencerPhase = r.report.barPhase;
        renderedSeconds += seconds;
        if (idleTicks && renderedSeconds >= nextIdleTick) {
            nextIdleTick += idleTickSeconds;
            r.device->timeUpdate(renderedSeconds, idleTickSeconds, nullptr);
            r.device->idle();
        }
    }

    /** Renders seconds of blocks of frames into fresh outputs, calling after(length) with
        the length of each block after it. */
    template <typename After>
    void render(double seconds, int frames, After&& after)
    {
        const int total = int(std::lround(seconds * r.rate));
        r.prepare(total);
        for (int at = 0; at < total; at += frames) {
            const int length = std::min(frames, total - at);
            block(length, at);
            after(length);
        }
    }
    void render(double seconds, int frames)
    {
        render(seconds, frames, [](int) {});
    }

    OfflineRender& r;
    double sequencerTempo = 120.0;
    double sequencerPhase = 0.0;
    double lastMasterTempo = 120.0;
    double renderedSeconds = 0.0;
    double nextIdleTick = idleTickSeconds;
    bool idleTicks = true;
    /** Whether each deck is rendered to its own output too (see OfflineRender::block). */
    bool deckOutputs = false;
};

/** Waits until frames [from, from + count) of a deck's generated track read back through
    its loader as written, so that rendering them reads no undecoded silence. */
inline void waitUntilResident(TimeStretchableAudioSource& deck, const SyntheticTracks::Track& track, int from,
                              int count)
{
    const int begin = std::max(from, 0);
    const int end = std::min(from + count, track.length());
    waitUntil([&] {
        for (int i = begin; i < end; ++i) {
            double l = 0.0;
            double r = 0.0;
            int unused = 0;
            deck.loader()->readInterpolatedStereoSample(i, false, unused, l, r);
            if (std::fabs(l - track.left[size_t(i)]) > 1e-6 || std::fabs(r - track.right[size_t(i)]) > 1e-6)
                return false;
        }
        return true;
    });
}

} // namespace enginetest
