#pragma once
// A skin's dialog: a frameless top-level window whose whole content is one QML file.
#include "app/keyboard/PellorKeyboardState.h"

#include <QDialog>
#include <QString>

class PellorDeclarativeView;
class PellorScriptRoot;

/**
    A top-level window showing one QML file of the skin. The file sees the script root as
    "Pellor", the dialog as "Dialog" and "Window", and "Title" and "Caller" as given; it
    sizes the window with adjustSize() and closes it with done(). While the dialog is shown
    and active its keyboard state "Dialog" is raised, so what is typed reaches the dialog
    and not the keyboard mapping.

    Escape closes the dialog unless the QML file said that one of its text fields has the
    focus (setChildHasFocus). The dialog deletes itself when closed and says so with
    killMe() from its destructor.

    GUI thread only. The script root must outlive the dialog.
*/
class DeclarativeDialog : public QDialog
{
    Q_OBJECT

public:
    /** Builds the window and publishes the context properties; with init the QML file at
        qml (a local path) is loaded at once, otherwise the caller calls init() once it has
        published its own. caller may be null. */
    DeclarativeDialog(QWidget* parent, PellorScriptRoot* root, const QString& qml, bool modal, const QString& title,
                      QObject* caller, bool init);
    ~DeclarativeDialog() override;
    DeclarativeDialog(const DeclarativeDialog&) = delete;
    DeclarativeDialog& operator=(const DeclarativeDialog&) = delete;

    /** Loads the QML file into the view, its root object following the view's size, and
        shows the view. */
    void init();

    /** The local path of the QML file. */
    QString qml() const { return m_qml; }
    /** The view the QML file is shown in; the dialog owns it. */
    PellorDeclarativeView* view() const { return m_view; }
    PellorScriptRoot* scriptRoot() const { return m_scriptRoot; }
    /** Whether the QML file said that one of its text fields has the keyboard focus. */
    bool childHasFocus() const { return m_childHasFocus; }

signals:
    /** Sent from the destructor: the dialog goes away. */
    void killMe(DeclarativeDialog* dialog);

public slots:
    /** Replaces what QML sees as "Caller". */
    void setCaller(QObject* caller);
    /** Replaces what QML sees as "Title"; the window title stays. */
    void setTitle(const QString& title);
    /** Hides the dialog with result, which then deletes itself. */
    void done(int result) override;
    /** Resizes the window; the QML file calls it with the size it wants. */
    void adjustSize(int newWidth, int newHeight);
    /** Set while a text field inside the QML file has the keyboard focus. */
    void setChildHasFocus(bool value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_childHasFocus = false;
    PellorScriptRoot* m_scriptRoot;
    PellorDeclarativeView* m_view = nullptr;
    QString m_qml;
    PellorKeyboardState m_keyboardState;
};
