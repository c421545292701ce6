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
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AssignmentLearner;
class AssignmentOperator;
class KeyboardDevice;
class MidiBeatClockHandler;
class QDomElement;
class StateMap;
class Translator;
class zemDeviceManager;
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

    Construction, the folder setters and destruction run on the main thread. Property
    changes arrive on the thread that made them; MIDIActivity() on the MIDI threads.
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

private:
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
};
