// One deck: what is loaded and where it plays (the whole track and the scrolling waveform),
// the transport, tempo and key, cue points, loops and the deck's effect row. A file or a
// library row dropped anywhere on the deck loads it; the deck's letter dragged onto another
// deck doubles this one there.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Rectangle {
    id: deckItem

    property int number: 1
    readonly property string letter: "ABCD".charAt(number - 1)
    readonly property string base: "/Engine/Deck" + number + "/Deck/"
    readonly property string prefix: "deck" + number + "."
    readonly property QtObject colorProperty: Pellor.getColorProperty("/Scheme/Deck" + letter)
    readonly property color accent: colorProperty ? colorProperty.color : "#EFB03D"

    function textOf(name) {
        var p = Pellor.getProperty(base + name)
        return p && p.translator && p.translator.string !== undefined ? p.translator.string : ""
    }
    // Sends one press of a trigger: on, then off again for the next press.
    function pulse(name) {
        var p = Pellor.getProperty(base + name)
        if (p && p.translator) {
            p.translator.state = true
            p.translator.state = false
        }
    }
    function fileName(path) {
        var cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
        var name = path.substring(cut + 1)
        var dot = name.lastIndexOf(".")
        return dot > 0 ? name.substring(0, dot) : name
    }

    readonly property string songName: textOf("SongName")
    readonly property string trackName: textOf("TrackName")
    readonly property string artistName: textOf("ArtistName")
    readonly property string elapsed: textOf("ElapsedTime")
    readonly property string remaining: textOf("RemainingTime")
    readonly property QtObject positionProperty: Pellor.getProperty(base + "SongPosition")
    readonly property real position: positionProperty && positionProperty.translator
                                     && positionProperty.translator.value !== undefined
                                     ? positionProperty.translator.value : 0
    readonly property bool loaded: trackName !== ""
    // LOAD's dialog opens in the folder the deck last loaded from, else in the music folder.
    property string lastFolder: ""
    function rememberFolder() {
        var cut = Math.max(trackName.lastIndexOf("/"), trackName.lastIndexOf("\\"))
        if (cut > 0)
            lastFolder = trackName.substring(0, cut)
    }
    onTrackNameChanged: rememberFolder()
    Component.onCompleted: rememberFolder()
    readonly property QtObject musicFolderProperty: Pellor.getProperty("/Engine/Locations/MusicPath")
    readonly property string musicFolder: musicFolderProperty && musicFolderProperty.translator
                                          && musicFolderProperty.translator.string !== undefined
                                          ? musicFolderProperty.translator.string : ""
    // Who leads the synced decks: a deck (0 to 3), or none (4), when the tempo held last or an
    // incoming MIDI clock leads; and whether a deck that plays takes the lead by itself.
    readonly property QtObject masterDeckProperty: Pellor.getProperty("/Engine/Master/MasterDeck")
    readonly property int masterDeck: masterDeckProperty && masterDeckProperty.translator
                                      && masterDeckProperty.translator.index !== undefined
                                      ? masterDeckProperty.translator.index : 4
    readonly property QtObject autoMasterProperty: Pellor.getProperty("/Engine/Master/AutoMasterDeck")
    readonly property bool autoMaster: autoMasterProperty && autoMasterProperty.translator
                                       ? autoMasterProperty.translator.state === true : false
    readonly property QtObject clockInputProperty: Pellor.getProperty("/Engine/ControllerDevicesControl/MCInDevices")
    readonly property int clockInput: clockInputProperty && clockInputProperty.translator
                                      && clockInputProperty.translator.index !== undefined
                                      ? clockInputProperty.translator.index : 0
    readonly property bool clockLeads: masterDeck > 3 && clockInput > 0
    readonly property bool leads: masterDeck === number - 1
    // What SYNC follows, in words: "deck A", "the incoming MIDI clock", or "" for nothing.
    readonly property string syncLeader: masterDeck >= 0 && masterDeck <= 3 && !leads
                                         ? "deck " + "ABCD".charAt(masterDeck)
                                         : clockLeads ? "the incoming MIDI clock" : ""
    // The quick-loop buttons count bars of four beats unless the preference says "Beat".
    readonly property QtObject quickloopSize: Pellor.getProperty("/Engine/Preferences/QuickloopSize")
    readonly property bool loopsInBeats: quickloopSize && quickloopSize.translator
                                         ? quickloopSize.translator.state === true : false

    // Loads a file as the load button's dialog does.
    function loadFile(path) {
        var p = Pellor.getProperty(base + "TrackName")
        if (path !== "" && p && p.translator)
            p.translator.string = path
    }
    // Doubles deck source (0 to 3) onto this one: the doubling takes its source from the
    // deck's list of the other decks, which a drag leaves as the user set it.
    function doubleFrom(source) {
        var own = number - 1
        var target = Pellor.getProperty(base + "DoubleInstanceTarget")
        var trigger = Pellor.getProperty(base + "DoubleInstance")
        if (source < 0 || source > 3 || source === own || !target || !target.translator || !trigger
                || !trigger.translator)
            return
        var chosen = target.translator.index
        target.translator.index = source > own ? source - 1 : source
        trigger.translator.state = true
        trigger.translator.state = false
        target.translator.index = chosen
    }

    radius: 6
    color: C.panel
    border.color: C.panelEdge

    DropZone {
        objectName: deckItem.prefix + "dropZone"
        anchors.fill: parent
        supportedFileTypes: ["*.wav", "*.aif", "*.aiff", "*.mp3", "*.m4a", "*.aac", "*.flac", "*.ogg"]
        onFileDropped: deckItem.loadFile(fileName)
        onInstantDoubleDropped: deckItem.doubleFrom(sourceIndex)
    }

    // --- What is loaded ----------------------------------------------------------------
    Rectangle {
        id: badge
        x: 10
        y: 8
        width: 40
        height: 40
        radius: 5
        color: deckItem.accent
        Label {
            anchors.fill: parent
            horizontalAlignment: ScalableText.AlignHCenter
            verticalAlignment: ScalableText.AlignVCenter
            text: deckItem.letter
            color: C.window
            bold: true
            pixelSize: 26
        }
        DragZone {
            objectName: deckItem.prefix + "dragHandle"
            anchors.fill: parent
            deckIndex: deckItem.number - 1
            allowDrag: deckItem.loaded
            dragItem: badge
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            hoverEnabled: true
            onContainsMouseChanged: Pellor.toolTip = containsMouse && deckItem.loaded
                                    ? "Drag onto another deck to play this track there too" : ""
        }
    }

    Column {
        anchors.left: badge.right
        anchors.leftMargin: 10
        anchors.right: load.left
        anchors.rightMargin: 10
        anchors.verticalCenter: badge.verticalCenter
        spacing: 1
        Label {
            objectName: deckItem.prefix + "title"
            width: parent.width
            text: deckItem.songName !== "" ? deckItem.songName
                                       : (deckItem.loaded ? deckItem.fileName(deckItem.trackName) : "No track loaded")
            color: deckItem.loaded ? C.text : C.textFaint
            bold: true
            pixelSize: 17
            elide: ScalableText.ElideRight
        }
        Label {
            objectName: deckItem.prefix + "artist"
            width: parent.width
            text: deckItem.artistName !== "" ? deckItem.artistName
                                         : (deckItem.loaded ? "Unknown artist" : "Drop a track here or press LOAD")
            color: C.textDim
            pixelSize: 13
            elide: ScalableText.ElideRight
        }
    }

    Button {
        id: load
        objectName: deckItem.prefix + "load"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: badge.verticalCenter
        width: 70
        height: 30
        mode: "action"
        text: "LOAD"
        fontSize: 13
        toolTip: "Load a track onto deck " + deckItem.letter
        accent: deckItem.accent
        onClicked: {
            if (typeof Pellor.setOpenFileName === "function")
                Pellor.setOpenFileName(deckItem.base + "TrackName",
                                       "Audio files (*.wav *.aif *.aiff *.mp3 *.m4a *.aac *.flac *.ogg);;All files (*)",
                                       deckItem.lastFolder !== "" ? deckItem.lastFolder : deckItem.musicFolder)
        }
    }

    // --- Time, tempo and position ------------------------------------------------------
    Item {
        id: clock
        x: 10
        y: 52
        width: pitch.x - 20
        height: 28

        Label {
            id: elapsedText
            objectName: deckItem.prefix + "position"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: C.deckTime(deckItem.elapsed)
            color: deckItem.loaded ? C.text : C.textFaint
            bold: true
            pixelSize: 24
        }
        Label {
            objectName: deckItem.prefix + "remaining"
            anchors.left: elapsedText.right
            anchors.leftMargin: 10
            anchors.baseline: elapsedText.baseline
            text: "-" + C.deckTime(deckItem.remaining)
            color: C.textDim
            pixelSize: 15
        }

        // The tempo: a click taps it, Shift+click resets it, Shift+double click types one.
        Item {
            id: bpm
            objectName: deckItem.prefix + "tempo"
            readonly property string text: deckItem.loaded ? deckItem.textOf("CurrentBPM") : "--.-"
            anchors.right: bpmLabel.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 70
            height: 26

            Rectangle {
                anchors.fill: parent
                radius: 3
                color: C.groove
                border.color: deckItem.accent
                visible: tempoEdit.editing
            }
            PellorTempoTextEdit {
                id: tempoEdit
                objectName: deckItem.prefix + "tempoEdit"
                anchors.fill: parent
                anchors.rightMargin: 3
                horizontalAlignment: ScalableTextInput.AlignRight
                color: deckItem.accent
                selectionColor: Qt.darker(deckItem.accent, 1.8)
                selectedTextColor: C.text
                font: tempoFont.font
                readOnly: !editing
                cursorVisible: editing

                // The tempo as the deck reports it, until the user types one.
                readonly property string shown: bpm.text
                property int keyboardState: 0
                property bool cancelling: false
                onShownChanged: if (!editing) text = shown
                Component.onCompleted: {
                    text = shown
                    keyboardState = Pellor.createKeyboardState("All")
                }
                Component.onDestruction: if (keyboardState > 0) Pellor.destroyKeyboardState(keyboardState)

                function stopEditing() {
                    editing = false
                    text = shown
                    if (keyboardState > 0)
                        Pellor.resetKeyboardState(keyboardState)
                    if (activeFocus)
                        deckItem.forceActiveFocus()
                }

                onTap: deckItem.pulse("TapTempo")
                onReset: deckItem.pulse("ResetTempo")
                onEdit: {
                    if (!deckItem.loaded) {
                        finishEdit()
                        return
                    }
                    var current = parseFloat(shown)
                    text = isNaN(current) ? "" : current.toFixed(2)
                    editing = true
                    if (keyboardState > 0)
                        Pellor.raiseKeyboardState(keyboardState)
                    forceActiveFocus()
                    selectAll()
                }
                onEndEdit: {
                    if (editing && !cancelling && acceptableInput) {
                        var p = Pellor.getProperty(deckItem.base + "SetOriginalTempo")
                        if (p && p.translator)
                            p.translator.string = text
                    }
                    stopEditing()
                }
                // Escape, or a click elsewhere, leaves the tempo as it was.
                function cancel() {
                    cancelling = true
                    finishEdit()
                    cancelling = false
                    stopEditing()
                }
                onActiveFocusChanged: if (!activeFocus && editing) cancel()
                Keys.onEscapePressed: cancel()
            }
            ZEMFont {
                id: tempoFont
                family: C.labelFont
                weight: Font.Bold
                pointSizeF: 20 * 0.75
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                hoverEnabled: true
                onContainsMouseChanged: Pellor.toolTip = containsMouse
                                        ? "Click: tap the tempo. Shift+click: reset it. Shift+double click: type the"
                                          + " track's tempo (its beat grid, not its speed)" : ""
            }
        }
        Label {
            id: bpmLabel
            anchors.right: tap.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "BPM"
            color: C.textDim
            bold: true
            pixelSize: 11
        }
        Button {
            id: tap
            objectName: deckItem.prefix + "tap"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 24
            path: deckItem.base + "TapTempo"
            mode: "hold"
            text: "TAP"
            toolTip: "Tap the tempo"
            accent: deckItem.accent
        }
    }

    // The whole track at a glance: a press jumps there.
    Item {
        id: progress
        objectName: deckItem.prefix + "progress"
        x: 10
        y: 84
        width: pitch.x - 20
        height: 22
        DeckOverview {
            objectName: deckItem.prefix + "overview"
            anchors.fill: parent
            number: deckItem.number
            accent: deckItem.accent
            loaded: deckItem.loaded
        }
    }

    // The track around the play position: scratch it with the mouse.
    DeckWaveform {
        id: waveform
        objectName: deckItem.prefix + "waveform"
        x: 10
        y: progress.y + progress.height + 4
        width: pitch.x - 20
        height: Math.max(24, transport.y - y - 6)
        number: deckItem.number
        accent: deckItem.accent
        Label {
            anchors.fill: parent
            horizontalAlignment: ScalableText.AlignHCenter
            verticalAlignment: ScalableText.AlignVCenter
            visible: !deckItem.loaded
            text: "Empty deck: drop a track here or press LOAD"
            color: C.textFaint
            pixelSize: 12
        }
    }

    // --- Transport -----------------------------------------------------------------------
    Row {
        id: transport
        x: 10
        anchors.bottom: cues.top
        anchors.bottomMargin: 6
        spacing: 8
        Button {
            objectName: deckItem.prefix + "cue"
            width: 66
            height: 40
            path: deckItem.base + "CueAction"
            mode: "hold"
            litPath: deckItem.base + "CueLEDState"
            text: "CUE"
            // The trigger's own value ("Button Released") says nothing to the user.
            toolTip: "Cue: back to the cue point; held on a stopped deck, plays from it"
            fontSize: 16
            accent: deckItem.accent
        }
        Button {
            objectName: deckItem.prefix + "play"
            width: 66
            height: 40
            path: deckItem.base + "Play"
            text: "PLAY"
            icon: "Svg/Play.svg"
            litIcon: "Svg/Pause.svg"
            // What a click does (the switch's own value names the state it leaves).
            toolTip: !deckItem.loaded ? "Nothing to play: load a track first" : lit ? "Pause" : "Play"
            accent: deckItem.accent
        }
        Column {
            spacing: 4
            Row {
                spacing: 4
                Button {
                    objectName: deckItem.prefix + "sync"
                    // Lit dimmer while there is nothing to follow: it holds its tempo.
                    readonly property bool waiting: lit && !deckItem.leads && deckItem.syncLeader === ""
                    width: 76
                    height: 18
                    fontSize: 10
                    path: deckItem.base + "Sync"
                    text: "SYNC"
                    toolTip: !lit ? (deckItem.syncLeader !== "" ? "Sync: follow " + deckItem.syncLeader + "'s tempo and beat"
                                                                : "Sync: follow the tempo and beat of the deck that leads")
                             : deckItem.leads ? "Sync on: this deck leads the synced decks (click: sync off)"
                             : !waiting ? "Sync on: follows " + deckItem.syncLeader + " (click: sync off)"
                             : deckItem.autoMaster ? "Sync on, but no deck leads yet: it keeps its tempo until a deck plays"
                                                     + " and leads (click: sync off)"
                                                   : "Sync on, but no deck leads: press MASTER on the deck to follow"
                                                     + " (click: sync off)"
                    litColor: waiting ? Qt.tint(deckItem.accent, "#8C" + C.control.substring(1)) : deckItem.accent
                    accent: deckItem.accent
                }
                Button {
                    objectName: deckItem.prefix + "master"
                    width: 76
                    height: 18
                    fontSize: 10
                    path: deckItem.base + "SetDeckToSyncMaster"
                    mode: "hold"
                    litPath: deckItem.base + "DeckIsMaster"
                    text: "MASTER"
                    toolTip: lit ? "This deck leads the synced decks (click: let go of the lead)"
                                 : "Make this deck the tempo master: the synced decks follow it"
                    accent: deckItem.accent
                }
            }
            Row {
                spacing: 4
                // The deck's switch locks key and tempo together: key lock is its off state.
                Button {
                    objectName: deckItem.prefix + "keylock"
                    width: 76
                    height: 18
                    fontSize: 10
                    path: deckItem.base + "KeyTempoLock"
                    inverted: true
                    text: "KEY LOCK"
                    toolTip: lit ? "Key lock on: the key stays as the tempo changes"
                                 : "Key lock off: the key follows the tempo, as on a record"
                    accent: deckItem.accent
                }
                Button {
                    objectName: deckItem.prefix + "resetTempo"
                    width: 76
                    height: 18
                    fontSize: 10
                    mode: "action"
                    text: "RESET"
                    toolTip: "Reset the tempo"
                    accent: deckItem.accent
                    onClicked: deckItem.pulse("ResetTempo")
                }
            }
        }
    }

    // --- Cue points and loops --------------------------------------------------------------
    Row {
        id: cues
        x: 10
        anchors.bottom: loops.top
        anchors.bottomMargin: 4
        spacing: 4
        Label {
            width: 44
            anchors.verticalCenter: parent.verticalCenter
            text: "CUES"
            color: C.textDim
            bold: true
            pixelSize: 11
        }
        Repeater {
            model: 5
            Button {
                readonly property string n: "" + (index + 1)
                objectName: deckItem.prefix + "quickcue" + n
                width: 46
                height: 24
                mode: "action"
                litPath: deckItem.base + "QuickCue" + n + "Exists"
                text: n
                toolTip: lit ? "Cue " + n + ": jump (right click: set again)" : "Cue " + n + ": set here"
                fontSize: 13
                accent: deckItem.accent
                onClicked: deckItem.pulse((lit ? "JumpToQuickCue" : "SetQuickCue") + n)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: deckItem.pulse("SetQuickCue" + parent.n)
                }
            }
        }
    }

    Row {
        id: loops
        x: 10
        anchors.bottom: fx.top
        anchors.bottomMargin: 6
        spacing: 4
        Label {
            width: 44
            anchors.verticalCenter: parent.verticalCenter
            text: "LOOP"
            color: C.textDim
            bold: true
            pixelSize: 11
        }
        Button {
            objectName: deckItem.prefix + "loopIn"
            width: 38
            height: 24
            path: deckItem.base + "LoopIn"
            mode: "hold"
            litPath: deckItem.base + "LoopInState"
            text: "IN"
            toolTip: "Loop in"
            accent: deckItem.accent
        }
        Button {
            objectName: deckItem.prefix + "loopOut"
            width: 38
            height: 24
            path: deckItem.base + "LoopOut"
            mode: "hold"
            litPath: deckItem.base + "Loop"
            text: "OUT"
            toolTip: "Loop out"
            accent: deckItem.accent
        }
        Button {
            objectName: deckItem.prefix + "loop"
            width: 48
            height: 24
            path: deckItem.base + "Loop"
            text: "LOOP"
            toolTip: lit ? "Leave the loop" : "Loop: play the loop set with IN and OUT"
            accent: deckItem.accent
        }
        Repeater {
            model: [1, 2, 4, 8]
            Button {
                readonly property string n: "" + modelData
                objectName: deckItem.prefix + "loop" + n
                width: 34
                height: 24
                path: deckItem.base + "SetLoop" + n
                mode: "hold"
                litPath: deckItem.base + "SetLoop" + n + "State"
                text: n
                toolTip: deckItem.loopsInBeats ? "Loop of " + n + (modelData === 1 ? " beat" : " beats")
                                               : "Loop of " + n + (modelData === 1 ? " bar" : " bars") + " ("
                                                 + 4 * modelData + " beats)"
                accent: deckItem.accent
            }
        }
        Label {
            objectName: deckItem.prefix + "loopUnit"
            anchors.verticalCenter: parent.verticalCenter
            text: deckItem.loopsInBeats ? "BEATS" : "BARS"
            color: C.textDim
            bold: true
            pixelSize: 11
        }
    }

    // --- Tempo -----------------------------------------------------------------------------
    Item {
        id: pitch
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 52
        width: 64
        height: fx.y - y - 6

        Button {
            id: range
            objectName: deckItem.prefix + "pitchRange"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60
            height: 22
            path: deckItem.base + "SpeedRange"
            mode: "cycle"
            text: "±" + valueText
            toolTip: "Pitch range " + valueText + " (click to change)"
            fontSize: 11
            accent: deckItem.accent
        }
        Fader {
            id: speed
            objectName: deckItem.prefix + "pitch"
            anchors.top: range.bottom
            anchors.topMargin: 4
            anchors.bottom: speedText.top
            anchors.bottomMargin: 2
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            path: deckItem.base + "Speed"
            label: "Pitch"
            handleLength: 24
            centreMark: true
            accent: deckItem.accent
        }
        Label {
            id: speedText
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            text: speed.valueText
            color: C.text
            pixelSize: 12
        }
    }

    EffectRow {
        id: fx
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        deck: deckItem.number
        accent: deckItem.accent
    }
}
