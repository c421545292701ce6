// Zorvane's own skin: four decks around the mixer, the snapshots beneath; the music library
// takes the lower row while "LIBRARY" is on. Designed for
// 1280 x 800; a larger window gives the decks the room, a smaller one shrinks the whole.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

Rectangle {
    id: root
    objectName: "zorvaneMain"

    width: 1280
    height: 800
    color: C.window

    readonly property real designWidth: 1280
    readonly property real designHeight: 800
    readonly property real fit: Math.min(1, width / designWidth, height / designHeight)

    // The main window starts at a small fixed size; this skin wants its design size and lets
    // the window grow (or shrink, scaled, on a small screen). A window the user placed keeps
    // its place; on a first start, where the window sits centred, it is centred again.
    Component.onCompleted: {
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

        Deck {
            objectName: "deck1"
            number: 1
            x: stage.gap
            y: stage.gap
            width: stage.deckWidth
            height: stage.deckHeight
        }
        Deck {
            objectName: "deck2"
            number: 2
            x: stage.width - stage.gap - width
            y: stage.gap
            width: stage.deckWidth
            height: stage.deckHeight
        }
        Deck {
            objectName: "deck3"
            number: 3
            x: stage.gap
            y: 2 * stage.gap + stage.deckHeight
            width: stage.deckWidth
            height: stage.deckHeight
        }
        Deck {
            objectName: "deck4"
            number: 4
            x: stage.width - stage.gap - width
            y: 2 * stage.gap + stage.deckHeight
            width: stage.deckWidth
            height: stage.deckHeight
        }

        Mixer {
            objectName: "mixer"
            x: (stage.width - width) / 2
            y: stage.gap
            width: stage.mixerWidth
            height: snapshots.y - 2 * stage.gap
        }

        // The library browser: the lower decks and the mixer's lower half give it their room
        // while it is shown.
        Browser {
            id: library
            objectName: "library"
            readonly property QtObject shownProperty: Pellor.getProperty("/GUI/MaximizedBrowser")
            x: stage.gap
            y: 2 * stage.gap + stage.deckHeight
            width: stage.width - 2 * stage.gap
            height: stage.deckHeight
            visible: shownProperty && shownProperty.translator ? shownProperty.translator.state === true : false
        }

        SnapshotList {
            id: snapshots
            objectName: "snapshots"
            x: stage.gap
            y: stage.height - height - stage.gap
            width: stage.width - 2 * stage.gap
            height: 42
        }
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
        color: tipBackground ? tipBackground.color : C.panelRaised
        border.color: C.panelEdge
        readonly property QtObject tipBackground: Pellor.getColorProperty("/Scheme/ToolTip/Background")
        readonly property QtObject tipFont: Pellor.getColorProperty("/Scheme/ToolTip/Font")
        Text {
            id: tipText
            anchors.centerIn: parent
            text: tip.text
            color: tip.tipFont ? tip.tipFont.color : C.text
            font.family: C.labelFont
            font.pixelSize: 14
        }
    }
}
