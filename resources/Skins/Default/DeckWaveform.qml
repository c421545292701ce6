// One deck's track scrolling past the now line, with its beat grid, loop, cue and quick cues.
// A drag on it scratches the deck; with Caps Lock on it moves the beat grid, and in
// the anchor editing mode it sets (double click) and moves tempo anchors on the grid.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Rectangle {
    id: frame

    property int number: 1
    property color accent: "#EFB03D"
    readonly property string base: "/Engine/Deck" + number + "/Deck/"
    readonly property alias waveform: wave
    readonly property string toolTip: anchorModeTr && anchorModeTr.state === true
                                      ? "Double click a beat to anchor it there; drag an anchor to move it"
                                      : anchorsTr && anchorsTr.state === true
                                        ? "Drag to scratch. This track's beat grid has tempo anchors: move them in"
                                          + " anchor editing"
                                        : "Drag to scratch. With Caps Lock on, drag to move the beat grid onto the beats"
    function showTip() {
        Pellor.toolTip = wave.hovered ? toolTip : ""
    }
    onToolTipChanged: if (wave.hovered) showTip()

    function translatorOf(path) {
        var p = Pellor.getProperty(path)
        return p ? p.translator : null
    }

    readonly property QtObject positionTr: translatorOf(base + "TrackPosition")
    readonly property QtObject playTr: translatorOf(base + "Play")
    readonly property QtObject speedTr: translatorOf(base + "Speed")
    readonly property QtObject loopTr: translatorOf(base + "Loop")
    readonly property QtObject anchorModeTr: translatorOf("/Engine/Master/AnchorEditMode")
    // A grid with anchors is moved by its anchors, not by a Caps Lock drag.
    readonly property QtObject anchorsTr: translatorOf(base + "TrackHasAnchors")
    readonly property QtObject externalTr: translatorOf(base + "ExternalControl")
    readonly property QtObject platterTr: translatorOf(base + "ExternalPlatterControlled")
    readonly property QtObject capsLockTr: translatorOf("/Engine/ControlStates/CapsLock")

    color: C.groove
    border.color: C.panelEdge
    radius: 3

    // The pictures the markers are drawn from; never shown themselves.
    Item {
        visible: false
        SvgDocument { id: beatDoc; source: "Markers/Beat.svg" }
        SvgDocument { id: downbeatDoc; source: "Markers/Downbeat.svg" }
        SvgDocument { id: anchoredBeatDoc; source: "Markers/AnchoredBeat.svg" }
        SvgDocument { id: anchoredDownbeatDoc; source: "Markers/AnchoredDownbeat.svg" }
        SvgDocument { id: loopInDoc; source: "Markers/LoopIn.svg" }
        SvgDocument { id: loopOutDoc; source: "Markers/LoopOut.svg" }
        SvgDocument { id: cueDoc; source: "Markers/Cue.svg" }
        SvgDocument { id: quickCueDoc; source: "Markers/QuickCue.svg" }
        SvgItem { id: beatSvg; document: beatDoc; width: beatDoc.width; height: beatDoc.height }
        SvgItem { id: downbeatSvg; document: downbeatDoc; width: downbeatDoc.width; height: downbeatDoc.height }
        SvgItem {
            id: anchoredBeatSvg
            document: anchoredBeatDoc
            width: anchoredBeatDoc.width
            height: anchoredBeatDoc.height
        }
        SvgItem {
            id: anchoredDownbeatSvg
            document: anchoredDownbeatDoc
            width: anchoredDownbeatDoc.width
            height: anchoredDownbeatDoc.height
        }
        SvgItem { id: loopInSvg; document: loopInDoc; width: loopInDoc.width; height: loopInDoc.height }
        SvgItem { id: loopOutSvg; document: loopOutDoc; width: loopOutDoc.width; height: loopOutDoc.height }
        SvgItem { id: cueSvg; document: cueDoc; width: cueDoc.width; height: cueDoc.height }
        SvgItem {
            id: quickCueSvg
            document: quickCueDoc
            width: quickCueDoc.width
            height: quickCueDoc.height
            // The quick cues wear the deck's colour.
            readonly property color tint: frame.accent
            onTintChanged: setFillAll(tint)
            Component.onCompleted: setFillAll(tint)
        }
    }
    SVGMarker { id: beatMarker; svg: beatSvg; topMargin: 4; bottomMargin: 4 }
    SVGMarker { id: downbeatMarker; svg: downbeatSvg; topMargin: 6; bottomMargin: 6 }
    SVGMarker { id: anchoredBeatMarker; svg: anchoredBeatSvg; topMargin: 4; bottomMargin: 4 }
    SVGMarker { id: anchoredDownbeatMarker; svg: anchoredDownbeatSvg; topMargin: 6; bottomMargin: 6 }
    SVGMarker { id: loopInMarker; svg: loopInSvg; topMargin: 8; bottomMargin: 8 }
    SVGMarker { id: loopOutMarker; svg: loopOutSvg; topMargin: 8; bottomMargin: 8 }
    SVGMarker { id: cueMarker; svg: cueSvg; topMargin: 8; bottomMargin: 8 }
    SVGMarker { id: quickCueMarker; svg: quickCueSvg; topMargin: 15; bottomMargin: 0 }

    ZEMFont {
        id: cueFont
        family: C.labelFont
        weight: Font.Bold
        pointSizeF: 7.5
    }

    QmlWaveformWidget {
        id: wave
        objectName: frame.objectName !== "" ? frame.objectName + ".view" : ""
        anchors.fill: parent
        anchors.margins: 1

        sampler: Pellor.getSampler(frame.number - 1)
        // The view control once the store is bound: the item hands it on to the store, which
        // reports through it whether the track has tempo anchors.
        Component.onCompleted: rootObject = Pellor
        onHoveredChanged: frame.showTip()

        trackPosition: frame.positionTr && frame.positionTr.value !== undefined ? frame.positionTr.value : 0
        playing: frame.playTr ? frame.playTr.state === true : false
        speed: frame.speedTr && frame.speedTr.unnormalized !== undefined ? frame.speedTr.unnormalized : 0
        loop: frame.loopTr ? frame.loopTr.state === true : false
        anchorMode: frame.anchorModeTr ? frame.anchorModeTr.state === true : false
        externalControl: frame.externalTr ? frame.externalTr.state === true : false
        platterControlled: frame.platterTr ? frame.platterTr.state === true : false
        // Caps Lock turns a drag from scratching into moving the beat grid.
        capsLock: frame.capsLockTr ? frame.capsLockTr.state === true : false
        secondsToDisplay: 7.1

        backgroundBrushColor: C.groove
        backgroundAnchorModeBrushColor: "#241A12"
        waveformPenColor: frame.accent
        waveformPenWidth: 1
        waveformLoopPenColor: "#5FD35A"
        waveformLoopPenWidth: 1
        nowLinePenColor: "#F2F2F6"
        nowLinePenWidth: 2
        scratchControlOverlayLayerColor: "#30FFFFFF"

        svgBeatMarker: beatMarker
        svgDownbeatMarker: downbeatMarker
        svgAnchoredBeatMarker: anchoredBeatMarker
        svgAnchoredDownbeatMarker: anchoredDownbeatMarker
        svgLoopInMarker: loopInMarker
        svgLoopOutMarker: loopOutMarker
        svgCueMarker: cueMarker
        svgQuickCueMarker: quickCueMarker
        quickCueMarkerFont: cueFont.font
        quickCueMarkerFontColor: C.window
    }
}
