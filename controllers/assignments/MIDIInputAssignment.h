#pragma once
#include "controllers/assignments/InputAssignment.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <atomic>

class ControllerDevice;
class MIDIDevice;
class MIDIInputAssignmentTranslator;
class Property;
class StateMap;
class Translator;

/**
    Turns one kind of incoming MIDI message (a note, a range of notes, a 7-bit
    or 14-bit control change, the pitch wheel, aftertouch, channel pressure or
    a program change) into a change of one destination property.

    The message is normalised to 0..1 and applied by the controller type:
    buttons with their interactions, faders with soft take-over, relative
    encoders and jog wheels, multi buttons, keyboard ranges and on/off
    switches. Owned by a MIDIDevice it also echoes matching messages to the
    device's output (direct feedback), logs button and switch actions to the
    device's action log, takes over at once while the device synchronises,
    and rebuilds its conditions under the device's dispatch lock. The
    settings live in the assignment's own type-16 record; the object keeps a
    copy of its fields, refreshed on every change of the record, so the
    message entries never read the record.

    The end of a hold, an auto-repeat step and the return of a jog's value act
    on the deck that the press or the movement reached, whatever the deck
    switch shows meanwhile. A fader with soft take-over names itself to the
    destination by its assignment number and takes over at once when the
    destination stands outside the fader's range, where it could never be met.

    The message entries run one message at a time on the thread the device
    dispatches on; timeUpdate() runs on the timer's idle tick; the record
    changes on whichever thread edits it. What these threads share (the
    copied settings and the two countdowns) is atomic.
*/
class MIDIInputAssignment : public InputAssignment, public PellorTimer::TimeReceiver
{
public:
    /** Which message kind matches. */
    enum MIDI_ASSIGNMENT_TYPE
    {
        Note = 0,
        NoteRange = 1,
        ControlChange = 2,
        PitchWheel = 3,
        Aftertouch = 4,
        ProgramChange = 5,
        ChannelPressure = 6
    };
    /** How the normalised value is applied. */
    enum CTRL_TYPE
    {
        Button = 0,
        Fader = 1,
        Relative = 2,
        MultiButton = 3,
        KeyboardRange = 4,
        OnOffSwitch = 5
    };
    /** What a button does on press and release. */
    enum BUT_INTERACTTION
    {
        TriggerAction = 0,
        HoldAction = 1,
        SetToValue = 2,
        ToggleValues = 3,
        ToggleDefaultAndLast = 4,
        HoldValue = 5,
        IncValue = 6,
        DecValue = 7,
        ResetValue = 8
    };
    /** What a jog of type D does. */
    enum JOG_INTERACTTION
    {
        RelativeChange = 0,
        SetDeckSpeed = 1
    };
    /** How a relative control encodes its movement: A two's complement,
        B offset 64, C absolute position, D centred value. */
    enum JOGTYPE
    {
        A = 0,
        B = 1,
        C = 2,
        D = 3
    };

    /** Binds "/Engine/Device<deviceIndex>/Assignment<assignmentIndex>", gives it
        a fresh record and observes it. map, device and timer may be null. */
    MIDIInputAssignment(int deviceIndex, int assignmentIndex, QString deviceName, StateMap* map,
                        ControllerDevice* device, PellorTimer* timer);
    /** Marks a labelled destination as orphaned, unsets the record and leaves the timer. */
    ~MIDIInputAssignment() override;

    // Message entries: each returns whether the assignment took the message.
    bool noteOn(int channel, int note, int velocity, double time);
    bool noteOff(int channel, int note, int velocity, double time);
    bool controlChange(int channel, int controller, int value, double time);
    /** value: the 14-bit bend divided by 16383. */
    bool pitchBend(int channel, float value, double time);
    bool afterTouch(int channel, int note, int pressure, double time);
    bool channelPressure(int channel, int pressure, double time);
    bool programChange(int channel, int program, double time);

    /** A 7-bit value as 0..1; a fader's 63 and 64 both give the centre. */
    float getValueFromCC(int value) const;
    /** A 14-bit value as 0..1; a fader's 8191 and 8192 both give the centre. */
    float getValueFromCCFine(int value) const;

    /** Applies a normalised value to the destination by the controller type. */
    void processAssignment(float value, double time);
    void processButtonAssignment(float value, double time);
    void processFaderAssignment(float value, double time);
    void processRelativAssignment(float value, double time);
    void processOnOffSwitchAssignment(float value, double time);

    // Setters: each sends its change through the record's translator; the copy
    // follows when the change comes back.
    void setControllerType(CTRL_TYPE type);
    void setButtonInteractionType(BUT_INTERACTTION type);
    void setJogInteractionType(JOG_INTERACTTION type);
    void setAssignmentType(MIDI_ASSIGNMENT_TYPE type);
    void setMsgIndex(int index);
    void setMsgIndexFine(int index);
    void setMsgChannel(int channel);
    void setDirectFeedbackIndex(int index);
    void setNoteRange(int range);
    void setJogType(JOGTYPE type);
    void setResetJogValueAfterUser(bool on);
    void setAutoRepeat(bool on);
    void setInvert(bool on);
    void setSoftTakeOver(bool on);
    void setJogAcceleration(float acceleration);
    void setJogSensivity(float sensivity);
    void setButtonValue1(float value);
    void setButtonValue2(float value);
    void setResolution(float resolution);
    void setFineResolution(float resolution);
    void setLearn(bool on);
    /** Changes the message the assignment listens to as one edit: the device
        is not told of the four record changes. */
    void setInputMessage(MIDI_ASSIGNMENT_TYPE type, int index, int fineIndex, int channel);

    // Getters of the copied settings.
    CTRL_TYPE getControllerType() const { return CTRL_TYPE(m_controllerType.load()); }
    BUT_INTERACTTION getButtonInteractionType() const { return BUT_INTERACTTION(m_buttonInteractionType.load()); }
    float getButtonValue1() const { return m_buttonValue1; }
    float getButtonValue2() const { return m_buttonValue2; }
    float getResolution() const { return m_resolution; }
    float getFineResolution() const { return m_fineResolution; }
    JOG_INTERACTTION getJogInteractionType() const { return JOG_INTERACTTION(m_jogInteractionType.load()); }
    MIDI_ASSIGNMENT_TYPE getAssignmentType() const { return MIDI_ASSIGNMENT_TYPE(m_msgType.load()); }
    /** 0 for the pitch wheel, which has no index. */
    int getMsgIndex() const { return m_msgType == PitchWheel ? 0 : m_msgIndex.load(); }
    int getMsgIndexFine() const { return m_msgIndexFine; }
    int getMsgChannel() const { return m_msgChannel; }
    int getDirectFeedbackIndex() const { return m_directFeedbackIndex; }
    int getNoteRange() const { return m_noteRange; }
    JOGTYPE getJogType() const { return JOGTYPE(m_jogType.load()); }
    bool getResetJogValueAfterUser() const { return m_resetJogAfterUse; }
    float getJogSensivity() const { return m_jogSensivity; }
    float getJogAcceleration() const { return m_jogAcceleration; }
    bool getAutoRepeat() const { return m_autoRepeat; }
    bool getInvert() const { return m_invert; }
    bool getSoftTakeOver() const { return m_softTakeOver; }

    /** "C-2" for 0, "C3" for 60, "G8" for 127; a negative note gives its number alone. */
    static QString getNoteString(int note);
    /** The smallest movement a relative control reports, in normalised units. */
    float calcSmallestJogStep() const;

    /** Applies a "PellorMIDIInputAssignment" element of a mapping file or a learn
        template: absent, empty and malformed attributes leave their settings alone, and
        the device hears of the new input once, at the end. */
    void createAssignmentFromXML(QDomElement element) override;
    /** Adds the settings that differ from a fresh record, and the conditions, to element. */
    void createXMLFromAssignment(QDomElement* element) override;

    /** Whether translator is this assignment's own record translator. */
    bool belongsTo(Translator* translator) override;
    /** Labels the destination "Unassigned" before the device deletes the assignment. */
    void tellUnassigned() override;
    /** Returns a destination that follows the deck switch to its default. */
    void prepareDeletion() override;
    /** Runs the auto-repeat and jog reset countdowns. */
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;
    /** Returns the value stored when the jog started moving. */
    void resetValueAfterJogUse();
    /** One more step of a held increment or decrement button. */
    void autoRepeatValueChange();

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;

protected:
    /** Under the owning MIDI device's dispatch lock, so that a dispatch never meets a
        half-exchanged list. */
    void exchangeConditions(ConditionList& fresh) override;

private:
    /** The step of an increment or decrement: the fine one while Alt is held. */
    float _step() const;
    /** Source word of a fader-like value: who drives the destination. */
    unsigned _faderSource(ExternalControllerTranslator* destination);
    /** Moves a relative destination by amount (in normalised units), up or down,
        mirrored when the assignment inverts. */
    void _relativeMove(ExternalControllerTranslator* destination, float amount, bool up);
    /** The accelerated step of a raw movement. */
    float _accelerated(float raw) const;
    /** Registers with the timer exactly while a countdown can run. */
    void _updateTimerRegistration();
    /** The label naming the control that drives the destination. */
    QString _learnedExpression() const;
    bool _channelMatches(int channel) const { return m_msgChannel < 0 || channel == m_msgChannel; }

    zem::refptr<PellorTimer> m_pellorTimer;
    zem::refptr<MIDIInputAssignmentTranslator> m_translator;
    // The owning device when it is a MIDI device, else null; it outlives the assignment.
    MIDIDevice* m_midiDevice = nullptr;

    // The copy of the record, written where the record changes and read by the message
    // entries and the idle tick; the values until the first copy arrives.
    std::atomic<int> m_msgType {Note};
    std::atomic<int> m_msgChannel {-1};
    std::atomic<int> m_msgIndex {36};
    std::atomic<int> m_msgIndexFine {-1};
    std::atomic<int> m_controllerType {Button};
    std::atomic<int> m_buttonInteractionType {SetToValue};
    std::atomic<int> m_jogInteractionType {RelativeChange};
    std::atomic<int> m_directFeedbackIndex {-1};
    std::atomic<int> m_jogType {A};
    std::atomic<int> m_noteRange {12};
    std::atomic<float> m_jogSensivity {1.0f};
    std::atomic<float> m_jogAcceleration {1.0f};
    std::atomic<float> m_buttonValue1 {1.0f};
    std::atomic<float> m_buttonValue2 {0.0f};
    std::atomic<float> m_resolution {0.1f};
    std::atomic<float> m_fineResolution {0.01f};
    std::atomic<bool> m_invert {false};
    std::atomic<bool> m_resetJogAfterUse {false};
    std::atomic<bool> m_autoRepeat {false};
    std::atomic<bool> m_softTakeOver {true};
    std::atomic<float> m_smallestJogStep {0.01f};

    // Run-time state of the message entries, which run one message at a time.
    int m_lastAcceptedNote = -1;
    int m_pendingCoarseValue = -1;
    double m_pendingCoarseTime = -1.0;
    bool m_toggleState = false;
    bool m_releaseArmed = false;
    float m_lastRelativeValue = -1.0f;
    // Set by the message entries, run down by the idle tick.
    std::atomic<float> m_autoRepeatCountdown {-100.0f};
    std::atomic<float> m_jogResetCountdown {-100.0f};
    bool m_timerRegistered = false;
    bool m_settingInputMessage = false;
};
