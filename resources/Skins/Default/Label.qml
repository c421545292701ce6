// The skin's text: drawn at the screen's resolution, its font declared once through a font
// item so that the size follows the screen's density. Sizes are given in skin pixels.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

ScalableText {
    id: label

    property real pixelSize: 12
    property bool bold: false
    property int weight: bold ? Font.Bold : Font.Normal
    property string family: C.labelFont
    property real letterSpacing: 0
    property int capitalization: Font.MixedCase

    color: C.text
    font: labelFont.font

    ZEMFont {
        id: labelFont
        family: label.family
        weight: label.weight
        // A point is 4/3 of a pixel at the reference density; never 0, which the font refuses.
        pointSizeF: Math.max(1, label.pixelSize) * 0.75
        letterSpacing: label.letterSpacing
        capitalization: label.capitalization
    }
}
