/*
 * Routes Qt's log messages of the whole process into one widget. The installed handler finds the
 * window through the globals below; a message from the window's own thread is handled in place,
 * while one from another thread is emitted as the queued signal newMessage and comes back through
 * the QString overload. Both ways end in messageOutput(QtMsgType, const char*), which filters,
 * numbers, writes to the file and adds the row. The destructor relies on order: it withdraws the
 * pointer, gives up the handler, waits for running hand-overs and only then tears down the file.
 */
#include "app/debug/MixerDebugWindow.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <cstdlib>
#include <thread>

const QColor kDebugMessageColor(200, 255, 200, 255);
const QColor kWarningMessageColor(255, 225, 74, 255);
const QColor kCriticalMessageColor(220, 59, 62, 255);
const QColor kFatalMessageColor(Qt::red);

namespace {

// The window the handler forwards to, and the thread it lives on: messages of that thread
// are handled in place, all others are handed over.
std::atomic<MixerDebugWindow*> g_debugWindow {nullptr};
std::atomic<Qt::HANDLE> g_debugWindowThread {nullptr};

// Hand-overs from other threads in progress: the destructor waits for them, so none
// reaches a window being destroyed.
std::atomic<int> g_debugWindowHandOvers {0};

// Counts one hand-over for as long as it is in scope, so every way out of the handler lowers the
// count again. It cannot be copied, since a copy would lower the count twice.
struct DebugWindowHandOverScope
{
    DebugWindowHandOverScope() { g_debugWindowHandOvers.fetch_add(1); }
    ~DebugWindowHandOverScope() { g_debugWindowHandOvers.fetch_sub(1); }
    DebugWindowHandOverScope(const DebugWindowHandOverScope&) = delete;
    DebugWindowHandOverScope& operator=(const DebugWindowHandOverScope&) = delete;
};

QString kindPrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug: ");
    case QtWarningMsg: return QStringLiteral("Warning: ");
    case QtCriticalMsg: return QStringLiteral("Critical: ");
    case QtFatalMsg: return QStringLiteral("Fatal: ");
    // Info messages land here: they get no prefix, as in "[3] text", and a white row.
    default: return QString();
    }
}

QColor kindColour(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return kDebugMessageColor;
    case QtWarningMsg: return kWarningMessageColor;
    case QtCriticalMsg: return kCriticalMessageColor;
    case QtFatalMsg: return kFatalMessageColor;
    default: return QColor(Qt::white);
    }
}

} // namespace

void Ui_MixerDebugWindow::setupUi(QWidget* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MixerDebugWindow"));
    window->resize(511, 378);
    verticalLayout = new QVBoxLayout(window);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    filtersLineEdit = new QLineEdit(window);
    filtersLineEdit->setObjectName(QStringLiteral("filtersLineEdit"));
    verticalLayout->addWidget(filtersLineEdit);
    debugOutput = new QListWidget(window);
    debugOutput->setObjectName(QStringLiteral("debugOutput"));
    debugOutput->setEditTriggers(QAbstractItemView::NoEditTriggers);
    debugOutput->setSelectionMode(QAbstractItemView::ExtendedSelection);
    debugOutput->setMovement(QListView::Static);
    debugOutput->setLayoutMode(QListView::SinglePass);
    // Spares the view from measuring each row, which relies on all rows having the same height.
    debugOutput->setUniformItemSizes(true);
    debugOutput->setBatchSize(100);
    verticalLayout->addWidget(debugOutput);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui_MixerDebugWindow::retranslateUi(QWidget* window)
{
    window->setWindowTitle(QCoreApplication::translate("MixerDebugWindow", "Pellor Mixer Debug"));
}

namespace mdw {

void messageOutput(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The window's own thread takes no hand-over scope: a destructor reached from inside this call
    // would otherwise wait for its own caller forever.
    if (QThread::currentThreadId() == g_debugWindowThread.load()) {
        if (MixerDebugWindow* window = g_debugWindow.load())
            window->messageOutput(type, message.toUtf8().constData());
        return;
    }
    // The count must rise before the pointer is read. The destructor clears the pointer first and
    // reads the count afterwards, so this thread either finds null or is waited for.
    const DebugWindowHandOverScope scope;
    if (MixerDebugWindow* window = g_debugWindow.load())
        window->messageOutput(type, message.toUtf8().constData());
}

} // namespace mdw

MixerDebugWindow::MixerDebugWindow(const QString& logFile, QWidget* parent)
    : QWidget(parent)
{
    setupUi(this);
    // Here logFile is the constructor's parameter, which hides the member of the same name.
    setOutputFile(logFile);
    // A queued connection stores copies of its arguments, for which Qt has to know the type by
    // name.
    qRegisterMetaType<QtMsgType>("QtMsgType");
    connect(this, &MixerDebugWindow::newMessage, this, qOverload<QtMsgType, QString>(&MixerDebugWindow::messageOutput),
            Qt::QueuedConnection);
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &MixerDebugWindow::mixerAboutToQuit);
    debugOutput->clear();
    // Both globals are set before the handler is installed, so its first message already finds the
    // window.
    g_debugWindowThread.store(QThread::currentThreadId());
    g_debugWindow.store(this);
    qInstallMessageHandler(mdw::messageOutput);
}

MixerDebugWindow::~MixerDebugWindow()
{
    MixerDebugWindow* self = this;
    // Clears the global only if it still names this window; a window registered later stays. The
    // exchange writes to its first argument on failure, hence the local copy.
    g_debugWindow.compare_exchange_strong(self, nullptr);
    // Qt's default output, whichever handler was there before.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    // The installed handler is learned only by replacing it. One that is not this window's goes
    // back in place.
    if (current != mdw::messageOutput)
        qInstallMessageHandler(current);
    while (g_debugWindowHandOvers.load() != 0)
        std::this_thread::yield();
    if (logFile) {
        logFile->close();
        delete logFile;
        logFile = nullptr;
    }
    pending.clear();
}

QtMessageHandler MixerDebugWindow::messageOutputFctPtr()
{
    return mdw::messageOutput;
}

void MixerDebugWindow::setOutputFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // The old file is closed before the new one is opened, so naming the same path again starts
    // that file afresh.
    if (logFile) {
        logFile->close();
        delete logFile;
        logFile = nullptr;
    }
    auto* file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Typically a missing "Logs" folder: the list still shows every message.
        delete file;
        return;
    }
    // Set only after a successful open, so a non-null logFile is always an open file. It has no
    // parent; the window deletes it.
    logFile = file;
}

QString MixerDebugWindow::outputFile() const
{
    return logFile ? logFile->fileName() : QString();
}

void MixerDebugWindow::messageOutput(QtMsgType type, const char* message)
{
    if (QThread::currentThread() != thread()) {
        // The text is copied into a QString because the caller's buffer may be gone by the time
        // the queued slot runs.
        emit newMessage(type, QString::fromUtf8(message));
        return;
    }
    const QString original = QString::fromUtf8(message);
    // Filtering comes before counting, so hidden messages leave no gaps in the numbers.
    // Handed-over messages already carry their "Thread(...)" prefix here, so the filter word
    // "thread" hides them all.
    if (isRestricted(original))
        return;

    ++messageCount;
    const QString text = QStringLiteral("[%1] ").arg(messageCount) + kindPrefix(type) + original;
    // Written before the row is added, so a message that has to wait in pending is already in the
    // file, in number order.
    if (logFile) {
        logFile->write(text.toUtf8());
        logFile->write("\n");
        logFile->flush();
    }
    // A row is being added further up the call stack. A fatal message does not return from
    // raiseFatalMessage(); any other waits for the loop below.
    if (busy) {
        if (type == QtFatalMsg)
            raiseFatalMessage(original);
        pending.append(Message {type, text});
        return;
    }

    busy = true;
    // Adding a row may end in the window's destruction. After each row the members, busy included,
    // may be touched only if this pointer still holds.
    const QPointer<MixerDebugWindow> alive(this);
    addMessageRecord(text, kindColour(type));
    while (alive && !pending.isEmpty()) {
        // Taken out as a copy first, since pending can grow while the row is added. Busy stays set
        // until the list is empty, which keeps the rows in order.
        const Message next = pending.takeFirst();
        addMessageRecord(next.text, kindColour(next.type));
    }
    if (alive)
        busy = false;
}

void MixerDebugWindow::messageOutput(QtMsgType type, QString msg)
{
    const QString text =
        QStringLiteral("Thread(%1): ").arg(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId()))) + msg;
    // Now on the window's thread, so this call passes the thread check instead of emitting again.
    messageOutput(type, text.toUtf8().constData());
}

bool MixerDebugWindow::isRestricted(const QString& message)
{
    const QString filters = QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane"))
                                .value(QStringLiteral("PanelDebugWindowFilters"), QString())
                                .toString()
                                .toLower();
    // Empty parts have to go, because an empty word is contained in every message and would hide
    // them all. Spaces next to a comma remain part of the word.
    const QStringList words = filters.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (message.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void MixerDebugWindow::raiseFatalMessage(const QString& message)
{
    QMessageBox::critical(nullptr, QStringLiteral("Catastrophic failure"),
                          QStringLiteral("An unrecoverable error has occured, the application will exit now. The "
                                         "error message is: %1")
                              .arg(message),
                          QMessageBox::Ok);
    // Reached once the box is closed. No destructors run, but messageOutput() has already flushed
    // the message to the log file.
    std::abort();
}

void MixerDebugWindow::addMessageRecord(const QString& text, const QColor& colour)
{
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::BackgroundRole, QBrush(colour, Qt::SolidPattern));
    // With 201 rows the oldest goes first, so the list is back at 201 after the insertion.
    // takeItem() gives up ownership, hence the delete.
    if (debugOutput->count() > kMaximumRows - 1)
        delete debugOutput->takeItem(0);
    debugOutput->addItem(item);
    // Only possible after addItem(), as the item has no position before it is in the list.
    debugOutput->scrollToItem(item, QAbstractItemView::PositionAtBottom);
}

void MixerDebugWindow::setName(const QString& name)
{
    setWindowTitle(QCoreApplication::translate("MixerDebugWindow", "%1 Debug Window").arg(name));
}

void MixerDebugWindow::quitApplication() {}

void MixerDebugWindow::updateDeviceSettings() {}

void MixerDebugWindow::mixerAboutToQuit() {}

void MixerDebugWindow::acceptFilter() {}
