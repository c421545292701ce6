// A skin's view of the SVG types: created from QML in module "Pellor" 1.0, bound to one
// another and restyled through their slots.
#include "gui/GuiQmlTypes.h"
#include "gui/marker/SVGMarker.h"
#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"
#include "tests/common/LogCapture.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace GuiQmlTypesTest_cpp {

// Writes a small SVG into a temporary directory, builds a skin from QML text that refers to it,
// and checks that the document, the picture and the marker come out bound to one another. The
// file's rectangle is blue and the skin turns it red once the picture is complete, so a red pixel
// painted by the marker proves that the new fill went all the way through the bindings.
const char* const square = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8">
  <rect id="body" x="0" y="0" width="12" height="8" fill="#0000ff"/>
</svg>)svg";

const char* const skin = R"qml(
import QtQuick 2.0
import Pellor 1.0

Item {
    property alias document: doc
    property alias picture: pic
    property alias marker: mark
    // A literal source is set as the document is made, before the bindings that read it.
    SvgDocument { id: doc; source: "square.svg" }
    SvgItem {
        id: pic
        document: doc
        width: doc.width
        height: doc.height
        Component.onCompleted: setFill("body", "#ff0000")
    }
    SVGMarker { id: mark; svg: pic; topMargin: 2; bottomMargin: 3 }
}
)qml";

TEST(GuiQmlTypes, ASkinBuildsAndBindsTheSvgTypes)
{
    // Called twice on purpose: a repeated registration must neither log anything nor keep the
    // import below from resolving.
    Pellor::registerGuiQmlTypes();
    Pellor::registerGuiQmlTypes();
    QTemporaryDir dir;
    const QString path = dir.filePath("square.svg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(square);
    file.close();

    LogCapture log;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // No Skin.qml is ever written. The URL only gives the relative source "square.svg" a directory
    // to be found in.
    component.setData(skin, QUrl::fromLocalFile(dir.filePath("Skin.qml")));
    // Declared after the engine, so the objects are destroyed before it. The raw pointers taken
    // below are owned by this tree and valid only while it lives.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString() << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();

    auto* document = root->property("document").value<DeclarativeSvgDocument*>();
    auto* picture = root->property("picture").value<DeclarativeSvgItem*>();
    auto* marker = root->property("marker").value<SVGMarker*>();
    ASSERT_NE(document, nullptr);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(document->size(), QSize(12, 8));
    EXPECT_EQ(picture->declDoc(), document);
    EXPECT_EQ(marker->svg(), picture);
    EXPECT_EQ(marker->topMargin(), 2);
    EXPECT_EQ(marker->bottomMargin(), 3);

    // The restyled picture reaches the marker.
    QImage image(40, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    marker->draw(&painter, 20, 8);
    painter.end();
    // White would mean that nothing was painted here, blue that the marker had drawn the file's
    // own fill.
    EXPECT_EQ(image.pixel(20, 4), qRgb(255, 0, 0));
}

} // namespace GuiQmlTypesTest_cpp
