// Tints its item for layer.effect with the face of a graphics colorize effect: the colour
// of the tint and its strength, from 0 (the item as it is) to 1 (the tint alone).
import QtQuick 2.12
import QtGraphicalEffects 1.12 as Graphical

Item {
    id: effect

    property variant source
    property color color: Qt.rgba(0, 0, 192 / 255, 1)
    property real strength: 1

    // The item as it is, under the tint.
    ShaderEffect {
        anchors.fill: parent
        property variant source: effect.source
        visible: effect.strength < 1
    }
    Graphical.Colorize {
        anchors.fill: parent
        source: effect.source
        hue: Math.max(effect.color.hslHue, 0)
        saturation: effect.color.hslSaturation
        lightness: 0
        opacity: Math.min(Math.max(effect.strength, 0), 1)
    }
}
