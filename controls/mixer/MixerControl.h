#pragma once
// The control object of one deck's mixer channel: fader, gain, equaliser, switches, meters.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <atomic>

class MixerChannelWrapper;

/**
    The mixer channel of one deck, at "/Engine/Deck<n>/Mixer" (n = deck index + 1).

    It owns the channel's fader (Volume), gain knob (EqGain), three equaliser bands with a
    kill switch each, the mute (GainKill), the line input, pre-fader listening, the clip
    indicator and two level meters. Their changes become commands on the channel's
    MixerChannelWrapper; the engine's clip and level reports become property values. It
    also applies two preferences to its channel, the effect rack's default mode and the
    automatic gain, and follows the master section's meter mode: VolumeMeterCombined shows
    the deck level, or in master mode the master level.

    Every property is forced: each start begins from the same channel settings, whatever
    the saved engine state holds.

    Automatic gain: while a track loads, its waveform levels arrive block by block; the
    gain knob is set so that the loudest level so far lands at half scale plus the chosen
    offset, and the knob's change reaches the engine like any other.

    Threads: stateChanged() runs on the thread that changed the property (the GUI thread, a
    controller's worker thread, the deck's loading thread for the automatic gain). The clip
    and meter reports arrive on the idle thread, the waveform reports on the loading
    thread. Nothing here locks: the settings read across threads are atomic, each meter's
    last written level is the idle thread's alone.
*/
class MixerControl : public PellorNode, public EngineObserver
{
public:
    /** Builds the channel of deck deck (0 to 3) under parent (not added to it), joins
        listener and registers its properties in map. */
    MixerControl(PellorNode* parent, int deck, EngineListener* listener, StateMap* map);
    /** Leaves the listener first, so that no report reaches a control on its way out. */
    ~MixerControl() override;

    void stateChanged(Property* property) override;

    void setVolumeClipped(int deck, bool clipped) override;
    void setDeckVolumeMeter(int deck, double level) override;
    void setMasterVolumeMeter(double level) override;
    void sendWaveformData(int deck, const float* values, int count) override;
    void setwaveformInfo(int deck, int frames, double sampleRate) override;

    /** 20 * log10(x). */
    static double _doubleTodB(double x);
    /** 10^(dB / 20). */
    static double _dBtoDouble(double dB);

private:
    void _registerProperties();
    void _fetchForeignProperties();

    /** The channel's command object for this call, or null without engine. */
    MixerChannelWrapper* _channel() const;
    /** Dispatches a change of one of the channel's own properties; false when it is none. */
    bool _channelBranch(Property* property, MixerChannelWrapper& channel);
    void _autoGainChanged();
    /** Writes level to a meter unless it already shows that level (lastLevel). */
    static void _writeMeter(Property* meter, double level, double& lastLevel);

    const int m_deckIndex;

    // Own properties.
    zem::refptr<Property> m_volumeClipped;
    zem::refptr<Property> m_volume;
    zem::refptr<Property> m_eqGain;
    zem::refptr<Property> m_eqHigh;
    zem::refptr<Property> m_eqMid;
    zem::refptr<Property> m_eqLow;
    zem::refptr<Property> m_gainKill;
    zem::refptr<Property> m_eqHighKill;
    zem::refptr<Property> m_eqMidKill;
    zem::refptr<Property> m_eqLowKill;
    zem::refptr<Property> m_line;
    zem::refptr<Property> m_pfl;
    zem::refptr<Property> m_volumeMeter;
    zem::refptr<Property> m_volumeMeterCombined;

    // Foreign properties.
    zem::refptr<Property> m_meterMode;
    zem::refptr<Property> m_effectsMode;
    zem::refptr<Property> m_autoGain;

    // Copies of settings, written by stateChanged() and read by the reports.
    std::atomic<bool> m_meterFollowsMaster {false};
    std::atomic<bool> m_autoGainOn {false};
    std::atomic<double> m_autoGainTargetDb {0.0};
    // The loudest waveform level of the track loading now (loading thread).
    std::atomic<float> m_autoGainPeak {0.0f};

    // The level each meter was last given (idle thread). One per meter: in master mode
    // the two meters show different sources, and a level equal to the other meter's must
    // still reach a meter that shows something else.
    double m_lastDeckMeterLevel = -1.0;
    double m_lastCombinedMeterLevel = -1.0;
};
