/*
 * Reads raw properties of audio objects and decodes two kinds of them: buffer lists into a channel
 * total, and rate ranges into a set of whole rates. Both decoders work on the plain bytes that the
 * property reader returns. A failed read arrives as an empty vector, so callers cannot tell it
 * from a property without data.
 */
#include "devices/coreaudio/CoreAudioHelper.h"

#include "platform/coreaudio/AudioHardware.h"

#include <cstring>

using namespace zem::coreaudio;

std::vector<char> CoreAudioHelper::audioObjectGetPropertyData(AudioObjectID object, AudioObjectPropertyScope scope,
                                                              AudioObjectPropertySelector selector)
{
    const AudioObjectPropertyAddress address {selector, scope, kAudioObjectPropertyElementMaster};
    UInt32 size = 1024;
    if (AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != 0)
        return {};
    std::vector<char> bytes(size, 0);
    if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, bytes.data()) != 0)
        return {};
    // The read may deliver less than the announced size, so the unused zero bytes at the end are
    // cut off.
    bytes.resize(size);
    return bytes;
}

// Adds up the channels of all buffers: two buffers with 2 and 1 channels give 3. The result is -1
// when the bytes cannot hold the buffer count, and 0 when the list has no buffers.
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

std::set<std::uint32_t> CoreAudioHelper::fetchSupportedSampleRatesFor(AudioObjectID device,
                                                                      AudioObjectPropertyScope scope)
{
    static const std::uint32_t defaultRates[] = {11025, 22050, 44100, 48000, 96000, 128000};
    std::set<std::uint32_t> rates;
    const std::vector<char> bytes =
        audioObjectGetPropertyData(device, scope, kAudioDevicePropertyAvailableNominalSampleRates);
    for (size_t at = 0; at + sizeof(AudioValueRange) <= bytes.size(); at += sizeof(AudioValueRange)) {
        AudioValueRange range;
        std::memcpy(&range, bytes.data() + at, sizeof range);
        // A range no rate can have (negative, too large, not a number) is damaged: it adds nothing.
        auto valid = [](double r) { return r >= 0.0 && r < 4294967296.0; };
        // Must come before the casts below, since converting a double outside the range of the
        // integer type is undefined.
        if (!valid(range.mMinimum) || !valid(range.mMaximum))
            continue;
        // Only common rates strictly inside the range are added here, as the ends follow below:
        // 8000 to 48000 gives 11025, 22050 and 44100, then 8000 and 48000. The set merges rates
        // that several ranges share.
        if (range.mMinimum != range.mMaximum)
            for (std::uint32_t rate : defaultRates)
                if (range.mMinimum < double(rate) && double(rate) < range.mMaximum)
                    rates.insert(rate);
        rates.insert(std::uint32_t(range.mMinimum));
        rates.insert(std::uint32_t(range.mMaximum));
    }
    return rates;
}
