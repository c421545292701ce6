// Zorvane's own skin: the four decks in two columns by the side of the crossfader they play on
// (side A's decks 1 and 2 on the left, side B's decks 3 and 4 on the right), so the top row
// shows one deck of each side; the mixer beside them; the snapshots beneath beside the window's
// own buttons (library, gig timer, learn, settings). The music library, its search row on top,
// takes the lower row of decks while "LIBRARY" is on and leaves the mixer whole, so a DJ browses
// and mixes at once.
// Designed for 1280 x 800; a larger window gives the decks the room, a smaller one shrinks the
// whole.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C
import "LearnHook.js" as Learn

Rectangle {
    id: root

    Palette {
        id: palette
    }
    objectName: "zorvaneMain"

    width: 1280
    height: 800
    color: palette.window

    readonly property real designWidth: 1280
    readonly property real designHeight: 800
    readonly property real fit: Math.min(1, width / designWidth, height / designHeight)
    readonly property color accent: palette.valid
    readonly property QtObject learnModeProperty: Pellor.getProperty(Learn.modePath)
    readonly property bool learning: learnModeProperty && learnModeProperty.translator
                                     ? learnModeProperty.translator.state === true : false
    readonly property QtObject learnPathProperty: Pellor.getProperty("/Engine/AssignmentLearner/LearnPath")
    readonly property string learnPath: learnPathProperty && learnPathProperty.translator
                                        && learnPathProperty.translator.string !== undefined
                                        ? learnPathProperty.translator.string : ""
    // What the learner tells of the learn that ended last, and the snapshot it waits for.
    function learnerText(property) {
        return property && property.translator && property.translator.string !== undefined
                ? property.translator.string : ""
    }
    readonly property QtObject learnSnapshotProperty: Pellor.getProperty(Learn.snapshotPath)
    readonly property string learnSnapshot: learnerText(learnSnapshotProperty)
    readonly property QtObject learnOutcomeProperty: Pellor.getProperty(Learn.learnerBase + "LearnOutcome")
    readonly property string learnOutcome: learnerText(learnOutcomeProperty)
    readonly property QtObject learnedTargetProperty: Pellor.getProperty(Learn.learnerBase + "LearnedTarget")
    readonly property string learnedTarget: learnerText(learnedTargetProperty)
    readonly property QtObject learnedKeyProperty: Pellor.getProperty(Learn.learnerBase + "LearnedKey")
    readonly property string learnedKey: learnerText(learnedKeyProperty)
    readonly property QtObject learnMovedFromProperty: Pellor.getProperty(Learn.learnerBase + "LearnKeyMovedFrom")
    readonly property string learnMovedFrom: learnerText(learnMovedFromProperty)
    readonly property QtObject learnMovedKeysProperty: Pellor.getProperty(Learn.learnerBase + "LearnKeyMovedKeys")
    readonly property string learnMovedKeys: learnerText(learnMovedKeysProperty)
    // A key pressed that the learn waiting cannot have, and the snapshot whose key it is.
    readonly property QtObject learnRefusedProperty: Pellor.getProperty(Learn.learnerBase + "LearnKeyRefused")
    readonly property string learnRefused: learnerText(learnRefusedProperty)
    readonly property QtObject learnRefusedByProperty: Pellor.getProperty(Learn.learnerBase + "LearnKeyRefusedBy")
    readonly property string learnRefusedBy: learnerText(learnRefusedByProperty)
    // The control (or the snapshot) a click in learn mode named last, and what its key is to do.
    property string learnTarget: ""
    property int learnInteraction: Learn.templateInteraction
    readonly property bool learnTargetContinuous: Learn.isContinuous(Pellor, learnTarget)
    readonly property bool learnWaiting: learnTarget !== "" && (learnPath === learnTarget || learnSnapshot === learnTarget)
    // The step each control got its last stepping key for: its next key steps the other way.
    property var learnedSteps: ({})

    onLearningChanged: {
        learnTarget = ""
        if (!learning)
            Learn.finish(Pellor)
    }
    onLearnOutcomeChanged: {
        if (learnOutcome !== "Learned" || learnedTarget !== learnTarget)
            return
        if (learnInteraction === Learn.stepUp || learnInteraction === Learn.stepDown) {
            var steps = learnedSteps
            steps[learnTarget] = learnInteraction
            learnedSteps = steps
        }
    }

    // Names the control to the learner; a first key on a fader or knob steps it up, the next
    // one down.
    function learnControl(item) {
        var path = Learn.pathOf(item)
        if (path === "")
            return
        learnInteraction = !Learn.isContinuous(Pellor, path) ? Learn.templateInteraction
                         : learnedSteps[path] === Learn.stepUp ? Learn.stepDown : Learn.stepUp
        if (Learn.claim(Pellor, item, learnInteraction) !== "")
            learnTarget = path
    }
    function learnSnapshotKey(path) {
        learnInteraction = Learn.templateInteraction
        learnTarget = Learn.claimSnapshot(Pellor, path)
    }
    function chooseLearnInteraction(interaction) {
        learnInteraction = interaction
        Learn.choose(Pellor, interaction)
    }
    // The learn bar's two lines: what happens, and what the keys do or did besides.
    function learnBarText() {
        if (learnTarget === "")
            return ["Click a control or a snapshot number, then press its key",
                    "Esc cancels · Backspace forgets the control's keys · LEARN ends"]
        // "Deck A Play", "Snapshot 2", as the program names them everywhere.
        var name = Pellor.controlName(learnTarget)
        if (learnWaiting) {
            var press = learnSnapshot === learnTarget ? "press its key (Shift, Ctrl or Alt may be held)"
                      : learnTargetContinuous ? "press a key to " + Learn.choiceText(learnInteraction).toLowerCase()
                      : "press its key"
            var refused = learnRefused === "" ? ""
                        : learnRefusedBy !== "" ? learnRefused + " is the key of "
                                                  + Pellor.controlName(learnRefusedBy) + ": press another"
                        : learnRefused + " cannot be learned: press another key"
            return [name + ": " + press, refused !== "" ? refused : "Esc cancels · Backspace forgets its keys"]
        }
        var next = "Click the next control or LEARN to end"
        if (learnOutcome === "" || learnedTarget !== learnTarget)
            return [name, next]
        if (learnOutcome === "Cancelled")
            return ["Cancelled: " + name + " keeps its keys", next]
        if (learnOutcome === "Forgotten")
            return ["Forgot the keys of " + name, next]
        var text = learnedKey !== "" ? learnedKey + " \u2192 " + name : name + " learned from a controller"
        if (learnedKey !== "" && learnTargetContinuous)
            text += " (" + Learn.choiceText(learnInteraction).toLowerCase() + ")"
        // Each key taken as its control had it: learning Ctrl + K may take a plain K.
        var moved = learnMovedFrom !== "" ? learnMovedFrom.split("\n") : []
        var movedKeys = learnMovedKeys.split("\n")
        for (var i = 0; i < moved.length; ++i)
            moved[i] = (movedKeys[i] || learnedKey) + " moved from " + Pellor.controlName(moved[i])
        return [text, moved.length > 0 ? moved.join(" · ") : next]
    }
    readonly property var learnBarLines: learnBarText()

    // The main window starts at a small fixed size; this skin wants its design size and lets
    // the window grow (or shrink, scaled, on a small screen). The size and place the window had
    // at the last quit come back, on the screen; on a first start, where the window sits
    // centred, it is centred again.
    Component.onCompleted: {
        Learn.register(Pellor)
        if (typeof GUI === "undefined" || !GUI || (GUI.width >= designWidth && GUI.height >= designHeight))
            return
        var placed = GUI.pos
        GUI.centerWidget()
        var firstStart = GUI.pos.x === placed.x && GUI.pos.y === placed.y
        GUI.setFixedUISize(designWidth, designHeight)
        GUI.minimumWidth = 960
        GUI.minimumHeight = 600
        GUI.maximumWidth = 16777215
        GUI.maximumHeight = 16777215
        if (GUI.restoreStoredGeometry())
            return
        if (firstStart)
            GUI.centerWidget()
        else
            GUI.pos = placed
    }

    Item {
        id: stage
        width: root.width / root.fit
        height: root.height / root.fit
        scale: root.fit
        transformOrigin: Item.TopLeft

        readonly property real gap: 6
        readonly property real mixerWidth: 340
        readonly property real deckWidth: (width - mixerWidth - 4 * gap) / 2
        readonly property real deckHeight: (snapshots.y - 3 * gap) / 2
        // The columns of side A's and side B's decks, and the rows.
        readonly property real sideAx: gap
        readonly property real sideBx: 2 * gap + deckWidth
        readonly property real upperY: gap
        readonly property real lowerY: 2 * gap + deckHeight

        Deck {
            objectName: "deck1"
            number: 1
            x: stage.sideAx
            y: stage.upperY
            width: stage.deckWidth
            height: stage.deckHeight
        }
        Deck {
            objectName: "deck2"
            number: 2
            x: stage.sideAx
            y: stage.lowerY
            width: stage.deckWidth
            height: stage.deckHeight
        }
        Deck {
            objectName: "deck3"
            number: 3
            x: stage.sideBx
            y: stage.upperY
            width: stage.deckWidth
            height: stage.deckHeight
        }
        Deck {
            objectName: "deck4"
            number: 4
            x: stage.sideBx
            y: stage.lowerY
            width: stage.deckWidth
            height: stage.deckHeight
        }

        // The mixer to the right of the decks, the whole height: the library, which is a window
        // of its own that no item can lie above, never reaches it.
        Mixer {
            objectName: "mixer"
            x: stage.width - stage.gap - width
            y: stage.gap
            width: stage.mixerWidth
            height: snapshots.y - 2 * stage.gap
        }

        // The library: the lower decks give it their room while it is shown, its search row on
        // top and the browser beneath.
        Rectangle {
            id: libraryPanel
            objectName: "libraryPanel"
            readonly property QtObject shownProperty: Pellor.getProperty("/GUI/MaximizedBrowser")
            readonly property bool shown: shownProperty && shownProperty.translator
                                          ? shownProperty.translator.state === true : false
            readonly property real searchHeight: 34
            x: stage.sideAx
            y: stage.lowerY
            width: stage.sideBx + stage.deckWidth - x
            height: stage.deckHeight
            visible: shown
            color: palette.panel
            radius: 6
            border.color: palette.panelEdge

            function show() {
                if (!shown && shownProperty && shownProperty.translator)
                    shownProperty.translator.state = true
            }

            // The decks beneath take no clicks through it.
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onWheel: wheel.accepted = true
                onContainsMouseChanged: Pellor.toolTip = ""
            }
            SearchField {
                id: search
                objectName: "library.search"
                x: 8
                y: (libraryPanel.searchHeight - height) / 2
                width: parent.width * 0.6 - 12
                path: "/Engine/Browser/SearchTerm"
                viewIndex: 3
                caption: "SEARCH"
                placeholder: "Words of the title, artist, album... (/)"
                toolTip: "Shows the songs that hold every word; Escape clears, / comes back here"
                accent: root.accent
                onWanted: libraryPanel.show()
            }
            SearchField {
                objectName: "library.ignore"
                x: search.x + search.width + 8
                y: search.y
                width: parent.width - x - 8
                path: "/Engine/Browser/IgnoreTerm"
                viewIndex: 4
                caption: "HIDE"
                placeholder: "Words whose songs to hide"
                toolTip: "Hides the songs that hold any of these words; Escape clears"
                accent: root.accent
                onWanted: libraryPanel.show()
            }
        }

        // The library browser, a window of its own above the scene: it steps aside for the
        // settings and for what a snapshot brings back.
        Browser {
            id: library
            objectName: "library"
            x: libraryPanel.x
            y: libraryPanel.y + libraryPanel.searchHeight
            width: libraryPanel.width
            height: libraryPanel.height - libraryPanel.searchHeight
            visible: libraryPanel.shown && !settings.visible && !snapshots.setupOpen
        }

        SnapshotList {
            id: snapshots
            objectName: "snapshots"
            x: stage.gap
            y: stage.height - height - stage.gap
            width: bar.x - stage.gap - x
            height: 42
        }

        // The window's own row: the library's running jobs, the library, the gig timer, learn
        // mode and the settings.
        Rectangle {
            id: bar
            objectName: "windowBar"
            x: stage.width - stage.gap - width
            y: snapshots.y
            width: barRow.width + 16
            height: snapshots.height
            radius: 6
            color: palette.panel
            border.color: root.learning ? palette.record : palette.panelEdge

            Row {
                id: barRow
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                LibraryProgress {
                    objectName: "library.addingProgress"
                    width: 170
                    caption: "Adding"
                    valuePath: "/Engine/Browser/BrowserAddingProgress"
                    infoPath: "/Engine/Browser/BrowserAddingProgressInfo"
                    visiblePath: "/Engine/Browser/BrowserAddingProgressVisible"
                    cancelPath: "/Engine/Browser/BrowserAddingCancel"
                    accent: root.accent
                }
                LibraryProgress {
                    objectName: "library.analysisProgress"
                    width: 170
                    caption: "Analysing"
                    valuePath: "/Engine/Browser/BrowserAnalyzeProgress"
                    infoPath: "/Engine/Browser/BrowserAnalyzeProgressInfo"
                    cancelPath: "/Engine/Browser/BrowserAnalyzeCancel"
                    accent: root.accent
                }
                Button {
                    objectName: "libraryToggle"
                    width: 74
                    height: 26
                    path: "/GUI/MaximizedBrowser"
                    mode: "toggle"
                    text: "LIBRARY"
                    toolTip: "Show the music library over the lower decks"
                    accent: root.accent
                }
                GigTimer {
                    objectName: "gigTimer"
                    accent: root.accent
                }
                Button {
                    id: learnButton
                    objectName: "learnButton"
                    width: 60
                    height: 26
                    path: Learn.modePath
                    mode: "toggle"
                    text: "LEARN"
                    toolTip: root.learning ? "Click a control, then touch the key or controller for it"
                                           : "Bind keys and controllers to the skin's controls"
                    accent: palette.record
                }
                Button {
                    objectName: "settingsButton"
                    width: 84
                    height: 26
                    mode: "action"
                    text: "SETTINGS"
                    toolTip: "Folders, analysis, key lock and the audio device"
                    accent: root.accent
                    lit: settings.visible
                    onClicked: settings.visible = !settings.visible
                }
            }
        }

        // What learn mode waits for and what it did, over the snapshots while it is on. It
        // takes its own clicks: the snapshots beneath are not worked through it.
        Rectangle {
            id: learnInfo
            objectName: "learnInfo"
            visible: root.learning
            z: 51
            x: snapshots.x
            y: snapshots.y
            width: snapshots.width
            height: snapshots.height
            radius: 6
            color: palette.panelRaised
            border.color: palette.record

            MouseArea {
                objectName: "learnInfo.catcher"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onWheel: wheel.accepted = true
                onContainsMouseChanged: Pellor.toolTip = ""
            }
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.right: learnChoices.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Label {
                    id: learnText
                    objectName: "learnInfo.text"
                    width: parent.width
                    elide: ScalableText.ElideMiddle
                    text: root.learnBarLines[0]
                    color: palette.text
                    pixelSize: 13
                    bold: true
                }
                Label {
                    objectName: "learnInfo.detail"
                    width: parent.width
                    elide: ScalableText.ElideMiddle
                    text: root.learnBarLines[1]
                    color: palette.textDim
                    pixelSize: 11
                }
            }

            // A key on a fader or knob: what it is to do.
            Row {
                id: learnChoices
                objectName: "learnInfo.choices"
                readonly property bool shown: root.learnWaiting && root.learnTargetContinuous
                anchors.right: learnSnapshotRow.left
                anchors.rightMargin: shown ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                visible: shown
                width: shown ? implicitWidth : 0
                Repeater {
                    model: Learn.continuousChoices
                    Button {
                        objectName: "learnInfo." + modelData.name
                        width: Math.max(54, modelData.text.length * 8 + 14)
                        height: 26
                        fontSize: 11
                        mode: "action"
                        text: modelData.text
                        toolTip: modelData.tip
                        accent: palette.record
                        lit: root.learnInteraction === modelData.interaction
                        onClicked: root.chooseLearnInteraction(modelData.interaction)
                    }
                }
            }

            // A key for a snapshot: its number here, then the key. Every snapshot has one, a
            // page of numbers at a time; the arrows page through them as the strip's do.
            Row {
                id: learnSnapshotRow
                objectName: "learnInfo.snapshots"
                readonly property bool shown: learnSnapshots.count > 0 && !learnChoices.shown
                anchors.right: parent.right
                anchors.rightMargin: shown ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                visible: shown
                width: shown ? implicitWidth : 0
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "SNAPSHOT"
                    color: palette.textDim
                    bold: true
                    pixelSize: 11
                }
                Button {
                    objectName: "learnInfo.snapshots.previous"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: learnSnapshots.paged
                    enabled: learnSnapshots.first > 0
                    opacity: enabled ? 1 : 0.4
                    width: 20
                    height: 24
                    mode: "action"
                    text: "\u2039"
                    fontSize: 15
                    toolTip: "Earlier snapshots"
                    accent: palette.record
                    onClicked: learnSnapshots.showFrom(learnSnapshots.first - learnSnapshots.perPage)
                }
                PellorChildListPropertyModel {
                    id: learnSnapshotModel
                    stateProperty: Pellor.getProperty("/Engine/Snapshots/List/children")
                }
                ListView {
                    id: learnSnapshots
                    objectName: "learnInfo.snapshots.list"
                    readonly property int perPage: 8
                    readonly property real pitch: 28
                    readonly property bool paged: count > perPage
                    // The first number shown; a page ends at the last snapshot.
                    property int first: 0
                    function showFrom(index) {
                        first = Math.max(0, Math.min(index, count - perPage))
                        positionViewAtIndex(first, ListView.Beginning)
                    }
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(count, perPage) * pitch - spacing
                    height: 24
                    orientation: ListView.Horizontal
                    spacing: 4
                    clip: true
                    interactive: false
                    model: learnSnapshotModel
                    onCountChanged: showFrom(first)
                    delegate: Button {
                        readonly property string snapshotId: model.display
                        readonly property QtObject nameProperty: Pellor.getProperty("/Engine/Snapshots/List/"
                                                                                    + snapshotId + "/Name")
                        readonly property string name: root.learnerText(nameProperty)
                        readonly property string shown: name !== "" && name !== "New Snapshot"
                                                        ? (index + 1) + " " + name : "" + (index + 1)
                        objectName: "learnInfo.snapshot" + index
                        path: "/Engine/Snapshots/List/" + snapshotId + "/Active"
                        // Only the numbers of the page: the bar keeps its room for the words.
                        visible: index >= learnSnapshots.first && index < learnSnapshots.first + learnSnapshots.perPage
                        width: learnSnapshots.pitch - learnSnapshots.spacing
                        height: 24
                        fontSize: 11
                        mode: "action"
                        text: "" + (index + 1)
                        toolTip: "A key for snapshot " + shown
                        accent: palette.record
                        lit: root.learnSnapshot === path
                        onClicked: root.learnSnapshotKey(path)
                    }
                }
                Button {
                    objectName: "learnInfo.snapshots.next"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: learnSnapshots.paged
                    enabled: learnSnapshots.first + learnSnapshots.perPage < learnSnapshots.count
                    opacity: enabled ? 1 : 0.4
                    width: 20
                    height: 24
                    mode: "action"
                    text: "\u203a"
                    fontSize: 15
                    toolTip: "Later snapshots"
                    accent: palette.record
                    onClicked: learnSnapshots.showFrom(learnSnapshots.first + learnSnapshots.perPage)
                }
            }
        }

        // The settings over the stage; a click beside them closes them.
        MouseArea {
            anchors.fill: parent
            z: 90
            visible: settings.visible
            hoverEnabled: true
            onClicked: settings.visible = false
            onWheel: wheel.accepted = true
            Rectangle {
                anchors.fill: parent
                color: "#000000"
                opacity: 0.45
            }
        }
        Settings {
            id: settings
            objectName: "settings"
            visible: false
            z: 91
            width: 940
            height: 430
            anchors.centerIn: parent
            onClosed: visible = false
        }
    }

    // In learn mode a click names the control under it to the learner instead of working it.
    // It lies outside the stage, whose items it searches.
    MouseArea {
        id: learnCatcher
        objectName: "learnCatcher"
        x: 0
        y: 0
        width: root.width
        height: (bar.y - stage.gap / 2) * root.fit
        z: 50
        visible: root.learning
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: {
            var at = mapToItem(stage, mouse.x, mouse.y)
            root.learnControl(Learn.controlAt(stage, at.x, at.y))
        }
        onWheel: wheel.accepted = true
    }

    // The value of the control under the mouse, near the mouse.
    Rectangle {
        id: tip
        objectName: "toolTip"
        readonly property string text: Pellor.toolTip
        // The script root gives the cursor in the main window, which the view fills.
        readonly property point at: text !== "" ? Pellor.toolTipPos : Qt.point(0, 0)
        visible: text !== ""
        z: 100
        x: C.clamp(at.x + 14, 2, root.width - width - 2)
        y: at.y + 22 + height < root.height ? at.y + 22 : at.y - height - 8
        width: tipText.implicitWidth + 16
        height: tipText.implicitHeight + 10
        radius: 4
        color: tipBackground ? tipBackground.color : palette.panelRaised
        border.color: palette.panelEdge
        readonly property QtObject tipBackground: Pellor.getColorProperty("/Scheme/ToolTip/Background")
        readonly property QtObject tipFont: Pellor.getColorProperty("/Scheme/ToolTip/Font")
        Label {
            id: tipText
            anchors.centerIn: parent
            text: tip.text
            color: tip.tipFont ? tip.tipFont.color : palette.text
            pixelSize: 14
        }
    }
}
