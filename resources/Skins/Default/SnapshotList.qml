// The mixer snapshots in one strip: hold a snapshot to apply it, "SAVE" stores the mixer as a
// new one, "DELETE" removes the one chosen last. The strip shows only whole snapshots; when
// they do not all fit, the arrows at its end page through them. "GROUPS" opens, above the
// strip, what the chosen snapshot brings back: its groups of controls, its decks and whether
// a click latches it.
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
    readonly property QtObject childrenProperty: Pellor.getProperty(base + "List/children")
    readonly property var ids: childrenProperty && childrenProperty.translator
                               && childrenProperty.translator.children !== undefined
                               ? childrenProperty.translator.children : []
    readonly property string currentId: current >= 0 && current < ids.length ? ids[current] : ""
    // The groups of controls a snapshot may bring back, and its decks, by their switches.
    readonly property var groups: [
        {key: "Key", text: "KEY", words: "key and key lock"},
        {key: "EqKills", text: "KILLS", words: "EQ kills"},
        {key: "EqKnobs", text: "EQ", words: "EQ"},
        {key: "FX", text: "FX", words: "effects"},
        {key: "Gain", text: "GAIN", words: "gain"},
        {key: "Volume", text: "VOLUME", words: "volume"},
        {key: "Crossfader", text: "XFADER", words: "crossfader"}
    ]
    readonly property var decks: ["DeckA", "DeckB", "DeckC", "DeckD"]
    // What SAVE names its snapshots: the strip tells them from the built-in ones by it.
    readonly property string savedName: "Saved"
    property bool setupOpen: false

    function snapshotPath(id, key) {
        return base + "List/" + id + "/" + key
    }
    function switchOf(id, key) {
        var p = id !== "" ? Pellor.getProperty(snapshotPath(id, key)) : null
        return p && p.translator && p.translator.state !== undefined ? p.translator : null
    }
    function isOn(id, key) {
        var tr = switchOf(id, key)
        return tr ? tr.state === true : false
    }
    function nameOf(id) {
        var p = id !== "" ? Pellor.getProperty(snapshotPath(id, "Name")) : null
        return p && p.translator && p.translator.string !== undefined ? p.translator.string : ""
    }
    // "brings back the effects of deck B", as its switches stand.
    function describe(id) {
        var what = []
        for (var g = 0; g < groups.length; ++g)
            if (isOn(id, groups[g].key))
                what.push(groups[g].words)
        var on = []
        for (var d = 0; d < decks.length; ++d)
            if (isOn(id, decks[d]))
                on.push("ABCD".charAt(d))
        var deckWise = what.length > 1 || (what.length === 1 && what[0] !== "crossfader")
        if (what.length === 0 || (deckWise && on.length === 0 && !isOn(id, "Crossfader")))
            return "brings back nothing yet: choose its groups and decks under GROUPS"
        var text = "brings back the " + what.join(", ")
        if (deckWise)
            text += on.length === 0 ? "" : on.length === 4 ? " of every deck" : " of deck" + (on.length > 1 ? "s " : " ")
                                                                                   + on.join(", ")
        return text
    }

    // A snapshot SAVE made brings the whole mixer back: every group and deck switched on.
    // A duplicate (named already) keeps what it copied.
    readonly property QtObject newProperty: Pellor.getProperty(base + "NewSnapshot")
    Connections {
        target: strip.newProperty ? strip.newProperty.translator : null
        function onToggled() {
            if (strip.newProperty.translator.state === true)
                strip.takeNewSnapshot()
        }
    }
    function takeNewSnapshot() {
        newProperty.translator.state = false
        var all = childrenProperty && childrenProperty.translator ? childrenProperty.translator.children : []
        var index = all.length - 1
        var id = index >= 0 ? all[index] : ""
        if (id === "" || (nameOf(id) !== "" && nameOf(id) !== "New Snapshot"))
            return
        for (var g = 0; g < groups.length; ++g)
            switchOf(id, groups[g].key).state = true
        for (var d = 0; d < decks.length; ++d)
            switchOf(id, decks[d]).state = true
        var name = Pellor.getProperty(snapshotPath(id, "Name"))
        if (name && name.translator)
            name.translator.string = savedName
        if (currentProperty && currentProperty.translator)
            currentProperty.translator.value = index
        list.pendingShow = index
        list.showPending()
    }

    radius: 6
    color: palette.panel
    border.color: palette.panelEdge

    Palette {
        id: palette
    }

    // The title gives way to the snapshots when the library's jobs take the bar's room.
    Label {
        id: title
        x: 12
        width: visible ? implicitWidth : -10
        visible: strip.width >= 640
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
    Button {
        id: setupButton
        objectName: "snapshots.groups"
        anchors.left: remove.right
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 64
        height: 26
        mode: "action"
        text: "GROUPS"
        toolTip: "What the chosen snapshot brings back: its groups, its decks, latching"
        accent: strip.accent
        lit: strip.setupOpen
        onClicked: strip.setupOpen = !strip.setupOpen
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
        anchors.left: setupButton.right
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

        // A snapshot to bring into the strip once the list holds it.
        property int pendingShow: -1
        function showPending() {
            if (pendingShow < 0 || pendingShow >= count)
                return
            positionViewAtIndex(pendingShow, ListView.End)
            pendingShow = -1
        }
        onCountChanged: showPending()

        // The first and the last snapshot shown whole, from the buttons the list has made: an
        // edge of the strip may fall in the gap between two buttons, where no button is.
        function wholeShown() {
            var shown = {first: -1, last: -1}
            var made = contentItem.children
            for (var i = 0; i < made.length; ++i) {
                var button = made[i]
                if (button.place === undefined || button.place < 0
                        || button.x < contentX - 0.5 || button.x + button.width > contentX + width + 0.5)
                    continue
                if (shown.first < 0 || button.place < shown.first)
                    shown.first = button.place
                shown.last = Math.max(shown.last, button.place)
            }
            return shown
        }
        function pageForward() {
            var last = wholeShown().last
            var next = last >= 0 ? last + 1 : indexAt(contentX + width / 2, height / 2) + 1
            if (next > 0 && next < count)
                positionViewAtIndex(next, ListView.Beginning)
        }
        function pageBack() {
            var first = wholeShown().first
            var before = first >= 0 ? first - 1 : indexAt(contentX + width / 2, height / 2) - 1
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
            readonly property bool saved: name === strip.savedName
            readonly property bool latching: strip.isOn(id_, "Latch")
            objectName: "snapshots.item" + index
            readonly property int place: index
            // A snapshot the strip would cut in two waits for the arrows.
            visible: x >= list.contentX - 0.5 && x + width <= list.contentX + list.width + 0.5
            width: Math.max(36, Math.min(200, label.implicitWidth + 18))
            height: 28
            path: snapshotBase + "Active"
            mode: "hold"
            litPath: snapshotBase + "ActiveState"
            text: shown
            toolTip: (saved ? "Saved snapshot " : "Built-in snapshot ") + shown + ": "
                     + (latching ? "a click applies it, the next one lets go" : "applied while held") + "; "
                     + strip.describe(id_)
            accent: strip.accent
            // Saved snapshots stand out from the built-in ones by their colour.
            color: lit ? accent : saved ? Qt.tint(palette.control, Qt.rgba(strip.accent.r, strip.accent.g,
                                                                            strip.accent.b, 0.28))
                                        : (pressed ? palette.controlPressed
                                                   : hovered ? palette.controlHover : palette.control)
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

    // What the chosen snapshot brings back, above the strip.
    Rectangle {
        id: setup
        objectName: "snapshots.setup"
        visible: strip.setupOpen
        x: 0
        y: -height - 6
        width: strip.width
        height: 42
        radius: 6
        color: palette.panelRaised
        border.color: strip.accent

        // Its clicks are its own: nothing beneath is worked through it.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel.accepted = true
            onContainsMouseChanged: Pellor.toolTip = ""
        }

        Row {
            objectName: "snapshots.setup.row"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            visible: strip.currentId !== ""

            Label {
                objectName: "snapshots.setup.title"
                width: 100
                anchors.verticalCenter: parent.verticalCenter
                elide: ScalableText.ElideRight
                text: strip.currentId === "" ? "" : "SNAPSHOT " + (strip.current + 1)
                color: palette.text
                bold: true
                pixelSize: 13
            }
            Repeater {
                model: strip.groups
                Button {
                    objectName: "snapshots.setup." + modelData.key
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(34, modelData.text.length * 7 + 12)
                    height: 26
                    fontSize: 11
                    path: strip.currentId !== "" ? strip.snapshotPath(strip.currentId, modelData.key) : ""
                    mode: "toggle"
                    text: modelData.text
                    toolTip: "The " + modelData.words + (lit ? ": brought back" : ": left alone")
                    accent: strip.accent
                }
            }
            Item {
                width: 4
                height: 1
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "DECKS"
                color: palette.textDim
                bold: true
                pixelSize: 11
            }
            Repeater {
                model: strip.decks
                Button {
                    objectName: "snapshots.setup." + modelData
                    anchors.verticalCenter: parent.verticalCenter
                    width: 26
                    height: 26
                    fontSize: 11
                    path: strip.currentId !== "" ? strip.snapshotPath(strip.currentId, modelData) : ""
                    mode: "toggle"
                    text: modelData.charAt(4)
                    toolTip: "Deck " + text + (lit ? ": takes the snapshot" : ": left alone")
                    accent: strip.accent
                }
            }
            Item {
                width: 8
                height: 1
            }
            Button {
                objectName: "snapshots.setup.Latch"
                anchors.verticalCenter: parent.verticalCenter
                width: 52
                height: 26
                fontSize: 11
                path: strip.currentId !== "" ? strip.snapshotPath(strip.currentId, "Latch") : ""
                mode: "toggle"
                text: "LATCH"
                toolTip: lit ? "A click applies the snapshot, the next one lets it go"
                             : "The snapshot is applied while held"
                accent: strip.accent
            }
        }
        Label {
            objectName: "snapshots.setup.hint"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: strip.currentId === ""
            text: "Press a snapshot to choose it: its groups and decks show here."
            color: palette.textDim
            pixelSize: 13
        }
        Button {
            objectName: "snapshots.setup.close"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            mode: "action"
            text: "\u00D7"
            fontSize: 15
            toolTip: "Close"
            accent: strip.accent
            onClicked: strip.setupOpen = false
        }
    }
}
