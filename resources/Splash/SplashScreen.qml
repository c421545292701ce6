// The start-up splash. Its context object "GUI" is the splash window: it offers the
// start-up progress (0 to 1), the version text, and setup(), which sizes and shows the
// window once the document knows its own size.
// Its texts use the program's own font items, sized for the screen's pixel density.
import QtQuick 2.12
import Pellor 1.0

Rectangle {
    id: splash
    objectName: "splash"
    width: 601
    height: 371
    anchors.centerIn: parent
    color: "#23232A"
    border.width: 2
    border.color: "#32302b"

    ZEMFont {
        id: statusFont
        weight: Font.Bold
        pointSizeF: 10.5
    }

    ZEMFont {
        id: versionFont
        pointSizeF: 9.5
    }

    Image {
        objectName: "background"
        anchors.centerIn: parent
        // Shown once: the pictures leave memory with the splash instead of staying cached.
        cache: false
        source: "qrc:/ScreenBackground.png"
    }

    ScalableText {
        objectName: "status"
        x: 15
        y: 301
        text: "Loading"
        color: "white"
        font: statusFont.font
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

    ScalableText {
        objectName: "version"
        x: 15
        width: 300
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 11
        text: qsTranslate("ABOUTBOX", "Version: ") + GUI.version()
        color: "grey"
        font: versionFont.font
    }

    Component.onCompleted: GUI.setup(width, height)
}
