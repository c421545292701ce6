/*
 * Supplies message boxes opened through the script root, along with texts and shortcuts translated
 * in the "Browser" context.
 */
#include "library/missing/MissingFileBoxes.h"

#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/script/PellorScriptRoot.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QPointer>

namespace MissingFileBoxes {

MissingFileBoxMaker scriptRootBoxes(PellorScriptRoot* root)
{
    // The maker may outlive the root: the QPointer turns null when the root is deleted, and the
    // maker then returns null instead of calling it.
    QPointer<PellorScriptRoot> kept(root);
    return [kept](const QString& type, const QString& title, const QString& message,
                  const QList<MessageBoxButton>& buttons) -> QObject* {
        if (kept.isNull())
            return nullptr;
        return kept->createMessageBox(type, title, message, buttons, QString());
    };
}

QString text(const char* text)
{
    return QCoreApplication::translate("Browser", text);
}

QKeySequence key(const char* name, const char* comment)
{
    return QKeySequence(QCoreApplication::translate("Browser", name, comment));
}

} // namespace MissingFileBoxes
