#pragma once
// A QML scene in a shown window, driven by the pointer and the keyboard as Qt Quick
// delivers them (through the window to the items).
#include "gui/GuiQmlTypes.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

/** One QML document in a shown window; the QML log is captured for checks. */
class QuickScene
{
public:
    QuickScene()
    {
        Pellor::registerGuiQmlTypes();
        m_window.resize(400, 200);
    }

    ~QuickScene()
    {
        m_root.reset();
        m_window.close();
    }

    /** Builds the document and shows it; false (with the errors added) when it fails. */
    ::testing::AssertionResult load(const char* qml)
    {
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("file:///Scene.qml")));
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_root)
            return ::testing::AssertionFailure() << component.errorString().toStdString();
        m_root->setParentItem(m_window.contentItem());
        m_window.show();
        m_window.requestActivate();
        if (!processEventsUntil([this] { return m_window.isExposed(); }))
            return ::testing::AssertionFailure() << "the window was never exposed";
        return ::testing::AssertionSuccess();
    }

    /** The object of a QML id below the root (the root's property of that name). */
    template <class T>
    T* find(const char* name) const
    {
        return m_root->property(name).value<T*>();
    }

    QQuickWindow& window() { return m_window; }
    QQuickItem* root() const { return m_root.get(); }
    LogCapture& log() { return m_log; }

    /** A press (or release, double click) at a point of an item, as the window gets it. */
    void mouse(QEvent::Type type, QQuickItem* item, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF scene = item->mapToScene(at);
        QMouseEvent event(type, scene, scene, m_window.mapToGlobal(scene.toPoint()), button, buttons, modifiers);
        QCoreApplication::sendEvent(&m_window, &event);
    }

    /** A click with one button: press and release. */
    void click(QQuickItem* item, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, item, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, item, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }

    /** A double click as the platform delivers one: press, release, press, double click,
        release. */
    void doubleClick(QQuickItem* item, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        click(item, at, modifiers);
        mouse(QEvent::MouseButtonPress, item, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonDblClick, item, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, item, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }

    /** A key pressed and released, delivered to the window's focus item. */
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&m_window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(&m_window, &release);
    }

    /** Each character typed as a key of its own. */
    void type(const QString& text)
    {
        for (const QChar c : text)
            key(keyOf(c), Qt::NoModifier, QString(c));
    }

private:
    static int keyOf(QChar c)
    {
        const QChar upper = c.toUpper();
        if (upper.unicode() < 0x80)
            return upper.unicode();
        return Qt::Key_unknown;
    }

    LogCapture m_log;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace testsupport
