/*
 * Runs one hardware device and passes its audio to a client callback. Each start() registers a new
 * I/O procedure with its own Token, which copies interleaved input into per-channel buffers, calls
 * the client and interleaves the result. stop() clears currentProcId, so a procedure that still
 * cycles sees it is outdated and stops itself, while reapTokens() destroys procedures and tokens
 * from the controlling side. The recursive mutex control guards the cached properties, ranges and
 * token list; the I/O thread relies on atomics and its token instead. Changes of rate, buffer size
 * or stream layout run under a Suspender, which stops the device and restarts it with a fresh
 * token.
 */
#include "devices/coreaudio/CoreAudioDevice.h"

#include "devices/coreaudio/CoreAudioDevicePrivate.h"
#include "devices/coreaudio/CoreAudioHelper.h"
#include "devices/model/zemDeviceCallback.h"
#include "foundation/thread/RealTimeThread.h"
#include "platform/coreaudio/AudioHardware.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <set>

using namespace zem::coreaudio;

namespace {
// One registration covers every property; propertyListenerProc() picks out the selectors it cares
// about. Removal has to name the same address as registration.
const AudioObjectPropertyAddress kWildcardAddress {
    kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard};
// Candidates offered when the hardware reports a continuous span of rates instead of single ones;
// see fetchSupportedSampleRates().
const unsigned int kDefaultSampleRates[] = {11025, 22050, 44100, 48000, 96000, 128000};

// The device whose I/O procedure runs on this thread: a stop from inside must not wait for itself.
thread_local const CoreAudioDevicePrivate* cyclingDevice = nullptr;

quintptr printable(AudioDeviceIOProcID id)
{
    return reinterpret_cast<quintptr>(id);
}

template <typename T>
bool readValue(AudioObjectID object, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector, T& value)
{
    // A shorter answer is a failure and leaves value untouched; from a longer one the leading
    // bytes are taken. The copy avoids reading a T from a byte buffer that need not be aligned for
    // it.
    const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(object, scope, selector);
    if (bytes.size() < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return true;
}

// The size sent is that of T, so the caller has to pass the property's exact type: Float64 for the
// nominal rate, UInt32 for the frame count.
template <typename T>
OSStatus writeValue(AudioObjectID object, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector, T value)
{
    const AudioObjectPropertyAddress address {selector, scope, kAudioObjectPropertyElementMaster};
    return AudioObjectSetPropertyData(object, &address, 0, nullptr, sizeof(T), &value);
}

/** The buffers an AudioBufferList's bytes hold, bounded by its count. */
std::vector<AudioBuffer> buffersOf(const std::vector<char>& bytes)
{
    std::vector<AudioBuffer> buffers;
    if (bytes.size() < sizeof(UInt32))
        return buffers;
    const auto* list = reinterpret_cast<const AudioBufferList*>(bytes.data());
    // Read as signed, a count of 0x80000000 or more is negative and gives no buffers, just like 0.
    if (int(list->mNumberBuffers) < 1)
        return buffers;
    const size_t held = (bytes.size() - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer);
    const size_t n = std::min<size_t>(list->mNumberBuffers, held);
    for (size_t b = 0; b < n; ++b)
        buffers.push_back(list->mBuffers[b]);
    return buffers;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Token

CoreAudioDevicePrivate::Token::Token(CoreAudioDevicePrivate* owner, std::vector<UInt32> inRange,
                                     std::vector<UInt32> outRange)
    : owner(owner)
    , inRange(std::move(inRange))
    , outRange(std::move(outRange))
{
}

// Flattens the stream layout into one channel table and allocates scratch for it. Buffers of 2 and
// 1 channels give the entries {0, 0, 2}, {0, 1, 2} and {1, 0, 1}, so channel 2 is found in buffer
// 1 at index 0. Entries are appended, not replaced, so it may run only once per direction for a
// token.
void CoreAudioDevicePrivate::Token::fetchBufferInfoFor(AudioObjectID device, bool input)
{
    UInt32 frames = 0;
    if (!readValue(device, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyBufferFrameSize, frames))
        frames = 0;
    // Both directions use the output scope's frame size. When it cannot be read the capacity is 0,
    // and every cycle that brings frames then counts as too long and is silenced.
    capacity = frames;
    const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(
        device, input ? kAudioDevicePropertyScopeInput : kAudioDevicePropertyScopeOutput,
        kAudioDevicePropertyStreamConfiguration);
    if (bytes.empty())
        return;
    std::vector<ChannelInfo>& info = input ? inInfo : outInfo;
    std::vector<std::vector<float>>& buffers = input ? inBuffers : outBuffers;
    std::vector<float*>& pointers = input ? inPointers : outPointers;
    const std::vector<AudioBuffer> list = buffersOf(bytes);
    for (UInt32 b = 0; b < list.size(); ++b)
        for (UInt32 k = 0; k < list[b].mNumberChannels; ++k)
            info.push_back(ChannelInfo {b, k, list[b].mNumberChannels});
    // The buffers get their final size before any address is taken; resizing them later would
    // leave the pointers dangling.
    buffers.assign(info.size(), std::vector<float>(capacity, 0.0f));
    pointers.clear();
    for (std::vector<float>& channel : buffers)
        pointers.push_back(channel.data());
    (input ? inCount : outCount) = UInt32(info.size());
}

// One hardware cycle on the I/O thread. A procedure that is outdated, or finds a layout that does
// not match its table, returns before the client is called.
void CoreAudioDevicePrivate::Token::preprocessData(AudioObjectID device, const AudioBufferList* input,
                                                   AudioBufferList* output)
{
    // 1. A procedure that is no longer current stops itself; the controlling side destroys it.
    const AudioDeviceIOProcID current = owner->currentProcId.load();
    if (id != current) {
        // Set once the procedure has stopped itself, so a late cycle neither stops nor logs a
        // second time.
        if (retired.load())
            return;
        ZEM_COREAUDIO_LOG(qDebug, 90) << QThread::currentThreadId() << "::"
                                      << "_procId:" << printable(id)
                                      << "no longer matches _currentProcId:" << printable(current) << ", stopping ...";
        if (AudioDeviceStop(device, id) == 0) {
            ZEM_COREAUDIO_LOG(qDebug, 93) << "Device has been successfully stopped";
            // Marked only after a successful stop: from here on start() may destroy the procedure.
            // After a failed stop the flag stays false and the next cycle tries again.
            retired.store(true);
        } else {
            ZEM_COREAUDIO_LOG(qWarning, 105) << "FAILED to stop device";
        }
        return;
    }

    // 2. All allocation and hardware reads happen on the first cycle.
    if (firstCycle) {
        ZEM_COREAUDIO_LOG(qDebug, 112) << QThread::currentThreadId() << "::"
                                       << "_procId:" << printable(id) << " is starting up...";
        fetchBufferInfoFor(device, false);
        // A procedure without input (its range empty) gets no input buffers.
        if (inRange.size() == 2 && inRange[1] > inRange[0])
            fetchBufferInfoFor(device, true);
        ZEM_COREAUDIO_LOG(qDebug, 114) << QThread::currentThreadId() << "::"
                                       << "_procId:" << printable(id) << " startup done.";
        firstCycle = false;
    }

    // Copes with a null output list and with buffers without data, so it can be called before
    // either has been checked.
    auto silence = [output] {
        for (UInt32 b = 0; output && b < output->mNumberBuffers; ++b)
            if (output->mBuffers[b].mData)
                std::memset(output->mBuffers[b].mData, 0, output->mBuffers[b].mDataByteSize);
    };

    // 3. Counts.
    const UInt32 inFirst = inRange.size() == 2 ? inRange[0] : 0;
    const UInt32 inEnd = inRange.size() == 2 ? inRange[1] : 0;
    const UInt32 outFirst = outRange.size() == 2 ? outRange[0] : 0;
    const UInt32 outEnd = outRange.size() == 2 ? outRange[1] : 0;
    // Ranges are half-open, so {2, 3} is one channel. A reversed range counts as 0, where the
    // unsigned difference would wrap to a huge number.
    const UInt32 nIn = std::min(inCount, inEnd >= inFirst ? inEnd - inFirst : 0u);
    const UInt32 nOut = std::min(outCount, outEnd >= outFirst ? outEnd - outFirst : 0u);

    // 4. Nothing to hand over without outputs.
    if (outInfo.empty())
        return;

    // 5. Frame count, from the last channel walked; copies never run past the scratch capacity.
    long frames = -1;
    // The frame count is overwritten by each channel, so this flag remembers whether one of them
    // exceeded the scratch buffers.
    bool tooLong = false;
    if (!inInfo.empty()) {
        for (UInt32 ch = inFirst; ch < inEnd && ch < inCount; ++ch) {
            const ChannelInfo& c = inInfo[ch];
            if (!input || c.bufferIndex >= input->mNumberBuffers) {
                // Once per procedure: a layout that stays wrong must not flood the log from the I/O thread.
                if (!layoutReported) {
                    layoutReported = true;
                    ZEM_COREAUDIO_LOG(qWarning, 174) << "ERROR channelInfo.bufferIndex >= inInputData->mNumberBuffers";
                }
                return;
            }
            // Bytes to frames: 4096 bytes in a buffer of 2 channels, at 4 bytes per float, are 512
            // frames.
            frames = long(input->mBuffers[c.bufferIndex].mDataByteSize / c.numberOfChannels / 4);
            tooLong = tooLong || frames > long(capacity);
        }
    }
    for (UInt32 ch = outFirst; ch < outEnd && ch < outCount; ++ch) {
        const ChannelInfo& c = outInfo[ch];
        if (!output || c.bufferIndex >= output->mNumberBuffers) {
            // Once per procedure, as above.
            if (!layoutReported) {
                layoutReported = true;
                ZEM_COREAUDIO_LOG(qWarning, 193) << "ERROR channelInfo.bufferIndex >= outOutputData->mNumberBuffers";
            }
            return;
        }
        // Walked after the input, so when there is an output channel in range its frame count is
        // the one handed to the client.
        frames = long(output->mBuffers[c.bufferIndex].mDataByteSize / c.numberOfChannels / 4);
        tooLong = tooLong || frames > long(capacity);
    }
    // Loaded once for the whole cycle: setCallback() may run meanwhile, and a second load could
    // return null after the test below had passed.
    zemDeviceCallback* callback = owner->owner->callback.load();
    if (frames < 0 || tooLong || !callback) {
        // No range to take a frame count from, more frames than the buffers hold, or nobody to fill them.
        silence();
        return;
    }

    // 6. De-interleave.
    float** inputs = nullptr;
    if (!inInfo.empty()) {
        for (UInt32 ch = inFirst; ch < inEnd && ch < inCount; ++ch) {
            const ChannelInfo& c = inInfo[ch];
            const AudioBuffer& buffer = input->mBuffers[c.bufferIndex];
            const float* data = static_cast<const float*>(buffer.mData);
            // Limited by this buffer's own length as well, since frames was taken from another
            // channel and may be larger.
            const UInt32 n = std::min(buffer.mDataByteSize / c.numberOfChannels / 4, capacity);
            float* scratch = inPointers[ch];
            // A buffer without data leaves the scratch as it is. In a stereo buffer, frame 3 of
            // channel index 1 is data[3 * 2 + 1], the eighth float.
            for (UInt32 i = 0; i < n && data; ++i)
                scratch[i] = data[i * c.numberOfChannels + c.channelIndex];
        }
        // Shifted, so the client finds the first channel of its range at index 0.
        inputs = inPointers.data() + inFirst;
    }

    // 7. The client fills frames samples of each output.
    callback->audio(owner->owner, inputs ? int(nIn) : 0, inputs, int(nOut), outPointers.data() + outFirst, int(frames));

    // 8. Interleave.
    for (UInt32 ch = outFirst; frames > 0 && ch < outEnd && ch < outCount; ++ch) {
        const ChannelInfo& c = outInfo[ch];
        float* data = static_cast<float*>(output->mBuffers[c.bufferIndex].mData);
        // Indexed by the device's channel number, while the client counted from outFirst: with
        // outFirst 2, the client's output 0 is outPointers[2].
        const float* scratch = outPointers[ch];
        for (long i = 0; i < frames && data; ++i)
            data[i * c.numberOfChannels + c.channelIndex] = scratch[i];
    }
}

// ---------------------------------------------------------------------------------------------
// Suspender

CoreAudioDevicePrivate::Suspender::Suspender(CoreAudioDevicePrivate* d)
    : d(d)
    , lock(d->control)
{
    // Only the outermost guard stops the device. A property write made under one guard can call
    // the listener on the same thread, which may build another; that one merely counts. The lock
    // is a member, so it is held until the destructor's body is done, and it has to be recursive
    // for the nested guard and for start() and stop().
    if (d->suspendDepth++ == 0) {
        wasRunning = d->running.load();
        if (d->deviceId != 0)
            d->stop();
    }
}

CoreAudioDevicePrivate::Suspender::~Suspender()
{
    // Restarted while the depth still counts this guard, so a guard built during the restart does
    // not take itself for the outermost.
    if (wasRunning)
        d->start();
    --d->suspendDepth;
}

// ---------------------------------------------------------------------------------------------
// CoreAudioDevicePrivate

CoreAudioDevicePrivate::CoreAudioDevicePrivate(CoreAudioDevice* owner, AudioObjectID device)
    : owner(owner)
    , deviceId(device)
{
    // Registered before the properties are read, so a change that arrives during the reading is
    // still reported.
    initializePropertyListener();
    initialize();
}

CoreAudioDevicePrivate::~CoreAudioDevicePrivate()
{
    stop();
    // The listener was given this object as its client data, so it has to be gone before the
    // object is. Only a registration that succeeded is removed.
    if (listening && AudioObjectRemovePropertyListener(deviceId, &kWildcardAddress, propertyListenerProc, this) != 0)
        ZEM_COREAUDIO_LOG(qWarning, 455) << "FAILED to remove propertyListenerProc";
    std::lock_guard<std::recursive_mutex> lock(control);
    reapTokens(false);
}

// With retiredOnly it collects just the procedures that stopped themselves; without it every token
// goes, running or not. The caller must hold control, which guards the list.
void CoreAudioDevicePrivate::reapTokens(bool retiredOnly)
{
    for (auto it = tokens.begin(); it != tokens.end();) {
        Token* token = *it;
        if (retiredOnly && !token->retired.load()) {
            ++it;
            continue;
        }
        // Returns once the procedure's running cycle (if any) ended; none follows.
        AudioDeviceStop(deviceId, token->id);
        if (AudioDeviceDestroyIOProcID(deviceId, token->id) == 0)
            ZEM_COREAUDIO_LOG(qDebug, 97) << "Successfully destroyed IOProc";
        // The procedure carries the token as its client data, so the token is freed only after the
        // procedure has been stopped and destroyed.
        delete token;
        it = tokens.erase(it);
    }
}

bool CoreAudioDevicePrivate::start()
{
    std::lock_guard<std::recursive_mutex> lock(control);
    if (!owner || deviceId == 0 || !owner->callback.load())
        return false;
    // Cleared first, so each failing return below leaves the device reported as not running.
    running.store(false);
    reapTokens(true);
    // The token takes copies of the ranges, so the I/O thread never reads the guarded originals,
    // and a range set later counts from the next start. {0, 0} is the sign for a procedure without
    // input.
    auto* token = new Token(this, usesInput ? inputRange : std::vector<UInt32> {0, 0}, outputRange);
    AudioDeviceIOProcID id = nullptr;
    const OSStatus status = AudioDeviceCreateIOProcID(deviceId, ioProc, token, &id);
    // Published before the device starts: the first cycle has to find itself current or it would
    // stop at once. Any older procedure still cycling now sees a different id and retires.
    currentProcId.store(id);
    if (status != 0 || !id) {
        delete token;
        ZEM_COREAUDIO_LOG(qWarning, 491) << "FAILED to create AudioDeviceIOProc";
        return false;
    }
    // Needed before AudioDeviceStart(), since preprocessData() compares it in its very first
    // cycle.
    token->id = id;
    if (!usesInput) {
        // Left on, the hardware would open the input stream as well.
        const AudioHardwareIOProcStreamUsage usage {id, 1, {0}};
        const AudioObjectPropertyAddress address {kAudioDevicePropertyIOProcStreamUsage, kAudioDevicePropertyScopeInput,
                                                  kAudioObjectPropertyElementMaster};
        AudioObjectSetPropertyData(deviceId, &address, 0, nullptr, sizeof usage, &usage);
    }
    if (AudioDeviceStart(deviceId, id) == 0) {
        // From here the list owns the token; on the failing paths it is deleted right here
        // instead.
        tokens.push_back(token);
        running.store(true);
        return true;
    }
    ZEM_COREAUDIO_LOG(qWarning, 499) << "FAILED to start DEVICE: " << deviceId;
    // The procedure goes before the token it points to.
    AudioDeviceDestroyIOProcID(deviceId, id);
    delete token;
    return false;
}

void CoreAudioDevicePrivate::stop()
{
    if (deviceId == 0)
        return;
    // Both are atomics and are written without the lock, so a stop from inside the I/O procedure
    // takes effect without waiting.
    currentProcId.store(nullptr);
    running.store(false);
    if (cyclingDevice == this)
        return; // from inside the procedure: it retires at its next cycle, and is destroyed from outside
    // Taken only after the check above: another thread in reapTokens() holds this lock while it
    // waits for the running cycle to end, so a cycle waiting for the lock would never finish.
    std::lock_guard<std::recursive_mutex> lock(control);
    reapTokens(false);
}

// Accepts only rates from the supported list. Both scopes are written even if the first write
// fails, and the result is true only if both took.
bool CoreAudioDevicePrivate::setSampleRate(UInt32 newRate)
{
    // Comes before the list is searched because it also holds the lock that protects the list. The
    // price is that a running device is interrupted even for a rate that is then refused.
    Suspender guard(this);
    if (std::find(sampleRates.begin(), sampleRates.end(), newRate) == sampleRates.end()) {
        ZEM_COREAUDIO_LOG(qWarning, 566) << "FAILED to set samplerate for device: " << deviceId;
        return false;
    }
    // The property is a Float64, and writeValue() sends the type it is given.
    const Float64 value = newRate;
    const OSStatus inStatus =
        writeValue(deviceId, kAudioDevicePropertyScopeInput, kAudioDevicePropertyNominalSampleRate, value);
    const OSStatus outStatus =
        writeValue(deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyNominalSampleRate, value);
    // What the device took, not what was asked for.
    Float64 actual = 0.0;
    rate.store(readValue(deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyNominalSampleRate, actual)
                   ? actual
                   : 0.0);
    return inStatus == 0 && outStatus == 0;
}

bool CoreAudioDevicePrivate::setBufferSize(UInt32 frames)
{
    // The restart is essential here: a token sizes its scratch on its first cycle only, so one
    // that kept running would meet longer cycles with silence.
    Suspender guard(this);
    // The list holds powers of two only, so 480 frames are refused whatever range the hardware
    // reports.
    if (std::find(bufferSizes.begin(), bufferSizes.end(), frames) == bufferSizes.end()) {
        ZEM_COREAUDIO_LOG(qWarning, 598) << "FAILED to set buffer size for device: " << deviceId;
        return false;
    }
    const OSStatus inStatus =
        writeValue(deviceId, kAudioDevicePropertyScopeInput, kAudioDevicePropertyBufferFrameSize, frames);
    const OSStatus outStatus =
        writeValue(deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyBufferFrameSize, frames);
    // Read back because the device may settle on another size; 0 means that the size is not known.
    UInt32 actual = 0;
    bufferSize.store(
        readValue(deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyBufferFrameSize, actual) ? actual : 0);
    return inStatus == 0 && outStatus == 0;
}

// The range is stored as given. A running procedure keeps its own copy until the next start, and
// preprocessData() limits the range to the channels it really finds.
void CoreAudioDevicePrivate::setInputChannelRange(UInt32 first, UInt32 end)
{
    std::lock_guard<std::recursive_mutex> lock(control);
    inputRange = {first, end};
}

void CoreAudioDevicePrivate::setOutputChannelRange(UInt32 first, UInt32 end)
{
    std::lock_guard<std::recursive_mutex> lock(control);
    // numberOfOutputChannels() reports the new width at once, although the audio follows only with
    // the next start.
    outputRange = {first, end};
}

// Reads everything anew. The ranges are emptied first so that setupChannelRanges() opens them to
// the full width again; a range set by hand is therefore lost and has to be set again after this
// call.
void CoreAudioDevicePrivate::initialize()
{
    std::lock_guard<std::recursive_mutex> lock(control);
    inputRange.clear();
    outputRange.clear();
    fetchDeviceName();
    fetchSupportedSampleRates();
    Float64 value = 0.0;
    rate.store(readValue(deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyNominalSampleRate, value)
                   ? value
                   : 0.0);
    fetchSupportedBufferSizes();
    UInt32 frames = 0;
    bufferSize.store(
        readValue(deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyBufferFrameSize, frames) ? frames : 0);
    // The counts have to be known before the ranges, which are derived from them.
    fetchChannelCounts();
    setupChannelRanges();
}

void CoreAudioDevicePrivate::fetchDeviceName()
{
    const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(
        deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyDeviceName);
    // The last byte is the terminating zero and is dropped: 4 bytes give "Mic". Fewer than 2 bytes
    // hold no name.
    name = bytes.size() < 2 ? std::string() : std::string(bytes.data(), bytes.size() - 1);
}

void CoreAudioDevicePrivate::fetchSupportedSampleRates()
{
    const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(
        deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyAvailableNominalSampleRates);
    // Without an answer the former list stays in place.
    if (bytes.empty())
        return;
    // The set sorts the rates and removes duplicates from overlapping ranges.
    std::set<unsigned int> rates;
    for (size_t i = 0; i + sizeof(AudioValueRange) <= bytes.size(); i += sizeof(AudioValueRange)) {
        AudioValueRange range;
        std::memcpy(&range, bytes.data() + i, sizeof range);
        // A real span gets the common rates strictly inside it, and its two ends are added below
        // in any case. From 44100 to 96000 this gives 44100, 48000 and 96000; a range with equal
        // ends gives that one rate.
        if (range.mMinimum != range.mMaximum)
            for (unsigned int r : kDefaultSampleRates)
                if (range.mMinimum < double(r) && double(r) < range.mMaximum)
                    rates.insert(r);
        rates.insert(UInt32(range.mMinimum));
        rates.insert(UInt32(range.mMaximum));
    }
    sampleRates.assign(rates.begin(), rates.end());
}

void CoreAudioDevicePrivate::fetchSupportedBufferSizes()
{
    const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(
        deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyBufferFrameSizeRange);
    // Checked before the list is cleared, so a failed read keeps the former sizes.
    if (bytes.size() != sizeof(AudioValueRange)) {
        ZEM_COREAUDIO_LOG(qWarning, 772) << "CoreAudioDevice: Error while fetching buffer sizes...";
        return;
    }
    AudioValueRange range;
    std::memcpy(&range, bytes.data(), sizeof range);
    const UInt32 low = UInt32(range.mMinimum);
    const UInt32 high = UInt32(range.mMaximum);
    bufferSizes.clear();
    // Offers the powers of two from 32 to 8192 that lie within the range, ends included: 15 to
    // 4096 gives the eight sizes from 32 to 4096.
    for (UInt32 k = 5; k <= 13; ++k)
        if (low <= (1u << k) && (1u << k) <= high)
            bufferSizes.push_back(1u << k);
}

void CoreAudioDevicePrivate::fetchChannelCounts()
{
    const std::vector<char> in = CoreAudioHelper::audioObjectGetPropertyData(deviceId, kAudioDevicePropertyScopeInput,
                                                                             kAudioDevicePropertyStreamConfiguration);
    // An empty answer keeps the former count, while a negative count from the helper becomes 0.
    if (!in.empty())
        inputChannels = std::max(0, CoreAudioHelper::channelCount(in));
    const std::vector<char> out = CoreAudioHelper::audioObjectGetPropertyData(deviceId, kAudioDevicePropertyScopeOutput,
                                                                              kAudioDevicePropertyStreamConfiguration);
    if (!out.empty())
        outputChannels = std::max(0, CoreAudioHelper::channelCount(out));
}

// An empty vector means "not set". A device without channels gets {0, 0}, which is set and simply
// zero wide.
void CoreAudioDevicePrivate::setupChannelRanges()
{
    if (inputRange.empty())
        inputRange = {0, UInt32(inputChannels)};
    if (outputRange.empty())
        outputRange = {0, UInt32(outputChannels)};
}

void CoreAudioDevicePrivate::initializePropertyListener()
{
    listening = AudioObjectAddPropertyListener(deviceId, &kWildcardAddress, propertyListenerProc, this) == 0;
    if (!listening)
        ZEM_COREAUDIO_LOG(qWarning, 693) << "FAILED to add propertyListenerProc";
}

OSStatus CoreAudioDevicePrivate::ioProc(AudioObjectID device, const AudioTimeStamp*, const AudioBufferList* inputData,
                                        const AudioTimeStamp*, AudioBufferList* outputData, const AudioTimeStamp*,
                                        void* clientData)
{
    auto* token = static_cast<Token*>(clientData);
    // Every driver's cycle comes through here: marked, the engine defers to the idle tick
    // whatever would free, log or notify properties on this thread.
    const zem::thread::RealTimeThread::Scope realTime;
    // Saved and put back, so that a cycle of another device run inside this one does not erase the
    // mark that stop() depends on.
    const CoreAudioDevicePrivate* previous = cyclingDevice;
    cyclingDevice = token->owner;
    token->preprocessData(device, inputData, outputData);
    cyclingDevice = previous;
    return 0;
}

OSStatus CoreAudioDevicePrivate::propertyListenerProc(AudioObjectID, UInt32 count,
                                                      const AudioObjectPropertyAddress* addresses, void* clientData)
{
    auto* d = static_cast<CoreAudioDevicePrivate*>(clientData);
    // A write made by setSampleRate() or setBufferSize() can lead here on the same thread while it
    // holds this lock, which works only because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(d->control);
    for (UInt32 i = 0; i < count; ++i) {
        // The notification names what changed but brings no values, so each case reads the
        // property again.
        switch (addresses[i].mSelector) {
        case kAudioDevicePropertyBufferSize: {
            UInt32 frames = 0;
            d->bufferSize.store(
                readValue(d->deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyBufferFrameSize, frames)
                    ? frames
                    : 0);
            break;
        }
        case kAudioDevicePropertyBufferSizeRange: d->fetchSupportedBufferSizes(); break;
        case kAudioDevicePropertyAvailableNominalSampleRates: d->fetchSupportedSampleRates(); break;
        case kAudioDevicePropertyNominalSampleRate: {
            Float64 value = 0.0;
            d->rate.store(
                readValue(d->deviceId, kAudioDevicePropertyScopeOutput, kAudioDevicePropertyNominalSampleRate, value)
                    ? value
                    : 0.0);
            break;
        }
        case kAudioDevicePropertyStreamConfiguration: {
            // The tokens' channel tables describe the old layout, so the device is stopped while
            // everything is read again. The guard ends with this block, and the restart then
            // builds new tables.
            Suspender guard(d);
            d->initialize();
            break;
        }
        // The wildcard registration delivers every other property as well; those are of no
        // interest here.
        default: break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// CoreAudioDevice

CoreAudioDevice::CoreAudioDevice(AudioObjectID device, zemDeviceCallback* cb)
    : callback(cb)
    , d(new CoreAudioDevicePrivate(this, device))
{
}

CoreAudioDevice::~CoreAudioDevice()
{
    // The I/O procedure reaches callback through its owner pointer, so it has to have ended before
    // this object's members go.
    stop();
    delete d;
}

std::string CoreAudioDevice::name()
{
    // Returned as a copy made under the lock, because the listener can replace the name from
    // another thread.
    std::lock_guard<std::recursive_mutex> lock(d->control);
    return d->name;
}

std::string CoreAudioDevice::internalName()
{
    return name();
}

unsigned int CoreAudioDevice::sampleRate()
{
    // Read without the lock, as the rate is atomic. A fraction is cut off, and 0 means that the
    // rate could not be read.
    return unsigned(d->rate.load());
}

unsigned int CoreAudioDevice::bufferSize()
{
    return d->bufferSize.load();
}

std::list<unsigned int> CoreAudioDevice::supportedSampleRates()
{
    std::lock_guard<std::recursive_mutex> lock(d->control);
    return d->sampleRates;
}

std::list<unsigned int> CoreAudioDevice::supportedBufferSizes()
{
    std::lock_guard<std::recursive_mutex> lock(d->control);
    return d->bufferSizes;
}

bool CoreAudioDevice::setSampleRate(unsigned int rate)
{
    return d->setSampleRate(rate);
}

bool CoreAudioDevice::setBufferSize(unsigned int frames)
{
    return d->setBufferSize(frames);
}

bool CoreAudioDevice::start()
{
    return d->start();
}

void CoreAudioDevice::stop()
{
    d->stop();
}

int CoreAudioDevice::numberOfInputChannels()
{
    std::lock_guard<std::recursive_mutex> lock(d->control);
    // The range is half-open, so {2, 4} counts 2 channels; -1 means that no range is set.
    return d->inputRange.size() == 2 ? int(d->inputRange[1] - d->inputRange[0]) : -1;
}

int CoreAudioDevice::numberOfOutputChannels()
{
    std::lock_guard<std::recursive_mutex> lock(d->control);
    return d->outputRange.size() == 2 ? int(d->outputRange[1] - d->outputRange[0]) : -1;
}

void CoreAudioDevice::setInputChannelRange(std::uint32_t first, std::uint32_t end)
{
    d->setInputChannelRange(first, end);
}

void CoreAudioDevice::setOutputChannelRange(std::uint32_t first, std::uint32_t end)
{
    d->setOutputChannelRange(first, end);
}

void CoreAudioDevice::setUsesInput(bool uses)
{
    std::lock_guard<std::recursive_mutex> lock(d->control);
    // Takes effect at the next start(), which decides there whether the procedure gets an input
    // range.
    d->usesInput = uses;
}

bool CoreAudioDevice::usesInput()
{
    std::lock_guard<std::recursive_mutex> lock(d->control);
    return d->usesInput;
}

void CoreAudioDevice::initialize()
{
    d->initialize();
}

AudioObjectID CoreAudioDevice::deviceId()
{
    return d->deviceId;
}

void CoreAudioDevice::setCallback(zemDeviceCallback* cb)
{
    // Works while the device runs: the next cycle loads the new pointer, and a null one makes the
    // output silent.
    callback.store(cb);
}

void CoreAudioDevice::processData(int nIn, float** in, int nOut, float** out, int frames)
{
    // A direct way to the client for a caller that already has separate channel buffers. The
    // pointer is loaded once, so the test and the call see the same callback; without one, out
    // stays as it was.
    if (zemDeviceCallback* cb = callback.load())
        cb->audio(this, nIn, in, nOut, out, frames);
}
