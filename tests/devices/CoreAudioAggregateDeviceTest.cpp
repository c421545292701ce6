// The private aggregate over the fake hardware: which devices it holds and in which
// order, its clock, the input device's channels, the rates it offers, and how a pair
// the hardware refuses is reported.
#include "devices/coreaudio/CoreAudioAggregateDevice.h"
#include "devices/coreaudio/CoreAudioAggregateDeviceManager.h"
#include "devices/coreaudio/CoreAudioAggregateDeviceManagerPrivate.h"
#include "devices/coreaudio/CoreAudioHelper.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/FakeHalBackEnd.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

namespace CoreAudioAggregateDeviceTest_cpp {

using namespace zem::coreaudio;

// Cuts a buffer of zero-terminated texts into strings. The bytes "ab\0c\0" give "ab" at 0, then
// "c" at 3, and the loop ends at 5. strnlen is bounded by the bytes left, so a last text without a
// terminator is still read without running past the end. Two zeros in a row give an empty text,
// and an empty buffer gives none.
std::vector<std::string> textsOf(const std::vector<char>& bytes)
{
    std::vector<std::string> texts;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = strnlen(bytes.data() + at, bytes.size() - at);
        texts.emplace_back(bytes.data() + at, length);
        // The extra one steps over the terminator. Without it the next round would find length 0
        // at the same zero byte and never advance.
        at += length + 1;
    }
    return texts;
}

// Packs ranges into the raw bytes a property holds, ready for hal.setProperty. No ranges give no
// bytes, which the tables below use for a read that fails.
std::vector<char> rangeBytes(const std::vector<AudioValueRange>& ranges)
{
    std::vector<char> bytes(ranges.size() * sizeof(AudioValueRange));
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!ranges.empty())
        std::memcpy(bytes.data(), ranges.data(), bytes.size());
    return bytes;
}

// Reads a property's bytes as object ids. The division rounds down, so trailing bytes that do not
// fill an id are dropped.
std::vector<AudioObjectID> idsOf(const std::vector<char>& bytes)
{
    std::vector<AudioObjectID> ids(bytes.size() / sizeof(AudioObjectID));
    if (!ids.empty())
        std::memcpy(ids.data(), bytes.data(), ids.size() * sizeof(AudioObjectID));
    return ids;
}

class CoreAudioAggregateDeviceTest : public ::testing::Test
{
protected:
    // Fields not set here keep the defaults of FakeDevice. The tests reach the device later
    // through the UID "fake:" plus its name.
    AudioObjectID addDevice(const std::string& name, UInt32 inputs, UInt32 outputs)
    {
        FakeDevice hardware;
        hardware.name = name;
        hardware.inputChannels = inputs;
        hardware.outputChannels = outputs;
        return hal.addFakeDevice(hardware);
    }

    // Asks the hardware layer rather than the manager, so the tests see what was really set on the
    // aggregate, in its order.
    std::vector<std::string> subDevicesOf(AudioObjectID aggregate)
    {
        return textsOf(CoreAudioHelper::audioObjectGetPropertyData(aggregate, kAudioObjectPropertyScopeGlobal,
                                                                   kAudioAggregateDevicePropertyFullSubDeviceList));
    }

    // Gives the UID of the clock device, or an empty string when the property cannot be read.
    std::string clockOf(AudioObjectID aggregate)
    {
        const std::vector<std::string> texts = textsOf(CoreAudioHelper::audioObjectGetPropertyData(
            aggregate, kAudioObjectPropertyScopeGlobal, kAudioAggregateDevicePropertyMasterSubDevice));
        return texts.empty() ? std::string() : texts.front();
    }

    // The callback is null because these tests look only at configuration and never start a
    // device.
    zem::refptr<CoreAudioOutDevice> outFace(AudioObjectID id)
    {
        return zem::refptr<CoreAudioOutDevice>(new CoreAudioOutDevice(new CoreAudioDevice(id, nullptr)));
    }

    zem::refptr<CoreAudioInDevice> inFace(AudioObjectID id)
    {
        return zem::refptr<CoreAudioInDevice>(new CoreAudioInDevice(new CoreAudioDevice(id, nullptr)));
    }

    /** Whether the manager gives a device for the output device out and the input face in. */
    bool combines(CoreAudioAggregateDeviceManager& manager, AudioObjectID out, CoreAudioInDevice* in)
    {
        zem::refptr<CoreAudioOutDevice> face = outFace(out);
        return bool(zem::refptr<CoreAudioAggregateDevice>(manager.getAggregateDevice(face.get(), in, nullptr)));
    }

    FakeHalBackEnd hal;
    // Takes the address of hal, so it must be declared after it: members are built in this order
    // and destroyed in reverse, so hal outlives its use.
    ScopedBackEnd use {&hal};
};

// One output and input pair by name, with what the aggregate must then hold. The UIDs in
// subDevices are compared in order.
struct PairCase
{
    const char* what;
    std::string out, in;
    std::vector<std::string> subDevices;
    std::string clock;
    // Where the input device's channels lie among the aggregate's inputs, counted from zero, with
    // last one past the end. A has 1 input and B has 2, so B covers 1 to 3.
    int first, last;
};

// One manager serves all cases, so each pair has to replace the one before it completely.
// Repeating A and B at the end shows that nothing of the aggregate pairs stays behind.
TEST_F(CoreAudioAggregateDeviceTest, subDevicesClockAndInputChannelsOfEachPair)
{
    addDevice("A", 1, 2);
    addDevice("B", 2, 0);
    addDevice("X", 2, 2);
    addDevice("Y", 1, 2);
    addDevice("Z", 2, 0);
    // The clock is Y, not the first sub-device, so a clock merely taken from the head of the list
    // would be noticed.
    const AudioObjectID xy = hal.addFakeAggregate("XY", "agg:XY", {"fake:X", "fake:Y"}, "fake:Y");
    // Finds a device's id by its UID through the hardware's own translation property. XY is
    // answered directly, since its UID does not start with "fake:".
    auto idOf = [&](const std::string& name) {
        if (name == "XY")
            return xy;
        AudioObjectID id = 0;
        std::string uid = "fake:" + name;
        // The translation holds pointers to uid and id, so both must live until the call returns.
        // The size counts the terminator too.
        AudioValueTranslation t {&uid[0], UInt32(uid.size() + 1), &id, sizeof id};
        const AudioObjectPropertyAddress address {kAudioHardwarePropertyDeviceForUID, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMaster};
        UInt32 size = sizeof t;
        EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, &t), 0);
        return id;
    };

    // The ranges follow from the inputs X 2, Y 1 and Z 2. With XY and Z, Z starts after 2 + 1
    // channels and covers 3 to 5. With XY and X, X moves behind Y and covers 1 to 3.
    const PairCase cases[] = {
        {"two plain devices", "A", "B", {"fake:A", "fake:B"}, "fake:A", 1, 3},
        {"an aggregate output keeps its order and clock", "XY", "Z", {"fake:X", "fake:Y", "fake:Z"}, "fake:Y", 3, 5},
        {"an input inside the output comes once, last", "XY", "X", {"fake:Y", "fake:X"}, "fake:Y", 1, 3},
        {"the same pair again", "A", "B", {"fake:A", "fake:B"}, "fake:A", 1, 3},
    };
    CoreAudioAggregateDeviceManager manager("Test Aggregate", "test.aggregate", true);
    ASSERT_NE(manager.getAudioDeviceID(), 0u);
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.what);
        zem::refptr<CoreAudioOutDevice> out = outFace(idOf(c.out));
        zem::refptr<CoreAudioInDevice> in = inFace(idOf(c.in));
        zem::refptr<CoreAudioAggregateDevice> aggregate(manager.getAggregateDevice(out.get(), in.get(), nullptr));
        ASSERT_TRUE(aggregate);
        EXPECT_EQ(subDevicesOf(manager.getAudioDeviceID()), c.subDevices);
        EXPECT_EQ(clockOf(manager.getAudioDeviceID()), c.clock);
        // Starts from -1, which no case expects, so a value the call leaves unset fails the
        // checks.
        int first = -1, last = -1;
        EXPECT_TRUE(manager.getInputChannelRanges(&first, &last));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        // The device runs every channel of the aggregate, the output's parts first.
        EXPECT_EQ(aggregate->name(), "Test Aggregate");
        EXPECT_EQ(aggregate->deviceType(), zemDevice::kAudioOut);
        // The end of the range doubles as the total because the input device is always last in
        // these cases: for A and B, 1 + 2 = 3.
        EXPECT_EQ(aggregate->numberOfInputChannels(), c.last);
    }
}

TEST_F(CoreAudioAggregateDeviceTest, setDevicesRecordsIdsOnlyForARealFirstDevice)
{
    const AudioObjectID a = addDevice("A", 0, 2);
    const AudioObjectID b = addDevice("B", 2, 0);
    CoreAudioAggregateDeviceManagerPrivate p(nullptr, "Test Aggregate", "test.aggregate", true);
    // All bits set marks that no first device has been recorded yet. The same value is refused as
    // an argument below.
    EXPECT_EQ(p.firstDevice, 0xFFFFFFFFu);
    EXPECT_EQ(p.setDevices(a, b), 0);
    // The second id is a real device, so only the first can cause the refusal. It comes after a
    // good call, so the checks below show that both the recorded ids and the hardware's list stay
    // as they were.
    EXPECT_EQ(p.setDevices(0xFFFFFFFFu, a), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(p.firstDevice, a);
    EXPECT_EQ(p.secondDevice, b);
    EXPECT_EQ(subDevicesOf(p.aggregateId), (std::vector<std::string> {"fake:A", "fake:B"}));
    EXPECT_EQ(p.destroyAggregateDevice(), 0);
}

// A good pair is combined first, so that what each refusal leaves on the aggregate can be told
// apart from an empty list.
TEST_F(CoreAudioAggregateDeviceTest, aRefusedPairGivesNoDeviceAndALogLine)
{
    const AudioObjectID a = addDevice("A", 0, 2);
    const AudioObjectID b = addDevice("B", 2, 0);
    const AudioObjectID c = addDevice("C", 0, 2);
    addDevice("X", 0, 2);
    addDevice("Y", 0, 2);
    const AudioObjectID clockless = hal.addFakeAggregate("XY", "agg:XY", {"fake:X", "fake:Y"}, "");
    CoreAudioAggregateDeviceManager manager("Test Aggregate", "test.aggregate", true);
    zem::refptr<CoreAudioInDevice> in = inFace(b);
    ASSERT_TRUE(combines(manager, a, in.get()));

    // An output whose UID cannot be read: nothing changes on the aggregate.
    hal.setProperty(c, kAudioDevicePropertyDeviceUID, {});
    // Created after the good pair, so it counts only the lines of the refusals. The count is
    // cumulative: 1 after the first, 2 after the second.
    LogCapture log;
    EXPECT_FALSE(combines(manager, c, in.get()));
    EXPECT_EQ(log.count("FAILED to combine Output"), 1);
    EXPECT_EQ(subDevicesOf(manager.getAudioDeviceID()), (std::vector<std::string> {"fake:A", "fake:B"}));

    // An aggregate output without a clock: the list is set, but no clock, so no device.
    EXPECT_FALSE(combines(manager, clockless, in.get()));
    // Unlike the refusal above, this one leaves the new list on the aggregate. Getting no device
    // therefore does not mean that the aggregate is unchanged.
    EXPECT_EQ(subDevicesOf(manager.getAudioDeviceID()), (std::vector<std::string> {"fake:X", "fake:Y", "fake:B"}));
    EXPECT_EQ(log.count("FAILED to combine Output"), 2);
}

TEST_F(CoreAudioAggregateDeviceTest, theAggregateIsPrivateAndLivesAsLongAsItsManager)
{
    auto listed = [] {
        return idsOf(CoreAudioHelper::audioObjectGetPropertyData(
            kAudioObjectSystemObject, kAudioObjectPropertyScopeGlobal, kAudioHardwarePropertyDevices));
    };
    const AudioObjectID a = addDevice("A", 0, 2);
    // Declared outside the block so that the id can still be asked about once its manager is gone.
    AudioObjectID id = 0;
    {
        CoreAudioAggregateDeviceManager manager("Test Aggregate", "test.aggregate", true);
        id = manager.getAudioDeviceID();
        ASSERT_NE(id, 0u);
        // The aggregate has a valid id, yet the system's device list names only A.
        EXPECT_EQ(listed(), std::vector<AudioObjectID> {a});
        EXPECT_FALSE(CoreAudioHelper::audioObjectGetPropertyData(id, kAudioObjectPropertyScopeGlobal,
                                                                 kAudioDevicePropertyDeviceName)
                         .empty());

        // A second aggregate under the same UID is refused, and says so.
        LogCapture log;
        CoreAudioAggregateDeviceManager twin("Twin", "test.aggregate", true);
        EXPECT_EQ(twin.getAudioDeviceID(), 0u);
        // The whole text is matched, including the line number and the double spaces, so a change
        // to the message's layout breaks this check.
        EXPECT_EQ(log.count("CoreAudio ( Line: 25 ): CoreAudioAggregateDeviceManagerPrivate failed to initialized "
                            "AggregateDevice  \"Twin\"  at  \"test.aggregate\""),
                  1)
            << log.messages().join("\n").toStdString();
        zem::refptr<CoreAudioInDevice> in = inFace(a);
        // A manager whose aggregate was refused still accepts the call and gives no device.
        EXPECT_FALSE(combines(twin, a, in.get()));
    }
    EXPECT_TRUE(
        CoreAudioHelper::audioObjectGetPropertyData(id, kAudioObjectPropertyScopeGlobal, kAudioDevicePropertyDeviceName)
            .empty());
    // The UID is free again.
    CoreAudioAggregateDeviceManager again("Test Aggregate", "test.aggregate", true);
    EXPECT_NE(again.getAudioDeviceID(), 0u);
}

struct ExpansionCase
{
    std::vector<AudioValueRange> ranges; // empty: the read fails
    // A set, so a rate reached through several ranges counts once and order plays no part.
    std::set<std::uint32_t> rates;
};

TEST_F(CoreAudioAggregateDeviceTest, rateRangesExpandToConcreteRates)
{
    const double nan = std::nan("");
    // A range gives its two ends, cut to whole numbers, and the default rates strictly between
    // them. For 8000.9 to 44100.5 the ends become 8000 and 44100, and 11025, 22050 and 44100 lie
    // inside; the second 44100 merges with the first.
    const ExpansionCase cases[] = {
        {{{8000, 96000}}, {8000, 11025, 22050, 44100, 48000, 96000}},
        {{{44100, 44100}}, {44100}},
        {{{8000.9, 44100.5}}, {8000, 11025, 22050, 44100}},
        {{{44100, 44100}, {22050, 48000}}, {22050, 44100, 48000}},
        {{}, {}},
        // Damaged ranges add nothing; good ones beside them still count.
        {{{-5, 48000}, {nan, 96000}, {44100, 44100}}, {44100}},
    };
    const AudioObjectID id = addDevice("A", 2, 2);
    for (const ExpansionCase& c : cases) {
        hal.setProperty(id, kAudioDevicePropertyAvailableNominalSampleRates, rangeBytes(c.ranges));
        // The device stays the same while its property changes, so each call has to read the
        // ranges anew.
        EXPECT_EQ(CoreAudioHelper::fetchSupportedSampleRatesFor(id, kAudioDevicePropertyScopeOutput), c.rates)
            << c.ranges.size();
    }
}

struct CommonRatesCase
{
    std::vector<AudioValueRange> in, out; // empty: the read fails
    // A list, so the common rates must come in this order and without duplicates.
    std::list<unsigned int> common;
};

TEST_F(CoreAudioAggregateDeviceTest, theAggregateOffersTheRatesBothDevicesOffer)
{
    // In the second case 8000 to 96000 expands to default rates only. 88200 lies within the range
    // but is not one of them, so just 44100 is common. A failed read on one side leaves nothing in
    // common.
    const CommonRatesCase cases[] = {
        {{{44100, 44100}, {48000, 48000}, {96000, 96000}}, {{44100, 44100}, {48000, 48000}}, {44100, 48000}},
        {{{8000, 96000}}, {{44100, 44100}, {88200, 88200}}, {44100}},
        {{}, {{44100, 44100}}, {}},
        {{{44100, 44100}}, {{48000, 48000}}, {}},
    };
    const AudioObjectID a = addDevice("A", 0, 2);
    const AudioObjectID b = addDevice("B", 2, 0);
    CoreAudioAggregateDeviceManager manager("Test Aggregate", "test.aggregate", true);
    zem::refptr<CoreAudioOutDevice> out = outFace(a);
    zem::refptr<CoreAudioInDevice> in = inFace(b);
    zem::refptr<CoreAudioAggregateDevice> aggregate(manager.getAggregateDevice(out.get(), in.get(), nullptr));
    ASSERT_TRUE(aggregate);
    for (const CommonRatesCase& c : cases) {
        // The ranges change on the two real devices after the aggregate device was made, so its
        // answer must come from them at each call and not from a stored list.
        hal.setProperty(b, kAudioDevicePropertyAvailableNominalSampleRates, rangeBytes(c.in));
        hal.setProperty(a, kAudioDevicePropertyAvailableNominalSampleRates, rangeBytes(c.out));
        EXPECT_EQ(aggregate->supportedSampleRates(), c.common) << c.in.size() << " " << c.out.size();
    }
}

} // namespace CoreAudioAggregateDeviceTest_cpp
