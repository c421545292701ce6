#pragma once
// The skins' tempo field: pointer gestures become plain signals, typing takes tempo numbers.
#include "gui/text/ScalableTextInput.h"

/**
    QML "PellorTempoTextEdit": a ScalableTextInput whose pointer gestures become five
    signals for the skin (tap, reset, edit, end of edit, learn) and whose typed input is a
    tempo from 20 to 400 with at most two decimals. A press neither focuses the field nor
    moves its cursor; keys reach it only when the skin gives it the focus.

    The one state of its own is the pending edit: set by a Shift double click (which emits
    edit()), ended by Return, Enter or finishEdit() (which emit endEdit()). It is
    independent of `editing` and `shiftState`, which the skin sets and the item never
    reads. GUI thread only.
*/
class TempoTextEdit : public ScalableTextInput
{
    Q_OBJECT
    Q_PROPERTY(bool editing READ isEditing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(bool shiftState READ shiftState WRITE setShiftState NOTIFY shiftStateChanged)

public:
    explicit TempoTextEdit(QQuickItem* parent = nullptr);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);

    bool shiftState() const { return m_shiftState; }
    void setShiftState(bool shiftState);

    /** Ends a pending edit with endEdit(); nothing when none is pending. */
    Q_INVOKABLE void finishEdit();

signals:
    /** A plain press, or a plain double click. */
    void tap();
    /** A press with Shift held. */
    void reset();
    /** A double click with Shift held, once until the edit is finished. */
    void edit();
    /** Return, Enter or finishEdit() while an edit is pending. */
    void endEdit();
    /** A press with the right button alone, or the left alone with Control the only
        modifier. */
    void learn();
    void editingChanged();
    void shiftStateChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_editing = false;
    bool m_shiftState = false;
    bool m_editPending = false;
};
