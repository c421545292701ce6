#pragma once
// The in-process log sink of diagnostic runs: every Qt message of the process, numbered,
// filtered, written to a log file and listed in colour.
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>
#include <QtGlobal>

class QFile;
class QLineEdit;
class QListWidget;
class QVBoxLayout;

Q_DECLARE_METATYPE(QtMsgType)

/** The debug window's form: a filter line above the list of messages. */
class Ui_MixerDebugWindow
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    /** Nothing reads it. */
    QLineEdit* filtersLineEdit = nullptr;
    QListWidget* debugOutput = nullptr;

    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);
};

/** Row colours by message kind; any other kind is white. */
extern const QColor kDebugMessageColor;
extern const QColor kWarningMessageColor;
extern const QColor kCriticalMessageColor;
extern const QColor kFatalMessageColor;

namespace mdw {

/** The process-wide message handler the window installs: forwards to the window while one
    exists. Any thread. */
void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace mdw

/**
    From its construction on, the process's Qt message handler. Each message that holds none
    of the words of the user setting "PanelDebugWindowFilters" is numbered from 1, prefixed
    with its kind ("[12] Warning: ..."), written to the log file (flushed at once, so the file
    is complete up to a crash) and added as a row coloured by its kind. The list keeps the
    newest 201 rows.

    Messages from other threads are handed to the window's thread by a queued signal and
    shown there with "Thread(<id of the window's thread>): " before the text. Only the
    window's thread touches the list, the count and the file.

    Qt itself sends a message issued inside a message handler to its standard error output;
    a message handed in directly while a row is being added waits and follows that row. A
    fatal message then shows a "Catastrophic failure" box and aborts the process.

    The window starts hidden. Destroying it installs Qt's default output.
*/
class MixerDebugWindow : public QWidget, public Ui_MixerDebugWindow
{
    Q_OBJECT

public:
    /** A numbered, prefixed message waiting for the row in progress. */
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    /** The most rows the list holds. */
    static constexpr int kMaximumRows = 201;

    /** Opens logFile (truncated) and installs the message handler. */
    explicit MixerDebugWindow(const QString& logFile, QWidget* parent = nullptr);
    ~MixerDebugWindow() override;

    /** Handles one message (UTF-8); from another thread it is only handed over. */
    void messageOutput(QtMsgType type, const char* message);

    /** Writes to path from now on, truncating it; an empty path changes nothing, and a file
        that cannot be opened leaves the window without log file. */
    void setOutputFile(const QString& path);
    /** The log file being written, empty while there is none. */
    QString outputFile() const;

    /** Whether message holds one of the words of "PanelDebugWindowFilters" (a comma
        separated list, read at every call), letter case ignored. */
    static bool isRestricted(const QString& message);
    /** Shows the critical "Catastrophic failure" box, then aborts the process. */
    [[noreturn]] static void raiseFatalMessage(const QString& message);

    /** Appends one row of text on a background of colour, removing the oldest row first
        when the list is full, and scrolls to it. */
    void addMessageRecord(const QString& text, const QColor& colour);

    /** Titles the window "<name> Debug Window". */
    void setName(const QString& name);

    /** Number of messages shown so far. */
    int shownMessageCount() const { return messageCount; }

    /** The handler the window installs. */
    static QtMessageHandler messageOutputFctPtr();

signals:
    void newMessage(QtMsgType type, QString msg);

public slots:
    /** Shows a message another thread handed over. */
    void messageOutput(QtMsgType type, QString msg);
    void quitApplication();
    void updateDeviceSettings();
    void mixerAboutToQuit();
    void acceptFilter();

private:
    QFile* logFile = nullptr;
    int messageCount = 0;
    bool busy = false;
    QList<Message> pending;
};
