/*
 * Shows a warning box on the GUI thread of a widget application and logs the message everywhere
 * else.
 */
#include "foundation/gui/SafeMessage.h"

#include "foundation/utils/PellorUtils.h"
#include "foundation/base/FoundationLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QtDebug>

using Pellor::Utils::fromJuceString;

void pellorSafeMessage(const juce::String& message)
{
    const QString text = fromJuceString(message);
    // The cast gives null for a missing or non-widget application, so it must be tested before
    // thread() is called.
    const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application && QThread::currentThread() == application->thread()) {
        QMessageBox::warning(nullptr, QStringLiteral("Warning"), text, QMessageBox::Ok);
        return;
    }
    // Quoted, so line breaks in the message stay on the one log line.
    qCWarning(lcFoundation) << Q_FUNC_INFO << text;
}
