// One deck: what is loaded and where it plays, the transport, tempo and key, cue points,
// loops and the deck's effect row.
import QtQuick 2.0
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

    radius: 6
    color: C.panel
    border.color: C.panelEdge

    // --- What is loaded ----------------------------------------------------------------
    Rectangle {
        id: badge
        x: 10
        y: 10
        width: 44
        height: 44
        radius: 5
        color: deckItem.accent
        Text {
            anchors.centerIn: parent
            text: deckItem.letter
            color: C.window
            font.family: C.labelFont
            font.bold: true
            font.pixelSize: 28
        }
    }

    Column {
        anchors.left: badge.right
        anchors.leftMargin: 10
        anchors.right: load.left
        anchors.rightMargin: 10
        anchors.verticalCenter: badge.verticalCenter
        spacing: 2
        Text {
            objectName: deckItem.prefix + "title"
            width: parent.width
            text: deckItem.songName !== "" ? deckItem.songName
                                       : (deckItem.loaded ? deckItem.fileName(deckItem.trackName) : "No track loaded")
            color: deckItem.loaded ? C.text : C.textFaint
            font.family: C.labelFont
            font.bold: true
            font.pixelSize: 19
            elide: Text.ElideRight
        }
        Text {
            objectName: deckItem.prefix + "artist"
            width: parent.width
            text: deckItem.artistName !== "" ? deckItem.artistName : (deckItem.loaded ? "Unknown artist" : "Load a track to play")
            color: C.textDim
            font.family: C.labelFont
            font.pixelSize: 14
            elide: Text.ElideRight
        }
    }

    Button {
        id: load
        objectName: deckItem.prefix + "load"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: badge.verticalCenter
        width: 76
        height: 34
        mode: "action"
        text: "LOAD"
        fontSize: 14
        toolTip: "Load a track onto deck " + deckItem.letter
        accent: deckItem.accent
        onClicked: {
            if (typeof Pellor.setOpenFileName === "function")
                Pellor.setOpenFileName(deckItem.base + "TrackName",
                                       "Audio files (*.wav *.aif *.aiff *.mp3 *.m4a *.aac *.flac *.ogg);;All files (*)",
                                       "")
        }
    }

    // --- Time, tempo and position ------------------------------------------------------
    Item {
        id: clock
        x: 10
        y: 62
        width: pitch.x - 20
        height: 40

        Text {
            id: elapsedText
            objectName: deckItem.prefix + "position"
            anchors.left: parent.left
            anchors.baseline: parent.bottom
            anchors.baselineOffset: -6
            text: C.deckTime(deckItem.elapsed)
            color: deckItem.loaded ? C.text : C.textFaint
            font.family: C.labelFont
            font.bold: true
            font.pixelSize: 30
        }
        Text {
            objectName: deckItem.prefix + "remaining"
            anchors.left: elapsedText.right
            anchors.leftMargin: 12
            anchors.baseline: elapsedText.baseline
            text: "-" + C.deckTime(deckItem.remaining)
            color: C.textDim
            font.family: C.labelFont
            font.pixelSize: 18
        }

        Text {
            id: bpm
            objectName: deckItem.prefix + "tempo"
            anchors.right: bpmLabel.left
            anchors.rightMargin: 4
            anchors.baseline: elapsedText.baseline
            text: deckItem.loaded ? deckItem.textOf("CurrentBPM") : "--.-"
            color: deckItem.accent
            font.family: C.labelFont
            font.bold: true
            font.pixelSize: 24
        }
        Text {
            id: bpmLabel
            anchors.right: tap.left
            anchors.rightMargin: 8
            anchors.baseline: elapsedText.baseline
            text: "BPM"
            color: C.textDim
            font.family: C.labelFont
            font.bold: true
            font.pixelSize: 11
        }
        Button {
            id: tap
            objectName: deckItem.prefix + "tap"
            anchors.right: parent.right
            anchors.verticalCenter: elapsedText.verticalCenter
            width: 42
            height: 26
            path: deckItem.base + "TapTempo"
            mode: "hold"
            text: "TAP"
            toolTip: "Tap the tempo"
            accent: deckItem.accent
        }
    }

    // The whole track at a glance: where the deck plays, a tick every tenth; a click jumps.
    Rectangle {
        id: progress
        objectName: deckItem.prefix + "progress"
        x: 10
        y: 108
        width: pitch.x - 20
        height: Math.max(12, transport.y - y - 10)
        radius: 4
        color: C.groove
        border.color: C.panelEdge
        Rectangle {
            x: 1
            y: 1
            height: parent.height - 2
            width: Math.max(0, (parent.width - 2) * C.clamp(deckItem.position, 0, 1))
            radius: 3
            color: Qt.darker(deckItem.accent, 2.4)
        }
        Repeater {
            model: 9
            Rectangle {
                x: (index + 1) * progress.width / 10 - 1
                y: progress.height * 0.3
                width: 2
                height: progress.height * 0.4
                color: C.panelEdge
                visible: deckItem.loaded
            }
        }
        Rectangle {
            x: 1 + (parent.width - 2) * C.clamp(deckItem.position, 0, 1) - 1
            y: 0
            width: 3
            height: parent.height
            color: deckItem.accent
            visible: deckItem.loaded
        }
        Text {
            anchors.centerIn: parent
            visible: !deckItem.loaded
            text: "Empty deck: press LOAD"
            color: C.textFaint
            font.family: C.labelFont
            font.pixelSize: 12
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onContainsMouseChanged: Pellor.toolTip = containsMouse && deckItem.loaded ? "Click to jump in the track" : ""
            onClicked: {
                var p = Pellor.getProperty(deckItem.base + "SetSongPosition")
                if (deckItem.loaded && p && p.translator)
                    p.translator.value = C.clamp(mouse.x / width, 0, 1)
            }
        }
    }

    // --- Transport -----------------------------------------------------------------------
    Row {
        id: transport
        x: 10
        anchors.bottom: cues.top
        anchors.bottomMargin: 8
        spacing: 8
        Button {
            objectName: deckItem.prefix + "cue"
            width: 70
            height: 50
            path: deckItem.base + "CueAction"
            mode: "hold"
            litPath: deckItem.base + "CueLEDState"
            text: "CUE"
            fontSize: 17
            accent: deckItem.accent
        }
        Button {
            objectName: deckItem.prefix + "play"
            width: 70
            height: 50
            path: deckItem.base + "Play"
            text: "PLAY"
            icon: "Svg/Play.svg"
            litIcon: "Svg/Pause.svg"
            accent: deckItem.accent
        }
        Column {
            spacing: 4
            Row {
                spacing: 4
                Button {
                    objectName: deckItem.prefix + "sync"
                    width: 76
                    height: 23
                    fontSize: 11
                    path: deckItem.base + "Sync"
                    text: "SYNC"
                    accent: deckItem.accent
                }
                Button {
                    objectName: deckItem.prefix + "master"
                    width: 76
                    height: 23
                    fontSize: 11
                    path: deckItem.base + "SetDeckToSyncMaster"
                    mode: "hold"
                    litPath: deckItem.base + "DeckIsMaster"
                    text: "MASTER"
                    toolTip: "Make this deck the tempo master"
                    accent: deckItem.accent
                }
            }
            Row {
                spacing: 4
                Button {
                    objectName: deckItem.prefix + "keylock"
                    width: 76
                    height: 23
                    fontSize: 11
                    path: deckItem.base + "KeyTempoLock"
                    text: "KEY LOCK"
                    accent: deckItem.accent
                }
                Button {
                    objectName: deckItem.prefix + "resetTempo"
                    width: 76
                    height: 23
                    fontSize: 11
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
        anchors.bottomMargin: 6
        spacing: 4
        Text {
            width: 44
            anchors.verticalCenter: parent.verticalCenter
            text: "CUES"
            color: C.textDim
            font.family: C.labelFont
            font.bold: true
            font.pixelSize: 11
        }
        Repeater {
            model: 5
            Button {
                readonly property string n: "" + (index + 1)
                objectName: deckItem.prefix + "quickcue" + n
                width: 46
                height: 26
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
        anchors.bottomMargin: 10
        spacing: 4
        Text {
            width: 44
            anchors.verticalCenter: parent.verticalCenter
            text: "LOOP"
            color: C.textDim
            font.family: C.labelFont
            font.bold: true
            font.pixelSize: 11
        }
        Button {
            objectName: deckItem.prefix + "loopIn"
            width: 38
            height: 26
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
            height: 26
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
            height: 26
            path: deckItem.base + "Loop"
            text: "LOOP"
            accent: deckItem.accent
        }
        Repeater {
            model: [1, 2, 4, 8]
            Button {
                readonly property string n: "" + modelData
                objectName: deckItem.prefix + "loop" + n
                width: 34
                height: 26
                path: deckItem.base + "SetLoop" + n
                mode: "hold"
                litPath: deckItem.base + "SetLoop" + n + "State"
                text: n
                toolTip: "Loop of " + n + (modelData === 1 ? " beat" : " beats")
                accent: deckItem.accent
            }
        }
    }

    // --- Tempo -----------------------------------------------------------------------------
    Item {
        id: pitch
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 62
        width: 64
        height: fx.y - y - 8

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
        Text {
            id: speedText
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            text: speed.valueText
            color: C.text
            font.family: C.labelFont
            font.pixelSize: 12
        }
    }

    EffectRow {
        id: fx
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        deck: deckItem.number
        accent: deckItem.accent
    }
}
