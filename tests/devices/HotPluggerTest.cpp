// USB hot-plug on the fake bus and a hand-moved clock: the delayed notices,
// the log lines, one record per watched device, and the failures.
#include "devices/hotplug/zemDeviceHotPlugger.h"
#include "platform/iokit/FakeUsbBackEnd.h"
#include "platform/iokit/IOKitServices.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace HotPluggerTest_cpp {

using zem::iokit::FakeUsbBackEnd;

// Stores the notices as plain numbers in order of arrival; in these tests an arrival shows up as 0
// and a departure as 2.
class NoticeRecorder : public zemDeviceHotPluggerObserver
{
public:
    void notifyDeviceChanged(NotificationType type) override { notices.push_back(int(type)); }
    std::vector<int> notices;
};

// The bus is declared before the object that puts it in use, so it is built earlier and destroyed
// later. Pluggers are made inside the tests, after a test has prepared the bus, because they look
// at it while being constructed.
class HotPluggerTest : public ::testing::Test
{
protected:
    zem::refptr<zemDeviceHotPlugger> makePlugger()
    {
        return zem::refptr<zemDeviceHotPlugger>(new zemDeviceHotPlugger(&timers));
    }

    FakeUsbBackEnd bus;
    zem::iokit::ScopedBackEnd useBus {&bus};
    devicetest::ManualTimerSource timers;
};

TEST_F(HotPluggerTest, DevicesPresentAtStartGiveOneAddedNotice5sLater)
{
    bus.plug("Mixer");
    bus.plug("Deck");
    bus.plug("Pad");
    // Capturing starts before the plugger is made, since the lines for devices already present are
    // written during its construction, with no queued calls delivered.
    LogCapture log;
    zem::refptr<zemDeviceHotPlugger> plugger = makePlugger();
    NoticeRecorder recorder;
    EXPECT_TRUE(plugger->addObserver(&recorder));

    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 3);
    const char* names[] = {"Mixer", "Deck", "Pad"};
    for (int i = 0; i < 3; ++i) {
        // The prefix holds a source line number that may change, so the text is checked at its
        // start and its end, leaving the number out.
        EXPECT_TRUE(lines[i].startsWith("HotPlugger: ( Line: ")) << qPrintable(lines[i]);
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral(" ): Connected USB device with name: ") + names[i]))
            << qPrintable(lines[i]);
    }
    EXPECT_EQ(zem::iokit::interestNotificationCount(), 3u);

    // Probes the exact limit: nothing after 4999 ms, and a single notice for all three devices at
    // 5000 ms.
    timers.advance(4999);
    EXPECT_TRUE(recorder.notices.empty());
    timers.advance(1);
    EXPECT_EQ(recorder.notices, std::vector<int> {zemDeviceHotPluggerObserver::kUSBDeviceAdded});
}

TEST_F(HotPluggerTest, EachArrivalAndEachDepartureGiveTheirOwnNotice)
{
    zem::refptr<zemDeviceHotPlugger> plugger = makePlugger();
    NoticeRecorder recorder;
    plugger->addObserver(&recorder);
    timers.advance(5000); // the notice for the (empty) bus at start
    recorder.notices.clear();

    const std::string a = bus.plug("A");
    // Each arrival is delivered before the next device is plugged in, so the plugger meets two
    // separate events and not one batch, which at start gives a single notice.
    devicetest::deliverQueuedCalls();
    const std::string b = bus.plug("B");
    devicetest::deliverQueuedCalls();
    EXPECT_EQ(zem::iokit::interestNotificationCount(), 2u);
    timers.advance(5000);
    // The clock didn't move between the two arrivals, so both notices fall due in the same step.
    EXPECT_EQ(recorder.notices, (std::vector<int> {0, 0}));
    recorder.notices.clear();

    LogCapture log;
    bus.unplug(a);
    devicetest::deliverQueuedCalls();
    timers.advance(1000);
    bus.unplug(b);
    devicetest::deliverQueuedCalls();
    EXPECT_EQ(log.count("): Disconnected USB device"), 2);
    EXPECT_EQ(zem::iokit::interestNotificationCount(), 0u);
    // A leaves at 0 ms and B at 1000 ms on this clock. Advancing 5999 reaches 6999, one short of
    // A's 7000 ms delay; the next millisecond releases A's notice, and 1000 more reach 8000, when
    // B's is due.
    timers.advance(5999);
    EXPECT_TRUE(recorder.notices.empty());
    timers.advance(1);
    EXPECT_EQ(recorder.notices, std::vector<int> {2}); // the first, 7000 ms after it
    timers.advance(1000);
    EXPECT_EQ(recorder.notices, (std::vector<int> {2, 2}));
}

TEST_F(HotPluggerTest, OtherMessagesAboutADeviceAreIgnored)
{
    const std::string id = bus.plug("Pad");
    zem::refptr<zemDeviceHotPlugger> plugger = makePlugger();
    // Runs off the notice from the start, so that a pending count of 0 further down proves the
    // message itself started no timer.
    timers.advance(5000);
    LogCapture log;
    bus.sendMessage(id, 0xE0000300u);
    devicetest::deliverQueuedCalls();
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_EQ(timers.pending(), 0);
    EXPECT_EQ(zem::iokit::interestNotificationCount(), 1u);
}

TEST_F(HotPluggerTest, ObserversAreTakenOnceAndToldInOrder)
{
    zem::refptr<zemDeviceHotPlugger> plugger = makePlugger();
    std::vector<int> order;
    // Both observers write their tags into one shared vector, which makes the order between them
    // visible; separate recorders would not show it.
    struct Tagged : zemDeviceHotPluggerObserver
    {
        Tagged(std::vector<int>& order, int tag)
            : order(order)
            , tag(tag)
        {
        }
        void notifyDeviceChanged(NotificationType) override { order.push_back(tag); }
        std::vector<int>& order;
        int tag;
    };
    Tagged first(order, 1);
    Tagged second(order, 2);
    EXPECT_TRUE(plugger->addObserver(&first));
    EXPECT_TRUE(plugger->addObserver(&second));
    EXPECT_FALSE(plugger->addObserver(&first));
    // Called directly, so no delay is involved. The result also shows that the refused second
    // registration didn't get the first observer told twice.
    plugger->notifyObserversUSBDeviceRemoved();
    EXPECT_EQ(order, (std::vector<int> {1, 2}));
}

TEST_F(HotPluggerTest, WithoutObserversTheNoticesRunAndTellNobody)
{
    bus.plug("Pad");
    zem::refptr<zemDeviceHotPlugger> plugger = makePlugger();
    timers.advance(5000);
    // No timer left means the notice did fall due and ran, with an empty list of observers.
    EXPECT_EQ(timers.pending(), 0);
}

TEST_F(HotPluggerTest, NoticesForAGonePluggerAreDropped)
{
    bus.plug("Pad");
    NoticeRecorder recorder;
    {
        // The plugger's last reference goes at the end of this block, while its start notice is
        // still waiting. The recorder lives outside the block, so it would catch a notice that
        // came through anyway.
        zem::refptr<zemDeviceHotPlugger> plugger = makePlugger();
        plugger->addObserver(&recorder);
    }
    // The watch on the device ends together with the plugger.
    EXPECT_EQ(zem::iokit::interestNotificationCount(), 0u);
    timers.advance(5000);
    EXPECT_TRUE(recorder.notices.empty());
}

TEST_F(HotPluggerTest, FailuresAreLoggedAndTheRestCarriesOn)
{
    {
        // Set before the plugger is made, because matching happens in its constructor. A failed
        // match ends the start-up there: one log line and no timer for a notice. It is switched
        // back on for the block below, which shares this bus.
        bus.setCanMatch(false);
        LogCapture log;
        zem::refptr<zemDeviceHotPlugger> plugger = makePlugger();
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().front().endsWith(" ): IOServiceMatching returned NULL"));
        EXPECT_EQ(timers.pending(), 0);
        bus.setCanMatch(true);
    }
    {
        bus.plug("Nameless", zem::iokit::ErrorNotFound);
        // Two failures for one device: its name can't be read and its watch can't be set up. It is
        // still logged as connected and counted in the start notice, though no watch remains.
        bus.setInterestStatus(zem::iokit::ErrorNoResources);
        LogCapture log;
        zem::refptr<zemDeviceHotPlugger> plugger = makePlugger();
        EXPECT_EQ(
            log.count(QStringLiteral("): IORegistryEntryGetName returned error: %1").arg(zem::iokit::ErrorNotFound)),
            1);
        EXPECT_EQ(log.count("): Connected USB device with name: "), 1);
        EXPECT_EQ(log.count(QStringLiteral("): IOServiceAddInterestNotification returned error: %1")
                                .arg(zem::iokit::ErrorNoResources)),
                  1);
        EXPECT_EQ(zem::iokit::interestNotificationCount(), 0u);
        NoticeRecorder recorder;
        plugger->addObserver(&recorder);
        timers.advance(5000);
        EXPECT_EQ(recorder.notices, std::vector<int> {0});
    }
}

// Uses no fixture, so the fake bus isn't installed; just the clock is replaced.
TEST(HotPluggerOnTheRealBus, WatchesWhateverTheMachineHas)
{
    // The machine's own bus through udev: it may have no USB devices, or no udev
    // at all; either way the watcher comes up and the notice for the devices
    // present at start is on its way.
    devicetest::ManualTimerSource timers;
    LogCapture log;
    zem::refptr<zemDeviceHotPlugger> plugger(new zemDeviceHotPlugger(&timers));
    // Compares the whole list of delays, so there must be exactly one timer however many devices
    // the machine has. The clock is never advanced here, so the notice stays pending.
    EXPECT_EQ(timers.pendingDelays(), std::vector<int> {zemDeviceHotPlugger::kAddedDelay});
    EXPECT_EQ(log.count("returned error"), 0);
    EXPECT_EQ(log.count("IOServiceMatching returned NULL"), 0);
}

} // namespace HotPluggerTest_cpp
