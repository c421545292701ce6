// A deck's effect rack in one row: the slot chooser, then the chosen slot's effect (click for
// the next one, right click for the one before), its switch, the mix and parameter knobs and
// the parameter button, labelled with what the engine reports for the effect.
import QtQuick 2.0
import "Colors.js" as C

Rectangle {
    id: row

    property int deck: 1
    property color accent: palette.valid
    property int slot: 1
    readonly property string prefix: "fx" + deck + "."
    readonly property string base: "/Engine/Deck" + deck + "/Mixer/FXRack/FX" + slot + "/"
    readonly property QtObject countProperty: Pellor.getProperty("/Constants/NumFX")
    readonly property int slots: C.clamp(countProperty && countProperty.translator
                                         && countProperty.translator.string !== undefined
                                         ? (parseInt(countProperty.translator.string) || 4) : 4, 1, 5)

    readonly property QtObject effectProperty: Pellor.getProperty(base + "Effect")
    readonly property QtObject effectTr: effectProperty ? effectProperty.translator : null
    readonly property bool hasEffect: effectTr && effectTr.index !== undefined ? effectTr.index > 0 : false
    readonly property QtObject knobLabelProperty: Pellor.getProperty(base + "ParamKnobLabel")
    readonly property QtObject buttonLabelProperty: Pellor.getProperty(base + "ParamButtonLabel")
    readonly property string knobLabel: knobLabelProperty && knobLabelProperty.translator
                                        ? knobLabelProperty.translator.string : ""
    readonly property string buttonLabel: buttonLabelProperty && buttonLabelProperty.translator
                                          ? buttonLabelProperty.translator.string : ""

    height: 58
    radius: 4
    color: palette.panelRaised
    border.color: palette.panelEdge

    Palette {
        id: palette
    }

    Label {
        id: title
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        text: "FX"
        color: row.accent
        bold: true
        pixelSize: 14
    }

    Grid {
        id: chooser
        anchors.left: title.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        columns: 3
        spacing: 2
        Repeater {
            model: row.slots
            Button {
                objectName: row.prefix + "slot" + (index + 1)
                width: 22
                height: 20
                mode: "action"
                text: "" + (index + 1)
                toolTip: "Effect slot " + (index + 1)
                fontSize: 11
                accent: row.accent
                lit: row.slot === index + 1
                onClicked: row.slot = index + 1
            }
        }
    }

    Row {
        anchors.left: chooser.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Button {
            objectName: row.prefix + "effect"
            anchors.verticalCenter: parent.verticalCenter
            width: 104
            height: 30
            path: row.base + "Effect"
            mode: "cycle"
            text: C.effectName(valueText)
            toolTip: "Effect " + row.slot + ": " + C.effectName(valueText) + " (click: next, right click: previous)"
            fontSize: 13
            accent: row.accent
        }

        Button {
            objectName: row.prefix + "enable"
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 30
            path: row.base + "Enable"
            icon: "Svg/Power.svg"
            litIcon: "Svg/PowerLit.svg"
            text: "Effect on"
            toolTip: !row.hasEffect ? "No effect in this slot yet: choose one on the left"
                                    : lit ? "Switch the effect off" : "Switch the effect on"
            accent: row.accent
            opacity: row.hasEffect ? 1 : 0.5
        }

        Knob {
            objectName: row.prefix + "mix"
            anchors.verticalCenter: parent.verticalCenter
            diameter: 34
            path: row.base + "Mix"
            label: "MIX"
            accent: row.accent
        }

        Knob {
            objectName: row.prefix + "param"
            anchors.verticalCenter: parent.verticalCenter
            diameter: 34
            path: row.base + "ParamKnob"
            label: row.knobLabel !== "" ? row.knobLabel.toUpperCase() : "PARAM"
            accent: row.accent
        }

        Button {
            objectName: row.prefix + "button"
            anchors.verticalCenter: parent.verticalCenter
            width: 72
            height: 30
            path: row.base + "ParamButton"
            mode: "hold"
            litPath: row.base + "ParamButtonState"
            text: row.buttonLabel !== "" ? row.buttonLabel : "—"
            toolTip: row.buttonLabel !== "" ? row.buttonLabel + ", while held" : "This effect has no button"
            fontSize: 11
            accent: row.accent
            opacity: row.hasEffect ? 1 : 0.5
        }
    }
}
