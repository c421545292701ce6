// One of the library's long jobs (adding folders, analysing songs): its text, how far it got,
// and a button that cancels it. Shown only while the job runs.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Rectangle {
    id: progress

    Palette {
        id: palette
    }

    // The job's properties below "/Engine/Browser/".
    property string valuePath: ""
    property string infoPath: ""
    property string cancelPath: ""
    // On while the job runs; without it the job runs while its value is above zero.
    property string visiblePath: ""
    property string caption: ""
    property color accent: "#8CB56C"

    readonly property QtObject valueProperty: Pellor.getProperty(valuePath)
    readonly property QtObject infoProperty: Pellor.getProperty(infoPath)
    readonly property QtObject visibleProperty: visiblePath !== "" ? Pellor.getProperty(visiblePath) : null
    // The job's share done, 0 to 1.
    readonly property real fraction: valueProperty && valueProperty.translator
                                     && valueProperty.translator.value !== undefined
                                     ? C.clamp(valueProperty.translator.value, 0, 1) : 0
    readonly property string info: infoProperty && infoProperty.translator
                                   && infoProperty.translator.string !== undefined
                                   ? infoProperty.translator.string : ""
    readonly property bool running: visiblePath !== ""
                                    ? (visibleProperty && visibleProperty.translator
                                       ? visibleProperty.translator.state === true : false)
                                    : fraction > 0
    readonly property string text: caption + " " + Math.round(fraction * 100) + " %"

    visible: running
    height: 30
    radius: 4
    color: palette.groove
    border.color: palette.panelEdge

    // The share done, behind the texts.
    Rectangle {
        objectName: progress.objectName !== "" ? progress.objectName + ".bar" : ""
        x: 1
        y: 1
        height: parent.height - 2
        width: (parent.width - cancel.width - 6) * progress.fraction
        radius: 3
        color: Qt.darker(progress.accent, 2.2)
    }
    Label {
        id: label
        objectName: progress.objectName !== "" ? progress.objectName + ".text" : ""
        x: 8
        anchors.right: cancel.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: progress.text
        color: palette.text
        pixelSize: 12
        bold: true
        horizontalAlignment: ScalableText.AlignLeft
        elide: ScalableText.ElideRight
    }
    MouseArea {
        anchors.fill: parent
        anchors.rightMargin: cancel.width + 4
        hoverEnabled: true
        onContainsMouseChanged: Pellor.toolTip = containsMouse && progress.info !== "" ? progress.info : ""
    }
    Button {
        id: cancel
        objectName: progress.objectName !== "" ? progress.objectName + ".cancel" : ""
        anchors.right: parent.right
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        fontSize: 11
        // Every change of the trigger cancels: one click, one change.
        path: progress.cancelPath
        mode: "toggle"
        lit: pressed
        text: "×"
        toolTip: "Cancel"
        accent: palette.record
    }
}
