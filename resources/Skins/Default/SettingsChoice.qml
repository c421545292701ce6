// One setting out of a list: the chosen entry, a click opens the list (the settings view shows
// it), the wheel and the arrows step through it.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Item {
    id: choice

    Palette {
        id: palette
    }

    property string path: ""
    property string label: ""
    // Opens the list under this item; the settings view sets it.
    property var openList: null

    readonly property QtObject property_: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject tr: property_ ? property_.translator : null
    readonly property var entries: tr && tr.entries !== undefined ? tr.entries : []
    readonly property int index: tr && tr.index !== undefined ? tr.index : -1
    readonly property string text: tr && tr.string !== undefined ? tr.string : ""

    function choose(entry) {
        if (tr && entry >= 0 && entry < entries.length)
            tr.index = entry
    }
    function step(by) {
        if (entries.length > 0)
            choose(C.clamp(index + by, 0, entries.length - 1))
    }

    width: 280
    height: 48

    Label {
        id: caption
        text: choice.label
        color: palette.textDim
        pixelSize: 11
        bold: true
    }
    Rectangle {
        id: box
        objectName: choice.objectName !== "" ? choice.objectName + ".box" : ""
        y: caption.height + 4
        width: parent.width
        height: 26
        radius: 4
        color: area.containsMouse ? palette.controlHover : palette.control
        border.color: palette.panelEdge
        Label {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.right: arrows.left
            anchors.verticalCenter: parent.verticalCenter
            text: choice.entries.length > 0 ? choice.text : "None"
            color: choice.entries.length > 0 ? palette.text : palette.textFaint
            pixelSize: 13
            elide: ScalableText.ElideRight
        }
        Label {
            id: arrows
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "▾"
            color: palette.textDim
            pixelSize: 13
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            enabled: choice.entries.length > 0
            onClicked: if (choice.openList) choice.openList(choice)
            onWheel: choice.step(wheel.angleDelta.y > 0 ? -1 : 1)
        }
    }
}
