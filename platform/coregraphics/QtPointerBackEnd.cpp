/*
 * Maps the pointer interface onto Qt: position and warp go straight to QCursor, hiding uses the
 * application's override cursor, and hover refreshes become mouse events posted to a window.
 */
#include "platform/coregraphics/QtPointerBackEnd.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace zem {
namespace coregraphics {

QPoint QtPointerBackEnd::position()
{
    return QCursor::pos();
}

void QtPointerBackEnd::setPosition(const QPoint& global)
{
    QCursor::setPos(global);
}

void QtPointerBackEnd::setHidden(bool hidden)
{
    // Override cursors form a stack, so each set needs exactly one restore; a repeated call would
    // unbalance it.
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    // An override cursor outranks the items' own cursors, which may change during the drag.
    if (hidden)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

void QtPointerBackEnd::postMouseMoved(const QPoint& global)
{
    QWindow* window = QGuiApplication::topLevelAt(global);
    // No window of this program lies there, so no hover state needs refreshing.
    if (window == nullptr)
        return;
    const QPointF local = window->mapFromGlobal(global);
    QCoreApplication::postEvent(window,
                                new QMouseEvent(QEvent::MouseMove, local, local, QPointF(global), Qt::NoButton,
                                                Qt::NoButton, QGuiApplication::keyboardModifiers()));
}

} // namespace coregraphics
} // namespace zem
