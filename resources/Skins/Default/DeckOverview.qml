// One deck's whole track: played and still to play, the loop, the cues and the part the
// scrolling waveform shows; a press jumps there.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Rectangle {
    id: frame

    property int number: 1
    property color accent: "#EFB03D"
    property bool loaded: false
    readonly property string base: "/Engine/Deck" + number + "/Deck/"
    readonly property alias overview: whole

    readonly property QtObject positionProperty: Pellor.getProperty(base + "TrackPosition")
    readonly property QtObject positionTr: positionProperty ? positionProperty.translator : null
    readonly property QtObject playProperty: Pellor.getProperty(base + "Play")
    readonly property QtObject seekProperty: Pellor.getProperty(base + "SetSongPosition")

    // Jumps to the part of the track under x, in the frame's own units.
    function seek(x) {
        if (loaded && seekProperty && seekProperty.translator)
            seekProperty.translator.value = C.clamp((x - whole.x) / whole.width, 0, 1)
    }

    color: C.groove
    border.color: C.panelEdge
    radius: 3

    Item {
        visible: false
        SvgDocument { id: quickCueDoc; source: "Markers/OverviewQuickCue.svg" }
        SvgItem {
            id: quickCueSvg
            document: quickCueDoc
            width: quickCueDoc.width
            height: quickCueDoc.height
            readonly property color tint: frame.accent
            onTintChanged: setFillAll(tint)
            Component.onCompleted: setFillAll(tint)
        }
    }
    SVGMarker { id: quickCueMarker; svg: quickCueSvg; topMargin: 0; bottomMargin: 6 }

    QmlWaveformOverviewWidget {
        id: whole
        objectName: frame.objectName !== "" ? frame.objectName + ".view" : ""
        anchors.fill: parent
        anchors.margins: 1

        sampler: Pellor.getSampler(frame.number - 1)
        trackPosition: frame.positionTr && frame.positionTr.value !== undefined ? frame.positionTr.value : 0
        playing: frame.playProperty && frame.playProperty.translator ? frame.playProperty.translator.state === true
                                                                       : false
        topOffset: 2
        bottomOffset: 4
        drawDisplayedSpan: true

        backgroundBrushColor: C.groove
        waveformRemainingPenColor: frame.accent
        waveformElapsedPenColor: Qt.darker(frame.accent, 2.2)
        waveformElapsedLoopPenColor: "#3E8A3B"
        waveformBordersPenColor: C.panelEdge
        waveformBordersPenWidth: 1
        loopMarkerPenColor: "#5FD35A"
        loopMarkerPenWidth: 1
        cueMarkerPenColor: "#F2F2F6"
        cueMarkerPenWidth: 1
        nowLinePenColor: "#F2F2F6"
        nowLinePenWidth: 2
        tempoAnchorsPenColor: "#FF8A3D"
        tempoAnchorsPenWidth: 1
        partPainterPenWidth: 2
        svgQuickCueMarker: quickCueMarker
        // The marks are too small to carry their numbers.
        quickCueMarkerFontColor: "transparent"
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: Pellor.toolTip = containsMouse && frame.loaded ? "Click to jump in the track" : ""
        onPressed: frame.seek(mouse.x)
    }
}
