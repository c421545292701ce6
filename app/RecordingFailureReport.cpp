/*
 * Tells the user why a recording was given up. The engine's call carries no reason and may come on
 * another thread, so it is first moved to this object's thread. There the file name is read from
 * the state map, the file and its folder are examined for a likely cause, and the result is shown
 * in a message box, or logged when no box can be made.
 */
#include "app/RecordingFailureReport.h"

#include "app/AppLog.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/dialogs/MessageBoxButton.h"
#include "app/script/PellorScriptRoot.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <unistd.h>

RecordingFailureReport::RecordingFailureReport(PellorScriptRoot* root, StateMap* map, QObject* parent)
    : QObject(parent)
    , m_root(root)
    , m_recordName(map != nullptr ? map->getProperty("/Engine/Master/RecordName") : nullptr)
{
}

RecordingFailureReport::~RecordingFailureReport() = default;

void RecordingFailureReport::abortingRecording()
{
    // Message boxes belong to the thread this object lives on. A queued call also lets the calling
    // thread go on without waiting, and Qt drops it if the report is deleted first.
    if (QThread::currentThread() == thread())
        _show();
    else
        QMetaObject::invokeMethod(this, &RecordingFailureReport::_show, Qt::QueuedConnection);
}

namespace {

/**
    What went wrong with the recording, as its file and folder show it now: the engine tells
    only that it gave up. A file that is there was made and then could not be written on; one
    that is not was never made, and its folder says why.
*/
QString recordingFailure(const QString& file)
{
    const QFileInfo take(file);
    const QFileInfo folder(take.absolutePath());
    const QString shownFile = QDir::toNativeSeparators(file);
    const QString shownFolder = QDir::toNativeSeparators(folder.filePath());
    // An existing file means the recording had begun, so part of it may be kept. An empty name
    // takes this branch too.
    if (file.isEmpty() || (take.exists() && !take.isDir()))
        return QCoreApplication::translate("PellorApp",
                                           "The recording stopped: the file %1 could not be written (is the "
                                           "disk full?). What was recorded until then is kept in it.")
            .arg(shownFile);
    // The first cause that fits wins, and the order matters: isDir() is also false for a missing
    // folder, so exists() is asked before it. For "/music/set.wav" without "/music" the reason is
    // that the folder does not exist. Making a file in a folder takes both write and search
    // permission, hence the two flags for access().
    QString why;
    if (take.isDir())
        why = QCoreApplication::translate("PellorApp", "it is a folder");
    else if (!folder.exists())
        why = QCoreApplication::translate("PellorApp", "the folder %1 does not exist").arg(shownFolder);
    else if (!folder.isDir())
        why = QCoreApplication::translate("PellorApp", "%1 is not a folder").arg(shownFolder);
    else if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) != 0)
        why = QCoreApplication::translate("PellorApp", "the folder %1 cannot be written to: %2")
                  .arg(shownFolder, QString::fromLocal8Bit(std::strerror(errno)));
    // Nothing visible explains the failure, so the message leaves out the reason instead of
    // showing empty brackets.
    if (why.isEmpty())
        return QCoreApplication::translate("PellorApp",
                                           "The recording did not start: the file %1 could not be made. Nothing "
                                           "was recorded.")
            .arg(shownFile);
    return QCoreApplication::translate("PellorApp",
                                       "The recording did not start: the file %1 could not be made (%2). Nothing "
                                       "was recorded.")
        .arg(shownFile, why);
}

} // namespace

void RecordingFailureReport::_show()
{
    // Read when the message is built, not when the recording failed; a missing property or
    // translator gives an empty name.
    Translator* name = m_recordName ? m_recordName->translator() : nullptr;
    const QString file = name != nullptr ? name->string() : QString();
    const QString message = recordingFailure(file);
    const char* const comment = "This key closes the message box";
    QList<QKeySequence> keys;
    for (const char* key : {"Y", "ENTER", "RETURN", "N", "ESC"})
        keys << QKeySequence(QCoreApplication::translate("PellorApp", key, comment));
    // The script root can be gone by the time a queued call arrives, so it is tested here and not
    // only at construction.
    QObject* box = m_root.isNull()
        ? nullptr
        : m_root->createMessageBox(QStringLiteral("Default"), QCoreApplication::translate("PellorApp", "Warning"),
                                   message, {MessageBoxButton(QCoreApplication::translate("PellorApp", "OK"), keys, 1)},
                                   QString());
    // The log is the fallback: the message is written there only when no box shows it.
    if (box == nullptr)
        qCWarning(lcApp).noquote() << "No message box to say:" << message;
}
