#pragma once
#include "platform/coreaudio/CoreAudioTypes.h"

#include <QDebug>

#include <cstdint>
#include <set>
#include <vector>

// Device-layer log line: "CoreAudio ( Line: <n> ):" and the pieces that follow.
#define ZEM_COREAUDIO_LOG(stream, n) stream() << "CoreAudio ( Line:" << (n) << "):"

/** Small helpers over the audio hardware calls. */
namespace CoreAudioHelper {
/** One property's raw bytes (element master); empty when a call fails. */
std::vector<char> audioObjectGetPropertyData(zem::coreaudio::AudioObjectID object,
                                             zem::coreaudio::AudioObjectPropertyScope scope,
                                             zem::coreaudio::AudioObjectPropertySelector selector);

/** The total channel count of an AudioBufferList in bytes; -1 when the bytes hold no list. */
int channelCount(const std::vector<char>& bufferList);

/** The concrete rates a device offers in one scope: each range's ends (truncated) and the common
    rates strictly inside it; empty when the ranges cannot be read. */
std::set<std::uint32_t> fetchSupportedSampleRatesFor(zem::coreaudio::AudioObjectID device,
                                                     zem::coreaudio::AudioObjectPropertyScope scope);
} // namespace CoreAudioHelper
