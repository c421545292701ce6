// The main window's QML side: loading the skin's document and the idle tick's deliveries.
#include "app/AppLog.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

const char* const kLoadQmlSignature = "void PellorGUI::_loadQml(const QString &, bool)";

} // namespace

void PellorGUI::loadPellorUI()
{
    _loadQml(QStringLiteral("main.qml"), false);
    setVisible(true);
}

void PellorGUI::reloadQML()
{
    _loadQml(m_currentQmlFile, true);
}

void PellorGUI::_loadQml(const QString& file, bool force)
{
    const QString path = QDir::cleanPath(skinDir().filePath(file));
    qCDebug(lcApp) << "Path to Skin: " << path;
    qCDebug(lcApp) << "GUI:" << kLoadQmlSignature << "PellorGUI:_loadQml() FileName:" << file;

    if (!force && path == m_currentQmlFile && m_view != nullptr) {
        qCDebug(lcApp) << "GUI:" << kLoadQmlSignature << "File already loaded, just triggering an update";
        m_view->update();
        return;
    }
    if (m_view != nullptr) {
        qCDebug(lcApp) << "GUI:" << kLoadQmlSignature << "There already is a canvas, so we will reopen it deferred";
        // The change may come from the view's own QML, which is still running: the view goes
        // once control is back in the event loop.
        PellorDeclarativeView* old = m_view;
        m_view = nullptr;
        layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
        m_currentQmlFile = path;
        qCDebug(lcApp) << "GUI:" << kLoadQmlSignature << "Canvas has been deleted";
        qCDebug(lcApp) << "GUI:" << kLoadQmlSignature << "Deferred GUI launch in 1 ms";
        QTimer::singleShot(1, this, &PellorGUI::reloadQML);
        return;
    }

    m_view = new PellorDeclarativeView(m_scriptRoot, this);
    // The keyboard belongs to the decks unless the DJ is typing in a field.
    m_view->setTypingEndsOnLeave(true);
    connect(m_view, &QQuickWidget::statusChanged, this, &PellorGUI::_viewStatusChanged);
    layout()->addWidget(m_view);
    m_view->engine()->rootContext()->setContextProperty(QStringLiteral("Pellor"), m_scriptRoot);

    if (!QFile::exists(path))
        qFatal("%s",
               qPrintable(
                   QCoreApplication::translate("FatalWarning", "The Application was not able to find any skin!!!")));

    m_currentQmlFile = path;
    m_view->setSource(QUrl::fromLocalFile(path));
    m_view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setVisible(true);
}

void PellorGUI::_viewStatusChanged()
{
    if (m_view == nullptr || m_view->status() != QQuickWidget::Error)
        return;
    static const char* const signature = "void PellorGUI::_viewStatusChanged()";
    qCWarning(lcApp) << "GUI:" << signature << "Error loading QML:";
    const QList<QQmlError> errors = m_view->errors();
    for (const QQmlError& error : errors)
        qCWarning(lcApp) << "GUI:" << signature << "  " << error.toString();
}

void PellorGUI::_fpsValueChanged() {}

void PellorGUI::pushDelayedEvent(QObject* receiver, QEvent* event)
{
    auto* node = new DelayedEvent;
    node->receiver = receiver;
    node->event = event;
    m_last.load(std::memory_order_relaxed)->next.store(node, std::memory_order_release);
    m_last.exchange(node, std::memory_order_acq_rel);
    // Nodes the idle tick has passed are the producer's to free.
    DelayedEvent* divider = m_divider.load(std::memory_order_acquire);
    while (m_first != divider) {
        DelayedEvent* done = m_first;
        m_first = done->next.load(std::memory_order_relaxed);
        delete done;
    }
}

void PellorGUI::idle()
{
    DelayedEvent* divider = m_divider.load(std::memory_order_relaxed);
    while (divider != m_last.load(std::memory_order_acquire)) {
        DelayedEvent* next = divider->next.load(std::memory_order_acquire);
        QObject* receiver = next->receiver;
        QEvent* event = next->event;
        next->event = nullptr;
        m_divider.exchange(next, std::memory_order_acq_rel);
        divider = next;
        QCoreApplication::sendEvent(receiver, event);
        delete event;
    }

    if (m_messageBoxRequested.load(std::memory_order_acquire)) {
        const MessageBoxRequest request = m_messageBoxRequest;
        m_messageBoxResult =
            new DeclarativeMessageBox(request.parent, request.root, request.map, *request.qmlFile, *request.type,
                                      *request.title, *request.message, *request.buttons);
        m_messageBoxRequest = MessageBoxRequest();
        m_messageBoxRequested.store(false, std::memory_order_release);
    }
}

DeclarativeMessageBox* PellorGUI::createMessageBox(QWidget* parent, PellorScriptRoot* root, StateMap* map,
                                                   const QString& qmlFile, const QString& type, const QString& title,
                                                   const QString& message, const QList<MessageBoxButton>& buttons)
{
    if (QThread::currentThread() == thread())
        return new DeclarativeMessageBox(parent, root, map, qmlFile, type, title, message, buttons);

    // Counted before the closing flag is read, so that the destructor either sees this
    // caller or this caller sees the destructor (both sequentially consistent).
    m_messageBoxCallers.fetch_add(1);
    DeclarativeMessageBox* box = nullptr;
    {
        std::lock_guard<std::mutex> requesters(m_messageBoxRequesters);
        if (!m_messageBoxClosing.load()) {
            m_messageBoxRequest = MessageBoxRequest {parent, root, map, &qmlFile, &type, &title, &message, &buttons};
            m_messageBoxResult = nullptr;
            m_messageBoxRequested.store(true, std::memory_order_release);
            while (m_messageBoxRequested.load(std::memory_order_acquire) && !m_messageBoxClosing.load())
                QThread::msleep(100);
            // A window going away leaves the request unserved: no idle tick comes after its
            // destructor has begun, so the flag cannot change any more.
            if (!m_messageBoxRequested.load(std::memory_order_acquire))
                box = m_messageBoxResult;
        }
    }
    m_messageBoxCallers.fetch_sub(1);
    return box;
}

void PellorGUI::_releaseMessageBoxRequesters()
{
    m_messageBoxClosing.store(true);
    // Each caller leaves within one step of its wait, one after the other.
    while (m_messageBoxCallers.load() != 0)
        QThread::msleep(1);
    m_messageBoxRequested.store(false, std::memory_order_release);
}
