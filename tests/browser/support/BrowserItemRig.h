#pragma once
// The skin's "Browser" as a user meets it: a main window over a property tree with the real
// "/Engine/Browser" node, a skin written by the test around one Browser item, a user who
// never ran the program, and the widget browser the item builds over a real library.
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/BrowserQmlTypes.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/item/BrowserDeclarativeItem.h"
#include "controls/app/BrowserControl.h"
#include "controls/base/PellorNode.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "library/items/HashedMediaList.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"
#include "tests/app/support/SkinFolders.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/FreshHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace browseritemtest {

// A step the test waits for; generous for a loaded machine under a sanitizer.
constexpr int kPatienceMs = 30000;

/** The QML of a skin with one Browser item of the given geometry, a mouse area beneath it
    that counts the wheel turns it receives, and a drag item. */
inline QString browserSkinQml(double x, double y, double width, double height)
{
    return QStringLiteral("import QtQuick 2.0\n"
                          "import Pellor 1.0\n"
                          "Rectangle {\n"
                          "    objectName: \"browserSkinRoot\"\n"
                          "    width: 1320; height: 720\n"
                          "    color: \"#131317\"\n"
                          "    MouseArea {\n"
                          "        objectName: \"underBrowser\"\n"
                          "        property int wheels: 0\n"
                          "        anchors.fill: parent\n"
                          "        onWheel: wheels = wheels + 1\n"
                          "    }\n"
                          "    Text { objectName: \"dragLabel\"; id: dragLabel; text: \"\"; color: \"white\" }\n"
                          "    Browser {\n"
                          "        objectName: \"browser\"\n"
                          "        x: %1; y: %2; width: %3; height: %4\n"
                          "        dragItem: dragLabel\n"
                          "    }\n"
                          "}\n")
        .arg(x)
        .arg(y)
        .arg(width)
        .arg(height);
}

/** A song row of the file list: the file path below the file-system root. */
inline HashedMediaList::Item songRow(const QString& filePath, const QString& comment = QString(), bool found = true)
{
    SongPtr song(new Song(QStringLiteral("/FileSystem/"), filePath));
    song->setCustom1(comment);
    song->setFileFound(found);
    return HashedMediaList::Item(new MediaItem(FolderPtr(), song, nullptr));
}

/** The item of that name below from, among the items drawn, or null. */
inline QQuickItem* findItem(QQuickItem* from, const QString& name)
{
    if (from == nullptr || from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

/**
    The property tree, the main window and the skin. The window is built by start() (a test
    may set stored layout values first) and can be torn down and built again over the same
    tree, as a restart keeps the engine's saved values.
*/
class BrowserItemRig
{
public:
    BrowserItemRig()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
        Pellor::registerBrowserQmlTypes();
        patchQml();

        engine = new PellorNode(nullptr, "Engine", map.get(), nullptr);
        browserNode = new BrowserControl(engine.get(), map.get());
        engine->addChildNode(browserNode.get());
        map->registerProperty("/Client/Quit", TwoStateTranslator::createInitialState(false, false, "", ""), true);
        map->registerProperty("/Engine/SaveState", ActionTriggerTranslator::createInitialState(false, false, "", ""),
                              true);
        map->registerProperty("/Engine/ControlStates/Shift",
                              StringListTranslator::createInitialState(0, 0, std::string("Released,Pressed")), true);
        for (int deck = 1; deck <= 4; ++deck) {
            const std::string prefix = "/Engine/Deck" + std::to_string(deck) + "/Deck/";
            map->registerProperty((prefix + "TrackName").c_str(), StringTranslator::createInitialState("", true), true);
            map->registerProperty((prefix + "LoadTrackToDeck").c_str(),
                                  ActionTriggerTranslator::createInitialState(false, false, "", ""), true);
        }
        map->updateObservers();
        writeSkin(browserSkinQml(12, 180, 1281, 420));
    }
    ~BrowserItemRig()
    {
        stop();
        qunsetenv("PELLOR_GUI_SKINS_DIRECTORY");
    }

    /** Replaces the skin's main.qml (before start()). */
    void writeSkin(const QString& qml)
    {
        const QString skin = skins.path() + QStringLiteral("/Default");
        apptest::copySkinFolder(
            qEnvironmentVariable("ZORVANE_SOURCE_DIR") + QStringLiteral("/tests/app/fixtures/TestSkin"), skin);
        QFile main(skin + QStringLiteral("/main.qml"));
        ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream(&main) << qml;
    }

    /** Builds the window and loads the skin; true once the item exists. */
    bool start()
    {
        qputenv("PELLOR_GUI_SKINS_DIRECTORY", skins.path().toUtf8());
        gui = new PellorGUI(nullptr, map.get(), nullptr, nullptr);
        gui->init();
        gui->loadPellorUI();
        return item() != nullptr;
    }
    /** Takes the window (and with it the item and the widget browser) down. */
    void stop()
    {
        delete gui;
        gui = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    /** start(), then waits until the item has announced readiness and placed the widget. */
    bool startReady()
    {
        return start() && testsupport::processEventsUntil([this] { return isPlaced(); }, kPatienceMs);
    }

    PellorDeclarativeView* view() const { return gui != nullptr ? gui->view() : nullptr; }
    QQuickItem* qmlItem(const char* name) const
    {
        return findItem(view() != nullptr ? view()->rootObject() : nullptr, QLatin1String(name));
    }
    BrowserDeclarativeItem* item() const { return qobject_cast<BrowserDeclarativeItem*>(qmlItem("browser")); }
    PellorBrowserController* widget() const { return item() != nullptr ? item()->widgetBrowser() : nullptr; }

    /** Where the widget must be: the item's rectangle in the window, both corners inclusive. */
    QRect expectedGeometry() const
    {
        BrowserDeclarativeItem* browser = item();
        const QPointF topLeft = browser->mapToScene(QPointF(0, 0));
        const QPointF bottomRight = browser->mapToScene(QPointF(browser->width(), browser->height()));
        return QRect(view()->mapTo(gui, topLeft.toPoint()), view()->mapTo(gui, bottomRight.toPoint()));
    }
    bool isPlaced() const
    {
        return gui != nullptr && gui->scriptRoot()->pellorReady() && widget() != nullptr
            && widget()->geometry() == expectedGeometry();
    }

    Property* property(const char* path) const { return map->getProperty(path); }
    template <typename T>
    T* translator(const char* path) const
    {
        return dynamic_cast<T*>(property(path)->translator());
    }
    int currentView() const { return translator<StringListTranslator>("/Engine/Browser/CurrentView")->currentIdx(); }
    void setCurrentView(int index)
    {
        translator<StringListTranslator>("/Engine/Browser/CurrentView")->setCurrentIdx(index);
    }
    /** Presses a trigger, as a key assignment does: on, then off again. */
    void press(const char* path)
    {
        auto* trigger = translator<TwoStateTranslator>(path);
        ASSERT_NE(trigger, nullptr) << path;
        trigger->toggle(true);
        trigger->toggle(false);
    }
    /** Shows rows in the file list and makes the first current. */
    void showRows(const HashedMediaList& rows)
    {
        widget()->audioDataModel()->setMediaList(&rows, &rows);
        QTreeView* files = widget()->fileListTreeView();
        files->setCurrentIndex(files->model()->index(0, 0));
    }

    controlstest::FreshHome home;
    QTemporaryDir skins;
    zem::refptr<StateMap> map;
    zem::refptr<PellorNode> engine;
    zem::refptr<BrowserControl> browserNode;
    PellorGUI* gui = nullptr;
};

} // namespace browseritemtest
