// A rotary control on one continuous property. Vertical drag turns it (up is more), the
// wheel steps it, a double click returns it to its default; the arc starts where the
// property's zero lies, so a cut/boost knob grows from its centre.
import QtQuick 2.0
import "Colors.js" as C

Item {
    id: knob

    property string path: ""
    property string label: ""
    property color accent: "#8CB56C"
    property int diameter: 40
    // Pixels of drag that sweep the whole range.
    property real travel: 150
    property real wheelStep: 1 / 50

    readonly property QtObject property_: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject tr: property_ ? property_.translator : null
    readonly property real value: tr && tr.value !== undefined ? tr.value : 0
    readonly property real zero: tr && tr.zeroValue !== undefined ? tr.zeroValue : 0
    readonly property string valueText: tr && tr.string !== undefined ? tr.string : ""

    width: Math.max(diameter, Math.min(labelText.implicitWidth, diameter + 16))
    height: diameter + (label !== "" ? labelText.height + 2 : 0)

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
        property real shownZero: knob.zero
        property bool hot: mouse.containsMouse || mouse.pressed
        onShownValueChanged: requestPaint()
        onShownZeroChanged: requestPaint()
        onHotChanged: requestPaint()
        onPaint: {
            var ctx = getContext("2d")
            var c = width / 2
            var r = c - 3
            ctx.reset()
            ctx.lineCap = "round"
            ctx.lineWidth = 4
            ctx.strokeStyle = C.groove
            ctx.beginPath()
            ctx.arc(c, c, r, start, start + sweep, false)
            ctx.stroke()
            var a0 = start + sweep * shownZero
            var a1 = start + sweep * shownValue
            ctx.strokeStyle = knob.accent
            ctx.beginPath()
            ctx.arc(c, c, r, Math.min(a0, a1), Math.max(a0, a1) + 0.001, false)
            ctx.stroke()
            ctx.fillStyle = hot ? C.controlHover : C.control
            ctx.beginPath()
            ctx.arc(c, c, r - 5, 0, Math.PI * 2, false)
            ctx.fill()
            ctx.strokeStyle = C.text
            ctx.lineWidth = 2.5
            ctx.beginPath()
            ctx.moveTo(c + Math.cos(a1) * (r - 14), c + Math.sin(a1) * (r - 14))
            ctx.lineTo(c + Math.cos(a1) * (r - 6), c + Math.sin(a1) * (r - 6))
            ctx.stroke()
        }
    }

    Text {
        id: labelText
        anchors.top: dial.bottom
        anchors.topMargin: 2
        anchors.horizontalCenter: parent.horizontalCenter
        width: knob.width
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        visible: knob.label !== ""
        text: knob.label
        color: C.textDim
        font.family: C.labelFont
        font.bold: true
        font.pixelSize: 10
    }

    MouseArea {
        id: mouse
        anchors.fill: dial
        hoverEnabled: true
        preventStealing: true
        property real startY: 0
        property real startValue: 0
        onContainsMouseChanged: knob.showTip()
        onPressed: {
            startY = mouse.y
            startValue = knob.value
            knob.showTip()
        }
        onPositionChanged: {
            if (pressed)
                knob.setValue(startValue + (startY - mouse.y) / knob.travel)
        }
        onReleased: knob.showTip()
        onDoubleClicked: {
            if (knob.tr && knob.tr.defaultValue !== undefined)
                knob.setValue(knob.tr.defaultValue)
        }
        onWheel: {
            knob.setValue(knob.value + wheel.angleDelta.y / 120 * knob.wheelStep)
            wheel.accepted = true
        }
    }
}
