// A rotary control on one continuous property. Vertical drag turns it (up is more) with the
// pointer hidden and held, so a long turn never ends at the screen's edge; the wheel steps
// it, a double click returns it to its default; the arc grows from the minimum, or on a
// centred (cut/boost) knob from the mark where the property's zero lies.
import QtQuick 2.4
import Pellor 1.0
import "Colors.js" as C

Item {
    id: knob

    property string path: ""
    property string label: ""
    property color accent: palette.valid
    property int diameter: 40
    // Pixels of drag (in the knob's own units) that sweep the whole range.
    property real travel: 150
    property real wheelStep: 1 / 50

    readonly property QtObject property_: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject tr: property_ ? property_.translator : null
    readonly property real value: tr && tr.value !== undefined ? tr.value : 0
    readonly property real zero: tr && tr.zeroValue !== undefined ? tr.zeroValue : 0
    // A zero inside the range makes a cut/boost knob; one at an end (0 dB at the top of a
    // level knob) is no place to read the arc from.
    property bool centred: zero > 0.01 && zero < 0.99
    readonly property string valueText: tr && tr.string !== undefined ? tr.string : ""

    width: Math.max(diameter, Math.min(Math.ceil(labelMetrics.advanceWidth) + 1, diameter + 16))
    height: diameter + (label !== "" ? labelText.height + 2 : 0)

    Palette {
        id: palette
    }
    // The caption measured apart: the text item's own implicit width follows its elided layout.
    TextMetrics {
        id: labelMetrics
        font: labelText.font
        text: knob.label
    }

    // Screen pixels per unit of the knob: the skin may be drawn scaled.
    function screenScale() {
        var top = mouse.mapToItem(null, 0, 0)
        var bottom = mouse.mapToItem(null, 0, 100)
        return Math.max(0.01, (bottom.y - top.y) / 100)
    }
    function setValue(v) {
        if (tr)
            tr.value = C.clamp(v, 0, 1)
    }
    function showTip() {
        Pellor.toolTip = mouse.containsMouse || mouse.pressed ? (label !== "" ? label + ": " : "") + valueText : ""
    }
    onValueTextChanged: if (mouse.containsMouse || mouse.pressed) showTip()

    Canvas {
        id: dial
        width: knob.diameter
        height: knob.diameter
        anchors.horizontalCenter: parent.horizontalCenter
        // 300 degrees of sweep, the gap at the bottom.
        readonly property real start: Math.PI * 0.5 + Math.PI / 6
        readonly property real sweep: Math.PI * 5 / 3
        property real shownValue: knob.value
        property real shownZero: knob.centred ? knob.zero : 0
        property bool centreMark: knob.centred
        property bool hot: mouse.containsMouse || mouse.pressed
        property color accent: knob.accent
        property color groove: palette.groove
        property color face: hot ? palette.controlHover : palette.control
        property color pointer: palette.text
        onShownValueChanged: requestPaint()
        onShownZeroChanged: requestPaint()
        onCentreMarkChanged: requestPaint()
        onAccentChanged: requestPaint()
        onGrooveChanged: requestPaint()
        onFaceChanged: requestPaint()
        onPointerChanged: requestPaint()
        onPaint: {
            var ctx = getContext("2d")
            var c = width / 2
            var r = c - 3
            ctx.reset()
            ctx.lineCap = "round"
            ctx.lineWidth = 4
            ctx.strokeStyle = groove
            ctx.beginPath()
            ctx.arc(c, c, r, start, start + sweep, false)
            ctx.stroke()
            var a0 = start + sweep * shownZero
            var a1 = start + sweep * shownValue
            // At its origin the knob draws no arc: a dot there would read as a little on.
            if (Math.abs(a1 - a0) > 0.01) {
                ctx.strokeStyle = accent
                ctx.beginPath()
                ctx.arc(c, c, r, Math.min(a0, a1), Math.max(a0, a1), false)
                ctx.stroke()
            }
            if (centreMark) {
                ctx.strokeStyle = pointer
                ctx.lineWidth = 1.5
                ctx.beginPath()
                ctx.moveTo(c + Math.cos(a0) * (r - 2), c + Math.sin(a0) * (r - 2))
                ctx.lineTo(c + Math.cos(a0) * (r + 2.5), c + Math.sin(a0) * (r + 2.5))
                ctx.stroke()
            }
            ctx.fillStyle = face
            ctx.beginPath()
            ctx.arc(c, c, r - 5, 0, Math.PI * 2, false)
            ctx.fill()
            ctx.strokeStyle = pointer
            ctx.lineWidth = 2.5
            ctx.beginPath()
            ctx.moveTo(c + Math.cos(a1) * (r - 14), c + Math.sin(a1) * (r - 14))
            ctx.lineTo(c + Math.cos(a1) * (r - 6), c + Math.sin(a1) * (r - 6))
            ctx.stroke()
        }
    }

    Label {
        id: labelText
        objectName: knob.objectName !== "" ? knob.objectName + ".label" : ""
        anchors.top: dial.bottom
        anchors.topMargin: 2
        anchors.horizontalCenter: parent.horizontalCenter
        width: knob.width
        horizontalAlignment: ScalableText.AlignHCenter
        elide: ScalableText.ElideRight
        visible: knob.label !== ""
        text: knob.label
        color: palette.textDim
        bold: true
        pixelSize: 10
    }

    CursorHidingMouseArea {
        id: mouse
        anchors.fill: dial
        hoverEnabled: true
        preventStealing: true
        axis: "YAxis"
        onContainsMouseChanged: knob.showTip()
        // The drag's own sum, so that the steps a property keeps its values at never swallow
        // a slow drag's small motions; held within the range so a turn back answers at once.
        property real dragValue: 0
        onPressed: {
            dragValue = knob.value
            knob.showTip()
        }
        onMoved: {
            dragValue = C.clamp(dragValue + distance / (knob.travel * knob.screenScale()), 0, 1)
            knob.setValue(dragValue)
        }
        onReleased: knob.showTip()
        onDoubleClicked: {
            if (knob.tr && knob.tr.defaultValue !== undefined)
                knob.setValue(knob.tr.defaultValue)
        }
        onWheel: knob.setValue(knob.value + delta / 120 * knob.wheelStep)
    }
}
