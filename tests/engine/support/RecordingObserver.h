/*
 * Turns engine notifications into plain text that a test can compare, and supplies a source of
 * distinguishable ones. raiseAll calls an EngineListener once per notification with numbers
 * computed from a base. Each notification that reaches a RecordingObserver goes from its override
 * to record, which formats the arguments through the put overloads, chosen by argument type, and
 * appends the line and the calling thread's id under one mutex. Readers take copies under that
 * same mutex, so notifications may arrive on several threads while a test looks at the log. The
 * small wrapper structs carry raw pointers to the right overload, with a length where one is
 * needed.
 */
#pragma once
// An engine observer that writes down every notification it receives, as text, with
// the thread it arrived on; and a function that raises every notification once.
#include "engine/api/EngineListener.h"
#include "engine/api/EngineObserver.h"

#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

/** Texts and arrays as they arrive, written out by value. */
struct Text
{
    // Borrowed, and only read while the line is being formatted. The wrapper matters: a bare const
    // char* would choose the bool overload, since that built-in conversion beats the one to
    // std::string, and every text would print as true.
    const char* value;
};
struct FloatArray
{
    // Wrapped for the same reason as a text: a bare const float* would convert to bool. The
    // pointer must cover count elements unless it is null.
    const float* data;
    int count;
};
struct ByteArray
{
    const void* data;
    // Counted in bytes, not elements: three 4-byte ints make 12.
    int size;
};
struct Midi
{
    // Carries no length, so a pointer that is not null must lead to at least three readable bytes.
    const unsigned char* bytes;
};

// The put overloads have to stand above RecordingObserver. Its record template finds the ones for
// built-in types and std::string only if they are already declared there, because
// argument-dependent lookup does not search this namespace for them.
inline void put(std::ostream& out, int v)
{
    out << v;
}
inline void put(std::ostream& out, unsigned int v)
{
    // The suffix keeps the argument's type visible: unsigned 540 gives 540u, where an int gives
    // 540.
    out << v << 'u';
}
inline void put(std::ostream& out, bool v)
{
    out << (v ? "true" : "false");
}
inline void put(std::ostream& out, EDeck v)
{
    // EDeck converts to int by itself, so without this overload a deck enumerator would look the
    // same as a plain deck number in the log.
    out << "EDeck(" << int(v) << ')';
}
inline void put(std::ostream& out, double v)
{
    char buffer[40];
    // Seventeen significant digits are enough to tell any two different doubles apart, so equal
    // text means equal value: 2.25 stays 2.25, while 0.1 becomes 0.10000000000000001. The longest
    // result has 24 characters, well within the buffer.
    std::snprintf(buffer, sizeof(buffer), "%.17g", v);
    out << buffer;
}
inline void put(std::ostream& out, float v)
{
    char buffer[40];
    // Nine significant digits do for a float what seventeen do for a double. The trailing f tells
    // the types apart, as in 561.5f.
    std::snprintf(buffer, sizeof(buffer), "%.9gf", double(v));
    out << buffer;
}
inline void put(std::ostream& out, void* v)
{
    // Only presence is written, because an address changes from run to run and would make the
    // lines impossible to compare.
    out << (v ? "pointer" : "null");
}
inline void put(std::ostream& out, const std::string& v)
{
    out << '"' << v << '"';
}
inline void put(std::ostream& out, Text v)
{
    // The null test has to come first, since building a std::string from a null pointer is
    // undefined. A null text prints as null without quotes, so it differs from the text "null".
    // Quotes inside the text are not escaped.
    out << (v.value ? '"' + std::string(v.value) + '"' : "null");
}
inline void put(std::ostream& out, FloatArray v)
{
    // Null and empty stay distinct: a null pointer gives null, while a valid pointer with count 0
    // gives [].
    if (!v.data) {
        out << "null";
        return;
    }
    out << '[';
    for (int i = 0; i < v.count; ++i) {
        if (i)
            out << ' ';
        // Uses the float overload, so the elements 0.125 and 0.25 print as [0.125f 0.25f].
        put(out, v.data[i]);
    }
    out << ']';
}
inline void put(std::ostream& out, ByteArray v)
{
    if (!v.data) {
        out << "null";
        return;
    }
    out << '<';
    // Reads the memory byte by byte, so the text depends on the machine's byte order. The int 1024
    // comes out as 0 4 0 0 on a little-endian machine. The cast to int in the loop prints numbers
    // instead of characters.
    const unsigned char* bytes = static_cast<const unsigned char*>(v.data);
    for (int i = 0; i < v.size; ++i)
        out << (i ? " " : "") << int(bytes[i]);
    out << '>';
}
inline void put(std::ostream& out, Midi v)
{
    if (!v.bytes) {
        out << "null";
        return;
    }
    // The bytes are written in decimal, so 0x90, 60, 127 becomes midi 144 60 127.
    out << "midi " << int(v.bytes[0]) << ' ' << int(v.bytes[1]) << ' ' << int(v.bytes[2]);
}

/** Records every notification as "name(arg, arg, ...)" and the thread it came on. */
class RecordingObserver : public EngineObserver
{
public:
    /** Every call so far, in order of arrival. */
    std::vector<std::string> calls() const
    {
        // Returns a copy made under the lock, so the caller can walk through it while other
        // threads go on recording.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    /** The calls whose text starts with prefix ("setSpeed(1" for deck 2's). */
    std::vector<std::string> calls(const std::string& prefix) const
    {
        std::vector<std::string> found;
        // Works on the copy from calls() and must not hold m_lock itself, because std::mutex is
        // not recursive and calls() locks it.
        for (const std::string& call : calls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        // The match is purely textual: "setSpeed(1" also finds deck 10 and above, and
        // "setSpeed(1," narrows it to the one number. An empty prefix returns everything.
        return found;
    }
    /** The thread of each call. */
    std::vector<std::thread::id> threads() const
    {
        // Entry i belongs to entry i of calls(). The two copies are taken under separate locks, so
        // their lengths can differ if a notification arrives in between.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }
    void clear()
    {
        // Both lists are emptied under one lock, which keeps their indexes paired for whatever is
        // recorded next.
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
        m_threads.clear();
    }

    void setMasterSyncInfo(int masterDeck, int beat, double tempo, double barPhase) override
    {
        record("setMasterSyncInfo", masterDeck, beat, tempo, barPhase);
    }
    void setRelativeVinylMode(int deck, bool on) override { record("setRelativeVinylMode", deck, on); }
    void relativeSpeedMeasurementFailed(int deck) override { record("relativeSpeedMeasurementFailed", deck); }
    void setVinylSpeed(int deck, double speed) override { record("setVinylSpeed", deck, speed); }
    void setVinylSpeed(int deck, void* source, double speed, double normalSpeed) override
    {
        // Logs the same name as the two-argument overload; the number of arguments and the pointer
        // word tell them apart, as in setVinylSpeed(40, null, 42.25, 43.25).
        record("setVinylSpeed", deck, source, speed, normalSpeed);
    }
    void setNeedleState(int deck, bool down) override { record("setNeedleState", deck, down); }
    void setSpeed(int deck, double speed, bool flag, double value) override
    {
        record("setSpeed", deck, speed, flag, value);
    }
    void setTempo(int deck, double tempo, bool flag, double value) override
    {
        record("setTempo", deck, tempo, flag, value);
    }
    void setFreewheel(int deck, bool on) override { record("setFreewheel", deck, on); }
    void skipProtection(int deck) override { record("skipProtection", deck); }
    void endOfFile(int deck) override { record("endOfFile", deck); }
    void enableBPMLabel(int deck, bool lineIn) override { record("enableBPMLabel", deck, lineIn); }
    void setNextReadPosition(int deck, int position, double barPhase, double beatLength) override
    {
        record("setNextReadPosition", deck, position, barPhase, beatLength);
    }
    void setwaveformInfo(int deck, int frames, double sampleRate) override
    {
        record("setwaveformInfo", deck, frames, sampleRate);
    }
    void sendWaveformData(int deck, const float* data, int count) override
    {
        // The count is logged again after the array, so it still shows when the pointer is null
        // and the array prints only null.
        record("sendWaveformData", deck, FloatArray {data, count}, count);
    }
    void sendBeatMarkersData(int deck, const void* data, int size) override
    {
        record("sendBeatMarkersData", deck, ByteArray {data, size}, size);
    }
    void loadingFile(int deck, const char* path, bool loopActive) override
    {
        // The path is copied into the log line during the call, so the sender may release it as
        // soon as the call returns.
        record("loadingFile", deck, Text {path}, loopActive);
    }
    void pendingAnalyse(int deck) override { record("pendingAnalyse", deck); }
    void fileAnalyzed(const char* path) override { record("fileAnalyzed", Text {path}); }
    void fileLoaded(int deck) override { record("fileLoaded", deck); }
    void abortingFileLoading(int deck) override { record("abortingFileLoading", deck); }
    void setLoopIn(int deck, int position) override { record("setLoopIn", deck, position); }
    void setLoopOut(int deck, int position) override { record("setLoopOut", deck, position); }
    void quickLoopAborted(int deck) override { record("quickLoopAborted", deck); }
    void setQuickCuePosition(int deck, int index, int position, bool set) override
    {
        record("setQuickCuePosition", deck, index, position, set);
    }
    void resetQuickCues(int deck) override { record("resetQuickCues", deck); }
    void setCuePosition(int deck, int position, bool set) override { record("setCuePosition", deck, position, set); }
    void waitingForDownbeat(bool waiting) override { record("waitingForDownbeat", waiting); }
    void playStatus(int deck, bool playing) override { record("playStatus", deck, playing); }
    void setVolumeClipped(int deck, bool clipped) override { record("setVolumeClipped", deck, clipped); }
    void setDeckVolumeMeter(int deck, double level) override { record("setDeckVolumeMeter", deck, level); }
    void setPrefader(int deck, int slot, bool on) override { record("setPrefader", deck, slot, on); }
    void setExtraParamValue(int deck, int slot, double value) override
    {
        record("setExtraParamValue", deck, slot, value);
    }
    void setParameterKnobLabel(int deck, int slot, const std::string& text) override
    {
        record("setParameterKnobLabel", deck, slot, text);
    }
    void setParameterKnobToolTip(int deck, int slot, const std::string& text) override
    {
        record("setParameterKnobToolTip", deck, slot, text);
    }
    void setParameterKnobValueLabel(int deck, int slot, const std::string& text) override
    {
        record("setParameterKnobValueLabel", deck, slot, text);
    }
    void setParameterButtonLabel(int deck, int slot, const std::string& text) override
    {
        record("setParameterButtonLabel", deck, slot, text);
    }
    void setParameterButtonToolTip(int deck, int slot, const std::string& text) override
    {
        record("setParameterButtonToolTip", deck, slot, text);
    }
    void setMasterVolumeMeter(double level) override { record("setMasterVolumeMeter", level); }
    void setCueVolumeMeter(double level) override { record("setCueVolumeMeter", level); }
    void setMasterLimiterActive(bool active) override { record("setMasterLimiterActive", active); }
    void setCueLimiterActive(bool active) override { record("setCueLimiterActive", active); }
    void abortingRecording() override { record("abortingRecording"); }
    void setGranularity(int granularity) override { record("setGranularity", granularity); }
    void synchroChange(int deck, bool a, bool b) override { record("synchroChange", deck, a, b); }
    void setSyncMode(int mode) override { record("setSyncMode", mode); }
    void sendSequencerSyncInfo(double a, double b) override { record("sendSequencerSyncInfo", a, b); }
    void quitPanel() override { record("quitPanel"); }
    void setMasterTempo(double tempo) override { record("setMasterTempo", tempo); }
    void sendMidiMessage(int port, const unsigned char* bytes) override
    {
        record("sendMidiMessage", port, Midi {bytes});
    }
    void midiStopReceived() override { record("midiStopReceived"); }
    void timecodeInfo(int channel, double speed, double position, double value) override
    {
        record("timecodeInfo", channel, speed, position, value);
    }
    void setProgressValueWhileAnalysing(double progress) override
    {
        record("setProgressValueWhileAnalysing", progress);
    }
    void markersChanged(int deck) override { record("markersChanged", deck); }
    void recordedSamples(unsigned int frames) override { record("recordedSamples", frames); }
    void setMasterDeck(EDeck deck) override { record("setMasterDeck", deck); }
    void notifyAutoTransition(int deck, float value) override { record("notifyAutoTransition", deck, value); }

private:
    // Each argument keeps its own type here, and that type alone picks the put overload. A raw
    // pointer to const passed without its wrapper would still compile, but would log true or
    // false.
    template <typename... Args>
    void record(const char* name, const Args&... args)
    {
        // The line is formatted before the lock is taken, so threads hold each other up only while
        // appending.
        std::ostringstream out;
        out << name << '(';
        // Counts the arguments so that a comma goes before each one but the first. The fold runs
        // from left to right, giving for example setSpeed(60, 61.25, true, 63.25), and a call
        // without arguments ends as quitPanel().
        int index = 0;
        ((out << (index++ ? ", " : ""), put(out, args)), ...);
        out << ')';
        // One lock covers both appends, which keeps text and thread id at the same index. The
        // order in which threads get this lock is the order of the log.
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(out.str());
        m_threads.push_back(std::this_thread::get_id());
    }

    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<std::thread::id> m_threads;
};

/** Arguments that stand out: each notification gets its own values derived from base.
    The arrays and texts live in the caller's storage and are borrowed per call. */
struct RaiseArguments
{
    // Holds a letter outside ASCII, so a change of encoding on the way to the observer shows in
    // the logged text.
    const char* path = "/Music/Ärger im Paradies.mp3";
    std::string label = "Time: 1/4 beat";
    // Powers of two, which a float holds exactly, so they log as [0.125f 0.25f 0.5f 1f].
    float waveform[4] = {0.125f, 0.25f, 0.5f, 1.0f};
    int markers[3] = {1024, 2, 7};
    unsigned char midi[3] = {0x90, 60, 127};
};

/** Raises every one of the 57 notifications once, in the listener's order. */
inline void raiseAll(EngineListener& listener, int base, const RaiseArguments& arguments)
{
    const char* path = arguments.path;
    const std::string& label = arguments.label;
    const float* waveform = arguments.waveform;
    const void* markers = arguments.markers;
    const unsigned char* midi = arguments.midi;
    // Numbers within a call rise by one, so swapped arguments show: with base 0 this logs
    // setMasterSyncInfo(0, 1, 2.25, 3.25). The quarter is exact in binary, which keeps the text
    // short, and it reveals a double that was cut to an int.
    listener.setMasterSyncInfo(base + 0, base + 1, (base + 2) + 0.25, (base + 3) + 0.25);
    // Flags come from the parity of base plus a constant: base 0 gives true here and base 1 gives
    // false. Raising once with an even and once with an odd base therefore sends both values of
    // every flag.
    listener.setRelativeVinylMode(base + 10, (base + 2) % 2 == 0);
    listener.relativeSpeedMeasurementFailed(base + 20);
    listener.setVinylSpeed(base + 30, (base + 31) + 0.25);
    listener.setVinylSpeed(base + 40, nullptr, (base + 42) + 0.25, (base + 43) + 0.25);
    listener.setNeedleState(base + 50, (base + 6) % 2 == 0);
    listener.setSpeed(base + 60, (base + 61) + 0.25, (base + 8) % 2 == 0, (base + 63) + 0.25);
    listener.setTempo(base + 70, (base + 71) + 0.25, (base + 9) % 2 == 0, (base + 73) + 0.25);
    listener.setFreewheel(base + 80, (base + 9) % 2 == 0);
    listener.skipProtection(base + 90);
    listener.endOfFile(base + 100);
    listener.enableBPMLabel(base + 110, (base + 12) % 2 == 0);
    listener.setNextReadPosition(base + 120, base + 121, (base + 122) + 0.25, (base + 123) + 0.25);
    listener.setwaveformInfo(base + 130, base + 131, (base + 132) + 0.25);
    // The count must stay equal to the length of RaiseArguments::waveform.
    listener.sendWaveformData(base + 140, waveform, 4);
    // Twelve bytes are the three markers at four bytes each; change it together with that array.
    listener.sendBeatMarkersData(base + 150, markers, 12);
    listener.loadingFile(base + 160, path, (base + 18) % 2 == 0);
    listener.pendingAnalyse(base + 170);
    listener.fileAnalyzed(path);
    listener.fileLoaded(base + 190);
    listener.abortingFileLoading(base + 200);
    listener.setLoopIn(base + 210, base + 211);
    listener.setLoopOut(base + 220, base + 221);
    listener.quickLoopAborted(base + 230);
    listener.setQuickCuePosition(base + 240, base + 241, base + 242, (base + 27) % 2 == 0);
    listener.resetQuickCues(base + 250);
    listener.setCuePosition(base + 260, base + 261, (base + 28) % 2 == 0);
    listener.waitingForDownbeat((base + 27) % 2 == 0);
    listener.playStatus(base + 280, (base + 29) % 2 == 0);
    listener.setVolumeClipped(base + 290, (base + 30) % 2 == 0);
    listener.setDeckVolumeMeter(base + 300, (base + 301) + 0.25);
    listener.setPrefader(base + 310, base + 311, (base + 33) % 2 == 0);
    listener.setExtraParamValue(base + 320, base + 321, (base + 322) + 0.25);
    listener.setParameterKnobLabel(base + 330, base + 331, label);
    listener.setParameterKnobToolTip(base + 340, base + 341, label);
    listener.setParameterKnobValueLabel(base + 350, base + 351, label);
    listener.setParameterButtonLabel(base + 360, base + 361, label);
    listener.setParameterButtonToolTip(base + 370, base + 371, label);
    listener.setMasterVolumeMeter((base + 380) + 0.25);
    listener.setCueVolumeMeter((base + 390) + 0.25);
    listener.setMasterLimiterActive((base + 40) % 2 == 0);
    listener.setCueLimiterActive((base + 41) % 2 == 0);
    listener.abortingRecording();
    listener.recordedSamples(unsigned(base + 540));
    listener.setGranularity(base + 430);
    // The two constants differ in parity, so the flags are always opposite and an exchange of them
    // is noticed: base 0 sends false, then true.
    listener.synchroChange(base + 440, (base + 45) % 2 == 0, (base + 46) % 2 == 0);
    listener.setSyncMode(base + 450);
    listener.sendSequencerSyncInfo((base + 460) + 0.25, (base + 461) + 0.25);
    listener.quitPanel();
    listener.setMasterTempo((base + 480) + 0.25);
    listener.sendMidiMessage(base + 490, midi);
    listener.timecodeInfo(base + 510, (base + 511) + 0.25, (base + 512) + 0.25, (base + 513) + 0.25);
    listener.midiStopReceived();
    listener.setProgressValueWhileAnalysing((base + 520) + 0.25);
    listener.markersChanged(base + 530);
    // Does not depend on base, so it logs the same line in every round, as do the calls that carry
    // only the path or no arguments.
    listener.setMasterDeck(Deck3);
    listener.notifyAutoTransition(base + 560, float(base + 561) + 0.5f);
}

} // namespace enginetest
