// The settings: where the library looks for music, how tracks are analysed and loaded, and
// the audio device. Every entry shows its property as it is and writes it as it is changed.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Rectangle {
    id: settings

    Palette {
        id: palette
    }

    readonly property string preferences: "/Engine/Preferences/"
    readonly property string locations: "/Engine/Locations/"
    readonly property color accent: palette.valid
    readonly property QtObject lowProperty: Pellor.getProperty(preferences + "BPMLowLimit")
    readonly property QtObject highProperty: Pellor.getProperty(preferences + "BPMHighLimit")
    readonly property string tempoRange: lowProperty && lowProperty.translator && highProperty && highProperty.translator
                                         ? Math.round(lowProperty.translator.unnormalized) + " – "
                                           + Math.round(highProperty.translator.unnormalized) + " BPM" : ""

    signal closed()

    // While a list is open, Escape reaches it (the keyboard mapping keeps the other keys).
    property int listKeyboardState: 0
    Component.onCompleted: listKeyboardState = Pellor.createKeyboardState("Dialog")
    Component.onDestruction: if (listKeyboardState > 0) Pellor.destroyKeyboardState(listKeyboardState)
    onVisibleChanged: if (!visible) list.visible = false

    // A click on the field whose list is open closes it without a choice.
    function openList(choice) {
        if (list.visible && list.owner === choice) {
            list.visible = false
            return
        }
        list.owner = choice
        var at = choice.mapToItem(settings, 0, choice.height)
        list.x = at.x
        list.width = choice.width
        var room = settings.height - at.y - 8
        var wanted = Math.min(choice.entries.length, 10) * list.rowHeight
        if (wanted > room && at.y - choice.height + 22 > room) {
            // Opens upwards when there is more room above.
            list.height = Math.min(wanted, at.y - choice.height + 22 - 8)
            list.y = at.y - choice.height + 22 - list.height
        } else {
            list.height = Math.min(wanted, room)
            list.y = at.y
        }
        list.visible = true
        list.forceLayout()
        list.positionViewAtIndex(Math.max(0, choice.index), ListView.Contain)
        list.forceActiveFocus()
    }

    radius: 8
    color: palette.panelRaised
    border.color: palette.panelEdge

    // Clicks on the panel stay in it; one outside the open list closes the list.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onClicked: list.visible = false
        onWheel: wheel.accepted = true
    }

    Label {
        x: 20
        y: 16
        text: "SETTINGS"
        color: palette.text
        pixelSize: 16
        bold: true
    }
    Button {
        objectName: "settings.close"
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 12
        width: 70
        height: 26
        mode: "action"
        text: "CLOSE"
        toolTip: "Back to the decks"
        accent: settings.accent
        onClicked: settings.closed()
    }

    Row {
        id: columns
        x: 20
        y: 56
        spacing: 28

        Column {
            spacing: 10
            Label {
                text: "LIBRARY"
                color: settings.accent
                pixelSize: 13
                bold: true
            }
            SettingsText {
                objectName: "settings.musicFolder"
                label: "Music folder"
                path: settings.locations + "MusicPath"
            }
            SettingsText {
                objectName: "settings.iTunesFolder"
                label: "iTunes folder"
                path: settings.locations + "ITunesPath"
            }
            SettingsText {
                objectName: "settings.playlistFolder"
                label: "Playlists folder"
                path: settings.locations + "PlaylistPath"
            }
            SettingsText {
                objectName: "settings.effectsFolder"
                label: "Effects folder"
                path: settings.locations + "EffectsPath"
            }
        }

        Column {
            spacing: 10
            Label {
                text: "TRACKS"
                color: settings.accent
                pixelSize: 13
                bold: true
            }
            SettingsChoice {
                objectName: "settings.musicalStyle"
                label: "Musical style (the tempo range the analysis looks in)"
                path: settings.preferences + "MusicalStyle"
                openList: settings.openList
            }
            Label {
                objectName: "settings.tempoRange"
                text: settings.tempoRange
                color: palette.textDim
                pixelSize: 12
            }
            SettingsChoice {
                objectName: "settings.autoGain"
                label: "Auto gain at loading (dB)"
                path: settings.preferences + "AutoGain"
                openList: settings.openList
            }
            Label {
                text: "Key lock (kept from start to start)"
                color: palette.textDim
                pixelSize: 11
                bold: true
            }
            Row {
                spacing: 6
                Repeater {
                    model: 4
                    Button {
                        // The decks by their own letters, as they and the mixer name themselves.
                        readonly property string letter: "ABCD".charAt(index)
                        objectName: "settings.keyLock" + (index + 1)
                        width: 64
                        height: 26
                        path: "/Engine/Deck" + (index + 1) + "/Deck/KeyTempoLock"
                        mode: "toggle"
                        inverted: true
                        text: "DECK " + letter
                        toolTip: "Key lock of deck " + letter + (lit ? ": on, the key stays as the tempo changes"
                                                                     : ": off, the key follows the tempo")
                        accent: settings.accent
                    }
                }
            }
        }

        Column {
            spacing: 10
            Label {
                text: "AUDIO"
                color: settings.accent
                pixelSize: 13
                bold: true
            }
            SettingsChoice {
                id: audioDevice
                objectName: "settings.audioDevice"
                label: "Audio device"
                path: "/Host/AudioDevices"
                openList: settings.openList
            }
            // Two entries read "default": what each follows, so that a user can tell them apart.
            Label {
                objectName: "settings.audioDeviceHint"
                text: audioDevice.text === "Default Device"
                      ? "Follows the system's default output"
                      : audioDevice.text === "ALSA Default Output"
                        ? "ALSA's \"default\": the desktop's sound server"
                        : audioDevice.text === "Virtual Output" ? "Keeps time without sound" : ""
                visible: text !== ""
                color: palette.textDim
                pixelSize: 11
            }
            SettingsChoice {
                objectName: "settings.sampleRate"
                label: "Sample rate (Hz)"
                path: "/Host/AudioDeviceSampleRates"
                openList: settings.openList
            }
            SettingsChoice {
                objectName: "settings.bufferSize"
                label: "Buffer size (samples)"
                path: "/Host/AudioDeviceBufferSizes"
                openList: settings.openList
            }
            // Dropouts since the program started, and what would help: a larger buffer where the
            // program itself was late, nothing of ours where the sound server failed.
            Label {
                objectName: "settings.dropouts"
                readonly property QtObject property_: Pellor.getProperty("/Host/AudioDropouts")
                readonly property int count: property_ && property_.translator ? property_.translator.value : 0
                readonly property QtObject advice_: Pellor.getProperty("/Host/AudioDropoutAdvice")
                readonly property string advice: advice_ && advice_.translator && advice_.translator.string
                                                 ? advice_.translator.string : "raise the buffer size"
                text: count === 0 ? "No dropouts"
                                  : count + (count === 1 ? " dropout" : " dropouts") + ": " + advice
                color: count === 0 ? palette.textDim : palette.record
                pixelSize: 12
                bold: count > 0
            }
        }
    }

    // The loop buttons' preferences, in a row under the columns.
    Column {
        x: 20
        anchors.top: columns.bottom
        anchors.topMargin: 16
        spacing: 10
        Label {
            text: "LOOPS"
            color: settings.accent
            pixelSize: 13
            bold: true
        }
        Row {
            spacing: 28
            SettingsChoice {
                objectName: "settings.quickloopSize"
                label: "Loop buttons count"
                path: settings.preferences + "QuickloopSize"
                openList: settings.openList
            }
            SettingsChoice {
                objectName: "settings.quickloopMode"
                label: "Loop buttons, pressed again"
                path: settings.preferences + "QuickloopMode"
                openList: settings.openList
            }
            SettingsChoice {
                objectName: "settings.loopOutMode"
                label: "Loop out"
                path: settings.preferences + "LoopOutMode"
                openList: settings.openList
            }
        }
    }

    // While a list is open, a press anywhere else closes it first: on the list's own field that
    // is all it does, elsewhere it goes on to what lies beneath, as with the list closed. No
    // press meant for something else lands on a row.
    MouseArea {
        objectName: "settings.listCatcher"
        readonly property Item stage: settings.parent
        x: stage ? -settings.x : 0
        y: stage ? -settings.y : 0
        width: stage ? stage.width : settings.width
        height: stage ? stage.height : settings.height
        z: 8
        visible: list.visible
        onPressed: {
            var owner = list.owner
            list.visible = false
            var at = owner ? mapToItem(owner, mouse.x, mouse.y) : null
            mouse.accepted = at !== null && at.x >= 0 && at.y >= 0 && at.x < owner.width && at.y < owner.height
        }
    }
    Rectangle {
        x: list.x - 1
        y: list.y - 1
        z: 9
        width: list.width + 2
        height: list.height + 2
        visible: list.visible
        color: palette.panel
        border.color: palette.textFaint
        radius: 4
    }
    // The entries of the list setting opened last.
    ListView {
        id: list
        objectName: "settings.list"
        property Item owner: null
        readonly property real rowHeight: 24
        visible: false
        z: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: owner ? owner.entries : []
        onVisibleChanged: {
            if (settings.listKeyboardState > 0) {
                if (visible)
                    Pellor.raiseKeyboardState(settings.listKeyboardState)
                else
                    Pellor.resetKeyboardState(settings.listKeyboardState)
            }
            if (!visible) {
                owner = null
                focus = false
            }
        }
        Keys.onEscapePressed: visible = false
        delegate: Rectangle {
            objectName: "settings.list.entry" + index
            width: list.width
            height: list.rowHeight
            color: entryArea.containsMouse ? palette.controlHover : (list.owner && list.owner.index === index
                                                                ? palette.controlPressed : "transparent")
            Label {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: modelData
                color: list.owner && list.owner.index === index ? settings.accent : palette.text
                pixelSize: 13
                elide: ScalableText.ElideRight
            }
            MouseArea {
                id: entryArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    if (list.owner)
                        list.owner.choose(index)
                    list.visible = false
                }
            }
        }
    }
}
