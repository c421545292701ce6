/*
 * Turns a choice of input and output into one running member. addDevice() records the face for its
 * direction, stops the device if it runs, replaces the member by either the device itself or an
 * aggregate of the pair, and starts again. When the hardware refuses a pair, the earlier choice
 * and members are put back. The rate, buffer size and default device queries all answer from the
 * current members.
 */
#include "devices/coreaudio/CoreAudioCombinedDevice.h"

#include "devices/coreaudio/CoreAudioAggregateDevice.h"
#include "devices/coreaudio/CoreAudioAggregateDeviceManager.h"
#include "devices/coreaudio/CoreAudioInDevice.h"
#include "devices/coreaudio/CoreAudioOutDevice.h"
#include "devices/model/DevicesLog.h"

#include <QDebug>
#include <QString>

namespace {
const char* const kAggregateName = "ZEM Pellor Aggregate Device";
const char* const kAggregateUid = "org.zorvane.Pellor.AggregateDevice;1;3;3;7";
} // namespace

CoreAudioCombinedDevice::CoreAudioCombinedDevice(zemDeviceCallback* callback)
    : zemCombinedDevice(callback)
    , aggregateManager(new CoreAudioAggregateDeviceManager(kAggregateName, kAggregateUid, true))
{
}

CoreAudioCombinedDevice::~CoreAudioCombinedDevice()
{
    // A device running on the aggregate lets go of it before the aggregate goes.
    members().clear();
    delete aggregateManager;
    chosen.clear();
}

bool CoreAudioCombinedDevice::addDevice(zemDevice* device, bool master)
{
    // The cast of a null pointer is null, so a null device is turned away here too, before
    // deviceType() is called on it.
    auto* face = dynamic_cast<CoreAudioDeviceBase*>(device);
    if (!face)
        return false;
    const zemDevice::Type type = device->deviceType();
    const zemDevice::Type other = type == zemDevice::kAudioIn ? zemDevice::kAudioOut : zemDevice::kAudioIn;
    // A counted copy: it keeps the former face alive while its slot is overwritten, and it is what
    // goes back into the slot if the pair is refused. A direction not chosen yet gives a null one.
    const zem::refptr<CoreAudioDeviceBase> previous = chosen[type];
    // Choosing the same hardware device again is answered with false before anything is stopped or
    // rebuilt.
    if (previous && previous->deviceId() == face->deviceId())
        return false;
    chosen[type] = face;

    // Serves the log line only; 0xFFFFFFFF stands for a direction without a choice.
    auto idOf = [this](zemDevice::Type t) {
        const zem::refptr<CoreAudioDeviceBase>& f = chosen[t];
        return f ? f->deviceId() : 0xFFFFFFFFu;
    };
    qCDebug(lcDevices) << "Trying to combine Input" << idOf(zemDevice::kAudioIn) << "with Output"
                       << idOf(zemDevice::kAudioOut);

    // The members are exchanged only while stopped, and every way out below starts the device
    // again only if it ran before.
    const bool wasRunning = isRunning();
    if (wasRunning)
        stop();
    // The copied list holds its own references, so the old members survive members().clear() and
    // can be put back.
    const std::list<zem::refptr<zemDevice>> previousMembers = members();
    // Reads chosen when it is called, not when it is defined. That lets the same lambda build the
    // new pair first and, after chosen has been restored, the old pair.
    auto aggregateOfChoice = [this]() -> zem::refptr<zemDevice> {
        auto* out = dynamic_cast<CoreAudioOutDevice*>(chosen[zemDevice::kAudioOut].get());
        auto* in = dynamic_cast<CoreAudioInDevice*>(chosen[zemDevice::kAudioIn].get());
        if (!out || !in)
            return nullptr;
        return zem::refptr<zemDevice>(aggregateManager->getAggregateDevice(out, in, callback()));
    };

    const zem::refptr<CoreAudioDeviceBase> partner = chosen[other];
    // Two different devices need the aggregate. With output 40 and input 52 the ids differ and
    // they are combined; with both faces on 52 one device serves both directions and runs
    // directly.
    if (partner && partner->deviceId() != face->deviceId()) {
        qCDebug(lcDevices) << "AGGREGATE!!!";
        members().clear();
        const zem::refptr<zemDevice> aggregate = aggregateOfChoice();
        if (!aggregate) {
            // The pair cannot run: the previous choice plays on instead of nothing.
            qCWarning(lcDevices) << "CoreAudioCombinedDevice: cannot combine" << QString::fromStdString(device->name())
                                 << "with" << QString::fromStdString(partner->name())
                                 << "- keeping the previous device";
            // Has to come before the second aggregateOfChoice() call, which would otherwise ask
            // for the refused pair again.
            chosen[type] = previous;
            members() = previousMembers;
            // Only an aggregate needs its hardware set up again; a previous single device does not
            // depend on the aggregate's sub-device list. If the old pair is refused as well, the
            // members restored above stay.
            bool previousWasAggregate = false;
            for (const zem::refptr<zemDevice>& member : previousMembers)
                previousWasAggregate = previousWasAggregate || dynamic_cast<CoreAudioAggregateDevice*>(member.get());
            if (previousWasAggregate) {
                // The failed attempt may have changed the aggregate's sub-devices: set the old pair again.
                if (const zem::refptr<zemDevice> restored = aggregateOfChoice())
                    members() = {restored};
            }
            if (wasRunning)
                start();
            return false;
        }
        members().push_back(aggregate);
    } else {
        qCDebug(lcDevices) << "JUST START!!!";
        members().clear();
        members().push_back(zem::refptr<zemDevice>(device));
        // The device's input is taken only when its input face is the one chosen: an output alone
        // must not open a desktop's microphone.
        const zem::refptr<CoreAudioDeviceBase>& input = chosen[zemDevice::kAudioIn];
        // CoreAudioDevice looks at this flag when it starts, so it is set before the start()
        // below. With output 52 alone it is false; once input 52 is chosen too, it becomes true.
        face->device()->setUsesInput(input && input->deviceId() == face->deviceId());
    }
    // Also ahead of start(), because CoreAudioDevice refuses to start without a callback.
    face->setCallback(callback());
    if (wasRunning)
        start();
    // Reached only on success, so a refused device never becomes the master.
    if (master)
        setMaster(device);
    return true;
}

std::list<zem::refptr<zemDevice>> CoreAudioCombinedDevice::outputDevices()
{
    return devicesByType(zemDevice::kAudioOut);
}

std::list<unsigned int> CoreAudioCombinedDevice::supportedSampleRates()
{
    // Only the first member is asked; if it is no zemAudioDevice the list is empty, as it is
    // without members.
    auto* first = members().empty() ? nullptr : dynamic_cast<zemAudioDevice*>(members().front().get());
    return first ? first->supportedSampleRates() : std::list<unsigned int>();
}

std::list<unsigned int> CoreAudioCombinedDevice::supportedBufferSizes()
{
    auto* first = members().empty() ? nullptr : dynamic_cast<zemAudioDevice*>(members().front().get());
    return first ? first->supportedBufferSizes() : std::list<unsigned int>();
}

// The pointer returned is borrowed: the member list holds the reference, so it is good only until
// addDevice() exchanges the members.
zemDevice* CoreAudioCombinedDevice::getDefaultDevice(const zemDevice::Type& type)
{
    for (const zem::refptr<zemDevice>& member : members()) {
        auto* face = dynamic_cast<CoreAudioDeviceBase*>(member.get());
        // The null test stands first because a member that is no face has no isDefaultDevice() to
        // ask.
        if (!face || member->deviceType() != type || !face->isDefaultDevice())
            continue;
        qCDebug(lcDevices) << "zemDevice *CoreAudioCombinedDevice::getDefaultDevice(const zemDevice::Type &)"
                           << "XXX The Default" << (type == zemDevice::kAudioIn ? "Input is" : "Output is")
                           << QString::fromStdString(member->name());
        return member.get();
    }
    return nullptr;
}
