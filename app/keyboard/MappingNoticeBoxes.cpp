#include "app/keyboard/MappingNoticeBoxes.h"

#include "app/script/PellorScriptRoot.h"

#include <QPointer>

namespace MappingNoticeBoxes {

ControllerDeviceHandler::NoticeBoxMaker scriptRootBoxes(PellorScriptRoot* root)
{
    QPointer<PellorScriptRoot> kept(root);
    return [kept](const QString& title, const QString& message) {
        if (!kept.isNull())
            kept->createSimpleMessageBox(QStringLiteral("Warning"), title, message, QString());
    };
}

} // namespace MappingNoticeBoxes
