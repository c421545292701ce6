// The gig timer: a count-down for the set. Type a length ("1:30") and press START, or a time of
// day and press UNTIL (the field takes digits and colons only); the time flashes from its last second on and counts on below zero.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Rectangle {
    id: timer

    Palette {
        id: palette
    }

    readonly property string base: "/Engine/GigTimer/"
    readonly property QtObject valueProperty: Pellor.getProperty(base + "TimeValue")
    readonly property QtObject editingProperty: Pellor.getProperty(base + "IsEditing")
    readonly property QtObject countingProperty: Pellor.getProperty(base + "IsCounting")
    readonly property QtObject flashingProperty: Pellor.getProperty(base + "IsFlashing")
    readonly property string time: valueProperty && valueProperty.translator
                                   && valueProperty.translator.string !== undefined
                                   ? valueProperty.translator.string : ""
    readonly property bool counting: countingProperty && countingProperty.translator
                                     ? countingProperty.translator.state === true : false
    readonly property bool flashing: flashingProperty && flashingProperty.translator
                                     ? flashingProperty.translator.state === true : false
    // What the field shows: the time as the timer has it.
    readonly property string text: field.text
    property color accent: "#8CB56C"

    width: 250
    height: 30
    radius: 4
    color: palette.groove
    border.color: flashing && blink.on ? palette.record : palette.panelEdge

    Timer {
        id: blink
        property bool on: false
        running: timer.flashing
        repeat: true
        interval: 400
        onTriggered: on = !on
        onRunningChanged: on = running
    }

    // The keyboard reaches the field only while it has the focus.
    property int keyboardState: 0
    Component.onCompleted: keyboardState = Pellor.createKeyboardState("All")
    Component.onDestruction: if (keyboardState > 0) Pellor.destroyKeyboardState(keyboardState)

    Label {
        id: caption
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        text: "GIG"
        color: palette.textDim
        pixelSize: 11
        bold: true
    }

    TextInput {
        id: field
        objectName: "gigTimer.time"
        anchors.left: caption.right
        anchors.leftMargin: 6
        anchors.right: start.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: timer.time
        color: timer.flashing && blink.on ? palette.record : (timer.counting ? timer.accent : palette.text)
        font.family: C.labelFont
        font.pixelSize: 15
        font.bold: true
        horizontalAlignment: TextInput.AlignHCenter
        // Hours and minutes: digits and the colon between them, nothing the timer cannot read.
        validator: RegExpValidator {
            regExp: /[0-9:]*/
        }
        onActiveFocusChanged: {
            if (timer.editingProperty && timer.editingProperty.translator)
                timer.editingProperty.translator.state = activeFocus
            // What was typed goes to the timer, which normalises it, once the typing is over.
            if (!activeFocus) {
                if (text !== timer.time)
                    write(text)
                text = Qt.binding(function() { return timer.time })
            }
            if (timer.keyboardState <= 0)
                return
            if (activeFocus)
                Pellor.raiseKeyboardState(timer.keyboardState)
            else
                Pellor.resetKeyboardState(timer.keyboardState)
        }
        onAccepted: focus = false
        Keys.onEscapePressed: {
            text = timer.time
            focus = false
        }
        function write(typed) {
            if (timer.valueProperty && timer.valueProperty.translator)
                timer.valueProperty.translator.string = typed
        }
        // A time is typed whole, as into a clock's field: a click takes the field with the
        // time selected, so the digits typed replace it instead of going in where it landed.
        MouseArea {
            objectName: "gigTimer.timeClick"
            anchors.fill: parent
            cursorShape: Qt.IBeamCursor
            onPressed: {
                field.forceActiveFocus()
                field.selectAll()
            }
        }
    }

    // The buttons end the typing first, so they act on the time just typed.
    function press(name) {
        field.focus = false
        var trigger = Pellor.getProperty(base + name)
        if (trigger && trigger.translator) {
            trigger.translator.state = true
            trigger.translator.state = false
        }
    }
    Button {
        id: start
        objectName: "gigTimer.start"
        anchors.right: until.left
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        width: 50
        height: 24
        fontSize: 11
        path: timer.base + "StartTimer"
        mode: "action"
        text: "START"
        toolTip: "Count down the time typed"
        accent: timer.accent
        onClicked: timer.press("StartTimer")
    }
    Button {
        id: until
        objectName: "gigTimer.end"
        anchors.right: reset.left
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 24
        fontSize: 11
        path: timer.base + "EndTimer"
        mode: "action"
        text: "UNTIL"
        toolTip: "Count down to the time of day typed"
        accent: timer.accent
        onClicked: timer.press("EndTimer")
    }
    Button {
        id: reset
        objectName: "gigTimer.reset"
        anchors.right: parent.right
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 24
        fontSize: 11
        path: timer.base + "ResetTimer"
        mode: "action"
        text: "×"
        toolTip: "Stop and clear the gig timer"
        accent: palette.record
        onClicked: timer.press("ResetTimer")
    }
}
