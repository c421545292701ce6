// What a MIDIDevice sends to its controller: the device file's messages, assignment
// feedback, display output through the translator library, and beat clock.
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDITranslator.h"
#include "devices/midi/zemMidiMessage.h"
#include "devices/model/zemMidiDevice.h"
#include "foundation/thread/WakeUpSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using MIDIOutputMessages = std::array<zemMidiMessage*, kMIDITranslatorMaxMessages>;

/** A channel the factories can OR into a status byte: a higher one would change the kind. */
unsigned char outputChannel(int channel)
{
    // Negative numbers become the first channel and larger ones wrap within sixteen: 16 gives 0
    // and 17 gives 1.
    return channel < 0 ? 0 : static_cast<unsigned char>(channel & 0x0F);
}

/** A data byte: one above 127 would read as a status byte. */
unsigned char outputDataByte(int value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : (value > 0x7F ? 0x7F : value));
}

/** A hexadecimal field of a device-file text; -1 when it is not one. */
int deviceFileHexField(const QString& text, int position, int length)
{
    bool ok = false;
    const uint value = text.mid(position, length).toUInt(&ok, 16);
    return ok ? int(value & 0xFFFF) : -1;
}

zemMidiMessage emptyDeviceFileSysEx()
{
    return zemMidiMessage::createSysEx(nullptr, 0);
}

} // namespace

// Turns one device-file entry into a message. A control change has three two-digit hexadecimal
// fields at fixed positions, and a bad field there falls back to 0. System exclusive is a run of
// hexadecimal bytes split by spaces, where one bad byte empties the whole message.
zemMidiMessage MIDIDevice::_getMidiMessageFromSysexMsg(const SysexMsg* entry)
{
    if (entry == nullptr)
        return emptyDeviceFileSysEx();
    const QString& text = entry->text;
    if (entry->type == SysexMsg::ControlChange) {
        // Eight characters is the length of "B0 07 7F", which is why the fields are read at
        // positions 0, 3 and 6.
        if (text.size() != 8)
            return emptyDeviceFileSysEx();
        int fields[3];
        for (int i = 0; i < 3; ++i)
            fields[i] = std::max(0, deviceFileHexField(text, i * 3, 2));
        // "B0" and "00" both mean the first channel: only the low four bits name it.
        return zemMidiMessage::createControlChange(outputChannel(fields[0]), outputDataByte(fields[1]),
                                                   outputDataByte(fields[2]));
    }
    if (entry->type != SysexMsg::SysEx)
        return emptyDeviceFileSysEx();

    // Each byte takes two digits and a space, except that the last has no space: three bytes are 8
    // characters, and 8 / 3 + 1 gives 3. One-digit fields can overrun this and are then refused:
    // "1 2 3" has 5 characters and room for 2.
    const int capacity = text.size() / 3 + 1;
    std::vector<unsigned char> bytes;
    bytes.reserve(std::size_t(capacity));
    for (const QString& field : text.split(QLatin1Char(' '))) {
        // A doubled, leading or trailing space yields an empty field, which counts as malformed.
        // F0 and F7 are refused as well, so the text must hold the payload without its framing
        // bytes.
        const int value = field.isEmpty() ? -1 : deviceFileHexField(field, 0, field.size());
        // A byte with its top bit set would end or corrupt the message on the wire.
        if (value < 0 || value > 0x7F || int(bytes.size()) >= capacity)
            return emptyDeviceFileSysEx();
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return zemMidiMessage::createSysEx(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// Installs the output, the message lists and the optional translator, then sends the init messages
// and gives the controller a limited time to answer. The lists are copied, and a null pointer
// empties the list it stands for. An empty library path drops any earlier translator.
void MIDIDevice::setMIDIInputOutputDevice(zem::refptr<zemMidiOutDevice> output, const QList<SysexMsg>* init,
                                          const QList<SysexMsg>* release, const QList<SysexMsg>* sync,
                                          const QList<MessageInfo>* inputControls,
                                          const QList<MessageInfo>* outputControls,
                                          const QList<MessageInfo>* learnIgnore, QString libraryPath)
{
    std::shared_ptr<MIDITranslator> translator;
    if (!libraryPath.isEmpty())
        translator = std::make_shared<MIDITranslator>(libraryPath);
    {
        // This lock must end before the init messages go out: _outputSide takes the same
        // non-recursive mutex, so sending inside the block would deadlock.
        std::lock_guard<std::mutex> lock(m_outputMutex);
        m_output = std::move(output);
        m_initMessages = init ? *init : QList<SysexMsg>();
        m_releaseMessages = release ? *release : QList<SysexMsg>();
        m_synchronizeMessages = sync ? *sync : QList<SysexMsg>();
        m_inputControls = inputControls ? *inputControls : QList<MessageInfo>();
        m_outputControls = outputControls ? *outputControls : QList<MessageInfo>();
        m_learnIgnoreMessages = learnIgnore ? *learnIgnore : QList<MessageInfo>();
        m_translator = std::move(translator);
    }

    // Cleared before sending, so that an answer quicker than our wait still ends it.
    m_answerEvent->clear();
    // The result counts list entries, so an empty init list skips the wait. The factor turns
    // milliseconds into nanoseconds, widened first because 3000 ms would already overflow a 32-bit
    // int.
    if (_sendDeviceFileMessages(m_initMessages) > 0)
        m_answerEvent->wait(static_cast<long long>(kInitAnswerWaitMs) * 1000000LL);
}

// Unforced, this marks the device as synchronizing before the first message leaves, then opens a
// time window and registers with the timer. Forced, it just sends the messages.
void MIDIDevice::synchronize(bool force)
{
    if (!force)
        m_synchronizing.store(true);
    _sendDeviceFileMessages(m_synchronizeMessages);
    if (force)
        return;
    if (PellorTimer* timer = m_pellorTimer.get()) {
        // Stored before registering, so that a timer callback arriving at once finds the new end
        // of the window.
        m_syncWindowEnd.store(timer->getExactTime() + kSyncWindowSeconds);
        timer->registerReceiver(this);
    }
}

void MIDIDevice::_releaseDevices()
{
    _sendDeviceFileMessages(m_releaseMessages);
}

void MIDIDevice::_syncronizeOutputAssignments()
{
    // Called from the read thread too: no assignment may go while it is shown.
    AssignmentsLock lock(this);
    // The list is a copy, so m_outputAssignmentsMutex is free again while synchronizeState runs.
    // The AssignmentsLock keeps the copied pointers alive, since deleteOutputAssignment takes it
    // too.
    for (MIDIOutputAssignment* assignment : getOutputAssignmentList())
        assignment->synchronizeState();
}

int MIDIDevice::_sendDeviceFileMessages(const QList<SysexMsg>& messages)
{
    for (const SysexMsg& entry : messages)
        _sendMessageToOutput(_getMidiMessageFromSysexMsg(&entry));
    return messages.size();
}

// Copies both under one lock, so a sender cannot see setMIDIInputOutputDevice half done. The
// copies hold their own references, which keep the objects alive through a send even if they are
// replaced meanwhile.
void MIDIDevice::_outputSide(zem::refptr<zemMidiOutDevice>& output, std::shared_ptr<MIDITranslator>& translator)
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    output = m_output;
    translator = m_translator;
}

// Without a translator the message goes out unchanged. With one, the messages it returns go out
// instead, which may be several or, with a count of 0, none. When there is no output the
// translator is not consulted.
void MIDIDevice::_sendMessageToOutput(const zemMidiMessage& message)
{
    zem::refptr<zemMidiOutDevice> output;
    std::shared_ptr<MIDITranslator> translator;
    _outputSide(output, translator);
    if (!output)
        return;
    if (!translator) {
        output->sendMessage(message);
        return;
    }
    MIDIOutputMessages messages {};
    int count = 0;
    translator->handleOutComingMidi(&message, messages.data(), count);
    for (int i = 0; i < count; ++i)
        if (messages[std::size_t(i)] != nullptr)
            output->sendMessage(*messages[std::size_t(i)]);
}

void MIDIDevice::_reportOutputActivity()
{
    if (m_handler)
        m_handler->MIDIActivity(false);
}

void MIDIDevice::sendControlChange(int channel, int controller, int value)
{
    // Without this test outputDataByte would turn a negative number into controller 0.
    if (controller < 0)
        return;
    _sendMessageToOutput(
        zemMidiMessage::createControlChange(outputChannel(channel), outputDataByte(controller), outputDataByte(value)));
    _reportOutputActivity();
}

void MIDIDevice::sendNoteOn(int channel, int note, int velocity)
{
    _sendMessageToOutput(
        zemMidiMessage::createNoteOn(outputChannel(channel), outputDataByte(note), outputDataByte(velocity)));
    _reportOutputActivity();
}

void MIDIDevice::sendNoteOff(int channel, int note)
{
    _sendMessageToOutput(zemMidiMessage::createNoteOff(outputChannel(channel), outputDataByte(note)));
    _reportOutputActivity();
}

// Takes a position from 0 to 1; not-a-number is sent as the bottom end.
void MIDIDevice::sendPitch(int channel, float value)
{
    // Past either end the 14-bit value would wrap round to the other.
    const float bounded = std::isnan(value) ? 0.0f : std::min(1.0f, std::max(0.0f, value));
    _sendMessageToOutput(zemMidiMessage::createPitchBend(outputChannel(channel), bounded));
}

void MIDIDevice::sendAftertouch(int channel, int note, int pressure)
{
    _sendMessageToOutput(
        zemMidiMessage::createAftertouchChange(outputChannel(channel), outputDataByte(note), outputDataByte(pressure)));
    _reportOutputActivity();
}

void MIDIDevice::sendProgram(int channel, int program)
{
    _sendMessageToOutput(zemMidiMessage::createProgramChange(outputChannel(channel), outputDataByte(program)));
    _reportOutputActivity();
}

void MIDIDevice::sendChannelPressure(int channel, int pressure)
{
    _sendMessageToOutput(zemMidiMessage::createChannelPressureChange(outputChannel(channel), outputDataByte(pressure)));
    _reportOutputActivity();
}

// Text goes out solely through a translator, so without one nothing is sent or reported. With one,
// it receives the text even when there is no output, and the loop then sends nothing. Channel and
// index are passed unbounded, as they go to the translator and not into a status byte here.
void MIDIDevice::sendText(int channel, int index, const char* text)
{
    zem::refptr<zemMidiOutDevice> output;
    std::shared_ptr<MIDITranslator> translator;
    _outputSide(output, translator);
    if (!translator)
        return;
    MIDIOutputMessages messages {};
    int count = 0;
    translator->setText(channel, index, text != nullptr ? text : "", messages.data(), count);
    for (int i = 0; output && i < count; ++i)
        if (messages[std::size_t(i)] != nullptr)
            output->sendMessage(*messages[std::size_t(i)]);
    _reportOutputActivity();
}

void MIDIDevice::sendTime(int channel, int index, int time1, int time2, int time3, int time4)
{
    zem::refptr<zemMidiOutDevice> output;
    std::shared_ptr<MIDITranslator> translator;
    _outputSide(output, translator);
    if (!translator)
        return;
    MIDIOutputMessages messages {};
    int count = 0;
    translator->setTime(channel, index, time1, time2, time3, time4, messages.data(), count);
    for (int i = 0; output && i < count; ++i)
        if (messages[std::size_t(i)] != nullptr)
            output->sendMessage(*messages[std::size_t(i)]);
    _reportOutputActivity();
}

// Takes the same path as sendText, with the value passed on without bounds or rounding.
void MIDIDevice::sendNumber(int channel, int index, float value)
{
    zem::refptr<zemMidiOutDevice> output;
    std::shared_ptr<MIDITranslator> translator;
    _outputSide(output, translator);
    if (!translator)
        return;
    MIDIOutputMessages messages {};
    int count = 0;
    translator->setNumber(channel, index, value, messages.data(), count);
    for (int i = 0; output && i < count; ++i)
        if (messages[std::size_t(i)] != nullptr)
            output->sendMessage(*messages[std::size_t(i)]);
    _reportOutputActivity();
}

// Clock, start and stop go through _sendMessageToOutput like the other messages, so a translator
// can replace or drop them too.
void MIDIDevice::sendMidiClock()
{
    _sendMessageToOutput(zemMidiMessage::createMidiClock());
    _reportOutputActivity();
}

void MIDIDevice::sendMidiStart()
{
    _sendMessageToOutput(zemMidiMessage::createMidiStart());
    _reportOutputActivity();
}

void MIDIDevice::sendMidiStop()
{
    _sendMessageToOutput(zemMidiMessage::createMidiStop());
    _reportOutputActivity();
}

// Swaps the output alone: the translator and message lists stay, and no init messages are sent.
// After a null, messages are dropped.
void MIDIDevice::setMIDIOutputDevice(zemMidiOutDevice* output)
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_output = output;
}

// The lock covers reading the pointer, not using it. The caller must keep the output from being
// released meanwhile.
zemMidiOutDevice* MIDIDevice::midiOutputDevice()
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    return m_output.get();
}

MIDIDevice::MIDITranslator* MIDIDevice::midiTranslator() const
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    return m_translator.get();
}
