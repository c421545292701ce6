#pragma once
// A skin fragment shown in a real window: built from QML text in module "Pellor" 1.0, its
// items found by object name or by the root's property, the QML warnings it causes and the
// rest of the log kept, the mouse and the keyboard driven through the window as a user's
// reach it, and the window grabbed as the screen shows it.
#include "gui/GuiQmlTypes.h"
#include "tests/common/LogCapture.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace guitest {

class QmlScene
{
public:
    QmlScene()
    {
        Pellor::registerGuiQmlTypes();
        m_view.engine()->setOutputWarningsToStandardError(false);
        QObject::connect(m_view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                m_warnings << warning.toString();
        });
    }

    /** Shows the QML text (imports QtQuick 2.12 and Pellor 1.0 are added) at base, the URL
        its relative names resolve against; true when it built and is on the screen. */
    bool show(const QString& qml, const QUrl& base = QUrl(QStringLiteral("file:///scene/Scene.qml")))
    {
        const QString document = QStringLiteral("import QtQuick 2.12\nimport Pellor 1.0\n") + qml;
        QQmlComponent component(m_view.engine());
        component.setData(document.toUtf8(), base);
        m_root = qobject_cast<QQuickItem*>(component.create());
        if (m_root == nullptr) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        m_root->setParentItem(m_view.contentItem());
        m_root->setParent(m_view.contentItem());
        m_view.resize(int(m_root->width()), int(m_root->height()));
        m_view.show();
        m_view.requestActivate();
        return testsupport::processEventsUntil([this] { return m_view.isExposed(); });
    }

    /** The item of that object name, or null. */
    template <typename T = QQuickItem>
    T* item(const QString& name) const
    {
        return qobject_cast<T*>(findNamed(m_root, name));
    }

    /** The object a property of the root holds (a QML id the root exposes by an alias), or
        null. */
    template <typename T = QQuickItem>
    T* find(const QString& property) const
    {
        if (m_root == nullptr)
            return nullptr;
        return qobject_cast<T*>(m_root->property(property.toUtf8().constData()).template value<QObject*>());
    }

    QQuickItem* root() const { return m_root; }
    QQuickView& view() { return m_view; }

    /** Every other message logged while the scene lives (the QML warnings are kept apart). */
    LogCapture& log() { return m_log; }

    /** The QML warnings so far, taken. */
    QStringList takeWarnings()
    {
        QStringList taken;
        taken.swap(m_warnings);
        return taken;
    }

    /** True where the window can be grabbed (not on the offscreen platform). */
    static bool canGrab() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

    /** The window as shown, in device pixels. */
    QImage grab() { return m_view.grabWindow().convertToFormat(QImage::Format_ARGB32); }

    /** A mouse event through the window, at a point of the window. */
    void mouse(QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, at, at, m_view.mapToGlobal(at.toPoint()), button, buttons, modifiers);
        QCoreApplication::sendEvent(&m_view, &event);
    }

    /** A mouse event through the window, at a point of an item. */
    void mouse(QEvent::Type type, QQuickItem* item, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(type, item->mapToScene(at), button, buttons, modifiers);
    }

    /** A left click at a point of an item: press and release. */
    void click(QQuickItem* item, const QPointF& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, item, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, item, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }

    /** A left double click as the platform delivers one: press, release, press, double
        click, release. */
    void doubleClick(QQuickItem* item, const QPointF& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        click(item, at, modifiers);
        mouse(QEvent::MouseButtonPress, item, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonDblClick, item, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, item, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }

    /** A key pressed and released through the window, to its focus item. */
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&m_view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(&m_view, &release);
    }

    /** Each character typed as a key of its own. */
    void type(const QString& text)
    {
        for (const QChar c : text)
            key(keyOf(c), Qt::NoModifier, QString(c));
    }

    /** The key that types a character: its upper case for ASCII, else Key_unknown. */
    static int keyOf(QChar c)
    {
        const QChar upper = c.toUpper();
        if (upper.unicode() < 0x80)
            return upper.unicode();
        return Qt::Key_unknown;
    }

    /** A vertical wheel notch (or delta) through the window. */
    void wheel(const QPointF& at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(at, m_view.mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&m_view, &event);
    }

private:
    static QObject* findNamed(QQuickItem* from, const QString& name)
    {
        if (from == nullptr)
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem* child : from->childItems())
            if (QObject* found = findNamed(child, name))
                return found;
        for (QObject* child : from->children())
            if (child->objectName() == name)
                return child;
        return nullptr;
    }

    // First in, last out: it also takes what the view logs as it goes.
    LogCapture m_log;
    QQuickView m_view;
    QQuickItem* m_root = nullptr;
    QStringList m_warnings;
};

/** Fails the test when the scene wrote QML warnings; takes them. */
#define EXPECT_NO_QML_WARNINGS(scene)                                                                                  \
    do {                                                                                                               \
        const QStringList warnings_ = (scene).takeWarnings();                                                          \
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();                           \
    } while (false)

} // namespace guitest
