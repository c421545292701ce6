// A field of words for the music library: the search narrows the list to the songs that hold
// every word as it is typed, the ignore words hide the songs that hold any of them. While it
// has the keyboard the browser knows (its current view names the field) and the keyboard
// mapping stands aside. Return, or Escape (which clears the words through the browser's
// reset), gives the keyboard back to the list and the keys back to the mapping; so does
// anything that takes the field's focus, and a hidden field lets it go. The field is a focus
// scope: a click on its own parts (the clear button, the caption) keeps the typing going.
import QtQuick 2.0
import Pellor 1.0
import "Colors.js" as C

FocusScope {
    id: field

    Palette {
        id: palette
    }

    // The term's property and the browser's view entry for this field ("Search" or "Filter").
    property string path: ""
    property int viewIndex: 3
    property string caption: ""
    property string placeholder: ""
    property string toolTip: ""
    property color accent: palette.valid

    readonly property QtObject termProperty: path !== "" ? Pellor.getProperty(path) : null
    readonly property QtObject termTr: termProperty ? termProperty.translator : null
    readonly property string term: termTr && termTr.string !== undefined ? termTr.string : ""
    readonly property QtObject viewProperty: Pellor.getProperty("/Engine/Browser/CurrentView")
    readonly property QtObject views: viewProperty ? viewProperty.translator : null
    readonly property int currentView: views && views.index !== undefined ? views.index : -1
    readonly property QtObject resetProperty: Pellor.getProperty("/Engine/Browser/ResetSearch")
    readonly property QtObject searchProperty: Pellor.getProperty("/Engine/Browser/SearchTerm")
    readonly property QtObject ignoreProperty: Pellor.getProperty("/Engine/Browser/IgnoreTerm")
    readonly property alias text: input.text

    height: 26

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: palette.groove
        border.color: input.activeFocus ? field.accent : palette.panelEdge
    }

    // Asks to be shown: the keyboard mapping named the field while the library was hidden.
    signal wanted()

    // The keyboard mapping's key (or anything else that names this field) hands it the keyboard,
    // once it shows.
    onCurrentViewChanged: {
        if (currentView !== viewIndex || input.activeFocus)
            return
        if (!visible)
            wanted()
        Qt.callLater(takeKeyboard)
    }
    // The kept words come selected, so that what is typed next replaces them.
    function takeKeyboard() {
        if (currentView !== viewIndex || input.activeFocus)
            return
        input.forceActiveFocus()
        input.selectAll()
    }

    function setTerm(property, text) {
        if (property && property.translator && property.translator.string !== text)
            property.translator.string = text
    }
    // Both terms cleared, then the browser's reset, which drops the list's filter.
    function clearSearch() {
        setTerm(searchProperty, "")
        setTerm(ignoreProperty, "")
        if (resetProperty && resetProperty.translator) {
            resetProperty.translator.state = true
            resetProperty.translator.state = false
        }
    }
    // The keyboard back to the list (to the places when the list is empty and refuses it),
    // once the focus has settled: a click on the other field takes it there instead.
    function leave() {
        Qt.callLater(leaveNow)
    }
    function leaveNow() {
        if (!views || currentView !== viewIndex || input.activeFocus)
            return
        views.index = 2
        if (views.index !== 2)
            views.index = 1
    }
    // Typing ends: the field lets the focus go for good, so that it never takes keys again
    // until it is clicked or named.
    function stopTyping() {
        input.focus = false
        leave()
    }
    onVisibleChanged: if (!visible) stopTyping()

    Label {
        id: captionLabel
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: field.caption !== ""
        text: field.caption
        color: palette.textDim
        bold: true
        pixelSize: 11
    }
    Item {
        id: box
        anchors.left: captionLabel.visible ? captionLabel.right : parent.left
        anchors.leftMargin: 8
        anchors.right: clear.left
        anchors.rightMargin: 4
        height: parent.height
        clip: true

        TextInput {
            id: input
            objectName: field.objectName !== "" ? field.objectName + ".field" : ""
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: field.term
            color: palette.text
            // Lit as a lit button: "/" shows the kept words selected.
            selectionColor: field.accent
            selectedTextColor: palette.window
            font.family: C.labelFont
            font.pixelSize: 13
            selectByMouse: true
            onTextChanged: if (activeFocus) field.setTerm(field.termProperty, text)
            onAccepted: field.stopTyping()
            Keys.onEscapePressed: {
                if (text !== "" || field.term !== "") {
                    text = ""
                    field.clearSearch()
                }
                field.stopTyping()
            }
            onActiveFocusChanged: {
                if (activeFocus) {
                    if (field.views && field.currentView !== field.viewIndex)
                        field.views.index = field.viewIndex
                } else {
                    field.stopTyping()
                    text = Qt.binding(function() { return field.term })
                }
            }
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text === "" && !input.activeFocus
            text: field.placeholder
            color: palette.textFaint
            pixelSize: 12
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onContainsMouseChanged: Pellor.toolTip = containsMouse ? field.toolTip : ""
    }
    // Clears the field's words.
    Rectangle {
        id: clear
        objectName: field.objectName !== "" ? field.objectName + ".clear" : ""
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        radius: 9
        visible: input.text !== ""
        color: clearMouse.containsMouse ? palette.controlHover : palette.control
        Label {
            anchors.centerIn: parent
            text: "\u00D7"
            color: palette.text
            pixelSize: 13
        }
        MouseArea {
            id: clearMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                input.text = ""
                field.setTerm(field.termProperty, "")
            }
        }
    }
}
