#pragma once
// The part of the engine root's audio callback that every stand-in root shares: the
// sequencer runs, the master tempo and bar phase reach the decks (a new tempo resyncs
// them and is reported), the device renders the block, and the sequencer and the timer
// hear how far it went.

namespace enginetest {

/** One block of frames at rate into master and cue. rig has the members sequencer,
    wrapper, listener, device and timer; lastMasterTempo is the rig's memory of the tempo
    last reported (NaN at first). */
template <typename Rig>
void engineRootBlock(Rig& rig, double& lastMasterTempo, float* master[2], float* cue[2], int frames, double rate)
{
    rig.sequencer->run();
    double barPhase = rig.sequencer->getBarPhase();
    double tempo = rig.sequencer->getTempo();
    rig.wrapper->setMasterSyncInfo(tempo, barPhase);
    if (!(tempo == lastMasterTempo)) {
        rig.wrapper->resyncToMaster();
        lastMasterTempo = tempo;
        rig.listener->setMasterTempo(tempo);
        rig.sequencer->setTempo(tempo, false);
    }
    float* deckOutputs[8] = {};
    float* deckInputs[8] = {};
    const float* deviceInputs[8] = {};
    int masterDeck = -1;
    double next16Tempo = -1.0;
    double next16Position = -1.0;
    bool nudging = false;
    rig.device->audio(master, deckOutputs, cue, deckInputs, deviceInputs, frames, masterDeck, tempo, barPhase,
                      next16Tempo, next16Position, nudging);
    // Source frames to milliseconds; unknown stays unknown.
    const double msToNext16 = next16Position < 0.0 ? -1.0 : next16Position * 1000.0 / rate;
    rig.sequencer->setMasterInfo(masterDeck, tempo, barPhase, frames / rate, next16Tempo, msToNext16, nudging);
    rig.timer->updateTime(frames / rate);
}

} // namespace enginetest
