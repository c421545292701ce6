// The mixer: master and headphone levels with the recorder on top, the four channels, and
// the crossfader with its curve.
import QtQuick 2.0
import "Colors.js" as C

Rectangle {
    id: mixer

    readonly property color highlight: palette.highlight
    readonly property QtObject recordTimeProperty: Pellor.getProperty("/Engine/Master/RecordTime")
    readonly property QtObject recordProperty: Pellor.getProperty("/Engine/Master/Record")
    readonly property bool recording: recordProperty && recordProperty.translator
                                      && recordProperty.translator.state !== undefined
                                      ? recordProperty.translator.state : false

    radius: 6
    color: palette.panel
    border.color: palette.panelEdge

    Palette {
        id: palette
    }

    // --- Master section ------------------------------------------------------------------
    Image {
        id: logo
        x: 12
        y: 12
        source: "Svg/Logo.svg"
        sourceSize.width: 30
        sourceSize.height: 30
    }
    Label {
        anchors.left: logo.right
        anchors.leftMargin: 8
        anchors.verticalCenter: logo.verticalCenter
        text: "ZORVANE"
        color: palette.text
        family: C.headlineFont
        pixelSize: 20
        letterSpacing: 2
    }

    Label {
        objectName: "mixer.recordTime"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: logo.verticalCenter
        text: mixer.recordTimeProperty && mixer.recordTimeProperty.translator
              && mixer.recordTimeProperty.translator.string !== undefined
              ? mixer.recordTimeProperty.translator.string : ""
        color: mixer.recording ? palette.record : palette.textDim
        bold: true
        pixelSize: 18
    }

    // Recording: the button records to the chosen file and asks for one first when none is
    // chosen; the file button beside it shows the file and chooses another.
    function chooseRecordFile() {
        if (typeof Pellor.setSaveFileName === "function")
            Pellor.setSaveFileName("/Engine/Master/RecordFile", ".wav", "")
    }
    function recordFileChosen() {
        var p = Pellor.getProperty("/Engine/Master/RecordFile")
        var file = p && p.translator && p.translator.string !== undefined ? p.translator.string : ""
        return file.toLowerCase().lastIndexOf(".wav") === file.length - 4 && file.length > 4
    }
    Button {
        id: record
        objectName: "mixer.record"
        x: 12
        y: 50
        width: 72
        height: 28
        path: "/Engine/Master/Record"
        mode: "action"
        litPath: path
        text: "REC"
        toolTip: lit ? "Stop recording" : mixer.recordFileChosen() ? "Record the master output"
                                                                   : "Record the master output (its file is chosen first)"
        showText: true
        icon: "Svg/Record.svg"
        litIcon: "Svg/RecordLit.svg"
        accent: palette.record
        onClicked: {
            if (!tr)
                return
            if (!tr.state && !mixer.recordFileChosen())
                mixer.chooseRecordFile()
            if (tr.state || mixer.recordFileChosen())
                tr.state = !tr.state
        }
    }
    Button {
        id: recordFile
        objectName: "mixer.recordFile"
        anchors.left: record.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: record.verticalCenter
        height: 28
        path: "/Engine/Master/RecordName"
        mode: "action"
        text: valueText
        toolTip: "Record to: " + valueText + " (click to choose the file)"
        fontSize: 12
        accent: palette.record
        onClicked: mixer.chooseRecordFile()
    }

    Row {
        id: masterKnobs
        x: 12
        y: 88
        spacing: 10
        Knob {
            objectName: "mixer.masterVolume"
            diameter: 44
            width: 56
            path: "/Engine/Master/MasterVolume"
            label: "MASTER"
            accent: mixer.highlight
        }
        Knob {
            objectName: "mixer.cueVolume"
            diameter: 44
            width: 56
            path: "/Engine/Master/CueVolume"
            label: "PHONES"
            accent: mixer.highlight
        }
        Knob {
            objectName: "mixer.cueMix"
            diameter: 44
            width: 56
            path: "/Engine/Master/CueMix"
            label: "CUE MIX"
            accent: mixer.highlight
        }
        Item {
            width: 36
            height: 60
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Meter {
                    objectName: "mixer.masterMeter"
                    width: 8
                    height: 48
                    path: "/Engine/Master/MasterMeter"
                    gap: mixer.color
                }
                Meter {
                    objectName: "mixer.cueMeter"
                    width: 8
                    height: 48
                    path: "/Engine/Master/CueMeter"
                    gap: mixer.color
                }
            }
            Label {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                text: "OUT"
                color: palette.textDim
                bold: true
                pixelSize: 10
            }
        }
    }

    // --- Channels ----------------------------------------------------------------------------
    Row {
        id: channels
        anchors.top: masterKnobs.bottom
        anchors.topMargin: 12
        anchors.bottom: crossfaderArea.top
        anchors.bottomMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        Repeater {
            model: 4
            Channel {
                objectName: "mixer.channel" + (index + 1)
                number: index + 1
                height: channels.height
            }
        }
    }

    // --- Crossfader --------------------------------------------------------------------------
    Item {
        id: crossfaderArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: 56

        Label {
            id: sideA
            anchors.left: parent.left
            anchors.verticalCenter: crossfader.verticalCenter
            text: "A"
            color: palette.textDim
            bold: true
            pixelSize: 16
        }
        Fader {
            id: crossfader
            objectName: "mixer.crossfader"
            anchors.left: sideA.right
            anchors.leftMargin: 8
            anchors.right: sideB.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: 40
            horizontal: true
            centreMark: true
            handleLength: 26
            handleThickness: 34
            path: "/Engine/Master/Crossfader"
            label: "Crossfader"
            accent: mixer.highlight
        }
        Label {
            id: sideB
            anchors.right: curve.left
            anchors.rightMargin: 12
            anchors.verticalCenter: crossfader.verticalCenter
            text: "B"
            color: palette.textDim
            bold: true
            pixelSize: 16
        }
        Knob {
            id: curve
            objectName: "mixer.crossfaderCurve"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            diameter: 34
            path: "/Engine/Master/CrossfaderCurve"
            label: "CURVE"
            accent: mixer.highlight
        }
    }
}
