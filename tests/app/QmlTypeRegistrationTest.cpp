// The program's QML modules after one registration: what "Pellor" 1.0 lets a skin create and
// what it refuses, the later libraries' types arriving through their hooks, and "Effects" 1.0
// against Qt's own graphics effects, used as layer effects in a scene (the software scene graph
// draws no shader effects: the effects' properties are what is checked).
#include "app/qml/PatchQml.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsColorizeEffect>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QDebug>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace QmlTypeRegistrationTest_cpp {

// Set in main, before anything registers: each hook must run once, inside patchQml().
std::atomic<int> guiItemsHookCalls {0};
std::atomic<int> browserHookCalls {0};

void registerGuiItems()
{
    ++guiItemsHookCalls;
    qmlRegisterType<QObject>("Pellor", 1, 0, "HookedGuiItem");
}

void registerBrowser()
{
    ++browserHookCalls;
    qmlRegisterType<QObject>("Pellor", 1, 0, "HookedBrowserItem");
}

/** The item of that name below item in the scene (a layer's effect has no QObject parent). */
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

class QmlRegistration : public ::testing::Test
{
protected:
    QmlRegistration() { patchQml(); }

    void TearDown() override
    {
        // A QML warning (an unknown name, a failed binding) fails the test. Qt's Gaussian blur
        // says once per process that it found no OpenGL to ask about its limits, as on every
        // machine drawing with the software scene graph: that note is not ours to fix.
        QStringList messages = m_log.messages();
        messages.removeAll(QStringLiteral("failed to acquire GL context to resolve capabilities, using defaults.."));
        EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    }

    /** The component of a QML text; ready or not. */
    std::unique_ptr<QQmlComponent> component(const QByteArray& qml)
    {
        auto made = std::make_unique<QQmlComponent>(&m_engine);
        made->setData(qml, QUrl());
        return made;
    }
    /** An object made from a QML text, or null (the errors fail the test). */
    std::unique_ptr<QObject> create(const QByteArray& qml)
    {
        auto made = component(qml);
        std::unique_ptr<QObject> object(made->isReady() ? made->create() : nullptr);
        EXPECT_TRUE(object) << qPrintable(made->errorString());
        return object;
    }

    LogCapture m_log;
    QQmlEngine m_engine;
};

TEST_F(QmlRegistration, PellorModuleCreatesItsTypesAndRefusesTheWrappers)
{
    for (const char* type : {"FontProperty", "PellorStringListPropertyModel", "PellorChildListPropertyModel",
                             "HookedGuiItem", "HookedBrowserItem"}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(create(QByteArray("import Pellor 1.0\n") + type + " {}"));
    }
    // Made only by the program, around a property, a deck or a property's value.
    for (const char* type : {"QObjProperty", "QObjColorProperty", "Sampler", "Translator"}) {
        SCOPED_TRACE(type);
        auto made = component(QByteArray("import Pellor 1.0\n") + type + " {}");
        EXPECT_TRUE(made->isError());
        EXPECT_FALSE(made->errorString().contains("is not a type")) << qPrintable(made->errorString());
    }
    // Only version 1.0 exists.
    EXPECT_TRUE(component("import Pellor 2.0\nFontProperty {}")->isError());
}

TEST_F(QmlRegistration, LaterLibrariesRegisterThroughTheirHooksOnce)
{
    patchQml();
    EXPECT_EQ(guiItemsHookCalls, 1);
    EXPECT_EQ(browserHookCalls, 1);
}

/** A graphics effect of Qt's and the QML type standing for it. */
struct EffectPeer
{
    const char* qmlType;
    std::unique_ptr<QGraphicsEffect> qt;
};

TEST_F(QmlRegistration, EffectsHaveThePropertiesAndDefaultsOfQtsGraphicsEffects)
{
    EffectPeer peers[] = {{"Blur", std::make_unique<QGraphicsBlurEffect>()},
                          {"Colorize", std::make_unique<QGraphicsColorizeEffect>()},
                          {"DropShadow", std::make_unique<QGraphicsDropShadowEffect>()},
                          {"Opacity", std::make_unique<QGraphicsOpacityEffect>()}};
    for (const EffectPeer& peer : peers) {
        SCOPED_TRACE(peer.qmlType);
        auto effect = create(QByteArray("import Effects 1.0\n") + peer.qmlType + " {}");
        ASSERT_TRUE(effect);
        EXPECT_TRUE(qobject_cast<QQuickItem*>(effect.get())) << "a layer effect is an item";
        EXPECT_TRUE(effect->metaObject()->indexOfProperty("source") >= 0) << "the layer hands its texture to source";
        const QMetaObject* qt = peer.qt->metaObject();
        for (int i = QGraphicsEffect::staticMetaObject.propertyCount(); i < qt->propertyCount(); ++i) {
            const QMetaProperty property = qt->property(i);
            SCOPED_TRACE(property.name());
            ASSERT_GE(effect->metaObject()->indexOfProperty(property.name()), 0);
            const QVariant theirs = property.read(peer.qt.get());
            const QVariant ours = effect->property(property.name());
            switch (theirs.userType()) {
            case QMetaType::QColor: EXPECT_EQ(ours.value<QColor>().rgba(), theirs.value<QColor>().rgba()); break;
            case QMetaType::QPointF: EXPECT_EQ(ours.toPointF(), theirs.toPointF()); break;
            case QMetaType::QBrush:
                // A mask is an item here; none by default, as Qt's is an empty brush.
                EXPECT_EQ(ours.value<QQuickItem*>(), nullptr);
                break;
            default:
                if (property.isEnumType())
                    EXPECT_EQ(ours.toInt(), theirs.toInt());
                else
                    EXPECT_DOUBLE_EQ(ours.toDouble(), theirs.toDouble());
            }
        }
    }
}

TEST_F(QmlRegistration, EffectPropertiesWorkTogether)
{
    auto shadow = create("import Effects 1.0\nDropShadow {}");
    ASSERT_TRUE(shadow);
    shadow->setProperty("xOffset", 3);
    EXPECT_EQ(shadow->property("offset").toPointF(), QPointF(3, 8));
    shadow->setProperty("offset", QPointF(-2, 5));
    EXPECT_EQ(shadow->property("xOffset").toReal(), -2);
    EXPECT_EQ(shadow->property("yOffset").toReal(), 5);
    // Drawn by Qt's drop shadow with the same offset.
    EXPECT_EQ(shadow->property("horizontalOffset").toReal(), -2);
    EXPECT_EQ(shadow->property("verticalOffset").toReal(), 5);

    // A skin's offset, and a skin's binding on one half, which survives the other's changes.
    auto given = create("import Effects 1.0\nDropShadow { offset: Qt.point(1, 2) }");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->property("xOffset").toReal(), 1);
    EXPECT_EQ(given->property("yOffset").toReal(), 2);
    auto bound =
        create("import QtQuick 2.12\nimport Effects 1.0\n"
               "Item { id: root; property real shift: 2; property Item shadow: DropShadow { xOffset: root.shift } }");
    ASSERT_TRUE(bound);
    auto* boundShadow = bound->property("shadow").value<QQuickItem*>();
    ASSERT_NE(boundShadow, nullptr);
    EXPECT_EQ(boundShadow->property("offset").toPointF(), QPointF(2, 8));
    bound->setProperty("shift", 6);
    boundShadow->setProperty("yOffset", 1);
    bound->setProperty("shift", 7);
    EXPECT_EQ(boundShadow->property("offset").toPointF(), QPointF(7, 1));

    auto blur = create("import Effects 1.0\nBlur { blurRadius: 4; blurHints: Blur.QualityHint }");
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->property("blurHints").toInt(), int(QGraphicsBlurEffect::QualityHint));
    EXPECT_EQ(blur->property("radius").toReal(), 4);
}

TEST_F(QmlRegistration, EffectsServeAsLayerEffects)
{
    auto root =
        create("import QtQuick 2.12\nimport Effects 1.0\n"
               "Item { width: 240; height: 60\n"
               " Rectangle { x: 0; width: 60; height: 60; color: \"red\"; layer.enabled: true\n"
               "  layer.effect: Blur { objectName: \"blur\"; blurRadius: 3 } }\n"
               " Rectangle { x: 60; width: 60; height: 60; color: \"green\"; layer.enabled: true\n"
               "  layer.effect: Colorize { objectName: \"colorize\"; color: \"blue\"; strength: 0.5 } }\n"
               " Rectangle { x: 120; width: 60; height: 60; color: \"blue\"; layer.enabled: true\n"
               "  layer.effect: DropShadow { objectName: \"shadow\"; xOffset: 2 } }\n"
               " Rectangle { objectName: \"faded\"; x: 180; width: 60; height: 60; color: \"black\"; opacity: 0.5\n"
               "  layer.enabled: true\n"
               "  layer.effect: Opacity { objectName: \"opacity\"; opacity: 0.25 } } }");
    ASSERT_TRUE(root);
    auto* item = qobject_cast<QQuickItem*>(root.get());
    ASSERT_NE(item, nullptr);

    // In a scene, but not drawn: the software scene graph draws no shader effects, and Qt's
    // shader effect items leave their materials behind when it is asked to.
    QQuickRenderControl control;
    {
        QQuickWindow window(&control);
        window.setGeometry(0, 0, 240, 60);
        window.contentItem()->setSize(QSizeF(240, 60));
        item->setParentItem(window.contentItem());
        control.polishItems();

        struct Expected
        {
            const char* name;
            const char* property;
            QVariant value;
        };
        const Expected expected[] = {{"blur", "blurRadius", 3.0},
                                     {"colorize", "strength", 0.5},
                                     {"shadow", "offset", QPointF(2, 8)},
                                     {"opacity", "requestedOpacity", 0.25}};
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.name);
            QQuickItem* effect = findItem(window.contentItem(), QString::fromLatin1(e.name));
            ASSERT_NE(effect, nullptr) << "the layer made its effect";
            QString shown;
            QDebug(&shown) << effect->property(e.property);
            EXPECT_EQ(effect->property(e.property), e.value) << qPrintable(shown);
            EXPECT_EQ(effect->size(), QSizeF(60, 60)) << "the effect covers its item";
        }
        // The layer copies its item's opacity onto the effect item; the item is still drawn at
        // its own opacity times the effect's, whoever set which last.
        QQuickItem* faded = findItem(item, QStringLiteral("faded"));
        QQuickItem* opacity = findItem(item, QStringLiteral("opacity"));
        ASSERT_NE(faded, nullptr);
        ASSERT_NE(opacity, nullptr);
        auto drawn = [opacity] { return opacity->opacity() * opacity->property("drawnOpacity").toReal(); };
        EXPECT_DOUBLE_EQ(drawn(), 0.5 * 0.25);
        faded->setOpacity(0.8);
        EXPECT_DOUBLE_EQ(drawn(), 0.8 * 0.25);
        QCoreApplication::processEvents(); // the effect has settled
        // A skin's setting after the layer's copy is the skin's.
        EXPECT_TRUE(QQmlProperty::write(opacity, QStringLiteral("opacity"), 0.6));
        EXPECT_DOUBLE_EQ(drawn(), 0.8 * 0.6);
        EXPECT_DOUBLE_EQ(opacity->property("requestedOpacity").toReal(), 0.6);
        faded->setOpacity(1);
        EXPECT_DOUBLE_EQ(drawn(), 0.6);

        item->setParentItem(nullptr);
        root.reset();
    }
}

} // namespace QmlTypeRegistrationTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Gui, [] {
        Pellor::setGuiItemsRegistration(&QmlTypeRegistrationTest_cpp::registerGuiItems);
        Pellor::setBrowserRegistration(&QmlTypeRegistrationTest_cpp::registerBrowser);
    });
}
