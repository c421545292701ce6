// One mixer channel: gain and three-band equaliser with kills, headphone cue, the
// crossfader side, the channel fader and its level meter.
import QtQuick 2.0

Rectangle {
    id: channel

    property int number: 1
    readonly property string letter: "ABCD".charAt(number - 1)
    readonly property string base: "/Engine/Deck" + number + "/Mixer/"
    readonly property string prefix: "mixer.channel" + number + "."
    readonly property QtObject colorProperty: Pellor.getColorProperty("/Scheme/Deck" + letter)
    readonly property color accent: colorProperty ? colorProperty.color : "#EFB03D"

    width: 74
    radius: 5
    color: palette.panelRaised
    border.color: palette.panelEdge

    Palette {
        id: palette
    }

    Rectangle {
        id: head
        objectName: channel.prefix + "head"
        x: 4
        y: 4
        width: parent.width - 8
        height: 22
        radius: 3
        color: channel.accent
        Label {
            anchors.centerIn: parent
            text: channel.letter
            color: palette.window
            bold: true
            pixelSize: 16
        }
    }

    Column {
        id: eq
        anchors.top: head.bottom
        anchors.topMargin: 6
        x: 4
        spacing: 3
        Repeater {
            model: [
                { name: "gain", label: "GAIN", value: "EqGain", kill: "GainKill", kills: "the whole channel" },
                { name: "high", label: "HIGH", value: "EqHigh", kill: "EqHighKill", kills: "the highs" },
                { name: "mid", label: "MID", value: "EqMid", kill: "EqMidKill", kills: "the mids" },
                { name: "low", label: "LOW", value: "EqLow", kill: "EqLowKill", kills: "the lows" }
            ]
            Row {
                spacing: 2
                Knob {
                    objectName: channel.prefix + modelData.name
                    width: 44
                    diameter: 38
                    path: channel.base + modelData.value
                    label: modelData.label
                    accent: channel.accent
                }
                Button {
                    objectName: channel.prefix + modelData.name + "Kill"
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -6
                    width: 20
                    height: 20
                    path: channel.base + modelData.kill
                    text: "K"
                    toolTip: (lit ? "Bring back " : "Kill ") + modelData.kills
                    fontSize: 10
                    accent: palette.record
                }
            }
        }
    }

    Button {
        id: pfl
        objectName: channel.prefix + "pfl"
        anchors.top: eq.bottom
        anchors.topMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 12
        height: 26
        path: channel.base + "PFL"
        icon: "Svg/Headphones.svg"
        litIcon: "Svg/HeadphonesLit.svg"
        text: "Headphone cue"
        toolTip: lit ? "Take deck " + channel.letter + " out of the headphones"
                     : "Hear deck " + channel.letter + " in the headphones"
        accent: channel.accent
    }

    Row {
        id: sides
        anchors.top: pfl.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4
        Button {
            objectName: channel.prefix + "sideA"
            width: 29
            height: 20
            path: "/Engine/Master/Deck" + channel.number + "CrossfaderLeft"
            mode: "action"
            litPath: path
            text: "A"
            toolTip: "Crossfader side A (left)"
            fontSize: 11
            accent: channel.accent
            onClicked: channel.assign(true)
        }
        Button {
            objectName: channel.prefix + "sideB"
            width: 29
            height: 20
            path: "/Engine/Master/Deck" + channel.number + "CrossfaderRight"
            mode: "action"
            litPath: path
            text: "B"
            toolTip: "Crossfader side B (right)"
            fontSize: 11
            accent: channel.accent
            onClicked: channel.assign(false)
        }
    }

    function assign(left) {
        var l = Pellor.getProperty("/Engine/Master/Deck" + number + "CrossfaderLeft")
        var r = Pellor.getProperty("/Engine/Master/Deck" + number + "CrossfaderRight")
        if (l && l.translator && r && r.translator) {
            // A second click on the lit side takes the channel off the crossfader.
            var wasOn = left ? l.translator.state : r.translator.state
            l.translator.state = left && !wasOn
            r.translator.state = !left && !wasOn
        }
    }

    Fader {
        id: fader
        objectName: channel.prefix + "fader"
        anchors.top: sides.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        x: 6
        width: 40
        path: channel.base + "Volume"
        label: "Volume " + channel.letter
        accent: channel.accent
    }

    Meter {
        objectName: channel.prefix + "meter"
        anchors.top: fader.top
        anchors.topMargin: 10
        anchors.bottom: fader.bottom
        anchors.bottomMargin: 10
        anchors.left: fader.right
        anchors.leftMargin: 8
        width: 10
        path: channel.base + "VolumeMeter"
        gap: channel.color
    }
}
