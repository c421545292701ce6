/*
 * Turns mouse presses, double clicks and the Return key into signals for the skin and keeps one
 * flag, m_editPending, that pairs edit() with endEdit(). Qt delivers a press before the double
 * click it belongs to, so a Shift double click emits reset() before edit().
 */
#include "gui/text/TempoTextEdit.h"

#include <QDoubleValidator>
#include <QKeyEvent>
#include <QMouseEvent>

TempoTextEdit::TempoTextEdit(QQuickItem* parent)
    : ScalableTextInput(parent)
{
    setFont(QFont(QStringLiteral("arial"), 10));
    // Numbers below 20 are only intermediate to the validator, so 120 can be typed by way of 1 and
    // 12.
    setValidator(new QDoubleValidator(20.0, 400.0, 2, this));
    // The text is placed by the alignment alone.
    setAutoScroll(false);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
}

void TempoTextEdit::setEditing(bool editing)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    emit editingChanged();
}

void TempoTextEdit::setShiftState(bool shiftState)
{
    if (shiftState == m_shiftState)
        return;
    m_shiftState = shiftState;
    emit shiftStateChanged();
}

void TempoTextEdit::finishEdit()
{
    if (!m_editPending)
        return;
    // Cleared before the signal, so a handler that calls finishEdit() again emits no second
    // endEdit().
    m_editPending = false;
    emit endEdit();
}

void TempoTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Never the field's accepted(): these keys only end an edit.
        finishEdit();
        return;
    }
    ScalableTextInput::keyPressEvent(event);
}

void TempoTextEdit::mousePressEvent(QMouseEvent* event)
{
    // The field's own press handling (focus, cursor) never runs.
    event->accept();
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The tests go from strict to loose: Control with Shift and the left button fails this exact
    // match and ends in reset().
    if (modifiers == Qt::ControlModifier && buttons == Qt::LeftButton)
        emit learn();
    else if (buttons == Qt::RightButton)
        emit learn();
    else if (modifiers & Qt::ShiftModifier)
        emit reset();
    else
        emit tap();
}

void TempoTextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void TempoTextEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        emit tap();
        return;
    }
    if (m_editPending)
        return;
    // Set before the signal, so a handler may already call finishEdit() and get endEdit().
    m_editPending = true;
    emit edit();
}
