#pragma once
// A skin fragment shown in a real window: built from QML text in module "Pellor" 1.0, its
// items found by object name, the QML warnings it causes kept, the mouse driven through
// the window as a user's reaches it, and the window grabbed as the screen shows it.
#include "gui/GuiQmlTypes.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QGuiApplication>
#include <QImage>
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
        return testsupport::processEventsUntil([this] { return m_view.isExposed(); });
    }

    /** The item of that object name, or null. */
    template <typename T = QQuickItem>
    T* item(const QString& name) const
    {
        return qobject_cast<T*>(find(m_root, name));
    }

    QQuickItem* root() const { return m_root; }
    QQuickView& view() { return m_view; }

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

    /** A vertical wheel notch (or delta) through the window. */
    void wheel(const QPointF& at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(at, m_view.mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&m_view, &event);
    }

private:
    static QObject* find(QQuickItem* from, const QString& name)
    {
        if (from == nullptr)
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem* child : from->childItems())
            if (QObject* found = find(child, name))
                return found;
        for (QObject* child : from->children())
            if (child->objectName() == name)
                return child;
        return nullptr;
    }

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
