// Fades its item for layer.effect with the face of a graphics opacity effect: opacity
// (0.7 unless set) and, optionally, opacityMask, an item whose alpha masks the faded item.
import QtQuick 2.12
import QtGraphicalEffects 1.12 as Graphical

Item {
    id: effect

    property variant source
    property Item opacityMask: null

    opacity: 0.7

    // The layer copies its item's opacity onto the effect item when it makes the effect and
    // whenever the item's opacity changes, and an item's opacity cannot be redeclared. So a
    // copy is told from a skin's setting (the item's opacity has just moved, or the effect is
    // being made) and only the skin's setting is kept as the requested opacity; what the
    // effect draws makes up the rest, drawing the item at its own opacity times the requested
    // one whichever of the two the effect item holds. Nothing is written back to opacity, so
    // a skin's binding on it stays. (A skin setting the very value the effect item holds
    // already changes nothing, and so is not seen.)
    property real requestedOpacity: 0.7
    property real itemOpacity: 1
    property bool settling: false
    readonly property Item sourceItem: source && source.sourceItem ? source.sourceItem : null
    readonly property real drawnOpacity: opacity > 0 ? Math.min(requestedOpacity * itemOpacity / opacity, 1) : 0

    onSourceItemChanged: itemOpacity = sourceItem ? sourceItem.opacity : 1
    Component.onCompleted: {
        requestedOpacity = opacity;
        settling = true;
        Qt.callLater(function () {
            settling = false;
        });
    }
    onOpacityChanged: {
        if (sourceItem && opacity === sourceItem.opacity && (settling || sourceItem.opacity !== itemOpacity)) {
            itemOpacity = sourceItem.opacity;
            return;
        }
        requestedOpacity = opacity;
    }
    Connections {
        target: effect.sourceItem
        function onOpacityChanged() {
            effect.itemOpacity = effect.sourceItem.opacity;
        }
    }

    ShaderEffect {
        anchors.fill: parent
        property variant source: effect.source
        opacity: effect.drawnOpacity
        visible: effect.opacityMask === null
    }
    Loader {
        anchors.fill: parent
        opacity: effect.drawnOpacity
        active: effect.opacityMask !== null
        sourceComponent: Graphical.OpacityMask {
            source: effect.source
            maskSource: effect.opacityMask
        }
    }
}
