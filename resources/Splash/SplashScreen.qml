// The start-up splash. Its context object "GUI" is the splash window: it offers the
// start-up progress (0 to 1), the version text, and setup(), which sizes and shows the
// window once the document knows its own size.
// Plain Text items for now; the program's own font and scale-aware text items take
// their place once its QML module exists.
import QtQuick 2.12

Rectangle {
    id: splash
    objectName: "splash"
    width: 601
    height: 371
    anchors.centerIn: parent
    color: "#23232A"
    border.width: 2
    border.color: "#32302b"

    Image {
        objectName: "background"
        anchors.centerIn: parent
        // Shown once: the pictures leave memory with the splash instead of staying cached.
        cache: false
        source: "qrc:/ScreenBackground.png"
    }

    Text {
        objectName: "status"
        x: 15
        y: 301
        text: "Loading"
        color: "white"
        font.weight: Font.Bold
        font.pointSize: 10.5
    }

    Rectangle {
        id: bar
        objectName: "progressBar"
        y: 323
        height: 17
        anchors.left: parent.left
        anchors.leftMargin: 13
        anchors.right: parent.right
        anchors.rightMargin: 13
        color: "#3D3D3D"

        BorderImage {
            objectName: "progressFill"
            x: 1
            y: 1
            width: GUI.progress * (bar.width - 2)
            height: bar.height - 2
            border.left: 9
            border.right: 9
            cache: false
            source: "qrc:/Progress.png"
        }
    }

    Text {
        objectName: "version"
        x: 15
        width: 300
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 11
        text: qsTranslate("ABOUTBOX", "Version: ") + GUI.version()
        color: "grey"
        font.pointSize: 9.5
    }

    Component.onCompleted: GUI.setup(width, height)
}
