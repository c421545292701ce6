// A question or a notice of the program: its title, its message and one button per answer.
// The first button accepts (result 1), every other one declines (result 0).
import QtQuick 2.0
import "Colors.js" as C

Rectangle {
    id: box
    objectName: "messageBox"

    readonly property string title: typeof Title !== "undefined" ? Title : ""
    readonly property string message: typeof Message !== "undefined" ? Message : ""
    readonly property var buttons: typeof ButtonTextList !== "undefined" ? ButtonTextList : []
    readonly property int preferredWidth: 440
    readonly property int preferredHeight: Math.max(170, content.implicitHeight + 32)

    width: preferredWidth
    height: preferredHeight
    color: C.panel
    border.color: C.panelEdge
    border.width: 1

    Component.onCompleted: {
        if (typeof Dialog !== "undefined" && Dialog)
            Dialog.adjustSize(preferredWidth, preferredHeight)
    }

    function finish(index) {
        if (typeof Dialog !== "undefined" && Dialog)
            Dialog.done(index === 0 ? 1 : 0)
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 4
        color: "#EFB03D"
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        anchors.topMargin: 22
        spacing: 14

        Text {
            width: parent.width
            visible: box.title !== ""
            text: box.title
            color: C.text
            font.family: C.headlineFont
            font.pixelSize: 22
            wrapMode: Text.WordWrap
        }
        Text {
            width: parent.width
            text: box.message
            color: C.text
            font.family: C.labelFont
            font.pixelSize: 15
            wrapMode: Text.WordWrap
        }
        Item {
            width: parent.width
            height: 34
            Row {
                anchors.right: parent.right
                spacing: 8
                Repeater {
                    model: box.buttons
                    Rectangle {
                        objectName: "messageBox.button" + index
                        width: Math.max(84, caption.implicitWidth + 28)
                        height: 34
                        radius: 4
                        color: index === 0 ? (area.pressed ? "#C9922F" : (area.containsMouse ? "#F5BF5A" : "#EFB03D"))
                                           : (area.pressed ? C.controlPressed
                                                           : (area.containsMouse ? C.controlHover : C.control))
                        border.color: C.panelEdge
                        Text {
                            id: caption
                            anchors.centerIn: parent
                            text: modelData
                            color: index === 0 ? C.window : C.text
                            font.family: C.labelFont
                            font.bold: true
                            font.pixelSize: 14
                        }
                        MouseArea {
                            id: area
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: box.finish(index)
                        }
                    }
                }
            }
        }
    }
}
