#pragma once
#include "controllers/assignments/OutputAssignment.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <atomic>

class ControllerDevice;
class MIDIDevice;
class MIDIOutputAssignmentTranslator;
class Property;
class StateMap;
class Translator;

/**
    Shows the value of one source property on one control of a MIDI
    controller: a note or controller driven light, the pitch value, or a text,
    number or time display.

    Each source change becomes one message of the record's kind, sent through
    the owning MIDIDevice. In ShowValue a flashing source blinks with the beat
    of the deck its path names (or the master's): the lit half shows the
    value, the dark half the kind's off message. The other display modes send
    a pulse for one kind of change instead of the value: a start message and,
    pulse length seconds later on the timer's idle tick, an end message.

    The settings live in the assignment's own type-17 record; the object keeps
    a copy of its ten fields, refreshed on every change of the record. Source
    changes arrive on the thread of their writer and the blink and pulse run on
    the idle tick: what both touch is atomic.
*/
class MIDIOutputAssignment : public OutputAssignment, public PellorTimer::TimeReceiver
{
public:
    /** The message a value becomes. */
    enum MIDI_ASSIGNMENT_TYPE
    {
        NoteVelocity = 0,
        NoteOnNoteOff = 1,
        NoteOnRange = 2,
        ControlChange = 3,
        PitchWheel = 4,
        Text = 5,
        Number = 6,
        Time = 7,
        Aftertouch = 8,
        ProgramChange = 9,
        ChannelPressure = 10
    };
    /** What a change of the source shows. */
    enum DISPLAY_MODE
    {
        ShowValue = 0,
        ShowActionTriggered = 1,
        ShowValueIncremented = 2,
        ShowValueDecremented = 3,
        ShowValueReset = 4
    };

    /** Binds "/Engine/Device<deviceIndex>/Assignment<assignmentIndex>", gives it a fresh
        record (replacing what was there) and observes it. map, device and timer may be null. */
    MIDIOutputAssignment(int deviceIndex, int assignmentIndex, QString name, StateMap* map, ControllerDevice* device,
                         PellorTimer* timer);
    /** Unsets the record and leaves the timer; sends nothing. */
    ~MIDIOutputAssignment() override;

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;
    void valueSetDirectly(float value, bool flashing) override;
    void valueSetRelatively(bool increment, float value, bool flashing) override;
    void valueSetToDefault(float value, bool flashing) override;
    /** Ends a pulse whose time is up and steps a blink when the beat-flash state moved. */
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;
    /** Applies a "PellorMIDIOutputAssignment" element of a mapping file or a learn
        template. Sends nothing: the reader synchronises the assignment afterwards. */
    void createAssignmentFromXML(QDomElement element) override;
    /** Adds the settings that differ from a fresh record, and the conditions, to element. */
    void createXMLFromAssignment(QDomElement* element) override;

    // Setters: each sends its change through the record's translator; the copy follows
    // when the change comes back. Nothing happens without a record translator.
    void setMode(DISPLAY_MODE mode);
    void setAssignmentType(MIDI_ASSIGNMENT_TYPE type);
    void setAssignmentChannel(int channel);
    void setNoteRange(int range);
    void setAssignmentIndex(int index);
    void setInvert(bool on);
    void setFlashInBeatSpeed(bool on);
    void setPulseLength(float seconds);
    void setMaxValue(float value);
    void setMinValue(float value);
    /** Channel, kind and index, as three changes in that order. */
    void setOutputMessage(MIDI_ASSIGNMENT_TYPE type, int index, int channel);

    // Getters of the copied settings.
    DISPLAY_MODE getMode() const { return DISPLAY_MODE(m_mode.load(std::memory_order_relaxed)); }
    MIDI_ASSIGNMENT_TYPE getAssignmentType() const
    {
        return MIDI_ASSIGNMENT_TYPE(m_msgType.load(std::memory_order_relaxed));
    }
    /** -1 until the first record was read. */
    int getAssignmentIndex() const { return m_msgIndex.load(std::memory_order_relaxed); }
    /** The record's channel, a negative one read as 0. */
    int getAssignmentChannel() const { return m_channel.load(std::memory_order_relaxed); }
    int getNoteRange() const { return m_noteRange.load(std::memory_order_relaxed); }
    bool getInvert() const { return m_invert.load(std::memory_order_relaxed); }
    bool getFlashInBeatSpeed() const { return m_flashInBeatSpeed.load(std::memory_order_relaxed); }
    float getPulseLength() const { return m_pulseLength.load(std::memory_order_relaxed); }
    float getMaxValue() const { return m_maxValue.load(std::memory_order_relaxed); }
    float getMinValue() const { return m_minValue.load(std::memory_order_relaxed); }

    /** The record's translator, or null while the record has none. */
    MIDIOutputAssignmentTranslator* recordTranslator() const { return m_translator.get(); }

    // For the element reader: while loading no value message goes out; while the
    // synchronisation is held a change of kind, channel or index resends nothing.
    void setLoading(bool on) { m_loading.store(on, std::memory_order_relaxed); }
    bool isLoading() const { return m_loading.load(std::memory_order_relaxed); }
    void setSynchronizationHeld(bool on) { m_syncHeld = on; }
    /** Forgets the copied output index, so that the next index from the record counts
        as a change and resends the value. */
    void forgetAssignmentIndex() { m_msgIndex.store(-1, std::memory_order_relaxed); }

    /** Whether the assignment ticks with the timer (display mode above 0 or a flashing
        source was seen). */
    bool isTimerRegistered() const { return m_timerRegistered.load(std::memory_order_relaxed); }
    /** Whether a blink is running. */
    bool isFlashActive() const { return m_flashActive.load(std::memory_order_relaxed); }

private:
    void _sendValueMessage(float value, bool off);
    void _sendflashMessage();
    void _turnOffflashState();
    void _toggleflashState();
    /** Registers with the timer once, for good. */
    void _registerWithTimer();
    /** The ShowValue branch shared by the three value operations; storeNeedsSeen keeps a
        value for the next lit half only once a flashing value was seen. */
    void _showValue(float shown, bool flashing, bool storeNeedsSeen);
    void _startPulse();
    void _fitKindToSource();

    // The owning device when it is a MIDI device, else null; it outlives the assignment.
    MIDIDevice* m_midiDevice = nullptr;
    zem::refptr<MIDIOutputAssignmentTranslator> m_translator;

    // The copy of the record.
    std::atomic<int> m_msgType {ControlChange};
    std::atomic<int> m_msgIndex {-1};
    std::atomic<int> m_channel {0};
    std::atomic<int> m_mode {ShowValue};
    std::atomic<bool> m_flashingSeen {false};
    std::atomic<float> m_pulseLength {0.1f};
    std::atomic<bool> m_invert {false};
    std::atomic<int> m_noteRange {12};
    std::atomic<float> m_minValue {0.0f};
    std::atomic<float> m_maxValue {1.0f};
    std::atomic<bool> m_timerRegistered {false};
    std::atomic<bool> m_flashInBeatSpeed {true};
    std::atomic<bool> m_loading {false};

    // Pulse and blink, shared by the source's thread and the idle tick.
    std::atomic<float> m_pulseRemaining {-100.0f};
    std::atomic<float> m_flashValue {0.0f};
    std::atomic<bool> m_flashActive {false};
    std::atomic<bool> m_lit {false};
    std::atomic<bool> m_lastBeatState {false};

    QString m_recordPath;
    bool m_syncHeld = false;
};
