// The deck source a channel of the render device plays: the deck model, seen through
// the channel's interface.
#include "engine/mixer/Device.h"

#include "engine/deck/DeckModelSource.h"

zem::refptr<SignalPathSource> Device::createDeckSource(double outputSampleRate, EDeck deck, bool timeStretch,
                                                       EngineListener* listener, ChannelDevice* device)
{
    return zem::refptr<SignalPathSource>(
        new DeckModelSource(new TimeStretchableAudioSource(outputSampleRate, deck, timeStretch, listener, device)));
}
