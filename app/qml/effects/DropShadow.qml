// A shadow under its item for layer.effect with the face of a graphics drop shadow effect:
// offset (also as xOffset and yOffset), blurRadius and color.
import QtQuick 2.12
import QtGraphicalEffects 1.12 as Graphical

Graphical.DropShadow {
    property real xOffset: 8
    property real yOffset: 8
    property point offset: Qt.point(xOffset, yOffset)
    property real blurRadius: 1

    color: Qt.rgba(63 / 255, 63 / 255, 63 / 255, 180 / 255)
    horizontalOffset: xOffset
    verticalOffset: yOffset
    radius: Math.max(blurRadius, 0)
    samples: 1 + 2 * Math.ceil(radius)
    transparentBorder: true

    // The offset and its two halves name one value: whichever is set moves the others (a skin
    // that sets offset itself replaces the binding above, so its value is taken at completion).
    Component.onCompleted: takeOffset()
    onOffsetChanged: takeOffset()
    onXOffsetChanged: if (offset.x !== xOffset) offset = Qt.point(xOffset, offset.y)
    onYOffsetChanged: if (offset.y !== yOffset) offset = Qt.point(offset.x, yOffset)

    // Writes only what differs: a write replaces a skin's binding on the half it goes to.
    function takeOffset() {
        if (xOffset !== offset.x)
            xOffset = offset.x;
        if (yOffset !== offset.y)
            yOffset = offset.y;
    }
}
