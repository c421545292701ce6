#include "app/keyboard/MappingNoticeBoxes.h"

#include "app/script/PellorScriptRoot.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace MappingNoticeBoxes {

ControllerDeviceHandler::NoticeBoxMaker scriptRootBoxes(PellorScriptRoot* root, QWidget* mainWindow)
{
    QPointer<PellorScriptRoot> kept(root);
    QPointer<QWidget> window(mainWindow);
    return [kept, window](const QString& title, const QString& message) {
        if (kept.isNull())
            return;
        const int before = kept->messageBoxes().size();
        kept->createSimpleMessageBox(QStringLiteral("Warning"), title, message, QString());
        // Made here on the GUI thread, the new box is the list's last.
        auto* box =
            kept->messageBoxes().size() > before ? qobject_cast<QWidget*>(kept->messageBoxes().last()) : nullptr;
        if (box == nullptr || window.isNull())
            return;
        // A box of its own is transient for no window of ours, which a window manager keeps
        // nothing over; the window system learns of the main window as the box is shown.
        const bool shown = box->isVisible();
        box->hide();
        box->winId();
        if (QWindow* handle = box->windowHandle())
            handle->setTransientParent(window->windowHandle());
        if (shown) {
            box->show();
            box->raise();
        }
    };
}

} // namespace MappingNoticeBoxes
