// The skins' drag and drop zones in a window: drags offered to a drop zone are accepted
// or refused by their content, drops report the file or the deck, and the drag zones
// start a drag (with its data and picture) once the pointer moved far enough.
#include "gui/GuiQmlTypes.h"
#include "gui/dragdrop/QmlDragZone.h"
#include "gui/dragdrop/QmlDropZone.h"
#include "gui/dragdrop/QmlFileDragZone.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStyleHints>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace DragAndDropZoneTest_cpp {

// Later siblings lie on top, so both drag zones cover the MouseArea, which counts each press that
// gets through to it. The drop zone starts at x 200, to the right of that area. SetUp finds the
// zones by objectName, and the positions the tests use (50, 150 and 250) rely on this layout.
const char* const skin = R"qml(
import QtQuick 2.0
import Pellor 1.0

Item {
    width: 300; height: 100
    property int pressesBelow: 0
    // A picture that shows the kind of file it stands for, seen only while dragging.
    Rectangle {
        id: picture
        objectName: "picture"
        visible: false
        property string filePath
        width: 40; height: 20
        color: filePath.slice(-4) === ".mp3" ? "#ff0000" : "#0000ff"
    }
    MouseArea { x: 0; y: 0; width: 200; height: 100; onPressed: pressesBelow++ }
    DropZone { objectName: "drop"; x: 200; y: 0; width: 100; height: 100 }
    FileDragZone { objectName: "file"; x: 0; y: 0; width: 100; height: 100; dragItem: picture }
    DragZone { objectName: "deck"; x: 100; y: 0; width: 100; height: 100; dragItem: picture }
}
)qml";

// The strings are parsed as URLs rather than paths, so a case can also offer one that is no local
// file. The caller owns the result.
QMimeData* fileUrls(std::initializer_list<const char*> urls)
{
    auto* data = new QMimeData;
    QList<QUrl> list;
    for (const char* url : urls)
        list.append(QUrl(QString::fromLatin1(url)));
    data->setUrls(list);
    return data;
}

// Adds the deck bytes to data and returns the same object, so ownership passes through to the
// caller. The default argument makes a new object on each call. The bytes are taken raw so that a
// case can offer a malformed deck.
QMimeData* deck(const QByteArray& bytes, QMimeData* data = new QMimeData)
{
    data->setData(QStringLiteral("INSTANTDOUBLEPROVIDER"), bytes);
    return data;
}

/** A drag on a real display runs until the button is released on it, which no test
    event does; the offscreen platform ends a drag at once. */
#define SKIP_ON_A_DISPLAY()                                                                                            \
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))                                                 \
    GTEST_SKIP() << "a drag on a display waits for a real button release"

// Loads the skin into a window and stands in for the platform: drag and mouse events go to the
// window, and Qt Quick finds the zone under the position. What the drop zone reports is kept in
// m_dropped and m_droppedDeck, which a test has to reset before each drop it checks.
class Zones : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types must be registered before the component is compiled, or the skin's Pellor
        // import and its zones cannot be resolved.
        Pellor::registerGuiQmlTypes();
        QQmlComponent component(&m_engine);
        component.setData(skin, QUrl());
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(m_root, nullptr) << component.errorString().toStdString();
        // The visual parent puts the item into the window's scene, without which it would get no
        // events. It does not take ownership, which stays with m_root.
        m_root->setParentItem(m_window.contentItem());
        m_window.resize(300, 100);
        m_window.show();
        ASSERT_TRUE(testsupport::processEventsUntil([this] { return m_window.isExposed(); }));
        m_drop = m_root->findChild<QmlDropZone*>(QStringLiteral("drop"));
        m_file = m_root->findChild<QmlFileDragZone*>(QStringLiteral("file"));
        m_deck = m_root->findChild<QmlDragZone*>(QStringLiteral("deck"));
        ASSERT_NE(m_drop, nullptr);
        ASSERT_NE(m_file, nullptr);
        ASSERT_NE(m_deck, nullptr);
        QObject::connect(m_drop, &QmlDropZone::fileDropped, [this](const QString& path) { m_dropped = path; });
        QObject::connect(m_drop, &QmlDropZone::instantDoubleDropped, [this](int index) { m_droppedDeck = index; });
    }

    /** Nothing but the drop zone's own messages: no QML warning. */
    void TearDown() override
    {
        // The drop zone's refusal of a malformed deck passes this filter. Other captured messages,
        // such as a binding error in the skin, fail the test even when its own checks held.
        for (const QString& message : m_log.messages()) {
            EXPECT_TRUE(message.contains(QLatin1String("QmlDropZone::"))) << message.toStdString();
        }
    }

    std::string logText() const { return m_log.messages().join('\n').toStdString(); }

    /** Offers the data to the window over the drop zone; true when the drag is taken. */
    bool enter(const QMimeData* data)
    {
        // The point lies inside the drop zone, which spans x 200 to 300. sendEvent delivers before
        // it returns, so the answer can be read from the event at once; the data stays the
        // caller's.
        QDragEnterEvent event(QPoint(250, 50), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &event);
        return event.isAccepted();
    }

    /** Drops the data where it entered. */
    void drop(const QMimeData* data)
    {
        QDropEvent event(QPointF(250, 50), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &event);
    }

    void mouse(QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
    {
        // The button is the one that changed, while buttons are those still held afterwards. A
        // release therefore names the left button here but passes NoButton as held.
        QMouseEvent event(type, position, position, m_window.mapToGlobal(position.toPoint()), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &event);
    }

    /** Presses at the position, moves by dx with the button down and releases; the drag
        started, if one did. */
    QDrag* pressAndMove(QPointF position, double dx)
    {
        // A drag from an earlier call may still be a child of the window. Left there, it would be
        // found below and reported as a start that never happened. For the same reason a returned
        // drag is valid only until the next call or the next run of the event loop.
        for (QDrag* old : m_window.findChildren<QDrag*>())
            delete old;
        mouse(QEvent::MouseButtonPress, position, Qt::LeftButton);
        mouse(QEvent::MouseMove, position + QPointF(dx, 0), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, position + QPointF(dx, 0), Qt::NoButton);
        // The drag object is deleted later, once the event loop runs again.
        const QList<QDrag*> drags = m_window.findChildren<QDrag*>();
        // One gesture may start one drag at most; two would mean that a second zone reacted or
        // that one zone started twice.
        EXPECT_LE(drags.size(), 1);
        return drags.isEmpty() ? nullptr : drags.first();
    }

    // Members are destroyed in reverse order: the root item goes before the window and the engine
    // it depends on, and the log capture, declared first, outlasts them all.
    LogCapture m_log;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    QmlDropZone* m_drop = nullptr;
    QmlFileDragZone* m_file = nullptr;
    QmlDragZone* m_deck = nullptr;
    // Empty means that no signal came. That has to differ from every reported value, since -1 is
    // an index a drop can really deliver.
    std::optional<QString> m_dropped;
    std::optional<int> m_droppedDeck;
};

// A case with neither a file nor a deck expects a refusal. One that names either expects the drag
// to be taken and just that signal to fire, the other staying empty.
TEST_F(Zones, DropZonesTakeWhatMatchesTheirFileTypes)
{
    const struct
    {
        const char* what;
        QStringList types;
        // A function rather than an object, so that each case builds its data only when its turn
        // comes and the loop can own it.
        QMimeData* (*data)();
        std::optional<QString> file;
        std::optional<int> deck;
    } cases[] = {
        {"any file without types", {}, [] { return fileUrls({"file:///music/a.wav"}); }, "/music/a.wav", {}},
        {"an mp3 in capitals", {"*.mp3"}, [] { return fileUrls({"file:///music/a.MP3"}); }, "/music/a.MP3", {}},
        {"a name that only contains .mp3", {"*.mp3"}, [] { return fileUrls({"file:///music/a.mp3.txt"}); }, {}, {}},
        {"the second of two types", {"*.mp3", "*.wav"}, [] { return fileUrls({"file:///a.wav"}); }, "/a.wav", {}},
        {"a dot is no wildcard", {"*.mp3"}, [] { return fileUrls({"file:///music/amp3"}); }, {}, {}},
        {"plain text with a file",
         {},
         [] {
             // The same URL without text is taken in the first case, so the added text alone makes
             // the difference.
             QMimeData* data = fileUrls({"file:///music/a.wav"});
             data->setText(QStringLiteral("a.wav"));
             return data;
         },
         {},
         {}},
        {"two files",
         {},
         [] {
             return fileUrls({"file:///a.wav", "file:///b.wav"});
         },
         {},
         {}},
        {"two files and a deck",
         {},
         [] {
             // Two files are refused on their own, as the case before shows. With a deck beside
             // them the drag is taken for the deck, and no file is reported.
             return deck(QmlDragZone::encodeDeckIndex(3), fileUrls({"file:///a.wav", "file:///b.wav"}));
         },
         {},
         3},
        {"a deck", {"*.mp3"}, [] { return deck(QmlDragZone::encodeDeckIndex(2)); }, {}, 2},
        {"a deck without a number", {}, [] { return deck(QByteArray("\x02\x00", 2)); }, {}, {}},
        {"a URL that is no file", {}, [] { return fileUrls({"http://example.org/a.mp3"}); }, {}, {}},
        {"nothing", {}, [] { return new QMimeData; }, {}, {}},
    };
    for (const auto& c : cases) {
        m_drop->setSupportedFileTypes(c.types);
        EXPECT_EQ(m_drop->getSupportedFileTypes(), c.types) << c.what;
        // All cases share one drop zone, so a result left from the case before would hide a
        // missing signal or look like a wrong one.
        m_dropped.reset();
        m_droppedDeck.reset();
        std::unique_ptr<QMimeData> data(c.data());
        const bool taken = c.file.has_value() || c.deck.has_value();
        EXPECT_EQ(enter(data.get()), taken) << c.what;
        // The drop is sent even after a refused enter, to show that it reports nothing then.
        drop(data.get());
        EXPECT_EQ(m_dropped, c.file) << c.what;
        EXPECT_EQ(m_droppedDeck, c.deck) << c.what;
    }
    // The two-byte deck goes through both enter and drop, yet the whole table may log its refusal
    // just once.
    EXPECT_EQ(m_log.count(QStringLiteral("refused a deck drag of 2 bytes")), 1) << logText();
}

// The third call repeats the list of the second and still has to count, so listeners cannot take
// the signal as proof of a different value.
TEST_F(Zones, SettingTheFileTypesAlwaysSignals)
{
    int changes = 0;
    QObject::connect(m_drop, &QmlDropZone::supportedFileTypesChanged, [&] { ++changes; });
    m_drop->setSupportedFileTypes({});
    m_drop->setSupportedFileTypes({QStringLiteral("*.mp3")});
    m_drop->setSupportedFileTypes({QStringLiteral("*.mp3")});
    EXPECT_EQ(changes, 3);
}

// Takes the index all the way round: the deck zone encodes it into the drag's four bytes, and the
// drop zone decodes those same bytes and reports it.
TEST_F(Zones, ADeckDragDropsTheDeckIndex)
{
    SKIP_ON_A_DISPLAY();
    const struct
    {
        std::optional<int> index;
        int dropped;
    } cases[] = {{2, 2}, {0, 0}, {std::nullopt, -1}};
    for (const auto& c : cases) {
        // The cases share one zone, so the case without an index has to set -1 itself; otherwise
        // the 0 of the case before would still be there.
        if (c.index)
            m_deck->setDeckIndex(*c.index);
        else
            m_deck->setDeckIndex(-1);
        m_deck->setAllowDrag(true);
        // The pointer goes from x 150 to 170, inside the deck zone. The 20 pixels have to be no
        // less than the platform's drag distance for a drag to start.
        QDrag* drag = pressAndMove(QPointF(150, 50), 20);
        ASSERT_NE(drag, nullptr);
        ASSERT_NE(drag->mimeData(), nullptr);
        EXPECT_EQ(drag->mimeData()->data(QStringLiteral("INSTANTDOUBLEPROVIDER")).size(), 4);
        m_droppedDeck.reset();
        EXPECT_TRUE(enter(drag->mimeData()));
        drop(drag->mimeData());
        // An empty optional equals no int, so a drop that sends no signal fails here even where -1
        // is expected.
        EXPECT_EQ(m_droppedDeck, c.dropped);
    }
}

TEST_F(Zones, DragsStartOnlyWhenAllowedAndFarEnough)
{
    SKIP_ON_A_DISPLAY();
    // Read from the platform so that the edge cases follow its setting. With a distance of 10, a
    // move of 9 starts nothing and a move of 10 does: the limit itself counts as far enough.
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    m_file->setFilePath(QStringLiteral("/music/a.mp3"));
    const struct
    {
        const char* what;
        bool allow;
        double dx;
        bool starts;
    } cases[] = {
        {"not allowed", false, 40, false},
        {"just short of the distance", true, distance - 1.0, false},
        {"at the distance", true, double(distance), true},
        {"beyond it", true, 40, true},
    };
    for (const auto& c : cases) {
        m_file->setAllowDrag(c.allow);
        m_deck->setAllowDrag(c.allow);
        // Read anew for each case and compared after both gestures. The count must stand still
        // even when dragging is not allowed, so a zone takes the press whether or not it may start
        // a drag.
        const int pressesBelow = m_root->property("pressesBelow").toInt();
        EXPECT_EQ(pressAndMove(QPointF(50, 50), c.dx) != nullptr, c.starts) << c.what << " (file)";
        // This call deletes the file zone's drag from the line before, which is fine because only
        // its presence was compared.
        EXPECT_EQ(pressAndMove(QPointF(150, 50), c.dx) != nullptr, c.starts) << c.what << " (deck)";
        // The zones keep every press from the area below.
        EXPECT_EQ(m_root->property("pressesBelow").toInt(), pressesBelow) << c.what;
    }
}

// The picture's colour depends on its filePath, so the right colour shows that the path reached
// the drag item before its image was taken. The second case would come out red if the image of the
// first were used again.
TEST_F(Zones, AFileDragCarriesTheFileAndItsPicture)
{
    SKIP_ON_A_DISPLAY();
    const struct
    {
        const char* path;
        QRgb colour;
    } cases[] = {
        {"/music/a.mp3", qRgb(255, 0, 0)},
        {"/music/b.wav", qRgb(0, 0, 255)},
    };
    for (const auto& c : cases) {
        m_file->setFilePath(QString::fromLatin1(c.path));
        m_file->setAllowDrag(true);
        QDrag* drag = pressAndMove(QPointF(50, 50), 20);
        ASSERT_NE(drag, nullptr) << c.path;
        ASSERT_NE(drag->mimeData(), nullptr);
        EXPECT_EQ(drag->mimeData()->urls(), QList<QUrl> {QUrl::fromLocalFile(QString::fromLatin1(c.path))});
        QObject* picture = m_root->findChild<QObject*>(QStringLiteral("picture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->property("filePath").toString(), QString::fromLatin1(c.path));
        // The item is invisible in the skin, yet the drag must carry it at its full 40 by 20 size.
        // The pixel checked next, (20, 10), is its centre.
        const QImage image = drag->pixmap().toImage();
        ASSERT_EQ(image.size(), QSize(40, 20)) << c.path;
        // Comparing names leaves alpha out and makes a failure print readable values such as
        // #ff0000.
        EXPECT_EQ(QColor(image.pixel(20, 10)).name().toStdString(), QColor(c.colour).name().toStdString()) << c.path;
        // Half the picture's width and its full height: the pointer holds it at the middle of its
        // bottom edge.
        EXPECT_EQ(drag->hotSpot(), QPoint(20, 20));
    }
}

TEST_F(Zones, WithoutADragItemADragHasNoPicture)
{
    SKIP_ON_A_DISPLAY();
    // Takes away the picture the skin had set. The drag must still start and carry the same deck
    // bytes, so the data does not depend on having a picture.
    m_deck->setDragItem(nullptr);
    m_deck->setAllowDrag(true);
    m_deck->setDeckIndex(1);
    QDrag* drag = pressAndMove(QPointF(150, 50), 20);
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(drag->pixmap().isNull());
    EXPECT_EQ(drag->mimeData()->data(QStringLiteral("INSTANTDOUBLEPROVIDER")), QmlDragZone::encodeDeckIndex(1));
}

} // namespace DragAndDropZoneTest_cpp
