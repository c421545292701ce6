// A push button on one property: "toggle" flips a switch, "hold" keeps it on while pressed,
// "cycle" steps through a list (right button steps back), "action" only says clicked().
// An inverted switch is lit while its property is off: a button named for what the property
// turns off.
import QtQuick 2.4
import Pellor 1.0

Rectangle {
    id: button

    property string path: ""
    property string mode: "toggle"
    // A second property to light the button by, when the button's own value says nothing
    // about the state (cue points, triggers).
    property string litPath: ""
    property string text: ""
    property url icon: ""
    property url litIcon: icon
    property color accent: palette.valid
    property int fontSize: 12
    // Shows the caption beside the icon rather than the icon alone.
    property bool showText: false
    property bool inverted: false
    // The colour it is lit in: a switch that is on but waits for something may be lit dimmer.
    property color litColor: accent
    property string toolTip: valueText !== "" ? (text !== "" ? text + ": " + valueText : valueText) : text

    readonly property QtObject property_: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject tr: property_ ? property_.translator : null
    readonly property QtObject litProperty: litPath !== "" ? Pellor.getProperty(litPath) : null
    readonly property QtObject litTr: litProperty ? litProperty.translator : null
    readonly property string valueText: tr && tr.string !== undefined ? tr.string : ""
    readonly property bool pressed: mouse.pressed
    readonly property bool hovered: mouse.containsMouse
    property bool lit: litPath !== "" ? (litTr ? litTr.state === true : false)
                                               : (mode === "toggle" && tr ? (tr.state === true) !== inverted
                                                                          : mouse.pressed)

    signal clicked()

    Palette {
        id: palette
    }

    width: 56
    height: 30
    radius: 4
    color: lit ? litColor : (mouse.pressed ? palette.controlPressed : (mouse.containsMouse ? palette.controlHover : palette.control))
    border.color: lit ? Qt.lighter(litColor, 1.2) : palette.panelEdge
    border.width: 1

    Row {
        anchors.centerIn: parent
        spacing: 6
        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon != ""
            source: button.lit ? button.litIcon : button.icon
            sourceSize.width: Math.min(button.width, button.height) * 0.55
            sourceSize.height: Math.min(button.width, button.height) * 0.55
        }
        Label {
            id: caption
            objectName: button.objectName !== "" ? button.objectName + ".caption" : ""
            anchors.verticalCenter: parent.verticalCenter
            // Measured apart: the text item's own implicit width follows its elided layout.
            width: Math.min(Math.ceil(captionMetrics.advanceWidth) + 1,
                            button.width - 6 - (button.icon != "" ? button.height * 0.55 + 6 : 0))
            visible: button.icon == "" || button.showText
            text: button.text
            color: button.lit ? palette.window : palette.text
            bold: true
            pixelSize: button.fontSize
            elide: ScalableText.ElideRight
        }
    }

    TextMetrics {
        id: captionMetrics
        font: caption.font
        text: button.text
    }

    function showTip() {
        Pellor.toolTip = mouse.containsMouse ? toolTip : ""
    }
    onToolTipChanged: if (mouse.containsMouse) showTip()

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onContainsMouseChanged: button.showTip()
        onPressed: {
            if (button.mode === "hold" && button.tr && mouse.button === Qt.LeftButton)
                button.tr.state = true
        }
        onReleased: {
            if (button.mode === "hold" && button.tr && mouse.button === Qt.LeftButton)
                button.tr.state = false
        }
        onCanceled: {
            if (button.mode === "hold" && button.tr)
                button.tr.state = false
        }
        onClicked: {
            if (button.mode === "toggle" && button.tr && mouse.button === Qt.LeftButton) {
                button.tr.state = !button.tr.state
            } else if (button.mode === "cycle" && button.tr && button.tr.numEntries > 0) {
                var step = mouse.button === Qt.RightButton ? -1 : 1
                button.tr.index = (button.tr.index + step + button.tr.numEntries) % button.tr.numEntries
            }
            if (mouse.button === Qt.LeftButton)
                button.clicked()
        }
    }
}
