// The mixer snapshots in one strip: hold a snapshot to apply it, "SAVE" stores the mixer as a
// new one, "DELETE" removes the one chosen last.
import QtQuick 2.0
import Pellor 1.0

Rectangle {
    id: strip

    readonly property string base: "/Engine/Snapshots/"
    readonly property color accent: palette.valid
    readonly property QtObject currentProperty: Pellor.getProperty(base + "CurrentSnapshot")
    readonly property int current: currentProperty && currentProperty.translator
                                   && currentProperty.translator.value !== undefined
                                   ? currentProperty.translator.value : -1

    radius: 6
    color: palette.panel
    border.color: palette.panelEdge

    Palette {
        id: palette
    }

    Label {
        id: title
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "SNAPSHOTS"
        color: palette.textDim
        bold: true
        pixelSize: 13
    }

    Button {
        id: save
        objectName: "snapshots.add"
        anchors.left: title.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 58
        height: 26
        path: strip.base + "AddSnapshot"
        mode: "hold"
        text: "SAVE"
        toolTip: "Store the mixer as a new snapshot"
        accent: strip.accent
    }
    Button {
        id: remove
        objectName: "snapshots.delete"
        anchors.left: save.right
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 58
        height: 26
        path: strip.base + "DeleteSnapshot"
        mode: "hold"
        text: "DELETE"
        toolTip: "Delete the chosen snapshot"
        accent: palette.record
    }

    PellorChildListPropertyModel {
        id: snapshots
        stateProperty: Pellor.getProperty(strip.base + "List/children")
    }

    ListView {
        id: list
        objectName: "snapshots.list"
        anchors.left: remove.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 28
        orientation: ListView.Horizontal
        spacing: 5
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: snapshots

        delegate: Button {
            readonly property string id_: model.display
            readonly property string snapshotBase: strip.base + "List/" + id_ + "/"
            readonly property QtObject nameProperty: Pellor.getProperty(snapshotBase + "Name")
            readonly property string name: nameProperty && nameProperty.translator
                                           && nameProperty.translator.string !== undefined
                                           ? nameProperty.translator.string : ""
            // Snapshots nobody named go by their place in the list.
            readonly property string shown: name !== "" && name !== "New Snapshot" ? (index + 1) + "  " + name
                                                                                  : "" + (index + 1)
            objectName: "snapshots.item" + index
            width: Math.max(36, Math.min(200, label.implicitWidth + 18))
            height: 28
            path: snapshotBase + "Active"
            mode: "hold"
            litPath: snapshotBase + "ActiveState"
            text: shown
            toolTip: "Snapshot " + shown + ": hold to apply"
            accent: strip.accent
            border.color: strip.current === index ? strip.accent : palette.panelEdge
            border.width: strip.current === index ? 2 : 1
            onPressedChanged: {
                if (pressed && strip.currentProperty && strip.currentProperty.translator)
                    strip.currentProperty.translator.value = index
            }
            Label {
                id: label
                visible: false
                text: parent.shown
                bold: true
                pixelSize: 12
            }
        }
    }

    Label {
        anchors.left: list.left
        anchors.verticalCenter: parent.verticalCenter
        visible: list.count === 0
        text: "No snapshots yet: SAVE stores the mixer as it is."
        color: palette.textFaint
        pixelSize: 13
    }
}
