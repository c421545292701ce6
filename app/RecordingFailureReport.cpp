#include "app/RecordingFailureReport.h"

#include "app/AppLog.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/dialogs/MessageBoxButton.h"
#include "app/script/PellorScriptRoot.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QThread>

RecordingFailureReport::RecordingFailureReport(PellorScriptRoot* root, StateMap* map, QObject* parent)
    : QObject(parent)
    , m_root(root)
    , m_recordName(map != nullptr ? map->getProperty("/Engine/Master/RecordName") : nullptr)
{
}

RecordingFailureReport::~RecordingFailureReport() = default;

void RecordingFailureReport::abortingRecording()
{
    if (QThread::currentThread() == thread())
        _show();
    else
        QMetaObject::invokeMethod(this, &RecordingFailureReport::_show, Qt::QueuedConnection);
}

void RecordingFailureReport::_show()
{
    Translator* name = m_recordName ? m_recordName->translator() : nullptr;
    const QString file = name != nullptr ? name->string() : QString();
    const QString message =
        QCoreApplication::translate("PellorApp",
                                    "The recording stopped: the file %1 could not be written (is the "
                                    "disk full?). What was recorded until then is kept in it.")
            .arg(file);
    const char* const comment = "This key closes the message box";
    QList<QKeySequence> keys;
    for (const char* key : {"Y", "ENTER", "RETURN", "N", "ESC"})
        keys << QKeySequence(QCoreApplication::translate("PellorApp", key, comment));
    QObject* box = m_root.isNull()
        ? nullptr
        : m_root->createMessageBox(QStringLiteral("Default"), QCoreApplication::translate("PellorApp", "Warning"),
                                   message, {MessageBoxButton(QCoreApplication::translate("PellorApp", "OK"), keys, 1)},
                                   QString());
    if (box == nullptr)
        qCWarning(lcApp).noquote() << "No message box to say:" << message;
}
