#include "devices/coreaudio/CoreAudioHelper.h"

#include "platform/coreaudio/AudioHardware.h"

using namespace zem::coreaudio;

std::vector<char> CoreAudioHelper::audioObjectGetPropertyData(AudioObjectID object, AudioObjectPropertyScope scope,
                                                              AudioObjectPropertySelector selector)
{
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMaster};
    UInt32 size = 1024;
    if (AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != 0)
        return {};
    std::vector<char> bytes(size, 0);
    if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, bytes.data()) != 0)
        return {};
    bytes.resize(size);
    return bytes;
}

int CoreAudioHelper::channelCount(const std::vector<char>& bytes)
{
    if (bytes.size() < sizeof(UInt32))
        return -1;
    const auto* list = reinterpret_cast<const AudioBufferList*>(bytes.data());
    if (int(list->mNumberBuffers) < 1)
        return 0;
    // Only the buffers the bytes really hold.
    const size_t held = (bytes.size() - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer);
    const size_t n = std::min<size_t>(list->mNumberBuffers, held);
    int total = 0;
    for (size_t b = 0; b < n; ++b)
        total += int(list->mBuffers[b].mNumberChannels);
    return total;
}
