#pragma once
// The owner of the controller layer. What stands so far: the device description files,
// which tell which controller models are known, how to recognise each, and how one model
// behaves (what to send it when it is switched on, off or synchronised, and its controls).
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QDomElement;

/**
    Owns the controller layer. Reads the known-devices file (the identity requests and
    the known models) and keeps the information of one model's device info file at a
    time, the device-information cache.

    The readers log what they found on the debug channel; a file that cannot be opened
    or parsed is reported and leaves empty results, never a part of the file.
*/
class ControllerDeviceHandler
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

    ControllerDeviceHandler() = default;
    ~ControllerDeviceHandler() = default;
    ControllerDeviceHandler(const ControllerDeviceHandler&) = delete;
    ControllerDeviceHandler& operator=(const ControllerDeviceHandler&) = delete;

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
    QString _knownDevicesFile = QStringLiteral(":/KnownMIDIDevices.xml");
    QString _deviceInfoFolder = QStringLiteral(":/");
};
