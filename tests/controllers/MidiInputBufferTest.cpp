// The MIDI input road between the read thread and a device's worker: the coalescing
// buffer on its own (keys, read order, limits), then a listener that files and drains as a
// device does, with a real worker thread.
#include "controllers/devices/MIDIInputBuffer.h"
#include "controllers/devices/MIDIWorkerThread.h"
#include "controllers/devices/MIDIWorkerThreadListener.h"
#include "devices/midi/zemMidiMessage.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace MidiInputBufferTest_cpp {

// The time stamp carries no musical meaning in these tests. It numbers the messages, so two with
// the same bytes can still be told apart when they are read back. Channels count from 0, so 15 is
// the last.
zemMidiMessage cc(int channel, int controller, int value, double timestamp = 0.0)
{
    zemMidiMessage message = zemMidiMessage::createControlChange(channel, controller, value);
    message.setTimestamp(timestamp);
    return message;
}

// Velocity 0 makes a note-off under the MIDI convention: noteOn(0, 127, 0) is expected in slot 256
// + 127 = 383, not among the note-ons at 128 to 255.
zemMidiMessage noteOn(int channel, int note, int velocity, double timestamp = 0.0)
{
    zemMidiMessage message = zemMidiMessage::createNoteOn(channel, note, velocity);
    message.setTimestamp(timestamp);
    return message;
}

// Takes raw bytes so that the cases can build what the buffer must refuse, such as a four-byte
// control change or a data byte of 0x80.
zemMidiMessage bytes(std::vector<unsigned char> data, double timestamp = 0.0)
{
    return zemMidiMessage(data.data(), unsigned(data.size()), timestamp);
}

/** Bytes and time stamp as one comparable text. */
std::string describe(const zemMidiMessage& message)
{
    // The time stamp is part of the text because coalescing and ordering are judged by it. Without
    // it, a stale message with equal bytes would pass for the newest one.
    return message.toString() + "@" + std::to_string(message.timestamp());
}

// Reads until getMessage() returns false, so the buffer is used up afterwards. The result holds
// the relative messages first and then the absolute ones, in the order the buffer hands them out.
std::vector<std::string> drain(MIDIInputBuffer& buffer)
{
    std::vector<std::string> out;
    zemMidiMessage message;
    while (buffer.getMessage(message))
        out.push_back(describe(message));
    return out;
}

// One call of addMessage() and its expected answer: 0 when refused, 1 when the message took a new
// place, 2 when it replaced one that was still waiting in its slot.
struct Filing
{
    zemMidiMessage message;
    bool relative;
    int expectedResult;
};

// The expected reads are the complete list. The test compares whole vectors, so a missing message,
// an extra one or a swapped pair fails the case.
struct BufferCase
{
    const char* name;
    std::vector<Filing> filings;
    std::vector<zemMidiMessage> expectedReads;
};

// In the refiling case, controller 1 is filed, then controller 2, then controller 1 again with
// answer 2. The reads are controller 2 and then controller 1 with value 3, because a refiling
// gives up the earlier place in the order.
std::vector<BufferCase> bufferCases()
{
    return {
        {"absolute messages of one control coalesce into the newest",
         {{cc(0, 7, 10, 1.0), false, 1}, {cc(0, 7, 20, 2.0), false, 2}, {cc(0, 7, 30, 3.0), false, 2}},
         {cc(0, 7, 30, 3.0)}},
        {"relative messages each count, in arrival order",
         {{cc(0, 7, 10, 1.0), true, 1}, {cc(0, 7, 20, 2.0), true, 1}, {cc(0, 7, 30, 3.0), true, 1}},
         {cc(0, 7, 10, 1.0), cc(0, 7, 20, 2.0), cc(0, 7, 30, 3.0)}},
        {"a relative message filed after an absolute one is read first",
         {{cc(0, 7, 10, 1.0), false, 1}, {cc(0, 8, 1, 2.0), true, 1}},
         {cc(0, 8, 1, 2.0), cc(0, 7, 10, 1.0)}},
        {"a refiled control moves to the place of its last arrival",
         {{cc(0, 1, 1, 1.0), false, 1}, {cc(0, 2, 2, 2.0), false, 1}, {cc(0, 1, 3, 3.0), false, 2}},
         {cc(0, 2, 2, 2.0), cc(0, 1, 3, 3.0)}},
        {"distinct keys keep distinct slots",
         {{cc(0, 127, 5, 1.0), false, 1},
          {noteOn(0, 0, 100, 2.0), false, 1},
          {bytes({0x80, 0, 64}, 3.0), false, 1},
          // A note-on of velocity 0 is a note-off: it refills the note-off slot.
          {noteOn(0, 0, 0, 4.0), false, 2},
          {cc(1, 127, 6, 5.0), false, 1},
          {zemMidiMessage::createPitchBend(0, 0.25f), false, 1},
          {zemMidiMessage::createPitchBend(0, 0.75f), false, 2},
          {zemMidiMessage::createPitchBend(15, 0.5f), false, 1}},
         {cc(0, 127, 5, 1.0), noteOn(0, 0, 100, 2.0), noteOn(0, 0, 0, 4.0), cc(1, 127, 6, 5.0),
          zemMidiMessage::createPitchBend(0, 0.75f), zemMidiMessage::createPitchBend(15, 0.5f)}},
        {"messages without a key, or too long, are refused",
         {{zemMidiMessage::createProgramChange(0, 3), false, 0},
          {zemMidiMessage::createChannelPressureChange(0, 3), false, 0},
          {zemMidiMessage::createAftertouchChange(0, 60, 3), false, 0},
          {zemMidiMessage::createMidiClock(), false, 0},
          {bytes({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), false, 0},
          {bytes({0xF0, 0x7E, 0x7F, 0xF7}), true, 0},
          {bytes({0xB0, 7, 10, 0}), false, 0},
          // A data byte with its high bit set would reach a neighbour's slot.
          {bytes({0x90, 0x80, 100}), false, 0},
          {zemMidiMessage::createProgramChange(0, 3), true, 1}},
         {zemMidiMessage::createProgramChange(0, 3)}},
    };
}

// Each case gets a buffer of its own, since slots filled by one case would turn the expected 1 of
// the next into a 2.
TEST(MidiInputBuffer, FilingResultsAndReadOrder)
{
    for (const BufferCase& c : bufferCases()) {
        SCOPED_TRACE(c.name);
        MIDIInputBuffer buffer;
        // The tests clear a buffer before they first file into it, and RoadListener does the same
        // with its pair. Keep that order in new tests.
        buffer.clearState();
        for (const Filing& filing : c.filings)
            EXPECT_EQ(buffer.addMessage(&filing.message, filing.relative), filing.expectedResult)
                << describe(filing.message);
        std::vector<std::string> expected;
        for (const zemMidiMessage& message : c.expectedReads)
            expected.push_back(describe(message));
        EXPECT_EQ(drain(buffer), expected);
        // Reading once more after the drain checks that an empty buffer keeps answering false and
        // does not start again from old entries.
        zemMidiMessage after;
        EXPECT_FALSE(buffer.getMessage(after)) << "read past the end";
    }
}

// Pins the slot layout within a channel: controllers at 0 to 127, note-ons at 128 to 255,
// note-offs at 256 to 383 and the pitch wheel at 384. Channel n starts at n * kSlotsPerChannel,
// and messages without a key give -1.
TEST(MidiInputBuffer, FieldIndexKeysByChannelKindAndNumber)
{
    const int perChannel = MIDIInputBuffer::kSlotsPerChannel;
    const struct
    {
        zemMidiMessage message;
        int slot;
    } cases[] = {
        {cc(0, 0, 1), 0},
        {cc(0, 127, 1), 127},
        {noteOn(0, 0, 1), 128},
        {bytes({0x80, 0, 0}), 256},
        {noteOn(0, 127, 0), 383},
        {zemMidiMessage::createPitchBend(0, 0.5f), 384},
        {cc(1, 7, 1), perChannel + 7},
        {noteOn(15, 60, 100), 15 * perChannel + 128 + 60},
        {zemMidiMessage::createPitchBend(15, 0.5f), MIDIInputBuffer::kSlotCount - 1},
        {zemMidiMessage::createProgramChange(2, 1), -1},
        {zemMidiMessage::createMidiStart(), -1},
        {zemMidiMessage(), -1},
    };
    // No clearState() here, because nothing is filed or read. The test asks for the index alone.
    MIDIInputBuffer buffer;
    for (const auto& c : cases)
        EXPECT_EQ(buffer._fieldIndex(&c.message), c.slot) << describe(c.message);
}

// The ring takes kFifoRecords - 1 messages, one fewer than it has records. The test fills it,
// reads 100, files 100 more across the end of the ring, and then checks that all come out in
// order.
TEST(MidiInputBuffer, FifoHolds4095AndWrapsAroundInOrder)
{
    MIDIInputBuffer buffer;
    buffer.clearState();
    int filed = 0;
    for (; filed < MIDIInputBuffer::kFifoRecords - 1; ++filed) {
        // The running number goes into the time stamp, so the reads below can compare it with
        // their own counter to prove the order.
        const zemMidiMessage message = cc(0, 16, 1, filed);
        ASSERT_EQ(buffer.addMessage(&message, true), 1) << filed;
    }
    const zemMidiMessage oneMore = cc(0, 16, 1, filed);
    EXPECT_EQ(buffer.addMessage(&oneMore, true), 0);

    // Room made at the front is used at the end of the ring, and reading keeps arrival order.
    zemMidiMessage message;
    // Counts the reads and is at the same time the time stamp expected next. It carries on from
    // 100 in the last loop.
    int read = 0;
    for (; read < 100; ++read) {
        ASSERT_TRUE(buffer.getMessage(message));
        EXPECT_EQ(message.timestamp(), read);
    }
    // Exactly as many are filed as were read, so the ring is full again and the next message must
    // be refused. The numbering continues at filed, because the refused message did not advance
    // it.
    for (int i = 0; i < 100; ++i, ++filed) {
        const zemMidiMessage more = cc(0, 16, 1, filed);
        ASSERT_EQ(buffer.addMessage(&more, true), 1);
    }
    EXPECT_EQ(buffer.addMessage(&oneMore, true), 0);
    while (buffer.getMessage(message))
        ASSERT_EQ(message.timestamp(), read++);
    // Equal counts show that each accepted message was read once and that neither refused attempt
    // got in.
    EXPECT_EQ(read, filed);
}

// The order list is a limit of its own, apart from the slots. Refiling one control over and over
// uses it up although a single slot is filled.
TEST(MidiInputBuffer, FullOrderListRefusesUntilCleared)
{
    MIDIInputBuffer buffer;
    buffer.clearState();
    // Every refiling takes one more order entry; one stays for the end mark.
    for (int i = 0; i < MIDIInputBuffer::kSlotCount - 1; ++i) {
        // The value is taken modulo 128 to stay a valid data byte, while the time stamp keeps the
        // full count and so identifies the newest filing.
        const zemMidiMessage message = cc(0, 7, i % 128, i);
        ASSERT_EQ(buffer.addMessage(&message, false), i == 0 ? 1 : 2) << i;
    }
    // Controller 8 has an empty slot of its own, so the refusal can come only from the full order
    // list. The time stamp -1 is used by no other message here.
    const zemMidiMessage refused = cc(0, 8, 1, -1.0);
    EXPECT_EQ(buffer.addMessage(&refused, false), 0);
    // The relative FIFO is apart from the order list.
    EXPECT_EQ(buffer.addMessage(&refused, true), 1);

    // The loop ran from 0 to kSlotCount - 2, so this is the number of its last filing. Of all
    // those filings one message is read, after the relative one.
    const int last = MIDIInputBuffer::kSlotCount - 2;
    EXPECT_EQ(drain(buffer), (std::vector<std::string> {describe(refused), describe(cc(0, 7, last % 128, last))}));

    buffer.clearState();
    EXPECT_EQ(buffer.addMessage(&refused, false), 1) << "clearing forgets the filled slots";
    EXPECT_EQ(drain(buffer), std::vector<std::string> {describe(refused)});
}

// The two messages use different controllers and go to different parts of the buffer, so a clear
// that missed either part would leave something to read.
TEST(MidiInputBuffer, ClearStateEmptiesBothParts)
{
    MIDIInputBuffer buffer;
    buffer.clearState();
    const zemMidiMessage absolute = cc(3, 7, 10, 1.0);
    const zemMidiMessage relative = cc(3, 8, 1, 2.0);
    ASSERT_EQ(buffer.addMessage(&absolute, false), 1);
    ASSERT_EQ(buffer.addMessage(&relative, true), 1);
    buffer.clearState();
    zemMidiMessage message;
    EXPECT_FALSE(buffer.getMessage(message));
    // The answer must be 1. A 2 would mean that the slot still counted as filled after the clear.
    EXPECT_EQ(buffer.addMessage(&absolute, false), 1);
}

TEST(MidiInputBuffer, FilingReadingAndClearingAllocateNothing)
{
    MIDIInputBuffer buffer;
    buffer.clearState();
    // The messages are built outside the measured block, so making them does not count as an
    // allocation of the buffer. The program change has no key and is there to exercise the
    // refusal.
    const zemMidiMessage messages[] = {cc(0, 7, 10, 1.0),
                                       cc(0, 7, 20, 2.0),
                                       cc(2, 9, 1, 3.0),
                                       noteOn(1, 60, 90, 4.0),
                                       zemMidiMessage::createPitchBend(4, 0.3f),
                                       zemMidiMessage::createProgramChange(0, 1)};
    zemMidiMessage out;
    int read = 0;
    EXPECT_NO_ALLOCATION({
        for (int round = 0; round < 50; ++round) {
            for (const zemMidiMessage& message : messages) {
                buffer.addMessage(&message, false);
                buffer.addMessage(&message, true);
            }
            while (buffer.getMessage(out))
                ++read;
            // Clearing after each round gives back the order entries and slots, so all 50 rounds
            // start alike and the count below can be a plain product.
            buffer.clearState();
        }
    });
    // Per round, four absolute messages are read: the two for controller 7 merge and the program
    // change is refused. All six relative ones are read too, which makes 10 per round and 500 in
    // total.
    EXPECT_EQ(read, 50 * (4 + 6));
}

// ---------------------------------------------------------------------------------------
// With a worker thread.

struct Delivery
{
    zemMidiMessage message;
    // Compared with the test's own thread to tell a delivery by the worker from one made directly.
    std::thread::id thread;
    // True when file() delivered the message itself after a refusal. Such a message can overtake
    // those still queued, so the order checks must leave it out.
    bool byFiler;
};

/** Files and drains as a device does: one mutex for the buffers, one for dispatch, the
    filer delivering itself what the buffer refuses. */
class RoadListener : public MIDIWorkerThreadListener
{
public:
    // The worker is given this listener here but does not run until start(). A test can therefore
    // file several messages first and have a single cycle pick them up.
    RoadListener()
        : m_worker(new MIDIWorkerThread(this))
    {
        // Room for the largest test, 20000 relative and 20000 absolute messages. It also keeps
        // push_back() from reallocating inside the block that must not allocate.
        m_deliveries.reserve(40000);
        m_readBuffer->clearState();
        m_writeBuffer->clearState();
    }
    // The worker has to go while the buffers, mutexes and overrides it calls still exist. If
    // stopForTeardown() has already emptied the pointer, this does nothing.
    ~RoadListener() override { m_worker.reset(); }

    void start() { m_worker->startThread(-2); }
    // Returns the owning pointer by reference because stopForTeardown() has to be able to empty
    // it.
    std::unique_ptr<MIDIWorkerThread>& worker() { return m_worker; }

    /** Files a message as the read thread does; the buffer's answer. */
    int file(const zemMidiMessage& message, bool relative)
    {
        // Held through the wake-up and through a direct delivery, so a swap cannot fall in
        // between. The order is buffer mutex first, dispatch mutex second. The worker's callbacks
        // take one at a time; code that took them the other way round could deadlock with this.
        std::lock_guard<std::mutex> bufferLock(m_bufferMutex);
        const int result = m_writeBuffer->addMessage(&message, relative);
        // A replacement needs no wake-up: the message it replaces was filed as new in the same
        // buffer and has already woken the worker. A swap clears the new write buffer, so the next
        // filing there counts as new again.
        if (result == MIDIInputBuffer::FiledAsNew) {
            m_worker->wake();
        } else if (result == MIDIInputBuffer::Refused) {
            std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
            _deliver(message, true);
        }
        return result;
    }

    // Gives the worker what was filed so far and the filer the other buffer. The worker then reads
    // without the lock, which works because filing goes to the write buffer alone. It must have
    // finished with the previous buffer before it asks again.
    MIDIInputBuffer* getCurrentMIDIReadBuffer() override
    {
        std::lock_guard<std::mutex> bufferLock(m_bufferMutex);
        std::swap(m_readBuffer, m_writeBuffer);
        // This must follow the swap and stay under the same lock. It empties the buffer the worker
        // has finished with; before the swap it would throw away the messages just filed.
        m_writeBuffer->clearState();
        ++m_swaps;
        return m_readBuffer;
    }

    void processBufferedMIDIMessage(zemMidiMessage* message) override
    {
        {
            // The gate comes before the dispatch mutex, so a worker held here does not block
            // deliveries() or a direct delivery by the filer.
            std::unique_lock<std::mutex> gateLock(m_gateMutex);
            if (m_gateClosed) {
                // Tells waitUntilHeldAtGate() that the worker has arrived. The flag is not taken
                // back when the gate opens, so a listener serves for one hold.
                m_waitingAtGate = true;
                m_gateChanged.notify_all();
                m_gateChanged.wait(gateLock, [this] { return !m_gateClosed; });
            }
        }
        std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
        _deliver(*message, false);
    }

    /** Waits until count messages were delivered; false after a minute (only a hang takes
        that long, also on a machine busier than its cores). */
    bool waitForDeliveries(std::size_t count)
    {
        // Waits on the mutex under which _deliver() adds and notifies, so no delivery can slip
        // between the check and the wait. More than count also satisfies it.
        std::unique_lock<std::mutex> lock(m_dispatchMutex);
        return m_delivered.wait_for(lock, std::chrono::minutes(1), [&] { return m_deliveries.size() >= count; });
    }

    // Returns a copy made under the lock, so a test can walk it while the worker goes on
    // delivering.
    std::vector<Delivery> deliveries()
    {
        std::lock_guard<std::mutex> lock(m_dispatchMutex);
        return m_deliveries;
    }

    /** Empties both buffers, as an owner does before it switches input on. */
    void clearBuffers()
    {
        // Empties the buffers without telling the worker, so wake-ups already counted stay.
        // CountLeftByClearedBuffersDoesNotSpinTheWorker relies on that.
        std::lock_guard<std::mutex> bufferLock(m_bufferMutex);
        m_readBuffer->clearState();
        m_writeBuffer->clearState();
    }
    int swaps() const { return m_swaps.load(); }

    /** Holds the worker in its next processBufferedMIDIMessage() until openGate(). */
    void closeGate()
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_gateClosed = true;
    }
    bool waitUntilHeldAtGate()
    {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        return m_gateChanged.wait_for(lock, std::chrono::minutes(1), [this] { return m_waitingAtGate; });
    }
    void openGate()
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_gateClosed = false;
        m_gateChanged.notify_all();
    }

private:
    // The caller must hold m_dispatchMutex. It guards m_deliveries and makes the notification
    // reliable for waitForDeliveries().
    void _deliver(const zemMidiMessage& message, bool byFiler)
    {
        m_deliveries.push_back({message, std::this_thread::get_id(), byFiler});
        m_delivered.notify_all();
    }

    MIDIInputBuffer m_buffers[2];
    // The two pointers always name different buffers, since they change by swapping alone.
    // m_bufferMutex guards them.
    MIDIInputBuffer* m_readBuffer = &m_buffers[0];
    MIDIInputBuffer* m_writeBuffer = &m_buffers[1];
    std::mutex m_bufferMutex;
    std::mutex m_dispatchMutex;
    std::condition_variable m_delivered;
    std::vector<Delivery> m_deliveries;
    std::atomic<int> m_swaps {0};

    std::mutex m_gateMutex;
    // Serves both directions, the worker reporting its arrival and the test opening the gate, so
    // notify_all() is used and each side checks its own flag.
    std::condition_variable m_gateChanged;
    bool m_gateClosed = false;
    bool m_waitingAtGate = false;

    // Last: made after, and stopped before, everything the worker reaches.
    std::unique_ptr<MIDIWorkerThread> m_worker;
};

// Drops the thread and the filer mark, so a whole run can be compared with a list of expected
// texts.
std::vector<std::string> describeAll(const std::vector<Delivery>& deliveries)
{
    std::vector<std::string> out;
    for (const Delivery& delivery : deliveries)
        out.push_back(describe(delivery.message));
    return out;
}

// With values 10, 20 and 30 waiting before the start, the absolute case delivers just 30 and the
// relative case all three.
TEST(MidiWorkerRoad, OneCycleDeliversNewestAbsoluteAndEveryRelative)
{
    const struct
    {
        bool relative;
        std::vector<int> values;
    } cases[] = {{false, {30}}, {true, {10, 20, 30}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative ? "relative" : "absolute");
        RoadListener road;
        // Filed before the worker runs: one cycle sees all three.
        for (int value : {10, 20, 30})
            road.file(cc(0, 7, value, value), c.relative);
        road.start();
        ASSERT_TRUE(road.waitForDeliveries(c.values.size()));
        // Stopping before the list is read means that a surplus delivery would already be in it,
        // and the comparison of whole lists would show it.
        ASSERT_TRUE(road.worker()->stop(-1));
        std::vector<std::string> expected;
        for (int value : c.values)
            expected.push_back(describe(cc(0, 7, value, value)));
        const std::vector<Delivery> deliveries = road.deliveries();
        EXPECT_EQ(describeAll(deliveries), expected);
        for (const Delivery& delivery : deliveries)
            EXPECT_NE(delivery.thread, std::this_thread::get_id()) << "delivered on the worker";
        // The two cases leave different numbers of wake-ups, one for the merged absolute messages
        // and three for the relative ones. Both must be used up.
        EXPECT_EQ(road.worker()->pendingCount(), 0);
    }
}

// Controller 127 is filed first but refiled after the note, so the note goes ahead of it. The
// relative message on controller 20 passes both although it was filed third.
TEST(MidiWorkerRoad, RelativeGoesFirstAndSlotsKeepArrivalOrder)
{
    RoadListener road;
    road.file(cc(0, 127, 1, 1.0), false);
    road.file(noteOn(0, 0, 100, 2.0), false);
    road.file(cc(0, 20, 65, 3.0), true);
    road.file(cc(0, 127, 2, 4.0), false);
    road.start();
    ASSERT_TRUE(road.waitForDeliveries(3));
    ASSERT_TRUE(road.worker()->stop(-1));
    EXPECT_EQ(describeAll(road.deliveries()),
              (std::vector<std::string> {describe(cc(0, 20, 65, 3.0)), describe(noteOn(0, 0, 100, 2.0)),
                                         describe(cc(0, 127, 2, 4.0))}));
}

// The worker is not started until the FIFO has been filled, so nothing drains it and the refusal
// comes at an exact, repeatable number.
TEST(MidiWorkerRoad, RelativeMessageBeyondTheFifoIsDeliveredByTheFiler)
{
    RoadListener road;
    const int usable = MIDIInputBuffer::kFifoRecords - 1;
    for (int i = 0; i < usable; ++i)
        ASSERT_EQ(road.file(cc(0, 16, 1, i), true), MIDIInputBuffer::FiledAsNew);
    EXPECT_EQ(road.file(cc(0, 16, 1, usable), true), MIDIInputBuffer::Refused);
    {
        const std::vector<Delivery> direct = road.deliveries();
        ASSERT_EQ(direct.size(), 1u);
        EXPECT_EQ(direct[0].thread, std::this_thread::get_id());
        EXPECT_EQ(direct[0].message.timestamp(), usable);
    }
    road.start();
    ASSERT_TRUE(road.waitForDeliveries(usable + 1));
    const std::vector<Delivery> deliveries = road.deliveries();
    // Index 0 is the message the filer delivered itself, ahead of everything queued. The queued
    // ones follow it from index 1 in filing order.
    for (int i = 0; i < usable; ++i)
        ASSERT_EQ(deliveries[1 + i].message.timestamp(), i);
    // Drained: there is room again.
    EXPECT_EQ(road.file(cc(0, 16, 1, usable + 1), true), MIDIInputBuffer::FiledAsNew);
    EXPECT_TRUE(road.waitForDeliveries(usable + 2));
}

// A wake-up that falls between the worker's look at the count and its wait must end that
// wait: lost, the message would lie in the buffer for the worker's idle period.
TEST(MidiWorkerRoad, EveryMessageFiledToAnIdleWorkerArrivesAtOnce)
{
    // Files one message at a time and waits for its delivery, so the worker has run out of work
    // before the next filing. The 300 rounds give the narrow gap many chances to be hit.
    RoadListener road;
    road.start();
    for (int i = 0; i < 300; ++i) {
        road.file(cc(0, 7, i % 128, i), false);
        // Well under the idle period: a lost wake-up fails here.
        const auto begin = std::chrono::steady_clock::now();
        while (road.deliveries().size() < std::size_t(i + 1)) {
            ASSERT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500))
                << "message " << i << " waited for the worker's idle time-out";
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(road.worker()->pendingCount(), 0);
}

// Relative messages use controller 30 and absolute ones controller 7. The relative ones must all
// arrive, by whichever route. The absolute ones may merge, so their number is not checked, just
// their order and the last value.
TEST(MidiWorkerRoad, ConcurrentFilingLosesNoRelativeAndEndsOnTheNewestAbsolute)
{
    RoadListener road;
    road.start();
    const int count = 20000;
    // Counts refused relative messages at the filer's end, to be compared with the deliveries
    // marked byFiler.
    std::atomic<int> directRelative {0};
    std::thread filer([&] {
        for (int i = 0; i < count; ++i) {
            if (road.file(cc(1, 30, 1, i), true) == MIDIInputBuffer::Refused)
                ++directRelative;
            road.file(cc(1, 7, i % 128, i), false);
        }
    });
    filer.join();
    std::vector<Delivery> deliveries;
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        deliveries = road.deliveries();
        // A pending count of zero is not enough by itself, since the last messages may still be on
        // their way to the listener. The loop therefore also waits for all 20000 relative
        // deliveries.
        if (!deliveries.empty() && road.worker()->pendingCount() == 0) {
            int relative = 0;
            for (const Delivery& delivery : deliveries)
                relative += delivery.message.controlNumber() == 30;
            if (relative == count)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
        std::this_thread::yield();
    }
    ASSERT_TRUE(road.worker()->stop(-1));
    // Read again after the stop, because the worker may have delivered an absolute message after
    // the loop took its copy.
    deliveries = road.deliveries();

    // What the filer delivered itself overtakes the queue; the worker's deliveries keep order.
    double lastRelative = -1.0;
    // Starts below the first time stamp, which is 0, so the strict comparison holds for the first
    // delivery too.
    double lastAbsolute = -1.0;
    double newestAbsolute = -1.0;
    for (const Delivery& delivery : deliveries) {
        const double timestamp = delivery.message.timestamp();
        if (delivery.message.controlNumber() == 30) {
            if (!delivery.byFiler) {
                EXPECT_GT(timestamp, lastRelative);
                lastRelative = timestamp;
            }
            continue;
        }
        if (!delivery.byFiler) {
            EXPECT_GT(timestamp, lastAbsolute) << "an older value after a newer one";
            lastAbsolute = timestamp;
        }
        // Both routes count here, unlike in the order check, because the newest absolute message
        // may itself have been refused and delivered by the filer.
        if (timestamp > newestAbsolute)
            newestAbsolute = timestamp;
    }
    EXPECT_EQ(newestAbsolute, count - 1) << "the newest absolute value never arrived";
    EXPECT_EQ(std::count_if(deliveries.begin(), deliveries.end(),
                            [](const Delivery& d) { return d.byFiler && d.message.controlNumber() == 30; }),
              directRelative.load());
}

// Covers all three outcomes of file(): a merged absolute message, a queued relative one and a
// refused program change that is delivered on the spot.
TEST(MidiWorkerRoad, FilingAllocatesNothing)
{
    RoadListener road;
    road.start();
    const zemMidiMessage absolute = cc(0, 7, 10, 1.0);
    const zemMidiMessage relative = cc(0, 8, 1, 2.0);
    const zemMidiMessage refused = zemMidiMessage::createProgramChange(0, 1);
    EXPECT_NO_ALLOCATION({
        for (int i = 0; i < 1000; ++i) {
            road.file(absolute, false);
            road.file(relative, true);
            road.file(refused, false);
        }
    });
    // The 1000 relative and 1000 refused messages all arrive singly. The absolute ones may merge
    // down to one, so 2001 is the least that can be expected.
    EXPECT_TRUE(road.waitForDeliveries(2000 + 1));
}

// The gate is closed before the start, so the worker is caught inside its first delivery while a
// second message still waits in the buffer.
TEST(MidiWorkerRoad, WorkerThatDoesNotStopIsLetGoWithoutThrowing)
{
    RoadListener road;
    road.closeGate();
    road.file(cc(0, 7, 1, 1.0), false);
    road.file(cc(0, 8, 1, 2.0), false);
    road.start();
    ASSERT_TRUE(road.waitUntilHeldAtGate());

    // Kept because stopForTeardown() empties the owning pointer without deleting the worker. From
    // then on this test has to stop and delete it.
    MIDIWorkerThread* held = road.worker().get();
    LogCapture log;
    // Starts as true so that the check below proves the call returned false, not merely that it
    // was skipped.
    bool stopped = true;
    EXPECT_NO_THROW(stopped =
                        MIDIWorkerThread::stopForTeardown(road.worker(), 100, "virtual MIDIDevice::~MIDIDevice()"));
    EXPECT_FALSE(stopped);
    EXPECT_EQ(road.worker(), nullptr) << "let go, not deleted";
    EXPECT_EQ(log.count(QStringLiteral("virtual MIDIDevice::~MIDIDevice() Failed to stop MIDIWorkerThread")), 1)
        << log.messages().join(QLatin1Char('\n')).toStdString();

    // Once the held call returns, the worker calls its listener no more and ends.
    road.openGate();
    EXPECT_TRUE(held->stop(-1));
    // Controller 8 was already in the worker's buffer but is not delivered, since the stop request
    // came while the worker was held on controller 7.
    EXPECT_EQ(describeAll(road.deliveries()), std::vector<std::string> {describe(cc(0, 7, 1, 1.0))});
    // Allowed because stop(-1) has returned true. It must come before road goes out of scope, as
    // the worker refers to that listener.
    delete held;
}

TEST(MidiWorkerRoad, CountLeftByClearedBuffersDoesNotSpinTheWorker)
{
    RoadListener road;
    road.file(cc(0, 7, 1, 1.0), false);
    road.clearBuffers();
    road.start();
    // Long enough for a spinning worker to swap far more often than the two times allowed below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(road.swaps(), 2) << "the worker asks again and again for a buffer that stays empty";
    EXPECT_TRUE(road.deliveries().empty());

    // The leftover count must not harm later work either: a new message still wakes the worker and
    // arrives by itself.
    road.file(cc(0, 7, 2, 2.0), false);
    ASSERT_TRUE(road.waitForDeliveries(1));
    EXPECT_EQ(describeAll(road.deliveries()), std::vector<std::string> {describe(cc(0, 7, 2, 2.0))});
}

// The second message is filed while no worker runs. It waits in the buffer and goes out after the
// restart, so the total reaches two.
TEST(MidiWorkerRoad, StoppedWorkerStartsAgain)
{
    RoadListener road;
    road.start();
    road.file(cc(0, 7, 1, 1.0), false);
    ASSERT_TRUE(road.waitForDeliveries(1));
    ASSERT_TRUE(road.worker()->stop(-1));
    road.file(cc(0, 7, 2, 2.0), false);
    road.start();
    EXPECT_TRUE(road.waitForDeliveries(2));
}

} // namespace MidiInputBufferTest_cpp
