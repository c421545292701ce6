// A level meter on one meter property: a column of segments, green to red from the bottom.
import QtQuick 2.0
import "Colors.js" as C

Item {
    id: meter

    property string path: ""
    property int segments: 18

    readonly property QtObject property_: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject tr: property_ ? property_.translator : null
    readonly property real level: tr && tr.value !== undefined ? tr.value : 0

    implicitWidth: 8
    implicitHeight: 160

    Column {
        anchors.fill: parent
        spacing: 2
        Repeater {
            model: meter.segments
            Rectangle {
                // Row 0 is the top segment.
                readonly property int step: meter.segments - index
                readonly property real threshold: (step - 0.5) / meter.segments
                readonly property color on: step > meter.segments * 0.89 ? C.meterHigh
                                                                           : (step > meter.segments * 0.7 ? C.meterMid : C.meterLow)
                width: meter.width
                height: (meter.height - (meter.segments - 1) * 2) / meter.segments
                radius: 1
                color: meter.level >= threshold ? on : Qt.darker(on, 4.5)
            }
        }
    }
}
