// One setting as text, a folder most often: shown as the program has it, written back when
// the typing ends with Return or the field loses the focus; Escape gives up the typing.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Item {
    id: setting

    Palette {
        id: palette
    }

    property string path: ""
    property string label: ""

    readonly property QtObject property_: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject tr: property_ ? property_.translator : null
    readonly property string value: tr && tr.string !== undefined ? tr.string : ""
    readonly property alias text: field.text

    // The keyboard reaches the field only while it has the focus.
    property int keyboardState: 0
    Component.onCompleted: keyboardState = Pellor.createKeyboardState("All")
    Component.onDestruction: if (keyboardState > 0) Pellor.destroyKeyboardState(keyboardState)

    width: 280
    height: 48

    Label {
        id: caption
        text: setting.label
        color: palette.textDim
        pixelSize: 11
        bold: true
    }
    Rectangle {
        y: caption.height + 4
        width: parent.width
        height: 26
        radius: 4
        color: palette.groove
        border.color: field.activeFocus ? palette.textDim : palette.panelEdge
        clip: true
        TextInput {
            id: field
            objectName: setting.objectName !== "" ? setting.objectName + ".field" : ""
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: setting.value
            color: palette.text
            font.family: C.labelFont
            font.pixelSize: 13
            selectByMouse: true
            onAccepted: focus = false
            Keys.onEscapePressed: {
                text = setting.value
                focus = false
            }
            onActiveFocusChanged: {
                if (!activeFocus && setting.tr && text !== setting.value)
                    setting.tr.string = text
                if (!activeFocus)
                    text = Qt.binding(function() { return setting.value })
                if (setting.keyboardState <= 0)
                    return
                if (activeFocus)
                    Pellor.raiseKeyboardState(setting.keyboardState)
                else
                    Pellor.resetKeyboardState(setting.keyboardState)
            }
        }
    }
}
