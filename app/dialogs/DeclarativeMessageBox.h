#pragma once
// A modal QML dialog that asks the user to choose one of a row of buttons.
#include "app/dialogs/DeclarativeDialog.h"
#include "app/dialogs/MessageBoxButton.h"
#include "foundation/base/refptr.h"

#include <QList>
#include <QString>

class StateMap;

/**
    A modal dialog that shows a message and a row of buttons. Besides what every dialog
    publishes, its QML file sees "Type", "Message", "ButtonNumber" and "ButtonTextList" (the
    captions in button order); a click in the file finishes the box with done(role). Each key
    sequence of a button is a shortcut of the box's window that finishes it with that
    button's role.

    Created hidden; whoever creates it shows it. Keeps the state map alive as long as it
    exists. GUI thread only.
*/
class DeclarativeMessageBox : public DeclarativeDialog
{
    Q_OBJECT

public:
    /** Publishes type, message and the buttons, makes the buttons' shortcuts and loads the
        QML file at qml (a local path). */
    DeclarativeMessageBox(QWidget* parent, PellorScriptRoot* root, StateMap* map, const QString& qml,
                          const QString& type, const QString& title, const QString& message,
                          QList<MessageBoxButton> buttons);
    ~DeclarativeMessageBox() override;

    QString type() const { return m_type; }
    /** The buttons in the order given, each with the shortcuts made for it. */
    const QList<MessageBoxButton>& buttons() const { return m_buttons; }

public slots:
    /** Finishes the box with the role of the button whose shortcut sent the call; a sender
        that no button owns changes nothing. */
    void returnValue();
    /** For skins written for boxes that switched keys off; does nothing. */
    void disableKeyHandler();
    /** For skins written for boxes that switched keys on; does nothing. */
    void enableKeyHandler();

private:
    void connectShortcut(MessageBoxButton& button);

    QList<MessageBoxButton> m_buttons;
    QString m_type;
    zem::refptr<StateMap> m_stateMap;
};
