// A slider on one continuous property, vertical (up is more) or horizontal (right is more).
// Dragging moves the value by the distance dragged, never to where the press landed, so a
// touch does not jump the level; the pointer hides and holds still while the handle moves,
// so a drag never ends at the screen's edge. The wheel steps it and a double click resets it.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Item {
    id: fader

    property string path: ""
    property string label: ""
    property bool horizontal: false
    property color accent: palette.valid
    property real handleLength: 34
    property real handleThickness: horizontal ? 22 : 30
    property real wheelStep: 1 / 50
    // Marks drawn across the track: the centre for a pitch or crossfader.
    property bool centreMark: false

    readonly property QtObject property_: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject tr: property_ ? property_.translator : null
    readonly property real value: tr && tr.value !== undefined ? tr.value : 0
    readonly property string valueText: tr && tr.string !== undefined ? tr.string : ""
    readonly property real length: horizontal ? width : height
    // Pixels the handle moves over for the whole range.
    readonly property real travel: Math.max(1, length - handleLength)

    implicitWidth: horizontal ? 200 : 36
    implicitHeight: horizontal ? 36 : 200

    Palette {
        id: palette
    }

    // Screen pixels per unit of the fader along its travel: the skin may be drawn scaled.
    function screenScale() {
        var start = mouse.mapToItem(null, 0, 0)
        var end = mouse.mapToItem(null, horizontal ? 100 : 0, horizontal ? 0 : 100)
        return Math.max(0.01, Math.sqrt(Math.pow(end.x - start.x, 2) + Math.pow(end.y - start.y, 2)) / 100)
    }
    function setValue(v) {
        if (tr)
            tr.value = C.clamp(v, 0, 1)
    }
    function showTip() {
        Pellor.toolTip = mouse.containsMouse || mouse.pressed ? (label !== "" ? label + ": " : "") + valueText : ""
    }
    onValueTextChanged: if (mouse.containsMouse || mouse.pressed) showTip()

    Rectangle {
        id: groove
        anchors.centerIn: parent
        width: fader.horizontal ? fader.length - fader.handleLength / 2 : 6
        height: fader.horizontal ? 6 : fader.length - fader.handleLength / 2
        radius: 3
        color: palette.groove
        border.color: palette.panelEdge
    }

    Repeater {
        model: 11
        Rectangle {
            readonly property real at: fader.handleLength / 2 + index / 10 * fader.travel
            readonly property bool major: index === 0 || index === 5 || index === 10
            x: fader.horizontal ? at - width / 2 : (fader.width - width) / 2
            y: fader.horizontal ? (fader.height - height) / 2 : at - height / 2
            width: fader.horizontal ? 2 : (major ? 26 : 16)
            height: fader.horizontal ? (major ? 26 : 16) : 2
            color: index === 5 && fader.centreMark ? palette.textDim : palette.panelEdge
            z: -1
        }
    }

    Rectangle {
        id: handle
        objectName: fader.objectName !== "" ? fader.objectName + ".handle" : ""
        readonly property real at: fader.horizontal ? fader.value * fader.travel
                                                    : (1 - fader.value) * fader.travel
        x: fader.horizontal ? at : (fader.width - width) / 2
        y: fader.horizontal ? (fader.height - height) / 2 : at
        width: fader.horizontal ? fader.handleLength : fader.handleThickness
        height: fader.horizontal ? fader.handleThickness : fader.handleLength
        radius: 3
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.tint(palette.window, mouse.pressed ? "#52FFFFFF" : "#42FFFFFF") }
            GradientStop { position: 1.0; color: Qt.tint(palette.window, mouse.pressed ? "#2FFFFFFF" : "#22FFFFFF") }
        }
        border.color: mouse.containsMouse || mouse.pressed ? fader.accent : palette.textFaint
        Rectangle {
            anchors.centerIn: parent
            width: fader.horizontal ? 2 : parent.width - 8
            height: fader.horizontal ? parent.height - 8 : 2
            color: fader.accent
        }
    }

    CursorHidingMouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        axis: fader.horizontal ? "XAxis" : "YAxis"
        onContainsMouseChanged: fader.showTip()
        // The drag's own sum, so that the steps a property keeps its values at never swallow
        // a slow drag's small motions; held within the range so a move back answers at once.
        property real dragValue: 0
        onPressed: {
            dragValue = fader.value
            fader.showTip()
        }
        // Up and left come as positive distances; right is more on a horizontal fader.
        onMoved: {
            dragValue = C.clamp(dragValue + (fader.horizontal ? -distance : distance)
                                / (fader.travel * fader.screenScale()), 0, 1)
            fader.setValue(dragValue)
        }
        onReleased: fader.showTip()
        onDoubleClicked: {
            if (fader.tr && fader.tr.defaultValue !== undefined)
                fader.setValue(fader.tr.defaultValue)
        }
        onWheel: fader.setValue(fader.value + delta / 120 * fader.wheelStep)
    }
}
