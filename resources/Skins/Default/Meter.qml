// A level meter on one meter property: a column of lit segments, green to red from the bottom,
// drawn from two pictures (lit and unlit) at the screen's resolution.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Item {
    id: meter

    property string path: ""
    // Segment pitch in screen pixels: a lit run, then one pixel of gap in the gap colour.
    property real segmentPitch: 3
    property color gap: C.panel

    readonly property QtObject property_: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject tr: property_ ? property_.translator : null
    readonly property real level: tr && tr.value !== undefined ? C.clamp(tr.value, 0, 1) : 0

    implicitWidth: 8
    implicitHeight: 160

    SvgDocument {
        id: litPicture
        source: "Svg/MeterLit.svg"
    }
    SvgDocument {
        id: unlitPicture
        source: "Svg/MeterBack.svg"
    }
    // The meter paints these into its own pixmaps; they never draw themselves.
    SvgItem {
        id: lit
        visible: false
        document: litPicture
    }
    SvgItem {
        id: unlit
        visible: false
        document: unlitPicture
    }

    ScalableSVGMeter {
        id: bar
        objectName: meter.objectName !== "" ? meter.objectName + ".bar" : ""
        anchors.fill: parent
        meterSVG: lit
        backGroundSVG: unlit
        value: meter.level
        gridsize: 1
        griddist: Math.max(1, meter.segmentPitch - 1)
        gridcolor: meter.gap
    }
}
