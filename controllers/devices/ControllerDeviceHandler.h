#pragma once
// The owner of the controller layer: the node "ControllerDevicesControl" with the control
// states, deck switches and activity lamps, the keyboard device, the operator, and the
// device description files, which tell which controller models are known, how to
// recognise each, and how one model behaves (what to send it when it is switched on, off
// or synchronised, and its controls).
#include "controls/base/PellorNode.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AssignmentLearner;
class AssignmentOperator;
class ControllerDevice;
class KeyboardDevice;
class MIDIDevice;
class MIDIListener;
class MidiBeatClockHandler;
class MidiBeatClockSender;
class QDomElement;
class QFile;
class WakeUpSignal;
class StateMap;
class Translator;
class zemDeviceManager;
class zemMidiInDevice;
class zemMidiMessage;
class zemMidiOutDevice;
struct KeyPressEvent;

namespace zem {
class Node;
}

/**
    Owns the controller layer. The node "ControllerDevicesControl" below its parent holds
    the deck switches, their eight indicators, the MIDI activity lamps and the requests of
    the GUI; the constructor also puts every control state ("/Engine/ControlStates/...")
    back to its first entry, creates the operator beside itself and the keyboard device
    (device index 0). Reads the known-devices file (the identity requests and the known
    models) and keeps the information of one model's device info file at a time, the
    device-information cache.

    The readers log what they found on the debug channel; a file that cannot be opened
    or parsed is reported and leaves empty results, never a part of the file.

    The port analysis (init) finds the MIDI inputs and outputs, pairs each output with the
    input of the same controller (by its answer to an identity request, else by name),
    identifies known models, publishes one switch per input below "MIDIDevices" and the
    clock choices "MCInDevices" and "MCOutDevices". Switching an input on creates its
    MIDIDevice; the clock choices route the sequencer's beat clock in and out.

    Construction, the folder setters and destruction run on the main thread. Property
    changes arrive on the thread that made them; MIDIActivity() and the MIDI entry on the
    MIDI threads. One analysis or teardown of the devices runs at a time; a second
    analysis asked for meanwhile is refused.
*/
class ControllerDeviceHandler : public PellorNode, public PellorTimer::TimeReceiver
{
public:
    /** One known controller model. Copied by value. */
    struct KnownDevice
    {
        /** Replaces the port name of an input identified as this model. */
        QString name;
        /** Hexadecimal byte tokens separated by single blanks, "??" for any byte, matched
            against an identity answer's bytes after F0. */
        QString idRequestAnswer;
        /** Parts joined by "+"; a part starting with "!" excludes. */
        QString driverNameContains;
        /** The model's device info file, relative to the device-information folder; empty
            when the model has none. */
        QString deviceInfo;
    };

    /** One message to send to a controller. */
    struct SysexMsg
    {
        enum Type : std::int32_t
        {
            SysEx = 0,
            ControlChange = 1
        };

        std::int32_t type = SysEx;
        /** SysEx: the bytes between F0 and F7 as hexadecimal tokens separated by single
            blanks. Control change: 8 characters, three two-digit hexadecimal fields at
            positions 1-2, 4-5 and 7-8 (channel or status, controller, value). */
        QString text;
    };

    /** One control of a controller model. */
    struct MessageInfo
    {
        enum Type : std::int32_t
        {
            CC = 0,
            Note = 1,
            Pitch = 2,
            Number = 3,
            Text = 4,
            Time = 5
        };

        enum Deck : std::int32_t
        {
            NoDeck = 0,
            Left = 1,
            Right = 2
        };

        /** 1 for input controls and messages learning ignores, 0 for output controls. */
        std::int32_t isInput = 0;
        std::int32_t msgType = CC;
        QString name;
        /** The default set-up the learner applies to the control's new assignment; empty
            for none. */
        QString defSetup;
        /** Controller, note or message number; -1 when not given. */
        std::int32_t index = -1;
        /** MIDI channel; -1 when not given. */
        std::int32_t channel = -1;
        /** The related output message for feedback; -1 for none. */
        std::int32_t feedbackIndex = -1;
        std::int32_t deck = NoDeck;
    };

    /** The node "ControllerDevicesControl" below parent (not added to it). Any argument
        may be null; without a map nothing is registered, but the operator and the
        keyboard device still exist. The device manager is not owned. */
    ControllerDeviceHandler(zem::Node* parent, StateMap* map, AssignmentLearner* learner,
                            MidiBeatClockHandler* clockHandler, PellorTimer* timer, zemDeviceManager* deviceManager);
    /** A handler with no map, parent or services: the device files alone. */
    ControllerDeviceHandler();
    /** Deletes the keyboard device, then releases the rest. Stores no mapping. */
    ~ControllerDeviceHandler() override;
    ControllerDeviceHandler(const ControllerDeviceHandler&) = delete;
    ControllerDeviceHandler& operator=(const ControllerDeviceHandler&) = delete;

    /** Nothing: a new translator means nothing to the handler. */
    void translatorChanged(Property* property, Translator* translator) override;
    /** The reactions to the node's properties and the devices-log constant. */
    void stateChanged(Property* property) override;
    /** Runs the activity lamps' hold times down (idle tick). */
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

    /** A message went in (true) or out (false): lights that direction's lamp unless it
        was lit less than a quarter of a second of timer time ago. Any thread; apart from
        one property change per lamp and quarter second it only compares a number. */
    void MIDIActivity(bool input);
    /** Hands a key event to the keyboard device (main thread). */
    void handleKeyPressEvent(const KeyPressEvent* event);

    /** The folder of the user's mapping files. Only stored. */
    void setUserAssignmentPath(QString path);
    /** The factory folder: the known-devices file, the device info files and the preset
        mapping files below it. Only stored. */
    void setAssignmentPath(QString path);
    /** The folder of the MIDI translator libraries. Only stored. */
    void setMIDITranslatorPath(QString path);

    /** Puts the control state "/Engine/ControlStates/" + name back to the first of the
        comma-separated entries (when missing, or always) and lists its name. */
    void _addControlState(QString name, QString entries, bool alsoForFaders, bool always);
    /** Deletes the known devices. */
    void _deleteLists();

    // ---- Port analysis and the MIDI entry ----

    /** Analyses the MIDI ports (see the class comment); firstStart only at start-up.
        Refused with a warning while another analysis runs. Blocks for up to 1.3 s per
        identity request and silent output. */
    void init(bool firstStart);
    /** Switches every device off and analyses the ports again. Waits for a running
        analysis to end first. */
    void refreshDevices();
    /** Ends every MIDI device, then analyses again (not a start-up one). */
    void re_init();
    /** Rewrites "FormatedActiveDeviceList" from the switches below "MIDIDevices". */
    void updateActiveDeviceList();
    /** The shown names of the inputs of the last analysis, in input order. */
    QStringList getConnectedMidiDeviceNameList() const;
    /** All MIDI of every input port comes in here (MIDI read thread); dropped unless an
        analysis has set up the listeners. */
    void handleIncomingMidiMessage(zemMidiInDevice* device, zemMidiMessage* messages, int count);
    /** Stores the keyboard's and every switched-on device's mapping, then ends the MIDI
        devices. Returns whether every mapping was stored; failedFiles (when not null)
        receives the path of each file that could not be, whose old file stays as it was. */
    bool prepareExit(QStringList* failedFiles = nullptr);

    /** Shows a notice to the user: a title and a text. */
    using NoticeBoxMaker = std::function<void(const QString& title, const QString& message)>;
    /** Where notices go once there is a window; those raised before (a damaged mapping
        found at start-up) go there now. Each notice is shown once. Null keeps them. */
    void setNoticeBoxMaker(NoticeBoxMaker maker);

    MIDIListener* _getListenerFromInIndex(int input) const;
    /** The input index of the port's name in the last analysis; -1 when it is not there. */
    int _getIndexForInputDevice(zemMidiInDevice* device) const;
    zem::refptr<zemMidiInDevice> _getOpenedMidiInputFromInIndex(int input) const;
    /** Keyed by an output index. */
    zem::refptr<zemMidiOutDevice> _getOpenedMidiOutputFromInIndex(int output) const;
    /** The smallest input paired with output; -1 for none. */
    int _getInputDeviceIndexFromOutput(int output) const;
    /** An identity request text ("7E 7F 06 01") as SysEx; F0 F7 for a malformed text. */
    static zemMidiMessage _getSysexMessageFromSysexString(QString text);
    /** Matches an identity answer (bytes after F0) against the known devices' answer
        patterns; on a match the input is identified and renamed. */
    bool _identifyDeviceFromIdRequestAnswer(int input, const unsigned char* data, int length);
    /** The first unpaired input whose name resembles outputName; -1 for none. */
    int _findRelatedInputDeviceIndexByName(const QString& outputName) const;
    /** Identifies input by the known devices' "DriverNameContains" rules on driverName. */
    bool _identifyDeviceFromDriverName(int input, QString driverName);
    /** The required (or, with excluded, the excluded) parts of a "DriverNameContains" rule. */
    static QStringList _getMustContainStrings(QString rule, bool excluded);
    /** name, or name made unique among the shown names: " (2)", then "(3)" and so on. */
    QString _getIndexedDeviceName(QString name) const;
    /** One line of "MIDIDevices.log" when the log is on and open. Any thread. */
    void _writeTextToFile(QString text, QFile* file);
    /** Loads the device info file of an identified input; false when it has none. */
    bool _updateDeviceInfos(int input);

    // The device data of an identified input (null when it has none of the kind). Valid
    // until the device information of another input is loaded.
    const QList<MessageInfo>* getInputDeviceMessageInfos(int input, bool inputControls);
    const QList<MessageInfo>* getInputDeviceLearnIgnoreMessages(int input);
    const QList<SysexMsg>* getOutputDeviceInitMessages(int input);
    const QList<SysexMsg>* getOutputDeviceReleaseMessages(int input);
    const QList<SysexMsg>* getOutputDeviceSynchronizeMessages(int input);
    /** The translator library of an identified input; "" when not identified. */
    QString getDeviceTranslatorName(int input);
    /** Puts the model's jog settings into the preferences. */
    void applyInputDeviceJogSettings(int input);

    /** How long the analysis waits for an identity answer and then pauses after a
        missing one (300 and 1000 ms); tests shorten them. */
    void setIdentityWaits(int answerMs, int pauseMs);
    /** What the last analysis found, for tests and the log: input -> output. */
    std::map<int, int> pairs() const;
    /** The model an input was identified as; false when it was not. */
    bool identifiedDevice(int input, KnownDevice* device) const;
    /** Output index -> port name, for the outputs taking part in the analysis. */
    std::map<int, std::string> outputPortNames() const { return _outputPortNames; }
    bool listenersActive() const { return _listenersActive.load() > 0; }
    int listenerCount() const { return int(_listeners.size()); }

    // ---- Activation and beat-clock routing ----

    /** Switches input on: creates its MIDIDevice, joins it to its output port and its
        listener. False when the index is out of range or the input is on already. */
    bool activateMIDIDevice(int input);
    /** Switches input off and ends its device. */
    void deactivateMIDIDevice(int input);
    /** The input whose beat clock feeds the clock handler; -1 for none. Switches the
        input on when it is off; false when that fails. */
    bool setMidiBeatClockInput(int input);
    void deactivateMidiBeatClockInput();
    /** The output that carries the clock: through the device of its paired input, else
        through a stand-alone "Beat Clock Sender". */
    bool setMidiBeatClockOutput(int output);
    void deactivateMidiBeatClockOutput();
    /** The paired output of input; -1 for none. */
    int getOutputDeviceIndexFromInput(int input) const;
    /** Ends every MIDI device, the listeners and the stand-alone clock sender. */
    void _deleteAllMidiDevices();

    /** The device of a switched-on input; null when the input is off. */
    MIDIDevice* midiDeviceOfInput(int input) const;
    int activeMidiDeviceCount() const { return int(_activeMidiDevices.size()); }
    MIDIDevice* beatClockSender() const { return _beatClockSender.get(); }
    int midiClockInput() const { return _midiClockInput; }
    int midiClockOutput() const { return _midiClockOutput; }

    /** The next device index to give; 1 once the keyboard has 0. */
    int nextDeviceIndex() const { return _nextDeviceIndex; }
    /** The keyboard device; always there while the handler lives. */
    KeyboardDevice* keyboardDevice() const { return _keyboardDevice; }
    AssignmentOperator* assignmentOperator() const { return _assignmentOperator.get(); }
    AssignmentLearner* assignmentLearner() const { return _assignmentLearner.get(); }
    MidiBeatClockHandler* midiBeatClockHandler() const { return _midiBeatClockHandler.get(); }
    zemDeviceManager* deviceManager() const { return _deviceManager; }
    /** Whether "MIDIDevices.log" is to be written ("/Constants/WriteMIDIDevicesLog"). */
    bool writeDevicesLog() const { return _writeDevicesLog.load(std::memory_order_relaxed); }
    const QDir& userAssignmentFolder() const { return _userAssignmentFolder; }
    const QDir& presetAssignmentFolder() const { return _presetAssignmentFolder; }
    const QString& translatorFolder() const { return _translatorFolder; }
    /** The node "MIDIDevices" below the handler's, null without a map. */
    PellorNode* midiDevicesNode() const { return _midiDevicesNode.get(); }

    /** Replaces the known devices and identity requests with those of the file at path.
        False when it cannot be opened or parsed; both lists are then empty. */
    bool _readKnownDevicesFile(const QString& path);

    /** Replaces the device-information cache with the device info file at path. False
        when it cannot be opened or parsed; the cache is then empty (lists none, numbers
        -1, no translator library). */
    bool _readDeviceInfoFile(const QString& path);

    /** One control element; isInput is left for the caller to set. */
    static MessageInfo _getMessageInfoFromXML(const QDomElement& element);

    /** The known models in file order. */
    const std::vector<std::unique_ptr<KnownDevice>>& knownDevices() const { return _knownDevices; }
    /** The identity request texts in file order. */
    const QStringList& idRequests() const { return _idRequests; }

    /** The input whose device information is loaded; -1 for none. */
    int loadedDeviceInfoInput() const { return _loadedDeviceInfoInput; }

    // The device-information cache: each list is none when the file had no element of its
    // kind, and stays valid until the next _readDeviceInfoFile.
    const QList<SysexMsg>* deviceInitMessages() const { return _initMessages.get(); }
    const QList<SysexMsg>* deviceReleaseMessages() const { return _releaseMessages.get(); }
    const QList<SysexMsg>* deviceSynchronizeMessages() const { return _synchronizeMessages.get(); }
    const QList<MessageInfo>* deviceLearnIgnoreMessages() const { return _learnIgnoreMessages.get(); }
    const QList<MessageInfo>* deviceInputControls() const { return _inputControls.get(); }
    const QList<MessageInfo>* deviceOutputControls() const { return _outputControls.get(); }
    /** -1 none, 0 low, 1 medium, 2 high, 3 very high. */
    int devicePlatterSpeedTolerance() const { return _platterSpeedTolerance; }
    /** -1 none. */
    int deviceWheelStoppedTime() const { return _wheelStoppedTime; }
    /** Empty for none. */
    const QString& deviceTranslatorName() const { return _translatorName; }

    /** The known-devices file; a resource path that holds no file until the folder is set. */
    const QString& knownDevicesFile() const { return _knownDevicesFile; }
    /** The folder of the device info files, ending in "/". */
    const QString& deviceInfoFolder() const { return _deviceInfoFolder; }

    // ---- Mapping files ----
    // One XML file per controller (named after its shown name) and one for the keyboard.
    // Stores go through path + ".temp", read back and counted before they replace path;
    // restores keep the snapshot assignments. Main thread.

    /** The file name of a controller shown as name: blanks removed, + "Assignments.xml". */
    static QString assignmentFileName(const QString& shownName);
    bool storeKeyboardAssignments(QString path);
    /** False, with the keyboard's assignments untouched, when path cannot be read. */
    bool restoreKeyboardAssignments(QString path);
    bool storeMIDIAssignments(MIDIDevice* device, QString path);
    /** False, with the device's assignments untouched, when path cannot be read. */
    bool restoreMIDIAssignments(MIDIDevice* device, QString path);
    /** Stores every switched-on controller in the user folder; whether all were stored,
        failedFiles receiving the paths of those that were not. */
    bool _storeAllMidiAssignments(QStringList* failedFiles = nullptr);
    /** Kind 0 a controller, 1 the keyboard; other kinds do nothing. */
    void loadAssignmentFile(ControllerDevice* device, int kind, QString path);
    void saveAssignmentFile(ControllerDevice* device, int kind, QString path);
    /** Reloads the factory file. */
    void resetAssignmentFile(ControllerDevice* device, int kind);
    bool deviceHasPresetAssignmentFile(ControllerDevice* device, int kind);
    /** The lowest input (0-99) holding device; -1 when none does. */
    int _getInputDeviceIndexFromDevicePointer(MIDIDevice* device) const;
    /** Switch-on: user then preset file of the shown name, then (for names with a digit)
        of the name without its last three characters. False when none was read. */
    bool _restoreMIDIAssignmentsOfInput(MIDIDevice* device, int input);
    /** Switch-off: the user folder's file of the input's shown name. */
    bool _storeMIDIAssignmentsOfInput(MIDIDevice* device, int input);
    /** First start: the user's keyboard file, else the preset one. */
    bool _restoreKeyboardAssignmentsAtStart();
    /** Exit: the keyboard to the user folder, then every switched-on controller. Whether
        all were stored; failedFiles receives the paths of those that were not. */
    bool _storeAllAssignmentsAtExit(QStringList* failedFiles = nullptr);
    /** The keyboard's file in the user folder, after a learn changed the keys. */
    void _storeLearnedKeyboardAssignments();
    /** Shows the notice now, or once there is somewhere to show it. */
    void _raiseNotice(const QString& title, const QString& message);
    /** Keys of the keyboard file at path that a restore left out ("line 3: ..."): kept in
        the file's ".broken" generations when it is the user's own mapping, and said once. */
    void _tellRefusedKeys(const QString& path, const QStringList& refused);
    void createMIDIAssignment(int input, bool isInput, MessageInfo* info, QString path);
    /** Fills the output assignment at assignmentPath from the device file's output control
        of that name. */
    void setupMIDIOutputAssignmentFromControlName(ControllerDevice* device, QString controlName,
                                                  QString assignmentPath);
    /** An empty entry, then the names of the device file's output (or input) controls. */
    QStringList getMIDIDeviceOutputClearNames(MIDIDevice* device);
    QStringList getMIDIDeviceInputClearNames(MIDIDevice* device);

private:
    friend class MIDIListener;

    void _analyse(bool firstStart);
    void _probeOutput(int output);
    void _publish(const QStringList& midiOutDevices);
    bool _openDevicesLog();
    void _closeDevicesLog();
    void _appendToDevicesLog(const QString& line);
    void _closeEntryGate();
    /** Deletes the listeners, or keeps them for later when called from inside the MIDI
        entry, which may still touch the one it is in. */
    void _retireListeners();
    /** A listener in identification mode heard SysEx from port (MIDI read thread). */
    void _identityAnswer(MIDIListener* listener, zemMidiInDevice* port, const zemMidiMessage& message);
    void _reactToDeviceProperty(Property* property, Translator* translator);
    void _reactToClockChoice(Property* property, Translator* translator);
    void _switchOnPairedInputs();
    /** setEditable on translator when it is a controllable one. */
    static void _setEditable(Translator* translator, bool editable);
    /** Tells the clock handler it has no sender when device is the one it holds. */
    void _releaseClockSender(MIDIDevice* device);
    void _setClockSender(MIDIDevice* device);
    void _endDevice(zem::refptr<MIDIDevice>& device);
    /** What activation hands a new device: the output port and the device data. */
    void _connectDevice(MIDIDevice* device, zemMidiOutDevice* output, int input);
    void clearDeviceInfos();
    void _registerProperties(StateMap* map);
    zem::refptr<Property> _register(const char* name, const State& initial, bool observe, bool listed);
    static void _toggle(const zem::refptr<Property>& property, bool on);

    /** Elements of _statusProperties. */
    enum StatusProperty
    {
        LeftDeckSwitchAtDeck1 = 0,
        RightDeckSwitchAtDeck1 = 4,
        MIDIInActivity = 8,
        MIDIOutActivity = 9,
        WriteMIDIDevicesLog = 10,
        StatusPropertyCount = 11
    };

    zem::refptr<Property> _controlStatesChildren;
    zem::refptr<Property> _controlStatesForFadersChildren;
    zem::refptr<Property> _mcInDevices;
    zem::refptr<Property> _mcOutDevices;
    zem::refptr<Property> _waitingForDownbeat;
    zem::refptr<Property> _refreshControllerDevices;
    zem::refptr<Property> _escapeLearning;
    zem::refptr<Property> _deckSwitchLeft;
    zem::refptr<Property> _deckSwitchRight;
    std::array<zem::refptr<Property>, StatusPropertyCount> _statusProperties;
    QList<zem::refptr<Property>> _deviceProperties;
    zem::refptr<AssignmentLearner> _assignmentLearner;
    zem::refptr<AssignmentOperator> _assignmentOperator;
    KeyboardDevice* _keyboardDevice = nullptr;
    zem::refptr<PellorTimer> _timer;

    std::vector<std::unique_ptr<KnownDevice>> _knownDevices;

    // The device-information cache, one input's device info file at a time.
    int _loadedDeviceInfoInput = -1;
    std::unique_ptr<QList<SysexMsg>> _initMessages;
    std::unique_ptr<QList<SysexMsg>> _releaseMessages;
    std::unique_ptr<QList<SysexMsg>> _synchronizeMessages;
    std::unique_ptr<QList<MessageInfo>> _learnIgnoreMessages;
    std::unique_ptr<QList<MessageInfo>> _inputControls;
    std::unique_ptr<QList<MessageInfo>> _outputControls;
    int _platterSpeedTolerance = -1;
    int _wheelStoppedTime = -1;
    QString _translatorName;

    QStringList _idRequests;
    NoticeBoxMaker _noticeBoxMaker;
    /** Title and text of each notice raised before there was a box maker. */
    QList<QPair<QString, QString>> _pendingNotices;
    QDir _userAssignmentFolder {QStringLiteral(":/")};
    QDir _presetAssignmentFolder {QStringLiteral(":/")};
    QString _knownDevicesFile = QStringLiteral(":/KnownMIDIDevices.xml");
    QString _deviceInfoFolder = QStringLiteral(":/");
    QString _translatorFolder = QStringLiteral(":/");
    std::int32_t _midiClockInput = -1;
    std::int32_t _midiClockOutput = -1;
    zem::refptr<MidiBeatClockHandler> _midiBeatClockHandler;
    zem::refptr<PellorNode> _midiDevicesNode;
    zem::refptr<Property> _midiDevicesChildren;
    zem::refptr<Property> _autoDetect;
    zem::refptr<Property> _formatedActiveDeviceList;
    zem::refptr<Property> _deletedProperty;
    std::int32_t _nextAssignmentIndex = 2;
    std::int32_t _nextDeviceIndex = 0;
    std::atomic<bool> _firstInit {false};
    // Read and written by the MIDI threads and the idle tick without a lock: a lost
    // update only adds or drops one lamp pulse.
    std::atomic<double> _midiInActivityHold {-1.0};
    std::atomic<double> _midiOutActivityHold {-1.0};
    std::atomic<bool> _writeDevicesLog {false};
    zemDeviceManager* _deviceManager = nullptr;

    // Devices: counted, since the clock handler may still hold one as its sender.
    QList<zem::refptr<MIDIDevice>> _activeMidiDevices;
    std::map<int, MIDIDevice*> _midiDeviceOfInput;
    zem::refptr<MIDIDevice> _beatClockSender;
    // The sender the clock handler holds now (identity only).
    MIDIDevice* _clockSenderInUse = nullptr;

    // The tables of the last analysis, keyed by port indices. The identification tables
    // (_pairs, _identifiedDevices, _midiDeviceNames) are written by listeners during the
    // analysis: they are read and written under _analysisMutex.
    std::vector<std::unique_ptr<MIDIListener>> _listeners;
    // Listeners let go from inside the MIDI entry: deleted at the next teardown.
    std::vector<std::unique_ptr<MIDIListener>> _retiredListeners;
    std::map<int, MIDIListener*> _listenerOfInput;
    std::map<int, std::string> _inputPortNames;
    std::map<int, std::string> _outputPortNames;
    std::map<int, int> _clockOutputIndex;
    std::map<int, KnownDevice> _identifiedDevices;
    std::map<int, int> _pairs;
    QStringList _midiOriginalNames;
    // The same names as the device layer spells them, for the MIDI entry's comparison.
    std::vector<std::string> _originalPortNames;
    QStringList _midiDeviceNames;
    std::unique_ptr<WakeUpSignal> _answerEvent;
    std::atomic<bool> _deviceIdentified {false};
    std::unique_ptr<QFile> _devicesLog;
    std::mutex _logMutex;
    mutable std::mutex _analysisMutex;
    // An analysis, a rescan and a teardown of the devices run one at a time; recursive
    // because a rescan runs its own analysis.
    std::recursive_mutex _initMutex;
    // The gate of the MIDI entry and the number of entries inside it: the tables and
    // listeners change only while it is shut and empty.
    std::atomic<int> _listenersActive {0};
    std::atomic<int> _entriesInFlight {0};
    int _answerWaitMs = 300;
    int _answerPauseMs = 1000;
};
