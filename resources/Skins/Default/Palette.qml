// The skin's colours from the colour scheme: the accents as the scheme gives them, the greys
// of panels and controls tinted from its background and the texts from its light font colour,
// so that another scheme re-colours the whole skin. Colors.js holds the same colours for the
// scheme's defaults, as fallbacks only.
import QtQuick 2.0
import "Colors.js" as C

QtObject {
    readonly property QtObject backgroundProperty: scheme("Background")
    readonly property QtObject fontProperty: scheme("Font/Light")
    readonly property QtObject highlightProperty: scheme("Highlight")
    readonly property QtObject validProperty: scheme("Valid")

    readonly property color window: backgroundProperty ? backgroundProperty.color : C.window
    readonly property color text: fontProperty ? fontProperty.color : C.text
    readonly property color highlight: highlightProperty ? highlightProperty.color : "#4F8FD6"
    readonly property color valid: validProperty ? validProperty.color : "#8CB56C"
    // The scheme has no key for the recorder's red: it stays the same in every scheme.
    readonly property color record: C.record

    // Layers above the background: panels, raised panels, edges, controls.
    readonly property color panel: Qt.tint(window, "#0BFFFFFF")
    readonly property color panelRaised: Qt.tint(window, "#13FFFFFF")
    readonly property color panelEdge: Qt.tint(window, "#1FFFFFFF")
    readonly property color control: Qt.tint(window, "#21FFFFFF")
    readonly property color controlHover: Qt.tint(window, "#2BFFFFFF")
    readonly property color controlPressed: Qt.tint(window, "#39FFFFFF")
    readonly property color groove: Qt.tint(window, "#40000000")
    readonly property color textDim: Qt.tint(window, Qt.rgba(text.r, text.g, text.b, 0.6))
    readonly property color textFaint: Qt.tint(window, Qt.rgba(text.r, text.g, text.b, 0.38))

    // A colour of the scheme by its key below "/Scheme/"; null where no script root is
    // offered (a document shown on its own).
    function scheme(key) {
        return typeof Pellor !== "undefined" && Pellor ? Pellor.getColorProperty("/Scheme/" + key) : null
    }
    // A deck's colour, decks "A" to "D".
    function deck(letter) {
        var p = scheme("Deck" + letter)
        return p ? p.color : "#EFB03D"
    }
}
