// A question or a notice of the program: its title, its message and one button per answer.
// The first button accepts (result 1), every other one declines (result 0).
import QtQuick 2.0
import Pellor 1.0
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
    color: palette.panel
    border.color: palette.panelEdge
    border.width: 1

    Palette {
        id: palette
        readonly property QtObject accentProperty: scheme("DeckA")
        readonly property color accent: accentProperty ? accentProperty.color : "#EFB03D"
    }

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
        color: palette.accent
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        anchors.topMargin: 22
        spacing: 14

        Label {
            width: parent.width
            visible: box.title !== ""
            text: box.title
            color: palette.text
            family: C.headlineFont
            pixelSize: 22
            wrapMode: ScalableText.WordWrap
        }
        // A long message (every key a mapping left out) scrolls within the screen.
        Flickable {
            id: messageArea
            objectName: "messageBox.message"
            readonly property real tallest: 420
            width: parent.width
            height: Math.min(messageText.implicitHeight, tallest)
            contentHeight: messageText.implicitHeight
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            Label {
                id: messageText
                width: messageArea.width - 10
                text: box.message
                color: palette.text
                pixelSize: 15
                wrapMode: ScalableText.WordWrap
            }
            Rectangle {
                visible: messageArea.interactive
                x: messageArea.width - 4
                y: messageArea.contentY + messageArea.visibleArea.yPosition * messageArea.height
                width: 4
                height: messageArea.visibleArea.heightRatio * messageArea.height
                radius: 2
                color: palette.textDim
            }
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
                        color: index === 0 ? (area.pressed ? Qt.darker(palette.accent, 1.2)
                                                           : (area.containsMouse ? Qt.lighter(palette.accent, 1.1)
                                                                                 : palette.accent))
                                           : (area.pressed ? palette.controlPressed
                                                           : (area.containsMouse ? palette.controlHover : palette.control))
                        border.color: palette.panelEdge
                        Label {
                            id: caption
                            anchors.centerIn: parent
                            text: modelData
                            color: index === 0 ? palette.window : palette.text
                            bold: true
                            pixelSize: 14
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
