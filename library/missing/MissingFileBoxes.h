#pragma once
// How the missing-file search asks the user: a message box that reports its answer.
#include "app/dialogs/MessageBoxButton.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class PellorScriptRoot;

/**
    Makes and shows one message box (type, title, message, buttons) and returns it; the box
    emits finished(int) with the value of the chosen button. Null when no box could be shown:
    no answer will come then. Called on the GUI thread only.
*/
using MissingFileBoxMaker = std::function<QObject*(const QString& type, const QString& title, const QString& message,
                                                   const QList<MessageBoxButton>& buttons)>;

namespace MissingFileBoxes {

/** The boxes of the skin's "MessageBox.qml" through the script root; null without a root. */
MissingFileBoxMaker scriptRootBoxes(PellorScriptRoot* root);

/** text translated in the browser's context. */
QString text(const char* text);
/** A key name ("ENTER", "ESC", "A") translated in the browser's context with its comment. */
QKeySequence key(const char* name, const char* comment);

} // namespace MissingFileBoxes
