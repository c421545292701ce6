/*
 * Extends the dialog with a message and buttons. The constructor publishes the extra context
 * properties, creates the shortcuts and only then loads the QML file. An activated shortcut
 * arrives in returnValue(), which maps it back to its button and finishes the dialog with that
 * role.
 */
#include "app/dialogs/DeclarativeMessageBox.h"

#include "app/AppLog.h"
#include "app/view/PellorDeclarativeView.h"
#include "foundation/state/StateMap.h"

#include <QQmlContext>
#include <QShortcut>
#include <QStringList>

DeclarativeMessageBox::DeclarativeMessageBox(QWidget* parent, PellorScriptRoot* root, StateMap* map, const QString& qml,
                                             const QString& type, const QString& title, const QString& message,
                                             QList<MessageBoxButton> buttons)
    : DeclarativeDialog(parent, root, qml, true, title, nullptr, false)
    , m_buttons(buttons)
    , m_type(type)
    , m_stateMap(map)
{
    // The base class was told not to load the file, so these names can still be added before QML
    // first reads them.
    QQmlContext* context = view()->rootContext();
    context->setContextProperty(QStringLiteral("Type"), type);
    context->setContextProperty(QStringLiteral("Message"), message);
    context->setContextProperty(QStringLiteral("ButtonNumber"), m_buttons.size());

    QStringList texts;
    // Iterates by reference, because connectShortcut() records the new shortcuts in the stored
    // button, where returnValue() searches for them.
    for (MessageBoxButton& button : m_buttons) {
        texts.append(button.text);
        connectShortcut(button);
    }
    context->setContextProperty(QStringLiteral("ButtonTextList"), texts);
    init();
    qCDebug(lcApp) << "MessageBox" << title << message;
}

DeclarativeMessageBox::~DeclarativeMessageBox()
{
    m_stateMap = nullptr;
    // The shortcuts are children of the box and go with it.
    m_buttons.clear();
}

void DeclarativeMessageBox::connectShortcut(MessageBoxButton& button)
{
    for (const QKeySequence& key : qAsConst(button.keys)) {
        auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &DeclarativeMessageBox::returnValue);
        button.shortcuts.append(shortcut);
    }
}

void DeclarativeMessageBox::returnValue()
{
    // The sender is known only during a signal's delivery. A direct call yields null, matches no
    // shortcut and leaves the box open.
    QObject* from = sender();
    for (const MessageBoxButton& button : qAsConst(m_buttons)) {
        for (const QShortcut* shortcut : button.shortcuts) {
            if (shortcut == from) {
                // Returns at once, since the box has been finished and the search has no further
                // purpose.
                done(button.role);
                return;
            }
        }
    }
}

void DeclarativeMessageBox::disableKeyHandler() {}

void DeclarativeMessageBox::enableKeyHandler() {}
