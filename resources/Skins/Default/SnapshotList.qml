// The mixer snapshots in one strip: hold a snapshot to apply it, "SAVE" stores the mixer as a
// new one, "DELETE" removes the one chosen last. The strip shows only whole snapshots; when
// they do not all fit, the arrows at its end page through them.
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
        // More snapshots than the strip has room for, arrows or not.
        readonly property bool overflowing: contentWidth > strip.width - x - 8
        anchors.left: remove.right
        anchors.leftMargin: 12
        anchors.right: overflowing ? previous.left : parent.right
        anchors.rightMargin: overflowing ? 6 : 8
        anchors.verticalCenter: parent.verticalCenter
        height: 28
        orientation: ListView.Horizontal
        spacing: 5
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: snapshots

        // The first and the last snapshot shown whole, or -1.
        function firstWhole() {
            var i = indexAt(contentX + 1, height / 2)
            if (i >= 0 && itemAt(contentX + 1, height / 2).x < contentX - 0.5)
                i = i + 1 < count ? i + 1 : -1
            return i
        }
        function lastWhole() {
            var at = contentX + width - 1
            var i = indexAt(at, height / 2)
            if (i < 0)
                return count - 1
            var shown = itemAt(at, height / 2)
            return shown.x + shown.width > contentX + width + 0.5 ? i - 1 : i
        }
        function pageForward() {
            var next = lastWhole() + 1
            if (next > 0 && next < count)
                positionViewAtIndex(next, ListView.Beginning)
        }
        function pageBack() {
            var before = firstWhole() - 1
            if (before >= 0)
                positionViewAtIndex(before, ListView.End)
        }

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
            // A snapshot the strip would cut in two waits for the arrows.
            visible: x >= list.contentX - 0.5 && x + width <= list.contentX + list.width + 0.5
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

    Button {
        id: previous
        objectName: "snapshots.previous"
        anchors.right: next.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 26
        visible: list.overflowing
        enabled: !list.atXBeginning
        opacity: enabled ? 1 : 0.4
        mode: "action"
        text: "‹"
        fontSize: 16
        toolTip: "Earlier snapshots"
        accent: strip.accent
        onClicked: list.pageBack()
    }
    Button {
        id: next
        objectName: "snapshots.next"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 26
        visible: list.overflowing
        enabled: !list.atXEnd
        opacity: enabled ? 1 : 0.4
        mode: "action"
        text: "›"
        fontSize: 16
        toolTip: "Later snapshots"
        accent: strip.accent
        onClicked: list.pageForward()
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
