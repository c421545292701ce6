/*
 * Opens a shared library with dlopen, looks up its functions by name and derives from the ones
 * found two flags that gate the later calls into it. The constructor does all the deciding; the
 * operations only read what it left behind. Without their flag the two rewriting operations hand
 * the message through, while the three display operations make nothing. Counts written by the
 * library land in locals and pass through _usableCount before a caller sees them. The destructor
 * consults the same flags, then unloads the code.
 */
#include "controllers/devices/MIDITranslator.h"
#include "controllers/devices/ControllersLog.h"

#include <QLoggingCategory>

#include <dlfcn.h>

namespace {

// A name the library does not export comes back from dlsym as null, and the capability tests in
// the constructor rely on that null.
template <typename Function>
Function resolveTranslatorFunction(void* library, const char* name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

// Turns a pointer into a number for the %ld fields of the log line, where a missing function shows
// as 0.
long translatorFunctionAddress(const void* function)
{
    return long(reinterpret_cast<std::uintptr_t>(function));
}

} // namespace

MIDIDevice::MIDITranslator::MIDITranslator(const QString& path)
{
    const QByteArray encodedPath = path.toUtf8();
    // RTLD_NOW resolves undefined symbols here, so an unmet dependency fails the load instead of a
    // later call. RTLD_LOCAL keeps the exported names, which are the same for each translator, out
    // of the symbol lookup of libraries loaded afterwards.
    m_library = dlopen(encodedPath.constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        qCDebug(lcControllers, "Translator: Cannot load lib %s", encodedPath.constData());
        return;
    }
    m_newDevice = resolveTranslatorFunction<MIDITranslatorNewDevice>(m_library, "newDevice");
    m_closeDevice = resolveTranslatorFunction<MIDITranslatorCloseDevice>(m_library, "closeDevice");
    m_handleIncomingMidi = resolveTranslatorFunction<MIDITranslatorHandleIncomingMidi>(m_library, "handleIncomingMidi");
    m_handleOutcomingMidi =
        resolveTranslatorFunction<MIDITranslatorHandleOutcomingMidi>(m_library, "handleOutcomingMidi");
    m_setText = resolveTranslatorFunction<MIDITranslatorSetText>(m_library, "setText");
    m_setNumber = resolveTranslatorFunction<MIDITranslatorSetNumber>(m_library, "setNumber");
    m_setTime = resolveTranslatorFunction<MIDITranslatorSetTime>(m_library, "setTime");
    m_getVersion = resolveTranslatorFunction<MIDITranslatorGetVersion>(m_library, "getVersion");
    qCDebug(lcControllers, " Translator: Functions found %ld %ld %ld %ld",
            translatorFunctionAddress(reinterpret_cast<const void*>(m_newDevice)),
            translatorFunctionAddress(reinterpret_cast<const void*>(m_closeDevice)),
            translatorFunctionAddress(reinterpret_cast<const void*>(m_handleIncomingMidi)),
            translatorFunctionAddress(reinterpret_cast<const void*>(m_handleOutcomingMidi)));

    // Rewriting needs all five functions; a single missing one turns it off entirely.
    m_midiCapability = m_getVersion && m_newDevice && m_closeDevice && m_handleIncomingMidi && m_handleOutcomingMidi;
    // One display function is enough here, so setText, setNumber and setTime must each still test
    // their own pointer.
    m_displayCapability = m_newDevice && (m_setText || m_setNumber || m_setTime);
    if (m_midiCapability || m_displayCapability)
        m_newDevice("None", &m_handle);
    // A library that speaks another version keeps the device it opened: it is not ours to close.
    if (!m_getVersion || m_getVersion() != kMIDITranslatorVersion) {
        m_midiCapability = false;
        m_displayCapability = false;
    }
}

MIDIDevice::MIDITranslator::~MIDITranslator()
{
    if (m_library == nullptr)
        return;
    // The display capability does not require closeDevice, hence the extra pointer test. Closing
    // has to precede dlclose, which may unmap the function being called.
    if ((m_midiCapability || m_displayCapability) && m_closeDevice)
        m_closeDevice(m_handle);
    dlclose(m_library);
}

// Brings a reported count into 0 to kMIDITranslatorMaxMessages: -3 gives 0, 5 stays 5 and 200
// gives 127.
int MIDIDevice::MIDITranslator::_usableCount(std::int32_t count)
{
    // A library's count is not trusted: the array has no more entries than this.
    if (count <= 0)
        return 0;
    return count > kMIDITranslatorMaxMessages ? kMIDITranslatorMaxMessages : int(count);
}

void MIDIDevice::MIDITranslator::handleInComingMidi(const zemMidiMessage* message, zemMidiMessage** out, int& count,
                                                    int& resync)
{
    resync = 0;
    if (!m_midiCapability) {
        // The entry is the caller's own message, not a copy; the cast only fits it into the array
        // of non-const pointers.
        out[0] = const_cast<zemMidiMessage*>(message);
        count = 1;
        return;
    }
    std::int32_t made = 0;
    std::int32_t flag = 0;
    m_handleIncomingMidi(m_handle, message, out, &made, &flag);
    count = _usableCount(made);
    // Only the lowest byte decides: a flag of 0x100 gives 0, 0x101 gives 1.
    resync = (flag & 0xFF) != 0 ? 1 : 0;
}

void MIDIDevice::MIDITranslator::handleOutComingMidi(const zemMidiMessage* message, zemMidiMessage** out, int& count)
{
    if (!m_midiCapability) {
        out[0] = const_cast<zemMidiMessage*>(message);
        count = 1;
        return;
    }
    std::int32_t made = 0;
    m_handleOutcomingMidi(m_handle, message, out, &made);
    count = _usableCount(made);
}

void MIDIDevice::MIDITranslator::setText(int channel, int index, const char* text, zemMidiMessage** out, int& count)
{
    // Cleared before the test so that the early return reports no messages rather than the
    // caller's old count.
    count = 0;
    if (!m_displayCapability || !m_setText)
        return;
    std::int32_t made = 0;
    m_setText(m_handle, channel, index, text, out, &made);
    count = _usableCount(made);
}

void MIDIDevice::MIDITranslator::setNumber(int channel, int index, float value, zemMidiMessage** out, int& count)
{
    count = 0;
    if (!m_displayCapability || !m_setNumber)
        return;
    std::int32_t made = 0;
    m_setNumber(m_handle, channel, index, value, out, &made);
    count = _usableCount(made);
}

void MIDIDevice::MIDITranslator::setTime(int channel, int index, int time1, int time2, int time3, int time4,
                                         zemMidiMessage** out, int& count)
{
    count = 0;
    if (!m_displayCapability || !m_setTime)
        return;
    std::int32_t made = 0;
    m_setTime(m_handle, channel, index, time1, time2, time3, time4, out, &made);
    count = _usableCount(made);
}
